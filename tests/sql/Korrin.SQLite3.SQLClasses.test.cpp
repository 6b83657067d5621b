// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.BaseParser.h"
#include "support/QtPrinters.h"
#include "support/WorkerStack.h"

#include <QThread>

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
    // A keyword written quoted stays quoted, or the printed SQL would not parse.
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("\"select\""), needed), QStringLiteral("[select]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("a b"), needed), QStringLiteral("[a b]"));
    // 'x' in an expression is a name item but a string to SQLite: unquoted it would be a column.
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("'big'"), needed), QStringLiteral("'big'"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("'select'"), needed), QStringLiteral("'select'"));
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
        {"0", "0"},           {"-1.5", "-1.5"},   {"'abc'", "'abc'"},       {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"a+1", "(a+1)"},     {"(a+1)", "(a+1)"}, {"(a)+(b)", "((a)+(b))"}, {"('(')", "('(')"},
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
    auto expr = MakeExpr({{Tok::stIdentifier, "a"},
                          {Tok::stOperator, "="},
                          {Tok::stIntegerLiteral, "1"},
                          {Tok::stKeyword, "and"},
                          {Tok::stIdentifier, "b"},
                          {Tok::stKeyword, "BETWEEN"},
                          {Tok::stIntegerLiteral, "2"},
                          {Tok::stKeyword, "AND"},
                          {Tok::stIntegerLiteral, "3"}});
    EXPECT_EQ(expr->Text(Settings()), QStringLiteral("[a] = 1 AND [b] BETWEEN 2 AND 3"));

    auto call = MakeExpr({{Tok::stFunction, "f"},
                          {Tok::stOpenParen, "("},
                          {Tok::stIdentifier, "x"},
                          {Tok::stComma, ","},
                          {Tok::stIdentifier, "t"},
                          {Tok::stDot, "."},
                          {Tok::stIdentifier, "y"},
                          {Tok::stCloseParen, ")"}});
    EXPECT_EQ(call->Text(Settings()), QStringLiteral("F ([x], [t].[y])"));
}

