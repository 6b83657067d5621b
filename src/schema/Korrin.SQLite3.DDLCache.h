// SPDX-License-Identifier: GPL-3.0-or-later
// The CREATE statements of every schema of a connection, read straight from the
// schema tables, and what changed between two readings: which tables and views
// were added, modified (their text, an index or a trigger changed) or deleted.
// The schema model rebuilds only those. Names are raw, as SQLite stores them;
// keys fold ASCII letters, as SQLite looks names up.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUtf8StringView>

#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TDatabaseDDL;

// One row of a schema table. Owned by its TDatabaseDDL; the index and trigger
// lists point at items of the same snapshot.
class TDDLItem {
public:
    QString DatabaseName; // "main", "temp" or the attach name, as the connection lists it
    QString Name;         // raw
    QString ItemType;     // "table", "view", "index" or "trigger", as stored
    // ItemType, told once.
    enum class TKind : quint8 { Other, Table, View, Index, Trigger };
    TKind Kind = TKind::Other;
    QString TableName; // raw tbl_name
    QString SQL;       // "" for automatic indexes
    bool IsVirtual = false;
    QString ModuleName;      // raw
    QString ModuleArguments; // one argument a line, trimmed
    // Why a CREATE VIRTUAL TABLE text could not be read; the model reports it.
    QString ParseError;
    bool IsFtsShadow = false;
    bool IsRtreeShadow = false;
    bool IsShadow = false;
    bool IsSystem = false;
    QList<TDDLItem *> Indexes;
    QList<TDDLItem *> Triggers;
    // A trigger whose table or view was not found anywhere (a temp trigger on a
    // table of a database since detached).
    bool Orphan = false;
    TDatabaseDDL *Owner = nullptr;
    // The row in its schema table (0 for the synthetic row of the schema table).
    qint64 RowId = 0;
    // Position in the reading that holds it, across schemas.
    int Order = 0;
    // The reading that holds it: an item whose row did not change moves on to
    // the next reading as it is, so a refresh allocates only for what changed.
    quint64 Reading = 0;
    // Moved on from the reading before, unchanged.
    bool MovedOn = false;
    // TDatabaseDDL::ItemKey of its type and name, made once.
    QString TypedKey;
    // Indexes and triggers: the table or view they were attached to.
    TDDLItem *Parent = nullptr;
    // A moved-on table or view keeps its index and trigger lists unless one of
    // them came, went or changed: then they are made again (ListsRebuilt) and
    // those of the reading before kept for the refresh to compare and forget.
    bool ListsRebuilt = false;
    QList<TDDLItem *> PreviousIndexes;
    QList<TDDLItem *> PreviousTriggers;
    // A moved-on table or view: its shadow flag in the reading before.
    bool PreviousIsShadow = false;

    static TKind KindOf(QStringView AItemType);
    bool IsTable() const { return Kind == TKind::Table; }
    bool IsView() const { return Kind == TKind::View; }
    // Tables and views: "schema.name", each part quoted where needed;
    // indexes and triggers: the name quoted where needed.
    QString FullName() const;
    // As FullName, without the schema for tables and views of "main".
    QString ShortName() const;
    // The key of the Added, Modified and Deleted sets: folded schema and name.
    QString Key() const;
    // The same key for a raw schema ("" is main) and name.
    static QString KeyOf(const QString &ASchema, const QString &AName);
    // Same text, schema, shadow flag, and equal indexes and triggers in order.
    bool Equals(const TDDLItem &AOther) const;
};

// The items of one schema, keyed by type and folded name.
class TDatabaseDDL {
public:
    explicit TDatabaseDDL(const QString &ADatabaseName) : DatabaseName(ADatabaseName) {}
    const QString DatabaseName;

    TDDLItem *Add(std::unique_ptr<TDDLItem> AItem);
    void Reserve(qsizetype ACount);
    // By type and name; tables and views through a hash, the rest by a walk.
    TDDLItem *Find(const QString &AItemType, const QString &AName) const;
    // In reading order (the schema table's rowid order). A slot is empty once
    // its item moved on to a later reading.
    const std::vector<std::unique_ptr<TDDLItem>> &Items() const { return FItems; }
    // Hands over the item of that row when the row reads the same (type, name,
    // table name and text, UTF-8 as SQLite stores them); null otherwise. Rows
    // are asked for in rowid order, as a reading meets them.
    std::unique_ptr<TDDLItem> TakeUnchanged(qint64 ARowId, QUtf8StringView AType, QUtf8StringView AName,
                                            QUtf8StringView ATableName, QUtf8StringView ASQL);

