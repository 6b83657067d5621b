// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide SQLite keyword list (which names must be quoted, which words
// the filter builder offers) and the reserved words the grammar refuses as bare
// names. The driver replaces the keyword list with the loaded library's own.
#pragma once

#include <QString>
#include <QStringList>

// Puts the built-in 147 keywords back.
void ResetSQLiteKeywords();
// Replaces the keyword list with AKeywords (the loaded library's list).
void SetSQLiteKeywords(const QStringList &AKeywords);
// The keyword list as it stands, sorted ignoring case.
QStringList SQLiteKeywords();
// Case-insensitive look-ups; safe from any thread.
bool IsSQLiteKeyword(const QString &AWord);
bool IsReservedWord(const QString &AWord);

// The forms of the grammar that not every SQLite takes. The driver asks the
// loaded library about each; with none loaded the newest grammar stands,
// without the build option for ORDER BY and LIMIT on UPDATE and DELETE.
struct TSQLiteDialect {
    bool DigitSeparators = true;    // 1_000
    bool AggregateOrderBy = true;   // group_concat(a ORDER BY b)
    bool RaiseExpression = true;    // RAISE(ABORT, 'a' || 'b')
    bool TriggerAliases = true;     // UPDATE t AS x inside a trigger
    bool TempTriggerSchemas = true; // DELETE FROM main.t inside a temporary trigger
    bool AlterConstraints = true;   // ALTER TABLE t ADD CONSTRAINT, DROP CONSTRAINT, ALTER COLUMN
    bool JoinWordFunctions = true;  // left(a, 1): a join word as a function name
    bool UpdateDeleteLimit = false; // ORDER BY and LIMIT on UPDATE and DELETE

    bool operator==(const TSQLiteDialect &) const = default;
};

// Puts the dialect of no loaded library back.
void ResetSQLiteDialect();
void SetSQLiteDialect(const TSQLiteDialect &ADialect);
// The dialect as it stands; safe from any thread.
TSQLiteDialect SQLiteDialect();
