// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view model: one table dataset over the table or view selected
// in the schema tree, reloaded when the schema, the data or the display
// settings change, with the current row kept across reloads. The main view
// model owns it among its tabs; the object tab factory makes it.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

#include "schema/Tessaly.MetadataList.h"
#include "sqlite/ConnectionChecks.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <memory>

class IAsync;
class TRepeatWhileWork;
class IOperationProgress;
class TKorrinRepeatScheduler;
class TTessalySettings;

// Main thread. A reload is requested (queued, at most one waiting), deferred
// (50 ms, while rows are read or a reload runs) or done at once (Refresh). A
// request stays pending while another window is active and runs once the main
// window is active again; while it is pending the change check rests.
class TTessalyDataViewModel : public TViewModel, public IDataTabViewModel {
    Q_OBJECT
    Q_PROPERTY(TDLTable *DataSet READ DataSet)
    Q_PROPERTY(QObject *CurrentObject READ CurrentObject WRITE SetCurrentObject)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRowID READ ShowRowID WRITE SetShowRowID)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(StorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString BooleanValues READ BooleanValues WRITE SetBooleanValues)
    Q_PROPERTY(TKorrinNotifyEvent OnBeforeRefresh READ OnBeforeRefresh WRITE SetOnBeforeRefresh)
    Q_PROPERTY(TKorrinNotifyEvent OnAfterRefresh READ OnAfterRefresh WRITE SetOnAfterRefresh)
public:
    static constexpr int TickMs = 100;
    static constexpr int DeferMs = 50;
    static constexpr int LocateRows = 5000;

    explicit TTessalyDataViewModel(TKorrinRepeatScheduler *AScheduler = nullptr, QObject *AParent = nullptr);
    ~TTessalyDataViewModel() override;

    TDLTable *DataSet() const { return FDataSet.get(); }
    TDataSet *Table() const override;
    QObject *CurrentObject() const { return FCurrentObject; }
    void SetCurrentObject(QObject *AValue);
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool AValue);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int AValue);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool AValue);
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool AValue);
    // The table's row id column shown; an open table is read again with it.
    bool ShowRowID() const { return FShowRowID; }
    void SetShowRowID(bool AValue);
    StorageSettings::TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(StorageSettings::TNumTimeType AValue);
    const QString &BooleanValues() const { return FBooleanValues; }
    void SetBooleanValues(const QString &AValue);
    TKorrinNotifyEvent OnBeforeRefresh() const { return FOnBeforeRefresh; }
    void SetOnBeforeRefresh(const TKorrinNotifyEvent &AValue) { FOnBeforeRefresh = AValue; }
    TKorrinNotifyEvent OnAfterRefresh() const { return FOnAfterRefresh; }
    void SetOnAfterRefresh(const TKorrinNotifyEvent &AValue) { FOnAfterRefresh = AValue; }

    // The open databases: the tab follows their current object and their data
    // changes, and finds its object again by name after a refresh replaced it.
    void SetMetadataList(TMetadataList *AValue);
    // AutoRefreshData, the columns cache and the display settings the tab mirrors.
    void SetSettings(TTessalySettings *AValue);
    TTessalySettings *Settings() const;
    // Whether the main window is the active one; tests replace it.
    void SetMainWindowActiveProbe(std::function<bool()> AProbe) { FMainWindowActive = std::move(AProbe); }
    // The sheet's progress panel, reported to while a reload reads the table; nil: none.
    IOperationProgress *OperationProgress() const;
    void SetOperationProgress(QObject *AValue) { FOperationProgress = AValue; }
    bool RefreshPending() const { return FRefreshPending; }
    // The tick's work, for the tests that drive the clock; answers whether work is
    // left (a reload waiting, a table shown to watch for changes, an object to find
    // again), else the tick sleeps until a reload is asked for.
    bool Tick();

    Q_INVOKABLE void MetadataChange(QObject *ASender);
    Q_INVOKABLE void TypeMappingsChanged(QObject *ASender);
    Q_INVOKABLE void Refresh(QObject *ASender);

private:
    bool Browsing() const;
    bool MainWindowActive() const;
    bool AutoRefreshData() const;
    void LoadCurrentObject();
    // The failure to open the table, for the caller to report once the reload is over.
    std::exception_ptr OpenTable();
    // Whether the table or view the dataset names is still in its database.
    bool ObjectStillThere() const;
    // The object went (dropped or renamed): the tab closes and waits for the tree.
    void LetGoOfObject();
    // What a reload keeps of the table as it was: the current row and the change signatures.
    struct TReloadState {
        QString KeyFields;
        TVariantDynArray KeyValues;
        int RecNo = 0;
        bool AllFetched = false;
        QString SchemaVersion;
        QString DataVersion;
        qint64 TotalChanges = 0;
        qint64 Rollbacks = 0;
    };
    // The reload inside its scope; the failure to open the table, to be reported after it.
    std::exception_ptr ReloadTable(const TReloadState &AState);
    void RequestReload();
    void DeferReload();
    void Reload();
    // AAsked: the connection told of a change; else a tick, which reads the file
    // only when its watch saw it change (TFileChangeGate).
    void CheckForChanges(bool AAsked = false);
    // A rollback on the connection since the table was read: what it shows may be undone,
    // whatever the automatic refresh says.
    bool RolledBack(TDLSQLiteDatabase &ADatabase) const { return ADatabase.RollbackCount() != FLastRollbacks; }
    void ListChanged(QObject *ASender, const QString &APropertyName);
    void FollowListSelection();
    // A refresh replaced the object while nothing selected it again: found by name.
    void FindCurrentObjectAgain();
    void SettingsChanged(QObject *ASender, const QString &APropertyName);
    void MirrorSettings();
    QString KeyFieldNames() const;

    std::unique_ptr<TDLTable> FDataSet;
    QPointer<QObject> FCurrentObject;
    // The object's database alias and qualified name, to find it again after a refresh.
    QString FCurrentAlias;
    QString FCurrentName;
    QPointer<TMetadataList> FMetadataList;
    QPointer<TTessalySettings> FSettings;
    QPointer<QObject> FOperationProgress;
    bool FShowImages = false;
    int FMaxBlobSize = 0;
    bool FShowRecordNumbers = false;
    bool FShowRowID = false;
    StorageSettings::TNumTimeType FNumTimeType = StorageSettings::TNumTimeType::ntJulianDay;
    QString FBooleanValues;
    TKorrinNotifyEvent FOnBeforeRefresh;
    TKorrinNotifyEvent FOnAfterRefresh;
    bool FRefreshPending = false;
    bool FRefreshing = false;
    QString FLastSchemaVersion;
    QString FLastDataVersion;
    qint64 FLastTotalChanges = 0;
    qint64 FLastRollbacks = 0;
    TFileChangeGate FFileGate;
    bool FTypeMappingsChanged = false;
    bool FRecordNumbersChanged = false;
    bool FRowIDChanged = false;
    std::function<bool()> FMainWindowActive;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TRepeatWhileWork> FTick;
};
