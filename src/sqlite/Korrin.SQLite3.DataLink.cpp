// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.DataLink.h"

void TDLDataLink::ActiveChanged()
{
    if (FDataSet->Active()) {
        RefreshDetail();
    }
}

void TDLDataLink::CheckBrowseMode()
{
    if (FDataSet->Active()) {
        FDataSet->CheckBrowseMode();
    }
}

void TDLDataLink::RecordChanged(TField *AField)
{
    // A field edited on the master row is not a new row: only whole-row changes reopen.
    if (!AField && FDataSet->Active()) {
        RefreshDetail();
    }
}

void TDLDataLink::RefreshDetail()
{
    TDisabledControlsScope controls(*FDataSet);
    TDataSet *master = DataSet();
    if (master && master->Active() && master->State() != TDataSetState::dsSetKey) {
        FDataSet->Close();
        FDataSet->Open();
    }
}
