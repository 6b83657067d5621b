// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighterSQL.h"

#include "ui/skins/Korrin.UI.ColorTools.h"

#include <map>
#include <mutex>

namespace {

using K = TtkTokenKind;
using D = TSQLDialect;

const QString SQLFilter = QStringLiteral("SQL Files (*.sql)|*.sql");

// Word lists are compared and stored by ASCII rules: the user's locale must
// not turn "LIMIT" into something no scanned word ever equals.
char16_t AsciiLower(char16_t AChar)
{
    // Characters outside A to Z pass unchanged; "L" (76) becomes "l" (108).
    return AChar >= u'A' && AChar <= u'Z' ? char16_t(AChar + 32) : AChar;
}

QString AsciiLowerString(const QString &AText)
{
    QString result = AText;
    for (QChar &c : result) {
        c = QChar(AsciiLower(c.unicode()));
    }
    return result;
}

// The pointer looks into AText's own buffer, so it holds only while that string lives unchanged.
// The length has to be passed beside it.
const char16_t *Chars(const QString &AText)
{
    return reinterpret_cast<const char16_t *>(AText.constData());
}

bool IsLineBreak(char16_t AChar)
{
    return AChar == u'\n' || AChar == u'\r';
}

} // namespace

TKorrinSynSQLSyn::TKorrinSynSQLSyn(QObject *AParent) : TSynCustomHighlighter(AParent)
{
    using A = TSynHighlighterAttributes;
    // Registration order is the order the editor lists and styles them in.
    FCommentAttri = AddAttribute(QStringLiteral("Comment"), QStringLiteral("Comment"), A::fsItalic);
    FConditionalCommentAttri =
        AddAttribute(QStringLiteral("ConditionalComment"), QStringLiteral("Conditional Comment"), A::fsItalic);
    FDataTypeAttri = AddAttribute(QStringLiteral("DataType"), QStringLiteral("Data Type"), A::fsBold);
    FDefaultPackageAttri =
        AddAttribute(QStringLiteral("DefaultPackages"), QStringLiteral("Default Packages"), A::fsBold);
    FDelimitedIdentifierAttri =
        AddAttribute(QStringLiteral("DelimitedIdentifier"), QStringLiteral("Delimited Identifier"));
    FExceptionAttri = AddAttribute(QStringLiteral("Exception"), QStringLiteral("Exception"), A::fsItalic);
    FFunctionAttri = AddAttribute(QStringLiteral("Function"), QStringLiteral("Function"), A::fsBold);
    FIdentifierAttri = AddAttribute(QStringLiteral("Identifier"), QStringLiteral("Identifier"));
    FKeyAttri = AddAttribute(QStringLiteral("ReservedWord"), QStringLiteral("Reserved Word"), A::fsBold);
    FNumberAttri = AddAttribute(QStringLiteral("Number"), QStringLiteral("Number"));
    FPLSQLAttri = AddAttribute(QStringLiteral("PLSQL-ReservedWord"), QStringLiteral("PL/SQL Reserved Word"), A::fsBold);
    FSpaceAttri = AddAttribute(QStringLiteral("Space"), QStringLiteral("Space"));
    FSQLPlusAttri = AddAttribute(QStringLiteral("SQLPlus-Command"), QStringLiteral("SQL*Plus Command"), A::fsBold);
    FStringAttri = AddAttribute(QStringLiteral("String"), QStringLiteral("String"));
    FSymbolAttri = AddAttribute(QStringLiteral("Symbol"), QStringLiteral("Symbol"));
    FTableNameAttri = AddAttribute(QStringLiteral("TableName"), QStringLiteral("Table Name"));
    FVariableAttri = AddAttribute(QStringLiteral("Variable"), QStringLiteral("Variable"));
    SetDefaultAttribute(TSynAttributeRole::Comment, FCommentAttri);
    SetDefaultAttribute(TSynAttributeRole::Identifier, FIdentifierAttri);
    SetDefaultAttribute(TSynAttributeRole::Keyword, FKeyAttri);
    SetDefaultAttribute(TSynAttributeRole::String, FStringAttri);
    SetDefaultAttribute(TSynAttributeRole::Whitespace, FSpaceAttri);
    SetDefaultAttribute(TSynAttributeRole::Symbol, FSymbolAttri);
    SetDefaultFilter(SQLFilter);
    // The character tables must stand before any word list is split or hashed.
    SetIdentChars();
    RebuildKeywordTable();
}

