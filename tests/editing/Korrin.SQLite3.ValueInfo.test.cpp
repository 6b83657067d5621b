// SPDX-License-Identifier: GPL-3.0-or-later
// The value rules against tables of cases and against SQLite itself: every
// text of a table bound every way into columns of many declared types, plain
// and STRICT, must land as the rules say (class, acceptance and value), and
// the date readings must name the instants SQLite's date functions name.
#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/LandedValue.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QLocale>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

using enum TSQLiteStorageClass;

// Writes the options as stored/bound pairs, for example "INTEGER/REAL NULL/NULL", so one string
// comparison checks the classes, their pairing and their order.
QString OptionsText(const TSQLiteStorageOptions &AOptions)
{
    QStringList parts;
    for (const TSQLiteStorageOption &option : AOptions) {
        parts.append(StorageClassName(option.Stored) + QLatin1Char('/') + StorageClassName(option.Bound));
    }
    return parts.join(QLatin1Char(' '));
}

// Sets the default locale for one scope.
class TLocaleScope {
public:
    explicit TLocaleScope(const QLocale &ALocale) { QLocale::setDefault(ALocale); }
    ~TLocaleScope() { QLocale::setDefault(FSaved); }

private:
    // A default-constructed QLocale takes the current default, and members are built before the
    // constructor's body runs. This therefore holds the locale from before setDefault.
    QLocale FSaved;
};

} // namespace

TEST(ValueInfo, DeclaredTypesGiveSQLitesAffinitiesAndStrictTypes)
{
    // Several rows match more than one rule, and the order of the rules decides. POINT and
    // FLOATING POINT contain INT, which wins over FLOA, and CHARINT is an integer type although it
    // contains CHAR.
    const struct {
        const char *Type;
        TSQLiteAffinity Affinity;
    } affinities[] = {
        {"POINT", TSQLiteAffinity::afInteger},
        {"", TSQLiteAffinity::afBlob},
        {"VARCHAR(10)", TSQLiteAffinity::afText},
        {"FLOATING POINT", TSQLiteAffinity::afInteger},
        {"DECIMAL(10,2)", TSQLiteAffinity::afNumeric},
        {"double precision", TSQLiteAffinity::afReal},
        {"blob", TSQLiteAffinity::afBlob},
        {"CHARINT", TSQLiteAffinity::afInteger},
        {"clob", TSQLiteAffinity::afText},
    };
    for (const auto &row : affinities) {
        SCOPED_TRACE(row.Type);
        EXPECT_EQ(AffinityFromDeclaredType(QString::fromLatin1(row.Type)), row.Affinity);
    }
    EXPECT_EQ(AffinityName(TSQLiteAffinity::afBlob), QStringLiteral("BLOB"));
    EXPECT_EQ(AffinityName(TSQLiteAffinity::afNumeric), QStringLiteral("NUMERIC"));

    EXPECT_EQ(GetColumnKind(QStringLiteral("integer"), true).Strict, TSQLiteStrictType::stInt);
    // Letter case and blanks around the name do not matter for a strict type.
    EXPECT_EQ(GetColumnKind(QStringLiteral(" Int "), true).Strict, TSQLiteStrictType::stInt);
    // A name that is none of the strict types gives stNone even with the flag set, and so does a
    // valid name without the flag.
    EXPECT_EQ(GetColumnKind(QStringLiteral("VARCHAR"), true).Strict, TSQLiteStrictType::stNone);
    EXPECT_EQ(GetColumnKind(QStringLiteral("INT"), false).Strict, TSQLiteStrictType::stNone);
    const TSQLiteColumnKind kind{TSQLiteAffinity::afReal, TSQLiteStrictType::stBlob};
    // The number itself is pinned besides the round trip, so a changed enum value or layout shows
    // up here.
    EXPECT_EQ(kind.Packed(), 0x0504);
    EXPECT_EQ(TSQLiteColumnKind::Unpacked(kind.Packed()), kind);

    const struct {
        TSQLiteColumnKind Kind;
        // One bit for each class, as the rows show: NULL 1, INTEGER 2, REAL 4, TEXT 8 and BLOB 16.
        // A plain REAL column gives 4 + 8 + 16 + 1 = 29, without the INTEGER bit, because integers
        // put there become REAL.
        int Set;
        const char *Text;
    } allowed[] = {
        {{TSQLiteAffinity::afNumeric, TSQLiteStrictType::stAny}, 31, "INTEGER, REAL, TEXT, BLOB, NULL"},
        {{TSQLiteAffinity::afInteger, TSQLiteStrictType::stInt}, 3, "INTEGER, NULL"},
        {{TSQLiteAffinity::afReal, TSQLiteStrictType::stReal}, 5, "REAL, NULL"},
        {{TSQLiteAffinity::afText, TSQLiteStrictType::stText}, 9, "TEXT, NULL"},
        {{TSQLiteAffinity::afBlob, TSQLiteStrictType::stBlob}, 17, "BLOB, NULL"},
        {{TSQLiteAffinity::afText, TSQLiteStrictType::stNone}, 25, "TEXT, BLOB, NULL"},
        {{TSQLiteAffinity::afReal, TSQLiteStrictType::stNone}, 29, "REAL, TEXT, BLOB, NULL"},
        {{TSQLiteAffinity::afInteger, TSQLiteStrictType::stNone}, 31, "INTEGER, REAL, TEXT, BLOB, NULL"},
    };
    for (const auto &row : allowed) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(AllowedStorageClasses(row.Kind), row.Set);
        EXPECT_EQ(StorageClassSetText(AllowedStorageClasses(row.Kind)), QString::fromLatin1(row.Text));
    }
    // The arguments are SQLite's own type codes, SQLITE_FLOAT and SQLITE_NULL, not the bits of the
    // sets above.
    EXPECT_EQ(StorageClassFromSQLiteType(2), scReal);
    EXPECT_EQ(StorageClassFromSQLiteType(5), scNull);
}