TEST(TExpr, WrapsBeforeAndOrFromSixtyCharacters)
{
    // The one-line form of this expression is exactly 59 characters, one more makes it 60.
    const QString name59 = QString(29, u'a');
    auto build = [](const QString &AName) {
        return MakeExpr({{Tok::stIdentifier, AName},
                         {Tok::stOperator, "="},
                         {Tok::stIntegerLiteral, "1"},
                         {Tok::stKeyword, "AND"},
                         {Tok::stIdentifier, "b"},
                         {Tok::stKeyword, "BETWEEN"},
                         {Tok::stIntegerLiteral, "2"},
                         {Tok::stKeyword, "AND"},
                         {Tok::stIntegerLiteral, "3"}});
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
    const QStringList keywords = {"AND",  "OR",   "NOT",  "BETWEEN", "IS",   "NULL", "IN",
                                  "LIKE", "CASE", "WHEN", "THEN",    "ELSE", "END",  "EXISTS"};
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
    EXPECT_EQ(select->Text(Settings()),
              Lines({"SELECT ", "       [a], ", "       [b]", "FROM   [t]", "WHERE  [x] = 1"}));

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
    EXPECT_EQ(
        build(name)->Text(Settings()),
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
    EXPECT_EQ(select->Text(Settings()),
              Lines({"SELECT [a]", "FROM   [t1] [x]", "       LEFT JOIN (SELECT ", "               [a], ",
                     "               [b]", "        FROM   [t]", "        WHERE  [x] = 1) AS y ON [x].[id] = [y].[id],",
                     "       [t3]", "       JOIN [t4] NOT INDEXED  USING([id], [k])", "UNION ALL", "SELECT [b]"}));
}

// ---------------------------------------------------------------------------
// Schema definitions

namespace {

std::unique_ptr<TColumnDef> ColumnDef(const QString &AName, const QString &AType = QString())
{
    auto column = std::make_unique<TColumnDef>();
    column->SetColumnName(AName);
    if (!AType.isEmpty()) {
        column->TypeName()->Names() = AType.split(u' ');
    }
    return column;
}

std::unique_ptr<TIndexColumn> IndexColumn(const QString &AName, const QString &ADir = QString())
{
    return std::make_unique<TIndexColumn>(nullptr, ADir, QString(), AName);
}

} // namespace

TEST(TCreateTableStmt, PrintsOneColumnPerLine)
{
    TCreateTableStmt table;
    table.SetTableName("t");
    auto a = ColumnDef("a", "INTEGER");
    a->SetPrimaryKey(true);
    a->SetPrimaryKeyAutoincrement(true);
    auto b = ColumnDef("b", "TEXT");
    b->SetNotNull(true);
    b->SetDefaultValue(QStringLiteral("'x'"));
    table.ColumnDefs().push_back(std::move(a));
    table.ColumnDefs().push_back(std::move(b));
    EXPECT_EQ(table.Text(Settings()), Lines({"CREATE TABLE [t](", "  [a] INTEGER PRIMARY KEY AUTOINCREMENT, ",
                                             "  [b] TEXT NOT NULL DEFAULT 'x')"}));

    TCreateTableStmt one;
    one.SetTableName("t");
    one.ColumnDefs().push_back(ColumnDef("a"));
    EXPECT_EQ(one.Text(Settings()), QStringLiteral("CREATE TABLE [t]([a])"));
}

TEST(TCreateTableStmt, PrintsConstraintsOptionsAndLowerCase)
{
    TCreateTableStmt table;
    table.SetTemporary(true);
    table.SetIfNotExists(true);
    table.SetDatabaseName("temp");
    table.SetTableName("t");
    auto a = ColumnDef("a", "UNSIGNED BIG INT");
    a->TypeName()->SetSize("10");
    a->SetDefaultValue(QStringLiteral("a+1"));
    a->SetUnique(true);
    a->SetUniqueConstraintName("u1");
    a->SetUniqueConflictClause("REPLACE");
    auto b = ColumnDef("b");
    b->TypeName()->Names() << "my type";
    b->SetDefaultValue(true);
    b->SetCollateValue("NOCASE");
    auto fk = std::make_unique<TForeignKeyColumnConstraint>("fk1");
    fk->ForeignKeyClause()->SetParentTable("p");
    fk->ForeignKeyClause()->ParentColumns() << "id";
    fk->ForeignKeyClause()->ProcessRule({TForeignKeyWhen::fkwOnDelete, "CASCADE", QString()});
    b->ForeignKeys().push_back(std::move(fk));
    auto c = ColumnDef("c");
    c->SetGeneratedExpr("a * 2");
    c->SetGeneratedStorage("stored");
    table.ColumnDefs().push_back(std::move(a));
    table.ColumnDefs().push_back(std::move(b));
    table.ColumnDefs().push_back(std::move(c));
    table.PrimaryKeyColumns().push_back(IndexColumn("a", "DESC"));
    table.SetPrimaryKeyConstraintName("pk");
    auto check = std::make_unique<TCheckConstraint>();
    check->SetExprText("  a > 0 ");
    check->SetConflictClause("abort");
    table.CheckConstraints().push_back(std::move(check));
    auto unique = std::make_unique<TUniqueTableConstraint>();
    unique->Columns().push_back(IndexColumn("b"));
    unique->Columns().push_back(IndexColumn("c"));
    table.UniqueConstraints().push_back(std::move(unique));
    table.SetStrict(true);
    table.SetWithoutRowid(true);
    EXPECT_EQ(table.Text(Settings(1, 4)),
              Lines({"create temporary table if not exists [temp].[t](",
                     "    [a] UNSIGNED BIG INT(10) constraint [u1] unique on conflict replace default (a+1), ",
                     "    [b] [my type] default true collate NOCASE constraint [fk1] references [p]([id]) on delete "
                     "cascade, ",
                     "    [c] generated always as (a * 2) stored, ", "    constraint [pk] primary key([a] desc), ",
                     "    check(a > 0) on conflict abort, ", "    unique([b], [c])) strict, without rowid"}));
}

TEST(TCreateIndexStmt, StaysOnOneLineUpToEightyCharacters)
{
    auto build = [](const QString &AName, int AColumns) {
        TCreateIndexStmt index;
        index.SetIndexName(AName);
        index.SetTableName("t");
        for (int i = 0; i < AColumns; ++i) {
            index.Columns().push_back(IndexColumn(QStringLiteral("c%1").arg(i)));
        }
        return index.Text(Settings());
    };
    // "CREATE INDEX [" + name + "] ON [t]([c0])" is 28 characters besides the name.
    EXPECT_EQ(build(QString(52, u'i'), 1), QStringLiteral("CREATE INDEX [") + QString(52, u'i') + "] ON [t]([c0])");
    EXPECT_EQ(build(QString(53, u'i'), 1),
              Lines({"CREATE INDEX [iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii]", "ON [t]([c0])"}));
    EXPECT_EQ(build("i", 2), Lines({"CREATE INDEX [i]", "ON [t](", "  [c0], ", "  [c1])"}));

    TCreateIndexStmt partial;
    partial.SetUnique(true);
    partial.SetIndexName("i");
    partial.SetTableName("t");
    partial.Columns().push_back(IndexColumn("a"));
    partial.SetWhere(E("a IS NOT NULL"));
    EXPECT_EQ(partial.Text(Settings(0, 4)),
              Lines({"CREATE UNIQUE INDEX [i]", "ON [t]([a])", "WHERE", "    [a] IS NOT NULL"}));
}

TEST(TCreateViewStmt, KeepsMultiLineLiteralsExact)
{
    // A re-printed view must still compare with the same text.
    TCreateViewStmt view;
    view.SetViewName("v");
    view.SetColumns({"x", "y"});
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    select->SelectCore()->SetJoinSource(From("t"));
    select->SelectCore()->SetWhere(E("b = 'line1\r\nline2' AND c = 1"));
    view.SetSelectStmt(std::move(select));
    EXPECT_EQ(view.Text(Settings(0, 4)), Lines({"CREATE VIEW [v](", "    [x], ", "    [y])", "AS", "SELECT [a]",
                                                "FROM   [t]", "WHERE  [b] = 'line1", "line2' AND [c] = 1"}));

    view.SetSelectSQL("SELECT 'a\nb'");
    EXPECT_EQ(view.SelectStmt(), nullptr);
    EXPECT_EQ(view.Text(Settings()), Lines({"CREATE VIEW [v](", "  [x], ", "  [y])", "AS", "SELECT 'a\nb'", "  "}));
}

TEST(TCreateTriggerStmt, PrintsBodyIndentedWithoutTouchingLiterals)
{
    TCreateTriggerStmt trigger;
    trigger.SetTriggerName("tr");
    trigger.SetTableName("t");
    trigger.SetWhenClause("after");
    trigger.SetDatabaseEvent("update of");
    trigger.Columns() << "a"
                      << "b";
    trigger.SetTriggerAction("FOR EACH ROW");
    trigger.SetWhenExpression(E("new . a > 0"));
    auto update = std::make_unique<TUpdateStmt>();
    auto target = std::make_unique<TQualifiedTableName>();
    target->SetTableName("log");
    update->SetQualifiedTableName(std::move(target));
    auto item = std::make_unique<TUpdateItem>();
    item->Columns() << "note";
    item->Values().push_back(E("'first\nsecond'"));
    update->UpdateList().push_back(std::move(item));
    trigger.Statements().Add(std::move(update));
    auto del = std::make_unique<TDeleteStmt>();
    auto from = std::make_unique<TQualifiedTableName>();
    from->SetTableName("old");
    del->SetQualifiedTableName(std::move(from));
    trigger.Statements().Add(std::move(del));
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.Text(Settings(0, 4)),
              Lines({"CREATE TRIGGER [tr] AFTER UPDATE OF [a], [b] ON [t] FOR EACH ROW "
                     "WHEN [new].[a] > 0",
                     "BEGIN", "    UPDATE", "        [log]", "    SET", "        [note] = 'first\nsecond';",
                     "    DELETE FROM", "        [old];", "END"}));

    // Without a parser the body stays raw; its lines are indented, the literal's are not.
    trigger.SetTriggerBody("SELECT 1;\nSELECT 'x\ny';");
    EXPECT_FALSE(trigger.HasValidBody());
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("SELECT 1;\nSELECT 'x\ny';\r\n"));
    EXPECT_TRUE(trigger.Text(Settings()).endsWith(Lines({"BEGIN", "  SELECT 1;", "  SELECT 'x\ny';", "END"})));
    // Reading the statement list through a non-const trigger once dropped the raw body.
    EXPECT_EQ(trigger.Statements().Count(), 0);
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("SELECT 1;\nSELECT 'x\ny';\r\n"));
    auto again = std::make_unique<TDeleteStmt>();
    auto log = std::make_unique<TQualifiedTableName>();
    log->SetTableName("log");
    again->SetQualifiedTableName(std::move(log));
    trigger.Statements().Add(std::move(again));
    EXPECT_EQ(trigger.TriggerBody(Settings()), Lines({"DELETE FROM", "  [log];", ""}));
}

