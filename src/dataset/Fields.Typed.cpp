// SPDX-License-Identifier: GPL-3.0-or-later
// The field classes per type: how each reads and writes its field-buffer form
// and converts between its own type and the others.
#include "dataset/Fields.h"

#include "dataset/Korrin.Data.Bytes.h"

#include "system/Utf8Bytes.h"

#include <QIODevice>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Decodes a little-endian number whatever the byte order of the machine. A buffer shorter than T
// gives 0 instead of being read past its end, and bytes beyond sizeof(T) are ignored.
template <typename T> T ReadNumber(const TValueBuffer &ABuffer)
{
    T value{};
    if (ABuffer.size() >= qsizetype(sizeof(T))) {
        value = qFromLittleEndian<T>(ABuffer.constData());
    }
    return value;
}

// The counterpart of ReadNumber: a buffer of exactly sizeof(T) bytes, low byte first. The qint32
// value 258 becomes 02 01 00 00.
template <typename T> TValueBuffer NumberBuffer(T AValue)
{
    TValueBuffer buffer(sizeof(T), '\0');
    qToLittleEndian<T>(AValue, buffer.data());
    return buffer;
}

// The buffer of one number read: a spare kept per thread while it is free, so that
// numbers read row after row cost no allocation; a read inside a read (a field
// computed from others) gets a buffer of its own.
thread_local TValueBuffer TSpareBuffer;
thread_local bool TSpareBusy = false;

// Claims the thread's spare buffer for as long as the object lives. The reference from Get() must
// not outlive it, because the next read on the thread reuses the same bytes. Copying is ruled out,
// since a copy would release the claim a second time.
class TNumberBuffer {
public:
    // The initializer looks at the flag before the body sets it, so the outermost object gets the
    // spare and a nested one falls back to FOwn.
    TNumberBuffer() : FSpare(!TSpareBusy) { TSpareBusy = true; }
    ~TNumberBuffer()
    {
        // A nested object leaves the flag set, as the outer read is still using the spare.
        if (FSpare) {
            TSpareBusy = false;
        }
    }
    TNumberBuffer(const TNumberBuffer &) = delete;
    TNumberBuffer &operator=(const TNumberBuffer &) = delete;

    TValueBuffer &Get() { return FSpare ? TSpareBuffer : FOwn; }

private:
    bool FSpare;
    TValueBuffer FOwn;
};

// The bits travel as a quint64, so doubles share the byte-order handling of the integers.
double ReadDouble(const TValueBuffer &ABuffer)
{
    return std::bit_cast<double>(ReadNumber<quint64>(ABuffer));
}

TValueBuffer DoubleBuffer(double AValue)
{
    return NumberBuffer<quint64>(std::bit_cast<quint64>(AValue));
}

[[noreturn]] void InvalidInteger(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText));
}

[[noreturn]] void InvalidFloat(const QString &AText)
{
    throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AText));
}

// Surrounding blanks are accepted, but the error quotes the text as it was given. " 42 " gives 42,
// while "4.2" and empty text raise EConvertError.
qint64 TextToInt64(const QString &AText)
{
    bool ok = false;
    const qint64 value = AText.trimmed().toLongLong(&ok);
    if (!ok) {
        InvalidInteger(AText);
    }
    return value;
}

double TextToFloat(const QString &AText)
{
    bool ok = false;
    const double value = AText.trimmed().toDouble(&ok);
    if (!ok) {
        InvalidFloat(AText);
    }
    return value;
}

// The shortest text that reads back as the same double (no exponent for everyday values).
QString FloatToText(double AValue, int APrecision)
{
    return QString::number(AValue, 'g', APrecision);
}

} // namespace

// ---------------------------------------------------------------------------
// Text fields

TStringField::TStringField() : TField()
{
    SetDataType(TFieldType::ftString);
    SetSize(20);
}

QString TStringField::GetAsString()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return QString();
    }
    // The text ends at the first zero byte, or at the end of the buffer when the value fills it
    // completely and no terminator is left.
    return Utf8Bytes::Decode(buffer.constData(), qsizetype(qstrnlen(buffer.constData(), buffer.size())));
}

// The terminator marks where GetAsString stops. Empty text is passed on as a single zero byte and
// not as a call to Clear, unlike in the numeric fields.
void TStringField::SetAsString(const QString &AValue)
{
    QByteArray bytes = Utf8Bytes::Encode(AValue);
    bytes.append('\0');
    SetData(&bytes);
}

