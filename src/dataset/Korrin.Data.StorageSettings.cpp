// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.StorageSettings.h"

#include "dataset/Korrin.Data.Bytes.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/NumberFormat.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Every published snapshot, kept so that a reader's pointer never dangles; the
// settings change only when the user changes an option, so the list stays short.
std::mutex GPublishedLock;
// The vector only grows, and its growth moves the owning pointers but not the settings they own,
// so an address handed out earlier stays valid.
std::vector<std::unique_ptr<const TSQLiteStorageSettings>> GPublished;
const TSQLiteStorageSettings GDefaults;
// Points at the defaults until the first change is published. GDefaults is a static object outside
// GPublished, so both kinds of pointer can be read without asking who owns them.
std::atomic<TSQLiteStorageSettingsPtr> GSettings{&GDefaults};

// Works on a copy because published snapshots are const and other threads may be reading them.
// AChange sets its one option in the copy, the other options carry over, and the result goes out
// as a new snapshot.
template <typename F> void Modify(F AChange)
{
    TSQLiteStorageSettings settings = *SQLiteStorageSettings();
    AChange(settings);
    SetSQLiteStorageSettings(settings);
}

// AWords is a list separated by semicolons. Its words are compared as they stand, without
// trimming, so AText must come in trimmed and the list must have no spaces around its words.
bool MatchesWord(const QString &AText, const QString &AWords)
{
    for (QStringView word : QStringView(AWords).split(QLatin1Char(';'))) {
        // Empty words are skipped, so a doubled or trailing semicolon does not make empty text
        // match.
        if (!word.isEmpty() && word.compare(AText, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// A whole number of ticks, milliseconds or microseconds; EIntOverflow when it cannot be one.
std::int64_t ToInt64OrOverflow(double AValue)
{
    const double rounded = std::nearbyint(AValue);
    // The test is written as a negated range so that NaN, which fails every comparison, also
    // throws. The upper bound is 2^63, one more than the largest 64-bit integer, and casting a
    // double outside the range would be undefined.
    if (!(rounded > -9223372036854775808.0 && rounded < 9223372036854775808.0)) {
        throw EIntOverflow();
    }
    return static_cast<std::int64_t>(rounded);
}

// Decimal digits only; false for anything else.
bool DigitsToInt(QStringView AText, int &AValue)
{
    // AValue is written only on success. There is no overflow check, so callers must pass short
    // pieces; the ones here take at most four digits.
    if (AText.isEmpty()) {
        return false;
    }
    int value = 0;
    for (QChar c : AText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    AValue = value;
    return true;
}

bool IsDigit(const QString &AText, qsizetype AIndex)
{
    // An index past the end answers false, which lets callers probe positions without checking the
    // length first. A negative index is not caught.
    return AIndex < AText.size() && AText[AIndex] >= QLatin1Char('0') && AText[AIndex] <= QLatin1Char('9');
}

// "HH:MM", "HHMM" or "HH" after the sign, in minutes; none for any other form.
std::optional<int> OffsetMinutes(const QString &AOffset)
{
    // AOffset must not be empty; the caller passes the text from the sign it found onward.
    const QChar sign = AOffset[0];
    QString digits = AOffset.mid(1);
    // Dropping the colon leaves one form to parse: "+05:30" becomes "0530", which gives 5 * 60 +
    // 30 = 330 minutes.
    if (digits.size() == 5 && digits[2] == QLatin1Char(':')) {
        digits.remove(2, 1);
    }
    int hours = 0;
    int minutes = 0;
    if ((digits.size() != 2 && digits.size() != 4) || !DigitsToInt(QStringView(digits).left(2), hours) ||
        (digits.size() == 4 && !DigitsToInt(QStringView(digits).mid(2), minutes)) || hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    const int total = hours * 60 + minutes;
    return sign == QLatin1Char('-') ? -total : total;
}

// The steps of the tolerant reader after the numeric test; 0 for failure.
TDateTime ParseDateTimeText(QString AText)
{
    // A trailing Z means UTC, so it is dropped and the offset stays 0.
    if (AText.endsWith(QLatin1Char('Z')) || AText.endsWith(QLatin1Char('z'))) {
        AText.chop(1);
    }
    // Compact dates: yyyymmdd becomes yyyy-mm-dd.
    if (AText.size() >= 8 && (AText[0] == QLatin1Char('1') || AText[0] == QLatin1Char('2')) && IsDigit(AText, 1) &&
        IsDigit(AText, 2) && IsDigit(AText, 3) && (AText[4] == QLatin1Char('0') || AText[4] == QLatin1Char('1')) &&
        IsDigit(AText, 5) && AText[6] >= QLatin1Char('0') && AText[6] <= QLatin1Char('3') && IsDigit(AText, 7)) {
        // The later position goes first so that the earlier one does not shift: "20240131" becomes
        // "202401-31", then "2024-01-31".
        AText.insert(6, QLatin1Char('-'));
        AText.insert(4, QLatin1Char('-'));
    }
    // A time-zone offset at the end (from the 11th character on).
    int offset = 0;
    // Walks back over digits and colons to the character before them. Stopping at index 10 keeps
    // the dashes of the date, at 4 and 7, from being taken for the sign of an offset. In
    // "2024-01-31 10:00+02:00" it stops at the plus at index 16; in a text ending in ".123" it
    // stops at the point and no offset is found.
    qsizetype p = AText.size() - 1;
    while (p >= 10 && (IsDigit(AText, p) || AText[p] == QLatin1Char(':'))) {
        --p;
    }
    if (p >= 10 && (AText[p] == QLatin1Char('+') || AText[p] == QLatin1Char('-'))) {
        // An offset of an unknown form counts as zero but is still cut off, so the date and time
        // before it can be read.
        offset = OffsetMinutes(AText.mid(p)).value_or(0);
        AText.truncate(p);
    }
    // A fraction written without a point.
    const qsizetype colon = AText.lastIndexOf(QLatin1Char(':'));
    // Needs the offset gone already, or the last colon could be the one inside it. "10:20:30123"
    // has its last colon at 5 and a digit at 8, so it becomes "10:20:30.123"; "10:20" has only two
    // characters after the colon and stays.
    if (colon >= 0 && AText.size() - colon - 1 >= 3 && IsDigit(AText, colon + 3)) {
        AText.insert(colon + 3, QLatin1Char('.'));
    }
    AText.replace(QLatin1Char('T'), QLatin1Char(' '));

    bool hasDate = false;
    int year = 0;
    int month = 0;
    int day = 0;
    // A dash left at this point marks a date. Without one, the text is read as a time alone and
    // the date stays day 0.
    if (AText.contains(QLatin1Char('-'))) {
        hasDate = true;
        if (AText.indexOf(QLatin1Char('-')) != 4 || !DigitsToInt(QStringView(AText).left(4), year)) {
            return 0;
        }
        AText.remove(0, 5);
        if (AText.indexOf(QLatin1Char('-')) != 2 || !DigitsToInt(QStringView(AText).left(2), month)) {
            return 0;
        }
        AText.remove(0, 3);
        if (!DigitsToInt(QStringView(AText).left(2), day)) {
            return 0;
        }
        // Removes the day and whatever single character separates it from the time. With a date
        // alone this empties the text, and the time stays midnight.
        AText.remove(0, 3);
    }
    AText = AText.trimmed();
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    if (!AText.isEmpty()) {
        if (AText.indexOf(QLatin1Char(':')) != 2 || !DigitsToInt(QStringView(AText).left(2), hour)) {
            return 0;
        }
        AText.remove(0, 3);
        const qsizetype next = AText.indexOf(QLatin1Char(':'));
        // Seconds are optional: without a second colon the two digits of the minutes end the time.
        if ((next >= 0 && next != 2) || !DigitsToInt(QStringView(AText).left(2), minute)) {
            return 0;
        }
        AText.remove(0, next >= 0 ? 3 : 2);
        AText = AText.trimmed();
        if (!AText.isEmpty()) {
            const qsizetype point = AText.indexOf(QLatin1Char('.'));
            if ((point >= 0 && point != 2) || !DigitsToInt(QStringView(AText).left(2), second)) {
                return 0;
            }
            AText.remove(0, point >= 0 ? 3 : 2);
            AText = AText.trimmed();
            if (!AText.isEmpty()) {
                // Digits after the third are ignored, so a longer fraction is cut, not rounded.
                const QStringView fraction = QStringView(AText).left(3);
                if (!DigitsToInt(fraction, msec)) {
                    return 0;
                }
                // Scales by the number of digits present: ".5" gives 500, ".05" gives 5 * 10 = 50
                // and ".123" stays 123.
                msec *= fraction.size() == 1 ? 100 : (fraction.size() == 2 ? 10 : 1);
            }
        }
    }
    TDateTime date = 0;
    TDateTime time = 0;
    if ((hasDate && !DateTime::TryEncodeDate(year, month, day, date)) ||
        !DateTime::TryEncodeTime(hour, minute, second, msec, time)) {
        return 0;
    }
    if (offset != 0) {
        // Local time minus its offset is UTC; the day number is linear, the time is not for negative days.
        std::int64_t ms = std::llround(time * DateTime::MSecsPerDay) - std::int64_t(offset) * 60000;
        const auto msPerDay = static_cast<std::int64_t>(DateTime::MSecsPerDay);
        std::int64_t days = static_cast<std::int64_t>(date);
        // Division rounded down, since plain integer division would round negative times toward
        // zero. For 01:00 at +02:00, ms is 3600000 - 7200000 = -3600000 and the day goes back by
        // one.
        days += ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay);
        // Takes out the same whole days that were added to the day number, leaving ms from 0 to
        // just under a day. In the example above -3600000 becomes 82800000, which is 23:00 of the
        // day before.
        ms -= (ms >= 0 ? ms / msPerDay : -((-ms + msPerDay - 1) / msPerDay)) * msPerDay;
        return DateTime::ComposeDateTime(static_cast<double>(days), static_cast<double>(ms) / DateTime::MSecsPerDay);
    }
    return DateTime::ComposeDateTime(date, time);
}

// Days since 1970-01-01 00:00 (a linear count) as a date-time.
TDateTime UnixDaysToDateTime(double ADays)
{
    return DateTime::LinearDaysToDateTime(DateTime::UnixDateDelta + ADays);
}

} // namespace

TSQLiteStorageSettingsPtr SQLiteStorageSettings()
{
    // The acquire load pairs with the release store of the setter, so a reader that sees a new
    // pointer also sees the finished settings behind it. A caller reading several options should
    // keep one pointer, as a second call may return another snapshot.
    return GSettings.load(std::memory_order_acquire);
}

void SetSQLiteStorageSettings(const TSQLiteStorageSettings &ASettings)
{
    // Held over both the append and the store, so concurrent calls publish in the order in which
    // their snapshots were added.
    const std::lock_guard<std::mutex> lock(GPublishedLock);
    GPublished.push_back(std::make_unique<const TSQLiteStorageSettings>(ASettings));
    GSettings.store(GPublished.back().get(), std::memory_order_release);
}

void SetStorageNumTimeType(TNumTimeType AValue)
{
    Modify([AValue](TSQLiteStorageSettings &ASettings) { ASettings.NumTimeType = AValue; });
}

void SetStorageTimeType(TTimeType AValue)
{
    Modify([AValue](TSQLiteStorageSettings &ASettings) { ASettings.TimeType = AValue; });
}

void SetStorageGuidType(TGuidType AValue)
{
    Modify([AValue](TSQLiteStorageSettings &ASettings) { ASettings.GuidType = AValue; });
}

void ResetSQLiteStorageSettings()
{
    // Only the pointer changes; snapshots published before stay in the list for readers that still
    // hold them.
    GSettings.store(&GDefaults, std::memory_order_release);
}

// The result tells whether the text was recognised, and AValue holds its meaning. AValue is false
// on failure too, so a caller that treats unknown text as false may ignore the result.
bool TryTextToBoolean(const QString &AText, bool &AValue)
{
    AValue = false;
    const QString text = AText.trimmed();
    if (text.isEmpty()) {
        return false;
    }
    // One snapshot serves both word lists, so a change of settings in between cannot mix old and
    // new words. The true words are tried first, so a word in both lists means true.
    const TSQLiteStorageSettingsPtr settings = SQLiteStorageSettings();
    if (MatchesWord(text, settings->BooleanTrueValues)) {
        AValue = true;
        return true;
    }
    return MatchesWord(text, settings->BooleanFalseValues);
}

bool IsExactInDouble(std::int64_t AValue)
{
    return AValue >= -MaxExactInDouble && AValue <= MaxExactInDouble;
}

TDateTime JulianDayToDateTime(double AValue)
{
    // Goes through linear days because a date-time before day zero is not a plain number line:
    // -1.25 means 06:00 on day -1, which is -0.75 in linear days. DateTimeToJulianDay does the
    // reverse.
    return DateTime::LinearDaysToDateTime(AValue - JulianDayOfDayZero);
}

double DateTimeToJulianDay(TDateTime AValue)
{
    return DateTime::DateTimeToLinearDays(AValue) + JulianDayOfDayZero;
}

std::int64_t DateTimeToTicks(TDateTime AValue)
{
    std::int64_t ticks = 0;
    // Overflow can occur twice, in turning the product into an integer and in adding the ticks of
    // day zero; both end in EIntOverflow.
    if (__builtin_add_overflow(
            ToInt64OrOverflow(DateTime::DateTimeToLinearDays(AValue) * static_cast<double>(TicksPerDay)),
            TicksOfDayZero, &ticks)) {
        throw EIntOverflow();
    }
    return ticks;
}

TDateTime TicksToDateTime(std::int64_t ATicks)
{
    // Any stored integer may arrive here; near the low end the exact difference does not fit.
    std::int64_t delta = 0;
    // Subtracting as integers first keeps low digits that a double of a full tick count would
    // round away. The difference of doubles is used only when the integer one overflows.
    const double days = __builtin_sub_overflow(ATicks, TicksOfDayZero, &delta)
                            ? (static_cast<double>(ATicks) - static_cast<double>(TicksOfDayZero)) / TicksPerDay
                            : static_cast<double>(delta) / static_cast<double>(TicksPerDay);
    return DateTime::LinearDaysToDateTime(days);
}

TDateTime NumericToDateTime(TNumTimeType AForm, double AValue)
{
    // Infinity and NaN are no dates and give 0, the same result as for unreadable text.
    if (!std::isfinite(AValue)) {
        return 0;
    }
    switch (AForm) {
    case TNumTimeType::ntJulianDay:
        return JulianDayToDateTime(AValue);
    case TNumTimeType::ntUnixTimeSec:
        // Rounds to whole milliseconds, so 1.2346 seconds becomes 1235 ms and noise in the stored
        // fraction does not reach the result.
        return UnixDaysToDateTime(std::nearbyint(AValue * 1000.0) / MilliSecondsPerDay);
    case TNumTimeType::ntUnixTimeMilliSec:
        return UnixDaysToDateTime(AValue / MilliSecondsPerDay);
    case TNumTimeType::ntUnixTimeMicroSec:
        return UnixDaysToDateTime(AValue / MicroSecondsPerDay);
    case TNumTimeType::ntBorland:
        return AValue;
    case TNumTimeType::ntMicrosoftTicks:
        // The limit lies a little below 2^63, so the cast to a 64-bit integer below is always
        // defined.
        if (!(std::fabs(AValue) < 9.2e18)) {
            return 0;
        }
        return TicksToDateTime(static_cast<std::int64_t>(std::nearbyint(AValue)));
    }
    return 0;
}

TDateTime Int64ToDateTime(TNumTimeType AForm, std::int64_t AValue)
{
    switch (AForm) {
    case TNumTimeType::ntJulianDay:
        return JulianDayToDateTime(static_cast<double>(AValue));
    case TNumTimeType::ntUnixTimeSec:
        return DateTime::UnixToDateTime(AValue);
    case TNumTimeType::ntUnixTimeMilliSec:
        // Whole seconds and the rest are converted apart, so that each part loses less in a double
        // than the full count could. Quotient and remainder share their sign, so negative values
        // add up too: -1500 gives -1 second and -500 ms.
        return UnixDaysToDateTime(static_cast<double>(AValue / 1000) / DateTime::SecsPerDay +
                                  static_cast<double>(AValue % 1000) / MilliSecondsPerDay);
    case TNumTimeType::ntUnixTimeMicroSec:
        return UnixDaysToDateTime(static_cast<double>(AValue / 1000000) / DateTime::SecsPerDay +
                                  static_cast<double>(AValue % 1000000) / MicroSecondsPerDay);
    case TNumTimeType::ntBorland:
        return static_cast<double>(AValue);
    case TNumTimeType::ntMicrosoftTicks:
        return TicksToDateTime(AValue);
    }
    return 0;
}

TDateTime TextToDateTime(const QString &AText, TNumTimeType AForm)
{
    const QString text = AText.trimmed();
    if (text.isEmpty()) {
        return 0;
    }
    double number = 0;
    // Numbers are tried first, so a text of digits alone, such as "20240131", is read as a count
    // in AForm and not as a compact date. The compact form reaches the text parser only with
    // something after it, such as a time.
    if (NumberFormat::TryStrToFloat(text, number)) {
        return NumericToDateTime(AForm, number);
    }
    return ParseDateTimeText(text);
}

QString FormatISODateTime(TDateTime AValue)
{
    // In these patterns "nn" stands for minutes, since "mm" is the month.
    return DateTime::FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), AValue);
}

QString FormatISODateTimeT(TDateTime AValue)
{
    // The quotes make the T a literal character; unquoted it would be read as a format code.
    return DateTime::FormatDateTime(QStringLiteral("yyyy-mm-dd\"T\"hh:nn:ss.zzz"), AValue);
}

QString FormatISODate(TDateTime AValue)
{
    return DateTime::FormatDateTime(QStringLiteral("yyyy-mm-dd"), AValue);
}

QString FormatISOTime(TDateTime AValue)
{
    return DateTime::FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), AValue);
}

