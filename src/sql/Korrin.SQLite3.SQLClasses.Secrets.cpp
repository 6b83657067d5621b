// SPDX-License-Identifier: GPL-3.0-or-later
// Redaction of encryption keys in SQL text, for every log line, error text and
// message that may show SQL: the key of ATTACH ... KEY, the value of the key
// pragmas, key parameters of URIs and file names, and the keys already known.
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "sql/Korrin.SQLite3.TinyParser.h"

#include "system/KnownSecrets.h"

#include <QRegularExpression>
#include <QUrl>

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

// AText with the value of every key parameter ("?key=...", "&hexkey=...") that
// AParameter finds masked; its second group is the value.
QString RedactKeyParameters(const QString &AText, const QRegularExpression &AParameter)
{
    QString result;
    qsizetype copied = 0;
    for (auto it = AParameter.globalMatch(AText); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!SqlSecrets::IsKeyParameter(match.captured(1)) || match.captured(2).isEmpty() ||
            match.captured(2) == u"***") {
            continue;
        }
        result += QStringView(AText).mid(copied, match.capturedStart(2) - copied);
        result += QStringLiteral("***");
        copied = match.capturedEnd(2);
    }
    if (copied == 0) {
        return AText;
    }
    result += QStringView(AText).mid(copied);
    return result;
}

// A quoted text with its key parameters' values masked. Any literal may carry
// them: a URI can be put together from several literals.
QString RedactUriLiteral(const QString &ALiteral)
{
    if (ALiteral.size() < 2 || !ALiteral.contains(u'=')) {
        return ALiteral;
    }
    // Inside the quotes, so that a value runs up to the closing quote, whichever it is.
    static const QRegularExpression Parameter(QStringLiteral("[?&]([^=&#?'\"\\s]*)=([^&#]*)"));
    const QString inner = ALiteral.mid(1, ALiteral.size() - 2);
    const QString redacted = RedactKeyParameters(inner, Parameter);
    return redacted == inner ? ALiteral : ALiteral.front() + redacted + ALiteral.back();
}

// Where key pragmas start anywhere in ASQL, as ranges from the token after the
// pragma's name to the end of its statement: a key written with a missing
// operator or as several words is all key, and a pragma after a missing ";" or
// quoted in a log line is a key pragma still. The text is tokenized again from
// each name, so that whatever precedes it (an apostrophe in a log line) cannot
// hide it.
void RedactKeyPragmas(const QString &ASQL, std::vector<TRange> &ARanges)
{
    static const QRegularExpression Head(
        QStringLiteral("\\bPRAGMA(?:\\s|/\\*[\\s\\S]*?\\*/|--[^\\n]*\\n)+"
                       "(?:(?:\"(?:[^\"]|\"\")*\"|\\[[^\\]]*\\]|`(?:[^`]|``)*`|\\w+)\\s*\\.\\s*)?"
                       "[\"\\[`']?(?:hex|text)?(?:re)?key[\"\\]`']?(?!\\w)"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = Head.globalMatch(ASQL); it.hasNext();) {
        const qsizetype offset = it.next().capturedEnd();
        TTokenizer tokenizer;
        tokenizer.SetText(ASQL.mid(offset));
        const int count = tokenizer.TokenCount();
        int first = 0;
        bool parenthesised = false;
        if (first < count && (tokenizer.Tokens(first)->FValue == u"=" ||
                              tokenizer.Tokens(first)->FTokenType == TTokenType::ttOpenParen)) {
            parenthesised = tokenizer.Tokens(first)->FTokenType == TTokenType::ttOpenParen;
            ++first;
        }
        int last = first - 1;
        for (int j = first; j < count && tokenizer.Tokens(j)->FTokenType != TTokenType::ttSemicolon; ++j) {
            last = j;
        }
        if (parenthesised && last > first && tokenizer.Tokens(last)->FTokenType == TTokenType::ttCloseParen) {
            --last;
        }
        if (last < first) {
            continue;
        }
        // A lone parameter is no secret.
        if (last == first && tokenizer.Tokens(first)->FTokenType == TTokenType::ttParam) {
            continue;
        }
        ARanges.push_back(
            {offset + TokenStart(tokenizer.Tokens(first)), offset + TokenEnd(tokenizer.Tokens(last)), RedactedKey});
    }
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
        const QString redacted = SqlSecrets::RedactSecrets(inner);
        if (redacted != inner) {
            ARanges.push_back({innerStart, innerEnd, redacted});
        }
        pos = innerEnd;
    }
}

} // namespace

bool SqlSecrets::IsKeyParameter(const QString &AName)
{
    static const QRegularExpression KeyName(QStringLiteral("^(?:hex|text)?(?:re)?key$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return KeyName.match(QUrl::fromPercentEncoding(AName.toUtf8())).hasMatch();
}

bool SqlSecrets::MayNameKey(QStringView AText)
{
    // One pass without case folding: the logs ask this of every statement.
    const qsizetype n = AText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        if (c == u'%') {
            return true;
        }
        if ((c | 0x20) == u'k' && i + 2 < n && (AText[i + 1].unicode() | 0x20) == u'e' &&
            (AText[i + 2].unicode() | 0x20) == u'y') {
            return true;
        }
    }
    return false;
}

QString SqlSecrets::RedactSecrets(const QString &ASQL)
{
    // Every secret form below names a key, in words or percent-encoded: a text
    // with neither (most statements of a script) holds only the keys the
    // connections know.
    if (!MayNameKey(ASQL)) {
        return KnownSecrets::Mask(ASQL);
    }
    TTokenizer tokenizer;
    tokenizer.SetText(ASQL);
    const int count = tokenizer.TokenCount();
    auto token = [&tokenizer, count](int AIndex) { return AIndex < count ? tokenizer.Tokens(AIndex) : nullptr; };
    std::vector<TRange> ranges;
    // The key that starts at AIndex runs to the end of the statement: a key
    // mistyped as several words is all key. A lone parameter is no secret.
    auto redactValue = [&](int AIndex) {
        TToken *value = token(AIndex);
        if (!value || value->FTokenType == TTokenType::ttSemicolon || value->FTokenType == TTokenType::ttCloseParen) {
            return;
        }
        int last = AIndex;
        for (int j = AIndex + 1; j < count; ++j) {
            const TTokenType type = token(j)->FTokenType;
            if (type == TTokenType::ttSemicolon) {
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
    qsizetype previousEnd = 0;
    for (int i = 0; i < count; ++i) {
        TToken *current = token(i);
        RedactComments(ASQL, previousEnd, TokenStart(current), ranges);
        previousEnd = TokenEnd(current);
        if (current->FTokenType == TTokenType::ttSemicolon) {
            inAttach = false;
            continue;
        }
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
            redactValue(i + 1);
        }
    }
    RedactComments(ASQL, previousEnd, ASQL.size(), ranges);
    RedactKeyPragmas(ASQL, ranges);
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
    // The library's messages quote a file name without SQL quotes ("unable to open
    // database: file:a.db?key=..."), and a name not opened as a URI is shown as it
    // is: their key parameters are masked there too.
    static const QRegularExpression BareParameter(QStringLiteral("[?&]([^=&#?'\"\\s]*)=([^&#'\"\\s]*)"));
    result = RedactKeyParameters(result, BareParameter);
    return KnownSecrets::Mask(result);
}
