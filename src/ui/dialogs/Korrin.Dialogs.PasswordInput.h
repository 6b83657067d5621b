// SPDX-License-Identifier: GPL-3.0-or-later
// Asking for a password, optionally twice: the entries show one "*" per
// character unless the user switches "Show characters" on, and OK waits
// until both entries are the same (letter case counts). Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>

// The form of one question; freed after use.
class TfrmPasswordInput : public TViewForm {
    Q_OBJECT
public:
    TfrmPasswordInput(QWidget *AOwner, const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt,
                      bool AConfirm);

    bool Confirm() const { return FConfirm; }
    // OK is enabled without confirmation, or while both entries are equal.
    void UpdateOkButton();
    void ValueChange(QObject *Sender);
    void ShowCharsChange(QObject *Sender);

    QPointer<TKorrinPanel> pnlBottom;
    QPointer<TKorrinButton> btnOK;
    QPointer<TKorrinButton> btnCancel;
    QPointer<TKorrinPanel> pnlValue;
    QPointer<TKorrinLabel> lblPrompt;
    QPointer<TKorrinEdit> edValue;
    QPointer<TKorrinPanel> pnlConfirmValue;
    QPointer<TKorrinLabel> lblConfirmPrompt;
    QPointer<TKorrinEdit> edConfirmValue;
    QPointer<TKorrinToggleSwitch> cbShowChars;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    bool FConfirm;
};

// The service over the form.
class TPasswordInputDialog : public IPasswordInputDialog {
public:
    bool PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt, bool AConfirm,
                       QString &APassword) override;
};

// Asks through the registered IPasswordInputDialog; true on OK with the
// entry in APassword, which stays as it was otherwise.
bool PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt, bool AConfirm,
                   QString &APassword);
