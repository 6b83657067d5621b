// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "dataset/DataParams.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "system/DateTime.h"
#include "system/NumberFormat.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// 2^63 as a double is exact, and it is the first value past the top of the signed 64-bit range.
// Comparisons use it as an exclusive bound, because the largest 64-bit integer has no double of
// its own and would round up to this same number.
constexpr double TwoPow63 = 9223372036854775808.0;

// The blanks SQLite skips around a number (its isspace).
bool IsSQLiteSpace(QChar AChar)
{
    const char16_t c = AChar.unicode();
    // The range from tab to CR also takes in LF, vertical tab and form feed. A NUL or a no-break
    // space is not a blank here.
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

bool IsAsciiDigit(QChar AChar)
{
    return AChar.unicode() >= u'0' && AChar.unicode() <= u'9';
}

bool IsHexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Returns a view into the caller's text, not a copy, so that text must outlive the result. Text
// made only of blanks gives an empty view.
QStringView TrimSQLiteSpace(QStringView AText)
{
    qsizetype from = 0;
    qsizetype to = AText.size();
    while (from < to && IsSQLiteSpace(AText[from])) {
        ++from;
    }
    while (to > from && IsSQLiteSpace(AText[to - 1])) {
        --to;
    }
    return AText.mid(from, to - from);
}

// The runtime's trim: every character up to and including the blank goes.
QString TrimControls(const QString &AText)
{
    qsizetype from = 0;
    qsizetype to = AText.size();
    while (from < to && AText[from].unicode() <= u' ') {
        ++from;
    }
    while (to > from && AText[to - 1].unicode() <= u' ') {
        --to;
    }
    return AText.mid(from, to - from);
}

// A number literal as SQLite's conversion reads it, locale-free and correctly
// rounded; beyond the double range it becomes an infinity or a zero, as there.
bool ReadLiteralDouble(QStringView ALiteral, double &AValue)
{
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    QByteArray bytes = ALiteral.toLatin1();
    bool negative = false;
    if (!bytes.isEmpty() && (bytes[0] == '+' || bytes[0] == '-')) {
        negative = bytes[0] == '-';
        bytes.remove(0, 1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    // The whole literal must be consumed. This test also holds for a number out of range, since
    // std::from_chars still moves its end past the digits and exponent it matched.
    if (end != bytes.constData() + bytes.size()) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        // Out of range, std::from_chars leaves the value untouched, so the sign of the exponent
        // decides: 1e-400 becomes 0 and 1e400 becomes infinity.
        const qsizetype e = bytes.indexOf('e') >= 0 ? bytes.indexOf('e') : bytes.indexOf('E');
        const bool tiny = e >= 0 && e + 1 < bytes.size() && bytes[e + 1] == '-';
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return false;
    }
    // The sign goes on last, so -1e400 ends as minus infinity.
    AValue = negative ? -value : value;
    return true;
}

// The runtime's integer reader: sign, decimal digits, or hex after "$", "x" or "0x".
bool ReadInteger(const QString &AText, std::int64_t &AValue)
{
    if (NumberFormat::TryStrToInt64(AText, AValue)) {
        return true;
    }
    qsizetype at = 0;
    if (at < AText.size() && (AText[at] == u'+' || AText[at] == u'-')) {
        ++at;
    }
    if (at < AText.size() && (AText[at] == u'x' || AText[at] == u'X')) {
        QString hex = AText;
        // Only the bare "x" form gets here. The prefix is spelled out behind any sign, so "-x1F"
        // is read again as "-0x1F".
        hex.replace(at, 1, QStringLiteral("0x"));
        return NumberFormat::TryStrToInt64(hex, AValue);
    }
    return false;
}

std::int64_t TruncatedToInt64(double AValue)
{
    // Written as a negated "less than" so that a NaN, for which every comparison is false, also
    // gives 0. Casting a NaN or an out-of-range double to an integer would be undefined behaviour.
    if (!(std::fabs(AValue) < TwoPow63)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::trunc(AValue));
}

TDateReading Reading(const char *AName)
{
    return TDateReading{QString::fromLatin1(AName), QString(), false};
}

// The order must match the values of TNumTimeType: Readings casts the index in this array straight
// to that enum. A name moved or inserted alone would label another conversion's date.
constexpr std::array<const char *, 6> ReadingNames = {"Julian Day",        "Unix seconds",      "Unix milliseconds",
                                                      "Unix microseconds", "Borland TDateTime", "Microsoft Ticks"};

// Fills each reading that AConvert can place within the date range.
template <class F> TDateReadings Readings(F AConvert)
{
    // The result has one entry per name, in the order of ReadingNames, whether or not a date came
    // out, so callers can rely on the position.
    TDateReadings readings;
    for (std::size_t i = 0; i < ReadingNames.size(); ++i) {
        TDateReading reading = Reading(ReadingNames[i]);
        try {
            const TDateTime value = AConvert(static_cast<TNumTimeType>(i));
            // A conversion may answer NaN to say there is no date. It fails this test and the
            // entry keeps its empty text and Valid false.
            if (std::isfinite(value) && value >= DateTime::MinDateTime && value <= DateTime::MaxDateTime) {
                reading.Text = FormatISODateTime(value);
                reading.Valid = true;
            }
        } catch (...) {
            // Outside the date range: this reading stays invalid, the others go on.
        }
        readings.append(reading);
    }
    return readings;
}

} // namespace

// The checks look for parts of the name and the first hit wins, so their order is part of the
// rule. "FLOATING POINT" is INTEGER, because "POINT" contains "INT" and that is asked before
// "FLOA". A name that matches nothing, such as "DECIMAL(10,2)", is NUMERIC, while an empty one is
// BLOB.
TSQLiteAffinity AffinityFromDeclaredType(const QString &AType)
{
    const QString type = AType.toUpper();
    if (type.contains(QLatin1String("INT"))) {
        return TSQLiteAffinity::afInteger;
    }
    if (type.contains(QLatin1String("CHAR")) || type.contains(QLatin1String("CLOB")) ||
        type.contains(QLatin1String("TEXT"))) {
        return TSQLiteAffinity::afText;
    }
    if (type.isEmpty() || type.contains(QLatin1String("BLOB"))) {
        return TSQLiteAffinity::afBlob;
    }
    if (type.contains(QLatin1String("REAL")) || type.contains(QLatin1String("FLOA")) ||
        type.contains(QLatin1String("DOUB"))) {
        return TSQLiteAffinity::afReal;
    }
    return TSQLiteAffinity::afNumeric;
}

QString AffinityName(TSQLiteAffinity AAffinity)
{
    switch (AAffinity) {
    case TSQLiteAffinity::afText:
        return QStringLiteral("TEXT");
    case TSQLiteAffinity::afNumeric:
        return QStringLiteral("NUMERIC");
    case TSQLiteAffinity::afInteger:
        return QStringLiteral("INTEGER");
    case TSQLiteAffinity::afReal:
        return QStringLiteral("REAL");
    case TSQLiteAffinity::afBlob:
        break;
    }
    return QStringLiteral("BLOB");
}

// Unlike the affinity, a strict type must match as a whole name after trimming, in either letter
// case. "VARCHAR" therefore gives stNone, although its affinity is TEXT.
TSQLiteStrictType StrictTypeFromName(const QString &AName)
{
    const QString name = TrimControls(AName).toUpper();
    if (name == QLatin1String("INT") || name == QLatin1String("INTEGER")) {
        return TSQLiteStrictType::stInt;
    }
    if (name == QLatin1String("REAL")) {
        return TSQLiteStrictType::stReal;
    }
    if (name == QLatin1String("TEXT")) {
        return TSQLiteStrictType::stText;
    }
    if (name == QLatin1String("BLOB")) {
        return TSQLiteStrictType::stBlob;
    }
    if (name == QLatin1String("ANY")) {
        return TSQLiteStrictType::stAny;
    }
    return TSQLiteStrictType::stNone;
}

// The affinity is filled in for strict tables too, but AllowedStorageClasses and StoredClassFor
// look at Strict first and reach the affinity only when it is stNone.
TSQLiteColumnKind GetColumnKind(const QString &ADeclaredType, bool AStrictTable)
{
    return {AffinityFromDeclaredType(ADeclaredType),
            AStrictTable ? StrictTypeFromName(ADeclaredType) : TSQLiteStrictType::stNone};
}

// Gives the classes a column can end up holding, and must agree with what StoredClassFor answers.
// NULL is in every set, as a NOT NULL constraint is not part of the kind.
TSQLiteStorageClasses AllowedStorageClasses(TSQLiteColumnKind AKind)
{
    using enum TSQLiteStorageClass;
    const TSQLiteStorageClasses null = StorageClassBit(scNull);
    const TSQLiteStorageClasses all =
        null | StorageClassBit(scInteger) | StorageClassBit(scReal) | StorageClassBit(scText) | StorageClassBit(scBlob);
    switch (AKind.Strict) {
    case TSQLiteStrictType::stAny:
        return all;
    case TSQLiteStrictType::stInt:
        return null | StorageClassBit(scInteger);
    case TSQLiteStrictType::stReal:
        return null | StorageClassBit(scReal);
    case TSQLiteStrictType::stText:
        return null | StorageClassBit(scText);
    case TSQLiteStrictType::stBlob:
        return null | StorageClassBit(scBlob);
    case TSQLiteStrictType::stNone:
        break;
    }
    // Affinity refuses nothing; a class is absent only because it is converted away. A TEXT column
    // turns integers and reals into text, and a REAL column turns integers into reals. NUMERIC,
    // INTEGER and BLOB can hold all five classes.
    switch (AKind.Affinity) {
    case TSQLiteAffinity::afText:
        return null | StorageClassBit(scText) | StorageClassBit(scBlob);
    case TSQLiteAffinity::afReal:
        return null | StorageClassBit(scReal) | StorageClassBit(scText) | StorageClassBit(scBlob);
    default:
        return all;
    }
}

QString StorageClassSetText(TSQLiteStorageClasses AClasses)
{
    using enum TSQLiteStorageClass;
    QStringList names;
    // This list fixes the order of the names whatever the bits are, with NULL last: a strict INT
    // column reads "INTEGER, NULL". An empty set gives an empty string.
    for (TSQLiteStorageClass storageClass : {scInteger, scReal, scText, scBlob, scNull}) {
        if (AClasses & StorageClassBit(storageClass)) {
            names.append(StorageClassName(storageClass));
        }
    }
    return names.join(QStringLiteral(", "));
}

QString StorageClassName(TSQLiteStorageClass AClass)
{
    switch (AClass) {
    case TSQLiteStorageClass::scInteger:
        return QStringLiteral("INTEGER");
    case TSQLiteStorageClass::scReal:
        return QStringLiteral("REAL");
    case TSQLiteStorageClass::scText:
        return QStringLiteral("TEXT");
    case TSQLiteStorageClass::scBlob:
        return QStringLiteral("BLOB");
    case TSQLiteStorageClass::scNull:
        break;
    }
    return QStringLiteral("NULL");
}

// Takes the codes of sqlite3_column_type. NULL has code 5 there and shares the default with any
// unknown code.
TSQLiteStorageClass StorageClassFromSQLiteType(int ACode)
{
    switch (ACode) {
    case 1:
        return TSQLiteStorageClass::scInteger;
    case 2:
        return TSQLiteStorageClass::scReal;
    case 3:
        return TSQLiteStorageClass::scText;
    case 4:
        return TSQLiteStorageClass::scBlob;
    default:
        return TSQLiteStorageClass::scNull;
    }
}

// Decides by hand which number, if any, SQLite would see in a text: blanks around it, a sign,
// digits, a point and an exponent. "12" is INTEGER, "12." and "1e5" are REAL, "0x10" is TEXT. It
// follows SQLite's grammar and not the user's locale, so "1,5" is TEXT.
TSQLiteStorageClass ClassifyLiteral(const QString &AText)
{
    const QStringView text = TrimSQLiteSpace(AText);
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        ++i;
    }
    int digits = 0;
    while (i < n && IsAsciiDigit(text[i])) {
        ++i;
        ++digits;
    }
    bool real = false;
    if (i < n && text[i] == u'.') {
        real = true;
        ++i;
        while (i < n && IsAsciiDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass, while ".",
    // "+" and an empty text do not.
    if (digits == 0) {
        return TSQLiteStorageClass::scText;
    }
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        real = true;
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            ++i;
        }
        int exponentDigits = 0;
        while (i < n && IsAsciiDigit(text[i])) {
            ++i;
            ++exponentDigits;
        }
        // An exponent mark needs at least one digit after it: "1e" and "1e+" stay text.
        if (exponentDigits == 0) {
            return TSQLiteStorageClass::scText;
        }
    }
    // Anything left over makes the whole text no number, as in "12abc" or "1 2".
    if (i != n) {
        return TSQLiteStorageClass::scText;
    }
    if (real) {
        return TSQLiteStorageClass::scReal;
    }
    // Plain digits that do not fit 64 bits become a REAL: 9223372036854775807 is still an INTEGER,
    // 9223372036854775808 is not.
    std::int64_t value = 0;
    return NumberFormat::TryStrToInt64(text.toString(), value) ? TSQLiteStorageClass::scInteger
                                                               : TSQLiteStorageClass::scReal;
}

