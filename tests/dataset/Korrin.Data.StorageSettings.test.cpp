// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.StorageSettings.h"

#include "support/QtPrinters.h"
#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using DateTime::EncodeDate;
using DateTime::EncodeDateTime;
using DateTime::EncodeTime;

namespace {

// Checks how dates, booleans and GUIDs turn into stored values and back, and how the settings that
// steer this are shared. SQLiteStorageSettings hands out a snapshot of process-wide settings,
// while SetStorageGuidType and SetSQLiteStorageSettings change what later calls get. Only the
// first and the last test change that shared state, and the fixture resets it after each test. The
// date tests pass a settings object or a numeric form as an argument instead, so they don't depend
// on the shared state for the form they check.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Named apart from the namespace under test: clang finds both names in a TEST_F.
class StorageSettingsTest : public ::testing::Test {
protected:
    // The settings outlive a test, so without this reset StartsWithDefaults would fail whenever it
    // ran after a test that had changed them, for example under a shuffled order.
    void TearDown() override { ResetSQLiteStorageSettings(); }
};

// The numeric forms that WritesAndReadsEveryForm loops over. A form left out of this list gets no
// round-trip check there.
const TNumTimeType AllForms[] = {TNumTimeType::ntJulianDay,        TNumTimeType::ntUnixTimeSec,
                                 TNumTimeType::ntUnixTimeMilliSec, TNumTimeType::ntUnixTimeMicroSec,
                                 TNumTimeType::ntBorland,          TNumTimeType::ntMicrosoftTicks};

} // namespace

TEST_F(StorageSettingsTest, StartsWithDefaults)
{
    // Keeping the pointer, rather than calling SQLiteStorageSettings again, is what lets the last
    // line of this test compare the old snapshot with the changed settings.
    const TSQLiteStorageSettingsPtr settings = SQLiteStorageSettings();
    EXPECT_EQ(settings->NumTimeType, TNumTimeType::ntJulianDay);
    EXPECT_EQ(settings->TimeType, TTimeType::ttText);
    EXPECT_EQ(settings->GuidType, TGuidType::gtBlob);
    EXPECT_EQ(settings->BooleanTrueValues, S("1;true;t"));
    EXPECT_EQ(settings->BooleanFalseValues, S("0;false;f"));
    SetStorageGuidType(TGuidType::gtText);
    EXPECT_EQ(SQLiteStorageSettings()->GuidType, TGuidType::gtText);
    // A snapshot taken before stays as it was.
    EXPECT_EQ(settings->GuidType, TGuidType::gtBlob);
}

