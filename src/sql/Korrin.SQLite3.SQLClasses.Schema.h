// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's schema definitions: CREATE TABLE with its columns and
// constraints, ALTER TABLE, CREATE INDEX, VIEW, TRIGGER and VIRTUAL TABLE, and
// the DROP statements. The grammar parser builds them; the DDL generator and
// the designers build and print them.
#pragma once

#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// ---------------------------------------------------------------------------
// Schema definitions: parts of definitions

// A declared column type. Printed so that SQLite stores the type it stood for:
// DeclaredText as it stands when set, else each word as it stands when SQLite
// reads it as one word of a type, else quoted.
class TTypeName : public TSQLBase {
public:
    // The words joined by single blanks.
    QString Name() const;
    void GetText(TSQLBuilder &ABuilder) const override;
    // How much of a type's text (without its size) SQLite keeps: a text of 16
    // UTF-8 bytes or more that ends in "always" loses it, blanks before it and
    // then a "generated" that ends what is left.
    static qsizetype StoredLength(QStringView AText);

    KORRIN_SQL_STRINGS(Names)
    // The words as the statement wrote them, from the first to the last with what
    // stands between them, as SQLite stores them; empty for a type built from words.
    KORRIN_SQL_FIELD(QString, DeclaredText)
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
    KORRIN_SQL_FIELD(QString, NullsOrder)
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
    // A DEFERRABLE clause written before any REFERENCES of the column: it
    // changes the foreign key before it in the table (a later one joins the
    // column's own foreign key).
    KORRIN_SQL_FIELD(QString, LeadingDeferrable)
    // A CONSTRAINT name with no constraint after it.
    KORRIN_SQL_FIELD(QString, DanglingConstraintName)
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
    // CONSTRAINT names with no constraint after them.
    KORRIN_SQL_STRINGS(DanglingConstraintNames)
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
    // The schema written on the trigger's name, and the one written on its table
    // (a temporary trigger may watch a table of any schema).
    KORRIN_SQL_FIELD(QString, DatabaseName)
    KORRIN_SQL_FIELD(QString, TriggerName)
    KORRIN_SQL_FIELD(QString, TableDatabaseName)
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
