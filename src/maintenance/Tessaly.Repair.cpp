// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/controls/Korrin.RadioButton.h"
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

#include <QBoxLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShowEvent>
#include <QTime>

#include <algorithm>

namespace {

// Lets the user pick a destination, runs the repair engine inside the Start click and shows its
// log and progress. btnStartClick begins a run or, during one, asks whether to stop it; Start
// checks the destination, settles open work and calls the virtual RunEngine. The engine reports
// back through LogCallback, which gathers lines for FlushLog and pumps events, so a Stop click is
// handled in the middle of the run. FRunning holds until the engine has returned, while
// FProcessing turns false as soon as a stop is confirmed. BuildControls must come before the form
// is shown.
QString MessageOf(const std::exception &AError)
{
    // The program's own exceptions give their message directly; the text of others is read as
    // UTF-8.
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// QTime covers a single day, so whole days are dropped: 90061001 ms, which is 25 h 1 min 1.001 s,
// shows as 01:01:01.001.
QString ElapsedText(qint64 AMs)
{
    return QTime::fromMSecsSinceStartOfDay(int(AMs % (24 * 3600 * 1000))).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

// No widget exists yet at this point. A tick may come before BuildControls has run, which is why
// UpdateControls checks for btnStart.
TfrmRepair::TfrmRepair(QWidget *AOwner, TKorrinRepeatScheduler *AScheduler) : TViewForm(AOwner)
{
    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmRepair::FormCloseQuery));
    FAsync = CreateAsync(AScheduler);
    FAsync->DoEvery(TThreadBoolFunction(this, &TfrmRepair::Tick), TickMs);
}

TfrmRepair::~TfrmRepair()
{
    // Their signals come while the widgets go, after this class has.
    for (QObject *control : {static_cast<QObject *>(edFileName), static_cast<QObject *>(rbSameDatabase),
                             static_cast<QObject *>(rbNewDatabase)}) {
        // The pointers are null when BuildControls was never called.
        if (control) {
            control->disconnect(this);
        }
    }
    // The repeated task is bound to this form, so it has to end before the form does.
    FAsync->StopAllTasks();
}

void TfrmRepair::RepairDatabase(const TSource &ASource, TKorrinRepeatScheduler *AScheduler)
{
    TfrmRepair form(nullptr, AScheduler);
    form.BuildControls(QStringLiteral("frmRepair"), QStringLiteral("Repair database"), QStringLiteral("Repair"));
    form.setFont(GetUxGuide()->GetMainFont());
    form.SetSource(ASource);
    form.ShowModal();
}

// An open database takes precedence: FileName is read only when Database is null.
void TfrmRepair::SetSource(const TSource &ASource)
{
    if (ASource.Database) {
        SetDatabase(ASource.Database);
    } else {
        SetSourceFile(ASource.FileName);
    }
    SetIsOpenFile(ASource.IsOpenFile);
    SetSettle(ASource.Settle);
    SetBeforeRepair(ASource.BeforeSwap);
    SetAfterRepair(ASource.AfterSwap);
}

// Clears the connection and key as well, so nothing from an earlier SetDatabase is used with the
// new file.
void TfrmRepair::SetSourceFile(const QString &AFileName)
{
    FDatabase = nullptr;
    FSourceFileName = AFileName;
    FSourceKey.clear();
}

TDLSQLiteDatabase *TfrmRepair::Database() const
{
    // SetDatabase is the only place that stores a non-null pointer, so the object is known to be a
    // TDLSQLiteDatabase. The QPointer yields null once that object is destroyed.
    return static_cast<TDLSQLiteDatabase *>(FDatabase.data());
}

// The name and the key of the main schema are copied here, so they stay available after the
// connection has gone.
void TfrmRepair::SetDatabase(TDLSQLiteDatabase *AValue)
{
    FDatabase = AValue;
    FSourceFileName = AValue ? AValue->FileName() : QString();
    FSourceKey = AValue ? AValue->GetEncryptionKeys(QStringLiteral("main")) : QByteArray();
}

// Creates btnStart near the end; until then UpdateControls returns at once, so a signal raised
// during building cannot reach controls that are still null.
void TfrmRepair::BuildControls(const QString &AName, const QString &ACaption, const QString &APlacement,
                               QWidget *AOptions)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, AName, ACaption);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    PersistPlacementAs(APlacement);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    resize(90 * guide->GetHorzBaseUnits(), 33 * guide->GetVertBaseUnits());
    layout->setContentsMargins(marginHorz, marginVert, marginHorz, marginVert);
    layout->setSpacing(guide->GetSpacingRelatedControlsVert());
    const auto groupLayout = [&](QWidget *AGroup) {
        auto *inner = new QVBoxLayout(AGroup);
        inner->setContentsMargins(
            guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingFirstControlInGroupBoxVert(),
            guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingLastControlInGroupBoxVert());
        inner->setSpacing(guide->GetSpacingBetweenControlsInGroupBoxVert());
        return inner;
    };

    pnlTop = new TKorrinPanel(panel);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QVBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(layout->spacing());

    gbDestination = new TKorrinGroupBox(pnlTop);
    gbDestination->setObjectName(QStringLiteral("gbDestination"));
    gbDestination->SetCaption(QStringLiteral("Destination"));
    QVBoxLayout *destination = groupLayout(gbDestination);
    rbSameDatabase = new TKorrinRadioButton(gbDestination);
    rbSameDatabase->setObjectName(QStringLiteral("rbSameDatabase"));
    rbSameDatabase->SetCaption(QStringLiteral("Same file"));
    auto *newRow = new QHBoxLayout;
    newRow->setSpacing(guide->GetSpacingRelatedControlsHorz());
    rbNewDatabase = new TKorrinRadioButton(gbDestination);
    rbNewDatabase->setObjectName(QStringLiteral("rbNewDatabase"));
    rbNewDatabase->SetCaption(QStringLiteral("New file:"));
    // Set before the toggled signals are connected. A run replaces the source only after the user
    // has switched to the other button.
    rbNewDatabase->SetChecked(true);
    edFileName = new TKorrinEdit(gbDestination);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    edFileName->setMinimumWidth(20 * guide->GetHorzBaseUnits());
    btnFileName = new TKorrinButton(gbDestination);
    btnFileName->setObjectName(QStringLiteral("btnFileName"));
    btnFileName->SetCaption(QStringLiteral("..."));
    btnFileName->setFixedWidth(guide->GetTextBoxHeight());
    btnFileName->SetOnClick(TKorrinNotifyEvent(this, &TfrmRepair::btnSaveDialogClick));
    newRow->addWidget(rbNewDatabase);
    newRow->addWidget(edFileName, 1);
    newRow->addWidget(btnFileName);
    destination->addWidget(rbSameDatabase);
    destination->addLayout(newRow);
    for (QObject *control : {static_cast<QObject *>(rbSameDatabase), static_cast<QObject *>(rbNewDatabase)}) {
        // One switch of the choice can toggle both buttons and run UpdateControls twice, which
        // does no harm because it only derives states from current values.
        connect(qobject_cast<QAbstractButton *>(control), &QAbstractButton::toggled, this,
                [this] { UpdateControls(); });
    }
    connect(edFileName, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    top->addWidget(gbDestination);
    if (AOptions) {
        // The caller created the options under another parent; they belong in the top panel, whose
        // size hint showEvent uses for the height.
        AOptions->setParent(pnlTop);
        top->addWidget(AOptions);
    }

    gbLog = new TKorrinGroupBox(pnlTop);
    gbLog->setObjectName(QStringLiteral("gbLog"));
    gbLog->SetCaption(QStringLiteral(" Log "));
    QVBoxLayout *log = groupLayout(gbLog);
    mmoLog = new TKorrinMemo(gbLog);
    mmoLog->setObjectName(QStringLiteral("mmoLog"));
    mmoLog->SetReadOnly(true);
    // Wrapped while no run is on (below).
    mmoLog->SetWordWrap(true);
    mmoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoLog->setMinimumHeight(4 * guide->GetTextBoxHeight());
    // A log is never undone: its edits are not kept.
    mmoLog->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    log->addWidget(mmoLog);
    // The only stretch in the top panel, so extra height goes to the log.
    top->addWidget(gbLog, 1);
    layout->addWidget(pnlTop, 1);

    pnlBottom = new TKorrinPanel(panel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    // The outer layout already puts its own spacing above this panel, so only the rest is added:
    // with 11 wanted and a spacing of 7, the margin is 4.
    bottom->setContentsMargins(0, guide->GetSpacingUnrelatedControlsVert() - layout->spacing(), 0, 0);
    bottom->setSpacing(guide->GetSpacingUnrelatedControlsHorz());
    btnStart = new TKorrinButton(pnlBottom);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->SetCaption(QStringLiteral("Start"));
    btnStart->SetCommandButton(true);
    btnStart->SetOnClick(TKorrinNotifyEvent(this, &TfrmRepair::btnStartClick));
    barProgress = new TKorrinProgressBar(pnlBottom);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->SetPercentText(true);
    barProgress->setFixedHeight(guide->GetProgressBarHeight());
    // Shown only during a run; Start shows it and the clean-up there hides it again.
    barProgress->hide();
    btnClose = new TKorrinButton(pnlBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->SetCaption(QStringLiteral("Close"));
    btnClose->SetCommandButton(true);
    btnClose->SetCancel(true);
    btnClose->SetDefault(true);
    btnClose->SetModalResult(mrOk);
    bottom->addWidget(btnStart);
    bottom->addWidget(barProgress, 1);
    bottom->addStretch(0);
    bottom->addWidget(btnClose);
    layout->addWidget(pnlBottom);
}

void TfrmRepair::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // The steps below run on the first show only, so showing the form again keeps a file name the
    // user has typed.
    if (FShownOnce) {
        return;
    }
    FShownOnce = true;
    const QFileInfo info(FSourceFileName);
    const QString suffix = info.completeSuffix();
    // The mark goes before the first dot of the file name: /data/shop.v2.db becomes
    // /data/shop_repaired.v2.db, and /data/shop without a suffix becomes /data/shop_repaired.
    edFileName->SetText(suffix.isEmpty()
                            ? FSourceFileName + FileNameSuffix()
                            : info.absolutePath() + u'/' + info.baseName() + FileNameSuffix() + u'.' + suffix);
    // A restored placement is left alone. Otherwise the form grows to fit the top panel plus ten
    // text box heights, and max keeps it from shrinking.
    if (!PlacementApplied()) {
        const auto guide = GetUxGuide();
        resize(width(), std::max(height(), pnlTop->sizeHint().height() + 10 * guide->GetTextBoxHeight()));
    }
    UpdateControls();
}

void TfrmRepair::keyPressEvent(QKeyEvent *AEvent)
{
    // Esc closes only an idle dialog: the close query refuses during a run.
    if (AEvent->key() == Qt::Key_Escape && FRunning) {
        AEvent->accept();
        return;
    }
    TViewForm::keyPressEvent(AEvent);
}

// Events are pumped during a run, so a close request can arrive while Start is still on the stack
// and has yet to use the widgets. It is refused until the engine has returned.
void TfrmRepair::FormCloseQuery(QObject *, bool &CanClose)
{
    CanClose = !FRunning;
}

// Gives the log as it will stand after the next flush, without touching the memo.
QStringList TfrmRepair::LogLines() const
{
    QString text = mmoLog->Text();
    if (text.endsWith(u'\n')) {
        text.chop(1);
    }
    QStringList lines = text.isEmpty() ? QStringList() : text.split(u'\n');
    // Matches what FlushLog will do: with a and b in the memo and c pending as a replacement, the
    // result is a, c.
    if (FPendingReplacesLast && !lines.isEmpty()) {
        lines.removeLast();
    }
    return lines + FPendingLog;
}

// Refreshes the controls regularly, besides the signals, so a change that raises none of them
// still shows.
bool TfrmRepair::Tick()
{
    UpdateControls();
    return true;
}

void TfrmRepair::UpdateControls()
{
    if (!btnStart) {
        return;
    }
    const QString fileName = edFileName->Text();
    // During a run this button is Stop and stays enabled. When idle, a new file needs a name that
    // differs from the source's; this is a plain text comparison, and Start makes the stricter
    // check by file identity.
    btnStart->setEnabled(FRunning || (CanStart() && (rbSameDatabase->Checked() ||
                                                     (!fileName.isEmpty() && fileName != FSourceFileName))));
    edFileName->setEnabled(rbNewDatabase->Checked() && !FRunning);
    btnFileName->setEnabled(rbNewDatabase->Checked() && !FRunning);
    gbDestination->setEnabled(!FRunning);
    UpdateOptions();
}

void TfrmRepair::btnSaveDialogClick(QObject *)
{
    const std::shared_ptr<IOpenDialog> dialog = GetOpenDialog();
    dialog->SetIsSaveDialog(true);
    dialog->SetFileName(edFileName->Text());
    dialog->SetInitialDir(QFileInfo(FSourceFileName).absolutePath());
    // The chosen name only goes into the edit, whose textChanged updates the buttons. The
    // destination is checked, and overwriting confirmed, in Start.
    if (dialog->Execute()) {
        edFileName->SetText(dialog->GetFileName());
    }
}

// Lines are gathered and reach the memo in one append per paint interval: a
// line costs the same however long the log has grown, where a run logging a
// line for each of many refused rows slowed as its log grew.
void TfrmRepair::LogCallback(const QString &AText, bool &AContinue)
{
    // An empty text logs nothing, but still pumps events and reports whether to go on.
    if (!AText.isEmpty()) {
        // A leading backspace marks a line that takes the place of the one before: "Row 1"
        // followed by "\bRow 2" leaves only "Row 2".
        const bool progress = AText.startsWith(u'\b');
        const QString line = progress ? AText.mid(1) : AText;
        // A last line of a single space is a placeholder that the next line replaces, whether
        // marked or not. In an empty log there is nothing to replace, so the line is added.
        if (FLogHasLines && (progress || FLastLogLine == QLatin1String(" "))) {
            // With nothing pending, the line to replace is already in the memo, so FlushLog is
            // told to delete it. Otherwise it is still pending and is overwritten here without
            // touching the memo.
            if (FPendingLog.isEmpty()) {
                FPendingReplacesLast = true;
                FPendingLog << line;
            } else {
                FPendingLog.last() = line;
            }
        } else {
            FPendingLog << line;
        }
        FLastLogLine = line;
        FLogHasLines = true;
        // The first line is shown at once. After that the wait is 100 ms or twenty times the last
        // flush, whichever is longer: a flush of 2 ms keeps it at 100 ms, one of 10 ms makes it
        // 200 ms.
        if (!FSinceFlush.isValid() ||
            FSinceFlush.nsecsElapsed() >= std::max<qint64>(LogPaintMs * 1000000LL, LogAppendShare * FFlushNs)) {
            FlushLog();
        }
    }
    // Stop clicks, ticks and repaints are handled here, so btnStartClick can run inside this call.
    // FProcessing is read afterwards, so that a stop confirmed meanwhile counts at once.
    QCoreApplication::processEvents();
    AContinue = FProcessing;
}

void TfrmRepair::FlushLog()
{
    QElapsedTimer clock;
    clock.start();
    // The destructor runs on each way out, the early return included, so the next interval is
    // counted from the end of this flush and uses its duration.
    struct TTimed {
        TfrmRepair &Form;
        QElapsedTimer &Clock;
        ~TTimed()
        {
            Form.FFlushNs = Clock.nsecsElapsed();
            Form.FSinceFlush.start();
        }
    } timed{*this, clock};
    if (FPendingLog.isEmpty()) {
        return;
    }
    const bool empty = mmoLog->length() == 0;
    // Deletes from the start of the last line to the end of the text. The line break before it
    // stays, so the replacement needs none of its own.
    if (!empty && FPendingReplacesLast) {
        const int last = mmoLog->lines() - 1;
        const int start = mmoLog->positionFromLineIndex(last, 0);
        const bool readOnly = mmoLog->isReadOnly();
        // Scintilla ignores edits to a read-only document, so the flag is lifted for the deletion
        // and then put back.
        mmoLog->setReadOnly(false);
        mmoLog->SendScintilla(QsciScintillaBase::SCI_DELETERANGE, start, mmoLog->length() - start);
        mmoLog->setReadOnly(readOnly);
    }
    const QString text = FPendingLog.join(u'\n');
    // The break goes before the new text, not after it, so the memo's last line is always a logged
    // one that a later replacement can find.
    mmoLog->append(empty || FPendingReplacesLast ? text : u'\n' + text);
    FPendingLog.clear();
    FPendingReplacesLast = false;
    // Scrolled to the end with the caret left where it is: the editor counts
    // the characters up to a moved caret for its accessibility events.
    mmoLog->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, mmoLog->lines());
}