TKorrinSynSQLSyn::~TKorrinSynSQLSyn() = default;

QString TKorrinSynSQLSyn::DefaultFilterText() const
{
    return SQLFilter;
}

void TKorrinSynSQLSyn::SetTableNames(const QStringList &AValue)
{
    // Setting an equal list keeps the table and spares the editors a new highlighting pass. The
    // comparison minds order and case.
    if (FTableNames != AValue) {
        FTableNames = AValue;
        RebuildKeywordTable();
    }
}

void TKorrinSynSQLSyn::SetFunctionNames(const QStringList &AValue)
{
    if (FFunctionNames != AValue) {
        FFunctionNames = AValue;
        RebuildKeywordTable();
    }
}

void TKorrinSynSQLSyn::SetSQLDialect(TSQLDialect AValue)
{
    if (FDialect != AValue) {
        FDialect = AValue;
        // Must come before RebuildKeywordTable: its signal may make a listener scan at once, and
        // the new dialect's words have to be split and hashed with the new characters.
        SetIdentChars();
        RebuildKeywordTable();
    }
}

void TKorrinSynSQLSyn::Assign(const TSynCustomHighlighter &ASource)
{
    BeginUpdate();
    TSynCustomHighlighter::Assign(ASource);
    // A source of another highlighter class leaves the dialect as it is.
    if (const auto *sql = qobject_cast<const TKorrinSynSQLSyn *>(&ASource)) {
        SetSQLDialect(sql->SQLDialect());
    }
    EndUpdate();
}

QString TKorrinSynSQLSyn::GetKeyWords(TtkTokenKind AKind) const
{
    return AsciiLowerString(DialectWords(FDialect, AKind));
}

// The word must be scanned to its end: "order by" stops at the blank with length 5 of 8 and is no
// keyword. Names from SetFunctionNames count, as they carry the function kind; table names do not.
bool TKorrinSynSQLSyn::IsKeyword(const QString &AWord) const
{
    int length = 0;
    const TtkTokenKind kind = IdentKind(Chars(AWord), AWord.size(), length);
    if (length != AWord.size()) {
        return false;
    }
    switch (kind) {
    case K::tkDatatype:
    case K::tkDefaultPackage:
    case K::tkException:
    case K::tkFunction:
    case K::tkKey:
    case K::tkPLSQL:
        return true;
    default:
        return false;
    }
}

bool TKorrinSynSQLSyn::IsIdentChar(QChar AChar) const
{
    const char16_t c = AChar.unicode();
    // The bound is tested before the table is read; characters outside ASCII are no identifier
    // characters in any dialect.
    return c < 128 && FIdentChars[c];
}

// Fills two tables: which characters belong to a word, and what each adds to HashKey. Both cases
// of a letter share a value ("A" and "a" give 2, "Z" and "z" 27), so the hash ignores case. A
// table built under other values can no longer be searched, so RebuildKeywordTable has to follow.
void TKorrinSynSQLSyn::SetIdentChars()
{
    FIdentChars.fill(false);
    FHashValues.fill(0);
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        FIdentChars[c] = FIdentChars[c + 32] = true;
        FHashValues[c] = FHashValues[c + 32] = static_cast<unsigned char>(c - u'A' + 2);
    }
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        FIdentChars[c] = true;
        FHashValues[c] = static_cast<unsigned char>(c - u'0' + 2);
    }
    FIdentChars[u'_'] = true;
    FHashValues[u'_'] = 1;
    switch (FDialect) {
    case D::sqlOracle:
        FIdentChars[u'#'] = FIdentChars[u'$'] = true;
        break;
    case D::sqlNexus:
        // These keep the hash value 0. That only puts more words into one bucket, since
        // IdentKindIn compares the characters themselves.
        for (char16_t c : {u'#', u'$', u'!', u'^', u'{', u'}', u'~'}) {
            FIdentChars[c] = true;
        }
        break;
    case D::sqlStandard:
        // With the hyphen inside words, the scanners must test for "--" themselves, or a comment
        // right after a word would be swallowed.
        FIdentChars[u'-'] = true;
        break;
    case D::sqlMSSQL7:
    case D::sqlMSSQL2K:
        FIdentChars[u'@'] = true;
        FHashValues[u'@'] = 24;
        break;
    default:
        break;
    }
}

