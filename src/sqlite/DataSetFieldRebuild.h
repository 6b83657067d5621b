// SPDX-License-Identifier: GPL-3.0-or-later
// Rebuilds the persistent fields of a dataset over SQLite so that the grid shows
// a chosen set of columns in a chosen order, optionally behind the read-only
// record-number column, with display formats from the declared scale and display
// texts of the stored values. The table and query views call it at every (re)open.
#pragma once

#include <QString>
#include <QStringList>

class TDataSet;
class TDLDataSet;
class TField;

// What a dataset over SQLite shows for a field: the display text of its stored
// value. The SQL datasets implement it; fields of other datasets show their own text.
class ISQLiteDisplayValues {
public:
    virtual ~ISQLiteDisplayValues() = default;
    virtual QString GetActualDisplayValue(TField *AField) = 0;
};

// The record-number column: a calculated, read-only large integer field labelled "RecNo".
TField *CreateRecNoField(TDataSet *ADataSet);

// Closes the dataset, rebuilds its fields and opens it again at the first row.
// AColumns (nullptr for none) lists the columns to show in order; a list naming a
// column that no longer exists is ignored whole. AExtraNames (";"-separated) are
// created too, hidden unless listed. Errors before the opening reach the caller;
// a failing open falls back to the default fields.
void CreateDataSetFields(TDLDataSet *ADataSet, const QStringList *AColumns, const QString &AExtraNames,
                         bool AShowRecNo);
