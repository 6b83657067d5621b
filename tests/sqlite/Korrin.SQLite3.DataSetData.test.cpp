// SPDX-License-Identifier: GPL-3.0-or-later
// SQLite row buffers: values kept as SQLite stored them, read through fields of
// every type, suspicious kinds told apart, and writes stored with their class.
#include "sqlite/Korrin.SQLite3.DataSetData.h"

#include "sqlite/SQLiteRowDataSet.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/DateTime.h"
#include "system/Korrin.System.Rtti.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace SQLiteStorageClass;

// Each test starts on one appended, unposted row with a field per data type. Values go in either
// as raw bytes through Put or through a field's setter, and are then compared along two paths:
// what the field converts them to, and what GetActualValue says is really stored.
class TDLSQLiteRecDataTest : public ::testing::Test {
protected:
    // The fields are created before Open, so the row buffer has a place for each of them, and
    // Append makes an active row that accepts writes before the test body begins.
    void SetUp() override
    {
        FBig = AddField<TLargeintField>(FData, QStringLiteral("big"));
        FFlag = AddField<TBooleanField>(FData, QStringLiteral("flag"));
        FNum = AddField<TFloatField>(FData, QStringLiteral("num"));
        FId = AddField<TGuidField>(FData, QStringLiteral("id"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("name"));
        FName->SetSize(40);
        FNote = AddField<TDLMemoField>(FData, QStringLiteral("note"));
        FWhen = AddField<TDateTimeField>(FData, QStringLiteral("when"));
        FSmall = AddField<TIntegerField>(FData, QStringLiteral("small"));
        FData.Open();
        FData.Append();
    }
    // Cancel drops the unposted row. The storage settings are not part of FData, so a test that
    // changed them would affect the next one without the reset.
    void TearDown() override
    {
        FData.Cancel();
        ResetSQLiteStorageSettings();
    }

    // Puts AValue into AField of the active row as SQLite would have stored it.
    void Put(TField *AField, const Variant &AValue)
    {
        TDLSQLiteRecData &row = *FData.Row();
        // The type of the Variant alone picks the bytes and the class; the field has no say.
        // Put(FName, Variant(std::int64_t(42))) leaves eight integer bytes with scInteger in a
        // text field, which is the kind of mismatch the tests need.
        switch (AValue.Type()) {
        case TVarType::vtInt64:
            row.SetRawData(AField, Int64ToBytes(AValue.AsInt64()));
            row.SetStorageClass(AField, scInteger);
            break;
        case TVarType::vtDouble:
            row.SetRawData(AField, DoubleToBytes(AValue.AsDouble()));
            row.SetStorageClass(AField, scFloat);
            break;
        case TVarType::vtBytes:
            row.SetRawData(AField, AValue.AsBytes());
            row.SetStorageClass(AField, scBlob);
            break;
        // A Variant type without a case above ends here and is stored as text. Callers therefore
        // cast integers to std::int64_t, so that they reach the integer case.
        default:
            row.SetRawData(AField, TextToBytesRaw(AValue.AsString()));
            row.SetStorageClass(AField, scText);
            break;
        }
        // Put has no way to store a null: each branch ends with the data flag on. Clear() is what
        // gives the opposite state, scNull with the flag off.
        row.SetHasData(AField, true);
    }

    TSQLiteRowDataSet FData;
    TLargeintField *FBig;
    TBooleanField *FFlag;
    TFloatField *FNum;
    TGuidField *FId;
    TDLWideStringField *FName;
    TDLMemoField *FNote;
    TDateTimeField *FWhen;
    TIntegerField *FSmall;
};

TEST_F(TDLSQLiteRecDataTest, FreshAndReinitialisedRowsAreNullEverywhere)
{
    TDLSQLiteRecData &row = *FData.Row();
    for (TField *field : std::initializer_list<TField *>{FBig, FFlag, FNum, FId, FName, FNote, FWhen}) {
        EXPECT_EQ(row.GetStorageClass(field), scNull) << field->FieldName().toStdString();
    }
    Put(FBig, Variant(std::int64_t(7)));
    // Init must undo both the bytes and the class. If either survived, a buffer used again would
    // still show the 7 put in just before.
    row.Init();
    EXPECT_EQ(row.GetStorageClass(FBig), scNull);
    EXPECT_TRUE(row.GetActualValue(FBig).IsNull());
}

// The cases share one row and are not cleared in between, so each Put must fully replace the bytes
// and class of the case before it. Suspicious means that the stored class does not suit the field,
// even where the conversion gives a sensible result.
TEST_F(TDLSQLiteRecDataTest, ReadsEveryStoredKindThroughTheFieldsType)
{
    const QString guid = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    const QString zero = QStringLiteral("{00000000-0000-0000-0000-000000000000}");
    struct TCase {
        const char *Name;
        TField *Field;
        Variant Stored;
        QString Read;
        bool Suspicious;
    };
    // Decodes UTF-8, so the two bytes C3 A9 become one character. The Variant holds a string and
    // takes the text branch of Put.
    auto text = [](const char *AText) { return Variant(QString::fromUtf8(AText)); };
    // Halves round to even: 2.5 gives 2 and 3.5 gives 4. Doubles outside the 64-bit range read as
    // 0, and 2^63 is already one too high, while -2^63 is exactly the lowest value and is kept.
    // Text that spells a Boolean or a GUID is an accepted form and not suspicious, but text 12 in
    // an integer field is, although it converts.
    const TCase cases[] = {
        {"text abc as large integer", FBig, text("abc"), QStringLiteral("0"), true},
        {"text 12 as large integer", FBig, text("12"), QStringLiteral("12"), true},
        {"2.5 as large integer", FBig, Variant(2.5), QStringLiteral("2"), true},
        {"3.5 rounds to even", FBig, Variant(3.5), QStringLiteral("4"), true},
        {"1e300 as large integer", FBig, Variant(1e300), QStringLiteral("0"), true},
        {"2^63 as large integer", FBig, Variant(9223372036854775808.0), QStringLiteral("0"), true},
        {"-2^63 as large integer", FBig, Variant(-9223372036854775808.0), QStringLiteral("-9223372036854775808"), true},
        {"integer as large integer", FBig, Variant(std::int64_t(-5)), QStringLiteral("-5"), false},
        {"2.5 as Boolean", FFlag, Variant(2.5), QStringLiteral("True"), true},
        {"text true as Boolean", FFlag, text("true"), QStringLiteral("True"), false},
        {"text maybe as Boolean", FFlag, text("maybe"), QStringLiteral("False"), true},
        {"integer 0 as Boolean", FFlag, Variant(std::int64_t(0)), QStringLiteral("False"), false},
        {"text 1.5 as float", FNum, text("1.5"), QStringLiteral("1.5"), true},
        {"2^53 + 1 as float", FNum, Variant(std::int64_t(9007199254740993LL)), QString(), true},
        {"36-character GUID text", FId, Variant(guid), QLatin1Char('{') + guid + QLatin1Char('}'), false},
        {"braced GUID text", FId, Variant(QLatin1Char('{') + guid + QLatin1Char('}')),
         QLatin1Char('{') + guid + QLatin1Char('}'), false},
        {"GUID text xyz", FId, text("xyz"), zero, true},
        {"GUID as 16 bytes", FId, Variant(QByteArray(16, '\0')), zero, false},
        {"GUID as integer", FId, Variant(std::int64_t(1)), zero, true},
        {"integer as text", FName, Variant(std::int64_t(42)), QStringLiteral("42"), true},
        {"float as text", FName, Variant(0.5), QStringLiteral("0.5"), true},
        {"text as text", FName, text("h\xC3\xA9"), QString::fromUtf8("h\xC3\xA9"), false},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        Put(test.Field, test.Stored);
        // A null Read skips the text comparison. 2^53 + 1 uses this: a double cannot hold
        // 9007199254740993 exactly, so just the flag and the stored value are checked.
        if (!test.Read.isNull()) {
            EXPECT_EQ(test.Field->AsString(), test.Read);
        }
        EXPECT_EQ(FData.Row()->IsSuspicious(test.Field), test.Suspicious);
        // Reading through the field must not alter the row. Text abc reads as 0 through FBig, yet
        // the actual value is still the text abc.
        EXPECT_EQ(FData.Row()->GetActualValue(test.Field), test.Stored);
    }
}

// Regression: a 32-bit field read the low half of a stored 64-bit value.
TEST_F(TDLSQLiteRecDataTest, AnIntegerFieldRefusesAStoredValueItCannotHold)
{
    // A null Read stands for a value the field must refuse with an exception.
    struct TCase {
        const char *Name;
        Variant Stored;
        const char *Read;
    };
    // The bounds themselves pass and the next value below fails. 2^32 + 5 has 5 in its low 32
    // bits, so cutting it off would give a believable but wrong number. The text and 3e9 cases
    // show that the range also applies after a conversion.
    const TCase cases[] = {
        {"2^31 - 1", Variant(std::int64_t(2147483647)), "2147483647"},
        {"-2^31", Variant(std::int64_t(-2147483648LL)), "-2147483648"},
        {"text 12", Variant(QStringLiteral("12")), "12"},
        {"2^32 + 5", Variant(std::int64_t(4294967301LL)), nullptr},
        {"-2^31 - 1", Variant(std::int64_t(-2147483649LL)), nullptr},
        {"text 9999999999", Variant(QStringLiteral("9999999999")), nullptr},
        {"3e9", Variant(3e9), nullptr},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        Put(FSmall, test.Stored);
        if (test.Read) {
            EXPECT_EQ(FSmall->AsString(), QString::fromUtf8(test.Read));
        } else {
            EXPECT_THROW(FSmall->AsString(), EDatabaseError);
            // 2^32 + 5 would fit the 64-bit result of AsLargeInt. It is refused all the same,
            // because the limit belongs to the 32-bit field and not to the type asked for.
            EXPECT_THROW(FSmall->AsLargeInt(), EDatabaseError);
        }
        EXPECT_EQ(FData.Row()->GetActualValue(FSmall), test.Stored);
    }
}

TEST_F(TDLSQLiteRecDataTest, MemoFieldsReadThroughBlobStreamsOnly)
{
    Put(FNote, Variant(QString::fromUtf8("caf\xC3\xA9")));
    TValueBuffer buffer(16, '\0');
    // Written as try and catch because the message is compared too; ADD_FAILURE covers the case
    // where GetField returns normally.
    try {
        FData.Row()->GetField(FNote, buffer);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Field note is a TDLMemoField: blob data is not kept in the record "
                                                  "buffer and cannot be read through GetFieldData. Read it with "
                                                  "CreateBlobStream."));
    }
    // GetBlobData returns the stored UTF-8 bytes, five for this word, and AsString decodes them to
    // four characters.
    EXPECT_EQ(FData.Row()->GetBlobData(FNote), QByteArray("caf\xC3\xA9"));
    EXPECT_EQ(FNote->AsString(), QString::fromUtf8("caf\xC3\xA9"));
    // A number in a text column shows as its text.
    Put(FNote, Variant(std::int64_t(12)));
    EXPECT_EQ(FNote->AsString(), QStringLiteral("12"));
    EXPECT_TRUE(FData.Row()->IsSuspicious(FNote));
}

