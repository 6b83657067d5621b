// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.Backup.h"

#include "maintenance/Korrin.SQLite3.Repair.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QShowEvent>

#include <chrono>

namespace {

// Milliseconds of the steady clock, which does not jump when the system time is changed. Only the
// difference between two readings has a meaning.
qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The library's result codes the copy ends with when it went through.
constexpr int ResultOk = 0;
// The value of SQLite's SQLITE_DONE, which a backup step gives when no pages are left. StartBackup
// takes either code as success.
constexpr int ResultDone = 101;

// An ECustomException carries its text as a QString; for other exceptions what() is read as UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// Why a copy could not be written, in the user's words.
QString BackupFailure(TSQLite3Driver &ADriver, int AResult)
{
    // SQLite keeps the primary code in the low byte and the detail above it. A failed write, for
    // example, is 10 + 3 * 256 = 778, and 778 & 0xFF gives 10, SQLITE_IOERR. The message calls
    // still get the full code.
    switch (AResult & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("the disk that holds it is full");
    case SQLITE_IOERR:
        return QStringLiteral("the disk could not be written (") + ADriver.sqlite3drv_get_error_msg(nullptr, AResult) +
               u')';
    case SQLITE_CANTOPEN:
        return QStringLiteral("the file cannot be made in that folder");
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return QStringLiteral("the folder cannot be written");
    default:
        return ADriver.sqlite3drv_get_error_msg(nullptr, AResult);
    }
}

} // namespace

// The order matters: Tick and UpdateStart both ask FJob whether a copy runs, and UpdateStart also
// needs the button, so the job and the controls are made before the tick is set up.
TfrmBackupDatabase::TfrmBackupDatabase(QWidget *AOwner, TKorrinRepeatScheduler *AScheduler) : TViewForm(AOwner)
{
    odOpenDB = GetOpenDialog();
    FJob = new TMaintenanceJob(this);
    FJob->SetCopiesPagesOnly(true);
    BuildControls();
    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmBackupDatabase::FormCloseQuery));
    FAsync = CreateAsync(AScheduler);
    FAsync->DoEvery(TThreadBoolFunction(this, &TfrmBackupDatabase::Tick), ReportEveryMs);
    UpdateStart();
}

TfrmBackupDatabase::~TfrmBackupDatabase()
{
    // The edit loses the focus while the widgets go, after this class has.
    edFileName->disconnect(this);
    // The tick reads the job and writes to the controls, so it ends before either goes.
    FAsync->StopAllTasks();
    // The job's progress callback writes into the form: it ends first.
    FJob->Stop();
    // Stop only asks the job to end. The wait is needed because the body and its callback capture
    // this form.
    FJob->Wait();
}

// The form lives on the stack and ShowModal returns when it closes, so the name is read before the
// form is destroyed. Everything is set before showing because the form's first show already uses
// the dialog's initial folder.
QString TfrmBackupDatabase::BackupDatabase(TDLSQLiteDatabase *ADatabase, const QString &AInitialDir,
                                           const QString &AFilter, const QString &ADefaultExt,
                                           const TIsOpenFile &AIsOpenFile, const std::function<bool()> &ASettle,
                                           TKorrinRepeatScheduler *AScheduler)
{
    TfrmBackupDatabase form(nullptr, AScheduler);
    form.setFont(GetUxGuide()->GetMainFont());
    form.OpenDialog().SetDefaultExt(ADefaultExt);
    form.OpenDialog().SetFilter(AFilter);
    form.OpenDialog().SetInitialDir(AInitialDir);
    form.OpenDialog().SetTitle(QStringLiteral("Enter the filename for the backup database"));
    form.SetDatabase(ADatabase);
    form.SetIsOpenFile(AIsOpenFile);
    form.SetSettle(ASettle);
    form.ShowModal();
    return form.FileName();
}

