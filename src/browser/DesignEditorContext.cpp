// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/DesignEditorContext.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"
#include "system/Korrin.System.Rtti.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace {

// The names keep the order of the list, so the pick lists filled from here show columns as the
// design holds them.
QStringList FieldNames(const TKorrinObjectList<TBaseFieldInfo> &AFields)
{
    QStringList names;
    for (int i = 0; i < AFields.Count(); ++i) {
        names.append(AFields.Items(i)->FieldName());
    }
    return names;
}

// Missing metadata, metadata without a database and a closed connection all give nullptr, so
// callers have one case to handle: fall back to a fixed list or leave the offer empty.
TDLSQLiteDatabase *ConnectedDatabase(TDLSQLiteMetadata *AMetadata)
{
    TDLSQLiteDatabase *database = AMetadata ? AMetadata->Database() : nullptr;
    return database != nullptr && database->Connected() ? database : nullptr;
}

// The owner chain is asked first, and the context's current metadata only when the chain leads to
// none. The result can still be nullptr, and every caller has to allow for that.
TDLSQLiteMetadata *MetadataOf(QObject *AItem, const TDesignContextState &AState)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(
        TDesignEditorContext::FindOwner(AItem, TDLSQLiteMetadata::staticMetaObject, AState));
    return metadata ? metadata : AState.Metadata.data();
}

} // namespace

// The state is held by shared pointer, so a root or metadata set on it later is seen by the next
// list that is filled, and it lives at least as long as these lists do.
TDesignPickLists::TDesignPickLists(std::shared_ptr<TDesignContextState> AState, QObject *AParent)
    : QObject(AParent), FState(std::move(AState))
{
}

// The table being designed is a parent too (a tree of categories, an
// employee's manager): under the name the design gives it, in the place of
// the stored table it replaces, with the columns it declares.
void TDesignPickLists::ParentTables(QObject *, QObject *ASource, QStringList &AItems)
{
    AItems.clear();
    auto *table = qobject_cast<TSQLiteTableInfo *>(
        TDesignEditorContext::FindOwner(ASource, TSQLiteTableInfo::staticMetaObject, *FState));
    // A blank name counts as no name: the stored tables are then listed unchanged and nothing is
    // added for the design.
    const QString designed = table ? table->TableName().trimmed() : QString();
    const QString replaced = table ? table->OriginalName() : QString();
    const QString schema = table ? table->SchemaName() : QString();
    if (TDLSQLiteMetadata *metadata = MetadataOf(ASource, *FState)) {
        for (int i = 0; i < metadata->UserTables().Count(); ++i) {
            const TBaseTableInfo *candidate = metadata->UserTables().Items(i);
            // Only tables of the designed table's schema are offered. With a stored "orders" being
            // renamed to "purchases", "orders" is dropped here by its original name and
            // "purchases" goes in further down.
            if (SameObjectName(candidate->SchemaName(), schema) &&
                (designed.isEmpty() || !SameObjectName(candidate->TableName(), replaced))) {
                AItems.append(candidate->TableName());
            }
        }
    }
    // A design whose name another listed table already bears is not added a second time.
    if (designed.isEmpty() || std::any_of(AItems.cbegin(), AItems.cend(),
                                          [&](const QString &AName) { return SameObjectName(AName, designed); })) {
        return;
    }
    // The first name sorting after the designed one marks the place: "Bills" goes between
    // "Accounts" and "Clients". When no name sorts after it, the search ends at the end of the
    // list and the insertion appends. This keeps the list in order only if the metadata delivers
    // its tables sorted without regard to case.
    const auto at = std::find_if(AItems.begin(), AItems.end(), [&](const QString &AName) {
        return AName.compare(designed, Qt::CaseInsensitive) > 0;
    });
    AItems.insert(at, table->TableName());
}

