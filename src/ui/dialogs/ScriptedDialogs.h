// SPDX-License-Identifier: GPL-3.0-or-later
// Scripted answers to every dialog service, so that view models that ask
// the user are tested without a window: a test queues the answers in the
// order the questions will come, registers the object before any real
// dialog service (the registry answers with the first factory that fits),
// runs the code under test and reads back the questions asked. A question
// without an answer of its kind waiting raises EScriptedDialog. Main thread.
#pragma once

#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"

#include "system/Korrin.System.Exceptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class EScriptedDialog : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EScriptedDialog"; }
};

// Owned by the test; its services answer nil once it is gone.
class TScriptedDialogs : public IOptionDialog,
                         public ITextInputDialog,
                         public IPasswordInputDialog,
                         public IInputQueryDialog,
                         public ISelectFieldsDialog {
public:
    // The kinds of question.
    enum class TKind { dkOption, dkText, dkPassword, dkInputQuery, dkSelectFields, dkFile };

    // One question as it was asked.
    struct TQuestion {
        TKind Kind;
        QString Caption;
        QString Prompt;
        // The options, the list of values, or the field names.
        QStringList Items;
        // The value, the file name, or the selection it started with (joined by lines).
        QString Value;
        // Open dialogs: the filter, and whether it was a save dialog.
        QString Filter;
        bool IsSaveDialog = false;
    };

    TScriptedDialogs();
    ~TScriptedDialogs() override;
    TScriptedDialogs(const TScriptedDialogs &) = delete;
    TScriptedDialogs &operator=(const TScriptedDialogs &) = delete;

    // Registers the factories of all six services.
    void Register();

    void AnswerOption(int AIndex);
    void AnswerText(const QString &AValue);
    void AnswerPassword(const QString &APassword);
    void AnswerInputQuery(const QString &AValue);
    void AnswerSelectFields(const QStringList &ASelected);
    // A file chosen in the next file dialog (its name is the file list's first).
    void AnswerFile(const QString &AFileName);
    // The next question of that kind is cancelled.
    void Cancel(TKind AKind);

    const QList<TQuestion> &Questions() const { return FQuestions; }
    int PendingAnswers() const { return int(FAnswers.size()); }

    int GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions, int ADefaultAction,
                  int ACancelAction) override;
    bool ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                       QString &AValue) override;
    bool PasswordInput(const QString &ACaption, const QString &APrompt, const QString &AConfirmPrompt, bool AConfirm,
                       QString &APassword) override;
    bool InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue, const QString &ADefaultValue,
                    bool AAcceptSameValue, bool AShowGutter, bool AMultiline) override;
    bool SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames, QStringList &ASelected,
                      const QString &ACaption) override;

    // The file dialogs' way in: records the question and takes its answer.
    bool AskFile(const TQuestion &AQuestion, QString &AFileName);

private:
    struct TAnswer {
        TKind Kind;
        bool Accepted;
        int Index = 0;
        QString Text;
        QStringList List;
    };

    TAnswer Take(const TQuestion &AQuestion);

    QList<TQuestion> FQuestions;
    QList<TAnswer> FAnswers;
    std::shared_ptr<bool> FAlive;
};

namespace ScriptedDialogs {

// The name of a kind of question ("option", "text"...), for messages.
QString KindName(TScriptedDialogs::TKind AKind);

} // namespace ScriptedDialogs
