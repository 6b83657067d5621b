// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's view model, the central object of the running program:
// it owns the open databases, the tab view models, the command table and the
// menus, mirrors the window's selection and the settings the lower layers
// read, publishes the status texts, and runs the automatic save of SQL tabs
// and the questions asked before the window closes. The main view factory
// binds the window to it by name; it knows nothing of the window.
#pragma once

#include "shell/settings/Tessaly.BaseSettings.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/window/Tessaly.MainActions.h"
#include "shell/window/Tessaly.MainViewModel.Mirrors.h"
#include "shell/window/Tessaly.MainServices.h"
#include "shell/window/Tessaly.OpenDatabase.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/actions/Korrin.UI.Menus.h"
#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/actions/ShortCut.h"
#include "ui/binding/EventProperties.h"
#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "dataset/Fields.h"
#include "dataset/Variant.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <vector>

class IAsync;
class TKorrinRepeatScheduler;
class TSettingsLock;

// Owned by the program's main routine (tests: the test); main thread. Every
// deferred call goes through the owned scheduler, stopped first in the
// destructor, so none runs against a freed object.
class TTessalyMainViewModel : public TTessalyMainSettingsMirrors {
    Q_OBJECT
    Q_PROPERTY(TKorrinActionList *Actions READ Actions)
    Q_PROPERTY(TKorrinMenu *MainMenu READ MainMenu)
    Q_PROPERTY(TKorrinMenu *ToolbarMenu READ ToolbarMenu)
    Q_PROPERTY(TKorrinMenu *TreePopupMenu READ TreePopupMenu)
    Q_PROPERTY(TKorrinMenu *DataPopupMenu READ DataPopupMenu)
    Q_PROPERTY(TKorrinMenu *MainDataPopupMenu READ MainDataPopupMenu)
    Q_PROPERTY(TKorrinMenu *SQLPopupMenu READ SQLPopupMenu)
    Q_PROPERTY(TKorrinMenu *SQLTabPopupMenu READ SQLTabPopupMenu)
    Q_PROPERTY(TKorrinMenu *LogTabPopupMenu READ LogTabPopupMenu)
    Q_PROPERTY(TKorrinMenu *TextPopupMenu READ TextPopupMenu)
    Q_PROPERTY(TKorrinMenu *ExtensionPopupMenu READ ExtensionPopupMenu)
    Q_PROPERTY(bool CanCloseTabFromTab READ CanCloseTabFromTab)
    Q_PROPERTY(QString DatabaseDescription READ DatabaseDescription WRITE SetDatabaseDescription)
    Q_PROPERTY(QString ItemDescription READ ItemDescription WRITE SetItemDescription)
    Q_PROPERTY(QString FileDescription READ FileDescription WRITE SetFileDescription)
    Q_PROPERTY(QString DriverDescription READ DriverDescription WRITE SetDriverDescription)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(TMetadataList *MetadataList READ MetadataList)
    Q_PROPERTY(TViewModelList *ViewModels READ ViewModels)
    Q_PROPERTY(TDLSQLiteMetadata *CurrentMetadata READ CurrentMetadata WRITE SetCurrentMetadata)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(QWidget *CurrentGrid READ CurrentGrid WRITE SetCurrentGrid)
    Q_PROPERTY(TDataSet *CurrentDataSet READ CurrentDataSet WRITE SetCurrentDataSet)
    Q_PROPERTY(TField *CurrentField READ CurrentField WRITE SetCurrentField)
    Q_PROPERTY(QObject *CurrentExtension READ CurrentExtension WRITE SetCurrentExtension)
    Q_PROPERTY(TViewModel *SelectedViewModel READ SelectedViewModel WRITE SetSelectedViewModel)
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(QWidget *ActiveControl READ ActiveControl WRITE SetActiveControl)
    Q_PROPERTY(bool IsGridEditing READ IsGridEditing WRITE SetIsGridEditing)
    Q_PROPERTY(bool DesignModified READ DesignModified WRITE SetDesignModified)
    Q_PROPERTY(bool CellSelect READ CellSelect WRITE SetCellSelect)
    Q_PROPERTY(QObject *LastPopupTab READ LastPopupTab WRITE SetLastPopupTab)
    Q_PROPERTY(TKorrinNotifyEvent OnClose READ OnClose WRITE SetOnClose)
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
    Q_PROPERTY(TKorrinNotifyEvent OnViewTreePanel READ OnViewTreePanel WRITE SetOnViewTreePanel)
    Q_PROPERTY(TKorrinNotifyEvent OnTypeMappingsChanged READ OnTypeMappingsChanged WRITE SetOnTypeMappingsChanged)
    Q_PROPERTY(bool SortDatabases READ SortDatabases WRITE SetSortDatabases)
    Q_PROPERTY(TCapitalization Capitalization READ Capitalization WRITE SetCapitalization)
    Q_PROPERTY(TQuoteChars QuoteChars READ QuoteChars WRITE SetQuoteChars)
    Q_PROPERTY(bool RestoreQuotingStyle READ RestoreQuotingStyle WRITE SetRestoreQuotingStyle)
    Q_PROPERTY(TTableRestructureMode TableRestructureMode READ TableRestructureMode WRITE SetTableRestructureMode)
    Q_PROPERTY(QString SQLiteLibrary READ SQLiteLibrary WRITE SetSQLiteLibrary)
    Q_PROPERTY(TDLTypeMappingsExt *TypeMappings READ TypeMappings WRITE SetTypeMappings)
    Q_PROPERTY(TFileAssociationList *FileAssociations READ FileAssociations WRITE SetFileAssociations)
    Q_PROPERTY(bool SupportsEncryption READ SupportsEncryption)
    Q_PROPERTY(bool SupportsEncryptionV2 READ SupportsEncryptionV2)
    Q_PROPERTY(ITreeViewAdapter *TreeViewAdapter READ TreeViewAdapter)
public:
    using TCapitalization = TTessalyBaseSettings::TCapitalization;
    using TQuoteChars = TTessalyBaseSettings::TQuoteChars;
    using TTableRestructureMode = TTessalyBaseSettings::TTableRestructureMode;

