// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model of an open database: bound to its connection, read and
// refreshed through the DDL cache, object by object, and the changes it
// announces.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/Korrin.System.StringBuilder.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.UI.Progress.h"
#include "system/UnhandledErrors.h"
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

QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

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

QString SQLOf(const QObject *AObject)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
        return table->SQL();
    }
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
        return view->SQL();
    }
    if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
        return virtualTable->SQL();
    }
    if (const auto *index = qobject_cast<const TBaseIndexInfo *>(AObject)) {
        return index->SQL();
    }
    if (const auto *trigger = qobject_cast<const TBaseTriggerInfo *>(AObject)) {
        return trigger->SQL();
    }
    return {};
}

// The lists' order: by name, whatever the schema.
bool LessByName(const QObject *A, const QObject *B)
{
    return BaseMetadata::CompareMetadataItems(A, B) < 0;
}

// Up to this many changes are placed into the lists kept from the refresh before.
constexpr qsizetype PlacedChanges = 64;

QList<TKorrinObjectListBase *> SchemaLists(TAttachedDatabase &ADatabase)
{
    return {&ADatabase.GetTables(), &ADatabase.GetUserTables(),    &ADatabase.GetSystemTables(),
            &ADatabase.GetViews(),  &ADatabase.GetVirtualTables(), &ADatabase.GetShadowTables()};
}

// Records one object's failure and goes on.
template <class F> void Recorded(QStringList &AErrors, F &&AStep)
{
    try {
        AStep();
    } catch (const std::exception &error) {
        AErrors.append(MessageOf(error));
    }
}

} // namespace

TDLSQLiteMetadata::TDLSQLiteMetadata(QObject *AParent)
    : TBaseMetadata(AParent), FDDLCache(std::make_unique<TDDLCache>()),
      FVirtualTables(new TKorrinObjectList<TSQLiteVirtualTableInfo>(true, this)),
      FShadowTables(new TKorrinObjectList<TSQLiteTableInfo>(false, this)),
      FAttachedDatabases(new TAttachedDatabases(this))
{
    FVirtualTables->AddObserver(TKorrinCollectionNotifyEvent(this, &TDLSQLiteMetadata::VirtualTablesChanged));
}

TDLSQLiteMetadata::~TDLSQLiteMetadata()
{
    SetDatabase(nullptr);
    FVirtualTables->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TDLSQLiteMetadata::VirtualTablesChanged));
    FAttachedDatabases->Clear();
    FShadowTables->Clear();
    FVirtualTables->Clear();
}

void TDLSQLiteMetadata::VirtualTablesChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    if (auto *item = qobject_cast<TCloneableItem *>(AItem)) {
        if (AAction == TKorrinCollectionNotification::vnAdded) {
            item->SetOwner(this);
        } else if (AAction == TKorrinCollectionNotification::vnRemoved ||
                   AAction == TKorrinCollectionNotification::vnExtracted) {
            item->SetOwner(nullptr);
        }
    }
}

// ---------------------------------------------------------------------------
// The connection

