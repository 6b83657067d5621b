// SPDX-License-Identifier: GPL-3.0-or-later
// The record buffer of the in-house datasets: one row as one byte array per
// field plus one flag byte per field (has data, full data, modified), with the
// bookmark the row's store gives it. Keeping values as bytes lets one class
// serve every field type and lets blob bytes be dropped and fetched again; the
// process-wide blob cache bounds the memory the blobs of all buffers take.
//
// A row's small values sit side by side in one block of the row (sized from
// the rows its store made before), each field's byte array a shared view into
// it: filling a row costs one allocation for its values, not one per value, and
// a copy of a value taken out of the row keeps the block alive, so it never
// dangles. Blobs and long values keep byte arrays of their own.
#pragma once

#include "dataset/DataSet.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <cstdint>
#include <memory>
#include <vector>

class QIODevice;
class TBookmarkData;
class TDLDataSetData;
class TDLRecData;
class TField;

// Name and label of the hidden record-number field.
inline constexpr char16_t RecNoFieldName[] = u"{57B7525E-9944-428E-A7B5-2C932F2035E7}";
inline constexpr char16_t RecNoFieldLabel[] = u"RecNo";
// A non-null field whose name is the record-number field's, ignoring ASCII case.
bool IsRecNoField(const TField *AField);
namespace RecNoFields {
bool IsRecNoFieldName(const QString &AName);
} // namespace RecNoFields

// The creators that stand for classes: a store creates its buffers and their
// bookmark data through them.
using TBookmarkDataClass = std::unique_ptr<TBookmarkData> (*)(TDLRecData *ARecData);
using TDLRecDataClass = std::unique_ptr<TDLRecData> (*)(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass);

// The bookmark a buffer carries; the stores supply the kinds. Owned by its buffer.
class TBookmarkData {
public:
    explicit TBookmarkData(TDLRecData *ARecData) : FRecData(ARecData) {}
    virtual ~TBookmarkData() = default;

    TDLRecData *RecData() const { return FRecData; }
    virtual void UpdateBookmark(std::int64_t ACurrentIndex) { (void)ACurrentIndex; }
    virtual TBookmark GetBookmark() = 0;
    virtual void SetBookmark(const TBookmark &ABookmark) = 0;
    virtual int GetBookmarkSize() const = 0;

private:
    TDLRecData *FRecData;
};

// One row. Created by its store (CreateRecData), owned by the store's list or by
// the dataset as a working buffer; used on the dataset's thread.
class TDLRecData : public TRecordBuffer {
public:
    // Bits of a field's flag byte.
    static constexpr std::uint8_t HasDataFlag = 1;
    static constexpr std::uint8_t FullDataFlag = 2;
    static constexpr std::uint8_t ModifiedFlag = 4;

    TDLRecData(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass);
    ~TDLRecData() override;
    TDLRecData(const TDLRecData &) = delete;
    TDLRecData &operator=(const TDLRecData &) = delete;

    static std::unique_ptr<TDLRecData> Create(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass);

    TDLDataSetData *DataSetData() const { return FDataSetData; }
    TBookmarkData *BookmarkData() const { return FBookmarkData.get(); }
    TBookmarkFlag BookmarkFlag() const { return FBookmarkFlag; }
    void SetBookmarkFlag(TBookmarkFlag AValue) { FBookmarkFlag = AValue; }
    std::int64_t Index() const { return FIndex; }
    virtual void SetIndex(std::int64_t AValue);
    int FieldCount() const { return FSlotCount; }

    virtual void Init();
    bool GetHasData(const TField *AField) const;
    void SetHasData(const TField *AField, bool AValue);
    bool GetFullData(const TField *AField) const;
    void SetFullData(const TField *AField, bool AValue);
    bool GetModified(const TField *AField) const;
    void SetModified(const TField *AField, bool AValue);
    void ClearModifiedFlag();
    std::uint8_t GetFlags(const TField *AField) const;

    const QByteArray &GetRawData(const TField *AField) const;
    // By a slot looked up once (DataSetData()->SlotOfField), for readers of many
    // rows of one store; ASlot must lie below FieldCount.
    bool HasDataAt(int ASlot) const { return (Flags(ASlot) & HasDataFlag) != 0; }
    bool FullDataAt(int ASlot) const { return (Flags(ASlot) & FullDataFlag) != 0; }
    const QByteArray &RawDataAt(int ASlot) const { return Bytes(ASlot); }
    void SetRawData(const TField *AField, const QByteArray &ABytes);
    // For a loader that looked the slot up once: the value, copied from AData
    // (empty but not null when AData is given), and exactly AFlags of the has-data
    // and full-data flags; the modified flag stays.
    void LoadAt(int ASlot, const char *AData, qsizetype ASize, std::uint8_t AFlags);
    // The same with the value's own array, taken as it is: a large value read
    // straight into it is not copied again.
    void LoadSharedAt(int ASlot, const QByteArray &AData, std::uint8_t AFlags);
    void SetData(const TField *AField, const void *AData, int ASize);
    void DiscardData(const TField *AField);
    // The text fields read and write these; a descendant that keeps other forms converts.
    virtual QString GetAsString(const TField *AField) const;
    virtual void SetAsString(const TField *AField, const QString &AValue);
    bool GetAsBoolean(const TField *AField) const;
    void SetAsBoolean(const TField *AField, bool AValue);
    virtual QByteArray GetBlobData(const TField *AField);
    virtual void SetBlobData(const TField *AField, const QByteArray &ABytes);
    // The stored form a descendant keeps (the SQLite form adds the storage class).
    virtual QByteArray GetNativeData(const TField *AField);
    virtual void SetNativeData(const TField *AField, const QByteArray &ABytes);

