// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.DataSetData.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Guid.h"
#include "system/Korrin.System.Rtti.h"
#include "system/NumberFormat.h"
#include "system/Utf8Bytes.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <cmath>
#include <cstring>

using namespace SQLiteStorageClass;

namespace {

// Downcasts a source row for Assign and CopyFieldFlags. A null pointer fails the cast just as a
// row of another class does, so both end in EInvalidCast and the reference returned is always
// usable.
const TDLSQLiteRecData &SQLiteRow(const TDLRecData *ASource)
{
    const auto *row = dynamic_cast<const TDLSQLiteRecData *>(ASource);
    if (!row) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    return *row;
}

bool IsMemoType(TFieldType AType)
{
    return AType == TFieldType::ftMemo || AType == TFieldType::ftFmtMemo || AType == TFieldType::ftWideMemo;
}

// Nearest integer, a half to the even neighbour; 0 for NaN and for values outside
// the 64-bit range, whose upper end 2^63 itself is outside.
std::int64_t RoundToInt64(double AValue)
{
    // 2^63 is exact as a double while INT64_MAX is not, so the upper bound is tested with a strict
    // less-than against 2^63. The lower bound -2^63 is itself a valid result.
    constexpr double TwoTo63 = 9223372036854775808.0;
    const double rounded = std::nearbyint(AValue);
    // The condition is written as a negated range test because every comparison with NaN is false:
    // NaN lands here with the out-of-range values and never reaches the cast, which would be
    // undefined for it.
    if (!(rounded >= -TwoTo63 && rounded < TwoTo63)) {
        return 0;
    }
    return std::int64_t(rounded);
}

// A text GUID with or without braces; the zero GUID for anything else.
TGUID TextToGuid(const QString &AText, bool *AValid = nullptr)
{
    TGUID guid;
    // The parser is given the braced form, so a bare 36-character GUID gets its braces here. Text
    // of any other length goes through unchanged and must already carry them.
    const QString braced = AText.size() == 36 ? QLatin1Char('{') + AText + QLatin1Char('}') : AText;
    const bool valid = !AText.isEmpty() && Guid::TryStringToGuid(braced, guid);
    if (AValid) {
        *AValid = valid;
    }
    // The parser may have touched guid before failing, so a fresh zero GUID is returned on
    // failure. A caller that must tell bad text from a real zero GUID passes AValid.
    return valid ? guid : TGUID();
}

// Grows a buffer that is too small but never shrinks one: bytes past ASize keep their old content,
// so callers must read by the field's fixed size and not by the buffer's length.
void WriteFixed(TValueBuffer &ABuffer, const void *AData, qsizetype ASize)
{
    if (ABuffer.size() < ASize) {
        ABuffer.resize(ASize);
    }
    std::memcpy(ABuffer.data(), AData, std::size_t(ASize));
}

// Reads a fixed-size value without relying on the buffer's alignment or length. A buffer shorter
// than T fills only the leading bytes and the rest stay zero; an empty one gives zero.
template <typename T> T ReadFixed(const TValueBuffer &ABuffer)
{
    T value{};
    std::memcpy(&value, ABuffer.constData(), std::min(sizeof value, std::size_t(ABuffer.size())));
    return value;
}

} // namespace

// Fallback class for bytes that arrive without a class of their own, as in SetNativeData,
// SetBlobData and the default branch of SetField. StoreValue does not use it: there the variant's
// own type decides, so a GUID field can hold text although this answers blob.
int StorageClassForFieldType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftBoolean:
    case TFieldType::ftLargeint:
        return scInteger;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        return scFloat;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftGuid:
        return scBlob;
    default:
        return scText;
    }
}

TDLSQLiteRecData::TDLSQLiteRecData(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass)
    : TDLRecData(AStore, ABookmarkClass)
{
}

// Hands the row out as its base type. SQLiteRow later needs the dynamic type to be
// TDLSQLiteRecData, or Assign and CopyFieldFlags throw when given it as their source.
std::unique_ptr<TDLRecData> TDLSQLiteRecData::Create(TDLDataSetData *AStore, TBookmarkDataClass ABookmarkClass)
{
    return std::make_unique<TDLSQLiteRecData>(AStore, ABookmarkClass);
}

