// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DatabaseTask.h"

#include "shell/tools/Tessaly.ProgressEstimate.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFileNames.h"

#include "system/Korrin.System.Async.h"
#include "system/MainThreadBusy.h"
#include "system/TextFormat.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTextLayout>

#include <chrono>

namespace {

// Runs one long SQL statement behind a modal dialog and reports how it ended. Showing the form
// queues StartTask, which prepares the time estimate and lets RunStatement hand the SQL to the
// maintenance job; the job's progress calls feed the estimate, and Tick turns it into the bar and
// the status line. TaskFinished settles the outcome from flags the job's body set, then shows the
// message and turns Stop into Close. SetTask has to come before the form is shown, and the
// estimate has to exist before the job starts, because the progress handler reads it from the
// job's thread.
qint64 NowMs()
{
    using namespace std::chrono;
    // A steady clock, since only differences between two readings are used and a change of the
    // system time must not stretch or skip a tick.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The library's code of a statement ended by an interrupt (primary code).
constexpr int ResultInterrupt = 9;

} // namespace

// Lays the text out line by line without drawing it and multiplies the line count by the font's
// line spacing. With a spacing of 16 and a wide label, "A", an empty line and "B" make 1 + 1 + 1
// lines, so 48 pixels.
int TaskText::WrappedHeight(const QFont &AFont, const QString &AText, int AWidth)
{
    // Broken as the label breaks it: at words, and inside a word too long for a line.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QFontMetrics metrics(AFont);
    int lines = 0;
    for (const QString &paragraph : AText.split(u'\n')) {
        QTextLayout layout(paragraph, AFont);
        layout.setTextOption(option);
        layout.beginLayout();
        int count = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A label without room yet can give a width of zero or less; at least one pixel keeps
            // the width valid.
            line.setLineWidth(std::max(1, AWidth));
            ++count;
        }
        layout.endLayout();
        // An empty paragraph still takes up one line on the screen, so it counts as one.
        lines += std::max(1, count);
    }
    return lines * metrics.lineSpacing();
}

TfrmDatabaseTask::TfrmDatabaseTask(QWidget *AOwner, TKorrinRepeatScheduler *AScheduler) : TViewForm(AOwner)
{
    FJob = new TMaintenanceJob(this);
    // Called on the thread that runs the statement, which is the main thread only for a run on the
    // caller's connection.
    FJob->SetOnProgress([this] { StatementProgress(); });
    // The three flags are shared pointers because the job's body holds its own references to them
    // and so never has to touch the form.
    FBegan = std::make_shared<std::atomic<bool>>(false);
    FCompleted = std::make_shared<std::atomic<bool>>(false);
    FResultCode = std::make_shared<std::atomic<int>>(0);
    BuildControls();
    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmDatabaseTask::FormCloseQuery));
    // Stop and Escape reach the form while a statement on the caller's connection keeps the main thread busy.
    TMainThreadBusy::Instance().AllowDuringBusy(this);
    // The tick runs from here on, before there is anything to show; Tick returns early until
    // StartTask has made the estimate.
    FAsync = CreateAsync(AScheduler);
    FAsync->DoEvery(TThreadBoolFunction(this, &TfrmDatabaseTask::Tick), TickMs);
}

TfrmDatabaseTask::~TfrmDatabaseTask()
{
    // Ticks end before anything else, so that none reaches a form being taken down.
    FAsync->StopAllTasks();
    // The progress handler writes into the form: the job ends first.
    FJob->Stop();
    // Stop only asks; Wait makes sure the job's thread has left the progress handler before the
    // members it uses are destroyed.
    FJob->Wait();
    TMainThreadBusy::Instance().DisallowDuringBusy(this);
}

