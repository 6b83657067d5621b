// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor's text area: every character, byte and line ending kept, new
// lines typed with the text's own ending, columns and characters counted as
// seen (also kept up to date edit by edit in large-text mode), and only web and
// mail links underlined and opened.
#include "editing/Korrin.RichEdit.h"

#include "support/QtPrinters.h"
#include "system/Utf8Bytes.h"
#include "ui/InputEvents.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TChangeCounter : public QObject {
public:
    void Changed(QObject *) { ++Count; }
    int Count = 0;
};

// Loads the text, presses Return at its end and types a z, so whatever stands before the z is the
// line ending the edit chose.
QString Typed(const QString &AText)
{
    TKorrinRichEdit edit;
    edit.SetText(AText);
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClick(&edit, Qt::Key_Return);
    InputEvents::KeyClicks(&edit, QStringLiteral("z"));
    return edit.Text();
}

} // namespace

TEST(TKorrinRichEdit, KeepsEveryCharacterAndLineEnding)
{
    // The NUL sits in the middle, so code that stops at a terminator would lose the rest. The
    // emoji after it takes two UTF-16 units.
    const QString text = QStringLiteral("crlf\r\nlf\ncr\rnul") + QChar(0) + QStringLiteral("after \U0001F600 end");
    TKorrinRichEdit edit;
    edit.SetText(text);
    EXPECT_EQ(edit.Text(), text);
    edit.SetReadOnly(true);
    edit.SetText(QStringLiteral("replaced"));
    EXPECT_EQ(edit.Text(), QStringLiteral("replaced")) << "a read-only edit still takes a new text";
    EXPECT_TRUE(edit.ReadOnly());

    EXPECT_EQ(Typed(QStringLiteral("a\r\nb")), QStringLiteral("a\r\nb\r\nz"));
    EXPECT_EQ(Typed(QStringLiteral("a\nb")), QStringLiteral("a\nb\nz"));
    EXPECT_EQ(Typed(QStringLiteral("a\rb")), QStringLiteral("a\rb\rz"));
    EXPECT_EQ(Typed(QStringLiteral("a\r\nb\nc")), QStringLiteral("a\r\nb\nc\nz")) << "a mix types line feeds";
}

TEST(TKorrinRichEdit, CountsColumnsAndCharactersAsTheUserSeesThem)
{
    // The string has four UTF-16 units, but the emoji's two count as one character.
    EXPECT_EQ(RichEdits::CharCount(QStringLiteral("a\U0001F600b")), 3);
    EXPECT_EQ(RichEdits::CharCount(QStringLiteral("e\u0301")), 1);
    EXPECT_EQ(RichEdits::CharCount(QString()), 0);
    TKorrinRichEdit edit;
    EXPECT_EQ(edit.CharCaretPos(), QPoint(0, 0));
    edit.SetText(QStringLiteral("first\n\U0001F600e\u0301x"));
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // The point holds column and line, both from zero. The last line has three visible characters
    // before the caret: the emoji, the accented e and the x. In UTF-16 units the column would be
    // 5, in UTF-8 bytes 8.
    EXPECT_EQ(edit.CharCaretPos(), QPoint(3, 1));
}

// Bytes that are no valid UTF-8 came back as '?' or U+FFFD after any edit.
TEST(TKorrinRichEdit, KeepsBytesThatAreNoValidUtf8)
{
    // The literal is split because the hex escape would otherwise swallow the b. The length is
    // given because a NUL stands inside. C3 lacks its continuation byte, and E2 82 is a sequence
    // cut short at the very end.
    const QByteArray bytes("a\xFF"
                           "b\x00\xC3(\xE2\x82",
                           8);
    TKorrinRichEdit edit;
    edit.SetTextBytes(bytes);
    EXPECT_EQ(edit.TextBytes(), bytes);
    EXPECT_TRUE(edit.SameBytes(bytes));
    EXPECT_FALSE(edit.IsModified());
    EXPECT_EQ(Utf8Bytes::Encode(edit.Text()), bytes) << "the text holds them in their kept form";
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    // The new character lands right behind the cut sequence, and neither may change the other.
    InputEvents::KeyClicks(&edit, QStringLiteral("!"));
    EXPECT_EQ(edit.TextBytes(), bytes + "!");
    EXPECT_TRUE(edit.IsModified());
    EXPECT_FALSE(edit.SameBytes(bytes));
    // The way back: the decoded text, set as a string, must give the same bytes again.
    edit.SetText(Utf8Bytes::Decode(bytes));
    EXPECT_EQ(edit.TextBytes(), bytes);
}

