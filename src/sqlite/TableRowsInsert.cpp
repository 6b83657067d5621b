// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/TableRowsInsert.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "dataset/DataParams.h"
#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Exceptions.h"

// Writes many rows through one INSERT that the constructor prepares. For each row the caller binds
// values to Statement() and then calls InsertRow, which steps and resets it; InsertDataSetRows
// does this for a whole dataset. The connection's hold runs from constructor to destructor, while
// Finish has to be called separately to raise AfterExecute.
TTableRowsInsert::TTableRowsInsert(TDLSQLiteDatabase &ADatabase, const QString &ATableName, const QStringList &AColumns)
    : FDatabase(ADatabase), FColumns(int(AColumns.size()))
{
    FDatabase.CheckConnected();
    if (AColumns.isEmpty()) {
        throw ECustomException(QStringLiteral("Could not insert empty record"));
    }
    QStringList columns;
    QStringList marks;
    for (const QString &name : AColumns) {
        columns.append(QuoteIdentifierAlways(name));
        marks.append(QStringLiteral("?"));
    }
    // Columns a and b give values(?, ?), so parameter n belongs to the nth name of AColumns.
    FSQL = QStringLiteral("insert into %1(%2) values(%3)")
               .arg(QuoteObjectName(ATableName), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // As any writing statement does: other statements of the connection let go first.
    FDatabase.ResetHandles();
    FDatabase.BeginHold();
    try {
        if (FDatabase.BeforeExecute) {
            FDatabase.BeforeExecute(&FDatabase, SQLiteStatementFacts::ShownSQL(FSQL));
        }
        FStatement = std::make_unique<TStatementGuard>(FDatabase.SQLite3Driver());
        FDatabase.PrepareChecked(FSQL, FStatement->Ref());
    } catch (...) {
        // A constructor that throws gets no destructor call, so the hold is given back here, after
        // the statement as in the destructor.
        FStatement.reset();
        FDatabase.EndHold();
        throw;
    }
}

TTableRowsInsert::~TTableRowsInsert()
{
    FStatement.reset();
    FDatabase.EndHold();
}

sqlite3_stmt *TTableRowsInsert::Statement() const
{
    return FStatement->Get();
}

void TTableRowsInsert::InsertRow()
{
    const int result = FDatabase.Step(FStatement->Get());
    if (result != SQLITE_DONE && result != SQLITE_ROW) {
        FDatabase.RaiseError(result, FSQL, nullptr);
    }
    // SQLite refuses new bindings on a stepped statement until it is reset, so the next row
    // depends on this.
    FDatabase.SQLite3Driver()->sqlite3_reset(FStatement->Get());
}

void TTableRowsInsert::Finish()
{
    if (FDatabase.AfterExecute) {
        FDatabase.AfterExecute(&FDatabase, SQLiteStatementFacts::ShownSQL(FSQL));
    }
}

void InsertDataSetRows(TTableRowsInsert &AInsert, TDataSet &ARows, const std::vector<TField *> &AFields)
{
    TParams params;
    // One parameter for each field, created once and overwritten by every row.
    for (size_t i = 0; i < AFields.size(); ++i) {
        params.Add();
    }
    ARows.First();
    while (!ARows.Eof()) {
        for (size_t i = 0; i < AFields.size(); ++i) {
            FieldToParam(AFields[i], params.Items(int(i)));
        }
        AInsert.Database().BindParamsToStatement(AInsert.Statement(), params, AInsert.SQL());
        AInsert.InsertRow();
        ARows.Next();
    }
}
