// SPDX-License-Identifier: GPL-3.0-or-later
// One long statement (VACUUM, VACUUM INTO, REINDEX) behind a small modal
// dialog: status with elapsed and remaining time, a progress bar and Stop,
// then the outcome with the total time and Close. The statement runs as a
// maintenance job on a second connection to the file (the caller's own for a
// database in memory). The maintenance commands use it through Run.
#pragma once

#include "maintenance/MaintenanceJob.h"

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class IAsync;
class QFont;
class TDLSQLiteDatabase;
class TKorrinButton;
class TKorrinLabel;
class TKorrinPanel;
class TKorrinProgressBar;
class TKorrinRepeatScheduler;
class TProgressEstimate;

namespace TaskText {
// The height AText takes in AFont broken into lines of AWidth pixels.
int WrappedHeight(const QFont &AFont, const QString &AText, int AWidth);
} // namespace TaskText

enum class TTaskOutcome { toDone, toStopped, toFailed };

struct TTaskResult {
    TTaskOutcome Outcome = TTaskOutcome::toDone;
    QString ErrorMessage;
    // m:ss or h:mm:ss, filled for every outcome.
    QString Elapsed;
};

// Built in code; shown modally by Run. Main thread, apart from the job's body
// and progress handler, which reach the form through atomics only. States:
//
//   shown --showEvent--> running --Stop--> stopping
//   running | stopping --TaskFinished--> finished (message, "Close") --Close--> closed
//
// A close asked for while running is refused and carried out once finished.
//
// The outcome comes from the statement's own result, not from Stop: a
// statement that completed is done even when Stop came after it; one that was
// interrupted or never began is stopped; any other error is a failure.
class TfrmDatabaseTask : public TViewForm {
    Q_OBJECT
public:
    static constexpr int TickMs = 200;
    // On the statement's thread, at each progress call (the caller's thread for
    // a database in memory).
    using TStatementProgress = std::function<void()>;
    // Called once a statement failed or stopped, before the outcome shows: it may
    // clean up after it, and gives the text shown for a failure (the error's own when empty).
    using TFailure = std::function<QString(const QString &AError)>;

    explicit TfrmDatabaseTask(QWidget *AOwner = nullptr, TKorrinRepeatScheduler *AScheduler = nullptr);
    ~TfrmDatabaseTask() override;

    // Shows the dialog over ADatabase modally and answers how the statement ended.
    static TTaskResult Run(TDLSQLiteDatabase *ADatabase, const QString &ACaption, const QString &AStatus,
                           const QString &ADone, const QString &AOperation, const QString &ASQL,
                           TKorrinRepeatScheduler *AScheduler = nullptr,
                           const TStatementProgress &AOnStatementProgress = {}, const TFailure &AOnFailure = {});

    // Set before the form is shown.
    void SetTask(TDLSQLiteDatabase *ADatabase, const QString &AStatus, const QString &ADone, const QString &AOperation,
                 const QString &ASQL);
    void SetOnStatementProgress(TStatementProgress AValue) { FOnStatementProgress = std::move(AValue); }
    void SetOnFailure(TFailure AValue) { FOnFailure = std::move(AValue); }
    // The result once finished (Elapsed as the estimate last told it).
    TTaskResult Result() const;
    // The statement's job has not finished yet.
    bool Running() const;
    bool Stopping() const { return FStopping; }
    // The statement returned without error (its finish may still be queued).
    bool StatementCompleted() const { return FCompleted->load(); }
    // Whether the statement ran on the caller's connection.
    bool OnCallerConnection() const;
    QString StatusText() const;

    // Stop while running, nothing while stopping, Close once finished.
    Q_INVOKABLE void btnStopClick(QObject *Sender);
    // The display tick: progress and status line.
    bool Tick();

protected:
    void showEvent(QShowEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;

private:
    void BuildControls();
    void LayOut();
    void FormCloseQuery(QObject *Sender, bool &CanClose);
    void StartTask();
    void RunStatement(bool AOnCallerConnection);
    void StatementProgress();
    void TaskFinished(const TJobOutcome &AOutcome);
    void ShowMessageText(const QString &AText);
    QSize ComputeMinimumClientSize() const;

    TDLSQLiteDatabase *FDatabase = nullptr;
    QString FStatus;
    QString FDone;
    QString FOperation;
    QString FSQL;
    TMaintenanceJob *FJob = nullptr;
    std::unique_ptr<TProgressEstimate> FEstimate;
    std::shared_ptr<IAsync> FAsync;
    TStatementProgress FOnStatementProgress;
    TFailure FOnFailure;
    bool FShownOnce = false;
    bool FStarted = false;
    bool FFinished = false;
    bool FStopping = false;
    // A close was asked for while the statement ran.
    bool FCloseWhenFinished = false;
    QString FErrorText;
    TTaskOutcome FOutcome = TTaskOutcome::toDone;
    // Set by the job's thread when its connection was open and the statement began.
    std::shared_ptr<std::atomic<bool>> FBegan;
    // Set by the job's thread when the statement returned without error.
    std::shared_ptr<std::atomic<bool>> FCompleted;
    // The connection's result code when the statement raised.
    std::shared_ptr<std::atomic<int>> FResultCode;
    // When the caller-thread run last showed its progress.
    qint64 FLastCallerTick = 0;

    TKorrinLabel *lblStatus = nullptr;
    TKorrinProgressBar *barProgress = nullptr;
    TKorrinPanel *pnlBottom = nullptr;
    TKorrinButton *btnStop = nullptr;
};
