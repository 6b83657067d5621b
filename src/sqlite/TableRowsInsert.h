// SPDX-License-Identifier: GPL-3.0-or-later
// Many rows written into one table through one prepared INSERT, the caller binding
// each row's values: the grid's paste into a plain table, from a JSON dataset
// document or from rows read out of pasted text. The caller holds the savepoint.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TDataSet;
class TDLSQLiteDatabase;
class TField;
class TStatementGuard;
struct sqlite3_stmt;

// Lives for the rows of one paste. The connection's other statements let go
// first, as before any writing statement, and its hold lasts as long as this
// does; its statement events see the INSERT once, before the first row and
// after Finish.
class TTableRowsInsert {
public:
    // Prepares the INSERT of AColumns (column names, quoted here) into ATableName.
    TTableRowsInsert(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AColumns);
    ~TTableRowsInsert();
    TTableRowsInsert(const TTableRowsInsert &) = delete;
    TTableRowsInsert &operator=(const TTableRowsInsert &) = delete;

    TDLSQLiteDatabase &Database() const { return FDatabase; }
    sqlite3_stmt *Statement() const;
    const QString &SQL() const { return FSQL; }
    int Columns() const { return FColumns; }
    // Writes the row bound into the statement; the first row that fails raises
    // SQLite's error, the rows before it left for the caller's savepoint to undo.
    void InsertRow();
    // After the last row.
    void Finish();

private:
    TDLSQLiteDatabase &FDatabase;
    QString FSQL;
    int FColumns = 0;
    std::unique_ptr<TStatementGuard> FStatement;
};

// The rows of ARows from its first to its last into the insert, field AFields[i]
// into column i, each as the dataset stores it (what a row of it posted into the
// table would bind).
void InsertDataSetRows(TTableRowsInsert &AInsert, TDataSet &ARows, const std::vector<TField *> &AFields);
