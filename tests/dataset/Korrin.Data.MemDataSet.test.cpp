// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.MemDataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"

#include "support/QtPrinters.h"
#include "dataset/DataSetFields.h"

#include <gtest/gtest.h>

namespace {

// Two columns, ID and Name, created in code as the program's tools create them.
class TDLMemDataSetTest : public ::testing::Test {
protected:
    // Adds both fields while the dataset is still closed, then opens it. GoogleTest builds a new
    // fixture for each test, so a test starts with an open, empty dataset and no rows carry over.
    void SetUp() override
    {
        FId = AddField<TLargeintField>(FData, QStringLiteral("ID"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("Name"));
        FName->SetSize(20);
        FData.Open();
    }

    // Append opens a new row, the setters fill it and Post stores it. The order matters, because
    // writing a field in browse state throws.
    void AppendRow(qint64 AId, const QString &AName)
    {
        FData.Append();
        FId->SetAsLargeInt(AId);
        FName->SetAsString(AName);
        FData.Post();
    }

    // The names from the first row to the last.
    QStringList Names()
    {
        QStringList names;
        // Walks with the dataset's own cursor and leaves it at the end, so a test must position
        // again before it reads the current row. With a filter on, just the visible rows are
        // listed.
        for (FData.First(); !FData.Eof(); FData.Next()) {
            names.append(FName->AsString());
        }
        return names;
    }

    TDLMemDataSet FData;
    // Plain pointers this class does not delete; SetUp fills them before the test body runs.
    TLargeintField *FId = nullptr;
    TDLWideStringField *FName = nullptr;
};

TEST_F(TDLMemDataSetTest, AppendEditPostCancelAndNumbers)
{
    EXPECT_TRUE(FData.IsEmpty());
    AppendRow(1, QStringLiteral("a"));
    AppendRow(2, QStringLiteral("b"));
    AppendRow(3, QStringLiteral("c"));
    EXPECT_EQ(FData.RecordCount(), 3);
    // The appended row stays current.
    EXPECT_EQ(FData.RecNo(), 3);
    EXPECT_EQ(FName->AsString(), QStringLiteral("c"));

    FData.First();
    EXPECT_EQ(FData.RecNo(), 1);
    FData.Edit();
    // The row number reads 0 while the row is being edited and is 1 again after the post below.
    EXPECT_EQ(FData.RecNo(), 0);
    // Only what the edit changes counts as modified.
    EXPECT_FALSE(FData.GetActiveRecData()->GetModified(FName));
    FName->SetAsString(QStringLiteral("changed"));
    EXPECT_TRUE(FData.GetActiveRecData()->GetModified(FName));
    FData.Cancel();
    EXPECT_EQ(FName->AsString(), QStringLiteral("a"));

    FData.Edit();
    FName->SetAsString(QStringLiteral("kept"));
    FData.Post();
    EXPECT_EQ(FData.RecNo(), 1);
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("kept"), QStringLiteral("b"), QStringLiteral("c")}));

    // Insert puts the new row before the current one.
    FData.First();
    FData.Next();
    FData.Insert();
    FId->SetAsLargeInt(9);
    FName->SetAsString(QStringLiteral("new"));
    FData.Post();
    // The cursor stood on row 2, so the new row takes number 2 and b moves to 3.
    EXPECT_EQ(FData.RecNo(), 2);
    EXPECT_EQ(Names(),
              (QStringList{QStringLiteral("kept"), QStringLiteral("new"), QStringLiteral("b"), QStringLiteral("c")}));

    FData.SetRecNo(3);
    EXPECT_EQ(FName->AsString(), QStringLiteral("b"));
    // Out of range and the current number change nothing.
    FData.SetRecNo(0);
    // With four rows, 5 is the first number past the end. The checks that follow show the cursor
    // still on b and not at the end.
    FData.SetRecNo(5);
    FData.SetRecNo(3);
    EXPECT_EQ(FData.RecNo(), 3);
    EXPECT_FALSE(FData.Eof());
    FData.Next();
    EXPECT_EQ(FName->AsString(), QStringLiteral("c"));
}

TEST_F(TDLMemDataSetTest, DeleteMovesToTheNextRowAndEmptiesCleanly)
{
    AppendRow(1, QStringLiteral("a"));
    AppendRow(2, QStringLiteral("b"));
    AppendRow(3, QStringLiteral("c"));
    FData.SetRecNo(2);
    FData.Delete();
    EXPECT_EQ(FData.RecordCount(), 2);
    // c was row 3. With b gone it moves up to number 2 and becomes current.
    EXPECT_EQ(FName->AsString(), QStringLiteral("c"));
    EXPECT_EQ(FData.RecNo(), 2);
    // Deleting the last row leaves the one before current.
    FData.Delete();
    EXPECT_EQ(FName->AsString(), QStringLiteral("a"));
    FData.Delete();
    EXPECT_TRUE(FData.IsEmpty());
    EXPECT_EQ(FData.RecordCount(), 0);
    // With no rows left the record index is -1, and the field reads null instead of the deleted
    // row's text.
    EXPECT_EQ(FData.CurRec(), -1);
    EXPECT_TRUE(FName->IsNull());
}