    using TOpenDatabase = MainViewModel::TOpenDatabase;

    // When the SQLite library loads: at once, or with the window's start work
    // after its first paint (the program's start, which paints first).
    enum class TLibraryLoad { Now, WithStartWork };

    // ASettings: the program's settings (the global object when nil);
    // AScheduler: the delayed calls' scheduler (the process's when nil).
    explicit TTessalyMainViewModel(TTessalySettings *ASettings = nullptr, QObject *AParent = nullptr,
                                   TKorrinRepeatScheduler *AScheduler = nullptr,
                                   TLibraryLoad ALibraryLoad = TLibraryLoad::Now);
    ~TTessalyMainViewModel() override;

    bool IsMainViewModel() const override { return true; }

    TKorrinActionList *Actions() const { return FActions.get(); }
    TKorrinMenu *MainMenu() const { return FMenus[0].get(); }
    TKorrinMenu *ToolbarMenu() const { return FMenus[1].get(); }
    TKorrinMenu *TreePopupMenu() const { return FMenus[2].get(); }
    TKorrinMenu *MainDataPopupMenu() const { return FMenus[3].get(); }
    TKorrinMenu *DataPopupMenu() const { return FMenus[4].get(); }
    TKorrinMenu *SQLPopupMenu() const { return FMenus[5].get(); }
    TKorrinMenu *SQLTabPopupMenu() const { return FMenus[6].get(); }
    TKorrinMenu *LogTabPopupMenu() const { return FMenus[7].get(); }
    TKorrinMenu *TextPopupMenu() const { return FMenus[8].get(); }
    TKorrinMenu *ExtensionPopupMenu() const { return FMenus[9].get(); }
    bool CanCloseTabFromTab() const { return false; }

    QString DatabaseDescription() const { return FDatabaseDescription; }
    void SetDatabaseDescription(const QString &AValue)
    {
        SetStatus(FDatabaseDescription, AValue, "DatabaseDescription");
    }
    QString ItemDescription() const { return FItemDescription; }
    void SetItemDescription(const QString &AValue) { SetStatus(FItemDescription, AValue, "ItemDescription"); }
    QString FileDescription() const { return FFileDescription; }
    void SetFileDescription(const QString &AValue) { SetStatus(FFileDescription, AValue, "FileDescription"); }
    QString DriverDescription() const { return FDriverDescription; }
    void SetDriverDescription(const QString &AValue) { SetStatus(FDriverDescription, AValue, "DriverDescription"); }
    QString QueryStatus() const { return FQueryStatus; }
    void SetQueryStatus(const QString &AValue) { SetStatus(FQueryStatus, AValue, "QueryStatus"); }
    QString RecordNumberStatus() const { return FRecordNumberStatus; }
    void SetRecordNumberStatus(const QString &AValue) { SetStatus(FRecordNumberStatus, AValue, "RecordNumberStatus"); }
    QString RowsAffectedStatus() const { return FRowsAffectedStatus; }
    void SetRowsAffectedStatus(const QString &AValue) { SetStatus(FRowsAffectedStatus, AValue, "RowsAffectedStatus"); }

    TMetadataList *MetadataList() const { return FMetadataList.get(); }
    TViewModelList *ViewModels() const { return FViewModels.get(); }

