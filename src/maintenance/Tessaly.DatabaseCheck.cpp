// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.DatabaseCheck.h"

#include "maintenance/CheckQueries.h"
#include "maintenance/Tessaly.ForeignKeyCheck.h"
#include "maintenance/Tessaly.IndexCheck.h"
#include "maintenance/Tessaly.SchemaCheck.h"

#include "shell/tools/Tessaly.ProgressEstimate.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/grid/Korrin.DBGrid.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/MainThreadBusy.h"
#include "system/Tessaly.DataPopup.Intf.h"
#include "system/TextFormat.h"

#include <QBoxLayout>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>
#include <chrono>

namespace {

// Turns a caught exception into text for the log and the results. An ECustomException supplies its
// own message; for other exceptions there is only what(), which is read as UTF-8.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// Milliseconds from a clock that does not jump when the system time is set. The value means
// nothing by itself; only the difference between two calls is used, as DatabaseProgress does.
qint64 NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A status line that ends in "..." where the row is too narrow for it; the
// caption keeps the whole text.
class TStatusLabel : public TKorrinLabel {
public:
    using TKorrinLabel::TKorrinLabel;
    // A minimum width of zero lets the bottom row shrink the label below the width of its text.
    // Otherwise a long status would force the whole window wider.
    QSize minimumSizeHint() const override { return QSize(0, TKorrinLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The base class does not paint here at all, so the font, the colour and the alignment are
        // applied by hand. The text is shortened on each paint for the current width, and comes
        // back whole when the row grows.
        QPainter painter(this);
        const QRect area = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(area, int(Qt::AlignLeft | Qt::AlignVCenter), shown);
    }
};

// Input reaches a window while the main thread is busy with a statement, for
// the scope: the question asked from inside a statement's event pump.
class TAllowedDuringBusy {
public:
    // Takes a null object too: the scope then does nothing at either end.
    explicit TAllowedDuringBusy(QObject *AObject) : FObject(AObject)
    {
        if (FObject) {
            TMainThreadBusy::Instance().AllowDuringBusy(FObject);
        }
    }
    ~TAllowedDuringBusy()
    {
        if (FObject) {
            TMainThreadBusy::Instance().DisallowDuringBusy(FObject);
        }
    }
    // A copy would take the permission back when it is destroyed, while the first scope still
    // needs it.
    TAllowedDuringBusy(const TAllowedDuringBusy &) = delete;
    TAllowedDuringBusy &operator=(const TAllowedDuringBusy &) = delete;

private:
    // Becomes null if the window is destroyed while the scope is open, so the destructor does not
    // pass on a dangling pointer.
    QPointer<QObject> FObject;
};

// "*** in database main ***": the line the integrity check puts above a database's problems.
bool IsIntegrityHeader(const QString &ALine)
{
    // Both ends are tested, so that a problem text which merely starts with asterisks is kept. The
    // caller trims the line first; trailing blanks would make the second test fail.
    return ALine.startsWith(QLatin1String("*** in database ")) && ALine.endsWith(QLatin1String(" ***"));
}

} // namespace

// ---------------------------------------------------------------------------
// The form

TfrmDatabaseCheck::TfrmDatabaseCheck(QWidget *AOwner, TKorrinRepeatScheduler *AScheduler) : TViewForm(AOwner)
{
    // The order of construction matters: the grid binds to the data source inside BuildControls,
    // UpdateControls asks the job whether it is active, and each tick touches the controls. So
    // dataset, source and job come first, then the controls, and the repeating tick last.
    FDataSet = std::make_unique<TDLMemDataSet>();
    FDataSet->setObjectName(QStringLiteral("ResultsDataSet"));
    // Adds one column and returns a plain pointer to it, while the dataset's field list takes
    // ownership. A size of 0 means that no size is set, as for the memo column.
    const auto addField = [this](std::unique_ptr<TField> AField, const QString &AName, int ASize) {
        AField->SetFieldName(AName);
        AField->SetDisplayLabel(AName);
        if (ASize > 0) {
            AField->SetSize(ASize);
        }
        return FDataSet->Fields().Add(std::move(AField));
    };
    addField(std::make_unique<TDLWideStringField>(), QStringLiteral("Check"), 100);
    addField(std::make_unique<TDLWideStringField>(), QStringLiteral("Object"), 300);
    TField *detail = addField(std::make_unique<TDLWideMemoField>(), QStringLiteral("Detail"), 0);
    // Gives the memo's full contents as its display text, so the grid cell shows the detail
    // itself.
    detail->OnGetText = [](TField *AField, QString &AText, bool) { AText = AField->AsString(); };
    FDataSet->CreateDataSet();
    FDataSet->Open();
    FDataSource = new TDataSource(this);
    FDataSource->setObjectName(QStringLiteral("ResultsDataSource"));
    FDataSource->SetDataSet(FDataSet.get());

    FJob = new TMaintenanceJob(this);
    FJob->SetOnProgress([this] { DatabaseProgress(); });

    BuildControls();
    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmDatabaseCheck::FormCloseQuery));
    // On the caller's thread a statement keeps the main thread busy, and the Stop button has to
    // receive its click all the same. The destructor takes this permission back.
    TMainThreadBusy::Instance().AllowDuringBusy(this);

    FAsync = CreateAsync(AScheduler);
    FAsync->DoEvery(TThreadBoolFunction(this, &TfrmDatabaseCheck::Tick), TickMs);
    UpdateControls();
}

