// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Bytes.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Turns field values into byte arrays of a fixed layout and back, and orders both forms. Numbers
// are written through one little-endian helper, so an array holds the same bytes whatever the byte
// order of the machine. The integer decoders up to 64 bits accept short arrays and widen them with
// zeros, and a length a numeric decoder does not take gives 0 instead of an error. The comparers
// end in one three-way helper, with rules of their own for NaN and for empty arrays.
template <typename T> QByteArray LittleEndianBytes(T AValue)
{
    QByteArray bytes(sizeof(T), Qt::Uninitialized);
    qToLittleEndian<T>(AValue, bytes.data());
    return bytes;
}

// Reads sizeof(T) bytes without looking at the array's length, so the caller must check it first,
// as both callers here do with their test for 8.
template <typename T> T FromLittleEndian(const QByteArray &ABytes)
{
    return qFromLittleEndian<T>(ABytes.constData());
}

// Zero-extended little-endian value of 1 to AMax bytes, 0 otherwise.
std::uint64_t ZeroExtended(const QByteArray &ABytes, qsizetype AMax)
{
    if (ABytes.isEmpty() || ABytes.size() > AMax) {
        return 0;
    }
    std::uint64_t value = 0;
    // Runs from the last byte, the most significant, down to the first: the bytes 34 12 give 0x12
    // and then 0x1234.
    for (qsizetype i = ABytes.size() - 1; i >= 0; --i) {
        // Without the cast a byte of 0x80 or more would be sign-extended where char is signed, and
        // would set all the higher bits.
        value = (value << 8) | static_cast<unsigned char>(ABytes[i]);
    }
    return value;
}

// Compares instead of subtracting, so operands far apart cannot overflow: the lowest Int32 against
// 1 gives -1.
template <typename T> int ThreeWay(T ALeft, T ARight)
{
    return ALeft < ARight ? -1 : (ALeft > ARight ? 1 : 0);
}

} // namespace

QByteArray ByteToBytes(std::uint8_t AValue)
{
    return QByteArray(1, static_cast<char>(AValue));
}

QByteArray Int32ToBytes(std::int32_t AValue)
{
    return LittleEndianBytes(AValue);
}

QByteArray IntegerToBytes(std::uint32_t AValue)
{
    return LittleEndianBytes(AValue);
}

QByteArray Int64ToBytes(std::int64_t AValue)
{
    return LittleEndianBytes(AValue);
}

QByteArray DoubleToBytes(double AValue)
{
    return LittleEndianBytes(AValue);
}

QByteArray DateTimeToBytes(TDateTime AValue)
{
    return LittleEndianBytes(AValue);
}

// The amount arrives already scaled to an integer and is stored as it is; BytesToCurrency gives
// back the same scaled integer.
QByteArray CurrencyToBytes(std::int64_t AScaled)
{
    return LittleEndianBytes(AScaled);
}

QByteArray GuidToBytes(const TGUID &AValue)
{
    return Guid::GuidToBytes(AValue);
}

QByteArray TextToBytesRaw(const QString &AText)
{
    // Two bytes for each UTF-16 code unit and no terminator: "A" becomes 41 00, and a character
    // outside the basic plane takes four bytes.
    QByteArray bytes(AText.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < AText.size(); ++i) {
        qToLittleEndian<quint16>(AText[i].unicode(), bytes.data() + 2 * i);
    }
    return bytes;
}

QByteArray TextToBytes(const QString &AText)
{
    return TextToBytesRaw(AText);
}

QByteArray WideTextToBytes(const char16_t *AText)
{
    // A null pointer and an empty text both give an empty array, so the result does not tell them
    // apart.
    return AText == nullptr ? QByteArray() : TextToBytesRaw(Utf16Text(AText));
}

QByteArray CopyBytes(const QByteArray &ABytes)
{
    // The constructor from pointer and length copies the bytes, where copying the QByteArray
    // itself would only share its storage.
    return QByteArray(ABytes.constData(), ABytes.size());
}

std::uint8_t BytesToByte(const QByteArray &ABytes)
{
    return ABytes.size() == 1 ? static_cast<std::uint8_t>(ABytes[0]) : 0;
}

std::int32_t BytesToInt32(const QByteArray &ABytes)
{
    // Zero extension makes the length matter for the sign: the single byte FF gives 255, while FF
    // FF FF FF gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ZeroExtended(ABytes, 4)));
}

