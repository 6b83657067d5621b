// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Repair.Keys.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"

#include <QStringList>

namespace RepairKeys {

using namespace Repair;

// Carries key values between SQLite statements and memory, and places and orders them as SQLite
// sorts. `ValueOf` and `Bind` move one value out of a column and into a parameter. `Prefix`,
// `BytesOf` and `ClassStart` convert between bytes and the 128-bit positions that the key-space
// arithmetic in the header works with, while `CompareValues` orders two values directly. The
// functions share no state, so they need no order of calls.
TValue ValueOf(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    TValue value;
    value.Type = ADriver.sqlite3_column_type(AStmt, AColumn);
    switch (value.Type) {
    case SQLITE_INTEGER:
        value.Int = ADriver.sqlite3_column_int64(AStmt, AColumn);
        break;
    case SQLITE_FLOAT:
        value.Real = ADriver.sqlite3_column_double(AStmt, AColumn);
        break;
    case SQLITE_TEXT:
        value.Bytes = QByteArray(reinterpret_cast<const char *>(ADriver.sqlite3_column_text(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn));
        break;
    case SQLITE_BLOB:
        value.Bytes = QByteArray(static_cast<const char *>(ADriver.sqlite3_column_blob(AStmt, AColumn)),
                                 ADriver.sqlite3_column_bytes(AStmt, AColumn));
        break;
    default:
        break;
    }
    return value;
}

void Bind(const TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, int AParam, const TValue &AValue)
{
    // The value -1 is SQLITE_TRANSIENT: SQLite copies the bytes during the call, so AValue need
    // not outlive the binding.
    const auto transient = reinterpret_cast<void (*)(void *)>(-1);
    switch (AValue.Type) {
    case SQLITE_INTEGER:
        ADriver.sqlite3_bind_int64(AStmt, AParam, AValue.Int);
        break;
    case SQLITE_FLOAT:
        ADriver.sqlite3_bind_double(AStmt, AParam, AValue.Real);
        break;
    case SQLITE_TEXT:
        ADriver.sqlite3_bind_text(AStmt, AParam, AValue.Bytes.constData(), int(AValue.Bytes.size()), transient);
        break;
    case SQLITE_BLOB:
        ADriver.sqlite3_bind_blob(AStmt, AParam, AValue.Bytes.constData(), int(AValue.Bytes.size()), transient);
        break;
    default:
        ADriver.sqlite3_bind_null(AStmt, AParam);
        break;
    }
}

// Not symmetric: AKey matches when its columns equal the leading ones of AOther, so an empty key
// matches every key. The size test keeps std::equal from reading past the end of AOther.
bool SameKey(const TKey &AKey, const TKey &AOther)
{
    return AKey.size() <= AOther.size() && std::equal(AKey.begin(), AKey.end(), AOther.begin());
}

// A key as the log shows it: SQL literals, comma-separated.
QString Literal(const TKey &AKey)
{
    DamagedOverflow::TRow row;
    row.Values = AKey;
    return DamagedOverflow::KeyText(row, int(AKey.size())).mid(4);
}

// The eight bytes from the start, big-endian; shorter values are padded with zeros.
TWide Prefix(const QByteArray &ABytes)
{
    // "AB" becomes 0x4142000000000000. Bytes past the eighth are ignored, and the unsigned cast
    // keeps bytes above 127 from counting as negative.
    TWide prefix = 0;
    for (int i = 0; i < 8; ++i) {
        prefix = prefix * 256 + (i < ABytes.size() ? static_cast<unsigned char>(ABytes[i]) : 0);
    }
    return prefix;
}

QByteArray BytesOf(TWide APrefix)
{
    QByteArray bytes(8, '\0');
    for (int i = 7; i >= 0; --i) {
        bytes[i] = char(static_cast<unsigned char>(APrefix % 256));
        APrefix /= 256;
    }
    // Trailing zeros cannot be told from the padding `Prefix` adds, so they are dropped:
    // 0x4142000000000000 gives "AB", and 0 gives an empty array.
    while (bytes.endsWith('\0')) {
        bytes.chop(1);
    }
    return bytes;
}

// Positions in the order SQLite sorts values ascending: integers (a number
// between two falls between their positions), then texts, then blobs.
TWide ClassStart(int AType)
{
    // Span is 2^64, so texts start at 2^64 and blobs at 2^65, with room in each class for every
    // eight-byte prefix.
    return AType == SQLITE_TEXT ? Span : AType == SQLITE_BLOB ? 2 * Span : 0;
}

// "abcd" and "abxy" give "ab". `SetWindow` uses this so that positions are taken from the bytes
// where keys begin to differ.
QByteArray CommonStart(const QByteArray &AOne, const QByteArray &AOther)
{
    qsizetype length = 0;
    while (length < AOne.size() && length < AOther.size() && AOne[length] == AOther[length]) {
        ++length;
    }
    return AOne.left(length);
}

// How SQLite orders two values of a key column under one of its own
// collations; none for a collation of another's making.
std::optional<int> CompareValues(const TValue &AOne, const TValue &AOther, const QString &ACollation)
{
    // NULL, then numbers, then texts, then blobs.
    const auto rank = [](int AType) {
        return AType == SQLITE_NULL                               ? 0
               : AType == SQLITE_INTEGER || AType == SQLITE_FLOAT ? 1
               : AType == SQLITE_TEXT                             ? 2
                                                                  : 3;
    };
    // Values of different classes are settled by class alone, whatever the collation: the number 5
    // sorts before the text "1".
    if (rank(AOne.Type) != rank(AOther.Type)) {
        return rank(AOne.Type) < rank(AOther.Type) ? -1 : 1;
    }
    switch (rank(AOne.Type)) {
    case 0:
        return 0;
    case 1: {
        if (AOne.Type == SQLITE_INTEGER && AOther.Type == SQLITE_INTEGER) {
            return AOne.Int < AOther.Int ? -1 : AOne.Int > AOther.Int ? 1 : 0;
        }
        const long double one = AOne.Type == SQLITE_INTEGER ? (long double)AOne.Int : AOne.Real;
        const long double other = AOther.Type == SQLITE_INTEGER ? (long double)AOther.Int : AOther.Real;
        return one < other ? -1 : one > other ? 1 : 0;
    }
    case 2: {
        QByteArray one = AOne.Bytes;
        QByteArray other = AOther.Bytes;
        if (ACollation.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0) {
            // Folded as the library folds: the ASCII letters alone.
            for (QByteArray *bytes : {&one, &other}) {
                for (char &c : *bytes) {
                    c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
                }
            }
        } else if (ACollation.compare(QLatin1String("RTRIM"), Qt::CaseInsensitive) == 0) {
            for (QByteArray *bytes : {&one, &other}) {
                while (bytes->endsWith(' ')) {
                    bytes->chop(1);
                }
            }
        } else if (ACollation.compare(QLatin1String("BINARY"), Qt::CaseInsensitive) != 0) {
            // Reached only when both values are texts. The caller gets no order at all here, not
            // even for equal bytes.
            return std::nullopt;
        }
        return one < other ? -1 : one > other ? 1 : 0;
    }
    default:
        return AOne.Bytes < AOther.Bytes ? -1 : AOne.Bytes > AOther.Bytes ? 1 : 0;
    }
}

// The most columns a result may have, as the library was built.
int MostColumns(const TSQLite3Driver &ADriver, sqlite3 *ADB)
{
    TStmt options(ADriver, ADB);
    if (options.Prepare(QStringLiteral("pragma compile_options")).isEmpty()) {
        while (options.Step() == SQLITE_ROW) {
            const QString option = options.Text(0);
            if (option.startsWith(QLatin1String("MAX_COLUMN="))) {
                // For "MAX_COLUMN=500" the 11 characters before the number are skipped, giving
                // 500. Text that is no number converts to 0, which the lower bound raises to 2.
                return std::max(2, option.mid(11).toInt());
            }
        }
    }
    return DefaultMostColumns;
}

} // namespace RepairKeys