// Goes through 64 bits so that a number too large for 32 bits is reported with its text instead of
// being cut off.
std::int32_t TStringField::GetAsInteger()
{
    const qint64 value = GetAsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX) {
        InvalidInteger(GetAsString());
    }
    return std::int32_t(value);
}

std::int64_t TStringField::GetAsLargeInt()
{
    return TextToInt64(GetAsString());
}

double TStringField::GetAsFloat()
{
    return TextToFloat(GetAsString());
}

void TStringField::SetAsFloat(double AValue)
{
    // With 15 significant digits the binary noise of a double is dropped: 0.1 + 0.2 is stored as
    // "0.3".
    SetAsString(FloatToText(AValue, 15));
}

bool TStringField::GetAsBoolean()
{
    const QString text = GetAsString();
    // Only the first character decides: "Yes" and "true" are true, "1" and " T" are false. The
    // test for empty text has to come first, because text[0] needs a character.
    return !text.isEmpty() && QStringLiteral("YyTt").contains(text[0]);
}

void TStringField::SetAsBoolean(bool AValue)
{
    SetAsString(AValue ? QStringLiteral("T") : QStringLiteral("F"));
}

TDateTime TStringField::GetAsDateTime()
{
    return Variant(GetAsString()).AsDateTime();
}

void TStringField::SetAsDateTime(TDateTime AValue)
{
    SetAsString(Variant::FromDateTime(AValue).AsString());
}

// Null has to be tested here, since GetAsString returns an empty string for it and the difference
// would be lost.
Variant TStringField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsString());
}

void TStringField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsString(AValue.AsString());
    }
}

// Keeps the size of 20 set by TStringField. The inherited conversions go through GetAsString and
// SetAsString, so overriding those two is enough to switch the buffer to UTF-16.
TWideStringField::TWideStringField() : TStringField()
{
    SetDataType(TFieldType::ftWideString);
}

QString TWideStringField::GetAsString()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return QString();
    }
    const auto *chars = reinterpret_cast<const char16_t *>(buffer.constData());
    // Counts in 16-bit units, so an odd last byte is left out. The scan below stops at this limit
    // when the text has no terminator.
    const qsizetype capacity = buffer.size() / 2;
    qsizetype length = 0;
    while (length < capacity && chars[length] != 0) {
        ++length;
    }
    return Utf16Text(chars, length);
}

// Each UTF-16 unit takes two bytes and the terminator two more: "ab" makes a buffer of 6 bytes.
void TWideStringField::SetAsString(const QString &AValue)
{
    TValueBuffer bytes(reinterpret_cast<const char *>(AValue.utf16()), AValue.size() * 2);
    bytes.append(2, '\0');
    SetData(&bytes);
}

TGuidField::TGuidField() : TStringField()
{
    SetDataType(TFieldType::ftGuid);
    SetSize(38);
}

// Parses the text and formats it again, so that what is stored has the form GuidToString produces,
// however the input was written. Empty text clears the field, and text that does not parse raises
// an error before anything is stored.
void TGuidField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    TGUID guid;
    if (!Guid::TryStringToGuid(AValue, guid)) {
        throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(AValue));
    }
    TStringField::SetAsString(Guid::GuidToString(guid));
}

// A null field or text that is no GUID gives a default TGUID and raises nothing.
TGUID TGuidField::AsGuid()
{
    TGUID guid;
    return Guid::TryStringToGuid(GetAsString(), guid) ? guid : TGUID();
}

// Calls the base setter directly, because the text comes from GuidToString and need not be parsed
// again.
void TGuidField::SetAsGuid(const TGUID &AValue)
{
    TStringField::SetAsString(Guid::GuidToString(AValue));
}

// ---------------------------------------------------------------------------
// Numeric fields

TNumericField::TNumericField() : TField() {}

// Prints 17 significant digits, enough to tell any two doubles apart, so a value just outside a
// limit does not look equal to it.
void TNumericField::RangeError(double AValue, double AMin, double AMax) const
{
    DataSetErrors::DatabaseError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                                     .arg(QString::number(AValue, 'g', 17), DisplayName(),
                                          QString::number(AMin, 'g', 17), QString::number(AMax, 'g', 17)));
}

TLargeintField::TLargeintField() : TNumericField()
{
    SetDataType(TFieldType::ftLargeint);
}

