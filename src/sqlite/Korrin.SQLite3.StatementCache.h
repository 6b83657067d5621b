// SPDX-License-Identifier: GPL-3.0-or-later
// Prepared statements of one connection kept for the next run of the same text:
// a loop's parameterised statement is prepared once, not once a row.
#pragma once

#include <QHash>
#include <QString>

#include <list>

class TSQLite3Driver;
struct sqlite3_stmt;

// Owned by its connection and used on the connection's thread alone. A statement
// is in the cache only while nobody runs it: Take hands it out and forgets it, so
// the same statement never runs twice at once (a nested run of the same text
// prepares one of its own). The least recently kept goes first when the cache is
// full. The library prepares a kept statement again itself when the schema has
// changed since; the connection clears the cache before it closes.
class TSQLiteStatementCache {
public:
    static constexpr int DefaultCapacity = 16;

    explicit TSQLiteStatementCache(int ACapacity = DefaultCapacity) : FCapacity(ACapacity) {}
    ~TSQLiteStatementCache() { Clear(); }
    TSQLiteStatementCache(const TSQLiteStatementCache &) = delete;
    TSQLiteStatementCache &operator=(const TSQLiteStatementCache &) = delete;

    // The kept statement of ASQL, now the caller's; nullptr when none is kept.
    sqlite3_stmt *Take(const QString &ASQL);
    // Keeps AStmt, ASQL's statement, reset and with every parameter NULL as after
    // its prepare; finalizes it instead when it cannot be reset or ASQL already
    // has one kept.
    void Keep(TSQLite3Driver &ADriver, const QString &ASQL, sqlite3_stmt *AStmt);
    // Finalizes every kept statement.
    void Clear();
    int Count() const { return int(FEntries.size()); }

private:
    struct TEntry {
        QString SQL;
        sqlite3_stmt *Statement = nullptr;
        TSQLite3Driver *Driver = nullptr;
    };
    // Most recently kept first.
    std::list<TEntry> FEntries;
    QHash<QString, std::list<TEntry>::iterator> FIndex;
    int FCapacity;
};