TEST(ValueInfo, ClassifiesLiteralsAndReadsBoundValues)
{
    // Digits on one side of the point are enough, but an exponent needs digits of its own. Twenty
    // nines do not fit into 64 bits and become REAL, while -2^63 still fits and stays INTEGER.
    const struct {
        const char *Text;
        TSQLiteStorageClass Class;
    } literals[] = {
        {"12", scInteger},
        {" -12 ", scInteger},
        {"1.5", scReal},
        {".5", scReal},
        {"5.", scReal},
        {"1e5", scReal},
        {"1E+5", scReal},
        {".", scText},
        {"1e", scText},
        {"1e+", scText},
        {"abc", scText},
        {"", scText},
        {"0x1F", scText},
        {"\t7\n", scInteger},
        {"99999999999999999999", scReal},
        {"-9223372036854775808", scInteger},
        // SQLite skips only its own blanks around a number, not every control character.
        {"\x01"
         "9",
         scText},
    };
    for (const auto &row : literals) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ClassifyLiteral(QString::fromLatin1(row.Text)), row.Class);
    }

    EXPECT_TRUE(IsIntegralDouble(-9007199254740992.0));
    // This is 2^63, one more than the largest 64-bit integer, so it has no integer form although
    // it is a whole number.
    EXPECT_FALSE(IsIntegralDouble(9223372036854775808.0));
    // SQLite keeps -2^63 as a REAL, never as the smallest integer.
    EXPECT_FALSE(IsIntegralDouble(-9223372036854775808.0));
    EXPECT_FALSE(IsIntegralDouble(0.5));

    // ParseValueAs takes more spellings than ClassifyLiteral. $1F, x1f and -0x10 are read as hex
    // integers here, while 0x1F above is classified as TEXT.
    EXPECT_EQ(ParseValueAs(scInteger, QStringLiteral(" $1F ")).AsInt, 31);
    EXPECT_EQ(ParseValueAs(scInteger, QStringLiteral("x1f")).AsInt, 31);
    EXPECT_EQ(ParseValueAs(scInteger, QStringLiteral("-0x10")).AsInt, -16);
    // A fraction is reported as a problem, not cut down to 1.
    EXPECT_EQ(ParseValueAs(scInteger, QStringLiteral("1.5")).Problem, TValueProblem::vpNotAnInteger);
    EXPECT_EQ(ParseValueAs(scReal, QStringLiteral("abc")).Problem, TValueProblem::vpNotAReal);
    // A NaN is bound by SQLite as NULL: it is no REAL.
    EXPECT_EQ(ParseValueAs(scReal, QStringLiteral("NAN")).Problem, TValueProblem::vpNotAReal);
    const QByteArray bytes("\x48\x65\x6C", 3);
    EXPECT_EQ(ParseValueAs(scBlob, QStringLiteral("48 65 6C")).AsBytes, bytes);
    EXPECT_EQ(ParseValueAs(scBlob, QStringLiteral("48656c")).AsBytes, bytes);
    // Blanks and letter case are free in hex, but the digits must come in pairs: 486 leaves half a
    // byte over.
    EXPECT_EQ(ParseValueAs(scBlob, QStringLiteral("486")).Problem, TValueProblem::vpNotHexBytes);
    EXPECT_EQ(ParseValueAs(scBlob, QStringLiteral("4G")).Problem, TValueProblem::vpNotHexBytes);
    // Empty text is a valid BLOB of no bytes. It is neither a problem nor a NULL.
    const TSQLiteValue empty = ParseValueAs(scBlob, QString());
    EXPECT_EQ(empty.Problem, TValueProblem::vpNone);
    EXPECT_TRUE(empty.AsBytes.isEmpty());
}

