// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.Dialogs.PasswordInput.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

// Asks for a password in a modal form with one or two masked entries and returns the first entry
// when OK closed it. The constructor builds both rows in any case and merely hides the second when
// no confirmation is wanted, so the handlers can use both edits without testing for them. Each
// change of an entry leads to UpdateOkButton, which compares the two texts, and the toggle switch
// changes the echo mode of both together. The free PasswordInput reaches the form through the
// registered service.
TfrmPasswordInput::TfrmPasswordInput(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                     const QString &AConfirmPrompt, bool AConfirm)
    : TViewForm(AOwner), FConfirm(AConfirm)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmPasswordInput"), ACaption);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();

    // Both labels as wide as the wider text, so that both entries start at one position.
    const QFontMetrics metrics(font());
    // The added space keeps the text off the label's edge: texts of 80 and 120 pixels with a space
    // of 4 make both labels 124 wide.
    const int labelWidth = std::max(metrics.horizontalAdvance(APrompt + QLatin1Char(' ')),
                                    metrics.horizontalAdvance(AConfirmPrompt + QLatin1Char(' ')));
    // Builds one row and stores its label and edit through the reference parameters; rows appear
    // in the order of the calls.
    const auto entry = [&](const char *APanel, const char *ALabel, const char *AEdit, const QString &APromptText,
                           QPointer<TKorrinLabel> &ALabelField, QPointer<TKorrinEdit> &AEditField) {
        auto *row = new TKorrinPanel(panel);
        row->setObjectName(QString::fromLatin1(APanel));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                                      guide->GetSpacingDialogBoxMarginHorz(), 0);
        rowLayout->setSpacing(guide->GetSpacingTextLabelHorz());
        ALabelField = new TKorrinLabel(row);
        ALabelField->setObjectName(QString::fromLatin1(ALabel));
        ALabelField->SetCaption(APromptText);
        ALabelField->SetLayout(TTextLayout::tlCenter);
        ALabelField->setFixedWidth(labelWidth);
        rowLayout->addWidget(ALabelField);
        AEditField = new TKorrinEdit(row);
        AEditField->setObjectName(QString::fromLatin1(AEdit));
        AEditField->setEchoMode(QLineEdit::Password);
        AEditField->setFixedHeight(guide->GetTextBoxHeight());
        AEditField->SetOnChange(TKorrinNotifyEvent(this, &TfrmPasswordInput::ValueChange));
        rowLayout->addWidget(AEditField, 1);
        layout->addWidget(row);
        return row;
    };
    pnlValue = entry("pnlValue", "lblPrompt", "edValue", APrompt, lblPrompt, edValue);
    pnlConfirmValue = entry("pnlConfirmValue", "lblConfirmPrompt", "edConfirmValue", AConfirmPrompt, lblConfirmPrompt,
                            edConfirmValue);
    // Hidden, not left out: edConfirmValue stays valid for UpdateOkButton and ShowCharsChange.
    pnlConfirmValue->setVisible(AConfirm);

    pnlBottom = TextInputs::AddOkCancel(panel, btnOK, btnCancel);
    cbShowChars = new TKorrinToggleSwitch(pnlBottom);
    cbShowChars->setObjectName(QStringLiteral("cbShowChars"));
    // A fixed text: it is not translated.
    cbShowChars->SetCaption(QStringLiteral("Show characters"));
    // Index 0 is ahead of the stretch that AddOkCancel put in, so the switch sits at the left and
    // the buttons stay right. The cast relies on that panel having a QHBoxLayout.
    static_cast<QBoxLayout *>(pnlBottom->layout())->insertWidget(0, cbShowChars);
    // Connected before the switch is toggled below, or those changes would not reach the handler.
    cbShowChars->SetOnChange(TKorrinNotifyEvent(this, &TfrmPasswordInput::ShowCharsChange));
    // On and off once, so that the entries take the hidden state through the handler.
    cbShowChars->SetChecked(true);
    cbShowChars->SetChecked(false);
    layout->addWidget(pnlBottom);
    layout->addStretch(1);

    Dialogs::FitDialog(*this, QSize(60 * guide->GetHorzBaseUnits(), 8 * guide->GetVertBaseUnits()));
    // Two empty entries are equal, so OK starts enabled with confirmation as well.
    UpdateOkButton();
}

// The entries are connected to ValueChange before the buttons are made, hence the test of btnOK.
// With confirmation, "abc" and "abC" disable OK; without it the second entry is not looked at.
void TfrmPasswordInput::UpdateOkButton()
{
    if (btnOK) {
        btnOK->setEnabled(!FConfirm || edValue->Text() == edConfirmValue->Text());
    }
}

void TfrmPasswordInput::ValueChange(QObject *)
{
    UpdateOkButton();
}

void TfrmPasswordInput::ShowCharsChange(QObject *)
{
    const QLineEdit::EchoMode mode = cbShowChars->Checked() ? QLineEdit::Normal : QLineEdit::Password;
    edValue->setEchoMode(mode);
    edConfirmValue->setEchoMode(mode);
}

void TfrmPasswordInput::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    edValue->setFocus();
}

bool TPasswordInputDialog::PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt,
                                         bool AConfirm, QString &APassword)
{
    TfrmPasswordInput form(Dialogs::DialogOwner(), ACaption, APrompt, AConfirmPrompt, AConfirm);
    if (form.ShowModal() != mrOk) {
        return false;
    }
    // One entry is enough: with confirmation, OK is disabled while the two differ.
    APassword = form.edValue->Text();
    return true;
}

bool PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt, bool AConfirm,
                   QString &APassword)
{
    return GetService<IPasswordInputDialog>()->PasswordInput(ACaption, APrompt, AConfirmPrompt, AConfirm, APassword);
}
