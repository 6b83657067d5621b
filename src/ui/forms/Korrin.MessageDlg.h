// SPDX-License-Identifier: GPL-3.0-or-later
// The message box every question and notice goes through: built in code
// from the in-house button and label, laid out in dialog units of the dialog
// font, answering the modal result of the button pressed, and copying its
// whole text with Ctrl+C. Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QString>

#include <initializer_list>
#include <memory>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The buttons, in the order the dialog shows them.
enum class TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};

// A set of buttons.
class TMsgDlgButtons {
public:
    constexpr TMsgDlgButtons() = default;
    constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> AButtons)
    {
        for (TMsgDlgBtn button : AButtons) {
            FBits |= Bit(button);
        }
    }
    constexpr bool Contains(TMsgDlgBtn AButton) const { return (FBits & Bit(AButton)) != 0; }

private:
    static constexpr unsigned Bit(TMsgDlgBtn AButton) { return 1u << unsigned(AButton); }
    unsigned FBits = 0;
};

namespace MessageDialogs {

// The dialog's caption of a type ("Warning"...; the application's name for mtCustom).
QString Caption(TMsgDlgType AType);
// A button's component name, caption and modal result.
QString ButtonName(TMsgDlgBtn AButton);
QString ButtonCaption(TMsgDlgBtn AButton);
int ButtonResult(TMsgDlgBtn AButton);
// The room every dialog gives its text, as the message dialog does: at most
// half the screen wide, and no more than AForm's client area can take on the
// dialog's monitor (the work area less a window manager's frame and caption).
QSize TextRoom(const QWidget &AForm);

} // namespace MessageDialogs

// The message box. Created by CreateMessageDialog; owned by its caller.
class TMessageForm : public TViewForm {
    Q_OBJECT
public:
    explicit TMessageForm(QWidget *AOwner = nullptr);
    ~TMessageForm() override;

    // The text Ctrl+C copies: caption, message and buttons between divider lines.
    QString CopyText() const;

protected:
    void keyPressEvent(QKeyEvent *AEvent) override;
    void showEvent(QShowEvent *AEvent) override;
};

// Builds the dialog: OK, else Yes, else Retry is the default button; Cancel,
// else No, else OK answers Escape. A Help button is not offered.
std::unique_ptr<TMessageForm> CreateMessageDialog(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons);
// Shows the dialog modally at (AX, AY), or centred on the screen when both
// are negative; answers the modal result.
int MessageDlgPosHelp(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons, int AHelpCtx, int AX, int AY,
                      const QString &AHelpFileName);
// Shows the dialog centred on the screen; answers the modal result.
int MessageDlg(const QString &AMsg, TMsgDlgType ADlgType, TMsgDlgButtons AButtons, int AHelpCtx = 0);