// Measures the word at AText and hashes it in one pass. "id" gives 10 for "i", then 2 * 10 + 5 =
// 25 for "d", so bucket 25 and length 2; "ID" gives the same. A text that starts with no
// identifier character has length 0.
unsigned TKorrinSynSQLSyn::HashKey(const char16_t *AText, qsizetype ASize, int &ALength) const
{
    unsigned result = 0;
    qsizetype i = 0;
    while (i < ASize) {
        const char16_t c = AText[i];
        // In the standard dialect a-b is one word of three characters, while a--b stops after "a".
        if (c >= 128 || !FIdentChars[c] || (c == u'-' && i + 1 < ASize && AText[i + 1] == u'-')) {
            break;
        }
        result = (2 * result + FHashValues[c]) & 0xFFFFFF;
        ++i;
    }
    ALength = int(i);
    // Keeps the index within 0 to 255. As each step doubles the sum, characters more than eight
    // from the end drop out of it, so long names with the same ending share a bucket.
    return result & 0xFF;
}

TtkTokenKind TKorrinSynSQLSyn::IdentKind(const char16_t *AText, qsizetype ASize, int &ALength) const
{
    return IdentKindIn(Keywords(), AText, ASize, ALength);
}

// Takes the table as an argument so that AddWord can search one still being built. ALength is set
// even when the word is not found.
TtkTokenKind TKorrinSynSQLSyn::IdentKindIn(const TKeywordTable &ATable, const char16_t *AText, qsizetype ASize,
                                           int &ALength) const
{
    const unsigned key = HashKey(AText, ASize, ALength);
    for (const TKeywordEntry &entry : ATable[key]) {
        // The bucket is sorted by length, so no later entry can match.
        if (entry.Length > ALength) {
            break;
        }
        if (entry.Length < ALength) {
            continue;
        }
        const char16_t *word = Chars(entry.Word);
        int i = 0;
        // Stored words are lower case already, so only the scanned text is folded.
        while (i < ALength && word[i] == AsciiLower(AText[i])) {
            ++i;
        }
        if (i == ALength) {
            return entry.Kind;
        }
    }
    return K::tkIdentifier;
}

// The first kind given to a word stays: a word that is already in the table is not added again, so
// dialect words go before table names and table names before function names. It must not go
// through IdentKind, which asks Keywords for the very table being built.
void TKorrinSynSQLSyn::AddWord(TKeywordTable &ATable, const QString &AWord, TtkTokenKind AKind) const
{
    const QString word = AsciiLowerString(AWord);
    int length = 0;
    // A name that no scanned word can ever equal (a blank, a quote inside) is left out.
    if (word.isEmpty() || IdentKindIn(ATable, Chars(word), word.size(), length) != K::tkIdentifier ||
        length != word.size()) {
        return;
    }
    std::vector<TKeywordEntry> &bucket = ATable[HashKey(Chars(word), word.size(), length)];
    auto at = bucket.begin();
    // Inserts behind the entries of the same or a smaller length, which keeps the order the early
    // stop in IdentKindIn relies on.
    while (at != bucket.end() && at->Length <= length) {
        ++at;
    }
    bucket.insert(at, TKeywordEntry{word, length, AKind});
}

void TKorrinSynSQLSyn::RebuildKeywordTable()
{
    // Only drops the table; the next lookup builds it. It goes before the signals, so a listener
    // that scans at once does not meet the old words.
    FKeywords.reset();
    emit ScanRulesChanged();
    DefHighlightChange();
}

