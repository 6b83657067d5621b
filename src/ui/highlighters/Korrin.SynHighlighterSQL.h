// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL highlighter: splits one line of SQL into keywords, functions, data
// types, names, literals, comments and symbols under one of several SQL
// dialects, carrying open comments and strings to the next line. The editors
// use its SQLite form; the other dialects are reached only through stored
// colour sets that name one.
#pragma once

#include "ui/highlighters/SyntaxHighlighterBase.h"

#include <QStringList>

#include <array>
#include <memory>
#include <vector>

// Word lists of the dialect plus the table and function names of the current
// database, looked up in a 256-bucket hash table whose chains are kept in
// ascending word length. Main thread.
class TKorrinSynSQLSyn : public TSynCustomHighlighter {
    Q_OBJECT
    Q_PROPERTY(TSynHighlighterAttributes *CommentAttri READ CommentAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *ConditionalCommentAttri READ ConditionalCommentAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *DataTypeAttri READ DataTypeAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *DefaultPackageAttri READ DefaultPackageAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *DelimitedIdentifierAttri READ DelimitedIdentifierAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *ExceptionAttri READ ExceptionAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *FunctionAttri READ FunctionAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *IdentifierAttri READ IdentifierAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *KeyAttri READ KeyAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *NumberAttri READ NumberAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *PLSQLAttri READ PLSQLAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *SpaceAttri READ SpaceAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *SQLPlusAttri READ SQLPlusAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *StringAttri READ StringAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *SymbolAttri READ SymbolAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *TableNameAttri READ TableNameAttri CONSTANT)
    Q_PROPERTY(TSynHighlighterAttributes *VariableAttri READ VariableAttri CONSTANT)
    Q_PROPERTY(QStringList TableNames READ TableNames WRITE SetTableNames)
    Q_PROPERTY(QStringList FunctionNames READ FunctionNames WRITE SetFunctionNames)
    Q_PROPERTY(TSQLDialect SQLDialect READ SQLDialect WRITE SetSQLDialect)
public:
    enum class TtkTokenKind {
        tkComment,
        tkDatatype,
        tkDefaultPackage,
        tkException,
        tkFunction,
        tkIdentifier,
        tkKey,
        tkNull,
        tkNumber,
        tkSpace,
        tkPLSQL,
        tkSQLPlus,
        tkString,
        tkSymbol,
        tkTableName,
        tkUnknown,
        tkVariable,
        tkConditionalComment,
        tkDelimitedIdentifier
    };
    Q_ENUM(TtkTokenKind)
    enum class TRangeState { rsUnknown, rsComment, rsString, rsConditionalComment };
    Q_ENUM(TRangeState)
    enum class TSQLDialect {
        sqlStandard,
        sqlInterbase6,
        sqlMSSQL7,
        sqlMySQL,
        sqlOracle,
        sqlSybase,
        sqlIngres,
        sqlMSSQL2K,
        sqlPostgres,
        sqlNexus,
        sqlSQLite
    };
    Q_ENUM(TSQLDialect)

    Q_INVOKABLE explicit TKorrinSynSQLSyn(QObject *AParent = nullptr);
    ~TKorrinSynSQLSyn() override;

    static QString GetLanguageName() { return QStringLiteral("SQL"); }
    QString LanguageName() const override { return GetLanguageName(); }
    QString FriendlyLanguageName() const override { return QStringLiteral("SQL"); }

    TSynHighlighterAttributes *CommentAttri() const { return FCommentAttri; }
    TSynHighlighterAttributes *ConditionalCommentAttri() const { return FConditionalCommentAttri; }
    TSynHighlighterAttributes *DataTypeAttri() const { return FDataTypeAttri; }
    TSynHighlighterAttributes *DefaultPackageAttri() const { return FDefaultPackageAttri; }
    TSynHighlighterAttributes *DelimitedIdentifierAttri() const { return FDelimitedIdentifierAttri; }
    TSynHighlighterAttributes *ExceptionAttri() const { return FExceptionAttri; }
    TSynHighlighterAttributes *FunctionAttri() const { return FFunctionAttri; }
    TSynHighlighterAttributes *IdentifierAttri() const { return FIdentifierAttri; }
    TSynHighlighterAttributes *KeyAttri() const { return FKeyAttri; }
    TSynHighlighterAttributes *NumberAttri() const { return FNumberAttri; }
    TSynHighlighterAttributes *PLSQLAttri() const { return FPLSQLAttri; }
    TSynHighlighterAttributes *SpaceAttri() const { return FSpaceAttri; }
    TSynHighlighterAttributes *SQLPlusAttri() const { return FSQLPlusAttri; }
    TSynHighlighterAttributes *StringAttri() const { return FStringAttri; }
    TSynHighlighterAttributes *SymbolAttri() const { return FSymbolAttri; }
    TSynHighlighterAttributes *TableNameAttri() const { return FTableNameAttri; }
    TSynHighlighterAttributes *VariableAttri() const { return FVariableAttri; }

