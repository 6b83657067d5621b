// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's queries and data changes as they print.
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

#include "SQLModelBuilders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Clause keywords are padded to seven characters, as in "FROM   " and "WHERE  ", so that what
// follows starts in column seven, counted from zero.
TEST(TSelectStmt, PrintsClausesInColumnSeven)
{
    auto select = SelectAB();
    // Two result columns go on lines of their own, below a SELECT that keeps its trailing blank.
    // The single column in the second half of this test stays on the SELECT line instead.
    EXPECT_EQ(select->Text(Settings()),
              Lines({"SELECT ", "       [a], ", "       [b]", "FROM   [t]", "WHERE  [x] = 1"}));

    auto star = std::make_unique<TSelectStmt>();
    auto all = std::make_unique<TResultColumn>();
    // The flag alone prints the star; the column has neither an expression nor a name.
    all->SetAll(true);
    star->SelectCore()->Columns().push_back(std::move(all));
    star->SelectCore()->SetJoinSource(From("t"));
    EXPECT_EQ(star->Text(Settings()), Lines({"SELECT *", "FROM   [t]"}));
}

TEST(TSelectStmt, PrintsEveryClauseInLowerCase)
{
    auto select = SelectAB();
    TSelectCore &core = *select->SelectCore();
    core.SetDistinct(true);
    core.Columns().front()->SetColumnAlias("x");
    // The flag decides about the word AS, not about the alias: the first column prints as [a] AS
    // [x], while the second, without the flag, prints as [b] [y].
    core.Columns().front()->SetUseAs(true);
    core.Columns().back()->SetColumnAlias("y");
    core.GroupByTerms().push_back(E("a"));
    core.GroupByTerms().push_back(E("b"));
    // The word marked fn: prints as count here and as COUNT in the next test, so a function name
    // follows the keyword case and gets no brackets.
    core.SetHaving(E("fn:COUNT ( * ) > 1"));
    select->OrderingTerms().push_back(Term("a"));
    select->OrderingTerms().push_back(Term("b", "DESC"));
    // The keyword is stored as text and is not changed by the case setting, as the delete test
    // shows, where LIMIT stays in capitals under lower-case settings. It is therefore passed in
    // lower case here.
    select->SetLimit("limit");
    select->SetLimitExpr(E("10"));
    select->SetOffset("offset");
    select->SetOffsetExpr(E("5"));
    // Columns line up behind "select distinct ", which is 16 characters long, so they move with
    // the keyword and not with the indent of 4. Grouping and ordering terms start in column ten,
    // one past the nine characters of "group  by". Grouping terms keep a blank after the comma and
    // ordering terms do not; the comparison is exact on both.
    EXPECT_EQ(select->Text(Settings(1, 4)),
              Lines({"select distinct ", "                [a] AS [x], ", "                [b] [y]", "from   [t]",
                     "where  [x] = 1", "group  by", "          [a], ", "          [b]", "having count (*) > 1",
                     "order  by", "          [a],", "          [b] DESC", "limit 10", "offset 5"}));
}

TEST(TSelectStmt, HavingWithoutGroupByIsKept)
{
    // Dropping it would turn a filter on the aggregate into no filter at all.
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(ExprColumn("fn:count ( * )"));
    select->SelectCore()->SetJoinSource(From("t"));
    // No grouping term is added, so the HAVING line has to be printed on its own account and not
    // as a part of GROUP BY.
    select->SelectCore()->SetHaving(E("fn:count ( * ) > 1"));
    EXPECT_EQ(select->Text(Settings()), Lines({"SELECT COUNT (*)", "FROM   [t]", "HAVING COUNT (*) > 1"}));
}

