// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.DataSetData.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Identifier.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

// Keeps a dataset's rows and turns bookmarks into row numbers and back, either for a full list or
// for a sliding window over a larger result. A windowed store answers a row request by moving its
// offset, emptying its list and calling OnLoadRecords, whose handler is expected to append the
// rows. Public calls take row numbers of the whole result, while the List* helpers below them take
// positions in the held list. Rows are created by the store that will hold them, since that choice
// fixes the bookmark kind later casts rely on.
std::atomic<int> GDefaultBufferedLimit{512};

[[noreturn]] void ListIndexError(int AIndex)
{
    throw ECustomException(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
}

// Reads four little-endian bytes at any alignment. There is no length check here, so callers test
// the bookmark's size first.
std::uint32_t ReadUInt32(const TBookmark &ABookmark, qsizetype AOffset)
{
    return qFromLittleEndian<quint32>(ABookmark.constData() + AOffset);
}

// The four-byte numbers of the read-only and in-memory bookmarks: -1, 0, 1 with
// an empty bookmark before any other.
int CompareNumberBookmarks(const TBookmark &A, const TBookmark &B)
{
    if (A == B) {
        return 0;
    }
    if (A.isEmpty()) {
        return -1;
    }
    if (B.isEmpty()) {
        return 1;
    }
    // A bookmark that is neither empty nor four bytes long takes part as number 0 instead of being
    // read past its end.
    const std::uint32_t a = A.size() == 4 ? ReadUInt32(A, 0) : 0;
    const std::uint32_t b = B.size() == 4 ? ReadUInt32(B, 0) : 0;
    return CompareCardinals(a, b);
}

// An editable bookmark taken apart; Valid is false for one that is too short or lacks the magic.
struct TEditableBookmark {
    bool Valid = false;
    std::uint32_t UpdateCount = 0;
    std::uint32_t RecNo = 0;
    QByteArray Key;
};

// The layout is a 16-byte header of four numbers (magic at 0, update count at 4, record number at
// 8, key length at 12) followed by the key. MakeBookmark writes the same layout, so the two must
// change together.
TEditableBookmark ParseEditableBookmark(const TBookmark &ABookmark)
{
    TEditableBookmark result;
    // The size test comes first because the magic can only be read once the bytes are known to be
    // there.
    if (ABookmark.size() < 16 || ReadUInt32(ABookmark, 0) != TDLBufferedEditableData::BookmarkMagic) {
        return result;
    }
    result.Valid = true;
    result.UpdateCount = ReadUInt32(ABookmark, 4);
    result.RecNo = ReadUInt32(ABookmark, 8);
    const std::uint32_t keyLength = ReadUInt32(ABookmark, 12);
    // The stored key length is capped by the bytes present: a 20-byte bookmark that claims a key
    // of 100 bytes yields the 4 bytes after the header.
    result.Key = ABookmark.mid(16, qsizetype(std::min<std::uint32_t>(keyLength, std::uint32_t(ABookmark.size() - 16))));
    return result;
}

} // namespace

TFieldTypes MakeFieldTypes(std::initializer_list<TFieldType> ATypes)
{
    TFieldTypes types;
    for (TFieldType type : ATypes) {
        // The enum's numeric value is the bit position, so a type's value must stay below
        // FieldTypeCount; bitset::set throws otherwise.
        types.set(std::size_t(type));
    }
    return types;
}

int DefaultBufferedLimit()
{
    return GDefaultBufferedLimit.load();
}

void SetDefaultBufferedLimit(int AValue)
{
    // Windowed stores read this once, in their constructor. A new value affects stores created
    // afterwards, and existing ones keep their own limit.
    GDefaultBufferedLimit.store(AValue);
}

// ---------------------------------------------------------------------------
// TDLDataSetData

TDLDataSetData::TDLDataSetData(TDataSet *ADataSet)
    : FDataSet(ADataSet), FHost(dynamic_cast<IDLDataSetDataHost *>(ADataSet)), FOwnerThread(QThread::currentThread())
{
    Assertions::Assert(ADataSet != nullptr, QStringLiteral("TDLDataSetData: no dataset"));
    const TFields &fields = ADataSet->Fields();
    FFieldCount = fields.Count();
    FBlobSlots.resize(std::size_t(FFieldCount));
    FSlotFields.resize(std::size_t(FFieldCount));
    // The starting size grows with the number of fields: 10 fields give 160.
    FRowBlockHint = 16 * qsizetype(FFieldCount);
    for (int i = 0; i < FFieldCount; ++i) {
        const TField *field = fields[i];
        // Slots follow the dataset's field order at construction time. Should two fields share a
        // name, the later slot replaces the earlier one in this map.
        FFields.insert(field->FieldName(), i);
        FSlotFields[std::size_t(i)] = field;
        FSlotNames.append(field->FieldName());
        if (IsRecNoField(field)) {
            FRecNoSlot = i;
        }
        FBlobSlots[std::size_t(i)] =
            field->DataType() == TFieldType::ftBlob || field->DataType() == TFieldType::ftGraphic;
    }
}

