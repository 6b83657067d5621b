// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes and numbers as SQL text and back: hexadecimal and blob literals, key
// and passphrase literals as bytes (encryption keys), the JSON text of a double,
// and the tolerant number readers of the text importer. Stateless.
#pragma once

#include "system/Guid.h"
#include "system/NumberFormat.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// 0..15 for 0-9, A-F, a-f; anything else throws ECustomException "Conversion error hex to string".
int HexDigitValue(QChar AChar);
// Pairs of hex digits, high digit first; an odd length throws as HexDigitValue does.
QByteArray HexToBytes(const QString &AText);
// Two upper-case hex digits per byte.
QString BytesToHex(const QByteArray &ABytes);
// At least 3 characters, "x'" (either case) in front and "'" at the end.
bool IsBlobLiteral(const QString &AText);
// A blob literal that converts: an even number of hexadecimal digits between the
// quotes. Text of a blob literal's shape only ("x'mas'") is text.
bool IsHexBlobLiteral(const QString &AText);
// x'...'; no bytes give x''.
QString BytesToBlobLiteral(const QByteArray &ABytes);
namespace Literals {
// AText as an SQL string literal: in apostrophes, inner apostrophes doubled.
QString QuoteTextLiteral(const QString &AText);
} // namespace Literals
// As BytesToBlobLiteral, but no bytes give the empty string ''.
QString BytesToSQLLiteral(const QByteArray &ABytes);
// The GUID's 16 memory bytes as a literal.
QString GuidToLiteral(const TGUID &AGuid);
// A blob literal gives its bytes; '...' the UTF-8 bytes between the quotes (as
// written); any other text its own UTF-8 bytes: a key typed as x'...' is raw bytes.
QByteArray LiteralToBytes(const QString &AText);

// "null" for NaN, "9.0e+999" / "-9.0e+999" for the infinities (SQLite reads them
// back as such), else 17 significant digits with "." and ".0" added when the
// text would otherwise read back as an integer.
QString FloatToJsonText(double AValue);
// A strict integer, or one grouped by ASettings' thousands separator: a first group
// of one to three digits (after an optional sign), then groups of exactly three.
bool TryStrToInt64Grouped(const QString &AText, std::int64_t &AValue, const TFormatSettings &ASettings);
// A strict float, or a grouped one (the part before the decimal separator must be
// a correctly grouped integer), or one in accounting parentheses for a negative value.
bool TryStrToFloatLoose(const QString &AText, double &AValue, const TFormatSettings &ASettings);
