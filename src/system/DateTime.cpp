// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/DateTime.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/NumberFormat.h"

#include <QDateTime>

#include <cmath>

namespace DateTime {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (after H. Hinnant's civil algorithms).
std::int64_t DaysFromCivil(std::int64_t AYear, unsigned AMonth, unsigned ADay)
{
    // Years are counted from March here, which puts the leap day at the end; January and February
    // belong to the year before.
    AYear -= AMonth <= 2 ? 1 : 0;
    // Division rounds toward zero, so negative years are shifted first to get the floor: year -1
    // falls in era -1, and yoe stays within 0 to 399.
    const std::int64_t era = (AYear >= 0 ? AYear : AYear - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(AYear - era * 400);
    // Months from March on follow a 153-days-per-5-months pattern. 1 January is month 10 of the
    // shifted year: (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (AMonth + (AMonth > 2 ? -3 : 9)) + 2) / 5 + ADay - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01: era 4, yoe 369, doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same March-based years and 400-year eras.
void CivilFromDays(std::int64_t ADays, int &AYear, int &AMonth, int &ADay)
{
    ADays += 719468;
    const std::int64_t era = (ADays >= 0 ? ADays : ADays - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(ADays - era * 146097);
    // Takes out the leap days before dividing by 365. The last term keeps the final day of an era
    // in its year: 146096 - 100 + 4 - 1 = 145999, and 145999 / 365 gives 399, not 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    ADay = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts from March: 0 becomes 3, 9 becomes 12, and 10 and 11 become January and February,
    // for which the next line adds the year back.
    AMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    AYear = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (AMonth <= 2 ? 1 : 0));
}

QString Pad(int AValue, int AWidth)
{
    return QString::number(AValue).rightJustified(AWidth, QLatin1Char('0'));
}

} // namespace

bool IsLeapYear(int AYear)
{
    return AYear % 4 == 0 && (AYear % 100 != 0 || AYear % 400 == 0);
}

int DaysInMonth(int AYear, int AMonth)
{
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (AMonth < 1 || AMonth > 12) {
        // Zero days make IsValidDate reject any day of a month that does not exist, without a
        // month check of its own.
        return 0;
    }
    return Days[AMonth - 1] + (AMonth == 2 && IsLeapYear(AYear) ? 1 : 0);
}

bool IsValidDate(int AYear, int AMonth, int ADay)
{
    return AYear >= 1 && AYear <= 9999 && ADay >= 1 && ADay <= DaysInMonth(AYear, AMonth);
}

bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime &AValue)
{
    if (!IsValidDate(AYear, AMonth, ADay)) {
        return false;
    }
    // Moves the origin from 1970-01-01 to 1899-12-30: day 0 since 1970 becomes 25569. AValue is
    // left alone when the date is invalid.
    AValue = static_cast<double>(DaysFromCivil(AYear, static_cast<unsigned>(AMonth), static_cast<unsigned>(ADay)) +
                                 static_cast<std::int64_t>(UnixDateDelta));
    return true;
}

bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime &AValue)
{
    if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 || AMilliSecond < 0 ||
        AMilliSecond > 999) {
        return false;
    }
    // The milliseconds since midnight as a fraction of the day: 06:00 is 21600000 / 86400000 =
    // 0.25.
    AValue = (((AHour * 60.0 + AMinute) * 60.0 + ASecond) * 1000.0 + AMilliSecond) / MSecsPerDay;
    return true;
}

TDateTime ComposeDateTime(TDateTime ADate, TDateTime ATime)
{
    // On negative days the time is subtracted so that the integer part stays the day number: day
    // -1 at 06:00 is -1.25, whereas adding would give -0.75, which decodes as day 0.
    return ADate < 0 ? ADate - ATime : ADate + ATime;
}

bool TryEncodeDateTime(const TDecodedDateTime &AParts, TDateTime &AValue)
{
    TDateTime date = 0;
    TDateTime time = 0;
    if (!TryEncodeDate(AParts.Year, AParts.Month, AParts.Day, date) ||
        !TryEncodeTime(AParts.Hour, AParts.Minute, AParts.Second, AParts.MilliSecond, time)) {
        return false;
    }
    AValue = ComposeDateTime(date, time);
    return true;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay)
{
    TDateTime value = 0;
    if (!TryEncodeDate(AYear, AMonth, ADay, value)) {
        throw EConvertError(QStringLiteral("Invalid argument to date encode"));
    }
    return value;
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond)
{
    TDateTime value = 0;
    if (!TryEncodeTime(AHour, AMinute, ASecond, AMilliSecond, value)) {
        throw EConvertError(QStringLiteral("Invalid argument to time encode"));
    }
    return value;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond, int AMilliSecond)
{
    return ComposeDateTime(EncodeDate(AYear, AMonth, ADay), EncodeTime(AHour, AMinute, ASecond, AMilliSecond));
}

TDateTime Now()
{
    // The clock is read once, so date and time belong to the same moment even around midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return EncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                          time.msec());
}

