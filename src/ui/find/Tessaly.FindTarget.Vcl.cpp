// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Tessaly.FindTarget.Vcl.h"

#include "ui/Korrin.Localization.h"

#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.SynMemo.DX.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/find/Korrin.SynSearch.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Serves the find commands for memos and rich-text edits. InitFindTargets registers a factory for
// either kind of control and creates the editor search. Memo targets hand their work to that
// search, while rich-text targets share one dialog, which they point at their edit before they use
// it. The dialog only emits Find; its handler reads the options back from it and moves the edit's
// selection. DoneFindTargets takes all of this down again.
std::unique_ptr<TFindDialog> TheFindDialog;
std::unique_ptr<TFindDialogHandler> TheFindHandler;
// Lets RichEditFindDialog create the dialog only between InitFindTargets and DoneFindTargets, so a
// late call cannot bring it back after teardown.
bool FindTargetsSetUp = false;

std::unique_ptr<IFindTarget> MemoTarget(QWidget *AControl)
{
    if (auto *memo = qobject_cast<TSynMemoDX *>(AControl)) {
        return std::make_unique<TSynMemoFindTarget>(memo);
    }
    return nullptr;
}

std::unique_ptr<IFindTarget> RichEditTarget(QWidget *AControl)
{
    // The focus may sit on the edit's viewport.
    QWidget *control = AControl;
    // Looks one level up only. The registry has already turned away a null control, which this
    // line relies on when it asks for the parent.
    if (qobject_cast<QTextEdit *>(control) == nullptr && control->parentWidget() != nullptr) {
        control = control->parentWidget();
    }
    if (auto *edit = qobject_cast<QTextEdit *>(control)) {
        return std::make_unique<TcxRichEditFindTarget>(edit);
    }
    return nullptr;
}

} // namespace

TFindDialog::TFindDialog(QWidget *AOwner) : TViewForm(AOwner)
{
    QBoxLayout *rows = Dialogs::SetUpDialog(*this, QStringLiteral("FindDialog"), QStringLiteral("Find"));
    const auto guide = GetUxGuide();
    auto *panel = new TKorrinPanel(centralWidget());
    auto *columns = new QHBoxLayout(panel);
    columns->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                                guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    columns->setSpacing(guide->GetSpacingUnrelatedControlsHorz());
    auto *left = new QVBoxLayout();
    auto *findRow = new QHBoxLayout();
    auto *label = new TKorrinLabel(panel);
    label->SetCaption(QStringLiteral("Find what:"));
    label->SetLayout(TTextLayout::tlCenter);
    findRow->addWidget(label);
    FFindText = new TKorrinEdit(panel);
    FFindText->setObjectName(QStringLiteral("edFindText"));
    findRow->addWidget(FFindText, 1);
    left->addLayout(findRow);
    auto *options = new QHBoxLayout();
    auto *checks = new QVBoxLayout();
    FWholeWord = new TKorrinCheckBox(panel);
    FWholeWord->setObjectName(QStringLiteral("cbWholeWord"));
    FWholeWord->SetCaption(QStringLiteral("Match whole word only"));
    FMatchCase = new TKorrinCheckBox(panel);
    FMatchCase->setObjectName(QStringLiteral("cbMatchCase"));
    FMatchCase->SetCaption(QStringLiteral("Match case"));
    checks->addWidget(FWholeWord);
    checks->addWidget(FMatchCase);
    options->addLayout(checks);
    auto *direction = new TKorrinGroupBox(panel);
    direction->SetCaption(QStringLiteral("Direction"));
    auto *directions = new QHBoxLayout(direction);
    FUp = new TKorrinRadioButton(direction);
    FUp->setObjectName(QStringLiteral("rbUp"));
    FUp->SetCaption(QStringLiteral("Up"));
    FDown = new TKorrinRadioButton(direction);
    FDown->setObjectName(QStringLiteral("rbDown"));
    FDown->SetCaption(QStringLiteral("Down"));
    FDown->setChecked(true);
    directions->addWidget(FUp);
    directions->addWidget(FDown);
    options->addWidget(direction);
    left->addLayout(options);
    columns->addLayout(left, 1);
    auto *buttons = new QVBoxLayout();
    FFindNext = new TKorrinButton(panel);
    FFindNext->setObjectName(QStringLiteral("btnFindNext"));
    FFindNext->SetCaption(QStringLiteral("&Find Next"));
    FFindNext->SetDefault(true);
    auto *cancel = new TKorrinButton(panel);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->SetCaption(Localize(QStringLiteral("Cancel")));
    cancel->SetCancel(true);
    for (TKorrinButton *button : {FFindNext.data(), cancel}) {
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    columns->addLayout(buttons);
    rows->addWidget(panel);
    connect(FFindNext, &QPushButton::clicked, this, &TFindDialog::Find);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);
    connect(FFindText, &QLineEdit::textChanged, this,
            [this](const QString &AText) { FFindNext->setEnabled(!AText.isEmpty()); });
    // textChanged comes only on a change, so the state for the still empty field is set here.
    FFindNext->setEnabled(false);
    Dialogs::FitDialog(*this, QSize(0, 0));
}

TFindDialogHandler::TFindDialogHandler(TFindDialog *ADialog) : FDialog(ADialog)
{
    connect(ADialog, &TFindDialog::Find, this, [this] { Find(); });
}