TEST(TKorrinRichEdit, CountsBytesAsTheBoundaryFinderCountsTheirText)
{
    // The cases hold mixed line breaks, stacked marks, a joined emoji, three flag letters (one
    // pair and one left over), broken bytes, a mark after a control character and a long ASCII run
    // between multi-byte characters.
    const QByteArray cases[] = {
        "",
        "plain words\r\nand lines\n",
        "\r\n\r\r\n\n\r",
        "e\xCC\x81 and a\xCC\x81\xCC\x82"
        "b",
        "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB zwj",
        "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB flags",
        "bad \xFF\xFE bytes \xC3 and \x80",
        "tab\t\xCC\x81 after a control",
        "caf\xC3\xA9 na\xC3\xAFve \xD0\xB4\xD0\xBE\xD0\xBC" + QByteArray(40, 'x') + "\xE4\xB8\xAD",
    };
    for (const QByteArray &bytes : cases) {
        // Traced in hex, since some cases are no valid UTF-8 and could not be printed as text.
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_EQ(RichEdits::CharCount(bytes.constData(), bytes.size()),
                  RichEdits::CharCount(Utf8Bytes::Decode(bytes)));
    }
}

TEST(TKorrinRichEdit, LargeTextModeCountsEditByEdit)
{
    TKorrinRichEdit edit;
    edit.EnableLargeTextMode();
    TChangeCounter changes;
    edit.SetOnChange(TKorrinNotifyEvent(&changes, &TChangeCounter::Changed));
    edit.SetTextBytes("one line\rtwo e\xCC\x81\r\nthree \xF0\x9F\x87\xA9 end");
    // Counts the whole text afresh. The edit's own count must agree with this after each change
    // below.
    const auto counted = [&edit] { return RichEdits::CharCount(Utf8Bytes::Decode(edit.TextBytes())); };
    EXPECT_EQ(edit.CharCount(), counted());
    // Edits that join and split what the user sees as one character: a CR and an
    // inserted LF, a base and an inserted mark, a flag's two halves, a deleted CR LF.
    const struct {
        const char *Edit;
        // A byte offset into the text as the earlier steps left it. The first step puts an LF at
        // 9, right behind the CR at byte 8, so two bytes become one line break and the character
        // count stays the same.
        long Position;
        const char *Text;
        long Length;
    } steps[] = {
        {"insert", 9, "\n", 0},
        {"insert", 4, "\xCC\x81", 0},
        {"insert", 0, "x", 0},
        {"delete", 10, nullptr, 1},
        {"insert", 34, "\xF0\x9F\x87\xAA", 0},
        {"delete", 18, nullptr, 2},
        {"insert", 5, "\r", 0},
        {"delete", 0, nullptr, 6},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.Edit) + " at " + std::to_string(step.Position));
        // A null Text marks a deletion. Length is used only there, and the Edit word only labels
        // the trace.
        if (step.Text) {
            edit.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT, static_cast<unsigned long>(step.Position), step.Text);
        } else {
            edit.SendScintilla(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(step.Position),
                               step.Length);
        }
        EXPECT_EQ(edit.CharCount(), counted());
    }
    // Typed keys and undo as the user makes them.
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    InputEvents::KeyClicks(&edit, QStringLiteral("a\u0301b"));
    InputEvents::KeyClick(&edit, Qt::Key_Return);
    InputEvents::KeyClick(&edit, Qt::Key_Backspace);
    // Undo changes the text without a typed character, and the running count has to follow it as
    // well.
    edit.undo();
    edit.undo();
    EXPECT_EQ(edit.CharCount(), counted());
    // Cleared so that only the notice still waiting in the event queue is counted. The many edits
    // above must have left one, not one each.
    changes.Count = 0;
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(changes.Count, 1) << "changes are told once per turn of the event loop";
}

TEST(TKorrinRichEdit, UnderlinesAndOpensOnlyWebAndMailLinks)
{
    const QString text = QStringLiteral("see https://example.org/a?b=1, then mailto:me@example.org.\n"
                                        "not file:///etc/passwd nor x-app://run nor \\\\server\\share\n"
                                        "but www.example.com too");
    TKorrinRichEdit edit;
    edit.resize(700, 200);
    edit.SetText(text);
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    // The links are not expected at once after the window shows, so the test waits up to five
    // seconds for the first of them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.ShownLinks().empty(); }, 5000));
    QStringList shown;
    for (const auto &link : edit.ShownLinks()) {
        // Start and Length are used as positions in the string, while OpenLinkAt below is given
        // byte positions. This text is plain ASCII, so the two agree.
        shown << text.mid(link.Start, link.Length);
    }
    EXPECT_EQ(shown, QStringList({"https://example.org/a?b=1", "mailto:me@example.org", "www.example.com"}));

    QList<QUrl> opened;
    // Records the address instead of starting a browser. The final check on the list also proves
    // that the refused links never got here.
    edit.LinkOpener().Open = [&](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    };
    // Gives the byte position two past the start of the word, so that it falls inside it. For
    // "https:" that is 4 + 2 = 6.
    const auto at = [&](const QString &AWhat) { return int(text.left(text.indexOf(AWhat)).toUtf8().size()) + 2; };
    EXPECT_TRUE(edit.OpenLinkAt(at(QStringLiteral("https:"))));
    EXPECT_TRUE(edit.OpenLinkAt(at(QStringLiteral("www."))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("file:"))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("x-app:"))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("see"))));
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/a?b=1")),
                                   QUrl(QStringLiteral("http://www.example.com"))}));
}
