// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Identifier.h"

#include <atomic>

namespace {

// Both quote characters packed in one word, so readers never see half a pair.
constexpr quint32 PackPair(char16_t AOpen, char16_t AClose)
{
    // The opener takes the upper 16 bits and the closer the lower: "[" (0x5B) and "]" (0x5D) give
    // 0x005B005D.
    return (quint32(AOpen) << 16) | AClose;
}

constexpr quint32 DefaultPair = PackPair(u'[', u']');
// Relaxed access is enough, because the pair is complete in itself and no other data is published
// along with it.
std::atomic<quint32> GQuotePair{DefaultPair};

// Only A to Z change, "Q" (81) to "q" (113) for example; an accented letter keeps its code, which
// matches how SQLite compares names by default.
char16_t FoldAscii(char16_t AChar)
{
    return (AChar >= u'A' && AChar <= u'Z') ? char16_t(AChar + 32) : AChar;
}

// The awaited closer of an opening quote character, or 0.
char16_t CloserOf(QChar AChar)
{
    switch (AChar.unicode()) {
    case u'[':
        return u']';
    case u'"':
        return u'"';
    case u'`':
        return u'`';
    case u'\'':
        return u'\'';
    default:
        return 0;
    }
}

// One part of a qualified name from the 0-based APos; APos moves past the part and its ".".
QString ReadNamePart(const QString &AText, qsizetype &APos)
{
    const qsizetype start = APos;
    char16_t awaited = 0;
    qsizetype i = APos;
    bool dotEnded = false;
    for (; i < AText.size(); ++i) {
        const QChar c = AText[i];
        // Inside quotes only the awaited closer counts, so a dot there is plain text. A doubled
        // quote closes and reopens at once, which leaves the state right without a special case:
        // "a"".b".c splits only before the c.
        if (awaited != 0) {
            if (c.unicode() == awaited) {
                awaited = 0;
            }
        } else if (c == QLatin1Char('.')) {
            dotEnded = true;
            break;
        } else {
            // A quote may open anywhere in the part and not just at its start, so the dot in
            // x[a.b] does not split either.
            awaited = CloserOf(c);
        }
    }
    // A quote that is not closed runs to the end of the text, and UnquoteIdentifier then returns
    // the part as it was written.
    const QString part = UnquoteIdentifier(AText.mid(start, i - start));
    APos = dotEnded ? i + 1 : i;
    return part;
}

// Empty, also after unquoting: decides whether a qualifier is written.
bool IsEmptyQualifier(const QString &AName)
{
    return SameIdentifier(AName, QString());
}

// Empty as an object name (also "[]" and the like): decides whether a qualifier was given.
bool IsEmptyName(const QString &AName)
{
    // QuoteObjectName turns both "" and "[]" into the quoted empty name, which is why the two
    // compare equal here.
    return SameObjectName(AName, QString(), false);
}

} // namespace

QString IdentifierQuoteChars()
{
    const quint32 pair = GQuotePair.load(std::memory_order_relaxed);
    const QChar chars[2] = {QChar(char16_t(pair >> 16)), QChar(char16_t(pair & 0xFFFF))};
    return QString(chars, 2);
}

namespace {

// Only the pairs SQLite reads as identifier quotes; anything else is "[]".
quint32 ValidPair(const QString &AChars)
{
    // CloserOf also knows the single quote: names in single quotes are recognised when read, but
    // that pair is not accepted for writing.
    if (AChars == QLatin1String("\"\"") || AChars == QLatin1String("``") || AChars == QLatin1String("[]")) {
        return PackPair(AChars[0].unicode(), AChars[1].unicode());
    }
    return DefaultPair;
}

} // namespace

void SetIdentifierQuoteChars(const QString &AChars)
{
    GQuotePair.store(ValidPair(AChars), std::memory_order_relaxed);
}