Variant DateTimeToStoredValue(TDateTime AValue, TFieldType AFieldType, const TSQLiteStorageSettings &ASettings)
{
    // Both text forms store date and time fields alike; the choice between a T and a space matters
    // only for the other field types. The numeric forms below do not look at the field type.
    if (ASettings.TimeType != TTimeType::ttNumeric) {
        if (AFieldType == TFieldType::ftDate) {
            return Variant(FormatISODate(AValue));
        }
        if (AFieldType == TFieldType::ftTime) {
            return Variant(FormatISOTime(AValue));
        }
        return Variant(ASettings.TimeType == TTimeType::ttTextISO8601 ? FormatISODateTimeT(AValue)
                                                                      : FormatISODateTime(AValue));
    }
    const double unixDays = DateTime::DateTimeToLinearDays(AValue) - DateTime::UnixDateDelta;
    switch (ASettings.NumTimeType) {
    case TNumTimeType::ntJulianDay:
        return Variant(DateTimeToJulianDay(AValue));
    case TNumTimeType::ntUnixTimeSec: {
        // Whole milliseconds first, then the part of a second dropped toward the
        // past, so that SQLite's unixepoch() of the same instant gives the same count.
        const std::int64_t ms = ToInt64OrOverflow(unixDays * MilliSecondsPerDay);
        // Integer division rounds toward zero, so a negative remainder takes off one more: -1500
        // ms gives -1 - 1 = -2 seconds, while 1500 ms gives 1.
        return Variant(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    }
    case TNumTimeType::ntUnixTimeMilliSec:
        return Variant(ToInt64OrOverflow(unixDays * MilliSecondsPerDay));
    case TNumTimeType::ntUnixTimeMicroSec:
        return Variant(ToInt64OrOverflow(unixDays * MicroSecondsPerDay));
    case TNumTimeType::ntBorland:
        return Variant(AValue);
    case TNumTimeType::ntMicrosoftTicks:
        return Variant(DateTimeToTicks(AValue));
    }
    return Variant(AValue);
}

TDateTime StoredValueToDateTime(const Variant &AValue, TNumTimeType AForm)
{
    // A stored value that raises one of the program's own exceptions while being converted reads
    // as 0, so one bad value does not stop the reading of a row. The caller cannot tell it from a
    // real day zero at midnight.
    try {
        switch (AValue.Type()) {
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            return Int64ToDateTime(AForm, AValue.AsInt64());
        case TVarType::vtDouble:
        case TVarType::vtCurrency:
            return NumericToDateTime(AForm, AValue.AsDouble());
        case TVarType::vtDateTime:
            return AValue.AsDateTime();
        case TVarType::vtString:
            return TextToDateTime(AValue.AsString(), AForm);
        case TVarType::vtBytes:
            // Bytes are taken as text, so a date written to the database as a blob reads like the
            // same date stored as a string.
            return TextToDateTime(BytesToText(AValue.AsBytes()), AForm);
        default:
            return 0;
        }
    } catch (const ECustomException &) {
        return 0;
    }
}

Variant StoredValues::BooleanToStoredValue(bool AValue)
{
    return Variant(std::int64_t(AValue ? 1 : 0));
}

bool StoredValues::StoredValueToBoolean(const Variant &AValue)
{
    switch (AValue.Type()) {
    case TVarType::vtBoolean:
        return AValue.AsBoolean();
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return AValue.AsInt64() != 0;
    case TVarType::vtDouble:
    case TVarType::vtCurrency:
    case TVarType::vtDateTime:
        // Rounds before the test, so 0.4 counts as false and 0.6 as true.
        return std::nearbyint(AValue.AsDouble()) != 0;
    case TVarType::vtBytes:
        // True when at least one byte is not zero. An empty array has 0 zero bytes and size 0, so
        // it is false.
        return AValue.AsBytes().count('\0') != AValue.AsBytes().size();
    case TVarType::vtString: {
        bool value = false;
        // The result can be ignored because value is set to false for text in neither word list.
        TryTextToBoolean(AValue.AsString(), value);
        return value;
    }
    default:
        return false;
    }
}

Variant GuidToStoredValue(const TGUID &AValue, TGuidType AForm)
{
    switch (AForm) {
    case TGuidType::gtBlob:
        return Variant(Guid::GuidToBytes(AValue));
    case TGuidType::gtText:
        // The string form is 38 characters with its braces; taking 36 from index 1 leaves them
        // out.
        return Variant(Guid::GuidToString(AValue).mid(1, 36));
    case TGuidType::gtTextWithBraces:
        return Variant(Guid::GuidToString(AValue));
    }
    return Variant(Guid::GuidToBytes(AValue));
}

TGUID StoredValues::StoredValueToGuid(const Variant &AValue)
{
    if (AValue.Type() == TVarType::vtBytes) {
        return Guid::BytesToGuid(AValue.AsBytes());
    }
    if (AValue.Type() == TVarType::vtGuid) {
        return AValue.AsGuid();
    }
    if (AValue.Type() != TVarType::vtString) {
        return TGUID();
    }
    QString text = AValue.AsString();
    // A length of 36 is the form without braces that gtText stores, so they are put back for the
    // parser. Text of another length goes in unchanged, and whatever does not parse gives a
    // default TGUID.
    if (text.size() == 36) {
        text = QLatin1Char('{') + text + QLatin1Char('}');
    }
    TGUID guid;
    return Guid::TryStringToGuid(text, guid) ? guid : TGUID();
}
