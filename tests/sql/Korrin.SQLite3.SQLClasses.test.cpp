// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.BaseParser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "SQLModelBuilders.h"
#include "support/QtPrinters.h"
#include "support/WorkerStack.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Tok = TSQLToken;

// Adds the pairs in list order, so the result is one flat expression; cases that need nesting add
// a sub-expression afterwards through the other Add overload. The caller owns what is returned.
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
        // The CR LF in here is part of the value, unlike the breaks made by NewLine. Indenting
        // code has to tell the two apart: "last" may be shifted, while "eral'" must stay at the
        // start of its line.
        ABuilder.Append(QStringLiteral("'lit\r\neral'"));
        ABuilder.NewLine();
        ABuilder.Append(QStringLiteral("last"));
    }
};

} // namespace

TEST(TSQLBuilder, QuotesNamesAndChangesKeywordCase)
{
    // As the expected texts show, Settings() prints keywords in upper case and puts names in
    // brackets, while Settings(1) prints keywords in lower case.
    TSQLBuilder builder(Settings());
    builder.AppendIdentifier(QStringLiteral("my col"));
    builder.Append(QStringLiteral(","));
    // A name that already has brackets is not wrapped a second time.
    builder.AppendIdentifier(QStringLiteral("[x]"));
    builder.AppendKeyword(QStringLiteral(" on conflict "));
    // The object name is split at the dot and each part quoted by itself; [main.t] would name a
    // single object with a dot in it.
    builder.AppendObject(QStringLiteral("main.t"));
    EXPECT_EQ(builder.ToString(), QStringLiteral("[my col],[x] ON CONFLICT [main].[t]"));

    TSQLFormatSettings never = Settings(1);
    // With this value the name comes back bare even though the blank in it would call for quotes.
    never.IdentifierQuoting = 1;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("my col"), never), QStringLiteral("my col"));
    // Ä keeps its case while SELECT is lowered, so a case change over the full Unicode range would
    // fail here.
    EXPECT_EQ(TSQLBuilder::GetAsKeyword(QStringLiteral("SELECT Ä"), never), QStringLiteral("select Ä"));

    TSQLFormatSettings needed = Settings();
    // With this value brackets appear where the bare name would not read back as one name: a
    // keyword or a name with a blank gets them, abc does not.
    needed.IdentifierQuoting = 2;
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("abc"), needed), QStringLiteral("abc"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("order"), needed), QStringLiteral("[order]"));
    // A keyword written quoted stays quoted, or the printed SQL would not parse.
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("\"select\""), needed), QStringLiteral("[select]"));
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("a b"), needed), QStringLiteral("[a b]"));
    // 'x' in an expression is a name item but a string to SQLite: unquoted it would be a column.
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("'big'"), needed), QStringLiteral("'big'"));
    // The single quotes win over the keyword rule: the double-quoted select above turns into
    // [select], this one is left as it is.
    EXPECT_EQ(TSQLBuilder::GetAsIdentifier(QStringLiteral("'select'"), needed), QStringLiteral("'select'"));
    // Quotes that are not needed are taken off as well, part by part.
    EXPECT_EQ(TSQLBuilder::GetAsObject(QStringLiteral("[main].t"), needed), QStringLiteral("main.t"));
}

TEST(TSQLBuilder, CurrentColCountsFromLastLineBreak)
{
    // The column is the number of characters since the last line break, counted from 0, so it can
    // serve directly as an indent width.
    TSQLBuilder builder(Settings());
    builder.Append(QStringLiteral("SELECT "));
    EXPECT_EQ(builder.CurrentCol(), 7);
    // A break inside appended text resets the count just as NewLine would; without that the column
    // would be 9 here.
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
    // The column reached so far, 7 after "WHERE  ", becomes the indent of the later lines; the
    // first line continues the current one.
    builder.AppendAtColumn(nested);
    builder.NewLine();
    // The true asks for the first line to be indented too, since it starts on a fresh line here.
    // Compare the two expected blocks: 7 blanks before the first "last", 4 before the second, and
    // none before "eral'" in either.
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
    // This setting is shared by builders created without explicit settings. The switch back to 0
    // falls between the construction of the first builder and its first append, so a builder that
    // looked the setting up while appending would print SELECT instead of select.
    SetKeywordCase(1);
    TSQLBuilder lower;
    SetKeywordCase(0);
    lower.AppendKeyword(QStringLiteral("Select"));
    EXPECT_EQ(lower.ToString(), QStringLiteral("select"));
    TSQLBuilder upper;
    upper.AppendKeyword(QStringLiteral("Select"));
    EXPECT_EQ(upper.ToString(), QStringLiteral("SELECT"));
}