TfrmDatabaseCheck::~TfrmDatabaseCheck()
{
    // The tick ends first, because it reads the job and the controls that are taken apart below.
    FAsync->StopAllTasks();
    // The job's body uses the form: it ends before any of the form does.
    FJob->Stop();
    // Stop only asks the job to end, and the body may still be inside a statement. Wait returns
    // once it no longer uses the form.
    FJob->Wait();
    TMainThreadBusy::Instance().DisallowDuringBusy(this);
    // The grid and its source are children, freed after the dataset.
    grdResults->SetDataSource(nullptr);
    FDataSource->SetDataSet(nullptr);
}

// Shows the form modally and returns when it is closed. The form lives on this stack frame, so its
// destructor has ended any job before the caller gets control back and may close the database.
void TfrmDatabaseCheck::CheckDatabase(TDLSQLiteDatabase *ADatabase, TKorrinRepeatScheduler *AScheduler)
{
    TfrmDatabaseCheck form(nullptr, AScheduler);
    form.setFont(GetUxGuide()->GetMainFont());
    form.SetDatabase(ADatabase);
    form.ShowModal();
}

void TfrmDatabaseCheck::BuildControls()
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmDatabaseCheck"), QStringLiteral("Check database"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    // The window placement is kept under this key, which differs from the form's object name.
    // Changing it would lose the placements already stored.
    PersistPlacementAs(QStringLiteral("IntegrityCheck"));
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    const int marginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    resize(110 * guide->GetHorzBaseUnits(), 36 * guide->GetVertBaseUnits());
    layout->setContentsMargins(marginHorz, marginVert, marginHorz, marginVert);
    layout->setSpacing(guide->GetSpacingRelatedControlsVert());

    gbChecks = new TKorrinGroupBox(panel);
    gbChecks->setObjectName(QStringLiteral("gbChecks"));
    gbChecks->SetCaption(QStringLiteral("Checks"));
    auto *checks = new QVBoxLayout(gbChecks);
    checks->setContentsMargins(guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(),
                               guide->GetSpacingFirstControlInGroupBoxVert(), marginHorz,
                               guide->GetSpacingLastControlInGroupBoxVert());
    checks->setSpacing(guide->GetSpacingBetweenControlsInGroupBoxVert());
    const auto addSwitch = [&](const char *AName, const char *ACaption) {
        auto *toggle = new TKorrinToggleSwitch(gbChecks);
        toggle->setObjectName(QString::fromLatin1(AName));
        toggle->SetCaption(QString::fromLatin1(ACaption));
        // The switch is turned on before its handler is attached. SwitchChanged leads to
        // UpdateControls, which reads all four switches, and the later ones do not exist yet at
        // this point.
        toggle->SetChecked(true);
        toggle->SetOnChange(TKorrinNotifyEvent(this, &TfrmDatabaseCheck::SwitchChanged));
        checks->addWidget(toggle, 0, Qt::AlignLeft);
        return toggle;
    };
    chkIntegrity = addSwitch("chkIntegrity", "Integrity check");
    chkForeignKeys = addSwitch("chkForeignKeys", "Foreign key check");
    chkSchema = addSwitch("chkSchema", "Schema references (views and triggers)");
    chkIndexes = addSwitch("chkIndexes", "Index consistency");
    layout->addWidget(gbChecks);

    gbResults = new TKorrinGroupBox(panel);
    gbResults->setObjectName(QStringLiteral("gbResults"));
    gbResults->SetCaption(QStringLiteral(" Results "));
    auto *results = new QVBoxLayout(gbResults);
    results->setContentsMargins(
        guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingFirstControlInGroupBoxVert(),
        guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingLastControlInGroupBoxVert());
    pgResults = new TKorrinPageControl(gbResults);
    pgResults->setObjectName(QStringLiteral("pgResults"));
    tabLog = pgResults->AddTab(QStringLiteral("Log"));
    tabLog->setObjectName(QStringLiteral("tabLog"));
    auto *logLayout = new QVBoxLayout(tabLog);
    logLayout->setContentsMargins(0, 0, 0, 0);
    memLog = new TKorrinMemo(tabLog);
    memLog->setObjectName(QStringLiteral("memLog"));
    memLog->SetReadOnly(true);
    memLog->SetWordWrap(false);
    memLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    memLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    logLayout->addWidget(memLog);
    tabResult = pgResults->AddTab(QStringLiteral("Result"));
    tabResult->setObjectName(QStringLiteral("tabResult"));
    auto *resultLayout = new QVBoxLayout(tabResult);
    resultLayout->setContentsMargins(0, 0, 0, 0);
    grdResults = new TKorrinDBGrid(tabResult);
    grdResults->setObjectName(QStringLiteral("grdResults"));
    grdResults->SetReadOnly(true);
    grdResults->SetStretchColumn(2);
    grdResults->SetShowCellHints(true);
    grdResults->SetCellSelect(false);
    grdResults->SetSorting(true);
    grdResults->SetCellAutoHeight(true);
    grdResults->SetDataSource(FDataSource);
    // The popup menu is optional: without the service, or without a menu from it, the grid keeps
    // its default behaviour. The lambda holds the menu by plain pointer, so the menu has to live
    // as long as the grid can ask for it.
    if (const auto popup = TryGetService<ITessalyDataPopup>()) {
        if (QMenu *menu = popup->GetDataPopupMenu()) {
            grdResults->setContextMenuPolicy(Qt::CustomContextMenu);
            connect(grdResults, &QWidget::customContextMenuRequested, this,
                    [menu](const QPoint &) { menu->popup(QCursor::pos()); });
        }
    }
    resultLayout->addWidget(grdResults);
    results->addWidget(pgResults);
    layout->addWidget(gbResults, 1);

    pnlBottom = new TKorrinPanel(panel);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *bottom = new QHBoxLayout(pnlBottom);
    // The layout already puts its own spacing above this panel, so the margin adds only the rest
    // of the wider gap. With gaps of 11 and 7 the margin is 4, and 7 + 4 gives the 11 wanted.
    bottom->setContentsMargins(0, guide->GetSpacingUnrelatedControlsVert() - layout->spacing(), 0, 0);
    bottom->setSpacing(guide->GetSpacingRelatedControlsHorz());
    btnStart = new TKorrinButton(pnlBottom);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->SetCaption(QStringLiteral("Start"));
    btnStart->SetCommandButton(true);
    btnStart->SetOnClick(TKorrinNotifyEvent(this, &TfrmDatabaseCheck::btnStartClick));
    barProgress = new TKorrinProgressBar(pnlBottom);
    barProgress->setObjectName(QStringLiteral("barProgress"));
    barProgress->SetPercentText(true);
    barProgress->setFixedWidth(23 * guide->GetHorzBaseUnits());
    barProgress->setFixedHeight(guide->GetProgressBarHeight());
    // The bar is visible only during a run: StartCheck shows it and CheckFinished hides it again.
    barProgress->hide();
    lblStatus = new TStatusLabel(pnlBottom);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->SetLayout(TTextLayout::tlCenter);
    btnClose = new TKorrinButton(pnlBottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->SetCaption(QStringLiteral("Close"));
    btnClose->SetCommandButton(true);
    btnClose->SetCancel(true);
    btnClose->SetDefault(true);
    btnClose->SetModalResult(mrOk);
    bottom->addWidget(btnStart);
    bottom->addWidget(barProgress);
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(btnClose);
    layout->addWidget(pnlBottom);
    // Comes last because the computation measures the switches, the groups and the bottom row,
    // which must all exist with their captions set.
    SetMinimumClientSize(ComputeMinimumClientSize());
}

