// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Tessaly.MetadataList.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sqlite/SQLiteFileNames.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"
#include "system/Tessaly.BaseSettings.Intf.h"
#include "system/Tessaly.DbCacheSettings.Intf.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaProperty>

namespace {

// Opens database files and keeps one model over its own connection for each, together with the
// selection that views share. OpenDatabase connects, loads extensions, reads the schema and makes
// the model current, while DoNotify hooks and unhooks events as models come and go. The selection
// setters call one another until item, object and metadata agree; SetCurrentItem and
// SetCurrentMetadata stop the circle when their value is already in place. MetadataBeforeRefresh
// and MetadataAfterRefresh carry the selected name across a schema reload. GCurrent is the list
// the layout service hands out, set on construction and cleared on destruction.
TMetadataList *GCurrent = nullptr;

// The settings object behind the settings interfaces, read by property name; nil without one.
QObject *SettingsObject()
{
    return dynamic_cast<QObject *>(TryGetService<ITessalyBaseSettings>().get());
}

// Null stands for no settings object, no such property or a value of another class, so callers
// need a single test.
template <class T> T *SettingsList(const char *AProperty)
{
    QObject *settings = SettingsObject();
    return settings == nullptr ? nullptr : qobject_cast<T *>(settings->property(AProperty).value<QObject *>());
}

// One name for one file: symbolic links and "." resolved; a file not yet there by its folder's real path.
QString CanonicalPath(const QString &AFileName)
{
    // These two name no file; made absolute, they would turn into paths under the working
    // directory.
    if (AFileName.isEmpty() || AFileName == QLatin1String(":memory:")) {
        return AFileName;
    }
    const QFileInfo info(AFileName);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty()) {
        return canonical;
    }
    // A file that does not exist has no canonical path, so its folder is resolved instead. With
    // /data/link pointing to /srv/db, the new file /data/link/a.db3 becomes /srv/db/a.db3, the
    // same name it resolves to once created. If the folder is missing too, the absolute path is
    // only tidied.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

bool IsSchemaObject(const QObject *AItem)
{
    return qobject_cast<const TSQLiteTableInfo *>(AItem) != nullptr ||
           qobject_cast<const TSQLiteViewInfo *>(AItem) != nullptr ||
           qobject_cast<const TSQLiteVirtualTableInfo *>(AItem) != nullptr;
}

// Whether AList is one of the object lists AOwner publishes (a folder of the tree under it).
bool PublishesList(const QObject *AOwner, const QObject *AList)
{
    // Lists are matched by address, so a different list with equal contents does not count.
    for (const QMetaProperty &property : Rtti::PublishedProperties(AOwner->metaObject())) {
        if (Rtti::PropertyKind(property) == Rtti::TPropertyKind::pkObject &&
            Rtti::ReadObject(property, AOwner) == AList) {
            return true;
        }
    }
    return false;
}

class TLayoutCacheServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override
    {
        // The reference does not own the list, whose lifetime is decided by whoever created it.
        return GCurrent != nullptr ? NonOwningServiceRef<ILayoutCache>(GCurrent) : nullptr;
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMetadataList, ILayoutCache>(QStringLiteral("TMetadataList"));
    }
};

} // namespace

void MetadataLists::RegisterLayoutCacheService()
{
    RegisterServiceFactory(std::make_unique<TLayoutCacheServiceFactory>());
}

std::shared_ptr<ILayoutCache> GetLayoutCache()
{
    return GetService<ILayoutCache>();
}

QString GetDiagramLayoutKey(const QString &AAlias)
{
    // The alias "sales" gives "sales", the character U+0001 and "erdiagram", which keeps the key
    // apart from the plain alias; DoNotify drops the layouts under both.
    return AAlias + QChar(1) + QStringLiteral("erdiagram");
}

TMetadataList::TMetadataList(QObject *AParent) : TKorrinObjectList(AParent)
{
    GCurrent = this;
    FSettings = SettingsObject();
    // A settings object that reports no changes is simply not observed. FSettings turns null if
    // that object is deleted first, so the destructor then has nothing to unsubscribe from.
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(FSettings.data())) {
        notifier->AddObserver({this, &TMetadataList::SettingsChanged});
    }
}

