// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL-style LIKE matcher that the dataset filter language uses to test rows
// without SQLite: a many-character and a one-character wildcard, an optional
// escape character, letter case always ignored. Plain functions; no allocation
// while matching.
#pragma once

#include <QChar>
#include <QString>

#include <QStringView>

#include <optional>
#include <vector>

// Flags of ReplaceText.
enum class TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = int;

// Matches AValue against APattern after undoubling the pattern's quote pairs
// ('' stands for one quote). For callers that hold pattern text as written in
// quoted SQL; a caller whose pattern is already unquoted calls MatchLikePattern.
bool LikeMatch(const QString &AValue, const QString &APattern, QChar AManyWildcard, QChar AOneWildcard);

// The matcher itself. AEscape, when given, makes the next pattern character a literal.
bool MatchLikePattern(const QChar *AValue, qsizetype AValueLength, const QChar *APattern, qsizetype APatternLength,
                      QChar AManyWildcard, QChar AOneWildcard, std::optional<QChar> AEscape);
bool MatchLikePattern(const QString &AValue, const QString &APattern, QChar AManyWildcard, QChar AOneWildcard,
                      std::optional<QChar> AEscape = std::nullopt);

// A pattern without escape read once for matching many values: the answers of
// MatchLikePattern, and for the common shapes (no many-wildcard but at the end)
// one pass over the value's head.
class TLikePattern {
public:
    TLikePattern(const QString &APattern, QChar AManyWildcard, QChar AOneWildcard);
    bool Matches(QStringView AValue) const;

private:
    QString FPattern;
    QChar FMany;
    QChar FOne;
    // The simple shape: the folded characters before the trailing many-wildcards
    // (-1 for a one-wildcard), and whether there are any.
    bool FSimple = true;
    bool FOpenEnd = false;
    std::vector<int> FHead;
};

// Replaces the first (or, with rfReplaceAll, every) occurrence of AOld; replaced
// text is not searched again. rfIgnoreCase compares upper-cased copies.
QString ReplaceText(const QString &AText, const QString &AOld, const QString &ANew, TReplaceFlags AFlags);
