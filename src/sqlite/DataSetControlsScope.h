// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps a dataset's controls (its grids) still while rows are walked or rebuilt:
// the exporters, the text importer and the field rebuild use it.
#pragma once

#include "dataset/DataSet.h"

// Disables the dataset's controls for its life; enabled again on every way out.
class TDataSetControlsScope {
public:
    explicit TDataSetControlsScope(TDataSet &ADataSet) : FDataSet(ADataSet) { FDataSet.DisableControls(); }
    ~TDataSetControlsScope() { FDataSet.EnableControls(); }
    TDataSetControlsScope(const TDataSetControlsScope &) = delete;
    TDataSetControlsScope &operator=(const TDataSetControlsScope &) = delete;

private:
    TDataSet &FDataSet;
};