TMetadataList::~TMetadataList()
{
    if (auto *notifier = dynamic_cast<INotifyPropertyChanged *>(FSettings.data())) {
        notifier->RemoveObserver({this, &TMetadataList::SettingsChanged});
    }
    // A list created later may have taken this place, and its entry must stay.
    if (GCurrent == this) {
        GCurrent = nullptr;
    }
    // Keeps Notify silent for the rest of the teardown, so that no listener is handed a list that
    // is half gone.
    FDestroying = true;
    // Here the connections are freed before the models, so each model has to let go of its
    // connection first; otherwise Clear would work on models that point to freed memory.
    for (TDLSQLiteMetadata *model : *this) {
        model->SetDatabase(nullptr);
    }
    FConnections.clear();
    Clear();
}

TMetadataList *TMetadataList::Current()
{
    return GCurrent;
}

TDLSQLiteMetadata *TMetadataList::OpenDatabase(const QString &AFileName, const QString &AAlias, bool AOpenReadOnly,
                                               const QByteArray &AEncryptionKey, QStringList *AFailures)
{
    // Every in-memory database is a new one.
    if (TDLSQLiteMetadata *open = SQLiteFileNames::IsMemoryName(AFileName) ? nullptr : GetMetadata(AFileName)) {
        SetCurrentMetadata(open);
        return open;
    }
    // The canonical name is what the connection stores, because GetMetadata compares it exactly
    // with another canonical name.
    const QString fileName = CanonicalPath(AFileName);
    // Until Open has succeeded the connection belongs to this local pointer alone, so an exception
    // frees it and the list stays as it was.
    auto connection = std::make_unique<TDLSQLiteDatabaseExt>();
    connection->SetSQLite3Driver(SQLite3DriverList().SQLite3Driver());
    connection->SetFileName(fileName);
    connection->SetAliasName(AAlias);
    connection->SetEncryptionKeys(QStringLiteral("main"), AEncryptionKey);
    if (QObject *settings = SettingsObject()) {
        connection->SetAutoInstallGenericCollations(settings->property("AutoInstallGenericCollations").toBool());
    }
    if (const auto *mappings = SettingsList<TDLTypeMappingsExt>("TypeMappings")) {
        // These are the mappings as they stand now; SettingsChanged passes later edits on to the
        // open connections.
        TDLTypeMappings copy;
        mappings->AssignTo(copy);
        connection->SetTypeMappings(copy);
    }
    connection->SetOpenReadOnly(AOpenReadOnly);
    // Connected first and the profile's extensions loaded, then the schema read: a virtual
    // table whose module an extension provides is read like any other.
    connection->Open();
    if (const auto *profiles = SettingsList<TExtensionProfileList>("ExtensionProfiles")) {
        profiles->Apply(connection.get(), AFailures);
    }
    auto model = std::make_unique<TDLSQLiteMetadata>();
    // Set before the Refresh below, so that the first schema read already passes through these
    // handlers.
    model->BeforeRefresh = [this](TDLSQLiteMetadata *ASender) { MetadataBeforeRefresh(ASender); };
    model->AfterRefresh = [this](TDLSQLiteMetadata *ASender) { MetadataAfterRefresh(ASender); };
    model->OnRenameAlias = [this](TDLSQLiteMetadata *ASender) { MetadataRenameAlias(ASender); };
    // Must come before Add: DoNotify hooks AfterExecute while the model is being added, and only
    // if it has a connection by then.
    model->SetDatabase(connection.get());
    TDLSQLiteMetadata *added = model.get();
    Add(model.release());
    FConnections.push_back(std::move(connection));
    // A schema that reads only in part keeps the model open; the errors reach the caller.
    added->Refresh();
    AlphaSort();
    // AlphaSort sends no notice when sorting is switched off, so the new entry is announced here
    // in either case.
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
    SetCurrentMetadata(added);
    return added;
}

void TMetadataList::RemoveConnection(TDLSQLiteDatabase *ADatabase)
{
    // The match is by address, and an unknown connection changes nothing. Erasing destroys the
    // connection and invalidates the iterator, hence the immediate return.
    for (auto it = FConnections.begin(); it != FConnections.end(); ++it) {
        if (it->get() == ADatabase) {
            FConnections.erase(it);
            return;
        }
    }
}

