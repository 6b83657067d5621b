// SPDX-License-Identifier: GPL-3.0-or-later
// One walk of a parsed statement's tree in depth, for the questions that ask
// which tables a statement reads: the parser facade's table names and the
// query plan's reading of the names SQLite prints. A subclass hears of each
// FROM source, each source the statement makes itself and each compound
// operator; the walk keeps the WITH tables in scope.
#pragma once

#include <QString>
#include <QStringList>

class TJoinSource;
class TSelectCore;
class TSelectStmt;
class TSingleSource;
class TSQLList;
class TSQLStmt;

// Walks queries (and, when asked, data changes) on the caller's thread; holds
// no model object past a call.
class TStatementWalker {
public:
    virtual ~TStatementWalker() = default;

    void Walk(const TSQLStmt &AStmt);

protected:
    // Queries only (SELECT and WITH), or the data changes too: an UPDATE's or
    // DELETE's target, its FROM, values and WHERE, an INSERT's SELECT.
    enum class TReach { Queries, QueriesAndChanges };

    explicit TStatementWalker(TReach AReach = TReach::Queries) : FReach(AReach) {}

    // A table or view by name, as written (quotes kept), from a FROM clause or
    // as a data change's target; ACte when it names a WITH table in scope.
    virtual void TableSource(const QString &ASchema, const QString &ATable, const QString &AAlias, bool ACte) = 0;
    // A name the statement gives a source it makes: a WITH table, a subquery's
    // or a table function's alias, as written (empty when it has none).
    virtual void DerivedSource(const QString &) {}
    // A compound operator (UNION, EXCEPT, ...), and whether its SELECT has an ORDER BY.
    virtual void CompoundOperator(const QString &, bool) {}

private:
    void Select(const TSelectStmt &ASelect);
    void Core(const TSelectCore *ACore);
    void Join(const TJoinSource *AJoin);
    void Source(const TSingleSource *ASource);
    // The statements nested in an expression at any depth.
    void Expr(const TSQLList *AList);

    TReach FReach;
    QStringList FCteNames;
};