TDLDataSetData::~TDLDataSetData() = default;

bool TDLDataSetData::IsBlobSlot(int ASlot) const
{
    // The range test lets a caller pass the -1 of a failed slot lookup and simply get false.
    return ASlot >= 0 && ASlot < int(FBlobSlots.size()) && FBlobSlots[std::size_t(ASlot)];
}

int TDLDataSetData::SlotOfField(const TField *AField) const
{
    // Most callers pass the dataset's own fields, in whose order the slots are.
    const qsizetype count = qsizetype(FSlotFields.size());
    for (qsizetype i = 0; i < count; ++i) {
        if (FSlotFields[std::size_t(i)] == AField) {
            const QString &name = AField->FieldName();
            // A matching pointer is not enough, since the field may have been renamed or another
            // one created at the same address. Equal data pointers mean both strings share one
            // buffer, which spares comparing the characters.
            if (name.constData() == FSlotNames[i].constData() || name == FSlotNames[i]) {
                return int(i);
            }
            // The pointer was found but its name has changed, so the slot is looked up by the
            // present name instead.
            break;
        }
    }
    return GetFieldIndex(AField->FieldName());
}

void TDLDataSetData::RaiseRowBlockHint(qsizetype ASize) const
{
    // A few rows with long values must not make every later row large.
    constexpr qsizetype MaxHint = 1024;
    // A hint of 160 becomes 300 after a row of 300, while a row of 5000 takes it no further than
    // 1024.
    FRowBlockHint = std::min(MaxHint, std::max(FRowBlockHint, ASize));
}

int TDLDataSetData::Append(std::unique_ptr<TDLRecData> ABuffer)
{
    (void)ABuffer;
    // The buffer was handed over by value, so a store that does not override this destroys the row
    // on return.
    return -1;
}

void TDLDataSetData::Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    (void)AIndex;
    (void)ABuffer;
}

bool TDLDataSetData::AllowBlobDiscard(const TDLRecData *ABuffer) const
{
    // The pointer comparison is cheap and rules out rows of other stores before HoldsRow searches
    // the list. A working buffer can belong to this store and still not be in the list, hence both
    // tests.
    return ABuffer->DataSetData() == this && HoldsRow(ABuffer);
}

int TDLDataSetData::DataSetRecordCount() const
{
    return FHost ? FHost->StoreRecordCount() : FDataSet->RecordCount();
}

QString TDLDataSetData::KeyFieldNames() const
{
    return FHost ? FHost->StoreKeyFieldNames() : QString();
}

TFieldTypes TDLDataSetData::BaseSupportedTypes()
{
    using T = TFieldType;
    return MakeFieldTypes({T::ftString, T::ftInteger, T::ftBoolean, T::ftFloat, T::ftCurrency, T::ftDate, T::ftTime,
                           T::ftDateTime, T::ftBlob, T::ftMemo, T::ftGraphic, T::ftWideString, T::ftLargeint, T::ftGuid,
                           T::ftWideMemo});
}

TFieldType TDLDataSetData::MapToSupportedDataType(const TFieldTypes &ASupported, TFieldType AType)
{
    using T = TFieldType;
    // The switch below is reached just for unsupported types, so one type can map differently per
    // store. ftInteger stays as it is with the base set, but becomes ftLargeint with the buffered
    // set, which leaves it out.
    if (ASupported.test(std::size_t(AType))) {
        return AType;
    }
    switch (AType) {
    case T::ftSmallint:
    case T::ftInteger:
    case T::ftWord:
    case T::ftAutoInc:
        return T::ftLargeint;
    case T::ftBCD:
    case T::ftFMTBcd:
        return T::ftFloat;
    case T::ftBytes:
    case T::ftVarBytes:
    case T::ftFmtMemo:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    case T::ftOraBlob:
    case T::ftVariant:
        return T::ftBlob;
    case T::ftDataSet:
    case T::ftInterface:
    case T::ftIDispatch:
        return T::ftUnknown;
    case T::ftOraClob:
        return T::ftMemo;
    default:
        // Types without a case of their own are carried as text.
        return T::ftWideString;
    }
}

