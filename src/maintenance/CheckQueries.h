// SPDX-License-Identifier: GPL-3.0-or-later
// How the checkers read a database: one prepared statement at a time, whose
// rows are handed over as text while the statement is on them, so a caller
// that keeps only the first few never holds the rest in memory. The SQL is
// built from names and expressions read from the file, so a statement that
// leaves text after itself or would write is refused, never run. On the
// connection's thread. Also how a failure is told apart: damage, or
// something the check's connection lacks.
#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class TDLSQLiteDatabase;
struct sqlite3_stmt;

// Why an item was not checked. None is damage: a sound database can give each.
enum class TUncheckedReason {
    urNone,
    // More rows than one pass of the check reads.
    urTooLarge,
    // The schema names a function, collation or module the check's connection does not have.
    urMissingRoutine,
    // The engine will not read it the way a comparison needs.
    urNotComparable,
    // Reading it failed for a reason that is no damage (a lock, say).
    urUnreadable
};

namespace CheckQueries {

// Answers false to stop reading.
using TRowReader = std::function<bool(const QStringList &AValues)>;
// The same, for a caller that reads the values itself while the statement is on the row.
using TStatementReader = std::function<bool(sqlite3_stmt *AStatement)>;

// Steps ASQL, handing each row's values (NULL as "") to ARow; AColumns, when
// given, gets the result's column names first. Raises the connection's error,
// or a refusal for a statement with a tail or one that writes.
void ForEachRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TRowReader &ARow,
                QStringList *AColumns = nullptr);
// The same, the row handed over as the statement itself.
void ForEachStatementRow(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const TStatementReader &ARow,
                         QStringList *AColumns = nullptr);
// Every row of ASQL.
QList<QStringList> Rows(TDLSQLiteDatabase &ADatabase, const QString &ASQL);
// The first column of every row.
QStringList FirstColumn(TDLSQLiteDatabase &ADatabase, const QString &ASQL);

// What an error message says is missing ("function half", "collation
// sequence mycoll", "module geo"), or empty when it names nothing missing.
QString MissingRoutine(const QString &AMessage);
// Whether AError is the library saying the file is damaged.
bool IsDamage(const std::exception &AError);
// A failure's reason, for one that is no damage.
TUncheckedReason UncheckedReasonOf(const QString &AMessage);
// The words the check's status uses for a reason ("cannot be compared").
QString UncheckedReasonText(TUncheckedReason AReason);

} // namespace CheckQueries