    // The schema tree's selection (owned by the window); schedules an action update.
    const QList<QPointer<QObject>> &Selection() const { return FSelection; }
    void SetSelection(const QList<QObject *> &AValue);
    TDLSQLiteMetadata *CurrentMetadata() const { return FCurrentMetadata.data(); }
    void SetCurrentMetadata(TDLSQLiteMetadata *AValue);
    QObject *CurrentObject() const { return FCurrentObject.data(); }
    void SetCurrentObject(QObject *AValue);
    QWidget *CurrentGrid() const;
    void SetCurrentGrid(QWidget *AValue);
    TDataSet *CurrentDataSet() const;
    // Detaches the previous dataset's handlers, attaches to the new one.
    void SetCurrentDataSet(TDataSet *AValue);
    TField *CurrentField() const;
    void SetCurrentField(TField *AValue);
    QObject *CurrentExtension() const { return FCurrentExtension.data(); }
    void SetCurrentExtension(QObject *AValue);
    TViewModel *SelectedViewModel() const { return FSelectedViewModel.data(); }
    void SetSelectedViewModel(TViewModel *AValue);
    QString SQL() const { return FSQL; }
    void SetSQL(const QString &AValue);
    QString SelectedSQL() const { return FSelectedSQL; }
    void SetSelectedSQL(const QString &AValue);
    QString CurrentSQLLine() const { return FCurrentSQLLine; }
    void SetCurrentSQLLine(const QString &AValue);
    QWidget *ActiveControl() const;
    void SetActiveControl(QWidget *AValue);
    bool IsGridEditing() const { return FIsGridEditing; }
    void SetIsGridEditing(bool AValue);
    bool DesignModified() const { return FDesignModified; }
    void SetDesignModified(bool AValue);
    bool CellSelect() const { return FCellSelect; }
    void SetCellSelect(bool AValue);
    QObject *LastPopupTab() const { return FLastPopupTab.data(); }
    // Runs the action update at once.
    void SetLastPopupTab(QObject *AValue);

