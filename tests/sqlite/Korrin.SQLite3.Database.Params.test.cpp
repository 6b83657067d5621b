// SPDX-License-Identifier: GPL-3.0-or-later
// Dataset fields as statement parameters in every storage setting, bound into
// real statements and read back in the stored form.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/DateTime.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"

namespace {

// A dataset that keeps the values as SQLite stored them, as the SQL dataset does:
// every field reads as the stored value AStored, the old row as AStoredOld.
class TStoredValueDataSet : public TDLMemDataSet {
public:
    bool StoredValue(TField *, Variant &AValue) override
    {
        // Ignores the field and returns true, which makes FieldToParam take this value instead of
        // the field's own.
        AValue = Stored;
        return true;
    }
    bool StoredOldValue(TField *, Variant &AValue) override
    {
        AValue = StoredOld;
        return true;
    }
    Variant Stored;
    Variant StoredOld;
};

const QString GuidText = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

// Saves nothing on entry: leaving the scope resets the settings and does not restore those set
// before. Scopes must therefore follow one another, as the end of a nested one would also undo the
// outer one.
struct TStorageSettingsScope {
    explicit TStorageSettingsScope(const TSQLiteStorageSettings &ASettings) { SetSQLiteStorageSettings(ASettings); }
    ~TStorageSettingsScope() { ResetSQLiteStorageSettings(); }
};

} // namespace

class TFieldParamsTest : public SQLiteLibraryTest {
protected:
    // Builds one posted row from a single moment, 2024-03-05 06:07:08.009, and an in-memory
    // database. The 9 milliseconds show whether a storage form keeps fractions of a second.
    // Posting matters: the test of old values edits this row and expects the posted values as the
    // old ones.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FWhen = AddField<TDateTimeField>(FData, QStringLiteral("when"));
        FDay = AddField<TDateField>(FData, QStringLiteral("day"));
        FTime = AddField<TTimeField>(FData, QStringLiteral("time"));
        FGuid = AddField<TGuidField>(FData, QStringLiteral("id"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("b c"));
        FData.Open();
        FData.Append();
        FWhen->SetAsDateTime(DateTime::EncodeDateTime(2024, 3, 5, 6, 7, 8, 9));
        FDay->SetAsDateTime(DateTime::EncodeDate(2024, 3, 5));
        FTime->SetAsDateTime(DateTime::EncodeTime(6, 7, 8, 9));
        FGuid->SetAsString(GuidText);
        FName->SetAsString(QStringLiteral("x"));
        FData.Post();
        FDatabase.SetFileName(QStringLiteral(":memory:"));
        FDatabase.SetConnected(true);
        // Without a declared type the column converts nothing, so typeof(v) shows how the value
        // was bound.
        FDatabase.Execute(QStringLiteral("create table t(v)"));
    }
    // The settings are changed through free functions and belong to no database object, so a test
    // must not leave them changed for the next one.
    void TearDown() override { ResetSQLiteStorageSettings(); }

    // Binds AParam into a row of t and reads back the stored value and its type.
    QPair<QString, QString> StoreAndRead(const TParam &AParam)
    {
        TParams params;
        params.Add(QString(), AParam.DataType(), AParam.Value());
        // Runs two statements in one call. The delete keeps t at one row, which lets the queries
        // below do without a where clause.
        FDatabase.Execute(QStringLiteral("delete from t; insert into t values (?)"), &params);
        // quote() writes the value as an SQL literal, with text in single quotes and integers as
        // bare digits, so '1' and 1 stay distinct.
        return {FDatabase.QuerySingleValue(QStringLiteral("select typeof(v) from t")),
                FDatabase.QuerySingleValue(QStringLiteral("select quote(v) from t"))};
    }

    TDLMemDataSet FData;
    TDateTimeField *FWhen = nullptr;
    TDateField *FDay = nullptr;
    TTimeField *FTime = nullptr;
    TGuidField *FGuid = nullptr;
    TDLWideStringField *FName = nullptr;
    TDLSQLiteDatabase FDatabase;
};

