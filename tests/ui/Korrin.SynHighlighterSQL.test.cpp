// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighterSQL.h"

#include "HighlighterTokens.h"
#include "sql/Korrin.SQLite3.Keywords.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "support/TestPaths.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using K = TtkTokenKind;
using R = TRangeState;
using D = TSQLDialect;

// The scan helpers work on plain int kinds and take the kind that marks the end of the line as an
// argument.
constexpr int NullKind = int(K::tkNull);

// The built-in lists, whatever another test left loaded in this process.
void UnloadLibrary()
{
    // Only a driver that already exists is asked to unload.
    if (TSQLite3Driver *driver = SQLite3DriverList().ExistingDriver()) {
        driver->sqlite3drv_unload_library();
    }
    // Runs even without a driver, because a test can also replace the keywords directly through
    // SetSQLiteKeywords.
    ResetSQLiteKeywords();
}

// One line to scan, with the state it starts in, the tokens it must give and the state it must
// hand to the next line.
struct TTokenCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must be unique in the table.
    const char *Name;
    D Dialect;
    // The state left by the line before: rsUnknown for a fresh start, rsComment or rsString when a
    // comment or string is still open.
    R RangeIn;
    QString Line;
    std::vector<std::pair<K, QString>> Tokens;
    R RangeOut;
};

