// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.DataSetData.h"

#include "VectorDataSet.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A dataset that tells its stores a total row count and its key fields.
class THostDataSet : public TVectorDataSet, public IDLDataSetDataHost {
public:
    // The fields are defined before Open so that FieldByName can find "pos" and "name" in the
    // stores built on this dataset.
    THostDataSet()
    {
        FieldDefs().Add(QStringLiteral("pos"), TFieldType::ftLargeint);
        FieldDefs().Add(QStringLiteral("name"), TFieldType::ftWideString, 20);
        Open();
    }
    // Closing has to happen in this destructor: once the base destructors run, virtual calls no
    // longer reach the overrides below.
    ~THostDataSet() override { Close(); }

    int StoreRecordCount() override { return Total; }
    QString StoreKeyFieldNames() override { return KeyFields; }
    int StoreBufferCount() override { return 1; }

    // Tests change this while a store is alive, to imitate a row count that is stale or not known
    // yet.
    int Total = 100000;
    // The editable store builds its bookmark keys from this field, so "pos" values should be
    // unique within a test.
    QString KeyFields = QStringLiteral("pos");
};

// Answers a window request as the SQL dataset does: appends the rows of a
// result of Total rows whose "pos" value is the row's position.
struct TFakeLoader {
    // Held by reference, so a test that changes Total also changes what the next load returns.
    THostDataSet &Data;
    // One entry per load, in call order; tests read it to see how much was fetched, and whether
    // anything was fetched at all.
    std::vector<std::pair<std::int64_t, std::int64_t>> Requests; // (limit, offset)

    void Attach(TDLBufferedData &AStore)
    {
        // The callback captures this loader, so the loader has to stay in place for as long as the
        // store may ask for rows.
        AStore.OnLoadRecords = [this](TDLBufferedData *AStore, std::int64_t ALimit, std::int64_t AOffset) {
            Requests.emplace_back(ALimit, AOffset);
            // The bound is computed in 64 bits and cut at Total. The last slice may therefore be
            // short, and an offset at or past Total appends nothing.
            for (std::int64_t i = AOffset; i < std::min<std::int64_t>(AOffset + ALimit, Data.Total); ++i) {
                auto row = AStore->CreateRecData(&TDLRecData::Create);
                row->SetRawData(Data.FieldByName(QStringLiteral("pos")), Int64ToBytes(i));
                // The flag, not the bytes, tells a value from null: a row created without it
                // reports GetHasData as false.
                row->SetHasData(Data.FieldByName(QStringLiteral("pos")), true);
                AStore->Append(std::move(row));
            }
        };
    }
};

// Needs a non-null row, which is why the tests assert on GetItems first where a null would be a
// real outcome.
std::int64_t Pos(TDLRecData *ARow, TDataSet &AData)
{
    return BytesToInt64(ARow->GetRawData(AData.FieldByName(QStringLiteral("pos"))));
}

} // namespace