// The user's locale is asked only when the default format fails, so a text that both can read
// takes the default meaning.
bool TryReadFloat(const QString &AText, double &AValue)
{
    return NumberFormat::TryStrToFloat(AText, AValue) ||
           NumberFormat::TryStrToFloat(AText, AValue, TFormatSettings::FromLocale(QLocale()));
}

// Whether a REAL can turn into an INTEGER without loss: 3.0 can, 3.5 cannot. NaN and the
// infinities fail the range comparisons, and both ends of the range are excluded.
bool IsIntegralDouble(double AValue)
{
    return AValue > -TwoPow63 && AValue < TwoPow63 && std::trunc(AValue) == AValue;
}

// Reads the text as one class and fills only that class's field. A failure is reported through
// Problem rather than thrown, so Problem must be checked before the field is used.
TSQLiteValue ParseValueAs(TSQLiteStorageClass ABound, const QString &AText)
{
    TSQLiteValue value;
    switch (ABound) {
    case TSQLiteStorageClass::scInteger:
        if (!ReadInteger(TrimControls(AText), value.AsInt)) {
            value.Problem = TValueProblem::vpNotAnInteger;
        }
        break;
    case TSQLiteStorageClass::scReal:
        if (!TryReadFloat(TrimControls(AText), value.AsFloat) || std::isnan(value.AsFloat)) {
            // A text that was refused, or read as NaN, leaves a plain 0 behind.
            value.AsFloat = 0;
            value.Problem = TValueProblem::vpNotAReal;
        }
        break;
    case TSQLiteStorageClass::scBlob: {
        QString hex;
        hex.reserve(AText.size());
        for (const QChar c : AText) {
            // Blanks may stand anywhere, even between the two digits of a byte: "DE AD" and "D
            // EAD" both give two bytes.
            if (c != u'\t' && c != u'\n' && c != u'\r' && c != u' ') {
                hex.append(c);
            }
        }
        // The digits are checked beforehand because QByteArray::fromHex skips characters that are
        // not hex instead of failing. No digits at all is valid and gives an empty blob.
        bool ok = hex.size() % 2 == 0;
        for (qsizetype i = 0; ok && i < hex.size(); ++i) {
            ok = IsHexDigit(hex[i]);
        }
        if (ok) {
            value.AsBytes = QByteArray::fromHex(hex.toLatin1());
        } else {
            value.Problem = TValueProblem::vpNotHexBytes;
        }
        break;
    }
    case TSQLiteStorageClass::scText:
    case TSQLiteStorageClass::scNull:
        // Any text fits these two. Nothing is stored for them, so callers go on using the text
        // itself.
        break;
    }
    return value;
}

