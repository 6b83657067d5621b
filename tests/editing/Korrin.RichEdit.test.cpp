// SPDX-License-Identifier: GPL-3.0-or-later
// The text editor's text area: every character and line ending kept, new lines
// typed with the text's own ending, columns counted in characters as seen, and
// only web and mail links underlined and opened.
#include "editing/Korrin.RichEdit.h"

#include "support/QtPrinters.h"
#include "ui/InputEvents.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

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
    EXPECT_EQ(RichEdits::CharCount(QStringLiteral("a\U0001F600b")), 3);
    EXPECT_EQ(RichEdits::CharCount(QStringLiteral("e\u0301")), 1);
    EXPECT_EQ(RichEdits::CharCount(QString()), 0);
    TKorrinRichEdit edit;
    EXPECT_EQ(edit.CharCaretPos(), QPoint(0, 0));
    edit.SetText(QStringLiteral("first\n\U0001F600e\u0301x"));
    edit.SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    EXPECT_EQ(edit.CharCaretPos(), QPoint(3, 1));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !edit.ShownLinks().empty(); }, 5000));
    QStringList shown;
    for (const auto &link : edit.ShownLinks()) {
        shown << text.mid(link.Start, link.Length);
    }
    EXPECT_EQ(shown, QStringList({"https://example.org/a?b=1", "mailto:me@example.org", "www.example.com"}));

    QList<QUrl> opened;
    edit.LinkOpener().Open = [&](const QUrl &AUrl) {
        opened << AUrl;
        return true;
    };
    const auto at = [&](const QString &AWhat) { return int(text.left(text.indexOf(AWhat)).toUtf8().size()) + 2; };
    EXPECT_TRUE(edit.OpenLinkAt(at(QStringLiteral("https:"))));
    EXPECT_TRUE(edit.OpenLinkAt(at(QStringLiteral("www."))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("file:"))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("x-app:"))));
    EXPECT_FALSE(edit.OpenLinkAt(at(QStringLiteral("see"))));
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/a?b=1")),
                                   QUrl(QStringLiteral("http://www.example.com"))}));
}