void TfrmBackupDatabase::BuildControls()
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmBackupDatabase"), QStringLiteral("Backup database"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    layout->setContentsMargins(marginHorz, marginVert, marginHorz, marginVert);
    layout->setSpacing(guide->GetSpacingRelatedControlsVert());

    pnlTop = new TKorrinPanel(panel);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(guide->GetSpacingRelatedControlsHorz());
    lblSaveAs = new TKorrinLabel(pnlTop);
    lblSaveAs->setObjectName(QStringLiteral("lblSaveAs"));
    lblSaveAs->SetCaption(QStringLiteral("Save to:"));
    edFileName = new TKorrinEdit(pnlTop);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setMinimumWidth(60 * guide->GetHorzBaseUnits());
    // Also fires when the code sets the text, so Start follows a name picked in the file dialog or
    // completed with a folder.
    connect(edFileName, &QLineEdit::textChanged, this, [this] { UpdateStart(); });
    connect(edFileName, &QLineEdit::editingFinished, this, [this] { edFileNameExit(); });
    lblSaveAs->setBuddy(edFileName);
    btnFileName = new TKorrinButton(pnlTop);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    btnFileName->SetCaption(QStringLiteral("..."));
    btnFileName->setFixedWidth(guide->GetTextBoxHeight());
    btnFileName->SetOnClick(TKorrinNotifyEvent(this, &TfrmBackupDatabase::btnFileNameClick));
    top->addWidget(lblSaveAs);
    top->addWidget(edFileName, 1);
    top->addWidget(btnFileName);
    layout->addWidget(pnlTop);

    pnlMain = new TKorrinPanel(panel);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    auto *main = new QVBoxLayout(pnlMain);
    // The layout already puts its own spacing between the panels, so only the rest is added as a
    // margin. With 11 for unrelated and 7 for related controls, the margin is 4 and the whole gap
    // 11.
    main->setContentsMargins(0, guide->GetSpacingUnrelatedControlsVert() - layout->spacing(), 0, 0);
    main->setSpacing(guide->GetSpacingRelatedControlsVert());
    pbProgress = new TKorrinProgressBar(pnlMain);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setFixedHeight(guide->GetProgressBarHeight());
    lblProgress = new TKorrinLabel(pnlMain);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    // Keeps room for one line of text, so the dialog does not need to grow when the empty label
    // gets its first caption.
    lblProgress->setMinimumHeight(lblProgress->fontMetrics().height());
    main->addWidget(pbProgress);
    main->addWidget(lblProgress);
    layout->addWidget(pnlMain);

    pnlBottom = new TKorrinPanel(panel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    bottom->setContentsMargins(0, guide->GetSpacingUnrelatedControlsVert() - layout->spacing(), 0, 0);
    bottom->setSpacing(guide->GetSpacingRelatedControlsHorz());
    btnStart = new TKorrinButton(pnlBottom);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->SetCaption(QStringLiteral("Start"));
    btnStart->SetCommandButton(true);
    btnStart->SetOnClick(TKorrinNotifyEvent(this, &TfrmBackupDatabase::btnStartClick));
    btnClose = new TKorrinButton(pnlBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->SetCaption(QStringLiteral("Close"));
    btnClose->SetCommandButton(true);
    btnClose->SetCancel(true);
    btnClose->SetModalResult(mrOk);
    bottom->addWidget(btnStart);
    bottom->addStretch(1);
    bottom->addWidget(btnClose);
    layout->addWidget(pnlBottom);
    Dialogs::FitDialog(*this, QSize(0, 0));
}

// A window can be shown more than once in its life. FShownOnce limits the placing to the first
// time, so a dialog the user has moved stays where it is.
void TfrmBackupDatabase::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    if (FShownOnce) {
        return;
    }
    FShownOnce = true;
    if (auto *owner = Dialogs::DialogOwner(); owner && owner != this) {
        // Centres the dialog on its owner. With the owner's centre at (800, 500) and a dialog of
        // 400 by 200, rect().center() is (199, 99) and the dialog goes to (601, 401).
        move(owner->frameGeometry().center() - rect().center());
    }
    CompleteFileName();
    UpdateStart();
}

QString TfrmBackupDatabase::FileName() const
{
    return edFileName->Text();
}

bool TfrmBackupDatabase::Running() const
{
    return FJob->Active();
}

