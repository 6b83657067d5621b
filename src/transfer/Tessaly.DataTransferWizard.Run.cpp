// SPDX-License-Identifier: GPL-3.0-or-later
// The working half of the wizard: the objects tree and what its ticks choose,
// the run of the migration service that fits the choices, and the progress page.
#include "transfer/Tessaly.DataTransferWizard.h"

#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "shell/tools/Tessaly.ProgressEstimate.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/MainThreadBusy.h"
#include "ui/Korrin.Localization.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/WaitCursor.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Source texts are read as UTF-8 before the lookup, so a literal passed here may hold non-ASCII
// characters.
QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

constexpr int ColName = 0;
constexpr int ColType = 1;
// Holds the untranslated type id, which the selection keys are built from. The type column beside
// it shows the localized word and is never compared.
constexpr int ColTypeID = 2;
// Labels are repainted at most this often while a transfer runs.
constexpr qint64 LabelIntervalMs = 50;
// Events are processed at least this often while rows are copied.
constexpr qint64 PumpIntervalMs = 30;

// These ids end up in the tree and in the selection keys. CollectSelection writes them and
// ApplyObjectSelection looks them up, so both sides must keep using the same constants, and none
// of them goes through Tr.
const QString TypeTable = QStringLiteral("table");
const QString TypeVirtualTable = QStringLiteral("virtual table");
const QString TypeView = QStringLiteral("view");
const QString TypeStructure = QStringLiteral("structure");
const QString TypeData = QStringLiteral("data");
const QString TypeConstraints = QStringLiteral("constraints");
const QString TypeIndex = QStringLiteral("index");
const QString TypeTrigger = QStringLiteral("trigger");

// ASelection must be sorted in QString's own order, as CollectSelection leaves it. A list in
// another order would make the binary search miss keys that are present, and their objects would
// be dropped without an error.
bool Chosen(const QStringList &ASelection, const QString &AKey)
{
    return std::binary_search(ASelection.begin(), ASelection.end(), AKey);
}