// True only if the quote opened by the first character closes at the very last one, so [a].[b] is
// not one quoted name.
bool IsQuotedIdentifier(const QString &AName)
{
    if (AName.size() < 2) {
        return false;
    }
    const char16_t closer = CloserOf(AName[0]);
    if (closer == 0) {
        return false;
    }
    const qsizetype last = AName.size() - 1;
    // Brackets have no escape, so the first "]" must also be the last character; [a]b] is
    // therefore not a quoted name.
    if (closer == u']') {
        return AName.indexOf(QLatin1Char(']'), 1) == last;
    }
    // In "a""b" the quotes at 2 and 3 are skipped as a pair and the one at 5 is the last
    // character, so the answer is true. In "a"b" the quote at 2 stands alone before the end, so it
    // is false.
    for (qsizetype i = 1; i <= last; ++i) {
        if (AName[i].unicode() != closer) {
            continue;
        }
        if (i < last && AName[i + 1].unicode() == closer) {
            ++i; // a doubled quote stands for itself
            continue;
        }
        return i == last;
    }
    // Reached when no closer stands alone, as in "a"" where the last two characters form one
    // escaped quote.
    return false;
}

// Letters of all scripts count, and decimal digits anywhere but in first place: a1 is plain, while
// 1a, a-b and the empty name are not. A letter stored as a surrogate pair fails the test, since
// neither half is a letter, so such a name gets quoted.
bool IsPlainIdentifier(const QString &AName)
{
    if (AName.isEmpty()) {
        return false;
    }
    for (qsizetype i = 0; i < AName.size(); ++i) {
        const QChar c = AName[i];
        const bool ok = c.isLetter() || c == QLatin1Char('_') || (i > 0 && c.category() == QChar::Number_DecimalDigit);
        if (!ok) {
            return false;
        }
    }
    return true;
}

QString QuoteIdentifierAlways(const QString &AName, const QString &AQuoteChars)
{
    const quint32 pair = AQuoteChars.isEmpty() ? GQuotePair.load(std::memory_order_relaxed) : ValidPair(AQuoteChars);
    QChar open(char16_t(pair >> 16));
    QChar close(char16_t(pair & 0xFFFF));
    // A bracket inside brackets cannot be escaped, so such a name goes into double quotes whatever
    // pair was asked for: a]b becomes "a]b".
    if (open == QLatin1Char('[') && (AName.contains(QLatin1Char('[')) || AName.contains(QLatin1Char(']')))) {
        open = close = QLatin1Char('"');
    }
    // Pairs of equal characters escape by doubling, so a"b becomes "a""b". A name that goes on to
    // the bracket form below contains no bracket and needs no escape.
    if (open == close) {
        QString escaped = AName;
        escaped.replace(open, QString(2, open));
        return open + escaped + close;
    }
    return open + AName + close;
}

QString QuoteIdentifier(const QString &AName, const QString &AQuoteChars)
{
    // The star is recognised with blanks around it and returned with them. Quoting [a b] once more
    // would name a different object, one with brackets in its name.
    if (AName.trimmed() == QLatin1String("*") || IsQuotedIdentifier(AName)) {
        return AName;
    }
    return QuoteIdentifierAlways(AName, AQuoteChars);
}

// Takes off one layer of quotes, and only if they enclose the whole text; anything else, a
// half-quoted name included, comes back unchanged.
QString UnquoteIdentifier(const QString &AName)
{
    if (!IsQuotedIdentifier(AName)) {
        return AName;
    }
    const QChar quote = AName[0];
    QString inner = AName.mid(1, AName.size() - 2);
    // Bracketed text has no doubled characters to undo; for the other quotes "a""b" gives a"b.
    if (quote != QLatin1Char('[')) {
        inner.replace(QString(2, quote), QString(quote));
    }
    return inner;
}

QString QuoteIdentifierIfNeeded(const QString &AName, const QString &AQuoteChars)
{
    // The star is not a plain identifier, so without this test it would be quoted and become a
    // column name.
    if (AName.trimmed() == QLatin1String("*")) {
        return AName;
    }
    // After unquoting the name is raw: a result such as [x] must not pass as already quoted.
    return Identifiers::QuoteRawIdentifierIfNeeded(UnquoteIdentifier(AName), AQuoteChars);
}

// Without the test an empty name would come back as a quoted empty one, "[]" under the start-up
// pair.
QString QuoteIdentifierIfNeededKeepEmpty(const QString &AName)
{
    return AName.isEmpty() ? AName : QuoteIdentifierIfNeeded(AName);
}

QString Identifiers::QuoteRawIdentifierIfNeeded(const QString &AName, const QString &AQuoteChars)
{
    return IsPlainIdentifier(AName) ? AName : QuoteIdentifierAlways(AName, AQuoteChars);
}

