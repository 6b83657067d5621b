// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/TextSearchEngine.h"

#include "SearchFixtures.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

using TMatches = std::vector<std::pair<qsizetype, qsizetype>>;

// Runs the search engine the way a caller would, repeatedly in both directions and through
// replacement, and compares the matches as pairs of start and length. Each search gets a position
// and a scope; forwards, the next position comes from ContinueAfter, which also steps past empty
// matches so that the loops end. Backwards, the start of the last match becomes the new limit.
// Positions count QString's UTF-16 units, so a surrogate pair takes two.
TMatches Forwards(const TTextSearchEngine &AEngine, const QString &AText)
{
    TMatches found;
    qsizetype from = 0;
    // The end of the text is still a valid position, because an empty match can lie there.
    while (from <= AText.size()) {
        const TSearchMatch match = AEngine.FindNext(AText, from, 0, AText.size());
        if (!match.Found()) {
            break;
        }
        found.emplace_back(match.Start, match.Length);
        from = TTextSearchEngine::ContinueAfter(AText, match);
    }
    return found;
}

TMatches Backwards(const TTextSearchEngine &AEngine, const QString &AText)
{
    TMatches found;
    // FindPrev returns matches that start before the limit, so one past the end is needed to
    // include an empty match at the end.
    qsizetype before = AText.size() + 1;
    for (;;) {
        const TSearchMatch match = AEngine.FindPrev(AText, before, 0, AText.size());
        if (!match.Found()) {
            break;
        }
        // Inserted at the front, so the result is in text order and can be compared with that of
        // Forwards.
        found.insert(found.begin(), {match.Start, match.Length});
        before = match.Start;
    }
    return found;
}

QString ReplaceAll(const QString &AText, const QString &APattern, const QString &AReplace, TTextSearchOptions AOptions)
{
    const TTextSearchEngine engine(APattern, AOptions);
    QString result;
    // Where copying resumes, kept apart from the search position. After an empty match the search
    // moves on by a character that has not been copied yet; the next round, or the final mid(),
    // still brings it over.
    qsizetype copied = 0;
    qsizetype from = 0;
    while (from <= AText.size()) {
        const TSearchMatch match = engine.FindNext(AText, from, 0, AText.size());
        if (!match.Found()) {
            break;
        }
        result += AText.mid(copied, match.Start - copied) + engine.Replacement(AText, match, AReplace);
        copied = match.End();
        from = TTextSearchEngine::ContinueAfter(AText, match);
    }
    return result + AText.mid(copied);
}

} // namespace

TEST(TTextSearchEngine, AgreesWithPcre2TestBothWays)
{
    for (const auto &test : SearchFixtures::Cases()) {
        SCOPED_TRACE(test.Pattern.toStdString() + (test.Options.Regex ? " regex" : " plain") +
                     (test.Options.MatchCase ? " case" : ""));
        const TTextSearchEngine engine(test.Pattern, test.Options);
        EXPECT_EQ(Forwards(engine, *test.Text), test.Matches);
        EXPECT_EQ(Backwards(engine, *test.Text), test.Matches);
    }
}

TEST(TTextSearchEngine, KeepsToTheScopeAndWholeWords)
{
    const QString text = QStringLiteral("tab table tab_1 (tab) tab");
    // The second option asks for whole words and the third for a regular expression.
    const TTextSearchEngine words(QStringLiteral("tab"), {false, true, false});
    // The words at 4 and 10 are left out: "table" goes on with letters, and the underscore in
    // "tab_1" counts as part of the word. The brackets around the one at 17 do not.
    EXPECT_EQ(Forwards(words, text), (TMatches{{0, 3}, {17, 3}, {22, 3}}));
    EXPECT_EQ(Backwards(words, text), (TMatches{{0, 3}, {17, 3}, {22, 3}}));
    const TTextSearchEngine regexWords(QStringLiteral("t.b"), {false, true, true});
    EXPECT_EQ(Forwards(regexWords, text), (TMatches{{0, 3}, {17, 3}, {22, 3}}));

    // A match that would run past the scope's end is not in it.
    const TTextSearchEngine plain(QStringLiteral("table"), {});
    // "table" covers 4 to 8, so a scope ending at 8 cuts off its last letter, while one ending at
    // 9 holds it: the end is exclusive.
    EXPECT_FALSE(plain.FindNext(text, 0, 0, 8).Found());
    EXPECT_FALSE(plain.FindPrev(text, 9, 0, 8).Found());
    EXPECT_EQ(plain.FindNext(text, 0, 0, 9), (TSearchMatch{4, 5}));
    const TTextSearchEngine regex(QStringLiteral("tab\\w*"), {false, false, true});
    EXPECT_EQ(regex.FindNext(text, 5, 5, text.size()), (TSearchMatch{10, 5}));
    // The limit is exclusive too: a match starts at 10 exactly, and the one at 4 is returned
    // instead.
    EXPECT_EQ(regex.FindPrev(text, 10, 2, text.size()), (TSearchMatch{4, 5}));
    // Backwards, a match overlapping the one after it is found too.
    EXPECT_EQ(regex.FindPrev(text, 10, 0, text.size()), (TSearchMatch{4, 5}));
    const TTextSearchEngine overlap(QStringLiteral("a.a"), {false, false, true});
    // Matches start at 0 and 2 and share the middle "a". Forwards, the one at 0 would use it up;
    // backwards, the later start wins.
    EXPECT_EQ(overlap.FindPrev(QStringLiteral("ababa"), 5, 0, 5), (TSearchMatch{2, 3}));
}

