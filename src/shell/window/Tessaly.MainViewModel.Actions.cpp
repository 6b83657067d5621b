// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model's action update: what the window's state means for the
// command table's rules, the coalesced update itself and the shortcuts that
// several commands share.
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/SQLiteFileNames.h"
#include "dataset/FieldTypes.h"
#include "dataset/Korrin.Data.RecData.h"
#include "system/Korrin.System.Async.h"
#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.EditTarget.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/find/Tessaly.FindTarget.h"

#include <QTreeView>

namespace {

constexpr quint32 StatusRefreshDelayMs = 100;

// Null, or an object that is not a metadata item, gives an empty name.
QString SchemaName(QObject *AObject)
{
    auto *item = qobject_cast<TMetadataBaseItem *>(AObject);
    return item ? item->Name() : QString();
}

// The first cast that succeeds decides, and qobject_cast also accepts derived classes, so a new
// kind that derives from one of these must be tested before its base. Other means an object of a
// different class, None means no object at all; the selection loop in BuildConditions treats both
// as not copyable.
MainActions::TObjectKind KindOf(QObject *AObject)
{
    using MainActions::TObjectKind;
    if (!AObject) {
        return TObjectKind::None;
    }
    if (qobject_cast<TSQLiteVirtualTableInfo *>(AObject)) {
        return TObjectKind::VirtualTable;
    }
    if (qobject_cast<TSQLiteTableInfo *>(AObject)) {
        return TObjectKind::Table;
    }
    if (qobject_cast<TSQLiteViewInfo *>(AObject)) {
        return TObjectKind::View;
    }
    return TObjectKind::Other;
}

// The schema that holds AObject (a table, view or virtual table, or a schema
// node); empty for the main database and for anything else.
QString SchemaOfObject(QObject *AObject)
{
    QString schema;
    if (auto *table = qobject_cast<TBaseTableInfo *>(AObject)) {
        schema = table->SchemaName();
    } else if (auto *view = qobject_cast<TBaseViewInfo *>(AObject)) {
        schema = view->SchemaName();
    } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(AObject)) {
        schema = virtualTable->SchemaName();
    } else if (auto *attached = qobject_cast<TAttachedDatabase *>(AObject)) {
        schema = attached->DatabaseName;
    }
    // "Main" and "MAIN" both give an empty string, while an attached "aux" comes back as "aux".
    // RefreshStatusDescriptions relies on the empty result to skip its search among the attached
    // databases.
    return schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ? QString() : schema;
}

// Wider than its name: blobs and graphics count as well, so a ftBlob field sets both TextField and
// BlobField in the conditions.
bool IsTextFieldType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGraphic:
        return true;
    default:
        return false;
    }
}

// The first tab view model that implements T, or nil.
template <class T> T *FirstTab(const TViewModelList *AList)
{
    for (int i = 0; AList && i < AList->Count(); ++i) {
        // dynamic_cast can cross from TViewModel to an interface that the concrete class also
        // implements. A null list ends the loop before it starts.
        if (auto *tab = dynamic_cast<T *>(AList->Items(i))) {
            return tab;
        }
    }
    return nullptr;
}

bool InsideOf(QWidget *AChild, QWidget *AParent)
{
    // isAncestorOf is false for the widget itself, hence the separate comparison. If either side
    // is null the answer is false.
    return AChild && AParent && (AChild == AParent || AParent->isAncestorOf(AChild));
}

} // namespace

// --- Status ----------------------------------------------------------------

void TTessalyMainViewModel::ScheduleStatusRefresh()
{
    // The texts are rebuilt later, not in this call, so a caller cannot read the new descriptions
    // straight after it.
    FAsync->DoAfter({this, &TTessalyMainViewModel::RefreshStatusDescriptions}, StatusRefreshDelayMs,
                    TTaskOption::toIfNotQueued);
}

