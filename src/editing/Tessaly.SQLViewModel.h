// SPDX-License-Identifier: GPL-3.0-or-later
// The model of one SQL editor tab: its script and file, the statement under the
// cursor as the view reports it, the run of the script with its parameters on
// the current database, the tab's result query and its automatic re-run, and
// the three status texts. The main view model makes tabs through the
// registered ISQLTabFactory; the view binds to the published names.
#pragma once

#include "shell/window/Tessaly.MainServices.h"
#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/ConnectionChecks.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "system/Korrin.System.Timers.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class IAsync;
class TRepeatWhileWork;
class TDLSQLiteDatabase;
class TTessalyBaseSettings;
class TEncoding;
class TParams;

// procedure (Sender; var SQL): the view answers the statement under the cursor.
class TGetSQLEvent : public TEvent<QObject *, QString &> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TGetSQLEvent";
};

// procedure (Sender; ExecutedSQL; APosition, ALength): the view selects the failing text.
class TSQLErrorPositionEvent : public TEvent<QObject *, QString, int, int> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TSQLErrorPositionEvent";
};

Q_DECLARE_METATYPE(TGetSQLEvent)
Q_DECLARE_METATYPE(TSQLErrorPositionEvent)

// One SQL tab; owned by the main view model's list of tabs; main thread.
//
// A run (Execute) goes idle -> running -> idle. While running, the statements
// step on the main thread and the connection's progress handler pumps the
// event loop through the main thread's busy state: the window repaints, timers
// and the Stop command (QueryAborted, or Escape) get through, deferred calls
// wait for the end of the run, and a statement started on the same connection
// from inside the run is refused. A second Execute while running does nothing.
class TTessalySQLViewModel : public TViewModel, public ISQLTabViewModel {
    Q_OBJECT
    Q_PROPERTY(QString SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QString SelectedSQL READ SelectedSQL WRITE SetSelectedSQL)
    Q_PROPERTY(QString CurrentSQLLine READ CurrentSQLLine WRITE SetCurrentSQLLine)
    Q_PROPERTY(TDLSQLiteMetadata *Metadata READ Metadata WRITE SetMetadata)
    Q_PROPERTY(TDLQuery *DataSet READ DataSet)
    Q_PROPERTY(bool ShowImages READ ShowImages WRITE SetShowImages)
    Q_PROPERTY(StorageSettings::TNumTimeType NumTimeType READ NumTimeType WRITE SetNumTimeType)
    Q_PROPERTY(QString BooleanValues READ BooleanValues WRITE SetBooleanValues)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString FileNameCaption READ FileNameCaption WRITE SetFileNameCaption)
    Q_PROPERTY(QString FileNameHint READ FileNameHint WRITE SetFileNameHint)
    Q_PROPERTY(bool Saved READ Saved WRITE SetSaved)
    Q_PROPERTY(QString QueryStatus READ QueryStatus WRITE SetQueryStatus)
    Q_PROPERTY(QString RecordNumberStatus READ RecordNumberStatus WRITE SetRecordNumberStatus)
    Q_PROPERTY(QString RowsAffectedStatus READ RowsAffectedStatus WRITE SetRowsAffectedStatus)
    Q_PROPERTY(bool ShowRecordNumbers READ ShowRecordNumbers WRITE SetShowRecordNumbers)
    Q_PROPERTY(bool ShowRecordCount READ ShowRecordCount WRITE SetShowRecordCount)
    Q_PROPERTY(TGetSQLEvent OnGetCurrentSQLStatement READ OnGetCurrentSQLStatement WRITE SetOnGetCurrentSQLStatement)
    Q_PROPERTY(TKorrinNotifyEvent OnQueryStarted READ OnQueryStarted WRITE SetOnQueryStarted)
    Q_PROPERTY(TKorrinNotifyEvent OnQueryStopped READ OnQueryStopped WRITE SetOnQueryStopped)
    Q_PROPERTY(TKorrinNotifyEvent OnShowSQLResults READ OnShowSQLResults WRITE SetOnShowSQLResults)
    Q_PROPERTY(TKorrinNotifyEvent OnExplainQueryPlan READ OnExplainQueryPlan WRITE SetOnExplainQueryPlan)
    Q_PROPERTY(TSQLErrorPositionEvent OnSQLErrorPosition READ OnSQLErrorPosition WRITE SetOnSQLErrorPosition)
    Q_PROPERTY(TKorrinNotifyEvent OnFetchSQL READ OnFetchSQL WRITE SetOnFetchSQL)