int TDLSQLiteRecData::GetStorageClass(const TField *AField) const
{
    // The class lives in a per-slot tag, and a tag of zero means none has been set. It is reported
    // as scNull, so callers need not treat an untouched slot separately.
    const std::uint8_t storageClass = SlotTag(SlotOf(AField));
    return storageClass ? storageClass : scNull;
}

void TDLSQLiteRecData::SetStorageClass(const TField *AField, int AValue)
{
    SetSlotTag(SlotOf(AField), std::uint8_t(AValue));
}

void TDLSQLiteRecData::SetIndex(std::int64_t AValue)
{
    // The record number is written by the base class, which knows nothing of storage classes. Its
    // slot is therefore tagged as integer here, or readers that switch on the class would take the
    // number for null. A slot index outside the row's fields means there is nothing to tag.
    TDLRecData::SetIndex(AValue);
    const int slot = DataSetData()->RecNoSlot();
    if (slot >= 0 && slot < FieldCount()) {
        SetSlotTag(slot, scInteger);
    }
}

void TDLSQLiteRecData::Assign(const TDLRecData *ASource)
{
    // The cast comes before the base copy so that a source of the wrong class throws while this
    // row is still unchanged.
    const TDLSQLiteRecData &source = SQLiteRow(ASource);
    TDLRecData::Assign(ASource);
    FEncoding = source.FEncoding;
}

void TDLSQLiteRecData::CopyFieldFlags(const TDLRecData *ASource, const TField *AField, const TField *ASourceField)
{
    const TDLSQLiteRecData &source = SQLiteRow(ASource);
    TDLRecData::CopyFieldFlags(ASource, AField, ASourceField);
    // The two fields may sit in different slots or belong to different datasets: the class is read
    // through ASourceField and written through AField. It has to travel with the value, because
    // the same raw bytes decode differently under another class.
    SetStorageClass(AField, source.GetStorageClass(ASourceField));
}

Variant TDLSQLiteRecData::GetActualValue(const TField *AField) const
{
    return ActualValueAt(SlotOf(AField));
}

// Decodes by the class the value was stored with, not by the field's declared type. A Boolean
// column that holds the text 'abc' gives back the string 'abc', where GetField would give False.
Variant TDLSQLiteRecData::ActualValueAt(int ASlot) const
{
    const QByteArray &raw = RawDataAt(ASlot);
    switch (StorageClassAt(ASlot)) {
    case scInteger:
        return Variant(BytesToInt64(raw));
    case scFloat:
        return Variant(BytesToDouble(raw));
    case scText:
        return Variant(BytesToText(raw));
    case scBlob:
        return Variant(raw);
    default:
        return Variant::Null();
    }
}

// Text form of whatever is stored, again without regard to the declared type: the integer 42 gives
// "42", and null gives an empty string, so a caller that must tell null from empty text has to
// check separately.
QString TDLSQLiteRecData::StoredTextAt(int ASlot) const
{
    const QByteArray &raw = RawDataAt(ASlot);
    switch (StorageClassAt(ASlot)) {
    case scInteger:
        return QString::number(BytesToInt64(raw));
    case scFloat:
        return NumberFormat::FloatToStr(BytesToDouble(raw));
    case scText:
    case scBlob:
        return BytesToText(raw);
    default:
        return QString();
    }
}

// Integer view of any class, shared by the ftLargeint and ftInteger branches of GetField. It does
// not throw for unfit values: the float 2.5 rounds to 2, while text that does not parse, such as
// 'abc', and null both give 0. IsSuspicious is what tells such a 0 from a stored one.
std::int64_t TDLSQLiteRecData::StoredInt64(const TField *AField) const
{
    const QByteArray &raw = GetRawData(AField);
    switch (GetStorageClass(AField)) {
    case scInteger:
    case scBlob:
        return BytesToInt64(raw);
    case scFloat:
        return RoundToInt64(BytesToDouble(raw));
    case scText: {
        std::int64_t value = 0;
        return NumberFormat::TryStrToInt64(BytesToText(raw), value) ? value : 0;
    }
    default:
        return 0;
    }
}

