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
