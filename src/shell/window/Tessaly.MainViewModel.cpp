// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/update/Korrin.VersionCheck.h"
#include "shell/about/Tessaly.HelpAboutViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/settings/Tessaly.SettingsLock.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "ui/Korrin.Localization.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWidget>

namespace {

// 300000 ms is 300 seconds, so open files are autosaved once in five minutes.
constexpr quint32 AutoSaveIntervalMs = 300000;

// Process-wide: the moment of the last update check.

} // namespace

// Builds the object in dependency order: settings, scheduler, library, actions, tabs, completion,
// and lastly the settings observer and the timers. A null ASettings falls back on the global
// settings, and the pointer is then used throughout without further checks.
TTessalyMainViewModel::TTessalyMainViewModel(TTessalySettings *ASettings, QObject *AParent,
                                             TKorrinRepeatScheduler *AScheduler, TLibraryLoad ALibraryLoad)
    : TTessalyMainSettingsMirrors(AParent), FSettings(ASettings ? ASettings : TTessalySettings::Global())
{
    Q_ASSERT_X(FSettings, "TTessalyMainViewModel", "the settings exist before the main view model");
    // Made first because later steps and handlers such as DataSetEvent call it without a null
    // check.
    FAsync = CreateAsync(AScheduler);

    // The single-instance hand-over runs before this object exists (main); a
    // program that does not keep to one instance shares its files through the lock.
    if (!FSettings->SingleInstance()) {
        FSettingsLock = std::make_unique<TSettingsLock>(Settings::UserSettingsFileName());
        // Another process holds the lock. Saves are refused so that two programs do not overwrite
        // each other's settings file; a settings object that is not the global one leaves the flag
        // alone.
        if (!FSettingsLock->Held() && FSettings->IsGlobal()) {
            Settings::SetSavesRefused(true);
        }
    }
    ShowSplash();

    // Has to exist before the observer is added, the tree adapter is created and SetTypeMappings
    // walks over it.
    FMetadataList = std::make_unique<TMetadataList>();
    if (ALibraryLoad == TLibraryLoad::Now) {
        LoadLibrary();
    } else {
        // Loading is left for later. The library name is already taken from the settings, and the
        // status text says that the driver is still on its way.
        FLibraryPending = true;
        FSQLiteLibrary = FSettings->SQLiteLibrary();
        SetDriverDescription(Localize(QStringLiteral("SQLite library")) + QStringLiteral(": ") +
                             Localize(QStringLiteral("loading...")));
    }

    const QString version = ProgramVersionInfo().FileVersion();
    FCaption = HelpAbout::WindowTitle(version);
    SetTitle(FCaption);

    // Both lists are made before SetTypeMappings and ApplyFileAssociations run further down,
    // because those compare the new values with the held ones and dereference these pointers.
    FTypeMappings = std::make_unique<TDLTypeMappingsExt>();
    FFileAssociations = std::make_unique<TFileAssociationList>();

    // The actions come before the tab factories, which receive this object: SetSelectedViewModel
    // and SetCellSelect dereference FActions if a tab calls back.
    BuildActions();
    for (auto &menu : FMenus) {
        menu = std::make_unique<TKorrinMenu>();
    }
    BuildMenus();

    FMetadataList->Notifier().AddObserver({this, &TTessalyMainViewModel::MetadataListChanged});

    if (auto factory = TryGetService<ISchemaTreeFactory>()) {
        FTreeViewAdapter = factory->CreateTreeAdapter(FMetadataList.get());
        // Gives the new adapter its starting values; later changes reach it through
        // SettingsChanged.
        ApplyTreeSettings();
    }

    // The tabs are added in a fixed order: database properties, data, DDL, design, SQL, schema,
    // log, extensions. A missing factory or a null result just leaves its tab out. That is why the
    // object tab factory is asked twice, once on each side of the SQL tab.
    FViewModels = std::make_unique<TViewModelList>();
    if (auto factory = TryGetService<IDbPropertiesTabFactory>()) {
        if (auto tab = factory->CreateDbPropertiesTab(this)) {
            // release ends the unique_ptr's ownership, so from here on the list is what holds the
            // tab.
            FViewModels->Add(tab.release());
        }
    }
    if (auto factory = TryGetService<IObjectTabFactory>()) {
        for (auto tab :
             {IObjectTabFactory::TTab::Data, IObjectTabFactory::TTab::DDL, IObjectTabFactory::TTab::Design}) {
            if (auto model = factory->CreateTab(tab, this)) {
                FViewModels->Add(model.release());
            }
        }
    }
    if (auto factory = ShownSQLTabFactory()) {
        if (auto tab = factory->CreateSQLTab(this)) {
            FViewModels->Add(tab.release());
        }
    }
    if (auto factory = TryGetService<IObjectTabFactory>()) {
        for (auto tab : {IObjectTabFactory::TTab::Schema, IObjectTabFactory::TTab::Log}) {
            // Here the factory is first asked whether it makes the tab at all, unlike for the
            // three object tabs above.
            if (auto model = factory->Makes(tab) ? factory->CreateTab(tab, this) : nullptr) {
                FViewModels->Add(model.release());
            }
        }
    }
    if (auto factory = TryGetService<IExtensionsTabFactory>()) {
        if (auto tab = factory->CreateExtensionsTab(this)) {
            FViewModels->Add(tab.release());
        }
    }

    // The service is optional, so FCompletion may stay null; SettingsChanged and the destructor
    // test it before use.
    FCompletion = TryGetService<ICompletionList>();
    if (FCompletion) {
        // Looks up the database at the moment of each call instead of keeping a pointer. The
        // providers therefore follow the selection, and with no current metadata or no database
        // they leave the name list as it was.
        auto database = [this]() -> TDLSQLiteDatabase * {
            return FCurrentMetadata ? FCurrentMetadata->Database() : nullptr;
        };
        ICompletionList::TProviders providers;
        providers.Databases = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetDatabaseNames(ANames);
            }
        };
        providers.Savepoints = [database](QStringList &ANames) {
            if (auto *db = database()) {
                for (int i = 0; i < db->SavepointCount(); ++i) {
                    ANames.append(db->GetSavepoint(i));
                }
            }
        };
        providers.Collations = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetCollationNames(ANames);
            }
        };
        providers.Functions = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetFunctionNames(QString(), ANames);
            }
        };
        providers.Pragmas = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetPragmaNames(QString(), ANames);
            }
        };
        providers.TableNames = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetTableNames(ANames, false);
            }
        };
        providers.ViewNames = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetViewNames(ANames);
            }
        };
        providers.FieldNames = [database](const QString &ATable, QStringList &ANames) {
            if (auto *db = database()) {
                db->GetFieldNamesFromTable(ATable, ANames);
            }
        };
        providers.QueryFieldNames = [database](const QString &AQuery, QStringList &ANames) {
            if (auto *db = database()) {
                db->GetFieldNamesFromSQL(AQuery, ANames);
            }
        };
        providers.IndexNames = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetIndexNames(ANames, false);
            }
        };
        providers.TriggerNames = [database](QStringList &ANames) {
            if (auto *db = database()) {
                db->GetTriggerNames(ANames);
            }
        };
        // The providers are set once, while the options below are pushed again by SettingsChanged
        // whenever one of them changes.
        FCompletion->SetProviders(providers);
        FCompletion->SetEnabled(FSettings->CodeCompletionEnabled());
        FCompletion->SetAutoInvoke(FSettings->CodeCompletionAutoInvoke());
        FCompletion->SetTimerInterval(FSettings->CodeCompletionDelay());
        FCompletion->SetTemplatesEnabled(FSettings->CodeTemplateEnabled());
        FCompletion->SetTemplates(FSettings->CodeTemplates());
    }

    if (auto factory = TryGetService<IDataSearchFactory>()) {
        FDataSearch = factory->CreateDataSearch();
    }

    SetTypeMappings(FSettings->TypeMappings());
    try {
        // At start the associations are applied without making the program the default; a later
        // change of the setting goes through SetFileAssociations, which passes true.
        ApplyFileAssociations(FSettings->FileAssociations(), false);
    } catch (const ECustomException &e) {
        // The program starts whatever the desktop's file types say.
        WriteDiagnosticsLine(QStringLiteral("File associations: ") + e.Message());
    }
    // Observing starts after the initial values were applied by hand. The destructor removes the
    // same object and method pair.
    FSettings->AddObserver({this, &TTessalyMainViewModel::SettingsChanged});

    // A missing or unreadable date becomes a null QDateTime, which LastUpdateCheck reports as 0,
    // meaning no check so far.
    const QDateTime lastCheck = FSettings->GetDateValue(QStringLiteral("LastUpdateCheck"));
    ::SetLastUpdateCheck(lastCheck.isValid() ? lastCheck : QDateTime());

    // dataChanged reports later changes only, so the handler is called once by hand to take in
    // what the clipboard holds now.
    if (auto *clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &TTessalyMainViewModel::ClipboardChanged);
        ClipboardChanged();
    }

    // Whether a check is due is decided when the delay has passed, with the settings as they are
    // then.
    FAsync->DoAfter({this, &TTessalyMainViewModel::CheckForUpdatesIfDue}, UpdateCheckDelayMs);
    FAsync->DoEvery(TThreadBoolFunction([this] {
                        // A failed autosave must not escape into the scheduler; the task still
                        // returns true after it.
                        try {
                            AutoSaveFiles(true);
                        } catch (...) {
                        }
                        return true;
                    }),
                    AutoSaveIntervalMs);
}

