// SPDX-License-Identifier: GPL-3.0-or-later
// The Database tab's view model: the databases attached to the current
// connection with their status, file, size and object counts, the pragma
// values of the selected database and of the library and connection, and the
// functions, collations and modules the connection knows. Pragma edits are
// collected as pending edits and written or dropped together. The main view
// model creates one at start through IDbPropertiesTabFactory; the Database
// tab's factory binds it. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class IAsync;
class TDbMaintenanceCommands;
class TDLSQLiteDatabaseExt;
class TKorrinRepeatScheduler;

// One database of the connection (the database cache already names a TDbItem). Owned by the view model's list.
class TDbListItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Database MEMBER FDatabase)
    Q_PROPERTY(QString Status MEMBER FStatus)
    Q_PROPERTY(QString FileName MEMBER FFileName)
    Q_PROPERTY(qint64 FileSize MEMBER FFileSize)
    Q_PROPERTY(int Tables MEMBER FTables)
    Q_PROPERTY(int Views MEMBER FViews)
    Q_PROPERTY(int Indexes MEMBER FIndexes)
    Q_PROPERTY(int Triggers MEMBER FTriggers)
public:
    Q_INVOKABLE explicit TDbListItem(QObject *AParent = nullptr) : QObject(AParent) {}

    QString FDatabase;
    QString FStatus;
    QString FFileName;
    qint64 FFileSize = 0;
    int FTables = 0;
    int FViews = 0;
    int FIndexes = 0;
    int FTriggers = 0;
};

// One pragma as the grid shows it; Modified: an edit is pending.
class TPragmaProperty : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(QString Value MEMBER FValue)
    Q_PROPERTY(bool Modified MEMBER FModified)
public:
    Q_INVOKABLE explicit TPragmaProperty(QObject *AParent = nullptr) : QObject(AParent) {}

    QString FName;
    QString FValue;
    bool FModified = false;
};

// One function of the connection.
class TSQLiteRoutineItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Kind MEMBER FKind)
    Q_PROPERTY(QString Name MEMBER FName)
    Q_PROPERTY(QString Arguments MEMBER FArguments)
    Q_PROPERTY(QString Encoding MEMBER FEncoding)
    Q_PROPERTY(bool BuiltIn MEMBER FBuiltIn)
    Q_PROPERTY(bool Deterministic MEMBER FDeterministic)
    Q_PROPERTY(bool DirectOnly MEMBER FDirectOnly)
public:
    Q_INVOKABLE explicit TSQLiteRoutineItem(QObject *AParent = nullptr) : QObject(AParent) {}

    QString FKind;
    QString FName;
    QString FArguments;
    QString FEncoding;
    bool FBuiltIn = false;
    bool FDeterministic = false;
    bool FDirectOnly = false;
};

// One collation or module of the connection.
class TSQLiteNameItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name MEMBER FName)
public:
    Q_INVOKABLE explicit TSQLiteNameItem(QObject *AParent = nullptr) : QObject(AParent) {}

    QString FName;
};

// The grids' column captions, one row view model per item class.
class TDbListItemViewModel : public TObjectViewModelOf<TDbListItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbListItemViewModel(QObject *AParent = nullptr);
};

class TPragmaPropertyViewModel : public TObjectViewModelOf<TPragmaProperty> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TPragmaPropertyViewModel(QObject *AParent = nullptr);
};

class TSQLiteRoutineItemViewModel : public TObjectViewModelOf<TSQLiteRoutineItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteRoutineItemViewModel(QObject *AParent = nullptr);
};

class TSQLiteNameItemViewModel : public TObjectViewModelOf<TSQLiteNameItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteNameItemViewModel(QObject *AParent = nullptr);
};

// Pending edits: an edited value stays pending until Apply writes it or
// Cancel drops it. Rebuilding the lists (another row selected, Refresh) keeps
// them: each is remembered with the database it was made for and shown again
// whenever that database's values are. Another current database with edits
// pending asks whether to write them to the database they were made for or
// drop them. schema_version and writable_schema are never written from here.
class TTessalyDbPropertiesViewModel : public TViewModel, public IDbPropertiesTabViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(TDLObjectDataSet *DbDataSet READ DbDataSet)
    Q_PROPERTY(TDLObjectDataSet *DbPropertiesDataSet READ DbPropertiesDataSet)
    Q_PROPERTY(TDLObjectDataSet *LibPropertiesDataSet READ LibPropertiesDataSet)
    Q_PROPERTY(TDLObjectDataSet *FunctionsDataSet READ FunctionsDataSet)
    Q_PROPERTY(TDLObjectDataSet *CollationsDataSet READ CollationsDataSet)
    Q_PROPERTY(TDLObjectDataSet *ModulesDataSet READ ModulesDataSet)
    Q_PROPERTY(bool Modified READ Modified WRITE SetModified)
    Q_PROPERTY(bool CanIncrementalVacuum READ CanIncrementalVacuum)
    Q_PROPERTY(bool CanCheckpoint READ CanCheckpoint)
    Q_PROPERTY(TKorrinNotifyEvent BeforeRepair READ BeforeRepair WRITE SetBeforeRepair)
    Q_PROPERTY(TKorrinNotifyEvent AfterRepair READ AfterRepair WRITE SetAfterRepair)
    Q_PROPERTY(TKorrinNotifyEvent BeforeFileCopy READ BeforeFileCopy WRITE SetBeforeFileCopy)
    Q_PROPERTY(bool HasDatabase READ HasDatabase)
