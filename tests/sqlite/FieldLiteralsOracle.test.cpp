// SPDX-License-Identifier: GPL-3.0-or-later
// Field values as SQL literals against SQLite itself: SELECT <literal> must give
// back the value and the storage class the database would hold.
#include "dataset/Korrin.Data.FieldLiterals.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DateTimeFields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Literals.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/DateTime.h"

#include "SQLiteOracle.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "dataset/DataSetFields.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace {

class TFieldLiteralsOracle : public SQLiteLibraryTest {
protected:
    // DatesKeepTheirStoredForm changes the shared storage settings, while
    // EveryTypeReadsBackAsStored expects the defaults, so they are put back after each test.
    void TearDown() override { ResetSQLiteStorageSettings(); }
};

// What SQLite makes of the literal: its storage class and its value as text
// (reals with 17 digits, blobs in hex).
QString Selected(SQLiteOracle &ADb, const QString &ALiteral)
{
    // Every %1 is replaced by the literal, while the "%!" of the printf format is no place marker
    // and stays. The coalesce matters for NULL: joining NULL with || would make the whole result
    // NULL, whereas this gives "null:".
    return ADb.Value(QStringLiteral("SELECT typeof(%1) || ':' || CASE typeof(%1) WHEN 'real' THEN "
                                    "printf('%!.17g', %1) WHEN 'blob' THEN hex(%1) ELSE coalesce(%1, '') END")
                         .arg(ALiteral));
}

QString Real(double AValue)
{
    // Seventeen significant digits are enough to bring a double back exactly, so the expected text
    // loses nothing when SameSelected parses it.
    return QStringLiteral("real:") + QString::number(AValue, 'g', 17);
}

// Equal texts, or two reals that read as the very same double (libraries print reals differently).
bool SameSelected(const QString &AActual, const QString &AExpected)
{
    const QString prefix = QStringLiteral("real:");
    if (AActual.startsWith(prefix) && AExpected.startsWith(prefix)) {
        // Comparing bits is stricter than ==: 0.0 and -0.0 count as different. A real against an
        // integer falls through to the text comparison and fails on its storage class.
        return std::bit_cast<quint64>(AActual.mid(prefix.size()).toDouble()) ==
               std::bit_cast<quint64>(AExpected.mid(prefix.size()).toDouble());
    }
    return AActual == AExpected;
}

} // namespace

TEST_P(TFieldLiteralsOracle, EveryTypeReadsBackAsStored)
{
    SQLiteOracle db(Driver());
    TDLMemDataSet data;
    auto *text = AddField<TDLWideStringField>(data, QStringLiteral("Text"));
    auto *memo = AddField<TDLWideMemoField>(data, QStringLiteral("Memo"));
    auto *number = AddField<TLargeintField>(data, QStringLiteral("Number"));
    auto *flag = AddField<TBooleanField>(data, QStringLiteral("Flag"));
    auto *real = AddField<TDLFloatField>(data, QStringLiteral("Real"));
    auto *money = AddField<TDLCurrencyField>(data, QStringLiteral("Money"));
    auto *blob = AddField<TDLBlobField>(data, QStringLiteral("Blob"));
    auto *moment = AddField<TDLDateTimeField>(data, QStringLiteral("Moment"));
    auto *day = AddField<TDLDateField>(data, QStringLiteral("Day"));
    auto *guid = AddField<TGuidField>(data, QStringLiteral("Guid"));
    auto *empty = AddField<TDLWideStringField>(data, QStringLiteral("Empty"));
    data.Open();
    data.Append();
    // The text holds a quote, which has to be doubled inside a literal, and a four-byte UTF-8
    // character, which takes a surrogate pair in a QString.
    text->SetAsString(QString::fromUtf8("O'Brien \xF0\x9F\x98\x80 Zo\xC3\xAB"));
    memo->SetAsString(QStringLiteral("line 1\r\nline 2"));
    // This is 2^53 + 1, the first positive integer a double cannot hold; a detour through floating
    // point would give back 9007199254740992.
    number->SetAsLargeInt(9007199254740993LL);
    flag->SetAsBoolean(true);
    real->SetAsFloat(0.1);
    money->SetAsFloat(12.3456);
    // The length is given because the first byte is zero and would otherwise end the array at
    // once. The bytes are 00 FF 27 78, with 27 being the quote.
    blob->SetAsBytes(QByteArray("\x00\xFF'x", 4));
    const TDateTime when = DateTime::EncodeDateTime(2024, 1, 15, 10, 20, 30, 250);
    moment->SetAsDateTime(when);
    // The value has no time of day, and the date field's literal must not add one: the expected
    // text stops after the day.
    day->SetAsDateTime(DateTime::EncodeDate(1850, 6, 1));
    // In memory the first three groups are held low byte first: 6BA7B810 becomes 10B8A76B, 9DAD
    // becomes AD9D and 11D1 becomes D111. The last eight bytes keep their written order.
    guid->SetAsString(QStringLiteral("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}"));
    // "Empty" was given no value before the post, so it must come out as NULL and not as an empty
    // string.
    data.Post();

    struct TCase {
        TField *Field;
        QString Expected;
    };
    const TCase cases[] = {
        {text, QString::fromUtf8("text:O'Brien \xF0\x9F\x98\x80 Zo\xC3\xAB")},
        {memo, QStringLiteral("text:line 1\r\nline 2")},
        {number, QStringLiteral("integer:9007199254740993")},
        {flag, QStringLiteral("integer:1")},
        {real, Real(0.1)},
        {money, Real(12.3456)},
        {blob, QStringLiteral("blob:00FF2778")},
        // The default storage form of dates is ISO text.
        {moment, QStringLiteral("text:2024-01-15 10:20:30.250")},
        {day, QStringLiteral("text:1850-06-01")},
        // GUIDs are stored as their 16 memory bytes by default.
        {guid, QStringLiteral("blob:10B8A76BAD9DD11180B400C04FD430C8")},
        {empty, QStringLiteral("null:")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Field->FieldName().toStdString());
        QString literal;
        // A field that yields no literal ends the test here, since the query below would have
        // nothing to select.
        ASSERT_TRUE(FieldToSQLLiteral(c.Field, literal));
        EXPECT_PRED2(SameSelected, Selected(db, literal), c.Expected) << literal.toStdString();
    }
}

