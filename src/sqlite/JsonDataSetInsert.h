// SPDX-License-Identifier: GPL-3.0-or-later
// The rows of a JSON dataset document written into a table in one go: one
// prepared INSERT on the connection, each value bound in its storage class, for
// the grid's paste into a plain table. The caller holds the savepoint.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TDLSQLiteDatabase;
class TJsonDataSetRows;

// Inserts every row of ARows into ATableName through one INSERT of AColumns
// (column names, quoted here), binding cell ACells[i] of each row into column i
// as it is stored: nothing is converted, so SQLite applies the column's affinity
// (a STRICT table refuses what it cannot hold). The connection's statement
// events see the INSERT once. The first row that fails raises SQLite's error;
// the rows before it are left for the caller's savepoint to undo.
void InsertJsonDataSetRows(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AColumns,
                           const std::vector<int> &ACells, const TJsonDataSetRows &ARows);