const TKorrinSynSQLSyn::TKeywordTable &TKorrinSynSQLSyn::Keywords() const
{
    if (!FKeywords) {
        std::shared_ptr<const TKeywordTable> words = DialectKeywords();
        if (!FTableNames.isEmpty() || !FFunctionNames.isEmpty()) {
            // The dialect's table may be shared with other highlighters, so this one's own names
            // go into a copy.
            auto own = std::make_shared<TKeywordTable>(*words);
            for (const QString &name : FTableNames) {
                AddWord(*own, name, K::tkTableName);
            }
            for (const QString &name : FFunctionNames) {
                AddWord(*own, name, K::tkFunction);
            }
            words = std::move(own);
        }
        FKeywords = std::move(words);
    }
    return *FKeywords;
}

std::shared_ptr<const TKorrinSynSQLSyn::TKeywordTable> TKorrinSynSQLSyn::DialectKeywords() const
{
    // The words and the identifier characters that split them depend on the dialect alone, but the SQLite
    // dialect's lists come from the library loaded: a table is shared while its lists read the same.
    struct TShared {
        QStringList Words;
        std::shared_ptr<const TKeywordTable> Table;
    };
    // The map serves all highlighters of the process, so finding, building and replacing a table
    // happen under this lock.
    static std::mutex guard;
    static std::map<TSQLDialect, TShared> tables;
    QStringList words;
    // Relies on the order of TtkTokenKind: the lists are stored from tkComment on and found again
    // below by kind - tkComment. Where two lists hold the same word, the earlier kind wins.
    for (int kind = int(K::tkComment); kind <= int(K::tkConditionalComment); ++kind) {
        words.append(GetKeyWords(TtkTokenKind(kind)));
    }
    const std::lock_guard<std::mutex> lock(guard);
    TShared &shared = tables[FDialect];
    if (shared.Table && shared.Words == words) {
        return shared.Table;
    }
    auto made = std::make_shared<TKeywordTable>();
    for (int kind = int(K::tkComment); kind <= int(K::tkConditionalComment); ++kind) {
        const QString &list = words[kind - int(K::tkComment)];
        qsizetype i = 0;
        while (i < list.size()) {
            // Whatever is no identifier character in this dialect separates the words of a list.
            while (i < list.size() && !IsIdentChar(list[i])) {
                ++i;
            }
            const qsizetype start = i;
            while (i < list.size() && IsIdentChar(list[i])) {
                ++i;
            }
            if (i > start) {
                AddWord(*made, list.mid(start, i - start), TtkTokenKind(kind));
            }
        }
    }
    // The words are moved only now, as the loop above reads from them. Highlighters that hold the
    // replaced table keep it alive through their shared pointer.
    shared = TShared{std::move(words), std::move(made)};
    return shared.Table;
}

// Takes the state the previous line ended in. A number outside the known states starts the line as
// plain text, so Next meets only states it has a case for.
void TKorrinSynSQLSyn::SetRange(int AValue)
{
    FRange = AValue >= int(TRangeState::rsUnknown) && AValue <= int(TRangeState::rsConditionalComment)
                 ? TRangeState(AValue)
                 : TRangeState::rsUnknown;
}

TSynHighlighterAttributes *TKorrinSynSQLSyn::GetTokenAttribute() const
{
    switch (FTokenID) {
    case K::tkComment:
        return FCommentAttri;
    case K::tkConditionalComment:
        return FConditionalCommentAttri;
    case K::tkDatatype:
        return FDataTypeAttri;
    case K::tkDefaultPackage:
        return FDefaultPackageAttri;
    case K::tkDelimitedIdentifier:
        return FDelimitedIdentifierAttri;
    case K::tkException:
        return FExceptionAttri;
    case K::tkFunction:
        return FFunctionAttri;
    case K::tkIdentifier:
    // Characters the scanner gives no meaning to look like identifiers.
    case K::tkUnknown:
        return FIdentifierAttri;
    case K::tkKey:
        return FKeyAttri;
    case K::tkNumber:
        return FNumberAttri;
    case K::tkPLSQL:
        return FPLSQLAttri;
    case K::tkSpace:
        return FSpaceAttri;
    case K::tkSQLPlus:
        return FSQLPlusAttri;
    case K::tkString:
        return FStringAttri;
    case K::tkSymbol:
        return FSymbolAttri;
    case K::tkTableName:
        return FTableNameAttri;
    case K::tkVariable:
        return FVariableAttri;
    case K::tkNull:
        break;
    }
    return nullptr;
}