    const QStringList &TableNames() const { return FTableNames; }
    void SetTableNames(const QStringList &AValue);
    const QStringList &FunctionNames() const { return FFunctionNames; }
    void SetFunctionNames(const QStringList &AValue);
    TSQLDialect SQLDialect() const { return FDialect; }
    void SetSQLDialect(TSQLDialect AValue);

    // Also the dialect when the source is an SQL highlighter.
    void Assign(const TSynCustomHighlighter &ASource) override;

    // The dialect's comma-separated words of that kind, lower-cased by ASCII
    // rules only; empty when the dialect has no list of that kind.
    QString GetKeyWords(TtkTokenKind AKind) const;
    // True for words the table gives a data type, package, exception,
    // function, keyword or PL/SQL kind (table names are no keywords).
    bool IsKeyword(const QString &AWord) const override;
    bool IsIdentChar(QChar AChar) const override;
    QString SampleSource() const override;

    void Next() override;
    int GetRange() const override { return int(FRange); }
    void SetRange(int AValue) override;
    void ResetRange() override { FRange = TRangeState::rsUnknown; }
    int GetTokenKind() const override { return int(FTokenID); }
    TtkTokenKind GetTokenID() const { return FTokenID; }
    TSynHighlighterAttributes *GetTokenAttribute() const override;

protected:
    QString DefaultFilterText() const override;

private:
    struct TKeywordEntry {
        QString Word;
        int Length;
        TtkTokenKind Kind;
    };
    // Buckets by hash key, each ordered by word length.
    using TKeywordTable = std::array<std::vector<TKeywordEntry>, 256>;

    // The dialect's fixed word list of that kind, as written.
    static QString DialectWords(TSQLDialect ADialect, TtkTokenKind AKind);

    void SetIdentChars();
    // Drops the table; Keywords() makes it again at its next use.
    void RebuildKeywordTable();
    // The dialect's words with the table and function names; made at the first use after a change.
    const TKeywordTable &Keywords() const;
    // The dialect's own words, made once a process and shared by every highlighter of the dialect.
    std::shared_ptr<const TKeywordTable> DialectKeywords() const;
    // The bucket of the word at the start of AText; ALength gets the number
    // of characters the word takes.
    unsigned HashKey(const char16_t *AText, qsizetype ASize, int &ALength) const;
    TtkTokenKind IdentKind(const char16_t *AText, qsizetype ASize, int &ALength) const;
    TtkTokenKind IdentKindIn(const TKeywordTable &ATable, const char16_t *AText, qsizetype ASize, int &ALength) const;
    void AddWord(TKeywordTable &ATable, const QString &AWord, TtkTokenKind AKind) const;

    bool AtLineEnd(qsizetype AIndex) const
    {
        return AIndex >= FLen || FText[AIndex] == u'\n' || FText[AIndex] == u'\r';
    }
    bool IsIdentAt(qsizetype AIndex) const { return FText[AIndex] < 128 && FIdentChars[FText[AIndex]]; }
    void LineEndProc();
    void SpaceProc();
    void CommentToLineEnd();
    void BlockCommentProc(bool AContinued);
    void StringProc(bool AContinued);
    void DelimitedProc(char16_t AClose);
    void NumberProc();
    void VariableProc();
    void IdentProc();
    void SymbolProc(char16_t AChar);

    TSynHighlighterAttributes *FCommentAttri;
    TSynHighlighterAttributes *FConditionalCommentAttri;
    TSynHighlighterAttributes *FDataTypeAttri;
    TSynHighlighterAttributes *FDefaultPackageAttri;
    TSynHighlighterAttributes *FDelimitedIdentifierAttri;
    TSynHighlighterAttributes *FExceptionAttri;
    TSynHighlighterAttributes *FFunctionAttri;
    TSynHighlighterAttributes *FIdentifierAttri;
    TSynHighlighterAttributes *FKeyAttri;
    TSynHighlighterAttributes *FNumberAttri;
    TSynHighlighterAttributes *FPLSQLAttri;
    TSynHighlighterAttributes *FSpaceAttri;
    TSynHighlighterAttributes *FSQLPlusAttri;
    TSynHighlighterAttributes *FStringAttri;
    TSynHighlighterAttributes *FSymbolAttri;
    TSynHighlighterAttributes *FTableNameAttri;
    TSynHighlighterAttributes *FVariableAttri;
    QStringList FTableNames;
    QStringList FFunctionNames;
    TSQLDialect FDialect = TSQLDialect::sqlStandard;
    TRangeState FRange = TRangeState::rsUnknown;
    TtkTokenKind FTokenID = TtkTokenKind::tkNull;
    int FStringLen = 0;
    std::array<bool, 128> FIdentChars{};
    std::array<unsigned char, 128> FHashValues{};
    mutable std::shared_ptr<const TKeywordTable> FKeywords;
};

using TtkTokenKind = TKorrinSynSQLSyn::TtkTokenKind;
using TRangeState = TKorrinSynSQLSyn::TRangeState;
using TSQLDialect = TKorrinSynSQLSyn::TSQLDialect;