void TfrmRepair::ScrollLogToEnd()
{
    // The editor wraps lines as it draws them, from the first one not yet
    // wrapped down to the last one shown; lines that grow above the view push
    // it up. Drawn once at the end, every line is wrapped, and the end then
    // stays where it is put.
    const auto toEnd = [this] {
        // Moving the caret is affordable here, once at the end of a run, unlike in each flush.
        mmoLog->setCursorPosition(mmoLog->lines() - 1, 0);
        // Scrolling counts display rows, not document lines: if the first of three lines wraps
        // onto two rows, line index 3 maps to row 4.
        mmoLog->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE,
                              mmoLog->SendScintilla(QsciScintillaBase::SCI_VISIBLEFROMDOCLINE, mmoLog->lines()));
    };
    toEnd();
    // The picture is thrown away; the drawing is done for the wrapping it causes.
    mmoLog->viewport()->grab();
    toEnd();
}

void TfrmRepair::TotalCallback(std::int64_t ATotal)
{
    FTotal = ATotal;
    // A total of zero or less gives no scale, so the bar runs as a marquee. The maximum is 100
    // because ProgressCallback sets percentages.
    barProgress->SetMarquee(ATotal <= 0);
    barProgress->SetMax(100);
}

void TfrmRepair::ProgressCallback(std::int64_t APosition)
{
    // Without a total there is nothing to divide by and the marquee stays. Position 150 of 600
    // shows 25, and 700 of 600 is held at 100.
    if (FTotal > 0) {
        barProgress->SetMarquee(false);
        barProgress->SetPosition(std::min(100.0, double(APosition) * 100 / double(FTotal)));
    }
}