TTaskResult TfrmDatabaseTask::Run(TDLSQLiteDatabase *ADatabase, const QString &ACaption, const QString &AStatus,
                                  const QString &ADone, const QString &AOperation, const QString &ASQL,
                                  TKorrinRepeatScheduler *AScheduler, const TStatementProgress &AOnStatementProgress,
                                  const TFailure &AOnFailure)
{
    // The form lives on the stack: ShowModal returns once it is closed, the result is read after
    // that, and only then does the destructor run.
    TfrmDatabaseTask form(nullptr, AScheduler);
    form.SetOnStatementProgress(AOnStatementProgress);
    form.SetOnFailure(AOnFailure);
    // Set after the constructor has already measured the controls, which is one reason showEvent
    // lays them out again.
    form.setFont(GetUxGuide()->GetMainFont());
    form.SetCaption(ACaption);
    form.SetTask(ADatabase, AStatus, ADone, AOperation, ASQL);
    form.ShowModal();
    return form.Result();
}

void TfrmDatabaseTask::SetTask(TDLSQLiteDatabase *ADatabase, const QString &AStatus, const QString &ADone,
                               const QString &AOperation, const QString &ASQL)
{
    FDatabase = ADatabase;
    FStatus = AStatus;
    FDone = ADone;
    FOperation = AOperation;
    FSQL = ASQL;
}

void TfrmDatabaseTask::BuildControls()
{
    const QString caption = windowTitle();
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmDatabaseTask"), caption);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    QWidget *panel = centralWidget();

    lblStatus = new TKorrinLabel(panel);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    barProgress = new TKorrinProgressBar(panel);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->setFocusPolicy(Qt::NoFocus);
    barProgress->SetPercentText(true);
    barProgress->SetMin(0);
    barProgress->SetMax(100);
    // Marquee until the first tick that knows a fraction of the work done.
    barProgress->SetMarquee(true);
    pnlBottom = new TKorrinPanel(panel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    btnStop = new TKorrinButton(pnlBottom);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->SetCaption(QStringLiteral("Stop"));
    btnStop->SetCommandButton(true);
    btnStop->SetDefault(true);
    btnStop->SetOnClick(TKorrinNotifyEvent(this, &TfrmDatabaseTask::btnStopClick));
    bottom->addStretch(1);
    bottom->addWidget(btnStop);

    layout->addWidget(lblStatus);
    layout->addWidget(barProgress);
    layout->addStretch(1);
    layout->addWidget(pnlBottom);
    LayOut();
    SetMinimumClientSize(ComputeMinimumClientSize());
    const auto guide = GetUxGuide();
    resize(std::max(70 * guide->GetHorzBaseUnits(), MinimumClientSize().width()),
           std::max(12 * guide->GetVertBaseUnits(), MinimumClientSize().height()));
}

void TfrmDatabaseTask::LayOut()
{
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    const int unrelated = guide->GetSpacingUnrelatedControlsVert();
    // Label and bar keep the dialog margin on both sides; the button the right one.
    centralWidget()->layout()->setContentsMargins(marginHorz, 0, marginHorz, 0);
    lblStatus->setContentsMargins(0, marginVert, 0, guide->GetSpacingTextLabelVert());
    // Once the label wraps, its height belongs to the message ShowMessageText measured; a fixed
    // single line would cut that off.
    if (!lblStatus->wordWrap()) {
        lblStatus->setFixedHeight(guide->GetTextLabelHeight() + marginVert + guide->GetSpacingTextLabelVert());
    }
    barProgress->setFixedHeight(guide->GetCommandButtonHeight());
    pnlBottom->layout()->setContentsMargins(0, unrelated, 0, marginVert);
    // As wide as its caption asks, within the layout.
    btnStop->setFixedWidth(btnStop->GetOptimalWidth());
    pnlBottom->setFixedHeight(guide->GetCommandButtonHeight() + unrelated + marginVert);
}

QSize TfrmDatabaseTask::ComputeMinimumClientSize() const
{
    const auto guide = GetUxGuide();
    // The same parts LayOut gives out, added up. With margins of 11, a label of 13, a gap of 5,
    // bar and button of 23 each and a spacing of 11, this is 11 + 13 + 5 + 23 + 23 + 11 + 11 = 97.
    // A change of a height in LayOut has to be made here too.
    const int height = guide->GetSpacingDialogBoxMarginVert() + guide->GetTextLabelHeight() +
                       guide->GetSpacingTextLabelVert() + guide->GetCommandButtonHeight() +
                       guide->GetCommandButtonHeight() + guide->GetSpacingUnrelatedControlsVert() +
                       guide->GetSpacingDialogBoxMarginVert();
    return QSize(40 * guide->GetHorzBaseUnits(), height);
}

void TfrmDatabaseTask::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // A form hidden and shown again must not centre itself or queue the task a second time.
    if (FShownOnce) {
        return;
    }
    // From here Running answers true, so a close is refused even before the queued StartTask has
    // run.
    FShownOnce = true;
    if (auto *owner = Dialogs::DialogOwner(); owner && owner != this) {
        move(owner->frameGeometry().center() - rect().center());
    }
    LayOut();
    resize(width(), MinimumClientSize().height());
    lblStatus->SetCaption(FStatus);
    // Started from the loop, so that the dialog is on the screen first even
    // when the statement keeps this thread (a database in memory).
    QMetaObject::invokeMethod(this, &TfrmDatabaseTask::StartTask, Qt::QueuedConnection);
}