// Builds the texts from two places: the item line from FCurrentObject, and the database and file
// lines from FCurrentMetadata, refined by the schema of the metadata list's current item.
void TTessalyMainViewModel::RefreshStatusDescriptions()
{
    QObject *object = FCurrentObject.data();
    switch (KindOf(object)) {
    case MainActions::TObjectKind::Table:
        SetItemDescription(Localize(QStringLiteral("Table: ")) + SchemaName(object));
        break;
    case MainActions::TObjectKind::View:
        SetItemDescription(Localize(QStringLiteral("View: ")) + SchemaName(object));
        break;
    case MainActions::TObjectKind::VirtualTable:
        SetItemDescription(Localize(QStringLiteral("Virtual Table: ")) + SchemaName(object));
        break;
    default:
        SetItemDescription(QString());
    }
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    if (!database) {
        SetDatabaseDescription(Localize(QStringLiteral("No database")));
        SetFileDescription(QString());
        return;
    }
    // The selected object may live in an attached database: the header names that one and its file.
    QString schema = QStringLiteral("main");
    QString fileName = database->FileName();
    QString text = Localize(QStringLiteral("Database: ")) + metadata->AliasName();
    const QString objectSchema = SchemaOfObject(FMetadataList->CurrentItem());
    // The attached databases can be listed only over an open connection; when closed, the header
    // keeps the main database and its file.
    if (!objectSchema.isEmpty() && database->Connected()) {
        for (const QString &line : database->GetDatabases()) {
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            // Each line has the form name=file and is split at its first equals sign, so
            // "aux=/tmp/a=b.db" gives "aux" and "/tmp/a=b.db". A line with no sign (-1) or with an
            // empty name (0) is passed over.
            if (equals > 0 && line.left(equals).compare(objectSchema, Qt::CaseInsensitive) == 0) {
                schema = line.left(equals);
                fileName = line.mid(equals + 1);
                text = Localize(QStringLiteral("Database: %1 (attached to %2)")).arg(schema, metadata->AliasName());
            }
        }
    }
    // Asks about the schema chosen above, so an attached database shows its own read-only state
    // and not that of main.
    if (database->Connected() && database->GetDatabaseReadOnly(schema)) {
        text += QStringLiteral(" (read-only)");
    }
    SetDatabaseDescription(text);
    SetFileDescription(Localize(QStringLiteral("File: ")) +
                       (fileName.isEmpty() || SQLiteFileNames::IsMemoryName(fileName)
                            ? Localize(QStringLiteral("<none>"))
                            : fileName));
}

// --- Action update -----------------------------------------------------------

void TTessalyMainViewModel::ScheduleActionUpdate()
{
    // Many changes in a row cost one update: the first call sets the flag and queues the task, and
    // later calls return here until UpdateActions clears the flag.
    if (FActionUpdatePending) {
        return;
    }
    FActionUpdatePending = true;
    FAsync->DoLater({this, &TTessalyMainViewModel::RunQueuedActionUpdate});
}

void TTessalyMainViewModel::RunQueuedActionUpdate()
{
    // A direct UpdateActions, such as the one in ExecuteSharedShortcut, may already have done the
    // work and cleared the flag; the queued call then has nothing to do.
    if (FActionUpdatePending) {
        UpdateActions();
    }
}

void TTessalyMainViewModel::ClipboardChanged()
{
    // Kept in a field so that BuildConditions can set PasteOK without reading the clipboard on
    // each update.
    FClipboardHasObjects = TClipObjects::ClipboardHasObjects();
    ScheduleActionUpdate();
}

// Returns plain pointers in the list's order; they are good only while the tabs stay in the list.
QList<ISQLTabViewModel *> TTessalyMainViewModel::SQLTabs() const
{
    QList<ISQLTabViewModel *> tabs;
    if (FViewModels) {
        for (int i = 0; i < FViewModels->Count(); ++i) {
            if (auto *tab = dynamic_cast<ISQLTabViewModel *>(FViewModels->Items(i))) {
                tabs.append(tab);
            }
        }
    }
    return tabs;
}

IDesignTabViewModel *TTessalyMainViewModel::DesignTab() const
{
    return FirstTab<IDesignTabViewModel>(FViewModels.get());
}

IDataTabViewModel *TTessalyMainViewModel::DataTab() const
{
    return FirstTab<IDataTabViewModel>(FViewModels.get());
}