// --- scanning --------------------------------------------------------------------
//
// A token never crosses a line break: line-bound tokens (line comments, strings,
// delimited names, block comments) stop before CR or LF, which are tokens of
// their own. Scanning a whole text in one piece therefore gives the same tokens
// as scanning it line by line with the range carried.

namespace {

// What the first character of a token decides, for the ASCII range.
enum class TStart : unsigned char { Space, LineBreak, Word, Digit, Other };

// Worked out at compile time and read once per token. Next may index it without a check because it
// sends all above 126 elsewhere first.
constexpr std::array<TStart, 128> StartTable = [] {
    std::array<TStart, 128> t{};
    t.fill(TStart::Other);
    for (char16_t c = 0; c <= 32; ++c) {
        t[c] = TStart::Space;
    }
    // After the loop on purpose: CR and LF are below 32 too and would otherwise stay blanks.
    t[u'\n'] = t[u'\r'] = TStart::LineBreak;
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        t[c] = t[c - 32] = TStart::Word;
    }
    t[u'_'] = TStart::Word;
    for (char16_t c = u'0'; c <= u'9'; ++c) {
        t[c] = TStart::Digit;
    }
    return t;
}();

} // namespace

// Leaves one token between FTokenPos and FRun, and moves FRun on in every branch, so a loop until
// tkNull ends. At the end FRange is left alone: it holds the state the next line starts from.
void TKorrinSynSQLSyn::Next()
{
    FTokenPos = int(FRun);
    if (FRun >= FLen) {
        FTokenID = K::tkNull;
        FRun = FLen + 1;
        return;
    }
    // An open comment or string is continued before the character is looked at, since a quote or a
    // letter in it has no meaning of its own.
    switch (FRange) {
    case TRangeState::rsComment:
    case TRangeState::rsConditionalComment:
        BlockCommentProc(true);
        return;
    case TRangeState::rsString:
        StringProc(true);
        return;
    case TRangeState::rsUnknown:
        break;
    }
    const char16_t c = FText[FRun];
    if (c > 126) {
        FTokenID = K::tkUnknown;
        // A surrogate pair is one character on screen and cannot be styled in halves.
        FRun += QChar::isHighSurrogate(c) && QChar::isLowSurrogate(CharAt(FRun + 1)) ? 2 : 1;
        return;
    }
    switch (StartTable[c]) {
    case TStart::Space:
        SpaceProc();
        return;
    case TStart::LineBreak:
        LineEndProc();
        return;
    case TStart::Word:
        IdentProc();
        return;
    case TStart::Digit:
        NumberProc();
        return;
    case TStart::Other:
        SymbolProc(c);
        return;
    }
}

void TKorrinSynSQLSyn::LineEndProc()
{
    FTokenID = K::tkSpace;
    // CR LF is one token of two characters; a CR or LF alone is one of its own.
    FRun += FText[FRun] == u'\r' && CharAt(FRun + 1) == u'\n' ? 2 : 1;
}

void TKorrinSynSQLSyn::SpaceProc()
{
    FTokenID = K::tkSpace;
    ++FRun;
    // Blanks stop before a line break, which Next then gives to LineEndProc.
    while (FRun < FLen && FText[FRun] <= 32 && !IsLineBreak(FText[FRun])) {
        ++FRun;
    }
}

void TKorrinSynSQLSyn::CommentToLineEnd()
{
    FTokenID = K::tkComment;
    while (!AtLineEnd(FRun)) {
        ++FRun;
    }
}

