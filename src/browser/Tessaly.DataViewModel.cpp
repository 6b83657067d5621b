// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataViewModel.h"

#include "browser/SchemaObjectNames.h"

#include "shell/tools/Tessaly.GridTools.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/DataSetFieldRebuild.h"
#include "sqlite/Korrin.SQLite3.BusyAnswer.h"
#include "sqlite/Korrin.SQLite3.DatabaseSupport.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "sqlite/Tessaly.ColumnsCache.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"
#include "system/MainThreadBusy.h"
#include "system/UnhandledErrors.h"
#include "ui/Korrin.Localization.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include <QApplication>
#include <QWidget>

namespace {

// The mirrored display settings; a change of any of them reloads the tab.
constexpr const char *MirroredSettings[] = {"ShowImages",  "MaxBlobSize",       "ShowRecordNumbers", "ShowRowid",
                                            "NumTimeType", "BooleanTrueValues", "BooleanFalseValues"};

// Brings the reload's closing steps back also when a step raises.
class TReloadScope {
public:
    // The closing steps run in the destructor, so they must not let an exception out: a destructor
    // that throws ends the program.
    explicit TReloadScope(std::function<void()> AEnd) : FEnd(std::move(AEnd)) {}
    ~TReloadScope() { FEnd(); }
    // A copy would run the closing steps twice.
    TReloadScope(const TReloadScope &) = delete;
    TReloadScope &operator=(const TReloadScope &) = delete;

private:
    std::function<void()> FEnd;
};

} // namespace

// FAsync has to exist before the tick, which is built on it. Nothing is opened here; the first
// reload comes with a current object.
TTessalyDataViewModel::TTessalyDataViewModel(TKorrinRepeatScheduler *AScheduler, QObject *AParent)
    : TViewModel(AParent), FDataSet(std::make_unique<TDLTable>())
{
    FAsync = CreateAsync(AScheduler);
    FDataSet->SetKeysetPaging(true);
    SetTitle(Localize(QStringLiteral("Data")));
    FTick = std::make_unique<TRepeatWhileWork>(*FAsync, TThreadBoolMethod(this, &TTessalyDataViewModel::Tick), TickMs);
}

// The order matters. Queued tasks are stopped first, so no Reload or Tick runs on a half-destroyed
// model, and the tick goes before the scheduler it was built on. Given null, the two setters only
// take the observers off and do not touch the tick, which is already gone. The dataset goes last.
TTessalyDataViewModel::~TTessalyDataViewModel()
{
    FAsync->StopAllTasks();
    FTick.reset();
    FAsync.reset();
    SetMetadataList(nullptr);
    SetSettings(nullptr);
    FDataSet.reset();
}

// The model keeps ownership, so the pointer is good only as long as the model lives.
TDataSet *TTessalyDataViewModel::Table() const
{
    return FDataSet.get();
}

// ---- Properties -------------------------------------------------------------------

void TTessalyDataViewModel::SetCurrentObject(QObject *AValue)
{
    if (FCurrentObject == AValue) {
        return;
    }
    const auto *object = qobject_cast<const TMetadataBaseItem *>(AValue);
    // The list knows which metadata an item belongs to; without a list the item's owner is asked.
    TDLSQLiteMetadata *metadata = FMetadataList ? FMetadataList->GetMetadataOfItem(AValue)
                                                : qobject_cast<TDLSQLiteMetadata *>(object ? object->Owner() : nullptr);
    const QString alias = metadata != nullptr ? metadata->AliasName() : QString();
    const QString name = SchemaObjectNames::QualifiedName(AValue);
    // The same object read again by a refresh: the change check reloads it and keeps the row.
    const bool sameObject = AValue != nullptr && !name.isEmpty() && alias == FCurrentAlias && name == FCurrentName &&
                            metadata != nullptr && metadata->Database() == FDataSet->Database();
    FCurrentObject = AValue;
    // A new item for the same alias, name and database only replaces the pointer, and the open
    // table stays. Anything else starts over with a closed dataset and new values to compare
    // changes with.
    if (!sameObject) {
        FCurrentAlias = alias;
        FCurrentName = name;
        LoadCurrentObject();
        // Taken at selection, these are the values later checks compare with, until the first
        // reload replaces them with its own.
        if (TDLSQLiteDatabase *database = FDataSet->Database(); database != nullptr && database->Connected()) {
            try {
                // The main thread must not sit waiting for another program's lock, so the wait is
                // off while the two versions are read.
                const TBusyWaitOff noWait(*database);
                FLastSchemaVersion = database->GetSchemaVersionSignature();
                FLastDataVersion = database->GetDataVersion();
            } catch (const ESQLiteException &error) {
                // Another program holds the file: the reload asked for above reads them.
                if (!IsBusyAnswer(error)) {
                    throw;
                }
            }
            // Both counters come from the connection itself, so they are taken even when the file
            // was busy above.
            FLastTotalChanges = database->GetTotalChanges();
            FLastRollbacks = database->RollbackCount();
        }
    }
    // Sent for the same table too, since the item behind it is a different one.
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
}

