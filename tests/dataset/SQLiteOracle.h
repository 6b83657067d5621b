// SPDX-License-Identifier: GPL-3.0-or-later
// A real SQLite connection for value and naming tests: the bundled library,
// loaded directly, a fresh database file in a temporary folder. Tests ask it
// what SQLite itself makes of quoted names, declared types and literals.
#pragma once

#include "support/TempFolder.h"

#include <QString>
#include <QStringList>

struct sqlite3;

class SQLiteOracle {
public:
    SQLiteOracle();
    ~SQLiteOracle();
    SQLiteOracle(const SQLiteOracle &) = delete;
    SQLiteOracle &operator=(const SQLiteOracle &) = delete;

    // Runs ASql; the error text of SQLite, or an empty text on success.
    QString Exec(const QString &ASql);
    // Every row of ASql, its columns as text (NULL as "<null>"), joined by "|".
    QStringList Rows(const QString &ASql);

private:
    TempFolder FFolder;
    sqlite3 *FDb = nullptr;
};
