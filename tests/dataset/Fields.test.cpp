// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Fields.h"

#include "VectorDataSet.h"
#include "support/QtPrinters.h"
#include "dataset/DataSetFields.h"

#include <gtest/gtest.h>

namespace {

// One empty row of every supported type, opened and in insert state.
class FieldsFixture : public ::testing::Test {
protected:
    // The definitions must be complete before Open, which makes the default fields from them.
    // Append then leaves the dataset in insert state, so a test can write to the fields at once.
    // The order of the Add calls sets the field numbers and must match the class list in
    // CreatesDefaultFieldClassesPerType.
    FieldsFixture()
    {
        TFieldDefs &defs = FData.FieldDefs();
        defs.Add(QStringLiteral("s"), TFieldType::ftString, 5);
        defs.Add(QStringLiteral("w"), TFieldType::ftWideString, 5);
        defs.Add(QStringLiteral("i"), TFieldType::ftInteger);
        defs.Add(QStringLiteral("l"), TFieldType::ftLargeint);
        defs.Add(QStringLiteral("f"), TFieldType::ftFloat);
        defs.Add(QStringLiteral("c"), TFieldType::ftCurrency);
        defs.Add(QStringLiteral("b"), TFieldType::ftBoolean);
        defs.Add(QStringLiteral("d"), TFieldType::ftDateTime);
        defs.Add(QStringLiteral("g"), TFieldType::ftGuid);
        defs.Add(QStringLiteral("blob"), TFieldType::ftBlob);
        defs.Add(QStringLiteral("memo"), TFieldType::ftWideMemo);
        FData.Open();
        FData.Append();
    }

    TField *F(const char *AName) { return FData.FieldByName(QString::fromLatin1(AName)); }

    TVectorDataSet FData;
};

} // namespace

TEST_F(FieldsFixture, CreatesDefaultFieldClassesPerType)
{
    const char *expected[] = {"TStringField", "TWideStringField", "TIntegerField", "TLargeintField",
                              "TFloatField",  "TCurrencyField",   "TBooleanField", "TDateTimeField",
                              "TGuidField",   "TBlobField",       "TWideMemoField"};
    // Stops the test on a mismatch, since the loop below would otherwise read past the end of the
    // expected names.
    ASSERT_EQ(FData.FieldCount(), int(std::size(expected)));
    for (int i = 0; i < FData.FieldCount(); ++i) {
        // The Qt meta-object gives the exact class of the object, so a field made as a mere base
        // class fails here.
        EXPECT_STREQ(FData.Fields()[i]->metaObject()->className(), expected[i]);
        // Field numbers count from 1, while the index into Fields counts from 0.
        EXPECT_EQ(FData.Fields()[i]->FieldNo(), i + 1);
        EXPECT_TRUE(FData.Fields()[i]->IsNull());
    }
    EXPECT_EQ(F("s")->Size(), 5);
    EXPECT_TRUE(F("blob")->IsBlob());
}

