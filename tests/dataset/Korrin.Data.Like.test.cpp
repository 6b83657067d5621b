// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Like.h"

#include <gtest/gtest.h>

namespace {

// Checks LIKE matching and text replacement purely through their results. A table of value,
// pattern and expected answer goes through LikeMatch and again through a TLikePattern built from
// the same pattern, so the two routes must agree. Further tests separate LikeMatch, which first
// turns doubled quotes in the pattern into single ones, from MatchLikePattern, which skips that
// step and can take an escape character. The last test covers ReplaceText, whose flags choose case
// folding and replacing all matches.
struct LikeCase {
    const char16_t *value;
    const char16_t *pattern;
    bool expected;
};

} // namespace

TEST(LikeMatch, MatchesWildcardsIgnoringCase)
{
    // The percent sign takes a run of characters, which may be empty, and the underscore exactly
    // one, so "ac" fails a_c. The pattern must cover the whole value: "abc" fails ab, and a
    // percent sign has to give back characters when the rest does not fit, as "abcabd" against
    // %abd shows.
    const LikeCase cases[] = {
        {u"", u"", true},
        {u"a", u"", false},
        {u"", u"%", true},
        {u"anything", u"%", true},
        {u"ABC", u"a_c", true},
        {u"aXc", u"a_c", true},
        {u"ac", u"a_c", false},
        {u"abc", u"%b%", true},
        {u"B", u"%b%", true},
        {u"ba", u"a%", false},
        {u"abcabd", u"%abd", true},
        {u"abcabc", u"%abd", false},
        {u"aaa", u"a%a", true},
        {u"a", u"a%%%", true},
        {u"a", u"_%", true},
        {u"", u"_", false},
        {u"mississippi", u"m%iss%pi", true},
        {u"mississippi", u"m%iss%pix", false},
        {u"\u00C9T\u00C9", u"\u00e9t\u00e9", true}, // accented letters fold too
        {u"\u0416", u"\u0436", true},
        {u"[x]", u"[_]", true},
        {u"row 5", u"ROW 5%", true},
        {u"row", u"row 5%", false},
        {u"ab", u"ab", true},
        {u"abc", u"ab", false},
        {u"abc", u"_B%", true},
        {u"a%c", u"a%c", true},
    };
    for (const LikeCase &c : cases) {
        SCOPED_TRACE(
            (QString::fromUtf16(c.value) + QStringLiteral(" LIKE ") + QString::fromUtf16(c.pattern)).toStdString());
        EXPECT_EQ(LikeMatch(QString::fromUtf16(c.value), QString::fromUtf16(c.pattern), u'%', u'_'), c.expected);
        // Read once, the pattern answers the same.
        EXPECT_EQ(TLikePattern(QString::fromUtf16(c.pattern), u'%', u'_').Matches(QString::fromUtf16(c.value)),
                  c.expected);
    }
}

TEST(LikeMatch, UndoublesQuotePairsOnce)
{
    EXPECT_TRUE(LikeMatch(QStringLiteral("it's"), QStringLiteral("it''s"), u'%', u'_'));
    // Just the pattern is undoubled: it''s becomes it's, which a value holding two quotes does not
    // equal.
    EXPECT_FALSE(LikeMatch(QStringLiteral("it''s"), QStringLiteral("it''s"), u'%', u'_'));
    // Four quotes are two pairs: two quotes in the value, not one.
    EXPECT_TRUE(LikeMatch(QStringLiteral("a''b"), QStringLiteral("a''''b"), u'%', u'_'));
    // Undoubling a''''b gives a''b. A second pass over that result would give a'b and match here
    // wrongly.
    EXPECT_FALSE(LikeMatch(QStringLiteral("a'b"), QStringLiteral("a''''b"), u'%', u'_'));
    // The plain matcher takes its pattern as it stands.
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("it''s"), QStringLiteral("it''s"), u'%', u'_'));
}

TEST(LikeMatch, EscapeMakesNextCharacterLiteral)
{
    const std::optional<QChar> esc = QChar(u'\\');
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("50%"), QStringLiteral("50\\%"), u'%', u'_', esc));
    EXPECT_FALSE(MatchLikePattern(QStringLiteral("500"), QStringLiteral("50\\%"), u'%', u'_', esc));
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("a_b"), QStringLiteral("a\\_b"), u'%', u'_', esc));
    EXPECT_FALSE(MatchLikePattern(QStringLiteral("axb"), QStringLiteral("a\\_b"), u'%', u'_', esc));
    // Once C++ has read the literals, the pattern ends in two backslashes and the value in one:
    // the first escapes the second.
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("a\\"), QStringLiteral("a\\\\"), u'%', u'_', esc));
    // A trailing escape has nothing to escape and is a literal itself.
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("a\\"), QStringLiteral("a\\"), u'%', u'_', esc));
    // Read as any run, a literal percent sign, any run: xx, %, yy.
    EXPECT_TRUE(MatchLikePattern(QStringLiteral("xx%yy"), QStringLiteral("%\\%%"), u'%', u'_', esc));
    // Without an escape character the backslash is an ordinary literal.
    EXPECT_FALSE(MatchLikePattern(QStringLiteral("50%"), QStringLiteral("50\\%"), u'%', u'_'));
}

TEST(ReplaceText, ReplacesFirstOrAllWithoutRescanning)
{
    // Flags of 0 mean case-sensitive and first match only, so the capital X is passed over.
    EXPECT_EQ(ReplaceText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"), 0),
              QStringLiteral("aXb-c"));
    EXPECT_EQ(
        ReplaceText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"), int(TReplaceFlag::rfIgnoreCase)),
        QStringLiteral("a-bxc"));
    EXPECT_EQ(ReplaceText(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-"),
                          int(TReplaceFlag::rfIgnoreCase) | int(TReplaceFlag::rfReplaceAll)),
              QStringLiteral("a-b-c"));
    // Six quotes are three pairs taken left to right, one quote for each. Searching the output
    // again would shrink it further.
    EXPECT_EQ(ReplaceText(QStringLiteral("''''''"), QStringLiteral("''"), QStringLiteral("'"),
                          int(TReplaceFlag::rfReplaceAll)),
              QStringLiteral("'''"));
    // Inserted text is not searched, or replacing a with aa would find new matches without end.
    EXPECT_EQ(
        ReplaceText(QStringLiteral("aa"), QStringLiteral("a"), QStringLiteral("aa"), int(TReplaceFlag::rfReplaceAll)),
        QStringLiteral("aaaa"));
    // A match longer in the upper-cased copy than the searched text was only
    // partly replaced ("STRA<>SE").
    const int ignoreCaseAll = int(TReplaceFlag::rfIgnoreCase) | int(TReplaceFlag::rfReplaceAll);
    // Upper-cased, ß becomes SS, so one searched character has to remove two characters of the
    // text.
    EXPECT_EQ(ReplaceText(QStringLiteral("STRASSE"), QStringLiteral("ß"), QStringLiteral("<>"), ignoreCaseAll),
              QStringLiteral("STRA<>E"));
    EXPECT_EQ(ReplaceText(QStringLiteral("strasse ss"), QStringLiteral("ß"), QStringLiteral("-"), ignoreCaseAll),
              QStringLiteral("stra-e -"));
}
