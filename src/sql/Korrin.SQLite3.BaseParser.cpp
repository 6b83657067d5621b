// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.BaseParser.h"

#include "sql/Korrin.SQLite3.SQLClasses.h"

#include <string_view>

namespace {

// Splits SQL text into tokens and drives the parse over them, collecting errors as it goes. The
// scanner walks a zero-terminated UTF-16 buffer and returns a terminal with its position; the
// parser keeps one accepted token and one token of look-ahead, and its Get moves the second into
// the first. Grammar methods test the look-ahead, then accept it or report an error and carry on.
// Speculative reading works by saving the scanner's state and putting it back. Execute ties this
// together: it resets everything, parses the statement list and writes a listing if there were
// errors.
inline bool IsDigit(char16_t c)
{
    return c >= '0' && c <= '9';
}
inline bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool IsLetter(char16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Characters inside a plain name: letters, digits, "_", "$" and everything from U+0080.
inline bool IsIdentChar(char16_t c)
{
    return IsLetter(c) || IsDigit(c) || c == '_' || c == '$' || c >= 0x80;
}
// A digit or "$" may continue a name but not begin one: ScanToken has already sent those to the
// number and bind parameter branches by the time it asks.
inline bool IsIdentStart(char16_t c)
{
    return IsLetter(c) || c == '_' || c >= 0x80;
}
// The appended terminator; inside a token a control character is text, between
// tokens anything but white space is a malformed token, as in SQLite.
inline bool IsEndOfInput(char16_t c)
{
    return c == 0;
}
// Codes 9 to 13 include line feed and carriage return, so whoever skips blanks has to pass each
// one to NewLineAt or the line numbers drift.
inline bool IsBlank(char16_t c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}
inline bool IsSpaceInParam(char16_t c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

} // namespace

// ---------------------------------------------------------------------------
// Scanner

TSQLiteBaseParserScanner::TSQLiteBaseParserScanner(TSQLiteBaseParser *AOwner) : FOwner(AOwner)
{
    // Gives FText a valid zero to point at, so the scanner reports end of input even before it has
    // been given a source.
    Reset(QString());
}

void TSQLiteBaseParserScanner::Reset(const QString &ASource)
{
    // Shared, not copied: Qt ends every string's text with a zero code unit,
    // which is the end of input.
    FSource = ASource;
    // Points into FSource's own buffer, so FSource must not be changed without setting this again.
    FText = reinterpret_cast<const char16_t *>(FSource.utf16());
    FPos = 0;
    FLine = 1;
    // Index of the first character of the current line; a column is the position minus this, plus
    // 1.
    FLineStart = 0;
    fLastCommentList.clear();
}

// Saves the number of pending comments, not the comments themselves, since scanning ahead only
// appends to the list.
TSQLiteBaseParserScanner::TState TSQLiteBaseParserScanner::SaveState() const
{
    return TState{FPos, FLine, FLineStart, fLastCommentList.size()};
}

void TSQLiteBaseParserScanner::RestoreState(const TState &AState)
{
    FPos = AState.Pos;
    FLine = AState.Line;
    FLineStart = AState.LineStart;
    // Drops comments picked up since the save, which will be met again on rescanning. The list may
    // also have become shorter, because the parser's Get empties it, and then it must not be
    // grown.
    if (fLastCommentList.size() > AState.CommentCount) {
        fLastCommentList.resize(AState.CommentCount);
    }
}

// The view is the token as written, quotes included, and lasts only until the next Reset replaces
// the source.
QStringView TSQLiteBaseParserScanner::TokenText(const TSymbolPosition &ASym) const
{
    return QStringView(FSource).mid(ASym.Pos, ASym.Len);
}

// A carriage return, or a line feed not preceded by one, starts a new line.
void TSQLiteBaseParserScanner::NewLineAt(int APos)
{
    const char16_t c = FText[APos];
    if (c == '\r') {
        ++FLine;
        FLineStart = APos + 1;
    } else if (c == '\n') {
        if (APos == 0 || FText[APos - 1] != '\r') {
            ++FLine;
        }
        FLineStart = APos + 1;
    }
}

// Takes one comment at FPos and stores it, or returns false with nothing changed so that ScanToken
// can read the character as an operator.
bool TSQLiteBaseParserScanner::SkipComment()
{
    const int start = FPos;
    // Kept from before the scan, because NewLineAt moves FLine and FLineStart while a comment
    // spanning several lines is being read.
    const int startLine = FLine;
    const int startCol = FPos - FLineStart + 1;
    int pos = FPos;
    if (FText[pos] == '-' && FText[pos + 1] == '-') {
        pos += 2;
        while (!IsEndOfInput(FText[pos]) && FText[pos] != '\n') {
            NewLineAt(pos);
            ++pos;
        }
        // The line feed is consumed but is not part of the comment's text. A carriage return
        // before it is, because only a line feed ends this kind of comment.
        const int end = pos;
        if (FText[pos] == '\n') {
            NewLineAt(pos);
            ++pos;
        }
        fLastCommentList.append(TGrammarComment{FSource.mid(start, end - start), startLine, startCol});
    } else if (FText[pos] == '/' && FText[pos + 1] == '*' && !IsEndOfInput(FText[pos + 2])) {
        pos += 2;
        while (!IsEndOfInput(FText[pos]) && !(FText[pos] == '*' && FText[pos + 1] == '/')) {
            NewLineAt(pos);
            ++pos;
        }
        // A block comment still open at the end of the text is accepted, and the position stays on
        // the terminating zero.
        if (!IsEndOfInput(FText[pos])) {
            pos += 2;
        }
        fLastCommentList.append(TGrammarComment{FSource.mid(start, pos - start), startLine, startCol});
    } else {
        return false;
    }
    FPos = pos;
    return true;
}

int TSQLiteBaseParserScanner::Get(TSymbolPosition &ASym)
{
    // Loops because blanks and comments can alternate before the next token.
    for (;;) {
        while (IsBlank(FText[FPos])) {
            NewLineAt(FPos);
            ++FPos;
        }
        if ((FText[FPos] == '-' || FText[FPos] == '/') && SkipComment()) {
            continue;
        }
        break;
    }
    const int start = FPos;
    // Position is recorded before the token is scanned: a quoted token may contain line breaks,
    // and its error should point to where it starts.
    ASym.Line = FLine;
    ASym.Col = start - FLineStart + 1;
    ASym.Pos = start;
    const int terminal = ScanToken(start);
    ASym.Len = FPos - start;
    return terminal;
}

// Picks the token by its first character and leaves FPos just behind it. At the end of input FPos
// stays put, so asking again gives syEOF again.
int TSQLiteBaseParserScanner::ScanToken(int AStart)
{
    const char16_t c = FText[AStart];
    // The terminating zero is the last readable character, so nothing after it is looked at.
    const char16_t next = IsEndOfInput(c) ? 0 : FText[AStart + 1];
    auto take = [this, AStart](int ALength, int ATerminal) {
        FPos = AStart + ALength;
        return ATerminal;
    };
    if (IsEndOfInput(c)) {
        return take(0, syEOF);
    }
    if (c >= 0x80) {
        return KeywordOrIdent(AStart);
    }
    switch (c) {
    case '[':
        return ScanQuoted(AStart, u']', syIdent);
    case '"':
        return ScanQuoted(AStart, u'"', syIdent);
    case '`':
        return ScanQuoted(AStart, u'`', syIdent);
    case '\'':
        return ScanQuoted(AStart, u'\'', syStringLiteral);
    case 'x':
    case 'X':
        if (next == '\'') {
            int pos = AStart + 2;
            while (IsHexDigit(FText[pos])) {
                ++pos;
            }
            // Requires whole bytes: x'' with no digits is valid, x'ABC' with three is not.
            bool ok = FText[pos] == '\'' && (pos - AStart - 2) % 2 == 0;
            // After a bad digit the scan runs on to the closing quote, so that x'4G' is one
            // malformed token of 5 characters instead of several odd ones.
            while (!IsEndOfInput(FText[pos]) && FText[pos] != '\'') {
                NewLineAt(pos);
                ++pos;
            }
            if (IsEndOfInput(FText[pos])) {
                ok = false;
            } else {
                ++pos;
            }
            return take(pos - AStart, ok ? syBlobLiteral : syNotSym);
        }
        return KeywordOrIdent(AStart);
    case '!':
        return next == '=' ? take(2, syNotEqual) : take(1, syNotSym);
    case '.':
        // ".5" is a number, while a point before anything else separates names.
        return IsDigit(next) ? ScanNumber(AStart) : take(1, syPoint);
    // The digits are optional, so a bare "?" is a complete parameter.
    case '?': {
        int pos = AStart + 1;
        while (IsDigit(FText[pos])) {
            ++pos;
        }
        return take(pos - AStart, syBindParam);
    }
    case '#':
    case '$':
    case ':':
    case '@':
        return ScanBindParam(AStart);
    case '(':
        return take(1, syOpenParen);
    case ')':
        return take(1, syCloseParen);
    case ';':
        return take(1, sySemicolon);
    case ',':
        return take(1, syComma);
    case '*':
        return take(1, syStar);
    case '+':
        return take(1, syPlus);
    case '%':
        return take(1, syPercent);
    case '&':
        return take(1, syAmpersand);
    case '~':
        return take(1, syTilde);
    case '/':
        return take(1, sySlash);
    case '-':
        if (next == '>') {
            // Tries the longest operator first, or "->>" would be read as "->" and ">". Two minus
            // signs don't get here, as Get has already skipped them as a comment.
            return FText[AStart + 2] == '>' ? take(3, syDoubleArrow) : take(2, syArrow);
        }
        return take(1, syMinus);
    case '=':
        return next == '=' ? take(2, syEqualEqual) : take(1, syEqual);
    case '<':
        switch (next) {
        case '>':
            return take(2, syLessGreater);
        case '=':
            return take(2, syLessEqual);
        case '<':
            return take(2, syShiftLeft);
        default:
            return take(1, syLess);
        }
    case '>':
        switch (next) {
        case '=':
            return take(2, syGreaterEqual);
        case '>':
            return take(2, syShiftRight);
        default:
            return take(1, syGreater);
        }
    case '|':
        return next == '|' ? take(2, syConcat) : take(1, syBar);
    default:
        break;
    }
    if (IsDigit(c)) {
        return ScanNumber(AStart);
    }
    if (IsIdentStart(c)) {
        return KeywordOrIdent(AStart);
    }
    // Takes the unknown character as a token of its own, so scanning moves on.
    return take(1, syNotSym);
}

// A quoted name or a string: a doubled closing character stands for itself
// (brackets have no such escape). Unterminated, the token is malformed.
int TSQLiteBaseParserScanner::ScanQuoted(int AStart, QChar AClose, int ATerminal)
{
    const char16_t close = AClose.unicode();
    const bool doubling = close != u']';
    int pos = AStart + 1;
    for (;;) {
        const char16_t c = FText[pos];
        // Stops on the zero and not behind it, so the next call finds the end of input.
        if (IsEndOfInput(c)) {
            FPos = pos;
            return syNotSym;
        }
        NewLineAt(pos);
        ++pos;
        if (c == close) {
            // In '''' the quote at 1 is followed by another at 2, so both are skipped; the one at
            // 3 has no partner and closes the token, 4 characters long.
            if (doubling && FText[pos] == close) {
                ++pos;
                continue;
            }
            FPos = pos;
            return ATerminal;
        }
    }
}

// Digits with "_" separators between two digits, an optional fraction and
// exponent; a name character straight after a number makes it malformed.
int TSQLiteBaseParserScanner::ScanNumber(int AStart)
{
    bool ok = true;
    int pos = AStart;
    int terminal = syIntegerLiteral;
    // Consumes a run of digits. A misplaced "_", as in "1__2", marks the number as malformed but
    // is still consumed, so the error covers the whole token. With separators switched off "_"
    // ends the run.
    auto run = [this, &pos, &ok](bool AHex) {
        for (;;) {
            const char16_t c = FText[pos];
            if (AHex ? IsHexDigit(c) : IsDigit(c)) {
                ++pos;
            } else if (c == '_' && FDigitSeparators) {
                const char16_t before = FText[pos - 1];
                const char16_t after = FText[pos + 1];
                if (!(AHex ? IsHexDigit(before) && IsHexDigit(after) : IsDigit(before) && IsDigit(after))) {
                    ok = false;
                }
                ++pos;
            } else {
                return;
            }
        }
    };
    // Needs a hexadecimal digit after the prefix. A bare "0x" is read as 0 with a name character
    // behind it, and so becomes malformed.
    if (FText[pos] == '0' && (FText[pos + 1] == 'x' || FText[pos + 1] == 'X') && IsHexDigit(FText[pos + 2])) {
        pos += 2;
        run(true);
        if (!FDigitSeparators) {
            // Without separators a hexadecimal number ends at its last digit:
            // 0x1g is 0x1 followed by the name g.
            FPos = pos;
            return terminal;
        }
    } else {
        run(false);
        // No digit is required after the point, so "5." is a floating-point literal; for ".5" the
        // run before the point is simply empty.
        if (FText[pos] == '.') {
            terminal = syFloatingPointLiteral;
            ++pos;
            run(false);
        }
        const char16_t e = FText[pos];
        // An "e" counts as an exponent only with a digit behind it, directly or after a sign. In
        // "1e" it is left for the name character check below.
        if ((e == 'e' || e == 'E') && (IsDigit(FText[pos + 1]) ||
                                       ((FText[pos + 1] == '+' || FText[pos + 1] == '-') && IsDigit(FText[pos + 2])))) {
            terminal = syFloatingPointLiteral;
            // Lands on the first exponent digit: one step for "1e5", two for "1e+5".
            pos += (IsDigit(FText[pos + 1]) ? 1 : 2);
            run(false);
        }
    }
    // Swallows what is stuck to the number, so "12abc" is reported once as a whole.
    while (IsIdentChar(FText[pos])) {
        ok = false;
        ++pos;
    }
    FPos = pos;
    return ok ? terminal : syNotSym;
}

// "$", ":", "@" or "#", then name characters, "::" joints and an optional
// "(...)" suffix without blanks; at least one name character.
int TSQLiteBaseParserScanner::ScanBindParam(int AStart)
{
    int pos = AStart + 1;
    // Counts name characters only, not "::" joints. This is what rejects a lone "$" and stops "$("
    // from starting a suffix.
    int count = 0;
    bool ok = true;
    for (;;) {
        const char16_t c = FText[pos];
        if (IsIdentChar(c)) {
            ++count;
            ++pos;
        } else if (c == '(' && count > 0) {
            ++pos;
            while (!IsEndOfInput(FText[pos]) && !IsSpaceInParam(FText[pos]) && FText[pos] != ')') {
                ++pos;
            }
            if (FText[pos] == ')') {
                ++pos;
            } else {
                ok = false;
            }
            // The suffix ends the parameter; in "$a::b(1)" everything up to the closing bracket is
            // one token.
            break;
        } else if (c == ':' && FText[pos + 1] == ':') {
            pos += 2;
        } else {
            break;
        }
    }
    FPos = pos;
    return ok && count > 0 ? syBindParam : syNotSym;
}

int TSQLiteBaseParserScanner::KeywordOrIdent(int AStart)
{
    int pos = AStart;
    while (IsIdentChar(FText[pos])) {
        ++pos;
    }
    // Set before any of the returns below, since each of them relies on the whole word having been
    // consumed.
    FPos = pos;
    const int length = pos - AStart;
    // Keeps the fixed buffer below from overflowing, and a word this long can't be a keyword.
    if (length > MaxKeywordLength) {
        return syIdent;
    }
    char folded[MaxKeywordLength];
    for (int i = 0; i < length; ++i) {
        const char16_t c = FText[AStart + i];
        // Keywords are plain ASCII, so one such character settles it; narrowing it to char would
        // also change its value.
        if (c >= 0x80) {
            return syIdent;
        }
        // Lower-case ASCII letters lie 32 above the upper-case ones: "a" is 97 and "A" is 65.
        folded[i] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return KeywordTerminal(std::string_view(folded, size_t(length)));
}

// ---------------------------------------------------------------------------
// Parser core

namespace {

// Folds a to z only, as the keyword lookup does, so the result doesn't depend on a locale and
// other letters keep their case.
QString FoldAscii(QStringView AText)
{
    QString result = AText.toString();
    for (QChar &c : result) {
        if (c >= u'a' && c <= u'z') {
            c = QChar(c.unicode() - 32);
        }
    }
    return result;
}

} // namespace

// Holds what is needed to read the same tokens again. The error list, the error distance and the
// nesting depth are not part of it, so going back does not undo them.
struct TSQLiteBaseParser::TBookmark {
    TSQLiteBaseParserScanner::TState Scanner;
    int Symbol;
    TSymbolPosition Current;
    TSymbolPosition Next;
};

TSQLiteBaseParser::TSQLiteBaseParser() : FScanner(this), FSQLList(std::make_unique<TSQLStmtList>()) {}

TSQLiteBaseParser::~TSQLiteBaseParser() = default;

// Runs one parse of FSourceStream and consumes it, so the source has to be set again before each
// call. Results are left in FSQLList, FErrorList and FListStream.
void TSQLiteBaseParser::Execute()
{
    FErrorList.clear();
    FListStream.clear();
    // Opened before Reset and alive until the method returns, so clearing the old model and
    // building the new one both happen inside it.
    const TSQLModelArena::TScope arena(FArena);
    Reset();
    Parse();
    if (!FErrorList.isEmpty()) {
        WriteListing();
    }
    // Clearing the stream doesn't take the text from the scanner, which holds its own shared
    // string.
    FSourceStream.clear();
}

void TSQLiteBaseParser::Reset()
{
    FSQLList->Clear();
    FBetweenCount = 0;
    FAcceptCollation = true;
    FDepth = 0;
    FTooDeep = false;
    FInTriggerBody = false;
    FInTempTrigger = false;
    // Two is the distance at which errors are reported, so one at the very first token is not
    // suppressed.
    FErrDist = 2;
    // Read anew for each run, and before the scanner gets its separator setting from it.
    FDialect = SQLiteDialect();
    FScanner.SetDigitSeparators(FDialect.DigitSeparators);
    FScanner.Reset(FSourceStream);
    CurrentInputSymbol = syEOF;
    FCurrentSymbol = TSymbolPosition();
    FNextSymbol = TSymbolPosition();
}

void TSQLiteBaseParser::Parse()
{
    FErrDist = 2;
    // Loads the first look-ahead token, without which the grammar would see the syEOF left by
    // Reset.
    Get();
    SqlStmtList();
    if (CurrentInputSymbol != syEOF) {
        SynError(200);
    }
    // Comments after the last token were gathered while looking for the end of input, and no
    // further Get comes to deliver them.
    if (fInternalGrammarComment && !FScanner.fLastCommentList.isEmpty()) {
        fInternalGrammarComment(FScanner.fLastCommentList);
    }
    FScanner.fLastCommentList.clear();
}

// Accepts the look-ahead token and reads the next one. Comments found in front of the look-ahead
// are delivered now, at the moment that token is accepted, and the list is emptied for those that
// follow.
void TSQLiteBaseParser::Get()
{
    if (fInternalGrammarComment && !FScanner.fLastCommentList.isEmpty()) {
        fInternalGrammarComment(FScanner.fLastCommentList);
    }
    FScanner.fLastCommentList.clear();
    FCurrentSymbol = FNextSymbol;
    if (FTooDeep) {
        // Past the nesting limit the rest of the text is not read.
        CurrentInputSymbol = syEOF;
        FNextSymbol.Len = 0;
    } else {
        CurrentInputSymbol = FScanner.Get(FNextSymbol);
    }
    // Counts tokens since the last error; AddError uses this to hold back follow-up errors.
    ++FErrDist;
}

// A mismatch consumes nothing, so the grammar goes on with the same token and the errors this
// causes are suppressed by their distance.
void TSQLiteBaseParser::Expect(int ATerminal)
{
    if (CurrentInputSymbol == ATerminal) {
        Get();
    } else {
        SynError(ATerminal);
    }
}

// Points at the look-ahead, the token that doesn't fit, whereas SemError points at the token
// already accepted.
void TSQLiteBaseParser::SynError(int AErrorCode)
{
    AddError(AErrorCode, QString(), FNextSymbol);
}

void TSQLiteBaseParser::SemError(int AErrorCode, const QString &AData)
{
    AddError(AErrorCode, AData, FCurrentSymbol);
}

void TSQLiteBaseParser::AddError(int AErrorCode, const QString &AData, const TSymbolPosition &AAt)
{
    // Needs two tokens read since the last error. After one Get the distance is 1 and the error is
    // dropped; after two it is 2 and the error is stored.
    if (FErrDist >= 2) {
        FErrorList.append(TGrammarError{AErrorCode, AData, AAt.Line, AAt.Col});
    }
    // Suppressed errors restart the count too, so a long chain of failures yields one message.
    FErrDist = 0;
}

// Looks for a grammar text first, then asks the handler, then falls back to the number. Without a
// handler, code 300 with data "x" gives "Error: 300 (x)".
QString TSQLiteBaseParser::ErrorStr(int AErrorCode, const QString &AData) const
{
    if (const char *text = GrammarErrorText(AErrorCode)) {
        return QString::fromLatin1(text);
    }
    if (OnCustomError) {
        return OnCustomError(AErrorCode, AData);
    }
    QString result = QStringLiteral("Error: %1").arg(AErrorCode);
    if (!AData.trimmed().isEmpty()) {
        result += QStringLiteral(" (%1)").arg(AData);
    }
    return result;
}

// The listing: every source line numbered, a marker line under it for each
// error on it, then the number of errors.
void TSQLiteBaseParser::WriteListing()
{
    const QString &source = FScanner.Source();
    // The scanner stops at the first zero code unit.
    qsizetype length = source.indexOf(QChar(0));
    if (length < 0) {
        length = source.size();
    }
    QStringList lines;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = source[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(source.mid(lineStart, i - lineStart));
            // Lines must be split here exactly as NewLineAt counts them, with a CR LF pair as one
            // break, or markers would appear under the wrong line.
            if (c == u'\r' && i + 1 < length && source[i + 1] == u'\n') {
                ++i;
            }
            lineStart = i + 1;
        }
    }
    // Adds the rest even if it is empty, so an error at the end of a text that closes with a line
    // break has a line to stand under.
    lines.append(source.mid(lineStart, length - lineStart));
    int lastLine = int(lines.size());
    for (const TGrammarError &error : FErrorList) {
        lastLine = qMax(lastLine, error.Line);
    }
    QStringList out;
    for (int line = 1; line <= lastLine; ++line) {
        const QString text = line <= lines.size() ? lines[line - 1] : QString();
        // The source text is inserted last, because a "%1" inside it would be taken for a
        // placeholder by a later arg call.
        out.append(QStringLiteral("%1  %2").arg(line, 5).arg(text));
        for (const TGrammarError &error : FErrorList) {
            if (error.Line != line) {
                continue;
            }
            QString marker = QStringLiteral("*****  ");
            for (int col = 1; col < error.Col; ++col) {
                // Repeats the line's tabs so that the caret lines up at any tab width. The prefix
                // is 7 characters wide, the same as the line number and its two blanks.
                marker.append(col <= text.size() && text[col - 1] == u'\t' ? u'\t' : u' ');
            }
            marker += QStringLiteral("^ ") + ErrorStr(error.Number, error.Data);
            out.append(marker);
        }
    }
    out.append(QString());
    const int count = int(FErrorList.size());
    out.append(
        QStringLiteral("%1 %2").arg(count, 5).arg(count == 1 ? QStringLiteral("error") : QStringLiteral("errors")));
    FListStream = out.join(QStringLiteral("\r\n"));
}

QString TSQLiteBaseParser::LexString() const
{
    return FScanner.TokenText(FCurrentSymbol).toString();
}

QString TSQLiteBaseParser::LexName() const
{
    return FoldAscii(FScanner.TokenText(FCurrentSymbol));
}

// Gives the text of the token not yet accepted, from the shared strings if possible, which saves
// an allocation for common keywords and punctuation.
QString TSQLiteBaseParser::LookAheadString() const
{
    const QStringView text = FScanner.TokenText(FNextSymbol);
    if (const QString *fixed = FixedTokenText(CurrentInputSymbol, text)) {
        return *fixed;
    }
    return text.toString();
}

QString TSQLiteBaseParser::LookAheadName() const
{
    return FoldAscii(FScanner.TokenText(FNextSymbol));
}

TSQLiteBaseParser::TBookmark TSQLiteBaseParser::SaveBookmark() const
{
    return TBookmark{FScanner.SaveState(), CurrentInputSymbol, FCurrentSymbol, FNextSymbol};
}

void TSQLiteBaseParser::RestoreBookmark(const TBookmark &ABookmark)
{
    FScanner.RestoreState(ABookmark.Scanner);
    CurrentInputSymbol = ABookmark.Symbol;
    FCurrentSymbol = ABookmark.Current;
    FNextSymbol = ABookmark.Next;
}

// Looks beyond the look-ahead without accepting anything: 1 is the token right after it. With
// "SELECT a , b" and SELECT as look-ahead, 2 gives the comma. It calls the scanner directly, since
// the parser's own Get would shift tokens and deliver comments.
int TSQLiteBaseParser::PeekSymbol(int AAhead, QString *AText)
{
    if (FTooDeep || CurrentInputSymbol == syEOF) {
        return syEOF;
    }
    const TSQLiteBaseParserScanner::TState state = FScanner.SaveState();
    TSymbolPosition symbol;
    int terminal = syEOF;
    for (int i = 0; i < AAhead; ++i) {
        terminal = FScanner.Get(symbol);
        if (terminal == syEOF) {
            break;
        }
    }
    if (AText) {
        *AText = FScanner.TokenText(symbol).toString();
    }
    // Also removes the comments met on the way, so they are not delivered twice.
    FScanner.RestoreState(state);
    return terminal;
}

// Counts one level of nesting; past the limit, reports it once and ends the input.
bool TSQLiteBaseParser::EnterNesting()
{
    if (FTooDeep) {
        return false;
    }
    // Depth starts at 0, so exactly MaxNestingDepth levels are admitted. Only a true result has
    // raised FDepth.
    if (FDepth >= MaxNestingDepth) {
        // Forces the report even directly after another error, as otherwise the parse would end
        // without saying why.
        FErrDist = 2;
        AddError(TooDeepError, QStringLiteral("nested more than %1 levels deep").arg(MaxNestingDepth), FNextSymbol);
        // The flag makes later Get calls return syEOF, and the line after it does the same for the
        // current look-ahead, so all open productions run out.
        FTooDeep = true;
        CurrentInputSymbol = syEOF;
        return false;
    }
    ++FDepth;
    return true;
}

// ---------------------------------------------------------------------------
// Statement list and names

void TSQLiteBaseParser::SqlStmtList()
{
    for (;;) {
        std::unique_ptr<TSQLStmt> statement = SqlStmt(false);
        // A statement that yielded no object is left out, so the list holds no null entries.
        if (statement) {
            FSQLList->Add(std::move(statement));
        }
        // Puts the flag back for the next statement, whatever state the last one left it in.
        FAcceptCollation = true;
        if (CurrentInputSymbol != sySemicolon) {
            return;
        }
        Get();
        if (!IsStatementStart()) {
            return;
        }
    }
}

QString TSQLiteBaseParser::PlainName()
{
    // Taken before Get, which turns the look-ahead into the current token. The text is returned
    // even when it is not a valid name.
    QString text = LookAheadString();
    if (!IsPlainName()) {
        SynError(syIdent);
    }
    Get();
    return text;
}

// Any token in a name's place is consumed; it must be a valid name that is not reserved.
QString TSQLiteBaseParser::Name()
{
    QString text = LookAheadString();
    if (!IsName()) {
        SynError(syIdent);
    }
    Get();
    return text;
}

void TSQLiteBaseParser::QualifiedName(QString &ADatabase, QString &AName)
{
    // The first name is taken as the object until a point follows. For "main.t" it is then moved
    // to ADatabase and AName becomes "t". Without a point ADatabase is not touched, so it should
    // come in empty.
    AName = Name();
    if (CurrentInputSymbol == syPoint) {
        Get();
        ADatabase = AName;
        AName = Name();
    }
}
