// SPDX-License-Identifier: GPL-3.0-or-later
// Persistent fields made in code, as the program's tools make them, for the
// tests of every subsystem that builds a dataset by hand.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/Fields.h"

#include <memory>

// A field of class T named AName (of ASize when given), joined to ADataSet's
// fields (which own it).
template <typename T> T *AddField(TDataSet &ADataSet, const QString &AName, int ASize = 0)
{
    auto field = std::make_unique<T>();
    field->SetFieldName(AName);
    if (ASize > 0) {
        field->SetSize(ASize);
    }
    return ADataSet.Fields().Add(std::move(field));
}