double DateTimeToLinearDays(TDateTime AValue)
{
    if (AValue >= 0 || !std::isfinite(AValue)) {
        return AValue;
    }
    const double days = std::trunc(AValue);
    // For -1.25 the day is -1 and the time 0.25, giving -0.75.
    return days + (days - AValue);
}

TDateTime LinearDaysToDateTime(double ADays)
{
    if (ADays >= 0 || !std::isfinite(ADays)) {
        return ADays;
    }
    // Floor finds the start of the day: -0.75 gives day -1 and a time of 0.25, composed to -1.25.
    // Truncation would give day 0.
    const double days = std::floor(ADays);
    return ComposeDateTime(days, ADays - days);
}

bool TryDecodeDateTime(TDateTime AValue, TDecodedDateTime &AParts)
{
    // A coarse limit that also keeps the integer conversions below in range. One day of slack is
    // needed at the lower end, where times on 0001-01-01 run from -693593 down toward -693594.
    if (!std::isfinite(AValue) || AValue <= MinDateTime - 1 || AValue >= MaxDateTime + 1) {
        return false;
    }
    double days = std::trunc(AValue);
    // The fraction's sign carries no meaning, so 0.25 and -0.25 both decode to 06:00 on day 0.
    auto msecs = static_cast<std::int64_t>(std::llround(std::fabs(AValue - days) * MSecsPerDay));
    if (msecs >= static_cast<std::int64_t>(MSecsPerDay)) {
        // The time rounded up to midnight: it belongs to the following day.
        msecs -= static_cast<std::int64_t>(MSecsPerDay);
        days += 1;
    }
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(static_cast<std::int64_t>(days) - static_cast<std::int64_t>(UnixDateDelta), year, month, day);
    // Rounding up to midnight can carry the last day of 9999 into year 10000. Checked before
    // AParts is written, so a failure leaves it untouched.
    if (year < 1 || year > 9999) {
        return false;
    }
    AParts.Year = year;
    AParts.Month = month;
    AParts.Day = day;
    AParts.MilliSecond = static_cast<int>(msecs % 1000);
    msecs /= 1000;
    AParts.Second = static_cast<int>(msecs % 60);
    msecs /= 60;
    AParts.Minute = static_cast<int>(msecs % 60);
    AParts.Hour = static_cast<int>(msecs / 60);
    return true;
}

bool IsValidDateTime(TDateTime AValue)
{
    TDecodedDateTime parts;
    return TryDecodeDateTime(AValue, parts);
}

std::int64_t DateTimeToUnix(TDateTime AValue)
{
    // Subtracting needs linear days. Rounding to whole milliseconds first removes floating-point
    // noise that would otherwise let the floor below drop a full second.
    const double msecs = std::nearbyint((DateTimeToLinearDays(AValue) - UnixDateDelta) * MSecsPerDay);
    // Floor, not truncation, before 1970: -500 milliseconds give -1.
    return static_cast<std::int64_t>(std::floor(msecs / 1000.0));
}

TDateTime UnixToDateTime(std::int64_t ASeconds)
{
    return LinearDaysToDateTime(UnixDateDelta + static_cast<double>(ASeconds) / SecsPerDay);
}