TEST(TSelectStmt, WrapsLongConditionsUnderTheClause)
{
    // 59 characters stay on one line; at 60 the condition breaks before AND,
    // two blanks in from the column where the condition starts.
    const QString name = QString(29, u'n');
    // Both statements come from the same builder, so the length of the name is the one difference
    // between them.
    auto build = [](const QString &AName) {
        auto select = std::make_unique<TSelectStmt>();
        select->SelectCore()->Columns().push_back(Column("a"));
        select->SelectCore()->SetJoinSource(From("t"));
        select->SelectCore()->SetWhere(E(AName + " = 1 AND b BETWEEN 2 AND 3"));
        return select;
    };
    EXPECT_EQ(
        build(name)->Text(Settings()),
        Lines({"SELECT [a]", "FROM   [t]", "WHERE  [nnnnnnnnnnnnnnnnnnnnnnnnnnnnn] = 1 AND [b] BETWEEN 2 AND 3"}));
    // The line breaks before the AND that joins two conditions. The AND inside BETWEEN belongs to
    // its operator and must not become a break point. The continuation has nine blanks: seven for
    // the clause column plus two.
    EXPECT_EQ(build(name + u'n')->Text(Settings()),
              Lines({"SELECT [a]", "FROM   [t]", "WHERE  [nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn] = 1",
                     "         AND [b] BETWEEN 2 AND 3"}));
}

TEST(TSelectStmt, PrintsJoinsSubQueriesAndCompounds)
{
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    auto source = From("t1", "x");
    // A join item takes its operator, constraint and source in that order, but prints the
    // constraint last, after the joined source and its alias.
    auto on = std::make_unique<TJoinConstraint>();
    on->SetKind("on");
    on->SetExpr(E("x . id = y . id"));
    auto sub = std::make_unique<TSingleSourceSelect>();
    // The subquery keeps its own layout and is shifted by eight columns, one past the join's
    // column seven for the opening parenthesis. Its columns therefore start at 8 + 7 = 15 and its
    // FROM at 8.
    sub->SetSelectStmt(SelectAB());
    sub->SetSelectAlias("y");
    sub->SetUseAs(true);
    source->Joins().push_back(std::make_unique<TJoinItem>("LEFT JOIN", std::move(on), std::move(sub)));
    auto t3 = std::make_unique<TSingleSourceTable>();
    t3->SetTableName("t3");
    // A comma join has no constraint, so null is passed. Its comma closes the line before it,
    // after the ON condition, and the table starts the next line without an operator.
    source->Joins().push_back(std::make_unique<TJoinItem>(",", nullptr, std::move(t3)));
    auto usingIds = std::make_unique<TJoinConstraint>();
    usingIds->SetKind("USING");
    usingIds->Columns() << "id"
                        << "k";
    auto t4 = std::make_unique<TSingleSourceTable>();
    t4->SetTableName("t4");
    // The expected text has two blanks between NOT INDEXED and USING, so joining these parts with
    // one blank would fail the comparison.
    t4->SetNotIndexed(true);
    source->Joins().push_back(std::make_unique<TJoinItem>("JOIN", std::move(usingIds), std::move(t4)));
    select->SelectCore()->SetJoinSource(std::move(source));
    auto second = std::make_unique<TSelectCore>();
    second->Columns().push_back(Column("b"));
    // The operator is printed in the keyword case on its own line, and the second core starts
    // again at column zero. What is added is a core and not a statement, because ordering and
    // limit belong to the compound as a whole and are set on the TSelectStmt.
    select->CompoundSelectCores().push_back(std::make_unique<TCompoundSelectCore>("union all", std::move(second)));
    EXPECT_EQ(select->Text(Settings()),
              Lines({"SELECT [a]", "FROM   [t1] [x]", "       LEFT JOIN (SELECT ", "               [a], ",
                     "               [b]", "        FROM   [t]", "        WHERE  [x] = 1) AS y ON [x].[id] = [y].[id],",
                     "       [t3]", "       JOIN [t4] NOT INDEXED  USING([id], [k])", "UNION ALL", "SELECT [b]"}));
}

// ---------------------------------------------------------------------------
// Data changes and WITH