// Converts the stored value into the buffer layout of the field's declared type. The result says
// whether the field has data. Two switches are at work: the outer one picks the layout to write,
// the inner ones pick how to decode the raw bytes, so each pairing of declared type and storage
// class has a defined outcome.
bool TDLSQLiteRecData::GetField(const TField *AField, TValueBuffer &ABuffer)
{
    const bool hasData = GetHasData(AField);
    // An empty buffer asks only whether the field is null. The test comes before the type switch,
    // so even memo fields, which throw further down, can be asked.
    if (!hasData || ABuffer.isEmpty()) {
        return hasData;
    }
    const int storageClass = GetStorageClass(AField);
    const QByteArray &raw = GetRawData(AField);
    const TFieldType type = AField->DataType();
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: {
        // The whole text: a declared length is no limit SQLite keeps, so the buffer grows.
        const QByteArray text = Utf8Bytes::Encode(StoredText(AField));
        if (ABuffer.size() < text.size() + 1) {
            ABuffer.resize(text.size() + 1);
        }
        std::memcpy(ABuffer.data(), text.constData(), std::size_t(text.size()));
        ABuffer[text.size()] = '\0';
        break;
    }
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar: {
        const QString text = StoredText(AField);
        // Sizes are in bytes: each UTF-16 unit takes two, plus two for the terminator. "abc" needs
        // 3 * 2 + 2 = 8 bytes.
        if (ABuffer.size() < text.size() * 2 + 2) {
            ABuffer.resize(text.size() * 2 + 2);
        }
        std::memcpy(ABuffer.data(), text.utf16(), std::size_t(text.size() * 2));
        ABuffer[text.size() * 2] = '\0';
        ABuffer[text.size() * 2 + 1] = '\0';
        break;
    }
    case TFieldType::ftBoolean: {
        bool value = false;
        switch (storageClass) {
        case scInteger:
        case scBlob:
            value = BytesToInt64(raw) != 0;
            break;
        case scFloat:
            // Rounding comes first, so a fraction near zero counts as False: 0.4 and 0.5 both
            // round to 0, while 0.6 rounds to 1 and reads as True.
            value = std::nearbyint(BytesToDouble(raw)) != 0;
            break;
        case scText:
            if (!TryTextToBoolean(BytesToText(raw), value)) {
                value = false;
            }
            break;
        default:
            break;
        }
        // The buffer form of a Boolean is a 16-bit word, not one byte; SetField reads the same two
        // bytes back and takes any nonzero word as True.
        const quint16 word = qToLittleEndian<quint16>(value ? 1 : 0);
        WriteFixed(ABuffer, &word, 2);
        break;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency: {
        double value = 0;
        switch (storageClass) {
        case scInteger:
            value = double(BytesToInt64(raw));
            break;
        case scFloat:
        case scBlob:
            value = BytesToDouble(raw);
            break;
        case scText:
            // A failed parse may leave anything in value, so it is set back to 0.
            if (!NumberFormat::TryStrToFloat(BytesToText(raw), value)) {
                value = 0;
            }
            break;
        default:
            break;
        }
        if (type == TFieldType::ftCurrency) {
            // Currency crosses the buffer as a 64-bit integer scaled by 10000, which keeps four
            // decimals: 12.5 is written as 125000. SetField divides by the same factor, so the two
            // must change together.
            const std::int64_t scaled = RoundToInt64(value * 10000.0);
            WriteFixed(ABuffer, &scaled, 8);
        } else {
            WriteFixed(ABuffer, &value, 8);
        }
        break;
    }
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: {
        // A bare number does not say which date form it is in. The storage settings decide, and
        // SetField writes with the same settings, so changing them while rows are loaded changes
        // how numeric dates already held are read.
        const TNumTimeType form = SQLiteStorageSettings()->NumTimeType;
        TDateTime value = 0;
        try {
            switch (storageClass) {
            case scInteger:
                value = Int64ToDateTime(form, BytesToInt64(raw));
                break;
            case scFloat:
                value = NumericToDateTime(form, BytesToDouble(raw));
                break;
            case scText:
            case scBlob:
                value = TextToDateTime(BytesToText(raw), form);
                break;
            default:
                break;
            }
        } catch (const std::exception &) {
            // A value that cannot be converted shows as date 0 instead of raising an error, so one
            // bad cell does not stop the whole row from being read.
            value = 0;
        }
        WriteFixed(ABuffer, &value, 8);
        break;
    }
    case TFieldType::ftLargeint: {
        const std::int64_t value = StoredInt64(AField);
        WriteFixed(ABuffer, &value, 8);
        break;
    }
    case TFieldType::ftInteger: {
        // A stored value past 32 bits is refused, never cut to its low half.
        const std::int64_t stored = StoredInt64(AField);
        // The full 64-bit value is checked before the cast: 2147483647 passes, 2147483648 raises
        // the error with the field's name and range.
        if (stored < INT32_MIN || stored > INT32_MAX) {
            DataSetErrors::DatabaseError(
                QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                    .arg(stored)
                    .arg(AField->DisplayName())
                    .arg(INT32_MIN)
                    .arg(INT32_MAX));
        }
        const auto value = std::int32_t(stored);
        WriteFixed(ABuffer, &value, 4);
        break;
    }
    case TFieldType::ftGuid: {
        TGUID guid;
        if (storageClass == scText) {
            guid = TextToGuid(BytesToText(raw));
        } else if (storageClass == scBlob) {
            guid = BytesToGUID(raw);
        }
        // The buffer is replaced, not filled, so its earlier size does not matter. GUID fields
        // travel as zero-terminated text, the form SetField parses. Integer and float values leave
        // guid as it was declared, since only text and blob are decoded.
        ABuffer = Guid::GuidToString(guid).toLatin1();
        ABuffer.append('\0');
        break;
    }
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftWideMemo:
        // Reached only for a memo that has data and a caller that passed a real buffer; null memos
        // have already returned False above.
        throw EDatabaseError(QStringLiteral("Field %1 is a %2: blob data is not kept in the record buffer and cannot "
                                            "be read through GetFieldData. Read it with CreateBlobStream.")
                                 .arg(AField->FieldName(), QString::fromLatin1(AField->metaObject()->className())));
    default:
        return TDLRecData::GetField(AField, ABuffer);
    }
    return true;
}

