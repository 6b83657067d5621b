// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "support/WorkerStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Tests the SQL scanner and parser in layers: token kinds and positions first, then errors,
// listings and comments, then the object model, and last limits, memory and mutated input. Most
// tests go through a few helpers that parse a text, give the first error as one string and print
// the statements under fixed settings. Printing serves as the main check: a print must parse again
// and give the same print. The grammar dialect and the identifier quoting are global, so a test
// that changes either puts it back. Statements belong to their parser unless extracted from its
// list.
struct TScanned {
    int Terminal;
    QString Text;
};

// Scans with a parser of its own and copies each token's text, so the result outlives the parser
// and its source. The end token is not part of the result.
std::vector<TScanned> Scan(const QString &AText)
{
    TSQLiteBaseParser parser;
    TSQLiteBaseParserScanner &scanner = *parser.GetScanner();
    scanner.Reset(AText);
    std::vector<TScanned> result;
    // A bound instead of an endless loop: a scanner that stopped advancing would fail a
    // comparison, not hang the run. Texts of more than 1000 tokens would be cut off without
    // notice.
    for (int guard = 0; guard < 1000; ++guard) {
        TSymbolPosition symbol;
        const int terminal = scanner.Get(symbol);
        if (terminal == syEOF) {
            break;
        }
        result.push_back({terminal, scanner.TokenText(symbol).toString()});
    }
    return result;
}

