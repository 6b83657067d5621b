// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/StoredMemDataSet.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"

// Gives an in-memory dataset rows of the SQLite record class, and reads and writes the active
// row's values directly in that record.
TDLStoredMemDataSet::TDLStoredMemDataSet(QObject *AOwner) : TDLMemDataSet(AOwner) {}

TDLStoredMemDataSet::~TDLStoredMemDataSet()
{
    // Closed here because virtual calls made from the base destructor no longer reach this class's
    // overrides.
    CloseInDestructor();
}

TDLRecDataClass TDLStoredMemDataSet::GetRecDataClass() const
{
    return &TDLSQLiteRecData::Create;
}

bool TDLStoredMemDataSet::StoredValue(TField *AField, Variant &AValue)
{
    const auto *row = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    AValue = row ? row->GetActualValue(AField) : Variant::Null();
    return row != nullptr;
}

bool TDLStoredMemDataSet::SetStoredValue(TField *AField, const Variant &AValue)
{
    auto *row = dynamic_cast<TDLSQLiteRecData *>(GetActiveRecData());
    // Without an active row of the SQLite record class nothing is written.
    if (!row) {
        return false;
    }
    CheckEditState();
    row->StoreValue(AField, AValue);
    DataEvent(TDataEvent::deFieldChange, AField);
    return true;
}
