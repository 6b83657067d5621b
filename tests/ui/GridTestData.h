// SPDX-License-Identifier: GPL-3.0-or-later
// Datasets behind the grid's tests: an in-memory dataset that marks some values
// as stored in the wrong storage class and counts the rows read by number, and
// a dataset over a windowed store whose rows are made as the window asks for
// them, standing for a large query result.
#pragma once

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "dataset/DataSetFields.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <cstdint>

// Id, Name and Data; a Name beginning "~" counts as stored in the wrong storage class.
class TGridMemDataSet : public TDLMemDataSet {
public:
    TGridMemDataSet()
    {
        Id = AddField<TLargeintField>(*this, QStringLiteral("Id"));
        Name = AddField<TDLWideStringField>(*this, QStringLiteral("Name"), 4000);
        Data = AddField<TDLBlobField>(*this, QStringLiteral("Data"));
    }
    ~TGridMemDataSet() override { CloseInDestructor(); }

    void AppendRow(std::int64_t AId, const QString &AName, bool ANullName = false)
    {
        Append();
        Id->SetAsLargeInt(AId);
        if (!ANullName) {
            Name->SetAsString(AName);
        }
        Post();
    }

    void Fill(int ACount)
    {
        Open();
        TDisabledControlsScope controls(*this);
        for (int i = 0; i < ACount; ++i) {
            AppendRow(i + 1, QStringLiteral("name %1").arg(i + 1));
        }
        First();
    }

    bool SuspiciousValueAsText(TField *AField, QString &AText) override
    {
        if (AField == Name && !Name->IsNull() && Name->AsString().startsWith(u'~')) {
            AText = Name->AsString().mid(1);
            return true;
        }
        return false;
    }

    TDLRecData *RowRecData(int ARow) override
    {
        MinRowRead = std::min(MinRowRead, ARow);
        MaxRowRead = std::max(MaxRowRead, ARow);
        return TDLMemDataSet::RowRecData(ARow);
    }

    void ResetReadRange()
    {
        MinRowRead = INT_MAX;
        MaxRowRead = -1;
    }

    TLargeintField *Id;
    TDLWideStringField *Name;
    TDLBlobField *Data;
    int MinRowRead = INT_MAX;
    int MaxRowRead = -1;
};

// ARows rows over a windowed store: row n (0-based) has Id n + 1. Counts the rows
// the store loaded.
class TWindowedDataSet : public TDLMemDataSet {
public:
    explicit TWindowedDataSet(int ARows) : FRows(ARows)
    {
        Id = AddField<TLargeintField>(*this, QStringLiteral("Id"));
        Name = AddField<TDLWideStringField>(*this, QStringLiteral("Name"), 40);
    }
    ~TWindowedDataSet() override { CloseInDestructor(); }

    int StoreRecordCount() override { return FRows; }
    bool ValidRecordCount() override { return true; }

    std::int64_t RowsLoaded = 0;
    std::int64_t LargestLoad = 0;
    TLargeintField *Id;
    TDLWideStringField *Name;

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override
    {
        auto store = std::make_unique<TDLBufferedReadOnlyData>(this);
        store->OnLoadRecords = [this](TDLBufferedData *AStore, std::int64_t ALimit, std::int64_t AOffset) {
            const std::int64_t end = std::min<std::int64_t>(AOffset + ALimit, FRows);
            LargestLoad = std::max(LargestLoad, end - AOffset);
            for (std::int64_t i = AOffset; i < end; ++i) {
                auto row = AStore->CreateRecData(&TDLRecData::Create);
                row->SetRawData(Id, Int64ToBytes(i + 1));
                row->SetHasData(Id, true);
                row->SetAsString(Name, QStringLiteral("row %1").arg(i + 1));
                row->SetHasData(Name, true);
                AStore->Append(std::move(row));
                ++RowsLoaded;
            }
        };
        return store;
    }

private:
    int FRows;
};