// Turns tokens into one comparable line: "select 1" becomes "133:select 2:1". Token texts go in
// unchanged, so a string with a line break keeps it.
QString Describe(const std::vector<TScanned> &ATokens)
{
    QStringList parts;
    for (const TScanned &token : ATokens) {
        parts.append(QStringLiteral("%1:%2").arg(token.Terminal).arg(token.Text));
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

// Compares terminal numbers and exact source texts. In the rows, 1 is a name, 2 an integer, 3 a
// float, 4 a string, 5 a blob and 6 a parameter, while 186 marks text that forms no token.
TEST(TSQLiteBaseParserScanner, ScansTokensAsSQLiteDoes)
{
    // A malformed token is taken as one piece: "1__0" gives a single 186, not 1 and a name.
    // Scanning then goes on behind it: "$a(x y)" gives 186 for "$a(x", then the name y and the
    // parenthesis. A blob needs an even number of hex digits, so x'0A1' is refused while x'0A1b'
    // passes.
    const struct {
        const char *Text;
        const char *Expected;
    } cases[] = {
        {"select SELECT Select", "133:select 133:SELECT 133:Select"},
        {"[select] \"select\" `select`", "1:[select] 1:\"select\" 1:`select`"},
        {"1_000 0x1F 0X1f_2", "2:1_000 2:0x1F 2:0X1f_2"},
        {"1__0", "186:1__0"},
        {"1_", "186:1_"},
        {"1e", "186:1e"},
        {"1a", "186:1a"},
        {"0x", "186:0x"},
        {"1e5 1.5E-3 .5 1. 1e+7", "3:1e5 3:1.5E-3 3:.5 3:1. 3:1e+7"},
        {"x'0A1b' X''", "5:x'0A1b' 5:X''"},
        {"x'0G'", "186:x'0G'"},
        {"x'0A1'", "186:x'0A1'"},
        {"x xyz", "1:x 1:xyz"},
        {"? ?12 :name $name $a::b @x #x :1 $1 @1", "6:? 6:?12 6::name 6:$name 6:$a::b 6:@x 6:#x 6::1 6:$1 6:@1"},
        {"$a(xy) $a(x y)", "6:$a(xy) 186:$a(x 1:y 19:)"},
        {": $", "186:: 186:$"},
        {"'it''s' 'a\nb'", "4:'it''s' 4:'a\nb'"},
        {"a--comment\nb a/*x*/b", "1:a 1:b 1:a 1:b"},
        {"->> - > ->", "172:->> 139:- 162:> 171:->"},
        {"a!=b", "1:a 152:!= 1:b"},
        {"a ! b", "1:a 186:! 1:b"},
        {"\"a\"\"b\" `a``b` [a\"b]", "1:\"a\"\"b\" 1:`a``b` 1:[a\"b]"},
        {"]", "186:]"},
        {"a$b _x \xc3\xa9t\xc3\xa9", "1:a$b 1:_x 1:\xc3\xa9t\xc3\xa9"},
        {"|| | << >> <= >= <> == = < > & ~ % / * + ,;.()",
         "170:|| 167:| 164:<< 165:>> 161:<= 163:>= 153:<> 151:== 100:= 160:< 162:> 166:& 147:~ 169:% 168:/ 87:* "
         "138:+ 66:, 7:; 13:. 18:( 19:)"},
        {"'open", "186:'open"},
        {"\"open", "186:\"open"},
        {"current_timestamp rowid", "122:current_timestamp 70:rowid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        // Both sides are decoded as UTF-8 because one row spells its accented letters as two bytes
        // each.
        EXPECT_EQ(Describe(Scan(QString::fromUtf8(c.Text))), QString::fromUtf8(c.Expected));
    }
}

TEST(TSQLiteBaseParserScanner, CountsLinesAndColumnsAndRecordsComments)
{
    TSQLiteBaseParser parser;
    TSQLiteBaseParserScanner &scanner = *parser.GetScanner();
    scanner.Reset(QStringLiteral("a\r\n  b /* x\ny */ c\rd\n\te -- tail"));
    TSymbolPosition symbol;
    const int expected[][3] = {{1, 1, 0}, {2, 3, 5}, {3, 6, 17}, {4, 1, 19}, {5, 2, 22}};
    for (const auto &e : expected) {
        ASSERT_EQ(scanner.Get(symbol), syIdent);
        EXPECT_EQ(symbol.Line, e[0]);
        EXPECT_EQ(symbol.Col, e[1]);
        EXPECT_EQ(symbol.Pos, e[2]);
        EXPECT_EQ(symbol.Len, 1);
    }
    // The last comment stands behind the last token, so it is recorded only when the scanner looks
    // for the end. The list must therefore be read after this call.
    EXPECT_EQ(scanner.Get(symbol), syEOF);
    ASSERT_EQ(scanner.fLastCommentList.size(), 2);
    EXPECT_EQ(scanner.fLastCommentList[0].Text, QStringLiteral("/* x\ny */"));
    EXPECT_EQ(scanner.fLastCommentList[0].Line, 2);
    EXPECT_EQ(scanner.fLastCommentList[0].Col, 5);
    EXPECT_EQ(scanner.fLastCommentList[1].Text, QStringLiteral("-- tail"));
}

TEST(TSQLiteBaseParserScanner, EndsInputAtNulAndNotAtControlZ)
{
    // The b behind the NUL never shows up, and neither does an error. An unclosed comment likewise
    // runs silently to the end of the input.
    EXPECT_EQ(Describe(Scan(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))), QStringLiteral("1:a"));
    EXPECT_EQ(Describe(Scan(QStringLiteral("a /* open"))), QStringLiteral("1:a"));
    // Regression: control-Z ended the input, so a string holding one was
    // refused and a text with one after its last statement accepted.
    EXPECT_EQ(Describe(Scan(QStringLiteral("a") + QChar(26) + QStringLiteral("b"))),
              QStringLiteral("1:a 186:") + QChar(26) + QStringLiteral(" 1:b"));
    EXPECT_EQ(Describe(Scan(QStringLiteral("'a") + QChar(26) + QStringLiteral("b'"))),
              QStringLiteral("4:'a") + QChar(26) + QStringLiteral("b'"));
    // "/*" at the very end opens no comment: it is "/" and "*".
    EXPECT_EQ(Describe(Scan(QStringLiteral("a /*"))), QStringLiteral("1:a 168:/ 87:*"));
}

namespace {

// The grammar of a library with other build options, for the time of a test.
class TDialectScope {
public:
    explicit TDialectScope(const TSQLiteDialect &ADialect) { SetSQLiteDialect(ADialect); }
    // Resets the dialect instead of restoring an earlier one, so scopes must not be nested. As a
    // destructor it also runs when an ASSERT leaves the test early, so later tests see the default
    // grammar again.
    ~TDialectScope() { ResetSQLiteDialect(); }
    TDialectScope(const TDialectScope &) = delete;
    TDialectScope &operator=(const TDialectScope &) = delete;
};

// Changes one option and leaves the others at their defaults, so the newest forms and LIMIT on
// UPDATE and DELETE can be parsed together.
TSQLiteDialect WithUpdateDeleteLimit()
{
    TSQLiteDialect dialect;
    dialect.UpdateDeleteLimit = true;
    return dialect;
}

// A parser that has parsed ASQL.
std::unique_ptr<TSQLiteBaseParser> Parsed(const QString &ASQL)
{
    // Does not check the outcome: tests of faulty input use it too, so callers look at Successful
    // or the error list. The parser is returned whole because it owns the statements they inspect.
    auto parser = std::make_unique<TSQLiteBaseParser>();
    parser->SetSourceStream(ASQL);
    parser->Execute();
    return parser;
}

// Gives "line:column text", for example "1:14 ident expected", or an empty string for no error, so
// a table can hold the expectation as one text. Later errors are left out.
QString FirstError(const TSQLiteBaseParser &AParser)
{
    if (AParser.ErrorList().isEmpty()) {
        return QString();
    }
    const TGrammarError &error = AParser.ErrorList().first();
    return QStringLiteral("%1:%2 %3").arg(error.Line).arg(error.Col).arg(AParser.ErrorStr(error.Number, error.Data));
}

TSQLFormatSettings Plain()
{
    // Both prints of a round trip use these same settings, so a difference between them comes from
    // the parser or printer and not from the quoting mode.
    TSQLFormatSettings settings;
    settings.IdentifierQuoting = 1;
    return settings;
}

// The statements printed under Plain(), each followed by ";" and a line break.
QString Printed(const TSQLiteBaseParser &AParser)
{
    return AParser.SQLList().Text(Plain());
}

// Returns null for an empty list or a statement of another type. It uses EXPECT because ASSERT
// cannot leave a function that returns a value, so callers should test the pointer themselves. The
// parser keeps ownership, so it must live as long as the pointer is used.
template <class T> T *First(TSQLiteBaseParser &AParser)
{
    EXPECT_GE(AParser.SQLList().Count(), 1);
    return AParser.SQLList().Count() > 0 ? dynamic_cast<T *>(AParser.SQLList()[0]) : nullptr;
}

} // namespace

TEST(TSQLiteBaseParser, ParsesStatementListsAndReportsErrorsAtTheLookahead)
{
    // The position is that of the token the parser could not use. "SELECT a FROM t WHERE" has 21
    // characters, so its missing operand is reported at column 22. The count includes statements
    // that were begun but failed, as in "create table select (a)", and those found after recovery,
    // as in ";select 1", where the error at the semicolon does not stop the select from being
    // read.
    const struct {
        const char *SQL;
        int Statements;
        const char *Error;
    } cases[] = {
        {"select 1; select 2;", 2, ""},
        {"select 1; select 2", 2, ""},
        {"select 1 select 2", 1, "1:10 invalid join_op"},
        {"", 0, "1:1 invalid sql_stmt"},
        {"-- nothing", 0, "1:11 invalid sql_stmt"},
        {";select 1", 1, "1:1 invalid sql_stmt"},
        {"select 1;;", 1, "1:10 invalid join_op"},
        {"EXPLAIN QUERY PLAN SELECT 1", 1, ""},
        {"EXPLAIN EXPLAIN SELECT 1", 1, "1:9 invalid explain_stmt"},
        {"create table key (action, rowid, [select])", 1, ""},
        {"create table select (a)", 1, "1:14 ident expected"},
        {"SELECT a FROM t WHERE", 1, "1:22 invalid operand_inner"},
        {"SELECT * FROM t;\nSELECT (1 FROM t", 2, "2:11 \")\" expected"},
        {"CREATE TEMP INDEX i ON t(a)", 0, "1:13 invalid create_stmt"},
        {"CREATE FOO", 0, "1:8 invalid create_stmt"},
        {"DROP SCHEMA x", 0, "1:6 invalid drop_stmt"},
        {"SELECT 1 FROM t NATURAL FOO JOIN u", 1, "1:25 invalid join_op"},
        {"SELECT RAISE(STOP)", 1, "1:14 invalid raise_function"},
        {"SELECT a NOT FOO", 1, "1:14 invalid operand"},
        {"SELECT main.t.* FROM t", 1, "1:15 ident expected"},
        {"SELECT AS from FROM t", 1, "1:8 invalid operand_inner"},
        {"SELECT a AS from FROM t", 1, "1:13 ident expected"},
        {"SELECT 1 ]", 1, "1:10 invalid join_op"},
        {"SELECT 'open", 1, "1:8 invalid operand_inner"},
        {"SELECT 1;\r\nSELECT (", 2, "2:9 invalid operand_inner"},
        {"SELECT 1;\rSELECT 2;\n\tSELECT\t*\tFRM", 3, "3:11 invalid join_op"},
        {"SELECT 1 +\n", 1, "2:1 invalid operand_inner"},
        {"SELECT a FROM t WHERE a = 1 AND (b = 2 OR", 1, "1:42 invalid operand_inner"},
        {"INSERT INTO t VALUES (1) ON CONFLICT DO SOMETHING", 1, "1:41 invalid upsert_clause"},
        {"CREATE TABLE t (a) STRICT, FOO", 1, "1:28 invalid create_table_stmt"},
        {"CREATE TABLE t", 1, "1:15 invalid create_table_stmt"},
        {"CREATE TABLE t (a DEFAULT)", 1, "1:26 invalid column_constraint"},
        {"CREATE TABLE t (a, CONSTRAINT c)", 1, ""},
        {"CREATE TABLE t (a, CONSTRAINT c FOO)", 1, "1:33 invalid table_constraint"},
        {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ONE BEGIN SELECT 1; END", 1, "1:46 invalid create_trigger_stmt"},
        {"CREATE TABLE t (a REFERENCES p ON INSERT CASCADE)", 1, "1:35 invalid foreign_key_rule"},
        {"ALTER TABLE t COPY", 1, "1:15 invalid alter_table_stmt"},
        {"WITH c AS (SELECT 1) PRAGMA x", 1, "1:22 invalid with_stmt"},
        {"ATTACH 'f' AS a KEY", 1, "1:20 invalid attach_stmt"},
        {"SELECT sum(x) OVER (ROWS UNBOUNDED FOLLOWING) FROM t", 1, "1:36 invalid frame_limit_no_expr"},
        {"SELECT sum(x) OVER (ROWS CURRENT ROW EXCLUDE ALL) FROM t", 1, "1:46 invalid window_defn"},
        {"SELECT a FROM t ORDER BY a NULLS MIDDLE", 1, "1:34 invalid ordering_term"},
        {"SELECT a FROM t UNION SELECT", 1, "1:29 invalid operand_inner"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parsed(QString::fromUtf8(c.SQL));
        EXPECT_EQ(parser->SQLList().Count(), c.Statements);
        EXPECT_EQ(FirstError(*parser), QString::fromUtf8(c.Error));
        // The expected error doubles as the expected outcome: a text whose first character is the
        // terminator means the parse succeeds.
        EXPECT_EQ(parser->Successful(), *c.Error == 0);
    }
}

TEST(TSQLiteBaseParser, HandsCommentsToTheCommentEvent)
{
    TSQLiteBaseParser parser;
    QStringList comments;
    // Appends over all calls, so the test does not depend on how many comments come with each
    // call, only on their order and positions.
    parser.fInternalGrammarComment = [&comments](const QList<TGrammarComment> &AComments) {
        for (const TGrammarComment &comment : AComments) {
            comments.append(QStringLiteral("%1:%2 %3").arg(comment.Line).arg(comment.Col).arg(comment.Text));
        }
    };
    parser.SetSourceStream(QStringLiteral("-- head\nSELECT /* a */ 1; -- tail"));
    parser.Execute();
    EXPECT_TRUE(parser.Successful());
    EXPECT_EQ(comments, (QStringList{QStringLiteral("1:1 -- head"), QStringLiteral("2:8 /* a */"),
                                     QStringLiteral("2:19 -- tail")}));
    // The parser empties the list once the comments are handed over. Used alone, the scanner keeps
    // them, as the test of lines and columns shows.
    EXPECT_TRUE(parser.GetScanner()->fLastCommentList.isEmpty());
}

// Distance between errors decides whether a new one is recorded, which keeps one wrong token from
// causing a string of follow-up messages. The first text has three faults with valid tokens
// between them; the second has two unusable tokens side by side.
TEST(TSQLiteBaseParser, ReportsErrorsAtLeastTwoTokensApart)
{
    // Tokens are consumed between the errors: each is recorded.
    auto spaced = Parsed(QStringLiteral("SELECT * FROM WHERE (1; SELECT * FROM t WHERE a IN ("));
    EXPECT_EQ(spaced->ErrorList().size(), 3);
    // Errors on adjacent tokens give one entry.
    auto adjacent = Parsed(QStringLiteral("DROP TABLE ( )"));
    EXPECT_EQ(adjacent->ErrorList().size(), 1);
}

TEST(TSQLiteBaseParser, WritesTheListingWithMarkersUnderTheLinesInError)
{
    auto parser = Parsed(QStringLiteral("SELECT 1;\n\tSELECT * FRM t;\nSELECT 2"));
    // The marker line copies the tab of the source line, so the caret lines up at any tab width: a
    // tab and nine spaces for "SELECT * " put it under FRM in column 11. The listing uses CR LF
    // although the source has plain LF.
    const QString expected = QStringLiteral("    1  SELECT 1;\r\n"
                                            "    2  \tSELECT * FRM t;\r\n"
                                            "*****  \t         ^ invalid join_op\r\n"
                                            "    3  SELECT 2\r\n"
                                            "\r\n"
                                            "    1 error");
    EXPECT_EQ(parser->ListStream().toStdString(), expected.toStdString());
    auto twice = Parsed(QStringLiteral("SELECT (;\nSELECT 1 +"));
    EXPECT_TRUE(twice->ListStream().endsWith(QStringLiteral("\r\n\r\n    2 errors")));
    // A successful parse leaves the listing empty, so other tests can use it as failure text, and
    // the mutation test can require it to be filled after a failure.
    EXPECT_TRUE(Parsed(QStringLiteral("SELECT 1"))->ListStream().isEmpty());
}

TEST(TSQLiteBaseParser, ErrorTextsFollowTheTerminalAndProductionTables)
{
    TSQLiteBaseParser parser;
    // Codes up to 186 are terminals and read "expected"; from 187 on they are grammar rules and
    // read "invalid". A code outside the tables gives its number, with the data in parentheses if
    // there is any.
    EXPECT_EQ(parser.ErrorStr(0, QString()), QStringLiteral("EOF expected"));
    EXPECT_EQ(parser.ErrorStr(1, QString()), QStringLiteral("ident expected"));
    EXPECT_EQ(parser.ErrorStr(6, QString()), QStringLiteral("bind_param expected"));
    EXPECT_EQ(parser.ErrorStr(12, QString()), QStringLiteral("\"TABLE\" expected"));
    EXPECT_EQ(parser.ErrorStr(18, QString()), QStringLiteral("\"(\" expected"));
    EXPECT_EQ(parser.ErrorStr(167, QString()), QStringLiteral("\"|\" expected"));
    EXPECT_EQ(parser.ErrorStr(186, QString()), QStringLiteral("not expected"));
    EXPECT_EQ(parser.ErrorStr(187, QString()), QStringLiteral("invalid frame_limit_expr"));
    EXPECT_EQ(parser.ErrorStr(200, QString()), QStringLiteral("invalid join_op"));
    EXPECT_EQ(parser.ErrorStr(232, QString()), QStringLiteral("invalid sql_stmt"));
    EXPECT_EQ(parser.ErrorStr(500, QString()), QStringLiteral("Error: 500"));
    EXPECT_EQ(parser.ErrorStr(500, QStringLiteral("x")), QStringLiteral("Error: 500 (x)"));
    // Set only now because code 500 gave the built-in text above; with a handler present the same
    // code takes its text from there.
    parser.OnCustomError = [](int ACode, const QString &) { return QStringLiteral("custom %1").arg(ACode); };
    EXPECT_EQ(parser.ErrorStr(500, QString()), QStringLiteral("custom 500"));
}

TEST(TSQLiteBaseParser, PrintedStatementsParseBackToTheSameText)
{
    // Needed for the cases with ORDER BY or LIMIT on UPDATE and DELETE, which the default grammar
    // refuses. It must stay in force for the second parse as well, since the prints contain the
    // same clauses.
    const TDialectScope dialect(WithUpdateDeleteLimit());
    const char *const cases[] = {
        "SELECT DISTINCT a FROM t1 LEFT OUTER JOIN t2 USING (id) WHERE b > 1 GROUP BY a HAVING count(*) > 1 "
        "WINDOW w AS (PARTITION BY a) ORDER BY a COLLATE nocase DESC NULLS LAST LIMIT 10 OFFSET 5",
        "SELECT t.*, a x FROM t, (SELECT 1) AS s, (t1 JOIN t2) j, json_each(x) AS e, main.t INDEXED BY i, "
        "t AS x NOT INDEXED LIMIT 5, 10",
        "VALUES (1, 2), (3, 4)",
        "SELECT 1 UNION ALL SELECT 2 INTERSECT SELECT 3 EXCEPT SELECT 4",
        "WITH RECURSIVE c(n) AS MATERIALIZED (SELECT 1 UNION ALL SELECT n + 1 FROM c) SELECT * FROM c",
        "WITH c AS (SELECT 1) DELETE FROM t; WITH c AS (SELECT 1) WITH d AS (SELECT 2) SELECT * FROM c, d",
        "SELECT NOT NOT - ~ x, x NOT NULL, x ISNULL, x IS NOT DISTINCT FROM y, x NOT BETWEEN 1 AND 2 AND y = 1, "
        "x LIKE 'a%' ESCAPE '\\', a COLLATE nocase = b, a->>'$.x' = 1, x'00', ?1, :a, $b, @c, \"q\"\"x\"",
        "SELECT CAST(x AS VARCHAR(10)), CAST(x AS UNSIGNED BIG INT), CASE WHEN a THEN 1 ELSE 2 END, "
        "CASE x WHEN 1 THEN 2 END, EXISTS (SELECT 1), (SELECT 1), (1, 2) = (3, 4)",
        "SELECT count(DISTINCT a), group_concat(a ORDER BY b), sum(x) FILTER (WHERE x > 0) OVER w, sum(x) OVER "
        "(PARTITION BY y ORDER BY z ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW EXCLUDE TIES)",
        "SELECT x IN (), x IN t, x IN main.t, x IN (SELECT 1), x IN (1, 2), x NOT IN json_each(y)",
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x' COLLATE nocase, "
        "CONSTRAINT fk FOREIGN KEY (name) REFERENCES p (n) ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED) "
        "STRICT, WITHOUT ROWID",
        "CREATE TABLE t (a, b, PRIMARY KEY (a, b) UNIQUE (b) CHECK (a > 0))",
        "CREATE TABLE t (a VARCHAR(10, 2), b UNSIGNED BIG INT, c DEFAULT (1 + 2), d DEFAULT TRUE, e DEFAULT -1, "
        "f AS (a * 2) STORED, g REFERENCES p ON UPDATE SET NULL MATCH full NOT DEFERRABLE)",
        "CREATE TABLE IF NOT EXISTS t AS SELECT * FROM u",
        "CREATE UNIQUE INDEX IF NOT EXISTS main.i ON t (a COLLATE nocase DESC, lower(b)) WHERE a > 0",
        "CREATE TEMP VIEW v (a, b) AS SELECT 1, 2",
        "CREATE TEMPORARY TRIGGER tr AFTER UPDATE OF a, b ON main.t FOR EACH ROW WHEN new.a > 0 BEGIN "
        "UPDATE t SET c = 1; INSERT INTO log VALUES (1); SELECT RAISE(IGNORE); END",
        "CREATE VIRTUAL TABLE v USING fts5(a, b, tokenize = 'porter'); CREATE VIRTUAL TABLE r USING rtree(id, x(1, 2))",
        "ALTER TABLE t RENAME COLUMN a TO b; ALTER TABLE t RENAME TO u; ALTER TABLE t ADD COLUMN c INT; "
        "ALTER TABLE t DROP COLUMN c; ALTER TABLE t ADD CONSTRAINT c CHECK (a > 0); ALTER TABLE t DROP CONSTRAINT c; "
        "ALTER TABLE t ALTER COLUMN a SET NOT NULL; ALTER TABLE t ALTER COLUMN a DROP NOT NULL",
        "DROP TABLE IF EXISTS main.t; DROP INDEX i; DROP VIEW v; DROP TRIGGER tr",
        "INSERT OR REPLACE INTO main.t AS x (a, b) VALUES (1, 2) ON CONFLICT (a) WHERE a > 0 DO UPDATE SET "
        "b = excluded.b WHERE b < 10 ON CONFLICT DO NOTHING RETURNING *",
        "INSERT INTO t DEFAULT VALUES; INSERT INTO t SELECT * FROM u; REPLACE INTO t VALUES (1)",
        "UPDATE OR IGNORE t SET (a, b) = (1, 2), c = 3 FROM u WHERE t.id = u.id RETURNING a AS x ORDER BY a LIMIT 1",
        "DELETE FROM t INDEXED BY i WHERE a = 1 RETURNING a, b c LIMIT 10 OFFSET 2",
        "ATTACH DATABASE ? AS aux; BEGIN IMMEDIATE TRANSACTION; END; ROLLBACK TO SAVEPOINT sp; ROLLBACK",
        "PRAGMA main.cache_size = -2000; PRAGMA table_info(t); REINDEX EXPRESSIONS; REINDEX main.i; "
        "VACUUM INTO 'copy.db'; VACUUM main INTO 'copy.db'; ANALYZE t; ANALYZE main.t; SAVEPOINT a; "
        "RELEASE SAVEPOINT a; DETACH aux; EXPLAIN QUERY PLAN SELECT 1",
        "CREATE TABLE t (a CONSTRAINT c, b REFERENCES p NOT NULL DEFERRABLE INITIALLY DEFERRED, c NOT DEFERRABLE, "
        "CHECK (a), CONSTRAINT d)",
        "CREATE TABLE t (a DEFAULT -'x', b DEFAULT +x'00', c DEFAULT -NULL, d DEFAULT -45.8e22, e DEFAULT 0x1F)",
        "ATTACH 'x' || '.db' AS $nm KEY 'a' || 'b'; DETACH ?; BEGIN TRANSACTION tx; COMMIT TRANSACTION tx; "
        "ROLLBACK TRANSACTION tx TO sp",
        "SELECT count(ORDER BY a), f(x) filter, false.false FROM t ORDER BY a COLLATE nocase COLLATE binary",
        "INSERT INTO t (a) VALUES (1) ON CONFLICT (a COLLATE x COLLATE y DESC NULLS LAST) DO NOTHING RETURNING t.*",
        "SELECT a FROM t1 LEFT NATURAL JOIN t2 OUTER LEFT JOIN t3 CROSS NATURAL JOIN t4",
    };
    for (const char *sql : cases) {
        SCOPED_TRACE(sql);
        auto first = Parsed(QString::fromUtf8(sql));
        ASSERT_TRUE(first->Successful()) << first->ListStream().toStdString();
        // The print is compared with a print of itself, not with the source, as spacing and layout
        // may differ from what was typed. What must hold is that printing settles after one pass.
        const QString printed = Printed(*first);
        auto second = Parsed(printed);
        ASSERT_TRUE(second->Successful()) << printed.toStdString() << second->ListStream().toStdString();
        EXPECT_EQ(Printed(*second).toStdString(), printed.toStdString());
        // Catches statements that were merged or lost, which two equal prints would not explain by
        // themselves.
        EXPECT_EQ(second->SQLList().Count(), first->SQLList().Count());
    }
}

// Regression: the schema of a temporary trigger's table was printed only when
// the trigger's name had none, so CREATE TRIGGER temp.r1 ... ON main.t2 lost
// main and could bind to another table; DEFAULT -45.8e22 printed as
// DEFAULT (-45.8e22), then as DEFAULT (- 45.8e22).
TEST(TSQLiteBaseParser, PrintingKeepsSchemasAndSignedDefaults)
{
    // The second text is a part that the print must contain. A signed literal without parentheses
    // stays as written, while (-1) is an expression and prints its sign as a separate token,
    // giving "(- 1)".
    const struct {
        const char *SQL;
        const char *Printed;
    } cases[] = {
        {"CREATE TRIGGER temp.r1 AFTER INSERT ON main.t2 BEGIN SELECT 1; END", "temp.r1 AFTER INSERT ON main.t2"},
        {"CREATE TEMP TRIGGER r1 AFTER INSERT ON main.t2 BEGIN SELECT 1; END", "TRIGGER r1 AFTER INSERT ON main.t2"},
        {"CREATE TRIGGER main.r1 AFTER INSERT ON t2 BEGIN SELECT 1; END", "main.r1 AFTER INSERT ON t2"},
        {"CREATE TABLE t (c DEFAULT -45.8e22)", "DEFAULT -45.8e22"},
        {"CREATE TABLE t (c DEFAULT +1_000.5e-3)", "DEFAULT +1_000.5e-3"},
        {"CREATE TABLE t (c DEFAULT -'x')", "DEFAULT -'x'"},
        {"CREATE TABLE t (c DEFAULT (-1))", "DEFAULT (- 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto first = Parsed(QString::fromUtf8(c.SQL));
        ASSERT_TRUE(first->Successful()) << first->ListStream().toStdString();
        const QString printed = Printed(*first);
        EXPECT_TRUE(printed.contains(QString::fromUtf8(c.Printed))) << printed.toStdString();
        auto second = Parsed(printed);
        ASSERT_TRUE(second->Successful()) << second->ListStream().toStdString();
        // The fragment alone would not show a print that changes again on the next pass, so the
        // round trip is checked here too.
        EXPECT_EQ(Printed(*second).toStdString(), printed.toStdString());
    }
}

// Forms that only some libraries take follow the loaded library's dialect;
// with none loaded the newest grammar stands, without ORDER BY and LIMIT on
// UPDATE and DELETE.
TEST(TSQLiteBaseParser, FollowsTheDialectOfTheLoadedLibrary)
{
    // Each switch turns off a newer form except UpdateDeleteLimit, which turns one on. The older
    // grammar is therefore no subset of the newest one, and the table needs a column for each:
    // "SELECT 0x1g" passes only with the older, "SELECT 1_000" only with the newest, and LIMIT
    // inside a trigger with neither.
    TSQLiteDialect older;
    older.DigitSeparators = false;
    older.AggregateOrderBy = false;
    older.RaiseExpression = false;
    older.TriggerAliases = false;
    older.TempTriggerSchemas = false;
    older.AlterConstraints = false;
    older.JoinWordFunctions = false;
    older.UpdateDeleteLimit = true;
    const struct {
        const char *SQL;
        bool Newest;
        bool Older;
    } cases[] = {
        {"DELETE FROM t WHERE a LIMIT 1", false, true},
        {"UPDATE t SET a = 1 ORDER BY a LIMIT 1 OFFSET 2", false, true},
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN DELETE FROM u LIMIT 1; END", false, false},
        {"SELECT 1_000", true, false},
        {"SELECT 0x1g", false, true},
        {"SELECT group_concat(a ORDER BY b), count(ORDER BY a) FROM t", true, false},
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT RAISE(ABORT, 'a' || 'b'); END", true, false},
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN SELECT RAISE(ABORT, 'a'); END", true, true},
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN UPDATE u AS x SET a = 1; END", true, false},
        {"CREATE TEMP TRIGGER r AFTER INSERT ON t BEGIN DELETE FROM main.u; END", true, false},
        {"CREATE TRIGGER r AFTER INSERT ON t BEGIN DELETE FROM main.u; END", false, false},
        {"ALTER TABLE t DROP CONSTRAINT c", true, false},
        {"SELECT left(a, 1) FROM t", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.SQL);
        EXPECT_EQ(Parsed(QString::fromUtf8(c.SQL))->Successful(), c.Newest);
        // Starts after the first parse and ends with the loop round, so each case meets the
        // default grammar first and the older one second.
        const TDialectScope scope(older);
        EXPECT_EQ(Parsed(QString::fromUtf8(c.SQL))->Successful(), c.Older);
    }
}

TEST(TSQLiteBaseParser, FillsTheQueryModel)
{
    auto parser = Parsed(QStringLiteral(
        "SELECT DISTINCT a, t.* FROM t1 LEFT OUTER JOIN t2 USING (id) WHERE b > 1 GROUP BY a HAVING count(*) > 1 "
        "WINDOW w AS (PARTITION BY a) ORDER BY a COLLATE nocase DESC NULLS LAST LIMIT 5, 10"));
    TSelectStmt *select = First<TSelectStmt>(*parser);
    // An ASSERT, because everything below dereferences the pointer.
    ASSERT_NE(select, nullptr);
    TSelectCore *core = select->SelectCore();
    EXPECT_TRUE(core->Distinct());
    ASSERT_EQ(core->Columns().size(), 2u);
    EXPECT_EQ(core->Columns()[1]->TableName(), QStringLiteral("t"));
    EXPECT_TRUE(core->Columns()[1]->All());
    ASSERT_EQ(core->JoinSource()->Joins().size(), 1u);
    // The words of the join are kept as one text, including the optional OUTER.
    EXPECT_EQ(core->JoinSource()->Joins()[0]->JoinOp(), QStringLiteral("LEFT OUTER JOIN"));
    EXPECT_EQ(core->JoinSource()->Joins()[0]->JoinConstraint()->Kind(), QStringLiteral("USING"));
    ASSERT_NE(core->Having(), nullptr);
    ASSERT_EQ(core->WindowDefns().size(), 1u);
    EXPECT_EQ(core->WindowDefns()[0]->Name(), QStringLiteral("w"));
    ASSERT_EQ(select->OrderingTerms().size(), 1u);
    EXPECT_EQ(select->OrderingTerms()[0]->Collate(), QStringLiteral("nocase"));
    EXPECT_EQ(select->OrderingTerms()[0]->OrderDir(), QStringLiteral("DESC"));
    EXPECT_EQ(select->OrderingTerms()[0]->NullsOrder(), QStringLiteral("LAST"));
    // Holds the separator that was written, not the number, so that "LIMIT 5, 10" can be told from
    // the form with OFFSET, where the two numbers have the opposite order.
    EXPECT_EQ(select->Offset(), QStringLiteral(","));

    // Items of expressions, as the statement inspection reads them.
    auto items = Parsed(QStringLiteral("SELECT main.t.a, -1, a + b, count(*), x IN (1, 2)"));
    TSelectCore *itemCore = First<TSelectStmt>(*items)->SelectCore();
    // Every token of a flat expression counts, punctuation included: main.t.a has three names and
    // two dots, which is 5; -1 is a sign and a number, 2; count(*) is 4; x IN (1, 2) has x, IN,
    // two parentheses, two numbers and a comma, 7.
    const int expectedCounts[] = {5, 2, 3, 4, 7};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(itemCore->Columns()[i]->Expr()->Items().Count(), expectedCounts[i]) << i;
    }
    // Items 0 and 2 of count(*) are the name and the star, with the opening parenthesis between
    // them. The name is marked as a function, and the star is not taken for a multiplication.
    const TExpr &call = *itemCore->Columns()[3]->Expr();
    EXPECT_EQ(static_cast<const TSQLItem *>(call.Items()[0])->SQLToken(), TSQLToken::stFunction);
    EXPECT_EQ(static_cast<const TSQLItem *>(call.Items()[2])->SQLToken(), TSQLToken::stAll);

    auto with = Parsed(QStringLiteral("WITH RECURSIVE c(n) AS MATERIALIZED (SELECT 1) SELECT * FROM c"));
    TWithStmt *withStmt = First<TWithStmt>(*with);
    ASSERT_NE(withStmt, nullptr);
    EXPECT_TRUE(withStmt->Recursive());
    EXPECT_EQ(withStmt->Ctes()[0]->CteTableName()->Columns(), QStringList{QStringLiteral("n")});
    EXPECT_TRUE(withStmt->Ctes()[0]->Materialized());
    EXPECT_NE(dynamic_cast<TSelectStmt *>(withStmt->MainStmt()), nullptr);
}

TEST(TSQLiteBaseParser, FillsTheSchemaModel)
{
    auto parser = Parsed(QStringLiteral(
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL DEFAULT 'x' COLLATE nocase, "
        "v VARCHAR(10, 2) DEFAULT -1, b DEFAULT TRUE, CONSTRAINT fk FOREIGN KEY (name) REFERENCES p (n) "
        "ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED) STRICT, WITHOUT ROWID"));
    TCreateTableStmt *table = First<TCreateTableStmt>(*parser);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Strict());
    EXPECT_TRUE(table->WithoutRowid());
    // The foreign key at the end of the list is a table constraint and is not counted as a column.
    ASSERT_EQ(table->ColumnDefs().size(), 4u);
    EXPECT_TRUE(table->ColumnDefs()[0]->PrimaryKeyAutoincrement());
    const TColumnDef &name = *table->ColumnDefs()[1];
    EXPECT_TRUE(name.NotNull());
    // A default keeps its source form, quotes and sign included, so 'x' and -1 come back as typed.
    // TRUE is the exception below: it is stored as a boolean value.
    EXPECT_EQ(name.DefaultValue().toString(), QStringLiteral("'x'"));
    EXPECT_EQ(name.CollateValue(), QStringLiteral("nocase"));
    const TColumnDef &size = *table->ColumnDefs()[2];
    EXPECT_EQ(size.TypeName()->Name(), QStringLiteral("VARCHAR"));
    EXPECT_EQ(size.TypeName()->Size(), QStringLiteral("10"));
    EXPECT_EQ(size.TypeName()->Scale(), QStringLiteral("2"));
    EXPECT_EQ(size.DefaultValue().toString(), QStringLiteral("-1"));
    EXPECT_EQ(table->ColumnDefs()[3]->DefaultValue(), QVariant(true));
    ASSERT_EQ(table->ForeignKeys().size(), 1u);
    const TForeignKeyClause &clause = *table->ForeignKeys()[0]->ForeignKeyClause();
    EXPECT_EQ(table->ForeignKeys()[0]->ConstraintName(), QStringLiteral("fk"));
    EXPECT_EQ(clause.OnDeleteAction(), QStringLiteral("CASCADE"));
    EXPECT_EQ(clause.Deferrable(), QStringLiteral("DEFERRABLE"));
    EXPECT_EQ(clause.Initially(), QStringLiteral("DEFERRED"));

    auto trigger = Parsed(QStringLiteral("CREATE TEMP TRIGGER tr AFTER UPDATE OF a, b ON main.t FOR EACH ROW "
                                         "WHEN new.a > 0 BEGIN UPDATE t SET c = 1; INSERT INTO log VALUES (1); END"));
    TCreateTriggerStmt *tr = First<TCreateTriggerStmt>(*trigger);
    ASSERT_NE(tr, nullptr);
    EXPECT_TRUE(tr->Temp());
    // TEMP sets its own flag and does not fill in a schema name. The schema of the table is kept
    // apart from that of the trigger, so main shows up only in the next check.
    EXPECT_EQ(tr->DatabaseName(), QString());
    EXPECT_EQ(tr->TableDatabaseName(), QStringLiteral("main"));
    EXPECT_EQ(tr->TableName(), QStringLiteral("t"));
    // The event includes the word OF when columns are named; the columns themselves are in their
    // own list.
    EXPECT_EQ(tr->DatabaseEvent(), QStringLiteral("UPDATE OF"));
    EXPECT_EQ(tr->Columns(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(tr->TriggerAction(), QStringLiteral("FOR EACH ROW"));
    EXPECT_EQ(tr->Statements().Count(), 2);

    // A "," ends an argument outside parentheses, as SQLite reads them (rtree
    // takes "x(1, 2)" as one column); each keeps its source text.
    auto virt = Parsed(QStringLiteral("CREATE VIRTUAL TABLE v USING rtree(id, x(1, 2),  +label  TEXT , a.b=-1); "
                                      "CREATE VIRTUAL TABLE w USING m()"));
    ASSERT_EQ(virt->SQLList().Count(), 2);
    EXPECT_EQ(static_cast<TCreateVirtualTableStmt *>(virt->SQLList()[0])->Arguments(),
              (QStringList{QStringLiteral("id"), QStringLiteral("x(1, 2)"), QStringLiteral("+label  TEXT"),
                           QStringLiteral("a.b=-1")}));
    // Empty parentheses give one empty argument, not an empty list, so code that counts arguments
    // sees 1 here.
    EXPECT_EQ(static_cast<TCreateVirtualTableStmt *>(virt->SQLList()[1])->Arguments(), QStringList{QString()});
}

TEST(TSQLiteBaseParser, FillsTheDataAndOtherStatementModels)
{
    auto parser = Parsed(QStringLiteral(
        "INSERT OR REPLACE INTO main.t AS x (a, b) VALUES (1, 2) ON CONFLICT (a) WHERE a > 0 DO UPDATE SET "
        "b = excluded.b WHERE b < 10 ON CONFLICT DO NOTHING RETURNING *; END; ATTACH 'f.db' AS aux KEY x'0102'; "
        "PRAGMA main.cache_size = -2000; ANALYZE t; VACUUM main INTO 'copy.db'"));
    ASSERT_TRUE(parser->Successful());
    // The casts below are unchecked and rely on this count and on the order of the statements in
    // the text.
    ASSERT_EQ(parser->SQLList().Count(), 6);
    auto *insert = static_cast<TInsertStmt *>(parser->SQLList()[0]);
    EXPECT_EQ(insert->InsertKind(), QStringLiteral("INSERT OR REPLACE"));
    EXPECT_EQ(insert->DatabaseName(), QStringLiteral("main"));
    EXPECT_EQ(insert->Alias(), QStringLiteral("x"));
    ASSERT_EQ(insert->UpsertClauses().size(), 2u);
    EXPECT_EQ(insert->UpsertClauses()[0]->IndexedColumns().size(), 1u);
    EXPECT_NE(insert->UpsertClauses()[0]->ConflictWhereExpr(), nullptr);
    EXPECT_TRUE(insert->UpsertClauses()[1]->Nothing());
    EXPECT_TRUE(insert->ReturningClause()->ReturningTerms()[0]->All());
    // END has a command of its own and is not folded into COMMIT, so it can be printed as it was
    // written.
    EXPECT_EQ(parser->SQLList()[1]->SQLCommand(), TSQLCommand::scEnd);
    auto *attach = static_cast<TAttachStmt *>(parser->SQLList()[2]);
    EXPECT_EQ(attach->DatabaseName(), QStringLiteral("aux"));
    // The blob literal is decoded to its two bytes; the length is passed explicitly so the
    // comparison covers exactly those.
    EXPECT_EQ(attach->EncryptionKey(), QByteArray("\x01\x02", 2));
    auto *pragma = static_cast<TPragmaStmt *>(parser->SQLList()[3]);
    EXPECT_EQ(pragma->DatabaseName(), QStringLiteral("main"));
    EXPECT_EQ(pragma->Value(), QStringLiteral("-2000"));
    auto *analyze = static_cast<TAnalyzeStmt *>(parser->SQLList()[4]);
    // A single name after ANALYZE is stored as the database name, although it may be a table: the
    // text alone does not tell which.
    EXPECT_EQ(analyze->DatabaseName(), QStringLiteral("t"));
    auto *vacuum = static_cast<TVacuumStmt *>(parser->SQLList()[5]);
    EXPECT_EQ(vacuum->SchemaName(), QStringLiteral("main"));
    // Keeps its quotes because the file name is held as expression text. The database name of the
    // ATTACH above is a plain name without them.
    EXPECT_EQ(vacuum->FileName(), QStringLiteral("'copy.db'"));

    // Covers each prefix a parameter can have. A digit is allowed after any of them, so ":1", "$1"
    // and "@1" must come back with their own prefix and not as "?1".
    auto keyParam =
        Parsed(QStringLiteral("ATTACH 'f.db' AS a KEY ?; ATTACH 'f.db' AS b KEY ?12; "
                              "ATTACH 'f.db' AS c KEY :1; ATTACH 'f.db' AS d KEY $1; ATTACH 'f' AS e KEY @1"));
    EXPECT_TRUE(keyParam->Successful()) << keyParam->ListStream().toStdString();
    EXPECT_EQ(keyParam->SQLList().Count(), 5);
    // Reprinting an ATTACH must keep its key parameter: dropped, the database would be attached without a key.
    const char *params[] = {"?", "?12", ":1", "$1", "@1"};
    for (int i = 0; i < 5; ++i) {
        auto *attachKey = static_cast<TAttachStmt *>(keyParam->SQLList()[i]);
        EXPECT_EQ(attachKey->KeyParameter(), QString::fromLatin1(params[i]));
        EXPECT_TRUE(attachKey->Text().endsWith(QStringLiteral(" KEY ") + QString::fromLatin1(params[i])))
            << attachKey->Text().toStdString();
    }
}

// Regression: a string in an expression was read as a quoted name, so a
// constant result column passed for a table column, and texts printed while
// parsing turned strings into names when names were quoted only where needed.
TEST(TSQLiteBaseParser, ReadsStringsInExpressionsAsLiterals)
{
    auto items = Parsed(QStringLiteral("SELECT 'a', 't'.'b', x = 'y' FROM t"));
    const auto &columns = First<TSelectStmt>(*items)->SelectCore()->Columns();
    ASSERT_EQ(columns.size(), 3u);
    // Lists the kinds of the direct items only. Anything that is not a plain token, such as a
    // nested expression, appears as stNone, so a wrong structure fails the comparison.
    auto kinds = [](const TExpr &AExpr) {
        std::vector<TSQLToken> result;
        for (const std::unique_ptr<TSQLBase> &item : AExpr.Items()) {
            const auto *token = dynamic_cast<const TSQLItem *>(item.get());
            result.push_back(token ? token->SQLToken() : TSQLToken::stNone);
        }
        return result;
    };
    EXPECT_EQ(kinds(*columns[0]->Expr()), std::vector<TSQLToken>{TSQLToken::stStringLiteral});
    // Before "." SQLite reads a string as a name.
    EXPECT_EQ(kinds(*columns[1]->Expr()),
              (std::vector<TSQLToken>{TSQLToken::stIdentifier, TSQLToken::stDot, TSQLToken::stIdentifier}));
    // In x = 'y' the right operand is an expression of its own at index 2, behind x and the equals
    // sign, so its kinds are read one level down.
    const TExpr &right = *static_cast<const TExpr *>(columns[2]->Expr()->Items()[2]);
    EXPECT_EQ(kinds(right), std::vector<TSQLToken>{TSQLToken::stStringLiteral});

    // The quoting mode is global and affects texts built during the parse, so it is set around
    // that call. It is restored before the first ASSERT, which could otherwise leave the test with
    // the mode still changed.
    const int saved = IdentifierQuoting();
    SetIdentifierQuoting(2);
    auto parser = Parsed(QStringLiteral("SELECT RAISE(ABORT, 'bad ' || 'row'); ATTACH 'f.db' AS a; "
                                        "VACUUM INTO 'copy.db'; CREATE TABLE t (b AS ('x' || c), d DEFAULT ('y'))"));
    SetIdentifierQuoting(saved);
    ASSERT_TRUE(parser->Successful()) << parser->ListStream().toStdString();
    ASSERT_EQ(parser->SQLList().Count(), 4);
    const TExpr &raiseExpr = *static_cast<TSelectStmt *>(parser->SQLList()[0])->SelectCore()->Columns()[0]->Expr();
    const auto *raise = dynamic_cast<const TRaise *>(raiseExpr.Items()[0]);
    ASSERT_NE(raise, nullptr);
    EXPECT_EQ(raise->ErrorMessage(), QStringLiteral("'bad ' || 'row'"));
    EXPECT_EQ(static_cast<TAttachStmt *>(parser->SQLList()[1])->FileName(), QStringLiteral("'f.db'"));
    EXPECT_EQ(static_cast<TVacuumStmt *>(parser->SQLList()[2])->FileName(), QStringLiteral("'copy.db'"));
    const auto *table = static_cast<TCreateTableStmt *>(parser->SQLList()[3]);
    EXPECT_EQ(table->ColumnDefs()[0]->GeneratedExpr(), QStringLiteral("'x' || c"));
    // A default keeps its outer parentheses, since they separate an expression from a literal. The
    // generated column above is stored without them because its syntax always has them.
    EXPECT_EQ(table->ColumnDefs()[1]->DefaultValue().toString(), QStringLiteral("('y')"));
}

TEST(TSQLiteBaseParser, ParsesLongChainsAndRefusesDeepNesting)
{
    // A flat chain of 50,000 further terms, " OR b LIKE 0", " AND a = 1" and so on. It must not
    // count as nesting: if each term used up a level, the depth limit would refuse it.
    QString chain = QStringLiteral("SELECT 1 WHERE a = 0");
    for (int i = 0; i < 50000; ++i) {
        chain += (i % 2 ? QStringLiteral(" AND a = ") : QStringLiteral(" OR b LIKE ")) + QString::number(i);
    }
    auto longChain = Parsed(chain);
    EXPECT_TRUE(longChain->Successful());

    const QString deep = QStringLiteral("SELECT ") + QString(100000, QLatin1Char('(')) + QStringLiteral("1") +
                         QString(100000, QLatin1Char(')'));
    auto tooDeep = Parsed(deep);
    ASSERT_FALSE(tooDeep->Successful());
    // Giving up at the limit leaves thousands of parentheses unread and open; none of them may add
    // an error of its own.
    EXPECT_EQ(tooDeep->ErrorList().size(), 1);
    EXPECT_EQ(tooDeep->ErrorList().first().Number, TSQLiteBaseParser::TooDeepError);

    // Ten levels below the limit, so the test shows that deep but permitted nesting passes without
    // depending on the exact edge.
    const int fits = TSQLiteBaseParser::MaxNestingDepth - 10;
    auto nested = Parsed(QStringLiteral("SELECT ") + QString(fits, QLatin1Char('(')) + QStringLiteral("1") +
                         QString(fits, QLatin1Char(')')));
    EXPECT_TRUE(nested->Successful());
}

TEST(TSQLiteBaseParser, RefusesDeepNestingOnAWorkerThread)
{
    // Nesting past the limit is an error, not a crash, even on a thread whose
    // stack is a quarter of the usual 8 MiB.
    QString subqueries;
    // Two ways into recursion are tried, subqueries in FROM and parentheses in an expression,
    // because they pass through different rules and may use different amounts of stack per level.
    for (int i = 0; i < 5000; ++i) {
        subqueries += QStringLiteral("SELECT * FROM (");
    }
    subqueries += QStringLiteral("SELECT 1") + QString(5000, QLatin1Char(')'));
    const QString parentheses = QStringLiteral("SELECT ") + QString(5000, QLatin1Char('(')) + QStringLiteral("1") +
                                QString(5000, QLatin1Char(')'));
    // Filled on the worker and compared only after it has finished, so the assertion runs on the
    // test's own thread. A 0 would mean that a text parsed without error.
    std::vector<int> errors;
    ASSERT_TRUE(WorkerStack::Run(WorkerStack::Small, [&] {
        for (const QString &text : {subqueries, parentheses}) {
            auto parser = Parsed(text);
            errors.push_back(parser->ErrorList().isEmpty() ? 0 : parser->ErrorList().first().Number);
        }
    }));
    EXPECT_EQ(errors, (std::vector<int>{TSQLiteBaseParser::TooDeepError, TSQLiteBaseParser::TooDeepError}));
}

TEST(TSQLiteBaseParser, StatementsOutliveTheirParserAndFreeTheirMemoryOnAnyThread)
{
    // Taken before any parse here, so blocks that other code holds do not disturb the comparison
    // at the end.
    const std::int64_t before = TSQLModelArena::BlocksInUse();
    QString script;
    for (int i = 0; i < 400; ++i) {
        script += QStringLiteral("SELECT a, b + %1 FROM t WHERE c IN (1, 2, 'x') ORDER BY a;\n").arg(i);
    }
    std::vector<std::unique_ptr<TSQLStmt>> kept;
    QStringList printed;
    {
        auto parser = Parsed(script);
        ASSERT_TRUE(parser->Successful());
        ASSERT_EQ(parser->SQLList().Count(), 400);
        // From the highest index down, because extracting a statement shifts those behind it:
        // taking 0 first would make 200 point to another statement. The text is printed before the
        // extraction, while the index still names it.
        for (int index : {399, 200, 0}) {
            printed.prepend(parser->SQLList()[index]->Text(Plain()));
            kept.push_back(parser->SQLList().Extract(index));
        }
        // Parsing again frees the rest of the first parse's statements.
        parser->SetSourceStream(QStringLiteral("DELETE FROM t"));
        parser->Execute();
        ASSERT_TRUE(parser->Successful());
    }
    // The statements were appended as 399, 200, 0 while their texts were prepended, giving 0, 200,
    // 399. Reversing brings both into the same order, so entry 1 is the statement with "b + 200".
    std::reverse(kept.begin(), kept.end());
    QStringList survivors;
    for (const auto &statement : kept) {
        // By now the parser is gone and had parsed another text before that, so printing shows
        // that a statement keeps its own memory alive.
        survivors.append(statement->Text(Plain()));
    }
    EXPECT_EQ(survivors, printed);
    EXPECT_TRUE(printed[1].contains(QStringLiteral("b + 200"))) << printed[1].toStdString();
    // The last holder may be another thread; then every block is back on the heap.
    std::thread([&kept] { kept.clear(); }).join();
    EXPECT_EQ(TSQLModelArena::BlocksInUse(), before);
}

TEST(TSQLiteBaseParser, EndsOnAnyMutationOfValidStatements)
{
    // Valid statements with tokens dropped, doubled or swapped: every parse
    // ends, a failed one has its listing, and whatever parses prints back to a
    // text that parses to the same print.
    const char *const seeds[] = {
        "SELECT DISTINCT a, t.*, count(*) OVER (PARTITION BY b ORDER BY c ROWS 1 PRECEDING) FROM t1 LEFT JOIN t2 "
        "USING (id) WHERE b BETWEEN 1 AND 2 AND c LIKE 'x' ESCAPE '!' GROUP BY a HAVING a > 1 ORDER BY a DESC LIMIT 1",
        "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5) SELECT CASE WHEN n THEN "
        "CAST(n AS TEXT) ELSE 'x' END FROM c, (SELECT 1) s, json_each('[]') e",
        "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT NOT NULL DEFAULT 'x' COLLATE nocase "
        "REFERENCES p (id) ON DELETE CASCADE, b AS (a || 'y') STORED, UNIQUE (a, b), CHECK (id > 0)) STRICT",
        "CREATE TRIGGER tr AFTER UPDATE OF a ON t FOR EACH ROW WHEN new.a > 0 BEGIN INSERT INTO u VALUES (1) "
        "ON CONFLICT (a) DO UPDATE SET b = excluded.b; DELETE FROM u WHERE a IN (SELECT 1); END",
        "UPDATE OR IGNORE t SET (a, b) = (1, 2), c = ? FROM u WHERE t.id = u.id RETURNING a AS x",
        "CREATE VIRTUAL TABLE v USING fts5(a, b, tokenize = 'porter'); ALTER TABLE t RENAME COLUMN a TO b; "
        "PRAGMA main.cache_size = -2000; ATTACH 'f' AS a; CREATE INDEX i ON t (a COLLATE nocase, lower(b)) WHERE a",
    };
    // A fixed start value makes every run try the same mutations, so a failure can be repeated.
    // The arithmetic wraps at 32 bits, which is well defined for unsigned values. The low bits of
    // such a generator repeat after few steps, so eight of them are dropped.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int parsed = 0;
    int failed = 0;
    for (const char *text : seeds) {
        TSQLiteBaseParser tokenizer;
        TSQLiteBaseParserScanner &scanner = *tokenizer.GetScanner();
        // Splitting with the scanner instead of at spaces makes punctuation movable: "t.*," gives
        // four tokens, while a string stays whole.
        scanner.Reset(QString::fromUtf8(text));
        QStringList tokens;
        for (;;) {
            TSymbolPosition symbol;
            if (scanner.Get(symbol) == syEOF) {
                break;
            }
            tokens.append(scanner.TokenText(symbol).toString());
        }
        for (int round = 0; round < 500; ++round) {
            QStringList words = tokens;
            // One to three changes keep the text close to valid SQL, so that some of the results
            // still parse. Every seed has far more than three tokens, so removals cannot empty the
            // list and the remainder below never divides by zero.
            const int mutations = 1 + int(next() % 3);
            for (int m = 0; m < mutations; ++m) {
                const int at = int(next() % words.size());
                switch (next() % 3) {
                case 0:
                    words.removeAt(at);
                    break;
                case 1:
                    words.insert(at, words[at]);
                    break;
                default:
                    // Both positions may be equal, which leaves the text as it was; such a round
                    // simply tests a valid statement.
                    words.swapItemsAt(at, int(next() % words.size()));
                    break;
                }
            }
            // The spaces keep neighbouring tokens from running together into a different one, such
            // as two names becoming a single name.
            const QString sql = words.join(QLatin1Char(' '));
            auto parser = Parsed(sql);
            if (parser->Successful()) {
                ++parsed;
                const QString printed = Printed(*parser);
                auto again = Parsed(printed);
                EXPECT_TRUE(again->Successful()) << sql.toStdString() << " -> " << printed.toStdString();
                EXPECT_EQ(Printed(*again).toStdString(), printed.toStdString()) << sql.toStdString();
            } else {
                ++failed;
                EXPECT_FALSE(parser->ListStream().isEmpty());
            }
        }
    }
    // Six seeds with 500 rounds each make 3000 parses. Requiring more than 100 of either outcome
    // ensures that both branches above were really tested.
    EXPECT_GT(parsed, 100);
    EXPECT_GT(failed, 100);
}
