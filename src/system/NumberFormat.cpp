// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

// Turns doubles into text and text back into doubles and integers, with the decimal and thousand
// separators taken from a settings object. Most output starts by breaking the value into a sign,
// decimal digits and an exponent; that record is then rounded as digit text and split into integer
// and fraction parts. Pattern formatting adds a step before this, cutting the pattern into
// sections and each section into literals and placeholders. ExactFloatText goes its own way and
// works on the shortest digits that read back. The parsers report failure by returning false and
// then leave the output argument as it was. No state is kept between calls.
TFormatSettings TFormatSettings::FromLocale(const QLocale &ALocale)
{
    TFormatSettings settings;
    const QString decimal = ALocale.decimalPoint();
    const QString group = ALocale.groupSeparator();
    // Only the first character of the locale's separator is kept, because the settings hold single
    // characters; an empty one falls back to a point here and a comma below.
    settings.DecimalSeparator = decimal.isEmpty() ? QLatin1Char('.') : decimal[0];
    settings.ThousandSeparator = group.isEmpty() ? QLatin1Char(',') : group[0];
    return settings;
}

namespace NumberFormat {

namespace {

// A finite value as 0.Digits x 10^Exponent; Digits has no trailing zeros and is
// empty for zero.
struct TFloatRec {
    // Stays set when a later rounding leaves no digits, so a caller that rounds again must check
    // Digits before it writes a minus.
    bool Negative = false;
    std::string Digits;
    // 1500 is held as "15" with exponent 4, and 0.005 as "5" with exponent -2.
    int Exponent = 0;
};

// Restores the form the record promises after digits were cut or carried. Zero gets exponent 0, so
// it has one representation whatever value it was rounded from.
void StripTrailingZeros(TFloatRec &ARec)
{
    while (!ARec.Digits.empty() && ARec.Digits.back() == '0') {
        ARec.Digits.pop_back();
    }
    if (ARec.Digits.empty()) {
        ARec.Exponent = 0;
    }
}

void RoundToDecimals(TFloatRec &ARec, int ADecimals);

// APrecision significant digits, rounded half away from zero from the 17-digit expansion.
TFloatRec FloatToDecimal(double AValue, int APrecision)
{
    TFloatRec rec;
    // The comparison with zero keeps negative zero from being written with a minus.
    rec.Negative = std::signbit(AValue) && AValue != 0;
    // "d.dddddddddddddddde+x": the exact expansion, as printf gives it but in no locale's form.
    char buffer[64];
    // Precision 16 means one digit before the point and 16 after it, 17 significant digits in all.
    const char *const end =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(AValue), std::chars_format::scientific, 16).ptr;
    const char *at = buffer;
    rec.Digits.reserve(17);
    for (; at < end && *at != 'e'; ++at) {
        if (*at != '.') {
            rec.Digits += *at;
        }
    }
    int exponent = 0;
    if (at < end) {
        // from_chars accepts a minus but no plus, so a plus is stepped over together with the "e".
        std::from_chars(at + (at[1] == '+' ? 2 : 1), end, exponent);
    }
    // The printed form has one digit before the point and the record has none, hence the one
    // added: 1.5e+03 becomes "15" with exponent 4.
    rec.Exponent = exponent + 1;
    StripTrailingZeros(rec);
    if (!rec.Digits.empty()) {
        // Subtracting the exponent turns a count of significant digits into a count of decimals,
        // which RoundToDecimals adds back. For 1234.5 at precision 3 this passes 3 - 4 = -1, and
        // three digits are kept.
        RoundToDecimals(rec, std::clamp(APrecision, 1, 17) - rec.Exponent);
    }
    return rec;
}

// Rounds half away from zero to ADecimals digits after the point.
void RoundToDecimals(TFloatRec &ARec, int ADecimals)
{
    // The number of leading digits that survive. It can be zero or negative when the value is
    // small against the last decimal kept.
    const long keep = static_cast<long>(ARec.Exponent) + ADecimals;
    if (keep >= static_cast<long>(ARec.Digits.size())) {
        return;
    }
    // The first digit lies beyond the rounding position, so the value is below half a unit
    // whatever that digit is: 0.004 to one decimal gives -2 + 1 = -1 and becomes zero.
    if (keep < 0) {
        ARec.Digits.clear();
        StripTrailingZeros(ARec);
        return;
    }
    // With keep at 0 the first digit still decides: 0.06 to one decimal keeps nothing, rounds up
    // and becomes 0.1 through the insertion below.
    const bool up = ARec.Digits[static_cast<std::size_t>(keep)] >= '5';
    ARec.Digits.resize(static_cast<std::size_t>(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && ARec.Digits[static_cast<std::size_t>(i)] == '9') {
            ARec.Digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        // The carry ran out of the front, or there was no digit to carry into. 9.99 to one decimal
        // goes from "99" to "00" and then "100" with exponent 2, which strips to "1", that is 10.
        if (i < 0) {
            ARec.Digits.insert(ARec.Digits.begin(), '1');
            ++ARec.Exponent;
        } else {
            ++ARec.Digits[static_cast<std::size_t>(i)];
        }
    }
    StripTrailingZeros(ARec);
}

// Expects a value that is not finite: whatever is neither NaN nor negative comes out as INF.
QString SpecialText(double AValue)
{
    if (std::isnan(AValue)) {
        return QStringLiteral("NAN");
    }
    return AValue < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}

// Integer digits (at least "0") and fraction digits of a rounded record.
void SplitFixed(const TFloatRec &ARec, QString &AInt, QString &AFrac)
{
    AInt.clear();
    AFrac.clear();
    const int digits = static_cast<int>(ARec.Digits.size());
    // Positions past the stored digits are zeros that were stripped: "12" with exponent 4 gives
    // "1200".
    for (int i = 0; i < ARec.Exponent; ++i) {
        AInt += QLatin1Char(i < digits ? ARec.Digits[static_cast<std::size_t>(i)] : '0');
    }
    // A negative exponent counts the zeros between the point and the first digit: "5" with
    // exponent -2 gives the fraction "005".
    for (int i = std::min(ARec.Exponent, 0); i < 0; ++i) {
        AFrac += QLatin1Char('0');
    }
    for (int i = std::max(ARec.Exponent, 0); i < digits; ++i) {
        AFrac += QLatin1Char(ARec.Digits[static_cast<std::size_t>(i)]);
    }
    if (AInt.isEmpty()) {
        AInt = QStringLiteral("0");
    }
}

// Takes bare digits without a sign, since each character counts towards the groups of three.
QString Group(const QString &ADigits, QChar ASeparator)
{
    QString out;
    const qsizetype n = ADigits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Counting what is left rather than what is done aligns the groups to the right: in
        // "1234567" separators go in with 6 and 3 digits left, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) {
            out += ASeparator;
        }
        out += ADigits[i];
    }
    return out;
}

