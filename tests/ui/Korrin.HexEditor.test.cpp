// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.HexEditor.h"

#include "ui/skins/Korrin.UI.EditorThemes.DX.h"
#include "system/Korrin.System.Exceptions.h"

#include "InputEvents.h"
#include "Screenshots.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

// Checks the hex editor through key events, the clipboard, files and painted output. A typical
// test loads bytes with SetAsBytes, which also clears the modified flag, then acts on the editor
// and compares the bytes, caret and selection. Positions are byte offsets, 16 to a row, and the
// caret may stand one past the last byte. The fixture shows and focuses one editor per test, while
// the clipboard and the active skin are shared by the whole process. Counting supplies bytes whose
// values follow their offsets and start again at 0 after 255.
QByteArray Counting(int ASize)
{
    QByteArray bytes(ASize, '\0');
    for (int i = 0; i < ASize; ++i) {
        bytes[i] = static_cast<char>(i & 0xFF);
    }
    return bytes;
}

class TKorrinHexEditorTest : public ::testing::Test {
protected:
    // The height is that of 20 text lines, so paging and scrolling have several rows to work with.
    // Pending events run here so that the editor is laid out before a test asks for its visible
    // rows.
    void SetUp() override
    {
        Editor.resize(640, 20 * QFontMetrics(Editor.font()).height());
        Editor.show();
        Editor.setFocus();
        QCoreApplication::processEvents();
    }
    void Key(int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier)
    {
        InputEvents::KeyClick(&Editor, AKey, AModifiers);
    }

    TKorrinHexEditor Editor;
};

} // namespace

TEST_F(TKorrinHexEditorTest, RowsShowOffsetsDigitsAndCharacters)
{
    // The length 18 is given because the literal contains a zero byte, where a constructor without
    // a length would stop. That byte is shown as a dot in the character column.
    EXPECT_EQ(TKorrinHexEditor::RowText(QByteArray("SQLite format 3\0zz", 18), 0),
              QStringLiteral("00000000  53 51 4C 69 74 65 20 66 6F 72 6D 61 74 20 33 00  SQLite format 3."));
    // Row 1 begins at offset 16, hex 10. It has only two bytes, and both columns are padded with
    // spaces to the width of a full row.
    EXPECT_EQ(TKorrinHexEditor::RowText(QByteArray("SQLite format 3\0zz", 18), 1),
              QStringLiteral("00000010  7A 7A                                            zz              "));
    Editor.SetAsBytes(Counting(40));
    // The count is size / 16 + 1: 40 / 16 gives 2, plus 1 is 3, and 32 bytes also give 2 + 1.
    EXPECT_EQ(Editor.RowCount(), 3);
    Editor.SetAsBytes(Counting(32));
    EXPECT_EQ(Editor.RowCount(), 3) << "a full last row leaves a row for the caret at the end";
    EXPECT_EQ(Editor.ContentWidth(), TKorrinHexEditor::RowChars * QFontMetrics(Editor.font()).horizontalAdvance('0'));
    EXPECT_EQ(Editor.VisibleRowCount(), Editor.viewport()->height() / QFontMetrics(Editor.font()).height());
}

TEST_F(TKorrinHexEditorTest, TheKeyboardMovesTheCaretAndShiftSelects)
{
    Editor.SetAsBytes(Counting(16 * 100));
    const int page = Editor.VisibleRowCount() * 16;
    // Each step starts from the caret and selection left by the one before, so the order matters.
    // Shift keeps the anchor: from 17, Right and Down select 17 to 18 and then 17 to 34. End moves
    // from 34 to 47, the last byte of the row 32 to 47. Up from 15 would leave the data, so the
    // caret stays. The last step selects backwards from 1600 to 0, and SelStart is still the
    // smaller end.
    const struct {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        qint64 Caret;
        qint64 SelStart;
        qint64 SelEnd;
    } steps[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 1, 1},
        {Qt::Key_Down, Qt::NoModifier, 17, 17, 17},
        {Qt::Key_Right, Qt::ShiftModifier, 18, 17, 18},
        {Qt::Key_Down, Qt::ShiftModifier, 34, 17, 34},
        {Qt::Key_End, Qt::NoModifier, 47, 47, 47},
        {Qt::Key_Home, Qt::NoModifier, 32, 32, 32},
        {Qt::Key_Left, Qt::NoModifier, 31, 31, 31},
        {Qt::Key_Up, Qt::NoModifier, 15, 15, 15},
        {Qt::Key_Up, Qt::NoModifier, 15, 15, 15},
        {Qt::Key_PageDown, Qt::NoModifier, 15 + page, 15 + page, 15 + page},
        {Qt::Key_End, Qt::ControlModifier, 1600, 1600, 1600},
        {Qt::Key_Home, Qt::ControlModifier | Qt::ShiftModifier, 0, 0, 1600},
    };
    for (const auto &s : steps) {
        Key(s.Key, s.Modifiers);
        EXPECT_EQ(Editor.Caret(), s.Caret) << "key " << s.Key << " modifiers " << int(s.Modifiers);
        EXPECT_EQ(Editor.SelStart(), s.SelStart);
        EXPECT_EQ(Editor.SelEnd(), s.SelEnd);
    }
    // The caret is at 0 after the last step, so this jump has to scroll. 1600 / 16 is row 100, the
    // extra row after 100 full ones.
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_GE(Editor.Caret() / 16, Editor.TopRow());
    EXPECT_LT(Editor.Caret() / 16, Editor.TopRow() + Editor.VisibleRowCount()) << "the caret stays in view";
}