void TfrmDatabaseTask::keyPressEvent(QKeyEvent *AEvent)
{
    // Escape goes the way of the button: it stops a running statement and closes a finished
    // dialog, instead of closing the form at once.
    if (AEvent->key() == Qt::Key_Escape) {
        btnStopClick(this);
        AEvent->accept();
        return;
    }
    TViewForm::keyPressEvent(AEvent);
}

void TfrmDatabaseTask::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose = !Running();
    // Never while the statement runs; as soon as it has ended.
    FCloseWhenFinished = FCloseWhenFinished || !CanClose;
}

bool TfrmDatabaseTask::Running() const
{
    // Counts from the first show and not from FStarted, which covers the moment between the show
    // and the queued start.
    return FShownOnce && !FFinished;
}

bool TfrmDatabaseTask::OnCallerConnection() const
{
    return FJob->OnCallerThread();
}

QString TfrmDatabaseTask::StatusText() const
{
    return lblStatus->Caption();
}

TTaskResult TfrmDatabaseTask::Result() const
{
    TTaskResult result;
    result.Outcome = FOutcome;
    result.ErrorMessage = FOutcome == TTaskOutcome::toFailed ? FErrorText : QString();
    // There is no estimate when the database was not connected; the elapsed time is then that of
    // zero.
    result.Elapsed = FEstimate ? FEstimate->ElapsedText() : TProgressEstimate::FormatTime(0);
    return result;
}

void TfrmDatabaseTask::StartTask()
{
    if (FStarted || FFinished) {
        return;
    }
    FStarted = true;
    if (!FDatabase || !FDatabase->Connected()) {
        // Setting the text first is what makes TaskFinished call this a failure, since the empty
        // outcome passed to it carries no error.
        FErrorText = QStringLiteral("Database not connected.");
        TaskFinished({});
        return;
    }
    std::int64_t pages = 0;
    try {
        pages = FDatabase->PageCount();
    } catch (const std::exception &) {
        // No units: the bar stays a marquee while nothing can be estimated.
    }
    // Made before the job starts and not replaced while it runs: the job's thread ticks it without
    // a lock.
    FEstimate = std::make_unique<TProgressEstimate>(pages);
    FEstimate->AddStep(FOperation);
    FEstimate->BeginStep(FOperation);
    // Stop can be pressed between the show and this queued call, when there is no job to interrupt
    // yet.
    if (FStopping) {
        // Stopped before it began: nothing ran.
        TaskFinished({true, {}});
        return;
    }
    const QString fileName = FDatabase->FileName();
    RunStatement(fileName.isEmpty() || SQLiteFileNames::IsMemoryName(fileName));
}

