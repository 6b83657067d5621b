// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.TinyParser.h"

#include "system/Korrin.System.Exceptions.h"

#include <QMutexLocker>
#include <QStringView>

#include <array>
#include <limits>
#include <string_view>

namespace {

using TinyParser::TSQLStatementRange;
using TinyParser::TSQLStatementRanges;

// Space, tab, line feed, form feed or carriage return (not the vertical tab).
bool IsBlank(char16_t AChar)
{
    return AChar == ' ' || (AChar >= '\t' && AChar <= '\r' && AChar != '\v');
}

bool IsDigit(char16_t AChar)
{
    return AChar >= '0' && AChar <= '9';
}

bool IsHexDigitOrDot(char16_t AChar)
{
    return IsDigit(AChar) || (AChar >= 'a' && AChar <= 'f') || (AChar >= 'A' && AChar <= 'F') || AChar == '.';
}

bool IsPredicateChar(char16_t AChar)
{
    return AChar == '<' || AChar == '=' || AChar == '>' || AChar == '|';
}

bool IsQuoteChar(char16_t AChar)
{
    return AChar == '"' || AChar == '\'' || AChar == '`' || AChar == '[';
}

// Index of the first AChar in AText from AFrom on; -1 when none. The library's
// vectorised search without the general substring search QStringView::indexOf
// goes through for one character, which costs more than a short search itself.
qsizetype FindChar(QStringView AText, qsizetype AFrom, char16_t AChar)
{
    if (AFrom < 0 || AFrom >= AText.size()) {
        return -1;
    }
    const char16_t *found = QtPrivate::qustrchr(AText.sliced(AFrom), AChar);
    return found == AText.utf16() + AText.size() ? -1 : found - AText.utf16();
}

// Skips "//" comments: they end at a tab or a line break.
qsizetype SkipSlashComment(const char16_t *AText, qsizetype ALength, qsizetype APos)
{
    while (APos < ALength && AText[APos] != 0 && AText[APos] != '\t' && AText[APos] != '\r' && AText[APos] != '\n') {
        ++APos;
    }
    return APos;
}

// Skips "--" comments. SQLite ends them at a line feed and nowhere else; ending
// one earlier (a tab, a lone CR) would let a ";" in the comment cut a statement
// short, e.g. a DELETE before its WHERE.
qsizetype SkipDashComment(QStringView AText, qsizetype APos)
{
    const qsizetype end = FindChar(AText, APos, u'\n');
    return end < 0 ? AText.size() : end;
}

// Position after the "*/" that closes a block comment whose text starts at
// APos, or -1 when the comment runs to the end.
qsizetype SkipBlockComment(QStringView AText, qsizetype APos)
{
    for (qsizetype star = FindChar(AText, APos, u'*'); star >= 0; star = FindChar(AText, star + 1, u'*')) {
        if (star + 1 < AText.size() && AText[star + 1] == u'/') {
            return star + 2;
        }
    }
    return -1;
}

// Finds the closing quote or bracket. A bracket search that fails is
// remembered, so a run of unterminated brackets costs one pass, not one each.
// Quotes need no memory: after a failed search every later quote of that kind
// closes inside its own run of doubled quotes.
class TQuoteFinder {
public:
    explicit TQuoteFinder(QStringView AText) : FText(AText) {}

