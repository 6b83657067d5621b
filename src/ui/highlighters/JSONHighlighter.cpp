// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/JSONHighlighter.h"

namespace {

using K = TSynJSONSyn::TtkTokenKind;

// Both the constructor and DefaultFilterText read this one constant, so the filter set at the
// start equals the default.
const QString JSONFilter = QStringLiteral("JSON Files (*.json)|*.json");

bool IsLineBreak(QChar AChar)
{
    return AChar == u'\n' || AChar == u'\r';
}

// ASCII digits and letters only, as JSON escapes need; a Unicode digit test would let other
// scripts through.
bool IsHexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool IsAsciiLetter(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

TSynJSONSyn::TSynJSONSyn(QObject *AParent) : TSynCustomHighlighter(AParent)
{
    FKeyAttri = AddAttribute(QStringLiteral("Key"), QStringLiteral("Key"));
    FStringAttri = AddAttribute(QStringLiteral("String"), QStringLiteral("String"));
    FNumberAttri = AddAttribute(QStringLiteral("Number"), QStringLiteral("Number"));
    FReservedAttri =
        AddAttribute(QStringLiteral("Reserved"), QStringLiteral("Reserved Word"), TSynHighlighterAttributes::fsBold);
    FEscapeAttri = AddAttribute(QStringLiteral("Escape"), QStringLiteral("Escape"));
    FIllegalCharAttri = AddAttribute(QStringLiteral("IllegalChar"), QStringLiteral("Illegal Char"));
    FSymbolAttri = AddAttribute(QStringLiteral("Symbol"), QStringLiteral("Symbol"));
    FSpaceAttri = AddAttribute(QStringLiteral("Space"), QStringLiteral("Space"));
    // JSON has no identifiers, so member names fill that role. Number, Escape and IllegalChar get
    // no default role.
    SetDefaultAttribute(TSynAttributeRole::Identifier, FKeyAttri);
    SetDefaultAttribute(TSynAttributeRole::Keyword, FReservedAttri);
    SetDefaultAttribute(TSynAttributeRole::String, FStringAttri);
    SetDefaultAttribute(TSynAttributeRole::Whitespace, FSpaceAttri);
    SetDefaultAttribute(TSynAttributeRole::Symbol, FSymbolAttri);
    SetDefaultFilter(JSONFilter);
}

QString TSynJSONSyn::DefaultFilterText() const
{
    return JSONFilter;
}

QString TSynJSONSyn::SampleSource() const
{
    // Between them these lines give every token kind except an illegal character.
    return QStringLiteral("{\r\n"
                          "  \"name\": \"Earth\",\r\n"
                          "  \"diameter\": 12742.0,\r\n"
                          "  \"moons\": [\"Moon\"],\r\n"
                          "  \"rings\": null,\r\n"
                          "  \"inhabited\": true,\r\n"
                          "  \"motto\": \"\\u00abMostly harmless\\u00bb\"\r\n"
                          "}");
}

TSynHighlighterAttributes *TSynJSONSyn::GetTokenAttribute() const
{
    switch (FTokenID) {
    case K::tkKey:
        return FKeyAttri;
    case K::tkString:
        return FStringAttri;
    case K::tkNumber:
        return FNumberAttri;
    case K::tkReserved:
        return FReservedAttri;
    case K::tkEscape:
        return FEscapeAttri;
    case K::tkIllegalChar:
        return FIllegalCharAttri;
    case K::tkSymbol:
        return FSymbolAttri;
    case K::tkSpace:
        return FSpaceAttri;
    case K::tkNull:
        // tkNull has no attribute, so callers get nullptr at the end of the line.
        break;
    }
    return nullptr;
}

// One call leaves one token between FTokenPos and FRun. A string takes several calls: its opening
// quote fixes FStringEnd and FInMemberName, and until FRun reaches FStringEnd the calls go to
// StringPartProc or EscapeProc, so a colon or digit inside it is not read as a symbol or number.
// "a\n": comes out as key "a, escape \n, key ", symbol :.
void TSynJSONSyn::Next()
{
    FTokenPos = int(FRun);
    if (FRun >= FLine.size()) {
        FTokenID = K::tkNull;
        FRun = FLine.size() + 1;
        FStringEnd = -1;
        return;
    }
    if (FRun < FStringEnd) {
        if (FLine[FRun] == u'\\') {
            EscapeProc();
        } else {
            StringPartProc();
        }
        return;
    }
    const QChar c = FLine[FRun];
    switch (c.unicode()) {
    case u'"': {
        qsizetype end = FRun + 1;
        while (end < FLine.size() && !IsLineBreak(FLine[end])) {
            if (FLine[end] == u'"') {
                ++end;
                break;
            }
            // A backslash takes its next character along, so \" does not close the string. Before
            // a line break or at the line's end it counts alone, and an unclosed string ends
            // there.
            end += FLine[end] == u'\\' && end + 1 < FLine.size() && !IsLineBreak(FLine[end + 1]) ? 2 : 1;
        }
        FStringEnd = end;
        // Decided once, at the opening quote, so all plain parts of one string get the same kind.
        FInMemberName = IsMemberName(end);
        StringPartProc();
        return;
    }
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u',':
    case u':':
        FTokenID = K::tkSymbol;
        ++FRun;
        return;
    default:
        break;
    }
    if (c.unicode() <= 32) {
        FTokenID = K::tkSpace;
        do {
            ++FRun;
        } while (FRun < FLine.size() && FLine[FRun].unicode() <= 32);
    } else if (c == u'-' || (c.unicode() >= u'0' && c.unicode() <= u'9')) {
        NumberProc();
    } else if (IsAsciiLetter(c)) {
        WordProc();
    } else {
        FTokenID = K::tkIllegalChar;
        // A surrogate pair is one character on screen and stays in one token.
        FRun += c.isHighSurrogate() && At(FRun + 1).isLowSurrogate() ? 2 : 1;
    }
}

void TSynJSONSyn::StringPartProc()
{
    // The first step is taken without a test, because FRun stands on the opening quote or on text
    // after an escape. The run stops before a backslash, which the next call gives to EscapeProc.
    FTokenID = FInMemberName ? K::tkKey : K::tkString;
    do {
        ++FRun;
    } while (FRun < FStringEnd && FLine[FRun] != u'\\');
}

void TSynJSONSyn::EscapeProc()
{
    const QChar next = At(FRun + 1);
    FTokenID = K::tkEscape;
    // The backslash is the string's last character, as in an unclosed "a\, so nothing is left to
    // escape.
    if (FRun + 1 >= FStringEnd) {
        FTokenID = K::tkIllegalChar;
        ++FRun;
    } else if (next == u'u') {
        qsizetype digits = 0;
        // The limit is FStringEnd, not the line's end, so the digits cannot reach beyond the
        // string.
        while (digits < 4 && FRun + 2 + digits < FStringEnd && IsHexDigit(FLine[FRun + 2 + digits])) {
            ++digits;
        }
        if (digits < 4) {
            FTokenID = K::tkIllegalChar;
        }
        FRun += 2 + (digits == 4 ? 4 : 0);
    } else {
        static const QString simple = QStringLiteral("\"\\/bfnrt");
        if (!simple.contains(next)) {
            FTokenID = K::tkIllegalChar;
        }
        FRun += 2;
    }
}

// Takes the whole run of number characters without checking the grammar: -1.5e+3 is one token, and
// so is 1.2.3.
void TSynJSONSyn::NumberProc()
{
    FTokenID = K::tkNumber;
    const qsizetype start = FRun;
    while (FRun < FLine.size()) {
        const char16_t c = FLine[FRun].unicode();
        if (!((c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' || c == u'+' || c == u'-')) {
            break;
        }
        ++FRun;
    }
    // A minus with no number character after it is not a number.
    if (FRun - start == 1 && FLine[start] == u'-') {
        FTokenID = K::tkIllegalChar;
    }
}

void TSynJSONSyn::WordProc()
{
    const qsizetype start = FRun;
    while (FRun < FLine.size() && IsAsciiLetter(FLine[FRun])) {
        ++FRun;
    }
    const QStringView word = FLine.mid(start, FRun - start);
    // Case counts: True is illegal. The whole run of letters is compared, so nullx is one illegal
    // word.
    FTokenID = word == u"true" || word == u"false" || word == u"null" ? K::tkReserved : K::tkIllegalChar;
}

bool TSynJSONSyn::IsMemberName(qsizetype AStart) const
{
    // AStart is one past the closing quote. Only blanks and tabs are skipped, so a colon on the
    // next line leaves the name an ordinary string.
    qsizetype i = AStart;
    while (i < FLine.size() && (FLine[i] == u' ' || FLine[i] == u'\t')) {
        ++i;
    }
    return i < FLine.size() && FLine[i] == u':';
}