void TfrmRepair::btnStartClick(QObject *)
{
    if (FRunning) {
        // The question is read beside the whole log.
        FlushLog();
        // After a confirmed stop FProcessing is false, so further clicks do not ask again. The
        // engine waits in its log callback while the question is open.
        if (FProcessing && GetOptionDialog()->GetOption(QStringLiteral("Warning"), StopQuestion(),
                                                        {QStringLiteral("Yes"), QStringLiteral("No")}, 1, 1) == 0) {
            // Only a request: the engine sees it when its current log callback returns, and
            // FRunning stays true until the engine itself has returned.
            FProcessing = false;
        }
        return;
    }
    Start();
}

// Exceptions from the engine pass through to Start, which logs and shows them. The engine object
// is local, so each run starts with a fresh one.
void TfrmRepair::RunEngine(const QString &ADestination, bool AInPlace)
{
    TSQLiteRepair repair;
    repair.Callback = [this](const QString &AText, bool &AContinue) { LogCallback(AText, AContinue); };
    repair.OnTotal = [this](std::int64_t ATotal) { TotalCallback(ATotal); };
    repair.OnProgress = [this](std::int64_t APosition) { ProgressCallback(APosition); };
    repair.PreserveRowID = true;
    repair.BeforeRepair = FBeforeRepair;
    repair.AfterRepair = FAfterRepair;
    repair.IsOpenFile = FIsOpenFile;
    // Without a live connection the engine keeps its default traits.
    if (TDLSQLiteDatabase *database = Database()) {
        repair.Traits = TConnectionTraits::Of(*database);
    }
    repair.SQLiteRepair(SQLite3DriverList().SQLite3Driver(), FSourceFileName, ADestination, FSourceKey, AInPlace);
}