TEST_F(TKorrinHexEditorTest, CopyAndPasteCarryTheSelectedBytes)
{
    Editor.SetAsBytes(QByteArray("SQLite format 3", 15));
    EXPECT_FALSE(Editor.CanCopy());
    Editor.Select(0, 6);
    EXPECT_TRUE(Editor.CanCopy());
    Key(Qt::Key_C, Qt::ControlModifier);
    // The clipboard owns this object, and it may become invalid when the contents change, so it is
    // read before the next Copy.
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("53 51 4C 69 74 65")) << "digits in the digits area";
    // The raw bytes travel beside the text in a format of their own, so a paste need not parse the
    // digits.
    EXPECT_EQ(copied->data(QString::fromLatin1(HexBytesMimeType)), QByteArray("SQLite"));

    Editor.SetArea(TKorrinHexEditor::TArea::Text);
    Editor.Copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("SQLite")) << "characters in the text area";

    // Pasting replaces the selection with the bytes themselves.
    Editor.Select(7, 13);
    // Bytes 7 to 12, "format", give way to the six copied bytes, and the caret ends behind them at
    // 7 + 6 = 13.
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("SQLite SQLite 3"));
    EXPECT_EQ(Editor.Caret(), 13);

    // Plain text: hex digits in the digits area, the text's bytes otherwise.
    const struct {
        TKorrinHexEditor::TArea Area;
        const char *Text;
        QByteArray Result;
    } texts[] = {
        {TKorrinHexEditor::TArea::Digits, "00 ff\n10", QByteArray("\x00\xff\x10", 3)},
        {TKorrinHexEditor::TArea::Digits, "0fz", QByteArray("0fz")},
        {TKorrinHexEditor::TArea::Digits, "abc", QByteArray("abc")},
        {TKorrinHexEditor::TArea::Text, "00", QByteArray("00")},
    };
    // In the digits area "00 ff\n10" becomes three bytes, with the white space skipped. "0fz" has
    // a character that is no hex digit and "abc" has an odd number of digits, so both are pasted
    // as plain text.
    for (const auto &t : texts) {
        Editor.SetAsBytes(QByteArray());
        Editor.SetArea(t.Area);
        // Setting text replaces the whole clipboard, including the byte format from the earlier
        // copy, so these pastes depend on the text alone.
        QGuiApplication::clipboard()->setText(QString::fromLatin1(t.Text));
        ASSERT_TRUE(Editor.CanPaste());
        Editor.Paste();
        EXPECT_EQ(Editor.AsBytes(), t.Result) << t.Text;
    }
    // The last case left "00" in the editor, which is why that value is expected below.
    Editor.SetReadOnly(true);
    EXPECT_FALSE(Editor.CanPaste());
    Editor.Paste();
    EXPECT_EQ(Editor.AsBytes(), QByteArray("00")) << "a read-only editor pastes nothing";
}