TEST_P(TFieldParamsTest, DatesAndTimesInEveryStorageForm)
{
    const TDateTime when = FWhen->AsDateTime();
    struct TCase {
        TTimeType TimeType;
        TNumTimeType NumTimeType;
        TField *Field;
        TFieldType ParamType;
        Variant Value;
        const char *Stored; // quote() of the stored value
    };
    // The expected numbers come from one moment. Midnight of 2024-03-05 is 1709596800 seconds
    // after the start of 1970; 6 h 7 min 8 s add 21600 + 420 + 8 = 22028, which gives 1709618828.
    // The millisecond form is that times 1000 plus 9, and the microsecond form is the millisecond
    // form times 1000. NumTimeType makes no difference to the text forms, and FDay and FTime write
    // just their own part of the moment.
    const TCase cases[] = {
        {TTimeType::ttTextISO8601, TNumTimeType::ntJulianDay, FWhen, TFieldType::ftString,
         Variant(QStringLiteral("2024-03-05T06:07:08.009")), "'2024-03-05T06:07:08.009'"},
        {TTimeType::ttText, TNumTimeType::ntJulianDay, FWhen, TFieldType::ftString,
         Variant(QStringLiteral("2024-03-05 06:07:08.009")), "'2024-03-05 06:07:08.009'"},
        {TTimeType::ttTextISO8601, TNumTimeType::ntJulianDay, FDay, TFieldType::ftString,
         Variant(QStringLiteral("2024-03-05")), "'2024-03-05'"},
        {TTimeType::ttText, TNumTimeType::ntJulianDay, FTime, TFieldType::ftString,
         Variant(QStringLiteral("06:07:08.009")), "'06:07:08.009'"},
        {TTimeType::ttNumeric, TNumTimeType::ntJulianDay, FWhen, TFieldType::ftFloat,
         Variant(DateTimeToJulianDay(when)), nullptr},
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeSec, FWhen, TFieldType::ftLargeint, Variant(qint64(1709618828)),
         "1709618828"},
        // The fraction of the second stays in the milli- and microsecond forms.
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeMilliSec, FWhen, TFieldType::ftLargeint,
         Variant(qint64(1709618828009)), "1709618828009"},
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeMicroSec, FWhen, TFieldType::ftLargeint,
         Variant(qint64(1709618828009000)), "1709618828009000"},
        {TTimeType::ttNumeric, TNumTimeType::ntBorland, FWhen, TFieldType::ftFloat, Variant(double(when)), nullptr},
        {TTimeType::ttNumeric, TNumTimeType::ntMicrosoftTicks, FWhen, TFieldType::ftLargeint,
         Variant(qint64(DateTimeToTicks(when))), nullptr},
        {TTimeType::ttNumeric, TNumTimeType::ntUnixTimeSec, FDay, TFieldType::ftLargeint, Variant(qint64(1709596800)),
         "1709596800"},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(testing::Message() << int(item.TimeType) << "/" << int(item.NumTimeType) << " "
                                        << item.Field->FieldName().toStdString());
        TSQLiteStorageSettings settings;
        settings.TimeType = item.TimeType;
        settings.NumTimeType = item.NumTimeType;
        // Must live until the end of the loop body, because FieldToParam reads the settings when
        // it is called.
        const TStorageSettingsScope scope(settings);
        TParam param;
        FieldToParam(item.Field, param);
        EXPECT_EQ(param.DataType(), item.ParamType);
        EXPECT_EQ(param.Value(), item.Value);
        // Integer forms take the full way through the table, as their digits are parsed from
        // quote() below. For the other forms the parameter's own value is converted back.
        const QPair<QString, QString> stored = StoreAndRead(param);
        if (item.Stored) {
            EXPECT_EQ(stored.second, QString::fromUtf8(item.Stored));
        }
        // Whatever the form, reading it back gives the field's value.
        const Variant read =
            item.ParamType == TFieldType::ftLargeint ? Variant(stored.second.toLongLong()) : param.Value();
        // Whole seconds lose the milliseconds; every other form keeps them.
        const bool wholeSeconds =
            item.TimeType == TTimeType::ttNumeric && item.NumTimeType == TNumTimeType::ntUnixTimeSec;
        // The values are in days. One second is 1/86400, and 2e-8 is about 1.7 milliseconds, so a
        // form that lost the 9 milliseconds (about 1e-7 days) would miss the narrow limit.
        EXPECT_NEAR(StoredValueToDateTime(read, item.NumTimeType), item.Field->AsDateTime(),
                    wholeSeconds ? 1.0 / 86400 : 2e-8);
    }
}