// Common end point for the typed branches of SetField and for SetAsString. It keeps four things in
// step for a slot: the modified flag, the has-data flag, the raw bytes and the storage class. The
// variant's type alone picks the class; the field's declared type is not consulted.
void TDLSQLiteRecData::StoreValue(const TField *AField, const Variant &AValue)
{
    // The record number is kept up by SetIndex and is not a stored column, so writes to it are
    // dropped without an error.
    if (IsRecNoField(AField)) {
        return;
    }
    // Set before the null test so that clearing a field also counts as a change.
    SetModified(AField, true);
    if (AValue.IsNoValue()) {
        SetHasData(AField, false);
        SetRawData(AField, QByteArray());
        SetStorageClass(AField, scNull);
        return;
    }
    SetHasData(AField, true);
    switch (AValue.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        SetRawData(AField, Int64ToBytes(AValue.AsInt64()));
        SetStorageClass(AField, scInteger);
        break;
    case TVarType::vtDouble:
        SetRawData(AField, DoubleToBytes(AValue.AsDouble()));
        SetStorageClass(AField, scFloat);
        break;
    case TVarType::vtBytes:
        SetRawData(AField, AValue.AsBytes());
        SetStorageClass(AField, scBlob);
        break;
    default:
        SetRawData(AField, TextToBytesRaw(AValue.AsString()));
        SetStorageClass(AField, scText);
        break;
    }
}

