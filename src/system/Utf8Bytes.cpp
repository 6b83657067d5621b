// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Utf8Bytes.h"

namespace {

// Decode stores a byte outside any well-formed sequence as this base plus the byte, and Encode
// takes the base off again. Such bytes are 0x80 or above, so 0xFF becomes U+DCFF and ASCII never
// lands in the kept range.
constexpr char16_t KeptBase = 0xDC00;

bool IsContinuation(unsigned char AByte)
{
    return (AByte & 0xC0) == 0x80;
}

// The kept byte at AIndex, or -1: a low surrogate of the kept range that no high surrogate precedes.
int KeptByteAt(QStringView AText, qsizetype AIndex)
{
    const char16_t unit = AText[AIndex].unicode();
    // After a high surrogate the unit is half of an ordinary pair: U+1F480 is D83D DC80, and its
    // second unit must not turn into byte 0x80.
    if (unit < 0xDC80 || unit > 0xDCFF || (AIndex > 0 && QChar::isHighSurrogate(AText[AIndex - 1].unicode()))) {
        return -1;
    }
    return unit - KeptBase;
}

} // namespace

namespace Utf8Bytes {

// Reads the lead byte before looking at ALeft, so callers must have at least one byte left.
int SequenceLength(const unsigned char *AData, qsizetype ALeft)
{
    const unsigned char lead = AData[0];
    int length;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms and no surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs 0x90 or more to reach U+10000, and F4 stops at 0x8F to stay within U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (ALeft < length || AData[1] < low || AData[1] > high) {
        return 0;
    }
    for (int i = 2; i < length; ++i) {
        if (!IsContinuation(AData[i])) {
            return 0;
        }
    }
    return length;
}

QString Decode(const char *AData, qsizetype ASize)
{
    QString result;
    DecodeInto(AData, ASize, result);
    return result;
}

void DecodeInto(const char *AData, qsizetype ASize, QString &AText)
{
    QString &result = AText;
    if (AData == nullptr || ASize <= 0) {
        result.truncate(0);
        return;
    }
    // One unit per byte is always enough room, since even a four-byte sequence gives only two
    // units; the unused end is cut off last.
    result.resize(ASize);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    const auto *data = reinterpret_cast<const unsigned char *>(AData);
    qsizetype used = 0;
    for (qsizetype i = 0; i < ASize;) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            out[used++] = lead;
            ++i;
            continue;
        }
        const int length = SequenceLength(data + i, ASize - i);
        if (length == 0) {
            out[used++] = char16_t(KeptBase + lead);
            // Only this byte is kept and decoding resumes at the next one, so E2 41 becomes U+DCE2
            // followed by "A".
            ++i;
            continue;
        }
        // The shift masks off the length bits of the lead: E2 82 AC starts with 2, grows to 0x82
        // and ends as 0x20AC.
        char32_t code = lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            code = (code << 6) | (data[i + k] & 0x3F);
        }
        if (code >= 0x10000) {
            out[used++] = QChar::highSurrogate(code);
            out[used++] = QChar::lowSurrogate(code);
        } else {
            out[used++] = char16_t(code);
        }
        i += length;
    }
    result.truncate(used);
}

QByteArray Encode(QStringView AText)
{
    if (!HasKeptBytes(AText)) {
        return AText.toUtf8();
    }
    QByteArray result;
    result.reserve(AText.size() * 3);
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const int kept = KeptByteAt(AText, i);
        if (kept >= 0) {
            // Text between kept bytes is converted in whole runs, so surrogate pairs stay
            // together.
            result += AText.mid(start, i - start).toUtf8();
            result += char(kept);
            start = i + 1;
        }
    }
    result += AText.mid(start).toUtf8();
    return result;
}

bool HasKeptBytes(QStringView AText)
{
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (KeptByteAt(AText, i) >= 0) {
            return true;
        }
    }
    return false;
}

QString Shown(const QString &AText)
{
    if (!HasKeptBytes(AText)) {
        return AText;
    }
    QString result = AText;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (KeptByteAt(AText, i) >= 0) {
            // Replaces one unit with one unit, so positions in the shown text match those in
            // AText.
            result[i] = QChar::ReplacementCharacter;
        }
    }
    return result;
}

} // namespace Utf8Bytes
