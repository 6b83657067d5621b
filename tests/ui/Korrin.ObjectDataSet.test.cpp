// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"

#include "ObjectEditorTestObjects.h"

#include "dataset/Fields.h"

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/UpdateScope.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// An item with a property of every kind that becomes a column, and one that does not.
class TRowItem : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Count READ Count WRITE SetCount)
    Q_PROPERTY(qint64 Big READ Big WRITE SetBig)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(TMode Mode READ Mode WRITE SetMode)
    Q_PROPERTY(double Ratio READ Ratio WRITE SetRatio)
    Q_PROPERTY(float Small READ Small WRITE SetSmall)
    Q_PROPERTY(QChar Letter READ Letter WRITE SetLetter)
    Q_PROPERTY(TFileName File READ File WRITE SetFile)
public:
    // Registered with Q_ENUM, which gives the meta-object the value names. The dataset shows and
    // accepts those names, so renaming a value changes the text of the Mode column.
    enum TMode { mdFirst, mdSecond };
    Q_ENUM(TMode)

    Q_INVOKABLE explicit TRowItem(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    QString Name() const { return FName; }
    // Notifies after the new value is stored, so that a listener reads the new name, and stays
    // silent when nothing changes. The test that counts converted rows relies on one notification
    // for one change.
    void SetName(const QString &AValue)
    {
        if (FName != AValue) {
            FName = AValue;
            NotifyPropertyChanged(QStringLiteral("Name"));
        }
    }
    int Count() const { return FCount; }
    // Unlike SetName, this and the setters below do not notify, so an open dataset is not told of
    // such a change. Tests set these values before they open it.
    void SetCount(int AValue) { FCount = AValue; }
    qint64 Big() const { return FBig; }
    void SetBig(qint64 AValue) { FBig = AValue; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue) { FEnabled = AValue; }
    TMode Mode() const { return FMode; }
    void SetMode(TMode AValue) { FMode = AValue; }
    double Ratio() const { return FRatio; }
    void SetRatio(double AValue) { FRatio = AValue; }
    float Small() const { return FSmall; }
    void SetSmall(float AValue) { FSmall = AValue; }
    QChar Letter() const { return FLetter; }
    void SetLetter(QChar AValue) { FLetter = AValue; }
    TFileName File() const { return FFile; }
    void SetFile(const TFileName &AValue) { FFile = AValue; }

private:
    QString FName;
    // Not zero on purpose of the insert test: a new row that shows 7 must have taken it from a
    // real item, not from an empty field.
    int FCount = 7;
    qint64 FBig = 0;
    bool FEnabled = false;
    TMode FMode = mdSecond;
    double FRatio = 0;
    float FSmall = 0;
    QChar FLetter;
    TFileName FFile;
};

// Has one property that can become a column and one that cannot, so a refusal to open can be
// traced to OnChange.
class TEventItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TKorrinNotifyEvent OnChange READ OnChange WRITE SetOnChange)
public:
    // Invokable, so that an item can be created through the meta-object without naming the class.
    Q_INVOKABLE explicit TEventItem(QObject *AParent = nullptr) : QObject(AParent) {}
    QString Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    TKorrinNotifyEvent OnChange() const { return FOnChange; }
    void SetOnChange(const TKorrinNotifyEvent &AValue) { FOnChange = AValue; }

private:
    QString FName;
    TKorrinNotifyEvent FOnChange;
};

// Names three of the item's properties: one with a title, one that is hidden explicitly and one
// with no settings. The others are left out, and their fields are then hidden as well.
class TRowViewModel : public TObjectViewModelOf<TRowItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRowViewModel(QObject *AParent = nullptr) : TObjectViewModelOf<TRowItem>(AParent)
    {
        Add<TProperty>(QStringLiteral("Name"), QStringLiteral("ColumnTitle=Item name"));
        Add<TProperty>(QStringLiteral("Count"), QStringLiteral("ColumnVisible=False"));
        Add<TProperty>(QStringLiteral("Mode"));
    }
};

// The item is created without a parent, so the caller must give it to a list that owns its items
// or set a parent.
TRowItem *MakeItem(const QString &AName)
{
    auto *item = new TRowItem;
    item->SetName(AName);
    return item;
}

class TDLObjectDataSetTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        for (const char *name : {"a", "b", "c"}) {
            Items.Add(MakeItem(QString::fromLatin1(name)));
        }
        // The list is attached but the dataset is not opened, so each test can still change items
        // or settings that are read on opening.
        DataSet.SetList(&Items);
    }

    // Reads the names through the dataset, row by row by index, so the current row does not move.
    // Compared with ItemNames, it shows whether the rows still match the list.
    QStringList Names()
    {
        QStringList names;
        for (int row = 0; row < DataSet.RowCount(); ++row) {
            QString text;
            DataSet.RowDisplayValue(row, DataSet.FieldByName(QStringLiteral("Name")), text);
            names.append(text);
        }
        return names;
    }
    // Reads the same names from the objects themselves, past the dataset.
    QStringList ItemNames() const
    {
        QStringList names;
        for (TRowItem *item : Items) {
            names.append(item->Name());
        }
        return names;
    }

    // Declared before the dataset and so destroyed after it: the list is still there when the
    // dataset goes.
    TKorrinObjectList<TRowItem> Items;
    TDLObjectDataSet DataSet;
};

TEST_F(TDLObjectDataSetTest, ShowsOneRowPerObjectAndOneFieldPerProperty)
{
    Items.First()->SetCount(42);
    Items.First()->SetMode(TRowItem::mdFirst);
    Items.First()->SetRatio(0.5);
    Items.First()->SetLetter(QLatin1Char('x'));
    Items.First()->SetFile(TFileName{QStringLiteral("/tmp/a.db")});
    DataSet.Open();
    EXPECT_EQ(DataSet.RecordCount(), 3);
    EXPECT_EQ(Names(), QStringList({"a", "b", "c"}));

    // RecNo comes first, then the properties in the order of their declaration. Strings and
    // enumeration names have no known length and become memo fields of size 0, while a single
    // character is a string field of size 1.
    const struct {
        const char *Name;
        TFieldType Type;
        int Size;
    } cases[] = {
        {"RecNo", TFieldType::ftInteger, 0},   {"Name", TFieldType::ftWideMemo, 0},
        {"Count", TFieldType::ftInteger, 0},   {"Big", TFieldType::ftLargeint, 0},
        {"Enabled", TFieldType::ftBoolean, 0}, {"Mode", TFieldType::ftWideMemo, 0},
        {"Ratio", TFieldType::ftFloat, 0},     {"Letter", TFieldType::ftWideString, 1},
        {"File", TFieldType::ftWideMemo, 0},
    };
    // The loop below uses the field index for the table too, so a different count has to stop the
    // test first.
    ASSERT_EQ(DataSet.FieldCount(), int(std::size(cases)));
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        SCOPED_TRACE(cases[i].Name);
        TField *field = DataSet.Fields().Field(i);
        EXPECT_EQ(field->FieldName(), QString::fromLatin1(cases[i].Name));
        EXPECT_EQ(field->DataType(), cases[i].Type);
        EXPECT_EQ(field->Size(), cases[i].Size);
    }
    // The float property gets no field and no error, unlike the event property in the next test,
    // which makes opening fail.
    EXPECT_EQ(DataSet.FindField(QStringLiteral("Small")), nullptr);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("RecNo"))->GetAsInteger(), 1);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Count"))->GetAsInteger(), 42);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Mode"))->GetAsString(), QStringLiteral("mdFirst"));
    EXPECT_DOUBLE_EQ(DataSet.FieldByName(QStringLiteral("Ratio"))->GetAsFloat(), 0.5);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Letter"))->GetAsString(), QStringLiteral("x"));
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("File"))->GetAsString(), QStringLiteral("/tmp/a.db"));
    DataSet.Last();
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("RecNo"))->GetAsInteger(), 3);
    // Current gives the object of the row itself, not a copy, so the pointers can be compared.
    EXPECT_EQ(DataSet.Current(), Items.Last());

    DataSet.Close();
    // With the old definitions cleared, opening derives them again, now with a limit of 100 that
    // turns Name from a memo into a sized string field.
    DataSet.FieldDefs().Clear();
    DataSet.SetMaxStringSize(100);
    DataSet.Open();
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Name"))->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Name"))->Size(), 100);
}

