// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"

#include "browser/SchemaObjectNames.h"
#include "browser/Tessaly.RecordCounter.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Rtti.h"
#include "ui/Korrin.Localization.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include <QSet>
#include <QWidget>

namespace {

// The adapter the connections' hold hook reaches; one a process.
TTreeViewAdapterSQLiteMetadata *RegisteredAdapter = nullptr;

// Without a main window the answer is false, and PollBusy goes on updating the marks.
bool MainWindowMinimized()
{
    const QWidget *window = TViewFactoryVcl::MainForm();
    return window != nullptr && window->isMinimized();
}

// The object's name with one level of quotes taken off.
QString ShownName(const QString &AName)
{
    return IsQuotedIdentifier(AName) ? UnquoteIdentifier(AName) : AName;
}

// Decides both which nodes may show a count in GetText and which get a qualified name in GetName.
bool IsCounted(const QObject *AItem)
{
    return SchemaObjectNames::IsNamedObject(AItem);
}

} // namespace

// The NUL between the parts keeps pairs apart that would otherwise join to the same text: alias
// "ab" with object "c" and alias "a" with object "bc" give different keys.
QString SchemaTree::CountKey(const QString &AAliasName, const QString &AObjectName)
{
    return AAliasName + QChar(0) + AObjectName;
}

TTreeViewAdapterSQLiteMetadata::TTreeViewAdapterSQLiteMetadata(TKorrinRepeatScheduler *AScheduler, QObject *AParent)
    : TTreeViewAdapter(AParent), FRecordCounter(std::make_unique<TRecordCounter>(AScheduler))
{
    // Both callbacks capture this adapter, which owns the counter, and the destructor releases the
    // counter while the adapter's members still exist.
    FRecordCounter->OnRecordCount = [this](QObject *ASender, const QString &AAlias, const QString &AName,
                                           qint64 ACount) { RecordCountArrived(ASender, AAlias, AName, ACount); };
    FRecordCounter->OnRecordCountBatch = [this](bool ABegin) { RecordCountBatch(ABegin); };
    FAsync = CreateAsync(AScheduler);
    // The poll holds on to FAsync, so FAsync must be made before it and released after it.
    FBusyPoll = std::make_unique<TRepeatWhileWork>(
        *FAsync, TThreadBoolMethod(this, &TTreeViewAdapterSQLiteMetadata::PollBusy), BusyPollMs);
    // The hook looks the adapter up through this pointer at each call instead of capturing it. An
    // adapter made later takes the place of an earlier one.
    RegisteredAdapter = this;
    DatabaseHoldHook::Set(this, [](TDLSQLiteDatabase *ADatabase) {
        if (RegisteredAdapter != nullptr) {
            RegisteredAdapter->HoldBegan(ADatabase);
        }
    });
}

TTreeViewAdapterSQLiteMetadata::~TTreeViewAdapterSQLiteMetadata()
{
    // An adapter that a later one has replaced must leave the pointer and the hook alone, as they
    // now serve the other.
    if (RegisteredAdapter == this) {
        DatabaseHoldHook::Clear(this);
        RegisteredAdapter = nullptr;
    }
    // The order matters: tasks stop first, then the poll goes, then the FAsync it was built on.
    FAsync->StopAllTasks();
    FBusyPoll.reset();
    FAsync.reset();
    // Takes the observer off the list and also passes null to the record counter, so the counter
    // has to live until after this call.
    SetMetadataList(nullptr);
    FRecordCounter.reset();
}

void TTreeViewAdapterSQLiteMetadata::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    if (FMetadataList) {
        // An event built from the same object and method stands for the one given to AddObserver;
        // both calls must name the same method.
        FMetadataList->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TTreeViewAdapterSQLiteMetadata::ListChanged));
    }
    FMetadataList = AValue;
    // The counter follows the new list before observers hear of the change, so whoever reacts to
    // the property finds both in step.
    FRecordCounter->SetMetadataList(AValue);
    if (FMetadataList) {
        FMetadataList->AddObserver(TKorrinCollectionNotifyEvent(this, &TTreeViewAdapterSQLiteMetadata::ListChanged));
    }
    NotifyPropertyChanged(QStringLiteral("MetadataList"));
}