// A date kept as a number stays that number in a script, in every numeric form.
TEST_P(TFieldLiteralsOracle, DatesKeepTheirStoredForm)
{
    SQLiteOracle db(Driver());
    TDLMemDataSet data;
    auto *moment = AddField<TDLDateTimeField>(data, QStringLiteral("Moment"));
    data.Open();
    data.Append();
    // Whole seconds keep the Unix form exact: 1705314030 is day 19737 since 1970 times 86400, plus
    // 37230 seconds for 10:20:30.
    const TDateTime when = DateTime::EncodeDateTime(2024, 1, 15, 10, 20, 30, 0);
    moment->SetAsDateTime(when);
    data.Post();

    struct TCase {
        TTimeType TimeType;
        TNumTimeType NumTimeType;
        QString Expected;
    };
    // The tick count uses units of 100 ns from year 1: 62135596800 seconds up to 1970 plus
    // 1705314030 give 63840910830, and times 10,000,000 that is 638409108300000000.
    const TCase cases[] = {
        {TTimeType::ttTextISO8601, TNumTimeType::ntJulianDay, QStringLiteral("text:2024-01-15T10:20:30.000")},
        {TTimeType::ttNumeric, TNumTimeType::ntJulianDay, Real(DateTimeToJulianDay(when))},
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeSec, QStringLiteral("integer:1705314030")},
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeMilliSec, QStringLiteral("integer:1705314030000")},
        {TTimeType::ttNumeric, TNumTimeType::ntBorland, Real(when)},
        {TTimeType::ttNumeric, TNumTimeType::ntMicrosoftTicks, QStringLiteral("integer:638409108300000000")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Expected.toStdString());
        TSQLiteStorageSettings settings;
        settings.TimeType = c.TimeType;
        settings.NumTimeType = c.NumTimeType;
        // The settings change after the value was posted, so the same field value is written in
        // each form and only the literal differs.
        SetSQLiteStorageSettings(settings);
        QString literal;
        ASSERT_TRUE(FieldToSQLLiteral(moment, literal));
        EXPECT_PRED2(SameSelected, Selected(db, literal), c.Expected);
        // SQLite's own reading of the stored form is the same instant.
        if (c.NumTimeType == TNumTimeType::ntUnixTimeSec) {
            EXPECT_EQ(db.Value(QStringLiteral("SELECT datetime(%1, 'unixepoch')").arg(literal)),
                      QStringLiteral("2024-01-15 10:20:30"));
        }
        // Asked for display text, every form gives the ISO text.
        ASSERT_TRUE(FieldToSQLLiteral(moment, literal, true));
        // The literal itself is compared here, quotes included. The date and time are parted by a
        // space even in the first case, whose stored form has a "T".
        EXPECT_EQ(literal, QStringLiteral("'2024-01-15 10:20:30.000'"));
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TFieldLiteralsOracle);
