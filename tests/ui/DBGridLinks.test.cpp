// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridLinks.h"

#include "MessageAnswers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using GridLinks::TLinkKind;

// Checks which cell texts count as links and what the opener then does with them. The table test
// passes sample texts to Classify and compares the kind and the resulting URL. The other tests
// call OpenLink on an opener whose Open is replaced by a lambda that only records or counts, so no
// browser or mail program starts. One of them also replaces Confirm with a switchable answer,
// while the last keeps the default question and arranges its answer before the call.
struct TLinkCase {
    const char *Text;
    TLinkKind Kind;
    // Expected QUrl::toString() result, which can differ from Text. It is compared only when Kind
    // is not lkNone, so the empty strings in those rows assert nothing.
    const char *Url;
};

// A cell is a link only when the whole text is one URL carrying a link marker;
// web and mail links open directly, every other scheme asks first.
TEST(GridLinks, LinkRule)
{
    const std::vector<TLinkCase> cases = {
        {"https://example.com/a?b=1", TLinkKind::lkOpen, "https://example.com/a?b=1"},
        {"HTTP://EXAMPLE.COM/x", TLinkKind::lkOpen, "http://example.com/x"},
        {"  http://example.com  ", TLinkKind::lkOpen, "http://example.com"},
        {"MAILTO:someone@example.com", TLinkKind::lkOpen, "mailto:someone@example.com"},
        // A mail link with a query can attach files or fill in a message: asked first.
        {"mailto:a@example.com?attach=/home/user/.ssh/id_rsa", TLinkKind::lkAsk,
         "mailto:a@example.com?attach=/home/user/.ssh/id_rsa"},
        {"mailto:a@example.com?subject=Hello", TLinkKind::lkAsk, "mailto:a@example.com?subject=Hello"},
        {"www.example.com/page", TLinkKind::lkOpen, "http://www.example.com/page"},
        {"\\\\server\\share\\file.txt", TLinkKind::lkAsk, "file://server/share/file.txt"},
        {"file:///etc/passwd", TLinkKind::lkAsk, "file:///etc/passwd"},
        {"smb://host/share", TLinkKind::lkAsk, "smb://host/share"},
        {"myapp://do?x=1", TLinkKind::lkAsk, "myapp://do?x=1"},
        {"callto:12345", TLinkKind::lkAsk, "callto:12345"},
        {"notes://server/db", TLinkKind::lkAsk, "notes://server/db"},
        // Not one URL.
        {"see https://example.com now", TLinkKind::lkNone, ""},
        {"https://a.com https://b.com", TLinkKind::lkNone, ""},
        {"https://example.com\nsecond line", TLinkKind::lkNone, ""},
        {"http://exa mple.com", TLinkKind::lkNone, ""},
        // No marker, or nothing behind the scheme.
        {"http:/example.com", TLinkKind::lkNone, ""},
        {"javascript:alert(1)", TLinkKind::lkNone, ""},
        {"c:\\windows\\notepad.exe", TLinkKind::lkNone, ""},
        {"plain text", TLinkKind::lkNone, ""},
        {"https://", TLinkKind::lkNone, ""},
        {"mailto:", TLinkKind::lkNone, ""},
        {"\\\\", TLinkKind::lkNone, ""},
        {"", TLinkKind::lkNone, ""},
    };
    for (const TLinkCase &c : cases) {
        // All rows share the same EXPECT lines, so the trace is what tells which text failed.
        SCOPED_TRACE(c.Text);
        const GridLinks::TLinkTarget target = GridLinks::Classify(QString::fromUtf8(c.Text));
        EXPECT_EQ(target.Kind, c.Kind);
        if (c.Kind != TLinkKind::lkNone) {
            EXPECT_EQ(target.Url.toString(), QString::fromUtf8(c.Url));
        }
    }
}

TEST(GridLinks, OpenerAsksBeforeAnyOtherSchemeAndNeverOpensANonLink)
{
    TLinkOpener opener;
    std::vector<QUrl> opened;
    std::vector<QUrl> asked;
    // Confirm captures this by reference, so changing it later changes the answer without
    // replacing the lambda.
    bool agree = false;
    opener.Open = [&](const QUrl &AUrl) {
        opened.push_back(AUrl);
        return true;
    };
    opener.Confirm = [&](const QUrl &AUrl) {
        asked.push_back(AUrl);
        return agree;
    };

    EXPECT_TRUE(opener.OpenLink(QStringLiteral("https://example.com")));
    EXPECT_TRUE(asked.empty());
    // The answer is still no here: the question is asked once, and opened keeps only the https
    // link from before.
    EXPECT_FALSE(opener.OpenLink(QStringLiteral("file:///etc/passwd")));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(opened.size(), 1u);
    agree = true;
    EXPECT_TRUE(opener.OpenLink(QStringLiteral("file:///etc/passwd")));
    EXPECT_EQ(opened.size(), 2u);
    // The text contains a full URL but is not one as a whole. Both counts staying at 2 shows that
    // it is neither opened nor asked about.
    EXPECT_FALSE(opener.OpenLink(QStringLiteral("rm -rf / ; https://example.com")));
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_EQ(asked.size(), 2u);
}

// The default question shows the whole link, its query too, and No opens nothing.
TEST(GridLinks, TheQuestionShowsTheLinkWithItsQuery)
{
    TLinkOpener opener;
    int opened = 0;
    opener.Open = [&](const QUrl &) {
        ++opened;
        return true;
    };
    QString asked;
    // Must come before OpenLink, which returns only after the question is answered. Escape counts
    // as No, and asked receives the text that is checked below.
    MessageAnswers::AnswerNext(Qt::Key_Escape, asked);
    EXPECT_FALSE(opener.OpenLink(QStringLiteral("mailto:a@example.com?attach=/home/user/.ssh/id_rsa")));
    EXPECT_TRUE(asked.contains(QStringLiteral("mailto:a@example.com?attach=/home/user/.ssh/id_rsa")))
        << asked.toStdString();
    EXPECT_EQ(opened, 0);
}

} // namespace