    TKorrinNotifyEvent OnClose() const { return FOnClose; }
    void SetOnClose(const TKorrinNotifyEvent &AValue) { FOnClose = AValue; }
    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TKorrinNotifyEvent &AValue) { FOnExecute = AValue; }
    TKorrinNotifyEvent OnViewTreePanel() const { return FOnViewTreePanel; }
    void SetOnViewTreePanel(const TKorrinNotifyEvent &AValue) { FOnViewTreePanel = AValue; }
    TKorrinNotifyEvent OnTypeMappingsChanged() const { return FOnTypeMappingsChanged; }
    void SetOnTypeMappingsChanged(const TKorrinNotifyEvent &AValue) { FOnTypeMappingsChanged = AValue; }

    bool SortDatabases() const { return FSortDatabases; }
    // Switching it on sorts the open databases by name.
    void SetSortDatabases(bool AValue);
    TCapitalization Capitalization() const { return FCapitalization; }
    void SetCapitalization(TCapitalization AValue);
    TQuoteChars QuoteChars() const { return FQuoteChars; }
    void SetQuoteChars(TQuoteChars AValue);
    bool RestoreQuotingStyle() const { return FRestoreQuotingStyle; }
    void SetRestoreQuotingStyle(bool AValue);
    TTableRestructureMode TableRestructureMode() const { return FTableRestructureMode; }
    void SetTableRestructureMode(TTableRestructureMode AValue);
    TDLTypeMappingsExt *TypeMappings() const { return FTypeMappings.get(); }
    // A different list replaces the held one (sorted), reaches every open
    // connection and refreshes every schema; OnTypeMappingsChanged follows.
    void SetTypeMappings(TDLTypeMappingsExt *AValue);
    TFileAssociationList *FileAssociations() const { return FFileAssociations.get(); }
    // A list other than the held one is copied and applied to the desktop's
    // file types (only rows that differ write); a newly associated extension
    // makes the program the default handler. Write errors reach the caller.
    void SetFileAssociations(TFileAssociationList *AValue);
    QString SQLiteLibrary() const { return FSQLiteLibrary; }
    // Switches the library: asks about pending edits and open transactions
    // first (a refusal keeps the library), then closes every database, loads
    // the new library and reopens the databases with their keys and read-only
    // state. Nothing happens for the same name or a file that does not exist.
    void SetSQLiteLibrary(const QString &AValue);
    bool SupportsEncryption() const { return FSupportsEncryption; }
    bool SupportsEncryptionV2() const { return FSupportsEncryptionV2; }
    ITreeViewAdapter *TreeViewAdapter() const { return dynamic_cast<ITreeViewAdapter *>(FTreeViewAdapter.get()); }

    // The main window's title.
    QString Caption() const { return FCaption; }
    // The settings it follows (the program's, unless it was given others).
    TTessalySettings *Settings() const { return FSettings; }

    Q_INVOKABLE void MainViewAfterLoadSettings(QObject *ASender);
    Q_INVOKABLE void ViewCloseQuery(QObject *ASender, bool &ACanClose);
    // The window has closed: the view model goes at the next turn of the event
    // loop, after the close handling that called it has returned.
    Q_INVOKABLE void ViewClose(QObject *ASender);
    Q_INVOKABLE void ViewDestroy(QObject *ASender) { Q_UNUSED(ASender); }
    Q_INVOKABLE void QueryStarted(QObject *ASender);
    Q_INVOKABLE void AfterExecuteSQL(QObject *ASender, const QString &ASQL);
    // Gives the Design tab the current tree object again (and no class when there is none).
    Q_INVOKABLE void EditorCancelChanges(QObject *ASender);
    Q_INVOKABLE void ShowCurrentObjectInDesigner(QObject *ASender) { Q_UNUSED(ASender); }
    Q_INVOKABLE void TreePopupMenuPopup(QObject *ASender);
    Q_INVOKABLE void TreePopupMenuCloseUp(QObject *ASender);
    // Raises OnExecute.
    void Execute();

    // Asks for an action update at a later turn of the event loop; many
    // requests before it runs make one update.
    void ScheduleActionUpdate();
    // Runs the action update now (a pending one is then done).
    void UpdateActions();
    // Updates run so far (each queued request that ran, and each direct call).
    int ActionUpdateCount() const { return FActionUpdateCount; }
    // What the rules saw in the last update.
    const MainActions::TMainActionConditions &LastConditions() const { return FConditions; }

    // A shortcut that several actions share (Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+A,
    // Del): runs any pending action update, then the one enabled owner the
    // focus picks. False when none took it.
    bool ExecuteSharedShortcut(TShortCut AShortCut);

    // The silent automatic save of SQL tabs (also run every 5 minutes).
    void AutoSaveFiles(bool ASilent);
    // Saves every SQL tab; unnamed ones as "Query_<n>.sql" in the per-user
    // data folder's "Settings". True when every save succeeded.
    bool SaveAllSQLTabs();
    // The SQL tab files, unnamed tabs under the names they are saved as.
    QStringList SQLTabFiles() const;
    // Whether this program may write the settings file and the autosaved
    // tabs; when it may not, the user is told once.
    bool CanWriteSharedFiles();

    // The update due-check, run once this long after construction: starting the secure connection's library takes
    // about as long as the window's first paint, which it would otherwise hold back.
    static constexpr quint32 UpdateCheckDelayMs = 2000;
    void CheckForUpdatesIfDue();
    // Due when checks are on (ADays > 0) and more than ADays days passed.
    static bool IsUpdateCheckDue(double ANow, double ALastCheck, int ADays);
    // The last update check, in days since 1899-12-30 (0: never).
    static double LastUpdateCheck();
    static void SetLastUpdateCheck(double AValue);

    // The open databases as they are, and opening them again the same way.
    std::vector<TOpenDatabase> CaptureOpenDatabases() const;
    // Failures are collected into AErrors, one line a database (shown one by
    // one without it); the rest go on.
    void ReopenDatabases(const std::vector<TOpenDatabase> &ADatabases, QStringList *AErrors = nullptr);
    // Writes the open databases to the remembered ones of the settings, keys
    // only when the settings keep them, the read-only flag always.
    void StoreOpenDatabases();
    // Opens (or makes current) a database: without an alias, one is chosen
    // for a file not open yet; the file goes to the top of the recent ones.
    // Nil when the alias dialog was cancelled; raises on failure. Virtual so
    // that tests can record it.
    virtual TDLSQLiteMetadata *OpenDatabaseFile(const QString &AFileName, const QString &AAlias, const QByteArray &AKey,
                                                bool AReadOnly);

    // The question before closing or switching the library: pending edits and
    // open transactions of every open database. False when the user cancels.
    bool ResolvePendingWork();
    // The same for ADatabases alone: before one is closed or detached from.
    bool ResolvePendingWork(const QList<TDLSQLiteMetadata *> &ADatabases);
    // Around an in-place repair or recovery of a database's file: every
    // connection goes, after the question about pending work (EAbort when the
    // user keeps it), and comes back afterwards as it was.
    Q_INVOKABLE void CloseDatabasesForSwap(QObject *ASender);
    Q_INVOKABLE void ReopenDatabasesAfterSwap(QObject *ASender);
    // Before a copy of the current database's file is read (a backup, a
    // repair, a recovery, VACUUM INTO): the question about its pending edits
    // and open transactions (EAbort when the user cancels).
    Q_INVOKABLE void SettlePendingWork(QObject *ASender);
    // What closing and opening every database again would lose, one line each:
    // databases in memory, attached ones in memory, temporary tables and views.
    QStringList LostOnReopening() const;

    // The SQL tabs, in tab order.
    QList<ISQLTabViewModel *> SQLTabs() const;
    IDesignTabViewModel *DesignTab() const;
    IDataTabViewModel *DataTab() const;

    // Actions whose service is missing in this build: kept disabled.
    const QSet<QString> &UnavailableActions() const { return FUnavailable; }

protected:
    // The per-user data folder's "Settings" folder (where unnamed tabs go).
    virtual QString AutoSaveFolder() const;