    // The value in the field-buffer form of TField; false without data.
    virtual bool GetField(const TField *AField, TValueBuffer &ABuffer);
    // nullptr makes the value null; in every case the field counts as modified.
    virtual void SetField(const TField *AField, const TValueBuffer *ABuffer);
    // Orders two rows by one field; a null sorts before any value.
    int CompareTo(const TDLRecData *AOther, const TField *AField) const;

    // Takes every flag (marked modified) and shares every value of ASource.
    virtual void Assign(const TDLRecData *ASource);
    virtual void CopyFieldFlags(const TDLRecData *ASource, const TField *AField, const TField *ASourceField);
    // Copies the fields both datasets have under the same name.
    virtual void CopyFrom(const TDLRecData *ASource);
    virtual void UpdateBookmark(std::int64_t ACurrentIndex);

    void SaveToStream(QIODevice &AStream) const;
    void LoadFromStream(QIODevice &AStream);

    std::int64_t TotalBlobSize() const;
    void DiscardBlobs();
    // Whether a blob value of this buffer was changed and not stored yet.
    bool HasModifiedBlob() const;

protected:
    // Throws for a destroyed or never constructed buffer ("Error 223" ...).
    void CheckValid() const;
    // The field's slot; a field the store does not know is a range error.
    int SlotOf(const TField *AField) const;
    bool IsBlobSlot(int ASlot) const;
    // A byte per value kept for a descendant beside the flags: 0 after Init,
    // copied by Assign. ASlot must lie below FieldCount.
    std::uint8_t SlotTag(int ASlot) const { return FSlots[std::size_t(ASlot)].Tag; }
    void SetSlotTag(int ASlot, std::uint8_t AValue) { FSlots[std::size_t(ASlot)].Tag = AValue; }

private:
    friend class TBlobCache;

    struct TSlot {
        QByteArray Bytes;
        std::uint8_t Flags = 0;
        std::uint8_t Tag = 0;
    };

    // Values up to this size are copied into the row's block; longer ones keep their own array.
    static constexpr qsizetype MaxBlockValue = 256;

    QByteArray &Bytes(int ASlot) { return FSlots[std::size_t(ASlot)].Bytes; }
    const QByteArray &Bytes(int ASlot) const { return FSlots[std::size_t(ASlot)].Bytes; }
    std::uint8_t &Flags(int ASlot) { return FSlots[std::size_t(ASlot)].Flags; }
    std::uint8_t Flags(int ASlot) const { return FSlots[std::size_t(ASlot)].Flags; }
    // Makes the slot's value ASize bytes at AData: a view into the row's block for
    // a short value, else AShared itself when given, else a copy of its own.
    void StoreBytes(int ASlot, const char *AData, qsizetype ASize, const QByteArray *AShared);

    std::uint64_t FSignature;
    TDLDataSetData *FDataSetData;
    TBookmarkFlag FBookmarkFlag = TBookmarkFlag::bfCurrent;
    int FSlotCount = 0;
    std::unique_ptr<TSlot[]> FSlots;
    // The block the short values live in, and how much of it is taken.
    QByteArray FBlock;
    qsizetype FBlockUsed = 0;
    std::unique_ptr<TBookmarkData> FBookmarkData;
    std::int64_t FIndex = 0;
    // Whether the blob cache lists this buffer; only the buffer's own thread changes it.
    bool FInBlobCache = false;
};

// Bounds the bytes of blob values held by all buffers of the process. A buffer
// that gains blob bytes joins it; when the newest buffers together hold more than
// the limit, the older ones lose their blob bytes (kept flagged as present, so
// the dataset fetches them again when needed).
//
// Trimming never touches a buffer of another thread (buffers are not locked;
// only their own thread may change them), a buffer with a changed blob value,
// nor one its store does not give up (TDLDataSetData::AllowBlobDiscard: working
// buffers being edited or inserted are never given up). Every access holds the
// cache's lock.
class TBlobCache {
public:
    static constexpr std::int64_t DefaultLimit = 134217728;

    TBlobCache() = default;
    TBlobCache(const TBlobCache &) = delete;
    TBlobCache &operator=(const TBlobCache &) = delete;

    // Registers ABuffer (or refreshes its size) and trims.
    void Add(TDLRecData *ABuffer);
    void Remove(TDLRecData *ABuffer);
    void DiscardOldBlobs();
    bool Contains(const TDLRecData *ABuffer) const;
    int Count() const;
    std::int64_t Limit() const;
    void SetLimit(std::int64_t AValue);
    bool Enabled() const;
    void SetEnabled(bool AValue);

private:
    struct TEntry {
        TDLRecData *Buffer;
        std::int64_t Size;
        QThread *Thread;
    };

    mutable QMutex FLock;
    std::vector<TEntry> FEntries; // oldest first
    bool FModified = false;
    std::int64_t FLimit = DefaultLimit;
    bool FEnabled = true;
};

// The process-wide cache.
TBlobCache &BlobCache();
