// SPDX-License-Identifier: GPL-3.0-or-later
// What SQLite adds to the dataset framework's column descriptions: the process-
// wide default declared-type table that every connection starts from (a copy of
// it, so a connection's own changes stay its own), and the field definitions
// that carry a column's declared type, default value, original name and scale.
#pragma once

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.TypeMappings.h"

// The 50 default declared types in their fixed order; built once, read-only after.
const TDLTypeMappings &DefaultTypeMappings();

// A result column as SQLite describes it.
class TSQLiteFieldDef : public TFieldDef {
public:
    // The declared type as written, with size and scale.
    const QString &FullSQLType() const { return FFullSQLType; }
    void SetFullSQLType(const QString &AValue) { FFullSQLType = AValue; }
    // The declared type's name.
    const QString &SQLType() const { return FSQLType; }
    void SetSQLType(const QString &AValue) { FSQLType = AValue; }
    // The column's default as text.
    const QString &DefaultValue() const { return FDefaultValue; }
    void SetDefaultValue(const QString &AValue) { FDefaultValue = AValue; }
    // The column's name in its table.
    const QString &OriginalFieldName() const { return FOriginalFieldName; }
    void SetOriginalFieldName(const QString &AValue) { FOriginalFieldName = AValue; }
    // -1: no scale.
    int Scale() const { return FScale; }
    void SetScale(int AValue) { FScale = AValue; }

private:
    QString FFullSQLType;
    QString FSQLType;
    QString FDefaultValue;
    QString FOriginalFieldName;
    int FScale = -1;
};

// Field definitions whose items are TSQLiteFieldDef.
class TSQLiteFieldDefs : public TFieldDefs {
public:
    using TFieldDefs::TFieldDefs;
    TSQLiteFieldDef *Item(int AIndex) const { return static_cast<TSQLiteFieldDef *>(TFieldDefs::Item(AIndex)); }

protected:
    std::unique_ptr<TFieldDef> CreateItem() const override { return std::make_unique<TSQLiteFieldDef>(); }
};
