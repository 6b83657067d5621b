// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection's row statements ask of the datasets and row sources they
// load and insert.
#pragma once

#include "sql/Korrin.SQLite3.InfoRecs.h"

#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"

#include <QString>

// What the row statements ask of an SQL dataset beyond TDLDataSet. The SQL
// datasets implement it; only their rows may be loaded with deferred values,
// since only they can find a row again to complete one.
class ISQLiteRowDataSet {
public:
    virtual ~ISQLiteRowDataSet() = default;
    // The result's columns and their source tables (the field information).
    virtual const TFieldInfoRecs &FieldInfoRecs() const = 0;
    virtual const TTableInfoRecs &TableInfoRecs() const = 0;
    // Whether an insert also names the columns whose value is null.
    virtual bool InsertNulls() const = 0;
    // A window load stepped to the end of the result.
    virtual void NoteEndReached() = 0;
    // A window load was stopped by the progress handler or an interrupt.
    virtual void NoteAborted() = 0;
};

// A row source of another kind of data source, whose current row the connection
// inserts. The source is not moved; its owner steps it between inserts.
class IKorrinColumn {
public:
    virtual ~IKorrinColumn() = default;
    virtual QString GetFieldName() const = 0;
    virtual TFieldType GetDataType() const = 0;
};

class IKorrinField : public IKorrinColumn {
public:
    // Null for a missing value.
    virtual Variant GetAsVariant() const = 0;
};

class IKorrinDataSet {
public:
    virtual ~IKorrinDataSet() = default;
    virtual int GetFieldCount() const = 0;
    virtual IKorrinField &GetFields(int AIndex) = 0;
};