// ---------------------------------------------------------------------------
// TDLListData

TDLListData::~TDLListData()
{
    // Rows go before the store they point at.
    FList.clear();
}

TDLRecData *TDLListData::GetItems(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FList.size())) {
        ListIndexError(AIndex);
    }
    // The list keeps ownership. The pointer ends with the row, when that is deleted, replaced or
    // cleared.
    return FList[std::size_t(AIndex)].get();
}

// The List* helpers work on positions in FList and know nothing of a window's offset. Windowed
// stores subtract the offset before calling them.
void TDLListData::ListSet(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    Assertions::Assert(ABuffer != nullptr, QStringLiteral("SetItems: no buffer"));
    if (AIndex < 0 || AIndex >= int(FList.size())) {
        ListIndexError(AIndex);
    }
    // The move assignment destroys the row that was at this position, so pointers to it end here.
    FList[std::size_t(AIndex)] = std::move(ABuffer);
}

void TDLListData::SetItems(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    ListSet(AIndex, std::move(ABuffer));
}

void TDLListData::Clear()
{
    FList.clear();
}

void TDLListData::ListDelete(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(FList.size())) {
        ListIndexError(AIndex);
    }
    FList.erase(FList.begin() + AIndex);
}

void TDLListData::ListDeleteRange(int AIndex, int ACount)
{
    if (ACount <= 0) {
        return;
    }
    // The whole range is checked before anything is erased, so a bad range removes no rows. With 5
    // rows, deleting 4 from index 3 reports index 6, the last one asked for.
    if (AIndex < 0 || AIndex + ACount > int(FList.size())) {
        ListIndexError(AIndex < 0 ? AIndex : AIndex + ACount - 1);
    }
    FList.erase(FList.begin() + AIndex, FList.begin() + AIndex + ACount);
}

void TDLListData::Delete(int AIndex)
{
    ListDelete(AIndex);
}

void TDLDataSetData::DeleteRange(int AIndex, int ACount)
{
    for (int i = 0; i < ACount; ++i) {
        // The index stays the same because the following rows move down by one after a deletion.
        Delete(AIndex);
    }
}

void TDLListData::ListInsert(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    Assertions::Assert(ABuffer != nullptr, QStringLiteral("Insert: no buffer"));
    // An index equal to the size is accepted and means insertion after the last row, which Append
    // uses.
    if (AIndex < 0 || AIndex > int(FList.size())) {
        ListIndexError(AIndex);
    }
    FList.insert(FList.begin() + AIndex, std::move(ABuffer));
}

int TDLListData::Append(std::unique_ptr<TDLRecData> ABuffer)
{
    ListInsert(int(FList.size()), std::move(ABuffer));
    // The size after the insertion equals the new row's 1-based position.
    return int(FList.size());
}

void TDLListData::Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    ListInsert(AIndex, std::move(ABuffer));
}

void TDLListData::Sort(const TField *AField, bool AAscending)
{
    if (!AField) {
        return;
    }
    FSortField = AField;
    FAscending = AAscending;
    // The sort is stable and descending order tests for greater instead of reversing the result,
    // so rows with equal values keep their relative order in both directions.
    std::stable_sort(FList.begin(), FList.end(),
                     [AField, AAscending](const std::unique_ptr<TDLRecData> &A, const std::unique_ptr<TDLRecData> &B) {
                         const int order = A->CompareTo(B.get(), AField);
                         return AAscending ? order < 0 : order > 0;
                     });
}

bool TDLListData::HoldsRow(const TDLRecData *ABuffer) const
{
    // The search runs from the end of the list, so recently appended rows are found soonest; a row
    // that is not held costs a full pass.
    return std::any_of(FList.rbegin(), FList.rend(),
                       [ABuffer](const std::unique_ptr<TDLRecData> &ARow) { return ARow.get() == ABuffer; });
}

// ---------------------------------------------------------------------------
// TDLBufferedData

TDLBufferedData::TDLBufferedData(TDataSet *ADataSet) : TDLListData(ADataSet), FLimit(DefaultBufferedLimit()) {}

TFieldTypes TDLBufferedData::BufferedSupportedTypes()
{
    TFieldTypes types = BaseSupportedTypes();
    // Without ftInteger in the set, MapToSupportedDataType turns integer fields into ftLargeint
    // for windowed stores.
    types.reset(std::size_t(TFieldType::ftInteger));
    return types;
}

