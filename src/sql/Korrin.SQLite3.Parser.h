// SPDX-License-Identifier: GPL-3.0-or-later
// The parser facade: every part of the system that wants to know what a piece of
// SQL is (its statements, command, tables, result columns, parameters, ORDER BY,
// load_extension calls) asks a TSQLiteParser, usually through the process-wide
// cache of GetParser. Also the helper parser with readable error texts that the
// statement model uses for expression texts and trigger bodies, and the routines
// that parse one statement, format a script and translate dataset filters.
#pragma once

#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.InfoRecs.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TExtensionList;

// One terminal the parser fetched, where it lies in the parsed text
// (PreprocessedSQL); the parser gives its text (TokenString, TokenName).
struct TTokenInfo {
    int InputSymbol = 0;
    // 0-based character offset and length.
    int Position = 0;
    int Len = 0;
};
using TTokenInfoList = std::vector<TTokenInfo>;

// What a parsed text is. The read operations never change the parser and answer
// from whatever the last parse produced, also when it failed; for blank SQL they
// answer nothing. Only SetSQL changes a parser.
class ISQLiteParser {
public:
    virtual ~ISQLiteParser() = default;

    virtual QString SQL() const = 0;
    // Parses the text unless it equals the current one.
    virtual void SetSQL(const QString &AValue) = 0;
    // The error listing of the last parse (empty after a successful one); keys masked.
    virtual QString ErrorMessage() const = 0;
    // The listing up to its first error marker, at most 15 lines, each ended by CR LF.
    virtual QString FriendlyErrorMessage() const = 0;
    virtual TSQLCommand MainSQLCommand() const = 0;
    // The first statement, followed through WITH to the statement it wraps.
    virtual const TSQLStmt *MainStmt() const = 0;
    virtual const TTokenInfoList &Tokens() const = 0;
    // A token's text exactly as written; valid while the parser lives.
    virtual QStringView TokenString(const TTokenInfo &AToken) const = 0;
    // A token's text with a to z folded to upper case.
    QString TokenName(const TTokenInfo &AToken) const;
    virtual QString PreprocessedSQL() const = 0;
    virtual const TSQLStmtList &SQLList() const = 0;
    virtual bool Successful() const = 0;
    virtual QString GetOrderBy() const = 0;
    virtual bool HasOrderBy() const = 0;
    virtual bool HasExpressionColumns() const = 0;
    virtual bool IsSelectSQL() const = 0;
    virtual bool IsRollbackSQL() const = 0;
    virtual bool IsAlterSQL() const = 0;
    virtual bool IsExplainSQL() const = 0;
    // The first statement's own kind (scWith for a WITH statement).
    virtual TSQLCommand GetSQLCommand() const = 0;
    TSQLCommand SQLCommand() const { return GetSQLCommand(); }
    // Appends the tables the queries read, sub-selects and WITH clauses included.
    virtual void GetTableNames(QStringList &AList) const = 0;
    virtual QString GetFirstTableName() const = 0;
    virtual int GetTableCount() const = 0;
    virtual QString GetSavepointName() const = 0;
    virtual QString GetDatabaseName() const = 0;
    // The key bytes of ATTACH ... KEY. A secret: never log it.
    virtual QByteArray GetEncryptionKey() const = 0;
    virtual bool IsWithoutRowID() const = 0;
    virtual bool IsStrict() const = 0;
    virtual bool IsLoadExtension() const = 0;
    // One plain SELECT of plain columns, without set operators, DISTINCT, GROUP BY
    // or sub-selects: a query that can be paged by key.
    virtual bool IsSimpleSelect() const = 0;
    // SelectClause + SQLTail is PreprocessedSQL; the tail starts at the first FROM.
    virtual void SplitSelectStatement(QString &ASelectClause, QString &ASQLTail) const = 0;
    // The text without schema qualifiers before table.* columns, formatted under
    // ASettings; an unaliased result column keeps its text as written, since that
    // text is the column's heading. Raises the error listing when the text does not parse.
    virtual QString PostProcessBuilderOutput(const TSQLFormatSettings &ASettings) const = 0;
    virtual void GetParams(QStringList &AParams) const = 0;
    virtual void GetFieldInfo(TFieldInfoRecs &AFieldInfoRecs, TTableInfoRecs &ATableInfoRecs) const = 0;
    virtual QString GetPrimaryKeyColumns() const = 0;
    virtual void GetExtensionInfo(TExtensionList &AExtensions) const = 0;
};

// A cached parser, shared: its answers never change while it is held.
using TSQLiteParserRef = std::shared_ptr<const ISQLiteParser>;

// The parser facade over the grammar parser; records every terminal it fetched.
// A parser is used by one thread at a time while its SQL is set; a cached one is
// never set again, so any number of threads may read it.
class TSQLiteParser : public TSQLiteBaseParser, public ISQLiteParser {
public:
    static constexpr int MaxCachedParsers = 64;
    // A text longer than this is parsed for its caller and not kept; the texts the
    // cache keeps add up to at most MaxCachedParserChars.
    static constexpr qsizetype MaxCachedTextChars = 256 * 1024;
    static constexpr qsizetype MaxCachedParserChars = 1024 * 1024;

    TSQLiteParser();
    ~TSQLiteParser() override;