// Adds up the size hints of the parts, so the minimum follows the font and the captions. The
// result is the larger of two widths, and a height that leaves four text-box heights for the
// pages.
QSize TfrmDatabaseCheck::ComputeMinimumClientSize() const
{
    const auto guide = GetUxGuide();
    const QMargins margins = centralWidget()->layout()->contentsMargins();
    const int spacing = centralWidget()->layout()->spacing();
    // Wide enough for the widest switch in its group, and for the bottom row
    // with the widest status a run can show.
    int switches = 0;
    for (TKorrinToggleSwitch *toggle : {chkIntegrity, chkForeignKeys, chkSchema, chkIndexes}) {
        switches = std::max(switches, toggle->sizeHint().width());
    }
    const QMargins groupMargins = gbChecks->layout()->contentsMargins();
    // What the group box itself needs beyond its layout, such as its frame. A negative difference
    // counts as none.
    const int groupFrame = gbChecks->sizeHint().width() - gbChecks->layout()->sizeHint().width();
    const int checksWidth = switches + groupMargins.left() + groupMargins.right() + std::max(0, groupFrame);
    const QFontMetrics metrics(lblStatus->font());
    // A sample text with a seven-digit count and the widest time. A status that also lists reasons
    // for unchecked objects can be longer; TStatusLabel then cuts it off on screen and the tooltip
    // has it in full.
    const QString widestStatus =
        QStringLiteral("Stopped -- Problems found: 9999999  --  Total time: ") + TProgressEstimate::WidestTimeText();
    // The hidden bar counts with its fixed width, so the window does not have to grow when a run
    // shows it. Four controls in a row have three gaps between them.
    const int bottomWidth = btnStart->sizeHint().width() + barProgress->width() +
                            metrics.horizontalAdvance(widestStatus) + btnClose->sizeHint().width() +
                            3 * pnlBottom->layout()->spacing();
    const int width = std::max(checksWidth, bottomWidth) + margins.left() + margins.right();
    // The results group less its page control leaves the caption, frame and margins of the group.
    // The four text-box heights stand in for the page control.
    const int height = margins.top() + gbChecks->sizeHint().height() + spacing + 4 * guide->GetTextBoxHeight() +
                       gbResults->sizeHint().height() - pgResults->sizeHint().height() + spacing +
                       pnlBottom->sizeHint().height() + margins.bottom();
    return QSize(width, height);
}

void TfrmDatabaseCheck::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // A window can be shown more than once. Only the first time may set the height, or a size
    // chosen by the user would be lost.
    if (FShownOnce) {
        return;
    }
    FShownOnce = true;
    if (!PlacementApplied()) {
        // Ten text-box heights of results under the checks, above the buttons.
        const auto guide = GetUxGuide();
        // The minimum already holds four text-box heights of results, so six more make the ten.
        const int height = ComputeMinimumClientSize().height() + 6 * guide->GetTextBoxHeight();
        // The larger of the two heights is used, so this can enlarge the window but not shrink it.
        resize(width(), std::max(height, this->height()));
    }
    UpdateControls();
}

