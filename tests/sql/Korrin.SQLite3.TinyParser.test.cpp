// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using TinyParser::TSQLStatementRanges;

namespace {

// Compact form of a token for tables: "value|kind" with kind U P N , . ( ) ; $ L,
// and "*" appended for quoted units.
QString Describe(TToken *AToken)
{
    // The token kind's numeric value is the index, so the letters must stand in the order of the
    // enum: 0 gives U, 3 the comma and 9 L. A new kind in the middle would shift the letters after
    // it.
    static const char Kinds[] = "UPN,.();$L";
    QString text = AToken->FValue + QLatin1Char('|') + QLatin1Char(Kinds[int(AToken->FTokenType)]);
    if (AToken->FIsIdent) {
        text += QLatin1Char('*');
    }
    return text;
}

// The tokens belong to the local tokenizer and end with it, so their descriptions are copied into
// strings before returning.
QStringList TokensOf(const QString &AText)
{
    TTokenizer tokenizer;
    tokenizer.SetText(AText);
    QStringList tokens;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        tokens.append(Describe(tokenizer.Tokens(i)));
    }
    return tokens;
}

// Runs the character scan whatever the script holds, whereas SplitSQLStatements chooses a strategy
// itself. That lets the tests compare the two directly.
QStringList Fast(const QString &AScript)
{
    QStringList items;
    SplitSQLStatementsFast(AScript, items);
    return items;
}

// The counterpart that works on tokens and knows where a trigger body ends.
QStringList WithTriggers(const QString &AScript)
{
    QStringList items;
    SplitSQLStatementsWithTriggers(AScript, items);
    return items;
}

} // namespace

// Keywords and names share the kind U here; telling them apart is left to TSQLParser. A number
// ends at the first character that cannot belong to it, so 0x1Fg gives the number 0x1F and the
// word g. A colon starts a parameter at the beginning of a token but not within a word, as a:b
// shows.
TEST(TTokenizer, TokenKindsValuesAndQuotedUnits)
{
    const struct {
        const char *Text;
        QStringList Tokens;
    } cases[] = {
        {"", {}},
        {"SELECT a.b FROM [my t] WHERE x >= 1.5e3;",
         {"SELECT|U", "a|U", ".|.", "b|U", "FROM|U", "[my t]|U*", "WHERE|U", "x|U", ">=|P", "1.5e3|N", ";|;"}},
        // Digits join a pending minus; the full stop then starts a number.
        {"x >= -1.5", {"x|U", ">=|P", "-1|U", ".5|N"}},
        {"'it''s' x'0A'", {"'it''s'|L*", "x|U", "'0A'|L*"}},
        {":name @p1 $x ?3 a:b", {":name|$", "@p1|$", "$x|$", "?3|$", "a:b|U"}},
        {"a/b x/*c;*/y", {"a|U", "/|P", "b|U", "x|U", "y|U"}},
        // A block comment closes at the first "*/", stars before it or not; digits,
        // parameter marks and letters beyond ASCII go on with a word.
        {"x/* a **/y \u00e91$z:w", {"x|U", "y|U", "\u00e91$z:w|U"}},
        {"x--c;\ny //d\te", {"x|U", "y|U", "e|U"}},
        {"f(a,b);", {"f|U", "(|(", "a|U", ",|,", "b|U", ")|)", ";|;"}},
        {"a<>b!=c||d", {"a|U", "<>|P", "b!|U", "=|P", "c|U", "|||P", "d|U"}},
        {"0x1Fg 10e+2 0.5 a1", {"0x1F|N", "g|U", "10e+2|N", "0.5|N", "a1|U"}},
        {"`a;b` \"c\"\"d\"", {"`a;b`|U*", "\"c\"\"d\"|U*"}},
        // An unterminated quote falls back to an ordinary token from the quote on.
        {"\"abc def", {"\"abc|U", "def|U"}},
        {"[abc", {"[abc|U"}},
        // A "--" comment runs to the line feed only: a tab or a lone CR does not end it.
        {"a -- n\t; b\r; c\nd", {"a|U", "d|U"}},
    };
    for (const auto &c : cases) {
        // The trace names the input in a failure message, which would otherwise show just the two
        // token lists.
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TokensOf(QString::fromUtf8(c.Text)), c.Tokens);
    }
}

