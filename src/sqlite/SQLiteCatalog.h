// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's catalog state and the rules that keep it true: what the
// connection learned about its open database (the list of attached databases, the
// CREATE texts it read, whether the library lists tables with their kinds) and
// about the loaded library (its capabilities), and which statements make it
// stale. The connection's catalog queries read and refill it; the schema
// subsystem keeps its own model. Also the small text rules of catalog SQL: schema
// tables, literals, system names and the shadow-table suffixes.
#pragma once

#include "sqlite/Korrin.SQLite3.Capabilities.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <any>
#include <cstdint>
#include <optional>

class IRecordSet;
struct TStatementFacts;

// What one connection knows between statements. The database list is cleared
// when the connection closes and refilled when a rule says it is stale; the
// CREATE texts, the answers and the table-list answer are forgotten at every
// open; the capabilities hold until another library is loaded. Owned by its
// connection; used on the connection's thread.
class TSQLiteCatalog {
public:
    // --- the database list, in the order of "pragma database_list"
    // One "name=file" line per database.
    QStringList Databases() const;
    const QStringList &DatabaseNames() const { return FNames; }
    // The files, at the index of their names ("" for in-memory and temp databases).
    const QStringList &DatabaseFiles() const { return FFiles; }
    // Takes the list from the rows of "pragma database_list".
    void SetDatabases(const IRecordSet &ARows);
    void Clear();
    // "" (which means main) or a name of the list, compared as identifiers.
    bool IsAttachedSchema(const QString &ASchema) const;

    // --- CREATE texts by schema and object name, empty texts included
    std::optional<QString> FindDDL(const QString &ASchema, const QString &AName) const;
    void StoreDDL(const QString &ASchema, const QString &AName, const QString &ADDL);

    // --- answers read from the schema (whether a name is a table, a table's key,
    // a query's columns), each under a key its asker makes, and the schema versions
    // they were read under. The connection hands them out only after checking
    // that the versions still hold (TDLSQLiteDatabase::TStructureScope).
    const std::any *FindAnswer(const QString &AKey) const;
    void StoreAnswer(const QString &AKey, std::any AValue);
    const QString &AnswersSignature() const { return FAnswersSignature; }
    // Another signature: the answers and CREATE texts read under the old one are forgotten.
    void SetAnswersSignature(const QString &AValue);

    // The schema may have changed: the CREATE texts and the answers go.
    void ForgetSchema();

    // --- whether the library has the table_list pragma: -1 not yet known, 0 no, 1 yes
    int SupportsTableList() const { return FSupportsTableList; }
    void SetSupportsTableList(int AValue) { FSupportsTableList = AValue; }

    // --- the capabilities of the library loaded at AGeneration
    bool CapabilitiesKnown(uint32_t AGeneration) const
    {
        return FCapabilitiesKnown && FCapabilitiesGeneration == AGeneration;
    }
    TSQLiteLibraryCapabilities Capabilities() const { return FCapabilities; }
    // A probe that could not finish leaves the set unknown (AKnown false).
    void SetCapabilities(TSQLiteLibraryCapabilities AValue, uint32_t AGeneration, bool AKnown);

    // A new open: nothing learned about the database opened before holds.
    void Opened();

private:
    QStringList FNames;
    QStringList FFiles;
    QHash<QString, QString> FDDL;
    QHash<QString, std::any> FAnswers;
    QString FAnswersSignature;
    int FSupportsTableList = -1;
    TSQLiteLibraryCapabilities FCapabilities;
    uint32_t FCapabilitiesGeneration = 0;
    bool FCapabilitiesKnown = false;
};

namespace SQLiteCatalog {

// Whether a statement that ran may have changed the database list (ATTACH,
// DETACH, creating or dropping tables and views, and a trigger, which may be the
// first object of the temp database).
bool ChangesDatabaseList(const TStatementFacts &AFacts);
// Whether a statement that ran may have changed a CREATE text the catalog read:
// schema statements, ATTACH and DETACH (a name may now stand for another file),
// ROLLBACK (it undoes them), anything not recognised, and data changes while the
// schema table is writable.
bool ChangesSchema(const TStatementFacts &AFacts, bool ASchemaWritable);

// The schema table of a raw schema name: sqlite_temp_master for temp, sqlite_master
// for "", else the quoted schema and sqlite_master.
QString SchemaTable(const QString &ASchema);
// A raw catalog name quoted only where needed, with its raw schema in front unless
// that is empty.
QString ObjectNameIfNeeded(const QString &ASchema, const QString &AName);
// Whether a raw object name begins with "sqlite_" in any letter case.
bool IsSystemName(const QString &AName);

// A table that may be the shadow table of a virtual table: its owner's raw name
// and the modules the owner must use for that. Without table_list, the names alone
// tell: fts_docs_content belongs to fts_docs when that is an FTS table.
struct TShadowOwner {
    QString Name;
    QStringList Modules;
};
std::optional<TShadowOwner> FtsShadowOwner(const QString &AName);
std::optional<TShadowOwner> RtreeShadowOwner(const QString &AName);

} // namespace SQLiteCatalog
