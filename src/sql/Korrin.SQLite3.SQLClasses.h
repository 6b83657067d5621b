// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model: one class per SQLite statement and clause, built by the
// grammar parser from SQL text or by hand by the DDL generator and the data
// transfer, and printed back as formatted SQL through TSQLBuilder. The tree owns
// its children; printing is const and never changes it. Format settings are
// snapshotted by each builder, so printing on any thread sees one consistent set.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <unordered_map>
#include <vector>

class TSQLBase;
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
    // Only SQL that is about to be executed carries encryption keys; every other
    // print (logs, messages, editors) shows RedactedKey in their place.
    bool IncludeSecrets = false;
};

// What a printed encryption key shows when secrets are not included.
inline const QString RedactedKey = QStringLiteral("'***'");
// Whether a pragma sets or changes an encryption key (key, rekey, hexkey,
// hexrekey, textkey, textrekey), quoted or not, in any letter case.
bool IsKeyPragma(const QString &APragmaName);
// The SQL with every secret replaced by RedactedKey: the key of ATTACH ... KEY,
// the value of the key pragmas and key parameters of file URIs. For logs, error
// texts and every other place that shows SQL which may carry a key.
QString RedactSecrets(const QString &ASQL);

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
// The lines of a text, split at line breaks outside literals, quoted names and
// block comments; a break at the very end adds no empty line.
QStringList SplitCodeLines(const QString &AText);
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

// Root of the model. Not copyable: every object has one owner.
class TSQLBase {
public:
    TSQLBase() = default;
    TSQLBase(const TSQLBase &) = delete;
    TSQLBase &operator=(const TSQLBase &) = delete;
    virtual ~TSQLBase() = default;

    // Prints the object into the builder; never changes the object.
    virtual void GetText(TSQLBuilder &ABuilder) const = 0;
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

// ---------------------------------------------------------------------------
// Schema definitions: parts of definitions

// A declared column type.
class TTypeName : public TSQLBase {
public:
    // The words joined by single blanks.
    QString Name() const;
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_STRINGS(Names)
    KORRIN_SQL_FIELD(QString, Size)
    KORRIN_SQL_FIELD(QString, Scale)
    KORRIN_SQL_FIELD(QString, Precision)
};

// An indexed, key or conflict-target column: a column name or an expression.
class TIndexColumn : public TSQLBase {
public:
    TIndexColumn() = default;
    TIndexColumn(std::unique_ptr<TExpr> AExpr, const QString &AOrderDir, const QString &ACollation,
                 const QString &AColumnName);
    // A copy; the expression is re-created from the other's printed text.
    TIndexColumn(const TIndexColumn &AOther);
    QString ExprText() const;
    void SetExprText(const QString &AText);
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, ColumnName)
    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_FIELD(QString, Collation)
    KORRIN_SQL_FIELD(QString, OrderDir)
};

enum class TForeignKeyWhen { fkwUnknown, fkwOnDelete, fkwOnUpdate };

// One ON or MATCH clause of a REFERENCES clause, as the parser reads it.
struct TForeignKeyRule {
    TForeignKeyWhen When = TForeignKeyWhen::fkwUnknown;
    QString Action;
    QString MatchIdentifier;
};

// A REFERENCES clause.
class TForeignKeyClause : public TSQLBase {
public:
    void ProcessRule(const TForeignKeyRule &ARule);
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, ParentTable)
    KORRIN_SQL_STRINGS(ParentColumns)
    KORRIN_SQL_FIELD(QString, OnDeleteAction)
    KORRIN_SQL_FIELD(QString, OnUpdateAction)
    KORRIN_SQL_FIELD(QString, MatchIdentifier)
    KORRIN_SQL_FIELD(QString, Deferrable)
    KORRIN_SQL_FIELD(QString, Initially)
};

