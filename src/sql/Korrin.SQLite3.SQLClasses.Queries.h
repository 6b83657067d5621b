// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's queries and data changes: SELECT with its cores, result
// columns, sources and joins, WITH and its common table expressions, and INSERT,
// UPDATE and DELETE with upsert and RETURNING. The parser facade's analysis
// walks them to answer questions about a query.
#pragma once

#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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
    // The table of t.*, which SQLite reads and refuses only later.
    KORRIN_SQL_FIELD(QString, TableName)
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
