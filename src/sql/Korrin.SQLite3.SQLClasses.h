// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model: one class per SQLite statement and clause, built by the
// grammar parser from SQL text or by hand by the DDL generator and the data
// transfer, and printed back as formatted SQL through TSQLBuilder. This header
// holds the builder, the format settings, the text helpers and the model's base
// classes; the statements are in one header per family (.Schema.h, .Queries.h,
// .Other.h). The tree owns its children; printing is const and never changes
// it. Format settings are snapshotted by each builder, so printing on any thread
// sees one consistent set.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class TSQLBase;
class TSQLBaseItemList;
class TSQLBuilder;

// ---------------------------------------------------------------------------
// Format settings

// One consistent set of the settings that shape printed SQL.
struct TSQLFormatSettings {
    // 0: always quote; 1: never quote; 2: quote only when needed.
    int IdentifierQuoting = 0;
    // 0: upper case; 1: lower case.
    int KeywordCase = 0;
    int FunctionCase = 0;
    int IndentWidth = 2;
    // The identifier quote pair names are quoted with; empty: the process-wide pair.
    QString QuoteChars;
    // Only SQL that is about to be executed carries encryption keys; every other
    // print (logs, messages, editors) shows RedactedKey in their place.
    bool IncludeSecrets = false;
};

// What a printed encryption key shows when secrets are not included.
inline const QString RedactedKey = QStringLiteral("'***'");
namespace SqlSecrets {
// Whether a pragma sets or changes an encryption key (key, rekey, hexkey,
// hexrekey, textkey, textrekey), quoted or not, in any letter case.
bool IsKeyPragma(const QString &APragmaName);
// Whether a URI parameter name, percent-decoded as the library decodes it, names a
// key (key, hexkey, textkey and their rekey forms), in any letter case.
bool IsKeyParameter(const QString &AName);
// The SQL (or any text quoting SQL, such as a log line) with every secret
// replaced by RedactedKey: the key of ATTACH ... KEY, everything after a key
// pragma's name to the end of its statement wherever the pragma stands, the value
// of every key parameter of a URI (its name percent-decoded) in any literal or
// bare file name, and the keys the process's connections know (KnownSecrets).
// For logs, error texts and every other place that shows SQL which may carry a key.
QString RedactSecrets(const QString &ASQL);
// False when the text holds neither the word "key" in any letter case nor a "%":
// then no statement form in it can carry a key.
bool MayNameKey(QStringView AText);
} // namespace SqlSecrets

// The longest CREATE INDEX that stays on one line.
constexpr int SingleLineWidth = 80;
// An expression whose one-line form reaches this length breaks before AND and OR.
constexpr int ExpressionWrapWidth = 60;

// Process-wide settings, written on the main thread and read anywhere.
int IdentifierQuoting();
void SetIdentifierQuoting(int AValue);
int KeywordCase();
void SetKeywordCase(int AValue);
int FunctionCase();
void SetFunctionCase(int AValue);
int IndentWidth();
void SetIndentWidth(int AValue);
// The settings as they stand now. Names are quoted with the process-wide quote
// pair of the dataset layer (IdentifierQuoteChars), read when a name is printed.
TSQLFormatSettings CurrentSQLFormatSettings();

// ---------------------------------------------------------------------------
// Builder

// An append-only text buffer for one printing pass; owned by the caller of
// GetText, used by one thread. Tracks the column of the current line and a stack
// of margins: line breaks the builder makes itself (NewLine) start at the
// innermost margin, while line breaks inside appended text (a multi-line string
// literal, a quoted name, raw SQL) are copied exactly and never padded.
class TSQLBuilder {
public:
    // Takes a snapshot of the process-wide settings.
    TSQLBuilder();
    explicit TSQLBuilder(const TSQLFormatSettings &ASettings);

    const TSQLFormatSettings &Settings() const { return FSettings; }
    QString ToString() const { return FText; }
    int Length() const { return int(FText.size()); }
    // Characters appended since the last line break, counted from where the
    // text being printed began (its own first column) on its first line.
    int CurrentCol() const;

    void Append(const QString &AText);
    void AppendKeyword(const QString &AText);
    void AppendFunction(const QString &AText);
    void AppendIdentifier(const QString &AName);
    void AppendObject(const QString &AName);
    // CR LF, then blanks up to the current margin.
    void NewLine();
    // IndentWidth blanks.
    void AppendIndent();
    // Raw SQL whose line breaks outside literals, quoted names and block
    // comments become NewLine.
    void AppendLines(const QString &AText);
    // "schema." when a schema is given.
    void AppendQualifier(const QString &ADatabaseName);
    // Names separated by ", ".
    void AppendNameList(const QStringList &ANames);
    // One name, or several each on a line of its own after the indent, separated by ", ".
    void AppendNameLines(const QStringList &ANames);
    // " ON CONFLICT clause" when a clause is given.
    void AppendConflictClause(const QString &AClause);
    // Whether the object is absent or prints as nothing.
    bool IsBlank(const TSQLBase *AObject) const;