// Works only when the source is the foreign key itself, since the parent table's name is read from
// it; any other source, or a key without a parent yet, leaves the list empty.
void TDesignPickLists::ParentColumns(QObject *, QObject *ASource, QStringList &AItems)
{
    AItems.clear();
    auto *key = qobject_cast<TSQLiteForeignKeyInfo *>(ASource);
    if (key == nullptr || key->ParentTableName().isEmpty()) {
        return;
    }
    auto *table = qobject_cast<TSQLiteTableInfo *>(
        TDesignEditorContext::FindOwner(ASource, TSQLiteTableInfo::staticMetaObject, *FState));
    // A key pointing back at its own table takes the columns from the design. The stored table
    // would lack columns added since it was read, and a new table is not stored at all.
    if (table != nullptr && SameObjectName(table->TableName(), key->ParentTableName())) {
        AItems = FieldNames(table->Fields());
        return;
    }
    TDLSQLiteMetadata *metadata = MetadataOf(ASource, *FState);
    if (metadata == nullptr) {
        return;
    }
    if (TBaseTableInfo *parent = metadata->FindTable(table ? table->SchemaName() : QString(), key->ParentTableName())) {
        AItems = FieldNames(parent->Fields());
    }
}

void TDesignPickLists::OwnerColumns(QObject *, QObject *ASource, QStringList &AItems)
{
    AItems.clear();
    if (auto *table = qobject_cast<TBaseTableInfo *>(
            TDesignEditorContext::FindOwner(ASource, TBaseTableInfo::staticMetaObject, *FState))) {
        AItems = FieldNames(table->Fields());
    }
}

// Shared by the two trigger lists. With AOnlyUpdateOf, a trigger on INSERT, DELETE or plain UPDATE
// gets an empty list, because only UPDATE OF takes column names; without it the event does not
// matter.
void TDesignPickLists::TriggerColumnsOf(QObject *ASource, QStringList &AItems, bool AOnlyUpdateOf)
{
    AItems.clear();
    auto *trigger = qobject_cast<TSQLiteTriggerInfo *>(ASource);
    if (trigger == nullptr ||
        (AOnlyUpdateOf && trigger->DatabaseEvent().compare(QLatin1String("UPDATE OF"), Qt::CaseInsensitive) != 0)) {
        return;
    }
    // A trigger can stand on a table or on a view, so the table is looked for first and the view
    // only when no table owns it.
    QObject *owner = TDesignEditorContext::FindOwner(ASource, TBaseTableInfo::staticMetaObject, *FState);
    if (owner == nullptr) {
        owner = TDesignEditorContext::FindOwner(ASource, TBaseViewInfo::staticMetaObject, *FState);
    }
    if (auto *table = qobject_cast<TBaseTableInfo *>(owner)) {
        AItems = FieldNames(table->Fields());
    } else if (auto *view = qobject_cast<TBaseViewInfo *>(owner)) {
        AItems = FieldNames(view->Fields());
    }
}

void TDesignPickLists::TriggerColumns(QObject *, QObject *ASource, QStringList &AItems)
{
    TriggerColumnsOf(ASource, AItems, true);
}

void TDesignPickLists::AnyEventTriggerColumns(QObject *, QObject *ASource, QStringList &AItems)
{
    TriggerColumnsOf(ASource, AItems, false);
}

void TDesignPickLists::Types(QObject *, QObject *ASource, QStringList &AItems)
{
    AItems.clear();
    auto *table = qobject_cast<TSQLiteTableInfo *>(
        TDesignEditorContext::FindOwner(ASource, TSQLiteTableInfo::staticMetaObject, *FState));
    // A STRICT table takes its fixed list and returns before the sort below, so these names keep
    // the order StrictTypeNames gives them.
    if (table != nullptr && table->Strict()) {
        AItems = DesignChecks::StrictTypeNames();
        return;
    }
    // The connection's own type mappings win, since they may differ from the defaults that serve
    // while nothing is connected.
    if (TDLSQLiteDatabase *database = ConnectedDatabase(MetadataOf(ASource, *FState))) {
        database->TypeMappings().GetDeclaredTypes(AItems);
    } else {
        DefaultTypeMappings().GetDeclaredTypes(AItems);
    }
    AItems.sort(Qt::CaseInsensitive);
}

void TDesignPickLists::Collations(QObject *, QObject *ASource, QStringList &AItems)
{
    // The empty entry comes first so that the choice can be left or set back to none. The names
    // are read into a list of their own, which keeps this entry whatever the call does to its
    // argument.
    AItems = QStringList{QString()};
    if (TDLSQLiteDatabase *database = ConnectedDatabase(MetadataOf(ASource, *FState))) {
        QStringList names;
        database->GetCollationNames(names);
        AItems.append(names);
    } else {
        AItems << QStringLiteral("BINARY") << QStringLiteral("NOCASE");
    }
}

