// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/JsonDataSetInsert.h"

#include "sqlite/JsonDataSetDocument.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"

void InsertJsonDataSetRows(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AColumns,
                           const std::vector<int> &ACells, const TJsonDataSetRows &ARows)
{
    ADatabase.CheckConnected();
    if (AColumns.isEmpty() || qsizetype(ACells.size()) != AColumns.size()) {
        throw ECustomException(QStringLiteral("Could not insert empty record"));
    }
    if (ARows.RowCount() == 0) {
        return;
    }
    QStringList columns;
    QStringList marks;
    for (const QString &name : AColumns) {
        columns.append(QuoteIdentifierAlways(name));
        marks.append(QStringLiteral("?"));
    }
    const QString sql =
        QStringLiteral("insert into %1(%2) values(%3)")
            .arg(QuoteObjectName(ATableName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    TSQLite3Driver &driver = *ADatabase.SQLite3Driver();
    // As any writing statement does: other statements of the connection let go first.
    ADatabase.ResetHandles();
    ADatabase.BeginHold();
    struct THold {
        TDLSQLiteDatabase &Database;
        ~THold() { Database.EndHold(); }
    } hold{ADatabase};
    if (ADatabase.BeforeExecute) {
        ADatabase.BeforeExecute(&ADatabase, SQLiteStatementFacts::ShownSQL(sql));
    }
    TStatementGuard stmt(&driver);
    ADatabase.PrepareChecked(sql, stmt.Ref());
    const int count = int(ACells.size());
    for (std::int64_t row = 0; row < ARows.RowCount(); ++row) {
        for (int i = 0; i < count; ++i) {
            const TJsonDataSetRows::TCell &cell = ARows.Cell(row, ACells[size_t(i)]);
            int result = SQLITE_OK;
            switch (cell.Kind) {
            case TJsonDataSetRows::TKind::Null:
                result = driver.sqlite3_bind_null(stmt.Get(), i + 1);
                break;
            case TJsonDataSetRows::TKind::Integer:
                result = driver.sqlite3_bind_int64(stmt.Get(), i + 1, cell.Value);
                break;
            case TJsonDataSetRows::TKind::Real:
                result = driver.sqlite3_bind_double(stmt.Get(), i + 1, ARows.Real(cell));
                break;
            case TJsonDataSetRows::TKind::Text:
                // The rows outlive the statement: their bytes need no copy.
                result = driver.sqlite3_bind_text(stmt.Get(), i + 1, ARows.Bytes(cell), int(cell.Size), SQLITE_STATIC);
                break;
            case TJsonDataSetRows::TKind::Blob:
                // Never a null pointer, which the library would bind as NULL: an empty BLOB stays one.
                result = driver.sqlite3_bind_blob(stmt.Get(), i + 1, cell.Size == 0 ? "" : ARows.Bytes(cell),
                                                  int(cell.Size), SQLITE_STATIC);
                break;
            }
            ADatabase.CheckResult(result, sql);
        }
        const int result = ADatabase.Step(stmt.Get());
        if (result != SQLITE_DONE && result != SQLITE_ROW) {
            ADatabase.RaiseError(result, sql, nullptr);
        }
        driver.sqlite3_reset(stmt.Get());
    }
    if (ADatabase.AfterExecute) {
        ADatabase.AfterExecute(&ADatabase, SQLiteStatementFacts::ShownSQL(sql));
    }
}