void TDLSQLiteMetadata::SetDatabase(TDLSQLiteDatabase *AValue)
{
    if (AValue == FDatabase) {
        return;
    }
    if (FDatabase) {
        FDatabase->AfterConnect = FPreviousAfterConnect;
        FDatabase->BeforeDisconnect = FPreviousBeforeDisconnect;
        FDatabase->OnRenameAlias = FPreviousRenameAlias;
        FDatabase->OnChange = FPreviousChange;
        QObject::disconnect(FDatabase, &QObject::destroyed, this, nullptr);
    }
    Clear();
    FDatabase = AValue;
    FPreviousAfterConnect = nullptr;
    FPreviousBeforeDisconnect = nullptr;
    FPreviousRenameAlias = nullptr;
    FPreviousChange = nullptr;
    if (!FDatabase) {
        return;
    }
    FPreviousAfterConnect = FDatabase->AfterConnect;
    FPreviousBeforeDisconnect = FDatabase->BeforeDisconnect;
    FPreviousRenameAlias = FDatabase->OnRenameAlias;
    FPreviousChange = FDatabase->OnChange;
    FDatabase->AfterConnect = [this](TBaseDatabase *ASender) {
        Refresh();
        if (FPreviousAfterConnect) {
            FPreviousAfterConnect(ASender);
        }
    };
    FDatabase->BeforeDisconnect = [this](TBaseDatabase *ASender) {
        Clear();
        if (FPreviousBeforeDisconnect) {
            FPreviousBeforeDisconnect(ASender);
        }
    };
    FDatabase->OnRenameAlias = [this](TBaseDatabase *ASender) {
        DoRenameAlias();
        if (FPreviousRenameAlias) {
            FPreviousRenameAlias(ASender);
        }
    };
    // Changes made outside the update brackets: DDL of the SQL tab, another
    // connection or process. The connect's own check precedes AfterConnect,
    // which reads the whole schema anyway. The statement or file notice that
    // found the change succeeded; a refresh that fails goes to the
    // application's handler rather than to whoever ran the statement.
    FDatabase->OnChange = [this](TDLSQLiteDatabase *ASender) {
        if (!ASender->Connecting()) {
            try {
                DatabaseChange();
            } catch (...) {
                HandleApplicationException(QStringLiteral("schema refresh"));
            }
        }
        if (FPreviousChange) {
            FPreviousChange(ASender);
        }
    };
    // A connection freed first leaves the model empty, never dangling.
    QObject::connect(FDatabase, &QObject::destroyed, this, [this] {
        FDatabase = nullptr;
        Clear();
    });
}

QString TDLSQLiteMetadata::AliasName() const
{
    return FDatabase ? FDatabase->AliasName() : QString();
}

TDatabaseStatus TDLSQLiteMetadata::Status() const
{
    return FDatabase ? FDatabase->Status() : TDatabaseStatus::dsUnavailable;
}

QString TDLSQLiteMetadata::SchemaVersion() const
{
    return FDatabase && FDatabase->Connected() ? FDatabase->GetSchemaVersionSignature() : QString();
}

QString TDLSQLiteMetadata::DataVersion() const
{
    if (!FDatabase || !FDatabase->Connected()) {
        return {};
    }
    QStringList names;
    FDatabase->GetDatabaseNames(names);
    QStringList versions;
    TSQLitePragmaOption *pragma = FDatabase->GetPragmaByName(QStringLiteral("data_version"));
    for (const QString &name : names) {
        versions << pragma->GetValue(QuoteIdentifierAlways(name));
    }
    return versions.join(u',');
}

qint64 TDLSQLiteMetadata::TotalChanges() const
{
    if (!FDatabase || !FDatabase->Connected()) {
        return -1;
    }
    return FDatabase->SQLite3Driver()->sqlite3drv_total_changes(FDatabase->Handle());
}

void TDLSQLiteMetadata::RecordVersions()
{
    FSchemaVersion = SchemaVersion();
    FDataVersion = DataVersion();
    FTotalChanges = TotalChanges();
}

void TDLSQLiteMetadata::EndUpdate()
{
    if (FUpdateLock == 0) {
        return;
    }
    --FUpdateLock;
    if (FUpdateLock == 0) {
        CheckChanges(true);
    }
}

void TDLSQLiteMetadata::DatabaseChange()
{
    if (FUpdateLock == 0) {
        CheckChanges(false);
    }
}