// AParent decides where the node goes: with a parent ATree is ignored, without one the node
// becomes a top-level item of ATree.
QTreeWidgetItem *AddNode(QTreeWidgetItem *AParent, QTreeWidget *ATree, const QString &AName, const QString &AType,
                         const QString &ATypeID, bool ATicked)
{
    auto *item = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(ATree);
    item->setText(ColName, AName);
    item->setText(ColType, AType);
    item->setText(ColTypeID, ATypeID);
    // Only top-level nodes are auto-tristate: once such a node has children, Qt derives its tick
    // from theirs. That is why the callers pass false for the parent and tick just the parts; a
    // table with one part of three ticked shows as partially checked.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                   (AParent ? Qt::NoItemFlags : Qt::ItemIsAutoTristate));
    item->setCheckState(ColName, ATicked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// A wrong name stops a debug build at the assertion; with assertions off it reads as a switch that
// is off.
bool IsSwitchOn(const QObject &AForm, const char *AName)
{
    const auto *toggle = AForm.findChild<TKorrinToggleSwitch *>(QString::fromLatin1(AName));
    Q_ASSERT_X(toggle, "TDataTransferWizardForm", AName);
    return toggle && toggle->isChecked();
}

// AName must be the object name of a combo box on the form, since the result of the search is used
// without a check. The same holds for EditText.
QString ComboText(const QObject &AForm, const char *AName)
{
    return AForm.findChild<TKorrinComboBox *>(QString::fromLatin1(AName))->currentText();
}

QString EditText(const QObject &AForm, const char *AName)
{
    return AForm.findChild<TKorrinEdit *>(QString::fromLatin1(AName))->text();
}

// Holds the destination's schema model still while the transfer runs and
// events are pumped: its refresh at the end reads what arrived, not a state
// the transfer is still building (with the source attached for the copy).
class TModelUpdateScope {
public:
    // BeginUpdate and EndUpdate are paired through this object's lifetime, so the model is
    // released on each way out of the run, a thrown exception included.
    explicit TModelUpdateScope(TDLSQLiteMetadata &AModel) : FModel(&AModel) { AModel.BeginUpdate(); }
    ~TModelUpdateScope()
    {
        // Events are pumped while the scope lives, so the model may be destroyed meanwhile. The
        // QPointer is then null and there is nothing left to end.
        if (!FModel) {
            return;
        }
        // An exception that left the destructor would terminate the program, so a failure in
        // EndUpdate ends here.
        try {
            FModel->EndUpdate();
        } catch (const std::exception &) {
            // The model keeps its error state; the window's next check reads it again.
        }
    }
    TModelUpdateScope(const TModelUpdateScope &) = delete;
    TModelUpdateScope &operator=(const TModelUpdateScope &) = delete;

private:
    QPointer<TDLSQLiteMetadata> FModel;
};

// While the transfer runs the main thread is busy (see TMainThreadBusy): the
// wizard alone takes input, and closing it asks the run to stop instead of
// waiting to close it once the run has ended. Installed after the busy state
// began, so this filter sees a close before the busy state's own filter.
class TTransferRunScope : public QObject {
public:
    TTransferRunScope(QWidget &AWizard, std::function<void()> AOnClose)
        : FBusy(&AWizard), FWizard(&AWizard), FOnClose(std::move(AOnClose))
    {
        TMainThreadBusy::Instance().AllowDuringBusy(&AWizard);
        // Qt calls the filter installed last first. FBusy is already constructed at this point,
        // which gives this filter its place ahead of the busy state's own.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TTransferRunScope() override
    {
        QCoreApplication::instance()->removeEventFilter(this);
        // The wizard may have been destroyed while events were pumped, so the permission is
        // withdrawn only if it still exists.
        if (FWizard) {
            TMainThreadBusy::Instance().DisallowDuringBusy(FWizard);
        }
    }
    TTransferRunScope(const TTransferRunScope &) = delete;
    TTransferRunScope &operator=(const TTransferRunScope &) = delete;

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // A top-level widget is closed through its window first.
        if (AEvent->type() == QEvent::Close && FWizard &&
            (AWatched == FWizard || AWatched == FWizard->windowHandle())) {
            // Ignoring the event keeps the window open, and returning true stops it from reaching
            // other filters. The callback only records the wish to stop; the service learns of it
            // at its next OnCheckAbort.
            AEvent->ignore();
            FOnClose();
            return true;
        }
        return false;
    }

private:
    // Must stay a member that is constructed before the constructor's body runs: the order of the
    // two event filters rests on it. It is also destroyed after the destructor's body, so the busy
    // state outlasts this object's filter.
    const TMainThreadBusy::TScope FBusy;
    QPointer<QWidget> FWizard;
    std::function<void()> FOnClose;
};

} // namespace

// --- Objects tree -------------------------------------------------------------------

TDLSQLiteMetadata *TDataTransferWizardForm::CurrentMetadata() const
{
    return FMetadataList ? FMetadataList->CurrentMetadata() : nullptr;
}

// Returns null for an empty alias as well as for a missing list, so callers have one case to test
// before they use the result.
TDLSQLiteMetadata *TDataTransferWizardForm::FindDatabase(const QString &AAlias) const
{
    return FMetadataList && !AAlias.isEmpty() ? FMetadataList->FindAlias(AAlias) : nullptr;
}

void TDataTransferWizardForm::EnterObjectsPage()
{
    SetPageTitle(pgObjects,
                 Action() == TAction::Export ? Tr("Select objects to export") : Tr("Select objects to import"));
    // Sized once the page is laid out: two thirds for the name, the rest for the type.
    QMetaObject::invokeMethod(
        this, [this] { FObjectsTree->setColumnWidth(ColName, FObjectsTree->viewport()->width() * 2 / 3); },
        Qt::QueuedConnection);
    // A filled tree is kept, so the user's ticks survive leaving the page and coming back. After a
    // failed read the tree is empty, and entering the page again makes another attempt.
    if (FObjectsTree->topLevelItemCount() == 0) {
        FillObjectsTree();
    }
}

// Opens the data source named on the form and reads its schema. The form owns both objects, so the
// returned pointer holds until the next call, which resets them first. Null means that there is no
// current database or that the read failed; in the second case the message is on the page.
TADOMetadata *TDataTransferWizardForm::ReadDataSource()
{
    TDLSQLiteMetadata *current = CurrentMetadata();
    // The schema goes before the database because it was given a plain pointer to it. The local
    // variables below keep the same order: schema is declared last and so destroyed first when the
    // read fails.
    FDataSourceSchema.reset();
    FDataSource.reset();
    if (!current) {
        return nullptr;
    }
    auto source = std::make_unique<TADODatabase>();
    auto schema = std::make_unique<TADOMetadata>();
    try {
        source->Connection().SetConnectionString(EditText(*this, "SourceADOConnectionEdit"));
        source->SetConnected(true);
        schema->SetDatabase(source.get());
        // The type mappings belong to the current database, the destination of the import, which
        // is why the data source is not read without one.
        schema->SetTypeMappings(&current->Database()->TypeMappings());
        schema->Refresh();
    } catch (const std::exception &error) {
        // ECustomException carries its text as a QString; for other exceptions what() is taken as
        // UTF-8.
        const auto *custom = dynamic_cast<const ECustomException *>(&error);
        FObjectsError->setText(Tr("The data source could not be read: ") +
                               (custom ? custom->Message() : QString::fromUtf8(error.what())));
        FObjectsError->setVisible(true);
        return nullptr;
    }
    // The members are set only after a complete read, so ImportFromDataSource can take a non-null
    // FDataSourceSchema as a usable one. Moving the unique_ptr does not move the database itself,
    // and the pointer held by the schema stays valid.
    FDataSource = std::move(source);
    FDataSourceSchema = std::move(schema);
    return FDataSourceSchema.get();
}

// Rebuilds the tree from one of three origins: the data source for an import from it, the current
// database for an export, or the chosen SQLite database for an import. Importing a script leaves
// the tree empty. The object type switches only give the parts their first ticks; what counts
// later is the state of the tree.
void TDataTransferWizardForm::FillObjectsTree()
{
    FObjectsTree->clear();
    FObjectsError->clear();
    FObjectsError->setVisible(false);
    // Reading a data source can take long and runs on this thread, so the wait cursor covers the
    // whole fill.
    TWaitCursorScope wait;
    if (Action() == TAction::Import && SourceKind() == TKind::DataSource) {
        TADOMetadata *schema = ReadDataSource();
        if (!schema) {
            return;
        }
        // Read once before the loop, because each call searches the form's children by name.
        const bool structure = IsSwitchOn(*this, "ObjectTypesTableStructureCheckBox");
        const bool data = IsSwitchOn(*this, "ObjectTypesTableDataCheckBox");
        const bool indexes = IsSwitchOn(*this, "ObjectTypesIndexesCheckBox");
        for (int i = 0; i < schema->UserTables().Count(); ++i) {
            TBaseTableInfo *table = schema->UserTables().Items(i);
            QTreeWidgetItem *node =
                AddNode(nullptr, FObjectsTree, table->FullTableName(), Tr("Table"), TypeTable, false);
            AddNode(node, nullptr, Tr("Copy table structure"), Tr("Structure"), TypeStructure, structure);
            AddNode(node, nullptr, Tr("Copy records"), Tr("Data"), TypeData, data);
            for (int j = 0; j < table->Indexes().Count(); ++j) {
                AddNode(node, nullptr, table->Indexes().Items(j)->Name(), Tr("Index"), TypeIndex, indexes);
            }
        }
        return;
    }
    TDLSQLiteMetadata *source = nullptr;
    if (Action() == TAction::Export) {
        source = CurrentMetadata();
    } else if (SourceKind() == TKind::SQLiteDatabase) {
        source = FindDatabase(ComboText(*this, "SourceSQLiteDatabaseComboBox"));
    }
    // Reached with null when a script is the source, or when the current or named database cannot
    // be found. The page then shows an empty tree without an error.
    if (!source) {
        return;
    }
    const bool structure = IsSwitchOn(*this, "ObjectTypesTableStructureCheckBox");
    const bool data = IsSwitchOn(*this, "ObjectTypesTableDataCheckBox");
    const bool indexes = IsSwitchOn(*this, "ObjectTypesIndexesCheckBox");
    const bool constraints = IsSwitchOn(*this, "ObjectTypesConstraintsCheckBox");
    const bool triggers = IsSwitchOn(*this, "ObjectTypesTriggersCheckBox");
    const bool views = IsSwitchOn(*this, "ObjectTypesViewsCheckBox");
    // Objects the user had selected in the window start ticked, the others not.
    const bool preselected = Action() == TAction::Export && !FSelectedObjects.isEmpty();
    // Runs after a node's parts have been added, as it clears their ticks one by one. The match is
    // on the name column alone, so FSelectedObjects must hold the names in the same full form as
    // the tree shows.
    const auto untick = [&](QTreeWidgetItem *ANode) {
        if (preselected && !FSelectedObjects.contains(ANode->text(ColName))) {
            for (int i = 0; i < ANode->childCount(); ++i) {
                ANode->child(i)->setCheckState(ColName, Qt::Unchecked);
            }
            ANode->setCheckState(ColName, Qt::Unchecked);
        }
    };
    for (int i = 0; i < source->UserTables().Count(); ++i) {
        auto *table = qobject_cast<TSQLiteTableInfo *>(source->UserTables().Items(i));
        // Shadow tables are the storage of a virtual table and are managed by its module, so they
        // are not offered as tables of their own.
        if (!table || table->IsShadow()) {
            continue;
        }
        QTreeWidgetItem *node = AddNode(nullptr, FObjectsTree, table->FullTableName(), Tr("Table"), TypeTable, false);
        AddNode(node, nullptr, Tr("Copy table structure"), Tr("Structure"), TypeStructure, structure);
        AddNode(node, nullptr, Tr("Copy records"), Tr("Data"), TypeData, data);
        AddNode(node, nullptr, Tr("Copy constraints"), Tr("Constraints"), TypeConstraints, constraints);
        for (int j = 0; j < table->Indexes().Count(); ++j) {
            AddNode(node, nullptr, table->Indexes().Items(j)->Name(), Tr("Index"), TypeIndex, indexes);
        }
        for (int j = 0; j < table->Triggers().Count(); ++j) {
            AddNode(node, nullptr, table->Triggers().Items(j)->Name(), Tr("Trigger"), TypeTrigger, triggers);
        }
        untick(node);
    }
    // SQLite allows neither indexes nor triggers on a virtual table, so these nodes carry just the
    // structure and the records.
    for (int i = 0; i < source->VirtualTables().Count(); ++i) {
        TSQLiteVirtualTableInfo *table = source->VirtualTables().Items(i);
        QTreeWidgetItem *node =
            AddNode(nullptr, FObjectsTree, table->FullTableName(), Tr("Virtual Table"), TypeVirtualTable, false);
        AddNode(node, nullptr, Tr("Copy table structure"), Tr("Structure"), TypeStructure, structure);
        AddNode(node, nullptr, Tr("Copy records"), Tr("Data"), TypeData, data);
        untick(node);
    }
    for (int i = 0; i < source->Views().Count(); ++i) {
        TBaseViewInfo *view = source->Views().Items(i);
        QTreeWidgetItem *node = AddNode(nullptr, FObjectsTree, view->FullViewName(), Tr("View"), TypeView, false);
        // The structure part of a view follows the views switch, not the one for table structure.
        // A view stores no rows, so there is no records part.
        AddNode(node, nullptr, Tr("Copy view structure"), Tr("Structure"), TypeStructure, views);
        if (auto *sqliteView = qobject_cast<TSQLiteViewInfo *>(view)) {
            for (int j = 0; j < sqliteView->Triggers().Count(); ++j) {
                AddNode(node, nullptr, sqliteView->Triggers().Items(j)->Name(), Tr("Trigger"), TypeTrigger, triggers);
            }
        }
        untick(node);
    }
}

// The NUL between the four fields keeps them apart whatever spaces or dots a name contains. Index
// ix of table t1 gives t1, table, ix, index; the records of t1 give t1, table, an empty name,
// data.
QString TDataTransferWizardForm::SelectionKey(const QString &AName, const QString &ATypeID, const QString &APartName,
                                              const QString &APartTypeID)
{
    return AName + QChar(0) + ATypeID + QChar(0) + APartName + QChar(0) + APartTypeID;
}

// Turns the ticks into a sorted list of keys, the form in which Chosen can search them. Both the
// object and each ticked part get a key, so a part can be looked up without its tree node.
QStringList TDataTransferWizardForm::CollectSelection() const
{
    QStringList keys;
    for (int i = 0; i < FObjectsTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *node = FObjectsTree->topLevelItem(i);
        const QString name = node->text(ColName);
        const QString typeID = node->text(ColTypeID);
        // Partially checked counts as chosen: a table of which only the records are ticked must
        // still be kept as an object. One with no ticked part has no key, and ApplyObjectSelection
        // removes it.
        if (node->checkState(ColName) != Qt::Unchecked) {
            keys.append(SelectionKey(name, typeID));
        }
        for (int j = 0; j < node->childCount(); ++j) {
            const QTreeWidgetItem *part = node->child(j);
            if (part->checkState(ColName) == Qt::Unchecked) {
                continue;
            }
            const QString partType = part->text(ColTypeID);
            // These parts show a translated caption such as the one for copying records, not a
            // name. Their key leaves the name empty, so it does not depend on the language and
            // equals the one ApplyObjectSelection builds. Indexes and triggers keep their real
            // names.
            const bool unnamed = partType == TypeData || partType == TypeStructure || partType == TypeConstraints;
            keys.append(SelectionKey(name, typeID, unnamed ? QString() : part->text(ColName), partType));
        }
    }
    keys.sort();
    return keys;
}

// Reduces the table to columns without rules. Besides the table's own constraints this takes NOT
// NULL, UNIQUE, COLLATE, DEFAULT and CHECK from each column, and the primary key goes too. The
// table is changed in place, so it must be one that belongs to the transfer's options and not the
// model of the source.
void TDataTransferWizardForm::StripConstraints(TSQLiteTableInfo &ATable)
{
    // The edits are bracketed so that the table is updated as one change and not once per cleared
    // property.
    ATable.BeginUpdate();
    ATable.UniqueConstraints().Clear();
    ATable.CheckConstraints().Clear();
    ATable.ForeignKeys().Clear();
    ATable.SetPrimaryKeyConstraintName(QString());
    ATable.SetPrimaryKeyConflictClause(QString());
    ATable.PrimaryKeyColumns().Clear();
    for (int i = 0; i < ATable.Fields().Count(); ++i) {
        TSQLiteFieldInfo *field = ATable.Field(i);
        field->SetNotNull(false);
        field->SetNotNullConstraintName(QString());
        field->SetNotNullConflictClause(QString());
        field->SetUnique(false);
        field->SetUniqueConstraintName(QString());
        field->SetUniqueConflictClause(QString());
        field->SetCollateConstraintName(QString());
        field->SetCollateValue(QString());
        field->SetDefaultConstraintName(QString());
        field->SetDefaultValue(QString());
        field->CheckConstraints().Clear();
    }
    ATable.EndUpdate();
}

// Trims the options a service has prepared to what was ticked. Objects not chosen lose their
// option, and for the others the structure and data flags are set and unticked indexes and
// triggers are deleted from the destination object. ASelection must come from CollectSelection,
// and the service's InitDetailOptions must have run before.
void TDataTransferWizardForm::ApplyObjectSelection(const QStringList &ASelection,
                                                   std::vector<std::unique_ptr<TObjectOption>> &AOptions)
{
    // Goes from the end so that an erase moves only options already handled. With three options
    // the index takes 2, 1 and 0; with none the loop body is not entered, and the unsigned index
    // is never used after it wraps.
    for (auto it = AOptions.size(); it-- > 0;) {
        TObjectOption &option = *AOptions[it];
        // The kind of the destination object selects the branch and with it the type id in the
        // key. An object of none of these kinds keeps its option unchanged.
        QObject *dest = option.Dest();
        if (auto *table = qobject_cast<TBaseTableInfo *>(dest)) {
            const QString name = table->FullTableName();
            if (!Chosen(ASelection, SelectionKey(name, TypeTable))) {
                AOptions.erase(AOptions.begin() + qsizetype(it));
                continue;
            }
            option.SetIncludeStructure(Chosen(ASelection, SelectionKey(name, TypeTable, QString(), TypeStructure)));
            option.SetIncludeData(Chosen(ASelection, SelectionKey(name, TypeTable, QString(), TypeData)));
            // Backwards for the same reason: deleting index 2 leaves 1 and 0 where they were.
            for (int i = table->Indexes().Count(); i-- > 0;) {
                if (!Chosen(ASelection, SelectionKey(name, TypeTable, table->Indexes().Items(i)->Name(), TypeIndex))) {
                    table->Indexes().Delete(i);
                }
            }
            for (int i = table->Triggers().Count(); i-- > 0;) {
                if (!Chosen(ASelection,
                            SelectionKey(name, TypeTable, table->Triggers().Items(i)->Name(), TypeTrigger))) {
                    table->Triggers().Delete(i);
                }
            }
            auto *sqliteTable = qobject_cast<TSQLiteTableInfo *>(table);
            if (sqliteTable && !Chosen(ASelection, SelectionKey(name, TypeTable, QString(), TypeConstraints))) {
                StripConstraints(*sqliteTable);
            }
        } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(dest)) {
            const QString name = virtualTable->FullTableName();
            if (!Chosen(ASelection, SelectionKey(name, TypeVirtualTable))) {
                AOptions.erase(AOptions.begin() + qsizetype(it));
                continue;
            }
            option.SetIncludeStructure(
                Chosen(ASelection, SelectionKey(name, TypeVirtualTable, QString(), TypeStructure)));
            option.SetIncludeData(Chosen(ASelection, SelectionKey(name, TypeVirtualTable, QString(), TypeData)));
        } else if (auto *view = qobject_cast<TBaseViewInfo *>(dest)) {
            const QString name = view->FullViewName();
            if (!Chosen(ASelection, SelectionKey(name, TypeView))) {
                AOptions.erase(AOptions.begin() + qsizetype(it));
                continue;
            }
            option.SetIncludeStructure(Chosen(ASelection, SelectionKey(name, TypeView, QString(), TypeStructure)));
            if (auto *sqliteView = qobject_cast<TSQLiteViewInfo *>(view)) {
                for (int i = sqliteView->Triggers().Count(); i-- > 0;) {
                    if (!Chosen(ASelection,
                                SelectionKey(name, TypeView, sqliteView->Triggers().Items(i)->Name(), TypeTrigger))) {
                        sqliteView->Triggers().Delete(i);
                    }
                }
            }
        }
    }
}