// Shared by the plain display switches. The field is set before the notification, so an observer
// that reads the tree again gets the new shape; an unchanged value notifies nobody.
void TTreeViewAdapterSQLiteMetadata::SetOption(bool &AField, bool AValue, const char *AName)
{
    if (AField != AValue) {
        AField = AValue;
        NotifyPropertyChanged(QString::fromLatin1(AName));
    }
}

void TTreeViewAdapterSQLiteMetadata::SetShowObjectDetails(bool AValue)
{
    SetOption(FShowObjectDetails, AValue, "ShowObjectDetails");
}

void TTreeViewAdapterSQLiteMetadata::SetGroupObjectsByType(bool AValue)
{
    SetOption(FGroupObjectsByType, AValue, "GroupObjectsByType");
}

void TTreeViewAdapterSQLiteMetadata::SetGroupObjectsByAttached(bool AValue)
{
    SetOption(FGroupObjectsByAttached, AValue, "GroupObjectsByAttached");
}

void TTreeViewAdapterSQLiteMetadata::SetShowSystemTables(bool AValue)
{
    SetOption(FShowSystemTables, AValue, "ShowSystemTables");
}

void TTreeViewAdapterSQLiteMetadata::SetShowShadowTables(bool AValue)
{
    SetOption(FShowShadowTables, AValue, "ShowShadowTables");
}

// Does not go through SetOption because the counter has to be switched too and old counts have to
// leave the tree.
void TTreeViewAdapterSQLiteMetadata::SetShowRecordCounts(bool AValue)
{
    if (FShowRecordCounts == AValue) {
        return;
    }
    FShowRecordCounts = AValue;
    FRecordCounter->SetEnabled(AValue);
    if (!AValue) {
        // Cleared before the nodes are told to change, as GetText would otherwise still add the
        // old number. Switching on needs no such pass: each count changes its own node when it
        // arrives.
        FCounts.clear();
        ForEachCounted([this](QObject *AObject, const QString &) { DoTextChange(AObject); });
    }
    NotifyPropertyChanged(QStringLiteral("ShowRecordCounts"));
}

QObject *TTreeViewAdapterSQLiteMetadata::GetRoot() const
{
    return FMetadataList;
}

void TTreeViewAdapterSQLiteMetadata::SetRoot(QObject *AValue)
{
    auto *list = qobject_cast<TMetadataList *>(AValue);
    // Null fails here as well, so the list can be taken away only through SetMetadataList.
    if (list == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    if (list != FMetadataList) {
        SetMetadataList(list);
        NotifyPropertyChanged(QStringLiteral("Root"));
    }
}

// Visits each table, view and virtual table of the listed databases along with its key in FCounts.
// SetShowRecordCounts uses the objects and PruneCountCache the keys, so both cover the same set.
template <class F> void TTreeViewAdapterSQLiteMetadata::ForEachCounted(F AVisit) const
{
    if (!FMetadataList) {
        return;
    }
    for (TDLSQLiteMetadata *metadata : *FMetadataList) {
        const QString alias = metadata->AliasName();
        const auto visit = [&](QObject *AObject) {
            // The key is built with CountedName, as in GetText; a different form of the name here
            // would make PruneCountCache drop counts that are still shown.
            AVisit(AObject, SchemaTree::CountKey(
                                alias, TRecordCounter::CountedName(static_cast<const TMetadataBaseItem *>(AObject))));
        };
        for (TBaseTableInfo *table : metadata->Tables()) {
            visit(table);
        }
        for (TBaseViewInfo *view : metadata->Views()) {
            visit(view);
        }
        for (TSQLiteVirtualTableInfo *table : metadata->VirtualTables()) {
            visit(table);
        }
    }
}

// ---- Nodes -----------------------------------------------------------------------

TTreeViewAdapterSQLiteMetadata::TGroup TTreeViewAdapterSQLiteMetadata::GroupOf(const QObject *AList) const
{
    // Every list of the schema model is a child of the object that holds it.
    const QObject *owner = AList != nullptr ? AList->parent() : nullptr;
    // The group is found by comparing addresses with the lists of the owner, so the items need no
    // type tag. A schema owner is tried first, then a table, then a view.
    if (const ISQLiteDB *schema = SchemaOf(owner)) {
        // The system tables' list is a table list too: it is asked first.
        if (AList == &schema->GetSystemTables()) {
            return TGroup::SystemTables;
        }
        if (AList == &schema->GetShadowTables()) {
            return TGroup::ShadowTables;
        }
        if (AList == &schema->GetUserTables()) {
            return TGroup::Tables;
        }
        if (AList == &schema->GetViews()) {
            return TGroup::Views;
        }
        if (AList == &schema->GetVirtualTables()) {
            return TGroup::VirtualTables;
        }
        // Some other list held by a schema object, which has no group caption or icon.
        return TGroup::None;
    }
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(owner)) {
        if (AList == &table->Fields()) {
            return TGroup::Columns;
        }
        if (AList == &table->Indexes()) {
            return TGroup::Indexes;
        }
        if (AList == &table->Triggers()) {
            return TGroup::Triggers;
        }
    }
    if (const auto *view = qobject_cast<const TSQLiteViewInfo *>(owner)) {
        if (AList == &view->Fields()) {
            return TGroup::Columns;
        }
        if (AList == &view->Triggers()) {
            return TGroup::Triggers;
        }
    }
    // Ordinary items end here too, since GetText and GetIconName ask about nodes that are not
    // lists.
    return TGroup::None;
}

