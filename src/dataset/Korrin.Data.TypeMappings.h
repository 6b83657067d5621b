// SPDX-License-Identifier: GPL-3.0-or-later
// Declared-type mappings: SQLite columns carry free-text declared types, the
// datasets work with field types. A TDLTypeMappings table translates both ways
// (declared type -> field class to show it, field type -> declared type for
// generated DDL); each connection holds one. TDLTypeMappingsExt is the settings'
// editable, observable copy that the options page edits and the settings file
// stores. Mapping a declared type never fails: a table must always open.
#pragma once

#include "dataset/FieldTypes.h"
#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// One row: a declared type (upper case) and the field type it maps to.
class TDLTypeMapping {
public:
    TDLTypeMapping(const QString &ADeclaredType, TFieldType ADataType)
        : FDeclaredType(ADeclaredType), FDataType(ADataType)
    {
    }
    const QString &DeclaredType() const { return FDeclaredType; }
    TFieldType DataType() const { return FDataType; }

private:
    QString FDeclaredType;
    TFieldType FDataType;
};

// The table a connection uses. Order matters: the first compatible row wins when
// a field type is turned into a declared type. No two rows share a declared type
// (ignoring case). Owned by its connection; read-only while workers use it.
class TDLTypeMappings {
public:
    TDLTypeMappings() = default;
    TDLTypeMappings(const TDLTypeMappings &AOther) { Assign(AOther); }
    TDLTypeMappings &operator=(const TDLTypeMappings &AOther)
    {
        Assign(AOther);
        return *this;
    }

    int Count() const { return static_cast<int>(FItems.size()); }
    const TDLTypeMapping &Item(int AIndex) const { return *FItems.at(static_cast<std::size_t>(AIndex)); }
    void Clear() { FItems.clear(); }

    // Ignoring the case of ASCII letters; nullptr when missing.
    const TDLTypeMapping *FindDeclaredType(const QString &ADeclaredType) const;
    const TDLTypeMapping *FindDataType(TFieldType ADataType) const;
    // Appends with the declared type upper-cased; a duplicate is an assertion failure.
    void AddTypeMapping(const QString &ADeclaredType, TFieldType ADataType);

    static QString DefaultDataTypeToSQLStr(TFieldType ADataType);
    QString DataTypeToSQLStr(TFieldType ADataType) const;
    // With "(size)" when ASize > 0 and AScale <= 0, "(size,scale)" when both are > 0.
    QString DataTypeToSQLStr(TFieldType ADataType, int ASize, int AScale) const;

    // The parser alone: name, size text and scale text. Text after the closing
    // parenthesis (INT(11) UNSIGNED) is allowed and ignored; an unclosed or
    // misplaced parenthesis throws ECustomException "Error reading field size".
    static void SQLStrToDataType(const QString &ADeclaredType, QString &AName, QString &ASize, QString &AScale);
    // Parse and map; never throws (malformed parentheses map by the name alone).
    void SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, QString &ASize, QString &AScale) const;
    // As above; size 0 and scale -1 when missing or malformed.
    void SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, int &ASize, int &AScale) const;

    void GetDeclaredTypes(QStringList &AList) const;
    QSet<TFieldType> GetDataTypes() const;
    // ftMemo is served by an ftString row, ftWideMemo by an ftWideString row.
    bool SupportsDataType(TFieldType ADataType) const;
    void Assign(const TDLTypeMappings &AOther);

    // Text family (ftString, ftMemo, ftWideString, ftWideMemo) or integer family
    // (ftSmallint, ftInteger, ftWord, ftAutoInc, ftLargeint), or equal.
    static bool CompatibleTypes(TFieldType ALeft, TFieldType ARight);

private:
    std::vector<std::unique_ptr<TDLTypeMapping>> FItems;
};

// One editable row of the settings' list.
class TDLTypeMappingExt : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString DeclaredType READ DeclaredType WRITE SetDeclaredType)
    Q_PROPERTY(FieldTypes::TFieldType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(QString DisplayType READ DisplayType WRITE SetDisplayType)

public:
    Q_INVOKABLE explicit TDLTypeMappingExt(QObject *AParent = nullptr);

    const QString &DeclaredType() const { return FDeclaredType; }
    void SetDeclaredType(const QString &AValue);
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType AValue);
    // The field type's name without "ft"; written, a name that is no field type gives ftUnknown.
    QString DisplayType() const;
    void SetDisplayType(const QString &AValue);

private:
    QString FDeclaredType;
    TFieldType FDataType = TFieldType::ftUnknown;
};

// The settings' editable list of mappings; owns its items.
class TDLTypeMappingsExt : public TKorrinObjectList<TDLTypeMappingExt> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDLTypeMappingsExt(QObject *AParent = nullptr);

    TDLTypeMappingExt *FindDeclaredType(const QString &ADeclaredType) const;
    // A duplicate declared type is an assertion failure.
    void AddTypeMapping(const QString &ADeclaredType, TFieldType ADataType);
    // Adds only when the declared type is missing; an existing item stays as it is.
    void EnsureTypeMapping(const QString &ADeclaredType, TFieldType ADataType);
    void EnsureFrom(const TDLTypeMappings *ASource);
    // INT, INTEGER, REAL, TEXT, BLOB and ANY: SQLite's own type words.
    void EnsureSQLiteTypeMappings();
    // By declared type, ignoring the case of ASCII letters.
    void Sort();
    void Assign(const TDLTypeMappingsExt &AOther) { CopyFrom(AOther); }
    void Assign(const TDLTypeMappings &ASource);
    void AssignTo(TDLTypeMappings &ATarget) const;
};

namespace TypeMappings {

// Makes the editable classes known by name, for the settings file.
void RegisterTypeMappingClasses();

} // namespace TypeMappings