TEST_F(TKorrinHexEditorTest, TypingOverwritesByNibblesInDigitsAndByCharactersInText)
{
    Editor.SetAsBytes(QByteArray("abc"));
    // 4F overwrites the first byte with 0x4F, "O". The 5 then replaces the high half of "b",
    // turning 0x62 into 0x52, and the caret stays at 1 because that byte is only half typed.
    InputEvents::KeyClicks(&Editor, QStringLiteral("4F5"));
    EXPECT_EQ(Editor.AsBytes(), QByteArray("O\x52\x63", 3)) << "4F, then the high half of the next byte";
    EXPECT_EQ(Editor.Caret(), 1);
    // Tab changes the area inside the editor instead of moving the focus to another control.
    Key(Qt::Key_Tab);
    EXPECT_EQ(Editor.Area(), TKorrinHexEditor::TArea::Text);
    Key(Qt::Key_End, Qt::ControlModifier);
    InputEvents::KeyClicks(&Editor, QStringLiteral("Zz"));
    EXPECT_EQ(Editor.AsBytes(), QByteArray("O\x52\x63Zz", 5)) << "typing at the end appends";
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("O\x52\x63Z", 4));
    Editor.SetReadOnly(true);
    InputEvents::KeyClicks(&Editor, QStringLiteral("q"));
    EXPECT_EQ(Editor.AsBytes(), QByteArray("O\x52\x63Z", 4));
}

TEST_F(TKorrinHexEditorTest, InsertModeInsertsWhereOverwriteReplaces)
{
    using TArea = TKorrinHexEditor::TArea;
    // An insert in the digits area makes a whole byte from the first digit: "4" alone adds 0x40,
    // "@", and the caret stays on it. The second digit fills the low half and moves the caret on,
    // so "4F" adds "O" and ends at 2. At the end of the data, typing appends.
    const struct {
        bool Insert;
        TArea Area;
        qint64 Caret;
        const char *Typed;
        QByteArray Result;
        qint64 CaretAfter;
    } cases[] = {
        {false, TArea::Digits, 1, "4F", QByteArray("aOc"), 2},
        {true, TArea::Digits, 1, "4F", QByteArray("aObc"), 2},
        {true, TArea::Digits, 1, "4", QByteArray("a@bc"), 1},
        {true, TArea::Digits, 3, "0A0B", QByteArray("abc\x0a\x0b"), 5},
        {false, TArea::Text, 0, "XY", QByteArray("XYc"), 2},
        {true, TArea::Text, 0, "XY", QByteArray("XYabc"), 2},
        {true, TArea::Text, 3, "!", QByteArray("abc!"), 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Typed) + (c.Insert ? " inserted" : " overwritten"));
        Editor.SetAsBytes(QByteArray("abc"));
        EXPECT_FALSE(Editor.Modified());
        Editor.SetArea(c.Area);
        // The mode outlives SetAsBytes, so the toggle key is pressed only when the previous case
        // left the other mode on.
        if (Editor.InsertMode() != c.Insert) {
            Key(Qt::Key_Insert);
        }
        ASSERT_EQ(Editor.InsertMode(), c.Insert);
        EXPECT_FALSE(Editor.Modified()) << "switching the mode is no edit";
        Editor.MoveCaret(c.Caret);
        InputEvents::KeyClicks(&Editor, QString::fromLatin1(c.Typed));
        EXPECT_EQ(Editor.AsBytes(), c.Result);
        EXPECT_EQ(Editor.Caret(), c.CaretAfter);
        EXPECT_TRUE(Editor.Modified());
    }

    // Delete and Backspace take a byte each, or the selection.
    Editor.SetAsBytes(QByteArray("0123456789"));
    // Delete takes "2" at the caret, which stays at 2, so Backspace then takes the "1" before it.
    Editor.MoveCaret(2);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("013456789"));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("03456789"));
    // The end is exclusive: of "03456789" bytes 2 to 5, "4567", are removed.
    Editor.Select(2, 6);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("0389"));
    EXPECT_TRUE(Editor.Modified());
    // Cleared first, so that the flag checked below can only come from Clear.
    Editor.SetModified(false);
    Editor.Clear();
    EXPECT_EQ(Editor.Size(), 0);
    EXPECT_TRUE(Editor.Modified()) << "clearing is an edit";
}