// A whole database and one attached schema both offer ISQLiteDB, but the interface is no QObject,
// so each class is tried by its own cast. Null gives null.
const ISQLiteDB *TTreeViewAdapterSQLiteMetadata::SchemaOf(const QObject *AItem) const
{
    if (const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(AItem)) {
        return metadata;
    }
    if (const auto *attached = qobject_cast<const TAttachedDatabase *>(AItem)) {
        return attached;
    }
    return nullptr;
}

// Must agree with SchemaChild under the same switches, or the tree would ask for missing nodes or
// leave some out. Grouped with system tables shown and shadow tables hidden there are 3 + 1 = 4
// children; ungrouped, 5 tables, 1 virtual table and 2 views make 8.
int TTreeViewAdapterSQLiteMetadata::SchemaChildCount(const ISQLiteDB &ASchema) const
{
    if (FGroupObjectsByType) {
        return 3 + (FShowSystemTables ? 1 : 0) + (FShowShadowTables ? 1 : 0);
    }
    return ASchema.GetUserTables().Count() + ASchema.GetVirtualTables().Count() + ASchema.GetViews().Count() +
           (FShowSystemTables ? ASchema.GetSystemTables().Count() : 0) +
           (FShowShadowTables ? ASchema.GetShadowTables().Count() : 0);
}

QObject *TTreeViewAdapterSQLiteMetadata::SchemaChild(const ISQLiteDB &ASchema, int AIndex) const
{
    if (AIndex < 0) {
        return nullptr;
    }
    if (FGroupObjectsByType) {
        QObject *groups[] = {&ASchema.GetUserTables(), &ASchema.GetVirtualTables(), &ASchema.GetViews(), nullptr,
                             nullptr};
        // Optional groups close up behind the three fixed ones. With only shadow tables switched
        // on their group is at index 3, and index 4 gives null.
        int count = 3;
        if (FShowSystemTables) {
            groups[count++] = &ASchema.GetSystemTables();
        }
        if (FShowShadowTables) {
            groups[count++] = &ASchema.GetShadowTables();
        }
        return AIndex < count ? groups[AIndex] : nullptr;
    }
    const TKorrinObjectListBase *lists[] = {&ASchema.GetUserTables(), &ASchema.GetVirtualTables(), &ASchema.GetViews(),
                                            FShowSystemTables ? &ASchema.GetSystemTables() : nullptr,
                                            FShowShadowTables ? &ASchema.GetShadowTables() : nullptr};
    // Treats the lists as one long list by taking off the length of each one passed. With 5
    // tables, 1 virtual table and 2 views, index 6 becomes 1 after the tables and 0 after the
    // virtual table, which is the first view.
    for (const TKorrinObjectListBase *list : lists) {
        if (list == nullptr) {
            continue;
        }
        if (AIndex < list->Count()) {
            return list->Item(AIndex);
        }
        AIndex -= list->Count();
    }
    return nullptr;
}