// AMinDigits is a minimum width, held to 0..4; a longer exponent is written in full.
QString ExponentText(int AExponent, bool AAlwaysSign, int AMinDigits)
{
    QString text = QString::number(std::abs(AExponent)).rightJustified(std::clamp(AMinDigits, 0, 4), QLatin1Char('0'));
    if (AExponent < 0) {
        return QLatin1Char('-') + text;
    }
    return AAlwaysSign ? QLatin1Char('+') + text : text;
}

// Writes one digit, the fraction and a signed exponent, padded to the full precision: 1500 at
// precision 4 gives 1.500E+3. Callers pass finite values only.
QString Exponent(double AValue, int APrecision, int ADigits, const TFormatSettings &ASettings)
{
    TFloatRec rec = FloatToDecimal(AValue, APrecision);
    std::string digits = rec.Digits.empty() ? std::string("0") : rec.Digits;
    // Puts back the trailing zeros that the record dropped; it cuts nothing, since the digits were
    // already rounded to this same precision.
    digits.resize(static_cast<std::size_t>(std::clamp(APrecision, 1, 17)), '0');
    QString out = rec.Negative ? QStringLiteral("-") : QString();
    out += QLatin1Char(digits[0]);
    if (digits.size() > 1) {
        out += ASettings.DecimalSeparator + QString::fromLatin1(digits.substr(1));
    }
    // The record's point stands before the first digit and the text's after it, so the exponent
    // drops by one; zero is written with exponent 0.
    return out + QLatin1Char('E') + ExponentText(rec.Digits.empty() ? 0 : rec.Exponent - 1, true, ADigits);
}