TEST_F(TKorrinHexEditorTest, LoadsAndSavesFilesByteForByte)
{
    TempFolder folder;
    QByteArray every(256, '\0');
    for (int i = 0; i < 256; ++i) {
        every[i] = static_cast<char>(i);
    }
    const QString source = folder.FilePath(QStringLiteral("every byte.bin"));
    const QString saved = folder.FilePath(QStringLiteral("saved.bin"));
    {
        // The inner block closes the file at its end, so all 512 bytes are written out before the
        // editor loads it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(every + every);
    }
    Editor.SetAsBytes(QByteArray("old"));
    Editor.LoadFromFile(source);
    EXPECT_EQ(Editor.AsBytes(), every + every);
    EXPECT_TRUE(Editor.Modified()) << "a loaded file differs from the value opened";
    EXPECT_EQ(Editor.Caret(), 0);
    Editor.SaveToFile(saved);
    // cmp exits with 0 only when both files are identical, so the comparison does not rely on the
    // editor's own reading.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {source, saved}), 0);

    Editor.SetAsBytes(QByteArray());
    // The file still holds 512 bytes from the save above, so a size of 0 shows that saving
    // replaces the old contents.
    Editor.SaveToFile(saved);
    EXPECT_EQ(QFileInfo(saved).size(), 0) << "an empty value writes an empty file";

    // Resets the modified flag as well, so the last check shows that neither failure marks the
    // value as changed.
    Editor.SetAsBytes(QByteArray("kept"));
    EXPECT_THROW(Editor.LoadFromFile(folder.FilePath(QStringLiteral("missing.bin"))), EInOutError);
    EXPECT_THROW(Editor.SaveToFile(folder.FilePath(QStringLiteral("no folder/x.bin"))), EInOutError);
    EXPECT_EQ(Editor.AsBytes(), QByteArray("kept")) << "a failed load loses nothing";
    EXPECT_FALSE(Editor.Modified());
}

TEST_F(TKorrinHexEditorTest, AHundredMegabyteValuePaintsOnlyTheRowsInView)
{
    Editor.SetAsBytes(QByteArray(100 * 1024 * 1024, '\x5A'));
    EXPECT_EQ(Editor.RowCount(), 100LL * 1024 * 1024 / 16 + 1);
    Editor.SetTopRow(Editor.RowCount() / 2);
    // Selects bytes 2 to 4 of the row at the top of the view, with the end exclusive.
    Editor.Select(Editor.RowCount() / 2 * 16 + 2, Editor.RowCount() / 2 * 16 + 5);
    const QImage image = Screenshots::Save(Editor, QStringLiteral("hex_editor_100mb"));
    EXPECT_GT(Editor.PaintedRows(), 0);
    // One more row than fits is allowed for a row cut off at the bottom edge.
    EXPECT_LE(Editor.PaintedRows(), Editor.VisibleRowCount() + 1);
    // The selected digits of the first row show the selection colour.
    const int charWidth = QFontMetrics(Editor.font()).horizontalAdvance('0');
    // A byte takes three columns, two digits and a space, so 3 * 3 leads to byte 3, inside the
    // selection. The image covers the whole editor, hence the mapping from viewport coordinates.
    const QPoint selected =
        Editor.viewport()->mapTo(&Editor, QPoint((TKorrinHexEditor::DigitsStart + 3 * 3) * charWidth + 1, 1));
    EXPECT_EQ(image.pixelColor(selected), Editor.Colors().SelBackgroundFocused);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(Editor.Caret(), 100LL * 1024 * 1024);
    // The caret's row is the last one, and the view scrolls just far enough to show it at the
    // bottom.
    EXPECT_EQ(Editor.TopRow(), Editor.RowCount() - Editor.VisibleRowCount());
}

TEST_F(TKorrinHexEditorTest, ThemeColoursComeFromTheSkinOnlyWhileOneIsActive)
{
    const THexEditorColors before = Editor.Colors();
    QPalette palette = Editor.palette();
    palette.setColor(QPalette::Button, QColor(10, 20, 30));
    // With 20 per channel, the even digits come to (3 * 20 + 255) div 4 = 315 div 4 = 78.
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    Editor.setPalette(palette);
    Editor.SetDefaultThemeColors();
    EXPECT_EQ(Editor.Colors().AddressBackground, before.AddressBackground) << "without a skin nothing changes";

    // The active skin is global state, so it is set back to null at the end to keep it from
    // reaching later tests. The checks between are EXPECTs, which do not leave the test early when
    // they fail.
    SetActiveSkinColors(std::make_shared<TDefaultSkinColors>(true));
    Editor.SetDefaultThemeColors();
    EXPECT_EQ(Editor.Colors().AddressBackground, QColor(10, 20, 30));
    // Even digits: (3 x odd + white) div 4 for a dark odd colour.
    EXPECT_EQ(Editor.Colors().DigitTextEven, QColor(78, 78, 78));
    EXPECT_EQ(Editor.Colors().InactiveCaretSelBackground, QColor(Qt::black));
    SetActiveSkinColors(nullptr);
}