// Gives null when no schema of that name is listed; GetItemCount and GetItem then both use the
// database object itself.
const TAttachedDatabase *TTreeViewAdapterSQLiteMetadata::MainSchemaOf(const TDLSQLiteMetadata &AMetadata)
{
    for (const TAttachedDatabase *schema : AMetadata.AttachedDatabases()) {
        if (schema->DatabaseName.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
            return schema;
        }
    }
    return nullptr;
}

// The schemas shown beside the main schema's own objects, in the order of the database's list.
// GetItemCount uses its size and GetItem its positions, so the filter has to live in this one
// place.
QList<TAttachedDatabase *> TTreeViewAdapterSQLiteMetadata::OtherSchemasOf(const TDLSQLiteMetadata &AMetadata)
{
    QList<TAttachedDatabase *> schemas;
    for (TAttachedDatabase *schema : AMetadata.AttachedDatabases()) {
        if (schema->DatabaseName.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        const bool empty =
            schema->GetTables().Count() + schema->GetViews().Count() + schema->GetVirtualTables().Count() == 0;
        // A temp schema is left out only while it holds no table, view or virtual table; other
        // schemas are listed even when empty.
        if (schema->DatabaseName.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0 && empty) {
            continue;
        }
        schemas.append(schema);
    }
    return schemas;
}

// Answers by the kind of parent, and its branches have to match those of GetItem. A null parent
// means the root, which is the metadata list.
int TTreeViewAdapterSQLiteMetadata::GetItemCount(QObject *AParent) const
{
    if (AParent == nullptr) {
        AParent = FMetadataList;
    }
    // Covers the root as well as every group node, because a group is simply the list it shows.
    if (const auto *list = qobject_cast<const TKorrinObjectListBase *>(AParent)) {
        return list->Count();
    }
    if (const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(AParent)) {
        // Here each schema is a node, including main and an empty temp, without the filter of
        // OtherSchemasOf.
        if (FGroupObjectsByAttached) {
            return metadata->AttachedDatabases().Count();
        }
        const TAttachedDatabase *main = MainSchemaOf(*metadata);
        // The main schema's children come directly under the database, followed by the other
        // schemas. With 3 groups and 2 further schemas the count is 5.
        return main != nullptr ? SchemaChildCount(*main) + int(OtherSchemasOf(*metadata).size())
                               : SchemaChildCount(*metadata);
    }
    if (const auto *attached = qobject_cast<const TAttachedDatabase *>(AParent)) {
        return SchemaChildCount(*attached);
    }
    if (qobject_cast<const TBaseTableInfo *>(AParent) != nullptr) {
        // Columns, indexes and triggers; a view has no index group and so counts 2. The group
        // nodes exist even when their lists are empty.
        return FShowObjectDetails ? 3 : 0;
    }
    if (qobject_cast<const TSQLiteViewInfo *>(AParent) != nullptr) {
        return FShowObjectDetails ? 2 : 0;
    }
    return 0;
}

// An index outside the parent's range gives null instead of failing, so a view that asks with an
// outdated count gets no item.
QObject *TTreeViewAdapterSQLiteMetadata::GetItem(QObject *AParent, int AIndex) const
{
    if (AParent == nullptr) {
        AParent = FMetadataList;
    }
    if (AIndex < 0) {
        return nullptr;
    }
    if (const auto *list = qobject_cast<const TKorrinObjectListBase *>(AParent)) {
        return AIndex < list->Count() ? list->Item(AIndex) : nullptr;
    }
    if (const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(AParent)) {
        if (FGroupObjectsByAttached) {
            const TAttachedDatabases &schemas = metadata->AttachedDatabases();
            return AIndex < schemas.Count() ? schemas.Items(AIndex) : nullptr;
        }
        const TAttachedDatabase *main = MainSchemaOf(*metadata);
        if (main == nullptr) {
            return SchemaChild(*metadata, AIndex);
        }
        // Indexes below this number belong to the main schema and the rest to the other schemas.
        // With 3 own children, index 4 is the second of the others.
        const int own = SchemaChildCount(*main);
        if (AIndex < own) {
            return SchemaChild(*main, AIndex);
        }
        // QList::value returns null for a position past the end.
        return OtherSchemasOf(*metadata).value(AIndex - own);
    }
    if (const auto *attached = qobject_cast<const TAttachedDatabase *>(AParent)) {
        return SchemaChild(*attached, AIndex);
    }
    // Only tables and views are left from here on, so the switch hides their detail groups without
    // touching the levels above.
    if (!FShowObjectDetails) {
        return nullptr;
    }
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AParent)) {
        QObject *groups[] = {&table->Fields(), &table->Indexes(), &table->Triggers()};
        return AIndex < 3 ? groups[AIndex] : nullptr;
    }
    if (const auto *view = qobject_cast<const TSQLiteViewInfo *>(AParent)) {
        QObject *groups[] = {&view->Fields(), &view->Triggers()};
        return AIndex < 2 ? groups[AIndex] : nullptr;
    }
    return nullptr;
}