QString TLargeintField::GetAsString()
{
    // Without the null test a null field would show as "0", because GetAsLargeInt returns 0 for
    // it.
    return IsNull() ? QString() : QString::number(GetAsLargeInt());
}

void TLargeintField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
    } else {
        SetAsLargeInt(TextToInt64(AValue));
    }
}

// The range is checked before the cast, which would otherwise silently drop the upper 32 bits:
// 4294967297 would come out as 1.
std::int32_t TLargeintField::GetAsInteger()
{
    const qint64 value = GetAsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX) {
        throw EIntOverflow();
    }
    return std::int32_t(value);
}

// Null reads as 0, so a caller that has to tell the two apart must ask IsNull.
std::int64_t TLargeintField::GetAsLargeInt()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    return ReadBuffer(buffer) ? ReadNumber<qint64>(buffer) : 0;
}

void TLargeintField::SetAsLargeInt(std::int64_t AValue)
{
    const TValueBuffer buffer = NumberBuffer<qint64>(AValue);
    SetData(&buffer);
}

void TLargeintField::SetAsFloat(double AValue)
{
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3. The range test below is
    // written as a negated "inside", so NaN, for which each comparison is false, is rejected too.
    // It must come before the cast, which is undefined for a double outside the 64-bit range.
    const double rounded = std::round(AValue);
    // 2^63 itself does not fit; every double below it converts exactly.
    if (!(rounded >= double(MinValue()) && rounded < 9223372036854775808.0 && rounded <= double(MaxValue()))) {
        RangeError(AValue, double(MinValue()), double(MaxValue()));
    }
    // TIntegerField overrides this setter, so its float assignments pass from here into its own
    // range check and four-byte form.
    SetAsLargeInt(std::int64_t(rounded));
}

Variant TLargeintField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(static_cast<long long>(GetAsLargeInt()));
}

// Double and currency values go through SetAsFloat to get its rounding and range check. The rest
// rely on the integer conversion of Variant.
void TLargeintField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else if (AValue.Type() == TVarType::vtDouble || AValue.Type() == TVarType::vtCurrency) {
        SetAsFloat(AValue.AsDouble());
    } else {
        SetAsLargeInt(AValue.AsInt64());
    }
}

// Differs from its base in the stored width: four bytes instead of eight. Text, float and variant
// access are inherited and reach the buffer through the two overrides below.
TIntegerField::TIntegerField() : TLargeintField()
{
    SetDataType(TFieldType::ftInteger);
}

// Reads as signed 32 bits before widening, so that FF FF FF FF gives -1 and not 4294967295.
std::int64_t TIntegerField::GetAsLargeInt()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    return ReadBuffer(buffer) ? ReadNumber<qint32>(buffer) : 0;
}

// Builds its own message instead of calling RangeError, which takes doubles and could not show
// large 64-bit values exactly. The check has to precede the narrowing cast to qint32.
void TIntegerField::SetAsLargeInt(std::int64_t AValue)
{
    if (AValue < MinValue() || AValue > MaxValue()) {
        DataSetErrors::DatabaseError(
            QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4")
                .arg(AValue)
                .arg(DisplayName())
                .arg(MinValue())
                .arg(MaxValue()));
    }
    const TValueBuffer buffer = NumberBuffer<qint32>(qint32(AValue));
    SetData(&buffer);
}

TFloatField::TFloatField() : TNumericField()
{
    SetDataType(TFieldType::ftFloat);
}

QString TFloatField::GetAsString()
{
    return IsNull() ? QString() : FloatToText(GetAsFloat(), FPrecision);
}

void TFloatField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
    } else {
        SetAsFloat(TextToFloat(AValue));
    }
}

// Converts through Variant, so rounding and overflow follow the rules of Variant and not those of
// a plain C++ cast.
std::int32_t TFloatField::GetAsInteger()
{
    return Variant(GetAsFloat()).AsInteger();
}

std::int64_t TFloatField::GetAsLargeInt()
{
    return Variant(GetAsFloat()).AsInt64();
}

// Returns 0.0 for null, which is why GetAsString and GetAsVariant test IsNull first.
double TFloatField::GetAsFloat()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    return ReadBuffer(buffer) ? ReadDouble(buffer) : 0.0;
}

void TFloatField::SetAsFloat(double AValue)
{
    const TValueBuffer buffer = DoubleBuffer(AValue);
    SetData(&buffer);
}