namespace {

// Sets the table name alone. The caller owns the result and can add an alias or an index before
// moving it into a statement, as the delete test does.
std::unique_ptr<TQualifiedTableName> Target(const QString &ATable)
{
    auto target = std::make_unique<TQualifiedTableName>();
    target->SetTableName(ATable);
    return target;
}

// Builds the plain form, one column and one value. Both sides are lists because an item can also
// assign to a column list, as the update test shows.
std::unique_ptr<TUpdateItem> Assign(const QString &AColumn, const QString &AValue)
{
    auto item = std::make_unique<TUpdateItem>();
    item->Columns() << AColumn;
    item->Values().push_back(E(AValue));
    return item;
}

// Covers both kinds of term in one clause: the star, and an expression with an alias. The caller
// receives ownership and moves the clause into its statement.
std::unique_ptr<TReturningClause> ReturningAll()
{
    auto returning = std::make_unique<TReturningClause>();
    auto all = std::make_unique<TReturningTerm>();
    all->SetAll(true);
    returning->ReturningTerms().push_back(std::move(all));
    auto term = std::make_unique<TReturningTerm>();
    term->SetExpr(E("a + 1"));
    term->SetColumnAlias("x");
    term->SetUseAs(true);
    returning->ReturningTerms().push_back(std::move(term));
    return returning;
}

} // namespace

TEST(TInsertStmt, PrintsColumnsSourceUpsertsAndReturning)
{
    TInsertStmt insert;
    // The kind is the whole opening phrase, conflict action included, and is printed in the
    // keyword case.
    insert.SetInsertKind("insert or replace");
    insert.SetDatabaseName("main");
    insert.SetTableName("t");
    insert.Columns() << "a"
                     << "b";
    auto values = std::make_unique<TSelectStmt>();
    TExprList row;
    row.push_back(E("1"));
    row.push_back(E("'x'"));
    // A core filled with value rows instead of columns prints VALUES. Each list pushed here
    // becomes one parenthesised row, so the second row is built in a list of its own.
    values->SelectCore()->Values().push_back(std::move(row));
    TExprList row2;
    row2.push_back(E("2"));
    row2.push_back(E("NULL"));
    values->SelectCore()->Values().push_back(std::move(row2));
    insert.SetSelectStmt(std::move(values));
    auto upsert = std::make_unique<TUpsertClause>();
    // The collation is the third argument and the name the last; the empty second one is the sort
    // direction.
    upsert->IndexedColumns().push_back(std::make_unique<TIndexColumn>(nullptr, QString(), "NOCASE", "a"));
    // An upsert can carry two conditions. This one belongs to the conflict target and prints
    // before DO, while the one set below limits the update and prints after the assignments.
    // Swapping them would give valid SQL with another meaning.
    upsert->SetConflictWhereExpr(E("a > 0"));
    upsert->UpdateList().push_back(Assign("b", "excluded . b"));
    upsert->SetUpdateWhereExpr(E("b < 10"));
    insert.UpsertClauses().push_back(std::move(upsert));
    auto nothing = std::make_unique<TUpsertClause>();
    // An upsert without a target goes last, since SQLite lets just the final ON CONFLICT clause
    // omit it. Clauses print in the order they were added.
    nothing->SetNothing(true);
    insert.UpsertClauses().push_back(std::move(nothing));
    insert.SetReturningClause(ReturningAll());
    EXPECT_EQ(insert.Text(Settings(0, 4)),
              Lines({"INSERT OR REPLACE INTO [main].[t]", "    (", "    [a], ", "    [b])", "    VALUES (1, 'x'), ",
                     "       (2, NULL)", "ON CONFLICT", "    ([a] COLLATE [NOCASE])", "WHERE ", "    [a] > 0", "DO",
                     "UPDATE SET", "    [b] = [excluded].[b]", "WHERE", "    [b] < 10", "ON CONFLICT", "DO NOTHING",
                     "RETURNING *, ", "[a] + 1 AS [x]"}));

    TInsertStmt defaults;
    defaults.SetTableName("t");
    defaults.SetAlias("n");
    // This flag stands in for columns and a source, neither of which is set. The clause is
    // indented by two because Settings(1) changes the case and leaves the default indent.
    defaults.SetDefaultValues(true);
    EXPECT_EQ(defaults.Text(Settings(1)), Lines({"insert into [t] as [n]", "  default values"}));
}