void TMetadataList::CloseCurrentDatabase()
{
    const int index = IndexOf(FCurrentMetadata.data());
    if (index < 0) {
        return;
    }
    TDLSQLiteMetadata *model = Items(index);
    // Read now, because Delete takes the model away and the connection is still needed after it.
    TDLSQLiteDatabase *connection = model->Database();
    // The selection moves first: freed with the database it would be gone
    // without a notice, and the window would go on naming the closed database.
    SetCurrentItem(Count() > 1 ? Items(index > 0 ? index - 1 : 1) : nullptr);
    // The model goes before its connection, since DoNotify still clears the connection's
    // AfterExecute while the model is removed.
    Delete(index);
    RemoveConnection(connection);
}

void TMetadataList::CloseAllDatabases()
{
    // The selection is cleared while its objects still exist, then the models go, and the
    // connections last because the models refer to them.
    SetCurrentItem(nullptr);
    Clear();
    FConnections.clear();
}

TDLSQLiteMetadata *TMetadataList::GetMetadata(const QString &AFileName) const
{
    // ":memory:" passes through unchanged and could match an in-memory database that is already
    // open, which is why OpenDatabase does not ask for such names.
    const QString fileName = CanonicalPath(AFileName);
    for (TDLSQLiteMetadata *model : *this) {
        if (model->Database() != nullptr && model->Database()->FileName() == fileName) {
            return model;
        }
    }
    return nullptr;
}

bool TMetadataList::IsOpenDatabaseFile(const QString &AFileName) const
{
    for (const auto &connection : FConnections) {
        if (connection->IsDatabaseFile(AFileName)) {
            return true;
        }
    }
    return false;
}

// Nothing here keeps aliases unique; the first match in list order is returned.
TDLSQLiteMetadata *TMetadataList::FindAlias(const QString &AAlias) const
{
    for (TDLSQLiteMetadata *model : *this) {
        if (model->AliasName().compare(AAlias, Qt::CaseInsensitive) == 0) {
            return model;
        }
    }
    return nullptr;
}

void TMetadataList::AlphaSort()
{
    QObject *settings = SettingsObject();
    // The setting is read afresh at each call. Switching it off leaves the databases in their
    // present order.
    if (settings == nullptr || !settings->property("SortDatabases").toBool()) {
        return;
    }
    Sort([](const QObject *A, const QObject *B) {
        return static_cast<const TDLSQLiteMetadata *>(A)->AliasName().compare(
                   static_cast<const TDLSQLiteMetadata *>(B)->AliasName(), Qt::CaseInsensitive) < 0;
    });
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TMetadataList::DoNotify(QObject *AItem, TKorrinCollectionNotification AAction)
{
    auto *model = qobject_cast<TDLSQLiteMetadata *>(AItem);
    const bool removed =
        AAction == TKorrinCollectionNotification::vnRemoved || AAction == TKorrinCollectionNotification::vnExtracted;
    // Layouts are kept by alias, so they go with the model; otherwise a database opened later
    // under the same alias would inherit them.
    if (removed && model != nullptr) {
        FLayouts.remove(model->AliasName());
        FLayouts.remove(GetDiagramLayoutKey(model->AliasName()));
    }
    TKorrinObjectList::DoNotify(AItem, AAction);
    // Notices about the list as a whole carry a null item and have no events to hook.
    if (model == nullptr) {
        return;
    }
    auto *connection = model->Database();
    if (AAction == TKorrinCollectionNotification::vnAdded) {
        if (connection != nullptr) {
            // AfterExecute is looked up when a statement has run, not when the hook is set, so a
            // handler assigned later also serves databases already open.
            connection->AfterExecute = [this](TDLSQLiteDatabase *ASender, const QString &ASQL) {
                if (AfterExecute) {
                    AfterExecute(ASender, ASQL);
                }
                AfterExecuteObservers.Notify(ASender, ASQL);
            };
        }
        model->OnChange = [this](TDLSQLiteMetadata *ASender) {
            if (OnChange) {
                OnChange(ASender);
            }
            ChangeObservers.Notify(ASender);
        };
    } else if (removed) {
        // The connection can outlive its model for a while, as in CloseCurrentDatabase, and must
        // not call back into the list for it.
        if (connection != nullptr) {
            connection->AfterExecute = nullptr;
        }
        model->OnChange = nullptr;
        if (model == FCurrentMetadata) {
            FCurrentMetadata = nullptr;
        }
    }
}

void TMetadataList::Notify(const QString &APropertyName)
{
    if (!FDestroying) {
        FNotifier.NotifyPropertyChanged(this, APropertyName);
    }
}

void TMetadataList::SetCurrentItem(QObject *AValue)
{
    if (FCurrentItem == AValue) {
        return;
    }
    // Stored before the calls below because they read it: SetCurrentObject falls back to this
    // item's model, and SetCurrentMetadata compares with it.
    FCurrentItem = AValue;
    SetCurrentObject(GetObjectOfItem(AValue));
    Notify(QStringLiteral("CurrentItem"));
}

void TMetadataList::SetCurrentObject(QObject *AValue)
{
    // There is no early return for an unchanged object: two items may both have a null object and
    // still belong to different databases, so the metadata has to be worked out each time.
    const bool changed = FCurrentObject != AValue;
    FCurrentObject = AValue;
    TDLSQLiteMetadata *model = GetMetadataOfItem(AValue);
    SetCurrentMetadata(model != nullptr ? model : GetMetadataOfItem(FCurrentItem));
    if (changed) {
        Notify(QStringLiteral("CurrentObject"));
    }
}

void TMetadataList::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (FCurrentMetadata == AValue) {
        return;
    }
    FCurrentMetadata = AValue;
    // When database B becomes current while a table of A is selected, the item moves to B. That
    // call comes back here with B already stored and returns at the top, so CurrentItem is
    // announced before CurrentMetadata.
    if (GetMetadataOfItem(FCurrentItem) != AValue) {
        SetCurrentItem(AValue);
    }
    Notify(QStringLiteral("CurrentMetadata"));
}

