// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model of an open database read and refreshed through the DDL
// cache, object by object: what the cache reports deleted, modified or added
// is freed, read again or created, and placed into the split and per-schema
// lists.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/NamePool.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.UI.Progress.h"
#include "system/UpdateScope.h"

#include <algorithm>
#include <exception>

namespace {

void Progress(const QString &AMessage, int AValue = 0, int ATotal = 0)
{
    if (const auto progress = GetProgress()) {
        progress->DoProgress(AMessage, AValue, ATotal);
    }
}

// A custom exception hands over its own message; the text of other exceptions is read as UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// The schema is one half of the key by which RefreshList finds an object's cache item, and
// PlaceInSchemaLists uses it to pick the attached database. Objects of other kinds give an empty
// string.
QString SchemaOf(const QObject *AObject)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
        return table->SchemaName();
    }
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
        return view->SchemaName();
    }
    if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
        return virtualTable->SchemaName();
    }
    return {};
}

// The lists' order: by name, whatever the schema.
bool LessByName(const QObject *A, const QObject *B)
{
    // The comparison must be strict: two objects that compare equal give false in both directions,
    // as an ordering needs.
    return BaseMetadata::CompareMetadataItems(A, B) < 0;
}

// Up to this many changes are placed into the lists kept from the refresh before.
constexpr qsizetype PlacedChanges = 64;

// ForgetObjects takes freed objects out of exactly these lists. A further list of objects in
// TAttachedDatabase has to be added here too, or it would keep pointers to objects that are gone.
QList<TKorrinObjectListBase *> SchemaLists(TAttachedDatabase &ADatabase)
{
    return {&ADatabase.GetTables(), &ADatabase.GetUserTables(),    &ADatabase.GetSystemTables(),
            &ADatabase.GetViews(),  &ADatabase.GetVirtualTables(), &ADatabase.GetShadowTables()};
}

