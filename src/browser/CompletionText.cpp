// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/CompletionText.h"

#include "ui/highlighters/Korrin.SynHighlighterSQL.h"

namespace CompletionText {

namespace {

// Tests one UTF-16 unit, so a letter stored as a surrogate pair does not count and ends the word.
bool IsWordChar(QChar AChar)
{
    return AChar.isLetterOrNumber() || AChar == u'_' || AChar == u'$';
}

} // namespace

TTextDocument::TTextDocument(const QString &AText) : FText(AText)
{
    // The first start is there even for an empty text, so there is at least one line. A CR
    // followed by LF waits for the LF: "a\r\nb\rc" gives the starts 0, 3 and 5. A text that ends
    // in a break has an empty last line.
    FStarts.push_back(0);
    for (qsizetype i = 0; i < FText.size(); ++i) {
        const QChar c = FText.at(i);
        if (c == u'\n' || (c == u'\r' && (i + 1 >= FText.size() || FText.at(i + 1) != u'\n'))) {
            FStarts.push_back(int(i + 1));
        }
    }
    // Runs once the starts are complete, because LineCount and Line read them. Each line is
    // scanned from the range that the line above left.
    TStatementScanner scanner;
    int range = 0;
    FRanges.reserve(FStarts.size());
    for (int line = 0; line < LineCount(); ++line) {
        FRanges.push_back(range);
        range = scanner.RangeAfter(Line(line), range);
    }
}

QString TTextDocument::Line(int ALine) const
{
    const int start = FStarts[std::size_t(ALine)];
    const int end = ALine + 1 < LineCount() ? FStarts[std::size_t(ALine) + 1] : int(FText.size());
    return FText.mid(start, end - start);
}

void TTextDocument::LineIndexOf(int AOffset, int &ALine, int &AIndex) const
{
    const auto next = std::upper_bound(FStarts.begin(), FStarts.end(), AOffset);
    ALine = int(next - FStarts.begin()) - 1;
    AIndex = AOffset - FStarts[std::size_t(ALine)];
}

TStatementScanner::TStatementScanner() : FScanner(std::make_unique<TKorrinSynSQLSyn>())
{
    FScanner->SetSQLDialect(TSQLDialect::sqlSQLite);
}

TStatementScanner::~TStatementScanner() = default;

// The highlighter cuts the line into tokens, so a ";" within a string or comment belongs to
// another token and does not match. ARangeAfter is filled when the loop ends, not on the early
// return, and it is the range at the line's end only if ALimit did not stop the scan.
int TStatementScanner::FindSemicolon(const QString &ALine, int ARange, int ALimit, int AFromIndex, int *ARangeAfter)
{
    FScanner->SetRange(ARange);
    FScanner->SetLine(ALine);
    int found = -1;
    while (!FScanner->GetEol()) {
        const int pos = FScanner->GetTokenPos();
        if (pos >= ALimit) {
            break;
        }
        if (FScanner->GetTokenID() == TtkTokenKind::tkSymbol && ALine.at(pos) == u';') {
            if (AFromIndex >= 0) {
                if (pos >= AFromIndex) {
                    return pos;
                }
            } else {
                found = pos;
            }
        }
        FScanner->Next();
    }
    if (ARangeAfter != nullptr) {
        *ARangeAfter = FScanner->GetRange();
    }
    return found;
}

int TStatementScanner::RangeAfter(const QString &AText, int ARange)
{
    int range = ARange;
    // A limit past the length and no AFromIndex keep the scan going to the end of the text.
    FindSemicolon(AText, ARange, int(AText.size()) + 1, -1, &range);
    return range;
}

TStatementText TStatementScanner::StatementAround(const IDocument &ADocument, int ALine, int AIndex)
{
    TStatementText result;
    if (ALine < 0 || ALine >= ADocument.LineCount()) {
        return result;
    }
    // Back: the caret's line up to the caret, then whole lines above, until a ";".
    QStringList before;
    for (int line = ALine; line >= 0; --line) {
        const QString text = ADocument.Line(line);
        const int limit = line == ALine ? std::min(AIndex, int(text.size())) : int(text.size());
        // A ";" at the caret itself is not below the limit and goes to After. With "SELECT 1; SEL"
        // and the caret at 13, the ";" is at 8 and Before gets the four characters " SEL".
        const int semicolon = FindSemicolon(text, ADocument.RangeAtLineStart(line), limit, -1);
        if (semicolon >= 0) {
            before.prepend(text.mid(semicolon + 1, limit - semicolon - 1));
            break;
        }
        before.prepend(text.left(limit));
    }
    result.Before = before.join(QString());
    // On: the ranges of the lines below follow from the caret's line, whether
    // or not an editor has styled them yet.
    int range = ADocument.RangeAtLineStart(ALine);
    for (int line = ALine; line < ADocument.LineCount(); ++line) {
        const QString text = ADocument.Line(line);
        // Only drops what lies before the caret from the result. FindSemicolon still reads the
        // line from its start, since a string or comment opened before the caret decides whether a
        // later ";" counts.
        const int from = line == ALine ? std::min(AIndex, int(text.size())) : 0;
        int next = range;
        const int semicolon = FindSemicolon(text, range, int(text.size()) + 1, from, &next);
        if (semicolon >= 0) {
            result.After += text.mid(from, semicolon + 1 - from);
            break;
        }
        result.After += text.mid(from);
        // Reached only when no ";" was found, which is when FindSemicolon has filled next.
        range = next;
    }
    return result;
}

namespace {

// Where a name quote ([ " `) opened in AText is still open at its end, its
// index; -1 when none. Strings and comments are passed over.
qsizetype OpenQuoteStart(const QString &AText)
{
    enum class TState { tsCode, tsString, tsLineComment, tsBlockComment, tsName };
    TState state = TState::tsCode;
    QChar close;
    qsizetype open = -1;
    const qsizetype length = AText.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = AText.at(i);
        const QChar next = i + 1 < length ? AText.at(i + 1) : QChar();
        switch (state) {
        case TState::tsCode:
            if (c == u'\'') {
                state = TState::tsString;
            } else if (c == u'-' && next == u'-') {
                state = TState::tsLineComment;
                ++i;
            } else if (c == u'/' && next == u'*') {
                state = TState::tsBlockComment;
                ++i;
            } else if (c == u'"' || c == u'`' || c == u'[') {
                state = TState::tsName;
                close = c == u'[' ? QChar(u']') : c;
                open = i;
            }
            break;
        case TState::tsString:
            // A doubled quote leaves and enters again: the same.
            if (c == u'\'') {
                state = TState::tsCode;
            }
            break;
        case TState::tsLineComment:
            if (c == u'\n') {
                state = TState::tsCode;
            }
            break;
        case TState::tsBlockComment:
            if (c == u'*' && next == u'/') {
                state = TState::tsCode;
                ++i;
            }
            break;
        case TState::tsName:
            if (c == close) {
                state = TState::tsCode;
            }
            break;
        }
    }
    return state == TState::tsName ? open : -1;
}

} // namespace

QString CurrentInput(const QString &ABefore)
{
    // Inside an open quote the name runs back to the quote, blanks and all.
    const qsizetype quote = OpenQuoteStart(ABefore);
    if (quote >= 0) {
        return ABefore.mid(quote);
    }
    qsizetype start = ABefore.size();
    while (start > 0 && IsWordChar(ABefore.at(start - 1))) {
        --start;
    }
    if (start > 0) {
        // Reached when no name quote is open, for example inside a string. An even count of the
        // same quote earlier means that this one opens: in '"ab the word is "ab, while in "a"b one
        // quote precedes it and the word is b.
        const QChar quote = ABefore.at(start - 1);
        if (quote == u'[') {
            --start;
        } else if ((quote == u'"' || quote == u'`') && ABefore.left(start - 1).count(quote) % 2 == 0) {
            --start;
        }
    }
    return ABefore.mid(start);
}

} // namespace CompletionText