// Takes things down in three stages: first whatever could still call back into this object, then
// the values to be saved while settings and databases are intact, and last the owned objects.
TTessalyMainViewModel::~TTessalyMainViewModel()
{
    // The autosave lambda and the queued methods point to this object, so they are stopped before
    // any member goes.
    FAsync->StopAllTasks();
    FAsync->SetActive(false);
    if (FCompletion) {
        // The provider lambdas capture this; replacing them with empty ones keeps the completion
        // service from calling a destroyed object.
        FCompletion->SetProviders({});
    }
    FSettings->RemoveObserver({this, &TTessalyMainViewModel::SettingsChanged});
    StoreAutoExtensions();
    bool remember = FSettings->RememberOpenDatabases();
    // Databases that waited for a library were never reopened: the settings keep them.
    remember = remember && !FWaitingForLibrary;
    // CanWriteSharedFiles is asked only if there is something to store. With no check time and
    // nothing to remember, the settings stay untouched.
    if ((LastUpdateCheck() != 0 || remember) && CanWriteSharedFiles()) {
        if (LastUpdateCheck() != 0) {
            // The time is held as a double counted in days but stored as a QDateTime, so it goes
            // through Unix seconds.
            FSettings->SetDateValue(QStringLiteral("LastUpdateCheck"),
                                    QDateTime::fromSecsSinceEpoch(DateTime::DateTimeToUnix(LastUpdateCheck())));
        }
        if (remember) {
            // An exception that leaves a destructor ends the program, so a failure to store the
            // list is written to the diagnostics instead.
            try {
                StoreOpenDatabases();
            } catch (const std::exception &e) {
                WriteDiagnosticsLine(QStringLiteral("Main view model: ") + QString::fromUtf8(e.what()));
            }
        }
    }
    // Takes the handlers off the dataset while it still exists, since they capture this object.
    DetachDataSet();
    FCurrentField.clear();
    FCurrentGrid.clear();
    // The adapter was created with a pointer to the metadata list, so it goes before the list
    // does. The tabs are released before the list as well.
    FTreeViewAdapter.reset();
    FViewModels.reset();
    FMetadataList.reset();
    FActions.reset();
    FDataSearch.reset();
}