// One section of a FormatFloat pattern, taken apart.
struct TPattern {
    QString Prefix; // literal text before the first placeholder
    QString Suffix; // literal text after the number
    // Holds the literal text found between placeholders as well, so readers must tell the two
    // apart with IsPlaceholder.
    QString IntPlaceholders;
    QString FracPlaceholders;
    bool Thousands = false;
    bool Scientific = false;
    bool ExpAlwaysSign = false;
    int ExpDigits = 0;
    QChar ExpLetter;
};

// Expects AIndex on the opening quote and moves it past the closing one. A quote that is never
// closed takes the rest of the section, and AIndex then lies beyond the end, which ends the
// caller's loop.
QString Unquote(const QString &APattern, qsizetype &AIndex)
{
    const QChar quote = APattern[AIndex];
    qsizetype end = APattern.indexOf(quote, AIndex + 1);
    if (end < 0) {
        end = APattern.size();
    }
    QString text = APattern.mid(AIndex + 1, end - AIndex - 1);
    AIndex = end + 1;
    return text;
}

TPattern ParsePattern(const QString &ASection)
{
    TPattern p;
    bool inNumber = false;
    bool afterPoint = false;
    bool done = false;
    qsizetype i = 0;
    while (i < ASection.size()) {
        const QChar c = ASection[i];
        // Text after the first placeholder goes to the suffix for now; if another placeholder
        // follows, it is moved in among the placeholders.
        QString &literal = (inNumber || done) ? p.Suffix : p.Prefix;
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            literal += Unquote(ASection, i);
            continue;
        }
        if (!done && (c == QLatin1Char('0') || c == QLatin1Char('#'))) {
            if (!p.Suffix.isEmpty()) {
                // Text between placeholders stays where it stands.
                (afterPoint ? p.FracPlaceholders : p.IntPlaceholders) += p.Suffix;
                p.Suffix.clear();
            }
            inNumber = true;
            (afterPoint ? p.FracPlaceholders : p.IntPlaceholders) += c;
        } else if (!done && c == QLatin1Char('.') && !afterPoint) {
            inNumber = true;
            afterPoint = true;
        } else if (!done && c == QLatin1Char(',') && !afterPoint) {
            // A comma before the point switches grouping on wherever it stands and is not itself
            // printed.
            p.Thousands = true;
        } else if (!done && inNumber && (c == QLatin1Char('E') || c == QLatin1Char('e')) && i + 1 < ASection.size() &&
                   (ASection[i + 1] == QLatin1Char('+') || ASection[i + 1] == QLatin1Char('-'))) {
            // Without a sign after it, or before any placeholder, an E is ordinary text. The zeros
            // after the sign set the exponent's minimum width, and everything behind them is
            // literal.
            p.Scientific = true;
            p.ExpLetter = c;
            p.ExpAlwaysSign = ASection[i + 1] == QLatin1Char('+');
            i += 2;
            while (i < ASection.size() && ASection[i] == QLatin1Char('0')) {
                ++p.ExpDigits;
                ++i;
            }
            done = true;
            continue;
        } else {
            literal += c;
        }
        ++i;
    }
    return p;
}

bool IsPlaceholder(QChar AChar)
{
    return AChar == QLatin1Char('0') || AChar == QLatin1Char('#');
}