// The setters for display options share this shape: an equal value ends it, an open table in
// browse state is reloaded, and the change is announced. A closed table or one in the middle of an
// edit gets no reload request.
void TTessalyDataViewModel::SetShowImages(bool AValue)
{
    if (FShowImages == AValue) {
        return;
    }
    FShowImages = AValue;
    if (Browsing()) {
        RequestReload();
    }
    NotifyPropertyChanged(QStringLiteral("ShowImages"));
}

void TTessalyDataViewModel::SetMaxBlobSize(int AValue)
{
    if (FMaxBlobSize == AValue) {
        return;
    }
    FMaxBlobSize = AValue;
    // The dataset takes the limit at once, whether or not a reload follows.
    FDataSet->SetMaxBlobSize(AValue);
    if (Browsing()) {
        RequestReload();
    }
    NotifyPropertyChanged(QStringLiteral("MaxBlobSize"));
}

void TTessalyDataViewModel::SetShowRecordNumbers(bool AValue)
{
    if (FShowRecordNumbers == AValue) {
        return;
    }
    FShowRecordNumbers = AValue;
    // Makes the reload close and reopen the table. The row number is decided when the fields are
    // created, and a plain refresh would keep the old fields.
    FRecordNumbersChanged = true;
    if (Browsing()) {
        RequestReload();
    }
    NotifyPropertyChanged(QStringLiteral("ShowRecordNumbers"));
}

void TTessalyDataViewModel::SetShowRowID(bool AValue)
{
    if (FShowRowID == AValue) {
        return;
    }
    FShowRowID = AValue;
    // A closed dataset can take the option directly. For an open one the flag makes the reload
    // reopen the table, and OpenTable then passes the option on. If an edit is under way, no
    // reload is asked for and the flag waits for the next one.
    if (!FDataSet->Active()) {
        FDataSet->SetShowRowID(AValue);
    } else {
        // Applied by the reload, which keeps the current row and the order.
        FRowIDChanged = true;
        if (Browsing()) {
            RequestReload();
        }
    }
    NotifyPropertyChanged(QStringLiteral("ShowRowID"));
}

bool TTessalyDataViewModel::ShowRecordCount() const
{
    return FDataSet->RecordCounting();
}

// Kept in the dataset alone: there is no copy here, and neither a reload nor a notification
// follows.
void TTessalyDataViewModel::SetShowRecordCount(bool AValue)
{
    FDataSet->SetRecordCounting(AValue);
}

void TTessalyDataViewModel::SetNumTimeType(StorageSettings::TNumTimeType AValue)
{
    if (FNumTimeType == AValue) {
        return;
    }
    FNumTimeType = AValue;
    if (Browsing()) {
        RequestReload();
    }
    NotifyPropertyChanged(QStringLiteral("NumTimeType"));
}

void TTessalyDataViewModel::SetBooleanValues(const QString &AValue)
{
    if (FBooleanValues == AValue) {
        return;
    }
    FBooleanValues = AValue;
    if (Browsing()) {
        RequestReload();
    }
    NotifyPropertyChanged(QStringLiteral("BooleanValues"));
}

