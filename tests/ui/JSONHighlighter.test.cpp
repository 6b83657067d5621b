// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/JSONHighlighter.h"

#include "HighlighterTokens.h"

#include <gtest/gtest.h>

namespace {

using K = TSynJSONSyn::TtkTokenKind;

// Scans one line from starting range 0 with a highlighter of its own, so no state carries over
// between cases. Joining the tokens as kind[text] lets one expected string check both where the
// line was cut and how each piece was classified.
QString Tokens(const QString &ALine)
{
    TSynJSONSyn highlighter;
    QStringList parts;
    for (const TScannedToken &token : ScanLine(highlighter, ALine, 0, int(K::tkNull)).Tokens) {
        parts.append(EnumName<K>(token.Kind) + QStringLiteral("[") + token.Text + QStringLiteral("]"));
    }
    return parts.join(QLatin1Char(' '));
}

TEST(TSynJSONSyn, ScansMembersValuesAndEscapes)
{
    const struct {
        const char *Line;
        const char *Tokens;
    } cases[] = {
        {R"({"a\"b": "x\ty", "n": -1.5e3})",
         "tkSymbol[{] tkKey[\"a] tkEscape[\\\"] tkKey[b\"] tkSymbol[:] tkSpace[ ] tkString[\"x] tkEscape[\\t] "
         "tkString[y\"] tkSymbol[,] tkSpace[ ] tkKey[\"n\"] tkSymbol[:] tkSpace[ ] tkNumber[-1.5e3] tkSymbol[}]"},
        {R"([true, null, False, "\u00e9\uzz"])",
         "tkSymbol[[] tkReserved[true] tkSymbol[,] tkSpace[ ] tkReserved[null] tkSymbol[,] tkSpace[ ] "
         "tkIllegalChar[False] tkSymbol[,] tkSpace[ ] tkString[\"] tkEscape[\\u00e9] tkIllegalChar[\\u] "
         "tkString[zz\"] tkSymbol[]]"},
        {R"("open \q)", "tkString[\"open ] tkIllegalChar[\\q]"},
        {"\"end\\", "tkString[\"end] tkIllegalChar[\\]"},
        {"- @", "tkIllegalChar[-] tkSpace[ ] tkIllegalChar[@]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Line);
        EXPECT_EQ(Tokens(QString::fromUtf8(c.Line)), QString::fromUtf8(c.Tokens));
    }
}

// One highlighter scans both lines here, because only a reused object could carry an open string
// over.
TEST(TSynJSONSyn, AStringLeftOpenDoesNotReachTheNextLine)
{
    TSynJSONSyn highlighter;
    const QString first = QStringLiteral("\"abc");
    ScanLine(highlighter, first, 0, int(K::tkNull));
    const TScannedLine second = ScanLine(highlighter, QStringLiteral("1"), 0, int(K::tkNull));
    // Asserted rather than expected, since front() on an empty list is undefined.
    ASSERT_EQ(second.Tokens.size(), 1u);
    EXPECT_EQ(K(second.Tokens.front().Kind), K::tkNumber);
    EXPECT_EQ(highlighter.LanguageName(), QStringLiteral("JSON"));
    EXPECT_EQ(highlighter.GetDefaultAttribute(TSynAttributeRole::Whitespace), highlighter.SpaceAttri());
}

} // namespace