// Failure messages and test lists name the case instead of dumping its bytes.
void PrintTo(const TTokenCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

// Turns a token list into one line of text with each kind followed by its text in brackets.
// Comparing two such strings makes a failure show both complete sequences.
QString KindsOf(const std::vector<std::pair<K, QString>> &ATokens)
{
    QStringList parts;
    for (const auto &[kind, text] : ATokens) {
        parts.append(EnumName<K>(int(kind)) + QStringLiteral("[") + text + QStringLiteral("]"));
    }
    return parts.join(QLatin1Char(' '));
}

// Scans one line with the generic helper and gives back typed pairs of kind and text. The start
// range is passed in on each call, so nothing carries over from an earlier scan. The end range is
// handed out only if the caller gives a place for it.
std::vector<std::pair<K, QString>> Scan(TKorrinSynSQLSyn &AHighlighter, const QString &ALine, R ARange,
                                        R *ARangeOut = nullptr)
{
    const TScannedLine scanned = ScanLine(AHighlighter, ALine, int(ARange), NullKind);
    std::vector<std::pair<K, QString>> tokens;
    for (const TScannedToken &token : scanned.Tokens) {
        tokens.emplace_back(K(token.Kind), token.Text);
    }
    if (ARangeOut != nullptr) {
        *ARangeOut = R(scanned.EndRange);
    }
    return tokens;
}

// Decoding as UTF-8 matters for rows with other than ASCII characters: "é" is two bytes but one
// QChar, and an emoji is four bytes but a pair of QChars.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

const std::vector<TTokenCase> &TokenCases()
{
    static const std::vector<TTokenCase> cases = {
        {"WholeStatementOfTheSQLiteDialect",
         D::sqlSQLite,
         R::rsUnknown,
         S("SELECT count(*) FROM [my table] WHERE x = 'it''s' -- note"),
         {{K::tkKey, S("SELECT")},     {K::tkSpace, S(" ")},
          {K::tkFunction, S("count")}, {K::tkSymbol, S("(")},
          {K::tkSymbol, S("*")},       {K::tkSymbol, S(")")},
          {K::tkSpace, S(" ")},        {K::tkKey, S("FROM")},
          {K::tkSpace, S(" ")},        {K::tkDelimitedIdentifier, S("[my table]")},
          {K::tkSpace, S(" ")},        {K::tkKey, S("WHERE")},
          {K::tkSpace, S(" ")},        {K::tkIdentifier, S("x")},
          {K::tkSpace, S(" ")},        {K::tkSymbol, S("=")},
          {K::tkSpace, S(" ")},        {K::tkString, S("'it'")},
          {K::tkString, S("'s'")},     {K::tkSpace, S(" ")},
          {K::tkComment, S("-- note")}},
         R::rsUnknown},
        {"BlockCommentLeftOpen",
         D::sqlSQLite,
         R::rsUnknown,
         S("SELECT /* open"),
         {{K::tkKey, S("SELECT")}, {K::tkSpace, S(" ")}, {K::tkComment, S("/* open")}},
         R::rsComment},
        {"BlockCommentContinuedAndClosed",
         D::sqlSQLite,
         R::rsComment,
         S("still */ x"),
         {{K::tkComment, S("still */")}, {K::tkSpace, S(" ")}, {K::tkIdentifier, S("x")}},
         R::rsUnknown},
        {"BlockCommentContinuedOverAWholeLine",
         D::sqlSQLite,
         R::rsComment,
         S("no end here\n"),
         {{K::tkComment, S("no end here")}, {K::tkSpace, S("\n")}},
         R::rsComment},
        {"StarSlashRightAfterTheOpeningDoesNotClose",
         D::sqlSQLite,
         R::rsUnknown,
         S("/*/ x"),
         {{K::tkComment, S("/*/ x")}},
         R::rsComment},
        {"StringLeftOpen",
         D::sqlSQLite,
         R::rsUnknown,
         S("x = 'abc"),
         {{K::tkIdentifier, S("x")},
          {K::tkSpace, S(" ")},
          {K::tkSymbol, S("=")},
          {K::tkSpace, S(" ")},
          {K::tkString, S("'abc")}},
         R::rsString},
        {"StringContinuedAndClosed",
         D::sqlSQLite,
         R::rsString,
         S("def' y"),
         {{K::tkString, S("def'")}, {K::tkSpace, S(" ")}, {K::tkIdentifier, S("y")}},
         R::rsUnknown},
        {"ContinuedStringEndingAtTheFirstCharacter",
         D::sqlSQLite,
         R::rsString,
         S("'x"),
         {{K::tkString, S("'")}, {K::tkIdentifier, S("x")}},
         R::rsUnknown},
        {"ContinuedStringOnAnEmptyLine", D::sqlSQLite, R::rsString, S("\r\n"), {{K::tkSpace, S("\r\n")}}, R::rsString},
        {"ShiftAssignIsOneSymbol",
         D::sqlSQLite,
         R::rsUnknown,
         S("a<<=1"),
         {{K::tkIdentifier, S("a")}, {K::tkSymbol, S("<<=")}, {K::tkNumber, S("1")}},
         R::rsUnknown},
        {"ComparisonsAndTheNotEqualPair",
         D::sqlSQLite,
         R::rsUnknown,
         S("<><=>=<<>>==!=||"),
         {{K::tkSymbol, S("<")},
          {K::tkSymbol, S(">")},
          {K::tkSymbol, S("<=")},
          {K::tkSymbol, S(">=")},
          {K::tkSymbol, S("<<")},
          {K::tkSymbol, S(">>")},
          {K::tkSymbol, S("==")},
          {K::tkSymbol, S("!=")},
          {K::tkSymbol, S("||")}},
         R::rsUnknown},
        {"NumberStopsAtTheExponentLetter",
         D::sqlSQLite,
         R::rsUnknown,
         S("1.5e3"),
         {{K::tkNumber, S("1.5")}, {K::tkIdentifier, S("e3")}},
         R::rsUnknown},
        {"TwoPointsEndANumber",
         D::sqlSQLite,
         R::rsUnknown,
         S("1..2"),
         {{K::tkNumber, S("1")}, {K::tkSymbol, S(".")}, {K::tkSymbol, S(".")}, {K::tkNumber, S("2")}},
         R::rsUnknown},
        // Regression: a number took the two hyphens of a comment right after it.
        {"NumberStopsBeforeALineComment",
         D::sqlSQLite,
         R::rsUnknown,
         S("LIMIT 10--last"),
         {{K::tkKey, S("LIMIT")}, {K::tkSpace, S(" ")}, {K::tkNumber, S("10")}, {K::tkComment, S("--last")}},
         R::rsUnknown},
        {"SquareBracketsQuoteInSQLite",
         D::sqlSQLite,
         R::rsUnknown,
         S("[a]]b] `c``d` \"e\"\"f\""),
         {{K::tkDelimitedIdentifier, S("[a]]b]")},
          {K::tkSpace, S(" ")},
          {K::tkDelimitedIdentifier, S("`c``d`")},
          {K::tkSpace, S(" ")},
          {K::tkDelimitedIdentifier, S("\"e\"\"f\"")}},
         R::rsUnknown},
        {"SquareBracketsAreSymbolsInTheStandardDialect",
         D::sqlStandard,
         R::rsUnknown,
         S("[a b] `c count"),
         {{K::tkSymbol, S("[")},
          {K::tkIdentifier, S("a")},
          {K::tkSpace, S(" ")},
          {K::tkIdentifier, S("b")},
          {K::tkSymbol, S("]")},
          {K::tkSpace, S(" ")},
          {K::tkUnknown, S("`")},
          {K::tkIdentifier, S("c")},
          {K::tkSpace, S(" ")},
          {K::tkKey, S("count")}},
         R::rsUnknown},
        {"SquareBracketsQuoteInSQLServer",
         D::sqlMSSQL7,
         R::rsUnknown,
         S("[a b] @@ERROR @v"),
         {{K::tkDelimitedIdentifier, S("[a b]")},
          {K::tkSpace, S(" ")},
          {K::tkFunction, S("@@ERROR")},
          {K::tkSpace, S(" ")},
          {K::tkVariable, S("@v")}},
         R::rsUnknown},
        {"DelimitedNameLeftOpenEndsWithTheLine",
         D::sqlSQLite,
         R::rsUnknown,
         S("\"abc\r\n"),
         {{K::tkDelimitedIdentifier, S("\"abc")}, {K::tkSpace, S("\r\n")}},
         R::rsUnknown},
        {"ParametersOfTheSQLiteDialect",
         D::sqlSQLite,
         R::rsUnknown,
         S("@a :b $c ?1"),
         {{K::tkVariable, S("@a")},
          {K::tkSpace, S(" ")},
          {K::tkSymbol, S(":")},
          {K::tkIdentifier, S("b")},
          {K::tkSpace, S(" ")},
          {K::tkUnknown, S("$")},
          {K::tkIdentifier, S("c")},
          {K::tkSpace, S(" ")},
          {K::tkSymbol, S("?")},
          {K::tkNumber, S("1")}},
         R::rsUnknown},
        {"NonAsciiCharactersAreUnknownOneByOne",
         D::sqlSQLite,
         R::rsUnknown,
         S("café😀"),
         {{K::tkIdentifier, S("caf")}, {K::tkUnknown, S("é")}, {K::tkUnknown, S("😀")}},
         R::rsUnknown},
        {"SpacesTabsAndControlCharactersRunTogether",
         D::sqlSQLite,
         R::rsUnknown,
         S(" \t\x01x\r\n"),
         {{K::tkSpace, S(" \t\x01")}, {K::tkIdentifier, S("x")}, {K::tkSpace, S("\r\n")}},
         R::rsUnknown},
        {"MySQLHashCommentsConditionalCommentsAndEscapes",
         D::sqlMySQL,
         R::rsUnknown,
         S("'a\\'b' /*!50000 x # y"),
         {{K::tkString, S("'a\\'b'")}, {K::tkSpace, S(" ")}, {K::tkConditionalComment, S("/*!50000 x # y")}},
         R::rsConditionalComment},
        {"MySQLConditionalCommentContinues",
         D::sqlMySQL,
         R::rsConditionalComment,
         S("z */ # rest"),
         {{K::tkConditionalComment, S("z */")}, {K::tkSpace, S(" ")}, {K::tkComment, S("# rest")}},
         R::rsUnknown},
        {"OracleRemarksAndBindVariables",
         D::sqlOracle,
         R::rsUnknown,
         S("REM take :v"),
         {{K::tkComment, S("REM take :v")}},
         R::rsUnknown},
        {"OracleVariables",
         D::sqlOracle,
         R::rsUnknown,
         S(":v @w"),
         {{K::tkVariable, S(":v")}, {K::tkSpace, S(" ")}, {K::tkSymbol, S("@")}, {K::tkIdentifier, S("w")}},
         R::rsUnknown},
        {"NexusLineComments",
         D::sqlNexus,
         R::rsUnknown,
         S("x // y"),
         {{K::tkIdentifier, S("x")}, {K::tkSpace, S(" ")}, {K::tkComment, S("// y")}},
         R::rsUnknown},
        {"HyphensJoinWordsOnlyInTheStandardDialect",
         D::sqlStandard,
         R::rsUnknown,
         S("a-b c--d"),
         {{K::tkIdentifier, S("a-b")}, {K::tkSpace, S(" ")}, {K::tkIdentifier, S("c")}, {K::tkComment, S("--d")}},
         R::rsUnknown},
        {"DataTypesOfTheSQLiteDialect",
         D::sqlSQLite,
         R::rsUnknown,
         S("x Integer, y BLOB"),
         {{K::tkIdentifier, S("x")},
          {K::tkSpace, S(" ")},
          {K::tkDatatype, S("Integer")},
          {K::tkSymbol, S(",")},
          {K::tkSpace, S(" ")},
          {K::tkIdentifier, S("y")},
          {K::tkSpace, S(" ")},
          {K::tkDatatype, S("BLOB")}},
         R::rsUnknown},
    };
    return cases;
}

class TKorrinSynSQLSynTokens : public ::testing::TestWithParam<TTokenCase> {
protected:
    // Once for the whole table is enough, because each case sets up only its own highlighter and
    // leaves the shared lists alone.
    static void SetUpTestSuite() { UnloadLibrary(); }
};

TEST_P(TKorrinSynSQLSynTokens, ScansTheLine)
{
    const TTokenCase &c = GetParam();
    TKorrinSynSQLSyn highlighter;
    // A new highlighter does not have the dialect most rows need, and the dialect decides both the
    // word lists and the scanning rules, so it is set before the scan.
    highlighter.SetSQLDialect(c.Dialect);
    R rangeOut = R::rsUnknown;
    const auto tokens = Scan(highlighter, c.Line, c.RangeIn, &rangeOut);
    EXPECT_EQ(KindsOf(tokens), KindsOf(c.Tokens));
    // Comparing names instead of numbers makes a wrong end state readable in the failure message.
    EXPECT_EQ(EnumName<R>(int(rangeOut)), EnumName<R>(int(c.RangeOut)));
}

// The generator gives each case its own name in place of an index, so a single row can be run or
// spotted by name.
INSTANTIATE_TEST_SUITE_P(Line, TKorrinSynSQLSynTokens, ::testing::ValuesIn(TokenCases()),
                         [](const ::testing::TestParamInfo<TTokenCase> &AInfo) { return AInfo.param.Name; });

// Starts each test from the built-in word lists and puts them back afterwards. Keywords and
// functions are kept for the whole process, so a list changed by one test would otherwise reach
// the next one.
class TKorrinSynSQLSynTest : public ::testing::Test {
protected:
    void SetUp() override { UnloadLibrary(); }
    void TearDown() override
    {
        ResetSQLiteKeywords();
        FunctionList().Clear();
    }

    // Gives the kind of a word that scans as exactly one token, and tkNull if it falls into
    // several or none. A check against any other kind therefore also proves that the word was not
    // split.
    static K KindOf(TKorrinSynSQLSyn &AHighlighter, const QString &AWord)
    {
        const auto tokens = Scan(AHighlighter, AWord, R::rsUnknown);
        return tokens.size() == 1 ? tokens.front().first : K::tkNull;
    }
};

TEST_F(TKorrinSynSQLSynTest, NamesAreTableNamesUnlessTheyAreKeywordsOrFunctions)
{
    TKorrinSynSQLiteSyn highlighter;
    EXPECT_EQ(KindOf(highlighter, S("x")), K::tkIdentifier);
    // Two of the names also belong to the dialect, "Sum" as a function and "select" as a keyword,
    // and keep that kind. Only "x" becomes a table name, and it is found as "X" because case does
    // not count.
    highlighter.SetTableNames({S("x"), S("Sum"), S("select"), S("my table")});
    EXPECT_EQ(KindOf(highlighter, S("X")), K::tkTableName);
    EXPECT_EQ(KindOf(highlighter, S("sum")), K::tkFunction);
    EXPECT_EQ(KindOf(highlighter, S("SELECT")), K::tkKey);
    EXPECT_TRUE(highlighter.IsKeyword(S("Select")));
    // IsKeyword also says yes to functions, but not to plain or table names.
    EXPECT_TRUE(highlighter.IsKeyword(S("count")));
    EXPECT_FALSE(highlighter.IsKeyword(S("x")));
    // The whole word must match; beginning with a keyword is not enough.
    EXPECT_FALSE(highlighter.IsKeyword(S("selectx")));
}

TEST_F(TKorrinSynSQLSynTest, TheFirstListingKindWins)
{
    // A library may list a function or a type among its keywords.
    SetSQLiteKeywords({S("SELECT"), S("COUNT"), S("TEXT")});
    // Made after the keywords were replaced, so its words come from the new list. "count" and
    // "text" stay function and type although both are now listed as keywords, which shows that
    // those kinds are entered first.
    TKorrinSynSQLiteSyn highlighter;
    EXPECT_EQ(KindOf(highlighter, S("count")), K::tkFunction);
    EXPECT_EQ(KindOf(highlighter, S("text")), K::tkDatatype);
    EXPECT_EQ(KindOf(highlighter, S("select")), K::tkKey);
    // The new list replaces the old one instead of adding to it, so a keyword it leaves out
    // becomes a plain name.
    EXPECT_EQ(KindOf(highlighter, S("from")), K::tkIdentifier);
}

// Highlighters of a dialect share its word table: the names one is given stay its own, and lists
// that changed since (another library's keywords) make a new table.
TEST_F(TKorrinSynSQLSynTest, HighlightersOfADialectShareItsWordsButNotTheirNames)
{
    // Both have the same dialect and so the same words. If the names of one were written into the
    // shared table, "orders" would turn into a table name for the other as well.
    TKorrinSynSQLiteSyn named;
    TKorrinSynSQLiteSyn plain;
    named.SetTableNames({S("orders")});
    EXPECT_EQ(KindOf(named, S("orders")), K::tkTableName);
    EXPECT_EQ(KindOf(plain, S("orders")), K::tkIdentifier);
    EXPECT_EQ(KindOf(plain, S("select")), K::tkKey);
    // An empty list takes the earlier names away again, and the dialect's own words are untouched.
    named.SetTableNames({});
    EXPECT_EQ(KindOf(named, S("orders")), K::tkIdentifier);

    // "orders" was a plain name in this dialect a moment ago, so finding it as a keyword means
    // that the shared table was not reused after the list changed.
    SetSQLiteKeywords({S("SELECT"), S("ORDERS")});
    TKorrinSynSQLiteSyn later;
    EXPECT_EQ(KindOf(later, S("orders")), K::tkKey);
    EXPECT_EQ(KindOf(later, S("from")), K::tkIdentifier);
}

TEST_F(TKorrinSynSQLSynTest, SQLiteListsWithoutALoadedLibrary)
{
    TKorrinSynSQLiteSyn highlighter;
    // The lists come back as one string with commas and no spaces, in lower case.
    EXPECT_EQ(highlighter.GetKeyWords(K::tkDatatype), S("integer,real,text,blob"));
    const QStringList functions = highlighter.GetKeyWords(K::tkFunction).split(QLatin1Char(','));
    // The counts and the first and last entry belong to the built-in lists, so this test depends
    // on the fixture having unloaded any library. They have to be changed along with those lists.
    EXPECT_EQ(functions.size(), 113);
    EXPECT_EQ(functions.first(), S("abs"));
    EXPECT_EQ(functions.last(), S("zeroblob"));
    EXPECT_EQ(highlighter.GetKeyWords(K::tkKey).split(QLatin1Char(',')).size(), 147);
    // A kind for which the dialect has no list gives an empty string.
    EXPECT_TRUE(highlighter.GetKeyWords(K::tkPLSQL).isEmpty());
    EXPECT_EQ(KindOf(highlighter, S("timediff")), K::tkFunction);
}

TEST_F(TKorrinSynSQLSynTest, KeywordsFollowASCIIRulesUnderATurkishLocale)
{
    // Regression: lower-casing the lists with the user's locale turned "LIMIT"
    // into "lımıt", so no keyword holding an I was ever found.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Made after the switch, so that its word lists are built under the Turkish locale.
    TKorrinSynSQLiteSyn highlighter;
    EXPECT_EQ(KindOf(highlighter, S("LIMIT")), K::tkKey);
    EXPECT_EQ(KindOf(highlighter, S("limit")), K::tkKey);
    EXPECT_EQ(KindOf(highlighter, S("DISTINCT")), K::tkKey);
    EXPECT_EQ(KindOf(highlighter, S("I")), K::tkIdentifier);
    // U+0131 is the dotless i, which Turkish rules give for a capital I. One occurrence would mean
    // that the locale had touched the list.
    EXPECT_FALSE(highlighter.GetKeyWords(K::tkKey).contains(QChar(0x0131)));
    // Names given by the caller need the same ASCII rules as the built-in words: "INVOICES" must
    // be found from "invoices".
    highlighter.SetTableNames({S("INVOICES")});
    EXPECT_EQ(KindOf(highlighter, S("invoices")), K::tkTableName);
    // The checks before this line are EXPECTs, which go on after a failure, so the old locale is
    // restored even then.
    QLocale::setDefault(previous);
}

TEST_F(TKorrinSynSQLSynTest, ChangingTheDialectChangesTheRules)
{
    TKorrinSynSQLiteSyn highlighter;
    int changes = 0;
    QObject::connect(&highlighter, &TSynCustomHighlighter::HighlightChanged, [&changes] { ++changes; });
    highlighter.SetSQLDialect(D::sqlStandard);
    EXPECT_EQ(changes, 1);
    // "count" is a keyword in the standard dialect and a function in SQLite, so its kind shows
    // which list is in use.
    EXPECT_EQ(KindOf(highlighter, S("count")), K::tkKey);
    // The scanning rules change together with the words: "[" is now a symbol, where SQLite would
    // read "[x]" as one delimited name.
    EXPECT_EQ(Scan(highlighter, S("[x]"), R::rsUnknown).front().first, K::tkSymbol);
    // Setting the dialect it already has reports no change, so the count stays at 1.
    highlighter.SetSQLDialect(D::sqlStandard);
    EXPECT_EQ(changes, 1);

    // Each dialect's lists reach the table: one word of every list it has.
    const std::vector<std::tuple<D, const char *, K>> words = {
        {D::sqlInterbase6, "gen_id", K::tkFunction},
        {D::sqlMSSQL2K, "nvarchar", K::tkDatatype},
        {D::sqlMySQL, "elseif", K::tkKey},
        {D::sqlMySQL, "handler", K::tkPLSQL},
        {D::sqlOracle, "dbms_output", K::tkDefaultPackage},
        {D::sqlOracle, "no_data_found", K::tkException},
        {D::sqlOracle, "spool", K::tkSQLPlus},
        {D::sqlOracle, "varchar2", K::tkDatatype},
        {D::sqlSybase, "holdlock", K::tkKey},
        {D::sqlIngres, "int4", K::tkDatatype},
        {D::sqlPostgres, "jsonb", K::tkDatatype},
        {D::sqlPostgres, "unique_violation", K::tkException},
        {D::sqlNexus, "autoinc", K::tkDatatype},
    };
    for (const auto &[dialect, word, kind] : words) {
        SCOPED_TRACE(word);
        // The same highlighter goes through all rows, so words of the dialect before must not
        // linger. Neighbouring rows with equal dialects test further lists of the same table.
        highlighter.SetSQLDialect(dialect);
        EXPECT_EQ(EnumName<K>(int(KindOf(highlighter, S(word)))), EnumName<K>(int(kind)));
        // Each dialect in the table also has to offer sample text.
        EXPECT_FALSE(highlighter.SampleSource().isEmpty());
    }
}

TEST_F(TKorrinSynSQLSynTest, AssignTakesColoursFilterAndDialect)
{
    TKorrinSynSQLiteSyn source;
    source.KeyAttri()->SetForeground(TColor{0x123456});
    source.SetDefaultFilter(S("Scripts (*.sql)|*.sql"));
    // The target is of the base class and has its own dialect, so the SQLite dialect it ends up
    // with can only come from the source.
    TKorrinSynSQLSyn target;
    // Table names are not part of what Assign takes: the source has none, and the target still has
    // "t" afterwards.
    target.SetTableNames({S("t")});
    target.Assign(source);
    EXPECT_EQ(target.KeyAttri()->Foreground(), TColor{0x123456});
    EXPECT_EQ(target.DefaultFilter(), S("Scripts (*.sql)|*.sql"));
    EXPECT_EQ(target.SQLDialect(), D::sqlSQLite);
    EXPECT_EQ(target.TableNames(), QStringList{S("t")});
    // The filter counts as stored once it differs from the default; a new highlighter has nothing
    // to store.
    EXPECT_TRUE(source.IsFilterStored());
    EXPECT_FALSE(TKorrinSynSQLSyn().IsFilterStored());
}

TEST_F(TKorrinSynSQLSynTest, AttributesInRegistrationOrderWithTheirStyles)
{
    using A = TSynHighlighterAttributes;
    TKorrinSynSQLSyn highlighter;
    // Each row holds the attribute's name, its display name and its style. The position matters,
    // because the loop compares row i with attribute i, so a new attribute has to be entered here
    // at its place in the registration order.
    const std::vector<std::tuple<const char *, const char *, TFontStyles>> expected = {
        {"Comment", "Comment", A::fsItalic},
        {"ConditionalComment", "Conditional Comment", A::fsItalic},
        {"DataType", "Data Type", A::fsBold},
        {"DefaultPackages", "Default Packages", A::fsBold},
        {"DelimitedIdentifier", "Delimited Identifier", {}},
        {"Exception", "Exception", A::fsItalic},
        {"Function", "Function", A::fsBold},
        {"Identifier", "Identifier", {}},
        {"ReservedWord", "Reserved Word", A::fsBold},
        {"Number", "Number", {}},
        {"PLSQL-ReservedWord", "PL/SQL Reserved Word", A::fsBold},
        {"Space", "Space", {}},
        {"SQLPlus-Command", "SQL*Plus Command", A::fsBold},
        {"String", "String", {}},
        {"Symbol", "Symbol", {}},
        {"TableName", "Table Name", {}},
        {"Variable", "Variable", {}},
    };
    // Stops the test on a mismatch, since the loop below would otherwise read past the end of the
    // expected rows.
    ASSERT_EQ(highlighter.AttrCount(), int(expected.size()));
    for (int i = 0; i < highlighter.AttrCount(); ++i) {
        const auto &[name, friendly, style] = expected[std::size_t(i)];
        EXPECT_EQ(highlighter.Attribute(i)->Name(), S(name));
        EXPECT_EQ(highlighter.Attribute(i)->FriendlyName(), S(friendly));
        EXPECT_EQ(highlighter.Attribute(i)->Style(), style) << name;
    }
    EXPECT_EQ(highlighter.GetDefaultAttribute(TSynAttributeRole::Whitespace), highlighter.SpaceAttri());
    EXPECT_EQ(highlighter.GetDefaultAttribute(TSynAttributeRole::Keyword), highlighter.KeyAttri());
    EXPECT_EQ(highlighter.SampleSource(), S("-- ANSI SQL sample source\r\nSELECT *\r\nFROM planets\r\n"
                                            "WHERE diameter < 13000\r\n  AND name <> 'Earth'"));
    // Unknown characters paint like names; the line end paints nothing.
    const QString line = S("é");
    // The first token is current as soon as the line is set. It is the only one here, so a single
    // Next reaches the end.
    highlighter.SetLine(line);
    EXPECT_EQ(highlighter.GetTokenAttribute(), highlighter.IdentifierAttri());
    highlighter.Next();
    EXPECT_EQ(highlighter.GetTokenAttribute(), nullptr);
}

// --- scanning invariants over the SQL of this repository's tests ---------------------

QString DecodeLiteral(const QString &ABody)
{
    QString text;
    for (qsizetype i = 0; i < ABody.size(); ++i) {
        // A backslash that is the last character has nothing to escape and is copied as it is;
        // reading on would go past the end.
        if (ABody[i] != u'\\' || i + 1 == ABody.size()) {
            text.append(ABody[i]);
            continue;
        }
        const QChar next = ABody[++i];
        switch (next.unicode()) {
        case u'n':
            text.append(u'\n');
            break;
        case u'r':
            text.append(u'\r');
            break;
        case u't':
            text.append(u'\t');
            break;
        default:
            text.append(next);
            break;
        }
    }
    return text;
}

// The SQL texts among the string literals of the test sources (adjacent
// literals joined), and the source files themselves as arbitrary text.
std::pair<QStringList, QStringList> RepositoryCorpus()
{
    // Captures what stands between two quotes on one line. A backslash is matched together with
    // the character after it, so \" does not end the literal.
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    // Accepts text that starts with one of these words after optional blanks, in any case. The
    // word boundary keeps out longer words, such as one beginning with "selected".
    static const QRegularExpression sqlStart(
        QStringLiteral(R"(^\s*(SELECT|INSERT|UPDATE|DELETE|CREATE|DROP|ALTER|WITH|PRAGMA|BEGIN|COMMIT|)"
                       R"(ROLLBACK|ATTACH|DETACH|VACUUM|REPLACE|EXPLAIN|SAVEPOINT|RELEASE|ANALYZE|VALUES)\b)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QStringList files;
    QDirIterator it(QString::fromUtf8(TestPaths::SourceDir()) + QStringLiteral("/tests"), {QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QString source = QString::fromUtf8(file.readAll());
        files.append(source);
        QString pending;
        // A negative value means that no literal has been seen in this file yet.
        qsizetype pendingEnd = -1;
        // Closes the text gathered so far: it is kept if it reads like SQL and is cleared either
        // way. Calling it with nothing gathered does no harm, since empty text does not match.
        const auto flush = [&] {
            if (sqlStart.match(pending).hasMatch()) {
                statements.append(pending);
            }
            pending.clear();
        };
        auto matches = literal.globalMatch(source);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            // Literals with only blanks between them are one literal.
            if (pendingEnd < 0 || !source.mid(pendingEnd, match.capturedStart() - pendingEnd).trimmed().isEmpty()) {
                flush();
            }
            // Two literals on neighbouring lines, such as "SELECT a " and "FROM b", end up as the
            // single text "SELECT a FROM b". Decoding each one first means that an escape cannot
            // reach across the seam.
            pending += DecodeLiteral(match.captured(1));
            pendingEnd = match.capturedEnd();
        }
        // The last text of a file has no literal after it to close it, so it is closed here.
        flush();
    }
    return {statements, files};
}

void CheckInvariants(TKorrinSynSQLSyn &AHighlighter, const QString &AText)
{
    // Every character in exactly one token.
    const TScannedLine whole = ScanLine(AHighlighter, AText, 0, NullKind);
    int pos = 0;
    for (const TScannedToken &token : whole.Raw) {
        // Each token must begin where the one before ended, so a gap or an overlap shows at the
        // first token it affects. Starting at 0 and ending at the text's size, checked below,
        // covers the two ends.
        ASSERT_EQ(token.Pos, pos) << AText.toStdString();
        // A token without text would mean that the scanner reported something without moving
        // forward.
        ASSERT_FALSE(token.Text.isEmpty()) << AText.toStdString();
        pos += int(token.Text.size());
    }
    ASSERT_EQ(pos, AText.size());
    // Line by line with the range carried gives the same tokens.
    const TScannedLine lines = ScanLines(AHighlighter, AText, NullKind);
    ASSERT_EQ(lines.Tokens, whole.Tokens) << AText.toStdString();
    ASSERT_EQ(lines.EndRange, whole.EndRange);
}

TEST(TKorrinSynSQLSynInvariants, HoldForTheSQLOfTheRepositoryTestsInEveryDialect)
{
    UnloadLibrary();
    const auto [statements, files] = RepositoryCorpus();
    // With an empty corpus the loops below would check nothing and still pass.
    ASSERT_GT(statements.size(), 200) << "the corpus of test SQL went missing";
    // Joined into one script, a statement that leaves a string or comment open also affects those
    // after it, which gives long spans over many lines.
    const QString script = statements.join(QStringLiteral(";\r\n"));
    TKorrinSynSQLSyn highlighter;
    // Table names are set so that scanning with a caller's own words is covered too.
    highlighter.SetTableNames({S("t"), S("planets")});
    // Reading the dialects from the enum's meta data brings in a newly added one without a change
    // here.
    const QMetaEnum dialects = QMetaEnum::fromType<D>();
    for (int i = 0; i < dialects.keyCount(); ++i) {
        SCOPED_TRACE(dialects.key(i));
        // The value is looked up by index, because enum values need not count up from 0.
        highlighter.SetSQLDialect(D(dialects.value(i)));
        for (const QString &statement : statements) {
            CheckInvariants(highlighter, statement);
        }
        CheckInvariants(highlighter, script);
        // The sources are mostly not SQL, so quotes, slashes and brackets appear in orders that no
        // statement would have. The rules still have to hold, since an editor can contain any
        // text.
        for (const QString &file : files) {
            CheckInvariants(highlighter, file);
        }
    }
}

} // namespace