// Renders a magnitude: the record's sign is ignored here, and FormatFloat decides about the minus.
QString ApplyPattern(const TPattern &APattern, double AValue, const TFormatSettings &ASettings)
{
    qsizetype fracCount = 0;
    qsizetype fracZeros = 0;
    for (QChar c : APattern.FracPlaceholders) {
        if (IsPlaceholder(c)) {
            ++fracCount;
            // Ends as the position of the last "0", since an optional placeholder before a
            // required one must print too: "0.0#0#" needs three fraction digits and allows four.
            fracZeros = c == QLatin1Char('0') ? fracCount : fracZeros;
        }
    }
    // Every placeholder from the first "0" on is a required digit.
    qsizetype intCount = 0;
    qsizetype firstZero = -1;
    for (QChar c : APattern.IntPlaceholders) {
        if (IsPlaceholder(c)) {
            if (c == QLatin1Char('0') && firstZero < 0) {
                firstZero = intCount;
            }
            ++intCount;
        }
    }
    const qsizetype intZeros = firstZero < 0 ? 0 : intCount - firstZero;

    // Rounding to 15 digits first hides binary noise: 1.005 is stored slightly low, becomes 1.005
    // again here, and so prints as 1.01 under "0.00".
    TFloatRec rec = FloatToDecimal(AValue, 15);
    int exponent = 0;
    if (APattern.Scientific && !rec.Digits.empty()) {
        // Shifts the value so that as many digits stand before the point as there are integer
        // placeholders: 12345 under "0.00E+00" becomes 1.2345 with exponent 4, and prints
        // 1.23E+04.
        exponent = rec.Exponent - static_cast<int>(std::max<qsizetype>(intCount, 1));
        rec.Exponent -= exponent;
    }
    RoundToDecimals(rec, static_cast<int>(fracCount));
    // Rounding may have carried into an extra integer digit. 9.999 under "0.00E+00" rounds to 10,
    // which is moved back to 1 with the exponent raised, giving 1.00E+01.
    if (APattern.Scientific && !rec.Digits.empty() && rec.Exponent > std::max<qsizetype>(intCount, 1)) {
        --rec.Exponent;
        ++exponent;
    }
    QString intDigits;
    QString fracDigits;
    SplitFixed(rec, intDigits, fracDigits);
    // A lone zero is dropped so that only a required placeholder can print it: 0.5 gives ".5"
    // under "#.##" and "0.5" under "0.##".
    if (intDigits == QLatin1String("0")) {
        intDigits.clear();
    }
    intDigits = intDigits.rightJustified(intZeros, QLatin1Char('0'));
    while (fracDigits.size() > fracZeros && fracDigits.endsWith(QLatin1Char('0'))) {
        fracDigits.chop(1);
    }
    fracDigits = fracDigits.leftJustified(fracZeros, QLatin1Char('0'));

    QString out = APattern.Prefix;
    // Integer digits are right-aligned to the placeholders; surplus digits go to the first one.
    const qsizetype length = intDigits.size();
    qsizetype placeholder = 0;
    auto emitDigit = [&](qsizetype AIndex) {
        out += intDigits[AIndex];
        // A separator follows a digit when a multiple of three digits remains after it, so
        // grouping counts the padding zeros but no literal text.
        if (APattern.Thousands && AIndex < length - 1 && (length - 1 - AIndex) % 3 == 0) {
            out += ASettings.ThousandSeparator;
        }
    };
    for (QChar c : APattern.IntPlaceholders) {
        if (!IsPlaceholder(c)) {
            out += c;
            continue;
        }
        // Index of the digit that belongs to this placeholder, negative while the number is too
        // short to reach it. 12345 under "00-00" starts at 5 - 4 = 1, so the first placeholder
        // prints the surplus "1" and then "2", and the result is 123-45.
        const qsizetype position = length - (intCount - placeholder);
        if (placeholder == 0) {
            for (qsizetype k = 0; k < position; ++k) {
                emitDigit(k);
            }
        }
        if (position >= 0) {
            emitDigit(position);
        }
        ++placeholder;
    }
    // A pattern that starts at the point has no placeholder to carry the integer digits, yet they
    // must not be lost: 12.5 under ".00" gives 12.50.
    if (intCount == 0) {
        for (qsizetype k = 0; k < length; ++k) {
            emitDigit(k);
        }
    }
    // Without fraction digits the separator is left out too: 3 under "0.##" is plain "3".
    if (!fracDigits.isEmpty()) {
        out += ASettings.DecimalSeparator;
        qsizetype k = 0;
        for (QChar c : APattern.FracPlaceholders) {
            if (!IsPlaceholder(c)) {
                out += c;
            } else if (k < fracDigits.size()) {
                out += fracDigits[k++];
            }
        }
    }
    if (APattern.Scientific) {
        out += APattern.ExpLetter + ExponentText(exponent, APattern.ExpAlwaysSign, APattern.ExpDigits);
    }
    return out + APattern.Suffix;
}