TEST_F(TDLObjectDataSetTest, ReportsUnsupportedPropertyKindsAndMissingParts)
{
    // Left empty: the error comes from the properties of the item class, so no item is needed to
    // cause it.
    TKorrinObjectList<TEventItem> events;
    TDLObjectDataSet eventRows;
    eventRows.SetList(&events);
    try {
        eventRows.Open();
        FAIL() << "opened";
    } catch (const EDatabaseError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("TDLObjectDataSet: Unsupported property type OnChange: tkMethod"));
    }
    // Without a list there is neither a class to take fields from nor an item to return, so both
    // calls throw.
    TDLObjectDataSet empty;
    EXPECT_THROW(empty.Open(), EDatabaseError);
    EXPECT_THROW(empty.GetItem(0), EDatabaseError);
}

TEST_F(TDLObjectDataSetTest, WritesEditsIntoTheObjects)
{
    DataSet.Open();
    // Moves to the second row, which is Items.Items(1), as the list counts from 0 while RecNo
    // counts from 1.
    DataSet.Next();
    DataSet.Edit();
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("bee"));
    DataSet.FieldByName(QStringLiteral("Mode"))->SetAsString(QStringLiteral("mdFirst"));
    // A character cannot be empty, so an emptied cell is stored as QChar(0).
    DataSet.FieldByName(QStringLiteral("Letter"))->SetAsString(QString());
    DataSet.Post();
    EXPECT_EQ(Items.Items(1)->Name(), QStringLiteral("bee"));
    EXPECT_EQ(Items.Items(1)->Mode(), TRowItem::mdFirst);
    EXPECT_EQ(Items.Items(1)->Letter(), QChar(0));

    // A name the enumeration lacks fails and changes nothing; an emptied cell keeps the value.
    DataSet.Edit();
    // This value is valid and is set before the bad one. If a post wrote field by field, "half"
    // would already be in the item when Mode fails.
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("half"));
    DataSet.FieldByName(QStringLiteral("Mode"))->SetAsString(QStringLiteral("mdThird"));
    EXPECT_ANY_THROW(DataSet.Post());
    // Gives up the refused values, so that the next edit starts from what the item holds.
    DataSet.Cancel();
    EXPECT_EQ(Items.Items(1)->Mode(), TRowItem::mdFirst);
    EXPECT_EQ(Items.Items(1)->Name(), QStringLiteral("bee")) << "a failed post writes none of the row";
    DataSet.Edit();
    // Emptying an enumeration cell keeps the item's value, while emptying Letter above cleared it.
    // After the post the cell shows "mdFirst" again.
    DataSet.FieldByName(QStringLiteral("Mode"))->SetAsString(QString());
    DataSet.Post();
    EXPECT_EQ(Items.Items(1)->Mode(), TRowItem::mdFirst);
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Mode"))->GetAsString(), QStringLiteral("mdFirst"));
}

TEST_F(TDLObjectDataSetTest, InsertsAppendsAndDeletesItems)
{
    DataSet.Open();
    DataSet.Next();
    // Insert puts the new row before the current one, so "new" lands between "a" and "b"; Append
    // further down puts its row at the end wherever the cursor is.
    DataSet.Insert();
    // A new row starts with the item class's defaults.
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Count"))->GetAsInteger(), 7);
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("new"));
    DataSet.Post();
    EXPECT_EQ(ItemNames(), QStringList({"a", "new", "b", "c"}));
    DataSet.Append();
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("end"));
    DataSet.Post();
    EXPECT_EQ(ItemNames(), QStringList({"a", "new", "b", "c", "end"}));
    EXPECT_EQ(Names(), ItemNames());
    // Deletes "a". The numbers follow the positions, so "new" moves up and is record 1 at the end
    // of the test.
    DataSet.First();
    DataSet.Delete();
    EXPECT_EQ(ItemNames(), QStringList({"new", "b", "c", "end"}));
    EXPECT_EQ(Names(), ItemNames());
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("RecNo"))->GetAsInteger(), 1);
}

