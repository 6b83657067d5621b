// SPDX-License-Identifier: GPL-3.0-or-later
// TDLDataLink, the link from a master data source to a query whose parameters
// the master's fields supply: the query is reopened whenever the master opens or
// moves to another row.
#pragma once

#include "dataset/DataSet.h"

// Owned by the detail dataset; main thread.
class TDLDataLink : public TDetailDataLink {
public:
    explicit TDLDataLink(TDataSet *ADataSet) : FDataSet(ADataSet) {}

    TDataSet *GetDetailDataSet() const override { return FDataSet; }

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void RecordChanged(TField *AField) override;

private:
    // Reopens the open detail while the master is open (and not setting a key).
    void RefreshDetail();

    TDataSet *FDataSet;
};