void TDLBufferedData::SetLimit(int AValue)
{
    if (AValue != FLimit) {
        FLimit = AValue;
        // The held rows were loaded for the old window size. The offset stays, and the next row
        // request loads again.
        ClearWindow();
    }
}

void TDLBufferedData::Clear()
{
    // Pending rows are defined as those following the window's end, so the count means nothing
    // once the window is empty. FOffset is left alone.
    FPendingRows = 0;
    TDLListData::Clear();
}

void TDLBufferedData::ReadPendingRows()
{
    // The count is zeroed before the handler runs, so neither a nested call nor a failure makes
    // the same rows be read on twice.
    const int rows = std::exchange(FPendingRows, 0);
    if (rows <= 0 || !OnReadOn) {
        return;
    }
    try {
        OnReadOn(this, rows);
    } catch (...) {
        // The rows not read on are loaded as any others, and that load reports what fails.
    }
}

void TDLBufferedData::SetOffset(int AValue)
{
    if (AValue < 0) {
        throw ECustomException(QStringLiteral("Invalid offset"));
    }
    // Pending rows are forgotten even when the offset does not change.
    FPendingRows = 0;
    if (AValue != FOffset) {
        FOffset = AValue;
        ClearWindow();
    }
}

// Keeping row AIndex (0-based in the whole result) in the window:
//   - inside the window: nothing to do;
//   - otherwise a new offset b: centred on AIndex; or, with smart buffering,
//     going forward the window continues after the current one (or jumps to
//     AIndex when that is a window or more away), and going back it starts half
//     a window before AIndex on the first step back and a whole window on later ones;
//   - b is kept so that AIndex lies inside, at or above 0 and below 2^31 - Limit;
//   - the window moves to b (dropping its rows) and the dataset appends the rows;
//   - while the dataset's own load appends rows (StoreCanLoad false) it stays put and
//     answers that the row is not there.
bool TDLBufferedData::EnsureInWindow(int AIndex)
{
    if (FOffset <= AIndex && AIndex < FOffset + BufferedCount()) {
        return true;
    }
    // Moving now would drop the rows a running load appends to, or put them at other numbers.
    if (Host() && !Host()->StoreCanLoad()) {
        return false;
    }
    // The rows the last load left to read on come first: the window is then what that load would have made it.
    if (FPendingRows > 0 && AIndex >= FOffset + BufferedCount()) {
        ReadPendingRows();
        // AIndex was at or past the window's end before reading on, so the new end is the bound
        // left to test.
        if (AIndex < FOffset + BufferedCount()) {
            return true;
        }
    }
    std::int64_t b = 0;
    const int count = BufferedCount();
    // The sums are made in 64 bits because an offset near the top of the int range plus the row
    // count would overflow.
    const std::int64_t end = std::int64_t(FOffset) + count;
    // With Limit 512 and rows 0 to 511 held, row 600 lies below 512 + 256 = 768, so the next
    // window starts at 512. Row 1000 is too far ahead and gets a window centred on it, from 744.
    if (!FSmartBuffering && count > 0 && AIndex >= end && AIndex < end + FLimit / 2 && AIndex < DataSetRecordCount()) {
        // Scrolling forward past the window: the next slice starts where the
        // window ends, so no row is loaded twice.
        b = end;
    } else if (!FSmartBuffering) {
        b = std::int64_t(AIndex) - FLimit / 2;
    } else if (AIndex > FOffset) {
        FBackSteps = 0;
        b = std::int64_t(FOffset) + count;
        // With rows 0 to 511 held and Limit 512, row 600 starts the window at 512, whereas row
        // 1100 is past 1023 and starts it at 1100. An empty window has no end to continue from.
        if (count == 0 || AIndex >= b + FLimit) {
            b = AIndex;
        }
    } else {
        // With Limit 512, a first step back to row 999 gives 999 - 256 = 743. A second one, to row
        // 742, gives 742 - 512 = 230. Going forward resets the count.
        FBackSteps = std::min(FBackSteps + 1, 2);
        b = std::int64_t(AIndex) - std::int64_t(FLimit) * FBackSteps / 2;
    }
    // A window must reach AIndex with its last row. In the case of row 742 and offset 230 it would
    // end at 741, so the offset is raised to 231.
    b = std::max<std::int64_t>(b, std::int64_t(AIndex) - FLimit + 1);
    b = std::max<std::int64_t>(b, 0);
    // Keeps offset plus Limit within the int range that row numbers use.
    b = std::min<std::int64_t>(b, std::int64_t(2147483647) - FLimit);
    SetOffset(int(b));
    // At an unchanged offset the window stops short of AIndex (the result may end
    // there): the slice is loaded afresh, never appended after itself again.
    if (BufferedCount() > 0) {
        ClearWindow();
    }
    if (OnLoadRecords) {
        // The requested row is published through LoadingIndex() for the load handler. The guard
        // object puts it back to -1 even when the handler throws.
        FLoadingIndex = AIndex;
        struct TLoaded {
            int &Index;
            ~TLoaded() { Index = -1; }
        } loaded{FLoadingIndex};
        try {
            OnLoadRecords(this, FLimit, FOffset);
        } catch (...) {
            // A load that failed part way (a damaged page) keeps the rows it read:
            // those are served, the others raise the load's error.
            if (!(FOffset <= AIndex && AIndex < FOffset + BufferedCount())) {
                throw;
            }
        }
    }
    if (BufferedCount() > 0) {
        // Holds the highest record number reached so far; taking the maximum keeps it from falling
        // when the window moves back.
        FLastRecNo = std::max<std::int64_t>(FLastRecNo, std::int64_t(FOffset) + BufferedCount());
    }
    // The load may have delivered fewer rows than asked for, so the answer depends on what is held
    // now.
    return FOffset <= AIndex && AIndex < FOffset + BufferedCount();
}