TEST(TDLBufferedData, MovesTheWindowByTheOffsetTable)
{
    struct Step {
        int row;
        int expectedOffset;
    };
    struct Case {
        const char *what;
        // With smart buffering a near miss loads the slice adjoining the window. From offset 0,
        // row 600 loads at 512; from 4743, row 4742 loads at 4742 - 511 = 4231, so that slice ends
        // just before 4743. A far jump to 5000 starts at the row itself, while 4999, one row
        // before that window, is centred at 4999 - 256 = 4743.
        bool smart;
        std::vector<Step> steps;
    };
    // Centring puts half of the 512 rows before the wanted one: 10000 - 256 = 9744. Row 9100 lies
    // in 8744..9255, so nothing moves, and row 100 would give a negative offset, so 0 is used.
    // Near the end, 2147483640 - 256 plus 512 would pass the total, so the offset is pulled back
    // to total - 512.
    const Case cases[] = {
        {"centred", false, {{10000, 9744}, {9000, 8744}, {9100, 8744}, {100, 0}}},
        {"smart", true, {{0, 0}, {600, 512}, {5000, 5000}, {4999, 4743}, {4742, 4231}, {4700, 4231}, {4800, 4743}}},
        {"end of range", false, {{2147483640, 2147483647 - 512}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        THostDataSet data;
        // The largest 32-bit int, so offset plus limit would overflow if it were computed in int
        // without the pull-back at the end.
        data.Total = 2147483647;
        TDLBufferedReadOnlyData store(&data);
        TFakeLoader loader{data, {}};
        loader.Attach(store);
        store.SetSmartBuffering(c.smart);
        // Steps share one store on purpose: each expected offset depends on the window the step
        // before it left behind.
        for (const Step &step : c.steps) {
            SCOPED_TRACE(step.row);
            TDLRecData *row = store.GetItems(step.row);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(Pos(row, data), step.row);
            EXPECT_EQ(store.Offset(), step.expectedOffset);
            // A window may hold two slices, the current one and a neighbour, but not more.
            EXPECT_LE(store.WindowCount(), 2 * store.Limit());
        }
        // Moving the window to fit the range changes the offset and leaves the requested size
        // alone.
        for (const auto &request : loader.Requests) {
            EXPECT_EQ(request.first, 512);
        }
    }
}

// A grid scrolled from the first row to the last, one row or a few at a time:
// each row is loaded once, whatever the step.
TEST(TDLBufferedData, ScrollingForwardLoadsEveryRowOnce)
{
    // All strides are shorter than a slice, so no slice is skipped; 255 is just under half of one.
    for (const int stride : {1, 7, 255}) {
        SCOPED_TRACE(stride);
        THostDataSet data;
        data.Total = 5000;
        TDLBufferedReadOnlyData store(&data);
        TFakeLoader loader{data, {}};
        loader.Attach(store);
        for (int row = 0; row < data.Total; row += stride) {
            ASSERT_NE(store.GetItems(row), nullptr);
            // The second GetItems for the same row must be answered from the window; another load
            // would raise the sum checked below.
            EXPECT_EQ(Pos(store.GetItems(row), data), row);
        }
        std::int64_t loaded = 0;
        for (const auto &request : loader.Requests) {
            // The last request is counted only up to the total: nine slices of 512 make 4608, and
            // the tenth adds 392 to reach 5000. An overlap would push the sum above the total, a
            // gap would leave it below.
            loaded += std::min<std::int64_t>(request.first, data.Total - request.second);
        }
        EXPECT_EQ(loaded, data.Total);
    }
}

TEST(TDLBufferedData, KeepsRecordNumbersAndLimits)
{
    THostDataSet data;
    data.Total = 20;
    TDLBufferedEditableData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    // With a limit of 8, row 2 would be centred at 2 - 4, so the window starts at 0 and holds rows
    // 0 to 7.
    store.SetLimit(8);
    ASSERT_NE(store.GetItems(2), nullptr);
    EXPECT_EQ(store.Offset(), 0);
    EXPECT_EQ(store.LastRecNo(), 8);
    EXPECT_EQ(store.GetItems(7)->Index(), 8) << "a row's index is its 1-based position";

    // Rows behind the deleted one move up and are renumbered, so index stays position plus one,
    // while LastRecNo is expected to remain 8.
    store.Delete(3);
    for (int i = 0; i < store.WindowCount(); ++i) {
        EXPECT_EQ(store.GetItems(i)->Index(), i + 1);
    }
    EXPECT_EQ(store.LastRecNo(), 8);

    EXPECT_THROW(store.SetOffset(-1), ECustomException);
    EXPECT_FALSE(store.AllRecordsLoaded());
    // Sorting needs the complete result in memory; ordering a partial window would say nothing
    // about the rows outside it.
    EXPECT_THROW(store.Sort(data.FieldByName(QStringLiteral("pos")), true), EAssertionFailed);

    TDLBufferedReadOnlyData readOnly(&data);
    TFakeLoader other{data, {}};
    other.Attach(readOnly);
    readOnly.GetItems(0);
    try {
        readOnly.Delete(0);
        // Reached only if Delete does not throw. The try block is used instead of EXPECT_THROW
        // because the message text is checked too.
        ADD_FAILURE() << "deleted";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Dataset is read-only"));
    }
}

// As written, a total of 0 (not counted yet, or stale) made the store ask for
// 2147483647 rows from 0, the whole result in memory and appended after the window.
TEST(TDLBufferedData, StaleZeroTotalNeverLoadsTheWholeResult)
{
    THostDataSet data;
    data.Total = 5000;
    TDLBufferedEditableData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    ASSERT_NE(store.GetItems(3), nullptr);
    data.Total = 0;
    // Row 3 is already in the window, so it must be returned without consulting the total; the
    // single request below confirms that nothing was reloaded.
    TDLRecData *row = store.GetItems(3);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Pos(row, data), 3);
    EXPECT_EQ(loader.Requests.size(), 1u);
    EXPECT_EQ(store.WindowCount(), 512);
    // A row outside the window is loaded by window, whatever the total says.
    data.Total = 5000;
    store.GetItems(2000);
    // With Total at 0 the loader appends no rows, so row 2001 can only come from the slice loaded
    // for row 2000.
    data.Total = 0;
    EXPECT_EQ(Pos(store.GetItems(2001), data), 2001);
    for (const auto &request : loader.Requests) {
        EXPECT_EQ(request.first, 512);
    }
}

// Regression: asking past the end of a short result reloaded the same slice
// after itself, so the window held every row twice and the row past the end "existed".
TEST(TDLBufferedData, PastTheEndOfTheResultThereIsNoRow)
{
    THostDataSet data;
    data.Total = 3;
    TDLBufferedReadOnlyData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    ASSERT_NE(store.GetItems(0), nullptr);
    // Row 3 is the first position past the end and row 4 lies one further. Neither lookup may add
    // rows to the window or drop the three that are there.
    for (int row : {4, 3}) {
        SCOPED_TRACE(row);
        EXPECT_EQ(store.GetItems(row), nullptr);
        EXPECT_EQ(store.WindowCount(), 3);
    }
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Pos(store.GetItems(row), data), row);
    }
}

