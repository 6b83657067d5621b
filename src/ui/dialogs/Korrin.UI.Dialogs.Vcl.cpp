// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.Dialogs.PasswordInput.h"
#include "ui/dialogs/Korrin.Dialogs.h"
#include "ui/dialogs/Korrin.ObjectEditor.Vcl.SelectFields.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Vcl.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A factory that makes a new service object of one class for every request.
template <class TImpl, class TInterface> class TNewEachTimeFactory : public TServiceFactory {
public:
    explicit TNewEachTimeFactory(const char *AClassName) : FClassName(QString::fromLatin1(AClassName)) {}
    TInterfaceRef CreateService() const override { return std::make_shared<TImpl>(); }
    TServiceClass ClassType() const override { return TServiceClass::Of<TImpl, TInterface>(FClassName); }

private:
    QString FClassName;
};

// TImpl must be default-constructible, because the factory makes it without arguments, and it must
// implement TInterface, the interface it is registered under.
template <class TImpl, class TInterface> void RegisterNewEachTime(const char *AClassName)
{
    RegisterServiceFactory(std::make_unique<TNewEachTimeFactory<TImpl, TInterface>>(AClassName));
}

} // namespace

namespace Dialogs {

// Looks the guide up with TryGetService, so a program or test without one gets a null owner, and
// the dialog then has no parent window.
QWidget *DialogOwner()
{
    const auto guide = TryGetService<IUxGuide>();
    return guide ? guide->GetMainForm() : nullptr;
}

// The caller adds its controls to the returned layout and sizes the form afterwards. The panel is
// a child of the form and owns the layout, so the caller must delete neither.
QBoxLayout *SetUpDialog(TViewForm &AForm, const QString &AName, const QString &ACaption)
{
    AForm.setObjectName(AName);
    AForm.setFont(GetUxGuide()->GetMainFont());
    AForm.SetCaption(ACaption);
    AForm.SetPosition(TPosition::poOwnerFormCenter);
    auto *panel = new TKorrinPanel(&AForm);
    AForm.setCentralWidget(panel);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Call this once all controls are in the layout, since the minimum is measured here. The larger
// value wins in each direction separately: asking for 400 x 200 when the content needs 450 x 150
// gives 450 x 200.
void FitDialog(TViewForm &AForm, const QSize &AClientSize)
{
    QWidget *panel = AForm.centralWidget();
    // The form is usually not shown yet, so the layout is made to take in the new controls now;
    // otherwise the hint read next could be out of date.
    panel->layout()->activate();
    const QSize needed = panel->minimumSizeHint();
    AForm.SetMinimumClientSize(needed);
    AForm.resize(AClientSize.expandedTo(needed));
}

} // namespace Dialogs

// FResult starts as the cancel action, so Result() already has a valid answer before any button is
// pressed.
TfrmOptionDialog::TfrmOptionDialog(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                   const QStringList &AOptions, int ADefaultAction, int ACancelAction)
    : TViewForm(AOwner), FDefaultAction(ADefaultAction), FCancelAction(ACancelAction), FResult(ACancelAction)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmOptionDialog"), ACaption);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();

    // The prompt is at least five lines high; a longer one is as wide as the
    // message dialog's text may be and as high as it needs, and scrolls only
    // past the work area, so that no text is ever cut off.
    FPromptScroller = new QScrollArea(panel);
    FPromptScroller->setObjectName(QStringLiteral("sbPrompt"));
    FPromptScroller->setFrameShape(QFrame::NoFrame);
    FPromptScroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FPromptScroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // FitToText sets the label's geometry itself; a resizable scroll area would override that
    // size.
    FPromptScroller->setWidgetResizable(false);
    FPromptScroller->setBackgroundRole(QPalette::Window);
    FPromptScroller->viewport()->setBackgroundRole(QPalette::Window);
    FPromptScroller->viewport()->setAutoFillBackground(true);
    FPromptLabel = new TKorrinLabel(FPromptScroller);
    FPromptLabel->setObjectName(QStringLiteral("lblPrompt"));
    // In a scroller the label paints its own ground.
    FPromptLabel->setAttribute(Qt::WA_TranslucentBackground, false);
    FPromptLabel->setAttribute(Qt::WA_NoSystemBackground, false);
    FPromptLabel->setBackgroundRole(QPalette::Window);
    FPromptLabel->setAutoFillBackground(true);
    FPromptLabel->SetCaption(APrompt);
    FPromptLabel->SetAlignment(TAlignment::taCenter);
    FPromptLabel->SetLayout(TTextLayout::tlCenter);
    FPromptLabel->SetWordWrap(true);
    FPromptScroller->setWidget(FPromptLabel);
    layout->addWidget(FPromptScroller);

