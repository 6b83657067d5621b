// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewModel.Mirrors.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/Korrin.Data.StorageSettings.h"

// Passes settings between the view model's properties and the places where they are kept. The two
// grid switches are stored in the object without a notification. The others are read from the data
// layer on each call, and their setters compare with that current value, write it through and then
// notify, so a listener that reads back already gets the new value.
void TTessalyMainSettingsMirrors::SetDblClickOpensRecordEditor(bool AValue)
{
    FDblClickOpensRecordEditor = AValue;
}

void TTessalyMainSettingsMirrors::SetShowImages(bool AValue)
{
    FShowImages = AValue;
}

int TTessalyMainSettingsMirrors::MaxBlobSize() const
{
    return SQLiteDatabase::MaxBlobSize();
}

void TTessalyMainSettingsMirrors::SetMaxBlobSize(int AValue)
{
    // The comparison uses the live value, so a change made elsewhere in the process is taken into
    // account.
    if (AValue != MaxBlobSize()) {
        SQLiteDatabase::SetMaxBlobSize(AValue);
        Notify("MaxBlobSize");
    }
}

StorageSettings::TTimeType TTessalyMainSettingsMirrors::TimeType() const
{
    return SQLiteStorageSettings()->TimeType;
}

void TTessalyMainSettingsMirrors::SetTimeType(StorageSettings::TTimeType AValue)
{
    if (AValue != TimeType()) {
        SetStorageTimeType(AValue);
        Notify("TimeType");
    }
}

StorageSettings::TNumTimeType TTessalyMainSettingsMirrors::NumTimeType() const
{
    return SQLiteStorageSettings()->NumTimeType;
}

void TTessalyMainSettingsMirrors::SetNumTimeType(StorageSettings::TNumTimeType AValue)
{
    if (AValue != NumTimeType()) {
        SetStorageNumTimeType(AValue);
        Notify("NumTimeType");
    }
}

StorageSettings::TGuidType TTessalyMainSettingsMirrors::GuidType() const
{
    return SQLiteStorageSettings()->GuidType;
}

void TTessalyMainSettingsMirrors::SetGuidType(StorageSettings::TGuidType AValue)
{
    if (AValue != GuidType()) {
        SetStorageGuidType(AValue);
        Notify("GuidType");
    }
}

QString TTessalyMainSettingsMirrors::BooleanTrueValues() const
{
    return SQLiteStorageSettings()->BooleanTrueValues;
}

void TTessalyMainSettingsMirrors::SetBooleanTrueValues(const QString &AValue)
{
    if (AValue != BooleanTrueValues()) {
        // The settings are written back as a whole, so a copy is taken first and one field
        // changed; starting from an empty struct would reset the others.
        TSQLiteStorageSettings settings = *SQLiteStorageSettings();
        settings.BooleanTrueValues = AValue;
        SetSQLiteStorageSettings(settings);
        Notify("BooleanTrueValues");
    }
}

QString TTessalyMainSettingsMirrors::BooleanFalseValues() const
{
    return SQLiteStorageSettings()->BooleanFalseValues;
}

void TTessalyMainSettingsMirrors::SetBooleanFalseValues(const QString &AValue)
{
    // QString compares case-sensitively, so "n" to "N" counts as a change, while a null string
    // equals an empty one and doesn't notify.
    if (AValue != BooleanFalseValues()) {
        TSQLiteStorageSettings settings = *SQLiteStorageSettings();
        settings.BooleanFalseValues = AValue;
        SetSQLiteStorageSettings(settings);
        Notify("BooleanFalseValues");
    }
}