TEST(TTextSearchEngine, ReplaceAllEndsOnPatternsThatMatchNothing)
{
    // Each empty match is passed by one character, a surrogate pair by both its halves.
    const TTextSearchOptions regex{false, false, true};
    // The lines start at 0, 2 and 5. Nothing is put in between \r and \n, so a Windows line end
    // stays whole.
    EXPECT_EQ(ReplaceAll(QStringLiteral("a\nb\r\nc"), QStringLiteral("^"), QStringLiteral("> "), regex),
              QStringLiteral("> a\n> b\r\n> c"));
    // An empty match at 0, "xx" at 1, an empty match at 3 right after it and another at the end,
    // 4, make four dashes.
    EXPECT_EQ(ReplaceAll(QStringLiteral("axxb"), QStringLiteral("x*"), QStringLiteral("-"), regex),
              QStringLiteral("-a--b-"));
    EXPECT_EQ(ReplaceAll(QStringLiteral("😀"), QStringLiteral("x*"), QStringLiteral("-"), regex), QStringLiteral("-😀-"));
    EXPECT_EQ(ReplaceAll(QString(), QStringLiteral("$"), QStringLiteral("end"), regex), QStringLiteral("end"));
}

TEST(TTextSearchEngine, ExpandsGroupsInTheReplacement)
{
    const TTextSearchOptions regex{false, false, true};
    EXPECT_EQ(ReplaceAll(QStringLiteral("x = 1, yy = 22"), QStringLiteral("(\\w+) = (?<n>\\d+)"),
                         QStringLiteral("${n} := $1"), regex),
              QStringLiteral("1 := x, 22 := yy"));
    // A plain search puts the replacement in as typed.
    EXPECT_EQ(ReplaceAll(QStringLiteral("a.b a.b"), QStringLiteral("A.B"), QStringLiteral("$1\\n"), {}),
              QStringLiteral("$1\\n $1\\n"));
    const TTextSearchEngine engine(QStringLiteral("(a)"), regex);
    // The pattern has one group, so $9 raises an error instead of being replaced by nothing.
    EXPECT_THROW(engine.Replacement(QStringLiteral("a"), {0, 1}, QStringLiteral("$9")), ESearchPattern);
}

TEST(TTextSearchEngine, BadPatternsAndRunawaySearchesRaise)
{
    // Written out because EXPECT_THROW does not show the message. The bracket is found to be open
    // at the end of the four characters, which is position 5 counted from one.
    try {
        TTextSearchEngine engine(QStringLiteral("ab(c"), {false, false, true});
        FAIL() << "compiled";
    } catch (const ESearchPattern &error) {
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Invalid regular expression at position 5: ")))
            << error.Message().toStdString();
    }
    // Catastrophic backtracking meets the match limit instead of hanging.
    const TTextSearchEngine engine(QStringLiteral("(a+)+$"), {false, false, true});
    // The "!" keeps $ from matching, so the engine would try every way of splitting the run of 40
    // between the two nested repeats, 2 to the power of 39 from the first letter alone.
    const QString text = QString(40, QLatin1Char('a')) + QLatin1Char('!');
    EXPECT_THROW(engine.FindNext(text, 0, 0, text.size()), ESearchPattern);
    // A broken surrogate in the text is no error: the search passes it.
    const QString broken = QString(QChar(0xD800)) + QStringLiteral("x ab");
    // The lone surrogate, "x" and the space take one unit each, so "ab" starts at 3.
    EXPECT_EQ(TTextSearchEngine(QStringLiteral("a\\w"), {false, false, true}).FindNext(broken, 0, 0, broken.size()),
              (TSearchMatch{3, 2}));
}
