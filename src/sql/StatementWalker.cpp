// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/StatementWalker.h"

#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <vector>

// Sorts a statement by its dynamic type and descends through its clauses, reporting sources to the
// virtual callbacks as it meets them. Select, Core, Join and Source follow the query's structure,
// while Expr searches expressions for nested statements and hands them back to Walk, so the
// methods recurse into each other to the depth of the nesting. They share FCteNames, the WITH
// names in scope, which decides whether a plain table name is reported as a WITH table. Statement
// kinds without a branch are passed over silently.
void TStatementWalker::Walk(const TSQLStmt &AStmt)
{
    if (const auto *select = dynamic_cast<const TSelectStmt *>(&AStmt)) {
        Select(*select);
    } else if (const auto *with = dynamic_cast<const TWithStmt *>(&AStmt)) {
        // The list works as a stack: with one outer name and two added here it holds three, and
        // the resize below brings it back to one.
        const qsizetype scope = FCteNames.size();
        // All names are entered before the first body is walked, so a body that refers to itself
        // or to a later WITH table is still recognised.
        for (const std::unique_ptr<TCte> &cte : with->Ctes()) {
            if (cte->CteTableName()) {
                FCteNames.append(cte->CteTableName()->TableName());
                DerivedSource(cte->CteTableName()->TableName());
            }
        }
        for (const std::unique_ptr<TCte> &cte : with->Ctes()) {
            if (cte->SelectStmt()) {
                Walk(*cte->SelectStmt());
            }
        }
        if (with->MainStmt()) {
            Walk(*with->MainStmt());
        }
        FCteNames.resize(scope);
    } else if (FReach == TReach::Queries) {
        // A WITH statement's main statement comes through here too: under Queries, a WITH before
        // an UPDATE reports its WITH tables but not the UPDATE's target.
        return;
    } else if (const auto *insert = dynamic_cast<const TInsertStmt *>(&AStmt)) {
        // Only the SELECT is followed; the table inserted into is not reported.
        if (insert->SelectStmt()) {
            Walk(*insert->SelectStmt());
        }
    } else if (const auto *change = dynamic_cast<const TDataChangeStmt *>(&AStmt)) {
        if (const TQualifiedTableName *table = change->QualifiedTableName()) {
            // A schema prefix rules out a WITH table, even when the bare name matches one.
            TableSource(table->DatabaseName(), table->TableName(), table->Alias(),
                        table->DatabaseName().isEmpty() && ListContainsIdentifier(FCteNames, table->TableName()));
        }
        if (const auto *update = dynamic_cast<const TUpdateStmt *>(&AStmt)) {
            Join(update->JoinSource());
            for (const std::unique_ptr<TUpdateItem> &item : update->UpdateList()) {
                for (const std::unique_ptr<TExpr> &value : item->Values()) {
                    Expr(value.get());
                }
            }
        }
        Expr(change->WhereExpression());
    }
}

void TStatementWalker::Select(const TSelectStmt &ASelect)
{
    Core(ASelect.SelectCore());
    for (const std::unique_ptr<TCompoundSelectCore> &compound : ASelect.CompoundSelectCores()) {
        // The operator is announced between its two operands. The ORDER BY belongs to the whole
        // compound, so each operator gets the same flag.
        CompoundOperator(compound->CompoundOperator(), !ASelect.OrderingTerms().empty());
        Core(compound->SelectCore());
    }
    for (const std::unique_ptr<TOrderingTerm> &term : ASelect.OrderingTerms()) {
        Expr(term->Expr());
    }
}

void TStatementWalker::Core(const TSelectCore *ACore)
{
    if (!ACore) {
        return;
    }
    for (const std::unique_ptr<TResultColumn> &column : ACore->Columns()) {
        Expr(column->Expr());
    }
    Join(ACore->JoinSource());
    Expr(ACore->Where());
    for (const std::unique_ptr<TExpr> &term : ACore->GroupByTerms()) {
        Expr(term.get());
    }
    Expr(ACore->Having());
    for (const TExprList &row : ACore->Values()) {
        for (const std::unique_ptr<TExpr> &value : row) {
            Expr(value.get());
        }
    }
}

void TStatementWalker::Join(const TJoinSource *AJoin)
{
    if (!AJoin) {
        return;
    }
    Source(AJoin->SingleSource());
    for (const std::unique_ptr<TJoinItem> &item : AJoin->Joins()) {
        Source(item->SingleSource());
        if (item->JoinConstraint()) {
            Expr(item->JoinConstraint()->Expr());
        }
    }
}

// A null source matches none of the casts and is ignored, so callers need no check.
void TStatementWalker::Source(const TSingleSource *ASource)
{
    if (const auto *table = dynamic_cast<const TSingleSourceTable *>(ASource)) {
        TableSource(table->DatabaseName(), table->TableName(), table->TableAlias(),
                    table->DatabaseName().isEmpty() && ListContainsIdentifier(FCteNames, table->TableName()));
    } else if (const auto *select = dynamic_cast<const TSingleSourceSelect *>(ASource)) {
        // The alias is announced before the sources inside the parentheses.
        DerivedSource(select->SelectAlias());
        if (select->JoinSource()) {
            Join(select->JoinSource());
        } else if (select->SelectStmt()) {
            Walk(*select->SelectStmt());
        }
    } else if (const auto *join = dynamic_cast<const TSingleSourceJoin *>(ASource)) {
        Join(join->JoinSource());
    } else if (const auto *function = dynamic_cast<const TSingleSourceFunction *>(ASource)) {
        DerivedSource(function->FunctionAlias());
        Expr(function->Expr());
    }
}

void TStatementWalker::Expr(const TSQLList *AList)
{
    if (!AList) {
        return;
    }
    // An explicit stack keeps deeply nested expressions from using up the call stack; only a
    // nested statement recurses. The last list pushed is searched first: of two sibling lists A
    // and B, B's statements are reported before A's, so callbacks don't follow source order here.
    std::vector<const TSQLBaseItemList *> stack{&AList->Items()};
    while (!stack.empty()) {
        const TSQLBaseItemList *items = stack.back();
        stack.pop_back();
        for (const std::unique_ptr<TSQLBase> &item : *items) {
            if (const auto *statement = dynamic_cast<const TSQLStmt *>(item.get())) {
                Walk(*statement);
            } else if (const auto *list = dynamic_cast<const TSQLList *>(item.get())) {
                stack.push_back(&list->Items());
            }
        }
    }
}