// What counts as inside a literal depends on the state before it: the apostrophe in "-- it's"
// opens no string, so the break after that comment is still indented, while the breaks within the
// quoted name and the block comment are copied unchanged.
TEST(TextHelpers, IndentTextReindentsLinesOutsideLiterals)
{
    // With false the first line keeps its place. LF and CR LF both come out as CR LF.
    EXPECT_EQ(IndentText(QStringLiteral("a\nb\r\nc"), 4, false), QStringLiteral("a\r\n    b\r\n    c"));
    // A lone CR is a line break too, and the break at the end is dropped, so no line of blanks
    // follows the text.
    EXPECT_EQ(IndentText(QStringLiteral("a\rb\r\n"), 2, true), QStringLiteral("  a\r\n  b"));
    // Blanks inside a multi-line literal, quoted name or block comment would change the SQL.
    EXPECT_EQ(IndentText(QStringLiteral("x = 'a\nb' AND\n[c\nd] /* e\nf */ -- it's\ny"), 2, false),
              QStringLiteral("x = 'a\nb' AND\r\n  [c\nd] /* e\nf */ -- it's\r\n  y"));
    // The doubled quote does not close the string: the break before "ok" is kept bare, and the
    // first one to be indented comes after the real closing quote.
    EXPECT_EQ(IndentText(QStringLiteral("'it''s\nok'\nz"), 3, true), QStringLiteral("   'it''s\nok'\r\n   z"));
}

TEST(TextHelpers, IsValidSQLName)
{
    // These are single names, bare or in one of the four quoting styles. A dollar sign may follow
    // the first character, and letters beyond ASCII count as letters.
    for (const char *name : {"abc", "[a b]", "\"x\"", "`y`", "'z'", "a$b", "_1", "Ä"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsValidSQLName(QString::fromUtf8(name)));
    }
    // A quoted name must close exactly at its end: "[a]b]" closes too early, and the lone quote
    // and bracket have no partner. A line break is refused even in quotes, and "a.b" is two names.
    for (const char *name : {"", "1abc", ":p", "@p", "a b", "a-b", "[a]b]", "\"", "[", "\"a\nb\"", "a.b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsValidSQLName(QString::fromUtf8(name)));
    }
}

// Simple values stay bare and other expressions get one pair of parentheses. "(a)+(b)" starts and
// ends with a parenthesis, yet the first one closes after a, so it still needs an outer pair. In
// "('(')" the inner parenthesis belongs to a string and must not be counted. "1.2.3" is not a
// number, so it is treated as an expression.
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

// The keyword case reaches keywords and function names. Column and collation names get brackets
// but keep their letters, and string literals are copied exactly.
TEST(TSQLItem, PrintsByTokenKind)
{
    const TSQLFormatSettings lower = Settings(1);
    EXPECT_EQ(TSQLItem(Tok::stKeyword, QStringLiteral("SELECT")).Text(lower), QStringLiteral("select"));
    EXPECT_EQ(TSQLItem(Tok::stFunction, QStringLiteral("COUNT")).Text(lower), QStringLiteral("count"));
    EXPECT_EQ(TSQLItem(Tok::stIdentifier, QStringLiteral("MyCol")).Text(lower), QStringLiteral("[MyCol]"));
    EXPECT_EQ(TSQLItem(Tok::stCollateOption, QStringLiteral("NOCASE")).Text(lower), QStringLiteral("[NOCASE]"));
    EXPECT_EQ(TSQLItem(Tok::stStringLiteral, QStringLiteral("'ABC'")).Text(lower), QStringLiteral("'ABC'"));
}

// Blanks depend on the neighbouring token kinds: one on each side of an operator, one between a
// function name and its parenthesis, none around a dot, inside parentheses or before a comma.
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
    // The bracketed name takes 31 characters, " = 1" 4, " AND " 5, "[b]" 3 and " BETWEEN 2 AND 3"
    // 16, which makes 59. The 59 in the variable's name is this total, not the length of the name,
    // which is 29.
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
    // At 60 characters the break goes before the AND that joins two conditions. The second AND
    // belongs to BETWEEN and must stay with its bounds.
    EXPECT_EQ(build(name59 + u'a')->Text(Settings()),
              u'[' + name59 + QStringLiteral("a] = 1\r\n  AND [b] BETWEEN 2 AND 3"));

    // Here 31 + 4 + 31 gives 66 characters, so OR wraps as well, printed in the case the settings
    // ask for.
    auto orChain = MakeExpr({{Tok::stIdentifier, name59}, {Tok::stKeyword, "or"}, {Tok::stIdentifier, name59}});
    EXPECT_EQ(orChain->Text(Settings(1)), u'[' + name59 + QStringLiteral("]\r\n  or [") + name59 + u']');
}