TEST_F(StorageSettingsTest, ReadsBooleanWords)
{
    struct Case {
        const char *text;
        bool result;
        bool value;
    };
    // The words come from the default lists "1;true;t" and "0;false;f". Case and surrounding
    // blanks don't matter, but a word must match as a whole: "tru" is refused although "true"
    // begins with it.
    const Case cases[] = {{" True ", true, true}, {"F", true, false}, {"yes", false, false},
                          {"", false, false},     {"1", true, true},  {"tru", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected value, so the check below passes only if the
        // function writes its output. For "yes" it starts as true and has to be false afterwards,
        // although the call reports failure.
        bool value = !c.value;
        EXPECT_EQ(TryTextToBoolean(S(c.text), value), c.result);
        EXPECT_EQ(value, c.value);
    }
    // The limit itself still counts as exact on both the positive and the negative side; the next
    // integer above it does not.
    EXPECT_TRUE(IsExactInDouble(MaxExactInDouble));
    EXPECT_TRUE(IsExactInDouble(-MaxExactInDouble));
    EXPECT_FALSE(IsExactInDouble(MaxExactInDouble + 1));
}

TEST_F(StorageSettingsTest, ReadsDateTimeTextTolerantly)
{
    struct Case {
        const char *text;
        TDateTime expected;
    };
    // An expected 0 marks text that is refused: no exception is raised, and the result equals that
    // of day zero. An offset is subtracted from the local time, so 22:30 at -0530 becomes 22:30
    // plus 5:30, which is 04:00 on the next day. In "10:20:30123" the digits after the two for
    // seconds are milliseconds, even without a point. A time alone gives just the fraction of a
    // day.
    const Case cases[] = {
        {"20240115T10:20:30", EncodeDateTime(2024, 1, 15, 10, 20, 30, 0)},
        {"2024-01-15T10:20:30Z", EncodeDateTime(2024, 1, 15, 10, 20, 30, 0)},
        // Offsets are applied: the value is the UTC time, as SQLite's date functions give it.
        {"2024-01-15 10:20:30+02:00", EncodeDateTime(2024, 1, 15, 8, 20, 30, 0)},
        {"2024-01-15 22:30-0530", EncodeDateTime(2024, 1, 16, 4, 0, 0, 0)},
        {"1850-03-01 00:30:00+01:00", EncodeDateTime(1850, 2, 28, 23, 30, 0, 0)},
        {"10:20", EncodeTime(10, 20, 0, 0)},
        {"2024-01-15 10:20:30.5", EncodeDateTime(2024, 1, 15, 10, 20, 30, 500)},
        {"10:20:30123", EncodeTime(10, 20, 30, 123)},
        {"2024-01-15", EncodeDate(2024, 1, 15)},
        {" 9999-12-31 23:59:59.999 ", EncodeDateTime(9999, 12, 31, 23, 59, 59, 999)},
        {"0001-01-01", EncodeDate(1, 1, 1)},
        {"2024-1-15", 0},
        {"2024-02-30", 0},
        {"2024-01-15 24:00", 0},
        {"hello", 0},
        {"", 0},
        {"2024-01-15 10:20:30 junk", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(TextToDateTime(S(c.text), TNumTimeType::ntJulianDay), c.expected);
    }
    // A number goes through the numeric form; "." is the decimal separator whatever the locale.
    EXPECT_DOUBLE_EQ(TextToDateTime(S("2460000.5"), TNumTimeType::ntJulianDay), EncodeDate(2023, 2, 25));
    // Eight digits alone are a number, not a compact date: the same digits followed by "T10:20:30"
    // are read as 15 January 2024 above. Under ntBorland the number is the date value itself, so
    // it comes back unchanged.
    EXPECT_DOUBLE_EQ(TextToDateTime(S("20240115"), TNumTimeType::ntBorland), 20240115.0);
    // The fraction of a Unix time survives in text: .25 of a second becomes 250 milliseconds.
    EXPECT_DOUBLE_EQ(TextToDateTime(S("1705314030.25"), TNumTimeType::ntUnixTimeSec),
                     EncodeDateTime(2024, 1, 15, 10, 20, 30, 250));
}

TEST_F(StorageSettingsTest, WritesAndReadsEveryForm)
{
    // Chosen for the edges: dates before day zero (1899-12-30), where the value is negative but
    // its time of day still counts forward; a moment before 1970, where Unix times are negative;
    // and the first and last millisecond or so of the years 1 to 9999.
    const TDateTime values[] = {
        EncodeDateTime(2024, 1, 15, 10, 20, 30, 250),  EncodeDateTime(1850, 6, 1, 12, 0, 0, 5),
        EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),      EncodeDateTime(1969, 12, 31, 23, 59, 59, 500),
        EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), EncodeDateTime(1, 1, 1, 0, 0, 0, 1),
    };
    for (TNumTimeType form : AllForms) {
        for (TDateTime value : values) {
            SCOPED_TRACE(FormatISODateTime(value).toStdString() + " form " + std::to_string(int(form)));
            TSQLiteStorageSettings settings;
            settings.TimeType = TTimeType::ttNumeric;
            settings.NumTimeType = form;
            const Variant stored = DateTimeToStoredValue(value, TFieldType::ftDateTime, settings);
            // The stored value carries no mark of its numeric form, so the reader must be given
            // the same form that the writer used.
            const TDateTime back = StoredValueToDateTime(stored, form);
            if (form == TNumTimeType::ntUnixTimeSec) {
                // Whole seconds: the part of a second is dropped.
                EXPECT_LT(std::abs(back - value) * DateTime::SecsPerDay, 1.0);
            } else {
                // Compared as text with milliseconds, because going through another unit can
                // change the last bits of a double without changing the moment it stands for.
                EXPECT_EQ(FormatISODateTime(back), FormatISODateTime(value));
            }
            // Text forms are read under any numeric form.
            EXPECT_EQ(FormatISODateTime(StoredValueToDateTime(Variant(FormatISODateTimeT(value)), form)),
                      FormatISODateTime(value));
        }
    }
    TSQLiteStorageSettings settings;
    settings.TimeType = TTimeType::ttNumeric;
    settings.NumTimeType = TNumTimeType::ntUnixTimeMilliSec;
    // Milliseconds are kept when written and when read.
    const TDateTime value = EncodeDateTime(2024, 1, 15, 10, 20, 30, 250);
    EXPECT_EQ(DateTimeToStoredValue(value, TFieldType::ftDateTime, settings), Variant(std::int64_t(1705314030250)));
    // The same number is read once as an integer and once, below, as a double. Both paths must
    // keep the 250 milliseconds.
    EXPECT_EQ(FormatISODateTime(Int64ToDateTime(TNumTimeType::ntUnixTimeMilliSec, 1705314030250)),
              S("2024-01-15 10:20:30.250"));
    EXPECT_EQ(FormatISODateTime(NumericToDateTime(TNumTimeType::ntUnixTimeMilliSec, 1705314030250.0)),
              S("2024-01-15 10:20:30.250"));
    // Minus 1,500,000 microseconds is 1.5 seconds before 1970, so the result lies in the last two
    // seconds of 1969.
    EXPECT_EQ(FormatISODateTime(Int64ToDateTime(TNumTimeType::ntUnixTimeMicroSec, -1500000)),
              S("1969-12-31 23:59:58.500"));
    settings.NumTimeType = TNumTimeType::ntUnixTimeSec;
    // This moment is -1.5 seconds. Whole seconds round down to -2, not towards zero to -1, so the
    // stored second is never later than the real time, before 1970 as well as after it.
    EXPECT_EQ(DateTimeToStoredValue(EncodeDateTime(1969, 12, 31, 23, 59, 58, 500), TFieldType::ftDateTime, settings),
              Variant(std::int64_t(-2)));
    // From here on the value is written as text, and the numeric form still set above has no
    // effect. The field type picks the part that is written: ftDate drops the time and ftTime
    // drops the date. The ISO 8601 form differs from ttText by the "T" between date and time.
    settings.TimeType = TTimeType::ttTextISO8601;
    EXPECT_EQ(DateTimeToStoredValue(value, TFieldType::ftDateTime, settings), Variant(S("2024-01-15T10:20:30.250")));
    EXPECT_EQ(DateTimeToStoredValue(value, TFieldType::ftDate, settings), Variant(S("2024-01-15")));
    settings.TimeType = TTimeType::ttText;
    EXPECT_EQ(DateTimeToStoredValue(value, TFieldType::ftTime, settings), Variant(S("10:20:30.250")));
    EXPECT_EQ(DateTimeToStoredValue(value, TFieldType::ftDateTime, settings), Variant(S("2024-01-15 10:20:30.250")));
    // A null reads as 0, the same result as for text that can't be read.
    EXPECT_EQ(StoredValueToDateTime(Variant::Null(), TNumTimeType::ntJulianDay), 0);
    // A blob may hold a number spelled out as text: these twelve bytes read as 202410, which
    // ntBorland takes over as it is.
    EXPECT_EQ(StoredValueToDateTime(Variant(QByteArray::fromHex("320030003200340031003000")), TNumTimeType::ntBorland),
              202410.0);
}