TEST_P(TFieldParamsTest, GuidsNullsAndOldValues)
{
    struct TCase {
        TGuidType GuidType;
        TFieldType ParamType;
        Variant Value;
    };
    TGUID guid;
    ASSERT_TRUE(Guid::TryStringToGuid(GuidText, guid));
    const TCase cases[] = {
        {TGuidType::gtBlob, TFieldType::ftBlob, Variant(Guid::GuidToBytes(guid))},
        {TGuidType::gtText, TFieldType::ftString, Variant(GuidText.mid(1, 36))},
        {TGuidType::gtTextWithBraces, TFieldType::ftString, Variant(GuidText)},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(int(item.GuidType));
        TSQLiteStorageSettings settings;
        settings.GuidType = item.GuidType;
        const TStorageSettingsScope scope(settings);
        TParam param;
        FieldToParam(FGuid, param);
        EXPECT_EQ(param.DataType(), item.ParamType);
        EXPECT_EQ(param.Value(), item.Value);
        EXPECT_EQ(StoreAndRead(param).first,
                  item.GuidType == TGuidType::gtBlob ? QStringLiteral("blob") : QStringLiteral("text"));
    }

    // Null stays null in every form, typed as its field.
    FData.Edit();
    // The edit stays open to the end of the test: both fields are now null in the edited row,
    // while the posted row still has their values.
    FWhen->Clear();
    FGuid->Clear();
    for (TTimeType timeType : {TTimeType::ttText, TTimeType::ttNumeric}) {
        TSQLiteStorageSettings settings;
        settings.TimeType = timeType;
        settings.NumTimeType = TNumTimeType::ntUnixTimeMilliSec;
        const TStorageSettingsScope scope(settings);
        TParam param;
        FieldToParam(FWhen, param);
        // Under these settings a value would be bound as ftString or ftLargeint; a null skips that
        // conversion and keeps the field's ftDateTime.
        EXPECT_EQ(param.DataType(), TFieldType::ftDateTime);
        EXPECT_TRUE(param.IsNull());
        EXPECT_EQ(StoreAndRead(param).first, QStringLiteral("null"));
    }

    // The old value is the row before the edit, in the same storage form.
    TSQLiteStorageSettings settings;
    settings.TimeType = TTimeType::ttNumeric;
    settings.NumTimeType = TNumTimeType::ntUnixTimeMilliSec;
    const TStorageSettingsScope scope(settings);
    TParam old;
    // FWhen is null in the row being edited, so 1709618828009 must come from the posted row.
    FieldOldValueToParam(FWhen, old);
    EXPECT_EQ(old.Value(), Variant(qint64(1709618828009)));
    FieldOldValueToParam(FGuid, old);
    // GuidType was left at its initial value here, and that form stores bytes.
    EXPECT_EQ(old.Value(), Variant(Guid::GuidToBytes(guid)));
    FData.Cancel();
}

TEST_P(TFieldParamsTest, NameListsAndStoredValues)
{
    TParams params;
    // The list is split at semicolons, and brackets or double quotes enclose a name with a blank.
    // The parameters get no names, as they are bound by position.
    FieldsToParams(&FData, QStringLiteral("day;[b c]"), params);
    ASSERT_EQ(params.Count(), 2);
    EXPECT_TRUE(params.Items(0).Name().isEmpty());
    EXPECT_EQ(params.Items(1).DataType(), TFieldType::ftWideString);
    EXPECT_EQ(params.Items(1).Value(), Variant(QStringLiteral("x")));
    // Adds to params instead of replacing them: 2 + 1 gives 3.
    FieldOldValuesToParams(&FData, QStringLiteral("\"b c\""), params);
    EXPECT_EQ(params.Count(), 3);
    EXPECT_THROW(FieldsToParams(&FData, QStringLiteral("day;missing"), params), EDatabaseError);

    // Stored values bind as they are, typed by the value, not by the field.
    TStoredValueDataSet stored;
    // A string field whose dataset supplies an integer and then bytes, so a type taken from the
    // field would show at once. The dataset is not opened; the two overrides supply the values.
    TDLWideStringField *text = AddField<TDLWideStringField>(stored, QStringLiteral("text"));
    text->SetOrigin(QStringLiteral("column"));
    stored.Stored = Variant(qint64(42));
    stored.StoredOld = Variant(QByteArray("\x01\x02", 2));
    TParam param;
    FieldToParam(text, param);
    EXPECT_EQ(param.DataType(), TFieldType::ftLargeint);
    EXPECT_EQ(param.Value(), Variant(qint64(42)));
    EXPECT_EQ(StoreAndRead(param).first, QStringLiteral("integer"));
    FieldOldValueToParam(text, param);
    EXPECT_EQ(param.DataType(), TFieldType::ftBlob);
    // The origin name wins where one is set; FName has none, so its field name is returned.
    EXPECT_EQ(GetFieldOriginName(text), QStringLiteral("column"));
    EXPECT_EQ(GetFieldOriginName(FName), QStringLiteral("b c"));
    EXPECT_FALSE(FieldHasAlias(text)) << "only the SQL dataset's fields have aliases";

    struct TCase {
        Variant Value;
        TFieldType Type;
    };
    // Numbers go to ftLargeint or ftFloat, bytes and lists to ftBlob. The other values share
    // ftWideString, including booleans, date-times, null and the empty variant, so a null still
    // gets a definite type.
    const TCase cases[] = {
        {Variant(QByteArray("a")), TFieldType::ftBlob},
        {Variant(QList<Variant>{Variant(1), Variant(2)}), TFieldType::ftBlob},
        {Variant(7), TFieldType::ftLargeint},
        {Variant(qint64(7)), TFieldType::ftLargeint},
        {Variant(1.5), TFieldType::ftFloat},
        {Variant::FromCurrency(15000), TFieldType::ftFloat},
        {Variant(QStringLiteral("t")), TFieldType::ftWideString},
        {Variant(true), TFieldType::ftWideString},
        {Variant::FromDateTime(1.0), TFieldType::ftWideString},
        {Variant::Null(), TFieldType::ftWideString},
        {Variant(), TFieldType::ftWideString},
    };
    for (const TCase &item : cases) {
        EXPECT_EQ(ParamTypeOfValue(item.Value), item.Type) << int(item.Value.Type());
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TFieldParamsTest);