// Records one object's failure and goes on.
template <class F> void Recorded(QStringList &AErrors, F &&AStep)
{
    // Only exceptions derived from std::exception are turned into messages; anything else thrown
    // leaves the refresh.
    try {
        AStep();
    } catch (const std::exception &error) {
        AErrors.append(MessageOf(error));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Reading and refreshing

void TDLSQLiteMetadata::Clear()
{
    if (!AliasName().isEmpty() || Tables().Count() > 0 || Views().Count() > 0) {
        TLogging::Log(QStringLiteral("metadata cleared %1: %2 tables, %3 views")
                          .arg(AliasName())
                          .arg(Tables().Count())
                          .arg(Views().Count()));
    }
    Progress(QStringLiteral("Deleting metadata objects"));
    // These lists point at objects held by the main lists, so they are emptied before the base
    // class clears those.
    FShadowTables->Clear();
    FAttachedDatabases->Clear();
    TBaseMetadata::Clear();
    FVirtualTables->Clear();
    FDDLCache->Clear();
    // Both maps are keyed by object address. An entry left behind could be taken for that of a new
    // object made at the same address.
    FViewTables.clear();
    FForeignParents.clear();
    FSchemaVersion.clear();
    FDataVersion.clear();
    FTotalChanges = -1;
    FModified = false;
    FDDL.clear();
    // With the text empty and not stale, DDL() returns an empty script until a refresh finds
    // changes.
    FDDLStale = false;
    // The names only this model held go with it.
    NamePool::Prune();
}

// The cache first works out what was added, modified and deleted. Only if there is something does
// the model follow: the objects first, then the references between them. Without changes the
// lists, the references and the script stay as they are.
void TDLSQLiteMetadata::Refresh()
{
    Progress(QStringLiteral("Refreshing metadata..."));
    DoBeforeRefresh();
    try {
        Progress(QStringLiteral("Reading metadata..."));
        RecordVersions();
        try {
            FDDLCache->Refresh(FDatabase);
        } catch (...) {
            // The cache forgot both readings: the next refresh reads everything anew.
            Clear();
            throw;
        }
        const qsizetype added = FDDLCache->Added().size();
        const qsizetype modified = FDDLCache->Modified().size();
        const qsizetype deleted = FDDLCache->Deleted().size();
        FModified = added + modified + deleted > 0;
        TLogging::Log(QStringLiteral("metadata refresh %1: %2 added, %3 modified, %4 deleted")
                          .arg(AliasName())
                          .arg(added)
                          .arg(modified)
                          .arg(deleted));
        if (FModified) {
            Progress(QStringLiteral("Refreshing schema..."));
            // Marked before the objects are touched, so that the script is built anew even when
            // the schema refresh fails halfway.
            FDDLStale = true;
            std::exception_ptr failure;
            try {
                RefreshSchema();
            } catch (...) {
                // The exception is held back until the references are rebuilt and is then thrown
                // on to the caller.
                failure = std::current_exception();
            }
            // References are rebuilt even after errors, so none names an object the refresh deleted.
            Progress(QStringLiteral("Refreshing references..."));
            RefreshReferences();
            if (failure) {
                std::rethrow_exception(failure);
            }
        }
    } catch (...) {
        // DoAfterRefresh has to follow DoBeforeRefresh on the failing path as well as on the
        // normal one below.
        DoAfterRefresh();
        throw;
    }
    DoAfterRefresh();
}

void TDLSQLiteMetadata::RefreshObjects(QStringList &AErrors)
{
    // A few changes are placed into the lists kept from the last refresh; many,
    // or a schema that came or went, build the lists again.
    const qsizetype changes = FDDLCache->Added().size() + FDDLCache->Modified().size() + FDDLCache->Deleted().size();
    // Both conditions must hold: 64 changes are placed and 65 are not, and a first reading is not
    // placed either, since no attached databases are listed yet.
    FPlacing = changes <= PlacedChanges && SchemasListed();
    FPlaced.clear();
    if (!FPlacing) {
        // The per-schema lists point at objects this refresh may free.
        FAttachedDatabases->Clear();
    }
    try {
        // FPlacing and FPlaced must be set up before this call: RefreshList appends to the one,
        // and SplitTables chooses its way by the other.
        TBaseMetadata::RefreshObjects(AErrors);
        // Virtual tables have to be up to date before the per-schema lists are made, because both
        // ways below take them in.
        RefreshVirtualTables(AErrors);
        if (FPlacing) {
            PlaceInSchemaLists();
        } else {
            ReadAttachedDatabases();
        }
    } catch (...) {
        // What was left unplaced would stay out of the kept lists: build them again.
        const bool placing = std::exchange(FPlacing, false);
        // The pointers are dropped on failure too, so that none is carried into the next refresh,
        // by which time its object may be gone.
        FPlaced.clear();
        if (placing) {
            // FPlacing is already false here, so SplitTables builds its lists in full and does not
            // place single objects. When nothing was being placed, the per-schema lists were
            // emptied at the start and stay empty.
            SplitTables();
            ReadAttachedDatabases();
        }
        throw;
    }
    FPlacing = false;
    FPlaced.clear();
}

// Tells whether the listed databases are still the cache's schemas, in the same order and
// spelling; only then can the per-schema lists be kept.
bool TDLSQLiteMetadata::SchemasListed() const
{
    const auto &schemas = FDDLCache->Current().Schemas();
    // Equal counts keep the index into the schemas in range below. They do not settle the matter:
    // after a is detached and c attached, "main, a, b" becomes "main, b, c", which differs at the
    // second place.
    if (FAttachedDatabases->Count() == 0 || qsizetype(schemas.size()) != FAttachedDatabases->Count()) {
        return false;
    }
    for (int i = 0; i < FAttachedDatabases->Count(); ++i) {
        if (FAttachedDatabases->Items(i)->DatabaseName != schemas[size_t(i)]->DatabaseName) {
            return false;
        }
    }
    return true;
}

// Takes the objects out of everything that points at them, except the list RefreshList is working
// on. It runs while they still exist; RefreshList removes them from their own list afterwards.
void TDLSQLiteMetadata::ForgetObjects(const QSet<const QObject *> &AObjects)
{
    if (AObjects.isEmpty()) {
        return;
    }
    const auto purge = [&](const TMetadataBaseItem *AItem) {
        TKorrinObjectList<TCloneableItem> &references = AItem->References();
        // Going backwards, a deletion moves only entries that were already looked at.
        for (int i = references.Count() - 1; i >= 0; --i) {
            if (AObjects.contains(references.Items(i))) {
                references.Delete(i);
            }
        }
    };
    for (const TBaseTableInfo *table : Tables()) {
        purge(table);
    }
    for (const TBaseViewInfo *view : Views()) {
        purge(view);
    }
    for (const TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        purge(table);
    }
    for (const QObject *object : AObjects) {
        // By pointer through the base lists: the object may be a view.
        auto *item = const_cast<QObject *>(object);
        // The kind of the object is not asked: each list is simply told to let go of it.
        static_cast<TKorrinObjectListBase &>(*FShadowTables).Remove(item);
        static_cast<TKorrinObjectListBase &>(UserTables()).Remove(item);
        static_cast<TKorrinObjectListBase &>(SystemTables()).Remove(item);
        // These maps are keyed by address, which a later object may be given again; it must not
        // inherit the old entry.
        FViewTables.remove(object);
        FForeignParents.remove(object);
        // Kept per-schema lists (a refresh placing its changes) let go of it too.
        for (TAttachedDatabase *database : *FAttachedDatabases) {
            for (TKorrinObjectListBase *list : SchemaLists(*database)) {
                list->Remove(item);
            }
        }
    }
}

// The same steps serve tables, views and virtual tables: find what was deleted, read again what
// was modified, add what is new, and bring the additions into order. AIsKind picks the cache items
// of this kind, while ARead and AAdd are the member functions that do the work.
template <class TList, class TObject, class TRead, class TAdd, class TIsKind>
void TDLSQLiteMetadata::RefreshList(TList &AList, QStringList &AErrors, const QString &AUpdating,
                                    const QString &AAdding, TIsKind AIsKind, TRead ARead, TAdd AAdd)
{
    bool changed = false;
    // With additions only, no listed object is affected and the walk over the whole list is saved.
    if (!FDDLCache->Deleted().isEmpty() || !FDDLCache->Modified().isEmpty()) {
        QSet<const QObject *> doomed;
        // Deleted objects are only gathered during the walk, so its indexes stay valid and the
        // references to all of them can be purged in one pass.
        for (int i = AList.Count() - 1; i >= 0; --i) {
            auto *object = static_cast<TObject *>(AList.Items(i));
            Progress(AUpdating, AList.Count() - i, AList.Count());
            const QString key = TDDLItem::KeyOf(SchemaOf(object), object->Name());
            const TDDLItem *gone = FDDLCache->Deleted().value(key);
            // The key holds just schema and name, so the item found may be of another kind and its
            // kind has to be checked as well.
            if (gone && AIsKind(*gone)) {
                doomed.insert(object);
                continue;
            }
            const TDDLItem *modified = FDDLCache->Modified().value(key);
            if (modified && AIsKind(*modified)) {
                // The object is read again in place, so pointers to it in other lists and
                // references stay valid. A failure is recorded and the object stays in the list.
                Recorded(AErrors, [&] { (this->*ARead)(*object, *modified); });
                // Noted even when the reading failed, because a table may have moved between user,
                // system and shadow.
                FPlaced.append(object);
            }
        }
        // Must come before the removal below, after which the pointers may no longer be used.
        ForgetObjects(doomed);
        for (const QObject *object : std::as_const(doomed)) {
            AList.Remove(static_cast<TObject *>(const_cast<QObject *>(object)));
            changed = true;
        }
    }
    const QList<TDDLItem *> added = FDDLCache->AddedInOrder();
    // The list is in order; what is added goes to its place.
    const int kept = AList.Count();
    int count = 0;
    for (const TDDLItem *item : added) {
        if (!AIsKind(*item)) {
            continue;
        }
        Progress(AAdding, ++count, int(added.size()));
        Recorded(AErrors, [&] { (this->*AAdd)(*item); });
        changed = true;
    }
    // What was really added is found by position: with 10 objects kept and three items of which
    // one failed before joining the list, positions 10 and 11 are noted.
    for (int i = kept; i < AList.Count(); ++i) {
        FPlaced.append(AList.Items(i));
    }
    // Only the tail behind the kept objects is put in its place, 2 of 12 in that case and none
    // after deletions alone. Modified objects need no move, since they were matched by name and
    // keep it.
    if (changed) {
        AList.PlaceLast(AList.Count() - kept, LessByName);
    }
}

void TDLSQLiteMetadata::RefreshTables(QStringList &AErrors)
{
    RefreshList<TKorrinObjectList<TBaseTableInfo>, TSQLiteTableInfo>(
        Tables(), AErrors, QStringLiteral("Updating modified tables"), QStringLiteral("Adding new tables"),
        [](const TDDLItem &AItem) { return AItem.IsTable() && !AItem.IsVirtual; }, &TDLSQLiteMetadata::ReadTable,
        &TDLSQLiteMetadata::AddTable);
    // Runs after all tables are in, because a child may have been added before the parent whose
    // primary key it needs.
    CompleteParentKeys();
}

void TDLSQLiteMetadata::RefreshViews(QStringList &AErrors)
{
    RefreshList<TKorrinObjectList<TBaseViewInfo>, TSQLiteViewInfo>(
        Views(), AErrors, QStringLiteral("Updating modified views"), QStringLiteral("Adding new views"),
        [](const TDDLItem &AItem) { return AItem.IsView(); }, &TDLSQLiteMetadata::ReadView,
        &TDLSQLiteMetadata::AddView);
}

// A virtual table is also a table to the cache, so both flags are tested; RefreshTables leaves out
// exactly these items.
void TDLSQLiteMetadata::RefreshVirtualTables(QStringList &AErrors)
{
    RefreshList<TKorrinObjectList<TSQLiteVirtualTableInfo>, TSQLiteVirtualTableInfo>(
        *FVirtualTables, AErrors, QStringLiteral("Updating modified virtual tables"),
        QStringLiteral("Adding new virtual tables"),
        [](const TDDLItem &AItem) { return AItem.IsTable() && AItem.IsVirtual; }, &TDLSQLiteMetadata::ReadVirtualTable,
        &TDLSQLiteMetadata::AddVirtualTable);
}

// While changes are being placed, only the objects in FPlaced are sorted into the split lists;
// otherwise all three lists are emptied and filled again.
void TDLSQLiteMetadata::SplitTables()
{
    if (FPlacing) {
        PlaceInSplitLists();
        return;
    }
    TUpdateScope userBatch(UserTables());
    TUpdateScope systemBatch(SystemTables());
    TUpdateScope shadowBatch(*FShadowTables);
    UserTables().Clear();
    SystemTables().Clear();
    FShadowTables->Clear();
    // The system test comes first, so a table that is both system and shadow counts as system;
    // KindOf must keep the same order. Walking Tables() in its order leaves each split list in
    // order too.
    for (TBaseTableInfo *table : Tables()) {
        auto *sqliteTable = static_cast<TSQLiteTableInfo *>(table);
        if (table->IsSystemTable()) {
            SystemTables().Add(table);
        } else if (sqliteTable->IsShadow()) {
            FShadowTables->Add(sqliteTable);
        } else {
            UserTables().Add(table);
        }
    }
}

// Builds the per-schema lists from nothing. The split lists must be right by then, because the
// user, system and shadow lists are copied from them.
void TDLSQLiteMetadata::ReadAttachedDatabases()
{
    FAttachedDatabases->Clear();
    if (!FDatabase) {
        return;
    }
    QStringList names;
    FDatabase->GetDatabaseNames(names);
    QHash<QString, TAttachedDatabase *> byName;
    for (const QString &name : names) {
        auto *database = new TAttachedDatabase();
        database->DatabaseName = name;
        database->SetOwner(this);
        FAttachedDatabases->Add(database);
        byName.insert(TDDLItem::KeyOf(name, QString()), database);
    }
    const auto place = [&](QObject *AObject, auto AListOf) {
        // An object whose schema is not among the database names is left out of the per-schema
        // lists but stays in the model's own.
        if (TAttachedDatabase *database = byName.value(TDDLItem::KeyOf(SchemaOf(AObject), QString()))) {
            AListOf(*database).Add(AObject);
        }
    };
    for (TBaseTableInfo *table : Tables()) {
        // The return type is written out because a deduced one would drop the reference and give a
        // copy of the list, not the list itself.
        place(table, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetTables(); });
    }
    for (TBaseTableInfo *table : UserTables()) {
        place(table, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetUserTables(); });
    }
    for (TBaseTableInfo *table : SystemTables()) {
        place(table, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetSystemTables(); });
    }
    for (TBaseViewInfo *view : Views()) {
        place(view, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetViews(); });
    }
    for (TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        place(table, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetVirtualTables(); });
    }
    for (TSQLiteTableInfo *table : *FShadowTables) {
        place(table, [](TAttachedDatabase &A) -> TKorrinObjectListBase & { return A.GetShadowTables(); });
    }
}

