// SPDX-License-Identifier: GPL-3.0-or-later
// Grid helpers shared by the main window's commands and the data and SQL tabs:
// whether a cell editor has the focus (automatic reloads wait while the user
// types), the selected rows and columns, and setting the selected cells to one
// value. Main thread.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/Variant.h"

#include <QList>
#include <QStringList>

#include <functional>

class QWidget;
class TDLSQLiteDatabase;
class TKorrinDBGridDX;

// True while the focus is in a text editor opened on a grid's cell; false for
// text editors outside grids (the SQL editor, the DDL text).
bool IsGridEditorActive();
// The grid whose cell editor has the focus; nullptr when none has.
TKorrinDBGridDX *GridOfActiveEditor();
// The text typed into the cell editor that has the focus goes into its row, left
// unposted, and the editor closes, when the grid's dataset passes AOf: a pending
// edit that the questions before closing cover.
void HoldActiveEditorValue(const std::function<bool(TDataSet *)> &AOf);
// The selected rows' bookmarks in row order; the current row when none is
// selected; empty without a grid view or an open dataset.
QList<TBookmark> GetSelectedBookmarks(QWidget *AGrid);
// Appends the field names of the selected columns in column order; when none is
// selected, the grid's selected field.
void GetSelectedColumnNames(QWidget *AGrid, QStringList &ANames);
// Sets every selected cell (the selected columns of the selected rows) to AValue
// inside the savepoint "tessaly_set_cells". On a failure nothing stays changed
// (inside a user's transaction, the changes back to the savepoint are undone and
// the transaction stays open), the dataset is read again and the error goes on.
void SetSelectedCellsValue(QWidget *AGrid, TDLSQLiteDatabase *ADatabase, const Variant &AValue);
