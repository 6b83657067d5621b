// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/CheckQueries.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>

namespace {

bool IsBlankTail(const QByteArray &AText, qsizetype AFrom)
{
    for (qsizetype i = AFrom; i < AText.size(); ++i) {
        const char c = AText[i];
        if (c != ' ' && c != ';' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

namespace CheckQueries {

void ForEachRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TRowReader &ARow, QStringList *AColumns)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    TStatementGuard stmt(driver);
    ADatabase.PrepareChecked(ASQL, stmt.Ref());
    if (!stmt.Get()) {
        return;
    }
    // What the library took as the statement; anything after it but blanks is a tail.
    if (driver->sqlite3_sql) {
        const char *taken = driver->sqlite3_sql(stmt.Get());
        const QByteArray whole = ASQL.toUtf8();
        const qsizetype takenSize = taken ? qsizetype(qstrlen(taken)) : 0;
        const qsizetype start = whole.indexOf(QByteArray(taken, takenSize));
        if (start < 0 || !IsBlankTail(whole, start + takenSize)) {
            throw ECustomException(QStringLiteral("The check's query holds more than one statement: ") + ASQL);
        }
    }
    if (ADatabase.StatementWrites(stmt.Get(), ASQL)) {
        throw ECustomException(QStringLiteral("The check's query would change the database: ") + ASQL);
    }
    const int columns = driver->sqlite3_column_count(stmt.Get());
    if (AColumns) {
        AColumns->clear();
        for (int i = 0; i < columns; ++i) {
            AColumns->append(QString::fromUtf8(driver->sqlite3_column_name(stmt.Get(), i)));
        }
    }
    QStringList values;
    while (ADatabase.CheckResult(ADatabase.Step(stmt.Get()), ASQL) == SQLITE_ROW) {
        values.clear();
        for (int i = 0; i < columns; ++i) {
            values.append(SQLiteStatement::ColumnText(driver, stmt.Get(), i));
        }
        if (!ARow(values)) {
            return;
        }
    }
}

QList<QStringList> Rows(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    QList<QStringList> rows;
    ForEachRow(ADatabase, ASQL, [&rows](const QStringList &AValues) {
        rows.append(AValues);
        return true;
    });
    return rows;
}

QStringList FirstColumn(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    QStringList values;
    ForEachRow(ADatabase, ASQL, [&values](const QStringList &AValues) {
        values.append(AValues.value(0));
        return true;
    });
    return values;
}

} // namespace CheckQueries
