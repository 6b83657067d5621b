// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.DateTimeFields.h"

#include "dataset/Korrin.Data.StorageSettings.h"

// Stores dates and times from text and gives them back as ISO text. Text coming in is turned into
// a date-time and stored as one; text going out is formatted by the field's data type, which the
// derived constructors set and GetText switches on.
TDLDateTimeField::TDLDateTimeField() : TDateTimeField() {}

void TDLDateTimeField::SetAsString(const QString &AValue)
{
    if (AValue.isEmpty()) {
        Clear();
        return;
    }
    SetAsDateTime(TextToDateTime(AValue, SQLiteStorageSettings()->NumTimeType));
}

void TDLDateTimeField::GetText(QString &AText, bool ADisplayText)
{
    (void)ADisplayText;
    // ADisplayText plays no part, so display and edit text are the same; a null field gives the
    // empty text that SetAsString answers with Clear.
    if (IsNull()) {
        AText.clear();
        return;
    }
    const TDateTime value = GetAsDateTime();
    switch (DataType()) {
    case TFieldType::ftDate:
        AText = FormatISODate(value);
        break;
    case TFieldType::ftTime:
        AText = FormatISOTime(value);
        break;
    default:
        AText = FormatISODateTime(value);
        break;
    }
}

TDLDateField::TDLDateField() : TDLDateTimeField()
{
    SetDataType(TFieldType::ftDate);
}

TDLTimeField::TDLTimeField() : TDLDateTimeField()
{
    SetDataType(TFieldType::ftTime);
}

namespace DateTimeFields {

void RegisterDLDateTimeFields()
{
    SetDefaultFieldClass(TFieldType::ftDateTime, &TDLDateTimeField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftDate, &TDLDateField::staticMetaObject);
    SetDefaultFieldClass(TFieldType::ftTime, &TDLTimeField::staticMetaObject);
}

} // namespace DateTimeFields