// --- Run ----------------------------------------------------------------------------

void TDataTransferWizardForm::ResetProgressPage()
{
    FLog->clear();
    FStatusText.clear();
    FTimeText.clear();
    FStatusLabel->clear();
    FTimeLabel->clear();
    // The bar counts in thousandths of the whole run, whatever number of steps a service reports.
    // TransferProgress and TableProgress convert to this scale.
    FProgressBar->setRange(0, 1000);
    FProgressBar->setValue(0);
    FEstimate = std::make_unique<TProgressEstimate>(1000, nullptr);
    // Left set from an earlier attempt, this would keep ShowLabels from updating the time.
    FEstimateFinished = false;
    FLabelUpdates = 0;
    // An invalid clock lets the next ShowLabels paint at once instead of waiting out the interval.
    FLabelClock.invalidate();
}

void TDataTransferWizardForm::Pump()
{
    // Restarted before the dispatch, so the interval runs from the start of one pump to the next.
    // The progress handlers pump as well, and OnCheckAbort then skips its turn if that was just
    // now.
    FPumpClock.start();
    TMainThreadBusy::Instance().DispatchPending();
}

// Runs one transfer from start to end on the main thread and returns when it is over. The result
// is told through the log and TransferFinished, not through a return value or an exception.
void TDataTransferWizardForm::RunTransfer()
{
    // Events are dispatched during the run, so a second call can arrive while the first is still
    // on the stack; it is turned away here.
    if (FInProgress || currentId() != pgInProgress) {
        return;
    }
    // The page shows before the transfer takes the thread.
    repaint();
    // OutcomeText decides from these fields what became of the destination. A value left over from
    // an earlier run would put a wrong sentence in the log.
    FAborted = false;
    FTransferStarted = false;
    FUnencodable = false;
    FObservedOutcome.clear();
    FScriptDestination.clear();
    FStartTime = QDateTime::currentDateTime();
    FInProgress = true;
    Recheck(pgInProgress);
    button(QWizard::BackButton)->setEnabled(false);
    try {
        if (Action() == TAction::Export) {
            if (DestinationKind() == TKind::SQLScript) {
                ExportToScript();
            } else {
                TransferBetweenDatabases();
            }
        } else if (SourceKind() == TKind::SQLiteDatabase) {
            TransferBetweenDatabases();
        } else if (SourceKind() == TKind::SQLScript) {
            ImportScript();
        } else {
            ImportFromDataSource();
        }
    } catch (const std::exception &error) {
        // Raised before a service ran (a database no longer open): nothing was written.
        TransferError(QString::fromUtf8(error.what()));
    }
    // Cleared before the forced repaint, so ShowLabels paints the last time text as it stands and
    // does not compute a new one.
    FInProgress = false;
    ShowLabels(true);
    Recheck(pgInProgress);
    // Comes last, so a receiver sees the log, the labels and FInProgress in their final state.
    emit TransferFinished();
}

