// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Like.h"

namespace {

// Tests text against a LIKE pattern with two wildcards, letter case ignored, and replaces text.
// The pointer version of MatchLikePattern holds the general algorithm: it reads the pattern one
// element at a time through ElementAt and compares literals through FoldCase. TLikePattern folds a
// pattern once in its constructor, and Matches then walks that folded head or hands over to the
// general matcher. LikeMatch passes its pattern through ReplaceText before matching.
char16_t FoldCase(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c < 128) {
        return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
    }
    // Single-character upper-casing: a letter whose upper case is longer than
    // one code unit (German sharp s) stays as it is.
    return AChar.toUpper().unicode();
}

enum class TElementKind { Literal, Many, One };

struct TElement {
    TElementKind Kind;
    QChar Char;
    qsizetype Width;
};

// The escape is tested before the wildcards, so with "\" as escape the pattern "\%" gives a
// literal "%" of width 2. An escape in the last position has nothing to protect and is read like
// an ordinary character.
TElement ElementAt(const QChar *APattern, qsizetype ALength, qsizetype APos, QChar AMany, QChar AOne,
                   const std::optional<QChar> &AEscape)
{
    const QChar c = APattern[APos];
    if (AEscape && c == *AEscape && APos + 1 < ALength) {
        return {TElementKind::Literal, APattern[APos + 1], 2};
    }
    if (c == AMany) {
        return {TElementKind::Many, c, 1};
    }
    if (c == AOne) {
        return {TElementKind::One, c, 1};
    }
    return {TElementKind::Literal, c, 1};
}

} // namespace

bool MatchLikePattern(const QChar *AValue, qsizetype AValueLength, const QChar *APattern, qsizetype APatternLength,
                      QChar AManyWildcard, QChar AOneWildcard, std::optional<QChar> AEscape)
{
    qsizetype v = 0;
    qsizetype p = 0;
    // The last many-wildcard: where the pattern resumes after it, and how much
    // of the value it has absorbed so far.
    qsizetype starPattern = -1;
    qsizetype starValue = -1;
    while (v < AValueLength) {
        // A used-up pattern counts as a mismatch too, so an earlier many-wildcard can still absorb
        // more: "%a" on "aa" first stops after one letter, then retries from the second.
        bool mismatch = p >= APatternLength;
        if (!mismatch) {
            const TElement e = ElementAt(APattern, APatternLength, p, AManyWildcard, AOneWildcard, AEscape);
            if (e.Kind == TElementKind::One) {
                ++v;
                p += e.Width;
                continue;
            }
            if (e.Kind == TElementKind::Literal) {
                if (FoldCase(e.Char) == FoldCase(AValue[v])) {
                    ++v;
                    p += e.Width;
                    continue;
                }
                mismatch = true;
            } else {
                // Only the latest many-wildcard is remembered. Whatever an earlier one could
                // absorb instead, this one can make up for.
                p += e.Width;
                starPattern = p;
                starValue = v;
                continue;
            }
        }
        if (starPattern < 0) {
            return false;
        }
        // Backtracking gives the wildcard one more character and retries behind it. For "%bd" on
        // "abbd" starValue goes 0, 1, 2, and then "bd" fits. It only grows, so the loop ends.
        ++starValue;
        v = starValue;
        p = starPattern;
    }
    // The value is used up, and only many-wildcards can match nothing: "a%%" accepts "a", "a_"
    // does not.
    while (p < APatternLength) {
        const TElement e = ElementAt(APattern, APatternLength, p, AManyWildcard, AOneWildcard, AEscape);
        if (e.Kind != TElementKind::Many) {
            break;
        }
        p += e.Width;
    }
    return p >= APatternLength;
}

bool MatchLikePattern(const QString &AValue, const QString &APattern, QChar AManyWildcard, QChar AOneWildcard,
                      std::optional<QChar> AEscape)
{
    return MatchLikePattern(AValue.constData(), AValue.size(), APattern.constData(), APattern.size(), AManyWildcard,
                            AOneWildcard, AEscape);
}

// With "%" and "_", the pattern "ab_%" gives FHead 'A', 'B', -1 and an open end. The -1 cannot
// clash with a folded character, which is never negative.
TLikePattern::TLikePattern(const QString &APattern, QChar AManyWildcard, QChar AOneWildcard)
    : FPattern(APattern), FMany(AManyWildcard), FOne(AOneWildcard)
{
    FHead.reserve(std::size_t(APattern.size()));
    for (const QChar c : APattern) {
        if (c == AManyWildcard) {
            FOpenEnd = true;
        } else if (FOpenEnd) {
            // Something after a many-wildcard: the general matcher decides.
            FSimple = false;
            FHead.clear();
            return;
        } else {
            FHead.push_back(c == AOneWildcard ? -1 : int(FoldCase(c)));
        }
    }
}

bool TLikePattern::Matches(QStringView AValue) const
{
    if (!FSimple) {
        return MatchLikePattern(AValue.data(), AValue.size(), FPattern.constData(), FPattern.size(), FMany, FOne,
                                std::nullopt);
    }
    const qsizetype head = qsizetype(FHead.size());
    // An open end needs at least the head's length, otherwise the lengths must be equal. This also
    // keeps AValue[i] below within range.
    if (FOpenEnd ? AValue.size() < head : AValue.size() != head) {
        return false;
    }
    for (qsizetype i = 0; i < head; ++i) {
        const int c = FHead[std::size_t(i)];
        if (c >= 0 && c != int(FoldCase(AValue[i]))) {
            return false;
        }
    }
    return true;
}

bool LikeMatch(const QString &AValue, const QString &APattern, QChar AManyWildcard, QChar AOneWildcard)
{
    const QString pattern =
        ReplaceText(APattern, QStringLiteral("''"), QStringLiteral("'"), int(TReplaceFlag::rfReplaceAll));
    return MatchLikePattern(AValue, pattern, AManyWildcard, AOneWildcard, std::nullopt);
}

QString ReplaceText(const QString &AText, const QString &AOld, const QString &ANew, TReplaceFlags AFlags)
{
    // An empty search text would be found at every position without moving on, and the loop would
    // not end.
    if (AOld.isEmpty()) {
        return AText;
    }
    const bool ignoreCase = (AFlags & int(TReplaceFlag::rfIgnoreCase)) != 0;
    const bool all = (AFlags & int(TReplaceFlag::rfReplaceAll)) != 0;
    // Without rfIgnoreCase these are the texts themselves, so the lengths agree and the search is
    // exact.
    const QString searchText = ignoreCase ? AText.toUpper() : AText;
    const QString searchOld = ignoreCase ? AOld.toUpper() : AOld;
    QString result;
    qsizetype from = 0;
    while (true) {
        // Upper-casing can change lengths outside the BMP's simple cases; positions
        // come from the copy, so fall back to the original when they disagree.
        // A match in the copy is as long there as in the text ("ß" finds the two
        // letters of "SS"), so its length comes from the copy too.
        const bool sameLength = searchText.size() == AText.size();
        const qsizetype at =
            sameLength ? searchText.indexOf(searchOld, from) : AText.indexOf(AOld, from, Qt::CaseInsensitive);
        if (at < 0) {
            break;
        }
        // Copied from AText, not from the upper-cased copy, so unmatched text keeps its letter
        // case.
        result += QStringView(AText).mid(from, at - from);
        result += ANew;
        from = at + (sameLength ? searchOld.size() : AOld.size());
        if (!all) {
            break;
        }
    }
    result += QStringView(AText).mid(from);
    return result;
}