TEST(TCreateTriggerStmt, TempAndTemporaryPutTheSchemaBeforeTheTable)
{
    // One rule for both spellings: a temporary trigger's schema qualifies the table.
    struct Case {
        bool Temp;
        bool Temporary;
        const char *Expected;
    };
    for (const Case &c : {Case{false, false, "CREATE TRIGGER [main].[tr] DELETE ON [t]"},
                          Case{true, false, "CREATE TEMP TRIGGER [tr] DELETE ON [main].[t]"},
                          Case{false, true, "CREATE TEMPORARY TRIGGER [tr] DELETE ON [main].[t]"}}) {
        TCreateTriggerStmt trigger;
        trigger.SetTemp(c.Temp);
        trigger.SetTemporary(c.Temporary);
        trigger.SetDatabaseName("main");
        trigger.SetTriggerName("tr");
        trigger.SetTableName("t");
        trigger.SetDatabaseEvent("DELETE");
        trigger.SetTriggerBody("SELECT 1;");
        SCOPED_TRACE(c.Expected);
        EXPECT_TRUE(trigger.Text(Settings()).startsWith(QString::fromUtf8(c.Expected) + "\r\nBEGIN"));
    }
}

TEST(SchemaStatements, PrintVirtualTablesAlterAndDrop)
{
    TCreateVirtualTableStmt fts;
    fts.SetTableName("f");
    fts.SetModuleName("fts5");
    fts.Arguments() << "a"
                    << "tokenize = 'porter'";
    EXPECT_EQ(fts.Text(Settings()),
              Lines({"CREATE VIRTUAL TABLE [f] USING [fts5](", "  a, ", "  tokenize = 'porter')"}));
    fts.Arguments() = QStringList{QString()};
    EXPECT_EQ(fts.Text(Settings(1)), QStringLiteral("create virtual table [f] using [fts5]()"));

    auto alter = [](auto ASetup) {
        TAlterTableStmt stmt;
        stmt.SetTableName("t");
        ASetup(stmt);
        return stmt.Text(Settings());
    };
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsRename(true);
                  S.SetNewTableName("u");
              }),
              QStringLiteral("ALTER TABLE [t] RENAME TO [u]"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsRename(true);
                  S.SetUseColumn(true);
                  S.SetOldColumnName("a");
                  S.SetNewColumnName("b");
              }),
              QStringLiteral("ALTER TABLE [t] RENAME COLUMN [a] TO [b]"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsAddColumn(true);
                  S.SetColumnDef(ColumnDef("c", "TEXT"));
              }),
              QStringLiteral("ALTER TABLE [t] ADD [c] TEXT"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropColumn(true);
                  S.SetUseColumn(true);
                  S.SetColumnName("\"My Col\"");
              }),
              QStringLiteral("ALTER TABLE [t] DROP COLUMN \"My Col\""));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsAddConstraint(true);
                  auto check = std::make_unique<TCheckConstraint>("c1");
                  check->SetExpr(E("a > 0"));
                  S.SetAddCheckConstraint(std::move(check));
              }),
              QStringLiteral("ALTER TABLE [t] ADD CONSTRAINT [c1] CHECK([a] > 0)"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropConstraint(true);
                  S.SetConstraintName("c1");
              }),
              QStringLiteral("ALTER TABLE [t] DROP CONSTRAINT [c1]"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsSetNotNull(true);
                  S.SetColumnName("a");
                  S.SetNotNullConflictClause("FAIL");
              }),
              QStringLiteral("ALTER TABLE [t] ALTER [a] SET NOT NULL ON CONFLICT FAIL"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropNotNull(true);
                  S.SetUseColumn(true);
                  S.SetColumnName("a");
              }),
              QStringLiteral("ALTER TABLE [t] ALTER COLUMN [a] DROP NOT NULL"));

    TDropIndexStmt drop;
    drop.SetIfExists(true);
    drop.SetDatabaseName("main");
    drop.SetIndexName("i");
    EXPECT_EQ(drop.Text(Settings(1)), QStringLiteral("drop index if exists [main].[i]"));
    TDropViewStmt dropView;
    dropView.SetViewName("v");
    EXPECT_EQ(dropView.Text(Settings()), QStringLiteral("DROP VIEW [v]"));
}