TEST(TTokenizer, PositionsCountUtf16Units)
{
    TTokenizer tokenizer;
    tokenizer.SetText(QStringLiteral("  SELECT 'h\u00e9\U0001F600'  ,x"));
    ASSERT_EQ(tokenizer.TokenCount(), 4);
    // Positions count from 1: two blanks come first, so SELECT starts at 3.
    EXPECT_EQ(tokenizer.Tokens(0)->FStartPos, 3);
    EXPECT_EQ(tokenizer.Tokens(0)->FSize, 6);
    // SELECT fills 3 to 8 and the blank is 9, which puts the opening quote at 10.
    EXPECT_EQ(tokenizer.Tokens(1)->FStartPos, 10);
    EXPECT_EQ(tokenizer.Tokens(1)->FSize, 6); // the emoji is two units
    // The literal fills 10 to 15 and two blanks follow, so the comma is at 18. Counting the emoji
    // as one unit would give 17.
    EXPECT_EQ(tokenizer.Tokens(2)->FStartPos, 18);
    EXPECT_EQ(tokenizer.Tokens(3)->FStartPos, 19);
}

TEST(TTokenizer, RebuildsOnlyForANewText)
{
    // Adds nothing to its base; its type alone shows whether a token was made by the overridden
    // CreateToken.
    struct TMarkedToken : TToken {};
    struct TMarkingTokenizer : TTokenizer {
        int Tokenized = 0;
        void Tokenize() override
        {
            // Counts the runs and leaves the work to the base class, so the test can tell a
            // rebuild from a reused token list.
            ++Tokenized;
            TTokenizer::Tokenize();
        }
        std::unique_ptr<TToken> CreateToken() override { return std::make_unique<TMarkedToken>(); }
    } tokenizer;
    tokenizer.SetText(QStringLiteral("a b c"));
    EXPECT_EQ(tokenizer.TokenCount(), 3);
    EXPECT_NE(dynamic_cast<TMarkedToken *>(tokenizer.Tokens(2)), nullptr);
    // Removing b moves c down to index 1 and makes the list differ from what the text would give.
    // That difference is what the next step relies on.
    tokenizer.DeleteToken(1);
    EXPECT_EQ(tokenizer.Tokens(1)->FValue, QStringLiteral("c"));
    // Setting an equal text must not tokenize again: a rebuild would bring b back and make the
    // count 3, and the deletion would be lost.
    tokenizer.SetText(QStringLiteral("a b c"));
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokenized, 1);
    tokenizer.SetText(QStringLiteral("a b"));
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokenized, 2);
    // With two tokens the valid indexes are 0 and 1; one past the end and a negative one both
    // raise the assertion error instead of reading outside the list.
    EXPECT_THROW(tokenizer.Tokens(2), EAssertionFailed);
    EXPECT_THROW(tokenizer.Tokens(-1), EAssertionFailed);
}

// The text is put together again from its tokens, so comments vanish and the original spacing does
// not matter: one blank between tokens, none around a dot. Text that holds comments and blanks but
// no token gives an empty string.
TEST(PreprocessSQL, DropsCommentsAndNormalizesSpacing)
{
    EXPECT_EQ(PreprocessSQL(QStringLiteral("SELECT  a . b -- c\nFROM t")), QStringLiteral("SELECT a.b FROM t"));
    EXPECT_EQ(PreprocessSQL(QStringLiteral("  /* only */ ")), QString());
    QStringList words;
    // 23 words are enough to pass the line length, which is counted in tokens: after the 21st a CR
    // LF takes the place of the blank, and w22 and w23 land on the second line.
    for (int i = 1; i <= 23; ++i) {
        words.append(QStringLiteral("w%1").arg(i));
    }
    const QString expected =
        words.mid(0, 21).join(QLatin1Char(' ')) + QStringLiteral("\r\n") + words.mid(21).join(QLatin1Char(' '));
    // The input has a line feed between the words, so the single break in the result comes from
    // the token count and not from the source.
    EXPECT_EQ(PreprocessSQL(words.join(QStringLiteral("\n"))), expected);
}