    // Index of the character closing AOpen, searched from AFrom; -1 when none.
    qsizetype Close(char16_t AOpen, qsizetype AFrom)
    {
        if (AOpen == '[') {
            if (AFrom >= FBracketFailedFrom) {
                return -1;
            }
            const qsizetype close = FindChar(FText, AFrom, u']');
            if (close < 0) {
                FBracketFailedFrom = AFrom;
            }
            return close;
        }
        for (qsizetype p = AFrom;; p += 2) {
            p = FindChar(FText, p, AOpen);
            if (p < 0 || p + 1 >= FText.size() || FText[p + 1] != QChar(AOpen)) {
                return p;
            }
            // a doubled quote stands for itself
        }
    }

private:
    QStringView FText;
    qsizetype FBracketFailedFrom = std::numeric_limits<qsizetype>::max();
};

// The characters that end a pending word; any other (digits and the parameter
// marks too) continues it.
constexpr std::array<bool, 128> WordStops = [] {
    std::array<bool, 128> stops{};
    for (const char c : std::string_view(" \t\r\n\f\"`'[(),;-/.<=>|")) {
        stops[size_t(c)] = true;
    }
    return stops;
}();

// The end of the word running on from APos: the scanner's own switch would
// take the same characters one at a time.
qsizetype WordEnd(const char16_t *AText, qsizetype ALength, qsizetype APos)
{
    while (APos < ALength && (AText[APos] >= 128 || !WordStops[AText[APos]])) {
        ++APos;
    }
    return APos;
}

// One scanned token: 0-based start and size in UTF-16 units.
struct TScanned {
    TTokenType Type;
    bool IsIdent;
    qsizetype Start;
    qsizetype Size;
};

// The scanner shared by TTokenizer and the trigger splitter; calls ASink for
// every token in order and allocates nothing. Returns true when the text ends
// inside an unterminated block comment.
template <class TSink> bool ScanTokens(QStringView AText, TSink &&ASink)
{
    const char16_t *s = AText.utf16();
    const qsizetype n = AText.size();
    TQuoteFinder quotes(AText);
    qsizetype pos = 0;
    qsizetype start = -1; // start of the pending token
    bool param = false;
    bool openComment = false;

    auto emitPending = [&](TTokenType AType, bool AIsIdent) {
        ASink(TScanned{param ? TTokenType::ttParam : AType, AIsIdent, start, pos - start});
        start = -1;
        param = false;
    };
    auto flush = [&] {
        if (start < 0) {
            return false;
        }
        emitPending(TTokenType::ttUnknown, false);
        return true;
    };
    auto drop = [&] {
        start = -1;
        param = false;
    };
    auto scanDigitsAndExponent = [&] {
        while (pos < n && (IsDigit(s[pos]) || s[pos] == '.')) {
            ++pos;
        }
        // An exponent only with a digit: in 6E--x the "--" begins a comment.
        if (pos < n && (s[pos] == 'e' || s[pos] == 'E')) {
            qsizetype digit = pos + 1;
            if (digit < n && (s[digit] == '+' || s[digit] == '-')) {
                ++digit;
            }
            if (digit < n && IsDigit(s[digit])) {
                pos = digit;
                while (pos < n && IsDigit(s[pos])) {
                    ++pos;
                }
            }
        }
    };

    while (pos < n) {
        const char16_t c = s[pos];
        switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '\f':
            flush();
            while (pos < n && IsBlank(s[pos])) {
                ++pos;
            }
            break;
        case '"':
        case '`':
        case '\'':
        case '[': {
            flush();
            start = pos;
            const qsizetype close = quotes.Close(c, pos + 1);
            if (close >= 0) {
                pos = close + 1;
                emitPending(c == '\'' ? TTokenType::ttLiteral : TTokenType::ttUnknown, true);
            } else {
                // Unterminated: the quote starts an ordinary pending token.
                ++pos;
            }
            break;
        }
        case '$':
        case ':':
        case '?':
        case '@':
            if (start < 0) {
                start = pos;
                param = true;
            }
            ++pos;
            break;
        case '(':
        case ')':
        case ',':
        case ';':
            if (flush()) {
                break; // examine the character again
            }
            start = pos++;
            emitPending(c == '('   ? TTokenType::ttOpenParen
                        : c == ')' ? TTokenType::ttCloseParen
                        : c == ',' ? TTokenType::ttComma
                                   : TTokenType::ttSemicolon,
                        false);
            break;
        case '-':
            flush();
            start = pos++;
            if (pos < n && s[pos] == '-') {
                pos = SkipDashComment(AText, pos);
                drop();
            }
            break;
        case '/':
            flush();
            start = pos++;
            if (pos < n && s[pos] == '*') {
                const qsizetype end = SkipBlockComment(AText, pos + 1);
                openComment = end < 0;
                pos = end < 0 ? n : end;
                drop();
            } else if (pos < n && s[pos] == '/') {
                pos = SkipSlashComment(s, n, pos);
                drop();
            } else {
                emitPending(TTokenType::ttPredicate, false);
            }
            break;
        case '.':
            if (flush()) {
                break;
            }
            start = pos++;
            if (pos < n && IsDigit(s[pos])) {
                while (pos < n && (IsDigit(s[pos]) || s[pos] == '.')) {
                    ++pos;
                }
                emitPending(TTokenType::ttNumber, false);
            } else {
                emitPending(TTokenType::ttDot, false);
            }
            break;
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            if (start >= 0) {
                pos = WordEnd(s, n, pos + 1); // "a1" is one word
                break;
            }
            start = pos++;
            if (c == '0' && pos < n && (s[pos] == 'x' || s[pos] == 'X')) {
                ++pos;
                while (pos < n && IsHexDigitOrDot(s[pos])) {
                    ++pos;
                }
            } else {
                scanDigitsAndExponent();
            }
            emitPending(TTokenType::ttNumber, false);
            break;
        case '<':
        case '=':
        case '>':
        case '|':
            if (flush()) {
                break;
            }
            start = pos;
            while (pos < n && IsPredicateChar(s[pos])) {
                ++pos;
            }
            emitPending(TTokenType::ttPredicate, false);
            break;
        default:
            if (start < 0) {
                start = pos;
            }
            pos = WordEnd(s, n, pos + 1);
            break;
        }
    }
    flush();
    return openComment;
}