void TfrmDatabaseCheck::FormCloseQuery(QObject *, bool &CanClose)
{
    // Closing is refused while a job is active instead of stopping it unasked. The user has to
    // press Stop first and let the run end.
    CanClose = !Processing();
}

bool TfrmDatabaseCheck::Processing() const
{
    // Active and Running are not the same: after a stop Running turns false, and the checks look
    // at it to leave their loops, while the job stays active until its body has ended. The
    // controls follow Active.
    return FJob->Active();
}

TDataSet *TfrmDatabaseCheck::Results() const
{
    return FDataSet.get();
}

QString TfrmDatabaseCheck::StatusText() const
{
    return lblStatus->Caption();
}

void TfrmDatabaseCheck::UpdateControls()
{
    const bool anyCheck =
        chkIntegrity->Checked() || chkForeignKeys->Checked() || chkSchema->Checked() || chkIndexes->Checked();
    // The same button starts and stops. During a run it must stay enabled for stopping; otherwise
    // it needs at least one check to run.
    btnStart->setEnabled(Processing() || anyCheck);
    gbChecks->setEnabled(!Processing());
}

void TfrmDatabaseCheck::SwitchChanged(QObject *)
{
    UpdateControls();
}

void TfrmDatabaseCheck::btnStartClick(QObject *)
{
    if (!Processing()) {
        StartCheck();
    } else if (FJob->Running() && ConfirmStop() && FJob->Running()) {
        StopCheck();
    }
}

bool TfrmDatabaseCheck::ConfirmStop()
{
    // On the caller's thread the question comes up inside a statement's event
    // pump, which lets input through only to the windows it was told of.
    TAllowedDuringBusy allowed(Dialogs::DialogOwner());
    // The result is the index of the chosen button, so 0 is Yes. Any other answer lets the check
    // go on.
    return GetOptionDialog()->GetOption(QStringLiteral("Warning"), QStringLiteral("Stop the check?"),
                                        {QStringLiteral("Yes"), QStringLiteral("No")}, 0, 1) == 0;
}

void TfrmDatabaseCheck::StartCheck()
{
    if (!FDatabase || !FDatabase->Connected()) {
        return;
    }
    // The body of an earlier run uses the lists and counters reset below, so it must have ended
    // before they are touched.
    FJob->Wait();
    {
        TDisabledControlsScope controls(*FDataSet);
        FDataSet->Close();
        FDataSet->Open();
    }
    FLogLines.clear();
    // Marks the log as changed so that ShowLog writes the now empty list; without it the old text
    // would stay in the memo.
    FLogChanged = true;
    FProblemCount = 0;
    FUnchecked.clear();
    ShowLog();
    pgResults->SetActivePage(tabLog);
    {
        // These two members are shared with the job's thread and are touched only under FLock.
        std::lock_guard<std::mutex> lock(FLock);
        FPending.clear();
        FStatusText.clear();
    }

    FSchemas = TMaintenanceJob::SchemasOf(*FDatabase);
    // The switches are read here, on the main thread, and kept for the run. RunChecks may be on
    // another thread, where widgets must not be used.
    FWantIntegrity = chkIntegrity->Checked();
    FWantForeignKeys = chkForeignKeys->Checked();
    FWantSchema = chkSchema->Checked();
    FWantIndexes = chkIndexes->Checked();

    std::int64_t pages = 0;
    try {
        pages = FDatabase->PageCount();
    } catch (const std::exception &) {
        // No units: the estimate shows the marquee until it can tell.
    }
    FEstimate = std::make_unique<TProgressEstimate>(pages);
    const std::pair<bool, const char *> steps[] = {{FWantIntegrity, "IntegrityCheck"},
                                                   {FWantForeignKeys, "ForeignKeyCheck"},
                                                   {FWantSchema, "SchemaCheck"},
                                                   {FWantIndexes, "IndexCheck"}};
    // Only the wanted steps are registered, so a check that is switched off takes no share of the
    // progress. The keys must be the same strings that RunChecks hands to RunStep for BeginStep.
    for (const auto &[wanted, key] : steps) {
        if (wanted) {
            FEstimate->AddStep(QString::fromLatin1(key));
        }
    }

    barProgress->SetPosition(0);
    barProgress->SetMarquee(true);
    barProgress->show();
    // Caption and bar are set before the job starts. If a run ends before Start returns,
    // CheckFinished has already put them back, and setting them afterwards would leave the form
    // looking busy.
    btnStart->SetCaption(QStringLiteral("Stop"));
    // Counting from now, the first refresh on the caller's thread comes one TickMs after the
    // start.
    FLastCallerTick = NowMs();
    UpdateControls();
    FJob->Start(
        *FDatabase, FSchemas, [this](TDLSQLiteDatabase &ADatabase) { RunChecks(ADatabase); },
        [this](const TJobOutcome &AOutcome) { CheckFinished(AOutcome); });
    // The job has changed state since the call above, and the controls depend on that state. This
    // disables the switches at once instead of at the next tick.
    UpdateControls();
}

void TfrmDatabaseCheck::StopCheck()
{
    // Only asks the job to stop and does not wait. The form returns to its idle state in
    // CheckFinished.
    FJob->Stop();
}

// ---------------------------------------------------------------------------
// The job (its thread)

