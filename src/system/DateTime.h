// SPDX-License-Identifier: GPL-3.0-or-later
// The program's date-time value: a double counting days since 1899-12-30 00:00,
// the time of day as the fraction, so stored numeric values keep their meaning
// bit for bit. Encoding, decoding and pattern formatting live here; every layer
// that shows or stores dates uses them. Valid dates are the years 1 to 9999;
// outside that range decoding reports failure and formatting never throws.
#pragma once

#include <QString>

#include <cstdint>

// Days since 1899-12-30; for negative values the fraction is the time of day
// counted forward from the day's start (-1.25 is 1899-12-29 06:00).
using TDateTime = double;

namespace DateTime {

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = 24 * 60 * 60 * 1000.0;
// Day number of 1970-01-01.
constexpr double UnixDateDelta = 25569;
// 0001-01-01 00:00 and 9999-12-31 23:59:59.999.
constexpr double MinDateTime = -693593.0;
constexpr double MaxDateTime = 2958465.99999999;

struct TDecodedDateTime {
    int Year = 1899;
    int Month = 12;
    int Day = 30;
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int MilliSecond = 0;
};

bool IsValidDate(int AYear, int AMonth, int ADay);
bool IsLeapYear(int AYear);
int DaysInMonth(int AYear, int AMonth);

// False for an invalid date or time (month 13, hour 24, 31 February, year 0).
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AValue);
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime &AValue);
bool TryEncodeDateTime(const TDecodedDateTime &AParts, TDateTime &AValue);
// Throw EConvertError "Invalid argument to date encode" / "... time encode".
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond);
// The local time now.
TDateTime Now();
// Joins a date and a time the way negative day numbers need it.
TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime);

// Before day 0 a TDateTime is not linear (-1.25 is 06:00 of the day before, later
// than -1.0). These map it to and from a plain count of days since 1899-12-30 00:00,
// on which adding and subtracting time is correct (-1.25 <-> -0.75).
double DateTimeToLinearDays(TDateTime AValue);
TDateTime LinearDaysToDateTime(double ADays);

// Rounds to whole milliseconds (a time that rounds to 24:00 moves to the next day).
// False, with AParts untouched, for NaN, infinities and values outside the years 1 to 9999.
bool TryDecodeDateTime(TDateTime AValue, TDecodedDateTime &AParts);
bool IsValidDateTime(TDateTime AValue);

// Whole seconds since 1970-01-01 00:00 (UTC, no zone shift), rounded to whole
// milliseconds first, then the part of a second dropped (toward the past, as
// SQLite's unixepoch() does).
std::int64_t DateTimeToUnix(TDateTime AValue);
TDateTime UnixToDateTime(std::int64_t ASeconds);

// Strict ISO reading: "yyyy-mm-dd", a time "hh:nn[:ss[.fff]]" (up to three
// fraction digits), or both joined by a blank or "T". False for anything else.
bool TryISOTextToDateTime(const QString &AText, TDateTime &AValue);
// "yyyy-mm-dd hh:nn:ss.zzz" without the time when it is midnight and without the
// date when it is day 0: the text form of date-time values in messages.
QString DateTimeToDisplayISO(TDateTime AValue);

// Formats with the pattern letters yyyy yy m mm d dd h hh n nn s ss z zzz
// ("m" after an hour means minutes), text in double or single quotes as is,
// "/" as ADateSeparator, ":" as ATimeSeparator, anything else literally. A value
// that is not a valid date gives its number as text instead of throwing.
QString FormatDateTime(const QString &AFormat, TDateTime AValue, QChar ADateSeparator = QLatin1Char('-'),
                       QChar ATimeSeparator = QLatin1Char(':'));

} // namespace DateTime