public:
    // Shows a read-only value: caption and text.
    using TTextViewer = std::function<void(const QString &ACaption, const QString &AText)>;

    Q_INVOKABLE explicit TTessalyDbPropertiesViewModel(QObject *AParent = nullptr);
    explicit TTessalyDbPropertiesViewModel(TKorrinRepeatScheduler *AScheduler);
    ~TTessalyDbPropertiesViewModel() override;

    TDLSQLiteMetadata *Metadata() const { return FMetadata.data(); }
    void SetMetadata(TDLSQLiteMetadata *AValue);
    TDLObjectDataSet *DbDataSet() const { return FDbDataSet.get(); }
    TDLObjectDataSet *DbPropertiesDataSet() const { return FDbPropertiesDataSet.get(); }
    TDLObjectDataSet *LibPropertiesDataSet() const { return FLibPropertiesDataSet.get(); }
    TDLObjectDataSet *FunctionsDataSet() const { return FFunctionsDataSet.get(); }
    TDLObjectDataSet *CollationsDataSet() const { return FCollationsDataSet.get(); }
    TDLObjectDataSet *ModulesDataSet() const { return FModulesDataSet.get(); }
    bool Modified() const { return FModified; }
    void SetModified(bool AValue);
    bool CanIncrementalVacuum() const { return FCanIncrementalVacuum; }
    bool CanCheckpoint() const { return FCanCheckpoint; }
    // Around an in-place repair or recovery: Before closes every connection
    // to the file (raising EAbort when they must stay: the file is then left
    // as it was), After opens them again. Without a Before handler nothing is
    // swapped under open connections.
    TKorrinNotifyEvent BeforeRepair() const { return FBeforeRepair; }
    void SetBeforeRepair(const TKorrinNotifyEvent &AValue) { FBeforeRepair = AValue; }
    TKorrinNotifyEvent AfterRepair() const { return FAfterRepair; }
    void SetAfterRepair(const TKorrinNotifyEvent &AValue) { FAfterRepair = AValue; }
    // Before a backup, repair, recovery or VACUUM INTO reads the file: settles
    // the user's open transactions and unsaved edits (raising EAbort when the
    // user cancels), so the copy holds what the user chose.
    TKorrinNotifyEvent BeforeFileCopy() const { return FBeforeFileCopy; }
    void SetBeforeFileCopy(const TKorrinNotifyEvent &AValue) { FBeforeFileCopy = AValue; }
    // A connected database is shown: the commands that need nothing more are enabled with it.
    bool HasDatabase() const { return FHasDatabase; }

    // The connection shown; nil without one.
    TDLSQLiteDatabaseExt *Connection() const;
    // The schema of the selected database row; "main" without one.
    QString SelectedDatabase() const;
    // "pragma " + the selected schema quoted + "." + APragma.
    QString PragmaStatement(const QString &APragma) const;
    // How EditProperty shows a value it does not edit (the text viewer by default).
    void SetTextViewer(TTextViewer AValue) { FTextViewer = std::move(AValue); }

    // Whether the grid never offers a pragma for editing, although SQLite would take a value.
    static bool IsGuardedPragma(const QString &AName);

    Q_INVOKABLE void Refresh(QObject *ASender = nullptr);
    Q_INVOKABLE void RefreshRoutines(QObject *ASender = nullptr);
    Q_INVOKABLE void EditDbProperties(QObject *ASender = nullptr);
    Q_INVOKABLE void EditLibProperties(QObject *ASender = nullptr);
    Q_INVOKABLE void Apply(QObject *ASender = nullptr);
    Q_INVOKABLE void Cancel(QObject *ASender = nullptr);
    Q_INVOKABLE void MetadataChange(QObject *ASender);
    // The maintenance commands on the current database (the selected schema for
    // Analyze, Optimize, IncrementalVacuum and the checkpoints); each does
    // nothing without a connection, and the lists are read again afterwards.
    Q_INVOKABLE void IntegrityCheck(QObject *ASender = nullptr);
    Q_INVOKABLE void Vacuum(QObject *ASender = nullptr);
    Q_INVOKABLE void VacuumInto(QObject *ASender = nullptr);
    Q_INVOKABLE void Reindex(QObject *ASender = nullptr);
    Q_INVOKABLE void Analyze(QObject *ASender = nullptr);
    Q_INVOKABLE void Optimize(QObject *ASender = nullptr);
    Q_INVOKABLE void IncrementalVacuum(QObject *ASender = nullptr);
    Q_INVOKABLE void CheckpointPassive(QObject *ASender = nullptr);
    Q_INVOKABLE void CheckpointFull(QObject *ASender = nullptr);
    Q_INVOKABLE void CheckpointRestart(QObject *ASender = nullptr);
    Q_INVOKABLE void CheckpointTruncate(QObject *ASender = nullptr);
    Q_INVOKABLE void Backup(QObject *ASender = nullptr);
    Q_INVOKABLE void Repair(QObject *ASender = nullptr);
    Q_INVOKABLE void Recover(QObject *ASender = nullptr);
    // Where the commands run; owned.
    TDbMaintenanceCommands &Commands() const { return *FCommands; }
    Q_INVOKABLE void AfterExecuteSQL(QObject *ASender, const QString &ASQL);

    // Rebuilds the database list at once (errors raised).
    void RefreshDatabases();
    // Rebuilds both pragma lists for the selected database at once (errors raised).
    void RefreshProperties();
    // The open databases (not owned; nil: none): Metadata follows their current
    // database, and their changes and SQL are followed.
    void SetMetadataList(TMetadataList *AValue);
    TMetadataList *MetadataList() const { return FMetadataList.data(); }
    // The main view model that made the tab (not owned), whose actions the view binds.
    QObject *MainViewModel() const { return FMainViewModel.data(); }
    void SetMainViewModel(QObject *AValue) { FMainViewModel = AValue; }