// Follows a value bound as ABound into the column. False means a strict column refuses it; AStored
// may then still name the column's own type, so it counts only when the answer is true. AFloat
// matters only for a REAL binding.
bool StoredClassFor(TSQLiteColumnKind AKind, TSQLiteStorageClass ABound, const QString &AText, double AFloat,
                    TSQLiteStorageClass &AStored)
{
    using enum TSQLiteStorageClass;
    // SQLite binds a NaN as NULL.
    const TSQLiteStorageClass bound = ABound == scReal && std::isnan(AFloat) ? scNull : ABound;
    // What a TEXT binding becomes where SQLite converts numbers (numeric, integer, real affinity).
    TSQLiteStorageClass numeric = bound;
    // Only looked at when numeric is scReal. For a text that reads as a REAL literal, the
    // literal's value replaces AFloat below.
    double number = AFloat;
    if (bound == scText) {
        const TSQLiteStorageClass literal = ClassifyLiteral(AText);
        if (literal != scText) {
            numeric = literal;
            if (literal == scReal && !ReadLiteralDouble(TrimSQLiteSpace(AText), number)) {
                // An unreadable literal counts as infinity, which is not integral, so it stays a
                // REAL.
                number = std::numeric_limits<double>::infinity();
            }
        }
    }
    // NULL comes before the strict types because each of them accepts it. A NaN takes this way
    // too.
    if (bound == scNull) {
        AStored = scNull;
        return true;
    }
    switch (AKind.Strict) {
    case TSQLiteStrictType::stNone:
        break;
    case TSQLiteStrictType::stAny:
        // ANY keeps the binding as it is, so the text "123" stays TEXT and is not converted.
        AStored = bound;
        return true;
    case TSQLiteStrictType::stInt:
        AStored = scInteger;
        // A text is judged by the number in it: "12" and "12.0" are taken, "12.5" and "abc" are
        // refused.
        return numeric == scInteger || (numeric == scReal && IsIntegralDouble(number));
    case TSQLiteStrictType::stReal:
        AStored = scReal;
        return numeric == scInteger || numeric == scReal;
    case TSQLiteStrictType::stText:
        AStored = scText;
        // Numbers are accepted and turned into text; only a blob is refused.
        return bound != scBlob;
    case TSQLiteStrictType::stBlob:
        AStored = scBlob;
        return bound == scBlob;
    }
    // These two come first because affinity never converts a blob and BLOB affinity converts
    // nothing.
    if (bound == scBlob || AKind.Affinity == TSQLiteAffinity::afBlob) {
        AStored = bound;
    } else if (AKind.Affinity == TSQLiteAffinity::afText) {
        AStored = scText;
    } else if (numeric == scText) {
        // A text that is no number stays as typed in the converting affinities.
        AStored = scText;
    } else if (AKind.Affinity == TSQLiteAffinity::afReal) {
        AStored = scReal;
    } else if (numeric == scReal && IsIntegralDouble(number)) {
        // NUMERIC and INTEGER turn a whole REAL into an INTEGER, so the text "1e3" is stored as
        // 1000.
        AStored = scInteger;
    } else {
        AStored = numeric;
    }
    return true;
}