TEST(ValueInfo, OffersEachReachableStorageClassOnce)
{
    // A stored class is listed once, even when several ways of binding reach it. 123 in an INTEGER
    // column gives INTEGER only once. BLOB appears when the text reads as whole hex bytes: 48656C
    // and 12 do, while 123, 007 and abc have an odd number of digits.
    const struct {
        const char *Type;
        // In a STRICT table a class the column refuses is left out. INT takes 2.0, because the
        // REAL is a whole number, but has nothing except NULL to offer for 1.5.
        bool Strict;
        const char *Text;
        const char *Options; // stored/bound, in order
    } cases[] = {
        {"INTEGER", false, "123", "INTEGER/INTEGER NULL/NULL"},
        {"INTEGER", false, "3.0", "INTEGER/REAL NULL/NULL"},
        {"INTEGER", false, "abc", "TEXT/TEXT NULL/NULL"},
        {"TEXT", false, "007", "TEXT/TEXT NULL/NULL"},
        {"", false, "48656C", "TEXT/TEXT BLOB/BLOB NULL/NULL"},
        {"INT", true, "1.5", "NULL/NULL"},
        {"INT", true, "2.0", "INTEGER/REAL NULL/NULL"},
        {"BLOB", true, "abc", "NULL/NULL"},
        {"REAL", false, "12", "REAL/INTEGER BLOB/BLOB NULL/NULL"},
        {"ANY", true, "12", "INTEGER/INTEGER REAL/REAL TEXT/TEXT BLOB/BLOB NULL/NULL"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.Type) + (row.Strict ? " strict " : " ") + row.Text);
        const TSQLiteColumnKind kind = GetColumnKind(QString::fromLatin1(row.Type), row.Strict);
        EXPECT_EQ(OptionsText(GetStorageOptions(kind, QString::fromLatin1(row.Text))),
                  QString::fromLatin1(row.Options));
    }

    const QString text = QStringLiteral("1e3");
    const TSQLiteColumnKind integer = GetColumnKind(QStringLiteral("INTEGER"), false);
    // The braces hold the bound class first and the stored class second, the reverse of what
    // OptionsText prints. Here the text 1e3 is bound as TEXT, and the INTEGER column turns it into
    // 1000.
    EXPECT_EQ(StoredValuePreview({scText, scInteger}, text, ParseValueAs(scText, text)), QStringLiteral("1000"));
    EXPECT_EQ(StoredValuePreview({scReal, scReal}, QStringLiteral("0.1"), ParseValueAs(scReal, QStringLiteral("0.1"))),
              QStringLiteral("0.1"));
    // The preview is cut at 60 characters, counted after control characters are spelled out.
    // "a<TAB>b<CR><LF>" takes 15 of them, so 45 of the 70 x remain before the dots.
    const QString lines = QStringLiteral("a\tb\r\n") + QString(70, QLatin1Char('x'));
    EXPECT_EQ(StoredValuePreview({scText, scText}, lines, {}),
              QStringLiteral("a<TAB>b<CR><LF>") + QString(45, QLatin1Char('x')) + QStringLiteral("..."));
    // A number bound into a TEXT column is held as SQLite's text of the number
    // (the oracle below asks the libraries; without a connection, 15 digits).
    const struct {
        // The text held comes from the number and not from what was typed: 0x10 becomes 16 and 1e2
        // becomes 100.0. 1e400 is beyond the range of a double and is held as Inf. The last row
        // loses its sixteenth digit.
        TSQLiteStorageClass Bound;
        const char *Typed;
        const char *Held;
    } numbers[] = {
        {scInteger, " 7", "7"},
        {scInteger, "0x10", "16"},
        {scReal, "1e2", "100.0"},
        {scReal, "1e15", "1.0e+15"},
        {scReal, "0.1", "0.1"},
        {scReal, "-0.0", "0.0"},
        {scReal, "1e-7", "1.0e-07"},
        {scReal, "2.5e300", "2.5e+300"},
        {scReal, "1e400", "Inf"},
        {scReal, "-1e400", "-Inf"},
        {scReal, "0.3333333333333333", "0.333333333333333"},
    };
    for (const auto &number : numbers) {
        SCOPED_TRACE(number.Typed);
        const QString typed = QString::fromLatin1(number.Typed);
        EXPECT_EQ(StoredValuePreview({number.Bound, scText}, typed, ParseValueAs(number.Bound, typed)),
                  QString::fromLatin1(number.Held));
    }
    TSQLiteStorageClass stored = scNull;
    // A NaN bound as REAL is accepted, but it lands as NULL.
    EXPECT_TRUE(StoredClassFor(integer, scReal, QString(), std::nan(""), stored));
    EXPECT_EQ(stored, scNull);
}