// ---- Texts and icons -----------------------------------------------------------------

QString TTreeViewAdapterSQLiteMetadata::GetText(QObject *AItem) const
{
    if (const auto *object = qobject_cast<const TMetadataBaseItem *>(AItem)) {
        const QString text = ShownName(object->Name());
        const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(object->Owner());
        // The count belongs to objects whose owner is a database. The test for an empty cache
        // comes before the key is built, which spares that work while no counts are held.
        if (metadata != nullptr && !FCounts.isEmpty() && IsCounted(object)) {
            const auto found =
                FCounts.constFind(SchemaTree::CountKey(metadata->AliasName(), TRecordCounter::CountedName(object)));
            if (found != FCounts.constEnd()) {
                // A table named orders with a cached count of 42 reads "orders (42)"; without a
                // cached count the name stands alone.
                return QStringLiteral("%1 (%2)").arg(text).arg(*found);
            }
        }
        return text;
    }
    if (const auto *field = qobject_cast<const TBaseFieldInfo *>(AItem)) {
        return QuoteIdentifier(field->FieldName()) + QStringLiteral(": ") + field->FullSQLType();
    }
    // A group node is a list without a name of its own, so its caption comes from the role its
    // owner gives it.
    switch (GroupOf(AItem)) {
    case TGroup::SystemTables:
        return Localize(QStringLiteral("System Tables"));
    case TGroup::ShadowTables:
        return Localize(QStringLiteral("Shadow Tables"));
    case TGroup::Tables:
        return Localize(QStringLiteral("Tables"));
    case TGroup::Views:
        return Localize(QStringLiteral("Views"));
    case TGroup::VirtualTables:
        return Localize(QStringLiteral("Virtual Tables"));
    case TGroup::Columns:
        return Localize(QStringLiteral("Columns"));
    case TGroup::Indexes:
        return Localize(QStringLiteral("Indexes"));
    case TGroup::Triggers:
        return Localize(QStringLiteral("Triggers"));
    case TGroup::None:
        break;
    }
    // Databases and attached schemas get here, and their text is their name.
    return GetName(AItem);
}

QString TTreeViewAdapterSQLiteMetadata::GetName(QObject *AItem) const
{
    if (const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(AItem)) {
        return metadata->AliasName();
    }
    if (const auto *attached = qobject_cast<const TAttachedDatabase *>(AItem)) {
        return attached->DatabaseName;
    }
    if (const auto *object = qobject_cast<const TMetadataBaseItem *>(AItem)) {
        // Qualified, so that a main and an attached table of one name stay apart.
        return IsCounted(object) ? TRecordCounter::CountedName(object) : object->Name();
    }
    // GetText and GetName call each other, but not in a circle: GetText answers for columns and
    // groups before it would reach GetName. A new kind of node must keep to that split.
    if (qobject_cast<const TBaseFieldInfo *>(AItem) != nullptr || GroupOf(AItem) != TGroup::None) {
        return GetText(AItem);
    }
    return {};
}

