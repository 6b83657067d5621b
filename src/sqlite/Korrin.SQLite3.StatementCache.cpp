// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.StatementCache.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

sqlite3_stmt *TSQLiteStatementCache::Take(const QString &ASQL)
{
    const auto found = FIndex.constFind(ASQL);
    if (found == FIndex.constEnd()) {
        return nullptr;
    }
    const std::list<TEntry>::iterator entry = *found;
    sqlite3_stmt *stmt = entry->Statement;
    FIndex.erase(found);
    FEntries.erase(entry);
    return stmt;
}

void TSQLiteStatementCache::Keep(TSQLite3Driver &ADriver, const QString &ASQL, sqlite3_stmt *AStmt)
{
    if (!AStmt) {
        return;
    }
    // A failed step leaves its error to the reset: such a statement is not kept.
    bool keep = FCapacity > 0 && !FIndex.contains(ASQL) && ADriver.sqlite3_reset(AStmt) == SQLITE_OK;
    // Bindings outlive a reset; a value bound without a copy may not outlive its owner.
    const int count = keep ? ADriver.sqlite3_bind_parameter_count(AStmt) : 0;
    for (int i = 1; keep && i <= count; ++i) {
        keep = ADriver.sqlite3_bind_null(AStmt, i) == SQLITE_OK;
    }
    if (!keep) {
        ADriver.sqlite3_finalize(AStmt);
        return;
    }
    FEntries.push_front(TEntry{ASQL, AStmt, &ADriver});
    FIndex.insert(ASQL, FEntries.begin());
    if (int(FEntries.size()) > FCapacity) {
        const TEntry &oldest = FEntries.back();
        FIndex.remove(oldest.SQL);
        oldest.Driver->sqlite3_finalize(oldest.Statement);
        FEntries.pop_back();
    }
}

void TSQLiteStatementCache::Clear()
{
    for (const TEntry &entry : FEntries) {
        entry.Driver->sqlite3_finalize(entry.Statement);
    }
    FEntries.clear();
    FIndex.clear();
}