// Base of the named constraints; an empty name is an unnamed constraint.
class TConstraint : public TSQLBase {
public:
    explicit TConstraint(const QString &AConstraintName = QString()) : FConstraintName(AConstraintName) {}
    // "CONSTRAINT name " or nothing.
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, ConstraintName)
};

class TCheckConstraint : public TConstraint {
public:
    using TConstraint::TConstraint;
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TExpr, Expr)
    // The condition as text, used when there is no expression object.
    KORRIN_SQL_FIELD(QString, ExprText)
    KORRIN_SQL_FIELD(QString, ConflictClause)
};

class TForeignKeyConstraint : public TConstraint {
public:
    explicit TForeignKeyConstraint(const QString &AConstraintName = QString());

    KORRIN_SQL_OWNED(TForeignKeyClause, ForeignKeyClause)
};

// A column's REFERENCES constraint.
class TForeignKeyColumnConstraint : public TForeignKeyConstraint {
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
    void GetText(TSQLBuilder &ABuilder) const override;
};

// A table's FOREIGN KEY constraint.
class TForeignKeyTableConstraint : public TForeignKeyConstraint {
public:
    using TForeignKeyConstraint::TForeignKeyConstraint;
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_STRINGS(Columns)
};

class TUniqueTableConstraint : public TConstraint {
public:
    using TConstraint::TConstraint;
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_LIST(TIndexColumn, Columns)
    KORRIN_SQL_FIELD(QString, ConflictClause)
};

// One column definition.
class TColumnDef : public TSQLBase {
public:
    TColumnDef();
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, ColumnName)
    KORRIN_SQL_OWNED(TTypeName, TypeName)
    KORRIN_SQL_FIELD(bool, PrimaryKey)
    KORRIN_SQL_FIELD(QString, PrimaryKeyConstraintName)
    KORRIN_SQL_FIELD(QString, PrimaryKeyOrderDir)
    KORRIN_SQL_FIELD(QString, PrimaryKeyConflictClause)
    KORRIN_SQL_FIELD(bool, PrimaryKeyAutoincrement)
    KORRIN_SQL_FIELD(bool, Null)
    KORRIN_SQL_FIELD(bool, NotNull)
    KORRIN_SQL_FIELD(QString, NotNullConstraintName)
    KORRIN_SQL_FIELD(QString, NotNullConflictClause)
    KORRIN_SQL_FIELD(bool, Unique)
    KORRIN_SQL_FIELD(QString, UniqueConstraintName)
    KORRIN_SQL_FIELD(QString, UniqueConflictClause)
    // Invalid or empty: no DEFAULT; a Boolean prints TRUE or FALSE.
    KORRIN_SQL_FIELD(QVariant, DefaultValue)
    KORRIN_SQL_FIELD(QString, DefaultConstraintName)
    KORRIN_SQL_FIELD(QString, CollateValue)
    KORRIN_SQL_FIELD(QString, CollateConstraintName)
    KORRIN_SQL_FIELD(QString, GeneratedExpr)
    KORRIN_SQL_FIELD(QString, GeneratedStorage)
    KORRIN_SQL_FIELD(QString, GeneratedConstraintName)
    KORRIN_SQL_LIST(TForeignKeyColumnConstraint, ForeignKeys)
    KORRIN_SQL_LIST(TCheckConstraint, CheckConstraints)
};

// ---------------------------------------------------------------------------
// Schema definitions: statements