void TKorrinSynSQLSyn::BlockCommentProc(bool AContinued)
{
    // The break becomes a token of its own and the comment stays open.
    if (AContinued && IsLineBreak(FText[FRun])) {
        LineEndProc();
        return;
    }
    if (!AContinued) {
        FRange = FDialect == D::sqlMySQL && CharAt(FRun + 2) == u'!' ? TRangeState::rsConditionalComment
                                                                     : TRangeState::rsComment;
        FRun += 2;
    }
    FTokenID = FRange == TRangeState::rsConditionalComment ? K::tkConditionalComment : K::tkComment;
    while (!AtLineEnd(FRun)) {
        if (FText[FRun] == u'*' && CharAt(FRun + 1) == u'/') {
            FRun += 2;
            FRange = TRangeState::rsUnknown;
            return;
        }
        ++FRun;
    }
}

// A doubled quote needs no case here: 'it''s' comes out as two string tokens side by side, 'it'
// and 's', and looks like one.
void TKorrinSynSQLSyn::StringProc(bool AContinued)
{
    if (AContinued && IsLineBreak(FText[FRun])) {
        LineEndProc();
        return;
    }
    FTokenID = K::tkString;
    // Open until proved closed: only the closing quote below resets it, so a string cut off by the
    // line end goes on in the next line.
    FRange = TRangeState::rsString;
    if (!AContinued) {
        ++FRun;
    }
    const char16_t *p = FText + FRun;
    const char16_t *const end = FText + FLen;
    if (FDialect != D::sqlMySQL) {
        while (p < end && *p != u'\'' && *p != u'\n' && *p != u'\r') {
            ++p;
        }
    } else {
        // A backslash takes the next character of the line into the string.
        while (p < end && *p != u'\'' && *p != u'\n' && *p != u'\r') {
            // In MySQL 'a\'b' is thus one string. A backslash before a line break counts alone, so
            // the token still stops at the break.
            p += *p == u'\\' && p + 1 < end && p[1] != u'\n' && p[1] != u'\r' ? 2 : 1;
        }
    }
    FRun = p - FText;
    if (p < end && *p == u'\'') {
        ++FRun;
        FRange = TRangeState::rsUnknown;
    }
}

// A doubled closing character belongs to the name: "a""b" is one token, and so is [a]]b]. No range
// is set, so a name left open ends with its line.
void TKorrinSynSQLSyn::DelimitedProc(char16_t AClose)
{
    FTokenID = K::tkDelimitedIdentifier;
    ++FRun;
    while (!AtLineEnd(FRun)) {
        if (FText[FRun] == AClose) {
            if (CharAt(FRun + 1) != AClose) {
                ++FRun;
                return;
            }
            ++FRun;
        }
        ++FRun;
    }
}

// FRun stands on a digit. In 1..5 the number is 1, two point symbols follow, then the number 5; in
// 1--x the comment starts after the 1.
void TKorrinSynSQLSyn::NumberProc()
{
    FTokenID = K::tkNumber;
    ++FRun;
    while (FRun < FLen) {
        const char16_t c = FText[FRun];
        // Two points are a range of their own; two hyphens start a comment.
        if ((c == u'.' && CharAt(FRun + 1) == u'.') || (c == u'-' && CharAt(FRun + 1) == u'-')) {
            break;
        }
        if (!(c >= u'0' && c <= u'9') && c != u'.' && c != u'-') {
            break;
        }
        ++FRun;
    }
}

void TKorrinSynSQLSyn::VariableProc()
{
    const char16_t c = FText[FRun];
    const bool msSQL = FDialect == D::sqlMSSQL7 || FDialect == D::sqlMSSQL2K;
    // In the SQL Server dialects "@" is an identifier character, so a name with "@@" is looked up
    // whole in the word lists and can get a keyword's kind.
    if (msSQL && c == u'@' && CharAt(FRun + 1) == u'@') {
        IdentProc();
        return;
    }
    // Where the sign does not start a variable it is a symbol by itself: :id is one variable in
    // Oracle, but a symbol and a word in MySQL.
    if ((c == u'@' && (FDialect == D::sqlMySQL || FDialect == D::sqlOracle)) ||
        (c == u':' && FDialect != D::sqlOracle && FDialect != D::sqlIngres)) {
        FTokenID = K::tkSymbol;
        ++FRun;
        return;
    }
    FTokenID = K::tkVariable;
    ++FRun;
    // The hyphen can be an identifier character, so "--" has to end the name here as it does in
    // HashKey.
    while (FRun < FLen && IsIdentAt(FRun) && !(FText[FRun] == u'-' && CharAt(FRun + 1) == u'-')) {
        ++FRun;
    }
}

