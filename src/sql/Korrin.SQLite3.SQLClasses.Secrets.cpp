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

// A quoted file URI with its key parameters' values replaced, or the text itself.
QString RedactUriLiteral(const QString &ALiteral)
{
    static const QRegularExpression KeyParam(QStringLiteral("([?&](?:hex|text)?(?:re)?key=)([^&#]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (ALiteral.size() < 2 || !ALiteral.mid(1).startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        return ALiteral;
    }
    // Inside the quotes, so that a value runs up to the closing quote, whichever it is.
    QString inner = ALiteral.mid(1, ALiteral.size() - 2);
    inner.replace(KeyParam, QStringLiteral("\\1***"));
    return ALiteral.front() + inner + ALiteral.back();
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
    // The value that starts at AIndex runs to the end of the statement (or the
    // pragma's closing parenthesis): a key mistyped as several words is all key.
    // A lone parameter is no secret.
    auto redactValue = [&](int AIndex, bool AParenthesised) {
        TToken *value = token(AIndex);
        if (!value || value->FTokenType == TTokenType::ttSemicolon || value->FTokenType == TTokenType::ttCloseParen) {
            return;
        }
        int last = AIndex;
        for (int j = AIndex + 1; j < count; ++j) {
            const TTokenType type = token(j)->FTokenType;
            if (type == TTokenType::ttSemicolon || (AParenthesised && type == TTokenType::ttCloseParen)) {
                break;
            }
            last = j;
        }
        if (last == AIndex && value->FTokenType == TTokenType::ttParam) {
            return;
        }
        ranges.push_back({TokenStart(value), TokenEnd(token(last)), RedactedKey});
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
        // EXPLAIN [QUERY PLAN] runs the statement after it: PRAGMA key still comes first there.
        statementStart = first && (IsWord(current, "EXPLAIN") || IsWord(current, "QUERY") || IsWord(current, "PLAN"));
        // A double-quoted text is a string to SQLite where no column has that name.
        if (current->FTokenType == TTokenType::ttLiteral || (current->FIsIdent && current->FValue.startsWith(u'"'))) {
            const QString redacted = RedactUriLiteral(current->FValue);
            if (redacted != current->FValue) {
                ranges.push_back({TokenStart(current), TokenEnd(current), redacted});
            }
            continue;
        }
        if (IsWord(current, "ATTACH")) {
            inAttach = true;
        } else if (inAttach && IsWord(current, "KEY")) {
            redactValue(i + 1, false);
        } else if (first && IsWord(current, "PRAGMA")) {
            int name = i + 1;
            if (token(name + 1) && token(name + 1)->FTokenType == TTokenType::ttDot) {
                name += 2;
            }
            TToken *pragma = token(name);
            TToken *op = token(name + 1);
            if (pragma && op && IsKeyPragma(pragma->FValue) &&
                (op->FValue == u"=" || op->FTokenType == TTokenType::ttOpenParen)) {
                redactValue(name + 2, op->FTokenType == TTokenType::ttOpenParen);
            }
        }
    }
    RedactComments(ASQL, previousEnd, ASQL.size(), ranges);
    // A masked value may enclose a comment that was masked on its own: the outer range wins.
    std::sort(ranges.begin(), ranges.end(),
              [](const TRange &A, const TRange &B) { return A.Start != B.Start ? A.Start < B.Start : A.End > B.End; });
    std::vector<TRange> outer;
    for (const TRange &range : ranges) {
        if (outer.empty() || range.Start >= outer.back().End) {
            outer.push_back(range);
        }
    }
    QString result = ASQL;
    for (auto it = outer.rbegin(); it != outer.rend(); ++it) {
        result.replace(it->Start, it->End - it->Start, it->Replacement);
    }
    // SQLite's own messages quote a URI file name without SQL quotes
    // ("unable to open database: file:a.db?key=..."); its key is masked there too.
    static const QRegularExpression BareUriKey(
        QStringLiteral("(\\bfile:[^\\s'\"]*?[?&](?:hex|text)?(?:re)?key=)(?!\\*\\*\\*)[^&#'\"\\s]*"),
        QRegularExpression::CaseInsensitiveOption);
    result.replace(BareUriKey, QStringLiteral("\\1***"));
    return result;
}