QObject *TMetadataList::GetObjectOfItem(QObject *AItem) const
{
    if (AItem == nullptr) {
        return nullptr;
    }
    if (IsSchemaObject(AItem)) {
        return AItem;
    }
    // An item climbs through its owners until a table, a view or a list is reached.
    if (auto *item = qobject_cast<TCloneableItem *>(AItem)) {
        return GetObjectOfItem(item->Owner());
    }
    // A list is looked for under each model, its tables and its views. The search does not stop at
    // a match, so a later one replaces an earlier one. A folder directly under a database yields
    // the model itself, which is neither table nor view.
    QObject *found = nullptr;
    for (TDLSQLiteMetadata *model : *this) {
        if (PublishesList(model, AItem) || &model->Tables() == AItem || &model->UserTables() == AItem ||
            &model->Views() == AItem || &model->VirtualTables() == AItem || &model->SystemTables() == AItem ||
            &model->ShadowTables() == AItem) {
            found = model;
        }
        for (QObject *table : model->Tables()) {
            if (PublishesList(table, AItem)) {
                found = table;
            }
        }
        for (QObject *view : model->Views()) {
            if (PublishesList(view, AItem)) {
                found = view;
            }
        }
    }
    return found;
}

TDLSQLiteMetadata *TMetadataList::GetMetadataOfItem(QObject *AItem) const
{
    if (AItem == nullptr) {
        return nullptr;
    }
    if (auto *model = qobject_cast<TDLSQLiteMetadata *>(AItem)) {
        return model;
    }
    if (auto *item = qobject_cast<TCloneableItem *>(AItem)) {
        return GetMetadataOfItem(item->Owner());
    }
    QObject *object = GetObjectOfItem(AItem);
    // A schema object that resolves to itself would recurse without end, so it yields null here.
    return object == AItem ? nullptr : GetMetadataOfItem(object);
}

void TMetadataList::SelectItem(const QString &AAliasName, const QString &AItemName)
{
    TDLSQLiteMetadata *model = FindAlias(AAliasName);
    TMetadataBaseItem *object = nullptr;
    // An unknown alias or object name leaves the selection as it is.
    if (model != nullptr && model->FindObject(AItemName, object) && object != nullptr) {
        SetCurrentItem(object);
    }
}

void TMetadataList::GetCurrentItemName(QString &AAliasName, QString &AItemName) const
{
    const auto *object = qobject_cast<const TMetadataBaseItem *>(FCurrentObject.data());
    // Both names are filled or both are empty, so a caller never gets an alias without its object.
    if (FCurrentMetadata && object != nullptr) {
        AAliasName = FCurrentMetadata->AliasName();
        AItemName = object->Name();
    } else {
        AAliasName.clear();
        AItemName.clear();
    }
}