// Connects a service's callbacks to the form. It overwrites all five that it sets, so a caller
// that wants its own handler, as ExportToScript does for errors, must assign it afterwards.
void TDataTransferWizardForm::AttachHandlers(TDataMigrationService &AService)
{
    AService.OnLog = [this](TDataMigrationService *, const QString &AMessage) { TransferLog(AMessage); };
    AService.OnProgress = [this](TDataMigrationService *, int APosition, int AMax) {
        TransferProgress(APosition, AMax);
    };
    AService.OnTableProgress = [this](TDataMigrationService *, const QString &ATable, std::int64_t ARecords,
                                      std::int64_t ATotal) { TableProgress(ATable, ARecords, ATotal); };
    AService.OnCheckAbort = [this](TDataMigrationService *, bool &AAborted) {
        // Asked for every row: events are looked at now and then, not each time.
        if (!FPumpClock.isValid() || FPumpClock.elapsed() >= PumpIntervalMs) {
            Pump();
        }
        // Copied after the pump, so a close handled in that very pump already stops the run at
        // this row.
        AAborted = FAborted;
    };
    AService.OnTransferError = [this](TDataMigrationService *, const QString &AError) { TransferError(AError); };
    AService.OnTransferComplete = [this](TDataMigrationService *ASender) { TransferComplete(*ASender); };
}