// ---------------------------------------------------------------------------
// Data changes and WITH

namespace {

std::unique_ptr<TQualifiedTableName> Target(const QString &ATable)
{
    auto target = std::make_unique<TQualifiedTableName>();
    target->SetTableName(ATable);
    return target;
}

std::unique_ptr<TUpdateItem> Assign(const QString &AColumn, const QString &AValue)
{
    auto item = std::make_unique<TUpdateItem>();
    item->Columns() << AColumn;
    item->Values().push_back(E(AValue));
    return item;
}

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
    insert.SetInsertKind("insert or replace");
    insert.SetDatabaseName("main");
    insert.SetTableName("t");
    insert.Columns() << "a"
                     << "b";
    auto values = std::make_unique<TSelectStmt>();
    TExprList row;
    row.push_back(E("1"));
    row.push_back(E("'x'"));
    values->SelectCore()->Values().push_back(std::move(row));
    TExprList row2;
    row2.push_back(E("2"));
    row2.push_back(E("NULL"));
    values->SelectCore()->Values().push_back(std::move(row2));
    insert.SetSelectStmt(std::move(values));
    auto upsert = std::make_unique<TUpsertClause>();
    upsert->IndexedColumns().push_back(std::make_unique<TIndexColumn>(nullptr, QString(), "NOCASE", "a"));
    upsert->SetConflictWhereExpr(E("a > 0"));
    upsert->UpdateList().push_back(Assign("b", "excluded . b"));
    upsert->SetUpdateWhereExpr(E("b < 10"));
    insert.UpsertClauses().push_back(std::move(upsert));
    auto nothing = std::make_unique<TUpsertClause>();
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
    defaults.SetDefaultValues(true);
    EXPECT_EQ(defaults.Text(Settings(1)), Lines({"insert into [t] as [n]", "  default values"}));
}