TEST(TExpr, RawTextPrintsVerbatimAndNestedExpressionsSplice)
{
    TExpr raw;
    // The double blank and the bare LF would both be lost if raw text went through the item
    // layout.
    raw.SetRawText(QStringLiteral("a  +\n  b"));
    EXPECT_EQ(raw.Text(Settings()), QStringLiteral("a  +\n  b"));

    auto outer = MakeExpr({{Tok::stOpenParen, "("}});
    // The nested expression brings no parentheses of its own, and spacing is decided across its
    // edge: no blank appears between the outer "(" and the inner x.
    outer->Add(MakeExpr({{Tok::stIdentifier, "x"}, {Tok::stOperator, "+"}, {Tok::stIntegerLiteral, "1"}}));
    outer->Add(Tok::stCloseParen, QStringLiteral(")"));
    const QString before = outer->Text(Settings());
    EXPECT_EQ(before, QStringLiteral("([x] + 1)"));
    // Printing leaves the tree as it was.
    EXPECT_EQ(outer->Items().Count(), 3);
    EXPECT_EQ(outer->Text(Settings()), before);
}

// Each term lies one level deeper than the one before, so printing or freeing with one call per
// level would need about 50,000 stack frames.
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
        // The last term gets neither a connector nor an empty nested expression, so the text can
        // end with the number 49999.
        if (i + 1 < Terms) {
            tail->Add(Tok::stKeyword, i % 2 ? QStringLiteral("OR") : QStringLiteral("AND"));
            // The parent takes ownership and hands back a pointer to the added item; tail merely
            // borrows it, and root keeps the whole chain alive.
            tail = static_cast<TExpr *>(tail->Add(std::make_unique<TExpr>()));
        }
    }
    const QString text = root->Text(Settings());
    // The connectors follow i = 0 to 49998. The 25,000 even values give AND and the 24,999 odd
    // ones OR, each on a line of its own.
    EXPECT_EQ(text.count(QStringLiteral("\r\n  AND ")), Terms / 2);
    EXPECT_EQ(text.count(QStringLiteral("\r\n  OR ")), Terms / 2 - 1);
    EXPECT_TRUE(text.endsWith(QStringLiteral("[c] = 49999")));
    EXPECT_EQ(root->Text(Settings()), text);
    // Freeing the chain is a step of the test in itself, since a destructor that recursed per
    // level could exhaust the stack.
    root.reset();
}

TEST(TRaise, PrintsKindAndMessage)
{
    TRaise raise;
    raise.SetRaiseKind(QStringLiteral("abort"));
    raise.SetErrorMessage(QStringLiteral("'no'"));
    EXPECT_EQ(raise.Text(Settings()), QStringLiteral("RAISE(ABORT, 'no')"));
    // The message set above is still there, but this kind takes none, so it must not be printed.
    raise.SetRaiseKind(QStringLiteral("Ignore"));
    EXPECT_EQ(raise.Text(Settings(1)), QStringLiteral("raise(ignore)"));
}

// ---------------------------------------------------------------------------
// With the grammar parser

namespace {

// Hands back the parser rather than the statements, so that a caller can ask whether parsing
// succeeded and then read either the error text from ListStream or the statements from SQLList.
std::unique_ptr<TSQLiteBaseParser> Parsed(const QString &ASQL)
{
    auto parser = std::make_unique<TSQLiteBaseParser>();
    parser->SetSourceStream(ASQL);
    parser->Execute();
    return parser;
}

// Fits the grammar parser to the form SetModelSQLParser takes. On failure the error text is filled
// in and AStatements is not touched; on success the error text is left alone.
bool ParseForModel(const QString &ASQL, TSQLStmtList &AStatements, QString &AErrorMessage)
{
    auto parser = Parsed(ASQL);
    if (!parser->Successful()) {
        AErrorMessage = parser->ListStream();
        return false;
    }
    // Taking from the front keeps the source order. The statements have to leave the parser's
    // list, because the parser is destroyed on return.
    while (!parser->SQLList().IsEmpty()) {
        AStatements.Add(parser->SQLList().Extract(0));
    }
    return true;
}

// Installs the grammar parser as the model's parser for one test.
class TWithModelParser {
public:
    TWithModelParser() { SetModelSQLParser(&ParseForModel); }
    // Clearing the hook in the destructor also covers a test that returns early from a failed
    // ASSERT, so the parser does not stay installed for later tests.
    ~TWithModelParser() { SetModelSQLParser(nullptr); }
};

} // namespace