// ---------------------------------------------------------------------------
// Splitting

// The one fast pass over the characters, keeping the start of the current
// statement. A quote jumps to its closing character (a doubled quote closes and
// reopens, which comes to the same); one left open runs to the end.
TSQLStatementRanges FastRanges(QStringView AScript)
{
    TSQLStatementRanges ranges;
    const char16_t *s = AScript.utf16();
    const qsizetype n = AScript.size();
    qsizetype stmtStart = 0;
    bool content = false;
    bool openEnd = false;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i];
        switch (c) {
        case '"':
        case '\'':
        case '`':
        case '[': {
            content = true;
            const qsizetype close = FindChar(AScript, i + 1, c == '[' ? u']' : c);
            openEnd = close < 0;
            i = close < 0 ? n : close + 1;
            break;
        }
        case '-':
            if (i + 1 < n && s[i + 1] == '-') {
                i = SkipDashComment(AScript, i + 2);
            } else {
                content = true;
                ++i;
            }
            break;
        case '/':
            if (i + 1 < n && s[i + 1] == '/') {
                i = SkipSlashComment(s, n, i + 2);
            } else if (i + 1 < n && s[i + 1] == '*') {
                const qsizetype end = SkipBlockComment(AScript, i + 2);
                openEnd = end < 0;
                i = end < 0 ? n : end;
            } else {
                content = true;
                ++i;
            }
            break;
        case ';':
            ++i;
            ranges.append({int(stmtStart), int(i - stmtStart), true, !content, false});
            stmtStart = i;
            content = false;
            break;
        default:
            if (!IsBlank(c)) {
                content = true;
            }
            ++i;
            break;
        }
    }
    if (stmtStart < n) {
        ranges.append({int(stmtStart), int(n - stmtStart), false, !content, openEnd});
    }
    return ranges;
}

enum class TWord { None, Create, Temp, Trigger, Begin, Case, End };

// ASCII-only, as SQLite matches its keywords.
bool SameWord(const char16_t *AText, qsizetype ASize, const char *AWord)
{
    for (qsizetype i = 0; i < ASize; ++i) {
        char16_t c = AText[i];
        if (c >= 'a' && c <= 'z') {
            c = char16_t(c - 'a' + 'A');
        }
        if (AWord[i] == 0 || c != char16_t(AWord[i])) {
            return false;
        }
    }
    return AWord[ASize] == 0;
}