TEST(TUpdateStmt, PrintsAssignmentsOnIndentedLines)
{
    TUpdateStmt update;
    update.SetUpdateKind("UPDATE OR IGNORE");
    update.SetQualifiedTableName(Target("t"));
    auto pair = std::make_unique<TUpdateItem>();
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
    EXPECT_EQ(update.Text(Settings()),
              Lines({"UPDATE OR IGNORE", "  [t]", "SET", "  ([a], [b]) = (1, 2), ", "  [c] = 3", "FROM", "  [u]",
                     "WHERE", "  [t].[id] = [u].[id]", "ORDER BY", "  [a], ", "  [b]", "LIMIT 1", "OFFSET 2"}));
}

TEST(TDeleteStmt, KeepsOffsetOnTheLimitLine)
{
    TDeleteStmt del;
    auto target = Target("t");
    target->SetAlias("x");
    target->SetIndexedBy("i");
    del.SetQualifiedTableName(std::move(target));
    del.SetWhereExpression(E("a = 1"));
    del.OrderingTerms().push_back(Term("a", "desc"));
    del.SetLimit("LIMIT");
    del.SetLimitExpr(E("10"));
    del.SetOffset("OFFSET");
    del.SetOffsetExpr(E("5"));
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
    cte->SetMaterialized(true);
    cte->SetSelectStmt(SelectAB());
    with.Ctes().push_back(std::move(cte));
    auto main = std::make_unique<TSelectStmt>();
    main->SelectCore()->Columns().push_back(Column("n"));
    main->SelectCore()->SetJoinSource(From("c"));
    with.SetMainStmt(std::move(main));
    EXPECT_EQ(with.Text(Settings(0, 4)), Lines({"WITH RECURSIVE", "    [c]([n]) AS MATERIALIZED(", "        SELECT ",
                                                "               [a], ", "               [b]", "        FROM   [t]",
                                                "        WHERE  [x] = 1", "    )", "SELECT [n]", "FROM   [c]"}));
}

// ---------------------------------------------------------------------------
// Transaction, attachment and maintenance statements