std::int64_t BytesToInt64(const QByteArray &ABytes)
{
    return static_cast<std::int64_t>(ZeroExtended(ABytes, 8));
}

double BytesToDouble(const QByteArray &ABytes)
{
    return ABytes.size() == 8 ? FromLittleEndian<double>(ABytes) : 0;
}

TDateTime BytesToDateTime(const QByteArray &ABytes)
{
    return BytesToDouble(ABytes);
}

std::int64_t BytesToCurrency(const QByteArray &ABytes)
{
    return ABytes.size() == 8 ? FromLittleEndian<std::int64_t>(ABytes) : 0;
}

TGUID BytesToGUID(const QByteArray &ABytes)
{
    return Guid::BytesToGuid(ABytes);
}

QString BytesToText(const QByteArray &ABytes)
{
    // Rounds up so that an odd last byte gets a character of its own: 5 bytes give 3 characters.
    QString text((ABytes.size() + 1) / 2, Qt::Uninitialized);
    const auto *data = reinterpret_cast<const unsigned char *>(ABytes.constData());
    // Every row value read as text comes through here: a plain copy where the units are already in order.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // Masking the lowest bit leaves the odd byte out: of 5 bytes 4 are copied here, and the
        // fifth is set below, since the text starts uninitialized.
        std::memcpy(text.data(), data, std::size_t(ABytes.size() & ~qsizetype(1)));
        if (ABytes.size() % 2) {
            text[text.size() - 1] = QChar(char16_t(data[ABytes.size() - 1]));
        }
        return text;
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned high = 2 * i + 1 < ABytes.size() ? data[2 * i + 1] : 0;
        text[i] = QChar(char16_t(data[2 * i] | (high << 8)));
    }
    return text;
}

QString Utf16Text(const char16_t *AChars, qsizetype ALength)
{
    if (AChars == nullptr) {
        return QString();
    }
    // The scan stops at the first zero, so a text with a zero inside it needs its length passed.
    if (ALength < 0) {
        ALength = qsizetype(std::char_traits<char16_t>::length(AChars));
    }
    return QString(reinterpret_cast<const QChar *>(AChars), ALength);
}

QByteArray BytesToAnsiString(const QByteArray &ABytes)
{
    return CopyBytes(ABytes);
}

int CompareBooleans(bool ALeft, bool ARight)
{
    return ThreeWay<int>(ALeft, ARight);
}

int CompareIntegers(std::int32_t ALeft, std::int32_t ARight)
{
    return ThreeWay(ALeft, ARight);
}

int CompareCardinals(std::uint32_t ALeft, std::uint32_t ARight)
{
    return ThreeWay(ALeft, ARight);
}

int CompareInt64(std::int64_t ALeft, std::int64_t ARight)
{
    return ThreeWay(ALeft, ARight);
}

int CompareDoubles(double ALeft, double ARight)
{
    const bool leftNaN = std::isnan(ALeft);
    const bool rightNaN = std::isnan(ARight);
    // NaN compares false both ways, so ThreeWay would call it equal to every number and a sort
    // would have no consistent order.
    if (leftNaN || rightNaN) {
        return leftNaN == rightNaN ? 0 : (leftNaN ? 1 : -1);
    }
    return ThreeWay(ALeft, ARight);
}

int CompareDateTimes(TDateTime ALeft, TDateTime ARight)
{
    return CompareDoubles(ALeft, ARight);
}

int CompareCurrency(std::int64_t ALeft, std::int64_t ARight)
{
    return ThreeWay(ALeft, ARight);
}

int CompareBytes(const QByteArray &ALeft, const QByteArray &ARight)
{
    if (ALeft.isEmpty() || ARight.isEmpty()) {
        return ALeft.isEmpty() == ARight.isEmpty() ? 0 : (ALeft.isEmpty() ? 1 : -1);
    }
    const int c = CompareMemory(ALeft.constData(), ARight.constData(),
                                static_cast<std::size_t>(std::min(ALeft.size(), ARight.size())));
    // Reached with a nonzero length difference only when the shared part is equal: 01 02 against
    // 01 02 03 gives -1.
    return c != 0 ? c : ThreeWay(ALeft.size(), ARight.size());
}

int CompareMemory(const void *ALeft, const void *ARight, std::size_t ACount)
{
    const int c = ACount == 0 ? 0 : std::memcmp(ALeft, ARight, ACount);
    // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 here.
    return ThreeWay(c, 0);
}