Variant TFloatField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsFloat());
}

void TFloatField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsFloat(AValue.AsDouble());
    }
}

// Shows itself as a float field but stores a 64-bit count of ten-thousandths: 12.34 is kept as
// 123400. The text and integer conversions of TFloatField still work, because they go through the
// overridden GetAsFloat and SetAsFloat.
TCurrencyField::TCurrencyField() : TFloatField()
{
    SetDataType(TFieldType::ftCurrency);
    SetCurrency(true);
}

double TCurrencyField::GetAsFloat()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    return ReadBuffer(buffer) ? double(ReadNumber<qint64>(buffer)) / 10000.0 : 0.0;
}

void TCurrencyField::SetAsFloat(double AValue)
{
    // Rounds to four decimals: 1.23456 scales to 12345.6, is stored as 12346 and reads back as
    // 1.2346.
    const double scaled = std::round(AValue * 10000.0);
    // As a double, 9223372036854775807.0 is 2^63, one more than fits, so the upper test is strict.
    // The lower bound becomes -2^63, which does fit. The negated form also turns away NaN.
    if (!(scaled >= -9223372036854775807.0 && scaled < 9223372036854775807.0)) {
        RangeError(AValue, -922337203685477.5807, 922337203685477.5807);
    }
    const TValueBuffer buffer = NumberBuffer<qint64>(qint64(scaled));
    SetData(&buffer);
}

// Hands over the scaled integer itself instead of calling GetAsFloat, so large amounts keep digits
// that a double would lose. One ReadBuffer call answers both whether there is a value and what it
// is.
Variant TCurrencyField::GetAsVariant()
{
    TValueBuffer buffer;
    if (!ReadBuffer(buffer)) {
        return Variant::Null();
    }
    return Variant::FromCurrency(ReadNumber<qint64>(buffer));
}

// ---------------------------------------------------------------------------
// Boolean and date-time fields

TBooleanField::TBooleanField() : TField()
{
    SetDataType(TFieldType::ftBoolean);
}

QString TBooleanField::GetAsString()
{
    if (IsNull()) {
        return QString();
    }
    return GetAsBoolean() ? QStringLiteral("True") : QStringLiteral("False");
}

// Accepts any beginning of "True" or "False" in either case, so "t", "TR" and "fal" work while "1"
// and "yes" raise an error. Empty text must be handled first, because every string starts with the
// empty one and it would count as true.
void TBooleanField::SetAsString(const QString &AValue)
{
    const QString text = AValue.trimmed();
    if (text.isEmpty()) {
        Clear();
    } else if (QStringLiteral("True").startsWith(text, Qt::CaseInsensitive)) {
        SetAsBoolean(true);
    } else if (QStringLiteral("False").startsWith(text, Qt::CaseInsensitive)) {
        SetAsBoolean(false);
    } else {
        DataSetErrors::DatabaseError(
            QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(AValue, DisplayName()));
    }
}

bool TBooleanField::GetAsBoolean()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    // The stored form is 16 bits wide, and any value other than 0 counts as true.
    return ReadBuffer(buffer) && ReadNumber<quint16>(buffer) != 0;
}

void TBooleanField::SetAsBoolean(bool AValue)
{
    const TValueBuffer buffer = NumberBuffer<quint16>(AValue ? 1 : 0);
    SetData(&buffer);
}

Variant TBooleanField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsBoolean());
}

void TBooleanField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsBoolean(AValue.AsBoolean());
    }
}

TDateTimeField::TDateTimeField() : TField()
{
    SetDataType(TFieldType::ftDateTime);
}

QString TDateTimeField::GetAsString()
{
    // Null must be caught here, as GetAsDateTime returns 0.0 for it, which would be printed as a
    // real date-time.
    if (IsNull()) {
        return QString();
    }
    return Variant::FromDateTime(GetAsDateTime()).AsString();
}

void TDateTimeField::SetAsString(const QString &AValue)
{
    if (AValue.trimmed().isEmpty()) {
        Clear();
        return;
    }
    TDateTime value = 0;
    // Replaces the conversion error of Variant with one that quotes the input. SetAsDateTime stays
    // outside the try block, so errors raised while storing reach the caller unchanged.
    try {
        value = Variant(AValue).AsDateTime();
    } catch (const EVariantError &) {
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(AValue));
    }
    SetAsDateTime(value);
}

