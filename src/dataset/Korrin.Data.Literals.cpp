// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.Literals.h"

#include "system/Korrin.System.Exceptions.h"

#include <cmath>

namespace {

// Converts bytes, GUIDs and text to SQL literals, blob literals back to bytes, doubles to JSON
// text and loosely written text to numbers. Decoding runs from LiteralToBytes through HexToBytes
// to HexDigitValue, and a bad digit or an odd length ends here in an exception. IsHexBlobLiteral
// tests the same conditions without throwing, so it can be asked first. TryStrToFloatLoose uses
// TryStrToInt64Grouped only to check the grouping and takes its value from a separate read.
[[noreturn]] void HexError()
{
    throw ECustomException(QStringLiteral("Conversion error hex to string"));
}

bool IsEnclosedInParentheses(const QString &AText)
{
    // The length test keeps a lone character from serving as both ends.
    return AText.size() >= 2 && AText.startsWith(QLatin1Char('(')) && AText.endsWith(QLatin1Char(')'));
}

} // namespace

int HexDigitValue(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    HexError();
}

QByteArray HexToBytes(const QString &AText)
{
    if (AText.size() % 2 != 0) {
        HexError();
    }
    // May start uninitialized because the loop writes each byte; empty text gives an empty array.
    QByteArray bytes(AText.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // "4F" gives 4 * 16 + 15 = 79.
        bytes[i] = static_cast<char>(HexDigitValue(AText[2 * i]) * 16 + HexDigitValue(AText[2 * i + 1]));
    }
    return bytes;
}

QString BytesToHex(const QByteArray &ABytes)
{
    return QString::fromLatin1(ABytes.toHex().toUpper());
}

bool IsBlobLiteral(const QString &AText)
{
    // Three characters is the length of x''. In the shorter "x'" one apostrophe would count as
    // both the opening and the closing one.
    return AText.size() >= 3 && (AText[0] == QLatin1Char('x') || AText[0] == QLatin1Char('X')) &&
           AText[1] == QLatin1Char('\'') && AText.back() == QLatin1Char('\'');
}

bool IsHexBlobLiteral(const QString &AText)
{
    // "x'" and "'" around the digits.
    if (!IsBlobLiteral(AText) || (AText.size() - 3) % 2 != 0) {
        return false;
    }
    for (qsizetype i = 2; i < AText.size() - 1; ++i) {
        const char16_t c = AText[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'))) {
            return false;
        }
    }
    return true;
}

QString BytesToBlobLiteral(const QByteArray &ABytes)
{
    return QStringLiteral("x'") + BytesToHex(ABytes) + QLatin1Char('\'');
}

QString Literals::QuoteTextLiteral(const QString &AText)
{
    QString text = AText;
    // Inner apostrophes are doubled before the outer ones are added, so the outer ones stay
    // single: it's becomes 'it''s'.
    text.replace(u'\'', QStringLiteral("''"));
    return u'\'' + text + u'\'';
}

QString BytesToSQLLiteral(const QByteArray &ABytes)
{
    return ABytes.isEmpty() ? QStringLiteral("''") : BytesToBlobLiteral(ABytes);
}

QString GuidToLiteral(const TGUID &AGuid)
{
    return BytesToSQLLiteral(Guid::GuidToBytes(AGuid));
}

QByteArray LiteralToBytes(const QString &AText)
{
    if (IsBlobLiteral(AText)) {
        // Only the literal's shape has been tested, so x'mas' throws here instead of being taken
        // as text.
        return HexToBytes(AText.mid(2, AText.size() - 3));
    }
    // A lone apostrophe is too short for a quoted text and falls through to the plain case.
    if (AText.size() >= 2 && AText.startsWith(QLatin1Char('\'')) && AText.endsWith(QLatin1Char('\''))) {
        return AText.mid(1, AText.size() - 2).toUtf8();
    }
    return AText.toUtf8();
}

QString FloatToJsonText(double AValue)
{
    if (std::isnan(AValue)) {
        return QStringLiteral("null");
    }
    if (std::isinf(AValue)) {
        return AValue > 0 ? QStringLiteral("9.0e+999") : QStringLiteral("-9.0e+999");
    }
    // The number text drops the sign of zero, which a JSON reader keeps.
    if (AValue == 0 && std::signbit(AValue)) {
        return QStringLiteral("-0.0");
    }
    QString text = NumberFormat::FloatToStrRoundTrip(AValue);
    // A point or an exponent already marks the text as a real number; "5" becomes "5.0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('E'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

bool TryStrToInt64Grouped(const QString &AText, std::int64_t &AValue, const TFormatSettings &ASettings)
{
    if (NumberFormat::TryStrToInt64(AText, AValue)) {
        return true;
    }
    const QChar separator = ASettings.ThousandSeparator;
    const qsizetype first = AText.indexOf(separator);
    if (first < 0) {
        return false;
    }
    // The first group: an optional sign and one to three digits.
    const qsizetype signLength = (AText.startsWith(QLatin1Char('-')) || AText.startsWith(QLatin1Char('+'))) ? 1 : 0;
    // The sign does not count as a digit: in "-1,234" the separator is at 2, which leaves one
    // digit.
    if (first - signLength < 1 || first - signLength > 3) {
        return false;
    }
    qsizetype previous = first;
    for (qsizetype next = AText.indexOf(separator, first + 1); next >= 0; next = AText.indexOf(separator, next + 1)) {
        // Separators lie three digits plus one apart: in "1,234,567" they are at 1 and 5.
        if (next - previous != 4) {
            return false;
        }
        previous = next;
    }
    if (AText.size() - previous - 1 != 3) {
        return false;
    }
    // Only the positions of the separators were checked; what stands between them is left to this
    // strict read.
    return NumberFormat::TryStrToInt64(QString(AText).remove(separator), AValue);
}

bool TryStrToFloatLoose(const QString &AText, double &AValue, const TFormatSettings &ASettings)
{
    if (NumberFormat::TryStrToFloat(AText, AValue, ASettings)) {
        return true;
    }
    QString work = AText.trimmed();
    // Only the working copy loses its parentheses, for the grouping check; plain below keeps them,
    // because they decide the sign.
    if (IsEnclosedInParentheses(work)) {
        work = work.mid(1, work.size() - 2);
    }
    // The integer part keeps its separators, so that a misplaced one is seen.
    const qsizetype point = work.indexOf(ASettings.DecimalSeparator);
    const QString integerPart = point < 0 ? work : work.left(point);
    if (integerPart.contains(ASettings.ThousandSeparator)) {
        std::int64_t integer = 0;
        // The number itself is not used: "12,34.5" is refused here because "12,34" is wrongly
        // grouped.
        if (!TryStrToInt64Grouped(integerPart, integer, ASettings)) {
            return false;
        }
    }
    if (work.mid(integerPart.size()).contains(ASettings.ThousandSeparator)) {
        return false; // no grouping after the decimal separator
    }
    const QString plain = QString(AText).trimmed().remove(ASettings.ThousandSeparator);
    if (NumberFormat::TryStrToFloat(plain, AValue, ASettings)) {
        return true;
    }
    // "(1,234.5)" arrives as "(1234.5)"; the inner 1234.5 is read and negated.
    if (IsEnclosedInParentheses(plain) &&
        NumberFormat::TryStrToFloat(plain.mid(1, plain.size() - 2), AValue, ASettings)) {
        AValue = -AValue;
        return true;
    }
    return false;
}