class TCreateTableStmt : public TSQLStmt {
public:
    TCreateTableStmt() : TSQLStmt(TSQLCommand::scCreateTable) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, Temp)
    KORRIN_SQL_FIELD(bool, Temporary)
    KORRIN_SQL_FIELD(bool, IfNotExists)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_OWNED(TSQLStmt, AsSelectStmt)
    KORRIN_SQL_LIST(TColumnDef, ColumnDefs)
    KORRIN_SQL_LIST(TIndexColumn, PrimaryKeyColumns)
    KORRIN_SQL_FIELD(QString, PrimaryKeyConstraintName)
    KORRIN_SQL_FIELD(QString, PrimaryKeyConflictClause)
    KORRIN_SQL_FIELD(bool, PrimaryKeyAutoincrement)
    KORRIN_SQL_LIST(TForeignKeyTableConstraint, ForeignKeys)
    KORRIN_SQL_LIST(TCheckConstraint, CheckConstraints)
    KORRIN_SQL_LIST(TUniqueTableConstraint, UniqueConstraints)
    KORRIN_SQL_FIELD(bool, WithoutRowid)
    KORRIN_SQL_FIELD(bool, Strict)
};

// ALTER TABLE in SQLite's forms and the change-script forms (add or drop a
// constraint, set or drop NOT NULL); the flags choose the form.
class TAlterTableStmt : public TSQLStmt {
public:
    TAlterTableStmt() : TSQLStmt(TSQLCommand::scAlterTable) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(bool, IsRename)
    KORRIN_SQL_FIELD(QString, NewTableName)
    KORRIN_SQL_FIELD(QString, OldColumnName)
    KORRIN_SQL_FIELD(QString, NewColumnName)
    KORRIN_SQL_FIELD(bool, IsAddColumn)
    KORRIN_SQL_OWNED(TColumnDef, ColumnDef)
    KORRIN_SQL_FIELD(bool, IsDropColumn)
    KORRIN_SQL_FIELD(QString, ColumnName)
    KORRIN_SQL_FIELD(bool, IsAddConstraint)
    KORRIN_SQL_OWNED(TCheckConstraint, AddCheckConstraint)
    KORRIN_SQL_FIELD(bool, IsDropConstraint)
    KORRIN_SQL_FIELD(QString, ConstraintName)
    KORRIN_SQL_FIELD(bool, IsSetNotNull)
    KORRIN_SQL_FIELD(QString, NotNullConflictClause)
    KORRIN_SQL_FIELD(bool, IsDropNotNull)
    KORRIN_SQL_FIELD(bool, UseColumn)
};

class TCreateIndexStmt : public TSQLStmt {
public:
    TCreateIndexStmt() : TSQLStmt(TSQLCommand::scCreateIndex) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, Unique)
    KORRIN_SQL_FIELD(bool, IfNotExists)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, IndexName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_LIST(TIndexColumn, Columns)
    KORRIN_SQL_OWNED(TExpr, Where)

private:
    void PrintIndex(TSQLBuilder &ABuilder, bool AMultiLine) const;
};

// A view holds either a query object or, when it did not parse, the query text.
class TCreateViewStmt : public TSQLStmt {
public:
    TCreateViewStmt();
    void GetText(TSQLBuilder &ABuilder) const override;
    TSQLStmt *SelectStmt() const { return FSelectStmt.get(); }
    // Replaces the query and clears the query text.
    void SetSelectStmt(std::unique_ptr<TSQLStmt> AValue);
    std::unique_ptr<TSQLStmt> TakeSelectStmt() { return std::move(FSelectStmt); }
    const QString &SelectSQL() const { return FSelectSQL; }
    // Holds the query as text and drops the query object.
    void SetSelectSQL(const QString &AValue);
    void SetColumns(const QStringList &AColumns) { FColumns = AColumns; }

    KORRIN_SQL_FIELD(bool, Temp)
    KORRIN_SQL_FIELD(bool, Temporary)
    KORRIN_SQL_FIELD(bool, IfNotExists)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, ViewName)
    KORRIN_SQL_STRINGS(Columns)

protected:
    std::unique_ptr<TSQLStmt> FSelectStmt;
    QString FSelectSQL;
};