void TTessalyDataViewModel::SetMetadataList(TMetadataList *AValue)
{
    if (FMetadataList == AValue) {
        return;
    }
    // The model is registered in two separate lists and has to leave both before the pointer is
    // replaced.
    if (FMetadataList) {
        FMetadataList->Notifier().RemoveObserver({this, &TTessalyDataViewModel::ListChanged});
        FMetadataList->ChangeObservers.RemoveObject(this);
    }
    FMetadataList = AValue;
    if (FMetadataList) {
        FMetadataList->Notifier().AddObserver({this, &TTessalyDataViewModel::ListChanged});
        FMetadataList->ChangeObservers.Add({this, &TTessalyDataViewModel::MetadataChange});
        // The observers hear only later changes, so the present selection is taken over by hand.
        SetCurrentObject(FMetadataList->CurrentObject());
    }
}

TTessalySettings *TTessalyDataViewModel::Settings() const
{
    return FSettings;
}

void TTessalyDataViewModel::SetSettings(TTessalySettings *AValue)
{
    if (FSettings == AValue) {
        return;
    }
    if (FSettings) {
        FSettings->RemoveObserver({this, &TTessalyDataViewModel::SettingsChanged});
    }
    FSettings = AValue;
    if (FSettings) {
        FSettings->AddObserver({this, &TTessalyDataViewModel::SettingsChanged});
        // Takes the present values over at once, as the observer reports only what changes from
        // now on.
        MirrorSettings();
    }
}

void TTessalyDataViewModel::ListChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName != QLatin1String("CurrentObject")) {
        return;
    }
    // A refresh clears the selection before it selects the object read again:
    // the table stays open unless nothing is selected once the refresh is over.
    if (QObject *current = FMetadataList->CurrentObject()) {
        SetCurrentObject(current);
    } else {
        // Queued once at most. By the time it runs, the list may have selected the object read
        // again, and FollowListSelection reads the selection afresh.
        FAsync->DoLater(TThreadMethod(this, &TTessalyDataViewModel::FollowListSelection), TTaskOption::toIfNotQueued);
    }
}

// A metadata refresh destroys the items and reads them again, which leaves the pointer null while
// the name is still known. The new item is found by alias and name, and only the pointer is
// replaced: the table is not reloaded. LetGoOfObject clears the name and so ends the search.
void TTessalyDataViewModel::FindCurrentObjectAgain()
{
    if (!FCurrentObject.isNull() || FCurrentName.isEmpty() || !FMetadataList) {
        return;
    }
    TMetadataBaseItem *found = nullptr;
    if (TDLSQLiteMetadata *metadata = FMetadataList->FindAlias(FCurrentAlias);
        metadata != nullptr && metadata->FindObject(FCurrentName, found)) {
        FCurrentObject = found;
    }
}

void TTessalyDataViewModel::FollowListSelection()
{
    // The list may have been let go between the queuing and now.
    if (FMetadataList) {
        SetCurrentObject(FMetadataList->CurrentObject());
    }
}

void TTessalyDataViewModel::SettingsChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName == QLatin1String("AutoRefreshData")) {
        // A table shown is watched from now on.
        FTick->Wake();
    }
    // One changed name mirrors the whole set, which is cheap because each setter returns on an
    // equal value.
    for (const char *name : MirroredSettings) {
        if (APropertyName == QLatin1String(name)) {
            MirrorSettings();
            return;
        }
    }
}

// Several changed values may each ask for a reload, but the requests share one queued task.
void TTessalyDataViewModel::MirrorSettings()
{
    SetShowImages(FSettings->ShowImages());
    SetMaxBlobSize(FSettings->MaxBlobSize());
    SetShowRecordNumbers(FSettings->ShowRecordNumbers());
    SetShowRowID(FSettings->ShowRowid());
    SetNumTimeType(FSettings->NumTimeType());
    // Joined into one text, so a single comparison catches a change in either list: 1 and 0 become
    // 1;0.
    SetBooleanValues(FSettings->BooleanTrueValues() + u';' + FSettings->BooleanFalseValues());
}