void TfrmDatabaseCheck::RunChecks(TDLSQLiteDatabase &ADatabase)
{
    for (const QString &note : FJob->ConnectionNotes()) {
        QueueLog(note);
    }
    // The check reads whole tables and indexes, some of them twice: its own
    // connection keeps more of them in memory than the library's default.
    if (!FJob->OnCallerThread()) {
        for (const TJobSchema &schema : std::as_const(FSchemas)) {
            // SQLite reads a negative cache size as KiB and a positive one as a number of pages.
            // The minus sign makes the memory used independent of the page size: -2048 means 2 MiB
            // whether pages hold 1024 or 4096 bytes.
            ADatabase.Execute(
                QStringLiteral("pragma %1.cache_size = %2").arg(QuoteIdentifierAlways(schema.Alias)).arg(-CacheKiB));
        }
    }
    RunStep(ADatabase, QStringLiteral("Integrity"), QStringLiteral("Checking integrity"),
            QStringLiteral("IntegrityCheck"), &TfrmDatabaseCheck::CheckIntegrity, FWantIntegrity);
    RunStep(ADatabase, QStringLiteral("Foreign keys"), QStringLiteral("Checking foreign keys"),
            QStringLiteral("ForeignKeyCheck"), &TfrmDatabaseCheck::CheckForeignKeys, FWantForeignKeys);
    RunStep(ADatabase, QStringLiteral("Schema"), QStringLiteral("Checking schema references"),
            QStringLiteral("SchemaCheck"), &TfrmDatabaseCheck::CheckSchemaReferences, FWantSchema);
    RunStep(ADatabase, QStringLiteral("Indexes"), QStringLiteral("Checking indexes"), QStringLiteral("IndexCheck"),
            &TfrmDatabaseCheck::CheckIndexes, FWantIndexes);
}

void TfrmDatabaseCheck::RunStep(TDLSQLiteDatabase &ADatabase, const QString &ATitle, const QString &AStatus,
                                const QString &AKey, void (TfrmDatabaseCheck::*AStep)(TDLSQLiteDatabase &),
                                bool AWanted)
{
    // A stop before this point leaves no trace of the step in the log. A stop during the step
    // still gets its closing line below.
    if (!AWanted || !FJob->Running()) {
        return;
    }
    FEstimate->BeginStep(AKey);
    SetStatus(AStatus);
    QueueLog(TextFormat::Format(QStringLiteral("Starting: %s"), {ATitle}));
    // An exception ends this step only. It is reported under the step's title with no object, and
    // the next step still runs.
    try {
        (this->*AStep)(ADatabase);
    } catch (const std::exception &error) {
        QueueFailure(ATitle, QString(), error);
    }
    QueueLog(TextFormat::Format(QStringLiteral("Finished: %s"), {ATitle}));
}

void TfrmDatabaseCheck::CheckIntegrity(TDLSQLiteDatabase &ADatabase)
{
    const QString title = QStringLiteral("Integrity");
    for (const TJobSchema &schema : std::as_const(FSchemas)) {
        if (!FJob->Running()) {
            return;
        }
        // All of the database's problems up to the cap, one more to know of the rest.
        const QString sql = QStringLiteral("pragma %1.integrity_check(%2)")
                                .arg(QuoteIdentifierAlways(schema.Alias))
                                .arg(MaxIntegrityProblems + 1);
        // Counted anew for each database, so one badly damaged database does not use up the share
        // of the others.
        int found = 0;
        // The try stands inside the loop, so that a database which cannot be read is reported and
        // the remaining ones are still checked.
        try {
            CheckQueries::ForEachRow(ADatabase, sql, [&](const QStringList &AValues) {
                // A row may hold several problems, one a line, under the database's header line.
                for (const QString &text : AValues.value(0).split(u'\n')) {
                    const QString line = text.trimmed();
                    // A database without problems answers with the single line "ok", which is no
                    // finding. The header line is dropped because the alias is already in the
                    // Object column.
                    if (line.isEmpty() || line.compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0 ||
                        IsIntegrityHeader(line)) {
                        continue;
                    }
                    // With a cap of 100, problems 1 to 100 are queued as they are. Number 101 is
                    // replaced by the note that there are more, and returning false ends the
                    // reading of rows.
                    if (++found > MaxIntegrityProblems) {
                        QueueResult(title, schema.Alias,
                                    TextFormat::Format(
                                        QStringLiteral("... and more; only the first %d are listed for this database."),
                                        {MaxIntegrityProblems}));
                        return false;
                    }
                    QueueResult(title, schema.Alias, line);
                }
                return true;
            });
        } catch (const std::exception &error) {
            QueueFailure(title, schema.Alias, error);
        }
    }
}