// A trigger's body is either parsed (Statements) or, when it did not parse, raw
// text (TriggerBody); statements in the list always win over the raw text.
class TCreateTriggerStmt : public TSQLStmt {
public:
    TCreateTriggerStmt();
    void GetText(TSQLBuilder &ABuilder) const override;
    TSQLStmtList &Statements() { return FStatements; }
    const TSQLStmtList &Statements() const { return FStatements; }
    // The body: the raw text, or every statement followed by ";", each line
    // ended by CR LF.
    QString TriggerBody() const;
    QString TriggerBody(const TSQLFormatSettings &ASettings) const;
    // Parses the text into statements; a text that does not parse stays raw.
    void SetTriggerBody(const QString &AText);
    bool HasValidBody() const { return !FStatements.IsEmpty(); }

    KORRIN_SQL_FIELD(bool, Temp)
    KORRIN_SQL_FIELD(bool, Temporary)
    KORRIN_SQL_FIELD(bool, IfNotExists)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TriggerName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, WhenClause)
    KORRIN_SQL_FIELD(QString, DatabaseEvent)
    KORRIN_SQL_STRINGS(Columns)
    KORRIN_SQL_FIELD(QString, TriggerAction)
    KORRIN_SQL_OWNED(TExpr, WhenExpression)

protected:
    TSQLStmtList FStatements;
    QString FTriggerBody;
};

class TCreateVirtualTableStmt : public TSQLStmt {
public:
    TCreateVirtualTableStmt() : TSQLStmt(TSQLCommand::scCreateVirtualTable) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, IfNotExists)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, ModuleName)
    KORRIN_SQL_STRINGS(Arguments)
};

// Base of the four DROP statements.
class TDropStmt : public TSQLStmt {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(bool, IfExists)

protected:
    TDropStmt(TSQLCommand ASQLCommand, const char *AKeyword) : TSQLStmt(ASQLCommand), FKeyword(AKeyword) {}
    virtual const QString &ObjectName() const = 0;

private:
    const char *FKeyword;
};

class TDropTableStmt : public TDropStmt {
public:
    TDropTableStmt() : TDropStmt(TSQLCommand::scDropTable, "DROP TABLE ") {}
    KORRIN_SQL_FIELD(QString, TableName)
protected:
    const QString &ObjectName() const override { return FTableName; }
};

class TDropIndexStmt : public TDropStmt {
public:
    TDropIndexStmt() : TDropStmt(TSQLCommand::scDropIndex, "DROP INDEX ") {}
    KORRIN_SQL_FIELD(QString, IndexName)
protected:
    const QString &ObjectName() const override { return FIndexName; }
};

class TDropTriggerStmt : public TDropStmt {
public:
    TDropTriggerStmt() : TDropStmt(TSQLCommand::scDropTrigger, "DROP TRIGGER ") {}
    KORRIN_SQL_FIELD(QString, TriggerName)
protected:
    const QString &ObjectName() const override { return FTriggerName; }
};

class TDropViewStmt : public TDropStmt {
public:
    TDropViewStmt() : TDropStmt(TSQLCommand::scDropView, "DROP VIEW ") {}
    KORRIN_SQL_FIELD(QString, ViewName)
protected:
    const QString &ObjectName() const override { return FViewName; }
};

// ---------------------------------------------------------------------------
// Queries

class TSelectCore;
class TJoinSource;

using TExprList = std::vector<std::unique_ptr<TExpr>>;

class TOrderingTerm : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_FIELD(QString, Collate)
    KORRIN_SQL_FIELD(QString, OrderDir)
    KORRIN_SQL_FIELD(QString, NullsOrder)
};

// A result column: "*", table.*, a plain column reference or an expression.
class TResultColumn : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, All)
    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, ColumnName)
    KORRIN_SQL_FIELD(QString, ColumnAlias)
    KORRIN_SQL_FIELD(bool, UseAs)
};

// Base of the four kinds of FROM source.
class TSingleSource : public TSQLBase {};

