// SPDX-License-Identifier: GPL-3.0-or-later
// How the checkers read a database: one prepared statement at a time, whose
// rows are handed over as text while the statement is on them, so a caller
// that keeps only the first few never holds the rest in memory. The SQL is
// built from names and expressions read from the file, so a statement that
// leaves text after itself or would write is refused, never run. On the
// connection's thread.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class TDLSQLiteDatabase;

namespace CheckQueries {

// Answers false to stop reading.
using TRowReader = std::function<bool(const QStringList &AValues)>;

// Steps ASQL, handing each row's values (NULL as "") to ARow; AColumns, when
// given, gets the result's column names first. Raises the connection's error,
// or a refusal for a statement with a tail or one that writes.
void ForEachRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TRowReader &ARow,
                QStringList *AColumns = nullptr);
// Every row of ASQL.
QList<QStringList> Rows(TDLSQLiteDatabase &ADatabase, const QString &ASQL);
// The first column of every row.
QStringList FirstColumn(TDLSQLiteDatabase &ADatabase, const QString &ASQL);

} // namespace CheckQueries
