// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/DataSetFieldRebuild.h"

#include "sqlite/SQLiteFieldDefs.h"

#include "RowFormatData.h"
#include "support/QtPrinters.h"

#include "dataset/Korrin.Data.RecData.h"

#include <gtest/gtest.h>

namespace {

// An in-memory dataset with SQLite field definitions (the declared scale) whose
// stored values show through the display hook.
class TDisplayMemDataSet : public TDLMemDataSet, public ISQLiteDisplayValues {
public:
    // The prefix marks text that went through this hook: a stored 7 shows as "stored:7", so a
    // plain "7" would mean the field formatted its own value. NULL gets its own marker and no
    // prefix.
    QString GetActualDisplayValue(TField *AField) override
    {
        return AField->IsNull() ? QStringLiteral("<null>") : QStringLiteral("stored:") + AField->AsString();
    }

protected:
    std::unique_ptr<TFieldDefs> CreateFieldDefs() const override
    {
        // The cast is needed because this method is const while the definitions take a mutable
        // dataset. SetUp downcasts the items to TSQLiteFieldDef and relies on this override.
        return std::make_unique<TSQLiteFieldDefs>(const_cast<TDisplayMemDataSet *>(this));
    }
};

class CreateDataSetFieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The registration outlasts the fixture, so TearDown has to undo it for the tests that
        // follow.
        DLFieldClasses::RegisterDLFieldClasses();
        TFieldDefs &defs = FData.FieldDefs();
        defs.Add(QStringLiteral("a"), TFieldType::ftLargeint);
        defs.Add(QStringLiteral("b"), TFieldType::ftFloat);
        defs.Add(QStringLiteral("c"), TFieldType::ftWideString, 10);
        // Item 1 is "b"; its scale of 2 is what the second test expects back as the display format
        // "0.00".
        static_cast<TSQLiteFieldDef *>(defs.Item(1))->SetScale(2);
        defs.Item(2)->SetAttributes(int(TFieldAttribute::faReadonly));
    }
    // The in-memory dataset keeps no rows through the reopen: a row is added after it.
    void AddRow()
    {
        FData.Append();
        FData.FieldByName(QStringLiteral("a"))->SetAsLargeInt(7);
        FData.FieldByName(QStringLiteral("b"))->SetAsFloat(2.5);
        FData.Post();
        FData.First();
    }
    void TearDown() override { ResetDefaultFieldClasses(); }

    // "name" of every field, "(name)" when hidden.
    QStringList Shown()
    {
        QStringList names;
        for (int i = 0; i < FData.Fields().Count(); ++i) {
            TField *field = FData.Fields().Field(i);
            // The record number column is reported by its label, because the tests look for the
            // text "RecNo" in the list.
            const QString name = IsRecNoField(field) ? field->DisplayLabel() : field->FieldName();
            names.append(field->Visible() ? name : QStringLiteral("(%1)").arg(name));
        }
        return names;
    }

    TDisplayMemDataSet FData;
};

} // namespace

TEST_F(CreateDataSetFieldsTest, ColumnListChoosesOrderAndExtrasStayHidden)
{
    const QStringList columns{QStringLiteral("b"), QStringLiteral("a")};
    // "c" is missing from the column list but named as an extra, so it is created after the listed
    // columns and hidden.
    CreateDataSetFields(&FData, &columns, QStringLiteral("c"), false);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("(c)")}));
    EXPECT_TRUE(FData.Active());
    EXPECT_TRUE(FData.FieldByName(QStringLiteral("c"))->ReadOnly());
    // A stale list is ignored whole.
    const QStringList stale{QStringLiteral("b"), QStringLiteral("gone")};
    // "gone" matches no definition, so even the valid "b" loses its place and the fields return to
    // definition order. With no extras passed, "c" is visible again.
    CreateDataSetFields(&FData, &stale, QString(), false);
    EXPECT_EQ(Shown(), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(CreateDataSetFieldsTest, RecNoColumnFirstAndDisplayFromTheStoredValue)
{
    CreateDataSetFields(&FData, nullptr, QString(), true);
    EXPECT_EQ(Shown(),
              (QStringList{QStringLiteral("RecNo"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    TField *recNo = FData.Fields().Field(0);
    EXPECT_TRUE(recNo->ReadOnly());
    EXPECT_EQ(recNo->FieldKind(), TFieldKind::fkCalculated);
    // The cast yields null if "b" was built as another class, so the assertion must come before
    // the format and scale are read.
    auto *b = qobject_cast<TDLFloatField *>(FData.FieldByName(QStringLiteral("b")));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->DisplayFormat(), QStringLiteral("0.00"));
    EXPECT_EQ(b->Scale(), 2);
    // The calculated field can be checked only once a row exists: the first record must give 1
    // both as RecNo and as the field's value.
    AddRow();
    EXPECT_EQ(FData.RecNo(), 1);
    EXPECT_EQ(recNo->AsLargeInt(), 1);
    EXPECT_EQ(FData.FieldByName(QStringLiteral("a"))->DisplayText(), QStringLiteral("stored:7"));
}