class TSingleSourceTable : public TSingleSource {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableAlias)
    KORRIN_SQL_FIELD(QString, IndexedBy)
    KORRIN_SQL_FIELD(bool, NotIndexed)
    KORRIN_SQL_FIELD(bool, UseAs)
};

class TJoinConstraint : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    // ON or USING.
    KORRIN_SQL_FIELD(QString, Kind)
    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_STRINGS(Columns)
};

class TJoinItem : public TSQLBase {
public:
    TJoinItem(const QString &AJoinOp, std::unique_ptr<TJoinConstraint> AJoinConstraint,
              std::unique_ptr<TSingleSource> ASingleSource);
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, JoinOp)
    KORRIN_SQL_OWNED(TJoinConstraint, JoinConstraint)
    KORRIN_SQL_OWNED(TSingleSource, SingleSource)
};

// A FROM clause: the first source and the joins that follow it.
class TJoinSource : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;
    TSingleSource *SingleSource() const { return FSingleSource.get(); }
    // Puts in a new first source and hands back the one it replaces.
    std::unique_ptr<TSingleSource> SetSingleSource(std::unique_ptr<TSingleSource> AValue);

    KORRIN_SQL_LIST(TJoinItem, Joins)

protected:
    std::unique_ptr<TSingleSource> FSingleSource;
};

// A sub-query, or a join in parentheses.
class TSingleSourceSelect : public TSingleSource {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TSQLStmt, SelectStmt)
    KORRIN_SQL_OWNED(TJoinSource, JoinSource)
    KORRIN_SQL_FIELD(QString, SelectAlias)
    KORRIN_SQL_FIELD(bool, UseAs)
};

class TSingleSourceJoin : public TSingleSource {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TJoinSource, JoinSource)
};

// A table-valued function call.
class TSingleSourceFunction : public TSingleSource {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, FunctionAlias)
    KORRIN_SQL_FIELD(bool, UseAs)
};

class TSelectCore : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, Distinct)
    KORRIN_SQL_FIELD(bool, All)
    KORRIN_SQL_LIST(TResultColumn, Columns)
    KORRIN_SQL_OWNED(TJoinSource, JoinSource)
    KORRIN_SQL_OWNED(TExpr, Where)
    KORRIN_SQL_LIST(TExpr, GroupByTerms)
    KORRIN_SQL_OWNED(TExpr, Having)
    KORRIN_SQL_LIST(TWindowDefn, WindowDefns)

public:
    // VALUES rows, each a list of expressions; a VALUES core when not empty.
    std::vector<TExprList> &Values() { return FValues; }
    const std::vector<TExprList> &Values() const { return FValues; }

protected:
    std::vector<TExprList> FValues;
};

class TCompoundSelectCore : public TSQLBase {
public:
    TCompoundSelectCore(const QString &ACompoundOperator, std::unique_ptr<TSelectCore> ASelectCore);
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, CompoundOperator)
    KORRIN_SQL_OWNED(TSelectCore, SelectCore)
};

class TSelectStmt : public TSQLStmt {
public:
    TSelectStmt();
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TSelectCore, SelectCore)
    KORRIN_SQL_LIST(TCompoundSelectCore, CompoundSelectCores)
    KORRIN_SQL_LIST(TOrderingTerm, OrderingTerms)
    KORRIN_SQL_FIELD(QString, Limit)
    KORRIN_SQL_OWNED(TExpr, LimitExpr)
    KORRIN_SQL_FIELD(QString, Offset)
    KORRIN_SQL_OWNED(TExpr, OffsetExpr)
};

class TCteTableName : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_STRINGS(Columns)
};

class TCte : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TCteTableName, CteTableName)
    KORRIN_SQL_OWNED(TSQLStmt, SelectStmt)
    KORRIN_SQL_FIELD(bool, Materialized)
    KORRIN_SQL_FIELD(bool, NotMaterialized)
};