void TfrmDatabaseTask::RunStatement(bool AOnCallerConnection)
{
    // Only main: the statements name no other schema, and an attached database
    // in memory must not pull the run onto this thread. A schema in memory is
    // what makes the job run on the caller's connection.
    const TJobSchema main{QStringLiteral("main"),
                          AOnCallerConnection ? QStringLiteral(":memory:") : FDatabase->FileName(),
                          FDatabase->GetEncryptionKeys(QStringLiteral("main"))};
    if (!AOnCallerConnection) {
        // Cursors left open on this connection would hold the file against the statement.
        FDatabase->ReleaseCursors();
    }
    // Counted from the start, so a run on this thread shows its first progress after TickMs and
    // not on the first call.
    FLastCallerTick = NowMs();
    // The body captures copies and shared flags, not the form. The second function does capture
    // the form, so the destructor has to end the job first.
    FJob->Start(
        *FDatabase, {main},
        [began = FBegan, completed = FCompleted, code = FResultCode, sql = FSQL](TDLSQLiteDatabase &ADatabase) {
            // Reached only with an open connection, which lets TaskFinished tell a connection that
            // failed to open from a statement that failed.
            began->store(true);
            try {
                ADatabase.Execute(sql);
            } catch (...) {
                // Read straight away, before another call on this connection replaces the code;
                // the outcome brings only the error's text. The exception goes on to the job,
                // which reports it.
                code->store(ADatabase.Handle() ? ADatabase.SQLite3Driver()->sqlite3_errcode(ADatabase.Handle()) : 0);
                throw;
            }
            completed->store(true);
        },
        [this](const TJobOutcome &AOutcome) { TaskFinished(AOutcome); });
}

void TfrmDatabaseTask::StatementProgress()
{
    // This may be the job's thread, so the estimate is only told that work went on; the controls
    // are left to Tick.
    if (FEstimate) {
        FEstimate->Tick();
    }
    if (FOnStatementProgress) {
        FOnStatementProgress();
    }
    // On the caller's thread no tick of the scheduler comes while the statement runs.
    if (FJob->OnCallerThread()) {
        const qint64 now = NowMs();
        // Progress calls can come far more often than the eye needs: with TickMs at 200, a call
        // 150 ms after the last display is skipped and one after 200 ms shows.
        if (now - FLastCallerTick >= TickMs) {
            FLastCallerTick = now;
            Tick();
        }
    }
}

bool TfrmDatabaseTask::Tick()
{
    // Nothing to show before the start or after the finish, when the label holds the final
    // message. True keeps the timer going.
    if (!FStarted || FFinished || !FEstimate) {
        return true;
    }
    try {
        const double fraction = FEstimate->Fraction();
        // A negative fraction means that nothing can be estimated.
        if (fraction < 0) {
            barProgress->SetMarquee(true);
        } else {
            barProgress->SetMarquee(false);
            // Whole percent, halves to the even number: 0.125 gives 12.5 and shows as 12.
            barProgress->SetPosition(double(TProgressEstimate::RoundHalfEven(fraction * 100)));
        }
        QString text;
        if (FStopping) {
            text = QStringLiteral("Stopping...");
        } else {
            text = FStatus + QStringLiteral("  ") + FEstimate->ElapsedText();
            const QString remaining = FEstimate->RemainingText();
            if (!remaining.isEmpty()) {
                text += QStringLiteral("  --  ") + remaining;
            }
        }
        // Set only when the text changed, which spares the label a repaint on most ticks within
        // the same second.
        if (lblStatus->Caption() != text) {
            lblStatus->SetCaption(text);
        }
    } catch (...) {
        // The tick goes on.
    }
    return true;
}