// Tries each binding in turn and lists every storage class that can be reached, once. For "12" in
// an INTEGER column, the integer, real and text bindings all store INTEGER and only the first is
// kept; the blob binding adds BLOB, the single byte 12 hex, and NULL comes last. NULL can always
// be stored, so the list is never empty.
TSQLiteStorageOptions GetStorageOptions(TSQLiteColumnKind AKind, const QString &AText)
{
    using enum TSQLiteStorageClass;
    TSQLiteStorageOptions options;
    for (TSQLiteStorageClass bound : {scInteger, scReal, scText, scBlob, scNull}) {
        const TSQLiteValue value = ParseValueAs(bound, AText);
        TSQLiteStorageClass stored = scNull;
        if (value.Problem != TValueProblem::vpNone || !StoredClassFor(AKind, bound, AText, value.AsFloat, stored)) {
            continue;
        }
        const bool known = std::any_of(options.cbegin(), options.cend(), [stored](const TSQLiteStorageOption &AOption) {
            return AOption.Stored == stored;
        });
        if (!known) {
            // Where the result is TEXT the binding is made TEXT as well, even if the integer
            // binding got there first. Otherwise "007" in a TEXT column would be stored as "7".
            options.append({stored == scText ? scText : bound, stored});
        }
    }
    return options;
}