// ---- Commands ------------------------------------------------------------------------

void TTessalyDataViewModel::TypeMappingsChanged(QObject *)
{
    // A closed table needs no flag, since its fields are created anew when it is next opened.
    if (Browsing()) {
        FTypeMappingsChanged = true;
        RequestReload();
    }
}

// Acts only on the database this table belongs to, and only with the automatic refresh on or after
// a rollback. A reload already pending will bring the news anyway.
void TTessalyDataViewModel::MetadataChange(QObject *ASender)
{
    const auto *metadata = qobject_cast<const TDLSQLiteMetadata *>(ASender);
    if (FRefreshPending || !Browsing() || metadata == nullptr || metadata->Database() != FDataSet->Database() ||
        !(AutoRefreshData() || (metadata->Database() && RolledBack(*metadata->Database())))) {
        return;
    }
    // Asked for explicitly, so the check does not wait until the file gate is due.
    CheckForChanges(true);
}

void TTessalyDataViewModel::Refresh(QObject *)
{
    // Called directly, not queued. Reload still returns when the main window is not active and
    // puts itself off during a load.
    Reload();
}

// The periodic step. Its answer says whether there is more to wait for; after false nothing is
// checked until someone calls Wake.
bool TTessalyDataViewModel::Tick()
{
    try {
        // First, so a table whose item was read again counts as found when the answer is worked
        // out below.
        FindCurrentObjectAgain();
        // A reload asked for while another window was active runs now.
        if (FRefreshPending && !FRefreshing && MainWindowActive()) {
            FAsync->DoLater(TThreadMethod(this, &TTessalyDataViewModel::Reload), TTaskOption::toIfNotQueued);
        }
        CheckForChanges();
    } catch (...) {
        // The tick goes on.
        return true;
    }
    // The object is gone but its name is kept: the tick goes on until the item turns up again or
    // the object is let go.
    const bool objectLost = FCurrentObject.isNull() && !FCurrentName.isEmpty() && FMetadataList;
    TDLSQLiteDatabase *database = FDataSet->Database();
    const bool rolledBack = database != nullptr && database->Connected() && RolledBack(*database);
    // With the automatic refresh on, an open table is watched all the time. With it off, only a
    // pending reload, a lost object or an unseen rollback keeps the tick running.
    return FRefreshPending || objectLost || (Browsing() && (AutoRefreshData() || rolledBack));
}

// ---- Loading ----------------------------------------------------------------------------

bool TTessalyDataViewModel::Browsing() const
{
    // False while a row is being edited or inserted, so a reload is not asked for in the middle of
    // the user's change.
    return FDataSet->Active() && FDataSet->State() == TDataSetState::dsBrowse;
}

bool TTessalyDataViewModel::MainWindowActive() const
{
    // A test function, if set, replaces the question to the window system.
    if (FMainWindowActive) {
        return FMainWindowActive();
    }
    const QWidget *main = TViewFactoryVcl::MainForm();
    // Without a main form nothing could ever be active, so that case counts as active and reloads
    // run.
    return main == nullptr || QApplication::activeWindow() == main;
}

bool TTessalyDataViewModel::AutoRefreshData() const
{
    return FSettings && FSettings->AutoRefreshData();
}

void TTessalyDataViewModel::LoadCurrentObject()
{
    // No object means an empty tab, so the table is closed and nothing else is set up.
    if (FCurrentObject.isNull()) {
        FDataSet->Close();
        return;
    }
    QString schema;
    QString name;
    TDLSQLiteMetadata *metadata = FMetadataList ? FMetadataList->GetMetadataOfItem(FCurrentObject) : nullptr;
    if (metadata == nullptr) {
        metadata = qobject_cast<TDLSQLiteMetadata *>(qobject_cast<TMetadataBaseItem *>(FCurrentObject)->Owner());
    }
    // An item that yields no schema and name leaves the dataset as it is.
    if (!SchemaObjectNames::SchemaAndName(FCurrentObject, schema, name) || metadata == nullptr) {
        return;
    }
    // Closed before its database and table are exchanged. It stays closed here; the requested
    // reload finds it inactive and opens it.
    FDataSet->Close();
    FDataSet->SetDatabase(metadata->Database());
    FDataSet->SetTableName(Identifiers::MakeRawObjectName(schema, name));
    // A filter written for the former table may name columns this one lacks.
    FDataSet->SetFilterText(QString());
    FDataSet->SetFiltered(false);
    RequestReload();
}

