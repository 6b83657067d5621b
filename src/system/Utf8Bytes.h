// SPDX-License-Identifier: GPL-3.0-or-later
// Text stored in a database may be any bytes. Reading it as UTF-8 keeps each
// byte that is no part of a valid sequence as one lone low surrogate
// (U+DC80..U+DCFF), and writing that text as UTF-8 gives the byte back, so a
// value read, left unchanged and written again, copied or exported keeps its
// bytes. The driver's reads and binds, the UTF-8 encoding and the grid use it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace Utf8Bytes {

// The length of the well-formed sequence (no overlong forms, no surrogates) at
// AData with ALeft bytes left, 0 when none starts there.
int SequenceLength(const unsigned char *AData, qsizetype ALeft);

// Valid sequences become their characters (U+FEFF and U+FFFE included), every
// other byte its kept form.
QString Decode(const char *AData, qsizetype ASize);
// The same into AText, reusing its storage when nothing else shares it (a reader of many values).
void DecodeInto(const char *AData, qsizetype ASize, QString &AText);
inline QString Decode(const QByteArray &ABytes)
{
    return Decode(ABytes.constData(), ABytes.size());
}
// UTF-8 with each kept byte written as itself; any other lone surrogate as Qt writes it.
QByteArray Encode(QStringView AText);
// Whether AText holds a byte kept by Decode.
bool HasKeptBytes(QStringView AText);
// AText for display: each kept byte shown as U+FFFD.
QString Shown(const QString &AText);

} // namespace Utf8Bytes