TEST(SplitSQLStatements, BothStrategies)
{
    // Two things must not end this statement: the semicolons inside the body, and the END that
    // closes CASE. The trigger is over at the semicolon after the END that matches BEGIN.
    const QString trigger = QStringLiteral(
        "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = CASE WHEN 1 THEN 2 END; DELETE FROM c; END;");
    // One CASE sits inside another here, so the ENDs have to be matched by depth; a simple flag
    // would take the second one for the end of the body. The semicolon in 'x;' is text.
    const QString tempTrigger = QStringLiteral("CREATE TEMP TRIGGER tr BEFORE DELETE ON a BEGIN SELECT CASE WHEN "
                                               "CASE 1 WHEN 1 THEN 0 END THEN 'x;' ELSE 'y' END; END;");
    // An empty Fast list: the script holds a trigger, the character scan does not apply.
    const struct {
        QString Script;
        // The character scan cuts right after each semicolon and drops nothing, so blanks and
        // comments stay at the front of the next piece and the pieces joined together give the
        // script again.
        QStringList Fast;
        // A later statement starts at its first token here, so blanks and comments before it are
        // left out. The first statement keeps its leading comment, and a tail without a token is
        // kept whole, as with "\n" or " -- done".
        QStringList WithTriggers;
    } cases[] = {
        {QStringLiteral("SELECT 1; SELECT 2"), {"SELECT 1;", " SELECT 2"}, {"SELECT 1;", "SELECT 2"}},
        {QStringLiteral("SELECT 'a;b', \"c;d\", [e;f], `g;h`; SELECT [a'b], 'c]';"),
         {"SELECT 'a;b', \"c;d\", [e;f], `g;h`;", " SELECT [a'b], 'c]';"},
         {"SELECT 'a;b', \"c;d\", [e;f], `g;h`;", "SELECT [a'b], 'c]';"}},
        {QStringLiteral("SELECT 1 /* x; */;-- y;\nSELECT `a--b`;\n"),
         {"SELECT 1 /* x; */;", "-- y;\nSELECT `a--b`;", "\n"},
         {"SELECT 1 /* x; */;", "SELECT `a--b`;", "\n"}},
        // The ";" after the tab (or a lone CR) is still inside the comment: one
        // DELETE with its WHERE, not a DELETE of every row.
        {QStringLiteral("DELETE FROM t -- note\t; x\nWHERE id = 5;"),
         {"DELETE FROM t -- note\t; x\nWHERE id = 5;"},
         {"DELETE FROM t -- note\t; x\nWHERE id = 5;"}},
        {QStringLiteral("DELETE FROM t -- note\r; x\nWHERE id = 5;"),
         {"DELETE FROM t -- note\r; x\nWHERE id = 5;"},
         {"DELETE FROM t -- note\r; x\nWHERE id = 5;"}},
        {trigger + QStringLiteral(" SELECT 3;"), {}, {trigger, "SELECT 3;"}},
        {tempTrigger + QStringLiteral("\nSELECT 1;"), {}, {tempTrigger, "SELECT 1;"}},
        {QStringLiteral("CREATE TABLE t(x); -- TRIGGER\nSELECT 1;"),
         {"CREATE TABLE t(x);", " -- TRIGGER\nSELECT 1;"},
         {"CREATE TABLE t(x);", "SELECT 1;"}},
        // Unterminated tails run to the end of the script.
        {QStringLiteral("SELECT 1; SELECT 'a;b"), {"SELECT 1;", " SELECT 'a;b"}, {"SELECT 1;", "SELECT 'a;b"}},
        {QStringLiteral("SELECT 1; SELECT [a;b"), {"SELECT 1;", " SELECT [a;b"}, {"SELECT 1;", "SELECT [a;b"}},
        {QStringLiteral("SELECT 1; /* a; b"), {"SELECT 1;", " /* a; b"}, {"SELECT 1;", " /* a; b"}},
        {QStringLiteral("CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1;"),
         {},
         {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1;"}},
        {QStringLiteral("SELECT 1; -- done"), {"SELECT 1;", " -- done"}, {"SELECT 1;", " -- done"}},
        {QStringLiteral("-- x\nSELECT 1;;\n"), {"-- x\nSELECT 1;", ";", "\n"}, {"-- x\nSELECT 1;", ";", "\n"}},
        {QStringLiteral(" -- only"), {" -- only"}, {" -- only"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Script.toStdString());
        // For a trigger script the scan would cut inside the body, so its result is not compared.
        if (!c.Fast.isEmpty()) {
            EXPECT_EQ(Fast(c.Script), c.Fast);
        }
        EXPECT_EQ(WithTriggers(c.Script), c.WithTriggers);
        QStringList picked;
        SplitSQLStatements(c.Script, picked);
        // The choice rests on the word occurring in the text, not on a real trigger. The script
        // with "-- TRIGGER" in a comment shows it: SplitSQLStatements gives "SELECT 1;" without
        // that comment, which is the token-based result.
        const bool hasTrigger = c.Script.contains(QLatin1String("TRIGGER"));
        EXPECT_EQ(picked, hasTrigger ? c.WithTriggers : c.Fast);
    }
    // The list must be cleared before it is filled, even when the script is empty, or "stale"
    // would survive.
    QStringList items{QStringLiteral("stale")};
    SplitSQLStatements(QString(), items);
    EXPECT_TRUE(items.isEmpty());
}

// A script is complete when nothing but blanks and finished comments follows its last closing
// semicolon. A lone semicolon passes, while an empty script or one with just a comment does not.
TEST(SplitSQLStatements, CompletenessOfScripts)
{
    const struct {
        const char *Script;
        // An open quote, bracket or block comment makes the script incomplete. In a trigger,
        // neither the semicolon after SELECT 1 nor the bare END is enough; the one after END is
        // needed.
        bool Complete;
    } cases[] = {
        {"", false},
        {"  -- c", false},
        {";", true},
        {"SELECT 1;", true},
        {"SELECT 1", false},
        {"SELECT 1; -- c", true},
        {"SELECT 1; /* c */ ", true},
        {"SELECT 1; /* c", false},
        {"SELECT 'a;", false},
        {"SELECT 1; SELECT [a", false},
        {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1;", false},
        {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1; END", false},
        {"CREATE TRIGGER tr AFTER INSERT ON a BEGIN SELECT 1; END;\n", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(TinyParser::IsCompleteSQL(QString::fromUtf8(c.Script)), c.Complete);
    }
}

// Unterminated quotes once made every later quote search run to the end of the
// text: quadratic time on a script full of them.
TEST(SplitSQLStatements, UnterminatedQuoteRunsStayLinear)
{
    for (const char quote : {'\'', '"', '`', '['}) {
        SCOPED_TRACE(quote);
        // No time is measured; the size does the work. A search to the end from each of 400,000
        // characters would take about 80 billion steps, so quadratic behaviour would show as a
        // test that hardly finishes.
        const QString script = QStringLiteral("SELECT 1; ") + QString(400000, QLatin1Char(quote));
        const TSQLStatementRanges fast = TinyParser::SplitRangesFast(script);
        const TSQLStatementRanges tokens = TinyParser::SplitRangesWithTriggers(script);
        for (const TSQLStatementRanges &ranges : {fast, tokens}) {
            // Both strategies must give the finished SELECT and one tail holding the quotes. The
            // check also guards the index 1 below.
            ASSERT_EQ(ranges.size(), 2);
            // Start counts from 0, unlike a token's FStartPos, so start plus length is the
            // position just past the range. For the tail that has to be the end of the script.
            EXPECT_EQ(ranges[1].Start + ranges[1].Length, script.size());
        }
        TTokenizer tokenizer;
        tokenizer.SetText(script);
        // SELECT, 1 and the semicolon make three tokens already. Asking for the count runs the
        // tokenizer by itself over the same text.
        EXPECT_GT(tokenizer.TokenCount(), 2);
    }
}

TEST(TSplitCache, BoundedByEntriesAndCharacters)
{
    // Room for three entries and 100 characters in total; the steps below reach the first limit
    // and then the second.
    TSplitCache cache(3, 100);
    const QString first = QStringLiteral("SELECT 1; SELECT 2;");
    const TSQLStatementRanges ranges = cache.Lookup(first);
    // A hit returns equal ranges and adds no second entry.
    EXPECT_EQ(cache.Lookup(first), ranges);
    EXPECT_EQ(cache.Count(), 1);
    // Round 0 and round 1 fill the cache with the first script, SELECT 0; and SELECT 1;. In round
    // 2 the first script is found again, yet the new SELECT 2; pushes it out, since eviction goes
    // by insertion and not by last use.
    for (int i = 0; i < 3; ++i) {
        cache.Lookup(first); // a hit keeps the entry's age: it still goes first
        cache.Lookup(QStringLiteral("SELECT %1;").arg(i));
    }
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.Contains(first));

    // One character above the whole budget: the script is still split and its single range
    // returned, but it is not stored, as no eviction could make it fit.
    const QString big(101, QLatin1Char('x'));
    EXPECT_EQ(cache.Lookup(big).size(), 1);
    EXPECT_FALSE(cache.Contains(big));
    const QString half(60, QLatin1Char('y'));
    cache.Lookup(half);
    // The cache holds SELECT 1;, SELECT 2; and the 60 characters of half, 78 together. 60 more
    // make 138, so the oldest go until the sum fits: 129, 120, then 60 once half is gone too.
    cache.Lookup(QString(60, QLatin1Char('z')));
    EXPECT_FALSE(cache.Contains(half));
    EXPECT_LE(cache.CachedChars(), 100);
}

TEST(TSplitCache, ProcessWideCacheKeepsTheLast64Scripts)
{
    const QString script = QStringLiteral("SELECT 'cached'; SELECT 2");
    QStringList once, twice;
    // The second call finds the script in the cache and must give the same list as the first,
    // which had to split it.
    SplitSQLStatements(script, once);
    SplitSQLStatements(script, twice);
    EXPECT_EQ(once, twice);
    EXPECT_TRUE(TSplitCache::Instance().Contains(script));
    QStringList other;
    // As many newer scripts as the cache has places, so the one stored before them is pushed out.
    for (int i = 0; i < TSplitCache::DefaultMaxEntries; ++i) {
        SplitSQLStatements(QStringLiteral("SELECT %1;").arg(i), other);
    }
    EXPECT_FALSE(TSplitCache::Instance().Contains(script));
    // The instance is shared by the whole process and may hold entries of other tests, hence an
    // upper bound rather than an exact count.
    EXPECT_LE(TSplitCache::Instance().Count(), TSplitCache::DefaultMaxEntries);
}

TEST(TSplitCache, SharedByThreads)
{
    std::vector<std::thread> threads;
    // One counter per thread: each thread writes its own element, so no lock is needed as long as
    // the vector keeps its size.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it. The reference to failures is good for
        // the threads' whole life, since they are joined before the vector goes away.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 400; ++i) {
                // 7 and 80 share no divisor, so each thread goes through the 80 numbers five times
                // in 400 rounds. The added t makes the threads ask for different scripts in the
                // same round, which mixes hits, new entries and evictions.
                const int n = (i * 7 + t) % 80;
                // arg replaces each %1 in the text, so the literal, the trigger name and the last
                // SELECT carry the same number. A result that belongs to another script would then
                // be noticed.
                const QString script = QStringLiteral("SELECT '%1;'; CREATE TRIGGER x%1 AFTER INSERT ON a BEGIN "
                                                      "SELECT 1; END; SELECT %1")
                                           .arg(n);
                QStringList items;
                SplitSQLStatements(script, items);
                // The size is tested first so that items[2] is read only when it exists. Failures
                // are counted here and checked once, after the threads have ended.
                if (items.size() != 3 || items[2] != QStringLiteral("SELECT %1").arg(n)) {
                    ++failures[size_t(t)];
                }
            }
        });
    }
    // The counters must not be read before the threads that write them are done; a thread still
    // joinable in its destructor would also end the process.
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    EXPECT_LE(TSplitCache::Instance().Count(), TSplitCache::DefaultMaxEntries);
}

// ---------------------------------------------------------------------------
// Statement classifier

namespace {

// Cuts the two-letter prefix shared by the enumerator names, so stSelect becomes Select and the
// tables below stay readable.
QString RoleName(TSQLTokenType AType)
{
    return QString::fromLatin1(TinyParser::SQLTokenTypeName(AType)).mid(2);
}

// "value:Role" per token, or "value:Role/Section" with ASections.
QString Roles(TSQLParser &AParser, bool ASections = false)
{
    QStringList parts;
    for (int i = 0; i < AParser.TokenCount(); ++i) {
        const TSQLParser::TSQLToken *token = AParser.Tokens(i);
        QString part = token->FValue + u':' + RoleName(token->FSQLToken);
        if (ASections) {
            part += u'/' + RoleName(token->FSection);
        }
        parts.append(part);
    }
    return parts.join(QStringLiteral(" | "));
}

struct TClassifierCase {
    const char *SQL;
    TSQLTokenType Command;
    // Must match the output of Roles exactly, separators included; the section part belongs in it
    // only when the table is checked with ASections true.
    const char *Roles;
};

// Takes a pointer and a count so that tables of different length share one routine. Each case gets
// a new parser, which keeps one statement from influencing the next.
void CheckClassifier(const TClassifierCase *ACases, size_t ACount, bool ASections)
{
    for (size_t i = 0; i < ACount; ++i) {
        SCOPED_TRACE(ACases[i].SQL);
        TSQLParser parser;
        parser.SetText(QString::fromUtf8(ACases[i].SQL));
        // Names are compared instead of enum values, so a failure message says Select or Insert
        // and not a number.
        EXPECT_EQ(RoleName(parser.SQLCommand()), RoleName(ACases[i].Command));
        EXPECT_EQ(Roles(parser, ASections), QString::fromUtf8(ACases[i].Roles));
    }
}

} // namespace

// A role depends on the neighbours as well as on the clause: in the column list t is a table name
// because a dot follows, and in FROM the same rule makes main a database name. A bare name in
// WHERE stays Unknown.
TEST(TSQLParser, ClassifiesQueriesWithTheirSections)
{
    using T = TSQLTokenType;
    // A section begins with the keyword that opens it, and that keyword already belongs to the new
    // section. In the WITH case the SELECT in parentheses leaves the section Unknown, and the one
    // after them changes it.
    const TClassifierCase cases[] = {
        {"SELECT a, t.b FROM main.t x WHERE a = 1", T::stSelect,
         "SELECT:Select/Select | a:FieldName/Select | ,:Comma/Select | t:TableName/Select | .:Dot/Select | "
         "b:FieldName/Select | FROM:From/From | main:DatabaseName/From | .:Dot/From | t:TableName/From | "
         "x:TableAlias/From | WHERE:Where/Where | a:Unknown/Where | =:Predicate/Where | 1:Number/Where"},
        // An operand of an operator in the column list is an expression.
        {"SELECT a + b FROM t", T::stSelect,
         "SELECT:Select/Select | a:Expression/Select | +:Operator/Select | b:Expression/Select | FROM:From/From | "
         "t:TableName/From"},
        // The kind comes from the first statement word, inside parentheses too;
        // sections change only at depth 0.
        {"WITH c AS (SELECT 1) SELECT 2", T::stSelect,
         "WITH:With/Unknown | c:Unknown/Unknown | AS:As/Unknown | (:OpenParen/Unknown | SELECT:Select/Unknown | "
         "1:Number/Unknown | ):CloseParen/Unknown | SELECT:Select/Select | 2:Number/Select"},
        {"SELECT load_extension('a.so', 'init')", T::stSelect,
         "SELECT:Select/Select | load_extension:LoadExtension/LoadExtension | (:OpenParen/LoadExtension | "
         "'a.so':Literal/LoadExtension | ,:Comma/LoadExtension | 'init':Literal/LoadExtension | "
         "):CloseParen/LoadExtension"},
    };
    // The true adds the section to each compared part, so the expected strings above need their
    // slash.
    CheckClassifier(cases, std::size(cases), true);
}

// Phrases such as CREATE TEMP TABLE or PRIMARY KEY are merged into one token, so the token count
// is lower than the number of words.
TEST(TSQLParser, ClassifiesFinishedStatements)
{
    using T = TSQLTokenType;
    // The same kind of name changes its role with the list it stands in: a is a FieldName as a
    // column, a PrimaryKeyFieldName after PRIMARY KEY; c after FOREIGN KEY is a ChildFieldName,
    // and x after REFERENCES a ParentFieldName. Dotted names are read by their number of parts:
    // a.b.c gives database, table and field.
    const TClassifierCase cases[] = {
        {"CREATE TEMP TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT)", T::stCreateTable,
         "CREATE TEMP TABLE:CreateTable | IF NOT EXISTS:IfNotExists | t:TableName | (:OpenParen | id:FieldName | "
         "INTEGER:FieldType | PRIMARY KEY:PrimaryKey | ,:Comma | name:FieldName | TEXT:FieldType | ):CloseParen"},
        {"CREATE TABLE t (a INT, CONSTRAINT pk PRIMARY KEY (a, b), FOREIGN KEY (c) REFERENCES p (x, y) ON DELETE "
         "CASCADE)",
         T::stCreateTable,
         "CREATE TABLE:CreateTable | t:TableName | (:OpenParen | a:FieldName | INT:FieldType | ,:Comma | "
         "CONSTRAINT:Constraint | pk:ConstraintName | PRIMARY KEY:PrimaryKey | (:OpenParen | a:PrimaryKeyFieldName | "
         ",:Comma | b:PrimaryKeyFieldName | ):CloseParen | ,:Comma | FOREIGN KEY:ForeignKey | (:OpenParen | "
         "c:ChildFieldName | ):CloseParen | REFERENCES:References | p:ParentTableName | (:OpenParen | "
         "x:ParentFieldName | ,:Comma | y:ParentFieldName | ):CloseParen | ON DELETE:OnDelete | "
         "CASCADE:OnDeleteAction | ):CloseParen"},
        {"INSERT INTO main.t (a, b) VALUES (1, 2)", T::stInsert,
         "INSERT:Insert | INTO:Into | main:DatabaseName | .:Dot | t:TableName | (:OpenParen | a:FieldName | ,:Comma | "
         "b:FieldName | ):CloseParen | VALUES:Values | (:OpenParen | 1:Number | ,:Comma | 2:Number | ):CloseParen"},
        {"CREATE INDEX IF NOT EXISTS i ON t (a, b)", T::stCreateIndex,
         "CREATE INDEX:CreateIndex | IF NOT EXISTS:IfNotExists | i:IndexName | ON:On | t:TableName | (:OpenParen | "
         "a:FieldName | ,:Comma | b:FieldName | ):CloseParen"},
        {"DROP TABLE IF EXISTS main.t", T::stDropTable,
         "DROP TABLE:DropTable | IF EXISTS:IfExists | main:DatabaseName | .:Dot | t:TableName"},
        {"ROLLBACK TO SAVEPOINT sp", T::stRollback,
         "ROLLBACK:Rollback | TO:To | SAVEPOINT:Savepoint | sp:SavepointName"},
        {"RELEASE sp", T::stRelease, "RELEASE:Release | sp:SavepointName"},
        {"savepoint tessaly_x", T::stSavepoint, "savepoint:Savepoint | tessaly_x:SavepointName"},
        {"PRAGMA foreign_keys", T::stPragma, "PRAGMA:Pragma | foreign_keys:PragmaName"},
        {"SELECT a.b.c FROM x", T::stSelect,
         "SELECT:Select | a:DatabaseName | .:Dot | b:TableName | .:Dot | c:FieldName | FROM:From | x:TableName"},
        // Merged phrases keep their own spelling, joined by single blanks.
        {"select *\n from t order\tby 1", T::stSelect,
         "select:Select | *:AllFields | from:From | t:TableName | order by:OrderBy | 1:Number"},
        // A quoted name is never a keyword.
        {"SELECT [Order] FROM [Order]", T::stSelect,
         "SELECT:Select | [Order]:FieldName | FROM:From | [Order]:TableName"},
        {"", T::stUnknown, ""},
    };
    // Sections are left out here, so the expected strings hold values and roles only.
    CheckClassifier(cases, std::size(cases), false);
}

// A statement cut off while being typed gets the roles that its words have so far. In the JOIN
// case the last u is a table name because of its dot, though no column follows yet.
TEST(TSQLParser, ClassifiesUnfinishedStatements)
{
    using T = TSQLTokenType;
    // A phrase is merged only when it is whole: IF NOT without EXISTS stays two tokens, and the
    // command stays unknown.
    const TClassifierCase cases[] = {
        {"SELECT a, b FROM ", T::stSelect, "SELECT:Select | a:FieldName | ,:Comma | b:FieldName | FROM:From"},
        {"SELECT * FROM t JOIN u ON t.id = u.", T::stSelect,
         "SELECT:Select | *:AllFields | FROM:From | t:TableName | JOIN:Join | u:TableName | ON:On | t:TableName | "
         ".:Dot | id:FieldName | =:Predicate | u:TableName | .:Dot"},
        {"CREATE TRIGGER tr AFTER UPDATE OF a, b ON t BEGIN", T::stCreateTrigger,
         "CREATE TRIGGER:CreateTrigger | tr:TriggerName | AFTER:After | UPDATE OF:UpdateOf | a:FieldName | ,:Comma | "
         "b:FieldName | ON:On | t:TableName | BEGIN:Begin"},
        {"CREATE TABLE t (a", T::stCreateTable, "CREATE TABLE:CreateTable | t:TableName | (:OpenParen | a:FieldName"},
        {"INSERT INTO t (", T::stInsert, "INSERT:Insert | INTO:Into | t:TableName | (:OpenParen"},
        {"DROP VIEW v", T::stDropView, "DROP VIEW:DropView | v:ViewName"},
        {"ALTER TABLE t ADD COLUMN c", T::stAlterTable,
         "ALTER TABLE:AlterTable | t:TableName | ADD COLUMN:AddColumn | c:Unknown"},
        {"DETACH aux", T::stDetach, "DETACH:Detach | aux:DatabaseName"},
        {"IF NOT", T::stUnknown, "IF:If | NOT:Not"},
    };
    CheckClassifier(cases, std::size(cases), false);
}

TEST(TSQLParser, NewTextClassifiesAfresh)
{
    TSQLParser parser;
    parser.SetText(QStringLiteral("DELETE FROM t"));
    EXPECT_EQ(parser.SQLCommand(), TSQLTokenType::stDelete);
    // The same parser object is used again. The command of the first text must not remain, so a
    // text with no statement word has to report stUnknown and not stDelete.
    parser.SetText(QStringLiteral("x y"));
    EXPECT_EQ(parser.SQLCommand(), TSQLTokenType::stUnknown);
    EXPECT_EQ(parser.TokenCount(), 2);
    // The name is returned with its prefix; RoleName relies on that when it cuts two characters.
    EXPECT_STREQ(TinyParser::SQLTokenTypeName(TSQLTokenType::stStored), "stStored");
}