public:
    // Which window is active, for the automatic re-run.
    enum class TActiveForm { afNone, afMain, afSettings, afOther };

    // AMainViewModel: the main view model whose window counts as the main form and
    // whose current database the tab works on (may be nil).
    Q_INVOKABLE explicit TTessalySQLViewModel(QObject *AMainViewModel = nullptr);
    ~TTessalySQLViewModel() override;

    // --- ISQLTabViewModel
    QString SQL() const override
    {
        FetchSQL();
        return FSQL;
    }
    void SetSQL(const QString &AValue) override;
    QString FileName() const override { return FFileName; }
    bool Saved() const override
    {
        FetchSQL();
        return FSaved;
    }
    TDataSet *Query() const override;
    // An empty name asks through the open dialog.
    void Open(const QString &AFileName) override;
    void Save() override;
    // An empty name asks through the save dialog; Saved tells whether it was written.
    void SaveAs(const QString &AFileName) override;
    bool CanClose() override;
    void FormatSQL() override;
    void ExecuteSQL() override;
    void ExecuteSQLCurrentLine() override;
    void ExecuteSQLCurrentStatement() override;
    void ExplainQueryPlan() override;
    void ShowSQLResults() override;
    QString SelectedText() const override { return SelectedSQL(); }
    QString CurrentLine() const override { return CurrentSQLLine(); }
    QString CurrentStatement() override;

    // --- properties
    QString SelectedSQL() const
    {
        FetchSQL();
        return FSelectedSQL;
    }
    void SetSelectedSQL(const QString &AValue);
    QString CurrentSQLLine() const
    {
        FetchSQL();
        return FCurrentSQLLine;
    }
    void SetCurrentSQLLine(const QString &AValue);
    TDLSQLiteMetadata *Metadata() const { return FMetadata.data(); }
    void SetMetadata(TDLSQLiteMetadata *AValue);
    TDLQuery *DataSet() const { return FQuery.get(); }
    bool ShowImages() const { return FShowImages; }
    void SetShowImages(bool AValue);
    StorageSettings::TNumTimeType NumTimeType() const { return FNumTimeType; }
    void SetNumTimeType(StorageSettings::TNumTimeType AValue);
    QString BooleanValues() const { return FBooleanValues; }
    void SetBooleanValues(const QString &AValue);
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int AValue);
    void SetFileName(const QString &AValue);
    QString FileNameCaption() const { return FFileNameCaption; }
    void SetFileNameCaption(const QString &AValue);
    QString FileNameHint() const { return FFileNameHint; }
    void SetFileNameHint(const QString &AValue);
    void SetSaved(bool AValue);
    QString QueryStatus() const { return FQueryStatus; }
    void SetQueryStatus(const QString &AValue);
    QString RecordNumberStatus() const { return FRecordNumberStatus; }
    void SetRecordNumberStatus(const QString &AValue);
    QString RowsAffectedStatus() const { return FRowsAffectedStatus; }
    void SetRowsAffectedStatus(const QString &AValue);
    bool ShowRecordNumbers() const { return FShowRecordNumbers; }
    void SetShowRecordNumbers(bool AValue);
    bool ShowRecordCount() const;
    void SetShowRecordCount(bool AValue);
    TGetSQLEvent OnGetCurrentSQLStatement() const { return FOnGetCurrentSQLStatement; }
    void SetOnGetCurrentSQLStatement(const TGetSQLEvent &AValue) { FOnGetCurrentSQLStatement = AValue; }
    TKorrinNotifyEvent OnQueryStarted() const { return FOnQueryStarted; }
    void SetOnQueryStarted(const TKorrinNotifyEvent &AValue) { FOnQueryStarted = AValue; }
    TKorrinNotifyEvent OnQueryStopped() const { return FOnQueryStopped; }
    void SetOnQueryStopped(const TKorrinNotifyEvent &AValue) { FOnQueryStopped = AValue; }
    TKorrinNotifyEvent OnShowSQLResults() const { return FOnShowSQLResults; }
    void SetOnShowSQLResults(const TKorrinNotifyEvent &AValue) { FOnShowSQLResults = AValue; }
    TKorrinNotifyEvent OnExplainQueryPlan() const { return FOnExplainQueryPlan; }
    void SetOnExplainQueryPlan(const TKorrinNotifyEvent &AValue) { FOnExplainQueryPlan = AValue; }
    TSQLErrorPositionEvent OnSQLErrorPosition() const { return FOnSQLErrorPosition; }
    void SetOnSQLErrorPosition(const TSQLErrorPositionEvent &AValue) { FOnSQLErrorPosition = AValue; }
    // The view hands over its editor's text when asked, not on every key: a
    // large script is copied only when something reads it.
    TKorrinNotifyEvent OnFetchSQL() const { return FOnFetchSQL; }
    void SetOnFetchSQL(const TKorrinNotifyEvent &AValue) { FOnFetchSQL = AValue; }

    // Owned; setting another frees the old one. Nil: UTF-8.
    const TEncoding *Encoding() const { return FEncoding.get(); }
    void SetEncoding(std::unique_ptr<TEncoding> AValue);
    bool Running() const { return FRunning; }
    // The view's progress panel (an IOperationProgress), reported to while a
    // statement runs; nil: none, the loop is pumped plainly.
    QObject *OperationProgress() const { return FOperationProgress.data(); }
    void SetOperationProgress(QObject *AValue) { FOperationProgress = AValue; }
    // The statement under the cursor, as the view answers it (empty without a view).
    QString GetCurrentSQLStatement();
    void SetSelected(bool AValue) override;

    // --- published methods
    Q_INVOKABLE void MetadataChange(QObject *ASender);
    Q_INVOKABLE void TypeMappingsChanged(QObject *ASender);
    // Stops the running statement (the Stop button, Escape).
    Q_INVOKABLE void QueryAborted(QObject *ASender);
    Q_INVOKABLE void ShowSQLResults(QObject *ASender)
    {
        Q_UNUSED(ASender)
        ShowSQLResults();
    }
    Q_INVOKABLE void DropFile(QObject *ASender, const QString &AFileName);

    // Runs the automatic re-run check now (the watch task runs it every 100 ms,
    // reading the file only when its watch saw it change; AAsked: the connection
    // told of a change).
    void CheckAutoRefresh(bool AAsked = false);
    // Tests and the program answer which window is active; the default asks Qt.
    static void SetActiveFormProbe(std::function<TActiveForm(const TTessalySQLViewModel &)> AProbe);
    TActiveForm ActiveForm() const;

