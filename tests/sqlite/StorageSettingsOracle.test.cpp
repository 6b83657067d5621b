// SPDX-License-Identifier: GPL-3.0-or-later
// The stored date forms against SQLite's own date functions: every form the
// program writes must mean the same instant to SQLite, and texts with a zone
// offset must read as SQLite reads them.
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/NumberFormat.h"

#include "SQLiteOracle.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

#include <gtest/gtest.h>

using DateTime::EncodeDateTime;

namespace {

// Brings both sides to one text form with milliseconds, so that instants can be compared as
// strings. SQLiteReading turns a stored value into a strftime query and SQLiteOracle runs it. The
// first test starts from date values and checks what is written, the second starts from texts and
// checks what is read. Both open a database of their own through the fixture's driver.
class TStorageSettingsOracle : public SQLiteLibraryTest {};

// The quotes belong to the value because it is pasted into the query as an SQL literal. %f gives
// seconds with three decimals, such as 30.250.
const QString Format = QStringLiteral("'%Y-%m-%d %H:%M:%f'");

// SQLite's reading of one stored value as "yyyy-mm-dd hh:nn:ss.zzz".
QString SQLiteReading(SQLiteOracle &ADb, const Variant &AStored, TNumTimeType AForm)
{
    QString argument;
    switch (AStored.Type()) {
    case TVarType::vtString:
        argument = QLatin1Char('\'') + AStored.AsString() + QLatin1Char('\'');
        break;
    case TVarType::vtDouble:
        // SQLite takes a bare number as a Julian day, so no modifier is added. The round-trip
        // digits keep the fraction of the day that carries the time.
        argument = NumberFormat::FloatToStrRoundTrip(AStored.AsDouble());
        break;
    default:
        argument = QString::number(AStored.AsInt64());
        if (AForm == TNumTimeType::ntUnixTimeSec) {
            // Without 'unixepoch' the count of seconds would be taken for a Julian day.
            argument += QStringLiteral(", 'unixepoch'");
        } else if (AForm == TNumTimeType::ntUnixTimeMilliSec) {
            // The divisor is a real number because integer division would drop the milliseconds:
            // 1705314030250 / 1000.0 keeps the .25.
            argument += QStringLiteral(" / 1000.0, 'unixepoch'");
        } else if (AForm == TNumTimeType::ntUnixTimeMicroSec) {
            argument += QStringLiteral(" / 1000000.0, 'unixepoch'");
        }
    }
    return ADb.Value(QStringLiteral("SELECT strftime(%1, %2)").arg(Format, argument));
}

} // namespace

TEST_P(TStorageSettingsOracle, WritesFormsThatSQLiteReadsAsTheSameInstant)
{
    SQLiteOracle db(Driver());
    // Dates before 1970 give negative Unix times: 1969-12-31 23:59:58 is -2 seconds. The years 1
    // and 9999 try both ends of the range.
    const TDateTime values[] = {
        EncodeDateTime(2024, 1, 15, 10, 20, 30, 250),  EncodeDateTime(1850, 6, 1, 12, 0, 0, 5),
        EncodeDateTime(1899, 12, 29, 6, 0, 0, 0),      EncodeDateTime(1969, 12, 31, 23, 59, 58, 0),
        EncodeDateTime(9999, 12, 31, 23, 59, 59, 999), EncodeDateTime(1, 1, 1, 0, 0, 0, 1),
    };
    const TNumTimeType forms[] = {TNumTimeType::ntJulianDay, TNumTimeType::ntUnixTimeSec,
                                  TNumTimeType::ntUnixTimeMilliSec, TNumTimeType::ntUnixTimeMicroSec};
    for (TDateTime value : values) {
        QString expected = FormatISODateTime(value);
        for (TTimeType timeType : {TTimeType::ttText, TTimeType::ttTextISO8601}) {
            TSQLiteStorageSettings settings;
            settings.TimeType = timeType;
            SCOPED_TRACE(expected.toStdString());
            // The form is left at its default because SQLiteReading looks at it for integers only.
            EXPECT_EQ(SQLiteReading(db, DateTimeToStoredValue(value, TFieldType::ftDateTime, settings), {}), expected);
        }
        for (TNumTimeType form : forms) {
            SCOPED_TRACE(expected.toStdString() + " form " + std::to_string(int(form)));
            TSQLiteStorageSettings settings;
            settings.TimeType = TTimeType::ttNumeric;
            settings.NumTimeType = form;
            // Whole seconds lose the milliseconds downwards, also before 1970: 1850-06-01
            // 12:00:00.005 must become 12:00:00.000, where cutting a negative count towards zero
            // would give 12:00:01.
            const QString wanted =
                form == TNumTimeType::ntUnixTimeSec ? expected.left(19) + QStringLiteral(".000") : expected;
            EXPECT_EQ(SQLiteReading(db, DateTimeToStoredValue(value, TFieldType::ftDateTime, settings), form), wanted);
        }
    }
}

TEST_P(TStorageSettingsOracle, ReadsTextsAsSQLiteDoes)
{
    SQLiteOracle db(Driver());
    // An offset can move the date: 22:30 at -05:30 is 04:00 on the 16th, and 00:10 at +01:00 is
    // 23:10 on the 14th. Missing parts count as zero, and .5 means 500 milliseconds.
    const char *texts[] = {
        "2024-01-15 10:20:30",
        "2024-01-15T10:20:30Z",
        "2024-01-15 10:20:30+02:00",
        "2024-01-15 22:30:00-05:30",
        "2024-01-15T00:10:00.123+01:00",
        "1850-03-01 00:30:00+01:00",
        "2024-02-29 23:59:59.999",
        "2024-01-15 10:20",
        "2024-01-15",
        "0001-01-01 00:00:00",
        "9999-12-31 23:59:59.999",
        "2024-01-15 10:20:30.5",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        const QString sqlite =
            db.Value(QStringLiteral("SELECT strftime(%1, '%2')").arg(Format, QString::fromUtf8(text)));
        // A NULL would mean that SQLite cannot read the text, which leaves nothing to compare
        // with.
        ASSERT_NE(sqlite, QStringLiteral("<null>"));
        EXPECT_EQ(FormatISODateTime(TextToDateTime(QString::fromUtf8(text), TNumTimeType::ntJulianDay)), sqlite);
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TStorageSettingsOracle);