QString SQLiteRealText(double AValue, TDLSQLiteDatabase *ADatabase)
{
    if (ADatabase && ADatabase->Connected()) {
        // The same conversion a TEXT column's affinity applies to a bound REAL.
        static const QString Sql = QStringLiteral("select cast(?1 as text)");
        TSQLite3Driver *driver = ADatabase->SQLite3Driver();
        TStatementGuard stmt(driver);
        ADatabase->PrepareChecked(Sql, stmt.Ref());
        TParams params;
        params.Add(QString(), TFieldType::ftFloat, Variant(AValue));
        ADatabase->BindParamsToStatement(stmt.Get(), params, Sql);
        [[maybe_unused]] const int result = ADatabase->CheckResult(ADatabase->Step(stmt.Get()), Sql);
        Q_ASSERT(result == SQLITE_ROW && "a cast answers one row");
        // The column's memory belongs to the statement, so it is copied into the QString before
        // the guard goes out of scope.
        return QString::fromUtf8(reinterpret_cast<const char *>(driver->sqlite3_column_text(stmt.Get(), 0)),
                                 driver->sqlite3_column_bytes(stmt.Get(), 0));
    }
    // SQLite's printf: no sign on a zero, its own names for the infinities, and
    // the "!" flag keeps one digit after the point.
    if (std::isinf(AValue)) {
        return AValue < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    }
    // Also true for -0.0, which printf would write as "-0".
    if (AValue == 0) {
        return QStringLiteral("0.0");
    }
    std::array<char, 40> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), "%.15g", AValue);
    // snprintf answers a negative number on failure and the untruncated length when the buffer is
    // too small. The clamp keeps both inside the buffer.
    QString text = QString::fromLatin1(buffer.data(), std::clamp(length, 0, int(buffer.size()) - 1));
    if (!text.contains(u'.')) {
        const qsizetype exponent = text.indexOf(u'e');
        // The ".0" goes before an exponent, or at the end if there is none: 100000 becomes
        // "100000.0" and 1e+20 becomes "1.0e+20".
        text.insert(exponent < 0 ? text.size() : exponent, QStringLiteral(".0"));
    }
    return text;
}

