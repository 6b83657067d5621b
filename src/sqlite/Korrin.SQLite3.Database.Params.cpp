// SPDX-License-Identifier: GPL-3.0-or-later
// Dataset fields as parameters of the generated row statements: the stored value
// of the SQL dataset as it is, the values of other datasets in the storage form
// of the settings.
#include "sqlite/Korrin.SQLite3.FieldParams.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Guid.h"

namespace {

// Bytes of any length (16 make a GUID, others the zero GUID), a GUID, or GUID
// text, which raises EConvertError when it is malformed.
TGUID GuidOfValue(const Variant &AValue)
{
    return AValue.Type() == TVarType::vtBytes ? Guid::BytesToGuid(AValue.AsBytes()) : AValue.AsGuid();
}

// The parameter type of a value the storage conversion produced.
TFieldType StoredParamType(const Variant &AValue)
{
    switch (AValue.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return TFieldType::ftLargeint;
    case TVarType::vtDouble:
        return TFieldType::ftFloat;
    case TVarType::vtBytes:
        return TFieldType::ftBlob;
    default:
        return TFieldType::ftString;
    }
}

void ToStorageForm(TFieldType AType, TParam &AParam)
{
    const TSQLiteStorageSettingsPtr settings = SQLiteStorageSettings();
    Variant stored;
    switch (AType) {
    case TFieldType::ftGuid:
        stored = settings->GuidType == TGuidType::gtBlob
                     ? GUIDToVariantBytes(GuidOfValue(AParam.Value()))
                     : GuidToStoredValue(GuidOfValue(AParam.Value()), settings->GuidType);
        break;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
        // The Unix milli- and microsecond forms keep the fraction of the second.
        stored = DateTimeToStoredValue(AParam.Value().AsDateTime(), AType, *settings);
        break;
    default:
        return;
    }
    AParam.SetDataType(StoredParamType(stored));
    AParam.SetValue(stored);
}

void FillParam(TField *AField, TParam &AParam, bool AOldValue)
{
    Variant stored;
    auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet());
    if (dataSet && (AOldValue ? dataSet->StoredOldValue(AField, stored) : dataSet->StoredValue(AField, stored))) {
        // A stored empty BLOB binds as one, where an empty ftBlob binds NULL.
        const bool emptyBlob = stored.Type() == TVarType::vtBytes && stored.AsBytes().isEmpty();
        AParam.SetDataType(emptyBlob ? TFieldType::ftBytes : ParamTypeOfValue(stored));
        AParam.SetValue(stored);
        return;
    }
    AParam.SetDataType(AField->DataType());
    AParam.SetValue(AOldValue ? AField->OldValue() : AField->Value());
    if (!AParam.Value().IsNoValue()) {
        ToStorageForm(AField->DataType(), AParam);
    }
}

void FieldsToParamList(TDataSet *ADataSet, const QString &AFieldNames, TParams &AParams, bool AOldValues)
{
    QStringList names;
    SplitIdentifierList(AFieldNames, names, u';');
    for (const QString &name : std::as_const(names)) {
        FillParam(ADataSet->FieldByName(name), AParams.Add(), AOldValues);
    }
}

} // namespace

void FieldToParam(TField *AField, TParam &AParam)
{
    FillParam(AField, AParam, false);
}

void FieldOldValueToParam(TField *AField, TParam &AParam)
{
    FillParam(AField, AParam, true);
}

void FieldsToParams(TDataSet *ADataSet, const QString &AFieldNames, TParams &AParams)
{
    FieldsToParamList(ADataSet, AFieldNames, AParams, false);
}

void FieldOldValuesToParams(TDataSet *ADataSet, const QString &AFieldNames, TParams &AParams)
{
    FieldsToParamList(ADataSet, AFieldNames, AParams, true);
}

QString GetFieldOriginName(TField *AField)
{
    return AField->Origin().isEmpty() ? AField->FieldName() : AField->Origin();
}

bool FieldHasAlias(TField *AField)
{
    // By class name: the SQL dataset lives above this unit.
    return AField->DataSet() && AField->DataSet()->inherits("TDLSQLDataSet") &&
           GetFieldOriginName(AField).compare(AField->FieldName(), Qt::CaseInsensitive) != 0;
}

TFieldType ParamTypeOfValue(const Variant &AValue)
{
    switch (AValue.Type()) {
    case TVarType::vtBytes:
    case TVarType::vtArray:
        return TFieldType::ftBlob;
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return TFieldType::ftLargeint;
    case TVarType::vtDouble:
    case TVarType::vtCurrency:
        return TFieldType::ftFloat;
    default:
        return TFieldType::ftWideString;
    }
}

Variant GUIDToVariantBytes(const TGUID &AGuid)
{
    return Variant(Guid::GuidToBytes(AGuid));
}
