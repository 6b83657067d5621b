// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/JsonDataSetInsert.h"

#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/TableRowsInsert.h"

#include "system/Korrin.System.Exceptions.h"

// Writes parsed cells to SQLite by running one prepared INSERT again for each row. ACells maps
// parameters to cells, and each cell's kind picks the bind call, so a column can hold different
// storage classes from row to row. The caller must keep ARows and the document it points into
// alive and unchanged throughout, and each index in ACells must be below ARows.ColumnCount().
void InsertJsonDataSetRows(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AColumns,
                           const std::vector<int> &ACells, const TJsonDataSetRows &ARows)
{
    ADatabase.CheckConnected();
    if (AColumns.isEmpty() || qsizetype(ACells.size()) != AColumns.size()) {
        throw ECustomException(QStringLiteral("Could not insert empty record"));
    }
    // With no rows, returns before any INSERT is set up.
    if (ARows.RowCount() == 0) {
        return;
    }
    TTableRowsInsert insert(ADatabase, ATableName, AColumns);
    TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    sqlite3_stmt *stmt = insert.Statement();
    const QString &sql = insert.SQL();
    const int count = int(ACells.size());
    for (std::int64_t row = 0; row < ARows.RowCount(); ++row) {
        for (int i = 0; i < count; ++i) {
            // Parameters count from 1, cells from 0: with ACells {2, 0}, parameter 1 takes cell 2
            // and parameter 2 takes cell 0.
            const TJsonDataSetRows::TCell &cell = ARows.Cell(row, ACells[size_t(i)]);
            int result = SQLITE_OK;
            switch (cell.Kind) {
            case TJsonDataSetRows::TKind::Null:
                // Bound explicitly because sqlite3_reset keeps bindings: a skipped parameter could
                // repeat the previous row's value.
                result = driver.sqlite3_bind_null(stmt, i + 1);
                break;
            case TJsonDataSetRows::TKind::Integer:
                result = driver.sqlite3_bind_int64(stmt, i + 1, cell.Value);
                break;
            case TJsonDataSetRows::TKind::Real:
                // Value holds a Real's bits, so binding it directly would store 1.0 as
                // 4607182418800017408.
                result = driver.sqlite3_bind_double(stmt, i + 1, ARows.Real(cell));
                break;
            case TJsonDataSetRows::TKind::Text:
                // The rows outlive the statement: their bytes need no copy.
                result = driver.sqlite3_bind_text(stmt, i + 1, ARows.Bytes(cell), int(cell.Size), SQLITE_STATIC);
                break;
            case TJsonDataSetRows::TKind::Blob:
                // Never a null pointer, which the library would bind as NULL: an empty BLOB stays one.
                result = driver.sqlite3_bind_blob(stmt, i + 1, cell.Size == 0 ? "" : ARows.Bytes(cell), int(cell.Size),
                                                  SQLITE_STATIC);
                break;
            }
            ADatabase.CheckResult(result, sql);
        }
        insert.InsertRow();
    }
    // Reached only after the last row; an exception in the loop skips it.
    insert.Finish();
}