bool TFindDialogHandler::Find()
{
    // Leaves without a message: the dialog or the edit may be gone, as both are held by QPointer,
    // or nothing has been typed.
    if (!FDialog || FDialog->Edit() == nullptr || FDialog->FindText().isEmpty()) {
        return false;
    }
    QTextEdit *edit = FDialog->Edit();
    QTextDocument::FindFlags flags;
    if (FDialog->MatchCase()) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    if (FDialog->WholeWord()) {
        flags |= QTextDocument::FindWholeWords;
    }
    const bool down = FDialog->Down();
    if (!down) {
        flags |= QTextDocument::FindBackward;
    }
    QTextCursor found;
    {
        // Lives only in this block, so it has ended before the message box below opens.
        const TWaitCursorScope wait;
        const QTextCursor current = edit->textCursor();
        QTextCursor from(edit->document());
        // Starts at the edge of the selection that lies in the search direction, so the last match
        // is not found again: with 10 to 14 selected, down starts at 14 and up at 10. The search
        // does not wrap round at the document's end.
        from.setPosition(down ? current.selectionEnd() : current.selectionStart());
        found = edit->document()->find(FDialog->FindText(), from, flags);
    }
    if (found.isNull()) {
        MessageDlg(QStringLiteral("Text not found"), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
        return false;
    }
    edit->setTextCursor(found);
    edit->setFocus();
    // Keep the match in sight: move the dialog off the caret.
    const QRect caret = edit->cursorRect(found);
    // cursorRect is in viewport coordinates while the dialog's frame is in screen coordinates; a
    // nominal box of 2 by 20 stands for the caret.
    const QRect caretOnScreen(edit->viewport()->mapToGlobal(caret.topLeft()), QSize(2, 20));
    if (FDialog->isVisible() && FDialog->frameGeometry().intersects(caretOnScreen)) {
        const QScreen *screen = FDialog->screen();
        const int screenHeight = screen != nullptr ? screen->geometry().height() : 768;
        // On a screen 1080 high, a caret at 300 puts the dialog below it at 340; a caret at 800
        // with a dialog 200 high puts it above at 580.
        const int top = caretOnScreen.top() < screenHeight / 2 ? caretOnScreen.top() + 40
                                                               : caretOnScreen.top() - FDialog->Height() - 20;
        FDialog->move(FDialog->x(), top);
    }
    return true;
}

bool TSynMemoFindTarget::CanFindNext()
{
    // The search text belongs to the process-wide search, so a search made in one memo enables
    // Find Next in the others too.
    return SynSearch() != nullptr && !SynSearch()->SearchOptions.gsSearchText.isEmpty();
}

bool TSynMemoFindTarget::CanReplace()
{
    return FMemo && !FMemo->isReadOnly();
}

void TSynMemoFindTarget::ShowFind()
{
    if (FMemo && SynSearch() != nullptr) {
        SynSearch()->ShowSearchReplaceDialog(FMemo, false);
    }
}

void TSynMemoFindTarget::FindNext()
{
    if (FMemo && SynSearch() != nullptr) {
        // The count of matches is ignored, and an ESearchPattern from a bad expression goes on to
        // the caller.
        SynSearch()->DoSearchReplaceText(FMemo, false, false);
    }
}

void TSynMemoFindTarget::FindPrev()
{
    if (FMemo && SynSearch() != nullptr) {
        SynSearch()->DoSearchReplaceText(FMemo, false, true);
    }
}

void TSynMemoFindTarget::ShowReplace()
{
    if (FMemo && SynSearch() != nullptr) {
        SynSearch()->ShowSearchReplaceDialog(FMemo, true);
    }
}

bool TcxRichEditFindTarget::CanFindNext()
{
    // Reads TheFindDialog directly, since a mere query must not create the dialog; false until it
    // has been made and holds a text.
    return TheFindDialog && !TheFindDialog->FindText().isEmpty();
}

void TcxRichEditFindTarget::ShowFind()
{
    // The call creates the dialog if need be, so TheFindDialog can be used below; outside the
    // set-up period it gives null and nothing happens.
    if (FEdit && RichEditFindDialog() != nullptr) {
        TheFindDialog->SetEdit(FEdit);
        TheFindDialog->show();
        TheFindDialog->raise();
        TheFindDialog->activateWindow();
    }
}

void TcxRichEditFindTarget::FindNext()
{
    if (FEdit && RichEditFindDialog() != nullptr) {
        TheFindDialog->SetEdit(FEdit);
        // The handler takes the direction from the dialog, so Down is checked first, and it stays
        // checked afterwards. The dialog need not be visible.
        TheFindDialog->FDown->setChecked(true);
        TheFindHandler->Find();
    }
}

void InitFindTargets()
{
    RegisterFindTargetFactory(&MemoTarget);
    RegisterFindTargetFactory(&RichEditTarget);
    SetSynSearch(new TSynSearch());
    FindTargetsSetUp = true;
}

void DoneFindTargets()
{
    TheFindHandler.reset();
    TheFindDialog.reset();
    // Takes ownership and frees the search when the function returns, after the shared pointer has
    // been set to null.
    std::unique_ptr<TSynSearch> search(SynSearch());
    SetSynSearch(nullptr);
    ClearFindTargetFactories();
    FindTargetsSetUp = false;
}

TFindDialog *RichEditFindDialog()
{
    // Made on first use: start-up runs before any window may exist.
    if (!TheFindDialog && FindTargetsSetUp) {
        TheFindDialog = std::make_unique<TFindDialog>();
        TheFindHandler = std::make_unique<TFindDialogHandler>(TheFindDialog.get());
    }
    return TheFindDialog.get();
}

TFindDialogHandler *RichEditFindHandler()
{
    // Called for its side effect: dialog and handler are made together, so afterwards either both
    // exist or both are null.
    RichEditFindDialog();
    return TheFindHandler.get();
}
