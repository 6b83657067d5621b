// SPDX-License-Identifier: GPL-3.0-or-later
// Number texts in the program's classic forms: general, exponent, fixed and
// grouped floats, pattern formatting ("#,##0.00"), the 17-digit round-trip form,
// and strict parsing. Stored text always uses the invariant settings ("." and
// ","); only display code passes settings taken from a QLocale.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

// The separators that number texts use.
struct TFormatSettings {
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');

    // "." and ",", whatever the user's locale: for everything stored or compared.
    static TFormatSettings Invariant() { return {}; }
    // The separators of ALocale: for display only.
    static TFormatSettings FromLocale(const QLocale &ALocale);
};

enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber };

namespace NumberFormat {

// The shortest general form with 15 significant digits ("1.5", "1E20", "1E-7").
QString FloatToStr(double AValue, const TFormatSettings &ASettings = TFormatSettings::Invariant());
// ffGeneral: APrecision significant digits, trailing zeros dropped, scientific
// when the exponent reaches APrecision or the value is below 0.00001 (ADigits is
// the least number of exponent digits); ffExponent: "d.dddE+xx" with APrecision
// digits and at least ADigits exponent digits; ffFixed: ADigits decimals;
// ffNumber: ffFixed with thousands separators. NaN and infinities give "NAN",
// "INF" and "-INF".
QString FloatToStrF(double AValue, TFloatFormat AFormat, int APrecision, int ADigits,
                    const TFormatSettings &ASettings = TFormatSettings::Invariant());
// Pattern formatting: "0" digit or zero, "#" digit if any, "." decimal point,
// "," grouping (anywhere before the point), "E+00" / "E-00" exponent, text in
// quotes as is, up to three sections "positive;negative;zero".
QString FormatFloat(const QString &APattern, double AValue,
                    const TFormatSettings &ASettings = TFormatSettings::Invariant());
// 17 significant digits in the general form with "." as decimal separator:
// reads back to the very same double.
QString FloatToStrRoundTrip(double AValue);
// The shortest decimal text that reads back to the same double, in plain
// notation for decimal exponents -6 to 18 and as "dE-n" beyond; always with
// "." (never the locale's separator). "Inf", "-Inf" and "NaN" as SQLite writes them.
QString ExactFloatText(double AValue);

// Strict parse: optional blanks around, optional sign, digits with at most one
// decimal separator (from ASettings), optional exponent; "INF", "-INF" and "NAN"
// are accepted. No grouping separators.
bool TryStrToFloat(const QString &AText, double &AValue,
                   const TFormatSettings &ASettings = TFormatSettings::Invariant());
// Strict parse of a decimal (or "$"/"0x" hexadecimal) integer with optional sign
// and leading blanks; false on overflow.
bool TryStrToInt64(const QString &AText, std::int64_t &AValue);
bool TryStrToInt(const QString &AText, int &AValue);
// AText as an integer, or ADefault when it is not one.
std::int64_t StrToInt64Def(const QString &AText, std::int64_t ADefault);

} // namespace NumberFormat