TEST(TDLBufferedData, AppendClearsAFullWindowAndMapsTypes)
{
    THostDataSet data;
    data.Total = 0;
    TDLBufferedEditableData store(&data);
    store.SetLimit(2);
    for (int i = 0; i < 5; ++i) {
        store.Append(store.CreateRecData(&TDLRecData::Create));
        EXPECT_LE(store.WindowCount(), 4);
    }
    // Twice the limit is 4, so five rows cannot stay together. A full window is emptied as a whole
    // before the new row goes in, which leaves one row here.
    EXPECT_EQ(store.WindowCount(), 1);

    struct Case {
        TFieldType type;
        TFieldType onBase;
        TFieldType onBuffered;
    };
    using T = TFieldType;
    // Only ftInteger differs between the stores: the memory store keeps it, the buffered one
    // widens it to ftLargeint. Types with no supported counterpart, such as ftDataSet, become
    // ftUnknown.
    const Case cases[] = {
        {T::ftInteger, T::ftInteger, T::ftLargeint},
        {T::ftSmallint, T::ftLargeint, T::ftLargeint},
        {T::ftBytes, T::ftBlob, T::ftBlob},
        {T::ftBCD, T::ftFloat, T::ftFloat},
        {T::ftOraClob, T::ftMemo, T::ftMemo},
        {T::ftDataSet, T::ftUnknown, T::ftUnknown},
        {T::ftFixedChar, T::ftWideString, T::ftWideString},
        {T::ftGuid, T::ftGuid, T::ftGuid},
    };
    TDLMemDataSetData mem(&data);
    for (const Case &c : cases) {
        SCOPED_TRACE(FieldTypes::FieldTypeName(c.type).toStdString());
        EXPECT_EQ(mem.DataTypeToSupportedDataType(c.type), c.onBase);
        EXPECT_EQ(store.DataTypeToSupportedDataType(c.type), c.onBuffered);
    }
}

TEST(Bookmarks, ReadOnlyBookmarksAreRecordNumbers)
{
    THostDataSet data;
    data.Total = 30;
    TDLBufferedReadOnlyData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    TDLRecData *row = store.GetItems(4);
    const TBookmark bookmark = row->BookmarkData()->GetBookmark();
    // Position 4 is zero-based and the record number one-based, so the bookmark holds 5 and
    // GetBookmarkIndex subtracts one again.
    EXPECT_EQ(bookmark, IntegerToBytes(5));
    EXPECT_EQ(store.GetBookmarkIndex(bookmark), 4);
    EXPECT_TRUE(store.BookmarkValid(bookmark));
    // Valid numbers run from 1 to the record count, 30 here. The third case fails on its size,
    // since a number takes four bytes.
    EXPECT_FALSE(store.BookmarkValid(IntegerToBytes(31)));
    EXPECT_FALSE(store.BookmarkValid(IntegerToBytes(0)));
    EXPECT_FALSE(store.BookmarkValid(QByteArray(5, '\1')));
    EXPECT_THROW(store.GetBookmarkIndex(IntegerToBytes(0)), ERangeError);
    EXPECT_EQ(store.CompareBookmarks(IntegerToBytes(2), IntegerToBytes(10)), -1);
    // Read as a signed int, 0xFFFFFFF0 would be -16 and sort before 10.
    EXPECT_EQ(store.CompareBookmarks(IntegerToBytes(0xFFFFFFF0u), IntegerToBytes(10)), 1) << "unsigned";
    // An empty bookmark sorts before any record number, on whichever side it stands.
    EXPECT_EQ(store.CompareBookmarks(TBookmark(), IntegerToBytes(1)), -1);
    EXPECT_EQ(store.CompareBookmarks(IntegerToBytes(1), TBookmark()), 1);
    // A working buffer takes its number from the cursor position.
    auto working = store.CreateRecData(&TDLRecData::Create);
    working->UpdateBookmark(11);
    EXPECT_EQ(working->BookmarkData()->GetBookmark(), IntegerToBytes(12));
}