// An empty answer stands for no key, no database or a failed query alike. Reload then saves no key
// values, and a plain refresh does not search for the old row.
QString TTessalyDataViewModel::KeyFieldNames() const
{
    TDLSQLiteDatabase *database = FDataSet->Database();
    if (database == nullptr) {
        return {};
    }
    try {
        return database->GetKeyFieldNames(FDataSet->TableName());
    } catch (const std::exception &) {
        return {};
    }
}

// Hands an error back instead of raising it, so Reload can report it after the closing steps are
// done. A null result means no error, also when there is no database and nothing was opened.
std::exception_ptr TTessalyDataViewModel::OpenTable()
{
    TDLSQLiteDatabase *database = FDataSet->Database();
    if (database == nullptr) {
        return {};
    }
    FDataSet->SetShowRowID(FShowRowID);
    TColumnsCache *cache = FSettings ? FSettings->ColumnsCache() : nullptr;
    const QString alias = database->AliasName();
    const QString table = FDataSet->TableName();
    QStringList saved;
    // Tells a saved layout that is empty from none at all; only the latter passes null.
    bool hasSaved = false;
    if (cache != nullptr) {
        if (const TColumnsCacheItem *item = cache->Find(alias, table)) {
            saved = item->Columns();
            hasSaved = true;
        }
    }
    try {
        CreateDataSetFields(FDataSet.get(), hasSaved ? &saved : nullptr, KeyFieldNames(), FShowRecordNumbers);
    } catch (const std::exception &) {
        // The saved layout may name what is gone: it is forgotten and the table opened plain.
        if (cache != nullptr) {
            cache->SetColumns(alias, table, {});
        }
        try {
            // The second attempt leaves out the key fields along with the saved columns. Only its
            // failure is returned; the first one is dropped.
            CreateDataSetFields(FDataSet.get(), nullptr, QString(), FShowRecordNumbers);
        } catch (const std::exception &) {
            return std::current_exception();
        }
    }
    return {};
}

bool TTessalyDataViewModel::ObjectStillThere() const
{
    TDLSQLiteDatabase *database = FDataSet->Database();
    // Without a connected database or a table name the answer is no, and ReloadTable lets the
    // object go.
    if (database == nullptr || !database->Connected() || FDataSet->TableName().isEmpty()) {
        return false;
    }
    try {
        return database->ObjectExists(FDataSet->TableName());
    } catch (const std::exception &) {
        // Unreadable now (a lock held elsewhere): the reload says what is wrong.
        return true;
    }
}

void TTessalyDataViewModel::LetGoOfObject()
{
    FDataSet->Close();
    FCurrentObject = nullptr;
    // With the name gone too, FindCurrentObjectAgain stops looking and Tick no longer counts the
    // object as lost.
    FCurrentName.clear();
    FCurrentAlias.clear();
    NotifyPropertyChanged(QStringLiteral("CurrentObject"));
}

void TTessalyDataViewModel::RequestReload()
{
    // Set before the tick is woken, so its next answer keeps it running until the reload has been
    // done.
    FRefreshPending = true;
    // Brings the reload back should it have to wait, and watches the table it opens.
    FTick->Wake();
    // One reload in the queue serves any number of requests made before it runs.
    FAsync->DoLater(TThreadMethod(this, &TTessalyDataViewModel::Reload), TTaskOption::toIfNotQueued);
}

void TTessalyDataViewModel::DeferReload()
{
    FRefreshPending = true;
    FTick->Wake();
    // Like RequestReload, but after a pause, so a load in progress or a locked file is not asked
    // again without a break.
    FAsync->DoAfter(TThreadMethod(this, &TTessalyDataViewModel::Reload), DeferMs, TTaskOption::toIfNotQueued);
}