TEST_F(StorageSettingsTest, RaisesIntegerOverflow)
{
    // So many days, counted in ticks, don't fit a 64-bit integer. The conversion has to raise,
    // since casting such a double to an integer is undefined in C++. The microsecond form below
    // must refuse 1e12 days likewise: 1e12 times 86,400,000,000 is about 8.6e22, and the limit is
    // about 9.2e18.
    EXPECT_THROW(DateTimeToTicks(1e15), EIntOverflow);
    TSQLiteStorageSettings settings;
    settings.TimeType = TTimeType::ttNumeric;
    settings.NumTimeType = TNumTimeType::ntUnixTimeMicroSec;
    EXPECT_THROW(DateTimeToStoredValue(1e12, TFieldType::ftDateTime, settings), EIntOverflow);
    EXPECT_EQ(DateTimeToTicks(0), TicksOfDayZero);
    // A quarter of a day after day zero is 06:00, and 0.25 has an exact binary form, so plain
    // equality is enough here.
    EXPECT_EQ(TicksToDateTime(TicksOfDayZero + TicksPerDay / 4), 0.25);
    // Integers at the low end read as ticks stay far in the past instead of wrapping to the future.
    const double expected = -(9223372036854775808.0 + double(TicksOfDayZero)) / double(TicksPerDay);
    EXPECT_NEAR(Int64ToDateTime(TNumTimeType::ntMicrosoftTicks, std::numeric_limits<std::int64_t>::min()), expected,
                2.0);
    EXPECT_NEAR(NumericToDateTime(TNumTimeType::ntMicrosoftTicks, -9.1e18),
                -(9.1e18 + double(TicksOfDayZero)) / double(TicksPerDay), 2.0);
}