// A total the dataset reports as 0 while the window holds the row is a stale
// count, not an empty result: the row is answered from the window and nothing is
// reloaded (reloading from 0 without a limit would pull the whole result into memory).
TDLRecData *TDLBufferedData::GetItems(int AIndex)
{
    if (!EnsureInWindow(AIndex)) {
        return nullptr;
    }
    // The pointer lasts until the window is emptied, so a later request for a row outside the
    // window can end it.
    return BufferedItem(AIndex - FOffset);
}

void TDLBufferedData::SetItems(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    if (!EnsureInWindow(AIndex)) {
        Assertions::Assert(false, QStringLiteral("SetItems: row %1 cannot be loaded").arg(AIndex));
    }
    // Turns the row number into a window position: row 600 at offset 512 is position 88.
    ListSet(AIndex - FOffset, std::move(ABuffer));
}

int TDLBufferedData::Append(std::unique_ptr<TDLRecData> ABuffer)
{
    if (BufferedCount() >= 2 * FLimit) {
        ClearWindow();
    }
    // Ownership moves into the list on the next line, so the raw pointer is taken first to number
    // the row afterwards.
    TDLRecData *buffer = ABuffer.get();
    ListInsert(BufferedCount(), std::move(ABuffer));
    // The row is already counted, which makes the result 1-based: the first row appended at offset
    // 512 gets 513.
    const int position = BufferedCount() + FOffset;
    buffer->SetIndex(position);
    NoteRecordNumber(buffer, position);
    return position;
}

void TDLBufferedData::Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer)
{
    // An insertion shifts the rows after it, so a count of rows still to be read on no longer
    // fits.
    FPendingRows = 0;
    if (BufferedCount() >= 2 * FLimit) {
        ClearWindow();
    }
    // A position inside the window or just after its last row needs no load.
    if (AIndex < FOffset || AIndex > FOffset + BufferedCount()) {
        EnsureInWindow(AIndex);
    }
    // The load cannot hold a row just past the end of the result. Inserting at 100 into a result
    // of 100 rows loads rows 0 to 99, and the position stays 100, after the last one.
    ListInsert(std::clamp(AIndex - FOffset, 0, BufferedCount()), std::move(ABuffer));
    Renumber();
}

void TDLBufferedData::Delete(int AIndex)
{
    FPendingRows = 0;
    // The row must be in the window to be deleted, so this may load a slice first; a row that
    // cannot be loaded raises the index error.
    if (!EnsureInWindow(AIndex)) {
        ListIndexError(AIndex);
    }
    ListDelete(AIndex - FOffset);
    Renumber();
}

// A row's bookmark carries its record number too: rows after an insert or a
// delete are found by their new number.
void TDLBufferedData::Renumber()
{
    for (int i = 0; i < BufferedCount(); ++i) {
        TDLRecData *row = BufferedItem(i);
        row->SetIndex(std::int64_t(FOffset) + i + 1);
        NoteRecordNumber(row, std::int64_t(FOffset) + i + 1);
    }
}

