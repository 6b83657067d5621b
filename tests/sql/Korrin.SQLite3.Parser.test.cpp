// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/FilterTranslation.h"

#include "sql/Korrin.SQLite3.Extensions.h"
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"

#include <QSet>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Joins the lines with CR LF, the line end of the formatted scripts. Nothing follows the last
// line, so a text that ends in a line break needs a closing empty string: {"BEGIN;", "", ""} gives
// "BEGIN;", a line end and then one blank line.
QString Lines(std::initializer_list<const char *> ALines)
{
    QStringList lines;
    for (const char *line : ALines) {
        lines.append(QString::fromUtf8(line));
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Builds a new parser on each call and so goes past the shared cache. A failed parse is not
// reported here; the caller has to ask Successful().
std::unique_ptr<TSQLiteParser> Parse(const QString &ASQL)
{
    auto parser = std::make_unique<TSQLiteParser>();
    parser->SetSQL(ASQL);
    return parser;
}

// Empties the parser cache around a test that counts its slots.
class TParserCacheTest : public ::testing::Test {
protected:
    // The cache belongs to the class and not to an instance, so parsers left by an earlier test
    // would change the counts. It is emptied afterwards as well, so nothing is carried over to the
    // next test.
    void SetUp() override { TSQLiteParser::FreeParserCache(); }
    void TearDown() override { TSQLiteParser::FreeParserCache(); }
};

} // namespace

// ---------------------------------------------------------------------------
// Parsing and the facade's state

TEST(TSQLiteParser, NewParserIsEmptyAndTheSameTextParsesOnce)
{
    TSQLiteParser parser;
    EXPECT_TRUE(parser.Successful());
    EXPECT_EQ(parser.SQLList().Count(), 0);
    // A null text counts as parsed successfully and leaves no tokens, the same state as in a new
    // parser.
    parser.SetSQL(QString());
    EXPECT_TRUE(parser.Successful());
    EXPECT_TRUE(parser.Tokens().empty());

    parser.SetSQL(QStringLiteral("SELECT a FROM t"));
    // This raw pointer goes into the parser's own list. The same address after the second SetSQL
    // shows that an identical text did not build a new statement.
    const TSQLStmt *first = parser.SQLList()[0];
    parser.SetSQL(QStringLiteral("SELECT a FROM t"));
    EXPECT_EQ(parser.SQLList()[0], first);
    // A change of letter case alone makes it a different text, which is parsed again. The pointer
    // taken above must not be used after this line.
    parser.SetSQL(QStringLiteral("select a from t"));
    EXPECT_EQ(parser.TokenString(parser.Tokens()[0]), QStringLiteral("select"));
}

TEST(TSQLiteParser, RecordsEveryFetchedTerminalOnce)
{
    // The comment and the blanks give no tokens but still count in the positions: the comma stands
    // at 10, "-- note" fills 12 to 18, the line feed is 19 and a blank 20, so ?1 starts at 21.
    auto parser = Parse(QStringLiteral("SELECT a.b, -- note\n ?1 FROM t"));
    ASSERT_TRUE(parser->Successful());
    QStringList seen;
    for (const TTokenInfo &token : parser->Tokens()) {
        // Each token is written as symbol:text@position+length, so one string comparison checks
        // number, order, text and place of the tokens together.
        seen.append(QStringLiteral("%1:%2@%3+%4")
                        .arg(token.InputSymbol)
                        .arg(parser->TokenString(token))
                        .arg(token.Position)
                        .arg(token.Len));
    }
    EXPECT_EQ(seen.join(u' '),
              QStringLiteral("133:SELECT@0+6 1:a@7+1 13:.@8+1 1:b@9+1 66:,@10+1 6:?1@21+2 89:FROM@24+4 "
                             "1:t@29+1"));
    EXPECT_EQ(parser->TokenName(parser->Tokens()[0]), QStringLiteral("SELECT"));
    auto lower = Parse(QStringLiteral("select x, 'é'"));
    // Token 1 is the x after "select"; token 3 is the string literal after the comma. TokenName
    // answers the text in upper case, unlike TokenString, which keeps the spelling.
    EXPECT_EQ(lower->TokenName(lower->Tokens()[1]), QStringLiteral("X"));
    EXPECT_EQ(lower->TokenName(lower->Tokens()[3]), QStringLiteral("'é'")) << "only a to z fold";
}

TEST(TSQLiteParser, CommandsAndNamesOfTheFirstStatement)
{
    struct Case {
        const char *SQL;
        TSQLCommand Command;
        TSQLCommand Main;
        bool Select;
        bool Rollback;
        const char *Savepoint;
        const char *Database;
    };
    // The command and the main command differ only for WITH, where the main one is the statement
    // behind the common table expressions. EXPLAIN is not looked through: its main command stays
    // scExplain, so it does not count as a select. A savepoint name keeps its quotes, and a plain
    // ROLLBACK has no name. Blank and empty texts answer scUnknown and empty names.
    const Case cases[] = {
        {"SELECT 1", TSQLCommand::scSelect, TSQLCommand::scSelect, true, false, "", ""},
        {"WITH c AS (SELECT 1) SELECT * FROM c", TSQLCommand::scWith, TSQLCommand::scSelect, true, false, "", ""},
        {"WITH c AS (SELECT 1) DELETE FROM t", TSQLCommand::scWith, TSQLCommand::scDelete, false, false, "", ""},
        {"ROLLBACK TO SAVEPOINT sp1", TSQLCommand::scRollback, TSQLCommand::scRollback, false, true, "sp1", ""},
        {"ROLLBACK", TSQLCommand::scRollback, TSQLCommand::scRollback, false, true, "", ""},
        {"RELEASE sp2", TSQLCommand::scRelease, TSQLCommand::scRelease, false, false, "sp2", ""},
        {"SAVEPOINT \"tessaly_x\"", TSQLCommand::scSavepoint, TSQLCommand::scSavepoint, false, false, "\"tessaly_x\"",
         ""},
        {"ATTACH 'f.db' AS aux", TSQLCommand::scAttach, TSQLCommand::scAttach, false, false, "", "aux"},
        {"DETACH DATABASE aux", TSQLCommand::scDetach, TSQLCommand::scDetach, false, false, "", "aux"},
        {"EXPLAIN QUERY PLAN SELECT 1", TSQLCommand::scExplain, TSQLCommand::scExplain, false, false, "", ""},
        {"ALTER TABLE t ADD COLUMN c", TSQLCommand::scAlterTable, TSQLCommand::scAlterTable, false, false, "", ""},
        {"   ", TSQLCommand::scUnknown, TSQLCommand::scUnknown, false, false, "", ""},
        {"", TSQLCommand::scUnknown, TSQLCommand::scUnknown, false, false, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parse(QString::fromUtf8(c.SQL));
        // Both ways of asking for the command have to agree in each case.
        EXPECT_EQ(parser->GetSQLCommand(), c.Command);
        EXPECT_EQ(parser->SQLCommand(), c.Command);
        EXPECT_EQ(parser->MainSQLCommand(), c.Main);
        EXPECT_EQ(parser->IsSelectSQL(), c.Select);
        EXPECT_EQ(parser->IsRollbackSQL(), c.Rollback);
        // The expected answer follows from the command column, so the table needs no extra flags
        // for EXPLAIN and ALTER.
        EXPECT_EQ(parser->IsExplainSQL(), c.Command == TSQLCommand::scExplain);
        EXPECT_EQ(parser->IsAlterSQL(), c.Command == TSQLCommand::scAlterTable);
        EXPECT_EQ(parser->GetSavepointName(), QString::fromUtf8(c.Savepoint));
        EXPECT_EQ(parser->GetDatabaseName(), QString::fromUtf8(c.Database));
    }
}

TEST(TSQLiteParser, AttachKeyAndTableFlags)
{
    // A doubled quote in a key literal once stayed doubled in the key bytes.
    auto attach = Parse(QStringLiteral("ATTACH DATABASE 'f.db' AS aux KEY 'it''s'"));
    // The name after AS is answered, not the file, and the key is a separate answer.
    EXPECT_EQ(attach->GetDatabaseName(), QStringLiteral("aux"));
    EXPECT_EQ(attach->GetEncryptionKey(), QByteArray("it's"));
    // A key written as a blob literal is decoded from its hex digits, so x'0102ff' gives three
    // bytes and not six characters.
    EXPECT_EQ(Parse(QStringLiteral("ATTACH 'f.db' AS aux KEY x'0102ff'"))->GetEncryptionKey(),
              QByteArray::fromHex("0102ff"));
    EXPECT_TRUE(Parse(QStringLiteral("DETACH aux"))->GetEncryptionKey().isEmpty());

    // Both table options stand in one comma-separated list behind the closing parenthesis, and
    // each has to be recognized beside the other.
    auto table = Parse(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY) WITHOUT ROWID, STRICT"));
    EXPECT_TRUE(table->IsWithoutRowID());
    EXPECT_TRUE(table->IsStrict());
    auto plain = Parse(QStringLiteral("CREATE TABLE t (id)"));
    EXPECT_FALSE(plain->IsWithoutRowID());
    EXPECT_FALSE(plain->IsStrict());
}

// A text that fails is put through PreprocessSQL and parsed once more. When that fails too, the
// tokens, their positions and the error listing belong to the re-spaced text, while SQL() still
// answers what the caller gave.
TEST(TSQLiteParser, FailedTextIsParsedAgainRespacedAndTokensReferToThatForm)
{
    const QString sql = QStringLiteral("SELECT  a  FROM  FROM /* x */ t");
    auto parser = Parse(sql);
    EXPECT_FALSE(parser->Successful());
    EXPECT_EQ(parser->SQL(), sql);
    EXPECT_EQ(parser->PreprocessedSQL(), PreprocessSQL(sql));
    // Guards the test itself: if re-spacing left this text unchanged, the checks below could not
    // tell the two forms apart.
    EXPECT_NE(parser->PreprocessedSQL(), sql);
    for (const TTokenInfo &token : parser->Tokens()) {
        // Positions are into the re-spaced text the grammar read, not into SQL.
        EXPECT_LE(token.Position + token.Len, parser->PreprocessedSQL().size());
        EXPECT_FALSE(parser->TokenString(token).trimmed().isEmpty());
    }
    EXPECT_TRUE(parser->ErrorMessage().contains(parser->PreprocessedSQL()));

    // The first parse succeeds here, so the double blanks and the closing comment stay in
    // PreprocessedSQL.
    auto good = Parse(QStringLiteral("SELECT  a  FROM t -- done"));
    EXPECT_TRUE(good->Successful());
    EXPECT_EQ(good->PreprocessedSQL(), good->SQL());
}

// Regression: the re-spaced retry parsed malformed tokens as other statements:
// x'abc' became the column x with the alias 'abc', 123abc the number 123 with
// the alias abc, and 0X0PRIMARY a default 0X0 followed by PRIMARY KEY.
TEST(TSQLiteParser, RetryNeverAcceptsAMalformedToken)
{
    // Each text holds a token that breaks the lexical rules. For example, x'abc' has an odd number
    // of hex digits, and [a]]b] ends its name at the first closing bracket, which leaves a stray
    // one behind.
    for (const char *text : {"SELECT x'abc'", "SELECT 123abc", "CREATE TABLE t (c INT DEFAULT 0X0PRIMARY KEY)",
                             "SELECT  [a]]b]  FROM t", "SELECT 1e5e5"}) {
        SCOPED_TRACE(text);
        auto parser = Parse(QString::fromUtf8(text));
        EXPECT_FALSE(parser->Successful());
        // Equal texts show that the re-spaced form was not taken over. The error therefore refers
        // to the text as the caller wrote it.
        EXPECT_EQ(parser->PreprocessedSQL(), parser->SQL());
        EXPECT_FALSE(parser->ErrorMessage().isEmpty());
    }
}

// The first statement is complete before the second one fails, so it stays in the list and still
// answers for the command. ErrorMessage is a listing with a marker line that starts with five
// asterisks, and it closes with the number of errors.
TEST(TSQLiteParser, FailedParseKeepsCompletedStatementsAndTheListing)
{
    auto parser = Parse(QStringLiteral("SELECT 1; SELECT FROM"));
    EXPECT_FALSE(parser->Successful());
    EXPECT_GE(parser->SQLList().Count(), 1);
    EXPECT_TRUE(parser->ErrorMessage().contains(QStringLiteral("*****  ")));
    EXPECT_TRUE(parser->ErrorMessage().endsWith(QStringLiteral("    1 error")));
    EXPECT_EQ(parser->GetSQLCommand(), TSQLCommand::scSelect);
}

TEST(TSQLiteParser, FriendlyErrorShowsAtMostFifteenLinesEndingWithTheMarker)
{
    // The helper parser reports on the text as given (no re-spaced retry).
    QStringList script;
    for (int i = 1; i <= 40; ++i) {
        script.append(i == 30 ? QStringLiteral("SELECT FROM;") : QStringLiteral("SELECT %1;").arg(i));
    }
    TSQLiteHelperParser parser;
    parser.SetSQL(script.join(u'\n'));
    const QStringList lines = parser.FriendlyErrorMessage().split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16); // 15 lines, each ended by CR LF
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("   17  ")));
    EXPECT_TRUE(lines[13].startsWith(QStringLiteral("   30  SELECT FROM")));
    // The caret stands under the F of FROM. The line number and its blanks take 7 columns and
    // "SELECT " takes 7 more, so the caret is at offset 14: five asterisks and nine blanks.
    EXPECT_TRUE(lines[14].startsWith(QStringLiteral("*****         ^ ")));

    script[29] = QStringLiteral("SELECT 30;");
    script[2] = QStringLiteral("SELECT FROM;");
    parser.SetSQL(script.join(u'\n'));
    const QStringList early = parser.FriendlyErrorMessage().split(QStringLiteral("\r\n"));
    ASSERT_EQ(early.size(), 5);
    EXPECT_TRUE(early[0].startsWith(QStringLiteral("    1  ")));
    EXPECT_TRUE(early[3].startsWith(QStringLiteral("*****")));

    // A listing without a marker line has no error to show, so the answer is empty.
    EXPECT_TRUE(ParserErrors::FriendlyErrorText(QStringLiteral("    1  SELECT 1")).isEmpty());
}

