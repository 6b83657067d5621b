// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Types.h"

#include "system/TextFormat.h"

namespace {

// Turns SQLite result codes into readable text, and the byte offset of an error into a position, a
// token length and an excerpt. Codes are looked up in a fixed table. An offset first goes through
// SQLiteErrorCharPos, and the 1-based UTF-16 position it gives is what SQLiteErrorTokenLength and
// SQLiteErrorExcerpt take. Those two answer 0 or an empty string for a position outside the text,
// so the 0 of a failed conversion can be passed straight on. The functions keep no state between
// calls.
struct CodeText {
    int Code;
    const char *Text;
};

// Codes above 255 are extended codes with the primary code in the low byte: 787 is 3 * 256 + 19, a
// kind of constraint violation (19). The lookup is linear and takes the first match, so the order
// of entries is free but a duplicate code would never be reached.
constexpr CodeText ResultCodeTexts[] = {
    {0, ""},
    {1, "SQL error or missing database"},
    {2, "An internal logic error in SQLite"},
    {3, "Access permission denied"},
    {4, "Callback routine requested an abort"},
    {5, "The database file is locked"},
    {6, "A table in the database is locked"},
    {7, "A malloc() failed"},
    {8, "Attempt to write a readonly database"},
    {9, "Operation terminated by sqlite_interrupt()"},
    {10, "Some kind of disk I/O error occurred"},
    {11, "The database disk image is malformed"},
    {12, "Table or record not found"},
    {13, "Insertion failed because database is full"},
    {14, "Unable to open the database file"},
    {15, "Database lock protocol error"},
    {16, "Database is empty"},
    {17, "The database schema changed"},
    {18, "String or BLOB exceeds size limit"},
    {19, "Abort due to constraint violation"},
    {20, "Data type mismatch"},
    {21, "Library used incorrectly"},
    {22, "Uses OS features not supported on host"},
    {23, "Authorization denied"},
    {24, "Auxiliary database format error"},
    {25, "Second parameter to sqlite3_bind out of range"},
    {26, "File is encrypted or not a database"},
    {261, "Another connection is recovering the database"},
    {264, "The database needs recovery and cannot be opened for writing"},
    {267, "The content of a virtual table is malformed"},
    {275, "A CHECK constraint was violated"},
    {283, "The write-ahead log was recovered"},
    {517, "The database was changed by another connection since this one read it"},
    {526, "That path is a directory, not a database file"},
    {539, "The database was rolled back after a crash"},
    {773, "Timed out waiting for another connection to release the database"},
    {779, "An index does not match the table it covers"},
    {782, "The full path of the database file could not be worked out"},
    {787, "A FOREIGN KEY constraint was violated"},
    {1032, "The database file was moved or deleted after it was opened"},
    {1299, "A NOT NULL constraint was violated"},
    {1544, "The directory holding the database cannot be written to"},
    {1555, "A PRIMARY KEY constraint was violated"},
    {1811, "A trigger raised an error"},
    {2067, "A UNIQUE constraint was violated"},
    {2579, "A row with that rowid already exists"},
    {3091, "A value does not fit the column type of a STRICT table"},
};

bool IsBlank(QChar AChar)
{
    return AChar == QLatin1Char(' ') || AChar == QLatin1Char('\t');
}

bool IsLineBreak(QChar AChar)
{
    return AChar == QLatin1Char('\r') || AChar == QLatin1Char('\n');
}

// Characters from the euro sign upward belong to words, so names in other scripts
// (and both halves of a surrogate pair) stay one token.
bool IsWideWordChar(QChar AChar)
{
    return AChar.unicode() >= 0x20AC;
}

// The full stop counts as a word character so that a qualified name such as main.items is measured
// as one token.
bool IsWordChar(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return c == u'$' || c == u'.' || c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
           (c >= u'A' && c <= u'Z') || IsWideWordChar(AChar);
}

} // namespace

QString SQLiteResultCodeText(int ACode)
{
    for (const CodeText &entry : ResultCodeTexts) {
        if (entry.Code == ACode) {
            return QString::fromLatin1(entry.Text);
        }
    }
    // This range check also ends the recursion below: a masked code lies within 0 to 255, so the
    // second call returns from the table or from here.
    if (ACode >= 0 && ACode <= 255) {
        return TextFormat::Format(QStringLiteral("Unknown error, code %d"), {ACode});
    }
    // Unlisted 2835 is 11 * 256 + 19, so it gets the text of 19.
    return SQLiteResultCodeText(ACode & 0xFF);
}