TEST(Bookmarks, EditableBookmarksFindTheirRowByKeyAfterEdits)
{
    THostDataSet data;
    data.Total = 50;
    TDLBufferedEditableData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    store.SetLimit(16);
    TDLRecData *row = store.GetItems(10);
    // Taken as a copy before the edits below, so it keeps the old update count and record number.
    const TBookmark bookmark = row->BookmarkData()->GetBookmark();

    // The layout: magic, update count, record number, key length, key (magic, then
    // per key field 1 and its bytes, or 0 for null).
    ASSERT_GE(bookmark.size(), 16);
    EXPECT_EQ(bookmark.mid(0, 4), IntegerToBytes(TDLBufferedEditableData::BookmarkMagic));
    EXPECT_EQ(bookmark.mid(4, 4), IntegerToBytes(0));
    EXPECT_EQ(bookmark.mid(8, 4), IntegerToBytes(11));
    // For position 10 the key is 4 + 1 + 8 = 13 bytes, which follows the 16-byte header.
    const QByteArray key =
        IntegerToBytes(TDLBufferedEditableData::BookmarkMagic) + QByteArray(1, '\1') + Int64ToBytes(10);
    EXPECT_EQ(bookmark.mid(12, 4), IntegerToBytes(std::uint32_t(key.size())));
    EXPECT_EQ(bookmark.mid(16), key);
    EXPECT_TRUE(store.BookmarkValid(bookmark));

    // Before any edit the record number answers, without looking at keys.
    const auto loads = loader.Requests.size();
    EXPECT_EQ(store.GetBookmarkIndex(bookmark), 10);
    EXPECT_EQ(loader.Requests.size(), loads);

    // After a post the key decides, also when the row moved one place down.
    store.RecordUpdated();
    auto inserted = store.CreateRecData(&TDLRecData::Create);
    // No loaded row has -1 as its key, so the new row can shift the others without being mistaken
    // for one of them.
    inserted->SetRawData(data.FieldByName(QStringLiteral("pos")), Int64ToBytes(-1));
    inserted->SetHasData(data.FieldByName(QStringLiteral("pos")), true);
    store.Insert(5, std::move(inserted));
    EXPECT_EQ(store.GetBookmarkIndex(bookmark), 11);
    EXPECT_EQ(store.GetBookmarkIndex(bookmark), 11) << "found again next to the last place";

    // A row outside the window is searched through the whole result.
    TDLRecData *far = store.GetItems(40);
    const TBookmark farBookmark = far->BookmarkData()->GetBookmark();
    store.RecordUpdated();
    // Moves the window away from row 40, so the search by key has to load slices to find it.
    store.GetItems(0);
    // The answer is 40 and not 41: the inserted row existed only in the old window, and the loader
    // numbers rows by position again.
    EXPECT_EQ(store.GetBookmarkIndex(farBookmark), 40);

    // A bookmark whose key no row has is not found.
    TBookmark gone = bookmark;
    // Changing the last key byte gives 127 or a far larger number, depending on byte order; both
    // lie beyond the 50 rows.
    gone[gone.size() - 1] = '\x7f';
    EXPECT_EQ(store.GetBookmarkIndex(gone), -1);
    // One byte short of the fixed header, so it cannot be a bookmark of this store.
    EXPECT_FALSE(store.BookmarkValid(QByteArray(15, '\0')));
}