namespace {

// Reads exactly ADigits ASCII digits. APos and AValue change on success only.
bool ReadNumber(const QString &AText, qsizetype &APos, int ADigits, int &AValue)
{
    if (APos + ADigits > AText.size()) {
        return false;
    }
    int value = 0;
    for (int i = 0; i < ADigits; ++i) {
        const QChar c = AText[APos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    APos += ADigits;
    AValue = value;
    return true;
}

// Reads hh:nn with optional seconds and fraction, leaving APos after the last character used. APos
// may have moved on failure too, so callers give up then.
bool ReadTime(const QString &AText, qsizetype &APos, TDateTime &AValue)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    if (!ReadNumber(AText, APos, 2, hour) || APos >= AText.size() || AText[APos++] != QLatin1Char(':') ||
        !ReadNumber(AText, APos, 2, minute)) {
        return false;
    }
    if (APos < AText.size() && AText[APos] == QLatin1Char(':')) {
        ++APos;
        if (!ReadNumber(AText, APos, 2, second)) {
            return false;
        }
        if (APos < AText.size() && AText[APos] == QLatin1Char('.')) {
            ++APos;
            int digits = 0;
            // A fourth fraction digit stays unread, and the end check in TryISOTextToDateTime then
            // rejects the text.
            while (APos < AText.size() && digits < 3 && AText[APos].isDigit()) {
                msec = msec * 10 + (AText[APos++].unicode() - '0');
                ++digits;
            }
            if (digits == 0) {
                return false;
            }
            // Scales to milliseconds: ".5" becomes 500 and ".05" becomes 50.
            for (; digits < 3; ++digits) {
                msec *= 10;
            }
        }
    }
    return TryEncodeTime(hour, minute, second, msec, AValue);
}

} // namespace

bool TryISOTextToDateTime(const QString &AText, TDateTime &AValue)
{
    qsizetype pos = 0;
    TDateTime date = 0;
    TDateTime time = 0;
    // A dash at index 4 selects the date form; other text must be a time alone. "2024-1-5" is too
    // short, goes to ReadTime and fails there.
    if (AText.size() >= 10 && AText[4] == QLatin1Char('-')) {
        int year = 0;
        int month = 0;
        int day = 0;
        if (!ReadNumber(AText, pos, 4, year) || AText[pos++] != QLatin1Char('-') || !ReadNumber(AText, pos, 2, month) ||
            pos >= AText.size() || AText[pos++] != QLatin1Char('-') || !ReadNumber(AText, pos, 2, day) ||
            !TryEncodeDate(year, month, day, date)) {
            return false;
        }
        if (pos < AText.size()) {
            if (AText[pos] != QLatin1Char(' ') && AText[pos] != QLatin1Char('T')) {
                return false;
            }
            ++pos;
            // Once a separator is present a time must follow, so "2024-01-05T" is rejected.
            if (!ReadTime(AText, pos, time)) {
                return false;
            }
        }
    } else if (!ReadTime(AText, pos, time)) {
        return false;
    }
    if (pos != AText.size()) {
        return false;
    }
    // A time alone is joined to day 0, so "06:00" gives 0.25.
    AValue = ComposeDateTime(date, time);
    return true;
}

QString DateTimeToDisplayISO(TDateTime AValue)
{
    TDecodedDateTime parts;
    if (!TryDecodeDateTime(AValue, parts)) {
        return NumberFormat::FloatToStr(AValue);
    }
    const bool midnight = parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0 && parts.MilliSecond == 0;
    // Tested before the day 0 case, so the value 0 shows as "1899-12-30" and not as a time.
    if (midnight) {
        return FormatDateTime(QStringLiteral("yyyy-mm-dd"), AValue);
    }
    if (parts.Year == 1899 && parts.Month == 12 && parts.Day == 30) {
        return FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), AValue);
    }
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), AValue);
}

QString FormatDateTime(const QString &AFormat, TDateTime AValue, QChar ADateSeparator, QChar ATimeSeparator)
{
    TDecodedDateTime parts;
    if (!TryDecodeDateTime(AValue, parts)) {
        return NumberFormat::FloatToStr(AValue);
    }
    QString out;
    const qsizetype n = AFormat.size();
    bool afterHour = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = AFormat[i];
        const QChar lower = c.toLower();
        qsizetype run = 1;
        // Counts repeated letters without regard to case; the run's length selects the padded or
        // the short form.
        while (i + run < n && AFormat[i + run].toLower() == lower) {
            ++run;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            qsizetype end = AFormat.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the format as text. The continue below leaves
            // afterHour as it was, so in "hh'h'mm" the mm still means minutes.
            if (end < 0) {
                end = n;
            }
            out += AFormat.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (lower == QLatin1Char('y')) {
            out += run >= 3 ? Pad(parts.Year, 4) : Pad(parts.Year % 100, 2);
        } else if (lower == QLatin1Char('m')) {
            // At 06:05 in March "hh:mm" gives "06:05", while mm without an hour before it gives
            // "03". The flag is cleared after one use, so a second mm is the month again.
            const int value = afterHour ? parts.Minute : parts.Month;
            out += run >= 2 ? Pad(value, 2) : QString::number(value);
            afterHour = false;
        } else if (lower == QLatin1Char('d')) {
            out += run >= 2 ? Pad(parts.Day, 2) : QString::number(parts.Day);
        } else if (lower == QLatin1Char('h')) {
            out += run >= 2 ? Pad(parts.Hour, 2) : QString::number(parts.Hour);
            afterHour = true;
            i += run;
            // Skips the reset at the end of the loop, which would clear the flag just set.
            continue;
        } else if (lower == QLatin1Char('n')) {
            out += run >= 2 ? Pad(parts.Minute, 2) : QString::number(parts.Minute);
        } else if (lower == QLatin1Char('s')) {
            out += run >= 2 ? Pad(parts.Second, 2) : QString::number(parts.Second);
        } else if (lower == QLatin1Char('z')) {
            out += run >= 3 ? Pad(parts.MilliSecond, 3) : QString::number(parts.MilliSecond);
        } else if (c == QLatin1Char('/')) {
            out += QString(run, ADateSeparator);
        } else if (c == QLatin1Char(':')) {
            out += QString(run, ATimeSeparator);
        } else {
            out += AFormat.mid(i, run);
        }
        // A colon or a blank between hour and m keeps the minute meaning; another literal ends it,
        // so the mm in "hh.mm" is the month.
        if (lower != QLatin1Char(':') && lower != QLatin1Char(' ') && lower != QLatin1Char('m')) {
            afterHour = false;
        }
        i += run;
    }
    return out;
}

} // namespace DateTime