TEST(ValueInfo, ShowsDoublesExactlyAndBytesAndLineEndingsAsTheyAre)
{
    // Plain digits run from 1e-7 up to 1e17, and exponents start just outside at 1e-8 and 1e18.
    // 9007199254740993 is 2^53 + 1, which no double can hold, so the literal itself is already the
    // even neighbour below.
    const struct {
        double Value;
        const char *Text;
    } doubles[] = {
        {0.1, "0.1"},
        {123.456, "123.456"},
        {1e-7, "0.0000001"},
        {1e-8, "1E-8"},
        {1e17, "100000000000000000"},
        {1e18, "1E18"},
        {0, "0"},
        {-2.5, "-2.5"},
        {9007199254740993.0, "9007199254740992"},
        {5e-324, "5E-324"},
        {1.7976931348623157e308, "1.7976931348623157E308"},
        {std::numeric_limits<double>::infinity(), "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf"},
    };
    for (const auto &row : doubles) {
        SCOPED_TRACE(row.Text);
        EXPECT_EQ(ExactDoubleText(row.Value), QString::fromLatin1(row.Text));
    }
    // Any finite double reads back to the very same bits.
    std::mt19937_64 bits(20240615);
    for (int i = 0; i < 20000; ++i) {
        double value = 0;
        const std::uint64_t raw = bits();
        // Random bits copied into a double reach tiny, huge and subnormal values alike, which
        // random numbers drawn from a range would hardly do. Infinities and NaNs are skipped
        // below.
        std::memcpy(&value, &raw, sizeof value);
        if (!std::isfinite(value)) {
            continue;
        }
        const QByteArray text = ExactDoubleText(value).toLatin1();
        double back = 0;
        // from_chars ignores the locale. It may stop early without an error, so the check below
        // also wants it to have reached the end of the text.
        const auto [end, error] = std::from_chars(text.constData(), text.constData() + text.size(), back);
        ASSERT_TRUE(error == std::errc() && end == text.constData() + text.size()) << text.constData();
        // Compared by bits, because == would take -0.0 for 0.0.
        ASSERT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text.constData();
    }

    // A CR LF counts as one break of its own kind, not as a CR and an LF. A text with mixed
    // breaks, or with none, gives an empty string.
    EXPECT_EQ(LineBreakKind(QStringLiteral("a\r\nb\r\n")), QStringLiteral("\r\n"));
    EXPECT_EQ(LineBreakKind(QStringLiteral("a\nb")), QStringLiteral("\n"));
    EXPECT_EQ(LineBreakKind(QStringLiteral("a\rb")), QStringLiteral("\r"));
    EXPECT_EQ(LineBreakKind(QStringLiteral("a\nb\r\n")), QString());
    EXPECT_EQ(LineBreakKind(QStringLiteral("ab")), QString());

    // Forty bytes exceed the limit of 32 and end in dots. Exactly 32 are shown whole, with no
    // blank after the last.
    EXPECT_TRUE(BytesToHexPreview(QByteArray(40, '\x0F'), 32).endsWith(QStringLiteral("0F ...")));
    EXPECT_EQ(BytesToHexPreview(QByteArray(32, '\xAB'), 32), QStringLiteral("AB ").repeated(31) + QStringLiteral("AB"));
    EXPECT_EQ(BytesToHexPreview(QByteArray(), 32), QString());
    EXPECT_EQ(ShowControlChars(QString(QChar(0)) + QStringLiteral("x")), QStringLiteral("<NUL>x"));
}

