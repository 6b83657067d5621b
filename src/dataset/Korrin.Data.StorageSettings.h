// SPDX-License-Identifier: GPL-3.0-or-later
// How dates, times, GUIDs and Booleans live in SQLite, which has no such types:
// the process-wide storage settings (the forms written, the words read as
// Booleans), the conversions between TDateTime and every stored form, the
// tolerant reader of date-time text and the fixed ISO formats. Reads accept
// every form at any time; the settings decide only what is written. The settings
// are an immutable snapshot whose pointer is swapped atomically: workers read it
// lock-free, and a snapshot once published stays valid until the process ends.
#pragma once

#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"
#include "system/DateTime.h"
#include "system/Guid.h"

#include <QObject>
#include <QString>

#include <cstdint>

namespace StorageSettings {
Q_NAMESPACE

// The numeric date-time forms.
enum class TNumTimeType : std::uint8_t {
    ntJulianDay,
    ntUnixTimeSec,
    ntUnixTimeMilliSec,
    ntUnixTimeMicroSec,
    ntBorland,
    ntMicrosoftTicks,
};
Q_ENUM_NS(TNumTimeType)

// How dates and times are written.
enum class TTimeType : std::uint8_t { ttTextISO8601, ttText, ttNumeric };
Q_ENUM_NS(TTimeType)

// How GUIDs are written.
enum class TGuidType : std::uint8_t { gtBlob, gtText, gtTextWithBraces };
Q_ENUM_NS(TGuidType)

} // namespace StorageSettings

using StorageSettings::TGuidType;
using StorageSettings::TNumTimeType;
using StorageSettings::TTimeType;

struct TSQLiteStorageSettings {
    TNumTimeType NumTimeType = TNumTimeType::ntJulianDay;
    TTimeType TimeType = TTimeType::ttText;
    TGuidType GuidType = TGuidType::gtBlob;
    QString BooleanTrueValues = QStringLiteral("1;true;t");
    QString BooleanFalseValues = QStringLiteral("0;false;f");
};

using TSQLiteStorageSettingsPtr = const TSQLiteStorageSettings *;

// The current settings: a snapshot that never changes and is never freed.
TSQLiteStorageSettingsPtr SQLiteStorageSettings();
// Main thread only (the settings model); readers see the old or the new record, whole.
void SetSQLiteStorageSettings(const TSQLiteStorageSettings &ASettings);
void SetStorageNumTimeType(TNumTimeType AValue);
void SetStorageTimeType(TTimeType AValue);
void SetStorageGuidType(TGuidType AValue);
// Back to the start-up values.
void ResetSQLiteStorageSettings();

constexpr double JulianDayOfDayZero = 2415018.5;
constexpr std::int64_t TicksOfDayZero = 599264352000000000LL;
constexpr std::int64_t TicksPerDay = 864000000000LL;
constexpr double MilliSecondsPerDay = 86400000.0;
constexpr double MicroSecondsPerDay = 86400000000.0;
constexpr std::int64_t MaxExactInDouble = 9007199254740992LL;

// A whole word of the current true (then false) list, ignoring case.
bool TryTextToBoolean(const QString &AText, bool &AValue);
bool IsExactInDouble(std::int64_t AValue);

TDateTime JulianDayToDateTime(double AValue);
double DateTimeToJulianDay(TDateTime AValue);
// Throws EIntOverflow when the ticks do not fit 64 bits.
std::int64_t DateTimeToTicks(TDateTime AValue);
TDateTime TicksToDateTime(std::int64_t ATicks);
// A stored REAL; the Unix forms keep their fraction to the millisecond.
TDateTime NumericToDateTime(TNumTimeType AForm, double AValue);
// A stored INTEGER; the Unix milli- and microsecond forms keep their fraction.
TDateTime Int64ToDateTime(TNumTimeType AForm, std::int64_t AValue);
// The tolerant reader of stored text; 0 (1899-12-30 00:00) for anything it cannot read.
// A time-zone offset is applied as SQLite's date functions apply it (the result is UTC).
TDateTime TextToDateTime(const QString &AText, TNumTimeType AForm);

QString FormatISODateTime(TDateTime AValue);  // yyyy-mm-dd hh:nn:ss.zzz
QString FormatISODateTimeT(TDateTime AValue); // yyyy-mm-ddThh:nn:ss.zzz
QString FormatISODate(TDateTime AValue);      // yyyy-mm-dd
QString FormatISOTime(TDateTime AValue);      // hh:nn:ss.zzz

// The value a date/time field writes under ASettings: a String, an Int64 or a
// Double. Throws EIntOverflow where the numeric form does not fit 64 bits.
Variant DateTimeToStoredValue(TDateTime AValue, TFieldType AFieldType, const TSQLiteStorageSettings &ASettings);
// Any stored value (Int64, Double, String, Bytes as UTF-16 text) as a date-time; 0 for Null and failures.
TDateTime StoredValueToDateTime(const Variant &AValue, TNumTimeType AForm);
namespace StoredValues {
// 1 or 0 as an Int64.
Variant BooleanToStoredValue(bool AValue);
bool StoredValueToBoolean(const Variant &AValue);
} // namespace StoredValues
// The 16 memory bytes, the 36-character text or the braced 38-character text.
Variant GuidToStoredValue(const TGUID &AValue, TGuidType AForm);
namespace StoredValues {
// The zero GUID for anything that is not such a form.
TGUID StoredValueToGuid(const Variant &AValue);
} // namespace StoredValues