bool TDLBufferedData::AllRecordsLoaded()
{
    // GetCount is the dataset's total here, not the number of rows held, so the two agree when the
    // window covers the whole result.
    return GetCount() == BufferedCount();
}

void TDLBufferedData::Sort(const TField *AField, bool AAscending)
{
    // Sorting a partial window would order one slice among rows that are not sorted.
    Assertions::Assert(AllRecordsLoaded(), QStringLiteral("Sort: not all rows are loaded"));
    TDLListData::Sort(AField, AAscending);
}

void TDLBufferedData::UpdateBufferCount()
{
    const int buffers = Host() ? Host()->StoreBufferCount() : 1;
    // The limit is raised to twice the visible buffers and is not lowered: 300 buffers turn 512
    // into 600, while 100 leave it. Setting the field directly keeps the loaded rows, which
    // SetLimit would drop.
    if (FLimit < 2 * buffers) {
        FLimit = 2 * buffers;
    }
}

// ---------------------------------------------------------------------------
// TDLBufferedReadOnlyData

std::unique_ptr<TDLRecData> TDLBufferedReadOnlyData::CreateRecData(TDLRecDataClass ARecDataClass)
{
    // The factory passed here determines the row's bookmark class. NoteRecordNumber casts to that
    // class without a check, so rows given to this store must come from this method.
    return ARecDataClass(this, &TBufferedReadOnlyBookmarkData::Create);
}

void TDLBufferedReadOnlyData::Delete(int AIndex)
{
    (void)AIndex;
    throw EDatabaseError(QStringLiteral("Dataset is read-only"));
}

void TDLBufferedReadOnlyData::NoteRecordNumber(TDLRecData *ABuffer, std::int64_t ARecNo)
{
    static_cast<TBufferedReadOnlyBookmarkData *>(ABuffer->BookmarkData())->SetRecNo(std::uint32_t(ARecNo));
}

int TDLBufferedReadOnlyData::GetBookmarkIndex(const TBookmark &ABookmark)
{
    if (ABookmark.size() != 4) {
        return -1;
    }
    const std::uint32_t number = ReadUInt32(ABookmark, 0);
    // Record numbers start at 1, so a zero is an error and not a missing row. Bookmark number 5
    // stands for row 4.
    if (number == 0) {
        throw ERangeError();
    }
    return int(number - 1);
}

bool TDLBufferedReadOnlyData::BookmarkValid(const TBookmark &ABookmark)
{
    if (ABookmark.size() != 4) {
        return false;
    }
    const std::uint32_t number = ReadUInt32(ABookmark, 0);
    // Unlike GetBookmarkIndex, this answers false for number 0 instead of throwing.
    return number != 0 && std::int64_t(number) <= DataSetRecordCount();
}

int TDLBufferedReadOnlyData::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    return CompareNumberBookmarks(ABookmark1, ABookmark2);
}

// ---------------------------------------------------------------------------
// TDLBufferedEditableData

std::unique_ptr<TDLRecData> TDLBufferedEditableData::CreateRecData(TDLRecDataClass ARecDataClass)
{
    return ARecDataClass(this, &TBufferedEditableBookmarkData::Create);
}

void TDLBufferedEditableData::NoteRecordNumber(TDLRecData *ABuffer, std::int64_t ARecNo)
{
    static_cast<TBufferedEditableBookmarkData *>(ABuffer->BookmarkData())->SetRecNo(std::uint32_t(ARecNo));
}

QByteArray TDLBufferedEditableData::RowKey(const TDLRecData *ABuffer) const
{
    // The leading magic keeps the key from being empty when no key field contributes;
    // BookmarkValid requires a key length above zero.
    QByteArray key = IntegerToBytes(BookmarkMagic);
    QStringList names;
    SplitIdentifierList(KeyFieldNames(), names, QLatin1Char(';'));
    for (const QString &name : names) {
        const TField *field = DataSet()->FindField(name);
        if (field && GetFieldIndex(field->FieldName()) >= 0 && ABuffer->GetHasData(field)) {
            // The marker byte tells a field with an empty value (1, then nothing) from one without
            // data (0).
            key.append(char(1));
            key.append(ABuffer->GetRawData(field));
        } else {
            key.append(char(0));
        }
    }
    return key;
}

