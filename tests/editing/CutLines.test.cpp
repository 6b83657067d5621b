// SPDX-License-Identifier: GPL-3.0-or-later
// The cut view of a value with long lines: display lines never split a
// character, and the caret and any selection of the display map back to the
// value's own lines and bytes, the display's added breaks left out.
#include "editing/CutLines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class TCutLinesTest : public ::testing::Test {
protected:
    void SetUp() override { TCutLines::SetLimit(100); }
    void TearDown() override { TCutLines::SetLimit(0); }
};

} // namespace

TEST_F(TCutLinesTest, DisplayLinesKeepCharactersWholeAndMapBackToTheValue)
{
    // A short line, a long line of two-byte letters, a CR LF, another long line, a short last line.
    QByteArray longLetters;
    for (int i = 0; i < 150; ++i) {
        longLetters += "\xC3\xA9";
    }
    const QByteArray value = "head\n" + longLetters + "\r\n" + QByteArray(250, 'x') + "\ntail";
    ASSERT_TRUE(TCutLines::Needed(value));
    EXPECT_FALSE(TCutLines::Needed("short\nlines\r\nonly"));
    TCutLines cut;
    cut.Build(value);
    EXPECT_EQ(cut.Value(), value);
    EXPECT_EQ(cut.CharCount(), 4 + 1 + 150 + 1 + 250 + 1 + 4);

    // Display lines of 80 characters, each valid UTF-8 on its own.
    const QList<QByteArray> lines = cut.Display().split('\n');
    const QList<int> sizes = {4, 160, 141, 80, 80, 80, 10, 4};
    ASSERT_EQ(lines.size(), sizes.size());
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].size(), sizes[i]) << i;
        EXPECT_EQ(QString::fromUtf8(lines[i]).toUtf8(), lines[i]) << "a character split in line " << i;
    }

    // Any range of the display gives the value's bytes of that range: the display
    // walked beside the value, a break the value does not have being the display's own.
    const QByteArray display = cut.Display();
    std::vector<qsizetype> valueAt(std::size_t(display.size()) + 1);
    for (qsizetype at = 0, in = 0; at <= display.size(); ++at) {
        valueAt[std::size_t(at)] = in;
        if (at < display.size() && in < value.size() && display[at] == value[in]) {
            ++in;
        }
    }
    ASSERT_EQ(valueAt.back(), value.size());
    for (qsizetype start = 0; start < display.size(); start += 7) {
        for (qsizetype end = start; end <= display.size(); end += 13) {
            const qsizetype from = valueAt[std::size_t(start)];
            ASSERT_EQ(cut.ValueBytes(start, end), value.mid(from, valueAt[std::size_t(end)] - from))
                << start << ".." << end;
        }
    }
    EXPECT_EQ(cut.ValueBytes(0, display.size()), value);

    // The caret of a display line is told in the value's line and characters.
    const QPoint head = cut.ValueCaret(0, 2);
    EXPECT_EQ(head, QPoint(2, 0));
    const int secondPiece = int(lines[1].size() / 2);
    EXPECT_EQ(cut.ValueCaret(2, 3), QPoint(secondPiece + 3, 1));
    const int lastLine = int(lines.size()) - 1;
    EXPECT_EQ(cut.ValueCaret(lastLine, 4), QPoint(4, 3));
}
