// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.FieldLiterals.h"

#include <climits>

namespace {

bool IsWhiteSpace(QChar AChar)
{
    return AChar == u'\t' || AChar == u'\n' || AChar == u'\r' || AChar == u' ';
}

bool IsCompact(const QString &AText, int AMaxLength)
{
    if (AMaxLength > 0 && AText.size() > AMaxLength) {
        return false;
    }
    const qsizetype last = AText.size() - 1;
    for (qsizetype i = 0; i <= last; ++i) {
        const QChar c = AText.at(i);
        if (!IsWhiteSpace(c)) {
            continue;
        }
        if (c != u' ' || i == 0 || i == last || AText.at(i + 1) == u' ') {
            return false;
        }
    }
    return true;
}

} // namespace

QString LongestLine(const QString &AText)
{
    qsizetype bestStart = 0;
    qsizetype bestLength = -1;
    qsizetype start = 0;
    bool broken = false;
    for (qsizetype i = 0; i <= AText.size(); ++i) {
        const bool end = i == AText.size();
        if (!end && AText.at(i) != u'\r' && AText.at(i) != u'\n') {
            continue;
        }
        broken = broken || !end;
        if (i - start > bestLength) {
            bestStart = start;
            bestLength = i - start;
        }
        start = i + 1;
    }
    return broken ? AText.mid(bestStart, bestLength) : AText;
}

QString CompactText(const QString &AText, int AMaxLength)
{
    if (IsCompact(AText, AMaxLength)) {
        return AText;
    }
    const qsizetype limit = AMaxLength < 1 ? INT_MAX : AMaxLength;
    QString result;
    bool pendingBlank = false;
    bool cut = false;
    for (const QChar c : AText) {
        if (IsWhiteSpace(c)) {
            pendingBlank = !result.isEmpty();
            continue;
        }
        if (result.size() + (pendingBlank ? 1 : 0) >= limit) {
            cut = true;
            break;
        }
        if (pendingBlank) {
            result += u' ';
            pendingBlank = false;
        }
        result += c;
    }
    if (!cut) {
        return result;
    }
    const QString ellipsis = QStringLiteral("...");
    if (limit < 4) {
        return ellipsis.left(limit);
    }
    result.truncate(limit - 3);
    while (result.endsWith(u' ')) {
        result.chop(1);
    }
    return result + ellipsis;
}