// Closing is refused for as long as the job is active, which includes the time between Cancel and
// the end of the job.
void TfrmBackupDatabase::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose = !Running();
}

// Tests only that a name is there; whether the file can be used is checked in btnStartClick. Call
// it after each change of the name or of the job's state.
void TfrmBackupDatabase::UpdateStart()
{
    if (Running()) {
        // Start is Cancel now.
        btnStart->setEnabled(true);
        return;
    }
    btnStart->setEnabled(!edFileName->Text().isEmpty());
}

// Puts a bare name into the file dialog's initial folder: "copy.db" with "/home/data" becomes
// "/home/data/copy.db". A name with a slash, such as "sub/copy.db", stays as typed, so calling
// this twice does no harm. Without an initial folder the bare name stays.
void TfrmBackupDatabase::CompleteFileName()
{
    const QString name = edFileName->Text();
    if (name.isEmpty() || name.contains(u'/')) {
        return;
    }
    const QString folder = odOpenDB->GetInitialDir();
    if (!folder.isEmpty()) {
        edFileName->SetText(folder.endsWith(u'/') ? folder + name : folder + u'/' + name);
    }
}

void TfrmBackupDatabase::edFileNameExit()
{
    CompleteFileName();
}

void TfrmBackupDatabase::btnFileNameClick(QObject *)
{
    const QString name = edFileName->Text();
    if (!name.isEmpty()) {
        // This also changes the folder CompleteFileName puts before bare names from now on, even
        // if the dialog is then cancelled.
        odOpenDB->SetInitialDir(QFileInfo(name).absolutePath());
    }
    if (odOpenDB->Execute()) {
        edFileName->SetText(odOpenDB->GetFileName());
    }
    UpdateStart();
}

// Answers true when the first option is chosen, which is Yes for a question and OK for a plain
// message. Callers of plain messages ignore the result.
bool TfrmBackupDatabase::Notice(const QString &ACaption, const QString &APrompt, bool AQuestion) const
{
    const QStringList options =
        AQuestion ? QStringList{QStringLiteral("Yes"), QStringLiteral("No")} : QStringList{QStringLiteral("OK")};
    return GetOptionDialog()->GetOption(ACaption, APrompt, options, 0, AQuestion ? 1 : 0) == 0;
}

// One button both starts and cancels, depending on whether a job is active. Before a start, the
// checks that need no answer come first, then the overwrite question, and last the settling, so
// the user's transactions are not touched for a backup that is refused anyway.
void TfrmBackupDatabase::btnStartClick(QObject *)
{
    if (Running()) {
        // No question: the copy stops at its next step.
        FJob->Stop();
        return;
    }
    CompleteFileName();
    const QString fileName = edFileName->Text();
    if (fileName.isEmpty() || !FDatabase || !FDatabase->Connected()) {
        return;
    }
    // Only main is asked about, since it is the only schema that gets copied.
    if (!FDatabase->GetEncryptionKeys(QStringLiteral("main")).isEmpty()) {
        Notice(QStringLiteral("Warning"), QStringLiteral("Cannot backup encrypted database."), false);
        return;
    }
    // Asked before the question, so that no answer can remove an open database.
    if (FDatabase->IsDatabaseFile(fileName) || (FIsOpenFile && FIsOpenFile(fileName))) {
        Notice(QStringLiteral("Error"),
               TextFormat::Format(QStringLiteral("Cannot backup into %s: the file is a database open in the program."),
                                  {fileName}),
               false);
        return;
    }
    // A folder also counts as existing, so without this test the user would be asked to overwrite
    // it.
    if (QFileInfo(fileName).isDir()) {
        Notice(QStringLiteral("Error"),
               TextFormat::Format(QStringLiteral("Cannot backup into %s: it is a folder."), {fileName}), false);
        return;
    }
    // An existing file is replaced only by a whole copy: the copy is made beside it.
    if (QFileInfo::exists(fileName) &&
        !Notice(QStringLiteral("Warning"), QStringLiteral("Overwrite existing file?"), true)) {
        return;
    }
    // A copy of what the user settles now, not of a transaction still open.
    if (FSettle) {
        // Stays false when FSettle throws, so after the error message the backup is given up just
        // as when the user cancels.
        bool settled = false;
        try {
            settled = FSettle();
        } catch (const std::exception &error) {
            Notice(QStringLiteral("Error"), MessageOf(error), false);
        }
        if (!settled) {
            return;
        }
    }
    StartBackup(fileName);
}

