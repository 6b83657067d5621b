// SPDX-License-Identifier: GPL-3.0-or-later
// Dataset fields as statement parameters.
//
// A field of a dataset that keeps the values as SQLite stores them (the SQL
// dataset) binds that stored value, typed by ParamTypeOfValue (an empty BLOB as
// ftBytes, which binds an empty BLOB where an empty ftBlob binds NULL); a field of any
// other dataset binds its own value with dates, times and GUIDs converted to the
// form the storage settings write, so that what is written reads back the same.
#pragma once

#include "dataset/DataParams.h"
#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"

#include "system/Guid.h"

#include <QString>

class TField;
class TDataSet;

void FieldToParam(TField *AField, TParam &AParam);
// The value before the edit in progress.
void FieldOldValueToParam(TField *AField, TParam &AParam);
// Adds one unnamed parameter per name of the ";"-separated list (names may be
// quoted), filled from the field of that name; a missing field raises.
void FieldsToParams(TDataSet *ADataSet, const QString &AFieldNames, TParams &AParams);
void FieldOldValuesToParams(TDataSet *ADataSet, const QString &AFieldNames, TParams &AParams);
// The column name generated SQL uses: the field's Origin when set, else its name.
QString GetFieldOriginName(TField *AField);
// Only fields of the SQL dataset have aliases: their origin differs from their name.
bool FieldHasAlias(TField *AField);
TFieldType ParamTypeOfValue(const Variant &AValue);
// The GUID's 16 bytes in memory order.
Variant GUIDToVariantBytes(const TGUID &AGuid);