TEST_F(TDLObjectDataSetTest, FollowsChangesMadeOutside)
{
    DataSet.Open();
    DataSet.Next();
    // No row is being edited, so the new item shows up at once, without a call to refresh.
    Items.Add(MakeItem(QStringLiteral("d")));
    EXPECT_EQ(Names(), QStringList({"a", "b", "c", "d"}));

    // While a row is edited the outside change waits for the post.
    DataSet.Edit();
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("bee"));
    // Moves the edited item from index 1 to index 2 in the middle of the edit. The post has to
    // follow the item and not its old position, or "bee" would overwrite "a".
    Items.Insert(0, MakeItem(QStringLiteral("first")));
    EXPECT_TRUE(DataSet.RefreshPending());
    DataSet.Post();
    EXPECT_EQ(ItemNames(), QStringList({"first", "a", "bee", "c", "d"}));
    EXPECT_EQ(Names(), ItemNames());

    // A property change rewrites that row only, and the current row stays.
    DataSet.First();
    DataSet.Next();
    // Taken after the cursor has moved, so that the difference below comes from the renaming
    // alone.
    const qint64 converted = DataSet.RowsConverted();
    // Index 3 is "c" in the list first, a, bee, c, d. It is not the current row, so the change
    // must neither move the cursor nor convert another row.
    Items.Items(3)->SetName(QStringLiteral("sea"));
    EXPECT_EQ(DataSet.RowsConverted(), converted + 1);
    EXPECT_EQ(Names()[3], QStringLiteral("sea"));
    EXPECT_EQ(DataSet.RecNo(), 2);
}

// An edit used to be written into whatever item stood at the edited row's
// position once the edited item had been removed from the list.
TEST_F(TDLObjectDataSetTest, CancelsAnEditWhoseItemLeftTheList)
{
    DataSet.Open();
    DataSet.Next();
    DataSet.Edit();
    DataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("edited"));
    // Removing "b" and putting "other" in its place leaves the count and the position as they
    // were, so only the identity of the item shows that the edit has lost its target.
    Items.Delete(1);
    Items.Insert(1, MakeItem(QStringLiteral("other")));
    EXPECT_THROW(DataSet.Post(), EDatabaseError);
    // The failed post ends the edit by itself, so no Cancel is needed here, unlike after a value
    // that is refused.
    EXPECT_EQ(DataSet.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ItemNames(), QStringList({"a", "other", "c"}));
    EXPECT_EQ(Names(), ItemNames());
}

// An item whose row is being edited is freed once it leaves a list that owns it,
// whether the list or the dataset takes it out; a list that does not own its
// items leaves it to their owner, alive.
TEST_F(TDLObjectDataSetTest, FreesAnEditedItemThatLeavesAnOwningList)
{
    struct TCase {
        const char *Name;
        bool Owning;
        bool ByDataSet;
    };
    // Covers both owners and both ways out of the list, because the edited item must be freed in
    // two of the four rows and survive in the other two.
    const TCase cases[] = {{"the list deletes it", true, false},
                           {"the dataset deletes it", true, true},
                           {"a list that does not own it deletes it", false, false},
                           {"the dataset deletes it from a list that does not own it", false, true}};
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TKorrinObjectList<TRowItem> list(item.Owning);
        // Parent of the items when the list does not own them, so that they are freed at the end
        // of each round.
        QObject owner;
        for (const char *name : {"a", "b", "c"}) {
            TRowItem *row = MakeItem(QString::fromLatin1(name));
            if (!item.Owning) {
                row->setParent(&owner);
            }
            list.Add(row);
        }
        TDLObjectDataSet dataSet;
        dataSet.SetList(&list);
        dataSet.Open();
        dataSet.Next();
        // A QPointer turns null when its object is destroyed, so the test can ask about the item
        // without touching freed memory.
        const QPointer<TRowItem> edited = list.Items(1);
        dataSet.Edit();
        dataSet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("edited"));
        if (item.ByDataSet) {
            // Deleting through the dataset removes the item and drops the running edit in one
            // call. When the list deletes it, the edit stays open until the post finds the item
            // gone and throws.
            dataSet.Delete();
        } else {
            list.Delete(1);
            EXPECT_THROW(dataSet.Post(), EDatabaseError);
        }
        EXPECT_EQ(dataSet.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(list.Count(), 2);
        // Null exactly when the list owns its items, and already at this point, before the dataset
        // is closed.
        EXPECT_EQ(edited.isNull(), item.Owning);
        if (!item.Owning) {
            // The name is read through this pointer next, so a freed item has to stop the test
            // here.
            ASSERT_FALSE(edited.isNull());
            EXPECT_EQ(edited->Name(), QStringLiteral("b")) << "the edit never reached the item that left";
        }
        dataSet.Close();
    }
}