    // Prints a nested object. AppendText: its later lines start at the current
    // margin. AppendAtColumn: its later lines line up under its first character.
    // AppendIndented: its lines are indented by AIndent more than the current
    // margin; with AIndentFirst the first line too.
    void AppendText(const TSQLBase &AObject);
    void AppendAtColumn(const TSQLBase &AObject);
    void AppendIndented(const TSQLBase &AObject, int AIndent, bool AIndentFirst);
    // The same for several pieces: everything printed until EndBlock.
    void BeginBlock(int AIndent, bool AIndentFirst);
    void BeginAtColumn();
    void EndBlock();

    // A measuring builder stops taking text once it holds ALimit characters.
    void SetLimit(int ALimit) { FLimit = ALimit; }
    bool Full() const { return FLimit > 0 && FText.size() >= FLimit; }
    // An empty builder for measuring or probing within this printing pass: the
    // same settings, ALimit (0: none), and the pass's remembered layout choices.
    TSQLBuilder Scratch(int ALimit) const;
    // Whether an expression's layout wraps, once measured in this pass. An
    // expression's choice depends on it alone, so nested sub-selects are measured
    // once each instead of once per enclosing level.
    const bool *RememberedWrap(const void *AKey) const;
    void RememberWrap(const void *AKey, bool AWrap);

    static QString GetAsKeyword(const QString &AText, const TSQLFormatSettings &ASettings);
    static QString GetAsFunction(const QString &AText, const TSQLFormatSettings &ASettings);
    static QString GetAsIdentifier(const QString &AName, const TSQLFormatSettings &ASettings);
    static QString GetAsObject(const QString &AName, const TSQLFormatSettings &ASettings);
    // The same under the process-wide settings.
    static QString GetAsKeyword(const QString &AText);
    static QString GetAsFunction(const QString &AText);
    static QString GetAsIdentifier(const QString &AName);
    static QString GetAsObject(const QString &AName);

private:
    struct Frame {
        int Margin = 0;
        int Origin = 0;
        qint64 Line = 0;
    };
    void PushFrame(int AMargin);

    TSQLFormatSettings FSettings;
    QString FText;
    int FColumn = 0;
    qint64 FLine = 0;
    int FLimit = 0;
    std::vector<Frame> FFrames;
    // Shared by the scratch builders of one pass; made by the first of them.
    mutable std::shared_ptr<std::unordered_map<const void *, bool>> FWraps;
};

// ---------------------------------------------------------------------------
// Text helpers

QString IndentSpaces(int ACount);
// Re-indents a finished text: AIndent blanks before every line but the first
// (and the first too with AIndentFirst), lines joined by CR LF, no break at the
// end. A line break inside a string literal, a quoted name or a block comment is
// kept exactly, so re-indenting never changes what the SQL means.
QString IndentText(const QString &AText, int AIndent, bool AIndentFirst);
namespace SqlText {
// The lines of a text, split at line breaks outside literals, quoted names and
// block comments; a break at the very end adds no empty line.
QStringList SplitCodeLines(const QString &AText);
} // namespace SqlText
// Whether the text can stand in SQL as a name without further quoting.
bool IsValidSQLName(const QString &AText);
// A column's DEFAULT value as printed: parenthesized when it is an unquoted,
// non-numeric expression not already in one pair of parentheses.
QString FormatDefaultValue(const QString &AText);

// ---------------------------------------------------------------------------
// Model base

enum class TSQLToken {
    stNone,
    stUnknown,
    stIntegerLiteral,
    stFloatingPointLiteral,
    stStringLiteral,
    stBlobLiteral,
    stKeyword,
    stOperator,
    stNumber,
    stCollateOption,
    stBindParam,
    stIdentifier,
    stDot,
    stOpenParen,
    stCloseParen,
    stComma,
    stFunction,
    stAll
};

enum class TSQLCommand {
    scUnknown,
    scAlterTable,
    scAnalyze,
    scAttach,
    scBegin,
    scCommit,
    scCreateIndex,
    scCreateTable,
    scCreateTrigger,
    scCreateView,
    scCreateVirtualTable,
    scDelete,
    scDetach,
    scDropIndex,
    scDropTable,
    scDropTrigger,
    scDropView,
    scEnd,
    scExplain,
    scInsert,
    scPragma,
    scReindex,
    scRelease,
    scRollback,
    scSavepoint,
    scSelect,
    scUpdate,
    scVacuum,
    scWith
};

