// SPDX-License-Identifier: GPL-3.0-or-later
// The "Check database" dialog: up to four checks of one open database and of
// every database attached to it, in a fixed order (SQLite's integrity check,
// foreign keys, the views and triggers, the indexes), run as a maintenance job
// while the dialog shows a log, a grid of the problems found, the progress and
// Stop. The checkers do the work of their steps and know nothing of the form;
// the form turns their problems into result rows and log lines.
#pragma once

#include "maintenance/CheckQueries.h"
#include "maintenance/MaintenanceJob.h"

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class IAsync;
class TDataSet;
class TDataSource;
class TDLMemDataSet;
class TDLSQLiteDatabase;
class TKorrinButton;
class TKorrinDBGrid;
class TKorrinGroupBox;
class TKorrinLabel;
class TKorrinMemo;
class TKorrinPageControl;
class TKorrinPanel;
class TKorrinProgressBar;
class TKorrinRepeatScheduler;
class TKorrinTabSheet;
class TKorrinToggleSwitch;
class TProgressEstimate;

enum class TCheckMessageKind {
    // A problem: a row of the results and a line of the log.
    cmkResult,
    // An item the check could not look at, which is no problem: a row and a
    // line too, counted apart by its reason.
    cmkNotChecked,
    // A line of the log only.
    cmkLog
};

// One message from the job to the form.
struct TCheckMessage {
    TCheckMessageKind Kind = TCheckMessageKind::cmkLog;
    // The title of the step that found it; empty for a log line.
    QString Check;
    QString ObjectName;
    // A log line's text is here.
    QString Detail;
    // For cmkNotChecked.
    TUncheckedReason Reason = TUncheckedReason::urNone;
};

// Built in code; shown modally by CheckDatabase. Everything here is the main
// thread's but the job's body and its progress handler, which run on the
// job's thread and reach the form only through FPending and FStatusText under
// FLock. States: idle --Start--> running --Stop--> stopping; running |
// stopping --CheckFinished--> idle. The results and the log stay until the
// next start.
class TfrmDatabaseCheck : public TViewForm {
    Q_OBJECT
public:
    static constexpr int MaxLogLines = 5000;
    // Problems the integrity check lists per database; the rest are counted in one line.
    static constexpr int MaxIntegrityProblems = 1000;
    static constexpr int TickMs = 200;
    // The page cache of each database on the check's own connection.
    static constexpr int CacheKiB = 64 * 1024;

    // AScheduler: the scheduler of the form's display tick (the process's when nil).
    explicit TfrmDatabaseCheck(QWidget *AOwner = nullptr, TKorrinRepeatScheduler *AScheduler = nullptr);
    ~TfrmDatabaseCheck() override;

    // Makes the form without owner, in the main font, over ADatabase; shows it
    // modally and frees it. The caller reloads the schema model afterwards (a
    // check may have run on its connection).
    static void CheckDatabase(TDLSQLiteDatabase *ADatabase, TKorrinRepeatScheduler *AScheduler = nullptr);

    TDLSQLiteDatabase *Database() const { return FDatabase; }
    // Set before the form is shown; not owned.
    void SetDatabase(TDLSQLiteDatabase *AValue) { FDatabase = AValue; }

    // Start, or Stop (after asking) while a run is in progress.
    Q_INVOKABLE void btnStartClick(QObject *Sender);
    Q_INVOKABLE void UpdateControls();

    // A run started and not yet finished.
    bool Processing() const;
    TDataSet *Results() const;
    const QStringList &LogLines() const { return FLogLines; }
    QString StatusText() const;
    // Shows what the job queued; true when more is waiting than one pass shows.
    bool DrainPending();
    // The display tick: the messages, the progress bar, the controls.
    bool Tick();
    // Queues a message as the job does (any thread).
    void QueueMessage(const TCheckMessage &AMessage);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void BuildControls();
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void SwitchChanged(QObject *Sender);
    void StartCheck();
    void StopCheck();
    bool ConfirmStop();
    // Job thread.
    void RunChecks(TDLSQLiteDatabase &ADatabase);
    void RunStep(TDLSQLiteDatabase &ADatabase, const QString &ATitle, const QString &AStatus, const QString &AKey,
                 void (TfrmDatabaseCheck::*AStep)(TDLSQLiteDatabase &), bool AWanted);
    void CheckIntegrity(TDLSQLiteDatabase &ADatabase);
    void CheckForeignKeys(TDLSQLiteDatabase &ADatabase);
    void CheckSchemaReferences(TDLSQLiteDatabase &ADatabase);
    void CheckIndexes(TDLSQLiteDatabase &ADatabase);
    void DatabaseProgress();
    void QueueResult(const QString &ACheck, const QString &AObjectName, const QString &ADetail);
    void QueueNotChecked(const QString &ACheck, const QString &AObjectName, const QString &ADetail,
                         TUncheckedReason AReason);
    // A failure of a step or a query: damage is a problem, anything else an
    // item not checked, and the error a Stop caused a line of the log.
    void QueueFailure(const QString &ACheck, const QString &AObjectName, const std::exception &AError);
    void QueueLog(const QString &AText);
    void SetStatus(const QString &AText);
    // Main thread.
    void CheckFinished(const TJobOutcome &AOutcome);
    void AddLogLine(const QString &ALine);
    void ShowLog();
    // The status of a finished run: problems, then the items not checked by reason.
    QString Outcome(bool AStopped) const;
    QSize ComputeMinimumClientSize() const;

    TDLSQLiteDatabase *FDatabase = nullptr;
    std::unique_ptr<TDLMemDataSet> FDataSet;
    TDataSource *FDataSource = nullptr;
    TMaintenanceJob *FJob = nullptr;
    QList<TJobSchema> FSchemas;
    std::unique_ptr<TProgressEstimate> FEstimate;
    std::shared_ptr<IAsync> FAsync;
    // Under FLock.
    mutable std::mutex FLock;
    QList<TCheckMessage> FPending;
    QString FStatusText;
    // Main thread.
    QString FStatusShown;
    QStringList FLogLines;
    bool FLogChanged = false;
    // Of the rows shown this run: the problems, and the items not checked by reason, in first-seen order.
    int FProblemCount = 0;
    QList<QPair<TUncheckedReason, int>> FUnchecked;
    bool FShownOnce = false;
    // The switches as they stood when the run started; read by the job.
    bool FWantIntegrity = true;
    bool FWantForeignKeys = true;
    bool FWantSchema = true;
    bool FWantIndexes = true;
    // When the job's caller-thread run last showed its messages.
    qint64 FLastCallerTick = 0;

    TKorrinGroupBox *gbChecks = nullptr;
    TKorrinToggleSwitch *chkIntegrity = nullptr;
    TKorrinToggleSwitch *chkForeignKeys = nullptr;
    TKorrinToggleSwitch *chkSchema = nullptr;
    TKorrinToggleSwitch *chkIndexes = nullptr;
    TKorrinGroupBox *gbResults = nullptr;
    TKorrinPageControl *pgResults = nullptr;
    TKorrinTabSheet *tabLog = nullptr;
    TKorrinMemo *memLog = nullptr;
    TKorrinTabSheet *tabResult = nullptr;
    TKorrinDBGrid *grdResults = nullptr;
    TKorrinPanel *pnlBottom = nullptr;
    TKorrinButton *btnStart = nullptr;
    TKorrinButton *btnClose = nullptr;
    TKorrinProgressBar *barProgress = nullptr;
    TKorrinLabel *lblStatus = nullptr;
};
