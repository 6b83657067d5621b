// SPDX-License-Identifier: GPL-3.0-or-later
// Row stores of the in-house datasets. A dataset asks its store for row n, the
// number of rows, to append, insert and delete rows and to translate bookmarks;
// the store decides how rows are held and what a bookmark is: a list of all rows,
// a window over a large query result that asks its dataset to load the slice it
// needs, or the in-memory dataset's list whose bookmarks stay with their rows.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/FieldTypes.h"
#include "dataset/Korrin.Data.RecData.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using TFieldTypes = std::bitset<FieldTypes::FieldTypeCount>;
TFieldTypes MakeFieldTypes(std::initializer_list<TFieldType> ATypes);

// What a store asks of its dataset beyond TDataSet. The in-house dataset
// implements it; a dataset that does not gets the defaults noted.
class IDLDataSetDataHost {
public:
    virtual ~IDLDataSetDataHost() = default;
    // The number of rows of the whole result (default: the dataset's RecordCount).
    virtual int StoreRecordCount() = 0;
    // The ";"-separated names of the fields that identify a row (default: none).
    virtual QString StoreKeyFieldNames() = 0;
    // How many record buffers the dataset shows at once (default: 1).
    virtual int StoreBufferCount() = 0;
    // Whether the store may move its window to load other rows now: not while a load
    // of the dataset appends rows to it (a row asked for from the events it lets through).
    virtual bool StoreCanLoad() { return true; }
};

// The abstract store. Owned by its dataset while the dataset is open; used on the
// dataset's thread.
class TDLDataSetData {
public:
    explicit TDLDataSetData(TDataSet *ADataSet);
    virtual ~TDLDataSetData();
    TDLDataSetData(const TDLDataSetData &) = delete;
    TDLDataSetData &operator=(const TDLDataSetData &) = delete;

    TDataSet *DataSet() const { return FDataSet; }
    // The field's slot in the buffers of this store, by exact name; -1 when missing.
    int GetFieldIndex(const QString &AFieldName) const { return FFields.value(AFieldName, -1); }
    int FieldCount() const { return FFieldCount; }
    // Slot of the record-number field; -1 when the dataset has none.
    int RecNoSlot() const { return FRecNoSlot; }
    // Whether the slot holds an ftBlob or ftGraphic field.
    bool IsBlobSlot(int ASlot) const;
    // The field's slot; -1 when missing. A field of the dataset the store was made
    // for is found by its position, any other by its name.
    int SlotOfField(const TField *AField) const;
    // How large a row's block of values starts: large enough for the rows made so far.
    qsizetype RowBlockHint() const { return FRowBlockHint; }
    void RaiseRowBlockHint(qsizetype ASize) const;
    // The thread the store belongs to (the one that created it).
    QThread *OwnerThread() const { return FOwnerThread; }

    virtual TDLRecData *GetItems(int AIndex) = 0;
    // Whether GetItems(AIndex) answers from memory, loading nothing.
    virtual bool IsLoaded(int AIndex) const
    {
        (void)AIndex;
        return true;
    }
    virtual void SetItems(int AIndex, std::unique_ptr<TDLRecData> ABuffer) = 0;
    virtual int GetCount() = 0;
    virtual void UpdateBufferCount() {}
    virtual void Clear() = 0;
    virtual std::unique_ptr<TDLRecData> CreateRecData(TDLRecDataClass ARecDataClass) = 0;
    // The row a bookmark stands for; -1 when none.
    virtual int GetBookmarkIndex(const TBookmark &ABookmark) = 0;
    virtual void Delete(int AIndex) = 0;
    // Deletes ACount rows from AIndex on (by default one at a time).
    virtual void DeleteRange(int AIndex, int ACount);
    // Appends a row; the new row's 1-based position, -1 when the store takes none.
    virtual int Append(std::unique_ptr<TDLRecData> ABuffer);
    virtual void Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer);
    virtual bool Sortable() = 0;
    virtual bool AllRecordsLoaded() = 0;
    virtual int GetBookmarkSize() const = 0;
    virtual bool BookmarkValid(const TBookmark &ABookmark) = 0;
    virtual int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) = 0;
    virtual void RecordUpdated() {}
    virtual TFieldTypes SupportedTypes() const { return BaseSupportedTypes(); }
    TFieldType DataTypeToSupportedDataType(TFieldType AType) const
    {
        return MapToSupportedDataType(SupportedTypes(), AType);
    }
    // Whether the blob cache may drop the blob bytes of ABuffer: only rows this
    // store holds, never a working buffer. Called on the store's thread.
    virtual bool AllowBlobDiscard(const TDLRecData *ABuffer) const;

    static TFieldTypes BaseSupportedTypes();
    // AType when supported; otherwise its nearest supported type.
    static TFieldType MapToSupportedDataType(const TFieldTypes &ASupported, TFieldType AType);