// Runs a service that writes into ADest, the model held still until it ends.
void TDataTransferWizardForm::RunInto(TDataMigrationService &AService, TDLSQLiteMetadata &ADest)
{
    AttachHandlers(AService);
    // Set before Execute: from here on an error can no longer be reported as nothing written, and
    // OutcomeText goes on to its other cases.
    FTransferStarted = true;
    // The two scopes end in reverse order: the busy state is over before the model's EndUpdate
    // runs. Both are still in force while Execute calls the error and completion handlers.
    const TModelUpdateScope update(ADest);
    const TTransferRunScope running(*this, [this] { FAborted = true; });
    AService.Execute();
}

// Writes the script in the chosen encoding and, if some text does not fit it and the user agrees,
// once more in UTF-8. Each attempt builds a new service and options, because ApplyObjectSelection
// alters the objects in them. No model is held still, as the run only reads the source.
void TDataTransferWizardForm::ExportToScript()
{
    TDLSQLiteMetadata *source = CurrentMetadata();
    if (!source) {
        throw ECustomException(Tr("No current database."));
    }
    const QString fileName = EditText(*this, "TargetSQLScriptFileNameEdit");
    // Owned here because the service receives a plain pointer; it has to last through the export.
    std::unique_ptr<TEncoding> encoding = TargetEncoding();
    for (;;) {
        TSQLiteToSQLiteScript service;
        service.SetSourceMetadata(source);
        service.InitGlobalOptions();
        TSQLiteToSQLiteScriptOptions &options = service.Options();
        options.SetWriteEncodingPreamble(IsSwitchOn(*this, "TargetSQLScriptEncodingWritePreambleCheckBox"));
        options.SetIncludeComments(true);
        options.SetEmptyDestination(IsSwitchOn(*this, "OptionsEmptyDestinationCheckBox"));
        options.SetDropDestination(IsSwitchOn(*this, "OptionsDropDestinationCheckBox"));
        options.SetUseTransaction(IsSwitchOn(*this, "OptionsUseTransactionCheckBox"));
        options.SetPreserveRowID(IsSwitchOn(*this, "OptionsPreserveRowIDCheckBox"));
        options.SetIncludeColumnList(IsSwitchOn(*this, "OptionsIncludeColumnListCheckBox"));
        options.SetContinueOnError(IsSwitchOn(*this, "OptionsContinueOnErrorCheckBox"));
        options.SetIncludeDBProperties(IsSwitchOn(*this, "ObjectTypesDatabasePropertiesCheckBox"));
        options.SetEncoding(encoding.get());
        options.SetHideExceptions(true);
        // The order matters: the global options are set first, then the options per object are
        // prepared, and only then can the selection trim them. The other transfers keep the same
        // order.
        service.InitDetailOptions();
        ApplyObjectSelection(CollectSelection(), options.ObjectOptions());
        AttachHandlers(service);
        // Replaces the handler set just above. An encoding failure is held back from the log,
        // because the user may still choose UTF-8 and the run would then not have ended in an
        // error.
        service.OnTransferError = [this, &service](TDataMigrationService *, const QString &AError) {
            if (service.UnencodableText().isEmpty()) {
                TransferError(AError);
            } else {
                FUnencodable = true;
            }
        };
        FTransferStarted = true;
        {
            // Written through a temporary file: an unfinished script replaces nothing.
            const TTransferRunScope running(*this, [this] { FAborted = true; });
            service.ExportToFile(fileName);
        }
        // Success, an abort and other errors all leave here; their handlers have already written
        // the log.
        if (!FUnencodable) {
            return;
        }
        // Must be cleared before the next attempt, or a successful UTF-8 script would be taken for
        // another failure and the question asked again.
        FUnencodable = false;
        TransferLog(service.UnencodableText());
        auto dialog = TryGetService<IOptionDialog>();
        // Without a dialog service the answer is 1, the same as Cancel, so the encoding is not
        // changed unasked.
        const int answer =
            dialog ? dialog->GetOption(Tr("Data Transfer Wizard"),
                                       service.UnencodableText() + QStringLiteral("\n\n") +
                                           Tr("Write the script in UTF-8 instead? Nothing has been written yet."),
                                       {Tr("Write UTF-8"), Tr("Cancel")}, 0, 1)
                   : 1;
        if (answer != 0) {
            FAborted = true;
            // Makes OutcomeText report that nothing was written, in place of its sentence about a
            // started script export.
            FTransferStarted = false;
            TransferLog(QString());
            TransferLog(Tr("Data transfer aborted"));
            TransferLog(OutcomeText());
            return;
        }
        encoding = TEncoding::UTF8();
        ResetProgressPage();
        TransferLog(Tr("Writing the script in UTF-8 instead."));
    }
}