private:
    void SetStatus(QString &AField, const QString &AValue, const char *AName);
    void Notify(const char *AName) { NotifyPropertyChanged(QString::fromLatin1(AName)); }
    void LoadLibrary();
    // The start's library; false (and told in front of the window) when none loaded.
    bool LoadStartLibrary();
    // A name without folder is looked for in the program's folder first.
    static QString LibraryPath(const QString &AName);
    void RefreshDriverDescription();
    void BuildActions();
    void BuildConditions(MainActions::TMainActionConditions &AConditions);
    void RunQueuedActionUpdate();
    void ScheduleStatusRefresh();
    void RefreshStatusDescriptions();
    void RefreshRecordNumber();
    void DataSetEvent(TDataSet *ADataSet);
    void DetachDataSet();
    void AttachDataSet(TDataSet *ADataSet);
    void ClipboardChanged();
    void SettingsChanged(QObject *ASender, const QString &APropertyName);
    // AMakeDefault: the user changed the list (at start the default handler stays).
    void ApplyFileAssociations(TFileAssociationList *AValue, bool AMakeDefault);
    void MetadataListChanged(QObject *ASender, const QString &AName);
    void ApplyTreeSettings();
    void RefreshDesignChangeScript();
    void SwitchLibrary(const QString &AFileName);
    void TellSharedFilesLocked();
    bool SaveSQLTabsIfNeeded(bool AAsk, bool &ACancelled);

    void FileExit(QObject *ASender);
    void ViewTreePanel(QObject *ASender);

    // The command groups' handlers by action name (an empty event for names
    // a group does not carry), each group in its own unit.

    // Opening, attaching, closing and remembering databases (.Open.cpp).
    TKorrinNotifyEvent OpenCommandFor(const QString &AName);

public:
    // Opens with no key, then the default key, then asks for a key while the
    // file answers "not a database" (when the library can decrypt). Nil when
    // the user cancelled the alias or the key prompt; other failures raise.
    TDLSQLiteMetadata *OpenDatabase(const QString &AFileName, const QString &AAlias, bool AReadOnly);
    // Opens; when automatic extensions stop the database from opening, opens it
    // without them and lists "alias  ->  extension" in ANoExtensions.
    // AFailedExtensions receives the extensions that failed to load with it.
    TDLSQLiteMetadata *OpenDatabaseWithExtensionFallback(const QString &AFileName, const QString &AAlias,
                                                         QStringList *ANoExtensions, QStringList *AFailedExtensions,
                                                         const QByteArray &AKey, bool AReadOnly);
    // The default alias, or the one entered in the alias dialog; false when cancelled.
    bool ChooseAlias(const QString &AFileName, QString &AAlias, const QStringList &AAliasesInUse);
    // The remembered databases of the settings, each failure shown and the next
    // one opened. Those whose files are missing are named in one question: kept,
    // they are remembered again at exit; forgotten, they are not.
    void ReopenDatabases();
    void KeepOrForgetMissing();
    void RegisterAutoExtensions();
    void StoreAutoExtensions();
    // The SQL files of the settings that exist, each in an empty or new SQL tab.
    void ReopenSQLFiles();
    // Each database file among the parameters (options ignored, relative names
    // taken from the current folder) is opened or made current, in order; a
    // missing one or one that fails to open is reported and the next follows.
    // Also what a second program start hands over.
    void OpenCommandLine(const QStringList &AParameters);
    Q_INVOKABLE void MainViewAfterInitialization(QObject *ASender);
    Q_INVOKABLE void DropFile(QObject *ASender, const QString &AFileName);
    Q_INVOKABLE void OpenRecentDatabase(QObject *ASender, const QString &AFileName);

private:
    // The databases reopened together: their warnings are shown once at the end.
    struct TOpenBatch {
        QStringList NoExtensions, FailedExtensions;
    };
    enum class TKeyStart { NoKey, DefaultKey };
    // The library's "file is not a database" (result code 26).
    static bool IsNotADatabase(const std::exception &AError);
    // Runs AOpen; when it fails because AFileName is damaged, the user is told
    // so and offered the recovery of that file instead of the bare error.
    void OpenOrOfferRecovery(const QString &AFileName, const std::function<void()> &AOpen);
    // Asks whether to recover AFileName, after AWhy; false (nothing asked) where
    // the library has no recover extension or no one serves the command.
    bool OfferRecovery(const QString &AFileName, const QString &AWhy);
    TDLSQLiteMetadata *OpenWithKeyPrompt(const QString &AFileName, const QString &AAlias, bool AReadOnly,
                                         TKeyStart AStart);
    bool AskForKey(const QString &AFileName, QByteArray &AKey);
    QStringList AliasesInUse() const;
    void ShowOpenWarnings(const QStringList &ANoExtensions, const QStringList &AFailedExtensions);
    bool ChooseDatabaseFile(bool AMustExist, QString &AFileName);
    void AttachFile(const QString &AFileName);
    void OpenSQLFileInTab(const QString &AFileName);
    // Without a SQL tab to open a script in: the user is told, the file left alone.
    void TellScriptNotOpened(const QString &AFileName);
    void FileNew(QObject *ASender);
    void FileNewMemory(QObject *ASender);
    void FileOpen(QObject *ASender);
    void FileOpenDemo(QObject *ASender);
    void FileClose(QObject *ASender);
    void FileCloseAll(QObject *ASender);
    void FileRenameAlias(QObject *ASender);
    void FileAttach(QObject *ASender);
    void FileDetach(QObject *ASender);
    TOpenBatch *FOpenBatch = nullptr;

    // Schema object commands (.Objects.cpp).
    TKorrinNotifyEvent ObjectCommandFor(const QString &AName);