// Field declarations of the model classes: a field FName with a getter Name()
// and a setter SetName(); owned objects also have TakeName() to move them out.
#define KORRIN_SQL_FIELD(Type, Name)                                                                                   \
public:                                                                                                                \
    const Type &Name() const                                                                                           \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    void Set##Name(const Type &AValue)                                                                                 \
    {                                                                                                                  \
        F##Name = AValue;                                                                                              \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    Type F##Name{};

#define KORRIN_SQL_OWNED(Type, Name)                                                                                   \
public:                                                                                                                \
    Type *Name() const                                                                                                 \
    {                                                                                                                  \
        return F##Name.get();                                                                                          \
    }                                                                                                                  \
    void Set##Name(std::unique_ptr<Type> AValue)                                                                       \
    {                                                                                                                  \
        F##Name = std::move(AValue);                                                                                   \
    }                                                                                                                  \
    std::unique_ptr<Type> Take##Name()                                                                                 \
    {                                                                                                                  \
        return std::move(F##Name);                                                                                     \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    std::unique_ptr<Type> F##Name;

#define KORRIN_SQL_STRINGS(Name)                                                                                       \
public:                                                                                                                \
    QStringList &Name()                                                                                                \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    const QStringList &Name() const                                                                                    \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    QStringList F##Name;

#define KORRIN_SQL_LIST(Type, Name)                                                                                    \
public:                                                                                                                \
    std::vector<std::unique_ptr<Type>> &Name()                                                                         \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
    const std::vector<std::unique_ptr<Type>> &Name() const                                                             \
    {                                                                                                                  \
        return F##Name;                                                                                                \
    }                                                                                                                  \
                                                                                                                       \
protected:                                                                                                             \
    std::vector<std::unique_ptr<Type>> F##Name;

// The blocks the model objects of a parse are carved from. A parse makes many
// small objects and frees them together, which the heap does slowly and with
// much overhead. A block goes back to the heap once its arena has moved past
// it and every object carved from it is gone, on whatever thread the last one
// dies, so objects outlive their arena safely. The arena itself is used by one
// thread at a time.
class TSQLModelArena {
public:
    TSQLModelArena() = default;
    TSQLModelArena(const TSQLModelArena &) = delete;
    TSQLModelArena &operator=(const TSQLModelArena &) = delete;
    ~TSQLModelArena();

    // While a scope is open, the model objects made on its thread come from its
    // arena; scopes nest.
    class TScope {
    public:
        explicit TScope(TSQLModelArena &AArena);
        TScope(const TScope &) = delete;
        TScope &operator=(const TScope &) = delete;
        ~TScope();

    private:
        TSQLModelArena *FPrevious;
    };

    // Model memory: from the thread's open arena, or from the heap; Release
    // returns either, given the size it was asked for.
    static void *Allocate(std::size_t ASize);
    static void Release(void *AObject, std::size_t ASize) noexcept;
    // The blocks of all arenas that are not back on the heap.
    static std::int64_t BlocksInUse();

private:
    struct TBlock;
    void *Carve(std::size_t ASize);
    void Retire();

    TBlock *FBlock = nullptr;
    char *FNext = nullptr;
    char *FEnd = nullptr;
    // Objects carved from FBlock.
    std::int64_t FCarved = 0;
    std::size_t FBlockBytes = 0;
};

// Root of the model. Not copyable: every object has one owner.
class TSQLBase {
public:
    TSQLBase() = default;
    TSQLBase(const TSQLBase &) = delete;
    TSQLBase &operator=(const TSQLBase &) = delete;
    virtual ~TSQLBase() = default;

    static void *operator new(std::size_t ASize) { return TSQLModelArena::Allocate(ASize); }
    static void operator delete(void *AObject, std::size_t ASize) noexcept { TSQLModelArena::Release(AObject, ASize); }

    // Prints the object into the builder; never changes the object.
    virtual void GetText(TSQLBuilder &ABuilder) const = 0;
    // The items a list object owns (TSQLList and its kin); nullptr for others. A
    // tree is freed by asking every object, which a type test would cost far more.
    virtual TSQLBaseItemList *OwnedItems() { return nullptr; }
    // The printed text under the process-wide settings, or under ASettings.
    QString Text() const;
    QString Text(const TSQLFormatSettings &ASettings) const;
};

// One lexical item of an expression.
class TSQLItem : public TSQLBase {
public:
    TSQLItem(TSQLToken ASQLToken, const QString &AValue) : FSQLToken(ASQLToken), FValue(AValue) {}
    void GetText(TSQLBuilder &ABuilder) const override;
    // The printed form of this item alone.
    QString ItemText(const TSQLFormatSettings &ASettings) const;

    KORRIN_SQL_FIELD(TSQLToken, SQLToken)
    KORRIN_SQL_FIELD(QString, Value)
};

// An owning list of model objects, printed in the expression layout. Deeply
// nested lists are freed without recursion.
class TSQLBaseItemList {
public:
    // On the heap, not in the parse's arena: with the lists there too, a large
    // parse's memory is one run of blocks that the heap hands back to the system
    // when it is freed, and the next parse pays a page fault for every page.
    using TItems = std::vector<std::unique_ptr<TSQLBase>>;

    TSQLBaseItemList() = default;
    TSQLBaseItemList(const TSQLBaseItemList &) = delete;
    TSQLBaseItemList &operator=(const TSQLBaseItemList &) = delete;
    ~TSQLBaseItemList();

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TSQLBase *operator[](int AIndex) const { return FItems[size_t(AIndex)].get(); }
    TSQLBase *Add(std::unique_ptr<TSQLBase> AItem);
    void Insert(int AIndex, std::unique_ptr<TSQLBase> AItem);
    std::unique_ptr<TSQLBase> Extract(int AIndex);
    void Delete(int AIndex) { Extract(AIndex); }
    void Clear();
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

    void GetText(TSQLBuilder &ABuilder) const;
    QString Text() const;

private:
    friend class TSQLList;
    TItems FItems;
};

// Parses SQL for the model (expression texts, trigger bodies): true with the
// statements appended to AStatements, or false with the error text. The helper
// parser installs it at start-up; without one such texts are kept raw and
// printed verbatim.
class TSQLStmtList;
using TModelSQLParser = bool (*)(const QString &ASQL, TSQLStmtList &AStatements, QString &AErrorMessage);
void SetModelSQLParser(TModelSQLParser AParser);
TModelSQLParser ModelSQLParser();

// A list of items printed in the expression layout.
class TSQLList : public TSQLBase {
public:
    TSQLBaseItemList &Items() { return FItems; }
    const TSQLBaseItemList &Items() const { return FItems; }
    TSQLItem *Add(TSQLToken ASQLToken, const QString &AValue);
    TSQLBase *Add(std::unique_ptr<TSQLBase> AItem) { return FItems.Add(std::move(AItem)); }
    void GetText(TSQLBuilder &ABuilder) const override;
    TSQLBaseItemList *OwnedItems() override { return &FItems; }

protected:
    friend class TSQLBaseItemList;
    TSQLBaseItemList FItems;
};

// An expression: a flat list of items in text order, with nested expressions,
// sub-selects, window definitions and RAISE calls as items. Printed as one
// layout with the nested expressions spliced in; operator chains of any length
// print without deep recursion.
class TExpr : public TSQLList {
public:
    // Replaces the expression by the parsed text; a text that does not parse is
    // kept as raw text and printed verbatim.
    void SetText(const QString &AText);
    void GetText(TSQLBuilder &ABuilder) const override;
    // The items with every nested expression replaced by its own items, in order.
    std::vector<const TSQLBase *> FlatItems() const;

    KORRIN_SQL_FIELD(QString, RawText)
    // Where the parser read the expression in the text it parsed (a parser's
    // PreprocessedSQL): offset and length; a length of 0 when not read from text.
    KORRIN_SQL_FIELD(int, SourcePos)
    KORRIN_SQL_FIELD(int, SourceLen)
};

// A named window definition of a SELECT; its items hold the definition.
class TWindowDefn : public TSQLList {
public:
    KORRIN_SQL_FIELD(QString, Name)
};

// A RAISE function.
class TRaise : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, RaiseKind)
    KORRIN_SQL_FIELD(QString, ErrorMessage)
};

// Base of every statement.
class TSQLStmt : public TSQLBase {
public:
    explicit TSQLStmt(TSQLCommand ASQLCommand) : FSQLCommand(ASQLCommand) {}
    TSQLCommand SQLCommand() const { return FSQLCommand; }

protected:
    TSQLCommand FSQLCommand;
};

// An owning list of statements, each printed followed by ";" and CR LF.
class TSQLStmtList {
public:
    using TItems = std::vector<std::unique_ptr<TSQLStmt>>;

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TSQLStmt *operator[](int AIndex) const { return FItems[size_t(AIndex)].get(); }
    TSQLStmt *Add(std::unique_ptr<TSQLStmt> AStmt);
    std::unique_ptr<TSQLStmt> Extract(int AIndex);
    void Delete(int AIndex) { Extract(AIndex); }
    void Clear() { FItems.clear(); }
    TItems::const_iterator begin() const { return FItems.begin(); }
    TItems::const_iterator end() const { return FItems.end(); }

    void GetText(TSQLBuilder &ABuilder) const;
    QString Text() const;
    QString Text(const TSQLFormatSettings &ASettings) const;

private:
    TItems FItems;
};