// Serves both directions: an export goes from the current database to the one named on the form,
// an import the other way round. A missing database is raised here, before the service exists, and
// RunTransfer logs it as an error with nothing written.
void TDataTransferWizardForm::TransferBetweenDatabases()
{
    TDLSQLiteMetadata *source = nullptr;
    TDLSQLiteMetadata *dest = nullptr;
    if (Action() == TAction::Export) {
        source = CurrentMetadata();
        const QString alias = ComboText(*this, "TargetSQLiteDatabaseComboBox");
        dest = FindDatabase(alias);
        if (!dest) {
            throw ECustomException(Tr("Database not found: ") + alias);
        }
        if (!source) {
            throw ECustomException(Tr("No current database."));
        }
    } else {
        const QString alias = ComboText(*this, "SourceSQLiteDatabaseComboBox");
        source = FindDatabase(alias);
        if (!source) {
            throw ECustomException(Tr("Database not found: ") + alias);
        }
        dest = CurrentMetadata();
        if (!dest) {
            throw ECustomException(Tr("No current database."));
        }
    }
    TSQLiteToSQLiteDb service;
    service.SetSourceMetadata(source);
    service.SetDestDatabase(dest->Database());
    service.InitGlobalOptions();
    TSQLiteToSQLiteOptions &options = service.Options();
    options.SetEmptyDestination(IsSwitchOn(*this, "OptionsEmptyDestinationCheckBox"));
    options.SetDropDestination(IsSwitchOn(*this, "OptionsDropDestinationCheckBox"));
    options.SetUseTransaction(IsSwitchOn(*this, "OptionsUseTransactionCheckBox"));
    options.SetPreserveRowID(IsSwitchOn(*this, "OptionsPreserveRowIDCheckBox"));
    options.SetContinueOnError(IsSwitchOn(*this, "OptionsContinueOnErrorCheckBox"));
    options.SetIncludeDBProperties(IsSwitchOn(*this, "ObjectTypesDatabasePropertiesCheckBox"));
    options.SetHideExceptions(true);
    service.InitDetailOptions();
    ApplyObjectSelection(CollectSelection(), options.ObjectOptions());
    RunInto(service, *dest);
}