// ---------------------------------------------------------------------------
// Cache

TEST_F(TParserCacheTest, KeyIsTheTrimmedCaseSensitiveText)
{
    TSQLiteParserRef a = TSQLiteParser::GetParser(QStringLiteral("select 1"));
    // Blanks, tabs and line ends around the text are cut off before the lookup. The references
    // compare equal only when they refer to the same parser.
    EXPECT_EQ(TSQLiteParser::GetParser(QStringLiteral("  select 1 \r\n\t")), a);
    // The two spellings have different token texts, so they may not share one parser.
    EXPECT_NE(TSQLiteParser::GetParser(QStringLiteral("SELECT 1")), a);
    // The lookup with extra blanks was a hit and did not change the text of the parser it found.
    EXPECT_EQ(a->SQL(), QStringLiteral("select 1"));
    // Three texts were asked for, but two of them are one key.
    EXPECT_EQ(TSQLiteParser::CachedParserCount(), 2);
}

// A full cache gives up its slots in turn, beginning with slot 1 and not slot 0. The order of the
// lookups below matters: a hit leaves the slots alone, while a miss takes the next one.
TEST_F(TParserCacheTest, SixtyFifthTextReusesSlotOneAndHoldersKeepTheirAnswers)
{
    std::vector<TSQLiteParserRef> held;
    // Fills every slot. Holding each reference keeps a parser alive even after its slot has been
    // given to another text.
    for (int i = 0; i < TSQLiteParser::MaxCachedParsers; ++i) {
        held.push_back(TSQLiteParser::GetParser(QStringLiteral("SELECT %1 FROM t%1").arg(i)));
    }
    EXPECT_EQ(TSQLiteParser::CachedParserCount(), 64);
    TSQLiteParserRef extra = TSQLiteParser::GetParser(QStringLiteral("SELECT x FROM t64"));
    EXPECT_EQ(TSQLiteParser::CachedParserCount(), 64);
    // These three lookups are hits: slot 0 was passed over, slot 2 has not been reached yet, and
    // the 65th text is stored.
    EXPECT_EQ(TSQLiteParser::GetParser(QStringLiteral("SELECT 0 FROM t0")), held[0]);
    EXPECT_EQ(TSQLiteParser::GetParser(QStringLiteral("SELECT 2 FROM t2")), held[2]);
    EXPECT_EQ(TSQLiteParser::GetParser(QStringLiteral("SELECT x FROM t64")), extra);
    // Slot 1 went to the 65th text; its old parser still answers for its own text.
    EXPECT_EQ(held[1]->SQL(), QStringLiteral("SELECT 1 FROM t1"));
    EXPECT_EQ(held[1]->GetFirstTableName(), QStringLiteral("t1"));
    // The text is no longer cached, so it gets a new parser. The comparison is meaningful because
    // held[1] still exists, so the new parser cannot have its address.
    EXPECT_NE(TSQLiteParser::GetParser(QStringLiteral("SELECT 1 FROM t1")), held[1]);
    // That lookup took slot 2 in turn.
    EXPECT_NE(TSQLiteParser::GetParser(QStringLiteral("SELECT 2 FROM t2")), held[2]);
}

