// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side of the option dialog: a prompt over a row of buttons, the
// answer the index of the button pressed (the cancel action when the window
// is closed or Escape pressed). Also where the program registers the Qt
// implementations of every dialog service. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QList>
#include <QPointer>

// One question; created by GetOption and freed after use.
class QScrollArea;

class TfrmOptionDialog : public TViewForm {
    Q_OBJECT
public:
    TfrmOptionDialog(QWidget *AOwner, const QString &ACaption, const QString &APrompt, const QStringList &AOptions,
                     int ADefaultAction, int ACancelAction);

    int Result() const { return FResult; }
    const QList<QPointer<TKorrinButton>> &Buttons() const { return FButtons; }
    TKorrinLabel *PromptLabel() const { return FPromptLabel; }
    // Shows the dialog modally: the pressed button's index, else the cancel action.
    int Execute();

    void ButtonClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    // Sizes the dialog to its text and its buttons (see the constructor).
    void FitToText();

    QPointer<TKorrinLabel> FPromptLabel;
    QPointer<QScrollArea> FPromptScroller;
    QPointer<QWidget> FButtonPanel;
    QList<QPointer<TKorrinButton>> FButtons;
    int FDefaultAction;
    int FCancelAction;
    int FResult;
};

// The service: a new dialog for every question.
class TOptionDialogVcl : public IOptionDialog {
public:
    int GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions, int ADefaultAction,
                  int ACancelAction) override;
};

class QBoxLayout;

namespace Dialogs {

// The window dialogs centre on: the main form, when there is one.
QWidget *DialogOwner();
// Names and captions a code-built dialog, gives it the main font and a
// central panel; answers the panel's column layout (no margins).
QBoxLayout *SetUpDialog(TViewForm &AForm, const QString &AName, const QString &ACaption);
// The client size, grown to what the content needs, which is also the minimum.
void FitDialog(TViewForm &AForm, const QSize &AClientSize);

} // namespace Dialogs
