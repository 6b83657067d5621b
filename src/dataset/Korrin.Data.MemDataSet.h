// SPDX-License-Identifier: GPL-3.0-or-later
// TDLMemDataSet, a dataset whose rows live only in memory: the text importer
// and the grid's paste fill one, and the SQL log, the database check and other
// tools show their own rows through one. Its bookmarks are numbers that stay
// with a row for its whole life, through inserts, deletes and sorting.
#pragma once

#include "dataset/Korrin.Data.DataSet.h"

// Owned by its creator; used on one thread. The caller creates the fields, then
// opens it (CreateDataSet only fixes the field definitions); closing discards
// every row.
class TDLMemDataSet : public TDLDataSet {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDLMemDataSet(QObject *AOwner = nullptr);
    ~TDLMemDataSet() override;

    // One field definition per field, in field order; does not open the dataset.
    Q_INVOKABLE void CreateDataSet();
    bool Sortable() override { return true; }

protected:
    // Builds the definitions from the fields only when there are none yet.
    void InternalInitFieldDefs() override;
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;
    // The rows are already current: a refresh keeps them (reopening would discard them).
    void InternalRefresh() override;
};
