// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/ConnectionChecks.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"

#include <algorithm>
#include <vector>

namespace {

// The connections in a quiet scope on this thread, once per scope: a connection
// runs its statements on the thread it belongs to, where its callbacks come.
std::vector<const TDLSQLiteDatabase *> &QuietConnections()
{
    // One list per thread, so no lock is needed. Nested scopes on the same connection each add an
    // entry, and the connection stays quiet until the last of them is gone.
    thread_local std::vector<const TDLSQLiteDatabase *> connections;
    return connections;
}

} // namespace

TQuietStatements::TQuietStatements(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
{
    QuietConnections().push_back(&FDatabase);
}

TQuietStatements::~TQuietStatements()
{
    // Takes out only the newest entry of this connection, so an outer scope on it keeps its own. A
    // reverse iterator's base() points one past its element, hence the std::next: with A, B, A the
    // search stops at index 2, and that is the entry erased.
    std::vector<const TDLSQLiteDatabase *> &connections = QuietConnections();
    const auto last = std::find(connections.rbegin(), connections.rend(), &FDatabase);
    Q_ASSERT_X(last != connections.rend(), "TQuietStatements", "a quiet scope ended on another thread");
    if (last != connections.rend()) {
        connections.erase(std::next(last).base());
    }
}

bool TFileChangeGate::Due(const TDLSQLiteDatabase &ADatabase)
{
    const auto *watched = dynamic_cast<const TDLSQLiteDatabaseExt *>(&ADatabase);
    // A connection other than the one last read is due at once, and such a check is not counted.
    if (!watched || !watched->WatchesFiles() || &ADatabase != FDatabase) {
        return true;
    }
    ++FChecks;
    // With no change seen, checks 1 to 19 after a Read answer false and the 20th true. The answer
    // then stays true until Read resets the count, so the caller must call Read after reading the
    // versions.
    return watched->FileChanges() != FSeen || FChecks >= FallbackChecks;
}

void TFileChangeGate::Read(const TDLSQLiteDatabase &ADatabase)
{
    const auto *watched = dynamic_cast<const TDLSQLiteDatabaseExt *>(&ADatabase);
    FDatabase = &ADatabase;
    FSeen = watched ? watched->FileChanges() : 0;
    FChecks = 0;
}

namespace ConnectionChecks {

bool Quiet(const TDLSQLiteDatabase *ADatabase)
{
    const std::vector<const TDLSQLiteDatabase *> &connections = QuietConnections();
    return !connections.empty() && std::find(connections.cbegin(), connections.cend(), ADatabase) != connections.cend();
}

} // namespace ConnectionChecks