TEST(OtherStatements, PrintTheirForms)
{
    TBeginStmt begin;
    EXPECT_EQ(begin.Text(Settings()), QStringLiteral("BEGIN"));
    begin.SetTransactionKind("Immediate");
    begin.SetFullForm(true);
    EXPECT_EQ(begin.Text(Settings(1)), QStringLiteral("begin immediate transaction"));

    TCommitStmt commit;
    commit.SetFullForm(true);
    EXPECT_EQ(commit.Text(Settings()), QStringLiteral("COMMIT TRANSACTION"));
    commit.SetSQLCommand(TSQLCommand::scEnd);
    commit.SetFullForm(false);
    EXPECT_EQ(commit.Text(Settings()), QStringLiteral("END"));

    TRollbackStmt rollback;
    EXPECT_EQ(rollback.Text(Settings()), QStringLiteral("ROLLBACK "));
    rollback.SetSavepointName("sp");
    rollback.SetFullSavepoint(true);
    EXPECT_EQ(rollback.Text(Settings()), QStringLiteral("ROLLBACK TO SAVEPOINT [sp]"));

    TSavepointStmt savepoint;
    savepoint.SetSavepointName("sp");
    EXPECT_EQ(savepoint.Text(Settings()), QStringLiteral("SAVEPOINT [sp]"));
    TReleaseStmt release;
    release.SetSavepointName("sp");
    EXPECT_EQ(release.Text(Settings(1)), QStringLiteral("release [sp]"));

    TDetachStmt detach;
    detach.SetFullForm(true);
    detach.SetDatabaseName("aux");
    EXPECT_EQ(detach.Text(Settings()), QStringLiteral("DETACH DATABASE [aux]"));

    TAnalyzeStmt analyze;
    EXPECT_EQ(analyze.Text(Settings()), QStringLiteral("ANALYZE"));
    analyze.SetDatabaseName("main");
    analyze.SetTableName("t");
    EXPECT_EQ(analyze.Text(Settings()), QStringLiteral("ANALYZE [main].[t]"));

    TVacuumStmt vacuum;
    vacuum.SetSchemaName("main");
    vacuum.SetFileName("'copy.db'");
    EXPECT_EQ(vacuum.Text(Settings()), QStringLiteral("VACUUM [main] INTO 'copy.db'"));

    TReindexStmt reindex;
    reindex.SetDatabaseName("main");
    reindex.SetObjectName("i");
    EXPECT_EQ(reindex.Text(Settings()), QStringLiteral("REINDEX [main].[i]"));
    reindex.SetExpressions(true);
    EXPECT_EQ(reindex.Text(Settings()), QStringLiteral("REINDEX EXPRESSIONS"));

    TExplainStmt explain;
    explain.SetQueryPlan(true);
    explain.SetStatement(SelectAB());
    EXPECT_EQ(explain.Text(Settings()), QStringLiteral("EXPLAIN QUERY PLAN ") + SelectAB()->Text(Settings()));
}

TEST(TPragmaStmt, QuotesValuesThatAreNeitherNumbersNorNames)
{
    const std::vector<std::tuple<const char *, bool, const char *>> cases = {
        {"WAL", false, "PRAGMA journal_mode = WAL"},      {"-2000", false, "PRAGMA journal_mode = -2000"},
        {"0x1F", false, "PRAGMA journal_mode = 0x1F"},    {"a b", false, "PRAGMA journal_mode = 'a b'"},
        {"it's", false, "PRAGMA journal_mode = 'it''s'"}, {"'x'", false, "PRAGMA journal_mode = 'x'"},
        {"x'01'", false, "PRAGMA journal_mode = x'01'"},  {"t", true, "PRAGMA journal_mode(t)"},
        {"+5", false, "PRAGMA journal_mode = '+5'"},      {"", false, "PRAGMA journal_mode"},
    };
    for (const auto &[value, paren, expected] : cases) {
        TPragmaStmt pragma;
        pragma.SetPragmaName("journal_mode");
        pragma.SetValue(QString::fromUtf8(value));
        pragma.SetUseParen(paren);
        EXPECT_EQ(pragma.Text(Settings()), QString::fromUtf8(expected));
    }
}