private:
    struct TPendingEdit {
        bool Library = false;
        QString Database;
        QString Name;
        QString Value;
    };

    void QueueRefreshDatabases();
    void QueueRefreshProperties();
    void QueueRefreshRoutines();
    void QueuedRefreshDatabases();
    void QueuedRefreshProperties();
    void QueuedRefreshRoutines();
    int CountSchemaObjects(const QString &ADatabase, const QString &AType);
    void EditProperty(TDLObjectDataSet &ADataSet, bool ALibrary);
    // Writes the pending edits in the order they were made; the first failure
    // raises and leaves it and those after it pending.
    void WritePending(TDLSQLiteDatabase &ADatabase);
    // Edits pending for a connection that is no longer shown: asked about.
    void SettlePendingOf(TDLSQLiteDatabase *APrevious);
    void CheckSchemaVersion();
    bool RoutinesOpen() const;
    void SetCanIncrementalVacuum(bool AValue);
    void SetCanCheckpoint(bool AValue);
    void SetHasDatabase(bool AValue);
    void MetadataListChanged(QObject *ASender, const QString &APropertyName);
    void RunCommand(void (TDbMaintenanceCommands::*ACommand)(QObject *), QObject *ASender);
    // Whether BeforeRepair closed the connections.
    bool RaiseBeforeRepair();

    std::shared_ptr<IAsync> FAsync;
    bool FDestroying = false;
    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<TMetadataList> FMetadataList;
    QPointer<QObject> FMainViewModel;
    QString FSchemaVersion;
    bool FModified = false;
    bool FCanIncrementalVacuum = false;
    bool FCanCheckpoint = false;
    bool FHasDatabase = false;
    TKorrinNotifyEvent FBeforeRepair;
    TKorrinNotifyEvent FAfterRepair;
    TKorrinNotifyEvent FBeforeFileCopy;
    std::vector<TPendingEdit> FPending;
    QPointer<TDLSQLiteDatabase> FPendingConnection;
    TTextViewer FTextViewer;
    std::unique_ptr<TDbMaintenanceCommands> FCommands;
    std::unique_ptr<TKorrinObjectList<TDbListItem>> FDbList;
    std::unique_ptr<TKorrinObjectList<TPragmaProperty>> FDbPropertiesList;
    std::unique_ptr<TKorrinObjectList<TPragmaProperty>> FLibPropertiesList;
    std::unique_ptr<TKorrinObjectList<TSQLiteRoutineItem>> FFunctionsList;
    std::unique_ptr<TKorrinObjectList<TSQLiteNameItem>> FCollationsList;
    std::unique_ptr<TKorrinObjectList<TSQLiteNameItem>> FModulesList;
    std::unique_ptr<TDLObjectDataSet> FDbDataSet;
    std::unique_ptr<TDLObjectDataSet> FDbPropertiesDataSet;
    std::unique_ptr<TDLObjectDataSet> FLibPropertiesDataSet;
    std::unique_ptr<TDLObjectDataSet> FFunctionsDataSet;
    std::unique_ptr<TDLObjectDataSet> FCollationsDataSet;
    std::unique_ptr<TDLObjectDataSet> FModulesDataSet;
};

namespace DbPropertiesViewModel {

// The four row view models, registered with the object editor.
void RegisterViewModels();

} // namespace DbPropertiesViewModel