TWord WordOf(const char16_t *AText, const TScanned &AToken)
{
    if (AToken.Type != TTokenType::ttUnknown || AToken.IsIdent || AToken.Size < 3 || AToken.Size > 9) {
        return TWord::None;
    }
    const char16_t *w = AText + AToken.Start;
    // Most words start with none of the letters these do.
    const char16_t first = w[0] & ~0x20;
    if (first != 'E' && first != 'T' && first != 'C' && first != 'B') {
        return TWord::None;
    }
    switch (AToken.Size) {
    case 3:
        return SameWord(w, 3, "END") ? TWord::End : TWord::None;
    case 4:
        return SameWord(w, 4, "TEMP") ? TWord::Temp : SameWord(w, 4, "CASE") ? TWord::Case : TWord::None;
    case 5:
        return SameWord(w, 5, "BEGIN") ? TWord::Begin : TWord::None;
    case 6:
        return SameWord(w, 6, "CREATE") ? TWord::Create : TWord::None;
    case 7:
        return SameWord(w, 7, "TRIGGER") ? TWord::Trigger : TWord::None;
    case 9:
        return SameWord(w, 9, "TEMPORARY") ? TWord::Temp : TWord::None;
    default:
        return TWord::None;
    }
}

// The token scan that keeps trigger bodies whole. States: 0 between or inside
// ordinary statements (";" ends one), 1 in a trigger's header (until BEGIN),
// 2 in its body (only END ";" outside CASE ... END ends it). Fed one token at a
// time, so it holds only the last two tokens, never the list.
class TTriggerSplitter {
public:
    explicit TTriggerSplitter(QStringView AScript) : FText(AScript.utf16()), FLength(AScript.size()) {}

    void Add(const TScanned &AToken)
    {
        if (FOpenQuote) {
            return; // the unterminated quote swallows the rest, as SQLite reads it
        }
        const qsizetype i = FIndex++;
        if (i == FFirst) {
            FFirstStart = AToken.Start;
        }
        const TWord word = WordOf(FText, AToken);
        if (!AToken.IsIdent && IsQuoteChar(FText[AToken.Start])) {
            FOpenQuote = true;
            return;
        }
        if (i - FFirst <= 2 && word == TWord::Trigger &&
            ((i >= 1 && FPrev1 == TWord::Create) || (i >= 2 && FPrev2 == TWord::Create && FPrev1 == TWord::Temp))) {
            FState = 1;
        }
        const bool semicolon = AToken.Type == TTokenType::ttSemicolon;
        switch (FState) {
        case 0:
            if (semicolon) {
                Emit(AToken.Start + AToken.Size, i == FFirst, true, false);
            }
            break;
        case 1:
            if (word == TWord::Begin) {
                FState = 2;
            }
            break;
        default:
            if (word == TWord::Case) {
                ++FCaseDepth;
            }
            if (i >= 1 && FPrev1 == TWord::End) {
                if (semicolon && FCaseDepth == 0) {
                    Emit(AToken.Start + AToken.Size, false, true, false);
                }
                if (FCaseDepth > 0) {
                    --FCaseDepth;
                }
            }
            break;
        }
        FLastEnd = AToken.Start + AToken.Size;
        FPrev2 = FPrev1;
        FPrev1 = word;
    }

    TSQLStatementRanges Finish(bool AOpenComment)
    {
        if (FIndex > FFirst) {
            Emit(FOpenQuote ? FLength : FLastEnd, false, false, FOpenQuote);
        }
        if (FConsumed < FLength) {
            FRanges.append({int(FConsumed), int(FLength - FConsumed), false, true, AOpenComment});
        }
        return std::move(FRanges);
    }

private:
    void Emit(qsizetype AEnd, bool ABlank, bool ATerminated, bool AOpenEnd)
    {
        // Text before the first statement belongs to it.
        const qsizetype start = FRanges.isEmpty() ? 0 : FFirstStart;
        if (AEnd > start) {
            FRanges.append({int(start), int(AEnd - start), ATerminated, ABlank, AOpenEnd});
        }
        FConsumed = AEnd;
        FState = 0;
        FFirst = FIndex;
    }