TBookmark TDLBufferedEditableData::MakeBookmark(const TDLRecData *ABuffer, std::uint32_t ARecNo) const
{
    const QByteArray key = RowKey(ABuffer);
    TBookmark bookmark;
    bookmark.reserve(16 + key.size());
    bookmark.append(IntegerToBytes(BookmarkMagic));
    // The stamp lets GetBookmarkIndex see whether RecordUpdated was called since; if not, the
    // record number alone identifies the row.
    bookmark.append(IntegerToBytes(FUpdateCount));
    bookmark.append(IntegerToBytes(ARecNo));
    bookmark.append(IntegerToBytes(std::uint32_t(key.size())));
    bookmark.append(key);
    return bookmark;
}

bool TDLBufferedEditableData::BookmarkValid(const TBookmark &ABookmark)
{
    // Checks the form of the bookmark without looking for its row, so a valid bookmark can still
    // give -1 from GetBookmarkIndex.
    return ABookmark.size() >= 16 && ReadUInt32(ABookmark, 0) == BookmarkMagic &&
           std::int32_t(ReadUInt32(ABookmark, 12)) > 0;
}

bool TDLBufferedEditableData::RowHasKey(int AIndex, const QByteArray &AKey)
{
    if (AIndex < 0) {
        return false;
    }
    const TDLRecData *row = nullptr;
    if (AIndex >= Offset() && AIndex < Offset() + WindowCount()) {
        row = BufferedItem(AIndex - Offset());
    } else {
        // A row outside the window goes through GetItems, which can move the window and load rows.
        row = GetItems(AIndex);
    }
    return row && RowKey(row) == AKey;
}

// Without an edit since the bookmark was made its record number is the row;
// otherwise the row with the same key: the last one found and its neighbours
// first, then the window, then the whole result.
int TDLBufferedEditableData::GetBookmarkIndex(const TBookmark &ABookmark)
{
    const TEditableBookmark bookmark = ParseEditableBookmark(ABookmark);
    int result = -1;
    // With an unchanged update count, record number 12 is row 11 and no row is read. Number 0
    // means none was recorded, so the key search is used.
    if (bookmark.Valid && bookmark.UpdateCount == FUpdateCount && bookmark.RecNo != 0) {
        result = int(bookmark.RecNo - 1);
    } else if (bookmark.Valid) {
        auto inWindow = [this](int AIndex) { return AIndex >= Offset() && AIndex < Offset() + WindowCount(); };
        for (int candidate : {FLastBookmarkIndex, FLastBookmarkIndex + 1, FLastBookmarkIndex - 1}) {
            // Candidates outside the window are skipped, so trying the last hit and its neighbours
            // loads nothing.
            if (FLastBookmarkIndex >= 0 && inWindow(candidate) && RowHasKey(candidate, bookmark.Key)) {
                result = candidate;
                break;
            }
        }
        for (int i = 0; result < 0 && i < WindowCount(); ++i) {
            if (RowHasKey(Offset() + i, bookmark.Key)) {
                result = Offset() + i;
            }
        }
        const int total = DataSetRecordCount();
        // This scan can load the result slice by slice and leaves the window where the search
        // ended.
        for (int i = 0; result < 0 && i < total; ++i) {
            if (RowHasKey(i, bookmark.Key)) {
                result = i;
            }
        }
    }
    // A failed search stores -1, which turns the neighbour test off for the next lookup.
    FLastBookmarkIndex = result;
    return result;
}

int TDLBufferedEditableData::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    if (ABookmark1 == ABookmark2) {
        return 0;
    }
    const TEditableBookmark a = ParseEditableBookmark(ABookmark1);
    const TEditableBookmark b = ParseEditableBookmark(ABookmark2);
    if (!a.Valid) {
        return -1;
    }
    if (!b.Valid) {
        return 1;
    }
    // Record numbers are comparable just within one update count. Otherwise the keys are compared,
    // over the shorter length so that neither is read past its end.
    if (a.UpdateCount == b.UpdateCount) {
        return CompareCardinals(a.RecNo, b.RecNo);
    }
    const qsizetype length = std::min(a.Key.size(), b.Key.size());
    return CompareMemory(a.Key.constData(), b.Key.constData(), std::size_t(length));
}

// ---------------------------------------------------------------------------
// TDLMemDataSetData

std::unique_ptr<TDLRecData> TDLMemDataSetData::CreateRecData(TDLRecDataClass ARecDataClass)
{
    std::unique_ptr<TDLRecData> buffer = ARecDataClass(this, &TMemBookmarkData::Create);
    // Numbering starts at 1, leaving the 0 of a fresh TMemBookmarkData unused. The number is taken
    // at creation, so a buffer that is never added still uses one up.
    static_cast<TMemBookmarkData *>(buffer->BookmarkData())->SetNumber(++FLastBookmark);
    return buffer;
}