QString TTreeViewAdapterSQLiteMetadata::GetIconName(QObject *AItem) const
{
    if (const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(AItem)) {
        const TDLSQLiteDatabase *database = metadata->Database();
        // Tested before Busy, so a database without a connection shows the error icon whatever its
        // busy state.
        if (database == nullptr || database->Status() != TDatabaseStatus::dsConnected) {
            return QStringLiteral("pngDatabaseAccessError");
        }
        return database->Busy() ? QStringLiteral("pngDatabaseBusy") : QStringLiteral("pngDatabaseConnected");
    }
    if (qobject_cast<const TAttachedDatabase *>(AItem) != nullptr) {
        return QStringLiteral("pngFileAttach");
    }
    // Groups are settled by their role before the casts below look at the class of a single
    // object.
    switch (GroupOf(AItem)) {
    case TGroup::Tables:
    case TGroup::SystemTables:
    case TGroup::ShadowTables:
        return QStringLiteral("pngTables");
    case TGroup::Views:
        return QStringLiteral("pngViews");
    case TGroup::VirtualTables:
        return QStringLiteral("pngVirtualTables");
    case TGroup::Columns:
        return QStringLiteral("pngColumns");
    case TGroup::Indexes:
        return QStringLiteral("pngIndexes");
    case TGroup::Triggers:
        return QStringLiteral("pngTrigger");
    case TGroup::None:
        break;
    }
    if (qobject_cast<const TBaseTableInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngTable");
    }
    if (qobject_cast<const TBaseViewInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngView");
    }
    if (qobject_cast<const TSQLiteVirtualTableInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngVirtualTable");
    }
    if (qobject_cast<const TBaseFieldInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngColumns");
    }
    if (qobject_cast<const TBaseIndexInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngIndexes");
    }
    if (qobject_cast<const TBaseTriggerInfo *>(AItem) != nullptr) {
        return QStringLiteral("pngTrigger");
    }
    return {};
}

// ---- Counts, busy state and the list ------------------------------------------------

std::optional<qint64> TTreeViewAdapterSQLiteMetadata::CachedCount(const QString &AAliasName,
                                                                  const QString &AObjectName) const
{
    const auto found = FCounts.constFind(SchemaTree::CountKey(AAliasName, AObjectName));
    // No value means not counted, which differs from a stored count of 0 for an empty table.
    return found != FCounts.constEnd() ? std::optional<qint64>(*found) : std::nullopt;
}

// Called by the record counter for each result. It updates the cache first and then refreshes the
// one node concerned, so GetText already finds the new number.
void TTreeViewAdapterSQLiteMetadata::RecordCountArrived(QObject *, const QString &AAliasName,
                                                        const QString &AObjectName, qint64 ACount)
{
    // Counts already under way when the switch went off are not shown.
    if (!FShowRecordCounts) {
        return;
    }
    const QString key = SchemaTree::CountKey(AAliasName, AObjectName);
    // An unknown count takes the old number away. When none was stored the text cannot change, so
    // nothing is refreshed.
    if (ACount == RecordCountNotKnown) {
        if (FCounts.remove(key) == 0) {
            return;
        }
    } else {
        FCounts.insert(key, ACount);
    }
    if (!FMetadataList) {
        return;
    }
    TMetadataBaseItem *object = nullptr;
    // The database or the object may have gone while its rows were being counted; then no node is
    // refreshed.
    if (TDLSQLiteMetadata *metadata = FMetadataList->FindAlias(AAliasName);
        metadata != nullptr && metadata->FindObject(AObjectName, object) && object != nullptr) {
        DoTextChange(object);
    }
}

void TTreeViewAdapterSQLiteMetadata::RecordCountBatch(bool ABegin)
{
    // The adapter itself as the item: a view shows the batch's texts once, at its end.
    NotifyObservers(this,
                    ABegin ? TKorrinCollectionNotification::vnBeginUpdate : TKorrinCollectionNotification::vnEndUpdate);
}

// Compares connections by address. Null is refused first, as it would otherwise match a database
// that has no connection yet.
TDLSQLiteMetadata *TTreeViewAdapterSQLiteMetadata::DatabaseOfConnection(const TDLSQLiteDatabase *ADatabase) const
{
    if (FMetadataList && ADatabase != nullptr) {
        for (TDLSQLiteMetadata *metadata : *FMetadataList) {
            if (metadata->Database() == ADatabase) {
                return metadata;
            }
        }
    }
    return nullptr;
}

