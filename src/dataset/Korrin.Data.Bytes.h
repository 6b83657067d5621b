// SPDX-License-Identifier: GPL-3.0-or-later
// Value byte codecs: record buffers keep every field value as a byte array, and
// these functions turn typed values into such arrays and back, and order arrays
// and typed values for sorting and bookmarks. Numbers are little-endian, text is
// UTF-16 (low byte first), a GUID is its 16 bytes in memory order. The GUID
// variant kind is Variant's own vtGuid (see Variant.h): cast from text, braced
// text out, ordered by its memory bytes.
#pragma once

#include "system/DateTime.h"
#include "system/Guid.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

QByteArray ByteToBytes(std::uint8_t AValue);
QByteArray Int32ToBytes(std::int32_t AValue);
QByteArray IntegerToBytes(std::uint32_t AValue);
QByteArray Int64ToBytes(std::int64_t AValue);
QByteArray DoubleToBytes(double AValue);
QByteArray DateTimeToBytes(TDateTime AValue);
QByteArray CurrencyToBytes(std::int64_t AScaled);
QByteArray GuidToBytes(const TGUID &AValue);
QByteArray TextToBytesRaw(const QString &AText);
QByteArray TextToBytes(const QString &AText);
// The characters before the terminating zero.
QByteArray WideTextToBytes(const char16_t *AText);
// A copy that shares nothing with ABytes.
QByteArray CopyBytes(const QByteArray &ABytes);

// Decoders accept only the lengths named; anything else gives 0 (or the zero GUID).
std::uint8_t BytesToByte(const QByteArray &ABytes);     // 0 or 1 byte
std::int32_t BytesToInt32(const QByteArray &ABytes);    // 1 to 4 bytes, zero-extended
std::int64_t BytesToInt64(const QByteArray &ABytes);    // 1 to 8 bytes, zero-extended
double BytesToDouble(const QByteArray &ABytes);         // exactly 8
TDateTime BytesToDateTime(const QByteArray &ABytes);    // exactly 8
std::int64_t BytesToCurrency(const QByteArray &ABytes); // exactly 8
TGUID BytesToGUID(const QByteArray &ABytes);            // exactly 16
// UTF-16; an odd last byte is the low byte of a last character.
QString BytesToText(const QByteArray &ABytes);
// UTF-16 code units taken as they stand (ALength -1: up to the terminating zero). A
// leading U+FEFF or U+FFFE is a character of the value, never a byte-order mark, as
// QString::fromUtf16 would take it.
QString Utf16Text(const char16_t *AChars, qsizetype ALength = -1);
// One 8-bit character per byte.
QByteArray BytesToAnsiString(const QByteArray &ABytes);

// Three-way comparers: -1, 0 or 1.
int CompareBooleans(bool ALeft, bool ARight);
int CompareIntegers(std::int32_t ALeft, std::int32_t ARight);
int CompareCardinals(std::uint32_t ALeft, std::uint32_t ARight);
int CompareInt64(std::int64_t ALeft, std::int64_t ARight);
// NaN equals NaN and sorts after every number, so sorting has a strict weak order.
int CompareDoubles(double ALeft, double ARight);
int CompareDateTimes(TDateTime ALeft, TDateTime ARight);
int CompareCurrency(std::int64_t ALeft, std::int64_t ARight);
// Empty equals empty and sorts after any non-empty array; otherwise the first
// differing byte (unsigned) decides, and a proper prefix sorts first.
int CompareBytes(const QByteArray &ALeft, const QByteArray &ARight);
int CompareMemory(const void *ALeft, const void *ARight, std::size_t ACount);