void TDesignPickLists::Modules(QObject *, QObject *, QStringList &AItems)
{
    AItems = QStringList{QString()};
    // Unlike the other lists, this one ignores the source item and asks the context's current
    // metadata directly.
    if (TDLSQLiteDatabase *database = ConnectedDatabase(FState->Metadata)) {
        QStringList names;
        database->GetModuleNames(names);
        AItems.append(names);
    } else {
        AItems << QStringLiteral("fts3") << QStringLiteral("fts4") << QStringLiteral("fts5") << QStringLiteral("rtree");
    }
}

TDesignEditorContext::TDesignEditorContext() : FState(std::make_shared<TDesignContextState>()) {}

TDLSQLiteMetadata *TDesignEditorContext::CurrentMetadata() const
{
    return FState->Metadata;
}

void TDesignEditorContext::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    FState->Metadata = AValue;
}

// Only a whole table, view or virtual table becomes the root. Checking a single index or trigger
// leaves the earlier root in place, and FindOwner relies on it for items that have no owner yet.
void TDesignEditorContext::Remember(QObject *AObject)
{
    if (qobject_cast<TBaseTableInfo *>(AObject) || qobject_cast<TBaseViewInfo *>(AObject) ||
        qobject_cast<TSQLiteVirtualTableInfo *>(AObject)) {
        FState->Root = AObject;
    }
}

// Warnings follow the errors in the one list, so a caller that must tell them apart uses Errors
// instead.
void TDesignEditorContext::Validate(QObject *AObject, QStringList &AErrors)
{
    AErrors.clear();
    Remember(AObject);
    QStringList warnings;
    CheckDesign(AObject, AErrors, warnings);
    AErrors.append(warnings);
}

// Warnings are gathered and dropped, so a design that only has warnings still counts as valid in
// IsValid.
QStringList TDesignEditorContext::Errors(QObject *AObject)
{
    Remember(AObject);
    QStringList errors;
    QStringList warnings;
    CheckDesign(AObject, errors, warnings);
    return errors;
}

// Until EndNewItem, checks of a design containing this item run without it, so a half-typed row
// raises no messages against the whole.
void TDesignEditorContext::BeginNewItem(QObject *AItem)
{
    if (AItem != nullptr) {
        FNewItems.append(AItem);
    }
}

void TDesignEditorContext::EndNewItem(QObject *AItem)
{
    FNewItems.removeAll(AItem);
    // Items destroyed while being typed have turned into null pointers by now and are swept out
    // along with the finished one.
    FNewItems.removeAll(nullptr);
}

namespace {

// Where AItem stands under AFrom, through list properties (a few levels: a
// table's columns hold their checks, its indexes their columns).
bool FindItemPath(QObject *AFrom, const QObject *AItem, QList<QPair<QByteArray, int>> &APath, int ADepth = 0)
{
    // Depth 0 searches the design's own lists and depth 3 is the last one searched, so a path has
    // at most four steps.
    if (AFrom == nullptr || ADepth > 3) {
        return false;
    }
    const QMetaObject *meta = AFrom->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QMetaObject *type = property.metaType().metaObject();
        // Properties that hold no object type have no meta-object here, and object properties
        // other than lists are passed over, which keeps the search from wandering to owners or
        // other linked objects.
        if (type == nullptr || !type->inherits(&TKorrinObjectListBase::staticMetaObject)) {
            continue;
        }
        auto *list = qobject_cast<TKorrinObjectListBase *>(property.read(AFrom).value<QObject *>());
        for (int k = 0; list != nullptr && k < list->Count(); ++k) {
            // The step is added before descending and taken back on a miss. A hit leaves the whole
            // trail, such as position 2 among the columns, then 1 among that column's checks; a
            // failed search leaves APath as it was.
            APath.append({QByteArray(property.name()), k});
            if (list->Item(k) == AItem || FindItemPath(list->Item(k), AItem, APath, ADepth + 1)) {
                return true;
            }
            APath.removeLast();
        }
    }
    return false;
}

} // namespace