namespace {

// The REAL the connection's own conversion makes of a number literal bound as
// text, which is what a column's affinity stores: its reader may land a unit
// away from a correctly rounded one. Without a connection, the rounded reading.
bool ConvertedLiteralDouble(QStringView ALiteral, TDLSQLiteDatabase *ADatabase, double &AValue)
{
    if (!ADatabase || !ADatabase->Connected()) {
        return ReadLiteralDouble(ALiteral, AValue);
    }
    static const QString Sql = QStringLiteral("select cast(?1 as real)");
    TSQLite3Driver *driver = ADatabase->SQLite3Driver();
    TStatementGuard stmt(driver);
    ADatabase->PrepareChecked(Sql, stmt.Ref());
    const QByteArray text = ALiteral.toUtf8();
    // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. The length is passed because
    // the view need not end in a NUL.
    driver->sqlite3_bind_text(stmt.Get(), 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    [[maybe_unused]] const int result = ADatabase->CheckResult(ADatabase->Step(stmt.Get()), Sql);
    Q_ASSERT(result == SQLITE_ROW && "a cast answers one row");
    AValue = driver->sqlite3_column_double(stmt.Get(), 0);
    return true;
}

} // namespace

// Shows what the column would hold by repeating the conversion from AOption.Bound to
// AOption.Stored. AValue must be what ParseValueAs gave for that same binding; for a text binding
// AText is used instead.
QString StoredValuePreview(const TSQLiteStorageOption &AOption, const QString &AText, const TSQLiteValue &AValue,
                           TDLSQLiteDatabase *ADatabase)
{
    using enum TSQLiteStorageClass;
    switch (AOption.Stored) {
    case scNull:
        return QString();
    case scInteger: {
        std::int64_t value = 0;
        if (AOption.Bound == scInteger) {
            value = AValue.AsInt;
        } else if (AOption.Bound == scReal) {
            // StoredClassFor lets a REAL become an INTEGER only when it is whole, so nothing is
            // cut off for an option it produced.
            value = TruncatedToInt64(AValue.AsFloat);
        } else {
            const QString literal = TrimSQLiteSpace(AText).toString();
            const QString text = TrimControls(AText);
            double number = 0;
            // The text is first read with SQLite's blanks removed, then with all control
            // characters trimmed. Only if both fail is it read as a REAL, as for "1e3", which
            // shows 1000.
            if (!NumberFormat::TryStrToInt64(literal, value) && !NumberFormat::TryStrToInt64(text, value)) {
                const bool read = ClassifyLiteral(AText) == scReal ? ConvertedLiteralDouble(literal, ADatabase, number)
                                                                   : TryReadFloat(text, number);
                value = read ? TruncatedToInt64(number) : 0;
            }
        }
        return QString::number(value);
    }
    case scReal: {
        double value = 0;
        if (AOption.Bound == scReal) {
            value = AValue.AsFloat;
        } else if (AOption.Bound == scInteger) {
            // Integers beyond 2^53 may be rounded here, as a REAL column would hold them:
            // 9007199254740993 becomes 9007199254740992.
            value = static_cast<double>(AValue.AsInt);
        } else if (ClassifyLiteral(AText) != scText) {
            // As SQLite converts the literal, also beyond the double range.
            ConvertedLiteralDouble(TrimSQLiteSpace(AText), ADatabase, value);
        } else if (!TryReadFloat(TrimControls(AText), value)) {
            value = 0;
        }
        return ExactDoubleText(value);
    }
    case scText:
        // A number bound into a TEXT column is held as SQLite's text of it, not as typed.
        if (AOption.Bound == scInteger) {
            // GetStorageOptions pairs stored TEXT only with a TEXT binding, so this branch and the
            // next serve options put together in another way.
            return QString::number(AValue.AsInt);
        }
        if (AOption.Bound == scReal) {
            return SQLiteRealText(AValue.AsFloat, ADatabase);
        }
        return ShowControlCharsClipped(AText, 60);
    case scBlob:
        return BytesToHexPreview(AValue.AsBytes, 32);
    }
    return QString();
}

QString ExactDoubleText(double AValue)
{
    return NumberFormat::ExactFloatText(AValue);
}

// A whole number that fits 64 bits goes to the integer overload; other finite values are converted
// as doubles.
TDateReadings GetDateReadings(bool AIsInteger, double AValue)
{
    if (AIsInteger && std::fabs(AValue) < TwoPow63) {
        return GetDateReadings(static_cast<std::int64_t>(std::nearbyint(AValue)));
    }
    if (AIsInteger || !std::isfinite(AValue)) {
        // NaN for every form gives the full list of names with each reading invalid, so the caller
        // still gets the usual entries for an integer out of range, an infinity or a NaN.
        return Readings([](TNumTimeType) { return std::numeric_limits<double>::quiet_NaN(); });
    }
    return Readings([AValue](TNumTimeType AForm) { return NumericToDateTime(AForm, AValue); });
}

// Stays in integers up to the conversion, because a double cannot hold every integer above 2^53
// and large counts would lose their last digits.
TDateReadings GetDateReadings(std::int64_t AValue)
{
    return Readings([AValue](TNumTimeType AForm) { return Int64ToDateTime(AForm, AValue); });
}

// For display only, since a typed "<TAB>" looks the same as a real tab. Control characters other
// than these four pass through unchanged.
QString ShowControlChars(const QString &AText)
{
    QString result;
    result.reserve(AText.size());
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case 0:
            result += QStringLiteral("<NUL>");
            break;
        case 9:
            result += QStringLiteral("<TAB>");
            break;
        case 10:
            result += QStringLiteral("<LF>");
            break;
        case 13:
            result += QStringLiteral("<CR>");
            break;
        default:
            result += c;
        }
    }
    return result;
}

