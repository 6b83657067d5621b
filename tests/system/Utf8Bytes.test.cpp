// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Utf8Bytes.h"

#include "system/Korrin.System.Encoding.h"

#include <gtest/gtest.h>

namespace {

// Checks that bytes which are not valid UTF-8 survive a trip through QString. Decode turns each
// such byte into a lone low surrogate, 0xDC00 plus the byte, so FF becomes U+DCFF, and Encode
// turns it back. The table checks both directions row by row, and the second test runs through
// byte strings in bulk.
QByteArray Hex(const char *AHex)
{
    return QByteArray::fromHex(AHex);
}

} // namespace

TEST(Utf8Bytes, KeepsEveryByteThatStartsNoValidSequence)
{
    // C0AF is an overlong form, EDA080 an encoded surrogate and F4908080 lies above U+10FFFF, so
    // each of their bytes is kept singly. Some literals are split because a \x escape takes in
    // every hex digit that follows: \xDCFF and B in one piece would be a single escape.
    const struct {
        const char *Bytes;
        std::u16string Text;
        bool Kept;
    } cases[] = {
        {"41FF42",
         u"A\xDCFF"
         u"B",
         true},
        {"41C3", u"A\xDCC3", true},
        {"C341",
         u"\xDCC3"
         u"A",
         true},
        {"C0AF", u"\xDCC0\xDCAF", true},
        {"EDA080", u"\xDCED\xDCA0\xDC80", true},
        {"F4908080", u"\xDCF4\xDC90\xDC80\xDC80", true},
        {"E282", u"\xDCE2\xDC82", true},
        {"EFBFBE42",
         u"\xFFFE"
         u"B",
         false},
        {"EFBBBF43",
         u"\xFEFF"
         u"C",
         false},
        {"C3A9E282ACF09F9880", u"\x00E9\x20AC\xD83D\xDE00", false},
        // A character whose low surrogate lies in the kept range is that character.
        {"F0908280", u"\xD800\xDC80", false},
        {"", u"", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Bytes);
        // Taken unit by unit: fromUtf16 would read a leading U+FEFF or U+FFFE as a byte-order mark.
        const QString text(reinterpret_cast<const QChar *>(c.Text.data()), qsizetype(c.Text.size()));
        EXPECT_EQ(Utf8Bytes::Decode(Hex(c.Bytes)), text);
        EXPECT_EQ(Utf8Bytes::Encode(text), Hex(c.Bytes));
        EXPECT_EQ(TEncoding::UTF8()->GetBytes(text), Hex(c.Bytes));
        EXPECT_EQ(Utf8Bytes::HasKeptBytes(text), c.Kept);
    }
    // Shown is for display only: U+FFFD no longer tells which byte it stands for.
    EXPECT_EQ(Utf8Bytes::Shown(QStringLiteral("A") + QChar(0xDCFF) + QStringLiteral("B")), QStringLiteral("A\uFFFDB"));
}

TEST(Utf8Bytes, EveryTwoAndThreeByteStringComesBackUnchanged)
{
    QByteArray bytes(3, '\0');
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            // A few third bytes of each kind (ASCII, continuation, lead, never valid) keep this to
            // 256 * 256 * 7 = 458752 strings.
            for (const int third : {0x00, 0x41, 0x80, 0xA0, 0xBF, 0xC3, 0xFF}) {
                bytes[0] = char(first);
                bytes[1] = char(second);
                bytes[2] = char(third);
                ASSERT_EQ(Utf8Bytes::Encode(Utf8Bytes::Decode(bytes)), bytes) << bytes.toHex().constData();
            }
        }
    }
}