void TDesignEditorContext::RemoveItems(QObject &ACopy, const QList<TItemPath> &APaths)
{
    // The later positions first, so that each path still finds its item.
    QList<TItemPath> paths = APaths;
    // Within one list higher positions come first, and where one path begins another the longer
    // comes first. Paths to column 0, column 2 and check 1 of column 2 run as check, column 2,
    // column 0. Deleting column 2 earlier would make the check's path land in the column that
    // moved up.
    std::sort(paths.begin(), paths.end(), [](const TItemPath &A, const TItemPath &B) {
        for (qsizetype i = 0; i < std::min(A.size(), B.size()); ++i) {
            if (A.at(i) != B.at(i)) {
                return A.at(i).first == B.at(i).first ? A.at(i).second > B.at(i).second : A.at(i).first > B.at(i).first;
            }
        }
        return A.size() > B.size();
    });
    for (const TItemPath &path : paths) {
        QObject *at = &ACopy;
        for (qsizetype step = 0; at != nullptr && step < path.size(); ++step) {
            const QMetaProperty property =
                at->metaObject()->property(at->metaObject()->indexOfProperty(path.at(step).first.constData()));
            auto *list = qobject_cast<TKorrinObjectListBase *>(property.read(at).value<QObject *>());
            const int index = path.at(step).second;
            // A path that does not fit this copy is given up without touching anything, and the
            // remaining paths still run.
            if (list == nullptr || index >= list->Count()) {
                break;
            }
            if (step + 1 == path.size()) {
                list->Delete(index);
                break;
            }
            at = list->Item(index);
        }
    }
}

void TDesignEditorContext::CheckDesign(QObject *AObject, QStringList &AErrors, QStringList &AWarnings)
{
    QList<TItemPath> paths;
    for (const QPointer<QObject> &item : std::as_const(FNewItems)) {
        TItemPath path;
        // The object being checked is never left out of its own check, so the sheet of a new item
        // still shows that item's messages.
        if (item && item != AObject && FindItemPath(AObject, item, path)) {
            paths.append(path);
        }
    }
    if (paths.isEmpty() || FStandIn != nullptr) {
        Check(AObject, AErrors, AWarnings);
        return;
    }
    // The items are removed from a clone, never from the design the user is editing.
    const std::unique_ptr<QObject> copy = CloneObject(AObject);
    RemoveItems(*copy, paths);
    const QScopedValueRollback<QObject *> standIn(FStandIn, copy.get());
    const QScopedValueRollback<QObject *> stoodFor(FStoodFor, AObject);
    const QScopedValueRollback<QList<TItemPath>> leftOut(FLeftOut, paths);
    Check(copy.get(), AErrors, AWarnings);
}

std::unique_ptr<QObject> TDesignEditorContext::AppliedDesign(QObject *ADesign) const
{
    if (!FAppliedDesign) {
        return nullptr;
    }
    if (ADesign == nullptr || ADesign != FStandIn) {
        return FAppliedDesign(ADesign);
    }
    // The callback is asked about the real design, not the clone, and the same positions are then
    // removed from its result. Both sides thus keep the same items in the same order, as
    // TCheckScope::Applied requires.
    std::unique_ptr<QObject> applied = FAppliedDesign(FStoodFor);
    if (applied) {
        RemoveItems(*applied, FLeftOut);
    }
    return applied;
}

bool TDesignEditorContext::IsValid(QObject *AObject)
{
    return Errors(AObject).isEmpty();
}

// True without pending checks means only that no answer is outstanding; the design is not checked
// again in that case.
bool TDesignEditorContext::ConfirmApply(QObject *AObject)
{
    if (!FChecker.Pending()) {
        return true;
    }
    // The flush must come before IsValid: an unanswered statement reports an empty message and
    // would pass as correct.
    FChecker.Flush();
    const bool valid = IsValid(AObject);
    if (FChecker.OnChecked) {
        FChecker.OnChecked();
    }
    return valid;
}

QObject *TDesignEditorContext::FindOwner(QObject *AItem, const QMetaObject &AClass) const
{
    return FindOwner(AItem, AClass, *FState);
}