TEST_F(TDLMemDataSetTest, BookmarksFollowTheirRowThroughInsertSortAndDelete)
{
    AppendRow(1, QStringLiteral("b"));
    AppendRow(2, QStringLiteral("c"));
    FData.First();
    const TBookmark onB = FData.Bookmark();
    ASSERT_FALSE(onB.isEmpty());
    FData.Insert();
    FName->SetAsString(QStringLiteral("a"));
    FData.Post();
    // Moves off b first, so that the jump to the bookmark has to move the cursor.
    FData.Last();
    FData.GotoBookmark(onB);
    EXPECT_EQ(FName->AsString(), QStringLiteral("b"));
    // b was row 1 when the bookmark was taken and is row 2 since a was inserted before it: the
    // bookmark holds the row, not its number.
    EXPECT_EQ(FData.RecNo(), 2);

    // Sorts the store directly, so Resync has to follow to bring the dataset in line with the new
    // order. The static_cast checks nothing and relies on the store being a TDLListData. Here
    // false gives descending order: c, b, a.
    static_cast<TDLListData *>(FData.RecordStore())->Sort(FName, false);
    FData.Resync();
    EXPECT_EQ(Names(), (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_TRUE(FData.BookmarkValid(onB));
    FData.GotoBookmark(onB);
    EXPECT_EQ(FName->AsString(), QStringLiteral("b"));

    FData.Delete();
    // A bookmark of a deleted row can be tested with BookmarkValid; jumping to it throws.
    EXPECT_FALSE(FData.BookmarkValid(onB));
    EXPECT_THROW(FData.GotoBookmark(onB), EBookmarkError);
}

// A grid's order of several columns: the first decides, the next breaks its ties;
// the current row stays current.
TEST_F(TDLMemDataSetTest, SortRowsOrdersByEveryColumnAndKeepsTheCurrentRow)
{
    AppendRow(1, QStringLiteral("b"));
    AppendRow(2, QStringLiteral("a"));
    AppendRow(3, QStringLiteral("b"));
    AppendRow(4, QStringLiteral("a"));
    FData.Last();
    // The flag means descending here, the opposite of Sort on the store. Names ascend, giving rows
    // 2 and 4 (a) before 1 and 3 (b), and IDs descend within equal names: 4, 2, 3, 1.
    ASSERT_TRUE(FData.SortRows({{QStringLiteral("Name"), false}, {QStringLiteral("ID"), true}}));
    EXPECT_EQ(FId->AsLargeInt(), 4) << "the current row stays current";
    QList<qint64> ids;
    for (FData.First(); !FData.Eof(); FData.Next()) {
        ids.append(FId->AsLargeInt());
    }
    EXPECT_EQ(ids, (QList<qint64>{4, 2, 3, 1}));
    // An unknown column is reported by returning false, not by an exception.
    EXPECT_FALSE(FData.SortRows({{QStringLiteral("Missing"), false}}));
}

TEST_F(TDLMemDataSetTest, RowsLiveUntilCloseButSurviveRefreshAndFilterChanges)
{
    AppendRow(1, QStringLiteral("a"));
    AppendRow(2, QStringLiteral("b"));
    FData.Refresh();
    EXPECT_EQ(FData.RecordCount(), 2);
    // A filter applies to the rows in place; switching it off gives them all back.
    FData.SetFilterText(QStringLiteral("ID = 2"));
    FData.SetFiltered(true);
    EXPECT_EQ(Names(), QStringList{QStringLiteral("b")});
    FData.SetFiltered(false);
    EXPECT_EQ(FData.RecordCount(), 2);
    // Closing drops the rows, so the reopened dataset is empty.
    FData.Close();
    FData.Open();
    EXPECT_TRUE(FData.IsEmpty());
}

TEST_F(TDLMemDataSetTest, FieldDefinitionsComeFromTheFields)
{
    // SetUp adds no definitions itself; these two, with the size of 20, are derived from the
    // fields.
    ASSERT_EQ(FData.FieldDefs().Count(), 2);
    EXPECT_EQ(FData.FieldDefs().Item(1)->Name(), QStringLiteral("Name"));
    EXPECT_EQ(FData.FieldDefs().Item(1)->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(FData.FieldDefs().Item(1)->Size(), 20);
}

TEST_F(TDLMemDataSetTest, TextIsNeverCutToTheDeclaredSize)
{
    FName->SetSize(5);
    // Eight characters against a declared size of 5 come back whole.
    AppendRow(1, QStringLiteral("eight ch"));
    EXPECT_EQ(FName->AsString(), QStringLiteral("eight ch"));
    FData.Edit();
    // An empty string is a value of its own: the field is not null afterwards. Clear, further
    // down, does make it null.
    FName->SetAsString(QString());
    FData.Post();
    EXPECT_FALSE(FName->IsNull());
    EXPECT_EQ(FName->AsVariant(), Variant(QString()));
    FData.Edit();
    FName->Clear();
    FData.Post();
    EXPECT_TRUE(FName->IsNull());
}

} // namespace

namespace {

// Counts what views are told of a bulk change.
class TCountingLink : public TDataLink {
public:
    int Changes = 0;
    int Records = 0;

protected:
    // Both overrides just count and do not call the base class.
    void DataSetChanged() override { ++Changes; }
    void RecordChanged(TField *) override { ++Records; }
};

} // namespace

TEST_F(TDLMemDataSetTest, BulkAppendAndDeleteFirstRowsAnnounceOnceAndKeepFiltersAndBookmarks)
{
    // The third column is added while the dataset is closed, and CreateDataSet runs before it
    // opens again.
    FData.Close();
    auto *memo = AddField<TDLWideMemoField>(FData, QStringLiteral("Note"));
    FData.CreateDataSet();
    FData.Open();
    AppendRow(1, QStringLiteral("a"));
    const TBookmark onA = FData.GetBookmark();
    FData.SetFilterText(QStringLiteral("ID <> 3"));
    FData.SetFiltered(true);
    // Locals are destroyed in reverse order, so the link goes before its source, and both go
    // before FData, which belongs to the fixture.
    TDataSource source;
    source.SetDataSet(&FData);
    TCountingLink link;
    link.SetDataSource(&source);

    // The writer sets fields directly, with no Append or Post of its own. ARow runs from 0 to 3,
    // giving IDs 2 to 5 and names b to e.
    FData.AppendRows(4, [&](int ARow) {
        FId->SetAsLargeInt(ARow + 2);
        FName->SetAsString(QString(QChar(u'b' + ARow)));
        // Null stays null; a memo is written like any text.
        if (ARow == 0) {
            memo->SetAsString(QStringLiteral("long note"));
        }
    });
    // Four new rows reach the views as one change of the whole dataset, with no notice for single
    // fields.
    EXPECT_EQ(link.Changes, 1);
    EXPECT_EQ(link.Records, 0);
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(FData.Modified());
    // The filter numbers the new rows as an append would: row 3 stays hidden.
    EXPECT_EQ(Names(), (QStringList{"a", "b", "d", "e"}));
    // Visible row 2 is b, written with ARow 0 and so the one with a memo. The next visible row is
    // d, whose memo was never set.
    FData.SetRecNo(2);
    EXPECT_EQ(memo->AsString(), QStringLiteral("long note"));
    FData.Next();
    EXPECT_TRUE(memo->IsNull());

    // e is fourth among the visible rows a, b, d, e. Once a and b are deleted it is second.
    FData.SetRecNo(4);
    link.Changes = 0;
    FData.DeleteFirstRows(2);
    EXPECT_EQ(link.Changes, 1);
    EXPECT_FALSE(FData.BookmarkValid(onA));
    // The cursor keeps its row; the numbers close up.
    EXPECT_EQ(FName->AsString(), QStringLiteral("e"));
    EXPECT_EQ(FData.RecNo(), 2);
    EXPECT_EQ(Names(), (QStringList{"d", "e"}));
    FData.SetFiltered(false);
    // c was hidden by the filter, not deleted, and shows again.
    EXPECT_EQ(Names(), (QStringList{"c", "d", "e"}));

    // A failing writer keeps the rows before it and leaves no half row.
    EXPECT_THROW(FData.AppendRows(3,
                                  [&](int ARow) {
                                      // The throw comes on the second of three rows. Row 0 is
                                      // complete by then and stays as f, while row 1 leaves
                                      // nothing behind.
                                      if (ARow == 1) {
                                          throw ECustomException(QStringLiteral("stop"));
                                      }
                                      FId->SetAsLargeInt(10 + ARow);
                                      FName->SetAsString(QStringLiteral("f"));
                                  }),
                 ECustomException);
    EXPECT_EQ(Names(), (QStringList{"c", "d", "e", "f"}));
    // Outside a bulk append, fields written in browse still refuse.
    EXPECT_THROW(FName->SetAsString(QStringLiteral("x")), ECustomException);

    // Asking for more rows than the four that exist deletes them all without an error.
    FData.DeleteFirstRows(10);
    EXPECT_TRUE(FData.IsEmpty());
    EXPECT_EQ(FData.CurRec(), -1);
    FData.SetReadOnly(true);
    // A read-only dataset refuses the bulk append even though this writer sets nothing.
    EXPECT_THROW(FData.AppendRows(1, [](int) {}), ECustomException);
}
