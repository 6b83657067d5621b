// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.RecData.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSetData.h"

#include <QIODevice>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Liveness marks, the same pair the program's model objects use.
constexpr std::uint64_t LiveMarker = 4718203956ULL;
constexpr std::uint64_t DestroyedMarker = 9036614275ULL;

[[noreturn]] void UnsupportedType(const TField *AField)
{
    throw EAssertionFailed(QStringLiteral("Unsupported field type %1 of field %2")
                               .arg(FieldTypes::FieldTypeName(AField->DataType()), AField->FieldName()));
}

// A short read and a failed one (-1) both differ from ASize and throw; a size of zero does not
// touch the stream.
void ReadExactly(QIODevice &AStream, char *AData, qint64 ASize)
{
    if (ASize > 0 && AStream.read(AData, ASize) != ASize) {
        throw ECustomException(QStringLiteral("Stream read error"));
    }
}

} // namespace

// Compares without regard to case for the letters a to z only; any other character must be
// identical.
bool RecNoFields::IsRecNoFieldName(const QString &AName)
{
    const QStringView recNo(RecNoFieldName);
    if (AName.size() != recNo.size()) {
        return false;
    }
    for (qsizetype i = 0; i < AName.size(); ++i) {
        char16_t a = AName[i].unicode();
        char16_t b = recNo[i].unicode();
        if (a >= u'a' && a <= u'z') {
            a = char16_t(a - 32);
        }
        if (b >= u'a' && b <= u'z') {
            b = char16_t(b - 32);
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

// A null field is not a record number field, so callers may ask before they check the pointer.
bool IsRecNoField(const TField *AField)
{
    return AField && RecNoFields::IsRecNoFieldName(AField->FieldName());
}

// ---------------------------------------------------------------------------
// TDLRecData

TDLRecData::TDLRecData(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass)
    : FSignature(LiveMarker), FDataSetData(AStore)
{
    Assertions::Assert(AStore != nullptr, QStringLiteral("TDLRecData: no row store"));
    Assertions::Assert(ABookmarkClass != nullptr, QStringLiteral("TDLRecData: no bookmark class"));
    // The slot count is fixed when the row is built; SlotOf and the loops over the slots use this
    // number as their bound.
    FSlotCount = AStore->FieldCount();
    FSlots = std::make_unique<TSlot[]>(std::size_t(FSlotCount));
    // Init calls CheckValid, which passes because the initializer list has already set the
    // signature.
    Init();
    // Comes last because the bookmark class receives this row, whose slots are ready by now.
    FBookmarkData = ABookmarkClass(this);
}

TDLRecData::~TDLRecData()
{
    // The cache holds plain pointers to rows, so a row has to leave it before its memory goes. The
    // flag spares rows that are not listed the lock and the search.
    if (FInBlobCache) {
        BlobCache().Remove(this);
    }
    FSignature = DestroyedMarker;
}

std::unique_ptr<TDLRecData> TDLRecData::Create(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass)
{
    return std::make_unique<TDLRecData>(AStore, ABookmarkClass);
}

// A zero signature gives error 224, the destroyed mark 223 and any other foreign value 225.
void TDLRecData::CheckValid() const
{
    if (FSignature == LiveMarker) {
        return;
    }
    if (FSignature == DestroyedMarker) {
        throw ECustomException(QStringLiteral("Error 223. Accessing destroyed object."));
    }
    if (FSignature != 0) {
        throw ECustomException(QStringLiteral("Error 225. Accessing uninitialized object."));
    }
    throw ECustomException(QStringLiteral("Error 224. Accessing uninitialized object."));
}

// Turns a field into a slot index for the accessors. It throws for a null field and for a slot
// outside the range this row was built with, so the result can index FSlots directly.
int TDLRecData::SlotOf(const TField *AField) const
{
    CheckValid();
    Assertions::Assert(AField != nullptr, QStringLiteral("TDLRecData: no field"));
    const int slot = FDataSetData->SlotOfField(AField);
    if (slot < 0 || slot >= FSlotCount) {
        throw ERangeError();
    }
    return slot;
}

bool TDLRecData::IsBlobSlot(int ASlot) const
{
    return FDataSetData->IsBlobSlot(ASlot);
}

// Stores a value in one of three ways: empty, in an array of its own when large or a blob, or
// packed into the row's block. AShared, when given, is an array with the same bytes, which the
// slot can take over without copying. Flags are left to the caller.
void TDLRecData::StoreBytes(int ASlot, const char *AData, qsizetype ASize, const QByteArray *AShared)
{
    QByteArray &bytes = Bytes(ASlot);
    if (ASize <= 0) {
        // Copying the given array keeps the difference between a null and an empty one.
        bytes = AShared ? *AShared : QByteArray();
        return;
    }
    // A blob stays out of the block so that DiscardBlobs can release its bytes without waiting for
    // the row's other values.
    if (ASize > MaxBlockValue || IsBlobSlot(ASlot)) {
        bytes = AShared ? *AShared : QByteArray(AData, ASize);
        return;
    }
    // Each value starts on an 8-byte boundary and ends with a zero, as a byte array's does.
    qsizetype start = (FBlockUsed + 7) & ~qsizetype(7);
    if (FBlock.isNull() || start + ASize + 1 > FBlock.capacity()) {
        // The old block lives on as long as a value still points into it.
        FDataSetData->RaiseRowBlockHint(FBlockUsed + ASize + 8);
        QByteArray block;
        // The raised hint lets later blocks hold a whole row; its extra 8 bytes cover up to 7 of
        // alignment and the closing zero. The maximum makes sure that this value fits in any case.
        block.reserve(std::max(FDataSetData->RowBlockHint(), ASize + 1));
        FBlock = std::move(block);
        start = 0;
    }
    // constData does not detach. With data(), a block that stored values already refer to would be
    // copied first, and the new value would land in the copy.
    char *base = const_cast<char *>(FBlock.constData());
    std::memcpy(base + start, AData, std::size_t(ASize));
    base[start + ASize] = '\0';
    // A 4-byte value at 0 leaves 5 used, so the next one starts at 8. Overwriting a slot appends
    // again; the space of the old value is not reused before Init.
    FBlockUsed = start + ASize + 1;
    QByteArray::DataPointer &block = FBlock.data_ptr();
    // The pointer built below takes over a reference without counting it. Without this step the
    // block would be released while values still point into it.
    block.d_ptr()->ref();
    bytes = QByteArray(QByteArray::DataPointer(block.d_ptr(), base + start, ASize));
}

// Keeps the record number column in step with the row's index. It writes to the slot directly
// because SetData ignores that column, and it does not mark the slot as modified.
void TDLRecData::SetIndex(std::int64_t AValue)
{
    FIndex = AValue;
    // Negative when the store has no record number column.
    const int slot = FDataSetData->RecNoSlot();
    if (slot >= 0) {
        const qint64 value = qToLittleEndian<qint64>(AValue);
        StoreBytes(slot, reinterpret_cast<const char *>(&value), sizeof value, nullptr);
        Flags(slot) |= HasDataFlag | FullDataFlag;
    }
}

void TDLRecData::Init()
{
    CheckValid();
    for (int i = 0; i < FSlotCount; ++i) {
        // Clearing the slots drops their references to the block, which has to happen before the
        // test for sharing below.
        FSlots[std::size_t(i)] = TSlot();
    }
    // With no value of it left anywhere, the block is filled again from its start.
    if (FBlock.data_ptr().isShared()) {
        // Someone outside, such as a row filled by Assign, still holds a value in this block.
        // Filling it again would change that value, so the row lets go of it and starts a new one
        // later.
        FBlock = QByteArray();
    }
    FBlockUsed = 0;
}

bool TDLRecData::GetHasData(const TField *AField) const
{
    // The record number counts as present whatever its flag says.
    return IsRecNoField(AField) || (Flags(SlotOf(AField)) & HasDataFlag) != 0;
}

void TDLRecData::SetHasData(const TField *AField, bool AValue)
{
    std::uint8_t &flags = Flags(SlotOf(AField));
    flags = AValue ? (flags | HasDataFlag) : (flags & ~HasDataFlag);
}

bool TDLRecData::GetFullData(const TField *AField) const
{
    return (Flags(SlotOf(AField)) & FullDataFlag) != 0;
}

void TDLRecData::SetFullData(const TField *AField, bool AValue)
{
    std::uint8_t &flags = Flags(SlotOf(AField));
    flags = AValue ? (flags | FullDataFlag) : (flags & ~FullDataFlag);
}

bool TDLRecData::GetModified(const TField *AField) const
{
    return (Flags(SlotOf(AField)) & ModifiedFlag) != 0;
}

void TDLRecData::SetModified(const TField *AField, bool AValue)
{
    // The record number is not user data, so it is not marked as changed here.
    if (IsRecNoField(AField)) {
        return;
    }
    std::uint8_t &flags = Flags(SlotOf(AField));
    flags = AValue ? (flags | ModifiedFlag) : (flags & ~ModifiedFlag);
}

void TDLRecData::ClearModifiedFlag()
{
    CheckValid();
    for (int i = 0; i < FSlotCount; ++i) {
        Flags(i) &= ~ModifiedFlag;
    }
}

std::uint8_t TDLRecData::GetFlags(const TField *AField) const
{
    return Flags(SlotOf(AField));
}

// Returns the slot's own array, so the reference shows the next write to that slot. Take a copy to
// keep the value.
const QByteArray &TDLRecData::GetRawData(const TField *AField) const
{
    return Bytes(SlotOf(AField));
}

// Sets the bytes and the full-data flag only; whether the field has a value and counts as modified
// is up to the caller. Large and blob values share ABytes instead of being copied.
void TDLRecData::SetRawData(const TField *AField, const QByteArray &ABytes)
{
    const int slot = SlotOf(AField);
    StoreBytes(slot, ABytes.constData(), ABytes.size(), &ABytes);
    Flags(slot) |= FullDataFlag;
    // Registered after storing, because Add measures the row's blobs as they are now.
    if (IsBlobSlot(slot) && !ABytes.isEmpty()) {
        BlobCache().Add(this);
    }
}

void TDLRecData::LoadAt(int ASlot, const char *AData, qsizetype ASize, std::uint8_t AFlags)
{
    if (ASlot < 0 || ASlot >= FSlotCount) {
        throw ERangeError();
    }
    if (ASize > 0) {
        StoreBytes(ASlot, AData, ASize, nullptr);
        if (IsBlobSlot(ASlot)) {
            BlobCache().Add(this);
        }
    } else {
        // Keeps a null pointer apart from an empty value: null gives a null array, any other
        // pointer an empty one.
        Bytes(ASlot) = QByteArray(AData, 0);
    }
    std::uint8_t &flags = Flags(ASlot);
    // The modified mark survives a load. From AFlags only the has-data and full-data bits are
    // taken.
    flags = std::uint8_t((flags & ModifiedFlag) | (AFlags & (HasDataFlag | FullDataFlag)));
}

// As LoadAt, but a large or blob value shares the caller's array instead of being copied.
void TDLRecData::LoadSharedAt(int ASlot, const QByteArray &AData, std::uint8_t AFlags)
{
    if (ASlot < 0 || ASlot >= FSlotCount) {
        throw ERangeError();
    }
    StoreBytes(ASlot, AData.constData(), AData.size(), &AData);
    if (AData.size() > 0 && IsBlobSlot(ASlot)) {
        BlobCache().Add(this);
    }
    std::uint8_t &flags = Flags(ASlot);
    flags = std::uint8_t((flags & ModifiedFlag) | (AFlags & (HasDataFlag | FullDataFlag)));
}

void TDLRecData::SetData(const TField *AField, const void *AData, int ASize)
{
    if (IsRecNoField(AField)) {
        return;
    }
    const int slot = SlotOf(AField);
    // A null pointer stores an empty value whatever ASize says.
    StoreBytes(slot, static_cast<const char *>(AData), AData ? ASize : 0, nullptr);
    Flags(slot) |= FullDataFlag;
    if (IsBlobSlot(slot) && AData && ASize > 0) {
        BlobCache().Add(this);
    }
}

// Drops the bytes but leaves the has-data flag: the field still counts as having a value, only its
// bytes are not held here.
void TDLRecData::DiscardData(const TField *AField)
{
    const int slot = SlotOf(AField);
    Bytes(slot) = QByteArray();
    Flags(slot) &= ~FullDataFlag;
}

QString TDLRecData::GetAsString(const TField *AField) const
{
    return BytesToText(GetRawData(AField));
}

void TDLRecData::SetAsString(const TField *AField, const QString &AValue)
{
    if (!IsRecNoField(AField)) {
        SetRawData(AField, TextToBytesRaw(AValue));
    }
}

bool TDLRecData::GetAsBoolean(const TField *AField) const
{
    return BytesToByte(GetRawData(AField)) != 0;
}

void TDLRecData::SetAsBoolean(const TField *AField, bool AValue)
{
    if (!IsRecNoField(AField)) {
        SetRawData(AField, ByteToBytes(AValue ? 1 : 0));
    }
}

QByteArray TDLRecData::GetBlobData(const TField *AField)
{
    return GetRawData(AField);
}

void TDLRecData::SetBlobData(const TField *AField, const QByteArray &ABytes)
{
    if (!IsRecNoField(AField)) {
        SetRawData(AField, ABytes);
    }
}

QByteArray TDLRecData::GetNativeData(const TField *AField)
{
    return GetRawData(AField);
}

// Unlike SetBlobData it also marks the field as modified. The has-data flag stays as it was.
void TDLRecData::SetNativeData(const TField *AField, const QByteArray &ABytes)
{
    if (IsRecNoField(AField)) {
        return;
    }
    SetRawData(AField, ABytes);
    SetModified(AField, true);
}

// Returns whether the field has a value. An empty buffer asks only that question and receives no
// bytes.
bool TDLRecData::GetField(const TField *AField, TValueBuffer &ABuffer)
{
    const int slot = SlotOf(AField);
    const bool hasData = IsRecNoField(AField) || (Flags(slot) & HasDataFlag) != 0;
    if (!hasData || ABuffer.isEmpty()) {
        return hasData;
    }
    const QByteArray &bytes = Bytes(slot);
    auto copy = [&ABuffer](const QByteArray &ASource, qsizetype ALength) {
        // Limited by the type's size, the stored bytes and the buffer. When fewer bytes are
        // stored, the rest of the buffer keeps its content.
        std::memcpy(ABuffer.data(), ASource.constData(),
                    std::size_t(std::min({ALength, ASource.size(), ABuffer.size()})));
    };
    switch (AField->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo: {
        // Zero-terminated and whole: the buffer grows past the declared length.
        const qsizetype length = bytes.size();
        if (ABuffer.size() < length + 1) {
            ABuffer.resize(length + 1);
        }
        copy(bytes, length);
        ABuffer[length] = '\0';
        break;
    }
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo: {
        const auto *source = reinterpret_cast<const char16_t *>(bytes.constData());
        qsizetype length = 0;
        // Text ends at the first zero character or at the end of the data; an odd last byte is
        // ignored.
        while (length < bytes.size() / 2 && source[length] != 0) {
            ++length;
        }
        // Two bytes per character and two for the terminator: three characters need 8 bytes.
        if (ABuffer.size() < length * 2 + 2) {
            ABuffer.resize(length * 2 + 2);
        }
        std::memcpy(ABuffer.data(), source, std::size_t(length * 2));
        ABuffer[length * 2] = '\0';
        ABuffer[length * 2 + 1] = '\0';
        break;
    }
    case TFieldType::ftInteger:
        copy(bytes, 4);
        break;
    case TFieldType::ftBoolean:
        copy(bytes, 1);
        break;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
        copy(bytes, 8);
        break;
    case TFieldType::ftGuid:
        copy(bytes, 16);
        break;
    default:
        UnsupportedType(AField);
    }
    return true;
}

void TDLRecData::SetField(const TField *AField, const TValueBuffer *ABuffer)
{
    if (IsRecNoField(AField)) {
        return;
    }
    // A null buffer means the field becomes null, while an empty buffer still counts as a value.
    SetHasData(AField, ABuffer != nullptr);
    // Marked before the bytes are stored. Storing a blob can start a trim of the blob cache, which
    // spares rows with a modified blob.
    SetModified(AField, true);
    if (!ABuffer) {
        SetRawData(AField, QByteArray());
        return;
    }
    const char *data = ABuffer->constData();
    const qsizetype size = ABuffer->size();
    // Stores at most the type's size, and fewer bytes when the buffer is shorter.
    auto fixed = [&](qsizetype ALength) { SetData(AField, data, int(std::min(ALength, size))); };
    switch (AField->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
        // Stops at the first zero or at the end of the buffer, so the terminator is not stored and
        // a missing one does no harm.
        SetData(AField, data, int(qstrnlen(data, std::size_t(size))));
        break;
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo: {
        const auto *chars = reinterpret_cast<const char16_t *>(data);
        qsizetype length = 0;
        while (length < size / 2 && chars[length] != 0) {
            ++length;
        }
        SetData(AField, data, int(length * 2));
        break;
    }
    case TFieldType::ftInteger:
        fixed(4);
        break;
    case TFieldType::ftBoolean: {
        // Any nonzero first byte is stored as 1, and an empty buffer as 0.
        const char value = size > 0 && data[0] != 0 ? 1 : 0;
        SetData(AField, &value, 1);
        break;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftLargeint:
        fixed(8);
        break;
    case TFieldType::ftGuid:
        fixed(16);
        break;
    default:
        UnsupportedType(AField);
    }
}

int TDLRecData::CompareTo(const TDLRecData *AOther, const TField *AField) const
{
    Assertions::Assert(AOther != nullptr && AField != nullptr,
                       QStringLiteral("TDLRecData.CompareTo: nothing to compare"));
    const bool hasA = GetHasData(AField);
    const bool hasB = AOther->GetHasData(AField);
    // When either row lacks a value, only the presence is compared and the stored bytes are not
    // read.
    if (!hasA || !hasB) {
        return CompareBooleans(hasA, hasB);
    }
    const QByteArray &a = GetRawData(AField);
    const QByteArray &b = AOther->GetRawData(AField);
    switch (AField->DataType()) {
    case TFieldType::ftInteger:
        return CompareIntegers(BytesToInt32(a), BytesToInt32(b));
    case TFieldType::ftBoolean:
        return CompareBooleans(BytesToByte(a) != 0, BytesToByte(b) != 0);
    case TFieldType::ftFloat:
        return CompareDoubles(BytesToDouble(a), BytesToDouble(b));
    case TFieldType::ftCurrency:
        return CompareCurrency(BytesToCurrency(a), BytesToCurrency(b));
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        return CompareDateTimes(BytesToDateTime(a), BytesToDateTime(b));
    case TFieldType::ftLargeint:
        return CompareInt64(BytesToInt64(a), BytesToInt64(b));
    default:
        // Text compares by its bytes too: UTF-16 in little-endian order, not alphabetically.
        return CompareBytes(a, b);
    }
}

// Copies by slot position, so it suits rows with the same field layout; CopyFrom matches by name.
// Slots beyond the shorter row stay untouched.
void TDLRecData::Assign(const TDLRecData *ASource)
{
    CheckValid();
    ASource->CheckValid();
    const int count = std::min(FSlotCount, ASource->FSlotCount);
    for (int i = 0; i < count; ++i) {
        // Each copied slot counts as modified, even if the source's was not.
        Flags(i) = ASource->Flags(i) | ModifiedFlag;
        // Shares the source's bytes instead of copying them. A packed value keeps the source's
        // block alive, which is why Init tests for sharing.
        Bytes(i) = ASource->Bytes(i);
        FSlots[std::size_t(i)].Tag = ASource->FSlots[std::size_t(i)].Tag;
    }
}

void TDLRecData::CopyFieldFlags(const TDLRecData *ASource, const TField *AField, const TField *ASourceField)
{
    const int slot = SlotOf(AField);
    // Flags go first, so that the modified mark already protects a blob when SetRawData starts a
    // trim.
    Flags(slot) = ASource->GetFlags(ASourceField) | ModifiedFlag;
    SetRawData(AField, ASource->GetRawData(ASourceField));
}

// Copies the fields whose names exist on both sides, whatever their order. Without a source, or
// with its dataset missing or closed, the row silently stays as it is.
void TDLRecData::CopyFrom(const TDLRecData *ASource)
{
    CheckValid();
    TDLDataSetData *sourceStore = ASource ? ASource->FDataSetData : nullptr;
    if (!sourceStore || !sourceStore->DataSet() || !sourceStore->DataSet()->Active()) {
        return;
    }
    TDataSet *target = FDataSetData->DataSet();
    const TFields &sourceFields = sourceStore->DataSet()->Fields();
    for (int i = 0; i < sourceFields.Count(); ++i) {
        const TField *sourceField = sourceFields[i];
        const TField *field = target->FindField(sourceField->FieldName());
        // A dataset can have fields that its store holds no data for, so both stores are asked as
        // well.
        if (field && FDataSetData->GetFieldIndex(field->FieldName()) >= 0 &&
            sourceStore->GetFieldIndex(sourceField->FieldName()) >= 0) {
            CopyFieldFlags(ASource, field, sourceField);
        }
    }
}

void TDLRecData::UpdateBookmark(std::int64_t ACurrentIndex)
{
    FBookmarkData->UpdateBookmark(ACurrentIndex);
}

// Each slot becomes one flag byte, a 4-byte little-endian length and the bytes, so a 4-byte
// integer takes 9. No names or slot count are written: reading needs a row with the same slots in
// the same order.
void TDLRecData::SaveToStream(QIODevice &AStream) const
{
    CheckValid();
    for (int i = 0; i < FSlotCount; ++i) {
        char header[5];
        header[0] = char(Flags(i));
        qToLittleEndian<quint32>(quint32(Bytes(i).size()), header + 1);
        AStream.write(header, sizeof header);
        AStream.write(Bytes(i));
    }
}

void TDLRecData::LoadFromStream(QIODevice &AStream)
{
    CheckValid();
    for (int i = 0; i < FSlotCount; ++i) {
        char header[5];
        ReadExactly(AStream, header, sizeof header);
        // All flags return as saved, the modified mark included.
        Flags(i) = std::uint8_t(header[0]);
        const quint32 count = qFromLittleEndian<quint32>(header + 1);
        QByteArray bytes;
        if (count > 0) {
            // A damaged count must not allocate gigabytes before the read fails.
            if (!AStream.isSequential() && qint64(count) > AStream.bytesAvailable()) {
                throw ECustomException(QStringLiteral("Stream read error"));
            }
            bytes.resize(qsizetype(count));
            ReadExactly(AStream, bytes.data(), count);
        }
        StoreBytes(i, bytes.constData(), bytes.size(), &bytes);
    }
}

// Counts blob slots only; this is the size the cache sets against its limit.
std::int64_t TDLRecData::TotalBlobSize() const
{
    std::int64_t total = 0;
    for (int i = 0; i < FSlotCount; ++i) {
        if (IsBlobSlot(i)) {
            total += Bytes(i).size();
        }
    }
    return total;
}

// Clears the full-data flag but not has-data, so a dropped blob remains distinguishable from a
// null one.
void TDLRecData::DiscardBlobs()
{
    for (int i = 0; i < FSlotCount; ++i) {
        if (IsBlobSlot(i)) {
            Bytes(i) = QByteArray();
            Flags(i) &= ~FullDataFlag;
        }
    }
}

// A changed blob may exist nowhere else, so the cache asks this before it drops a row's bytes.
bool TDLRecData::HasModifiedBlob() const
{
    for (int i = 0; i < FSlotCount; ++i) {
        if (IsBlobSlot(i) && (Flags(i) & ModifiedFlag)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// TBlobCache

TBlobCache &BlobCache()
{
    // One cache serves the rows of all stores and threads. It is created on first use, which the
    // language makes safe between threads.
    static TBlobCache cache;
    return cache;
}

void TBlobCache::Add(TDLRecData *ABuffer)
{
    // The size is read here, on the buffer's own thread, never by a trim on another one.
    const std::int64_t size = ABuffer->TotalBlobSize();
    {
        QMutexLocker locker(&FLock);
        if (!FEnabled) {
            return;
        }
        // The row's own flag saves searching the list for a row that is not in it.
        auto it = ABuffer->FInBlobCache
                      ? std::find_if(FEntries.begin(), FEntries.end(),
                                     [ABuffer](const TEntry &AEntry) { return AEntry.Buffer == ABuffer; })
                      : FEntries.end();
        if (it == FEntries.end()) {
            // New rows go to the back, so the list runs from oldest to newest. A row already
            // listed keeps its place when its size changes. The thread is noted because only that
            // thread may trim the row.
            FEntries.push_back({ABuffer, size, QThread::currentThread()});
            ABuffer->FInBlobCache = true;
            FModified = true;
        } else {
            // Only growth can push the total over the limit, so a smaller size does not call for a
            // trim.
            FModified = FModified || size > it->Size;
            it->Size = size;
        }
    }
    // Runs after the block above has released the lock, because DiscardOldBlobs takes the same one
    // and would otherwise wait for itself.
    DiscardOldBlobs();
}

void TBlobCache::Remove(TDLRecData *ABuffer)
{
    QMutexLocker locker(&FLock);
    ABuffer->FInBlobCache = false;
    FEntries.erase(std::remove_if(FEntries.begin(), FEntries.end(),
                                  [ABuffer](const TEntry &AEntry) { return AEntry.Buffer == ABuffer; }),
                   FEntries.end());
}

void TBlobCache::DiscardOldBlobs()
{
    QMutexLocker locker(&FLock);
    // Nothing was added and nothing grew since the last pass, so the walk over the list is saved.
    if (!FModified) {
        return;
    }
    QThread *const thread = QThread::currentThread();
    std::int64_t total = 0;
    // From the newest to the oldest: once the running total passes the limit,
    // every older buffer that may be trimmed loses its blob bytes.
    for (auto it = FEntries.rbegin(); it != FEntries.rend();) {
        // With a limit of 100 and sizes 60, 50, 40 from old to new, the total runs 40, 90, 150,
        // and only the oldest row is trimmed. Rows that may not be trimmed count as well.
        total += it->Size;
        // The thread is compared before the buffer is touched: a row's slots have no lock, and
        // another thread may be using them.
        const bool trim = total > FLimit && it->Thread == thread && !it->Buffer->HasModifiedBlob() &&
                          it->Buffer->DataSetData()->AllowBlobDiscard(it->Buffer);
        if (trim) {
            it->Buffer->DiscardBlobs();
            it->Buffer->FInBlobCache = false;
            // erase needs a forward iterator, and std::next(it).base() points to the same entry as
            // it. Wrapping the result again continues with the next older entry.
            it = std::reverse_iterator(FEntries.erase(std::next(it).base()));
        } else {
            ++it;
        }
    }
    FModified = false;
}

// Compares addresses only and does not look into the buffer.
bool TBlobCache::Contains(const TDLRecData *ABuffer) const
{
    QMutexLocker locker(&FLock);
    return std::any_of(FEntries.begin(), FEntries.end(),
                       [ABuffer](const TEntry &AEntry) { return AEntry.Buffer == ABuffer; });
}

int TBlobCache::Count() const
{
    QMutexLocker locker(&FLock);
    return int(FEntries.size());
}

std::int64_t TBlobCache::Limit() const
{
    QMutexLocker locker(&FLock);
    return FLimit;
}

// Does not trim by itself; a lower limit takes effect at the next trim after a row was added or
// grew.
void TBlobCache::SetLimit(std::int64_t AValue)
{
    QMutexLocker locker(&FLock);
    FLimit = AValue;
}

bool TBlobCache::Enabled() const
{
    QMutexLocker locker(&FLock);
    return FEnabled;
}

// Switching off only keeps Add from listing rows and trimming; rows already listed stay until they
// are removed.
void TBlobCache::SetEnabled(bool AValue)
{
    QMutexLocker locker(&FLock);
    FEnabled = AValue;
}