namespace {

// Adds or takes out AObject so that the list holds it exactly when AWanted,
// keeping the list in order.
void KeepPlaced(TKorrinObjectListBase &AList, QObject *AObject, bool AWanted)
{
    // Nothing is done when the list is already right, so the same object may be passed more than
    // once.
    if (AList.Contains(AObject) == AWanted) {
        return;
    }
    if (AWanted) {
        AList.Add(AObject);
        // The list was in order before, so only the new last item has to move: b added to "a, c"
        // stands last and goes between them.
        AList.PlaceLast(1, LessByName);
    } else {
        AList.Remove(AObject);
    }
}

enum class TTableKind { User, System, Shadow };

TTableKind KindOf(const TBaseTableInfo &ATable)
{
    if (ATable.IsSystemTable()) {
        return TTableKind::System;
    }
    return static_cast<const TSQLiteTableInfo &>(ATable).IsShadow() ? TTableKind::Shadow : TTableKind::User;
}

} // namespace

// Each placed table is wanted in one of the three lists and unwanted in the other two, which also
// takes it out of its old list when its kind changed. Views and virtual tables in FPlaced are
// passed over.
void TDLSQLiteMetadata::PlaceInSplitLists()
{
    TUpdateScope userBatch(UserTables());
    TUpdateScope systemBatch(SystemTables());
    TUpdateScope shadowBatch(*FShadowTables);
    for (QObject *object : std::as_const(FPlaced)) {
        auto *table = qobject_cast<TSQLiteTableInfo *>(object);
        if (!table) {
            continue;
        }
        const TTableKind kind = KindOf(*table);
        KeepPlaced(UserTables(), table, kind == TTableKind::User);
        KeepPlaced(SystemTables(), table, kind == TTableKind::System);
        KeepPlaced(*FShadowTables, table, kind == TTableKind::Shadow);
    }
}

