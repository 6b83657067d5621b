// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.DateTimeFields.h"

#include "VectorDataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "support/QtPrinters.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Checks that the registered field classes show date-time, date and time values as ISO text under
// a German locale, and that several stored text forms are read back to the same moment. The
// fixture registers the classes before it adds the three definitions and opens the set, then
// leaves one appended row for the tests to fill. The destructor puts the field classes, storage
// settings and default locale back, because they outlive the fixture and would carry over into
// later tests.
class DateTimeFieldsFixture : public ::testing::Test {
protected:
    DateTimeFieldsFixture()
    {
        DateTimeFields::RegisterDLDateTimeFields();
        FData.FieldDefs().Add(QStringLiteral("dt"), TFieldType::ftDateTime);
        FData.FieldDefs().Add(QStringLiteral("d"), TFieldType::ftDate);
        FData.FieldDefs().Add(QStringLiteral("t"), TFieldType::ftTime);
        FData.Open();
        FData.Append();
    }
    ~DateTimeFieldsFixture() override
    {
        ResetDefaultFieldClasses();
        ResetSQLiteStorageSettings();
        QLocale::setDefault(QLocale::c());
    }

    TField *F(const char *AName) { return FData.FieldByName(QString::fromLatin1(AName)); }

    TVectorDataSet FData;
};

} // namespace

TEST_F(DateTimeFieldsFixture, ShowsISOTextWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_STREQ(F("dt")->metaObject()->className(), "TDLDateTimeField");
    EXPECT_STREQ(F("d")->metaObject()->className(), "TDLDateField");
    EXPECT_STREQ(F("t")->metaObject()->className(), "TDLTimeField");
    const TDateTime value = DateTime::EncodeDateTime(2024, 1, 15, 10, 20, 30, 0);
    for (const char *name : {"dt", "d", "t"}) {
        F(name)->SetAsDateTime(value);
    }
    EXPECT_EQ(F("dt")->Text(), QStringLiteral("2024-01-15 10:20:30.000"));
    EXPECT_EQ(F("dt")->DisplayText(), QStringLiteral("2024-01-15 10:20:30.000"));
    EXPECT_EQ(F("d")->DisplayText(), QStringLiteral("2024-01-15"));
    EXPECT_EQ(F("t")->Text(), QStringLiteral("10:20:30.000"));
    F("dt")->Clear();
    EXPECT_EQ(F("dt")->Text(), QString());
}

TEST_F(DateTimeFieldsFixture, ReadsEveryStoredTextForm)
{
    F("dt")->SetAsString(QStringLiteral("20240115T10:20:30"));
    EXPECT_EQ(F("dt")->Text(), QStringLiteral("2024-01-15 10:20:30.000"));
    // From here numeric text counts as Unix seconds: 1705314030 is 37230 seconds past midnight of
    // 2024-01-15, which is 10:20:30.
    SetStorageNumTimeType(TNumTimeType::ntUnixTimeSec);
    F("dt")->SetText(QStringLiteral("1705314030"));
    EXPECT_EQ(F("dt")->Text(), QStringLiteral("2024-01-15 10:20:30.000"));
    // Unreadable text does not leave the field null: it stores the zero date, shown as 1899-12-30.
    // Only the empty string below clears it.
    F("dt")->SetAsString(QStringLiteral("not a date"));
    EXPECT_EQ(F("dt")->Text(), QStringLiteral("1899-12-30 00:00:00.000"));
    F("dt")->SetAsString(QString());
    EXPECT_TRUE(F("dt")->IsNull());
}
