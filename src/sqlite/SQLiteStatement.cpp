// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteStatement.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

TStatementGuard::~TStatementGuard()
{
    if (FStmt) {
        FDriver->sqlite3_finalize(FStmt);
    }
}

QString SQLiteStatement::ColumnText(TSQLite3Driver *ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    const auto *text = static_cast<const char16_t *>(ADriver->sqlite3_column_text16(AStmt, AColumn));
    if (!text) {
        return QString();
    }
    return QString::fromUtf16(text, ADriver->sqlite3_column_bytes16(AStmt, AColumn) / 2);
}