// Makes the partial file, puts the form into its running state and hands the job two functions:
// the body, which copies and then swaps the file in, and the completion, which sorts out the
// outcome and calls BackupFinished. The body must not touch the controls; it reports through the
// two atomics.
void TfrmBackupDatabase::StartBackup(const QString &AFileName)
{
    // The copy is written beside the file named and takes its place only when
    // whole; a copy of a private file is private from its first byte.
    const QString partial = FileIdentity::PartialNameFor(AFileName);
    // Taken before the copy and used only for the wording of the error message.
    const bool existed = QFileInfo::exists(AFileName);
    // Nothing in the form has changed yet, so a failure here can simply return and leave it idle.
    if (QString error; !FileIdentity::CreateEmptyLike(FDatabase->FileName(), partial, error)) {
        Notice(QStringLiteral("Error"), error, false);
        return;
    }
    FAborted = false;
    // -1 stands for no step done yet, and Tick skips it. A 0 here would be shown as a finished
    // backup.
    FRemaining.store(-1);
    FPageCount.store(0);
    // Clears the time of the previous copy's last report, so that it does not hold back the first
    // one of this copy.
    FLastReport = 0;
    // Ended by EndWaitCursor in BackupFinished, as are the caption and the disabled controls
    // below; each way out of the job has to go through there.
    BeginWaitCursor();
    btnStart->SetCaption(QStringLiteral("Cancel"));
    btnClose->setEnabled(false);
    pnlTop->setEnabled(false);
    // Attached databases are left out, because the backup covers main alone.
    QList<TJobSchema> schemas;
    for (const TJobSchema &schema : TMaintenanceJob::SchemasOf(*FDatabase)) {
        if (schema.Alias.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
            schemas.append(schema);
        }
    }
    if (schemas.isEmpty()) {
        schemas.append({QStringLiteral("main"), FDatabase->FileName(), {}});
    }
    // Both flags are shared because the two functions given to the job outlive this call. They are
    // atomic because the body may set them on another thread than the one that reads them.
    auto completed = std::make_shared<std::atomic<bool>>(false);
    auto kept = std::make_shared<std::atomic<bool>>(false);
    FJob->Start(
        *FDatabase, schemas,
        [this, AFileName, partial, existed, completed, kept](TDLSQLiteDatabase &ADatabase) {
            const int result = ADatabase.Backup(partial, [this](int ARemaining, int APageCount, bool &ACancel) {
                FRemaining.store(ARemaining);
                FPageCount.store(APageCount);
                if (FJob->OnCallerThread()) {
                    // The caller's own connection: its window lives on through here.
                    QCoreApplication::processEvents();
                }
                // Once the job has been told to stop, this asks the copy to end at the step just
                // reported.
                ACancel = !FJob->Running();
            });
            if (result == TDLSQLiteDatabase::BackupCancelled) {
                // Leaves completed unset, so the completion keeps the outcome as stopped and the
                // partial file is removed.
                return;
            }
            if (result != ResultOk && result != ResultDone) {
                throw ECustomException(TextFormat::Format(
                    QStringLiteral("Could not write the backup to %s: %s.%s"),
                    {AFileName, BackupFailure(*ADatabase.SQLite3Driver(), result),
                     existed ? QStringLiteral(" The existing file has been left as it was.") : QString()}));
            }
            QString error;
            // The target is replaced only after SettleTarget has succeeded. Whichever of the two
            // fails fills error, which goes into the message below.
            if (!RebuiltFile::SettleTarget(*ADatabase.SQLite3Driver(), AFileName, error) ||
                !FileIdentity::ReplaceTarget(partial, AFileName, error)) {
                // A whole copy is kept where it was written.
                kept->store(true);
                throw ECustomException(TextFormat::Format(
                    QStringLiteral("The backup could not take the place of %s: %s. It has been saved to %s."),
                    {AFileName, error, partial}));
            }
            // Set last, when the new file is in place, so that a Cancel arriving late cannot turn
            // a finished backup into a cancelled one.
            completed->store(true);
        },
        [this, AFileName, partial, completed, kept](const TJobOutcome &AOutcome) {
            // A copy, because the outcome handed in is const and its Stopped flag is corrected
            // here. When a whole copy was kept, Stopped is cleared too, so the user sees the
            // message that says where the copy is and not the one about cancelling.
            TJobOutcome outcome = AOutcome;
            // A copy that ended with the step that saw the Cancel is a finished
            // copy; one cancelled before its first step is a cancelled one.
            outcome.Stopped = AOutcome.Stopped && !completed->load() && !kept->load();
            // An empty partial name tells BackupFinished that there is nothing to remove;
            // otherwise it would delete the copy the error message points to.
            BackupFinished(outcome, AFileName, kept->load() ? QString() : partial);
        });
    UpdateStart();
}

