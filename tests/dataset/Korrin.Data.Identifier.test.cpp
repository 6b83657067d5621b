// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Identifier.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Pins how SQL names are recognised, quoted, unquoted, split, joined and compared. Many calls take
// a name in SQL form, plain or quoted, while QuoteIdentifierAlways and the MakeRaw functions take
// it literally, so brackets in their input are part of the name and get quoted themselves. Calls
// that are given no quote pair use a process-wide one, which the fixture sets back to brackets
// after each test. The literals are converted from UTF-8, which keeps names such as Größe intact.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Puts the default pair back whatever a test set.
class Identifier : public ::testing::Test {
protected:
    void TearDown() override { SetIdentifierQuoteChars(QStringLiteral("[]")); }
};

} // namespace

TEST_F(Identifier, RecognisesQuotedAndPlainNames)
{
    struct Case {
        const char *name;
        bool quoted;
        bool plain;
    };
    // Inside double quotes the closing character may appear if doubled, as in "a""b". Brackets
    // have no such escape, so [a]] and [a]b] are neither quoted nor plain. A pair of double quotes
    // with nothing between them still counts as quoted.
    const Case cases[] = {
        {"[abc]", true, false},     {"[a]b]", false, false},    {"[a]]", false, false}, {"\"a\"\"b\"", true, false},
        {"\"a\"\"\"", true, false}, {"\"a\"b\"", false, false}, {"`x`", true, false},   {"'x'", true, false},
        {"\"\"", true, false},      {"\"", false, false},       {"abc", false, true},   {"_a1", false, true},
        {"1abc", false, false},     {"Größe", false, true},     {"a b", false, false},  {"", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsQuotedIdentifier(S(c.name)), c.quoted);
        EXPECT_EQ(IsPlainIdentifier(S(c.name)), c.plain);
    }
}

TEST_F(Identifier, QuotesAndUnquotes)
{
    EXPECT_EQ(QuoteIdentifier(S("my table")), S("[my table]"));
    EXPECT_EQ(QuoteIdentifier(S("abc")), S("[abc]"));
    EXPECT_EQ(QuoteIdentifier(S("[abc]")), S("[abc]"));
    // A star stands for all columns, so it comes back unchanged, blanks included.
    EXPECT_EQ(QuoteIdentifier(S(" * ")), S(" * "));
    // Brackets cannot hold a "]", so this name moves to double quotes although the pair in force
    // is "[]".
    EXPECT_EQ(QuoteIdentifier(S("a]b")), S("\"a]b\""));
    EXPECT_EQ(QuoteIdentifierAlways(S("[t]")), S("\"[t]\""));
    EXPECT_EQ(UnquoteIdentifier(S("\"a\"\"b\"")), S("a\"b"));
    // This is not a valid quoted name, so nothing is stripped and the text comes back as it was.
    EXPECT_EQ(UnquoteIdentifier(S("[a]]")), S("[a]]"));
    EXPECT_EQ(UnquoteIdentifier(S("abc")), S("abc"));
    EXPECT_EQ(QuoteIdentifierIfNeeded(S("[abc]")), S("abc"));
    EXPECT_EQ(QuoteIdentifierIfNeeded(S("1abc")), S("[1abc]"));
    // An empty name still gets quotes, since it would vanish from a statement without them. The
    // KeepEmpty form returns it empty instead.
    EXPECT_EQ(QuoteIdentifierIfNeeded(QString()), S("[]"));
    EXPECT_EQ(QuoteIdentifierIfNeededKeepEmpty(QString()), QString());
    // Unquoting "[x]" in double quotes leaves the raw name [x], which must not pass as quoted.
    EXPECT_EQ(QuoteIdentifierIfNeeded(S("\"[x]\"")), S("\"[x]\""));

    SetIdentifierQuoteChars(S("\"\""));
    EXPECT_EQ(QuoteIdentifier(S("a\"b")), S("\"a\"\"b\""));
    EXPECT_EQ(QuoteIdentifierIfNeeded(QString()), S("\"\""));
}

TEST_F(Identifier, FallsBackToTheDefaultPair)
{
    const char *pairs[] = {"", "[", "[]]", "<>", "''", "\"]"};
    for (const char *pair : pairs) {
        SCOPED_TRACE(pair);
        // Switching to backquotes first shows that a refused pair really resets to "[]" and does
        // not just leave the previous pair in place.
        SetIdentifierQuoteChars(S("``"));
        SetIdentifierQuoteChars(S(pair));
        EXPECT_EQ(IdentifierQuoteChars(), S("[]"));
        EXPECT_EQ(QuoteIdentifier(S("t")), S("[t]"));
    }
    SetIdentifierQuoteChars(S("``"));
    EXPECT_EQ(QuoteIdentifier(S("a`b")), S("`a``b`"));
}

