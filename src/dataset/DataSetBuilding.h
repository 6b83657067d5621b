// SPDX-License-Identifier: GPL-3.0-or-later
// Filling a dataset from outside rows: fields made at run time from a type, and
// one new row at a time that is never left half filled.
#pragma once

#include "dataset/DataSet.h"

class QString;

// A field of AType (ASize when above 0) named AName, added to ADataSet's fields.
// "Field '%1' is of an unknown type" when the dataset has no class for AType.
TField *CreateDataSetField(TDataSet *ADataSet, const QString &AName, TFieldType AType, int ASize);

// The row appended or inserted for the block: cancelled unless it was posted, so
// a row that fails part way is never left for the next move to post half filled.
class TNewRowScope : public TDataSetExitScope {
public:
    enum class TPlace { Append, Insert };

    TNewRowScope(TDataSet &ADataSet, TPlace APlace) : FDataSet(ADataSet)
    {
        if (APlace == TPlace::Append) {
            FDataSet.Append();
        } else {
            FDataSet.Insert();
        }
    }
    ~TNewRowScope() noexcept(false)
    {
        Restore([this] {
            if (DataSetStates::IsEditMode(FDataSet.State())) {
                FDataSet.Cancel();
            }
        });
    }
    void Post() { FDataSet.Post(); }

private:
    TDataSet &FDataSet;
};