protected:
    IDLDataSetDataHost *Host() const { return FHost; }
    int DataSetRecordCount() const;
    QString KeyFieldNames() const;
    // Whether ABuffer is one of the rows this store holds.
    virtual bool HoldsRow(const TDLRecData *ABuffer) const = 0;

private:
    TDataSet *FDataSet;
    IDLDataSetDataHost *FHost;
    QHash<QString, int> FFields;
    // The fields by slot, and their names then, to tell a field that took the place of one.
    std::vector<const TField *> FSlotFields;
    QStringList FSlotNames;
    mutable qsizetype FRowBlockHint = 0;
    int FFieldCount = 0;
    int FRecNoSlot = -1;
    std::vector<bool> FBlobSlots;
    QThread *FOwnerThread;
};

// All rows in one owning list.
class TDLListData : public TDLDataSetData {
public:
    using TDLDataSetData::TDLDataSetData;
    ~TDLListData() override;

    TDLRecData *GetItems(int AIndex) override;
    void SetItems(int AIndex, std::unique_ptr<TDLRecData> ABuffer) override;
    int GetCount() override { return int(FList.size()); }
    void Clear() override;
    void Delete(int AIndex) override;
    int Append(std::unique_ptr<TDLRecData> ABuffer) override;
    void Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer) override;
    bool Sortable() override { return false; }
    virtual void Sort(const TField *AField, bool AAscending);
    const TField *SortField() const { return FSortField; }
    bool Ascending() const { return FAscending; }

protected:
    bool HoldsRow(const TDLRecData *ABuffer) const override;
    int BufferedCount() const { return int(FList.size()); }
    TDLRecData *BufferedItem(int AIndex) const { return FList[std::size_t(AIndex)].get(); }
    void ListDelete(int AIndex);
    void ListDeleteRange(int AIndex, int ACount);
    void ListInsert(int AIndex, std::unique_ptr<TDLRecData> ABuffer);
    void ListSet(int AIndex, std::unique_ptr<TDLRecData> ABuffer);

private:
    std::vector<std::unique_ptr<TDLRecData>> FList;
    const TField *FSortField = nullptr;
    bool FAscending = true;
};

// The window size a new windowed store starts with (512).
int DefaultBufferedLimit();
void SetDefaultBufferedLimit(int AValue);

using TLoadRecordsEvent =
    std::function<void(class TDLBufferedData *ASender, std::int64_t ALimit, std::int64_t AOffset)>;

// A window of at most twice Limit rows over a larger result; see EnsureInWindow
// for how the window moves. Its count is the dataset's count of the whole result.
class TDLBufferedData : public TDLListData {
public:
    explicit TDLBufferedData(TDataSet *ADataSet);

    TDLRecData *GetItems(int AIndex) override;
    bool IsLoaded(int AIndex) const override { return FOffset <= AIndex && AIndex < FOffset + BufferedCount(); }
    void SetItems(int AIndex, std::unique_ptr<TDLRecData> ABuffer) override;
    int GetCount() override { return DataSetRecordCount(); }
    int Append(std::unique_ptr<TDLRecData> ABuffer) override;
    void Insert(int AIndex, std::unique_ptr<TDLRecData> ABuffer) override;
    void Delete(int AIndex) override;
    bool AllRecordsLoaded() override;
    bool Sortable() override { return AllRecordsLoaded(); }
    void Sort(const TField *AField, bool AAscending) override;
    void UpdateBufferCount() override;
    TFieldTypes SupportedTypes() const override { return BufferedSupportedTypes(); }
    static TFieldTypes BufferedSupportedTypes();

    int Limit() const { return FLimit; }
    void SetLimit(int AValue);
    int Offset() const { return FOffset; }
    void SetOffset(int AValue);
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool AValue) { FSmartBuffering = AValue; }
    std::int64_t LastRecNo() const { return FLastRecNo; }
    void SetLastRecNo(std::int64_t AValue) { FLastRecNo = AValue; }
    // Rows held now (GetCount is the whole result's).
    int WindowCount() const { return BufferedCount(); }
    // During OnLoadRecords from a row request: the row (0-based) asked for; else -1.
    int LoadingIndex() const { return FLoadingIndex; }
    TLoadRecordsEvent OnLoadRecords;
    // Rows right after the window's that its load left to be read on (OnReadOn appends
    // them); any other change of the window forgets them.
    int PendingRows() const { return FPendingRows; }
    void SetPendingRows(int AValue) { FPendingRows = std::max(AValue, 0); }
    // Has OnReadOn append the pending rows; a failure leaves them to the next load.
    void ReadPendingRows();
    std::function<void(TDLBufferedData *ASender, int ARows)> OnReadOn;
    void Clear() override;

protected:
    // Moves the window so that it holds AIndex, loading rows; false when it cannot.
    bool EnsureInWindow(int AIndex);
    void Renumber();
    void ClearWindow() { TDLBufferedData::Clear(); }
    // The 1-based record number a new row gets; stores keep it in the row's bookmark.
    virtual void NoteRecordNumber(TDLRecData *ABuffer, std::int64_t ARecNo) { (void)ABuffer, (void)ARecNo; }