// Relies on SchemasListed having found the listed databases current. Deleted objects need no work
// here, because ForgetObjects already took them out of these lists.
void TDLSQLiteMetadata::PlaceInSchemaLists()
{
    QHash<QString, TAttachedDatabase *> byName;
    for (TAttachedDatabase *database : *FAttachedDatabases) {
        byName.insert(TDDLItem::KeyOf(database->DatabaseName, QString()), database);
    }
    for (QObject *object : std::as_const(FPlaced)) {
        TAttachedDatabase *database = byName.value(TDDLItem::KeyOf(SchemaOf(object), QString()));
        if (!database) {
            continue;
        }
        if (auto *table = qobject_cast<TSQLiteTableInfo *>(object)) {
            const TTableKind kind = KindOf(*table);
            // This list takes tables of all three kinds, so the table is wanted here whatever its
            // kind.
            KeepPlaced(database->GetTables(), table, true);
            KeepPlaced(database->GetUserTables(), table, kind == TTableKind::User);
            KeepPlaced(database->GetSystemTables(), table, kind == TTableKind::System);
            KeepPlaced(database->GetShadowTables(), table, kind == TTableKind::Shadow);
        } else if (auto *view = qobject_cast<TSQLiteViewInfo *>(object)) {
            KeepPlaced(database->GetViews(), view, true);
        } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(object)) {
            KeepPlaced(database->GetVirtualTables(), virtualTable, true);
        }
    }
}

