// SPDX-License-Identifier: GPL-3.0-or-later
// Texts the find tests search, with what PCRE2's own test program reports
// for them (pcre2test -16, modifiers utf, ucp, match_invalid_utf, multiline,
// newline=anycrlf, caseless unless the case matches, and /g): offsets and
// lengths in UTF-16 code units, recorded once. A plain-text case was run as
// its pattern with every special character escaped.
#pragma once

#include "ui/find/TextSearchEngine.h"

#include <QString>

#include <utility>
#include <vector>

namespace SearchFixtures {

// Accented and final-sigma letters, a character outside the basic plane
// (two code units), and CR LF, LF and CR line ends.
inline const QString Unicode =
    QStringLiteral("Grüße, GRÜSSE und grüße 😀 café\r\nCafé CAFÉ ǅemal\nΣίσυφος σίσυφος ΣΊΣΥΦΟΣ\n");
inline const QString Lines = QStringLiteral("select a\r\nfrom t\nwhere x = 1\rorder by 2\n\nlimit 10");

struct TCase {
    const QString *Text;
    QString Pattern;
    TTextSearchOptions Options;
    std::vector<std::pair<qsizetype, qsizetype>> Matches;
};

inline std::vector<TCase> Cases()
{
    const TTextSearchOptions plain{false, false, false};
    const TTextSearchOptions regex{false, false, true};
    const TTextSearchOptions regexCase{true, false, true};
    return {
        {&Unicode, QStringLiteral("grüße"), plain, {{0, 5}, {18, 5}}},
        {&Unicode, QStringLiteral("café"), plain, {{27, 4}, {33, 4}, {38, 4}}},
        {&Unicode, QStringLiteral("caf\\w"), regex, {{27, 4}, {33, 4}, {38, 4}}},
        {&Unicode, QStringLiteral("σίσυφος"), regex, {{49, 7}, {57, 7}, {65, 7}}},
        {&Unicode, QStringLiteral("σίσυφος"), plain, {{49, 7}, {57, 7}, {65, 7}}},
        {&Unicode, QStringLiteral("\\p{So}\\s(\\w+)"), regex, {{24, 7}}},
        {&Unicode, QStringLiteral("grüße"), regexCase, {{18, 5}}},
        {&Lines, QStringLiteral("^\\w+"), regex, {{0, 6}, {10, 4}, {17, 5}, {29, 5}, {41, 5}}},
        {&Lines, QStringLiteral("\\d$"), regex, {{27, 1}, {38, 1}, {48, 1}}},
        {&Lines, QStringLiteral("^$"), regex, {{40, 0}}},
        {&Lines, QStringLiteral("\\b[wo]\\w+ .*?\\d"), regex, {{17, 11}, {29, 10}}},
        {&Lines, QStringLiteral("^F"), regexCase, {}},
    };
}

} // namespace SearchFixtures
