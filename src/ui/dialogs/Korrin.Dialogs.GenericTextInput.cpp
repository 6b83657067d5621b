// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"

#include "ui/Korrin.Localization.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace TextInputs {

// Asks for one line of text in a modal form and hands the answer back only when OK closed it. The
// free ShowTextInput goes through the registered service, whose method builds the form on the
// stack, runs it and copies Value() out. The form holds either a drop-down list or an edit box, so
// just one of cbValues and edValue gets set, and the later code tells them apart by testing
// cbValues. AddOkCancel fills the two button fields of its caller and returns a panel that the
// caller still has to put into its own layout.
TKorrinPanel *AddOkCancel(QWidget *AParent, QPointer<TKorrinButton> &AOk, QPointer<TKorrinButton> &ACancel)
{
    const auto guide = GetUxGuide();
    auto *panel = new TKorrinPanel(AParent);
    panel->setObjectName(QStringLiteral("pnlBottom"));
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingUnrelatedControlsVert(),
                               guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert());
    layout->setSpacing(guide->GetSpacingBetweenButtonsHorz());
    // The stretch takes the spare width, which pushes the buttons added after it to the right
    // edge.
    layout->addStretch(1);
    const auto button = [&](const char *AName, const QString &ACaption, int AResult) {
        auto *made = new TKorrinButton(panel);
        made->setObjectName(QString::fromLatin1(AName));
        made->SetCaption(ACaption);
        made->SetModalResult(AResult);
        // The guide's width is a minimum: with 75 from the guide, a caption needing 90 gets 90 and
        // one needing 50 gets 75.
        made->setFixedSize(std::max(guide->GetCommandButtonWidth(), made->GetOptimalWidth()),
                           guide->GetCommandButtonHeight());
        layout->addWidget(made);
        return made;
    };
    AOk = button("btnOK", Localize(QStringLiteral("OK")), mrOk);
    AOk->SetDefault(true);
    ACancel = button("btnCancel", Localize(QStringLiteral("Cancel")), mrCancel);
    ACancel->SetCancel(true);
    return panel;
}

} // namespace TextInputs

TfrmGenericTextInput::TfrmGenericTextInput(QWidget *AOwner, const QString &ACaption, const QString &APrompt,
                                           const QStringList &AValues, const QString &AValue)
    : TViewForm(AOwner)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmGenericTextInput"), ACaption);
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();

    pnlTop = new TKorrinPanel(panel);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                            guide->GetSpacingDialogBoxMarginHorz(), 0);
    top->setSpacing(guide->GetSpacingTextLabelHorz());
    lblPrompt = new TKorrinLabel(pnlTop);
    lblPrompt->setObjectName(QStringLiteral("lblPrompt"));
    lblPrompt->SetCaption(APrompt);
    lblPrompt->SetLayout(TTextLayout::tlCenter);
    top->addWidget(lblPrompt);
    // Both branches leave their control here, so that height, stretch and focus are set once for
    // either kind.
    QWidget *value = nullptr;
    if (!AValues.isEmpty()) {
        cbValues = new TKorrinComboBox(pnlTop);
        cbValues->setObjectName(QStringLiteral("cbValues"));
        cbValues->SetStyle(TComboBoxStyle::csDropDownList);
        cbValues->SetItems(AValues);
        // The match is exact, letter case included: in {"a", "b"} the value "b" gives 1, while "B"
        // gives -1.
        cbValues->SetItemIndex(int(AValues.indexOf(AValue)));
        value = cbValues;
    } else {
        edValue = new TKorrinEdit(pnlTop);
        edValue->setObjectName(QStringLiteral("edValue"));
        edValue->SetText(AValue);
        value = edValue;
    }
    value->setFixedHeight(guide->GetTextBoxHeight());
    top->addWidget(value, 1);
    layout->addWidget(pnlTop);
    pnlBottom = TextInputs::AddOkCancel(panel, btnOK, btnCancel);
    layout->addWidget(pnlBottom);
    layout->addStretch(1);
    Dialogs::FitDialog(*this, QSize(50 * guide->GetHorzBaseUnits(), 8 * guide->GetVertBaseUnits()));
    value->setFocus();
}

// The fields are QPointers, which become null when their widget is destroyed; with neither control
// left the result is an empty string.
QString TfrmGenericTextInput::Value() const
{
    if (cbValues) {
        return cbValues->Text();
    }
    return edValue ? edValue->Text() : QString();
}

// The base class handles the event first, so the focus set here comes after whatever it does, on
// every showing.
void TfrmGenericTextInput::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    if (cbValues) {
        cbValues->setFocus();
    } else if (edValue) {
        edValue->setFocus();
    }
}

bool TGenericTextInputDialog::ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                                            QString &AValue)
{
    TfrmGenericTextInput form(Dialogs::DialogOwner(), ACaption, APrompt, AValues, AValue);
    if (form.ShowModal() != mrOk) {
        return false;
    }
    // Read while the form still exists; the early return above is what keeps AValue unchanged on
    // Cancel.
    AValue = form.Value();
    return true;
}

bool ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues, QString &AValue)
{
    return GetService<ITextInputDialog>()->ShowTextInput(ACaption, APrompt, AValues, AValue);
}
