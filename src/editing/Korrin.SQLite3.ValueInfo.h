// SPDX-License-Identifier: GPL-3.0-or-later
// Stateless rules of how SQLite types and stores values: the affinity or STRICT
// type of a column, which storage classes it can hold, what SQLite keeps for
// each way of binding a typed text, and how a stored value reads when shown
// (the exact text of a double, a number read as a date, visible control
// characters, the kind of line ending, a hex preview). Where SQLite itself
// decides, the rules answer as the library does. Used by the cell editors, the
// value inspector, the design contexts and the STRICT planner; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

class TDLSQLiteDatabase;

// The ordinals are packed into bytes and sets: never reorder.
enum class TSQLiteStorageClass : std::uint8_t { scNull, scInteger, scReal, scText, scBlob };
enum class TSQLiteAffinity : std::uint8_t { afBlob, afText, afNumeric, afInteger, afReal };
enum class TSQLiteStrictType : std::uint8_t { stNone, stAny, stInt, stReal, stText, stBlob };
enum class TValueProblem : std::uint8_t { vpNone, vpNotAnInteger, vpNotAReal, vpNotHexBytes };

// A bit set of storage classes, bit i for the class of ordinal i (NULL is bit 0).
using TSQLiteStorageClasses = std::uint8_t;

constexpr TSQLiteStorageClasses StorageClassBit(TSQLiteStorageClass AClass)
{
    return TSQLiteStorageClasses(1u << unsigned(AClass));
}

// The user's text read as one bound class; only the member of that class counts.
struct TSQLiteValue {
    TValueProblem Problem = TValueProblem::vpNone;
    std::int64_t AsInt = 0;
    double AsFloat = 0;
    QByteArray AsBytes;
};

// One way to store a text: how it is bound and what the column then holds.
struct TSQLiteStorageOption {
    TSQLiteStorageClass Bound = TSQLiteStorageClass::scNull;
    TSQLiteStorageClass Stored = TSQLiteStorageClass::scNull;
    bool operator==(const TSQLiteStorageOption &) const = default;
};
using TSQLiteStorageOptions = QList<TSQLiteStorageOption>;

struct TDateReading {
    QString Name;
    QString Text;
    bool Valid = false;
};
using TDateReadings = QList<TDateReading>;

// A column's affinity with its STRICT type; stNone: the affinity rules apply.
struct TSQLiteColumnKind {
    TSQLiteAffinity Affinity = TSQLiteAffinity::afBlob;
    TSQLiteStrictType Strict = TSQLiteStrictType::stNone;
    bool operator==(const TSQLiteColumnKind &) const = default;
    // The affinity in the low byte, the STRICT type in the high one.
    std::uint16_t Packed() const { return std::uint16_t(unsigned(Affinity) | unsigned(Strict) << 8); }
    static TSQLiteColumnKind Unpacked(std::uint16_t AWord)
    {
        return {TSQLiteAffinity(AWord & 0xFF), TSQLiteStrictType(AWord >> 8)};
    }
};

// SQLite's five substring rules on the upper-cased declared type, first match wins.
TSQLiteAffinity AffinityFromDeclaredType(const QString &AType);
// "TEXT", "NUMERIC", "INTEGER", "REAL"; "BLOB" for afBlob.
QString AffinityName(TSQLiteAffinity AAffinity);
// The trimmed name compared whole: INT or INTEGER, REAL, TEXT, BLOB, ANY; else stNone.
TSQLiteStrictType StrictTypeFromName(const QString &AName);
TSQLiteColumnKind GetColumnKind(const QString &ADeclaredType, bool AStrictTable);
TSQLiteStorageClasses AllowedStorageClasses(TSQLiteColumnKind AKind);
// The members in the order INTEGER, REAL, TEXT, BLOB, NULL, joined by ", ".
QString StorageClassSetText(TSQLiteStorageClasses AClasses);
// "INTEGER", "REAL", "TEXT", "BLOB"; "NULL" for scNull.
QString StorageClassName(TSQLiteStorageClass AClass);
// SQLite's fundamental type codes 1 to 4; every other code is NULL.
TSQLiteStorageClass StorageClassFromSQLiteType(int ACode);