// A parse costs tens of bytes per character: a dozen INSERTs of a megabyte
// each must not stay in memory, and long texts share a bounded budget.
TEST_F(TParserCacheTest, KeepsNoLongTextAndBoundsTheTextItHolds)
{
    // Adds rows until the text has at least ASize characters. The table number makes each text
    // different, so no call can be answered from an earlier one.
    auto insert = [](int ATable, qsizetype ASize) {
        QString text = QStringLiteral("INSERT INTO t%1 (a, b) VALUES (0, 'x')").arg(ATable);
        while (text.size() < ASize) {
            text += QStringLiteral(", (1, 'some text')");
        }
        return text;
    };
    for (int i = 0; i < 3; ++i) {
        // A text one character over the limit or longer is still parsed and handed out. It is only
        // left out of the cache, so the returned reference is what keeps it alive.
        const TSQLiteParserRef parser = TSQLiteParser::GetParser(insert(i, TSQLiteParser::MaxCachedTextChars + 1));
        EXPECT_TRUE(parser->Successful());
        EXPECT_EQ(parser->MainSQLCommand(), TSQLCommand::scInsert);
    }
    EXPECT_EQ(TSQLiteParser::CachedParserCount(), 0);
    EXPECT_EQ(TSQLiteParser::CachedParserChars(), 0);

    const TSQLiteParserRef small = TSQLiteParser::GetParser(QStringLiteral("SELECT a FROM small"));
    std::vector<TSQLiteParserRef> held;
    // Each text is within the limit for a single text, but the twelve together exceed the total
    // budget, so older slots have to be emptied on the way.
    for (int i = 0; i < 12; ++i) {
        held.push_back(TSQLiteParser::GetParser(insert(i, TSQLiteParser::MaxCachedTextChars / 2)));
        // Checked after each lookup, because the budget has to hold at every step and not just at
        // the end.
        EXPECT_LE(TSQLiteParser::CachedParserChars(), TSQLiteParser::MaxCachedParserChars);
    }
    // Thirteen short enough texts were asked for, the small one included, yet fewer than twelve
    // remain.
    EXPECT_LT(TSQLiteParser::CachedParserCount(), 12);
    // The newest is found again; a holder of an emptied slot keeps its answers.
    EXPECT_EQ(TSQLiteParser::GetParser(held.back()->SQL()), held.back());
    EXPECT_TRUE(held.front()->SQL().startsWith(QStringLiteral("INSERT INTO t0 ")));
    EXPECT_EQ(held.front()->MainSQLCommand(), TSQLCommand::scInsert);
    // The small text was asked for before the long ones; its parser answers whether or not its
    // slot was emptied.
    EXPECT_EQ(small->GetFirstTableName(), QStringLiteral("small"));
}