// Shared by the status texts: AField is the member to change and AName the property to announce.
// An unchanged text raises no notification, which matters because the record number is refreshed
// after every scroll.
void TTessalyMainViewModel::SetStatus(QString &AField, const QString &AValue, const char *AName)
{
    if (AField != AValue) {
        AField = AValue;
        Notify(AName);
    }
}

void TTessalyMainViewModel::LoadLibrary()
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (FSettings->SQLiteLibrary().isEmpty()) {
        const QStringList candidates = SQLiteDrivers::SQLiteLibraryCandidates(QString());
        if (!candidates.isEmpty()) {
            FSettings->SetSQLiteLibrary(candidates.first());
        }
    }
    if (!FSettings->SQLiteLibrary().isEmpty()) {
        driver.sqlite3drv_load_library(LibraryPath(FSettings->SQLiteLibrary()));
    }
    // DriverLoaded is tested first so that the driver is not asked about encryption without a
    // library. Either kind of support sets the general flag; the second flag is for V2 alone.
    FSupportsEncryption = driver.DriverLoaded() &&
                          (driver.sqlite3drv_supports_encryption() || driver.sqlite3drv_supports_encryption_v2());
    FSupportsEncryptionV2 = driver.DriverLoaded() && driver.sqlite3drv_supports_encryption_v2();
    // Read again here because the name may have been chosen just above.
    FSQLiteLibrary = FSettings->SQLiteLibrary();
    RefreshDriverDescription();
    WriteDiagnosticsLine(QStringLiteral("SQLite library: ") +
                         (driver.DriverLoaded() ? driver.GetDescription() : QStringLiteral("<none>")));
}

QString TTessalyMainViewModel::LibraryPath(const QString &AName)
{
    // A name with a slash is taken as a path and returned as it is.
    if (AName.contains(QLatin1Char('/'))) {
        return AName;
    }
    // The folder and the name are joined directly, so ProgramFolder has to end with a separator.
    // With the folder /opt/app/ the name libsqlite3.so becomes /opt/app/libsqlite3.so if that file
    // exists; otherwise the bare name is returned and the system's loader has to find it.
    const QString inProgramFolder = SQLiteDrivers::ProgramFolder() + AName;
    return QFileInfo::exists(inProgramFolder) ? inProgramFolder : AName;
}

void TTessalyMainViewModel::RefreshDriverDescription()
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    SetDriverDescription(Localize(QStringLiteral("SQLite library")) + QStringLiteral(": ") +
                         (driver.DriverLoaded() ? driver.GetDescription() : Localize(QStringLiteral("<none>"))));
}