int TDLMemDataSetData::GetBookmarkIndex(const TBookmark &ABookmark)
{
    if (ABookmark.size() != 4) {
        return -1;
    }
    const std::uint32_t number = ReadUInt32(ABookmark, 0);
    // Inserts and deletes shift positions but not numbers, so the row is searched for by its
    // number.
    for (int i = 0; i < BufferedCount(); ++i) {
        if (static_cast<TMemBookmarkData *>(BufferedItem(i)->BookmarkData())->Number() == number) {
            return i;
        }
    }
    return -1;
}

bool TDLMemDataSetData::BookmarkValid(const TBookmark &ABookmark)
{
    return ABookmark.size() == 4 && GetBookmarkIndex(ABookmark) >= 0;
}

int TDLMemDataSetData::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    return CompareNumberBookmarks(ABookmark1, ABookmark2);
}

// ---------------------------------------------------------------------------
// Bookmark kinds

std::unique_ptr<TBookmarkData> TBufferedReadOnlyBookmarkData::Create(TDLRecData *ARecData)
{
    return std::make_unique<TBufferedReadOnlyBookmarkData>(ARecData);
}

void TBufferedReadOnlyBookmarkData::UpdateBookmark(std::int64_t ACurrentIndex)
{
    // The index is 0-based and the stored record number 1-based: row 0 gives 1.
    FBookmarkData = std::uint32_t(ACurrentIndex + 1);
}

TBookmark TBufferedReadOnlyBookmarkData::GetBookmark()
{
    return IntegerToBytes(FBookmarkData);
}

void TBufferedReadOnlyBookmarkData::SetBookmark(const TBookmark &ABookmark)
{
    Assertions::Assert(ABookmark.size() == 4, QStringLiteral("A read-only bookmark has 4 bytes"));
    FBookmarkData = ReadUInt32(ABookmark, 0);
}

std::unique_ptr<TBookmarkData> TBufferedEditableBookmarkData::Create(TDLRecData *ARecData)
{
    return std::make_unique<TBufferedEditableBookmarkData>(ARecData);
}

void TBufferedEditableBookmarkData::UpdateBookmark(std::int64_t ACurrentIndex)
{
    FRecNo = std::uint32_t(ACurrentIndex + 1);
}

TBookmark TBufferedEditableBookmarkData::GetBookmark()
{
    const auto *store = static_cast<const TDLBufferedEditableData *>(RecData()->DataSetData());
    // Built from the row's present values on each call, so the key part follows edits to the key
    // fields. The cast holds because TDLBufferedEditableData::CreateRecData supplies this bookmark
    // class.
    const TBookmark bookmark = store->MakeBookmark(RecData(), FRecNo);
    if (bookmark != FBookmarkData) {
        FBookmarkData = bookmark;
    }
    return FBookmarkData;
}

void TBufferedEditableBookmarkData::SetBookmark(const TBookmark &ABookmark)
{
    const TEditableBookmark bookmark = ParseEditableBookmark(ABookmark);
    // Just the record number is kept; the update count and key are made anew by GetBookmark. An
    // unreadable bookmark leaves 0, which GetBookmarkIndex does not take for a row.
    FRecNo = bookmark.Valid ? bookmark.RecNo : 0;
}

std::unique_ptr<TBookmarkData> TMemBookmarkData::Create(TDLRecData *ARecData)
{
    return std::make_unique<TMemBookmarkData>(ARecData);
}

void TMemBookmarkData::UpdateBookmark(std::int64_t ACurrentIndex)
{
    TDLDataSetData *store = RecData()->DataSetData();
    // Copies the number of the row at that index, since the position itself is no bookmark here.
    // An index outside the list leaves the present number as it was.
    if (ACurrentIndex >= 0 && ACurrentIndex < store->GetCount()) {
        FBookmarkData = static_cast<TMemBookmarkData *>(store->GetItems(int(ACurrentIndex))->BookmarkData())->Number();
    }
}

TBookmark TMemBookmarkData::GetBookmark()
{
    return IntegerToBytes(FBookmarkData);
}

void TMemBookmarkData::SetBookmark(const TBookmark &ABookmark)
{
    Assertions::Assert(ABookmark.size() == 4, QStringLiteral("An in-memory bookmark has 4 bytes"));
    FBookmarkData = ReadUInt32(ABookmark, 0);
}