class TWithStmt : public TSQLStmt {
public:
    TWithStmt() : TSQLStmt(TSQLCommand::scWith) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, Recursive)
    KORRIN_SQL_LIST(TCte, Ctes)
    KORRIN_SQL_OWNED(TSQLStmt, MainStmt)
};

// ---------------------------------------------------------------------------
// Data changes

class TQualifiedTableName : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, Alias)
    KORRIN_SQL_FIELD(QString, IndexedBy)
    KORRIN_SQL_FIELD(bool, NotIndexed)
};

// One assignment of UPDATE or DO UPDATE SET: a = x, or (a, b) = (x, y).
class TUpdateItem : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_STRINGS(Columns)
    KORRIN_SQL_LIST(TExpr, Values)
    KORRIN_SQL_FIELD(bool, UseColumnList)
};

class TReturningTerm : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TExpr, Expr)
    KORRIN_SQL_FIELD(bool, All)
    KORRIN_SQL_FIELD(QString, ColumnAlias)
    KORRIN_SQL_FIELD(bool, UseAs)
};

class TReturningClause : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_LIST(TReturningTerm, ReturningTerms)
};

class TUpsertClause : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_LIST(TIndexColumn, IndexedColumns)
    KORRIN_SQL_OWNED(TExpr, ConflictWhereExpr)
    KORRIN_SQL_FIELD(bool, Nothing)
    KORRIN_SQL_LIST(TUpdateItem, UpdateList)
    KORRIN_SQL_OWNED(TExpr, UpdateWhereExpr)
};

class TInsertStmt : public TSQLStmt {
public:
    TInsertStmt() : TSQLStmt(TSQLCommand::scInsert), FInsertKind(QStringLiteral("INSERT")) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, InsertKind)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
    KORRIN_SQL_FIELD(QString, Alias)
    KORRIN_SQL_STRINGS(Columns)
    KORRIN_SQL_FIELD(bool, DefaultValues)
    KORRIN_SQL_OWNED(TSQLStmt, SelectStmt)
    KORRIN_SQL_LIST(TUpsertClause, UpsertClauses)
    KORRIN_SQL_OWNED(TReturningClause, ReturningClause)
};

// What UPDATE and DELETE share: the table, WHERE, RETURNING, ORDER BY and LIMIT.
class TDataChangeStmt : public TSQLStmt {
public:
    using TSQLStmt::TSQLStmt;

    KORRIN_SQL_OWNED(TQualifiedTableName, QualifiedTableName)
    KORRIN_SQL_OWNED(TExpr, WhereExpression)
    KORRIN_SQL_OWNED(TReturningClause, ReturningClause)
    KORRIN_SQL_LIST(TOrderingTerm, OrderingTerms)
    KORRIN_SQL_FIELD(QString, Limit)
    KORRIN_SQL_OWNED(TExpr, LimitExpr)
    KORRIN_SQL_FIELD(QString, Offset)
    KORRIN_SQL_OWNED(TExpr, OffsetExpr)

protected:
    // WHERE, RETURNING, ORDER BY, LIMIT and OFFSET.
    void PrintTail(TSQLBuilder &ABuilder, bool AOneLineLimit) const;
};

class TUpdateStmt : public TDataChangeStmt {
public:
    TUpdateStmt() : TDataChangeStmt(TSQLCommand::scUpdate), FUpdateKind(QStringLiteral("UPDATE")) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, UpdateKind)
    KORRIN_SQL_LIST(TUpdateItem, UpdateList)
    KORRIN_SQL_FIELD(bool, UseColumnList)
    KORRIN_SQL_OWNED(TJoinSource, JoinSource)
};

class TDeleteStmt : public TDataChangeStmt {
public:
    TDeleteStmt() : TDataChangeStmt(TSQLCommand::scDelete) {}
    void GetText(TSQLBuilder &ABuilder) const override;
};

// ---------------------------------------------------------------------------
// Transaction, attachment and maintenance statements