TEST_F(Identifier, QuotesWithAPairGivenForTheCall)
{
    struct Case {
        const char *pair;
        const char *name;
        const char *quoted;
    };
    // The process-wide pair stays "[]" throughout; a pair SQLite does not read falls back to it.
    const Case cases[] = {
        {"\"\"", "a\"b", "\"a\"\"b\""}, {"``", "a`b", "`a``b`"}, {"[]", "x]y", "\"x]y\""},
        {"\"\"", "x]y", "\"x]y\""},     {"''", "t", "[t]"},      {"<>", "t", "[t]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(QuoteIdentifierAlways(S(c.name), S(c.pair)), S(c.quoted));
    }
    // A name that is already quoted keeps its own quotes, whatever pair is passed. The IfNeeded
    // form below works differently: it unquotes [1t] first, finds a leading digit and quotes
    // afresh with the given pair.
    EXPECT_EQ(QuoteIdentifier(S("[t]"), S("\"\"")), S("[t]"));
    EXPECT_EQ(QuoteIdentifierIfNeeded(S("[1t]"), S("``")), S("`1t`"));
    EXPECT_EQ(QuoteObjectName(S("main.[t]"), S("\"\"")), S("\"main\".\"t\""));
    EXPECT_EQ(QuoteIdentifierAlways(S("t")), S("[t]"));
}

TEST_F(Identifier, SplitsAndJoinsQualifiedNames)
{
    QString schema;
    QString name;
    // The dot inside the brackets belongs to the name and does not split it. The output parts are
    // unquoted.
    SplitObjectName(S("main.[a.b]"), schema, name);
    EXPECT_EQ(schema, S("main"));
    EXPECT_EQ(name, S("a.b"));
    SplitObjectName(S("t"), schema, name);
    EXPECT_EQ(schema, QString());
    EXPECT_EQ(name, S("t"));
    // The schema and name come from the first two parts; the third is dropped.
    SplitObjectName(S("a.b.c"), schema, name);
    EXPECT_EQ(schema, S("a"));
    EXPECT_EQ(name, S("b"));
    SplitObjectName(S("\"x\"\".y\".\"z.\""), schema, name);
    EXPECT_EQ(schema, S("x\".y"));
    EXPECT_EQ(name, S("z."));

    QString table;
    QString column;
    SplitColumnName(S("s.t.c"), schema, table, column);
    EXPECT_EQ(QStringList({schema, table, column}), QStringList({S("s"), S("t"), S("c")}));
    // With two parts the schema is the one left empty, so t.c is a table and a column.
    SplitColumnName(S("t.c"), schema, table, column);
    EXPECT_EQ(QStringList({schema, table, column}), QStringList({QString(), S("t"), S("c")}));

    EXPECT_EQ(MakeObjectName(QString(), S("t")), S("[t]"));
    EXPECT_EQ(MakeObjectName(S("main"), S("t")), S("[main].[t]"));
    // A quoted empty schema counts as no schema, so no stray "[]." is put in front.
    EXPECT_EQ(MakeObjectName(S("[]"), S("t")), S("[t]"));
    EXPECT_EQ(MakeFullColumnName(S("s"), QString(), S("c")), S("[s].[c]"));
    EXPECT_EQ(FullObjectName(S("t")), S("main.t"));
    EXPECT_EQ(StripMainSchema(S("MAIN.[my t]")), S("[my t]"));
    EXPECT_EQ(StripMainSchema(S("temp.t")), S("temp.t"));
    EXPECT_EQ(QuoteObjectNameIfNeeded(S("[main].[t]")), S("main.t"));
    EXPECT_TRUE(HasTableQualifier(S("t.c")));
    EXPECT_FALSE(HasTableQualifier(S("c")));
    EXPECT_EQ(SchemaOrMain(QString()), S("main"));
    // A catalog name that looks quoted is still a raw name.
    EXPECT_EQ(Identifiers::MakeRawObjectName(S("main"), S("[t]")), S("[main].\"[t]\""));
    EXPECT_EQ(Identifiers::MakeRawFullColumnName(QString(), S("t"), S("*")), S("[t].[*]"));
    // Split parts are raw: a quoted name that looks quoted inside keeps its quotes.
    EXPECT_EQ(QuoteObjectName(S("\"[t]\"")), S("\"[t]\""));
    EXPECT_EQ(QuoteObjectName(S("[t]")), S("[t]"));
    EXPECT_EQ(QuoteObjectNameIfNeeded(S("main.\"[t]\"")), S("main.\"[t]\""));
    EXPECT_EQ(FullObjectName(S("\"[t]\"")), S("main.\"[t]\""));
    EXPECT_EQ(StripMainSchema(S("main.\"[t]\"")), S("\"[t]\""));
    // In SQL form the star stays unquoted. The raw call above quotes it, because there it is the
    // literal name of a column.
    EXPECT_EQ(QuoteColumnName(S("t.*")), S("[t].*"));
    EXPECT_EQ(Identifiers::MakeRawObjectNameIfNeeded(QString(), S("[t]")), S("\"[t]\""));
}

TEST_F(Identifier, ComparesNames)
{
    EXPECT_TRUE(SameIdentifier(S("[Abc]"), S("abc")));
    // Case is ignored for ASCII letters only, as SQLite does by default, so these two remain
    // different names.
    EXPECT_FALSE(SameIdentifier(S("Ä"), S("ä")));
    EXPECT_TRUE(SameColumnName(S("t.[C]"), S("[T].c")));
    // The last argument asks for a case-sensitive comparison. Quotes still make no difference, but
    // t and T do.
    EXPECT_TRUE(SameObjectName(S("main.t"), S("[main].[t]"), true));
    EXPECT_FALSE(SameObjectName(S("main.t"), S("[main].[T]"), true));
    EXPECT_TRUE(SameObjectName(S("[]"), QString()));
    EXPECT_TRUE(ListContainsIdentifier({S("x"), S("[Y]")}, S("y")));
    EXPECT_TRUE(ListContainsColumnName({S("t.a")}, S("[T].[A]")));
    const QStringList list{S("[b]"), S("A"), S("\"a\"")};
    // The two numbers are positions in the list. Entries are compared unquoted and without regard
    // to case, so b sorts after A, and A equals "a".
    EXPECT_GT(CompareUnquotedNames(list, 0, 1), 0);
    EXPECT_EQ(CompareUnquotedNames(list, 1, 2), 0);
}

TEST_F(Identifier, SplitsAndJoinsNameLists)
{
    QStringList list;
    SplitIdentifierList(S("a;[b;c];\"d;e\""), list, QLatin1Char(';'));
    EXPECT_EQ(list, QStringList({S("a"), S("b;c"), S("d;e")}));
    // A separator at the end adds no empty entry, whereas the leading one in the next case does.
    SplitIdentifierList(S("a,b,"), list, QLatin1Char(','));
    EXPECT_EQ(list, QStringList({S("a"), S("b")}));
    SplitIdentifierList(S(",a"), list, QLatin1Char(','));
    EXPECT_EQ(list, QStringList({QString(), S("a")}));
    SplitIdentifierList(QString(), list, QLatin1Char(','));
    EXPECT_TRUE(list.isEmpty());
    // The flag chooses between quoting where needed and quoting every name. A blank follows the
    // comma but not the semicolon.
    EXPECT_EQ(JoinIdentifierList({S("a"), S("b c")}, false, QLatin1Char(',')), S("a, [b c]"));
    EXPECT_EQ(JoinIdentifierList({S("a"), S("[b]")}, true, QLatin1Char(';')), S("[a];[b]"));
    // Names quoted by our own rules come back whole, whichever quote pair they got.
    const QStringList raw{S("a\"b,c"), S("a[b,c"), S("x]y,z"),      S("p\"\"q,r"),
                          S("[t],u"),  S("plain"), S("with blank"), S("a.b")};
    QStringList quoted;
    for (const QString &name : raw) {
        quoted.append(QuoteIdentifierAlways(name));
    }
    // The names are joined with a comma and a blank, so the split has to skip that blank while
    // keeping the commas and blanks inside quotes. Getting the raw list back shows that quoting
    // and splitting agree.
    SplitIdentifierList(quoted.join(QStringLiteral(", ")), list, QLatin1Char(','));
    EXPECT_EQ(list, raw);
    QStringList names{S("a"), S("[b]")};
    QuoteIdentifiers(names);
    EXPECT_EQ(names, QStringList({S("[a]"), S("[b]")}));
    UnquoteIdentifiers(names);
    EXPECT_EQ(names, QStringList({S("a"), S("b")}));
}