// Turns pages left into pages done: with 120 left of 500 the bar stands at 380 and the label reads
// "Copying 380/500 pages...". With 0 left the label reports completion instead.
void TfrmBackupDatabase::ShowProgress(std::int64_t ARemaining, std::int64_t ACount)
{
    FLastReport = NowMs();
    const std::int64_t copied = ACount - ARemaining;
    pbProgress->SetMin(0);
    // The count is 64 bits wide and the bar takes an int, so the maximum is capped before the
    // cast.
    pbProgress->SetMax(int(std::min<std::int64_t>(ACount, INT32_MAX)));
    pbProgress->SetPosition(double(copied));
    lblProgress->SetCaption(ARemaining == 0 ? QStringLiteral("Backup complete!")
                                            : TextFormat::Format(QStringLiteral("Copying %d/%d pages..."),
                                                                 {qint64(copied), qint64(ACount)}));
}

// Carries the counts from the atomics to the controls. It does nothing while no job is active, so
// it can go on ticking between copies.
bool TfrmBackupDatabase::Tick()
{
    if (Running()) {
        const std::int64_t remaining = FRemaining.load();
        // A report is due when ReportEveryMs has passed since the last one. 0 pages left is shown
        // at once, without waiting for that.
        if (remaining >= 0 && (remaining == 0 || NowMs() - FLastReport >= ReportEveryMs)) {
            ShowProgress(remaining, FPageCount.load());
        }
    }
    return true;
}

// The way back to idle after success, failure and cancel alike. The controls are restored before a
// message is shown, so the form is already usable again when the user has answered it.
void TfrmBackupDatabase::BackupFinished(const TJobOutcome &AOutcome, const QString &AFileName, const QString &APartial)
{
    Q_UNUSED(AFileName);
    FAborted = AOutcome.Stopped;
    EndWaitCursor();
    btnStart->SetCaption(QStringLiteral("Start"));
    btnClose->setEnabled(true);
    pnlTop->setEnabled(true);
    // After a failure or a cancel the bar and label are cleared too, so no half-way count stays on
    // show.
    if (FAborted || !AOutcome.Error.isEmpty()) {
        // What a copy that did not finish left beside the file named goes; that file is as it was.
        if (!APartial.isEmpty()) {
            FileIdentity::RemoveWithCompanions(APartial);
        }
        pbProgress->SetPosition(0);
        lblProgress->SetCaption(QString());
    }
    if (FAborted) {
        Notice(QStringLiteral("Information"), QStringLiteral("Backup operation was canceled."), false);
    } else if (AOutcome.Error.isEmpty()) {
        // The job may end between two ticks, and Tick shows nothing once it is over, so the full
        // bar is drawn here.
        ShowProgress(0, FPageCount.load());
    }
    UpdateStart();
    // A cancelled copy has already had its message, so an error that came with the cancel is not
    // shown as well.
    if (!AOutcome.Error.isEmpty() && !FAborted) {
        Notice(QStringLiteral("Error"), AOutcome.Error, false);
    }
}