// Runs a whole script against the current database. The objects tree plays no part here, so there
// are no options per object to prepare.
void TDataTransferWizardForm::ImportScript()
{
    TDLSQLiteMetadata *dest = CurrentMetadata();
    const QString fileName = EditText(*this, "SourceSQLScriptFileNameEdit");
    // The file and the encoding are declared before the service, which gets plain pointers to
    // both, so they are destroyed after it.
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Reported directly and not thrown. FTransferStarted is still false, so the log adds that
        // nothing was written.
        TransferError(Tr("Cannot open file \"%1\". %2").arg(fileName, file.errorString()));
        return;
    }
    if (!dest) {
        throw ECustomException(Tr("No current database."));
    }
    const std::unique_ptr<TEncoding> encoding = SourceEncoding();
    TSQLiteScriptToSQLite service;
    service.SetSourceStream(&file);
    service.SetDestDatabase(dest->Database());
    service.InitGlobalOptions();
    service.Options().SetUseTransaction(IsSwitchOn(*this, "OptionsUseTransactionCheckBox"));
    service.Options().SetEncoding(encoding.get());
    service.Options().SetHideExceptions(true);
    FScriptDestination = dest;
    // Noted before the script runs. Afterwards OutcomeText can tell a transaction the script left
    // open from one that was open already.
    FScriptDestinationInTransaction = dest->Database()->InTransaction();
    RunInto(service, *dest);
}

// Imports through the schema and the open connection that ReadDataSource kept when the tree was
// filled, so the objects offered and the objects copied come from the same read.
void TDataTransferWizardForm::ImportFromDataSource()
{
    TDLSQLiteMetadata *dest = CurrentMetadata();
    if (!dest) {
        throw ECustomException(Tr("No current database."));
    }
    if (!FDataSourceSchema) {
        // Nothing was read on the Objects page: there is nothing chosen to import.
        throw ECustomException(Tr("The data source could not be read."));
    }
    TADOToSQLiteDb service;
    service.InitGlobalOptions();
    service.SetSourceMetadata(FDataSourceSchema.get());
    service.SetDestDatabase(dest->Database());
    TADOToSQLiteDbOptions &options = service.Options();
    options.SetEmptyDestination(IsSwitchOn(*this, "OptionsEmptyDestinationCheckBox"));
    options.SetDropDestination(IsSwitchOn(*this, "OptionsDropDestinationCheckBox"));
    options.SetUseTransaction(IsSwitchOn(*this, "OptionsUseTransactionCheckBox"));
    options.SetPrefixIndexName(IsSwitchOn(*this, "OptionsPrefixIndexNameCheckBox"));
    options.SetContinueOnError(IsSwitchOn(*this, "OptionsContinueOnErrorCheckBox"));
    options.SetIncludeConstraints(IsSwitchOn(*this, "ObjectTypesConstraintsCheckBox"));
    options.SetHideExceptions(true);
    service.InitDetailOptions();
    ApplyObjectSelection(CollectSelection(), options.ObjectOptions());
    RunInto(service, *dest);
}

// --- Progress and log ---------------------------------------------------------------

void TDataTransferWizardForm::TransferLog(const QString &AMessage)
{
    // The services say what became of the destination where a rollback did not go as planned.
    if (AMessage.startsWith(QLatin1String("The transfer could not be rolled back")) ||
        AMessage.startsWith(QLatin1String("The script could not be rolled back"))) {
        FObservedOutcome = Tr("The rollback failed; the destination may keep part of the transfer.");
    } else if (AMessage.startsWith(QLatin1String("SQLite rolled back the destination's whole transaction"))) {
        FObservedOutcome = Tr("SQLite rolled back the destination's whole transaction, with the changes made in it "
                              "before the transfer.");
    } else if (AMessage.startsWith(QLatin1String("SQLite rolled back the script's own transaction"))) {
        FObservedOutcome = Tr("SQLite rolled back the script's own transaction; what ran before its BEGIN was kept.");
    }
    FLog->appendPlainText(AMessage);
}

void TDataTransferWizardForm::TransferProgress(int APosition, int AMax)
{
    // Multiplied in 64 bits, as position 3000000 times 1000 no longer fits 32. Step 3 of 8 gives
    // 375. With no known maximum the bar stays at 0 and there is no division by zero.
    SetOverallProgress(AMax <= 0 ? 0 : int(std::int64_t(APosition) * 1000 / AMax));
    // Kept for TableProgress, which fills in the part between this step and the next.
    FGlobalPosition = APosition;
    FGlobalMax = AMax;
    Pump();
}