// The reverse of GetField: reads the buffer in the declared type's layout, turns it into a variant
// and lets StoreValue choose the class. A null ABuffer pointer sets the field to null, which
// differs from an empty buffer, whose fixed-size values read as 0.
void TDLSQLiteRecData::SetField(const TField *AField, const TValueBuffer *ABuffer)
{
    if (IsRecNoField(AField)) {
        return;
    }
    if (!ABuffer) {
        SetHasData(AField, false);
        SetModified(AField, true);
        SetRawData(AField, QByteArray());
        SetStorageClass(AField, scNull);
        return;
    }
    const TFieldType type = AField->DataType();
    switch (type) {
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        // The Unix milli- and microsecond forms keep the fraction of the second.
        StoreValue(AField, DateTimeToStoredValue(ReadFixed<double>(*ABuffer), type, *SQLiteStorageSettings()));
        return;
    case TFieldType::ftGuid: {
        // The length stops at the first zero byte or at the end of the buffer, so a buffer without
        // a terminator is not read past its end.
        const QString text = QString::fromLatin1(ABuffer->constData(), qstrnlen(ABuffer->constData(), ABuffer->size()));
        TGUID guid;
        // Parsing is finished before anything is stored, so invalid text throws and leaves the
        // field's old value, flags and class as they were.
        if (!Guid::TryStringToGuid(text, guid)) {
            throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
        }
        StoreValue(AField, GuidToStoredValue(guid, SQLiteStorageSettings()->GuidType));
        return;
    }
    case TFieldType::ftBoolean:
        StoreValue(AField, Variant(std::int64_t(ReadFixed<quint16>(*ABuffer) != 0 ? 1 : 0)));
        return;
    case TFieldType::ftLargeint:
        StoreValue(AField, Variant(ReadFixed<std::int64_t>(*ABuffer)));
        return;
    case TFieldType::ftInteger:
        // A 32-bit value is stored as SQLite's integer, never as its 4 raw bytes.
        StoreValue(AField, Variant(std::int64_t(ReadFixed<std::int32_t>(*ABuffer))));
        return;
    case TFieldType::ftFloat:
        StoreValue(AField, Variant(ReadFixed<double>(*ABuffer)));
        return;
    case TFieldType::ftCurrency:
        StoreValue(AField, Variant(double(ReadFixed<std::int64_t>(*ABuffer)) / 10000.0));
        return;
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
        StoreValue(AField,
                   Variant(Utf8Bytes::Decode(ABuffer->constData(), qstrnlen(ABuffer->constData(), ABuffer->size()))));
        return;
    case TFieldType::ftWideString:
    case TFieldType::ftFixedWideChar: {
        const auto *chars = reinterpret_cast<const char16_t *>(ABuffer->constData());
        qsizetype length = 0;
        // Counts UTF-16 units, not bytes. Halving the size drops an odd trailing byte: a 7-byte
        // buffer is searched for at most 3 units.
        while (length < ABuffer->size() / 2 && chars[length] != 0) {
            ++length;
        }
        StoreValue(AField, Variant(Utf16Text(chars, length)));
        return;
    }
    default:
        // The remaining types are handed to the base class as raw bytes, with no variant whose
        // type could name the class, so the declared type supplies it.
        SetStorageClass(AField, StorageClassForFieldType(type));
        TDLRecData::SetField(AField, ABuffer);
        return;
    }
}

// For memos, returns bytes in the encoding the stream expects, whatever class is stored. The
// integer 42 in a memo comes out as the text "42": two bytes in UTF-8, four for a wide memo. Other
// field types get the base class's bytes untouched.
QByteArray TDLSQLiteRecData::GetBlobData(const TField *AField)
{
    const TFieldType type = AField->DataType();
    if (!IsMemoType(type)) {
        return TDLRecData::GetBlobData(AField);
    }
    // The buffer keeps text as UTF-16; a memo stream reads UTF-8, a wide memo UTF-16.
    const bool wide = type == TFieldType::ftWideMemo;
    const QByteArray &raw = TDLRecData::GetBlobData(AField);
    switch (GetStorageClass(AField)) {
    case scInteger:
    case scFloat: {
        const QString text = StoredText(AField);
        return wide ? TextToBytesRaw(text) : Utf8Bytes::Encode(text);
    }
    case scText:
        return wide ? raw : Utf8Bytes::Encode(BytesToText(raw));
    // A blob in a memo column has no known encoding, so its bytes go out as they are.
    case scBlob:
        return raw;
    default:
        return QByteArray();
    }
}

// Mirrors GetBlobData: memo bytes arrive as UTF-8 and are turned into the buffer's UTF-16, while
// wide memo bytes are already in that form and pass through with other blobs.
void TDLSQLiteRecData::SetBlobData(const TField *AField, const QByteArray &ABytes)
{
    const TFieldType type = AField->DataType();
    if (type == TFieldType::ftMemo || type == TFieldType::ftFmtMemo) {
        TDLRecData::SetBlobData(AField, TextToBytesRaw(Utf8Bytes::Decode(ABytes)));
    } else {
        TDLRecData::SetBlobData(AField, ABytes);
    }
    // The record number's slot must keep the integer tag SetIndex gave it.
    if (!IsRecNoField(AField)) {
        SetStorageClass(AField, StorageClassForFieldType(type));
    }
}

// Gives the value's bytes in the database's encoding. Only text is converted, and only when
// FEncoding is set; numbers and blobs must pass unchanged, since re-encoding would corrupt them.
QByteArray TDLSQLiteRecData::GetNativeData(const TField *AField)
{
    QByteArray bytes = TDLRecData::GetNativeData(AField);
    if (FEncoding && GetStorageClass(AField) == scText) {
        if (*FEncoding == QStringConverter::Utf8) {
            return Utf8Bytes::Encode(BytesToText(bytes));
        }
        QStringEncoder encoder(*FEncoding);
        bytes = encoder.encode(BytesToText(bytes));
    }
    return bytes;
}