    auto *buttons = new TKorrinPanel(panel);
    FButtonPanel = buttons;
    buttons->setObjectName(QStringLiteral("pnlButtons"));
    auto *row = new QHBoxLayout(buttons);
    row->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingSmallestSpaceBetweenControlsVert(),
                            guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    row->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    row->addStretch(1);
    for (int i = 0; i < AOptions.size(); ++i) {
        auto *button = new TKorrinButton(buttons);
        button->setObjectName(QStringLiteral("btnOption%1").arg(i));
        button->SetCaption(AOptions[i]);
        // The index travels with the button, which lets one ButtonClick handler serve them all.
        button->setProperty("OptionIndex", i);
        button->SetAutoWidth(true);
        button->setFixedHeight(guide->GetCommandButtonHeight());
        button->SetCancel(i == ACancelAction);
        button->SetDefault(i == ADefaultAction);
        // The modal result only separates cancel from the rest; FResult tells which button it was.
        // With Yes, No, Cancel and ACancelAction 2, Yes and No both end with mrOk and leave 0 or 1
        // in FResult. An ACancelAction outside the list, such as -1, makes no button the cancel
        // button, and that number is still the answer when the window is closed.
        button->SetModalResult(i == ACancelAction ? mrCancel : mrOk);
        button->SetOnClick(TKorrinNotifyEvent(this, &TfrmOptionDialog::ButtonClick));
        row->addWidget(button);
        FButtons.append(button);
    }
    layout->addWidget(buttons);
    FitToText();
}

// Only records the index; closing the dialog is left to the button's modal result. A null sender
// leaves the earlier answer in place.
void TfrmOptionDialog::ButtonClick(QObject *Sender)
{
    if (Sender != nullptr) {
        FResult = Sender->property("OptionIndex").toInt();
    }
}

// The wider of the button row and the available room limits the text, and the height follows from
// wrapping it. With margins of 11, a label height of 13, buttons of 250 x 40 and room of 600 x
// 500, the text may be 578 wide and 460 high. A prompt measuring 300 x 26 becomes 48 high with its
// margins, is raised to the five-line minimum of 65, and the dialog ends up 322 x 105.
void TfrmOptionDialog::FitToText()
{
    const auto guide = GetUxGuide();
    FButtonPanel->layout()->activate();
    const QSize buttons = FButtonPanel->layout()->minimumSize();
    const int margin = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const QSize room = MessageDialogs::TextRoom(*this);
    const int lowest = 5 * guide->GetTextLabelHeight();
    const int widthLimit = std::max(1, std::max(buttons.width(), room.width()) - 2 * margin);
    // Never less than the five-line minimum, even when the buttons leave hardly any room, so the
    // clamp further down always has a valid range.
    const int heightLimit = std::max(lowest, room.height() - buttons.height());
    QSize text = FPromptLabel->TextSize(widthLimit) + QSize(0, 2 * marginVert);
    const bool scrolls = text.height() > heightLimit;
    if (scrolls) {
        // The scroll bar takes width from the text, so it is measured again in the narrower space.
        // Narrower text does not get shorter, so the decision to scroll still holds.
        text = FPromptLabel->TextSize(std::max(1, widthLimit - scrollBar)) + QSize(0, 2 * marginVert);
    }
    const int width = std::max(buttons.width(), text.width() + 2 * margin + (scrolls ? scrollBar : 0));
    const int shown = std::min(std::max(lowest, text.height()), heightLimit);
    FPromptScroller->setFixedHeight(shown);
    // The label is at least as high as the visible area, which lets its centred layout place a
    // short prompt in the middle. When scrolling it keeps its full height and leaves the bar's
    // width free.
    FPromptLabel->setGeometry(0, 0, width - (scrolls ? scrollBar : 0), std::max(shown, text.height()));
    FPromptLabel->setContentsMargins(margin, marginVert, margin, marginVert);
    setFixedSize(width, shown + buttons.height());
}

// Button widths are settled again on showing, and only then is the dialog fitted, because
// FitToText takes its least width from the button row.
void TfrmOptionDialog::showEvent(QShowEvent *AEvent)
{
    for (const QPointer<TKorrinButton> &button : std::as_const(FButtons)) {
        if (button) {
            button->AdjustWidth();
        }
    }
    FitToText();
    TViewForm::showEvent(AEvent);
    // A default action outside the list, such as -1, leaves the focus where the form puts it.
    if (FDefaultAction >= 0 && FDefaultAction < FButtons.size() && FButtons[FDefaultAction]) {
        FButtons[FDefaultAction]->setFocus();
    }
}

// The answer is reset first, so running the same dialog twice cannot return the button of the
// earlier run. Any modal result other than mrOk counts as cancel, whatever FResult holds.
int TfrmOptionDialog::Execute()
{
    FResult = FCancelAction;
    return ShowModal() == mrOk ? FResult : FCancelAction;
}

int TOptionDialogVcl::GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions,
                                int ADefaultAction, int ACancelAction)
{
    TfrmOptionDialog dialog(Dialogs::DialogOwner(), ACaption, APrompt, AOptions, ADefaultAction, ACancelAction);
    return dialog.Execute();
}

// Run this before the first GetService call for any of these interfaces. Each line pairs one
// implementation with the one interface it is found by, so a new dialog service needs its own line
// here.
void RegisterDialogServices()
{
    RegisterNewEachTime<TOpenDialogVcl, IOpenDialog>("TOpenDialogVcl");
    RegisterNewEachTime<TOptionDialogVcl, IOptionDialog>("TOptionDialogVcl");
    RegisterNewEachTime<TGenericTextInputDialog, ITextInputDialog>("TGenericTextInputDialog");
    RegisterNewEachTime<TPasswordInputDialog, IPasswordInputDialog>("TPasswordInputDialog");
    RegisterNewEachTime<TInputQueryDialog, IInputQueryDialog>("TInputQueryDialog");
    RegisterNewEachTime<TSelectFieldsDialog, ISelectFieldsDialog>("TSelectFieldsDialog");
}