TEST_F(TParserCacheTest, ThreadsShareTheCacheSafely)
{
    // The threads only count wrong answers. The counter is atomic because they all write to it,
    // and the main thread checks it after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The counter can be captured by reference, since the threads are joined before it
        // goes out of scope.
        threads.emplace_back([t, &wrong]() {
            for (int i = 0; i < 200; ++i) {
                // 7 and 100 have no common factor, so the 200 rounds of a thread visit each of the
                // 100 texts twice. Thread 3 starts with 3, 10 and 17; the other threads start
                // elsewhere and meet at the same texts at different times.
                const int n = (i * 7 + t) % 100; // more texts than slots: slots are reused under load
                TSQLiteParserRef parser = TSQLiteParser::GetParser(QStringLiteral("SELECT c FROM tab%1").arg(n));
                // Both questions go to a parser that other threads may be asking at the same
                // moment. The table name also shows whether the cache handed out the parser of
                // another text.
                if (parser->GetFirstTableName() != QStringLiteral("tab%1").arg(n) || !parser->IsSimpleSelect()) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // 100 different texts went through the cache, more than enough to fill all its slots.
    EXPECT_EQ(TSQLiteParser::CachedParserCount(), 64);
}

// ---------------------------------------------------------------------------
// Routines

TEST(ParseSingleSQLStatement, AnswersExactlyOneStatement)
{
    QString error;
    std::unique_ptr<TSQLStmt> one = ParseSingleSQLStatement(QStringLiteral("DELETE FROM t"), error);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->SQLCommand(), TSQLCommand::scDelete);
    EXPECT_TRUE(error.isEmpty());

    // Two statements parse without error but are not a single one: the result is null and the
    // error stays empty. That is how a caller tells this case from a syntax error, which fills the
    // error.
    EXPECT_FALSE(ParseSingleSQLStatement(QStringLiteral("SELECT 1; SELECT 2"), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(ParseSingleSQLStatement(QStringLiteral("SELECT FROM"), error));
    EXPECT_TRUE(error.contains(QStringLiteral("*****")));
    // This variant answers null as well, but offers no error text.
    EXPECT_FALSE(TryParseSQLStatement(QStringLiteral("SELECT FROM")));

    try {
        ParseSQLStatement(QStringLiteral("SELECT 1; SELECT 2"));
        FAIL() << "no exception";
    } catch (const ECustomException &e) {
        // The parse itself succeeded, so there is no error text to put behind the fixed beginning
        // of the message.
        EXPECT_EQ(e.Message(), QStringLiteral("Parsing unsuccessful: "));
    }
    EXPECT_THROW(ParseSQLStatement(QStringLiteral("SELECT FROM")), ECustomException);
}

TEST(FormatSQLScript, PrintsEveryStatementWithItsSeparator)
{
    // The format settings are shared by the whole process, so the test sets those it relies on.
    // The expected texts below show upper-case keywords, names in square brackets and steps of two
    // blanks.
    SetKeywordCase(0);
    SetIdentifierQuoting(0);
    SetIndentWidth(2);
    // The last statement gets a semicolon and a blank line too, although the input had neither.
    // The columns stand one to a line, aligned behind the width of "SELECT ".
    EXPECT_EQ(FormatSQLScript(QStringLiteral("select a,b from t where a=1; delete from t")),
              Lines({"SELECT ", "       [a], ", "       [b]", "FROM   [t]", "WHERE  [a] = 1;", "", "DELETE FROM",
                     "  [t];", "", ""}));
    // Keywords change to upper case, but the type name "integer" keeps its spelling, and [my name]
    // is not quoted a second time.
    EXPECT_EQ(FormatSQLScript(QStringLiteral("create table t(id integer primary key, [my name] text not null);"
                                             "insert into t values(1,'x')")),
              Lines({"CREATE TABLE [t](", "  [id] integer PRIMARY KEY, ", "  [my name] text NOT NULL);", "",
                     "INSERT INTO [t]", "  VALUES (1, 'x');", "", ""}));
    EXPECT_EQ(FormatSQLScript(QStringLiteral("with c as (select 1) select * from c order by 1")),
              Lines({"WITH", "  [c] AS(", "    SELECT 1", "  )", "SELECT *", "FROM   [c]", "ORDER  BY 1;", "", ""}));
    EXPECT_EQ(FormatSQLScript(QStringLiteral("begin")), Lines({"BEGIN;", "", ""}));
    // The formatted script replaces the user's and runs later: its keys must survive.
    EXPECT_EQ(FormatSQLScript(QStringLiteral("attach 'f.db' as a key 'k1'; pragma key = 'k2'; "
                                             "vacuum into 'file:c.db?key=k3'")),
              Lines({"ATTACH 'f.db' AS [a] KEY x'6B31';", "", "PRAGMA key = 'k2';", "",
                     "VACUUM INTO 'file:c.db?key=k3';", "", ""}));
    // Regression: an empty key was left out, so the file was attached with the main database's key.
    for (const char *empty : {"attach 'f.db' as a key ''", "attach 'f.db' as a key x''"}) {
        // Both spellings of the empty key print as KEY ''. A key with content is written as a blob
        // instead: 'k1' above became x'6B31', 6B for k and 31 for 1.
        EXPECT_EQ(FormatSQLScript(QString::fromLatin1(empty)), Lines({"ATTACH 'f.db' AS [a] KEY '';", "", ""}));
    }
    // An empty text formats to an empty text, while a text with only a comment holds no statement
    // and is refused with an exception.
    EXPECT_EQ(FormatSQLScript(QString()), QString());
    EXPECT_THROW(FormatSQLScript(QStringLiteral("  -- nothing\n")), ECustomException);
    try {
        FormatSQLScript(QStringLiteral("select from"));
        FAIL() << "no exception";
    } catch (const ECustomException &e) {
        // The message is the friendly listing, which begins with the numbered source line in the
        // user's own spelling.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("    1  select from")));
    }
}

// Only the very last character is looked at and nothing is trimmed. "SELECT 1; " ends in a blank
// and so gets a second semicolon, and an empty text becomes a lone one.
TEST(EnsureTrailingSemicolon, AppendsUnlessTheLastCharacterIsOne)
{
    EXPECT_EQ(EnsureTrailingSemicolon(QStringLiteral("SELECT 1")), QStringLiteral("SELECT 1;"));
    EXPECT_EQ(EnsureTrailingSemicolon(QStringLiteral("SELECT 1;")), QStringLiteral("SELECT 1;"));
    EXPECT_EQ(EnsureTrailingSemicolon(QStringLiteral("SELECT 1; ")), QStringLiteral("SELECT 1; ;"));
    EXPECT_EQ(EnsureTrailingSemicolon(QString()), QStringLiteral(";"));
}

// ---------------------------------------------------------------------------
// Helper parser and expression text

namespace {

// Installs the helper parser for one test; the model's own tests run without it.
class TWithHelperParser : public ::testing::Test {
protected:
    // The helper parser is a hook for the whole process, so it has to be in place before the test
    // sets any text.
    void SetUp() override { InstallHelperParser(); }
    void TearDown() override { SetModelSQLParser(nullptr); }
};

} // namespace

TEST(ParseStatementWithHelper, OneStatementOrTheFriendlyError)
{
    QString error;
    std::unique_ptr<TSQLStmt> statement = ParseStatementWithHelper(QStringLiteral("UPDATE t SET a = 1"), error);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->SQLCommand(), TSQLCommand::scUpdate);
    EXPECT_TRUE(error.isEmpty());
    // As with ParseSingleSQLStatement, more than one statement gives null and an empty error.
    EXPECT_FALSE(ParseStatementWithHelper(QStringLiteral("SELECT 1; SELECT 2"), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(ParseStatementWithHelper(QStringLiteral("SELECT 1 +"), error));
    // The text stops where an operand has to follow. The listing shows the one source line and
    // then the marker, each ended by CR LF.
    EXPECT_TRUE(error.startsWith(QStringLiteral("    1  SELECT 1 +\r\n*****")));
    EXPECT_TRUE(error.endsWith(QStringLiteral("\r\n")));
}

TEST_F(TWithHelperParser, ExpressionTextParsesOnlyWhenWhollyAnExpression)
{
    struct Case {
        const char *Text;
        bool Parsed;
        const char *Printed;
    };
    const Case cases[] = {
        {"a = 1", true, "[a] = 1"},
        {"  x  IN (1,2) ", true, "[x] IN (1, 2)"},
        // Each of these parses as more than the expression: taking its column
        // would silently drop the rest.
        {"a = 1 LIMIT 5", false, "a = 1 LIMIT 5"},
        {"a = 1 ORDER BY b", false, "a = 1 ORDER BY b"},
        {"a FROM t", false, "a FROM t"},
        {"a AS b", false, "a AS b"},
        {"a b", false, "a b"},
        {"DISTINCT a", false, "DISTINCT a"},
        {"1 UNION SELECT 2", false, "1 UNION SELECT 2"},
        {"a, b", false, "a, b"},
        {"a; DROP TABLE t", false, "a; DROP TABLE t"},
        {"a =", false, "a ="},
    };
    // The expected texts of the parsed cases have their names in square brackets.
    SetIdentifierQuoting(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Text);
        TExpr expr;
        expr.SetText(QString::fromUtf8(c.Text));
        // Exactly one side is filled: a parsed text is kept as items and the raw text is empty,
        // while a refused text is kept raw and there are no items.
        EXPECT_EQ(expr.RawText().isEmpty(), c.Parsed);
        EXPECT_EQ(expr.Items().IsEmpty(), !c.Parsed);
        // Parsed text is printed anew from its items, so "  x  IN (1,2) " comes back as "[x] IN
        // (1, 2)". Refused text comes back exactly as it was given.
        EXPECT_EQ(expr.Text(), QString::fromUtf8(c.Printed));
    }
    TExpr empty;
    // Blanks alone are neither an expression nor a refused text, so both sides stay empty.
    empty.SetText(QStringLiteral("   "));
    EXPECT_TRUE(empty.Items().IsEmpty());
    EXPECT_TRUE(empty.RawText().isEmpty());
}

TEST_F(TWithHelperParser, TriggerBodiesParseIntoStatements)
{
    TCreateTriggerStmt trigger;
    trigger.SetTriggerBody(QStringLiteral("DELETE FROM log; INSERT INTO log VALUES (1);"));
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.Statements().Count(), 2);
    // The same trigger is given a new body, so its answer has to follow the latest text and not
    // the two statements parsed before.
    trigger.SetTriggerBody(QStringLiteral("DELETE FROM;"));
    EXPECT_FALSE(trigger.HasValidBody());
}

// ---------------------------------------------------------------------------
// Questions about a parsed text

TEST(TSQLiteParser, TableNamesOfQueriesAtAnyDepth)
{
    struct Case {
        const char *SQL;
        const char *Tables;
    };
    // Names come in the order of the text, with a schema in front where one was written. In the
    // recursive case the plain r is the name that WITH defines, but main.r names a real table. A
    // function used as a table gives no name, and neither does an INSERT, even one that reads from
    // a SELECT. The text that breaks off after WHERE still answers the table seen before the
    // error.
    const Case cases[] = {
        {"SELECT * FROM t1 JOIN t2 ON t1.a = t2.a", "t1 t2"},
        {"SELECT * FROM (t1 JOIN t2)", "t1 t2"},
        {"SELECT * FROM (SELECT * FROM t3) s", "t3"},
        {"SELECT * FROM main.t, [my table] AS m, \"aux\".u", "main.t [my table] aux.u"},
        {"SELECT a FROM t WHERE x IN (SELECT y FROM t4)", "t t4"},
        // Sub-selects inside function calls, deeper expressions, columns and ON.
        {"SELECT a FROM t WHERE coalesce((SELECT y FROM t5), 0) > 1", "t t5"},
        {"SELECT (SELECT max(b) FROM t6) FROM t WHERE NOT EXISTS (SELECT 1 FROM t7 WHERE z IN (SELECT z FROM t8))",
         "t6 t t7 t8"},
        {"SELECT 1 FROM a JOIN b ON b.id IN (SELECT id FROM c)", "a b c"},
        {"SELECT a FROM t1 UNION SELECT a FROM t2 ORDER BY 1", "t1 t2"},
        // The queries of a WITH clause count; the names it defines are not tables.
        {"WITH c AS (SELECT * FROM base) SELECT * FROM c JOIN other", "base other"},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r, main.r", "main.r"},
        {"SELECT * FROM t; SELECT * FROM u", "t u"},
        {"SELECT * FROM json_each('[1]')", ""},
        {"INSERT INTO t SELECT * FROM u", ""},
        {"SELECT * FROM t WHERE", "t"},
        {"   ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parse(QString::fromUtf8(c.SQL));
        // The list starts with one entry because GetTableNames appends and does not clear.
        // Comparing from position 1 leaves that entry out.
        QStringList names{QStringLiteral("kept")};
        parser->GetTableNames(names);
        EXPECT_EQ(names.mid(1).join(u' '), QString::fromUtf8(c.Tables));
        EXPECT_EQ(parser->GetTableCount(), names.size() - 1);
        // value(1) answers an empty string when no table was found, which is also what
        // GetFirstTableName has to answer then.
        EXPECT_EQ(parser->GetFirstTableName(), names.value(1));
    }
}

// The names are read before and after printing, and the printed texts are thrown away. Equal lists
// show that the answer comes from the parsed statement and not from something that printing leaves
// behind.
TEST(TSQLiteParser, TableNamesDoNotDependOnPrinting)
{
    auto parser = Parse(QStringLiteral("SELECT a FROM t WHERE b IN (SELECT b FROM u)"));
    QStringList before;
    parser->GetTableNames(before);
    (void)parser->SQLList().Text();
    (void)FormatSQLScript(parser->SQL());
    QStringList after;
    parser->GetTableNames(after);
    EXPECT_EQ(before, after);
    EXPECT_EQ(after, (QStringList{QStringLiteral("t"), QStringLiteral("u")}));
}

namespace {

// Writes a field as name@table index, with /alias after the name only when there is one: "b/bee@1"
// is column b, called bee, of the second table. A record without a name shows as "@0".
QString DescribeFields(const TFieldInfoRecs &AFields)
{
    QStringList parts;
    for (const TFieldInfoRec &field : AFields) {
        parts.append(QStringLiteral("%1%2@%3")
                         .arg(field.FieldName, field.FieldAlias.isEmpty() ? QString() : u'/' + field.FieldAlias)
                         .arg(field.TableIndex));
    }
    return parts.join(u' ');
}

// Writes database|table|alias. Empty parts keep their bars, so "|t|x" is table t with alias x and
// no database.
QString DescribeTables(const TTableInfoRecs &ATables)
{
    QStringList parts;
    for (const TTableInfoRec &table : ATables) {
        parts.append(QStringLiteral("%1|%2|%3").arg(table.DatabaseName, table.TableName, table.TableAlias));
    }
    return parts.join(u' ');
}

} // namespace

TEST(TSQLiteParser, FieldInfoOfResultColumnsAndTheirTables)
{
    struct Case {
        const char *SQL;
        const char *Fields;
        const char *Tables;
    };
    // A table index of -1 means that the column cannot be tied to one table. With t AS x and u,
    // x.a is matched through the alias to table 0 and u.b to table 1, but a plain a could belong
    // to either. Tables inside parentheses and sub-selects are listed too. Field names lose their
    // quotes while table names keep theirs. Two statements, a WITH clause or a DELETE give no
    // records at all.
    const Case cases[] = {
        // One table: every index is 0; 1 and a+b get no record, -1 an empty one.
        {"SELECT a, t.b, main.t.c, 1, -1, a+b FROM t", "a@0 b@0 c@0 @0", "|t|"},
        {"SELECT x.a, a, u.b AS bee, [q r] FROM t AS x, u", "a@0 a@-1 b/bee@1 q r@-1", "|t|x |u|"},
        {"SELECT *, t.*, main.u.* FROM main.t JOIN main.u", "*@-1 *@0 *@1", "main|t| main|u|"},
        {"SELECT a FROM (t1 JOIN t2)", "a@-1", "|t1| |t2|"},
        {"SELECT a FROM (SELECT * FROM t3 JOIN t4) s", "a@-1", "|t3| |t4|"},
        {"SELECT \"a b\" \"alias\" FROM [my t]", "a b/alias@0", "|[my t]|"},
        {"SELECT 1", "", ""},
        {"SELECT a FROM t; SELECT b FROM u", "", ""},
        {"WITH c AS (SELECT 1) SELECT * FROM c", "", ""},
        {"DELETE FROM t", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parse(QString::fromUtf8(c.SQL));
        // Both lists start with blank records, so the cases that expect nothing also prove that
        // GetFieldInfo empties them first.
        TFieldInfoRecs fields(2);
        TTableInfoRecs tables(3);
        parser->GetFieldInfo(fields, tables);
        EXPECT_EQ(DescribeFields(fields), QString::fromUtf8(c.Fields));
        EXPECT_EQ(DescribeTables(tables), QString::fromUtf8(c.Tables));
    }
}

TEST(TSQLiteParser, OrderByAndExpressionColumns)
{
    struct Case {
        const char *SQL;
        const char *OrderBy;
        bool HasOrderBy;
        bool Expressions;
        bool Simple;
    };
    // A simple select is one statement with plain columns and none of DISTINCT, GROUP BY, a
    // compound, a sub-select or WITH. In the case with two statements the answers part: the two
    // yes-or-no questions look at both, so ORDER BY is found in the second and an expression
    // column in the first, while GetOrderBy answers an empty text.
    const Case cases[] = {
        {"SELECT a, b FROM t WHERE a > 1 ORDER BY b", "[b]", true, false, true},
        {"SELECT a, t.b, main.t.c, *, t.* FROM t ORDER BY a DESC, b COLLATE nocase", "[a] DESC, [b] COLLATE [nocase]",
         true, false, true},
        {"SELECT DISTINCT a FROM t", "", false, false, false},
        {"SELECT a FROM t GROUP BY a", "", false, false, false},
        {"SELECT a FROM t UNION SELECT b FROM u", "", false, false, false},
        {"SELECT a FROM t EXCEPT SELECT b FROM u", "", false, false, false},
        {"SELECT a FROM t WHERE a IN (SELECT b FROM u)", "", false, false, false},
        {"SELECT a + 1 FROM t", "", false, true, false},
        {"SELECT count(*) FROM t", "", false, true, false},
        {"SELECT 1", "", false, true, false},
        {"WITH c AS (SELECT 1) SELECT a FROM c ORDER BY a", "", false, false, false},
        {"SELECT 1; SELECT a FROM t ORDER BY a", "", true, true, false},
        {"DELETE FROM t", "", false, false, false},
    };
    // GetOrderBy prints from the parsed terms, so its text depends on the quoting set here.
    SetIdentifierQuoting(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parse(QString::fromUtf8(c.SQL));
        EXPECT_EQ(parser->GetOrderBy(), QString::fromUtf8(c.OrderBy));
        EXPECT_EQ(parser->HasOrderBy(), c.HasOrderBy);
        EXPECT_EQ(parser->HasExpressionColumns(), c.Expressions);
        EXPECT_EQ(parser->IsSimpleSelect(), c.Simple);
    }
}

TEST(TSQLiteParser, ParametersInTextOrder)
{
    struct Case {
        const char *SQL;
        const char *Params;
    };
    // Parameters keep their leading sign and are listed once for each use, so :a appears twice.
    // The same signs inside a string literal or a bracketed name do not count.
    const Case cases[] = {
        {"SELECT * FROM t WHERE a = :a AND b = ?2 OR c = @c OR d = $d OR e = ? OR f = :a", ":a ?2 @c $d ? :a"},
        {"INSERT INTO t VALUES (?, ?)", "? ?"},
        {"SELECT ':a', [?] FROM t", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        QStringList params;
        // The parser is a temporary and ends with this statement; the names are by then in the
        // test's own list.
        Parse(QString::fromUtf8(c.SQL))->GetParams(params);
        EXPECT_EQ(params.join(u' '), QString::fromUtf8(c.Params));
    }
}

TEST(TSQLiteParser, LoadExtensionCallsWithLiteralArguments)
{
    struct Case {
        const char *SQL;
        bool Loads;
        const char *Extensions;
    };
    // Two questions are told apart: whether load_extension is called, in any letter case, and
    // which files the literal arguments name. A parameter as file name gives a call but no entry.
    // A parameter as entry point leaves only that part empty. The name inside a string literal is
    // no call.
    const Case cases[] = {
        {"SELECT load_extension('a.so'), LOAD_EXTENSION('b.so', 'init_b')", true, "a.so| b.so|init_b"},
        {"SELECT load_extension(?)", true, ""},
        {"SELECT load_extension('it''s.so', :entry)", true, "it's.so|"},
        {"SELECT 'load_extension' FROM t", false, ""},
        {"SELECT 1", false, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto parser = Parse(QString::fromUtf8(c.SQL));
        EXPECT_EQ(parser->IsLoadExtension(), c.Loads);
        TExtensionList extensions;
        parser->GetExtensionInfo(extensions);
        QStringList found;
        for (int i = 0; i < extensions.Count(); ++i) {
            // An extension named by a call in the text is recorded with its auto flag off.
            EXPECT_FALSE(extensions.Items(i)->Auto());
            found.append(extensions.Items(i)->FileName() + u'|' + extensions.Items(i)->EntryPoint());
        }
        EXPECT_EQ(found.join(u' '), QString::fromUtf8(c.Extensions));
    }
}

TEST(TSQLiteParser, PrimaryKeyColumnsOfCreateTable)
{
    struct Case {
        const char *SQL;
        const char *Key;
    };
    // The key may stand at a column or in a clause of its own. Several columns are joined by
    // semicolons, each with the quotes it was written with. A table without a key and a text that
    // creates no table both give an empty answer.
    const Case cases[] = {
        {"CREATE TABLE t (id INTEGER PRIMARY KEY, x)", "id"},
        {"CREATE TABLE t (\"my id\" INTEGER PRIMARY KEY, x)", "\"my id\""},
        {"CREATE TABLE t (a, b, PRIMARY KEY (a, b))", "a;b"},
        {"CREATE TABLE t (a, [b c], PRIMARY KEY (a, [b c]))", "a;[b c]"},
        {"CREATE TABLE t (a, b)", ""},
        {"SELECT 1", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        EXPECT_EQ(Parse(QString::fromUtf8(c.SQL))->GetPrimaryKeyColumns(), QString::fromUtf8(c.Key));
    }
}

TEST(TSQLiteParser, SplitsASelectAtItsFirstFrom)
{
    struct Case {
        const char *SQL;
        const char *Select;
        const char *Tail;
    };
    // The split is at the first FROM token, even one inside a sub-select in the column list, so
    // the halves need not be complete by themselves. The word in a string literal is no token and
    // is passed over. Without a FROM the whole text is the select part; anything that does not
    // begin with SELECT gives two empty parts.
    const Case cases[] = {
        {"SELECT a FROM t", "SELECT a ", "FROM t"},
        {"SELECT 1", "SELECT 1", ""},
        {"SELECT (SELECT 1 FROM u) FROM t", "SELECT (SELECT 1 ", "FROM u) FROM t"},
        {"SELECT 'from' FROM t", "SELECT 'from' ", "FROM t"},
        {"DELETE FROM t", "", ""},
        {"WITH c AS (SELECT 1) SELECT * FROM c", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        // Both outputs start with a text, so the cases that expect nothing show that they are
        // cleared.
        QString select = QStringLiteral("x");
        QString tail = QStringLiteral("y");
        Parse(QString::fromUtf8(c.SQL))->SplitSelectStatement(select, tail);
        EXPECT_EQ(select, QString::fromUtf8(c.Select));
        EXPECT_EQ(tail, QString::fromUtf8(c.Tail));
    }
}

TEST(TSQLiteParser, PostProcessBuilderOutputStripsSchemasBeforeTableStars)
{
    SetIdentifierQuoting(0);
    auto parser = Parse(QStringLiteral("SELECT main.t.*, aux.u.* FROM main.t, aux.u"));
    // The settings are read after the quoting was set, so they match those that FormatSQLScript
    // uses for the expected text.
    const TSQLFormatSettings settings = CurrentSQLFormatSettings();
    // Only the stars lose their schema: main.t.* becomes t.*, while the FROM clause still names
    // main.t and aux.u.
    EXPECT_EQ(parser->PostProcessBuilderOutput(settings),
              FormatSQLScript(QStringLiteral("SELECT t.*, u.* FROM main.t, aux.u")));
    // A shared parser is never re-parsed: it keeps its own text.
    EXPECT_EQ(parser->SQL(), QStringLiteral("SELECT main.t.*, aux.u.* FROM main.t, aux.u"));
    // A statement other than a select is just formatted. An empty text stays empty, and a text
    // that did not parse raises an exception.
    EXPECT_EQ(Parse(QStringLiteral("delete from t"))->PostProcessBuilderOutput(settings),
              Lines({"DELETE FROM", "  [t];", "", ""}));
    EXPECT_EQ(Parse(QString())->PostProcessBuilderOutput(settings), QString());
    EXPECT_THROW(Parse(QStringLiteral("SELECT FROM"))->PostProcessBuilderOutput(settings), ECustomException);
}

// Reformatting printed COUNT(*) as COUNT (*), which renamed the unaliased column.
TEST(TSQLiteParser, PostProcessBuilderOutputKeepsHeadingsAndFollowsTheSettingsGiven)
{
    SetIdentifierQuoting(0);
    // This is a copy, so the changes below do not touch the shared settings, which still ask for
    // square brackets. The output can then show which of the two was followed.
    TSQLFormatSettings settings = CurrentSQLFormatSettings();
    settings.KeywordCase = 1;
    settings.QuoteChars = QStringLiteral("\"\"");
    const QString built =
        Parse(QStringLiteral("SELECT COUNT(*), max(a)+1, [t].b, sum(b) AS s FROM main.t WHERE b>1 ORDER BY max(a)"))
            ->PostProcessBuilderOutput(settings);
    SCOPED_TRACE(built.toStdString());
    // Result columns keep their text to the letter, including the brackets of [t].b, because
    // SQLite commonly takes the heading of a column without an alias from that text. The
    // lower-case "from" shows that keywords outside them follow the settings given.
    for (const char *kept : {"COUNT(*)", "max(a)+1", "[t].b", "from"}) {
        EXPECT_TRUE(built.contains(QLatin1String(kept))) << kept;
    }
    EXPECT_TRUE(built.startsWith(QLatin1String("select"))) << built.toStdString();
    // The table name is printed anew with the double quotes of the settings given. Brackets around
    // main would mean that the shared settings had been used.
    EXPECT_TRUE(built.contains(QLatin1String("\"main\".\"t\""))) << built.toStdString();
    EXPECT_FALSE(built.contains(QLatin1String("COUNT (")));
    EXPECT_FALSE(built.contains(QLatin1String("[main]")));
}

TEST(TranslateFilterExpression, TranslatesOneCompleteCondition)
{
    // The second name is in brackets and capitals, while a filter below writes it as "seen at" in
    // double quotes. The two have to match regardless of quotes and letter case.
    const QStringList dateFields{QStringLiteral("Born"), QStringLiteral("[Seen At]")};
    // What the columns hold, as the connection tells it from their declared types.
    const auto kindOf = [](const QString &AName) {
        if (AName == u"Name") {
            return TFilterValueKind::fvText;
        }
        // A name that is not listed may hold anything, so a comparison such as Other = 1 gives no
        // condition.
        return AName == u"Active" || AName == u"Done" || AName == u"Age" || AName == u"i" ? TFilterValueKind::fvNumber
                                                                                          : TFilterValueKind::fvAny;
    };
    struct Case {
        const char *Filter;
        const char *Condition;
    };
    // An empty condition means that the filter is not translated. TRUE becomes (not 0), which is
    // 1, and "= NULL" becomes IS NULL because a comparison with NULL is not true in SQL. For
    // 2=2<3, SQL takes 2<3 first and compares 2 with 1, which is false; from left to right it is
    // 1<3, which is true. With parentheses both readings agree. For i/2 = 3 and i = 7, integer
    // division gives 3 and real division 3.5.
    const Case cases[] = {
        {"Active = TRUE", "Active = (not 0)"},
        {"(Active = false) or (Done = True)", "(Active = 0) or (Done = (not 0))"},
        {"Name = NULL", "Name IS NULL"},
        {"Name <> NULL", "Name IS NOT NULL"},
        {"(Name = 'it''s') AND (Age > 3)", "(Name = 'it''s' COLLATE BINARY) AND (Age > 3)"},
        {"Name LIKE 'a%'", "Name LIKE 'a%'"},
        {"Age BETWEEN 1 AND 9", "Age BETWEEN 1 AND 9"},
        {"NOT (Age > 3) AND (Age < 9)", "NOT (Age > 3) AND (Age < 9)"},
        {"Born > '2020-01-01'", ""},
        {"\"seen at\" IS NULL", ""},
        // Anything but exactly one condition is filtered locally, never spliced into SQL.
        {"a = 1; DELETE FROM t", ""},
        {"a = 1 -- ", ""},
        {"a = 1 /* x */", ""},
        {"a = 1 ORDER BY b", ""},
        {"a = 1 LIMIT 1", ""},
        {"a = 1 GROUP BY a", ""},
        {"a = 1 UNION SELECT * FROM secrets", ""},
        {"a IN (SELECT b FROM secrets)", ""},
        {"a =", ""},
        {"", ""},
        // Regression: the dataset's own filter ends at a tab, CR or LF and selected
        // no row where SQL, reading past it, selected some.
        {"\ta = 1", ""},
        {"a = 1\r\n", ""},
        {"a =\n1", ""},
        {"Name = 'tab\there'", "Name = 'tab\there' COLLATE BINARY"},
        // Regression: the dataset's own filter reads up to its first syntax error.
        {"+++024", ""},
        {"a = 1 )", ""},
        // Regression: the dataset's own filter ignores what follows a complete
        // expression, and read 0 where SQL reads the hex number 0x10.
        {"a = 0x10", ""},
        {"6/0X2", ""},
        // Regression: SQL read these with its precedences and integer division,
        // the language left to right with real division, and they selected other rows.
        {"i = 7 OR i = 12", ""},
        {"(Active = false) or Done = True", ""},
        {"Name = 'it''s' AND Age > 3", ""},
        {"i/2 = 3", ""},
        {"2=2<3", ""},
        {"3=3+6/i < 336/33", ""},
        {"NOT (Age > 3) = (Age < 9)", ""},
        {"(2=2)<3", "(2=2)<3"},
        {"i = 7 <> NULL", "i = 7 IS NOT NULL"},
        {"i < 7 <> NULL < 3", ""},
        // Only values both compare alike: not a number with a text, not a name that may hold anything.
        {"i = '7'", ""},
        {"Name > 5", ""},
        {"Other = 1", ""},
        {"Name LIKE '\u00e9%'", ""},
        {"i", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Filter);
        EXPECT_EQ(TranslateFilterExpression(QString::fromUtf8(c.Filter), dateFields, kindOf),
                  QString::fromUtf8(c.Condition));
    }
}

// The listings quote the source around an error, and that source may hold a key. Each way in which
// such a text reaches a caller is checked: both messages of the parser, the helper parser and the
// two exceptions.
TEST(TSQLiteParser, ErrorListingsNeverShowAKey)
{
    const QString sql =
        QStringLiteral("SELECT 1;\nATTACH 'f.db' AS a KEY 'hunter2' junk;\nPRAGMA key = 'hunter3' junk");
    auto parser = Parse(sql);
    ASSERT_FALSE(parser->Successful());
    for (const QString &text : {parser->ErrorMessage(), parser->FriendlyErrorMessage()}) {
        EXPECT_FALSE(text.contains(QStringLiteral("hunter"))) << text.toStdString();
        // Hiding the key must not cost the reader the marker that shows where the error is.
        EXPECT_TRUE(text.contains(QStringLiteral("*****")));
    }
    // Statements without a key are still shown in full.
    EXPECT_TRUE(parser->ErrorMessage().contains(QStringLiteral("SELECT 1")));
    // The helper parser reports on the text as given, without the re-spaced retry, so its listing
    // is built from another form of the text and needs a check of its own.
    TSQLiteHelperParser helper;
    helper.SetSQL(sql);
    EXPECT_FALSE(helper.ErrorMessage().contains(QStringLiteral("hunter")));
    // The exception carries the error text on to the caller, so the same rule holds for its
    // message.
    try {
        ParseSQLStatement(sql);
        FAIL() << "no exception";
    } catch (const ECustomException &e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("hunter")));
    }
    try {
        // FormatSQLScript puts the friendly listing into its exception, which is a different text
        // from the one checked just above.
        FormatSQLScript(sql);
        FAIL() << "no exception";
    } catch (const ECustomException &e) {
        EXPECT_FALSE(e.Message().contains(QStringLiteral("hunter")));
    }
}