void TDLSQLiteRecData::SetNativeData(const TField *AField, const QByteArray &ABytes)
{
    if (IsRecNoField(AField)) {
        return;
    }
    // A class that is already set wins over the declared type. A loader that knows the real class
    // must therefore call SetStorageClass first; afterwards is too late, because the class decides
    // below whether the bytes are decoded as text. Empty bytes with no class stay null.
    if (GetStorageClass(AField) == scNull && !ABytes.isEmpty()) {
        SetStorageClass(AField, StorageClassForFieldType(AField->DataType()));
    }
    if (FEncoding && GetStorageClass(AField) == scText && *FEncoding == QStringConverter::Utf8) {
        TDLRecData::SetNativeData(AField, TextToBytesRaw(Utf8Bytes::Decode(ABytes)));
    } else if (FEncoding && GetStorageClass(AField) == scText) {
        QStringDecoder decoder(*FEncoding);
        TDLRecData::SetNativeData(AField, TextToBytesRaw(decoder.decode(ABytes)));
    } else {
        TDLRecData::SetNativeData(AField, ABytes);
    }
}

QString TDLSQLiteRecData::GetAsString(const TField *AField) const
{
    return StoredText(AField);
}

// The value is stored as text whatever the field's type is: "42" set on an ftLargeint field gets
// class scText, which still reads as 42 through GetField but makes IsSuspicious return True.
void TDLSQLiteRecData::SetAsString(const TField *AField, const QString &AValue)
{
    if (!IsRecNoField(AField)) {
        StoreValue(AField, Variant(AValue));
    }
}

bool TDLSQLiteRecData::IsSuspicious(const TField *AField) const
{
    // Asked for every value a text or an export shows: the slot is looked up once.
    return IsSuspiciousAt(SlotOf(AField), AField);
}

// Tells whether the stored class fits the declared type badly enough that the value GetField shows
// may not be what is stored. AField must be the field that ASlot belongs to: the slot supplies the
// bytes and the field supplies the type.
bool TDLSQLiteRecData::IsSuspiciousAt(int ASlot, const TField *AField) const
{
    const int slot = ASlot;
    // Null is never suspicious. The record number is let through because its value does not depend
    // on the has-data flag here.
    if (!IsRecNoField(AField) && !HasDataAt(slot)) {
        return false;
    }
    const int storageClass = SlotTag(slot) ? SlotTag(slot) : scNull;
    const QByteArray &raw = RawDataAt(slot);
    switch (AField->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo:
        return storageClass == scInteger || storageClass == scFloat || storageClass == scBlob;
    case TFieldType::ftBoolean: {
        bool value = false;
        // Integers are accepted whatever their value, so a stored 5 simply reads as True. Text is
        // accepted only when it parses as a Boolean.
        return storageClass == scFloat || storageClass == scBlob ||
               (storageClass == scText && !TryTextToBoolean(BytesToText(raw), value));
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        // An integer in a float column is fine as long as a double can hold it exactly;
        // 9007199254740993 (2^53 + 1) cannot be held and is flagged.
        return (storageClass == scInteger && !IsExactInDouble(BytesToInt64(raw))) || storageClass == scText ||
               storageClass == scBlob;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        // Integers and floats are legitimate numeric date forms and pass. Text is judged by the
        // same conversion GetField uses, with a result of 0 taken as not a date.
        return (storageClass == scText &&
                TextToDateTime(BytesToText(raw), SQLiteStorageSettings()->NumTimeType) == 0) ||
               storageClass == scBlob;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
        return storageClass == scInteger || storageClass == scFloat || storageClass == scText;
    case TFieldType::ftLargeint:
        // The class alone decides, so the text '42' is flagged even though StoredInt64 would read
        // it as 42.
        return storageClass == scFloat || storageClass == scText || storageClass == scBlob;
    case TFieldType::ftGuid: {
        bool valid = false;
        if (storageClass == scText) {
            TextToGuid(BytesToText(raw), &valid);
        }
        // Blob is the fallback class for GUIDs and passes; text passes if TextToGuid accepts it,
        // with or without braces.
        return storageClass == scInteger || storageClass == scFloat || (storageClass == scText && !valid);
    }
    default:
        return false;
    }
}