TEST_F(TDLObjectDataSetTest, RefreshesOnceForABatchOfChanges)
{
    DataSet.Open();
    const qint64 converted = DataSet.RowsConverted();
    {
        // Opens an update of the list that ends with the inner block. The dataset's controls stay
        // disabled for that time, and the ten additions lead to one refresh.
        TUpdateScope<TKorrinObjectListBase> batch(Items);
        EXPECT_TRUE(DataSet.ControlsDisabled());
        for (int i = 0; i < 10; ++i) {
            Items.Add(MakeItem(QString::number(i)));
        }
    }
    EXPECT_FALSE(DataSet.ControlsDisabled());
    // One refresh converts the 3 old and 10 new rows once, 13 in all. Converting the whole list
    // after each addition would take 4 + 5 + ... + 13 = 85.
    EXPECT_EQ(DataSet.RowsConverted(), converted + 13);
    EXPECT_EQ(DataSet.RecordCount(), 13);
}

TEST_F(TDLObjectDataSetTest, MovesRowsWithoutConvertingThemAgain)
{
    Items.Add(MakeItem(QStringLiteral("d")));
    DataSet.Open();
    const qint64 converted = DataSet.RowsConverted();
    // Moves the block of rows 1 and 2 up by one: a, b, c, d becomes b, c, a, d, and the block
    // keeps its inner order.
    DataSet.MoveRows({1, 2}, true);
    EXPECT_EQ(ItemNames(), QStringList({"b", "c", "a", "d"}));
    EXPECT_EQ(Names(), ItemNames());
    // Row 3 is the last one, so the block cannot move down and the call changes nothing.
    DataSet.MoveRows({2, 3}, false);
    EXPECT_EQ(ItemNames(), QStringList({"b", "c", "a", "d"}));
    // Moves b and c down past a, which brings back the first order.
    DataSet.MoveRows({0, 1}, false);
    EXPECT_EQ(ItemNames(), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(Names(), ItemNames());
    // The moves reorder rows that are already converted, so the counter has not changed.
    EXPECT_EQ(DataSet.RowsConverted(), converted);
    // RecNo still matches the position after the moves, although no row was converted again.
    DataSet.Last();
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("RecNo"))->GetAsInteger(), 4);
}

TEST_F(TDLObjectDataSetTest, TakesTitlesAndVisibilityFromTheViewModel)
{
    // With nullptr the dataset looks for a view model registered for the item class. None is
    // registered yet, so all fields are hidden; this part has to run before the registration
    // below.
    DataSet.ApplyViewModel(nullptr);
    DataSet.Open();
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        EXPECT_FALSE(DataSet.Fields().Field(i)->Visible()) << DataSet.Fields().Field(i)->FieldName().toStdString();
    }
    // Closed first, so that the fields are made again with the titles and visibility of the new
    // view model.
    DataSet.Close();
    ObjectViewModels::RegisterObjectViewModel<TRowViewModel>();
    DataSet.ApplyViewModel(nullptr);
    DataSet.Open();
    // RecNo and Big are not named in the view model and stay hidden, Count is named but switched
    // off, and Mode shows that a property without settings is visible.
    EXPECT_FALSE(DataSet.FieldByName(QStringLiteral("RecNo"))->Visible());
    EXPECT_EQ(DataSet.FieldByName(QStringLiteral("Name"))->DisplayName(), QStringLiteral("Item name"));
    EXPECT_TRUE(DataSet.FieldByName(QStringLiteral("Name"))->Visible());
    EXPECT_FALSE(DataSet.FieldByName(QStringLiteral("Count"))->Visible());
    EXPECT_TRUE(DataSet.FieldByName(QStringLiteral("Mode"))->Visible());
    EXPECT_FALSE(DataSet.FieldByName(QStringLiteral("Big"))->Visible());
}

TEST_F(TDLObjectDataSetTest, ForgetsAListThatIsFreed)
{
    // Held by a unique_ptr, so that the test can free the list while the dataset still has it
    // open.
    auto list = std::make_unique<TKorrinObjectList<TRowItem>>();
    list->Add(MakeItem(QStringLiteral("x")));
    TDLObjectDataSet rows;
    rows.SetList(list.get());
    rows.Open();
    // The update is left open on purpose of the check below: the list goes away without ending it,
    // and the dataset must still enable its controls again.
    list->BeginUpdate();
    list.reset();
    // The dataset has let go of the list and closed itself, so no pointer to the freed list
    // remains to be used.
    EXPECT_EQ(rows.List(), nullptr);
    EXPECT_FALSE(rows.Active());
    EXPECT_FALSE(rows.ControlsDisabled());
}

} // namespace

#include "Korrin.ObjectDataSet.test.moc"