void TfrmDatabaseCheck::CheckForeignKeys(TDLSQLiteDatabase &ADatabase)
{
    TForeignKeyChecker checker(ADatabase);
    // The checker asks between its pieces of work, and this answer is how a stop gets inside a
    // long check. What it found until then is still reported below.
    checker.OnProgress = [this](TForeignKeyChecker *, const QString &, bool &ACancel) { ACancel = !FJob->Running(); };
    for (const TJobSchema &schema : std::as_const(FSchemas)) {
        if (!FJob->Running()) {
            break;
        }
        checker.CheckSchema(schema.Alias);
    }
    for (const TForeignKeyProblem &problem : checker.Problems()) {
        // A problem without a table concerns the database as a whole and is listed under the
        // database's name.
        const QString object = problem.TableName.isEmpty()
                                   ? problem.DatabaseName
                                   : Identifiers::MakeRawObjectName(problem.DatabaseName, problem.TableName);
        QString detail;
        switch (problem.Kind) {
        case TForeignKeyProblemKind::fkpParentMissing:
            detail = TextFormat::Format(QStringLiteral("Parent table \"%s\" does not exist"), {problem.Parent});
            break;
        case TForeignKeyProblemKind::fkpNotChecked:
            QueueNotChecked(QStringLiteral("Foreign keys"), object, problem.Detail,
                            CheckQueries::UncheckedReasonOf(problem.Detail));
            // Skips QueueResult at the end of the loop; otherwise the same entry would also be
            // counted as a problem.
            continue;
        case TForeignKeyProblemKind::fkpMore:
            detail = problem.Detail;
            break;
        case TForeignKeyProblemKind::fkpViolation:
            // Some rows have no rowid to show, as in a WITHOUT ROWID table. The text then names
            // the parent table alone.
            detail = problem.RowId.isEmpty()
                         ? TextFormat::Format(QStringLiteral("References a missing row in \"%s\""), {problem.Parent})
                         : TextFormat::Format(QStringLiteral("Row %s references a missing row in \"%s\""),
                                              {problem.RowId, problem.Parent});
            break;
        }
        QueueResult(QStringLiteral("Foreign keys"), object, detail);
    }
}

void TfrmDatabaseCheck::CheckSchemaReferences(TDLSQLiteDatabase &ADatabase)
{
    TSchemaChecker checker(ADatabase);
    checker.OnProgress = [this](TSchemaChecker *, const QString &, int, int, bool &ACancel) {
        // A cancel already set by the checker is kept; the stop is only added to it.
        ACancel = ACancel || !FJob->Running();
    };
    checker.Execute();
    for (const TSchemaProblem &problem : checker.Problems()) {
        QString object = Identifiers::MakeRawObjectName(problem.DatabaseName, problem.ObjectName);
        if (!problem.Event.isEmpty()) {
            object += QStringLiteral(" (") + problem.Event + u')';
        }
        QString detail = problem.ErrorMessage;
        if (!problem.TriggerNames.isEmpty()) {
            detail +=
                QStringLiteral(" -- ") + TextFormat::Format(QStringLiteral("Triggers: %s"), {problem.TriggerNames});
        }
        // A view over an extension's function compiles where the extension is loaded.
        if (!CheckQueries::MissingRoutine(problem.ErrorMessage).isEmpty()) {
            // Queued as not checked, since the function is missing on this connection and that
            // says nothing about whether the view itself is sound.
            QueueNotChecked(QStringLiteral("Schema"), object, detail, TUncheckedReason::urMissingRoutine);
        } else {
            QueueResult(QStringLiteral("Schema"), object, detail);
        }
    }
}

void TfrmDatabaseCheck::CheckIndexes(TDLSQLiteDatabase &ADatabase)
{
    TIndexChecker checker(ADatabase);
    checker.OnProgress = [this](TIndexChecker *, const QString &, int, int, bool &ACancel) {
        ACancel = !FJob->Running();
    };
    checker.Execute();
    const TIndexProblems &problems = checker.Problems();
    // Counts by index because the last entry needs its own test below.
    for (qsizetype i = 0; i < problems.size(); ++i) {
        const TIndexProblem &problem = problems[i];
        const QString object = Identifiers::MakeRawObjectName(problem.DatabaseName, problem.IndexName) +
                               QStringLiteral(" on ") +
                               Identifiers::MakeRawObjectNameIfNeeded(QString(), problem.TableName);
        QString detail;
        switch (problem.Kind) {
        case TIndexProblemKind::ipkMissingFromTable:
            detail = TextFormat::Format(QStringLiteral("Index entry has no matching row: %s"), {problem.Detail});
            break;
        case TIndexProblemKind::ipkMissingFromIndex:
            detail = TextFormat::Format(QStringLiteral("Row is missing from the index: %s"), {problem.Detail});
            break;
        case TIndexProblemKind::ipkNotChecked:
            // Only the first line of an error text is used, so that an entry stays on one line in
            // the log.
            detail = TextFormat::Format(QStringLiteral("Not checked -- %s"), {FirstLineOf(problem.Detail)});
            break;
        case TIndexProblemKind::ipkUnreadable:
            detail = TextFormat::Format(QStringLiteral("Cannot be read -- %s"), {FirstLineOf(problem.Detail)});
            break;
        }
        // The index whose comparison the stop cut short is no finding.
        if (i == problems.size() - 1 && problem.Kind == TIndexProblemKind::ipkNotChecked && !FJob->Running()) {
            QueueLog(object + QStringLiteral(": ") + detail);
        } else if (problem.Kind == TIndexProblemKind::ipkNotChecked) {
            QueueNotChecked(QStringLiteral("Indexes"), object, detail, problem.Reason);
        } else {
            QueueResult(QStringLiteral("Indexes"), object, detail);
        }
    }
}

// Called by the job while statements run, on whichever thread the job uses. It keeps the estimate
// moving and, on the caller's thread, takes over the work of the scheduler's tick.
void TfrmDatabaseCheck::DatabaseProgress()
{
    FEstimate->Tick();
    // On the caller's thread no tick of the scheduler comes while a statement
    // runs: the messages are shown from here.
    if (FJob->OnCallerThread()) {
        const qint64 now = NowMs();
        // Progress calls can come far more often than the display needs. Only a call at least
        // TickMs after the last refresh refreshes again.
        if (now - FLastCallerTick >= TickMs) {
            FLastCallerTick = now;
            Tick();
        }
    }
}

