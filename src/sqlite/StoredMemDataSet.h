// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory dataset whose rows keep each value as SQLite would store it: the
// storage class beside the bytes, so a value that does not fit its field's type
// stays what it is, and reads through the field convert as they do for rows of
// a table. The grid's paste reads clipboard rows into one and writes their stored
// values into the target table.
#pragma once

#include "dataset/Korrin.Data.MemDataSet.h"

// Owned by its creator; used on one thread.
class TDLStoredMemDataSet : public TDLMemDataSet {
    Q_OBJECT

public:
    Q_INVOKABLE explicit TDLStoredMemDataSet(QObject *AOwner = nullptr);
    ~TDLStoredMemDataSet() override;

    bool StoredValue(TField *AField, Variant &AValue) override;
    bool SetStoredValue(TField *AField, const Variant &AValue) override;

protected:
    TDLRecDataClass GetRecDataClass() const override;
};