    static QString ItemKey(const QString &AItemType, const QString &AName);

    // A reading that follows APrevious takes over its name index: the items that
    // move on keep their entries. Settling then takes out the entries of the
    // items left behind (changed or gone) and gives APrevious an index of those.
    void TakeNameIndex(TDatabaseDDL &APrevious);
    void SettleNameIndex(TDatabaseDDL &APrevious);
    // The item of APrevious, not moved on, of AItem's type and name (tables and views).
    TDDLItem *Before(const TDDLItem &AItem, const TDatabaseDDL &APrevious) const;

    // The names and texts of the schema's virtual tables: while they stay the
    // same, so do its shadow tables.
    QString VirtualTablesSignature;

private:
    std::vector<std::unique_ptr<TDDLItem>> FItems;
    // Tables and views only: a refresh never looks up an index or trigger by name.
    QHash<QString, TDDLItem *> FByKey;
    size_t FTakeCursor = 0;
};

// One reading of the whole connection, schema by schema in the connection's order.
class TDDLSnapshot {
public:
    const std::vector<std::unique_ptr<TDatabaseDDL>> &Schemas() const { return FSchemas; }
    TDatabaseDDL *Schema(const QString &ADatabaseName) const;
    int TotalObjectCount() const { return FTotalObjectCount; }
    void Clear();
    // Reads every schema. Items of APrevious whose rows did not change move over
    // (APrevious keeps the rest); a virtual table whose text did not change keeps
    // its facts, so it is not parsed again.
    void Read(TDLSQLiteDatabase *ADatabase, TDDLSnapshot *APrevious);
    quint64 Reading() const { return FReading; }

private:
    void ReadSchema(TDLSQLiteDatabase &ADatabase, const QString &ASchema, TDDLSnapshot *APrevious);
    void Resolve(const TDDLSnapshot *APrevious);
    // The table or view a trigger of ASchema belongs to, or nil.
    TDDLItem *TriggerOwner(TDatabaseDDL &ASchema, const TDDLItem &ATrigger) const;
    void MarkShadows(TDLSQLiteDatabase &ADatabase, const TDDLSnapshot *APrevious);
    void Append(TDatabaseDDL &ASchema, std::unique_ptr<TDDLItem> AItem);

    std::vector<std::unique_ptr<TDatabaseDDL>> FSchemas;
    QHash<QString, TDatabaseDDL *> FByName;
    int FTotalObjectCount = 0;
    quint64 FReading = 0;
};

// Two snapshots, the previous and the current, and the tables and views that
// differ between them. Items of Added and Modified belong to the current
// snapshot, those of Deleted to the previous one, which the next refresh frees:
// the sets are read between two refreshes. Main thread.
class TDDLCache {
public:
    using TItemSet = QHash<QString, TDDLItem *>;

    void Clear();
    // Reads a new snapshot; an unassigned or closed connection reads as empty.
    void Refresh(TDLSQLiteDatabase *ADatabase);

    const TItemSet &Added() const { return FAdded; }
    const TItemSet &Modified() const { return FModified; }
    const TItemSet &Deleted() const { return FDeleted; }
    // Added, Modified and Deleted in the current reading order (Deleted: the previous one's).
    QList<TDDLItem *> AddedInOrder() const;
    QList<TDDLItem *> ModifiedInOrder() const;
    QList<TDDLItem *> DeletedInOrder() const;

    const TDDLSnapshot &Current() const { return *FCurrent; }
    // By name as SQL text ("t", "aux.t", "[my table]"): unquoted, "main" for no schema.
    TDDLItem *GetTableDDL(const QString &AFullName) const;
    TDDLItem *GetViewDDL(const QString &AFullName) const;
    // The names of one schema (as SQL text, "" is main) quoted where needed, in reading order.
    void GetTableNames(const QString &ADatabaseName, QStringList &AList, bool AIncludeSystemTables,
                       bool AIncludeShadowTables) const;
    void GetViewNames(const QString &ADatabaseName, QStringList &AList) const;
    void GetVirtualTableNames(const QString &ADatabaseName, QStringList &AList) const;

private:
    TDDLItem *Find(const QString &AItemType, const QString &AFullName) const;
    template <class P> void AppendNames(const QString &ADatabaseName, QStringList &AList, P APredicate) const;

    std::unique_ptr<TDDLSnapshot> FOld = std::make_unique<TDDLSnapshot>();
    std::unique_ptr<TDDLSnapshot> FCurrent = std::make_unique<TDDLSnapshot>();
    TItemSet FAdded;
    TItemSet FModified;
    TItemSet FDeleted;
};