void TfrmRepair::Start()
{
    const bool inPlace = rbSameDatabase->Checked();
    const QString destination = inPlace ? FSourceFileName : edFileName->Text();
    if (FSourceFileName.isEmpty() || destination.isEmpty()) {
        return;
    }
    if (!inPlace) {
        // Never over a database the program has open, nor into a folder: checked before anything is asked or
        // deleted.
        const QString refused =
            FileIdentity::IsFileOrCompanion(destination, FSourceFileName)
                ? QStringLiteral("The destination is the database itself, or one of its companion files.")
            : FIsOpenFile && FIsOpenFile(destination)
                ? QStringLiteral("The destination is a database open in the program.")
            : QFileInfo(destination).isDir() ? QStringLiteral("The destination is a folder.")
                                             : QString();
        if (!refused.isEmpty()) {
            GetOptionDialog()->GetOption(QStringLiteral("Error"), refused, {QStringLiteral("OK")}, 0, 0);
            return;
        }
        // The engine writes beside an existing file and replaces it only with a whole one.
        if (QFileInfo::exists(destination) &&
            GetOptionDialog()->GetOption(QStringLiteral("Warning"), QStringLiteral("Overwrite existing file?"),
                                         {QStringLiteral("Yes"), QStringLiteral("No")}, 1, 1) != 0) {
            // Only the first answer, Yes, goes on. Nothing has been changed yet, so returning
            // needs no clean-up.
            return;
        }
    }
    // The copy is read from what the user settles now: a transaction committed
    // at the swap would land in the original, not in the copy that replaces it.
    if (FSettle) {
        bool settled = false;
        // An exception from settling is shown, leaves settled false and so ends the start just as
        // a cancel does.
        try {
            settled = FSettle();
        } catch (const std::exception &error) {
            GetOptionDialog()->GetOption(QStringLiteral("Error"), MessageOf(error), {QStringLiteral("OK")}, 0, 0);
        }
        if (!settled) {
            return;
        }
    }
    // Set only now, after the last early return, so a refused start leaves the flags and controls
    // as they were.
    FProcessing = true;
    FRunning = true;
    FTotal = 0;
    barProgress->SetPosition(0);
    // Runs as a marquee until TotalCallback brings a total.
    barProgress->SetMarquee(true);
    barProgress->show();
    btnStart->SetCaption(QStringLiteral("Stop"));
    btnClose->setEnabled(false);
    // Lines are wrapped again once the run is over, so the result line shows
    // whole at any width; while lines come, wrapping would lay the whole log
    // out again and again, a line costing more the longer the log.
    mmoLog->SetWordWrap(false);
    UpdateControls();
    QElapsedTimer clock;
    clock.start();
    // Puts the dialog back to idle on each way out of Start, even when an exception leaves it;
    // otherwise the form could no longer be closed.
    struct TIdle {
        TfrmRepair &Form;
        ~TIdle()
        {
            Form.FRunning = false;
            Form.FProcessing = false;
            Form.btnStart->SetCaption(QStringLiteral("Start"));
            Form.btnClose->setEnabled(true);
            Form.barProgress->hide();
            Form.barProgress->SetMarquee(false);
            // The order matters: the last lines go in first, then wrapping changes the row count,
            // and only then can the end be scrolled to.
            Form.FlushLog();
            Form.mmoLog->SetWordWrap(true);
            Form.ScrollLogToEnd();
            Form.UpdateControls();
        }
    } idle{*this};
    TWaitCursorScope wait;
    QString failure;
    try {
        RunEngine(destination, inPlace);
    } catch (const std::exception &error) {
        // Kept rather than shown at once, so that the total time is logged before the message.
        failure = MessageOf(error);
    }
    // LogCallback needs a variable to answer into; the run is over, so the answer is not used.
    bool goOn = true;
    LogCallback(QStringLiteral("Total time: ") + ElapsedText(clock.elapsed()), goOn);
    if (!failure.isEmpty()) {
        LogCallback(failure, goOn);
    }
    // Brings the result lines into the memo before the message box opens over it.
    FlushLog();
    if (!failure.isEmpty()) {
        GetOptionDialog()->GetOption(QStringLiteral("Error"), failure, {QStringLiteral("OK")}, 0, 0);
    }
}