// What SQLite's text-to-number conversion makes of a text: scInteger, scReal
// (a real literal, or an integer literal beyond 64 bits) or scText. Blanks that
// SQLite skips (space, tab, line feed, vertical tab, form feed, carriage
// return) may surround the number.
TSQLiteStorageClass ClassifyLiteral(const QString &AText);
// With "." first, then with the user's decimal separator.
bool TryReadFloat(const QString &AText, double &AValue);
// Within the 64-bit range (-2^63 excluded, as SQLite keeps it REAL) and
// without a fractional part: what SQLite stores as an INTEGER.
bool IsIntegralDouble(double AValue);
// The text read as the bound class: an integer (decimal, or hexadecimal after
// "$", "x" or "0x"), a double (not NaN, which SQLite stores as NULL), hex bytes
// (blanks and line breaks ignored), or the text itself for TEXT and NULL.
TSQLiteValue ParseValueAs(TSQLiteStorageClass ABound, const QString &AText);
// What a column of AKind keeps when AText is bound as ABound (AFloat is the
// value of a REAL binding); false when a STRICT column refuses it.
bool StoredClassFor(TSQLiteColumnKind AKind, TSQLiteStorageClass ABound, const QString &AText, double AFloat,
                    TSQLiteStorageClass &AStored);
// Each storage class the column can end up with for AText, once, in the order
// first reached binding as INTEGER, REAL, TEXT, BLOB, NULL; TEXT always bound as TEXT.
TSQLiteStorageOptions GetStorageOptions(TSQLiteColumnKind AKind, const QString &AText);
// What the table will hold, as text (empty for NULL): derived from the bound
// value, so a number bound into a TEXT column shows the text SQLite makes of it.
// SQLite writes a REAL as text with the digits its library and the connection
// choose: ADatabase, the connection the value is written through, is asked;
// without one the 15 significant digits of libraries before that choice.
QString StoredValuePreview(const TSQLiteStorageOption &AOption, const QString &AText, const TSQLiteValue &AValue,
                           TDLSQLiteDatabase *ADatabase = nullptr);
// The text SQLite stores for a REAL in a TEXT column: ADatabase's own (see
// StoredValuePreview), or SQLite's classic "%!.15g" form without a connection.
QString SQLiteRealText(double AValue, TDLSQLiteDatabase *ADatabase = nullptr);
// The shortest decimal text that reads back to the same double, in plain
// notation for decimal exponents -6 to 18 and as "dE-n" beyond; always with
// "." (never the locale's separator). "Inf", "-Inf" and "NaN" as SQLite writes them.
QString ExactDoubleText(double AValue);
// The number read in the six date encodings (Julian day, Unix seconds,
// milliseconds and microseconds, Borland days, Microsoft ticks); a reading
// outside the date range is left invalid and empty.
TDateReadings GetDateReadings(bool AIsInteger, double AValue);
// The same for an integer, without passing it through a double.
TDateReadings GetDateReadings(std::int64_t AValue);
// NUL, tab, line feed and carriage return as <NUL>, <TAB>, <LF>, <CR>.
QString ShowControlChars(const QString &AText);
// ShowControlChars cut to AMaximum characters followed by "..." when longer.
QString ShowControlCharsClipped(const QString &AText, int AMaximum);
// "\r\n", "\n" or "\r" when the text has exactly one kind of line ending; empty
// for none or a mix.
QString LineBreakKind(const QString &AText);
// The same for UTF-8 bytes.
QString LineBreakKind(QByteArrayView AText);
// Upper-case hex pairs separated by blanks, " ..." when bytes were left out;
// AMaximum of 0 or below shows all.
QString BytesToHexPreview(const QByteArray &ABytes, int AMaximum);