// Goes the other way from Put: the field setters choose the bytes and class. A Boolean has no
// class of its own in SQLite and becomes integer 1, while the memo is kept as text rather than as
// a blob.
TEST_F(TDLSQLiteRecDataTest, WritesStoreTheValueWithItsClass)
{
    TDLSQLiteRecData &row = *FData.Row();
    FBig->SetAsLargeInt(-3);
    FFlag->SetAsBoolean(true);
    FNum->SetAsFloat(0.25);
    FName->SetAsString(QStringLiteral("x"));
    FNote->SetAsString(QString::fromUtf8("\xC3\xA9"));
    EXPECT_EQ(row.GetActualValue(FBig), Variant(std::int64_t(-3)));
    EXPECT_EQ(row.GetActualValue(FFlag), Variant(std::int64_t(1)));
    EXPECT_EQ(row.GetActualValue(FNum), Variant(0.25));
    EXPECT_EQ(row.GetActualValue(FName), Variant(QStringLiteral("x")));
    EXPECT_EQ(row.GetActualValue(FNote), Variant(QString::fromUtf8("\xC3\xA9")));

    TSQLiteStorageSettings settings;
    settings.GuidType = TGuidType::gtText;
    // The settings must be in force before the write, since the setter consults them when it
    // stores the value. With gtText the braces are dropped, so 38 characters go in and 36 are
    // stored.
    SetSQLiteStorageSettings(settings);
    FId->SetAsString(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));
    EXPECT_EQ(row.GetStorageClass(FId), scText);
    EXPECT_EQ(row.GetActualValue(FId), Variant(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")));

    FBig->Clear();
    EXPECT_EQ(row.GetStorageClass(FBig), scNull);
    // A cleared field is null like an untouched one, but it counts as modified, which tells a
    // deliberate null from a value never set.
    EXPECT_TRUE(row.GetModified(FBig));
    EXPECT_FALSE(row.GetHasData(FBig));
}

TEST_F(TDLSQLiteRecDataTest, UnixMilliAndMicrosecondFormsKeepTheFraction)
{
    // Midnight on 1 January 2024 is Unix second 1704067200. The extra 750 ms give 1704067200750 in
    // milliseconds and that times 1000 in microseconds, while the form in seconds drops them.
    const TDateTime when = DateTime::EncodeDateTime(2024, 1, 1, 0, 0, 0, 750);
    struct TCase {
        TNumTimeType Form;
        std::int64_t Stored;
    } cases[] = {{TNumTimeType::ntUnixTimeMilliSec, 1704067200750LL},
                 {TNumTimeType::ntUnixTimeMicroSec, 1704067200750000LL},
                 {TNumTimeType::ntUnixTimeSec, 1704067200LL}};
    for (const TCase &test : cases) {
        SCOPED_TRACE(int(test.Form));
        TSQLiteStorageSettings settings;
        settings.TimeType = TTimeType::ttNumeric;
        settings.NumTimeType = test.Form;
        SetSQLiteStorageSettings(settings);
        FWhen->SetAsDateTime(when);
        EXPECT_EQ(FData.Row()->GetActualValue(FWhen), Variant(test.Stored));
        EXPECT_EQ(FData.Row()->GetStorageClass(FWhen), scInteger);
    }
    // Relies on the order of the cases: the form in seconds came last, so its value and settings
    // are still active and the 750 ms are gone. With another form last, this would read 750.
    EXPECT_EQ(DateTime::FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), FWhen->AsDateTime()),
              QStringLiteral("00:00:00.000"));
}

TEST_F(TDLSQLiteRecDataTest, CopiesOnlyFromSQLiteRows)
{
    Put(FName, Variant(std::int64_t(5)));
    TSQLiteRowDataSet other;
    AddField<TDLWideStringField>(other, QStringLiteral("name"))->SetSize(40);
    other.Open();
    std::unique_ptr<TDLRecData> copy = other.NewRecData();
    // The new row starts without a value, so scInteger can only have come from FName in the other
    // dataset. The two fields belong to different datasets, hence one argument for each side.
    copy->CopyFieldFlags(FData.Row(), other.FieldByName(QStringLiteral("name")), FName);
    EXPECT_EQ(dynamic_cast<TDLSQLiteRecData &>(*copy).GetStorageClass(other.FieldByName(QStringLiteral("name"))),
              scInteger);

    // The field has the same name and size as before, so the kind of row is the difference that
    // makes Assign refuse it.
    TDLMemDataSet plain;
    AddField<TDLWideStringField>(plain, QStringLiteral("name"))->SetSize(40);
    plain.Open();
    std::unique_ptr<TDLRecData> plainRow = plain.NewRecData();
    EXPECT_THROW(copy->Assign(plainRow.get()), EInvalidCast);
}