// Moves the bar within the current step by the share of records copied. At step 2 of 4 with 50 of
// 200 records it is (2000 + 250) / 4, which gives 562, between 500 for step 2 and 750 for step 3.
void TDataTransferWizardForm::TableProgress(const QString &ATableName, std::int64_t ARecords, std::int64_t ATotal)
{
    FStatusText = Tr("Table") + QStringLiteral(" %1: ").arg(ATableName) + Tr("records copied") +
                  QStringLiteral(": %1").arg(ARecords);
    // A total that is zero, or smaller than the records already copied, gives no usable share. The
    // bar then stays where it is and only the label changes.
    if (ATotal >= ARecords && FGlobalMax > 0 && ATotal > 0) {
        SetOverallProgress(int((1000 * FGlobalPosition + (1000 * ARecords) / ATotal) / FGlobalMax));
    } else {
        ShowLabels(false);
    }
    Pump();
}

void TDataTransferWizardForm::SetOverallProgress(int AValue)
{
    FProgressBar->setValue(std::clamp(AValue, 0, 1000));
    if (FEstimate) {
        FEstimate->SetKnownProgress(1000, AValue);
    }
    ShowLabels(false);
}

// Puts the kept texts on the page unless the last repaint was too recent. A skipped call loses
// nothing: the texts stay in their fields, and the forced call at the end of RunTransfer shows the
// latest ones.
void TDataTransferWizardForm::ShowLabels(bool AForce)
{
    if (!AForce && FLabelClock.isValid() && FLabelClock.elapsed() < LabelIntervalMs) {
        return;
    }
    FLabelClock.start();
    // After TransferComplete the time text holds the final total, and outside a run there is
    // nothing to measure. In both cases the text is shown as it is.
    if (FEstimate && FInProgress && !FEstimateFinished) {
        const QString remaining = FEstimate->RemainingText();
        FTimeText = FEstimate->ElapsedText() + (remaining.isEmpty() ? QString() : QStringLiteral("  --  ") + remaining);
    }
    FStatusLabel->setText(FStatusText);
    FTimeLabel->setText(FTimeText);
    // Counts the repaints done, not the calls that were turned away.
    ++FLabelUpdates;
}

// Used by the services, by ImportScript for a file that will not open and by RunTransfer for
// exceptions. The closing sentence comes from OutcomeText, so FTransferStarted must already be
// right when this is called.
void TDataTransferWizardForm::TransferError(const QString &AError)
{
    TransferLog(QString());
    TransferLog(Tr("Data transfer error") + QStringLiteral(": ") + AError);
    TransferLog(QString());
    TransferLog(Tr("Data transfer stopped.") + u' ' + OutcomeText());
}

// Also called for a run the user stopped, so reaching it means that the service ended without an
// error, not that all was copied. FAborted tells the two apart.
void TDataTransferWizardForm::TransferComplete(const TDataMigrationService &AService)
{
    if (FEstimate) {
        FEstimate->Finish();
        // Set before the forced repaint below; otherwise ShowLabels would replace the final text
        // with elapsed and remaining time.
        FEstimateFinished = true;
        // A stopped run has no total: the time says how long it ran.
        FTimeText =
            (FAborted ? Tr("Stopped after") : Tr("Total time")) + QStringLiteral(": ") + FEstimate->ElapsedText();
        ShowLabels(true);
    }
    TransferLog(QString());
    if (FAborted) {
        TransferLog(Tr("Data transfer aborted"));
        TransferLog(OutcomeText());
    } else {
        // What could not be carried is named above; the rest arrived.
        TransferLog(
            AService.NotCarriedNames().isEmpty()
                ? Tr("Data transfer complete")
                : Tr("Data transfer complete but for %1 object(s) not carried").arg(AService.NotCarriedNames().size()));
        // Counted from the start of RunTransfer, so a second attempt in UTF-8 includes the first
        // one and the wait for the user's answer. 3725 seconds are logged as 01:02:05.
        const qint64 seconds = FStartTime.secsTo(QDateTime::currentDateTime());
        TransferLog(Tr("Total time") + QStringLiteral(": ") +
                    QStringLiteral("%1:%2:%3")
                        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                        .arg(seconds % 60, 2, 10, QLatin1Char('0')));
    }
}

// Says what a stopped run left behind. The tests go from what is known for certain to what follows
// from the options, and the first that applies wins, so their order must be kept.
QString TDataTransferWizardForm::OutcomeText() const
{
    if (!FTransferStarted) {
        return Tr("Nothing was written.");
    }
    // What a service reported comes before what the options promise: with the transaction switch
    // on, a failed rollback would otherwise be described as an unchanged database.
    if (!FObservedOutcome.isEmpty()) {
        return FObservedOutcome;
    }
    // A script that began its own transaction and stopped before its COMMIT leaves it open.
    if (FScriptDestination && !FScriptDestinationInTransaction && FScriptDestination->Database() &&
        FScriptDestination->Database()->InTransaction()) {
        return Tr("The script's own transaction is still open: what it changed so far waits for Commit or "
                  "Rollback.");
    }
    if (Action() == TAction::Export && DestinationKind() == TKind::SQLScript) {
        // The script goes through a temporary file that replaces the target only when whole.
        return Tr("Nothing was written; a file of that name was left as it was.");
    }
    if (IsSwitchOn(*this, "OptionsUseTransactionCheckBox")) {
        return Tr("Rolled back; the destination database is unchanged.");
    }
    // Without a surrounding transaction there is nothing to roll back, so the statements that had
    // already run stay in effect.
    return Tr("Changes made before it stopped were kept.");
}