TEST(Secrets, KeysArePrintedOnlyIntoExecutedSQL)
{
    TAttachStmt attach;
    attach.SetFileName("'x.db'");
    attach.SetDatabaseName("aux");
    EXPECT_EQ(attach.Text(Settings()), QStringLiteral("ATTACH 'x.db' AS [aux]"));
    attach.SetEncryptionKey(QStringLiteral("x'0102'"));
    EXPECT_EQ(attach.EncryptionKey(), QByteArray::fromHex("0102"));
    EXPECT_EQ(attach.Text(Settings()), QStringLiteral("ATTACH 'x.db' AS [aux] KEY '***'"));
    TSQLFormatSettings executed = Settings();
    executed.IncludeSecrets = true;
    EXPECT_EQ(attach.Text(executed), QStringLiteral("ATTACH 'x.db' AS [aux] KEY x'0102'"));
    attach.SetEncryptionKey(QStringLiteral("'secret'"));
    EXPECT_EQ(attach.EncryptionKey(), QByteArray("secret"));
    EXPECT_TRUE(attach.ExecutableText().endsWith(QStringLiteral("KEY x'736563726574'")));

    TPragmaStmt key;
    key.SetPragmaName("Key");
    key.SetValue("'secret'");
    EXPECT_EQ(key.Text(Settings()), QStringLiteral("PRAGMA Key = '***'"));
    EXPECT_EQ(key.Text(executed), QStringLiteral("PRAGMA Key = 'secret'"));
}

TEST(Secrets, RedactSecretsHidesEveryKeyInText)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"ATTACH 'a.db' AS aux KEY 'pw'", "ATTACH 'a.db' AS aux KEY '***'"},
        {"attach database 'a.db' as aux key x'0A0B'; select 1", "attach database 'a.db' as aux key '***'; select 1"},
        {"ATTACH ? AS aux KEY ?", "ATTACH ? AS aux KEY ?"},
        {"PRAGMA key = 'pw'", "PRAGMA key = '***'"},
        {"pragma main.hexrekey('0102')", "pragma main.hexrekey('***')"},
        {"PRAGMA \"textkey\"=pw;PRAGMA cache_size = 10", "PRAGMA \"textkey\"='***';PRAGMA cache_size = 10"},
        {"ATTACH 'file:a.db?cipher=x&key=pw&mode=ro' AS a", "ATTACH 'file:a.db?cipher=x&key=***&mode=ro' AS a"},
        {"SELECT key FROM t WHERE key = 'k'", "SELECT key FROM t WHERE key = 'k'"},
        {"-- PRAGMA key = 'pw'\nSELECT 1 /* attach 'a' as b key 'pw' */",
         "-- PRAGMA key = '***'\nSELECT 1 /* attach 'a' as b key '***' */"},
        {"SELECT 1 -- just a comment", "SELECT 1 -- just a comment"},
        // A key mistyped as several words must not leak its tail into a log.
        {"PRAGMA key = my long phrase; SELECT 1", "PRAGMA key = '***'; SELECT 1"},
        {"pragma rekey(two words) ", "pragma rekey('***') "},
        {"EXPLAIN PRAGMA key = 'pw'", "EXPLAIN PRAGMA key = '***'"},
        {"unable to open database: file:a.db?mode=ro&hexkey=0102 (code 14)",
         "unable to open database: file:a.db?mode=ro&hexkey=*** (code 14)"},
        {"explain query plan pragma aux.rekey('pw')", "explain query plan pragma aux.rekey('***')"},
        {"ATTACH 'a.db' AS aux KEY pass /* note */ word", "ATTACH 'a.db' AS aux KEY '***'"},
        // SQLite reads a double-quoted file name as a string when no column has that name.
        {"ATTACH \"file:a.db?key=pw\" AS a", "ATTACH \"file:a.db?key=***\" AS a"},
        {"VACUUM INTO \"file:c.db?hexkey=0102&x=1\"", "VACUUM INTO \"file:c.db?hexkey=***&x=1\""},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(RedactSecrets(QString::fromUtf8(in)), QString::fromUtf8(out));
    }
}

// ---------------------------------------------------------------------------
// With the grammar parser

namespace {

std::unique_ptr<TSQLiteBaseParser> Parsed(const QString &ASQL)
{
    auto parser = std::make_unique<TSQLiteBaseParser>();
    parser->SetSourceStream(ASQL);
    parser->Execute();
    return parser;
}

bool ParseForModel(const QString &ASQL, TSQLStmtList &AStatements, QString &AErrorMessage)
{
    auto parser = Parsed(ASQL);
    if (!parser->Successful()) {
        AErrorMessage = parser->ListStream();
        return false;
    }
    while (!parser->SQLList().IsEmpty()) {
        AStatements.Add(parser->SQLList().Extract(0));
    }
    return true;
}

// Installs the grammar parser as the model's parser for one test.
class TWithModelParser {
public:
    TWithModelParser() { SetModelSQLParser(&ParseForModel); }
    ~TWithModelParser() { SetModelSQLParser(nullptr); }
};

} // namespace