// Reached through the hold hook. The record counter is told in every case, even when the
// connection belongs to no listed database or its mark is already shown.
void TTreeViewAdapterSQLiteMetadata::HoldBegan(TDLSQLiteDatabase *ADatabase)
{
    FRecordCounter->DatabaseHoldBegan(ADatabase);
    TDLSQLiteMetadata *metadata = DatabaseOfConnection(ADatabase);
    if (metadata == nullptr || FBusyShown.value(metadata, false)) {
        return;
    }
    // Noted before painting, so another hold on the same connection returns above without painting
    // again.
    FBusyShown.insert(metadata, true);
    // The poll takes the mark away once the connection is free.
    if (FBusyPoll) {
        FBusyPoll->Wake();
    }
    try {
        // Painted at once, unlike in PollBusy, which only reports a changed text.
        DoPaintNow(metadata);
    } catch (...) {
        // The busy mark is cosmetic; the statement goes on.
    }
}

// Brings the shown busy marks in line with the connections. The result tells the repeater whether
// to go on: true while a mark is still shown, since someone has to take it away. Once it stops,
// HoldBegan or an added database wakes it.
bool TTreeViewAdapterSQLiteMetadata::PollBusy()
{
    const auto busyShown = [this] {
        return std::any_of(FBusyShown.cbegin(), FBusyShown.cend(), [](bool ABusy) { return ABusy; });
    };
    // A minimised window gets no updates, but marks already shown keep the poll running so that
    // they are corrected after it is restored.
    if (!FMetadataList || MainWindowMinimized()) {
        return FMetadataList && busyShown();
    }
    try {
        for (TDLSQLiteMetadata *metadata : *FMetadataList) {
            const TDLSQLiteDatabase *database = metadata->Database();
            if (database == nullptr) {
                continue;
            }
            const bool busy = database->Busy();
            const auto shown = FBusyShown.constFind(metadata);
            // Only a change refreshes the node. A database seen for the first time has no entry,
            // so it is recorded and refreshed once even when idle.
            if (shown != FBusyShown.constEnd() && *shown == busy) {
                continue;
            }
            FBusyShown.insert(metadata, busy);
            DoTextChange(metadata);
        }
    } catch (...) {
        // The poll goes on.
        return true;
    }
    return busyShown();
}

// Passes the list's events on to the tree's observers first and then tidies the adapter's own
// caches.
void TTreeViewAdapterSQLiteMetadata::ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    using N = TKorrinCollectionNotification;
    NotifyObservers(AItem, AAction);
    if (AAction == N::vnAdded && FBusyPoll) {
        // A new database may already be busy, and the poll may have stopped while nothing was.
        FBusyPoll->Wake();
    }
    if ((AAction == N::vnRemoved || AAction == N::vnExtracted) && AItem != nullptr) {
        // The key is only an address, which a later object could be given; a leftover entry would
        // then suppress that object's first mark.
        FBusyShown.remove(qobject_cast<TDLSQLiteMetadata *>(AItem));
    }
    // An added item makes no entry outdated, and at the start of an update the list has yet to
    // change. The end of the update prunes once for all its changes.
    if (AAction != N::vnAdded && AAction != N::vnBeginUpdate) {
        PruneCountCache();
        PruneBusyShown();
    }
}

// Collects the keys of all objects still listed and drops the counts of the others. After a table
// is renamed from a to b, the count under a goes.
void TTreeViewAdapterSQLiteMetadata::PruneCountCache()
{
    // With counts switched off the cache has already been emptied by SetShowRecordCounts, so
    // walking all objects would be wasted work.
    if (!FShowRecordCounts || FCounts.isEmpty()) {
        return;
    }
    QSet<QString> keys;
    ForEachCounted([&keys](QObject *, const QString &AKey) { keys.insert(AKey); });
    for (auto it = FCounts.begin(); it != FCounts.end();) {
        // Erasing invalidates the iterator, so the loop continues from the one erase returns.
        it = keys.contains(it.key()) ? std::next(it) : FCounts.erase(it);
    }
}

// Drops marks of databases that have left the list, as PollBusy would otherwise keep running for a
// busy mark it can no longer reach.
void TTreeViewAdapterSQLiteMetadata::PruneBusyShown()
{
    if (!FMetadataList) {
        FBusyShown.clear();
        return;
    }
    for (auto it = FBusyShown.begin(); it != FBusyShown.end();) {
        bool present = false;
        for (TDLSQLiteMetadata *metadata : *FMetadataList) {
            // The keys are compared as addresses and not dereferenced, because their objects may
            // already be gone.
            present = present || metadata == it.key();
        }
        it = present ? std::next(it) : FBusyShown.erase(it);
    }
}