// Builds the action list with a handler looked up for each name, adds handlers from services, and
// then collects in FUnavailable the names of the actions that nothing will carry out.
void TTessalyMainViewModel::BuildActions()
{
    FActions = std::make_unique<TKorrinActionList>();
    // The handlers this object carries; the other commands arrive with their
    // own units and stay unavailable until then.
    const auto handlerFor = [this](const QString &AName) -> TKorrinNotifyEvent {
        if (AName == QLatin1String("acFileExit")) {
            return TKorrinNotifyEvent(this, &TTessalyMainViewModel::FileExit);
        }
        if (AName == QLatin1String("acViewTreePanel")) {
            return TKorrinNotifyEvent(this, &TTessalyMainViewModel::ViewTreePanel);
        }
        // The groups are asked in this order and the first assigned handler wins, so a name known
        // to two groups goes to the earlier one.
        for (auto group : {&TTessalyMainViewModel::OpenCommandFor, &TTessalyMainViewModel::ObjectCommandFor,
                           &TTessalyMainViewModel::EditCommandFor, &TTessalyMainViewModel::ToolsCommandFor}) {
            TKorrinNotifyEvent handler = (this->*group)(AName);
            if (handler.IsAssigned()) {
                return handler;
            }
        }
        // An empty handler is not an error: the action is still created, and the loop at the end
        // decides whether it counts as unavailable.
        return {};
    };
    MainActions::BuildMainActions(*FActions, handlerFor);
    // Until the database-properties view binds it, the check comes straight from its service.
    const bool checkService = TryGetService<IDatabaseCheck>() != nullptr;
    if (checkService) {
        FActions->GetItemByName(QStringLiteral("acIntegrityCheck"))
            ->SetOnExecute(TKorrinNotifyEvent(this, &TTessalyMainViewModel::IntegrityCheck));
    }
    // The database-properties view brings its own handlers for its actions, the
    // SQL tab its stop command: without the view that binds them they do nothing
    // and stay disabled.
    static const QStringList boundByPropertiesView = {QStringLiteral("acDatabaseRefresh"),
                                                      QStringLiteral("acIntegrityCheck"),
                                                      QStringLiteral("acVacuum"),
                                                      QStringLiteral("acVacuumInto"),
                                                      QStringLiteral("acReindexAllTables"),
                                                      QStringLiteral("acAnalyze"),
                                                      QStringLiteral("acOptimize"),
                                                      QStringLiteral("acIncrementalVacuum"),
                                                      QStringLiteral("acCheckpointPassive"),
                                                      QStringLiteral("acCheckpointFull"),
                                                      QStringLiteral("acCheckpointRestart"),
                                                      QStringLiteral("acCheckpointTruncate"),
                                                      QStringLiteral("acApplyDbProperties"),
                                                      QStringLiteral("acCancelDbProperties")};
    const bool propertiesView = TryGetService<IDbPropertiesTabFactory>() != nullptr;
    const bool sqlTabs = ShownSQLTabFactory() != nullptr;
    for (int i = 0; i < FActions->Count(); ++i) {
        TKorrinAction *action = FActions->Items(i);
        // Fills gaps only. An Integrity Check that already got its handler from the service above
        // keeps it.
        if (boundByPropertiesView.contains(action->Name()) && !action->OnExecute().IsAssigned()) {
            action->SetOnExecute(ToolsCommandFor(action->Name()));
        }
        // The Integrity Check and the maintenance statements come from their services meanwhile.
        const bool bound = boundByPropertiesView.contains(action->Name())
                               ? propertiesView || action->OnExecute().IsAssigned()
                           : action->Name() == QLatin1String("acStopQuery") ? sqlTabs
                                                                            : action->OnExecute().IsAssigned();
        // For example, acVacuum without the properties view and without a handler from
        // ToolsCommandFor lands in the set, while with the view it stays out even though no
        // handler is assigned yet. acStopQuery depends on the SQL tab factory alone, and other
        // actions on their own handler.
        if (!bound) {
            FUnavailable.insert(action->Name());
        }
    }
}

// Turns the list's named changes into calls of the setters here, which notify the views in turn.
// Names other than these three are ignored.
void TTessalyMainViewModel::MetadataListChanged(QObject *, const QString &AName)
{
    if (AName == QLatin1String("CurrentMetadata")) {
        SetCurrentMetadata(FMetadataList->CurrentMetadata());
    } else if (AName == QLatin1String("CurrentObject")) {
        SetCurrentObject(FMetadataList->CurrentObject());
    } else if (AName == QLatin1String("CurrentItem")) {
        // A schema node names its own file in the header.
        ScheduleStatusRefresh();
    }
}

void TTessalyMainViewModel::FileExit(QObject *)
{
    FOnClose(this);
}

void TTessalyMainViewModel::ViewTreePanel(QObject *)
{
    FOnViewTreePanel(this);
}

void TTessalyMainViewModel::Execute()
{
    FOnExecute(this);
}

// --- Selection --------------------------------------------------------------