TEST(ModelWithParser, ExpressionAndTriggerBodyTextsParseOrStayRaw)
{
    TWithModelParser installed;
    TExpr expr;
    expr.SetText("a=1 and b in (1,2)");
    EXPECT_TRUE(expr.RawText().isEmpty());
    EXPECT_EQ(expr.Text(Settings()), QStringLiteral("[a] = 1 AND [b] IN (1, 2)"));
    expr.SetText("a = ");
    EXPECT_EQ(expr.Items().Count(), 0);
    EXPECT_EQ(expr.Text(Settings()), QStringLiteral("a = "));
    expr.SetText("  ");
    EXPECT_EQ(expr.Text(Settings()), QString());

    TIndexColumn column(nullptr, "DESC", QString(), QString());
    column.SetExprText("lower(x)");
    TIndexColumn copy(column);
    EXPECT_EQ(copy.Text(Settings()), QStringLiteral("LOWER ([x]) DESC"));

    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody("DELETE FROM t; SELECT 1;");
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.Statements().Count(), 2);
    trigger.SetTriggerBody("DELETE FROM;");
    EXPECT_FALSE(trigger.HasValidBody());
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("DELETE FROM;\r\n"));
}

TEST(ModelWithParser, PrintedStatementsParseBackToTheSameText)
{
    const QStringList statements = {
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) SELECT n, count(*) OVER w "
        "FROM c LEFT JOIN (SELECT 1 AS one) s ON s.one = c.n WHERE n BETWEEN 1 AND 4 OR n IS NULL "
        "GROUP BY n HAVING n > 0 WINDOW w AS (PARTITION BY n ORDER BY n) ORDER BY n DESC LIMIT 3 OFFSET 1",
        "INSERT INTO t (a, b) VALUES (1, 'x\ny') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING *",
        "UPDATE t SET (a, b) = (1, 2), c = CASE WHEN d THEN 'multi\nline' ELSE NULL END WHERE e = 1",
        "DELETE FROM t WHERE a IN (SELECT a FROM u WHERE u.b = 'q\r\nz') LIMIT 5",
        "CREATE TRIGGER tr BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 'no\nway'); END",
    };
    for (const QString &sql : statements) {
        SCOPED_TRACE(sql.toStdString());
        auto first = Parsed(sql);
        ASSERT_TRUE(first->Successful()) << first->ListStream().toStdString();
        for (const TSQLFormatSettings &settings : {Settings(), Settings(1, 4)}) {
            const QString printed = first->SQLList().Text(settings);
            auto second = Parsed(printed);
            ASSERT_TRUE(second->Successful()) << printed.toStdString();
            EXPECT_EQ(second->SQLList().Text(settings), printed);
        }
    }
}

TEST(ModelWithParser, DeepStatementsPrintOnASmallWorkerStack)
{
    // A 50,000-term chain, and sub-selects nested close to the parser's limit,
    // print on a thread with a quarter of the usual stack, in linear time.
    QString chain = QStringLiteral("SELECT 1 WHERE a = 0");
    for (int i = 0; i < 50000; ++i) {
        chain += (i % 2 ? QStringLiteral(" AND a = ") : QStringLiteral(" OR b LIKE ")) + QString::number(i);
    }
    QString fromSubqueries;
    QString exprSubqueries;
    constexpr int Depth = 990;
    for (int i = 0; i < Depth; ++i) {
        fromSubqueries += QStringLiteral("SELECT * FROM (");
        exprSubqueries += QStringLiteral("SELECT (");
    }
    fromSubqueries += QStringLiteral("SELECT 1") + QString(Depth, u')');
    exprSubqueries += QStringLiteral("SELECT 1") + QString(Depth, u')');
    std::vector<QString> printed;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        for (const QString &sql : {chain, fromSubqueries, exprSubqueries}) {
            auto parser = Parsed(sql);
            printed.push_back(parser->Successful() ? parser->SQLList().Text(Settings()) : QString());
        }
    }));
    thread->setStackSize(WorkerStack::Small);
    thread->start();
    thread->wait();
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0].count(QStringLiteral("\r\n         AND [a] = ")), 25000);
    EXPECT_EQ(printed[1].count(QStringLiteral("SELECT *")), Depth);
    EXPECT_EQ(printed[2].count(QStringLiteral("SELECT (")), Depth);
    auto again = Parsed(printed[2]);
    EXPECT_TRUE(again->Successful());
}
