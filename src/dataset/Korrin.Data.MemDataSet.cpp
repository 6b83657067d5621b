// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.MemDataSet.h"

#include "dataset/Fields.h"

// A dataset over an in-memory row store, which CreateRecordStore supplies; InternalInitFieldDefs
// derives missing field definitions through CreateDataSet.
TDLMemDataSet::TDLMemDataSet(QObject *AOwner) : TDLDataSet(AOwner) {}

TDLMemDataSet::~TDLMemDataSet()
{
    // Closed here because this class's overrides no longer apply once the base destructor runs.
    CloseInDestructor();
}

void TDLMemDataSet::CreateDataSet()
{
    InitFieldDefsFromFields();
}

void TDLMemDataSet::InternalInitFieldDefs()
{
    if (FieldDefs().Count() == 0) {
        CreateDataSet();
    }
}

std::unique_ptr<TDLDataSetData> TDLMemDataSet::CreateRecordStore()
{
    return std::make_unique<TDLMemDataSetData>(this);
}

void TDLMemDataSet::InternalRefresh()
{
    CheckActive();
}
