// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Tok = TSQLToken;

TSQLFormatSettings Settings(int AKeywordCase = 0, int AIndent = 2)
{
    TSQLFormatSettings settings;
    settings.KeywordCase = AKeywordCase;
    settings.FunctionCase = AKeywordCase;
    settings.IndentWidth = AIndent;
    return settings;
}

std::unique_ptr<TExpr> MakeExpr(const std::vector<std::pair<TSQLToken, QString>> &AItems)
{
    auto expr = std::make_unique<TExpr>();
    for (const auto &[token, value] : AItems) {
        expr->Add(token, value);
    }
    return expr;
}

// A test object whose text has builder line breaks around a multi-line literal.
class TTwoLines : public TSQLBase {
public:
    void GetText(TSQLBuilder &ABuilder) const override
    {
        ABuilder.Append(QStringLiteral("first"));
        ABuilder.NewLine();
        ABuilder.Append(QStringLiteral("'lit\r\neral'"));
        ABuilder.NewLine();
        ABuilder.Append(QStringLiteral("last"));
    }
};

} // namespace

TEST(TSQLBuilder, QuotesNamesAndChangesKeywordCase)
{
    TSQLBuilder builder(Settings());
    builder.AppendIdentifier(QStringLiteral("my col"));
    builder.Append(QStringLiteral(","));
    builder.AppendIdentifier(QStringLiteral("[x]"));
    builder.AppendKeyword(QStringLiteral(" on conflict "));
    builder.AppendObject(QStringLiteral("main.t"));
    EXPECT_EQ(builder.ToString(), QStringLiteral("[my col],[x] ON CONFLICT [main].[t]"));

    TSQLFormatSettings never = Settings(1);
    never.IdentifierQuoting = 1;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("my col"), never), QStringLiteral("my col"));
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(QStringLiteral("SELECT Ä"), never), QStringLiteral("select Ä"));

    TSQLFormatSettings needed = Settings();
    needed.IdentifierQuoting = 2;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("abc"), needed), QStringLiteral("abc"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("order"), needed), QStringLiteral("[order]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("a b"), needed), QStringLiteral("[a b]"));
    EXPECT_EQ(TSQLBuilder::GetAsObject(QStringLiteral("[main].t"), needed), QStringLiteral("main.t"));
}

TEST(TSQLBuilder, CurrentColCountsFromLastLineBreak)
{
    TSQLBuilder builder(Settings());
    builder.Append(QStringLiteral("SELECT "));
    EXPECT_EQ(builder.CurrentCol(), 7);
    builder.Append(QStringLiteral("a\r\n"));
    EXPECT_EQ(builder.CurrentCol(), 0);
    builder.Append(QStringLiteral("abc"));
    EXPECT_EQ(builder.CurrentCol(), 3);
}

TEST(TSQLBuilder, NestedTextLinesUpWithoutPaddingLiterals)
{
    TTwoLines nested;
    TSQLBuilder builder(Settings());
    builder.Append(QStringLiteral("WHERE  "));
    builder.AppendAtColumn(nested);
    builder.NewLine();
    builder.AppendIndented(nested, 4, true);
    EXPECT_EQ(builder.ToString(), QStringLiteral("WHERE  first\r\n"
                                                 "       'lit\r\neral'\r\n"
                                                 "       last\r\n"
                                                 "    first\r\n"
                                                 "    'lit\r\neral'\r\n"
                                                 "    last"));
}

TEST(TSQLBuilder, SnapshotsSettingsAtCreation)
{
    SetKeywordCase(1);
    TSQLBuilder lower;
    SetKeywordCase(0);
    lower.AppendKeyword(QStringLiteral("Select"));
    EXPECT_EQ(lower.ToString(), QStringLiteral("select"));
    TSQLBuilder upper;
    upper.AppendKeyword(QStringLiteral("Select"));
    EXPECT_EQ(upper.ToString(), QStringLiteral("SELECT"));
}

