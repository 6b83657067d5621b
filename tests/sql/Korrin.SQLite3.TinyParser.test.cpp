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
    static const char Kinds[] = "UPN,.();$L";
    QString text = AToken->FValue + QLatin1Char('|') + QLatin1Char(Kinds[int(AToken->FTokenType)]);
    if (AToken->FIsIdent) {
        text += QLatin1Char('*');
    }
    return text;
}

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

QStringList Fast(const QString &AScript)
{
    QStringList items;
    SplitSQLStatementsFast(AScript, items);
    return items;
}

QStringList WithTriggers(const QString &AScript)
{
    QStringList items;
    SplitSQLStatementsWithTriggers(AScript, items);
    return items;
}

} // namespace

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
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TokensOf(QString::fromUtf8(c.Text)), c.Tokens);
    }
}

TEST(TTokenizer, PositionsCountUtf16Units)
{
    TTokenizer tokenizer;
    tokenizer.SetText(QStringLiteral("  SELECT 'h\u00e9\U0001F600'  ,x"));
    ASSERT_EQ(tokenizer.TokenCount(), 4);
    EXPECT_EQ(tokenizer.Tokens(0)->FStartPos, 3);
    EXPECT_EQ(tokenizer.Tokens(0)->FSize, 6);
    EXPECT_EQ(tokenizer.Tokens(1)->FStartPos, 10);
    EXPECT_EQ(tokenizer.Tokens(1)->FSize, 6); // the emoji is two units
    EXPECT_EQ(tokenizer.Tokens(2)->FStartPos, 18);
    EXPECT_EQ(tokenizer.Tokens(3)->FStartPos, 19);
}

TEST(TTokenizer, RebuildsOnlyForANewText)
{
    struct TMarkedToken : TToken {};
    struct TMarkingTokenizer : TTokenizer {
        int Tokenized = 0;
        void Tokenize() override
        {
            ++Tokenized;
            TTokenizer::Tokenize();
        }
        std::unique_ptr<TToken> CreateToken() override { return std::make_unique<TMarkedToken>(); }
    } tokenizer;
    tokenizer.SetText(QStringLiteral("a b c"));
    EXPECT_EQ(tokenizer.TokenCount(), 3);
    EXPECT_NE(dynamic_cast<TMarkedToken *>(tokenizer.Tokens(2)), nullptr);
    tokenizer.DeleteToken(1);
    EXPECT_EQ(tokenizer.Tokens(1)->FValue, QStringLiteral("c"));
    tokenizer.SetText(QStringLiteral("a b c"));
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokenized, 1);
    tokenizer.SetText(QStringLiteral("a b"));
    EXPECT_EQ(tokenizer.TokenCount(), 2);
    EXPECT_EQ(tokenizer.Tokenized, 2);
    EXPECT_THROW(tokenizer.Tokens(2), EAssertionFailed);
    EXPECT_THROW(tokenizer.Tokens(-1), EAssertionFailed);
}

TEST(PreprocessSQL, DropsCommentsAndNormalizesSpacing)
{
    EXPECT_EQ(PreprocessSQL(QStringLiteral("SELECT  a . b -- c\nFROM t")), QStringLiteral("SELECT a.b FROM t"));
    EXPECT_EQ(PreprocessSQL(QStringLiteral("  /* only */ ")), QString());
    QStringList words;
    for (int i = 1; i <= 23; ++i) {
        words.append(QStringLiteral("w%1").arg(i));
    }
    const QString expected = words.mid(0, 21).join(QLatin1Char(' ')) + QStringLiteral("\r\n") +
                             words.mid(21).join(QLatin1Char(' '));
    EXPECT_EQ(PreprocessSQL(words.join(QStringLiteral("\n"))), expected);
}