// Goes over all tables and not just the changed ones, since a parent added now can complete a key
// of a child read long ago.
void TDLSQLiteMetadata::CompleteParentKeys()
{
    for (TBaseTableInfo *table : Tables()) {
        // A table whose lists wait for first use completes its keys then.
        if (auto *sqliteTable = static_cast<TSQLiteTableInfo *>(table); !sqliteTable->IsLoadPending()) {
            CompleteParentKeys(*sqliteTable);
        }
    }
}

void TDLSQLiteMetadata::CompleteParentKeys(TSQLiteTableInfo &ATable) const
{
    for (TSQLiteForeignKeyInfo *key : ATable.ForeignKeys()) {
        // A key that names its parent columns is left alone; only the short form "REFERENCES p"
        // has something to fill in.
        if (!key->ParentKey().isEmpty()) {
            continue;
        }
        // The parent lives in the child's own schema, as SQLite resolves it.
        const auto *parent =
            static_cast<const TSQLiteTableInfo *>(FindTable(ATable.SchemaName(), key->ParentTableName()));
        // The key stays empty while its parent is missing, and is tried again at a later table
        // refresh.
        if (!parent) {
            continue;
        }
        QStringList columns;
        for (const TSQLitePrimaryKeyFieldInfo *column : parent->PrimaryKeyColumns()) {
            columns << column->FieldName();
        }
        // For a parent p with PRIMARY KEY (a, b), "REFERENCES p" gets the parent key a, b, in the
        // order the parent lists them. A parent without primary key columns leaves the key empty.
        key->SetParentKey(columns);
    }
}
