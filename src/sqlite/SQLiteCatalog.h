// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's catalog state and the rules that keep it true: what the
// connection learned about the schemas of its open database (today the list of
// attached databases) and which statements make it stale. The connection's
// catalog queries read and refill it; the schema subsystem keeps its own model.
#pragma once

#include <QString>
#include <QStringList>

class IRecordSet;
struct TStatementFacts;

// What one connection knows about its schemas between statements. Cleared when
// the connection closes, refilled from the library when a rule says it is stale.
// Owned by its connection; used on the connection's thread.
class TSQLiteCatalog {
public:
    // One "name=file" line per database, in the order of "pragma database_list".
    const QStringList &Databases() const { return FDatabases; }
    // Takes the list from the rows of "pragma database_list".
    void SetDatabases(const IRecordSet &ARows);
    void Clear() { FDatabases.clear(); }

private:
    QStringList FDatabases;
};

namespace SQLiteCatalog {
// Whether a statement that ran may have changed the database list (ATTACH,
// DETACH, and creating or dropping tables and views).
bool ChangesDatabaseList(const TStatementFacts &AFacts);
} // namespace SQLiteCatalog
