// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model of an open database bound to its connection: the
// connection's events, the versions that tell a change, the names and texts
// the model answers from the connection or its DDL cache, and the events the
// model raises.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/UnhandledErrors.h"

// Binds the schema model to one open connection by putting its own handlers in front of the
// connection's connect, disconnect, rename and change events and calling the earlier handlers
// after its own. Connecting reads the schema and disconnecting empties it. A change notice leads
// through DatabaseChange to CheckChanges, which compares stored version markers with the
// connection's present ones, refreshes when the schema moved and raises OnChange. FUpdateLock
// holds that check back until the outermost EndUpdate. Name and text queries are answered partly
// from the DDL cache and partly by the connection, and give empty results when there is no
// connection.
TDLSQLiteMetadata::TDLSQLiteMetadata(QObject *AParent)
    : TBaseMetadata(AParent), FDDLCache(std::make_unique<TDDLCache>()),
      FVirtualTables(new TKorrinObjectList<TSQLiteVirtualTableInfo>(true, this)),
      FShadowTables(new TKorrinObjectList<TSQLiteTableInfo>(false, this)),
      FAttachedDatabases(new TAttachedDatabases(this))
{
    FVirtualTables->AddObserver(TKorrinCollectionNotifyEvent(this, &TDLSQLiteMetadata::VirtualTablesChanged));
}

// The connection is let go first, because its handlers capture this model. The observer goes
// before the lists are cleared, so that removing the virtual tables does not call back into a
// model that is being destroyed.
TDLSQLiteMetadata::~TDLSQLiteMetadata()
{
    SetDatabase(nullptr);
    FVirtualTables->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TDLSQLiteMetadata::VirtualTablesChanged));
    FAttachedDatabases->Clear();
    FShadowTables->Clear();
    FVirtualTables->Clear();
}

// Keeps the owner of a virtual table in step with its place in the list: set when it is added,
// taken away when it is removed or extracted, so that an extracted item does not point to a model
// it has left.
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
    // The handlers found at binding are put back as they were. The events hold one handler each,
    // so whoever hooks them after this model must unhook before the model lets go, or its handler
    // is overwritten here.
    if (FDatabase) {
        FDatabase->AfterConnect = FPreviousAfterConnect;
        FDatabase->BeforeDisconnect = FPreviousBeforeDisconnect;
        FDatabase->OnRenameAlias = FPreviousRenameAlias;
        FDatabase->OnChange = FPreviousChange;
        QObject::disconnect(FDatabase, &QObject::destroyed, this, nullptr);
    }
    // The model is emptied while FDatabase still names the old connection, so no item read from it
    // is left when the new one is bound.
    Clear();
    FDatabase = AValue;
    FPreviousAfterConnect = nullptr;
    FPreviousBeforeDisconnect = nullptr;
    FPreviousRenameAlias = nullptr;
    FPreviousChange = nullptr;
    if (!FDatabase) {
        return;
    }
    // The four handlers are saved before they are replaced below. The lambdas read the saved
    // copies through this when they run, so the copies must stay unchanged as long as the
    // connection is bound.
    FPreviousAfterConnect = FDatabase->AfterConnect;
    FPreviousBeforeDisconnect = FDatabase->BeforeDisconnect;
    FPreviousRenameAlias = FDatabase->OnRenameAlias;
    FPreviousChange = FDatabase->OnChange;
    // The schema is read before the earlier handler runs, so that handler already finds a filled
    // model. A refresh that raises keeps it from being called.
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
        // This stands outside the try block, so the earlier handler hears of the change even when
        // the refresh failed or was left out during a connect.
        if (FPreviousChange) {
            FPreviousChange(ASender);
        }
    };
    // A connection freed first leaves the model empty, never dangling.
    QObject::connect(FDatabase, &QObject::destroyed, this, [this] {
        // The pointer is emptied before Clear, because the signal comes from the QObject
        // destructor, when the database part of the object is already gone and must not be called.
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
    return FDatabase->GetDataVersion();
}

// Returns -1 without an open connection. The library's own count starts at 0, so the two states
// compare as different.
qint64 TDLSQLiteMetadata::TotalChanges() const
{
    if (!FDatabase || !FDatabase->Connected()) {
        return -1;
    }
    return FDatabase->SQLite3Driver()->sqlite3drv_total_changes(FDatabase->Handle());
}

// Takes the four markers together as the state CheckChanges compares with. Recording them apart
// from a reading of the schema would hide a change from the next check.
void TDLSQLiteMetadata::RecordVersions()
{
    FSchemaVersion = SchemaVersion();
    FDataVersion = DataVersion();
    FTotalChanges = TotalChanges();
    FRollbacks = FDatabase ? FDatabase->RollbackCount() : 0;
}

// Updates nest: with a lock of 2 the first call lowers it to 1 and does nothing more, the second
// reaches 0 and checks. A call without an open update is ignored, so the lock cannot become
// negative.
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

// A notice that arrives inside an update is dropped, not queued; the check in the outermost
// EndUpdate finds what moved meanwhile.
void TDLSQLiteMetadata::DatabaseChange()
{
    if (FUpdateLock == 0) {
        CheckChanges(false);
    }
}

// A moved schema is read again. Otherwise the data markers are compared and stored, and listeners
// are told if one of them differs. AEndOfUpdate forces the notice even when nothing moved.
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
            // Listeners are told before the error goes on, because the refresh may have changed
            // part of the model and what they show may no longer match it.
            DoChange();
            throw;
        }
    } else {
        const QString data = DataVersion();
        const qint64 total = TotalChanges();
        // A rollback undoes writes without moving either.
        const qint64 rollbacks = FDatabase->RollbackCount();
        // The markers complement each other: data_version moves with commits of other connections,
        // total_changes with rows written by this one. If the total goes from 10 to 12, dataMoved
        // is true, and storing 12 below keeps the same writes from being announced twice.
        dataMoved = data != FDataVersion || total != FTotalChanges || rollbacks != FRollbacks;
        FDataVersion = data;
        FTotalChanges = total;
        FRollbacks = rollbacks;
    }
    // Statements of the program's own connection do not move data_version: the
    // outermost end of an update is announced whatever the versions say.
    if (schemaMoved || dataMoved || AEndOfUpdate) {
        DoChange();
    }
}
// ---------------------------------------------------------------------------
// Names and texts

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

// AddTable casts the result to TSQLiteTableInfo without a check, so an override must return that
// type or one derived from it. The caller takes the new object over.
TBaseTableInfo *TDLSQLiteMetadata::CreateTableInfo() const
{
    return new TSQLiteTableInfo();
}

// AddView relies in the same way on getting a TSQLiteViewInfo.
TBaseViewInfo *TDLSQLiteMetadata::CreateViewInfo() const
{
    return new TSQLiteViewInfo();
}

TBaseFieldInfo *TDLSQLiteMetadata::CreateFieldInfo() const
{
    return new TSQLiteFieldInfo();
}

// Asks the connection rather than the DDL cache. Without an open connection the list is left as
// the caller passed it, not emptied.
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

// Answers from the cache. A name the cache does not hold gives an empty text, which a caller
// cannot tell from an item stored without a text.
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

// Unlike the table and view texts above, this one is fetched from the connection.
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
    // Cleared before the connection is tested, so a caller without a database gets an empty list
    // and not its old content.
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

// CheckChanges also comes here after a failed refresh, so a handler has to cope with a model that
// is only partly filled.
void TDLSQLiteMetadata::DoChange()
{
    if (OnChange) {
        OnChange(this);
    }
}