TEST_F(FieldsFixture, TypedAccessRoundTrips)
{
    // A declared size is no limit: a longer text is kept whole.
    F("s")->SetAsString(QStringLiteral("abcdefgh"));
    EXPECT_EQ(F("s")->AsString(), QStringLiteral("abcdefgh"));
    F("w")->SetAsString(QStringLiteral("\u00e9t\u00e9 long"));
    EXPECT_EQ(F("w")->AsString(), QStringLiteral("\u00e9t\u00e9 long"));
    // Even a null QString is stored as an empty text; only Clear or a null variant makes a field
    // null.
    F("w")->SetAsString(QString());
    EXPECT_FALSE(F("w")->IsNull()) << "an empty text is a value, not null";

    F("i")->SetAsString(QStringLiteral("-42"));
    EXPECT_EQ(F("i")->AsInteger(), -42);
    EXPECT_EQ(F("i")->AsFloat(), -42.0);
    // The variant is 64-bit even for the 32-bit integer field, so code that looks at the variant
    // type can't tell the two sizes apart.
    EXPECT_EQ(F("i")->AsVariant().Type(), TVarType::vtInt64);
    // 5000000000 is above 2147483647, so reading it as a 32-bit integer must throw instead of
    // silently dropping the high bits.
    F("l")->SetAsLargeInt(5000000000LL);
    EXPECT_EQ(F("l")->AsString(), QStringLiteral("5000000000"));
    EXPECT_THROW(F("l")->AsInteger(), EIntOverflow);

    F("f")->SetAsFloat(0.1);
    EXPECT_EQ(F("f")->AsString(), QStringLiteral("0.1"));
    // A currency keeps four decimals: 12.34567 is rounded to 12.3457, not cut to 12.3456.
    F("c")->SetAsFloat(12.34567);
    EXPECT_EQ(F("c")->AsFloat(), 12.3457);
    EXPECT_EQ(F("c")->AsVariant().Type(), TVarType::vtCurrency);

    F("b")->SetAsString(QStringLiteral("t"));
    EXPECT_TRUE(F("b")->AsBoolean());
    EXPECT_EQ(F("b")->AsString(), QStringLiteral("True"));

    F("d")->SetAsString(QStringLiteral("2024-01-31 10:00:00"));
    EXPECT_EQ(F("d")->AsDateTime(), DateTime::EncodeDateTime(2024, 1, 31, 10, 0, 0, 0));

    const QString guid = QStringLiteral("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // The text is accepted in either case but always read back in upper case, as the comparison
    // with the original shows.
    F("g")->SetAsString(guid.toLower());
    EXPECT_EQ(F("g")->AsString(), guid);

    // The length is passed because the data begins with a zero byte, where a plain C string would
    // end and leave the array empty.
    F("blob")->SetAsBytes(QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(F("blob")->AsBytes(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(F("blob")->AsVariant().Type(), TVarType::vtBytes);
    F("memo")->SetAsString(QStringLiteral("long text"));
    EXPECT_EQ(F("memo")->AsString(), QStringLiteral("long text"));
    EXPECT_EQ(F("memo")->AsVariant().AsString(), QStringLiteral("long text"));

    F("i")->SetAsVariant(Variant::Null());
    EXPECT_TRUE(F("i")->IsNull());
    EXPECT_TRUE(F("i")->AsVariant().IsNull());
    F("blob")->Clear();
    EXPECT_TRUE(F("blob")->IsNull());

    // The earlier reads saw the row being inserted; after the post the value has to come from the
    // stored row.
    FData.Post();
    EXPECT_EQ(F("l")->AsLargeInt(), 5000000000LL) << "values survive the post";
}

TEST_F(FieldsFixture, ConversionAndRangeErrors)
{
    struct Case {
        const char *field;
        const char *text;
        const char *message;
    };
    // Field i appears twice because syntax and range are separate refusals: "12a" is no number,
    // while 3000000000 is one but lies above 2147483647. All these fields start null from the
    // fixture, so IsNull after each refusal proves that nothing was written.
    const Case cases[] = {
        {"i", "12a", "'12a' is not a valid integer value"},
        {"i", "3000000000",
         "3000000000 is not a valid value for field 'i'. The allowed range is -2147483648 to 2147483647"},
        {"f", "1,5", "'1,5' is not a valid floating point value"},
        {"b", "maybe", "'maybe' is not a valid boolean value for field 'b'"},
        {"d", "31.31.2024", "'31.31.2024' is not a valid date and time"},
        {"g", "{nope}", "'{nope}' is not a valid GUID value"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        try {
            F(c.field)->SetAsString(QString::fromUtf8(c.text));
            // A non-fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        EXPECT_TRUE(F(c.field)->IsNull()) << "a refused value stores nothing";
    }
    EXPECT_THROW(F("i")->SetAsFloat(1e300), EDatabaseError);
    // The field is null at this point and still throws: the type of access is refused whatever the
    // value. This check also catches a missing exception, which the try block below would let pass
    // unnoticed.
    EXPECT_THROW(F("b")->AsDateTime(), EDatabaseError);
    try {
        F("b")->AsDateTime();
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot access field 'b' as type DateTime"));
    }
}

TEST_F(FieldsFixture, TextEventsAndChangeNotification)
{
    QStringList changed;
    F("i")->OnChange = [&changed](TField *AField) { changed.append(AField->FieldName()); };
    // Text passes false for ADisplay and gives "5"; DisplayText passes true and gives "#5". The
    // handler reads AsString because calling Text from here would lead back into the handler.
    F("i")->OnGetText = [](TField *AField, QString &AText, bool ADisplay) {
        AText = (ADisplay ? QStringLiteral("#") : QString()) + AField->AsString();
    };
    F("i")->SetText(QStringLiteral("5"));
    EXPECT_EQ(F("i")->Text(), QStringLiteral("5"));
    EXPECT_EQ(F("i")->DisplayText(), QStringLiteral("#5"));
    // One entry means that SetText notified once and that reading the two texts did not notify.
    EXPECT_EQ(changed, QStringList{QStringLiteral("i")});
    // Without a label the field name is shown; setting a label replaces it.
    EXPECT_EQ(F("s")->DisplayName(), QStringLiteral("s"));
    F("s")->SetDisplayLabel(QStringLiteral("Label"));
    EXPECT_EQ(F("s")->DisplayName(), QStringLiteral("Label"));
}

// The registry is shared by the whole process, so the test has to put the default classes back
// before it ends. The second half covers a type that has no registered class, for which Open must
// fail and undo its work.
TEST(FieldClasses, RegistryReplacesDefaultClassPerType)
{
    EXPECT_EQ(DefaultFieldClass(TFieldType::ftWideString), &TWideStringField::staticMetaObject);
    EXPECT_EQ(DefaultFieldClass(TFieldType::ftBCD), nullptr);
    SetDefaultFieldClass(TFieldType::ftWideString, &TMemoField::staticMetaObject);
    {
        // The inner scope destroys this dataset and its TMemoField before the registry is reset.
        TVectorDataSet data;
        data.FieldDefs().Add(QStringLiteral("x"), TFieldType::ftWideString, 10);
        data.Open();
        EXPECT_STREQ(data.Fields()[0]->metaObject()->className(), "TMemoField");
    }
    // Without the reset, later tests in the same process that open an ftWideString field, such as
    // those on FieldsFixture, would get a TMemoField.
    ResetDefaultFieldClasses();
    EXPECT_EQ(DefaultFieldClass(TFieldType::ftWideString), &TWideStringField::staticMetaObject);

    TVectorDataSet data;
    // The valid definition comes first, so that a field may already exist when "x" fails; the
    // count of 0 below shows that it was removed again.
    data.FieldDefs().Add(QStringLiteral("ok"), TFieldType::ftInteger);
    data.FieldDefs().Add(QStringLiteral("x"), TFieldType::ftBCD);
    try {
        data.Open();
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Field 'x' is of an unknown type"));
    }
    EXPECT_FALSE(data.Active());
    EXPECT_EQ(data.FieldCount(), 0) << "a failed open leaves no half-made default fields";
}

TEST(FieldClasses, PersistentFieldsStayAndBindByName)
{
    TVectorDataSet data;
    data.FieldDefs().Add(QStringLiteral("a"), TFieldType::ftInteger);
    data.FieldDefs().Add(QStringLiteral("b"), TFieldType::ftInteger);
    // "B" binds to the definition "b", so names match without regard to case. It is the only
    // field, yet its FieldNo is 2, the place of its definition and not its place among the fields.
    auto *b = AddField<TIntegerField>(data, QStringLiteral("B"));
    EXPECT_THROW(AddField<TIntegerField>(data, QStringLiteral("b")), EDatabaseError);
    data.Open();
    EXPECT_EQ(data.FieldCount(), 1) << "persistent fields replace the default ones";
    EXPECT_EQ(b->FieldNo(), 2);
    EXPECT_THROW(data.Fields().Remove(b), EDatabaseError) << "fields change only while closed";
    EXPECT_THROW(AddField<TIntegerField>(data, QStringLiteral("c")), EDatabaseError);
    data.Close();
    // Closing keeps persistent fields, whereas default fields last only as long as the open
    // dataset needs them.
    EXPECT_EQ(data.FieldCount(), 1);
    // No definition is called "zz", so this field has nothing to bind to and Open fails.
    AddField<TIntegerField>(data, QStringLiteral("zz"));
    EXPECT_THROW(data.Open(), EDatabaseError);
    // Removal is refused while the dataset is open, so its success here also shows that the failed
    // Open left the dataset closed.
    data.Fields().Remove(b);
    EXPECT_EQ(data.FieldCount(), 1);
    EXPECT_EQ(data.Fields().Field(0)->FieldName(), QStringLiteral("zz"));
}