void TDLSQLiteMetadata::CheckChanges(bool AEndOfUpdate)
{
    if (!FDatabase || !FDatabase->Connected()) {
        return;
    }
    const bool schemaMoved = SchemaVersion() != FSchemaVersion;
    bool dataMoved = false;
    if (schemaMoved) {
        try {
            Refresh();
        } catch (...) {
            DoChange();
            throw;
        }
    } else {
        const QString data = DataVersion();
        const qint64 total = TotalChanges();
        dataMoved = data != FDataVersion || total != FTotalChanges;
        FDataVersion = data;
        FTotalChanges = total;
    }
    // Statements of the program's own connection do not move data_version: the
    // outermost end of an update is announced whatever the versions say.
    if (schemaMoved || dataMoved || AEndOfUpdate) {
        DoChange();
    }
}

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
    FShadowTables->Clear();
    FAttachedDatabases->Clear();
    TBaseMetadata::Clear();
    FVirtualTables->Clear();
    FDDLCache->Clear();
    FViewTables.clear();
    FForeignParents.clear();
    FSchemaVersion.clear();
    FDataVersion.clear();
    FTotalChanges = -1;
    FModified = false;
    FDDL.clear();
    FDDLStale = false;
}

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
            FDDLStale = true;
            std::exception_ptr failure;
            try {
                RefreshSchema();
            } catch (...) {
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
    FPlacing = changes <= PlacedChanges && SchemasListed();
    FPlaced.clear();
    if (!FPlacing) {
        // The per-schema lists point at objects this refresh may free.
        FAttachedDatabases->Clear();
    }
    try {
        TBaseMetadata::RefreshObjects(AErrors);
        RefreshVirtualTables(AErrors);
        if (FPlacing) {
            PlaceInSchemaLists();
        } else {
            ReadAttachedDatabases();
        }
    } catch (...) {
        // What was left unplaced would stay out of the kept lists: build them again.
        const bool placing = std::exchange(FPlacing, false);
        FPlaced.clear();
        if (placing) {
            SplitTables();
            ReadAttachedDatabases();
        }
        throw;
    }
    FPlacing = false;
    FPlaced.clear();
}