void TfrmDatabaseTask::TaskFinished(const TJobOutcome &AOutcome)
{
    // The retry happens at most once, because the second run is on the caller's thread and fails
    // the last condition. After a Stop there is no retry.
    if (!FBegan->load() && !AOutcome.Error.isEmpty() && !FStopping && !FJob->OnCallerThread()) {
        // The second connection could not be opened: the caller's own runs the statement.
        RunStatement(true);
        return;
    }
    // Set before the message is built, so a tick or a close during the steps below finds the run
    // over.
    FFinished = true;
    // Decided by what the statement did: a completed one is done, whatever
    // Stop said after it; an interrupted or never started one is stopped.
    if (FCompleted->load()) {
        FOutcome = TTaskOutcome::toDone;
    } else if (!FErrorText.isEmpty()) {
        FOutcome = TTaskOutcome::toFailed;
    } else if (!AOutcome.Error.isEmpty() && (FResultCode->load() & 0xff) != ResultInterrupt) {
        // The low byte of an extended result code is its primary code. 266 & 0xff is 10, which is
        // not the interrupt's 9, so it ends here as a failure; a plain 9 falls through to the
        // stopped case.
        FOutcome = TTaskOutcome::toFailed;
        FErrorText = AOutcome.Error;
    } else if (AOutcome.Stopped || FStopping || !AOutcome.Error.isEmpty()) {
        FOutcome = TTaskOutcome::toStopped;
    } else {
        FOutcome = TTaskOutcome::toDone;
    }
    QString message;
    switch (FOutcome) {
    case TTaskOutcome::toDone:
        // Finished first, so that the total time in the message is the final one.
        if (FEstimate) {
            FEstimate->Finish();
        }
        message = FDone + u'\n' + TextFormat::Format(QStringLiteral("Total time: %s"), {Result().Elapsed});
        break;
    case TTaskOutcome::toStopped:
        message = QStringLiteral("Stopped. Nothing was changed.");
        break;
    case TTaskOutcome::toFailed:
        message = FErrorText;
        break;
    }
    if (FOutcome != TTaskOutcome::toDone && FOnFailure) {
        // Called for a stop as well, with an empty error, so that the caller can clean up; the
        // text it returns counts only for a failure.
        const QString text = FOnFailure(FOutcome == TTaskOutcome::toFailed ? FErrorText : QString());
        if (FOutcome == TTaskOutcome::toFailed && !text.isEmpty()) {
            message = text;
        }
    }
    ShowMessageText(message);
    if (FCloseWhenFinished) {
        // Queued, because this runs inside the job's finish call: the close waits until that has
        // returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                SetModalResult(mrOk);
                if (!IsModal()) {
                    close();
                }
            },
            Qt::QueuedConnection);
    }
}

void TfrmDatabaseTask::ShowMessageText(const QString &AText)
{
    barProgress->hide();
    barProgress->SetMarquee(false);
    btnStop->SetCaption(QStringLiteral("Close"));
    btnStop->setFixedWidth(btnStop->GetOptimalWidth());
    btnStop->setEnabled(true);
    lblStatus->SetWordWrap(true);
    lblStatus->SetCaption(AText);
    const QMargins margins = lblStatus->contentsMargins();
    const int needed =
        TaskText::WrappedHeight(lblStatus->font(), AText, lblStatus->width() - margins.left() - margins.right()) +
        margins.top() + margins.bottom();
    // Never lower than before, so a short message does not make the dialog shrink.
    lblStatus->setFixedHeight(std::max(needed, lblStatus->height()));
    // The bar's room goes to the message first; the form grows by what is still missing.
    QLayout *column = centralWidget()->layout();
    // The hidden bar and the new label height count only after the layout has worked them out
    // again.
    column->invalidate();
    column->activate();
    // What the layout needs plus what the form has around its central widget. For a form of 200
    // with a central widget of 180 and a need of 230, this is 230 + 200 - 180 = 250, and the form
    // grows by 50.
    const int wanted = column->minimumSize().height() + height() - centralWidget()->height();
    if (wanted > height()) {
        resize(width(), wanted);
    }
}

void TfrmDatabaseTask::btnStopClick(QObject *)
{
    if (FFinished) {
        SetModalResult(mrOk);
        if (!IsModal()) {
            close();
        }
        return;
    }
    if (FStopping) {
        return;
    }
    // Set before the job is told, so that TaskFinished sees the stop however soon it comes and
    // does not retry on the caller's connection.
    FStopping = true;
    btnStop->setEnabled(false);
    FJob->Stop();
    // Shows "Stopping..." now instead of at the next tick.
    Tick();
}
