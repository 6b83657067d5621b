// SPDX-License-Identifier: GPL-3.0-or-later
// The parameter collection that statements are bound with: named or positional
// values, each with the field type that decides how it binds. The connection,
// the query dataset and the data transfer build and pass these.
#pragma once

#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"

#include <QList>
#include <QString>

// One parameter. Name "" binds by position; ":x", "@x", "$x" by name; "?N" at N.
class TParam {
public:
    TParam() = default;
    TParam(const QString &AName, TFieldType ADataType, const Variant &AValue)
        : FName(AName), FDataType(ADataType), FValue(AValue), FBound(!AValue.IsEmpty())
    {
        TypeFromValue();
    }

    const QString &Name() const { return FName; }
    void SetName(const QString &AName) { FName = AName; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType AType) { FDataType = AType; }
    const Variant &Value() const { return FValue; }
    // A parameter without a type takes it from its first value, so that names
    // read from a statement can be given values and bound.
    void SetValue(const Variant &AValue)
    {
        FValue = AValue;
        FBound = true;
        TypeFromValue();
    }
    // Unassigned or Null.
    bool IsNull() const { return FValue.IsNoValue(); }
    void Clear()
    {
        FValue = Variant();
        FBound = false;
    }
    // Given a value by its user (a null one too); a value taken from a master row is not.
    bool Bound() const { return FBound; }
    void SetBound(bool AValue) { FBound = AValue; }

private:
    void TypeFromValue()
    {
        if (FDataType != TFieldType::ftUnknown) {
            return;
        }
        switch (FValue.Type()) {
        case TVarType::vtBoolean:
            FDataType = TFieldType::ftBoolean;
            break;
        case TVarType::vtInt32:
            FDataType = TFieldType::ftInteger;
            break;
        case TVarType::vtInt64:
            FDataType = TFieldType::ftLargeint;
            break;
        case TVarType::vtDouble:
            FDataType = TFieldType::ftFloat;
            break;
        case TVarType::vtCurrency:
            FDataType = TFieldType::ftCurrency;
            break;
        case TVarType::vtDateTime:
            FDataType = TFieldType::ftDateTime;
            break;
        case TVarType::vtString:
            FDataType = TFieldType::ftWideString;
            break;
        case TVarType::vtBytes:
        case TVarType::vtArray:
            FDataType = TFieldType::ftBlob;
            break;
        case TVarType::vtGuid:
            FDataType = TFieldType::ftGuid;
            break;
        case TVarType::vtEmpty:
        case TVarType::vtNull:
            break;
        }
    }

    QString FName;
    TFieldType FDataType = TFieldType::ftUnknown;
    Variant FValue;
    bool FBound = false;
};

// An ordered list of parameters; names are compared ignoring case.
class TParams {
public:
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    TParam &Items(int AIndex) { return FItems[AIndex]; }
    const TParam &Items(int AIndex) const { return FItems.at(AIndex); }
    TParam &Add(const QString &AName = QString(), TFieldType ADataType = TFieldType::ftUnknown,
                const Variant &AValue = Variant())
    {
        FItems.append(TParam(AName, ADataType, AValue));
        return FItems.last();
    }
    void Clear() { FItems.clear(); }
    void Reserve(int ACount) { FItems.reserve(ACount); }
    // Null when no parameter has that name.
    TParam *FindParam(const QString &AName)
    {
        for (TParam &param : FItems) {
            if (param.Name().compare(AName, Qt::CaseInsensitive) == 0) {
                return &param;
            }
        }
        return nullptr;
    }

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    QList<TParam> FItems;
};