private:
    int FOffset = 0;
    int FLimit;
    bool FSmartBuffering = false;
    int FBackSteps = 0;
    int FLoadingIndex = -1;
    int FPendingRows = 0;
    std::int64_t FLastRecNo = 0;
};

class TDLBufferedReadOnlyData : public TDLBufferedData {
public:
    using TDLBufferedData::TDLBufferedData;

    std::unique_ptr<TDLRecData> CreateRecData(TDLRecDataClass ARecDataClass) override;
    void Delete(int AIndex) override;
    int GetBookmarkSize() const override { return 4; }
    int GetBookmarkIndex(const TBookmark &ABookmark) override;
    bool BookmarkValid(const TBookmark &ABookmark) override;
    int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) override;

protected:
    void NoteRecordNumber(TDLRecData *ABuffer, std::int64_t ARecNo) override;
};

class TDLBufferedEditableData : public TDLBufferedData {
public:
    static constexpr std::uint32_t BookmarkMagic = 138257638; // 0x083DA4E6

    using TDLBufferedData::TDLBufferedData;

    std::unique_ptr<TDLRecData> CreateRecData(TDLRecDataClass ARecDataClass) override;
    void RecordUpdated() override { ++FUpdateCount; }
    std::uint32_t UpdateCount() const { return FUpdateCount; }
    int GetBookmarkSize() const override { return 4; }
    int GetBookmarkIndex(const TBookmark &ABookmark) override;
    bool BookmarkValid(const TBookmark &ABookmark) override;
    int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) override;
    // The key part of a bookmark for ABuffer's current values.
    QByteArray RowKey(const TDLRecData *ABuffer) const;
    // The full bookmark of a row with record number ARecNo.
    TBookmark MakeBookmark(const TDLRecData *ABuffer, std::uint32_t ARecNo) const;

protected:
    void NoteRecordNumber(TDLRecData *ABuffer, std::int64_t ARecNo) override;

private:
    bool RowHasKey(int AIndex, const QByteArray &AKey);

    std::uint32_t FUpdateCount = 0;
    int FLastBookmarkIndex = -1;
};

// The in-memory dataset's store: every buffer gets a number when it is created,
// and that number is the row's bookmark for its whole life.
class TDLMemDataSetData : public TDLListData {
public:
    using TDLListData::TDLListData;

    std::unique_ptr<TDLRecData> CreateRecData(TDLRecDataClass ARecDataClass) override;
    int GetBookmarkIndex(const TBookmark &ABookmark) override;
    int GetBookmarkSize() const override { return 4; }
    bool BookmarkValid(const TBookmark &ABookmark) override;
    int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) override;
    bool AllRecordsLoaded() override { return true; }
    void DeleteRange(int AIndex, int ACount) override { ListDeleteRange(AIndex, ACount); }

private:
    std::uint32_t FLastBookmark = 0;
};

// Bookmark kinds of the stores.
class TBufferedBookmarkData : public TBookmarkData {
public:
    using TBookmarkData::TBookmarkData;
    int GetBookmarkSize() const override { return 4; }
};

class TBufferedReadOnlyBookmarkData : public TBufferedBookmarkData {
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    static std::unique_ptr<TBookmarkData> Create(TDLRecData *ARecData);

    std::uint32_t RecNo() const { return FBookmarkData; }
    void SetRecNo(std::uint32_t AValue) { FBookmarkData = AValue; }
    void UpdateBookmark(std::int64_t ACurrentIndex) override;
    TBookmark GetBookmark() override;
    void SetBookmark(const TBookmark &ABookmark) override;

private:
    std::uint32_t FBookmarkData = 1;
};

class TBufferedEditableBookmarkData : public TBufferedBookmarkData {
public:
    using TBufferedBookmarkData::TBufferedBookmarkData;
    static std::unique_ptr<TBookmarkData> Create(TDLRecData *ARecData);

    std::uint32_t RecNo() const { return FRecNo; }
    void SetRecNo(std::uint32_t AValue) { FRecNo = AValue; }
    void UpdateBookmark(std::int64_t ACurrentIndex) override;
    TBookmark GetBookmark() override;
    void SetBookmark(const TBookmark &ABookmark) override;

private:
    std::uint32_t FRecNo = 0;
    TBookmark FBookmarkData;
};

class TMemBookmarkData : public TBookmarkData {
public:
    using TBookmarkData::TBookmarkData;
    static std::unique_ptr<TBookmarkData> Create(TDLRecData *ARecData);

    std::uint32_t Number() const { return FBookmarkData; }
    void SetNumber(std::uint32_t AValue) { FBookmarkData = AValue; }
    void UpdateBookmark(std::int64_t ACurrentIndex) override;
    TBookmark GetBookmark() override;
    void SetBookmark(const TBookmark &ABookmark) override;
    int GetBookmarkSize() const override { return 4; }

private:
    std::uint32_t FBookmarkData = 0;
};