public:
    // Copies the tables, views and virtual tables of AObjects (objects of
    // ASource), structure and rows, into ATarget after asking; also the schema
    // tree's drop. Raises when the copy fails or no copy service is there.
    Q_INVOKABLE void CopyObjects(const QList<QObject *> &AObjects, TDLSQLiteMetadata *ATarget,
                                 TDLSQLiteMetadata *ASource);

private:
    void NewTable(QObject *ASender);
    void NewView(QObject *ASender);
    void NewVirtualTable(QObject *ASender);
    // The Design tab (made when absent) emptied for a new object of AClass, and selected.
    void NewDesignObject(const QMetaObject *AClass);
    void RenameTable(QObject *ASender);
    void ReindexTable(QObject *ASender);
    void ConvertToStrict(QObject *ASender);
    void EmptyTable(QObject *ASender);
    void DeleteItem(QObject *ASender);
    void CopyItem(QObject *ASender);
    void PasteItem(QObject *ASender);
    // The selected objects of one database, with their rows, into an SQL script file.
    void ExportSQLScript(QObject *ASender);
    // An SQL script file into the current database, in one transaction.
    void RunSQLScript(QObject *ASender);
    // Tables of an ODBC data source into the current database.
    void ImportODBC(QObject *ASender);
    void DataTransferWizard(QObject *ASender);

    // Editing, grid, SQL-tab and transaction commands (.Edit.cpp; the grid's in .Grid.cpp).
    TKorrinNotifyEvent EditCommandFor(const QString &AName);

public:
    // A new SQL tab, added to ViewModels and selected; nil without a SQL tab factory.
    ISQLTabViewModel *NewSQLTab();
    // A new SQL tab holding ASQL.
    Q_INVOKABLE void NewSQLTabWithSQL(const QString &ASQL);
    // Opens the file in a SQL tab without asking for it.
    Q_INVOKABLE void OpenRecentSQLScript(const QString &AFileName);
    // The two above as the SQL view's events (Sender first).
    Q_INVOKABLE void NewSQLTabWithSQL(QObject *ASender, const QString &ASQL)
    {
        Q_UNUSED(ASender)
        NewSQLTabWithSQL(ASQL);
    }
    Q_INVOKABLE void OpenRecentSQLScript(QObject *ASender, const QString &AFileName)
    {
        Q_UNUSED(ASender)
        OpenRecentSQLScript(AFileName);
    }
    // The last SQL tab already holding the file (platform file-name comparison),
    // else an empty one; the tab opens the file.
    ISQLTabViewModel *OpenFileInSQLTab(const QString &AFileName);
    // The last SQL tab whose text is blank, else a new one; selected.
    ISQLTabViewModel *EmptySQLTab();
    // The grid's double click: the record editor when the setting asks for it.
    Q_INVOKABLE void GridDblClick(QObject *ASender);
    // The value a typed cell text stands for (NULL, 'text', X'..', numbers, else the text).
    static Variant CellValueOfText(const QString &AText);
    // The table whose rows ADataSet shows: a table dataset's table, else the one
    // table its SQL reads (schema removed, unquoted); empty otherwise.
    static QString TableNameOf(TDataSet *ADataSet);

