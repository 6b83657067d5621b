// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/NumberFormat.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace NumberFormat;

// Pins the text that doubles turn into and the numbers that text turns into, mostly through tables
// of input and expected result. The table loops put a text of the row in SCOPED_TRACE, so a
// failure names its row. Formatting and parsing meet in the round-trip test, where text made from
// a random double must parse back to the same value. Calls without a TFormatSettings expect a
// point for decimals and a comma between thousands; the calls that pass one swap the two.
TEST(NumberFormat, FormatsGeneralForm)
{
    struct Case {
        double value;
        const char *expected;
    };
    // Plain notation holds down to 0.0001 and up to 15 integer digits: 123456789012345 stays
    // plain, while 1e15 has 16 digits and becomes 1E15, and 0.00001 becomes 1E-5. The row for 1.0
    // / 3 shows the limit of 15 significant digits.
    const Case cases[] = {
        {0, "0"},
        {1, "1"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {1e20, "1E20"},
        {1.5e-7, "1.5E-7"},
        {0.00001, "1E-5"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1.0 / 3, "0.333333333333333"},
        {2.5, "2.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FloatToStr(c.value), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(FloatToStr(-2.5, TFormatSettings{QLatin1Char(','), QLatin1Char('.')}), QStringLiteral("-2,5"));
    EXPECT_EQ(FloatToStr(std::numeric_limits<double>::quiet_NaN()), QStringLiteral("NAN"));
    EXPECT_EQ(FloatToStr(-std::numeric_limits<double>::infinity()), QStringLiteral("-INF"));
}

TEST(NumberFormat, FormatsFixedNumberAndExponentForms)
{
    // The precision counts all mantissa digits, so 4 turns 1234.5 into 1.235, with the tie rounded
    // up. The last argument is the least number of exponent digits: 2 gives E+03, 0 gives E-4.
    EXPECT_EQ(FloatToStrF(1234.5, TFloatFormat::ffExponent, 4, 2), QStringLiteral("1.235E+03"));
    EXPECT_EQ(FloatToStrF(0.00012, TFloatFormat::ffExponent, 3, 0), QStringLiteral("1.20E-4"));
    EXPECT_EQ(FloatToStrF(1234.5678, TFloatFormat::ffFixed, 15, 2), QStringLiteral("1234.57"));
    // The value rounds to zero at two decimals, and the minus sign must go with it.
    EXPECT_EQ(FloatToStrF(-0.004, TFloatFormat::ffFixed, 15, 2), QStringLiteral("0.00"));
    EXPECT_EQ(FloatToStrF(1234567.891, TFloatFormat::ffNumber, 15, 2), QStringLiteral("1,234,567.89"));
    // 2.5 is exact in binary, so this is a true tie: it gives 3, where rounding half to even would
    // give 2.
    EXPECT_EQ(FloatToStrF(2.5, TFloatFormat::ffFixed, 15, 0), QStringLiteral("3"));
}

TEST(NumberFormat, FormatsPatterns)
{
    struct Case {
        const char *pattern;
        double value;
        const char *expected;
    };
    // A '#' drops a digit that is not needed and a '0' prints it: 0.5 gives .5 under #.## but 0.50
    // under 0.00, and zero under # gives an empty text. Of the sections split by semicolons, the
    // second serves -1234.5 and shows no minus sign of its own, and the third serves zero.
    // Literals between digit places keep their position, as in 123-45-6789.
    const Case cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"0.00", 0.5, "0.50"},
        {"#.##", 0.5, ".5"},
        {"0.##", 1, "1"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0", -1234.5, "-1,235"},
        {"000", 7, "007"},
        {"#", 0, ""},
        {"0.00E+00", 12345, "1.23E+04"},
        {"0.0E-0", 0.00123, "1.2E-3"},
        {"\"$\"#,##0.00;(\"$\"#,##0.00);\"zero\"", -1234.5, "($1,234.50)"},
        {"\"$\"#,##0.00;(\"$\"#,##0.00);\"zero\"", 0, "zero"},
        {"0 'kg'", 12, "12 kg"},
        {"0", -0.4, "0"},
        {"000-00-0000", 123456789, "123-45-6789"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, TFormatSettings{QLatin1Char(','), QLatin1Char('.')}),
              QStringLiteral("1.234,50"));
}

TEST(NumberFormat, RoundTripsEveryDoubleIn17Digits)
{
    // Random bits rather than a random range reach the whole span of exponents and both signs. The
    // fixed seed repeats the same sequence on each run.
    std::mt19937_64 random(42);
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        // NaN is unequal to itself and would fail the comparison below; infinities are skipped as
        // well.
        if (!std::isfinite(value)) {
            continue;
        }
        const QString text = FloatToStrRoundTrip(value);
        double back = 0;
        // ASSERT stops at the first bad value, where EXPECT could report thousands.
        ASSERT_TRUE(TryStrToFloat(text, back)) << text.toStdString();
        ASSERT_EQ(back, value) << text.toStdString();
    }
    // 17 significant digits tell any two doubles apart, at the price of showing the binary error:
    // FloatToStr, with 15 digits, prints the same value as 0.1.
    EXPECT_EQ(FloatToStrRoundTrip(0.1), QStringLiteral("0.10000000000000001"));
}

TEST(NumberFormat, ParsesFloatsStrictly)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Blanks around the number are accepted, blanks inside it are not, and the digits on one side
    // of the point may be missing. A number too large still parses: 1e400 gives HUGE_VAL.
    const Case cases[] = {
        {"1.5", true, 1.5},  {" -2e3 ", true, -2000},   {".5", true, 0.5},  {"5.", true, 5},  {"+1E+2", true, 100},
        {"1,5", false, 0},   {"1.2.3", false, 0},       {"", false, 0},     {"1e", false, 0}, {"abc", false, 0},
        {"1 000", false, 0}, {"1e400", true, HUGE_VAL}, {"0x10", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to a value that no row expects, so a parse that reports success without storing a
        // result is caught.
        double value = -7;
        EXPECT_EQ(TryStrToFloat(QString::fromUtf8(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    double value = 0;
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("1,5"), value, TFormatSettings{QLatin1Char(','), QLatin1Char('.')}));
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("nan"), value));
    EXPECT_TRUE(std::isnan(value));
}

TEST(NumberFormat, ParsesIntegersStrictly)
{
    struct Case {
        const char *text;
        bool ok;
        std::int64_t value;
    };
    // Unlike the float parser, this one takes leading blanks but refuses a trailing one. Both $
    // and 0x introduce hexadecimal digits. The two 64-bit limits parse exactly, and one above the
    // maximum is refused instead of wrapping round.
    const Case cases[] = {
        {"42", true, 42},
        {"  -17", true, -17},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"", false, 0},
        {"-", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::int64_t value = -7;
        EXPECT_EQ(TryStrToInt64(QString::fromUtf8(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    int small = 0;
    // 3000000000 fits 64 bits but exceeds 2147483647, the largest 32-bit int, so it must be
    // refused and not cut down.
    EXPECT_FALSE(TryStrToInt(QStringLiteral("3000000000"), small));
    EXPECT_EQ(StrToInt64Def(QStringLiteral("x"), -1), -1);
}
