// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.FieldLiterals.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct TCompactCase {
    const char16_t *Text;
    int MaxLength;
    const char16_t *Expected;
};

TEST(CompactText, PreviewTable)
{
    const TCompactCase cases[] = {
        {u"already compact", 20, u"already compact"},
        {u"already compact", 0, u"already compact"},
        {u"hello\nworld", 20, u"hello world"},
        // Longer than the limit once joined: seven characters and the ellipsis.
        {u"hello\r\nworld!", 10, u"hello w..."},
        {u"  \t lead and trail \r\n", 0, u"lead and trail"},
        {u"a  \t b", 0, u"a b"},
        {u"abcdefghijkl", 10, u"abcdefg..."},
        // The cut never leaves a blank before the ellipsis.
        {u"abcdef ghijkl", 10, u"abcdef..."},
        {u"abcdefghijkl", 3, u"..."},
        {u"abcdefghijkl", 2, u".."},
        {u" \t\r\n ", 5, u""},
        {u"", 5, u""},
        // Exactly at the limit after compaction: nothing is cut.
        {u" abcdefghij ", 10, u"abcdefghij"},
    };
    for (const TCompactCase &c : cases) {
        const QString text = QString::fromUtf16(c.Text);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CompactText(text, c.MaxLength), QString::fromUtf16(c.Expected));
    }
}

TEST(LongestLine, PicksFirstLongestLine)
{
    EXPECT_EQ(LongestLine(QStringLiteral("no breaks")), QStringLiteral("no breaks"));
    EXPECT_EQ(LongestLine(QStringLiteral("ab\r\nabcd\nwxyz\r")), QStringLiteral("abcd"));
    EXPECT_EQ(LongestLine(QStringLiteral("\n\r")), QString());
    EXPECT_EQ(LongestLine(QStringLiteral("short\nlongest line")), QStringLiteral("longest line"));
}

} // namespace