private:
    void EditCopyText(QObject *ASender);
    void EditCutText(QObject *ASender);
    void EditPasteText(QObject *ASender);
    void EditSelectAllText(QObject *ASender);
    void EditDeleteText(QObject *ASender);
    void EditClearText(QObject *ASender);
    void EditCommentText(QObject *ASender);
    void SearchFind(QObject *ASender);
    void SearchFindNext(QObject *ASender);
    void SearchFindPrev(QObject *ASender);
    void SearchReplace(QObject *ASender);
    bool GridSearchApplies() const;
    void CellRecordEditor(QObject *ASender);
    void CellTextEditor(QObject *ASender);
    void CellJsonEditor(QObject *ASender);
    void CellNumericEditor(QObject *ASender);
    void CellValueInspector(QObject *ASender);
    void CellImageEditor(QObject *ASender);
    void CellHexEditor(QObject *ASender);
    void GridToggleCellSelect(QObject *ASender);
    void GridSetCellsToValue(QObject *ASender);
    void GridSetCellsToNull(QObject *ASender);
    void GridDeleteSelectedRows(QObject *ASender);
    void GridCopyRecords(QObject *ASender);
    void GridPasteRecords(QObject *ASender);
    void GridMapFields(QObject *ASender, TDataSet *ASource, TDataSet *ADest, QStringList &ASourceFields,
                       QStringList &ADestFields, const QString &APrompt);
    void GridCloneRecord(QObject *ASender);
    void GridCustomFormat(QObject *ASender);
    void GridGenerateRandomData(QObject *ASender);
    void GridSelectColumns(QObject *ASender);
    void SQLViewResults(QObject *ASender);
    void SQLFormat(QObject *ASender);
    void SQLExecute(QObject *ASender);
    void SQLExecuteLine(QObject *ASender);
    void SQLExecuteStatement(QObject *ASender);
    void SQLExplain(QObject *ASender);
    void SQLNewTab(QObject *ASender);
    void SQLCloseTab(QObject *ASender);
    void SQLCloseTabFromTab(QObject *ASender);
    void SQLCloseOtherTabsFromTab(QObject *ASender);
    void SQLOpenScript(QObject *ASender);
    void SQLSaveScript(QObject *ASender);
    void SQLSaveScriptAs(QObject *ASender);
    ISQLTabViewModel *FrontSQLTab() const;
    // The SQL tab factory when its tabs can be shown; nil otherwise.
    static std::shared_ptr<ISQLTabFactory> ShownSQLTabFactory();
    // Removes the tab when it agrees to close; true when it went.
    bool CloseSQLTab(ISQLTabViewModel *ATab);
    ISQLTabViewModel *PopupSQLTab() const;
    void TxBegin(QObject *ASender);
    void TxCommit(QObject *ASender);
    void TxRollback(QObject *ASender);
    void TxSavepoint(QObject *ASender);
    void TxReleaseSavepoint(QObject *ASender);
    void TxRollbackToSavepoint(QObject *ASender);
    TDLSQLiteDatabase *CurrentConnection() const;
    // Asks for a savepoint name among the open ones; false when cancelled.
    bool AskSavepoint(TDLSQLiteDatabase &ADatabase, QString &AName);

    // View, tools, help and extension commands (.Tools.cpp).
    TKorrinNotifyEvent ToolsCommandFor(const QString &AName);

public:
    // The font size commands stop at these bounds (points).
    static constexpr int MinFontSize = 4;
    static constexpr int MaxFontSize = 30;
    // The local help file: "Help/index.html" in the program's data folder.
    static QString HelpFileName();
    // What Help Contents opens: the help file (with "?v=" and AFileVersion
    // when there is one) when it exists, else the maker's site.
    static QUrl HelpContentsUrl(const QString &AHelpFile, const QString &AFileVersion);
    // The update information of the program: the maker's site from the update check's one place.
    static QString MakerSite();

    // Loads an extension as the options say, the current tree item selected
    // again afterwards. Raises "Could not open file: ..." for a missing file and
    // the library's error when it cannot be loaded; an automatic extension that
    // one open database refuses is not left registered. A database with a
    // transaction, temporary objects or its data in memory is never reopened:
    // the extension is loaded into its open connection.
    void LoadExtension(const TExtensionOptions &AOptions);
    // Unloads the extension from the current database, or, when automatic,
    // from every connection opened from now on; the databases are reopened
    // with their attached databases and other extensions, except those that a
    // reopening would lose work of, which keep it until they are reopened.
    void UnloadExtension(const QString &AFileName, const QString &AEntryPoint);
    // Reopens the connection with its attached databases (with their keys) and,
    // with AKeepExtensions, the extensions that are not automatic.
    static void ReconnectDatabase(TDLSQLiteDatabase *ADatabase, bool AKeepExtensions);
    // Whether reopening would lose something: a transaction, temporary objects, a database in memory.
    static bool ReconnectLosesState(TDLSQLiteDatabase *ADatabase);