void TTessalyMainViewModel::BuildConditions(MainActions::TMainActionConditions &c)
{
    using MainActions::TObjectKind;
    // Starts from the defaults, because many flags below are set only inside a condition. Without
    // this reset, a flag such as InTx would keep its old value after the database is closed.
    c = {};
    QWidget *focus = FActiveControl.data();
    QWidget *grid = FCurrentGrid.data();
    // True only when the focus is strictly inside the grid, not on the grid itself, and that
    // widget carries the IsFilterRow property. A missing property reads as false.
    c.FilterRow =
        grid && focus && grid != focus && grid->isAncestorOf(focus) && focus->property("IsFilterRow").toBool();
    // Unlike FilterRow, this also accepts the focus on the grid itself.
    c.GridKeys = grid && grid->property("HandlesClipboardKeys").toBool() && InsideOf(focus, grid);
    // An edit target in focus turns off CopyOK and PasteOK further down, so the object commands do
    // not compete with a text editor for the clipboard.
    c.EditTarget = focus && GetEditTarget(focus) != nullptr;
    if (auto find = GetFindTarget(focus)) {
        c.FindCanFind = find->CanFind();
        c.FindCanFindNext = find->CanFindNext();
        c.FindCanFindPrev = find->CanFindPrev();
        c.FindCanReplace = find->CanReplace();
    }
    c.TreeFocused = qobject_cast<QTreeView *>(focus) != nullptr;
    c.TreePopupOpen = FTreePopupOpen;

    c.HasDatabases = FMetadataList->Count() > 0;
    TDLSQLiteMetadata *metadata = FCurrentMetadata.data();
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    c.HasDb = database != nullptr && database->Connected();
    // All of this needs an open connection. HasSQL and HasLine are set here too, so text in the
    // editor counts as nothing to run while the database is closed.
    if (c.HasDb) {
        c.InTx = database->InTransaction();
        c.HasSavepoints = database->SavepointCount() > 0;
        QStringList names;
        database->GetDatabaseNames(names);
        for (const QString &name : names) {
            // SQLite itself provides main and temp, so only another name shows an attached
            // database: main, temp and aux set the flag, main and temp alone do not.
            if (name.compare(QLatin1String("main"), Qt::CaseInsensitive) != 0 &&
                name.compare(QLatin1String("temp"), Qt::CaseInsensitive) != 0) {
                c.HasAttached = true;
            }
        }
        c.DbIsFile = !SQLiteFileNames::IsMemoryName(database->FileName());
        if (const auto commands = TryGetService<IDatabaseCommands>()) {
            IDatabaseCommands::TContext context;
            context.Metadata = metadata;
            c.CanIncrementalVacuum = commands->CanRun(QStringLiteral("IncrementalVacuum"), context);
            c.CanCheckpoint = commands->CanRun(QStringLiteral("CheckpointPassive"), context);
        }
        c.HasSQL = !FSelectedSQL.trimmed().isEmpty();
        c.HasLine = !FCurrentSQLLine.trimmed().isEmpty();
    }
    c.SQLTabFront = dynamic_cast<ISQLTabViewModel *>(FSelectedViewModel.data()) != nullptr;
    TViewModel *front = FSelectedViewModel.data();
    // The tests run in order and the first interface that fits names the command. With no front
    // tab each cast gives null and the name stays empty.
    c.FrontTabCommand = c.SQLTabFront                                           ? QStringLiteral("acViewSQLTab")
                        : dynamic_cast<IDataTabViewModel *>(front) != nullptr   ? QStringLiteral("acViewDataTab")
                        : dynamic_cast<IDDLTabViewModel *>(front) != nullptr    ? QStringLiteral("acViewDDLTab")
                        : dynamic_cast<IDesignTabViewModel *>(front) != nullptr ? QStringLiteral("acViewDesignTab")
                        : dynamic_cast<IDbPropertiesTabViewModel *>(front) != nullptr
                            ? QStringLiteral("acViewDatabaseTab")
                            : QString();
    const QList<ISQLTabViewModel *> sqlTabs = SQLTabs();
    // The window tells the page under the popup; the tab is the one whose view it holds.
    ISQLTabViewModel *popupTab = PopupSQLTab();
    c.LastPopupTabIsSQL = popupTab != nullptr;
    // The tab under the popup must not count as another one: with a popup tab it takes two SQL
    // tabs to be true, without one a single tab is enough.
    c.OtherSQLTabExists = popupTab ? sqlTabs.size() > 1 : !sqlTabs.isEmpty();

    TDLSQLiteMetadata *selectionDb = nullptr;
    bool sameDb = true;
    int deletable = 0;
    bool allObjects = !FSelection.isEmpty();
    // Goes once through the selection to count its kinds, and notes whether it holds only tables,
    // views and virtual tables from one database. An item destroyed since it was selected reads as
    // null, falls into the default case and so rules out copying.
    for (const QPointer<QObject> &item : FSelection) {
        const TObjectKind kind = KindOf(item.data());
        switch (kind) {
        case TObjectKind::Table: {
            ++c.Tables;
            auto *table = qobject_cast<TSQLiteTableInfo *>(item.data());
            // Of three selected tables, one of them strict, Tables becomes 3 and Convertible 2.
            if (!table->IsShadow() && !table->Strict()) {
                ++c.Convertible;
            }
            break;
        }
        case TObjectKind::View:
            ++c.Views;
            break;
        case TObjectKind::VirtualTable:
            ++c.VTables;
            break;
        default:
            allObjects = false;
        }
        if (kind == TObjectKind::Table || kind == TObjectKind::View || kind == TObjectKind::VirtualTable) {
            ++deletable;
            c.SingleDeletableKind = kind;
            c.SingleDeletableName = SchemaName(item.data());
            TDLSQLiteMetadata *owner = FMetadataList->GetMetadataOfItem(item.data());
            // Each owner is compared with the one before it, and sameDb is not set back to true:
            // owners A, B, B fail at the second item and stay failed.
            if (selectionDb && owner != selectionDb) {
                sameDb = false;
            }
            selectionDb = owner;
        }
    }
    // The loop overwrites kind and name for each object, so they mean something only when there
    // was exactly one. A table selected with a node of another kind still counts as one, although
    // CopyOK is then false.
    if (deletable != 1) {
        c.SingleDeletableKind = TObjectKind::None;
        c.SingleDeletableName.clear();
    }
    c.CurrentKind = KindOf(FCurrentObject.data());
    c.CurrentName = SchemaName(FCurrentObject.data());
    c.DesignModified = FDesignModified;
    c.CopyOK = allObjects && sameDb && !FDesignModified && !c.EditTarget;
    c.PasteOK = FClipboardHasObjects && !FDesignModified && !c.EditTarget;

    TDataSet *dataSet = FCurrentDataSet.data();
    c.DataActive = dataSet && dataSet->Active();
    // Without an active data set these flags keep their defaults.
    if (c.DataActive) {
        c.HasRows = !dataSet->IsEmpty();
        c.CanModify = dataSet->CanModify();
        c.DataSetEditing = dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert;
    }
    c.IsGridEditing = FIsGridEditing;
    if (TField *field = FCurrentField.data()) {
        c.NotRecNo = !IsRecNoField(field);
        c.BlobField = field->DataType() == TFieldType::ftBlob || field->DataType() == TFieldType::ftGraphic;
        c.TextField = IsTextFieldType(field->DataType());
        c.NumericField = FieldTypes::IsNumericFieldType(field->DataType());
    }
    c.DataSearch = FDataSearch != nullptr;
    c.DataSearchHasText = FDataSearch && FDataSearch->HasSearchText();
    c.HasExtension = FCurrentExtension != nullptr;
    if (c.HasExtension) {
        c.ExtensionAutomatic = FCurrentExtension->property("Auto").toBool();
        if (FCurrentMetadata && FCurrentMetadata->Database()) {
            // The lookup takes the database file, the extension file and the entry point together,
            // so the same extension can be remembered for one database and not for another. With
            // no current database the flag stays at its default.
            c.ExtensionRemembered = FSettings->ExtensionProfiles()->Contains(
                FCurrentMetadata->Database()->FileName(), FCurrentExtension->property("FileName").toString(),
                FCurrentExtension->property("EntryPoint").toString());
        }
    }
    c.Unavailable = FUnavailable;
}