TEST(Bookmarks, EditableBookmarksOrder)
{
    THostDataSet data;
    data.Total = 10;
    TDLBufferedEditableData store(&data);
    TFakeLoader loader{data, {}};
    loader.Attach(store);
    const TBookmark b2 = store.GetItems(2)->BookmarkData()->GetBookmark();
    const TBookmark b7 = store.GetItems(7)->BookmarkData()->GetBookmark();
    // Both bookmarks carry the same update count, so their record numbers, 3 and 8, settle the
    // order.
    EXPECT_EQ(store.CompareBookmarks(b2, b7), -1);
    EXPECT_EQ(store.CompareBookmarks(b7, b2), 1);
    EXPECT_EQ(store.CompareBookmarks(b2, b2), 0);
    EXPECT_EQ(store.CompareBookmarks(TBookmark(), b2), -1);
    EXPECT_EQ(store.CompareBookmarks(b2, TBookmark()), 1);
    store.RecordUpdated();
    const TBookmark b7Later = store.GetItems(7)->BookmarkData()->GetBookmark();
    // Different update counts: the keys decide, here the same row.
    EXPECT_EQ(store.CompareBookmarks(b7, b7Later), 0);
    EXPECT_EQ(store.CompareBookmarks(b2, b7Later), -1);
    // Taking a bookmark keeps only its record number.
    auto working = store.CreateRecData(&TDLRecData::Create);
    working->BookmarkData()->SetBookmark(b7);
    // The cast holds because the row was created by an editable store, which gives its rows this
    // bookmark type.
    EXPECT_EQ(static_cast<TBufferedEditableBookmarkData *>(working->BookmarkData())->RecNo(), 8u);
    working->BookmarkData()->SetBookmark(QByteArray("junk"));
    // Unreadable data does not throw here; the number becomes 0, which no row has because
    // numbering starts at 1.
    EXPECT_EQ(static_cast<TBufferedEditableBookmarkData *>(working->BookmarkData())->RecNo(), 0u);
}

TEST(Bookmarks, MemoryBookmarksStayWithTheirRow)
{
    THostDataSet data;
    TDLMemDataSetData store(&data);
    TField *pos = data.FieldByName(QStringLiteral("pos"));
    auto add = [&](std::int64_t AValue, int AAt) {
        auto row = store.CreateRecData(&TDLRecData::Create);
        row->SetRawData(pos, Int64ToBytes(AValue));
        row->SetHasData(pos, true);
        store.Insert(AAt, std::move(row));
    };
    add(30, 0);
    add(10, 1);
    const TBookmark ten = store.GetItems(1)->BookmarkData()->GetBookmark();
    // The number follows the order in which rows were added, not their position: this was the
    // second row, so it gets 2 and keeps it.
    EXPECT_EQ(ten, IntegerToBytes(2));
    add(20, 0);
    add(40, 0);
    // Two inserts at the front give 40, 20, 30, 10, so the row has moved from position 1 to 3.
    EXPECT_EQ(store.GetBookmarkIndex(ten), 3);
    auto nullRow = store.CreateRecData(&TDLRecData::Create);
    store.Append(std::move(nullRow));

    store.Sort(pos, true);
    std::vector<std::int64_t> order;
    // Starts at 1 because the null row is expected at 0 and has no value to read.
    for (int i = 1; i < store.GetCount(); ++i) {
        order.push_back(BytesToInt64(store.GetItems(i)->GetRawData(pos)));
    }
    EXPECT_FALSE(store.GetItems(0)->GetHasData(pos)) << "null sorts first";
    EXPECT_EQ(order, (std::vector<std::int64_t>{10, 20, 30, 40}));
    EXPECT_EQ(store.GetBookmarkIndex(ten), 1);
    store.Sort(pos, false);
    // Descending order puts the null row last: 40, 30, 20, 10, null.
    EXPECT_EQ(store.GetBookmarkIndex(ten), 3);
    EXPECT_TRUE(store.BookmarkValid(ten));

    // A working buffer takes the number of the row under the cursor.
    auto working = store.CreateRecData(&TDLRecData::Create);
    // Unlike the buffered stores, which would turn position 3 into 4, this one looks up the row at
    // position 3 and copies its number, 2.
    working->UpdateBookmark(3);
    EXPECT_EQ(working->BookmarkData()->GetBookmark(), ten);

    store.Delete(3);
    // The number goes away with its row and is not passed on to the row that moves into position
    // 3.
    EXPECT_FALSE(store.BookmarkValid(ten));
    EXPECT_EQ(store.GetBookmarkIndex(ten), -1);
    EXPECT_TRUE(store.AllRecordsLoaded());
    // This bookmark type rejects data of the wrong length with an assertion, where the editable
    // one falls back to 0.
    EXPECT_THROW(working->BookmarkData()->SetBookmark(QByteArray(3, '\0')), EAssertionFailed);
}