TEST_F(StorageSettingsTest, StoresBooleansAndGuids)
{
    EXPECT_EQ(StoredValues::BooleanToStoredValue(true), Variant(std::int64_t(1)));
    EXPECT_TRUE(StoredValues::StoredValueToBoolean(Variant(std::int64_t(-3))));
    // Reals are split between 0.4 and 0.6, as if rounded to a whole number first, so a nonzero
    // real isn't enough to give true.
    EXPECT_TRUE(StoredValues::StoredValueToBoolean(Variant(0.6)));
    EXPECT_FALSE(StoredValues::StoredValueToBoolean(Variant(0.4)));
    EXPECT_TRUE(StoredValues::StoredValueToBoolean(Variant(S("T"))));
    // An unknown word gives false without an exception, and so does a null.
    EXPECT_FALSE(StoredValues::StoredValueToBoolean(Variant(S("yes"))));
    EXPECT_FALSE(StoredValues::StoredValueToBoolean(Variant::Null()));
    // A leading zero byte doesn't settle the matter: one later byte that isn't zero makes the blob
    // true.
    EXPECT_TRUE(StoredValues::StoredValueToBoolean(Variant(QByteArray::fromHex("0001"))));
    EXPECT_FALSE(StoredValues::StoredValueToBoolean(Variant(QByteArray::fromHex("0000"))));

    TGUID guid;
    ASSERT_TRUE(Guid::TryStringToGuid(S("{00112233-4455-6677-8899-AABBCCDDEEFF}"), guid));
    // The blob follows the GUID's layout in memory: the first three groups have their bytes
    // reversed (00112233 becomes 33221100, 4455 becomes 5544), and the last eight bytes keep the
    // order of the text. Changing this order would make GUIDs already stored unreadable as the
    // same values.
    EXPECT_EQ(GuidToStoredValue(guid, TGuidType::gtBlob),
              Variant(QByteArray::fromHex("33221100554477668899AABBCCDDEEFF")));
    EXPECT_EQ(GuidToStoredValue(guid, TGuidType::gtText), Variant(S("00112233-4455-6677-8899-AABBCCDDEEFF")));
    EXPECT_EQ(GuidToStoredValue(guid, TGuidType::gtTextWithBraces),
              Variant(S("{00112233-4455-6677-8899-AABBCCDDEEFF}")));
    for (TGuidType form : {TGuidType::gtBlob, TGuidType::gtText, TGuidType::gtTextWithBraces}) {
        // The reader isn't told the form; it has to recognise it from the value alone.
        EXPECT_EQ(StoredValues::StoredValueToGuid(GuidToStoredValue(guid, form)), guid);
    }
    EXPECT_EQ(StoredValues::StoredValueToGuid(Variant(S("00112233-4455-6677-8899-aabbccddeeff"))), guid);
    // A GUID needs 16 bytes. A blob one byte short gives the null GUID rather than an error, as do
    // unreadable text and an integer.
    EXPECT_TRUE(StoredValues::StoredValueToGuid(Variant(QByteArray(15, '\x01'))).isNull());
    EXPECT_TRUE(StoredValues::StoredValueToGuid(Variant(S("not a guid"))).isNull());
    EXPECT_TRUE(StoredValues::StoredValueToGuid(Variant(std::int64_t(7))).isNull());
}

// Workers read the settings while the main thread changes them: every snapshot is whole.
TEST_F(StorageSettingsTest, GivesReadersWholeSnapshots)
{
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // Fetched once per round, so both fields below come from one snapshot. With two calls
            // the writer could step in between, and a mismatch would prove nothing.
            const TSQLiteStorageSettingsPtr s = SQLiteStorageSettings();
            const bool numeric = s->TimeType == TTimeType::ttNumeric;
            // The writer only publishes ttNumeric together with "yes", or ttText together with
            // "1;true;t", and the defaults match the second pair. If just one half of a pair is
            // seen, the snapshot mixes two versions.
            if (numeric != (s->BooleanTrueValues == QLatin1String("yes"))) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        TSQLiteStorageSettings settings;
        settings.TimeType = i % 2 ? TTimeType::ttNumeric : TTimeType::ttText;
        settings.BooleanTrueValues = i % 2 ? S("yes") : S("1;true;t");
        SetSQLiteStorageSettings(settings);
    }
    // The flag must be set before the join, or the reader would loop forever. The join must come
    // before the count is read, and before the locals that the thread uses by reference go away.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
