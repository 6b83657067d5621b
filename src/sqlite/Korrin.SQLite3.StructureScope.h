// SPDX-License-Identifier: GPL-3.0-or-later
// The scope under which a connection answers questions about the schema from
// its catalog while the schema versions hold (see the connection's answers
// about the schema), and what a connection's open scopes hold.
#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class TDLSQLiteDatabase;
class TSQLiteSQLHandle;
struct sqlite3_stmt;

namespace SQLiteDatabase {

class TStructureScope {
public:
    explicit TStructureScope(TDLSQLiteDatabase *ADatabase);
    ~TStructureScope();
    TStructureScope(const TStructureScope &) = delete;
    TStructureScope &operator=(const TStructureScope &) = delete;

private:
    QPointer<TDLSQLiteDatabase> FDatabase;
};

// What the open scopes of a connection hold.
struct TStructureState {
    // Open structure scopes; whether the outermost found the schema versions
    // readable; the statement that holds the main database's read meanwhile.
    int Depth = 0;
    bool Checked = false;
    sqlite3_stmt *Hold = nullptr;
    std::unique_ptr<TSQLiteSQLHandle> Describing;
    // While the hold lasts and it covers every schema (main, which it reads, and
    // temp, which no one else writes): the schema versions the scope read, and
    // the data versions once read; other connections' commits stay out of sight.
    QString HeldSchemaVersions;
    QString HeldDataVersion;
};

} // namespace SQLiteDatabase