TEST(TextHelpers, IndentTextReindentsLinesOutsideLiterals)
{
    EXPECT_EQ(IndentText(QStringLiteral("a\nb\r\nc"), 4, false), QStringLiteral("a\r\n    b\r\n    c"));
    EXPECT_EQ(IndentText(QStringLiteral("a\rb\r\n"), 2, true), QStringLiteral("  a\r\n  b"));
    // Blanks inside a multi-line literal, quoted name or block comment would change the SQL.
    EXPECT_EQ(IndentText(QStringLiteral("x = 'a\nb' AND\n[c\nd] /* e\nf */ -- it's\ny"), 2, false),
              QStringLiteral("x = 'a\nb' AND\r\n  [c\nd] /* e\nf */ -- it's\r\n  y"));
    EXPECT_EQ(IndentText(QStringLiteral("'it''s\nok'\nz"), 3, true), QStringLiteral("   'it''s\nok'\r\n   z"));
}

TEST(TextHelpers, IsValidSQLName)
{
    for (const char *name : {"abc", "[a b]", "\"x\"", "`y`", "'z'", "a$b", "_1", "Ä"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsValidSQLName(QString::fromUtf8(name)));
    }
    for (const char *name : {"", "1abc", ":p", "@p", "a b", "a-b", "[a]b]", "\"", "[", "\"a\nb\"", "a.b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsValidSQLName(QString::fromUtf8(name)));
    }
}

TEST(TextHelpers, FormatDefaultValue)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"0", "0"},           {"-1.5", "-1.5"},     {"'abc'", "'abc'"},         {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"a+1", "(a+1)"},     {"(a+1)", "(a+1)"},   {"(a)+(b)", "((a)+(b))"},   {"('(')", "('(')"},
        {"1.2.3", "(1.2.3)"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(FormatDefaultValue(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

TEST(TSQLItem, PrintsByTokenKind)
{
    const TSQLFormatSettings lower = Settings(1);
    EXPECT_EQ(TSQLItem(Tok::stKeyword, QStringLiteral("SELECT")).Text(lower), QStringLiteral("select"));
    EXPECT_EQ(TSQLItem(Tok::stFunction, QStringLiteral("COUNT")).Text(lower), QStringLiteral("count"));
    EXPECT_EQ(TSQLItem(Tok::stIdentifier, QStringLiteral("MyCol")).Text(lower), QStringLiteral("[MyCol]"));
    EXPECT_EQ(TSQLItem(Tok::stCollateOption, QStringLiteral("NOCASE")).Text(lower), QStringLiteral("[NOCASE]"));
    EXPECT_EQ(TSQLItem(Tok::stStringLiteral, QStringLiteral("'ABC'")).Text(lower), QStringLiteral("'ABC'"));
}

TEST(TExpr, LaysOutItemsOnOneLine)
{
    auto expr = MakeExpr({{Tok::stIdentifier, "a"}, {Tok::stOperator, "="}, {Tok::stIntegerLiteral, "1"},
                          {Tok::stKeyword, "and"}, {Tok::stIdentifier, "b"}, {Tok::stKeyword, "BETWEEN"},
                          {Tok::stIntegerLiteral, "2"}, {Tok::stKeyword, "AND"}, {Tok::stIntegerLiteral, "3"}});
    EXPECT_EQ(expr->Text(Settings()), QStringLiteral("[a] = 1 AND [b] BETWEEN 2 AND 3"));

    auto call = MakeExpr({{Tok::stFunction, "f"}, {Tok::stOpenParen, "("}, {Tok::stIdentifier, "x"},
                          {Tok::stComma, ","}, {Tok::stIdentifier, "t"}, {Tok::stDot, "."}, {Tok::stIdentifier, "y"},
                          {Tok::stCloseParen, ")"}});
    EXPECT_EQ(call->Text(Settings()), QStringLiteral("F ([x], [t].[y])"));
}

TEST(TExpr, WrapsBeforeAndOrFromSixtyCharacters)
{
    // The one-line form of this expression is exactly 59 characters, one more makes it 60.
    const QString name59 = QString(29, u'a');
    auto build = [](const QString &AName) {
        return MakeExpr({{Tok::stIdentifier, AName}, {Tok::stOperator, "="}, {Tok::stIntegerLiteral, "1"},
                         {Tok::stKeyword, "AND"}, {Tok::stIdentifier, "b"}, {Tok::stKeyword, "BETWEEN"},
                         {Tok::stIntegerLiteral, "2"}, {Tok::stKeyword, "AND"}, {Tok::stIntegerLiteral, "3"}});
    };
    const QString oneLine = build(name59)->Text(Settings());
    EXPECT_EQ(oneLine.size(), 59);
    EXPECT_FALSE(oneLine.contains(u'\n'));
    EXPECT_EQ(build(name59 + u'a')->Text(Settings()),
              u'[' + name59 + QStringLiteral("a] = 1\r\n  AND [b] BETWEEN 2 AND 3"));

    auto orChain = MakeExpr({{Tok::stIdentifier, name59}, {Tok::stKeyword, "or"}, {Tok::stIdentifier, name59}});
    EXPECT_EQ(orChain->Text(Settings(1)), u'[' + name59 + QStringLiteral("]\r\n  or [") + name59 + u']');
}

TEST(TExpr, RawTextPrintsVerbatimAndNestedExpressionsSplice)
{
    TExpr raw;
    raw.SetRawText(QStringLiteral("a  +\n  b"));
    EXPECT_EQ(raw.Text(Settings()), QStringLiteral("a  +\n  b"));

    auto outer = MakeExpr({{Tok::stOpenParen, "("}});
    outer->Add(MakeExpr({{Tok::stIdentifier, "x"}, {Tok::stOperator, "+"}, {Tok::stIntegerLiteral, "1"}}));
    outer->Add(Tok::stCloseParen, QStringLiteral(")"));
    const QString before = outer->Text(Settings());
    EXPECT_EQ(before, QStringLiteral("([x] + 1)"));
    // Printing leaves the tree as it was.
    EXPECT_EQ(outer->Items().Count(), 3);
    EXPECT_EQ(outer->Text(Settings()), before);
}

TEST(TExpr, FiftyThousandTermChainPrintsAndFrees)
{
    // Shaped as the parser builds it: each AND takes the rest as a nested expression.
    constexpr int Terms = 50000;
    auto root = std::make_unique<TExpr>();
    TExpr *tail = root.get();
    for (int i = 0; i < Terms; ++i) {
        tail->Add(Tok::stIdentifier, QStringLiteral("c"));
        tail->Add(Tok::stOperator, QStringLiteral("="));
        tail->Add(Tok::stIntegerLiteral, QString::number(i));
        if (i + 1 < Terms) {
            tail->Add(Tok::stKeyword, i % 2 ? QStringLiteral("OR") : QStringLiteral("AND"));
            tail = static_cast<TExpr *>(tail->Add(std::make_unique<TExpr>()));
        }
    }
    const QString text = root->Text(Settings());
    EXPECT_EQ(text.count(QStringLiteral("\r\n  AND ")), Terms / 2);
    EXPECT_EQ(text.count(QStringLiteral("\r\n  OR ")), Terms / 2 - 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("[c] = 49999")));
    EXPECT_EQ(root->Text(Settings()), text);
    root.reset();
}

TEST(TRaise, PrintsKindAndMessage)
{
    TRaise raise;
    raise.SetRaiseKind(QStringLiteral("abort"));
    raise.SetErrorMessage(QStringLiteral("'no'"));
    EXPECT_EQ(raise.Text(Settings()), QStringLiteral("RAISE(ABORT, 'no')"));
    raise.SetRaiseKind(QStringLiteral("Ignore"));
    EXPECT_EQ(raise.Text(Settings(1)), QStringLiteral("raise(ignore)"));
}

// ---------------------------------------------------------------------------
// Statement families

namespace {

// An expression from blank-separated items: punctuation, 'literals', numbers,
// the operator words, fn:name for a function, and names for the rest.
std::unique_ptr<TExpr> E(const QString &AText)
{
    auto expr = std::make_unique<TExpr>();
    const QStringList keywords = {"AND", "OR", "NOT", "BETWEEN", "IS", "NULL", "IN", "LIKE", "CASE", "WHEN", "THEN",
                                  "ELSE", "END", "EXISTS"};
    for (const QString &item : AText.split(u' ', Qt::SkipEmptyParts)) {
        TSQLToken token = Tok::stIdentifier;
        QString value = item;
        if (item == u"(") {
            token = Tok::stOpenParen;
        } else if (item == u")") {
            token = Tok::stCloseParen;
        } else if (item == u",") {
            token = Tok::stComma;
        } else if (item == u".") {
            token = Tok::stDot;
        } else if (item == u"*") {
            token = Tok::stAll;
        } else if (item.startsWith(u'\'')) {
            token = Tok::stStringLiteral;
        } else if (item.front().isDigit()) {
            token = Tok::stIntegerLiteral;
        } else if (keywords.contains(item, Qt::CaseInsensitive)) {
            token = Tok::stKeyword;
        } else if (item.startsWith(QLatin1String("fn:"))) {
            token = Tok::stFunction;
            value = item.mid(3);
        } else if (!item.front().isLetter() && item.front() != u'_') {
            token = Tok::stOperator;
        }
        expr->Add(token, value);
    }
    return expr;
}

std::unique_ptr<TResultColumn> Column(const QString &AName, const QString &AAlias = QString(), bool AUseAs = false)
{
    auto column = std::make_unique<TResultColumn>();
    column->SetColumnName(AName);
    column->SetColumnAlias(AAlias);
    column->SetUseAs(AUseAs);
    return column;
}

std::unique_ptr<TResultColumn> ExprColumn(const QString &AExpr)
{
    auto column = std::make_unique<TResultColumn>();
    column->SetExpr(E(AExpr));
    return column;
}

std::unique_ptr<TJoinSource> From(const QString &ATable, const QString &AAlias = QString())
{
    auto table = std::make_unique<TSingleSourceTable>();
    table->SetTableName(ATable);
    table->SetTableAlias(AAlias);
    auto source = std::make_unique<TJoinSource>();
    source->SetSingleSource(std::move(table));
    return source;
}

std::unique_ptr<TOrderingTerm> Term(const QString &AExpr, const QString &ADir = QString())
{
    auto term = std::make_unique<TOrderingTerm>();
    term->SetExpr(E(AExpr));
    term->SetOrderDir(ADir);
    return term;
}

std::unique_ptr<TSelectStmt> SelectAB()
{
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    select->SelectCore()->Columns().push_back(Column("b"));
    select->SelectCore()->SetJoinSource(From("t"));
    select->SelectCore()->SetWhere(E("x = 1"));
    return select;
}

// Lines joined with CR LF, so expected texts read as the layout they describe.
QString Lines(std::initializer_list<const char *> ALines)
{
    QStringList lines;
    for (const char *line : ALines) {
        lines << QString::fromUtf8(line);
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace

TEST(TSelectStmt, PrintsClausesInColumnSeven)
{
    auto select = SelectAB();
    EXPECT_EQ(select->Text(Settings()), Lines({"SELECT ", "       [a], ", "       [b]", "FROM   [t]", "WHERE  [x] = 1"}));

    auto star = std::make_unique<TSelectStmt>();
    auto all = std::make_unique<TResultColumn>();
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
    core.Columns().front()->SetUseAs(true);
    core.Columns().back()->SetColumnAlias("y");
    core.GroupByTerms().push_back(E("a"));
    core.GroupByTerms().push_back(E("b"));
    core.SetHaving(E("fn:COUNT ( * ) > 1"));
    select->OrderingTerms().push_back(Term("a"));
    select->OrderingTerms().push_back(Term("b", "DESC"));
    select->SetLimit("limit");
    select->SetLimitExpr(E("10"));
    select->SetOffset("offset");
    select->SetOffsetExpr(E("5"));
    EXPECT_EQ(select->Text(Settings(1, 4)), Lines({"select distinct ",
                                                   "                [a] AS [x], ",
                                                   "                [b] [y]",
                                                   "from   [t]",
                                                   "where  [x] = 1",
                                                   "group  by",
                                                   "          [a], ",
                                                   "          [b]",
                                                   "having count (*) > 1",
                                                   "order  by",
                                                   "          [a],",
                                                   "          [b] DESC",
                                                   "limit 10",
                                                   "offset 5"}));
}

TEST(TSelectStmt, HavingWithoutGroupByIsKept)
{
    // Dropping it would turn a filter on the aggregate into no filter at all.
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(ExprColumn("fn:count ( * )"));
    select->SelectCore()->SetJoinSource(From("t"));
    select->SelectCore()->SetHaving(E("fn:count ( * ) > 1"));
    EXPECT_EQ(select->Text(Settings()), Lines({"SELECT COUNT (*)", "FROM   [t]", "HAVING COUNT (*) > 1"}));
}

TEST(TSelectStmt, WrapsLongConditionsUnderTheClause)
{
    // 59 characters stay on one line; at 60 the condition breaks before AND,
    // two blanks in from the column where the condition starts.
    const QString name = QString(29, u'n');
    auto build = [](const QString &AName) {
        auto select = std::make_unique<TSelectStmt>();
        select->SelectCore()->Columns().push_back(Column("a"));
        select->SelectCore()->SetJoinSource(From("t"));
        select->SelectCore()->SetWhere(E(AName + " = 1 AND b BETWEEN 2 AND 3"));
        return select;
    };
    EXPECT_EQ(build(name)->Text(Settings()),
              Lines({"SELECT [a]", "FROM   [t]", "WHERE  [nnnnnnnnnnnnnnnnnnnnnnnnnnnnn] = 1 AND [b] BETWEEN 2 AND 3"}));
    EXPECT_EQ(build(name + u'n')->Text(Settings()),
              Lines({"SELECT [a]", "FROM   [t]", "WHERE  [nnnnnnnnnnnnnnnnnnnnnnnnnnnnnn] = 1",
                     "         AND [b] BETWEEN 2 AND 3"}));
}

TEST(TSelectStmt, PrintsJoinsSubQueriesAndCompounds)
{
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    auto source = From("t1", "x");
    auto on = std::make_unique<TJoinConstraint>();
    on->SetKind("on");
    on->SetExpr(E("x . id = y . id"));
    auto sub = std::make_unique<TSingleSourceSelect>();
    sub->SetSelectStmt(SelectAB());
    sub->SetSelectAlias("y");
    sub->SetUseAs(true);
    source->Joins().push_back(std::make_unique<TJoinItem>("LEFT JOIN", std::move(on), std::move(sub)));
    auto t3 = std::make_unique<TSingleSourceTable>();
    t3->SetTableName("t3");
    source->Joins().push_back(std::make_unique<TJoinItem>(",", nullptr, std::move(t3)));
    auto usingIds = std::make_unique<TJoinConstraint>();
    usingIds->SetKind("USING");
    usingIds->Columns() << "id"
                        << "k";
    auto t4 = std::make_unique<TSingleSourceTable>();
    t4->SetTableName("t4");
    t4->SetNotIndexed(true);
    source->Joins().push_back(std::make_unique<TJoinItem>("JOIN", std::move(usingIds), std::move(t4)));
    select->SelectCore()->SetJoinSource(std::move(source));
    auto second = std::make_unique<TSelectCore>();
    second->Columns().push_back(Column("b"));
    select->CompoundSelectCores().push_back(std::make_unique<TCompoundSelectCore>("union all", std::move(second)));
    EXPECT_EQ(select->Text(Settings()), Lines({"SELECT [a]",
                                               "FROM   [t1] [x]",
                                               "       LEFT JOIN (SELECT ",
                                               "               [a], ",
                                               "               [b]",
                                               "        FROM   [t]",
                                               "        WHERE  [x] = 1) AS y ON [x].[id] = [y].[id],",
                                               "       [t3]",
                                               "       JOIN [t4] NOT INDEXED  USING([id], [k])",
                                               "UNION ALL",
                                               "SELECT [b]"}));
}