    // The cached parser of the trimmed text: found (exact, case-sensitive
    // comparison) or parsed now. With the cache full, slots are reused in turn,
    // starting at slot 1; a reused slot gets a new parser, so earlier holders keep
    // theirs; over the text budget, the slots next in turn are emptied. Any thread.
    static TSQLiteParserRef GetParser(const QString &ASQL);
    // Empties the cache and restarts the rotation (shutdown and tests).
    static void FreeParserCache();
    static int CachedParserCount();
    // The characters of the texts the cache holds.
    static qsizetype CachedParserChars();

    QString SQL() const override { return FSQL; }
    void SetSQL(const QString &AValue) override;
    // The listing of the last parse, keys masked.
    QString ErrorMessage() const override;
    QString FriendlyErrorMessage() const override;
    TSQLCommand MainSQLCommand() const override;
    const TSQLStmt *MainStmt() const override;
    const TTokenInfoList &Tokens() const override { return FTokens; }
    QStringView TokenString(const TTokenInfo &AToken) const override
    {
        return QStringView(FPreprocessedSQL).mid(AToken.Position, AToken.Len);
    }
    QString PreprocessedSQL() const override { return FPreprocessedSQL; }
    using TSQLiteBaseParser::SQLList;
    const TSQLStmtList &SQLList() const override { return TSQLiteBaseParser::SQLList(); }
    bool Successful() const override { return TSQLiteBaseParser::Successful(); }
    QString GetOrderBy() const override;
    bool HasOrderBy() const override;
    bool HasExpressionColumns() const override;
    bool IsSelectSQL() const override;
    bool IsRollbackSQL() const override;
    bool IsAlterSQL() const override;
    bool IsExplainSQL() const override;
    TSQLCommand GetSQLCommand() const override;
    void GetTableNames(QStringList &AList) const override;
    QString GetFirstTableName() const override;
    int GetTableCount() const override;
    QString GetSavepointName() const override;
    QString GetDatabaseName() const override;
    QByteArray GetEncryptionKey() const override;
    bool IsWithoutRowID() const override;
    bool IsStrict() const override;
    bool IsLoadExtension() const override;
    bool IsSimpleSelect() const override;
    void SplitSelectStatement(QString &ASelectClause, QString &ASQLTail) const override;
    QString PostProcessBuilderOutput(const TSQLFormatSettings &ASettings) const override;
    void GetParams(QStringList &AParams) const override;
    void GetFieldInfo(TFieldInfoRecs &AFieldInfoRecs, TTableInfoRecs &ATableInfoRecs) const override;
    QString GetPrimaryKeyColumns() const override;
    void GetExtensionInfo(TExtensionList &AExtensions) const override;

    // Whether SQL is empty after trimming blanks and control characters.
    bool IsBlank() const;
    // The first statement of the list, nil when none.
    const TSQLStmt *FirstStmt() const;

protected:
    // Records the fetched lookahead once.
    void Get() override;
    void Reset() override;

private:
    void Run(const QString &AText);

    int FLastPosition = -1;
    QString FSQL;
    QString FPreprocessedSQL;
    TTokenInfoList FTokens;
};

// The grammar parser with readable error texts, for the statement model's own
// parsing (expression texts, trigger bodies). One thread at a time.
class TSQLiteHelperParser : public TSQLiteBaseParser {
public:
    const QString &SQL() const { return FSQL; }
    void SetSQL(const QString &AValue);
    QString ErrorMessage() const;
    QString FriendlyErrorMessage() const;

private:
    QString FSQL;
};

// The one statement of the text (the caller owns it), or nil with the friendly
// error text (empty when the text parsed into no or several statements).
std::unique_ptr<TSQLStmt> ParseStatementWithHelper(const QString &ASQL, QString &AErrorMessage);
// Lets the statement model parse expression texts and trigger bodies.
void InstallHelperParser();

namespace ParserErrors {
// The lines of a parser listing up to and including the first error marker, the
// last 15 of them, each followed by CR LF; empty without a marker.
QString FriendlyErrorText(const QString &AListing);
} // namespace ParserErrors

// The routines parse with a private parser each and may run on any thread.
// The one statement of the text, or nil with the listing (empty when the text
// parsed into no or several statements).
// AParsedText, when given, receives the text the expressions' source positions
// refer to (the parser's PreprocessedSQL).
std::unique_ptr<TSQLStmt> ParseSingleSQLStatement(const QString &ASQL, QString &AErrorMessage,
                                                  QString *AParsedText = nullptr);
std::unique_ptr<TSQLStmt> TryParseSQLStatement(const QString &ASQL);
// Raises "Parsing unsuccessful: " and the listing when there is not exactly one statement.
std::unique_ptr<TSQLStmt> ParseSQLStatement(const QString &ASQL);
// Every statement printed by the model, each followed by ";" and two line breaks;
// raises the listing when the script does not parse.
QString FormatSQLScript(const QString &ASQL);
// The same for statements already parsed, under ASettings.
QString FormatSQLScript(const TSQLStmtList &AStatements, const TSQLFormatSettings &ASettings);
QString EnsureTrailingSemicolon(const QString &ASQL);

// The dataset filter as a WHERE condition, or empty when it must be filtered
// locally: anything but one complete expression (a second statement, a comment,
// a sub-select, trailing text), or a filter naming one of AFieldNames.
QString TranslateFilterExpression(const QString &AFilter, const QStringList &AFieldNames);
