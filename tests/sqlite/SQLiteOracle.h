// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh SQLite database file, opened through the loaded driver, that tests ask
// what SQLite itself makes of quoted names, declared types, dates and literals.
#pragma once

#include "support/TempFolder.h"

#include <QString>
#include <QStringList>

class TSQLite3Driver;
struct sqlite3;

// Whether SQLite's error message refuses the form of a statement (a syntax
// error, or a rule of its grammar it checks right after reading a clause), as
// opposed to a missing table, column or function.
bool IsSyntaxRefusal(const QString &AMessage);

class SQLiteOracle {
public:
    explicit SQLiteOracle(TSQLite3Driver &ADriver);
    ~SQLiteOracle();
    SQLiteOracle(const SQLiteOracle &) = delete;
    SQLiteOracle &operator=(const SQLiteOracle &) = delete;

    // Runs ASql; SQLite's error text, or an empty text on success.
    QString Exec(const QString &ASql);
    // Every row of ASql, its columns as text (NULL as "<null>") joined by "|";
    // a failing statement gives one row "error: " and SQLite's message.
    QStringList Rows(const QString &ASql);
    // The first column of the first row, or "<none>".
    QString Value(const QString &ASql);

private:
    TSQLite3Driver &FDriver;
    TempFolder FFolder;
    sqlite3 *FDb = nullptr;
};
