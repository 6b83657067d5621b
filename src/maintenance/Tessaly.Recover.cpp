// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.Recover.h"

#include "maintenance/Korrin.SQLite3.Recover.h"

#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QBoxLayout>

// Adds recovery options to the repair dialog and drives the recover engine in place of the repair
// one. RecoverDatabase builds the controls, sets the source and shows the form; the inherited
// Start later calls RunEngine, which hands the options to a TSQLiteRecover. The first showEvent
// asks the driver for recover support and keeps the answer in FSupported, which CanStart gives to
// the base class's button logic. The controls must exist before the form is shown, because
// showEvent writes to the log memo.
TfrmRecover::TfrmRecover(QWidget *AOwner, TKorrinRepeatScheduler *AScheduler) : TfrmRepair(AOwner, AScheduler) {}

void TfrmRecover::RecoverDatabase(const TSource &ASource, TKorrinRepeatScheduler *AScheduler)
{
    // The form lives on the stack and is gone when the modal loop ends. The source is set before
    // ShowModal because the first show reads the file name and the driver from it.
    TfrmRecover form(nullptr, AScheduler);
    form.BuildRecoverControls();
    form.setFont(GetUxGuide()->GetMainFont());
    form.SetSource(ASource);
    form.ShowModal();
}

void TfrmRecover::BuildRecoverControls()
{
    const auto guide = GetUxGuide();
    gbOptions = new TKorrinGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    gbOptions->SetCaption(QStringLiteral("Options"));
    auto *options = new QVBoxLayout(gbOptions);
    options->setContentsMargins(
        guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingFirstControlInGroupBoxVert(),
        guide->GetSpacingFromLeftEdgeOfGroupBoxHorz(), guide->GetSpacingLastControlInGroupBoxVert());
    options->setSpacing(guide->GetSpacingBetweenControlsInGroupBoxVert());
    // The change handler is attached after the initial state is set, so building the switches does
    // not run UpdateControls.
    const auto addSwitch = [&](const char *AName, const char *ACaption, bool AChecked) {
        auto *toggle = new TKorrinToggleSwitch(gbOptions);
        toggle->setObjectName(QString::fromLatin1(AName));
        toggle->SetCaption(QString::fromLatin1(ACaption));
        toggle->SetChecked(AChecked);
        toggle->SetOnChange(TKorrinNotifyEvent(this, &TfrmRecover::SwitchChanged));
        return toggle;
    };
    auto *lostRow = new QHBoxLayout;
    lostRow->setSpacing(guide->GetSpacingRelatedControlsHorz());
    chkLostAndFound = addSwitch("chkLostAndFound", "Recover orphaned pages into table:", false);
    edLostAndFound = new TKorrinEdit(gbOptions);
    edLostAndFound->setObjectName(QStringLiteral("edLostAndFound"));
    edLostAndFound->SetText(QStringLiteral("lost_and_found"));
    edLostAndFound->setMinimumWidth(20 * guide->GetHorzBaseUnits());
    lostRow->addWidget(chkLostAndFound);
    lostRow->addWidget(edLostAndFound, 1);
    options->addLayout(lostRow);
    chkFreelist = addSwitch("chkFreelist", "Include pages that look free (recovers deleted rows too)", false);
    options->addWidget(chkFreelist, 0, Qt::AlignLeft);
    chkRowIDs = addSwitch("chkRowIDs", "Preserve rowid values", true);
    options->addWidget(chkRowIDs, 0, Qt::AlignLeft);
    // BuildControls moves the group box into its own top panel, so the parent given above is only
    // temporary.
    BuildControls(QStringLiteral("frmRecover"), QStringLiteral("Recover database"), QStringLiteral("Recover"),
                  gbOptions);
    // BuildControls sized the form to 33 vertical units; the options need more, so only the height
    // changes.
    resize(width(), 42 * guide->GetVertBaseUnits());
}

void TfrmRecover::showEvent(QShowEvent *AEvent)
{
    // This flag is separate from the base class's private one of the same name. Support must be
    // known before the base showEvent, which ends in UpdateControls and so asks CanStart.
    if (!FShownOnce) {
        FShownOnce = true;
        TDLSQLiteDatabase *database = Database();
        TSQLite3Driver *driver = database ? database->SQLite3Driver() : SQLite3DriverList().SQLite3Driver();
        FSupported = driver && driver->sqlite3drv_supports_recover();
        bool goOn = true;
        LogCallback(FSupported ? QStringLiteral("Reads the file page by page rather than through SQL, so it reaches "
                                                "rows a query cannot. The schema is rebuilt, not copied, so column "
                                                "order, constraints, triggers and views may differ. Use Repair while "
                                                "the schema is still readable.")
                               : QStringLiteral("This SQLite library was built without the recover extension. Switch "
                                                "back to the SQLite library Tessaly ships with to use it."),
                    goOn);
    }
    TfrmRepair::showEvent(AEvent);
}

void TfrmRecover::UpdateOptions()
{
    // A form built with BuildControls alone has no options to update.
    if (!gbOptions) {
        return;
    }
    gbOptions->setEnabled(!Running());
    edLostAndFound->setEnabled(chkLostAndFound->Checked() && !Running());
    chkFreelist->setEnabled(chkLostAndFound->Checked() && !Running());
}

void TfrmRecover::RunEngine(const QString &ADestination, bool AInPlace)
{
    // The callbacks refer to this form and the engine is local, so neither outlives the call. A
    // confirmed Stop reaches the engine as AContinue = false.
    TSQLiteRecover recover;
    recover.Callback = [this](const QString &AText, bool &AContinue) { LogCallback(AText, AContinue); };
    recover.OnTotal = [this](std::int64_t ATotal) { TotalCallback(ATotal); };
    // Blanks around the name are dropped: " orphans " becomes "orphans".
    recover.LostAndFound = chkLostAndFound->Checked() ? edLostAndFound->Text().trimmed() : QString();
    recover.FreelistCorrupt = chkFreelist->Checked();
    recover.RecoverRowIDs = chkRowIDs->Checked();
    recover.BeforeRecover = FBeforeRepair;
    recover.AfterRecover = FAfterRepair;
    recover.IsOpenFile = FIsOpenFile;
    // Looked up again for each run, since an in-place swap may have destroyed the connection; the
    // file name and key are the form's own copies.
    TDLSQLiteDatabase *database = Database();
    TSQLite3Driver *driver = database ? database->SQLite3Driver() : SQLite3DriverList().SQLite3Driver();
    if (database) {
        recover.Traits = TConnectionTraits::Of(*database);
    }
    recover.SQLiteRecover(driver, FSourceFileName, ADestination, FSourceKey, AInPlace);
}