    const char16_t *FText;
    const qsizetype FLength;
    TSQLStatementRanges FRanges;
    int FState = 0;
    int FCaseDepth = 0;
    qsizetype FIndex = 0;      // index of the next token
    qsizetype FFirst = 0;      // index of the current statement's first token
    qsizetype FFirstStart = 0; // its position
    qsizetype FLastEnd = 0;
    qsizetype FConsumed = 0;
    TWord FPrev1 = TWord::None;
    TWord FPrev2 = TWord::None;
    bool FOpenQuote = false;
};

} // namespace

// ---------------------------------------------------------------------------
// TTokenList

TToken *TTokenList::GetToken(int AIndex) const
{
    CheckIndex(AIndex);
    return FItems[size_t(AIndex)].get();
}

void TTokenList::SetToken(int AIndex, std::unique_ptr<TToken> AToken)
{
    CheckIndex(AIndex);
    FItems[size_t(AIndex)] = std::move(AToken);
}

void TTokenList::Add(std::unique_ptr<TToken> AToken)
{
    FItems.push_back(std::move(AToken));
}

void TTokenList::Delete(int AIndex)
{
    CheckIndex(AIndex);
    FItems.erase(FItems.begin() + AIndex);
}

void TTokenList::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EAssertionFailed(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    }
}

// ---------------------------------------------------------------------------
// TTokenizer

TTokenizer::TTokenizer() = default;
TTokenizer::~TTokenizer() = default;

void TTokenizer::SetText(const QString &AText)
{
    if (AText == FText) {
        return;
    }
    FText = AText;
    Reset();
}

int TTokenizer::TokenCount()
{
    CheckTokens();
    return FTokens.Count();
}

TToken *TTokenizer::GetTokens(int AIndex)
{
    CheckTokens();
    return FTokens.GetToken(AIndex);
}

void TTokenizer::DeleteToken(int AIndex)
{
    CheckTokens();
    FTokens.Delete(AIndex);
}

void TTokenizer::CheckTokens()
{
    if (FInitialized) {
        return;
    }
    FTokens.Clear();
    FInitialized = true;
    if (!FText.isEmpty()) {
        Tokenize();
    }
}

void TTokenizer::Tokenize()
{
    ScanTokens(FText, [this](const TScanned &AScanned) {
        std::unique_ptr<TToken> token = CreateToken();
        token->FTokenType = AScanned.Type;
        token->FIsIdent = AScanned.IsIdent;
        token->FValue = FText.mid(AScanned.Start, AScanned.Size);
        token->FStartPos = int(AScanned.Start) + 1;
        token->FSize = int(AScanned.Size);
        FTokens.Add(std::move(token));
    });
}

std::unique_ptr<TToken> TTokenizer::CreateToken()
{
    return std::make_unique<TToken>();
}

void TTokenizer::Reset()
{
    FInitialized = false;
}

QString PreprocessSQL(const QString &ASQL)
{
    std::vector<TScanned> tokens;
    ScanTokens(ASQL, [&tokens](const TScanned &AToken) { tokens.push_back(AToken); });
    QString result;
    result.reserve(ASQL.size());
    int count = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        result.append(QStringView(ASQL).mid(tokens[i].Start, tokens[i].Size));
        ++count;
        const bool nextIsDot = i + 1 < tokens.size() && tokens[i + 1].Type == TTokenType::ttDot;
        if (tokens[i].Type == TTokenType::ttDot || nextIsDot) {
            continue;
        }
        if (count > 20) {
            result.append(QLatin1String("\r\n"));
            count = 0;
        } else {
            result.append(QLatin1Char(' '));
        }
    }
    return result.trimmed();
}

// ---------------------------------------------------------------------------
// Splitting

