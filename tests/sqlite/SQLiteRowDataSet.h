// SPDX-License-Identifier: GPL-3.0-or-later
// An SQL dataset in miniature for the tests of SQLite row buffers and row
// statements: rows in memory as SQLite row buffers, fields that read and write
// them as the SQL dataset's do, the stored values as parameters, and a key and
// field information the test sets.
#pragma once

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/Korrin.Data.MemDataSet.h"

class TSQLiteRowDataSet : public TDLMemDataSet, public ISQLiteRowDataSet {
public:
    void SetKeys(const QString &AKeyFields, const QString &AOriginKeyFields)
    {
        SetKeyFieldNames(AKeyFields);
        SetOriginKeyFieldNames(AOriginKeyFields);
    }
    TDLSQLiteRecData *Row() { return dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData()); }

    const TFieldInfoRecs &FieldInfoRecs() const override { return Infos; }
    const TTableInfoRecs &TableInfoRecs() const override { return Tables; }
    bool InsertNulls() const override { return Nulls; }
    void NoteEndReached() override { EndReached = true; }
    void NoteAborted() override { Aborted = true; }

    bool GetFieldData(TField *AField, TValueBuffer &ABuffer) override
    {
        TDLRecData *row = GetActiveRecData();
        return row && row->GetField(AField, ABuffer);
    }
    void SetFieldData(TField *AField, const TValueBuffer *ABuffer) override
    {
        CheckEditState();
        if (TDLRecData *row = GetActiveRecData()) {
            row->SetField(AField, ABuffer);
        }
        DataEvent(TDataEvent::deFieldChange, AField);
    }
    bool StoredValue(TField *AField, Variant &AValue) override
    {
        TDLSQLiteRecData *row = Row();
        if (row) {
            AValue = row->GetActualValue(AField);
        }
        return row != nullptr;
    }
    bool StoredOldValue(TField *AField, Variant &AValue) override
    {
        const bool stored = State() != TDataSetState::dsInsert && CurRec() >= 0 && CurRec() < UnfilteredCount();
        auto *row = stored ? dynamic_cast<TDLSQLiteRecData *>(RecordStore()->GetItems(CurRec())) : nullptr;
        if (row) {
            AValue = row->GetActualValue(AField);
        }
        return row != nullptr;
    }
    bool RequestFullData(TField *AField) override
    {
        if (!HasFullData(AField) && Database && State() == TDataSetState::dsBrowse) {
            Database->LoadField(this, AField);
        }
        return HasFullData(AField);
    }

    TDLSQLiteDatabase *Database = nullptr;
    TFieldInfoRecs Infos;
    TTableInfoRecs Tables;
    bool Nulls = false;
    bool EndReached = false;
    bool Aborted = false;

protected:
    TDLRecDataClass GetRecDataClass() const override { return TDLSQLiteDatabase::RecDataClass(); }
};