void TTessalyMainViewModel::SetSelection(const QList<QObject *> &AValue)
{
    FSelection.clear();
    for (QObject *item : AValue) {
        FSelection.append(item);
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    // The notification is raised for a real change only, but the updates below are scheduled on
    // every call, so setting the same metadata again still refreshes the actions and the status.
    if (FCurrentMetadata != AValue) {
        FCurrentMetadata = AValue;
        Notify("CurrentMetadata");
    }
    ScheduleActionUpdate();
    ScheduleStatusRefresh();
}

void TTessalyMainViewModel::SetCurrentObject(QObject *AValue)
{
    // Same pattern as in SetCurrentMetadata: notify on change, refresh on every call.
    if (FCurrentObject != AValue) {
        FCurrentObject = AValue;
        Notify("CurrentObject");
    }
    ScheduleActionUpdate();
    ScheduleStatusRefresh();
}

QWidget *TTessalyMainViewModel::CurrentGrid() const
{
    return FCurrentGrid.data();
}

void TTessalyMainViewModel::SetCurrentGrid(QWidget *AValue)
{
    FCurrentGrid = AValue;
    ScheduleActionUpdate();
}

TDataSet *TTessalyMainViewModel::CurrentDataSet() const
{
    return FCurrentDataSet.data();
}

// Undoes AttachDataSet. Both have to name the same events: a handler left behind would call into
// this object for a dataset that is no longer current, or after this object is gone.
void TTessalyMainViewModel::DetachDataSet()
{
    // Dropped first, so that the later destruction of this dataset cannot clear the one that has
    // taken its place.
    QObject::disconnect(FDataSetDestroyed);
    if (TDataSet *dataSet = FCurrentDataSet.data()) {
        dataSet->AfterOpen = nullptr;
        dataSet->AfterClose = nullptr;
        dataSet->AfterPost = nullptr;
        dataSet->AfterCancel = nullptr;
        dataSet->AfterRefresh = nullptr;
        // Scrolling and the record count are reported by TDLSQLDataSet, so those two events are
        // reached through the cast.
        if (auto *sqlDataSet = qobject_cast<TDLSQLDataSet *>(dataSet)) {
            sqlDataSet->AfterScroll = nullptr;
            sqlDataSet->OnRecordCountChanged = nullptr;
        }
    }
    FCurrentDataSet.clear();
}

// Expects DetachDataSet to have run, as SetCurrentDataSet sees to. A null dataset is a valid state
// and simply means that none is current.
void TTessalyMainViewModel::AttachDataSet(TDataSet *ADataSet)
{
    FCurrentDataSet = ADataSet;
    if (!ADataSet) {
        return;
    }
    // A dataset that goes while current is forgotten without a call to it.
    FDataSetDestroyed = connect(ADataSet, &QObject::destroyed, this, [this] {
        FCurrentDataSet.clear();
        ScheduleActionUpdate();
    });
    // One handler serves all the events because each of them calls for the same work: new action
    // states and a new record number. Assigning it replaces whatever handler the dataset had for
    // that event.
    const auto handler = [this](TDataSet *ASender) { DataSetEvent(ASender); };
    ADataSet->AfterOpen = handler;
    ADataSet->AfterClose = handler;
    ADataSet->AfterPost = handler;
    // A cancelled insert leaves the row it stood before without a scroll.
    ADataSet->AfterCancel = handler;
    ADataSet->AfterRefresh = handler;
    if (auto *sqlDataSet = qobject_cast<TDLSQLDataSet *>(ADataSet)) {
        sqlDataSet->AfterScroll = handler;
        sqlDataSet->OnRecordCountChanged = handler;
    }
}

void TTessalyMainViewModel::SetCurrentDataSet(TDataSet *AValue)
{
    // Detaching and attaching are skipped for the dataset that is already current, but the
    // notification and the refreshes below still happen.
    if (FCurrentDataSet != AValue) {
        DetachDataSet();
        AttachDataSet(AValue);
    }
    Notify("CurrentDataSet");
    ScheduleActionUpdate();
    FAsync->DoLater({this, &TTessalyMainViewModel::RefreshRecordNumber}, TTaskOption::toIfNotQueued);
}

void TTessalyMainViewModel::DataSetEvent(TDataSet *)
{
    try {
        ScheduleActionUpdate();
        // toIfNotQueued merges bursts: ten scroll events before the queue runs lead to one
        // refresh, not ten.
        FAsync->DoLater({this, &TTessalyMainViewModel::RefreshRecordNumber}, TTaskOption::toIfNotQueued);
    } catch (...) {
        // A dataset's own event must not fail because the status could not follow.
    }
}

void TTessalyMainViewModel::RefreshRecordNumber()
{
    auto *dataSet = qobject_cast<TDLSQLDataSet *>(FCurrentDataSet.data());
    // The text is emptied unless an active SQL dataset is current and the results are shown as a
    // grid, since a record position would mean nothing otherwise.
    if (!dataSet || !dataSet->Active() || FSettings->ShowResults() != TTessalySettings::TShowResults::srGrid) {
        SetRecordNumberStatus(QString());
        return;
    }
    // If the full count is known the text reads like Record 3 of 250. Otherwise LastRecNo serves
    // as a lower bound, as in Record 3 of at least 100. Translations have to keep both %1 and %2
    // for the two arg calls to fill.
    if (dataSet->ValidRecordCount()) {
        SetRecordNumberStatus(
            Localize(QStringLiteral("Record %1 of %2")).arg(dataSet->RecNo()).arg(dataSet->RecordCount()));
    } else {
        SetRecordNumberStatus(
            Localize(QStringLiteral("Record %1 of at least %2")).arg(dataSet->RecNo()).arg(dataSet->LastRecNo()));
    }
}

TField *TTessalyMainViewModel::CurrentField() const
{
    return FCurrentField.data();
}

void TTessalyMainViewModel::SetCurrentField(TField *AValue)
{
    FCurrentField = AValue;
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetCurrentExtension(QObject *AValue)
{
    FCurrentExtension = AValue;
    ScheduleActionUpdate();
}

// Takes over the text, selection and current line of an SQL tab as the starting state for the
// commands. For another kind of tab, or null, the cast gives null and the three are cleared, so
// that no command works on the text of a tab that is not selected.
void TTessalyMainViewModel::SetSelectedViewModel(TViewModel *AValue)
{
    FSelectedViewModel = AValue;
    auto *sqlTab = dynamic_cast<ISQLTabViewModel *>(AValue);
    if (sqlTab) {
        FSQL = sqlTab->SQL();
        FSelectedSQL = sqlTab->SelectedText();
        FCurrentSQLLine = sqlTab->CurrentLine();
    } else {
        FSQL.clear();
        FSelectedSQL.clear();
        FCurrentSQLLine.clear();
    }
    if (TKorrinAction *save = FActions->GetItemByName(QStringLiteral("acSaveSQLScript"))) {
        // Ctrl+S belongs to saving the script just while an SQL tab is selected; at other times
        // the action gives the key up.
        save->SetShortcut(sqlTab ? ShortCut::Make('S', ShortCut::scCtrl) : ShortCut::scNone);
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetSQL(const QString &AValue)
{
    FSQL = AValue;
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetSelectedSQL(const QString &AValue)
{
    FSelectedSQL = AValue;
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetCurrentSQLLine(const QString &AValue)
{
    FCurrentSQLLine = AValue;
    ScheduleActionUpdate();
}

QWidget *TTessalyMainViewModel::ActiveControl() const
{
    return FActiveControl.data();
}

void TTessalyMainViewModel::SetActiveControl(QWidget *AValue)
{
    FActiveControl = AValue;
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetIsGridEditing(bool AValue)
{
    FIsGridEditing = AValue;
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetDesignModified(bool AValue)
{
    // The status text changes only when the flag does, so repeated calls do not overwrite a
    // message set in between.
    if (FDesignModified != AValue) {
        FDesignModified = AValue;
        NotifyPropertyChanged(QStringLiteral("DesignModified"));
        SetQueryStatus(AValue ? Localize(QStringLiteral("Modified - click apply to save changes."))
                              : Localize(QStringLiteral("Ready")));
    }
    ScheduleActionUpdate();
}

void TTessalyMainViewModel::SetCellSelect(bool AValue)
{
    // Compared before the member is overwritten. The caption is updated on every call, but an
    // unchanged value is not announced, which keeps a value coming back through the settings
    // binding from going round again.
    const bool changed = FCellSelect != AValue;
    FCellSelect = AValue;
    MainActions::UpdateCellSelectCaption(*FActions, AValue);
    // The settings follow through their binding.
    if (changed) {
        NotifyPropertyChanged(QStringLiteral("CellSelect"));
    }
}

void TTessalyMainViewModel::SetLastPopupTab(QObject *AValue)
{
    FLastPopupTab = AValue;
    // Done at once and not scheduled, so that the action states are right by the time this
    // returns.
    UpdateActions();
}

void TTessalyMainViewModel::TreePopupMenuPopup(QObject *)
{
    // Set before UpdateActions so that the update already sees the tree popup as open.
    FTreePopupOpen = true;
    UpdateActions();
}

void TTessalyMainViewModel::TreePopupMenuCloseUp(QObject *)
{
    FTreePopupOpen = false;
}

// Hands the design tab its source object again, so that it starts over from the object as it is.
// With no current object the source class is cleared too, which leaves the tab with nothing to
// design.
void TTessalyMainViewModel::EditorCancelChanges(QObject *)
{
    IDesignTabViewModel *design = DesignTab();
    if (!design) {
        return;
    }
    QObject *object = FCurrentObject.data();
    design->SetSourceObject(object);
    if (!object) {
        design->SetSourceClass(nullptr);
    }
}

void TTessalyMainViewModel::ViewClose(QObject *)
{
    // The call comes from the view while its close is still being handled, so deletion waits for
    // the event loop. This requires the object to have been created with new.
    deleteLater();
}

void TTessalyMainViewModel::MainViewAfterLoadSettings(QObject *)
{
    // mid(1) drops the program's own name: for the arguments app and a.db, a.db alone is passed
    // on.
    OpenCommandLine(QCoreApplication::arguments().mid(1));
    SetQueryStatus(Localize(QStringLiteral("Ready")));
}

// --- Settings mirrors ----------------------------------------------------------

void TTessalyMainViewModel::SetSortDatabases(bool AValue)
{
    FSortDatabases = AValue;
    // Turning the option on sorts the list now; turning it off leaves the databases in the order
    // they have.
    if (AValue) {
        FMetadataList->AlphaSort();
    }
}

// Takes over new mappings, hands them to the open databases and reloads the metadata. Equal
// mappings return early, which spares that reload when the settings announce a change that alters
// nothing.
void TTessalyMainViewModel::SetTypeMappings(TDLTypeMappingsExt *AValue)
{
    if (!AValue) {
        return;
    }
    // The held list is sorted: compare the new one in the same order.
    TDLTypeMappingsExt sorted;
    sorted.Assign(*AValue);
    sorted.Sort();
    // The count is compared first, which keeps the index valid in both lists; the loop then stops
    // at the first pair that differs in declared type or data type.
    bool same = sorted.Count() == FTypeMappings->Count();
    for (int i = 0; same && i < sorted.Count(); ++i) {
        same = sorted.Items(i)->DeclaredType() == FTypeMappings->Items(i)->DeclaredType() &&
               sorted.Items(i)->DataType() == FTypeMappings->Items(i)->DataType();
    }
    if (same) {
        return;
    }
    FTypeMappings->BeginUpdate();
    // Copied from the sorted list and not from AValue, because the comparison above relies on the
    // held list being sorted.
    FTypeMappings->Assign(sorted);
    FTypeMappings->EndUpdate();
    QString aliasName, itemName;
    // The selection is remembered by name, since the refresh below may replace the objects behind
    // it; SelectItem finds it again afterwards.
    FMetadataList->GetCurrentItemName(aliasName, itemName);
    for (int i = 0; i < FMetadataList->Count(); ++i) {
        TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
        // Metadata without a database has nothing to receive the mappings but is refreshed all the
        // same.
        if (TDLSQLiteDatabase *database = metadata->Database()) {
            TDLTypeMappings mappings;
            FTypeMappings->AssignTo(mappings);
            database->SetTypeMappings(mappings);
        }
        // A database that cannot be refreshed is noted in the diagnostics, and the others still
        // get their turn.
        try {
            metadata->Refresh();
        } catch (const ECustomException &e) {
            WriteDiagnosticsLine(QStringLiteral("Type mappings: ") + e.Message());
        }
    }
    FMetadataList->SelectItem(aliasName, itemName);
    Notify("TypeMappings");
    // Raised last, when the databases already use the new mappings and the selection is back.
    FOnTypeMappingsChanged(this);
}

void TTessalyMainViewModel::SetFileAssociations(TFileAssociationList *AValue)
{
    ApplyFileAssociations(AValue, true);
}

void TTessalyMainViewModel::ApplyFileAssociations(TFileAssociationList *AValue, bool AMakeDefault)
{
    // Null, the held list itself and an equal list change nothing, so the desktop's file types are
    // not written again without need.
    if (!AValue || AValue == FFileAssociations.get() || AValue->SameAs(*FFileAssociations)) {
        return;
    }
    FFileAssociations->CopyFrom(*AValue);
    FFileAssociations->Apply(FSettings->DefaultDBExtensions(), TFileTypeFolders::Current(), AMakeDefault);
    Notify("FileAssociations");
}

// The setters below call this because the change script depends on letter case, quoting and
// restructure mode. Without a design tab there is no script to bring up to date.
void TTessalyMainViewModel::RefreshDesignChangeScript()
{
    if (IDesignTabViewModel *design = DesignTab()) {
        design->RefreshChangeScript();
    }
}

void TTessalyMainViewModel::SetCapitalization(TCapitalization AValue)
{
    FCapitalization = AValue;
    // Lower case is 1 and any other value is 0; keywords and functions get the same setting.
    const int letterCase = AValue == TCapitalization::cpLowerCase ? 1 : 0;
    SetKeywordCase(letterCase);
    SetFunctionCase(letterCase);
    RefreshDesignChangeScript();
}

void TTessalyMainViewModel::SetQuoteChars(TQuoteChars AValue)
{
    FQuoteChars = AValue;
    // The string holds the opening and the closing character: a name such as item is quoted as
    // "item" or as [item].
    SetIdentifierQuoteChars(AValue == TQuoteChars::qcDoubleQuotes ? QStringLiteral("\"\"") : QStringLiteral("[]"));
    RefreshDesignChangeScript();
}

void TTessalyMainViewModel::SetRestoreQuotingStyle(bool AValue)
{
    FRestoreQuotingStyle = AValue;
    TSQLiteTableEditor::SetRestoreQuotingStyle(AValue);
    RefreshDesignChangeScript();
}

void TTessalyMainViewModel::SetTableRestructureMode(TTableRestructureMode AValue)
{
    FTableRestructureMode = AValue;
    // The global enum has the same name as the one used here, so :: selects it and the values are
    // translated by hand. Anything but trmRebuild means trmAlterTable.
    TSQLiteTableEditor::SetTableRestructureMode(AValue == TTableRestructureMode::trmRebuild
                                                    ? ::TTableRestructureMode::trmRebuild
                                                    : ::TTableRestructureMode::trmAlterTable);
    RefreshDesignChangeScript();
}

// Passes a changed setting on to the part that uses it, by property name. The completion options
// come last and are looked at only if the service exists; unknown names fall through without
// effect.
void TTessalyMainViewModel::SettingsChanged(QObject *, const QString &APropertyName)
{
    static const QStringList treeSettings = {
        QStringLiteral("ShowObjectDetails"),      QStringLiteral("GroupObjectsByType"),
        QStringLiteral("GroupObjectsByAttached"), QStringLiteral("ShowRecordCounts"),
        QStringLiteral("ShowSystemTables"),       QStringLiteral("ShowShadowTables")};
    if (APropertyName == QLatin1String("TypeMappings")) {
        SetTypeMappings(FSettings->TypeMappings());
    } else if (APropertyName == QLatin1String("FileAssociations")) {
        SetFileAssociations(FSettings->FileAssociations());
    } else if (treeSettings.contains(APropertyName)) {
        // A change of one tree setting sends all six again. The names in treeSettings have to
        // match those in ApplyTreeSettings, or a change would not reach the tree.
        ApplyTreeSettings();
    } else if (FCompletion) {
        if (APropertyName == QLatin1String("CodeCompletionEnabled")) {
            FCompletion->SetEnabled(FSettings->CodeCompletionEnabled());
        } else if (APropertyName == QLatin1String("CodeCompletionAutoInvoke")) {
            FCompletion->SetAutoInvoke(FSettings->CodeCompletionAutoInvoke());
        } else if (APropertyName == QLatin1String("CodeCompletionDelay")) {
            FCompletion->SetTimerInterval(FSettings->CodeCompletionDelay());
        } else if (APropertyName == QLatin1String("CodeTemplateEnabled")) {
            FCompletion->SetTemplatesEnabled(FSettings->CodeTemplateEnabled());
        } else if (APropertyName == QLatin1String("CodeTemplates")) {
            FCompletion->SetTemplates(FSettings->CodeTemplates());
        }
    }
}

void TTessalyMainViewModel::ApplyTreeSettings()
{
    if (!FTreeViewAdapter) {
        return;
    }
    for (const char *name : {"ShowObjectDetails", "GroupObjectsByType", "GroupObjectsByAttached", "ShowRecordCounts",
                             "ShowSystemTables", "ShowShadowTables"}) {
        // Copied by name through Qt's property system, so the settings and the adapter have to use
        // the same spelling; a wrong name is not caught when compiling.
        FTreeViewAdapter->setProperty(name, FSettings->property(name));
    }
}

// --- Update check ------------------------------------------------------------

// One last-check time for the program: the update check moves it, only after a check that fetched a version.
double TTessalyMainViewModel::LastUpdateCheck()
{
    // The :: is needed: without it the name would mean this method, which would call itself. An
    // invalid time is returned as 0, the value the destructor takes for no check.
    const QDateTime last = ::LastUpdateCheck();
    return last.isValid() ? DateTime::UnixToDateTime(last.toSecsSinceEpoch()) : 0;
}

// The reverse of LastUpdateCheck: 0 is stored as an invalid QDateTime, so the two convert the
// empty state both ways.
void TTessalyMainViewModel::SetLastUpdateCheck(double AValue)
{
    ::SetLastUpdateCheck(AValue == 0 ? QDateTime() : QDateTime::fromSecsSinceEpoch(DateTime::DateTimeToUnix(AValue)));
}

bool TTessalyMainViewModel::IsUpdateCheckDue(double ANow, double ALastCheck, int ADays)
{
    // Times are in days, and zero or negative ADays turns the check off. With ADays 7 and a last
    // check at 100.0, the time 107.0 is not yet due because 7 is not greater than 7, but 107.5 is.
    // A last check of 0 lies so far back that a check is due at once.
    return ADays > 0 && ANow - ALastCheck > ADays;
}

// Started by the delayed task from the constructor. It does not move the last-check time itself,
// and without an update service it does nothing.
void TTessalyMainViewModel::CheckForUpdatesIfDue()
{
    if (!IsUpdateCheckDue(DateTime::Now(), LastUpdateCheck(), FSettings->CheckUpdateDays())) {
        return;
    }
    if (auto check = TryGetService<IUpdateCheck>()) {
        check->CheckForUpdates(true);
    }
}