void TfrmDatabaseCheck::QueueMessage(const TCheckMessage &AMessage)
{
    // The lock covers just the append, so neither the job nor the main thread holds up the other
    // for long.
    std::lock_guard<std::mutex> lock(FLock);
    FPending.append(AMessage);
}

void TfrmDatabaseCheck::QueueResult(const QString &ACheck, const QString &AObjectName, const QString &ADetail)
{
    QueueMessage({TCheckMessageKind::cmkResult, ACheck, AObjectName, ADetail});
}

void TfrmDatabaseCheck::QueueNotChecked(const QString &ACheck, const QString &AObjectName, const QString &ADetail,
                                        TUncheckedReason AReason)
{
    QueueMessage({TCheckMessageKind::cmkNotChecked, ACheck, AObjectName, ADetail, AReason});
}

void TfrmDatabaseCheck::QueueFailure(const QString &ACheck, const QString &AObjectName, const std::exception &AError)
{
    const QString message = FirstLineOf(MessageOf(AError));
    // After a stop an exception is most likely the interrupted statement itself. It goes to the
    // log only and counts neither as a problem nor as unchecked.
    if (!FJob->Running()) {
        // Trimming removes the blank left by an empty object: "Integrity" and "" give "Integrity:
        // " followed by the message.
        QueueLog((ACheck + u' ' + AObjectName).trimmed() + QStringLiteral(": ") + message);
    } else if (CheckQueries::IsDamage(AError)) {
        QueueResult(ACheck, AObjectName, message);
    } else {
        QueueNotChecked(ACheck, AObjectName, message, CheckQueries::UncheckedReasonOf(message));
    }
}

void TfrmDatabaseCheck::QueueLog(const QString &AText)
{
    // A log line uses the Detail member for its whole text; the check and object stay empty and do
    // not reach the grid.
    QueueMessage({TCheckMessageKind::cmkLog, QString(), QString(), AText});
}

void TfrmDatabaseCheck::SetStatus(const QString &AText)
{
    std::lock_guard<std::mutex> lock(FLock);
    // The status is replaced and not queued: a text set and overwritten between two ticks is not
    // shown.
    FStatusText = AText;
}

// ---------------------------------------------------------------------------
// Showing the messages (main thread)

bool TfrmDatabaseCheck::DrainPending()
{
    QString status;
    QList<TCheckMessage> taken;
    {
        std::lock_guard<std::mutex> lock(FLock);
        status = FStatusText;
        // The swap takes the whole list in one short step. The job can queue new messages while
        // the slow work on the controls goes on without the lock.
        taken.swap(FPending);
    }
    // Times are added only during a run; the closing status from Outcome carries its own total
    // time.
    if (Processing() && FEstimate && !status.isEmpty()) {
        const QString elapsed = FEstimate->ElapsedText();
        const QString remaining = FEstimate->RemainingText();
        if (!elapsed.isEmpty()) {
            status += QStringLiteral("  ") + elapsed;
        }
        if (!remaining.isEmpty()) {
            status += QStringLiteral("  --  ") + remaining;
        }
    }
    if (status != FStatusShown) {
        lblStatus->SetCaption(status);
        lblStatus->setToolTip(status);
        FStatusShown = status;
    }

    // One batch of at most about 60 ms; the rest waits, ahead of what came meanwhile.
    QElapsedTimer batch;
    batch.start();
    // Holds pointers into taken, so that list must stay unchanged until the rows have been
    // appended.
    QList<const TCheckMessage *> rows;
    qsizetype handled = 0;
    bool more = false;
    for (; handled < taken.size(); ++handled) {
        // The time is looked at only after every 64 messages, and not before the first, so each
        // batch makes progress. If the 60 ms run out at message 130, the batch still goes on to
        // 192.
        if (handled > 0 && handled % 64 == 0 && batch.elapsed() >= 60) {
            more = true;
            break;
        }
        const TCheckMessage &message = taken[handled];
        // Findings and unchecked objects go to both the log and the grid, plain log lines to the
        // log alone.
        if (message.Kind != TCheckMessageKind::cmkLog) {
            rows.append(&message);
            AddLogLine((message.Check + u' ' + message.ObjectName).trimmed() + QStringLiteral(": ") + message.Detail);
            if (message.Kind == TCheckMessageKind::cmkResult) {
                ++FProblemCount;
            } else {
                // Keeps one count for each reason, in the order in which the reasons first appear.
                // Outcome lists them in that order.
                const auto counted = std::find_if(FUnchecked.begin(), FUnchecked.end(), [&message](const auto &AEntry) {
                    return AEntry.first == message.Reason;
                });
                if (counted == FUnchecked.end()) {
                    FUnchecked.append({message.Reason, 1});
                } else {
                    ++counted->second;
                }
            }
        } else {
            AddLogLine(message.Detail);
        }
    }
    if (!rows.isEmpty()) {
        const int before = FDataSet->RecordCount();
        {
            TDisabledControlsScope controls(*FDataSet);
            TField *check = FDataSet->FieldByName(QStringLiteral("Check"));
            TField *object = FDataSet->FieldByName(QStringLiteral("Object"));
            TField *detail = FDataSet->FieldByName(QStringLiteral("Detail"));
            // All rows of the batch are appended in one call with the controls disabled, so the
            // grid is not redrawn for each row.
            FDataSet->AppendRows(int(rows.size()), [&](int ARow) {
                check->SetAsString(rows[ARow]->Check);
                object->SetAsString(rows[ARow]->ObjectName);
                detail->SetAsString(rows[ARow]->Detail);
            });
        }
        // The widths come from the first rows: measured again while those arrive.
        if (before < 50) {
            grdResults->RebuildColumns();
        }
    }
    if (more) {
        std::lock_guard<std::mutex> lock(FLock);
        // With 500 messages taken and 192 handled, the other 308 go back in front of those queued
        // since, which keeps the order of the log.
        FPending = taken.mid(handled) + FPending;
    }
    ShowLog();
    return more;
}