// Semicolons inside quotes do not split. The quotes stay in the sections because ParsePattern
// still needs them, and there is at least one section even for an empty pattern.
QStringList SplitSections(const QString &APattern)
{
    QStringList sections;
    QString current;
    QChar quote;
    for (QChar c : APattern) {
        if (!quote.isNull()) {
            // Only the kind of quote that opened the text closes it, so the other kind can stand
            // inside.
            quote = c == quote ? QChar() : quote;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    sections.append(current);
    return sections;
}

// Judges the finished text, so it sees the rounding the pattern did; text without any digit counts
// as zero.
bool AllZero(const QString &AText)
{
    for (QChar c : AText) {
        if (c.isDigit() && c != QLatin1Char('0')) {
            return false;
        }
    }
    return true;
}

} // namespace

QString FloatToStr(double AValue, const TFormatSettings &ASettings)
{
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 15, 0, ASettings);
}

QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits, const TFormatSettings &ASettings)
{
    if (!std::isfinite(AValue)) {
        return SpecialText(AValue);
    }
    APrecision = std::clamp(APrecision, 1, 17);
    switch (AFormat) {
    case TFloatFormat::ffGeneral: {
        const TFloatRec rec = FloatToDecimal(AValue, APrecision);
        if (rec.Digits.empty()) {
            return QStringLiteral("0");
        }
        QString out = rec.Negative ? QStringLiteral("-") : QString();
        // Plain notation is kept while the integer part fits the precision and at most three zeros
        // follow the point: at precision 15, 0.0001 stays as it is, 0.00001 becomes 1E-5 and 1E15
        // keeps its exponent.
        if (rec.Exponent > APrecision || rec.Exponent < -3) {
            out += QLatin1Char(rec.Digits[0]);
            if (rec.Digits.size() > 1) {
                out += ASettings.DecimalSeparator + QString::fromLatin1(rec.Digits.substr(1));
            }
            return out + QLatin1Char('E') + ExponentText(rec.Exponent - 1, false, ADigits);
        }
        QString intPart;
        QString fracPart;
        SplitFixed(rec, intPart, fracPart);
        out += intPart;
        if (!fracPart.isEmpty()) {
            out += ASettings.DecimalSeparator + fracPart;
        }
        return out;
    }
    case TFloatFormat::ffExponent:
        return Exponent(AValue, APrecision, ADigits, ASettings);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber: {
        TFloatRec rec = FloatToDecimal(AValue, APrecision);
        // The integer part has more digits than the precision supplies, so plain notation would
        // fill it with zeros that look exact.
        if (rec.Exponent > APrecision) {
            return Exponent(AValue, APrecision, 0, ASettings);
        }
        ADigits = std::clamp(ADigits, 0, 18);
        RoundToDecimals(rec, ADigits);
        QString intPart;
        QString fracPart;
        SplitFixed(rec, intPart, fracPart);
        // The record has no trailing zeros, so they are added back to the requested width: 1.5
        // with two digits needs the fraction "50".
        fracPart = fracPart.leftJustified(ADigits, QLatin1Char('0'));
        if (AFormat == TFloatFormat::ffNumber) {
            intPart = Group(intPart, ASettings.ThousandSeparator);
        }
        // The digits are checked after rounding, so -0.004 with two decimals gives 0.00 without a
        // minus.
        QString out = rec.Negative && !rec.Digits.empty() ? QStringLiteral("-") : QString();
        out += intPart;
        if (ADigits > 0) {
            out += ASettings.DecimalSeparator + fracPart;
        }
        return out;
    }
    }
    return QString();
}