void TKorrinSynSQLSyn::IdentProc()
{
    int length = 0;
    FTokenID = IdentKind(FText + FRun, FLen - FRun, length);
    FStringLen = length;
    // One character is taken even when no word was found, or the scan would stand still.
    if (length == 0) {
        FTokenID = K::tkUnknown;
        ++FRun;
        return;
    }
    FRun += length;
    // A word listed as a comment word turns the rest of its line into a comment. FStringLen keeps
    // the length of the word alone.
    if (FTokenID == K::tkComment) {
        while (!AtLineEnd(FRun)) {
            ++FRun;
        }
    }
}

// Chooses by the first character, which is still at FRun, because StringProc, DelimitedProc and
// BlockCommentProc step over their opening themselves. A break from the switch means the dialect
// has no use for the character.
void TKorrinSynSQLSyn::SymbolProc(char16_t AChar)
{
    // Takes the next character into the token when it is one of AFollowers.
    const auto takeOneOf = [this](std::initializer_list<char16_t> AFollowers) {
        const char16_t next = CharAt(FRun);
        for (char16_t follower : AFollowers) {
            if (next == follower) {
                ++FRun;
                return;
            }
        }
    };
    FTokenID = K::tkSymbol;
    switch (AChar) {
    case u'!':
    case u'%':
    case u'*':
    case u'^':
        ++FRun;
        takeOneOf({u'='});
        return;
    case u'&':
        ++FRun;
        takeOneOf({u'&', u'='});
        return;
    case u'+':
        ++FRun;
        takeOneOf({u'+', u'='});
        return;
    case u'|':
        ++FRun;
        takeOneOf({u'|', u'='});
        return;
    case u'=':
    case u'>':
        ++FRun;
        // At most one follower is taken: ">=" and "=>" are one token each, ">>=" is ">>" and "=".
        takeOneOf({u'=', u'>'});
        return;
    case u'<':
        ++FRun;
        // Two steps, so "<", "<<", "<=" and "<<=" each come out as one token.
        takeOneOf({u'<'});
        takeOneOf({u'='});
        return;
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u';':
    case u'?':
    case u']':
    case u'{':
    case u'}':
    case u'~':
        ++FRun;
        return;
    case u'\'':
        StringProc(false);
        return;
    case u'"':
        DelimitedProc(u'"');
        return;
    case u'`':
        if (FDialect == D::sqlMySQL || FDialect == D::sqlSQLite) {
            DelimitedProc(u'`');
            return;
        }
        break;
    case u'[':
        // In the other dialects the bracket is a plain symbol, and what follows it is scanned as
        // usual.
        if (FDialect == D::sqlMSSQL7 || FDialect == D::sqlMSSQL2K || FDialect == D::sqlSQLite) {
            DelimitedProc(u']');
        } else {
            ++FRun;
        }
        return;
    case u'#':
        // Only a "#" that starts a token gets here; in dialects where it is an identifier
        // character, one inside a word was taken by IdentProc.
        if (FDialect == D::sqlMySQL) {
            CommentToLineEnd();
            return;
        }
        break;
    case u'-':
        if (CharAt(FRun + 1) == u'-') {
            CommentToLineEnd();
        } else {
            ++FRun;
        }
        return;
    case u'/':
        if (CharAt(FRun + 1) == u'*') {
            BlockCommentProc(false);
        } else if (CharAt(FRun + 1) == u'/' && FDialect == D::sqlNexus) {
            CommentToLineEnd();
        } else {
            ++FRun;
            takeOneOf({u'='});
        }
        return;
    case u':':
    case u'@':
        VariableProc();
        return;
    default:
        break;
    }
    // "$", "\" and what a dialect leaves without a meaning.
    FTokenID = K::tkUnknown;
    ++FRun;
}