// Counts UTF-8 bytes and UTF-16 units side by side until the offset is reached. With "é=x" and
// offset 2, the first step adds 2 bytes and 1 unit, and the result is position 2, the equals sign.
// An offset equal to the whole byte length gives one past the last unit.
int SQLiteErrorCharPos(const QString &ASQL, int AByteOffset)
{
    if (AByteOffset < 0 || ASQL.isEmpty()) {
        return 0;
    }
    // Walk the text in the sizes its UTF-8 form has (QString::toUtf8: a pair is 4
    // bytes, a lone surrogate becomes a 3-byte replacement character).
    qsizetype bytes = 0;
    qsizetype units = 0;
    const qsizetype length = ASQL.size();
    while (units < length && bytes < AByteOffset) {
        const char16_t c = ASQL.at(units).unicode();
        // The length test comes before the look at the next unit, so a high surrogate that ends
        // the text is counted as a lone one.
        if (QChar::isHighSurrogate(c) && units + 1 < length && QChar::isLowSurrogate(ASQL.at(units + 1).unicode())) {
            bytes += 4;
            units += 2;
        } else {
            bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
            units += 1;
        }
    }
    if (bytes < AByteOffset) {
        return 0; // beyond the UTF-8 text
    }
    return int(units) + 1;
}

int SQLiteErrorTokenLength(const QString &ASQL, int APos)
{
    if (APos < 1 || APos > ASQL.size()) {
        return 0;
    }
    const qsizetype start = APos - 1;
    const QChar first = ASQL.at(start);
    QChar closing;
    switch (first.unicode()) {
    case u'"':
    case u'\'':
    case u'`':
        closing = first;
        break;
    case u'[':
        closing = QLatin1Char(']');
        break;
    default:
        break;
    }
    // A default QChar is the null character, which here means that the first character opens no
    // quoted token.
    if (!closing.isNull()) {
        // The search starts after the opening character because for the three quote marks the
        // closing one is identical.
        const qsizetype end = ASQL.indexOf(closing, start + 1);
        // For "[ab]" at position 1, start is 0 and end is 3, giving 4 with both brackets. An
        // unclosed token runs to the end of the text.
        return int(end < 0 ? ASQL.size() - start : end - start + 1);
    }
    if (first == QLatin1Char('.') || !IsWordChar(first)) {
        return 1; // a full stop continues words but does not start one
    }
    qsizetype end = start + 1;
    while (end < ASQL.size() && IsWordChar(ASQL.at(end))) {
        ++end;
    }
    return int(end - start);
}

QString SQLiteErrorExcerpt(const QString &ASQL, int APos)
{
    if (APos < 1 || APos > ASQL.size()) {
        return {};
    }
    // 0-based indices from here on; p is the error's character.
    const qsizetype p = APos - 1;
    qsizetype lineStart = p;
    while (lineStart > 0 && !IsLineBreak(ASQL.at(lineStart - 1))) {
        --lineStart;
    }
    qsizetype lineEnd = p; // one past the line's last character
    while (lineEnd < ASQL.size() && !IsLineBreak(ASQL.at(lineEnd))) {
        ++lineEnd;
    }
    int line = 1;
    // A CR LF pair is counted once, at its LF, while a CR on its own counts as a line break too.
    for (qsizetype i = 0; i < lineStart; ++i) {
        const QChar c = ASQL.at(i);
        if (c == QLatin1Char('\n') ||
            (c == QLatin1Char('\r') && (i + 1 >= ASQL.size() || ASQL.at(i + 1) != QLatin1Char('\n')))) {
            ++line;
        }
    }
    const int column = int(p - lineStart + 1);

    qsizetype start = lineStart;
    QString prefix;
    // At most 16 characters are kept before the error. The start then moves on past the next run
    // of blanks so that the excerpt opens on a whole word; without a blank it ends up at the error
    // itself.
    if (p - lineStart > 16) {
        start = p - 16;
        while (start < p && !IsBlank(ASQL.at(start))) {
            ++start;
        }
        while (start < p && IsBlank(ASQL.at(start))) {
            ++start;
        }
        prefix = QStringLiteral("...");
    }
    qsizetype end = lineEnd;
    QString suffix;
    // The limit is measured from the shifted start. The cut falls on the last blank after the
    // error: with start 0, a line of 60 and a blank at 35, end goes from 40 to 35. The loop stops
    // before p, so the error's character is never cut off.
    if (lineEnd - start > 40) {
        const qsizetype last = start + 39; // the last character of a 40-character excerpt
        end = last + 1;
        for (qsizetype i = last; i > p; --i) {
            if (IsBlank(ASQL.at(i))) {
                end = i;
                break;
            }
        }
        suffix = QStringLiteral("...");
    }
    QString excerpt = ASQL.mid(start, end - start).trimmed();
    excerpt.replace(QLatin1Char('\t'), QLatin1Char(' '));
    excerpt.replace(QLatin1Char('\n'), QLatin1Char(' '));
    excerpt.replace(QLatin1Char('\r'), QLatin1Char(' '));

    QString result =
        TextFormat::Format(QStringLiteral("Error at line %d, column %d of the statement:"), {line, column});
    // An error on a blank line leaves nothing after trimming, and the heading then stands alone.
    if (!excerpt.isEmpty()) {
        result += QStringLiteral("\r\n    ") + prefix + excerpt + suffix;
    }
    return result;
}