// The search begins with the item itself, so an object of the wanted class is its own result. An
// index in a table climbs to the table and from there to the state's metadata.
QObject *TDesignEditorContext::FindOwner(QObject *AItem, const QMetaObject &AClass, const TDesignContextState &AState)
{
    QObject *current = AItem;
    // A row being typed in a list is a temporary item without an owner: it belongs to the design.
    if (current != nullptr && AState.Root && current != AState.Root.data()) {
        auto *item = qobject_cast<TCloneableItem *>(current);
        if (item != nullptr && item->Owner() == nullptr && !qobject_cast<TBaseTableInfo *>(current) &&
            !qobject_cast<TBaseViewInfo *>(current) && !qobject_cast<TSQLiteVirtualTableInfo *>(current)) {
            // The ownerless item answers for itself before the search jumps to the root, otherwise
            // asking for its own class would miss it.
            if (AClass.cast(current)) {
                return current;
            }
            current = AState.Root;
        }
    }
    // The bound of 64 steps ends the climb even if owners were to form a circle.
    for (int depth = 0; current != nullptr && depth < 64; ++depth) {
        if (AClass.cast(current)) {
            return current;
        }
        auto *item = qobject_cast<TCloneableItem *>(current);
        if (item == nullptr) {
            return nullptr;
        }
        // A designed object's own owner is not followed: a copy may outlive the
        // model it was read from, which the state watches.
        const bool designed = qobject_cast<TBaseTableInfo *>(current) || qobject_cast<TBaseViewInfo *>(current) ||
                              qobject_cast<TSQLiteVirtualTableInfo *>(current);
        current = designed ? AState.Metadata.data() : item->Owner();
    }
    return nullptr;
}

DesignChecks::TCheckScope TDesignEditorContext::Scope(QObject *AItem)
{
    DesignChecks::TCheckScope scope;
    scope.Metadata = MetadataOf(AItem, *FState);
    // The scope borrows the context's checker, so it must not outlive the context. Applied stays
    // null here.
    scope.Checker = &FChecker;
    if (auto *table = qobject_cast<TSQLiteTableInfo *>(FindOwner(AItem, TSQLiteTableInfo::staticMetaObject))) {
        // A table without an original name is new, so nothing has to be dropped on the scratch
        // before its statement is tried.
        if (!table->OriginalName().isEmpty()) {
            scope.Replaced = {QStringLiteral("table"), table->SchemaName(), table->OriginalName()};
        }
    } else if (auto *view = qobject_cast<TSQLiteViewInfo *>(FindOwner(AItem, TSQLiteViewInfo::staticMetaObject))) {
        // A view is matched by its present name, and is named as replaced only when the metadata
        // really holds one.
        if (scope.Metadata != nullptr && !view->ViewName().isEmpty() &&
            scope.Metadata->FindView(view->SchemaName(), view->ViewName()) != nullptr) {
            scope.Replaced = {QStringLiteral("view"), view->SchemaName(), view->ViewName()};
        }
    } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(AItem);
               virtualTable != nullptr && scope.Metadata != nullptr) {
        // A virtual table of that name is the one designed: it makes room on the scratch.
        const auto &tables = scope.Metadata->VirtualTables();
        for (int i = 0; i < tables.Count(); ++i) {
            if (SameObjectName(tables.Items(i)->SchemaName(), virtualTable->SchemaName()) &&
                SameObjectName(tables.Items(i)->TableName(), virtualTable->TableName())) {
                // The type is "table" because SQLite drops virtual tables with DROP TABLE too.
                scope.Replaced = {QStringLiteral("table"), virtualTable->SchemaName(), virtualTable->TableName()};
            }
        }
    }
    return scope;
}

void DesignContexts::Provide(TObjectViewModel &AModel, const char *AProperty, TDesignPickLists &ALists,
                             void (TDesignPickLists::*AProvider)(QObject *, QObject *, QStringList &))
{
    // A model without a property of this name is left as it is, so one set of calls can serve
    // models that differ in their properties.
    if (TProperty *property = AModel.GetPropertyByName(QString::fromLatin1(AProperty))) {
        property->SetOnGetItems(TGetItemsEvent(&ALists, AProvider));
    }
}