void TfrmDatabaseCheck::AddLogLine(const QString &ALine)
{
    // The list grows to one more than the limit. With a limit of 1000, entry 1001 is the notice
    // and everything later is dropped, so the notice appears once.
    if (FLogLines.size() < MaxLogLines) {
        FLogLines.append(ALine);
    } else if (FLogLines.size() == MaxLogLines) {
        FLogLines.append(TextFormat::Format(
            QStringLiteral("-- the log stops at %d lines; the Result tab has them all --"), {MaxLogLines}));
    } else {
        return;
    }
    FLogChanged = true;
}

void TfrmDatabaseCheck::ShowLog()
{
    if (!FLogChanged) {
        return;
    }
    // Sets the whole text again each time, which is why the log is written only when it has
    // changed and once per batch.
    memLog->SetText(FLogLines.join(u'\n'));
    // The memo is scrolled to its end so that the newest line is in view. The lower bound keeps
    // the line index valid if the memo reports no lines.
    const int lastLine = std::max(0, memLog->lines() - 1);
    memLog->setCursorPosition(lastLine, memLog->text(lastLine).size());
    memLog->ensureLineVisible(lastLine);
    FLogChanged = false;
}

bool TfrmDatabaseCheck::Tick()
{
    // An exception while showing messages must not leave this function, or it would reach the
    // scheduler that calls it.
    try {
        DrainPending();
        if (Processing() && FEstimate) {
            const double fraction = FEstimate->Fraction();
            // A negative fraction means that the estimate cannot tell yet, so the bar shows
            // movement without a percentage. A fraction of 0.42 sets it to 42.
            if (fraction < 0) {
                barProgress->SetMarquee(true);
            } else {
                barProgress->SetMarquee(false);
                barProgress->SetPosition(double(TProgressEstimate::RoundHalfEven(fraction * 100)));
            }
        }
        UpdateControls();
    } catch (...) {
        // The tick goes on.
    }
    return true;
}

QString TfrmDatabaseCheck::Outcome(bool AStopped) const
{
    const QString found = TextFormat::Format(QStringLiteral("Problems found: %d"), {FProblemCount});
    // A stopped run states its count even when that is zero, as the unread rest may hold problems.
    // Only a complete run may say that none were found.
    QString status = AStopped ? QStringLiteral("Stopped") + QStringLiteral(" -- ") + found
                              : (FProblemCount > 0 ? found : QStringLiteral("No problems found"));
    if (!FUnchecked.isEmpty()) {
        int total = 0;
        QStringList reasons;
        // With counts of 3 and 1 for two reasons, the text reads "Not checked: 4 (3 ..., 1 ...)".
        // Unchecked objects do not raise the problem count, so this can follow "No problems
        // found".
        for (const auto &[reason, count] : FUnchecked) {
            total += count;
            reasons.append(QString::number(count) + u' ' + CheckQueries::UncheckedReasonText(reason));
        }
        status += QStringLiteral(" -- ") + TextFormat::Format(QStringLiteral("Not checked: %d (%s)"),
                                                              {total, reasons.join(QStringLiteral(", "))});
    }
    if (FEstimate) {
        status +=
            QStringLiteral("  --  ") + TextFormat::Format(QStringLiteral("Total time: %s"), {FEstimate->ElapsedText()});
    }
    return status;
}

void TfrmDatabaseCheck::CheckFinished(const TJobOutcome &AOutcome)
{
    const bool stopped = AOutcome.Stopped;
    if (!AOutcome.Error.isEmpty()) {
        // An error of the job as a whole becomes a row of its own, so it counts as a problem and
        // the closing status cannot claim that none were found.
        QueueResult(QString(), QString(), AOutcome.Error);
        SetStatus(AOutcome.Error);
    }
    if (!stopped && FEstimate) {
        // Only a run that reached its end is marked as finished; this comes before Outcome reads
        // the elapsed time.
        FEstimate->Finish();
    }
    // Handles everything still waiting, batch after batch. Outcome reads the counts below, and
    // they are complete only after this.
    while (DrainPending()) {
    }
    FDataSet->First();
    // While rows arrive, the columns are measured only near the start. This last pass takes the
    // final contents into account.
    grdResults->RebuildColumns();
    if (stopped) {
        // Queued after the loop, so that it follows every message of the job in the log.
        QueueLog(QStringLiteral("Stopped by the user"));
    }
    SetStatus(Outcome(stopped));
    // Shows the closing status and the line about the stop; they were set after the loop above had
    // ended.
    DrainPending();
    // Opens the grid when it has something to show, be it problems or only unchecked objects.
    // Otherwise the log stays in front.
    if (FDataSet->RecordCount() > 0) {
        pgResults->SetActivePage(tabResult);
    }
    btnStart->SetCaption(QStringLiteral("Start"));
    barProgress->hide();
    barProgress->SetMarquee(false);
    UpdateControls();
}