TEST(ModelWithParser, ExpressionAndTriggerBodyTextsParseOrStayRaw)
{
    TWithModelParser installed;
    TExpr expr;
    // Text that parses is turned into items and no raw text is kept, which is why it prints in the
    // normal layout.
    expr.SetText("a=1 and b in (1,2)");
    EXPECT_TRUE(expr.RawText().isEmpty());
    EXPECT_EQ(expr.Text(Settings()), QStringLiteral("[a] = 1 AND [b] IN (1, 2)"));
    // When parsing fails, the items of the previous text have to go, and the new text is kept as
    // written, including its trailing blank.
    expr.SetText("a = ");
    EXPECT_EQ(expr.Items().Count(), 0);
    EXPECT_EQ(expr.Text(Settings()), QStringLiteral("a = "));
    // Blank text counts as no expression, not as raw text, so the blanks are not printed back.
    expr.SetText("  ");
    EXPECT_EQ(expr.Text(Settings()), QString());

    TIndexColumn column(nullptr, "DESC", QString(), QString());
    column.SetExprText("lower(x)");
    // The copy must bring the expression with it; it is printed from the copy to show that.
    TIndexColumn copy(column);
    EXPECT_EQ(copy.Text(Settings()), QStringLiteral("LOWER ([x]) DESC"));

    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody("DELETE FROM t; SELECT 1;");
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.Statements().Count(), 2);
    // An invalid body replaces the two parsed statements and is printed as given, with a line
    // break added.
    trigger.SetTriggerBody("DELETE FROM;");
    EXPECT_FALSE(trigger.HasValidBody());
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("DELETE FROM;\r\n"));
}

// The first printed text is compared with the print of its own parse, not with the source, whose
// spacing and quoting differ. Blanks slipped into one of the multi-line literals would be parsed
// as part of the value and could grow with each round.
TEST(ModelWithParser, PrintedStatementsParseBackToTheSameText)
{
    const QStringList statements = {
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) SELECT n, count(*) OVER w "
        "FROM c LEFT JOIN (SELECT 1 AS one) s ON s.one = c.n WHERE n BETWEEN 1 AND 4 OR n IS NULL "
        "GROUP BY n HAVING n > 0 WINDOW w AS (PARTITION BY n ORDER BY n) ORDER BY n DESC LIMIT 3 OFFSET 1",
        "INSERT INTO t (a, b) VALUES (1, 'x\ny') ON CONFLICT (a) DO UPDATE SET b = excluded.b RETURNING *",
        "UPDATE t SET (a, b) = (1, 2), c = CASE WHEN d THEN 'multi\nline' ELSE NULL END WHERE e = 1",
        "DELETE FROM t WHERE a IN (SELECT a FROM u WHERE u.b = 'q\r\nz')",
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
        // Even i adds an OR term and odd i an AND term, so the chain mixes both connectors and has
        // 25,000 of each.
        chain += (i % 2 ? QStringLiteral(" AND a = ") : QStringLiteral(" OR b LIKE ")) + QString::number(i);
    }
    QString fromSubqueries;
    QString exprSubqueries;
#ifdef __SANITIZE_THREAD__
    // The thread checker records the whole call stack at each allocation: at full
    // depth that alone takes minutes.
    constexpr int Depth = 300;
#else
    constexpr int Depth = 990;
#endif
    // Each round leaves one parenthesis open, and the two strings below close them with Depth
    // parentheses. One text nests in the FROM clause, the other in the column list.
    for (int i = 0; i < Depth; ++i) {
        fromSubqueries += QStringLiteral("SELECT * FROM (");
        exprSubqueries += QStringLiteral("SELECT (");
    }
    fromSubqueries += QStringLiteral("SELECT 1") + QString(Depth, u')');
    exprSubqueries += QStringLiteral("SELECT 1") + QString(Depth, u')');
    std::vector<QString> printed;
    ASSERT_TRUE(WorkerStack::Run(WorkerStack::Small, [&] {
        for (const QString &sql : {chain, fromSubqueries, exprSubqueries}) {
            auto parser = Parsed(sql);
            // A failed parse stores an empty string instead of skipping the entry, so the indexes
            // below still match the three inputs and the counts report the failure.
            printed.push_back(parser->Successful() ? parser->SQLList().Text(Settings()) : QString());
        }
    }));
    // Stops the test before the vector is indexed with too few entries.
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0].count(QStringLiteral("\r\n         AND [a] = ")), 25000);
    EXPECT_EQ(printed[1].count(QStringLiteral("SELECT *")), Depth);
    EXPECT_EQ(printed[2].count(QStringLiteral("SELECT (")), Depth);
    // The printed form must not nest deeper than the source did, or a text this close to the limit
    // could no longer be parsed.
    auto again = Parsed(printed[2]);
    EXPECT_TRUE(again->Successful());
}