TEST(TUpdateStmt, PrintsAssignmentsOnIndentedLines)
{
    TUpdateStmt update;
    update.SetUpdateKind("UPDATE OR IGNORE");
    update.SetQualifiedTableName(Target("t"));
    auto pair = std::make_unique<TUpdateItem>();
    // The flag puts the column names in parentheses. The right side is a single expression, the
    // row value (1, 2), so there is one value for two columns.
    pair->SetUseColumnList(true);
    pair->Columns() << "a"
                    << "b";
    pair->Values().push_back(E("( 1 , 2 )"));
    update.UpdateList().push_back(std::move(pair));
    update.UpdateList().push_back(Assign("c", "3"));
    update.SetJoinSource(From("u"));
    update.SetWhereExpression(E("t . id = u . id"));
    update.OrderingTerms().push_back(Term("a"));
    update.OrderingTerms().push_back(Term("b"));
    update.SetLimit("LIMIT");
    update.SetLimitExpr(E("1"));
    update.SetOffset("OFFSET");
    update.SetOffsetExpr(E("2"));
    // Assignments, source, condition and ordering terms are indented by the default two blanks
    // below their keywords. The offset gets a line of its own here, unlike in a DELETE.
    EXPECT_EQ(update.Text(Settings()),
              Lines({"UPDATE OR IGNORE", "  [t]", "SET", "  ([a], [b]) = (1, 2), ", "  [c] = 3", "FROM", "  [u]",
                     "WHERE", "  [t].[id] = [u].[id]", "ORDER BY", "  [a], ", "  [b]", "LIMIT 1", "OFFSET 2"}));
}

TEST(TDeleteStmt, KeepsOffsetOnTheLimitLine)
{
    TDeleteStmt del;
    auto target = Target("t");
    target->SetAlias("x");
    // The index name is printed without brackets, in contrast to the table and its alias.
    target->SetIndexedBy("i");
    del.SetQualifiedTableName(std::move(target));
    del.SetWhereExpression(E("a = 1"));
    del.OrderingTerms().push_back(Term("a", "desc"));
    del.SetLimit("LIMIT");
    del.SetLimitExpr(E("10"));
    del.SetOffset("OFFSET");
    del.SetOffsetExpr(E("5"));
    // A single ordering term stays on the ORDER BY line, whereas the two in the update test get a
    // line each. LIMIT and OFFSET keep the capitals they were set with.
    EXPECT_EQ(del.Text(Settings(1, 4)), Lines({"delete from", "    [t] as [x] indexed by i", "where", "    [a] = 1",
                                               "order by [a] desc", "LIMIT 10 OFFSET 5"}));
}

TEST(TWithStmt, IndentsEachCommonTableExpression)
{
    TWithStmt with;
    with.SetRecursive(true);
    auto cte = std::make_unique<TCte>();
    auto name = std::make_unique<TCteTableName>();
    name->SetTableName("c");
    name->Columns() << "n";
    cte->SetCteTableName(std::move(name));
    // The hint is printed between AS and the opening parenthesis, with no blank before the
    // parenthesis.
    cte->SetMaterialized(true);
    cte->SetSelectStmt(SelectAB());
    with.Ctes().push_back(std::move(cte));
    auto main = std::make_unique<TSelectStmt>();
    main->SelectCore()->Columns().push_back(Column("n"));
    main->SelectCore()->SetJoinSource(From("c"));
    with.SetMainStmt(std::move(main));
    // The inner query is indented by two levels of 4, so its SELECT starts at column 8 and its
    // columns at 8 + 7 = 15. The closing parenthesis goes back one level, and the main statement
    // starts at column zero.
    EXPECT_EQ(with.Text(Settings(0, 4)), Lines({"WITH RECURSIVE", "    [c]([n]) AS MATERIALIZED(", "        SELECT ",
                                                "               [a], ", "               [b]", "        FROM   [t]",
                                                "        WHERE  [x] = 1", "    )", "SELECT [n]", "FROM   [c]"}));
}