TEST(SplitSQLStatements, BothStrategies)
{
    const QString trigger = QStringLiteral(
        "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET x = CASE WHEN 1 THEN 2 END; DELETE FROM c; END;");
    const QString tempTrigger = QStringLiteral("CREATE TEMP TRIGGER tr BEFORE DELETE ON a BEGIN SELECT CASE WHEN "
                                               "CASE 1 WHEN 1 THEN 0 END THEN 'x;' ELSE 'y' END; END;");
    // An empty Fast list: the script holds a trigger, the character scan does not apply.
    const struct {
        QString Script;
        QStringList Fast;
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
        if (!c.Fast.isEmpty()) {
            EXPECT_EQ(Fast(c.Script), c.Fast);
        }
        EXPECT_EQ(WithTriggers(c.Script), c.WithTriggers);
        QStringList picked;
        SplitSQLStatements(c.Script, picked);
        const bool hasTrigger = c.Script.contains(QLatin1String("TRIGGER"));
        EXPECT_EQ(picked, hasTrigger ? c.WithTriggers : c.Fast);
    }
    QStringList items{QStringLiteral("stale")};
    SplitSQLStatements(QString(), items);
    EXPECT_TRUE(items.isEmpty());
}

TEST(SplitSQLStatements, CompletenessOfScripts)
{
    const struct {
        const char *Script;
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
        const QString script = QStringLiteral("SELECT 1; ") + QString(400000, QLatin1Char(quote));
        const TSQLStatementRanges fast = TinyParser::SplitRangesFast(script);
        const TSQLStatementRanges tokens = TinyParser::SplitRangesWithTriggers(script);
        for (const TSQLStatementRanges &ranges : {fast, tokens}) {
            ASSERT_EQ(ranges.size(), 2);
            EXPECT_EQ(ranges[1].Start + ranges[1].Length, script.size());
        }
        TTokenizer tokenizer;
        tokenizer.SetText(script);
        EXPECT_GT(tokenizer.TokenCount(), 2);
    }
}

TEST(TSplitCache, BoundedByEntriesAndCharacters)
{
    TSplitCache cache(3, 100);
    const QString first = QStringLiteral("SELECT 1; SELECT 2;");
    const TSQLStatementRanges ranges = cache.Lookup(first);
    EXPECT_EQ(cache.Lookup(first), ranges);
    EXPECT_EQ(cache.Count(), 1);
    for (int i = 0; i < 3; ++i) {
        cache.Lookup(first); // a hit keeps the entry's age: it still goes first
        cache.Lookup(QStringLiteral("SELECT %1;").arg(i));
    }
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_FALSE(cache.Contains(first));

    const QString big(101, QLatin1Char('x'));
    EXPECT_EQ(cache.Lookup(big).size(), 1);
    EXPECT_FALSE(cache.Contains(big));
    const QString half(60, QLatin1Char('y'));
    cache.Lookup(half);
    cache.Lookup(QString(60, QLatin1Char('z')));
    EXPECT_FALSE(cache.Contains(half));
    EXPECT_LE(cache.CachedChars(), 100);
}

TEST(TSplitCache, ProcessWideCacheKeepsTheLast64Scripts)
{
    const QString script = QStringLiteral("SELECT 'cached'; SELECT 2");
    QStringList once, twice;
    SplitSQLStatements(script, once);
    SplitSQLStatements(script, twice);
    EXPECT_EQ(once, twice);
    EXPECT_TRUE(TSplitCache::Instance().Contains(script));
    QStringList other;
    for (int i = 0; i < TSplitCache::DefaultMaxEntries; ++i) {
        SplitSQLStatements(QStringLiteral("SELECT %1;").arg(i), other);
    }
    EXPECT_FALSE(TSplitCache::Instance().Contains(script));
    EXPECT_LE(TSplitCache::Instance().Count(), TSplitCache::DefaultMaxEntries);
}

TEST(TSplitCache, SharedByThreads)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 400; ++i) {
                const int n = (i * 7 + t) % 80;
                const QString script = QStringLiteral("SELECT '%1;'; CREATE TRIGGER x%1 AFTER INSERT ON a BEGIN "
                                                      "SELECT 1; END; SELECT %1")
                                           .arg(n);
                QStringList items;
                SplitSQLStatements(script, items);
                if (items.size() != 3 || items[2] != QStringLiteral("SELECT %1").arg(n)) {
                    ++failures[size_t(t)];
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    EXPECT_LE(TSplitCache::Instance().Count(), TSplitCache::DefaultMaxEntries);
}