// The limit counts characters after the markers are put in, so the cut can fall inside one, and
// the dots come on top of it: a limit of 60 gives up to 63 characters. A negative limit counts as
// 0.
QString ShowControlCharsClipped(const QString &AText, int AMaximum)
{
    const QString shown = ShowControlChars(AText);
    if (shown.size() <= AMaximum) {
        return shown;
    }
    return shown.left(std::max(0, AMaximum)) + QStringLiteral("...");
}

namespace {

template <class TChar> QString LineBreakKindOf(const TChar *AText, qsizetype ALength)
{
    bool crlf = false;
    bool lf = false;
    bool cr = false;
    for (qsizetype i = 0; i < ALength; ++i) {
        if (AText[i] == TChar('\r')) {
            if (i + 1 < ALength && AText[i + 1] == TChar('\n')) {
                crlf = true;
                // Steps over the LF of the pair, which would otherwise count as a line end of its
                // own and make the text look mixed.
                ++i;
            } else {
                cr = true;
            }
        } else if (AText[i] == TChar('\n')) {
            lf = true;
        }
    }
    // Only a text with exactly one kind of line end has an answer. No line end at all and a
    // mixture both give an empty string, which TKorrinRichEdit::EolModeFor turns into LF.
    if (int(crlf) + int(lf) + int(cr) != 1) {
        return QString();
    }
    return crlf ? QStringLiteral("\r\n") : lf ? QStringLiteral("\n") : QStringLiteral("\r");
}

} // namespace

QString LineBreakKind(const QString &AText)
{
    return LineBreakKindOf(AText.utf16(), AText.size());
}

// Scanning bytes works for UTF-8 without decoding, because the bytes of a multi-byte character are
// all 0x80 or above and never look like CR or LF.
QString LineBreakKind(QByteArrayView AText)
{
    return LineBreakKindOf(AText.data(), AText.size());
}

QString BytesToHexPreview(const QByteArray &ABytes, int AMaximum)
{
    if (ABytes.isEmpty()) {
        return QString();
    }
    // A maximum of 0 or less means no limit.
    const qsizetype count = AMaximum <= 0 || AMaximum >= ABytes.size() ? ABytes.size() : AMaximum;
    // The bytes are cut before the conversion, so the preview of a large blob costs no more than
    // the part shown.
    QString result = QString::fromLatin1(ABytes.left(count).toHex(' ').toUpper());
    if (count < ABytes.size()) {
        result += QStringLiteral(" ...");
    }
    return result;
}