TEST(ValueInfo, ReadsNumbersInTheUserLocaleButWritesThemWithoutIt)
{
    // Each pass sets both Qt's default locale and the C library's, since a decimal comma could
    // slip in through either.
    for (const char *name : {"C", "de_DE"}) {
        SCOPED_TRACE(name);
        const TLocaleScope locale{QLocale(QString::fromLatin1(name))};
        // The C library's own number formatting follows LC_NUMERIC where that locale exists here.
        const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
        // The old name was copied into a std::string first, because this call may overwrite the
        // buffer setlocale returned. Where the German locale is not installed the call changes
        // nothing, and the pass still tests Qt's side.
        std::setlocale(LC_NUMERIC, std::strcmp(name, "C") == 0 ? "C" : "de_DE.UTF-8");
        double value = 0;
        EXPECT_TRUE(TryReadFloat(QStringLiteral("2.5"), value));
        EXPECT_EQ(value, 2.5);
        // The comma is read only under the German locale, while the point above is read under
        // both.
        EXPECT_EQ(TryReadFloat(QStringLiteral("1,5"), value), std::strcmp(name, "de_DE") == 0);
        EXPECT_EQ(ExactDoubleText(1234.5), QStringLiteral("1234.5"));
        EXPECT_EQ(ExactDoubleText(1e-20), QStringLiteral("1E-20"));
        // The literal rules are SQLite's, whatever the locale.
        EXPECT_EQ(ClassifyLiteral(QStringLiteral("1,5")), scText);
        const TSQLiteColumnKind real = GetColumnKind(QStringLiteral("REAL"), false);
        // The parsed value is left empty, so 2.25 can only come from the text.
        EXPECT_EQ(StoredValuePreview({scText, scReal}, QStringLiteral("2.25"), {}), QStringLiteral("2.25"));
        // Under the German locale 1,5 can be read and bound as a REAL. Bound as TEXT it stays
        // TEXT, because SQLite knows no decimal comma, so both classes are on offer there.
        EXPECT_EQ(OptionsText(GetStorageOptions(real, QStringLiteral("1,5"))),
                  std::strcmp(name, "de_DE") == 0 ? QStringLiteral("REAL/REAL TEXT/TEXT NULL/NULL")
                                                  : QStringLiteral("TEXT/TEXT NULL/NULL"));
        // EXPECT does not leave the loop body, so this restore is reached. An ASSERT added above
        // could skip it and leave the locale changed for later tests.
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
}

TEST(ValueInfo, ReadsANumberAsDatesAndLeavesImpossibleReadingsInvalid)
{
    const TDateReadings seconds = GetDateReadings(true, 86400.0);
    // The readings are found by position, so their number and order are part of what callers rely
    // on.
    ASSERT_EQ(seconds.size(), 6);
    EXPECT_EQ(seconds[0].Name, QStringLiteral("Julian Day"));
    EXPECT_EQ(seconds[5].Name, QStringLiteral("Microsoft Ticks"));
    // 86400 seconds are exactly one day after the start of 1970. As milliseconds the same number
    // is 86.4 seconds, or 1 minute 26.4.
    EXPECT_EQ(seconds[1].Text, QStringLiteral("1970-01-02 00:00:00.000"));
    EXPECT_EQ(seconds[2].Text, QStringLiteral("1970-01-01 00:01:26.400"));
    EXPECT_EQ(seconds[4].Text, QStringLiteral("2136-07-20 00:00:00.000"));
    EXPECT_FALSE(seconds[0].Valid) << "day 86400 before the Julian period's year 1";

    // Far beyond every range but the ticks' one.
    const TDateReadings big = GetDateReadings(std::int64_t(638000000000000000));
    EXPECT_FALSE(big[0].Valid);
    EXPECT_FALSE(big[1].Valid);
    EXPECT_FALSE(big[4].Valid);
    EXPECT_TRUE(big[5].Valid);
    EXPECT_EQ(big[5].Text.left(10), QStringLiteral("2022-09-28"));
    EXPECT_FALSE(big[3].Valid);
    // An infinite number still gives its list of readings, each marked invalid and with empty
    // text.
    for (const TDateReading &reading : GetDateReadings(false, std::numeric_limits<double>::infinity())) {
        EXPECT_FALSE(reading.Valid);
        EXPECT_TRUE(reading.Text.isEmpty());
    }
}

// ---- Against the library ----------------------------------------------------------

namespace {

// Asks SQLite itself what it does and compares the rules with that. FDb is the bare connection
// that stores the values and computes the dates, while FDatabase serves only the previews. Each
// has its own file, so neither can lock the other out.
class TValueInfoOracle : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        const QByteArray path = FFolder.FilePath(QStringLiteral("values.db")).toUtf8();
        ASSERT_EQ(Driver().sqlite3_open_v2(path.constData(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // The file is thrown away after the test, so the journal stays in memory and nothing waits
        // for the disk.
        Exec("PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF;");
        // The program's connection on the same library, which the preview asks for SQLite's text of a REAL.
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("preview.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
    }
    void TearDown() override
    {
        FDatabase.Close();
        Driver().sqlite3_close(FDb);
    }

    // The ASSERT leaves only this helper. The failure is recorded, but the caller goes on with its
    // next statement.
    void Exec(const char *ASql)
    {
        ASSERT_EQ(Driver().sqlite3_exec(FDb, ASql, nullptr, nullptr, nullptr), SQLITE_OK)
            << ASql << ": " << Driver().sqlite3_errmsg(FDb);
    }

    // The argument is pasted into the SQL and not bound, so that it can carry a calculation and a
    // modifier, as in "1700000000123 / 1000.0, 'unixepoch'". SQLite answers NULL where it finds no
    // date, and that comes back as an empty string.
    QString Strftime(const QString &AArgument)
    {
        sqlite3_stmt *stmt = nullptr;
        // arg() replaces only a percent sign followed by a digit, so the format letters of
        // strftime pass through untouched.
        const QByteArray sql = QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%f', %1)").arg(AArgument).toUtf8();
        EXPECT_EQ(Driver().sqlite3_prepare_v2(FDb, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        Driver().sqlite3_step(stmt);
        const auto *text = reinterpret_cast<const char *>(Driver().sqlite3_column_text(stmt, 0));
        // Copied before the statement is finalized, because SQLite's text pointer is not valid
        // after that.
        const QString result = text ? QString::fromUtf8(text) : QString();
        Driver().sqlite3_finalize(stmt);
        return result;
    }

    // Declared before the database members, so it is destroyed after them and the folder outlives
    // whatever uses files in it.
    TempFolder FFolder;
    // Null until opened. TearDown also runs after a failed SetUp, and sqlite3_close accepts a null
    // handle.
    sqlite3 *FDb = nullptr;
    TDLSQLiteDatabase FDatabase;
};

} // namespace

TEST_P(TValueInfoOracle, StoresEveryTextAsTheLibraryDoes)
{
    const char *plainTypes[] = {
        "",       "INTEGER",         "INT",     "TEXT",          "VARCHAR(10)", "CLOB",    "REAL",
        "DOUBLE", "FLOATING POINT",  "NUMERIC", "DECIMAL(10,2)", "BLOB",        "BOOLEAN", "DATE",
        "ANY",    "DOUBLE PRECISION"};
    const char *strictTypes[] = {"INT", "INTEGER", "REAL", "TEXT", "BLOB", "ANY"};
    // Chosen at the borders of the rules: integers on both sides of the 64-bit limits, exponents
    // too large or too small for a double, unfinished numbers, hex, and digits with blanks or
    // control characters around them.
    const QStringList texts = {
        QStringLiteral("0"),
        QStringLiteral("12"),
        QStringLiteral("-12"),
        QStringLiteral(" 12 "),
        QStringLiteral("+5"),
        QStringLiteral("007"),
        QStringLiteral("1.5"),
        QStringLiteral("2.0"),
        QStringLiteral("-0.0"),
        QStringLiteral(".5"),
        QStringLiteral("5."),
        QStringLiteral("1e5"),
        QStringLiteral("1E+5"),
        QStringLiteral("1e"),
        QStringLiteral("1e+"),
        QStringLiteral("."),
        QStringLiteral("abc"),
        QString(),
        QStringLiteral("9223372036854775807"),
        QStringLiteral("9223372036854775808"),
        QStringLiteral("-9223372036854775808"),
        QStringLiteral("-9223372036854775809"),
        QStringLiteral("-9.2233720368547758e18"),
        QStringLiteral("99999999999999999999"),
        QStringLiteral("1e400"),
        QStringLiteral("1e-400"),
        QStringLiteral("0x1F"),
        QStringLiteral("0x10"),
        QStringLiteral(" 7"),
        QStringLiteral("1e2"),
        QStringLiteral("1e15"),
        QStringLiteral("0.30000000000000004"),
        QStringLiteral("-1.5e-300"),
        QStringLiteral("48656C"),
        QStringLiteral("48 65 6C"),
        QStringLiteral("\t7\n"),
        // What a fuzzed typeless column took: a REAL between white space stays TEXT there, is REAL elsewhere.
        QStringLiteral("\t0.5\n"),
        QStringLiteral("\v8\f"),
        QStringLiteral("\x01") + QStringLiteral("9"),
        QStringLiteral("1,5"),
        QStringLiteral("inf"),
        // Regression: previewed from a correctly rounded reading one unit above the REAL SQLite's reader stores.
        QStringLiteral("33000300019999998000"),
        QStringLiteral("9007199254740993"),
        QStringLiteral("12abc"),
        QStringLiteral("0.1e1"),
        QStringLiteral("1.0e-7"),
        QStringLiteral("3.14159"),
        QString::fromUtf8("\xD9\xA1\xD9\xA2"),
    };
    struct TColumn {
        QString Table;
        QString Type;
        bool Strict;
    };
    QList<TColumn> columns;
    for (const char *type : plainTypes) {
        columns.append({QStringLiteral("p%1").arg(columns.size()), QString::fromLatin1(type), false});
    }
    for (const char *type : strictTypes) {
        // The number is the position in the whole list, so the strict tables go on from the 16
        // plain ones and start at s16.
        columns.append({QStringLiteral("s%1").arg(columns.size()), QString::fromLatin1(type), true});
    }
    for (const TColumn &column : columns) {
        const QByteArray create =
            QStringLiteral("CREATE TABLE %1(c %2)%3")
                .arg(column.Table, column.Type, column.Strict ? QStringLiteral(" STRICT") : QString())
                .toUtf8();
        Exec(create.constData());
    }
    // One transaction around the whole run, so that thousands of small writes do not each pay for
    // a commit.
    Exec("BEGIN");
    int checked = 0;
    for (const TColumn &column : columns) {
        const TSQLiteColumnKind kind = GetColumnKind(column.Type, column.Strict);
        for (const QString &text : texts) {
            for (TSQLiteStorageClass bound : {scInteger, scReal, scText, scBlob, scNull}) {
                const TSQLiteValue value = ParseValueAs(bound, text);
                // Text that cannot be read as this class has no value to bind, so there is nothing
                // to compare.
                if (value.Problem != TValueProblem::vpNone) {
                    continue;
                }
                SCOPED_TRACE(QStringLiteral("%1%2 <- \"%3\" bound as %4")
                                 .arg(column.Type, column.Strict ? QStringLiteral(" STRICT") : QString(), text,
                                      StorageClassName(bound))
                                 .toStdString());
                TSQLiteStorageClass stored = scNull;
                const bool accepted = StoredClassFor(kind, bound, text, value.AsFloat, stored);
                const TLandedValue landed = LandValue(Driver(), FDb, column.Table, bound, text, value);
                ++checked;
                // A refusal must come from a constraint and not from some other error. Result may
                // be an extended code with the basic one in its low byte:
                // SQLITE_CONSTRAINT_DATATYPE is 3091, and 3091 & 0xFF is 19, SQLITE_CONSTRAINT.
                ASSERT_TRUE(landed.Accepted || (landed.Result & 0xFF) == SQLITE_CONSTRAINT)
                    << Driver().sqlite3_errmsg(FDb);
                // Fatal, because the checks below use the stored class, which means nothing once
                // the rules and the library disagree on acceptance.
                ASSERT_EQ(landed.Accepted, accepted);
                if (!accepted) {
                    continue;
                }
                // Compared by name, so a failure prints words such as REAL instead of enum
                // numbers.
                EXPECT_EQ(StorageClassName(landed.Class), StorageClassName(stored));
                // As the value inspector asks: with its connection.
                const QString preview = StoredValuePreview({bound, stored}, text, value, &FDatabase);
                if (landed.Class == scInteger) {
                    EXPECT_EQ(preview, QString::number(landed.Int));
                } else if (landed.Class == scReal) {
                    // Compared as numbers: a REAL column keeps a zero without its sign.
                    const QByteArray digits = preview.toLatin1();
                    double shown = 0;
                    std::from_chars(digits.constData(), digits.constData() + digits.size(), shown);
                    EXPECT_EQ(shown, landed.Real) << preview.toStdString();
                } else if (landed.Class == scBlob) {
                    // Checked against the bytes themselves and not through the preview, which may
                    // shorten what it shows.
                    EXPECT_EQ(landed.Bytes, value.AsBytes);
                } else if (landed.Class == scText) {
                    // Only text bound as TEXT must come back as typed. A number bound into a TEXT
                    // column comes back in SQLite's own spelling, for example 16 for 0x10.
                    if (bound == scText) {
                        EXPECT_EQ(QString::fromUtf8(landed.Bytes), text);
                    }
                    // Regression: a number bound into a TEXT column previewed as typed, not as SQLite held it.
                    EXPECT_EQ(StoredValuePreview({bound, stored}, text, value, &FDatabase),
                              ShowControlCharsClipped(QString::fromUtf8(landed.Bytes), 60));
                }
            }
        }
    }
    Exec("COMMIT");
    // Guards against a run that skips nearly everything and passes. 22 columns times 48 texts make
    // 1056 pairs, so two bindable classes for each already give 2112.
    EXPECT_GT(checked, 2000);
}

TEST_P(TValueInfoOracle, ReadsDatesAsTheLibraryDoes)
{
    const struct {
        bool Integer;
        double Value;
        // Position in the list of readings: 0 is the Julian day, and 1, 2 and 3 are seconds,
        // milliseconds and microseconds since 1970. The arguments divide by 1000.0 and not by
        // 1000, because SQLite's integer division would drop the .123.
        int Reading;
        const char *Argument; // what SQLite's strftime takes for the same reading
    } cases[] = {
        {false, 2460000.25, 0, "2460000.25"},
        {true, 2451545, 0, "2451545"},
        {true, 1700000000, 1, "1700000000, 'unixepoch'"},
        {false, 1700000000.5, 1, "1700000000.5, 'unixepoch'"},
        {true, -86400 * 365.0, 1, "-31536000, 'unixepoch'"},
        {true, 1700000000123.0, 2, "1700000000123 / 1000.0, 'unixepoch'"},
        {false, 1700000000123.0, 2, "1700000000123 / 1000.0, 'unixepoch'"},
        {true, 1700000000123000.0, 3, "1700000000123000 / 1000000.0, 'unixepoch'"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.Argument);
        const TDateReading reading = GetDateReadings(row.Integer, row.Value)[row.Reading];
        EXPECT_TRUE(reading.Valid);
        EXPECT_EQ(reading.Text, Strftime(QString::fromLatin1(row.Argument)));
    }
    // Where SQLite finds no date, there is no reading either.
    EXPECT_EQ(Strftime(QStringLiteral("1e12, 'unixepoch'")), QString());
    // 1e12 seconds are more than 31,000 years, beyond the year 9999 where SQLite's dates end.
    EXPECT_FALSE(GetDateReadings(true, 1e12)[1].Valid);
    EXPECT_EQ(Strftime(QStringLiteral("1e10")), QString());
    EXPECT_FALSE(GetDateReadings(false, 1e10)[0].Valid);
}

// TEST_P only defines the tests. They run for the parameters an instantiation supplies, so the two
// oracle tests depend on this line.
INSTANTIATE_SQLITE_LIBRARY_TEST(TValueInfoOracle);
