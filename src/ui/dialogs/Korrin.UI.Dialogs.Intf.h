// SPDX-License-Identifier: GPL-3.0-or-later
// The questions a view model may ask the user without knowing any control:
// a choice among buttons, a line of text (typed or picked from a list), a
// password (with confirmation), a value edited in a one-row sheet, and a
// chosen, ordered subset of fields. Each is a service of the registry: the
// program registers the Qt dialogs (RegisterDialogServices), tests register
// scripted answers (TScriptedDialogs) first. Main thread.
#pragma once

#include "system/Korrin.System.Services.h"

#include <QString>
#include <QStringList>

// A row of buttons under a prompt; answers the index of the button pressed.
class IOptionDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{7C665EF0-A1F8-4AC1-A877-472D66251275}";
    // ACancelAction is the answer when the dialog is closed or Escape pressed.
    virtual int GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions,
                          int ADefaultAction, int ACancelAction) = 0;
};

// One line of text: an edit box, or a drop-down list when AValues holds items.
class ITextInputDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{3F2EAF82-45AC-4545-BC47-D0FBA6F50630}";
    // True when confirmed with OK; AValue is then the text. Cancelled, AValue stays.
    virtual bool ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                               QString &AValue) = 0;
};

// A password that is never shown unless the user asks, optionally typed twice.
class IPasswordInputDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{2865A294-DE38-44C2-A203-F23A5C830DD8}";
    // True when confirmed with OK; APassword is then the entry. Cancelled, APassword stays.
    virtual bool PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt,
                               bool AConfirm, QString &APassword) = 0;
};

// One text value in a sheet: the missing-parameter prompt, renames, "set
// cells to the same value".
class IInputQueryDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{1AD518CE-A2FC-42DE-933C-DCCA0DDCB756}";
    // The field starts with ADefaultValue; OK and Cancel judge changes against
    // AValue. True with the entered text in AValue on OK; AValue stays otherwise.
    virtual bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue,
                            const QString &ADefaultValue, bool AAcceptSameValue, bool AShowGutter, bool AMultiline) = 0;
};

// Picks and orders fields: ADisplayNames[i] is shown for AFieldNames[i] (the
// field name where ADisplayNames is shorter).
class ISelectFieldsDialog : public virtual IInterface {
public:
    static constexpr const char *IID = "{D4E731EB-C102-409C-92F1-671E0EB8E791}";
    // True on OK, with ASelected the chosen field names in the chosen order.
    virtual bool SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames, QStringList &ASelected,
                              const QString &ACaption) = 0;
};

// The registered option dialog; raises "Service factory not found for " and
// the identifier when none is registered.
inline std::shared_ptr<IOptionDialog> GetOptionDialog()
{
    return GetService<IOptionDialog>();
}

// Registers the Qt dialogs of every service above and of IOpenDialog (main).
void RegisterDialogServices();