// Decides whether a reload can run now, notes the versions and the current row, and leaves the
// work to ReloadTable. The early exits leave the request pending if there was one, and the
// deferred ones set it anew.
void TTessalyDataViewModel::Reload()
{
    TDLSQLiteDatabase *database = FDataSet->Database();
    // Refresh-pending stays: the tick brings the reload back once the main window is active.
    if (!MainWindowActive() || database == nullptr) {
        return;
    }
    // A load may let events through, so this can be reached while an earlier reload is still at
    // work.
    if (FDataSet->IsLoading() || FRefreshing) {
        DeferReload();
        return;
    }
    // Read before the rows and not after them: a write that lands during the load then differs
    // from these values, and the next check reloads once more instead of missing it.
    TReloadState state;
    if (database->Connected()) {
        try {
            const TBusyWaitOff noWait(*database);
            state.SchemaVersion = database->GetSchemaVersionSignature();
            state.DataVersion = database->GetDataVersion();
        } catch (const ESQLiteException &error) {
            // Another program holds the file: the reload comes back, without a word, once it is free.
            if (!IsBusyAnswer(error)) {
                throw;
            }
            DeferReload();
            return;
        }
        state.TotalChanges = database->GetTotalChanges();
        state.Rollbacks = database->RollbackCount();
    }
    // Cleared only past the exits above. A request made from here on sets it again and is not
    // lost.
    FRefreshPending = false;
    state.KeyFields = KeyFieldNames();
    // The current row is remembered by its key, which needs an open table with rows and a known
    // key. If reading the values fails, the reload goes on without them.
    if (FDataSet->Active() && !FDataSet->IsEmpty() && !state.KeyFields.isEmpty()) {
        try {
            state.KeyValues = GetKeyValues(FDataSet.get(), state.KeyFields);
        } catch (const std::exception &) {
            state.KeyValues.clear();
        }
    }
    // The record number and whether all rows had been fetched are handed to RestoreCursor beside
    // the key.
    state.RecNo = FDataSet->Active() ? FDataSet->RecNo() : 0;
    state.AllFetched = FDataSet->Active() && FDataSet->ValidRecordCount();
    // A failure is reported once the reload is over: the report's dialog runs
    // the event loop, in which the grid must find its dataset whole again.
    if (const std::exception_ptr failure = ReloadTable(state)) {
        HandleApplicationException(QStringLiteral("opening the Data tab's table"), failure);
    }
}

