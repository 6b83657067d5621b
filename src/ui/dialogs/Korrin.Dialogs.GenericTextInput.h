// SPDX-License-Identifier: GPL-3.0-or-later
// Asking for one line of text: an edit box holding the current value, or,
// when a list of values is given, a drop-down list of them with the current
// value selected (none when it is not among them). Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>

// The form of one question; freed after use.
class TfrmGenericTextInput : public TViewForm {
    Q_OBJECT
public:
    TfrmGenericTextInput(QWidget *AOwner, const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                         const QString &AValue);

    // The text of the drop-down list when there is one, else of the edit box.
    QString Value() const;

    QPointer<TKorrinPanel> pnlTop;
    QPointer<TKorrinPanel> pnlBottom;
    QPointer<TKorrinLabel> lblPrompt;
    QPointer<TKorrinComboBox> cbValues;
    QPointer<TKorrinEdit> edValue;
    QPointer<TKorrinButton> btnOK;
    QPointer<TKorrinButton> btnCancel;

protected:
    void showEvent(QShowEvent *AEvent) override;
};

// The service over the form.
class TGenericTextInputDialog : public ITextInputDialog {
public:
    bool ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                       QString &AValue) override;
};

// Asks through the registered ITextInputDialog; true on OK with the text in
// AValue, which stays as it was otherwise.
bool ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues, QString &AValue);

namespace TextInputs {

// The bottom panel of OK and Cancel, right-aligned, shared by the text and password inputs.
TKorrinPanel *AddOkCancel(QWidget *AParent, QPointer<TKorrinButton> &AOk, QPointer<TKorrinButton> &ACancel);

} // namespace TextInputs