void TTessalyMainViewModel::UpdateActions()
{
    // Cleared before the work, so that a change arriving during the update can queue another one.
    FActionUpdatePending = false;
    ++FActionUpdateCount;
    // The metadata can outlive its database; it is dropped here before the conditions are read.
    if (FCurrentMetadata && !FCurrentMetadata->Database()) {
        SetCurrentMetadata(nullptr);
        // A request raised by the setter is already answered by the build that follows, so it is
        // withdrawn.
        FActionUpdatePending = false;
    }
    // The conditions stay in a member because ExecuteSharedShortcut uses them later to pick the
    // command for a key.
    BuildConditions(FConditions);
    MainActions::UpdateMainActions(*FActions, FConditions);
}

bool TTessalyMainViewModel::ExecuteSharedShortcut(TShortCut AShortCut)
{
    // A key may arrive before the queued update has run. Updating first lets the choice rest on
    // the present focus and selection, not on those of the last update.
    if (FActionUpdatePending) {
        UpdateActions();
    }
    const QString owner = MainActions::SharedShortcutOwner(*FActions, AShortCut, FConditions);
    TKorrinAction *action = owner.isEmpty() ? nullptr : FActions->GetItemByName(owner);
    // False when no command claims the key or the one that does is disabled. True means that
    // Execute was called and says nothing about its outcome.
    if (!action || !action->Enabled()) {
        return false;
    }
    action->Execute();
    return true;
}