std::exception_ptr TTessalyDataViewModel::ReloadTable(const TReloadState &AState)
{
    FRefreshing = true;
    // Fired while the controls are still enabled, so the view can save a scroll position that
    // belongs to the old rows.
    FOnBeforeRefresh(this);
    FDataSet->DisableControls();
    // Created right after DisableControls, so that every way out, an exception included, enables
    // the controls exactly once.
    const TReloadScope end([&] {
        FRefreshing = false;
        // The values Reload read before the load become the ones to compare with, after a failed
        // load as well.
        FLastSchemaVersion = AState.SchemaVersion;
        FLastDataVersion = AState.DataVersion;
        FLastTotalChanges = AState.TotalChanges;
        FLastRollbacks = AState.Rollbacks;
        FTypeMappingsChanged = false;
        FRecordNumbersChanged = false;
        FRowIDChanged = false;
        // Before the after-refresh event, whose handler works on the grid.
        FDataSet->EnableControls();
        // Caught here because this runs inside a destructor, where an escaping exception would end
        // the program.
        try {
            FOnAfterRefresh(this);
        } catch (...) {
            HandleApplicationException(QStringLiteral("the Data tab's reload"));
        }
    });
    std::exception_ptr failure;
    try {
        // The reading is the operation; the failure's report comes after it.
        const TMainThreadBusy::TOperation operation(OperationProgress(), QStringLiteral("Loading data..."));
        const bool schemaChanged = AState.SchemaVersion != FLastSchemaVersion;
        // The existence check is spared for a plain refresh: with an unchanged schema an open
        // table cannot have been dropped.
        if ((!FDataSet->Active() || schemaChanged) && !ObjectStillThere()) {
            // Dropped or renamed under the tab: it shows nothing until the tree selects again.
            LetGoOfObject();
        } else if (!FDataSet->Active()) {
            failure = OpenTable();
        } else if (schemaChanged || FTypeMappingsChanged || FRecordNumbersChanged || FRowIDChanged) {
            // Set before the close, so the order the user sorted by outlives the reopening.
            FDataSet->SetKeepOrderClause(true);
            FDataSet->Close();
            failure = OpenTable();
            if (!failure) {
                // Only after a successful open, as there is no cursor to place otherwise.
                FDataSet->RestoreCursor(AState.KeyFields, AState.KeyValues, AState.AllFetched, AState.RecNo);
            }
        } else {
            FDataSet->SetKeepOrderClause(true);
            // A new data version comes from another program's write, and a rollback takes rows
            // back. An empty last version means none was read yet, so there is nothing to compare.
            if ((!FLastDataVersion.isEmpty() && AState.DataVersion != FLastDataVersion) ||
                AState.Rollbacks != FLastRollbacks) {
                FDataSet->RowsMayHaveMoved();
            }
            FDataSet->Refresh();
            if (!AState.KeyFields.isEmpty() && !AState.KeyValues.isEmpty()) {
                // A key of one column passes the bare value, such as 7; a key of two passes the
                // list 7, 2.
                FDataSet->LocateWithin(AState.KeyFields,
                                       AState.KeyValues.size() == 1 ? AState.KeyValues.first()
                                                                    : Variant(AState.KeyValues),
                                       LocateRows, {});
            }
        }
    } catch (...) {
        // A failed reload leaves the dataset closed; the grid shows it empty.
        try {
            FDataSet->Close();
        } catch (...) {
        }
    }
    return failure;
}

IOperationProgress *TTessalyDataViewModel::OperationProgress() const
{
    // The panel is kept as a QObject and asked for the interface. The result is null when no panel
    // is set or when it does not implement it.
    return dynamic_cast<IOperationProgress *>(FOperationProgress.data());
}

// Only decides whether a reload is due and asks for it. The tests go from cheap to dear: state and
// counters in memory first, the file last. AAsked skips the file gate but neither the conditions
// at the top nor the comparison of versions.
void TTessalyDataViewModel::CheckForChanges(bool AAsked)
{
    TDLSQLiteDatabase *database = FDataSet->Database();
    // A load the user stopped stays as it was left until the user reloads.
    if (!MainWindowActive() || FRefreshPending || !Browsing() || FDataSet->Aborted() || database == nullptr ||
        !database->Connected()) {
        return;
    }
    // A rollback goes straight to the request below, with no look at the option or at the
    // versions.
    if (RolledBack(*database)) {
        // Undone writes are shown undone, with the automatic refresh off too.
    } else if (!AutoRefreshData()) {
        return;
    } else {
        // Own writes show in the connection's counter; another program's only in the file.
        const bool ownWrites = database->GetTotalChanges() != FLastTotalChanges;
        // The file is looked at for own writes, for an explicit request or when the gate says it
        // is due; otherwise the check ends here.
        if (!ownWrites && !AAsked && !FFileGate.Due(*database)) {
            return;
        }
        FFileGate.Read(*database);
        try {
            const TBusyWaitOff noWait(*database);
            // All three have to be equal for the table to count as unchanged: one different value
            // is enough for a reload.
            if (database->GetSchemaVersionSignature() == FLastSchemaVersion &&
                database->GetDataVersion() == FLastDataVersion && database->GetTotalChanges() == FLastTotalChanges) {
                return;
            }
        } catch (const ESQLiteException &error) {
            // Another program holds the file: its change is seen at the next check.
            if (!IsBusyAnswer(error)) {
                throw;
            }
            return;
        }
    }
    // The user types in a cell: the check comes back at the next tick.
    if (!IsGridEditorActive()) {
        RequestReload();
    }
}