class TBeginStmt : public TSQLStmt {
public:
    TBeginStmt() : TSQLStmt(TSQLCommand::scBegin) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, TransactionKind)
    KORRIN_SQL_FIELD(bool, FullForm)
};

// COMMIT, or END when its command is scEnd.
class TCommitStmt : public TSQLStmt {
public:
    TCommitStmt() : TSQLStmt(TSQLCommand::scCommit) {}
    void SetSQLCommand(TSQLCommand AValue) { FSQLCommand = AValue; }
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, FullForm)
};

class TRollbackStmt : public TSQLStmt {
public:
    TRollbackStmt() : TSQLStmt(TSQLCommand::scRollback) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(bool, FullForm)
    KORRIN_SQL_FIELD(QString, SavepointName)
    KORRIN_SQL_FIELD(bool, FullSavepoint)
};

class TSavepointStmt : public TSQLStmt {
public:
    TSavepointStmt() : TSQLStmt(TSQLCommand::scSavepoint) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SavepointName)
};

class TReleaseStmt : public TSQLStmt {
public:
    TReleaseStmt() : TSQLStmt(TSQLCommand::scRelease) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SavepointName)
    KORRIN_SQL_FIELD(bool, FullForm)
};

// ATTACH; its key is printed only when the settings include secrets.
class TAttachStmt : public TSQLStmt {
public:
    TAttachStmt() : TSQLStmt(TSQLCommand::scAttach) {}
    void GetText(TSQLBuilder &ABuilder) const override;
    // Stores the bytes of a key literal: x'..' as hexadecimal, a quoted text as its inner text.
    void SetEncryptionKey(const QString &AText);
    void SetEncryptionKey(const QByteArray &AValue) { FEncryptionKey = AValue; }
    const QByteArray &EncryptionKey() const { return FEncryptionKey; }
    // The statement as it is to be executed, key included.
    QString ExecutableText() const;

    KORRIN_SQL_FIELD(QString, FileName)
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(bool, FullForm)
    // A key bound at run time (`KEY ?`, `KEY :k`): printed as written, it holds no secret.
    KORRIN_SQL_FIELD(QString, KeyParameter)

protected:
    QByteArray FEncryptionKey;
};

class TDetachStmt : public TSQLStmt {
public:
    TDetachStmt() : TSQLStmt(TSQLCommand::scDetach) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(bool, FullForm)
};

class TAnalyzeStmt : public TSQLStmt {
public:
    TAnalyzeStmt() : TSQLStmt(TSQLCommand::scAnalyze) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TableName)
};

class TVacuumStmt : public TSQLStmt {
public:
    TVacuumStmt() : TSQLStmt(TSQLCommand::scVacuum) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, SchemaName)
    KORRIN_SQL_FIELD(QString, FileName)
};

class TReindexStmt : public TSQLStmt {
public:
    TReindexStmt() : TSQLStmt(TSQLCommand::scReindex) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, ObjectName)
    KORRIN_SQL_FIELD(bool, Expressions)
};

// PRAGMA; the value of a key pragma is printed only when the settings include secrets.
class TPragmaStmt : public TSQLStmt {
public:
    TPragmaStmt() : TSQLStmt(TSQLCommand::scPragma) {}
    void GetText(TSQLBuilder &ABuilder) const override;
    // The value as printed: kept as written, or made a string literal.
    static QString FormatPragmaValue(const QString &AValue);

    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, PragmaName)
    KORRIN_SQL_FIELD(QString, Value)
    KORRIN_SQL_FIELD(bool, UseParen)
};

class TExplainStmt : public TSQLStmt {
public:
    TExplainStmt() : TSQLStmt(TSQLCommand::scExplain) {}
    void GetText(TSQLBuilder &ABuilder) const override;

    KORRIN_SQL_OWNED(TSQLStmt, Statement)
    KORRIN_SQL_FIELD(bool, QueryPlan)
};
