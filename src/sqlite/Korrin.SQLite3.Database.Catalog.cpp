// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's catalog: the small queries whose rows code reads, and the
// database list the connection keeps in its catalog state.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

namespace {

constexpr int RowResult = SQLITE_ROW;

} // namespace

QString TDLSQLiteDatabase::QuerySingleValue(const QString &ASQL)
{
    if (!FDB) {
        return QString();
    }
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return QString();
    }
    const int result = CheckResult(Step(stmt.Get()), ASQL);
    return result == RowResult ? SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), 0) : QString();
}

void TDLSQLiteDatabase::QueryValueList(const QString &ASQL, QStringList &AStrings, int AColumnIndex)
{
    CheckConnected();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return;
    }
    while (CheckResult(Step(stmt.Get()), ASQL) == RowResult) {
        AStrings.append(SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), AColumnIndex));
    }
}

IRecordSetPtr TDLSQLiteDatabase::GetRecordSet(const QString &ASQL)
{
    CheckConnected();
    IRecordSetPtr records = CreateRecordSet();
    TStatementGuard stmt(FSQLite3Driver);
    PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return records;
    }
    const int columns = FSQLite3Driver->sqlite3_column_count(stmt.Get());
    for (int i = 0; i < columns; ++i) {
        records->AddField(
            QString::fromUtf16(static_cast<const char16_t *>(FSQLite3Driver->sqlite3_column_name16(stmt.Get(), i))));
    }
    while (CheckResult(Step(stmt.Get()), ASQL) == RowResult) {
        records->Append();
        const int row = records->GetRecordCount() - 1;
        for (int i = 0; i < columns; ++i) {
            records->SetValue(row, i, SQLiteStatement::ColumnText(FSQLite3Driver, stmt.Get(), i));
        }
    }
    return records;
}

void TDLSQLiteDatabase::RefreshDatabaseList()
{
    FCatalog.Clear();
    if (FDB) {
        FCatalog.SetDatabases(*GetRecordSet(QStringLiteral("pragma database_list")));
    }
}