private:
    class TRun;
    // Stores and notifies a changed value; false when it was the same.
    template <class T> bool Change(T &AField, const T &AValue, const char *AName)
    {
        if (AField == AValue) {
            return false;
        }
        AField = AValue;
        NotifyPropertyChanged(QString::fromLatin1(AName));
        return true;
    }
    void Execute(const QString &AText);
    // Cuts AText into the run's items and finds the result among them, letting the
    // loop through meanwhile; AResult stays -1 when none returns rows or AStopped.
    void PrepareRun(const QString &AText, TDLSQLiteDatabase &ADatabase, const std::function<bool()> &AStopped,
                    QStringList &AItems, qsizetype &AResult);
    // Asks the view for the text it has not handed over yet.
    void FetchSQL() const;
    // One SQL item, bound to ARunParams; prompts for the missing parameters.
    void ExecuteStatement(const QString &AItem, const TParams &ARunParams, bool &AStop, bool AIsResult);
    void ReportErrorPosition(const std::exception &AError, const QString &AExecutedSQL, int AItem,
                             const QStringList &AItems);
    void ShowError(const QString &AMessage);
    void ShowQueryTime(bool AAborted, qint64 AMs);
    void OpenResultDataSet();
    void ScheduleRefresh();
    void RefreshResult();
    // The live state of the connection the result reflects.
    void NoteDatabaseState(TDLSQLiteDatabase &ADatabase);
    bool DatabaseStateMoved(TDLSQLiteDatabase &ADatabase);
    bool ResultRereadable();
    bool QueryBrowsing() const;
    void ClearStatus();
    void UpdateCaption();
    bool SelectSQLScriptFile(QString &AFileName, bool AForSave);
    bool IsInSettingsFolder(const QString &AFileName) const;
    // The encoding to write with (UTF-8 for ASilent); nil when the user declined.
    std::unique_ptr<TEncoding> EncodingForSave(bool ASilent);
    void AddRecentScript(const QString &AFileName);
    // Answers whether a result is shown to watch or a re-run waits, else the watch sleeps until the next run.
    bool WatchTick();
    void MainViewModelChanged(QObject *ASender, const QString &APropertyName);
    // The settings object serving the base settings; nil when none is registered.
    static TTessalyBaseSettings *BaseSettings();
    static bool AutoRefreshData();
    void FollowCurrentMetadata();

    QString FSQL, FSelectedSQL, FCurrentSQLLine, FBooleanValues, FFileName, FFileNameCaption, FFileNameHint,
        FQueryStatus, FRecordNumberStatus, FRowsAffectedStatus;
    QPointer<TDLSQLiteMetadata> FMetadata;
    QPointer<QObject> FMainViewModel;
    QPointer<QObject> FOperationProgress;
    std::unique_ptr<TDLQuery> FQuery;
    std::unique_ptr<TEncoding> FEncoding;
    QHash<QString, QString> FParamCache;
    // From a result's parameters to the end of its run, while nothing else runs and no one is asked anything.
    std::optional<TDLSQLiteDatabase::TStructureScope> FResultStructure;
    THiresTimer FTimer;
    bool FShowImages = false;
    bool FShowRecordNumbers = false;
    StorageSettings::TNumTimeType FNumTimeType = StorageSettings::TNumTimeType::ntJulianDay;
    int FMaxBlobSize = 0;
    bool FSaved = true;
    bool FQueryAborted = false;
    bool FRunning = false;
    bool FRefreshPending = false;
    bool FRefreshing = false;
    // A re-run found another window active: it runs once the main window is active again.
    bool FRefreshWaiting = false;
    QString FLastSchemaVersion, FLastDataVersion;
    qint64 FLastChanges = 0;
    qint64 FLastRollbacks = 0;
    TFileChangeGate FFileGate;
    TGetSQLEvent FOnGetCurrentSQLStatement;
    TKorrinNotifyEvent FOnQueryStarted, FOnQueryStopped, FOnShowSQLResults, FOnExplainQueryPlan;
    TSQLErrorPositionEvent FOnSQLErrorPosition;
    TKorrinNotifyEvent FOnFetchSQL;
    mutable bool FFetching = false;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TRepeatWhileWork> FWatch;
};

namespace SQLViewModel {

// The SQL tab factory for the main view model, and Escape as the Stop key
// while a statement runs.
void RegisterServices();

} // namespace SQLViewModel