namespace TinyParser {

TSQLStatementRanges SplitRangesFast(const QString &AScript)
{
    return FastRanges(AScript);
}

TSQLStatementRanges SplitRangesWithTriggers(const QString &AScript)
{
    TTriggerSplitter splitter(AScript);
    const bool openComment = ScanTokens(AScript, [&splitter](const TScanned &AToken) { splitter.Add(AToken); });
    return splitter.Finish(openComment);
}

TSQLStatementRanges SplitRanges(const QString &AScript)
{
    // Any mention of both words picks the token scan; it is right for every
    // script, only slower.
    if (AScript.contains(QLatin1String("TRIGGER"), Qt::CaseInsensitive) &&
        AScript.contains(QLatin1String("CREATE"), Qt::CaseInsensitive)) {
        return SplitRangesWithTriggers(AScript);
    }
    return SplitRangesFast(AScript);
}

QStringList RangeTexts(const QString &AScript, const TSQLStatementRanges &ARanges)
{
    QStringList texts;
    texts.reserve(ARanges.size());
    for (const TSQLStatementRange &range : ARanges) {
        texts.append(AScript.mid(range.Start, range.Length));
    }
    return texts;
}

bool IsComplete(const TSQLStatementRanges &ARanges)
{
    bool complete = false;
    for (const TSQLStatementRange &range : ARanges) {
        if (range.Terminated) {
            complete = true;
        } else if (!range.Blank || range.OpenEnd) {
            complete = false;
        }
    }
    return complete;
}

bool IsCompleteSQL(const QString &AScript)
{
    return IsComplete(SplitRanges(AScript));
}

} // namespace TinyParser

void SplitSQLStatements(const QString &AScript, QStringList &AStatements)
{
    AStatements.clear();
    if (AScript.isEmpty()) {
        return;
    }
    AStatements = TinyParser::RangeTexts(AScript, TSplitCache::Instance().Lookup(AScript));
}

void SplitSQLStatementsFast(const QString &AScript, QStringList &AStatements)
{
    AStatements = TinyParser::RangeTexts(AScript, TinyParser::SplitRangesFast(AScript));
}

void SplitSQLStatementsWithTriggers(const QString &AScript, QStringList &AStatements)
{
    AStatements = TinyParser::RangeTexts(AScript, TinyParser::SplitRangesWithTriggers(AScript));
}

// ---------------------------------------------------------------------------
// TSplitCache

TSplitCache::TSplitCache(int AMaxEntries, qsizetype AMaxChars) : FMaxEntries(AMaxEntries), FMaxChars(AMaxChars) {}

TSplitCache &TSplitCache::Instance()
{
    static TSplitCache cache;
    return cache;
}

TinyParser::TSQLStatementRanges TSplitCache::Lookup(const QString &AScript)
{
    {
        QMutexLocker lock(&FLock);
        if (const TEntry *entry = Find(AScript)) {
            return entry->Ranges;
        }
    }
    // Split outside the lock: a long script must not hold up other threads.
    TinyParser::TSQLStatementRanges ranges = TinyParser::SplitRanges(AScript);
    if (FMaxEntries > 0 && AScript.size() <= FMaxChars) {
        QMutexLocker lock(&FLock);
        if (!Find(AScript)) {
            FEntries.push_back(TEntry{AScript, ranges});
            FChars += AScript.size();
            // Age counts from insertion: the oldest entry goes first.
            while (int(FEntries.size()) > FMaxEntries || FChars > FMaxChars) {
                FChars -= FEntries.front().Script.size();
                FEntries.pop_front();
            }
        }
    }
    return ranges;
}

bool TSplitCache::Contains(const QString &AScript) const
{
    QMutexLocker lock(&FLock);
    return Find(AScript) != nullptr;
}

int TSplitCache::Count() const
{
    QMutexLocker lock(&FLock);
    return int(FEntries.size());
}

qsizetype TSplitCache::CachedChars() const
{
    QMutexLocker lock(&FLock);
    return FChars;
}

void TSplitCache::Clear()
{
    QMutexLocker lock(&FLock);
    FEntries.clear();
    FChars = 0;
}

const TSplitCache::TEntry *TSplitCache::Find(const QString &AScript) const
{
    for (const TEntry &entry : FEntries) {
        if (entry.Script == AScript) {
            return &entry;
        }
    }
    return nullptr;
}