// Sections are for positive, negative and zero values in that order; a missing or empty one falls
// back to the first.
QString FormatFloat(const QString &APattern, double AValue, const TFormatSettings &ASettings)
{
    if (!std::isfinite(AValue)) {
        return SpecialText(AValue);
    }
    const QStringList sections = SplitSections(APattern);
    if (AValue == 0 && sections.size() >= 3 && !sections[2].isEmpty()) {
        return ApplyPattern(ParsePattern(sections[2]), 0, ASettings);
    }
    if (AValue < 0 && sections.size() >= 2 && !sections[1].isEmpty()) {
        // The negative section gets the magnitude and must show the sign itself: -1.5 under
        // "0.00;(0.00)" gives (1.50).
        return ApplyPattern(ParsePattern(sections[1]), -AValue, ASettings);
    }
    QString text = ApplyPattern(ParsePattern(sections[0]), std::fabs(AValue), ASettings);
    // The minus is added only if a digit other than zero was printed: -0.001 under "0.00" stays
    // 0.00.
    if (AValue < 0 && !AllZero(text)) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

// Seventeen significant digits tell any two doubles apart, at the price of longer texts: 0.1 comes
// out as 0.10000000000000001.
QString FloatToStrRoundTrip(double AValue)
{
    return FloatToStrF(AValue, TFloatFormat::ffGeneral, 17, 0, TFormatSettings::Invariant());
}

// Ignores the format settings and always writes a point. Unlike the other formatters it keeps the
// sign of negative zero, which gives "-0".
QString ExactFloatText(double AValue)
{
    if (std::isnan(AValue)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(AValue)) {
        return AValue < 0 ? QStringLiteral("-Inf") : QStringLiteral("Inf");
    }
    // The shortest digits that read back to the same bits, with their exponent.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, AValue, std::chars_format::scientific);
    Q_ASSERT_X(error == std::errc(), "ExactFloatText", "a double always fits 64 characters");
    QByteArray text(buffer, int(end - buffer));
    const bool negative = text.startsWith('-');
    if (negative) {
        text.remove(0, 1);
    }
    const qsizetype e = text.indexOf('e');
    QByteArray digits = text.left(e);
    digits.replace(".", "");
    QByteArray exponentText = text.mid(e + 1);
    if (exponentText.startsWith('+')) {
        exponentText.remove(0, 1);
    }
    // Moves the point before the first digit, as in TFloatRec, so 1.5e+03 gives "15" and 4.
    const int exponent = exponentText.toInt() + 1;
    // One digit is always left, so that zero still has a text.
    while (digits.size() >= 2 && digits.endsWith('0')) {
        digits.chop(1);
    }
    QString result = negative ? QStringLiteral("-") : QString();
    const QString d = QString::fromLatin1(digits);
    // Plain notation covers exponents -6 to 18: 1e17 is written out and 1e18 becomes 1E18; 1e-7 is
    // 0.0000001 and 1e-8 becomes 1E-8.
    if (exponent > 18 || exponent < -6) {
        result += d.left(1);
        if (d.size() > 1) {
            result += QLatin1Char('.') + d.mid(1);
        }
        result += QLatin1Char('E') + QString::number(exponent - 1);
    } else if (exponent >= 1) {
        if (d.size() <= exponent) {
            result += d + QString(exponent - d.size(), QLatin1Char('0'));
        } else {
            result += d.left(exponent) + QLatin1Char('.') + d.mid(exponent);
        }
    } else {
        result += QStringLiteral("0.") + QString(-exponent, QLatin1Char('0')) + d;
    }
    return result;
}

// Copies the text into a plain form with "." as its point, checking the syntax on the way, and
// lets from_chars convert that. Surrounding white space is accepted; thousand separators are not.
bool TryStrToFloat(const QString &AText, double &AValue, const TFormatSettings &ASettings)
{
    const QString text = AText.trimmed();
    // The words end in a letter: most texts, numbers above all, are no word, and
    // are not upper-cased (a copy per value) to find out.
    const bool word =
        (text.size() == 3 || text.size() == 4) && !(text.back() >= QLatin1Char('0') && text.back() <= QLatin1Char('9'));
    const QString upper = word ? text.toUpper() : QString();
    if (upper == QLatin1String("INF") || upper == QLatin1String("+INF")) {
        AValue = std::numeric_limits<double>::infinity();
        return true;
    }
    if (upper == QLatin1String("-INF")) {
        AValue = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (upper == QLatin1String("NAN")) {
        AValue = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    std::string plain;
    plain.reserve(static_cast<std::size_t>(text.size()));
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        if (text[i] == QLatin1Char('-')) {
            // Only the minus is copied, because from_chars refuses a leading plus.
            plain += '-';
        }
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
        plain += static_cast<char>(text[i++].unicode());
        ++mantissaDigits;
    }
    if (i < n && text[i] == ASettings.DecimalSeparator) {
        plain += '.';
        ++i;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            plain += static_cast<char>(text[i++].unicode());
            ++mantissaDigits;
        }
    }
    // Digits on either side of the separator are enough, so ".5" and "5." pass while a lone
    // separator or sign fails.
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        plain += 'e';
        ++i;
        if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
            plain += static_cast<char>(text[i++].unicode());
        }
        int expDigits = 0;
        while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) {
            plain += static_cast<char>(text[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    // Anything left over makes the whole text invalid, rather than being cut off as in "12abc".
    if (i != n) {
        return false;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (end != plain.data() + plain.size()) {
        return false;
    }
    if (error == std::errc::result_out_of_range) {
        // Underflow reads as zero, overflow as the infinity of its sign.
        value = std::strtod(plain.c_str(), nullptr);
    } else if (error != std::errc()) {
        return false;
    }
    AValue = value;
    return true;
}

// Reads decimal, or hexadecimal after "$" or "0x", with the sign before the prefix. Leading spaces
// are skipped, but a trailing one fails.
bool TryStrToInt64(const QString &AText, std::int64_t &AValue)
{
    qsizetype i = 0;
    const qsizetype n = AText.size();
    while (i < n && AText[i] == QLatin1Char(' ')) {
        ++i;
    }
    bool negative = false;
    if (i < n && (AText[i] == QLatin1Char('+') || AText[i] == QLatin1Char('-'))) {
        negative = AText[i] == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    if (i < n && AText[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && AText[i] == QLatin1Char('0') &&
               (AText[i + 1] == QLatin1Char('x') || AText[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    // Refuses an empty text and a sign or prefix with no digits after it.
    if (i >= n) {
        return false;
    }
    std::uint64_t magnitude = 0;
    // The negative range reaches one further than the positive, so the limit on the magnitude
    // depends on the sign.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    for (; i < n; ++i) {
        const char16_t c = AText[i].unicode();
        const bool isDigit =
            (c >= u'0' && c <= u'9') || (base == 16 && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')));
        if (!isDigit) {
            return false;
        }
        const auto value = static_cast<std::uint64_t>(c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
        // Tested before multiplying, so the magnitude cannot overflow. For 9223372036854775808 the
        // last step allows 922337203685477579 but holds 922337203685477580, and fails; with a
        // minus the limit is one higher and it passes.
        if (magnitude > (limit - value) / static_cast<std::uint64_t>(base)) {
            return false;
        }
        magnitude = magnitude * static_cast<std::uint64_t>(base) + value;
    }
    // Negating while still unsigned lets a magnitude of 2^63 become the lowest 64-bit value, which
    // has no positive counterpart to negate.
    AValue = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

bool TryStrToInt(const QString &AText, int &AValue)
{
    std::int64_t value = 0;
    // The range is checked in 64 bits, before the cast could drop high bits.
    if (!TryStrToInt64(AText, value) || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max()) {
        return false;
    }
    AValue = static_cast<int>(value);
    return true;
}

std::int64_t StrToInt64Def(const QString &AText, std::int64_t ADefault)
{
    std::int64_t value = 0;
    return TryStrToInt64(AText, value) ? value : ADefault;
}

} // namespace NumberFormat