// main.t gives the schema main and the name t, while t alone gives an empty schema. Both results
// are raw, with their quotes removed, so they must not be unquoted again.
void SplitObjectName(const QString &AText, QString &ASchema, QString &AName)
{
    qsizetype pos = 0;
    const QString first = ReadNamePart(AText, pos);
    // Being at the end of the text is not enough: "a." ends there too, but its dot makes a the
    // schema and leaves the name empty. The test for 0 keeps an empty text from being indexed at
    // -1.
    if (pos >= AText.size() && (pos == 0 || AText[pos - 1] != QLatin1Char('.'))) {
        ASchema.clear();
        AName = first;
        return;
    }
    ASchema = first;
    AName = ReadNamePart(AText, pos);
}

void SplitColumnName(const QString &AText, QString &ASchema, QString &ATable, QString &AColumn)
{
    QStringList parts;
    qsizetype pos = 0;
    // The body runs at least once, so an empty text still gives one empty part, the column.
    do {
        parts.append(ReadNamePart(AText, pos));
    } while (parts.size() < 3 && pos < AText.size());
    // For "t." the loop stops after one part with the position at the end; the empty part added
    // here makes t the table and leaves the column empty.
    if (parts.size() < 3 && !AText.isEmpty() && AText.back() == QLatin1Char('.') && pos == AText.size()) {
        parts.append(QString()); // a trailing "." leaves an empty last part
    }
    // Padding on the left makes the last part read the column: t.c gives an empty schema, the
    // table t and the column c.
    while (parts.size() < 3) {
        parts.prepend(QString());
    }
    ASchema = parts[0];
    ATable = parts[1];
    AColumn = parts[2];
}

// The parts may be quoted already. A schema that is empty once unquoted, such as "[]", is left out
// together with its dot; main and my t give [main].[my t] under the start-up pair.
QString MakeObjectName(const QString &ASchema, const QString &AName)
{
    const QString name = QuoteIdentifier(AName);
    return IsEmptyQualifier(ASchema) ? name : QuoteIdentifier(ASchema) + QLatin1Char('.') + name;
}

QString MakeColumnName(const QString &ATable, const QString &AColumn)
{
    return MakeObjectName(ATable, AColumn);
}

QString MakeFullColumnName(const QString &ASchema, const QString &ATable, const QString &AColumn)
{
    const QString column = MakeColumnName(ATable, AColumn);
    return IsEmptyQualifier(ASchema) ? column : QuoteIdentifier(ASchema) + QLatin1Char('.') + column;
}

// Each part decides for itself: main and my t give main.[my t] under the start-up pair.
QString MakeObjectNameIfNeeded(const QString &ASchema, const QString &AName)
{
    const QString name = QuoteIdentifierIfNeeded(AName);
    return IsEmptyQualifier(ASchema) ? name : QuoteIdentifierIfNeeded(ASchema) + QLatin1Char('.') + name;
}

QString Identifiers::MakeRawObjectName(const QString &ASchema, const QString &AName)
{
    const QString name = QuoteIdentifierAlways(AName);
    // Tested with isEmpty and not IsEmptyQualifier, because the schema is raw: one spelled [] is a
    // real name here and is written as "[]" in double quotes.
    return ASchema.isEmpty() ? name : QuoteIdentifierAlways(ASchema) + QLatin1Char('.') + name;
}

QString Identifiers::MakeRawColumnName(const QString &ATable, const QString &AColumn)
{
    return Identifiers::MakeRawObjectName(ATable, AColumn);
}

QString Identifiers::MakeRawFullColumnName(const QString &ASchema, const QString &ATable, const QString &AColumn)
{
    const QString column = Identifiers::MakeRawColumnName(ATable, AColumn);
    return ASchema.isEmpty() ? column : QuoteIdentifierAlways(ASchema) + QLatin1Char('.') + column;
}