bool TDLSQLiteMetadata::SchemasListed() const
{
    const auto &schemas = FDDLCache->Current().Schemas();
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

void TDLSQLiteMetadata::ForgetObjects(const QSet<const QObject *> &AObjects)
{
    if (AObjects.isEmpty()) {
        return;
    }
    const auto purge = [&](const TMetadataBaseItem *AItem) {
        TKorrinObjectList<TCloneableItem> &references = AItem->References();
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
        static_cast<TKorrinObjectListBase &>(*FShadowTables).Remove(item);
        static_cast<TKorrinObjectListBase &>(UserTables()).Remove(item);
        static_cast<TKorrinObjectListBase &>(SystemTables()).Remove(item);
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

template <class TList, class TObject, class TRead, class TAdd, class TIsKind>
void TDLSQLiteMetadata::RefreshList(TList &AList, QStringList &AErrors, const QString &AUpdating,
                                    const QString &AAdding, TIsKind AIsKind, TRead ARead, TAdd AAdd)
{
    bool changed = false;
    if (!FDDLCache->Deleted().isEmpty() || !FDDLCache->Modified().isEmpty()) {
        QSet<const QObject *> doomed;
        for (int i = AList.Count() - 1; i >= 0; --i) {
            auto *object = static_cast<TObject *>(AList.Items(i));
            Progress(AUpdating, AList.Count() - i, AList.Count());
            const QString key = TDDLItem::KeyOf(SchemaOf(object), object->Name());
            const TDDLItem *gone = FDDLCache->Deleted().value(key);
            if (gone && AIsKind(*gone)) {
                doomed.insert(object);
                continue;
            }
            const TDDLItem *modified = FDDLCache->Modified().value(key);
            if (modified && AIsKind(*modified)) {
                Recorded(AErrors, [&] { (this->*ARead)(*object, *modified); });
                FPlaced.append(object);
            }
        }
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
    for (int i = kept; i < AList.Count(); ++i) {
        FPlaced.append(AList.Items(i));
    }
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
    CompleteParentKeys();
}

void TDLSQLiteMetadata::RefreshViews(QStringList &AErrors)
{
    RefreshList<TKorrinObjectList<TBaseViewInfo>, TSQLiteViewInfo>(
        Views(), AErrors, QStringLiteral("Updating modified views"), QStringLiteral("Adding new views"),
        [](const TDDLItem &AItem) { return AItem.IsView(); }, &TDLSQLiteMetadata::ReadView,
        &TDLSQLiteMetadata::AddView);
}

void TDLSQLiteMetadata::RefreshVirtualTables(QStringList &AErrors)
{
    RefreshList<TKorrinObjectList<TSQLiteVirtualTableInfo>, TSQLiteVirtualTableInfo>(
        *FVirtualTables, AErrors, QStringLiteral("Updating modified virtual tables"),
        QStringLiteral("Adding new virtual tables"),
        [](const TDDLItem &AItem) { return AItem.IsTable() && AItem.IsVirtual; }, &TDLSQLiteMetadata::ReadVirtualTable,
        &TDLSQLiteMetadata::AddVirtualTable);
}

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
        if (TAttachedDatabase *database = byName.value(TDDLItem::KeyOf(SchemaOf(AObject), QString()))) {
            AListOf(*database).Add(AObject);
        }
    };
    for (TBaseTableInfo *table : Tables()) {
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
    if (AList.Contains(AObject) == AWanted) {
        return;
    }
    if (AWanted) {
        AList.Add(AObject);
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
        if (!key->ParentKey().isEmpty()) {
            continue;
        }
        // The parent lives in the child's own schema, as SQLite resolves it.
        const auto *parent =
            static_cast<const TSQLiteTableInfo *>(FindTable(ATable.SchemaName(), key->ParentTableName()));
        if (!parent) {
            continue;
        }
        QStringList columns;
        for (const TSQLitePrimaryKeyFieldInfo *column : parent->PrimaryKeyColumns()) {
            columns << column->FieldName();
        }
        key->SetParentKey(columns);
    }
}

namespace {

// Raw names as SQLite looks them up: ASCII letters folded, nothing unquoted.
bool SameRawName(QStringView A, QStringView B)
{
    if (A.size() != B.size()) {
        return false;
    }
    for (qsizetype i = 0; i < A.size(); ++i) {
        char16_t a = A[i].unicode();
        char16_t b = B[i].unicode();
        if (a >= 'A' && a <= 'Z') {
            a += 'a' - 'A';
        }
        if (b >= 'A' && b <= 'Z') {
            b += 'a' - 'A';
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

bool SameSchema(const QString &A, const QString &B)
{
    static const QString main = QStringLiteral("main");
    return SameRawName(A.isEmpty() ? main : A, B.isEmpty() ? main : B);
}

// The names a refresh added or deleted, as (schema, name).
using TNameList = QList<QPair<QString, QString>>;

bool Names(const TNameList &ANames, const QString &ASchema, const QString &AName)
{
    return std::any_of(ANames.begin(), ANames.end(), [&](const QPair<QString, QString> &AEntry) {
        return SameRawName(AEntry.second, AName) && SameSchema(AEntry.first, ASchema);
    });
}

} // namespace

QStringList TDLSQLiteMetadata::ForeignParentNames(const TBaseTableInfo &ATable) const
{
    const auto &table = static_cast<const TSQLiteTableInfo &>(ATable);
    // Asking the foreign keys would make the lists of a table nobody looked into.
    if (table.IsLoadPending()) {
        return FForeignParents.value(&ATable);
    }
    QStringList parents;
    for (const TSQLiteForeignKeyInfo *key : table.ForeignKeys()) {
        parents << key->ParentTableName();
    }
    return parents;
}

QList<TCloneableItem *> TDLSQLiteMetadata::TableReferences(const TBaseTableInfo &ATable) const
{
    QStringList parents;
    for (const QString &parent : ForeignParentNames(ATable)) {
        if (!ListContainsIdentifier(parents, parent)) {
            parents << parent;
        }
    }
    parents.sort(Qt::CaseInsensitive);
    QList<TCloneableItem *> references;
    for (const QString &parent : std::as_const(parents)) {
        if (TBaseTableInfo *found = FindTable(ATable.SchemaName(), parent)) {
            references << found;
        }
    }
    return references;
}

QList<TCloneableItem *> TDLSQLiteMetadata::ViewReferences(TBaseViewInfo &AView)
{
    const auto *sqliteView = static_cast<TSQLiteViewInfo *>(&AView);
    // A view's tables are parsed again only when its query changed.
    TViewTables &entry = FViewTables[&AView];
    if (!entry.Parsed || entry.Query != sqliteView->AsClause()) {
        entry.Query = sqliteView->AsClause();
        entry.Parsed = true;
        entry.Names.clear();
        QStringList names;
        TSQLiteParser::GetParser(entry.Query)->GetTableNames(names);
        QStringList unique;
        for (const QString &name : std::as_const(names)) {
            if (!unique.contains(name, Qt::CaseInsensitive)) {
                unique << name;
            }
        }
        unique.sort(Qt::CaseInsensitive);
        for (const QString &name : std::as_const(unique)) {
            QString schema;
            QString object;
            SplitObjectName(name, schema, object);
            // The split unquoted both parts already.
            entry.Names.append({schema.isEmpty() ? AView.SchemaName() : schema, object});
        }
    }
    QList<TCloneableItem *> references;
    for (const auto &[schema, object] : std::as_const(entry.Names)) {
        if (TBaseTableInfo *table = FindTable(schema, object); table && !references.contains(table)) {
            references << table;
        }
        if (TBaseViewInfo *used = FindView(schema, object); used && used != &AView && !references.contains(used)) {
            references << used;
        }
    }
    return references;
}

void TDLSQLiteMetadata::RefreshReferences()
{
    const auto assign = [](TMetadataBaseItem *AItem, const QList<TCloneableItem *> &AReferences) {
        TKorrinObjectList<TCloneableItem> &references = AItem->References();
        bool same = references.Count() == AReferences.size();
        for (int i = 0; same && i < references.Count(); ++i) {
            same = references.Items(i) == AReferences[i];
        }
        if (!same) {
            references.Clear();
            for (TCloneableItem *reference : AReferences) {
                references.Add(reference);
            }
        }
    };
    // Objects read again work out their references anew; the others only when a
    // name they use came or went (references to freed objects are gone already).
    // Many changes at once (the first reading) look at everything.
    const TDDLCache::TItemSet &added = FDDLCache->Added();
    const TDDLCache::TItemSet &modified = FDDLCache->Modified();
    const TDDLCache::TItemSet &deleted = FDDLCache->Deleted();
    const bool all = added.size() + deleted.size() + modified.size() > 64;
    TNameList changed;
    QSet<const QObject *> reread;
    if (!all) {
        for (const TDDLCache::TItemSet *set : {&added, &deleted}) {
            for (const TDDLItem *item : *set) {
                changed.append({item->DatabaseName, item->Name});
            }
        }
        for (const TDDLCache::TItemSet *set : {&added, &modified}) {
            for (const TDDLItem *item : *set) {
                const QString schema = SameSchema(item->DatabaseName, QString()) ? QString() : item->DatabaseName;
                if (const QObject *table = FindTable(schema, item->Name)) {
                    reread.insert(table);
                }
                if (const QObject *view = FindView(schema, item->Name)) {
                    reread.insert(view);
                }
            }
        }
    }
    for (TBaseTableInfo *table : Tables()) {
        bool again = all || reread.contains(table);
        if (!again && !changed.isEmpty()) {
            for (const QString &parent : ForeignParentNames(*table)) {
                if (Names(changed, table->SchemaName(), parent)) {
                    again = true;
                    break;
                }
            }
        }
        if (again) {
            assign(table, TableReferences(*table));
        }
    }
    for (TBaseViewInfo *view : Views()) {
        bool again = all || reread.contains(view) || !FViewTables.contains(view);
        if (!again && !changed.isEmpty()) {
            const TViewTables &entry = FViewTables[view];
            again = std::any_of(entry.Names.begin(), entry.Names.end(), [&](const QPair<QString, QString> &AName) {
                return Names(changed, AName.first, AName.second);
            });
        }
        if (again) {
            assign(view, ViewReferences(*view));
        }
    }
}

const QString &TDLSQLiteMetadata::DDL() const
{
    if (!FDDLStale) {
        return FDDL;
    }
    QList<QObject *> items;
    for (int i = 0; i < Tables().Count(); ++i) {
        TBaseTableInfo *table = Tables().Items(i);
        // Shadow tables come with their virtual table: a script that created them would fail.
        if (table->IsSystemTable() || static_cast<TSQLiteTableInfo *>(table)->IsShadow()) {
            continue;
        }
        items << table;
        for (TBaseIndexInfo *index : table->Indexes()) {
            items << index;
        }
        for (TBaseTriggerInfo *trigger : table->Triggers()) {
            items << trigger;
        }
    }
    for (TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        items << table;
    }
    for (TBaseViewInfo *view : Views()) {
        items << view;
        for (TSQLiteTriggerInfo *trigger : static_cast<TSQLiteViewInfo *>(view)->Triggers()) {
            items << trigger;
        }
    }
    BaseMetadata::SortMetadataItems(items);
    TStringBuilder text;
    for (const QObject *item : std::as_const(items)) {
        const QString sql = SQLOf(item);
        text.Append(sql);
        // A trailing line comment, also one after code on the last line, would swallow the terminator.
        if (sql.contains(QLatin1StringView("--")) &&
            !TinyParser::IsComplete(TinyParser::SplitRanges(sql + QStringLiteral(";")))) {
            text.Append(QStringLiteral("\r\n"));
        }
        text.Append(u';').Append(QStringLiteral("\r\n\r\n"));
    }
    FDDL = text.ToString();
    FDDLStale = false;
    Progress(QStringLiteral("Finished refreshing DDL"));
    return FDDL;
}

bool TDLSQLiteMetadata::FindObject(const QString &AObjectName, TMetadataBaseItem *&AObject) const
{
    if (TBaseMetadata::FindObject(AObjectName, AObject)) {
        return true;
    }
    QString schema;
    QString name;
    SplitObjectName(AObjectName, schema, name);
    // The split unquoted both parts already: a name such as [v] is raw now.
    const QString key = TDDLItem::KeyOf(schema, name);
    for (TSQLiteVirtualTableInfo *table : *FVirtualTables) {
        if (TDDLItem::KeyOf(table->SchemaName(), table->TableName()) == key) {
            AObject = table;
            return true;
        }
    }
    AObject = nullptr;
    return false;
}

// ---------------------------------------------------------------------------
// References, names and texts

void TDLSQLiteMetadata::GetReferences(const TBaseTableInfo *ATable, const QString &AFieldName, QStringList &ANames,
                                      QList<TSQLiteForeignKeyInfo *> &AKeys) const
{
    if (!ATable) {
        return;
    }
    const QString target = TDDLItem::KeyOf(ATable->SchemaName(), ATable->TableName());
    for (const TBaseTableInfo *table : Tables()) {
        if (table == ATable) {
            continue;
        }
        for (TSQLiteForeignKeyInfo *key : static_cast<const TSQLiteTableInfo *>(table)->ForeignKeys()) {
            // Parents are looked up in the child's own schema.
            if (TDDLItem::KeyOf(table->SchemaName(), key->ParentTableName()) != target) {
                continue;
            }
            if (AFieldName.isEmpty() || ListContainsIdentifier(key->ParentKey(), AFieldName)) {
                ANames << table->FullTableName();
                AKeys << key;
            }
        }
    }
}

void TDLSQLiteMetadata::GetReferences(const QString &ATableName, const QString &AFieldName, QStringList &ANames,
                                      QList<TSQLiteForeignKeyInfo *> &AKeys) const
{
    TBaseTableInfo *table = nullptr;
    if (FindTable(ATableName, table)) {
        GetReferences(table, AFieldName, ANames, AKeys);
    }
}

int TDLSQLiteMetadata::GetReferenceCount(const QString &ATableName, const QString &AFieldName) const
{
    QStringList names;
    QList<TSQLiteForeignKeyInfo *> keys;
    GetReferences(ATableName, AFieldName, names, keys);
    return int(names.size());
}

void TDLSQLiteMetadata::GetTableNames(const QString &ADatabaseName, QStringList &ATableNames, bool AIncludeSystemTables,
                                      bool AIncludeShadowTables) const
{
    FDDLCache->GetTableNames(ADatabaseName, ATableNames, AIncludeSystemTables, AIncludeShadowTables);
}

void TDLSQLiteMetadata::GetViewNames(const QString &ADatabaseName, QStringList &AViewNames) const
{
    FDDLCache->GetViewNames(ADatabaseName, AViewNames);
}

void TDLSQLiteMetadata::GetVirtualTableNames(const QString &ADatabaseName, QStringList &ANames) const
{
    FDDLCache->GetVirtualTableNames(ADatabaseName, ANames);
}

TBaseTableInfo *TDLSQLiteMetadata::CreateTableInfo() const
{
    return new TSQLiteTableInfo();
}

TBaseViewInfo *TDLSQLiteMetadata::CreateViewInfo() const
{
    return new TSQLiteViewInfo();
}

TBaseFieldInfo *TDLSQLiteMetadata::CreateFieldInfo() const
{
    return new TSQLiteFieldInfo();
}

void TDLSQLiteMetadata::GetAllTableNames(QStringList &AList, bool ASystemTables) const
{
    if (FDatabase && FDatabase->Connected()) {
        FDatabase->GetTableNames(AList, ASystemTables);
    }
}

void TDLSQLiteMetadata::GetAllViewNames(QStringList &AList) const
{
    if (FDatabase && FDatabase->Connected() && FDatabase->Exists()) {
        FDatabase->GetViewNames(AList);
    }
}

QString TDLSQLiteMetadata::GetTableDDL(const QString &AFullName) const
{
    const TDDLItem *item = FDDLCache->GetTableDDL(AFullName);
    return item ? item->SQL : QString();
}

QString TDLSQLiteMetadata::GetViewDDL(const QString &AFullName) const
{
    const TDDLItem *item = FDDLCache->GetViewDDL(AFullName);
    return item ? item->SQL : QString();
}

QString TDLSQLiteMetadata::GetObjectDDL(const QString &AOwnerName, const QString &AObjectName) const
{
    return FDatabase ? FDatabase->GetObjectDDL(AOwnerName, AObjectName) : QString();
}

QString TDLSQLiteMetadata::GetTriggerDDL(const QString &AOwnerName, const QString &AObjectName, bool AIsTemporary) const
{
    return FDatabase ? FDatabase->GetTriggerDDL(AOwnerName, AObjectName, AIsTemporary) : QString();
}

void TDLSQLiteMetadata::GetTriggerNames(const QString &ATableName, QStringList &AList) const
{
    AList.clear();
    if (FDatabase) {
        FDatabase->GetTableTriggerNames(ATableName, AList);
    }
}

void TDLSQLiteMetadata::GetTemporaryTriggerNames(const QString &ATableName, QStringList &AList) const
{
    AList.clear();
    if (FDatabase) {
        FDatabase->GetTemporaryTriggerNames(ATableName, AList);
    }
}

bool TDLSQLiteMetadata::IsSystemTable(const QString &ATableName) const
{
    return TDLSQLiteDatabase::IsSystemTable(ATableName);
}

bool TDLSQLiteMetadata::IsTemporaryTable(const QString &ATableName) const
{
    return TDLSQLiteDatabase::IsTemporaryTable(ATableName);
}

bool TDLSQLiteMetadata::IsTemporaryView(const QString &AViewName) const
{
    return TDLSQLiteDatabase::IsTemporaryView(AViewName);
}

void TDLSQLiteMetadata::DoAfterRefresh()
{
    if (AfterRefresh) {
        AfterRefresh(this);
    }
}

void TDLSQLiteMetadata::DoBeforeRefresh()
{
    if (BeforeRefresh) {
        BeforeRefresh(this);
    }
}

void TDLSQLiteMetadata::DoRenameAlias()
{
    if (OnRenameAlias) {
        OnRenameAlias(this);
    }
}

void TDLSQLiteMetadata::DoChange()
{
    if (OnChange) {
        OnChange(this);
    }
}