void TMetadataList::MetadataBeforeRefresh(TDLSQLiteMetadata *)
{
    // A name left by EditorAfterApplyChanges takes precedence. After renaming "orders" to
    // "invoices" the current object may still say "orders", which the refreshed schema no longer
    // has.
    if (FSavedItemName.isEmpty()) {
        if (const auto *object = qobject_cast<const TMetadataBaseItem *>(FCurrentObject.data())) {
            FSavedItemName = object->Name();
        }
    }
    // Kept as text so that a change inside the item can be noticed even if the object stays at the
    // same address.
    FSavedItemText = FCurrentItem ? ObjectToJSONString(FCurrentItem) : QString();
}

void TMetadataList::MetadataAfterRefresh(TDLSQLiteMetadata *ASender)
{
    const bool hasObjects =
        !ASender->Tables().IsEmpty() || !ASender->VirtualTables().IsEmpty() || !ASender->Views().IsEmpty();
    // An unchanged schema with objects in it leaves the selection alone. An empty database goes
    // through here even when unmodified, so that it gets selected.
    if (ASender->Modified() || !hasObjects) {
        DoNotify(ASender, TKorrinCollectionNotification::vnModified);
        // The database itself is selected when the saved name is empty or no longer found, for
        // example after a table was dropped.
        QObject *item = ASender;
        TMetadataBaseItem *found = nullptr;
        if (!FSavedItemName.isEmpty() && ASender->FindObject(FSavedItemName, found) && found != nullptr) {
            item = found;
        }
        if (OnBeginUIUpdate) {
            OnBeginUIUpdate(this);
        }
        try {
            // SetCurrentItem ignores a value it already holds. Going through null makes listeners
            // hear of an item whose contents changed.
            if (item == FCurrentItem && ObjectToJSONString(item) != FSavedItemText) {
                SetCurrentItem(nullptr);
            }
            SetCurrentItem(item);
        } catch (...) {
            // The end notice is sent on failure too, so that views holding their drawing since
            // OnBeginUIUpdate are released.
            if (OnEndUIUpdate) {
                OnEndUIUpdate(this);
            }
            throw;
        }
        if (OnEndUIUpdate) {
            OnEndUIUpdate(this);
        }
    }
    if (AfterRefresh) {
        AfterRefresh(ASender);
    }
    AfterRefreshObservers.Notify(ASender);
    FSavedItemName.clear();
}

void TMetadataList::MetadataRenameAlias(TDLSQLiteMetadata *)
{
    AlphaSort();
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TMetadataList::EditorBeforeApplyChanges()
{
    FApplyingChanges = true;
    // Paired with the EndUpdate in EditorAfterApplyChanges, which acts on whichever database is
    // current then, so the selection must stay in the same database in between.
    if (FCurrentMetadata) {
        FCurrentMetadata->BeginUpdate();
    }
}

void TMetadataList::EditorAfterApplyChanges(TMetadataBaseItem *ATarget)
{
    // The name is saved before EndUpdate, because a refresh started from there reads it in
    // MetadataBeforeRefresh.
    if (ATarget != nullptr) {
        QString schema;
        QString name;
        SplitObjectName(ATarget->Name(), schema, name);
        if (IsSchemaObject(ATarget) && ATarget->property("IsTemporary").toBool()) {
            schema = QStringLiteral("temp");
        }
        FSavedItemName = MakeObjectNameIfNeeded(schema, name);
    } else {
        FSavedItemName.clear();
    }
    // Resets the flag on leaving, even if EndUpdate throws; ApplyingChanges stays true while
    // EndUpdate runs.
    struct TDone {
        TMetadataList *List;
        ~TDone() { List->FApplyingChanges = false; }
    } done{this};
    if (FCurrentMetadata) {
        FCurrentMetadata->EndUpdate();
    }
}

QString TMetadataList::GetLayout(const QString &AAlias) const
{
    return FLayouts.value(AAlias);
}

void TMetadataList::SetLayout(const QString &AAlias, const QString &AValue)
{
    FLayouts.insert(AAlias, AValue);
}

void TMetadataList::SettingsChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("TypeMappings")) {
        if (const auto *mappings = SettingsList<TDLTypeMappingsExt>("TypeMappings")) {
            TDLTypeMappings copy;
            mappings->AssignTo(copy);
            // Connections already open take the new mappings at once; no schema is read again
            // here.
            for (const auto &connection : FConnections) {
                connection->SetTypeMappings(copy);
            }
        }
    } else if (APropertyName == QLatin1String("SortDatabases")) {
        AlphaSort();
    }
}