namespace {

// The parts SplitObjectName gives are raw: a part such as [t] is a name of its
// own, which quoting "if not already quoted" would turn into the name t.
QString JoinRawParts(const QString &AQualifier, const QString &AName, bool AAlways,
                     const QString &AQuoteChars = QString())
{
    const auto quote = [AAlways, &AQuoteChars](const QString &APart) {
        // The star stays bare in both modes, so t.* becomes [t].* and keeps its meaning in SQL.
        if (APart.trimmed() == QLatin1String("*")) {
            return APart;
        }
        return AAlways ? QuoteIdentifierAlways(APart, AQuoteChars)
                       : Identifiers::QuoteRawIdentifierIfNeeded(APart, AQuoteChars);
    };
    const QString name = quote(AName);
    return AQualifier.isEmpty() ? name : quote(AQualifier) + QLatin1Char('.') + name;
}

} // namespace

QString Identifiers::MakeRawObjectNameIfNeeded(const QString &ASchema, const QString &AName)
{
    return JoinRawParts(ASchema, AName, false);
}

// Splitting and quoting again gives one spelling to the different ways of writing a name: main."t"
// and [main].t both become [main].[t] under the start-up pair. SameObjectName builds on this.
QString QuoteObjectName(const QString &AText, const QString &AQuoteChars)
{
    QString schema;
    QString name;
    SplitObjectName(AText, schema, name);
    return JoinRawParts(schema, name, true, AQuoteChars);
}

QString QuoteColumnName(const QString &AText)
{
    QString table;
    QString column;
    SplitObjectName(AText, table, column);
    return JoinRawParts(table, column, true);
}

QString QuoteObjectNameIfNeeded(const QString &AText)
{
    QString schema;
    QString name;
    SplitObjectName(AText, schema, name);
    return JoinRawParts(schema, name, false);
}

QString FullObjectName(const QString &AText)
{
    QString schema;
    QString name;
    SplitObjectName(AText, schema, name);
    // A schema written as "[]" counts as missing too. So t becomes main.t, while temp.t keeps its
    // schema.
    if (IsEmptyName(schema)) {
        schema = QStringLiteral("main");
    }
    return JoinRawParts(schema, name, false);
}

QString StripMainSchema(const QString &AText)
{
    QString schema;
    QString name;
    SplitObjectName(AText, schema, name);
    // The match ignores ASCII case and quotes, so [MAIN].t gives t. Text with another schema or
    // none is returned exactly as it came, with its own quoting.
    if (SameObjectName(schema, QStringLiteral("main"), false)) {
        return JoinRawParts(QString(), name, false);
    }
    return AText;
}

QString SchemaOrMain(const QString &ASchema)
{
    return ASchema.isEmpty() ? QStringLiteral("main") : ASchema;
}

// A lone c has no table and gives false; t.c and main.t.c give true.
bool HasTableQualifier(const QString &AText)
{
    QString schema;
    QString table;
    QString column;
    SplitColumnName(AText, schema, table, column);
    return !IsEmptyName(table);
}