private:
    enum class TTabKind { DbProperties, Data, DDL, Design, SQL };
    // Brings the first tab of the kind forward, made through its factory when none is open.
    void ViewTab(TTabKind AKind);
    void ViewDatabaseTab(QObject *) { ViewTab(TTabKind::DbProperties); }
    void ViewDataTab(QObject *) { ViewTab(TTabKind::Data); }
    void ViewDDLTab(QObject *) { ViewTab(TTabKind::DDL); }
    void ViewDesignTab(QObject *) { ViewTab(TTabKind::Design); }
    void ViewSQLTab(QObject *) { ViewTab(TTabKind::SQL); }
    // A new query builder tab, selected; its SQL into a new SQL tab (and run there).
    void OpenQueryBuilder(QObject *ASender);
    // The front SQL tab's selection, else its statement under the caret, in a new
    // builder tab; SQL the builder cannot show is told and changes nothing.
    void LoadIntoSQLBuilder(QObject *ASender);
    IQueryBuilderTabViewModel *FrontQueryBuilderTab() const;
    void BuildSQL(QObject *ASender);
    void BuildAndExecuteSQL(QObject *ASender);
    void ToolsOptions(QObject *ASender);
    void ChangeFontSize(int ADelta);
    void IncreaseFontSize(QObject *) { ChangeFontSize(1); }
    void DecreaseFontSize(QObject *) { ChangeFontSize(-1); }
    void HelpContents(QObject *ASender);
    void TessalyHomepage(QObject *ASender);
    void SQLiteHomepage(QObject *ASender);
    void SQLiteOnlineHelp(QObject *ASender);
    void SendFeedback(QObject *ASender);
    void OpenLink(const QUrl &AUrl);
    void CheckForNewVersion(QObject *ASender);
    void ShowAbout(QObject *ASender);
    void IntegrityCheck(QObject *ASender);
    void BackupDatabase(QObject *ASender);
    void RepairDatabase(QObject *ASender);
    void RecoverDatabase(QObject *ASender);
    // The Database menu's maintenance statements (Sender: the action).
    void DatabaseCommand(QObject *ASender);
    IDatabaseCommands::TContext DatabaseCommandContext() const;
    // Repair (or, with ARecover, recovery) of the current database's file; without
    // one, of a file the user picks.
    void RescueDatabase(bool ARecover);
    // Repair or recovery of a file no connection of the program holds (one that would not open).
    void RescueFile(const QString &AFileName, bool ARecover);
    void LoadExtensionCommand(QObject *) { ShowLoadExtensionDialog(QString(), QString()); }
    void ShowLoadExtensionDialog(const QString &AFileName, const QString &AEntryPoint);
    void BrowseExtensions(QObject *ASender);
    void UnloadCurrentExtension(QObject *ASender);
    void ExtensionForDatabase(QObject *ASender);
    // Registers with the driver and brings every open database in; undone on a failure.
    void RegisterAutoExtension(const QString &AFileName, const QString &AEntryPoint);
    // Takes the registration back and reopens the databases that can be; the
    // aliases of those that keep the extension are added to AKept.
    void UnregisterAutoExtension(const QString &AFileName, const QString &AEntryPoint, QStringList *AKept);
    TExtensionProfileList *ExtensionProfiles() const;

    // The ten menus, filled once after the command table (.Menus.cpp).
    void BuildMenus();

    TTessalySettings *FSettings = nullptr;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TSettingsLock> FSettingsLock;
    bool FSharedFilesLockedTold = false;
    std::unique_ptr<TMetadataList> FMetadataList;
    // Remembered databases missing at start that the user kept (TDbCacheItem clones).
    std::vector<std::unique_ptr<QObject>> FMissingDatabases;
    std::unique_ptr<TKorrinActionList> FActions;
    std::unique_ptr<TKorrinMenu> FMenus[10];
    std::unique_ptr<TViewModelList> FViewModels;
    std::unique_ptr<QObject> FTreeViewAdapter;
    std::shared_ptr<ICompletionList> FCompletion;
    std::unique_ptr<IDataSearch> FDataSearch;
    QSet<QString> FUnavailable;
    // What CloseDatabasesForSwap closed, for ReopenDatabasesAfterSwap.
    std::vector<TOpenDatabase> FSwapReopen;
    QString FSwapAliasName;
    QString FSwapItemName;
    MainActions::TMainActionConditions FConditions;

    QString FCaption;
    QString FDatabaseDescription, FItemDescription, FFileDescription, FDriverDescription, FQueryStatus,
        FRecordNumberStatus, FRowsAffectedStatus;

    QList<QPointer<QObject>> FSelection;
    QPointer<TDLSQLiteMetadata> FCurrentMetadata;
    QPointer<QObject> FCurrentObject;
    QPointer<QWidget> FCurrentGrid;
    QPointer<TDataSet> FCurrentDataSet;
    QMetaObject::Connection FDataSetDestroyed;
    QPointer<TField> FCurrentField;
    QPointer<QObject> FCurrentExtension;
    QPointer<TViewModel> FSelectedViewModel;
    QString FSQL, FSelectedSQL, FCurrentSQLLine;
    QPointer<QWidget> FActiveControl;
    QPointer<QObject> FLastPopupTab;
    bool FIsGridEditing = false;
    bool FDesignModified = false;
    bool FCellSelect = false;
    bool FTreePopupOpen = false;
    bool FActionUpdatePending = false;
    int FActionUpdateCount = 0;
    bool FClipboardHasObjects = false;

    TKorrinNotifyEvent FOnClose, FOnExecute, FOnViewTreePanel, FOnTypeMappingsChanged;

    bool FSortDatabases = false;
    TCapitalization FCapitalization = TCapitalization::cpUpperCase;
    TQuoteChars FQuoteChars = TQuoteChars::qcBrackets;
    bool FRestoreQuotingStyle = false;
    TTableRestructureMode FTableRestructureMode = TTableRestructureMode::trmAlterTable;
    QString FSQLiteLibrary;
    std::unique_ptr<TDLTypeMappingsExt> FTypeMappings;
    std::unique_ptr<TFileAssociationList> FFileAssociations;
    bool FSupportsEncryption = false;
    bool FSupportsEncryptionV2 = false;
    bool FLibraryPending = false;
    // No library loaded at the start: the remembered databases and automatic
    // extensions wait, kept in the settings, for a library that loads.
    bool FWaitingForLibrary = false;
};
