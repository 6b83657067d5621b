// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/DateTime.h"

#include "system/Korrin.System.Exceptions.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace DateTime;

// Pins how TDateTime values are built, taken apart, printed, parsed and converted. A value is a
// double counting days from 1899-12-30, with the time of day as its fraction. Below zero the whole
// part still names the day and the size of the fraction gives the time, so within such a day a
// larger number is an earlier time. Encoding supplies many of the expected values in the later
// tests, so when several fail together, look at the encoding tests first.
TEST(DateTime, EncodesKnownDayNumbers)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    EXPECT_EQ(EncodeDate(2024, 1, 15), 45306);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
    // Before day 0 the time runs forward from the start of a negative day.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
}

TEST(DateTime, DecodesWhatItEncodes)
{
    // The cases sit where the arithmetic changes: both ends of the range, a leap day in 1600, both
    // sides of day 0, and 1900, which has no 29 February.
    const TDecodedDateTime cases[] = {
        {1, 1, 1, 0, 0, 0, 0},           {1600, 2, 29, 23, 59, 59, 999}, {1899, 12, 29, 6, 0, 0, 0},
        {1899, 12, 30, 0, 0, 0, 1},      {1900, 2, 28, 12, 0, 0, 0},     {2024, 1, 15, 10, 20, 30, 250},
        {9999, 12, 31, 23, 59, 59, 999},
    };
    for (const TDecodedDateTime &c : cases) {
        SCOPED_TRACE(c.Year);
        TDateTime value = 0;
        ASSERT_TRUE(TryEncodeDateTime(c, value));
        TDecodedDateTime back;
        ASSERT_TRUE(TryDecodeDateTime(value, back));
        EXPECT_EQ(back.Year, c.Year);
        EXPECT_EQ(back.Month, c.Month);
        EXPECT_EQ(back.Day, c.Day);
        EXPECT_EQ(back.Hour, c.Hour);
        EXPECT_EQ(back.Minute, c.Minute);
        EXPECT_EQ(back.Second, c.Second);
        EXPECT_EQ(back.MilliSecond, c.MilliSecond);
    }
}

TEST(DateTime, RefusesInvalidParts)
{
    TDateTime value = 0;
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, value));
    EXPECT_FALSE(TryEncodeDate(2024, 13, 1, value));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, value));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, value));
    EXPECT_THROW(EncodeDate(2024, 2, 30), EConvertError);
}

TEST(DateTime, FormatsOutOfRangeValuesWithoutThrowing)
{
    // The valid days run from -693593 (0001-01-01) to 2958465 (9999-12-31), so -800000 and 3e6 lie
    // beyond either end.
    const double values[] = {-800000.0, 3e6, 1e300, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    for (double v : values) {
        EXPECT_FALSE(IsValidDateTime(v));
        EXPECT_NO_THROW(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), v));
    }
    // With no calendar date to print, the pattern gives way to the plain number.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd"), -800000.0), QStringLiteral("-800000"));
}

TEST(DateTime, FormatsPatterns)
{
    const TDateTime v = EncodeDateTime(2024, 3, 5, 7, 8, 9, 45);
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), v), QStringLiteral("2024-03-05 07:08:09.045"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss.zzz"), v),
              QStringLiteral("2024-03-05T07:08:09.045"));
    // The slash prints as a dash, single letters are not padded, and mm after h means minutes: 08
    // here, where the month would be 3.
    EXPECT_EQ(FormatDateTime(QStringLiteral("d/m/yy h:mm"), v), QStringLiteral("5-3-24 7:08"));
    // 23:59:59.9996 rounds to the next midnight.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), EncodeDate(2024, 1, 1) + 0.9999999999),
              QStringLiteral("2024-01-02 00:00:00.000"));
}

TEST(DateTime, ConvertsUnixSeconds)
{
    // Day 45306 less 25569 is 19737 days, or 1705276800 seconds; 10:20:30 adds 37230, and the 250
    // ms are dropped.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 1, 15, 10, 20, 30, 250)), 1705314030);
    // Half a second before the epoch belongs to second -1; cutting towards zero would give 0.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 500)), -1);
    EXPECT_DOUBLE_EQ(UnixToDateTime(1705314030), EncodeDateTime(2024, 1, 15, 10, 20, 30, 0));
}

TEST(DateTime, ReadsStrictISOText)
{
    struct Case {
        const char *text;
        bool ok;
        TDateTime expected;
    };
    const Case cases[] = {
        {"2024-01-15", true, EncodeDate(2024, 1, 15)},
        {"2024-01-15 10:20", true, EncodeDateTime(2024, 1, 15, 10, 20, 0, 0)},
        {"2024-01-15T10:20:30.5", true, EncodeDateTime(2024, 1, 15, 10, 20, 30, 500)},
        {"10:20:30.123", true, EncodeTime(10, 20, 30, 123)},
        {"1850-06-01 12:00:00", true, EncodeDateTime(1850, 6, 1, 12, 0, 0, 0)},
        {"2024-1-15", false, 0},
        {"2024-02-30", false, 0},
        {"2024-01-15 25:00", false, 0},
        {"2024-01-15x", false, 0},
        {"", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TDateTime value = -1;
        EXPECT_EQ(TryISOTextToDateTime(QString::fromUtf8(c.text), value), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.expected);
        }
    }
}

// Stored numbers count time linearly; a negative TDateTime does not.
TEST(DateTime, MapsNegativeValuesToLinearDays)
{
    EXPECT_DOUBLE_EQ(DateTimeToLinearDays(-1.25), -0.75);
    EXPECT_DOUBLE_EQ(LinearDaysToDateTime(-0.75), -1.25);
    // Linear -0.25 is 18:00 on day -1, hence -1 with a fraction of .75.
    EXPECT_DOUBLE_EQ(LinearDaysToDateTime(-0.25), -1.75);
    EXPECT_DOUBLE_EQ(DateTimeToLinearDays(45306.5), 45306.5);
    const TDateTime old = EncodeDateTime(1850, 6, 1, 12, 0, 0, 5);
    EXPECT_DOUBLE_EQ(LinearDaysToDateTime(DateTimeToLinearDays(old)), old);
    // Linear day -0.75 is 25569.75 days before the epoch, times 86400; using -1.25 directly would
    // land 43200 seconds too early.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), -2209226400LL);
}