// Compares folded UTF-16 units without a locale, so the order is the same on every machine. If one
// text is the start of the other, the shorter one sorts first: ab comes before ABC.
int Identifiers::CompareTextIgnoringAsciiCase(const QString &ALeft, const QString &ARight)
{
    const qsizetype n = std::min(ALeft.size(), ARight.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = FoldAscii(ALeft[i].unicode());
        const char16_t b = FoldAscii(ARight[i].unicode());
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    return ALeft.size() < ARight.size() ? -1 : (ALeft.size() > ARight.size() ? 1 : 0);
}

bool Identifiers::SameText(const QString &ALeft, const QString &ARight)
{
    // Folding keeps the length, so texts of different length are told apart without a scan.
    return ALeft.size() == ARight.size() && Identifiers::CompareTextIgnoringAsciiCase(ALeft, ARight) == 0;
}

// The first test is a shortcut that spares the unquoting. The second makes [A b] and "a B" the
// same name.
bool SameIdentifier(const QString &ALeft, const QString &ARight)
{
    return Identifiers::SameText(ALeft, ARight) ||
           Identifiers::SameText(UnquoteIdentifier(ALeft), UnquoteIdentifier(ARight));
}

// Compares the quoted forms part by part, so t.c equals [T].[C]. A missing qualifier is not filled
// in, so c and t.c differ.
bool SameColumnName(const QString &ALeft, const QString &ARight)
{
    return Identifiers::SameText(ALeft, ARight) ||
           Identifiers::SameText(QuoteColumnName(ALeft), QuoteColumnName(ARight));
}

bool SameObjectName(const QString &ALeft, const QString &ARight, bool ACaseSensitive)
{
    // Even here the quoting does not count: t equals [t] but not T. In both modes a missing schema
    // is not taken as main, so t and main.t differ.
    if (ACaseSensitive) {
        return ALeft == ARight || QuoteObjectName(ALeft) == QuoteObjectName(ARight);
    }
    return Identifiers::SameText(ALeft, ARight) ||
           Identifiers::SameText(QuoteObjectName(ALeft), QuoteObjectName(ARight));
}

// Items are compared as qualified names, split at the dot. ListContainsIdentifier takes each item
// as one single name, so it suits only lists without qualifiers.
bool ListContainsColumnName(const QStringList &AList, const QString &AName)
{
    for (const QString &item : AList) {
        if (SameColumnName(item, AName)) {
            return true;
        }
    }
    return false;
}

bool ListContainsIdentifier(const QStringList &AList, const QString &AName)
{
    for (const QString &item : AList) {
        if (SameIdentifier(item, AName)) {
            return true;
        }
    }
    return false;
}

// Both indexes must lie within the list, as QStringList::at requires.
int CompareUnquotedNames(const QStringList &AList, int AIndex1, int AIndex2)
{
    return Identifiers::CompareTextIgnoringAsciiCase(UnquoteIdentifier(AList.at(AIndex1)),
                                                     UnquoteIdentifier(AList.at(AIndex2)));
}

QString NextIdentifierInList(const QString &AText, int &APosition, QChar ASeparator)
{
    const qsizetype start = APosition - 1;
    // Inside one kind of quote the other kind is plain text: our own quoting writes a"b as
    // [a"b] and a]b as "a]b", and counting both kinds would split such names apart.
    char16_t awaited = 0;
    qsizetype i = start;
    bool separated = false;
    for (; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (awaited != 0) {
            if (c.unicode() == awaited) {
                awaited = 0;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            awaited = u'"';
        } else if (c == QLatin1Char('[')) {
            awaited = u']';
        }
        if (c == ASeparator) {
            separated = true;
            break;
        }
    }
    // Blanks are trimmed before unquoting, because a leading blank would hide the quote; blanks
    // inside the quotes stay part of the name.
    const QString item = UnquoteIdentifier(AText.mid(start, i - start).trimmed());
    // For "a,b" from position 1 the scan stops at index 1, so the next position is 3, the b. The
    // following call ends at index 3 and sets 4, which is past the text and ends the loop in
    // SplitIdentifierList.
    APosition = static_cast<int>((separated ? i + 1 : i) + 1);
    return item;
}

// An empty text gives an empty list. In "a,,b" the middle item is kept as an empty name, while
// "a," gives only a, because the position is then already past the end.
void SplitIdentifierList(const QString &AText, QStringList &AList, QChar ASeparator)
{
    AList.clear();
    int position = 1;
    while (position <= AText.size()) {
        AList.append(NextIdentifierInList(AText, position, ASeparator));
    }
}

QString JoinIdentifierList(const QStringList &AList, bool AQuoteAlways, QChar ASeparator)
{
    // The blank after a comma does no harm on the way back, since NextIdentifierInList trims each
    // item.
    const QString separator = ASeparator == QLatin1Char(',') ? QStringLiteral(", ") : QString(ASeparator);
    QStringList items;
    for (const QString &item : AList) {
        // Even with AQuoteAlways an item that is already quoted, or a star, passes through
        // unchanged.
        items.append(AQuoteAlways ? QuoteIdentifier(item) : QuoteIdentifierIfNeeded(item));
    }
    return items.join(separator);
}

// A second run changes nothing, because items that are already quoted pass through.
void QuoteIdentifiers(QStringList &AList)
{
    for (QString &item : AList) {
        item = QuoteIdentifier(item);
    }
}

// Can also take quotes off: each item is unquoted first, so [a] becomes a and [a b] is quoted anew
// with the current pair.
void QuoteIdentifiersIfNeeded(QStringList &AList)
{
    for (QString &item : AList) {
        item = QuoteIdentifierIfNeeded(item);
    }
}

// Meant to run once on a list: the item "[x]" in double quotes becomes the raw name [x], and a
// second run would cut that down to x.
void UnquoteIdentifiers(QStringList &AList)
{
    for (QString &item : AList) {
        item = UnquoteIdentifier(item);
    }
}