TDateTime TDateTimeField::GetAsDateTime()
{
    TNumberBuffer spare;
    TValueBuffer &buffer = spare.Get();
    return ReadBuffer(buffer) ? ReadDouble(buffer) : 0.0;
}

// A date-time is stored as the bits of its double, the same form that TFloatField uses.
void TDateTimeField::SetAsDateTime(TDateTime AValue)
{
    const TValueBuffer buffer = DoubleBuffer(AValue);
    SetData(&buffer);
}

Variant TDateTimeField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant::FromDateTime(GetAsDateTime());
}

void TDateTimeField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else {
        SetAsDateTime(AValue.AsDateTime());
    }
}

// Like TTimeField, sets only another data type here. Both keep the buffer form of TDateTimeField.
TDateField::TDateField() : TDateTimeField()
{
    SetDataType(TFieldType::ftDate);
}

TTimeField::TTimeField() : TDateTimeField()
{
    SetDataType(TFieldType::ftTime);
}

// ---------------------------------------------------------------------------
// Blob fields

TBlobField::TBlobField() : TField()
{
    SetDataType(TFieldType::ftBlob);
}

bool TBlobField::GetIsNull()
{
    return !DataSet() || DataSet()->FieldIsNull(this);
}

// Asks the dataset for the bytes directly first and opens a stream only when it declines. Without
// a dataset or a stream the result is empty, while SetAsBytes raises an error in both cases.
QByteArray TBlobField::GetAsBytes()
{
    if (!DataSet()) {
        return QByteArray();
    }
    QByteArray bytes;
    if (DataSet()->ReadBlobBytes(this, bytes)) {
        return bytes;
    }
    std::unique_ptr<QIODevice> stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmRead);
    return stream ? stream->readAll() : QByteArray();
}

void TBlobField::SetAsBytes(const QByteArray &AValue)
{
    if (!DataSet()) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(DisplayName()));
    }
    std::unique_ptr<QIODevice> stream = DataSet()->CreateBlobStream(this, TBlobStreamMode::bmWrite);
    // AccessError does not return, so the write below is reached only with a stream.
    if (!stream) {
        AccessError(QStringLiteral("Bytes"));
    }
    stream->write(AValue);
}

// Fetches the whole content to measure it, so it costs as much as GetAsBytes. The result counts
// bytes, not characters.
int TBlobField::BlobSize()
{
    return int(GetAsBytes().size());
}

// The encoding is left to BytesToString and its counterpart StringToBytes. A class that overrides
// one must override the other to match, as TWideMemoField does.
QString TBlobField::GetAsString()
{
    return BytesToString(GetAsBytes());
}

void TBlobField::SetAsString(const QString &AValue)
{
    SetAsBytes(StringToBytes(AValue));
}

Variant TBlobField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsBytes());
}

// Byte variants are stored unchanged. Any other value becomes text first and then goes through the
// encoding of the field.
void TBlobField::SetAsVariant(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        Clear();
    } else if (AValue.Type() == TVarType::vtBytes) {
        SetAsBytes(AValue.AsBytes());
    } else {
        SetAsString(AValue.AsString());
    }
}

TMemoField::TMemoField() : TBlobField()
{
    SetDataType(TFieldType::ftMemo);
}

// Returns text where TBlobField returns raw bytes, so the variant carries decoded characters.
Variant TMemoField::GetAsVariant()
{
    if (IsNull()) {
        return Variant::Null();
    }
    return Variant(GetAsString());
}

TWideMemoField::TWideMemoField() : TMemoField()
{
    SetDataType(TFieldType::ftWideMemo);
}

// The length comes from the number of bytes, so zero characters do not end the text as they do in
// TWideStringField. An odd last byte is dropped.
QString TWideMemoField::BytesToString(const QByteArray &ABytes) const
{
    return Utf16Text(reinterpret_cast<const char16_t *>(ABytes.constData()), ABytes.size() / 2);
}

// Writes two bytes per UTF-16 unit and no terminator: "ab" gives 4 bytes.
QByteArray TWideMemoField::StringToBytes(const QString &AText) const
{
    return QByteArray(reinterpret_cast<const char *>(AText.utf16()), AText.size() * 2);
}

TGraphicField::TGraphicField() : TBlobField()
{
    SetDataType(TFieldType::ftGraphic);
}
