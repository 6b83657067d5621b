// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a highlighter over text the way an editor does and collects the
// tokens, for tables of expected tokens and for the scanning invariants.
#pragma once

#include "support/QtPrinters.h"
#include "ui/highlighters/SyntaxHighlighterBase.h"

#include <QMetaEnum>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

struct TScannedToken {
    int Kind;
    int Pos;
    QString Text;
    bool operator==(const TScannedToken &AOther) const = default;
};

inline void PrintTo(const TScannedToken &AToken, std::ostream *AStream)
{
    *AStream << "{" << AToken.Kind << " @" << AToken.Pos << " \"" << AToken.Text.toStdString() << "\"}";
}

struct TScannedLine {
    std::vector<TScannedToken> Tokens; // without the line end's tkNull
    int EndRange = 0;
    // Every token as scanned, for the coverage check.
    std::vector<TScannedToken> Raw;
};

// Scans ALine starting from ARange; token positions are offset by AOffset.
inline TScannedLine ScanLine(TSynCustomHighlighter &AHighlighter, const QString &ALine, int ARange, int ANullKind,
                             int AOffset = 0)
{
    TScannedLine result;
    AHighlighter.SetRange(ARange);
    AHighlighter.SetLine(ALine);
    while (!AHighlighter.GetEol()) {
        const TScannedToken token{AHighlighter.GetTokenKind(), AHighlighter.GetTokenPos() + AOffset,
                                  AHighlighter.GetToken().toString()};
        result.Raw.push_back(token);
        if (token.Kind != ANullKind) {
            result.Tokens.push_back(token);
        }
        AHighlighter.Next();
    }
    result.EndRange = AHighlighter.GetRange();
    return result;
}

// The lines of AText, each with its line break ("\r\n", "\n" or "\r") as the
// editor hands them over.
inline QStringList SplitKeepingBreaks(const QString &AText)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        if (AText[i] == u'\n' || AText[i] == u'\r') {
            if (AText[i] == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') {
                ++i;
            }
            lines.append(AText.mid(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < AText.size() || lines.isEmpty()) {
        lines.append(AText.mid(start));
    }
    return lines;
}

// Scans AText line by line, carrying the range, with positions in AText.
inline TScannedLine ScanLines(TSynCustomHighlighter &AHighlighter, const QString &AText, int ANullKind)
{
    TScannedLine result;
    int offset = 0;
    for (const QString &line : SplitKeepingBreaks(AText)) {
        TScannedLine scanned = ScanLine(AHighlighter, line, result.EndRange, ANullKind, offset);
        result.Tokens.insert(result.Tokens.end(), scanned.Tokens.begin(), scanned.Tokens.end());
        result.EndRange = scanned.EndRange;
        offset += int(line.size());
    }
    return result;
}

// The name of an enumerator value of a Q_ENUM, for readable failures.
template <class E> QString EnumName(int AValue)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(AValue));
}
