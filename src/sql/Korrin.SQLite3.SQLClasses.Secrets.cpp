// SPDX-License-Identifier: GPL-3.0-or-later
// Redaction of encryption keys in SQL text, for every log line, error text and
// message that may show SQL: the key of ATTACH ... KEY, the value of the key
// pragmas, and key parameters of file URIs.
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace {

struct TRange {
    qsizetype Start;
    qsizetype End;
    QString Replacement;
};

bool IsWord(TToken *AToken, const char *AWord)
{
    return AToken && AToken->FValue.compare(QLatin1String(AWord), Qt::CaseInsensitive) == 0;
}

qsizetype TokenStart(const TToken *AToken)
{
    return AToken->FStartPos - 1;
}

qsizetype TokenEnd(const TToken *AToken)
{
    return AToken->FStartPos - 1 + AToken->FSize;
}

// A file URI literal with its key parameters' values replaced, or the literal itself.
QString RedactUriLiteral(const QString &ALiteral)
{
    static const QRegularExpression KeyParam(QStringLiteral("([?&](?:hex|text)?(?:re)?key=)([^&#']*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (!ALiteral.mid(1).startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return ALiteral;
    }
    QString result = ALiteral;
    result.replace(KeyParam, QStringLiteral("\\1***"));
    return result;
}

// The comments in a stretch of text between tokens: a key pragma that was
// commented out is still a key in the log.
void RedactComments(const QString &ASQL, qsizetype AStart, qsizetype AEnd, std::vector<TRange> &ARanges)
{
    qsizetype pos = AStart;
    while (pos + 1 < AEnd) {
        const bool line = ASQL[pos] == u'-' && ASQL[pos + 1] == u'-';
        const bool block = ASQL[pos] == u'/' && ASQL[pos + 1] == u'*';
        if (!line && !block) {
            ++pos;
            continue;
        }
        const qsizetype innerStart = pos + 2;
        qsizetype innerEnd = line ? ASQL.indexOf(u'\n', innerStart) : ASQL.indexOf(QLatin1String("*/"), innerStart);
        if (innerEnd < 0 || innerEnd > AEnd) {
            innerEnd = AEnd;
        }
        const QString inner = ASQL.mid(innerStart, innerEnd - innerStart);
        const QString redacted = RedactSecrets(inner);
        if (redacted != inner) {
            ARanges.push_back({innerStart, innerEnd, redacted});
        }
        pos = innerEnd;
    }
}

} // namespace

QString RedactSecrets(const QString &ASQL)
{
    TTokenizer tokenizer;
    tokenizer.SetText(ASQL);
    const int count = tokenizer.TokenCount();
    auto token = [&tokenizer, count](int AIndex) { return AIndex < count ? tokenizer.Tokens(AIndex) : nullptr; };
    std::vector<TRange> ranges;
    // The value that starts at AIndex: x'..' is two tokens, a parameter is no secret.
    auto redactValue = [&](int AIndex) {
        TToken *value = token(AIndex);
        if (!value || value->FTokenType == TTokenType::ttParam || value->FTokenType == TTokenType::ttSemicolon ||
            value->FTokenType == TTokenType::ttCloseParen) {
            return;
        }
        TToken *next = token(AIndex + 1);
        qsizetype end = TokenEnd(value);
        if ((IsWord(value, "x")) && next && next->FTokenType == TTokenType::ttLiteral && TokenStart(next) == end) {
            end = TokenEnd(next);
        }
        ranges.push_back({TokenStart(value), end, RedactedKey});
    };

    bool inAttach = false;
    bool statementStart = true;
    qsizetype previousEnd = 0;
    for (int i = 0; i < count; ++i) {
        TToken *current = token(i);
        RedactComments(ASQL, previousEnd, TokenStart(current), ranges);
        previousEnd = TokenEnd(current);
        if (current->FTokenType == TTokenType::ttSemicolon) {
            inAttach = false;
            statementStart = true;
            continue;
        }
        const bool first = statementStart;
        statementStart = false;
        if (current->FTokenType == TTokenType::ttLiteral) {
            const QString redacted = RedactUriLiteral(current->FValue);
            if (redacted != current->FValue) {
                ranges.push_back({TokenStart(current), TokenEnd(current), redacted});
            }
            continue;
        }
        if (IsWord(current, "ATTACH")) {
            inAttach = true;
        } else if (inAttach && IsWord(current, "KEY")) {
            redactValue(i + 1);
        } else if (first && IsWord(current, "PRAGMA")) {
            int name = i + 1;
            if (token(name + 1) && token(name + 1)->FTokenType == TTokenType::ttDot) {
                name += 2;
            }
            TToken *pragma = token(name);
            TToken *op = token(name + 1);
            if (pragma && op && IsKeyPragma(pragma->FValue) &&
                (op->FValue == u"=" || op->FTokenType == TTokenType::ttOpenParen)) {
                redactValue(name + 2);
            }
        }
    }
    RedactComments(ASQL, previousEnd, ASQL.size(), ranges);
    std::sort(ranges.begin(), ranges.end(), [](const TRange &A, const TRange &B) { return A.Start > B.Start; });
    QString result = ASQL;
    qsizetype limit = result.size();
    for (const TRange &range : ranges) {
        if (range.End <= limit) {
            result.replace(range.Start, range.End - range.Start, range.Replacement);
            limit = range.Start;
        }
    }
    return result;
}
