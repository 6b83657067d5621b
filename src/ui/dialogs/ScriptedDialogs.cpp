// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/ScriptedDialogs.h"

#include "system/Korrin.System.Exceptions.h"

namespace {

using TKind = TScriptedDialogs::TKind;

// A file dialog whose Execute takes the script's next answer.
class TScriptedOpenDialog : public IOpenDialog {
public:
    // AScript is not owned and has to outlive the calls to Execute(); the factory checks that it
    // is alive only when it makes the dialog.
    explicit TScriptedOpenDialog(TScriptedDialogs *AScript) : FScript(AScript) {}

    QString GetDefaultExt() override { return Touch(FDefaultExt); }
    QString GetFileName() override { return Touch(FFileName); }
    QString GetFilter() override { return Touch(FFilter); }
    QString GetInitialDir() override { return Touch(FInitialDir); }
    TOpenOptions GetOptions() override
    {
        FTouched = true;
        return FOptions;
    }
    QString GetTitle() override { return Touch(FTitle); }
    void SetDefaultExt(const QString &AValue) override { Touch(FDefaultExt) = AValue; }
    void SetFileName(const QString &AValue) override { Touch(FFileName) = AValue; }
    void SetFilter(const QString &AValue) override { Touch(FFilter) = AValue; }
    void SetInitialDir(const QString &AValue) override { Touch(FInitialDir) = AValue; }
    void SetOptions(TOpenOptions AValue) override
    {
        FTouched = true;
        FOptions = AValue;
    }
    void SetTitle(const QString &AValue) override { Touch(FTitle) = AValue; }
    bool GetIsSaveDialog() override { return FIsSaveDialog; }
    void SetIsSaveDialog(bool AValue) override
    {
        // Same check and message as the Qt dialog, so code that sets IsSaveDialog too late fails
        // in a test as well.
        Assertions::Assert(!FTouched, QStringLiteral("IsSaveDialog is set before any other property"));
        FIsSaveDialog = AValue;
    }
    TOpenOptionsEx GetOptionsEx() override
    {
        FTouched = true;
        return FOptionsEx;
    }
    void SetOptionsEx(TOpenOptionsEx AValue) override
    {
        FTouched = true;
        FOptionsEx = AValue;
    }
    QStringList GetFiles() override
    {
        FTouched = true;
        // Derived from the file name, so the list has at most one entry and also shows a name that
        // was merely set beforehand.
        return FFileName.isEmpty() ? QStringList() : QStringList{FFileName};
    }
    bool Execute() override
    {
        FTouched = true;
        // The question copies FFileName before AskFile() writes the chosen name into it, so the
        // record keeps the name the dialog started with.
        TScriptedDialogs::TQuestion question{TKind::dkFile, FTitle, QString(), {}, FFileName, FFilter, FIsSaveDialog};
        return FScript->AskFile(question, FFileName);
    }

private:
    // Returns the field by reference so that one helper serves both sides: getters copy the
    // result, setters assign to it. Reading counts as touching too, as it does in the Qt dialog.
    // The option accessors, GetFiles() and Execute() set the flag themselves.
    QString &Touch(QString &AField)
    {
        FTouched = true;
        return AField;
    }

    TScriptedDialogs *FScript;
    bool FTouched = false;
    bool FIsSaveDialog = false;
    QString FDefaultExt;
    QString FFileName;
    QString FFilter;
    QString FInitialDir;
    QString FTitle;
    TOpenOptions FOptions = OpenDialogs::DefaultOptions;
    TOpenOptionsEx FOptionsEx;
};

// Serves the five dialogs that the script implements itself: each request leads to the same script
// object, whereas the file dialog factory below makes a new object every time.
class TScriptFactory : public TServiceFactory {
public:
    TScriptFactory(TScriptedDialogs *AScript, std::weak_ptr<bool> AAlive) : FScript(AScript), FAlive(std::move(AAlive))
    {
    }
    TInterfaceRef CreateService() const override
    {
        // The factory can stay registered longer than the script lives, so FScript is used only
        // while FAlive has not expired.
        return FAlive.expired() ? nullptr : NonOwningServiceRef<IOptionDialog>(FScript);
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TScriptedDialogs, IOptionDialog, ITextInputDialog, IPasswordInputDialog,
                                 IInputQueryDialog, ISelectFieldsDialog>(QStringLiteral("TScriptedDialogs"));
    }

private:
    TScriptedDialogs *FScript;
    std::weak_ptr<bool> FAlive;
};

class TScriptedOpenDialogFactory : public TServiceFactory {
public:
    TScriptedOpenDialogFactory(TScriptedDialogs *AScript, std::weak_ptr<bool> AAlive)
        : FScript(AScript), FAlive(std::move(AAlive))
    {
    }
    TInterfaceRef CreateService() const override
    {
        // Each dialog has its own properties, but all of them draw on the one answer queue of the
        // script.
        return FAlive.expired() ? nullptr : std::make_shared<TScriptedOpenDialog>(FScript);
    }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TScriptedOpenDialog, IOpenDialog>(QStringLiteral("TScriptedOpenDialog"));
    }

private:
    TScriptedDialogs *FScript;
    std::weak_ptr<bool> FAlive;
};

} // namespace

namespace ScriptedDialogs {

// Take() builds its error messages from these names; a value outside the enum gives an empty
// string.
QString KindName(TScriptedDialogs::TKind AKind)
{
    switch (AKind) {
    case TKind::dkOption:
        return QStringLiteral("option");
    case TKind::dkText:
        return QStringLiteral("text");
    case TKind::dkPassword:
        return QStringLiteral("password");
    case TKind::dkInputQuery:
        return QStringLiteral("input query");
    case TKind::dkSelectFields:
        return QStringLiteral("field selection");
    case TKind::dkFile:
        return QStringLiteral("file");
    }
    return QString();
}

} // namespace ScriptedDialogs

// The bool's value is never read. What counts is that the script holds the only shared reference,
// so destroying the script expires the weak references in the factories.
TScriptedDialogs::TScriptedDialogs() : FAlive(std::make_shared<bool>(true)) {}

TScriptedDialogs::~TScriptedDialogs() = default;

void TScriptedDialogs::Register()
{
    // FAlive turns into a weak_ptr here, so a registered factory does not keep the token alive.
    RegisterServiceFactory(std::make_unique<TScriptFactory>(this, FAlive));
    RegisterServiceFactory(std::make_unique<TScriptedOpenDialogFactory>(this, FAlive));
}

// Answers of all kinds share one queue and are used up in the order they were added. The index is
// not compared with the options offered, so a wrong one reaches the caller as it is.
void TScriptedDialogs::AnswerOption(int AIndex)
{
    FAnswers.append({TKind::dkOption, true, AIndex, {}, {}});
}

void TScriptedDialogs::AnswerText(const QString &AValue)
{
    FAnswers.append({TKind::dkText, true, 0, AValue, {}});
}

void TScriptedDialogs::AnswerPassword(const QString &APassword)
{
    FAnswers.append({TKind::dkPassword, true, 0, APassword, {}});
}

void TScriptedDialogs::AnswerInputQuery(const QString &AValue)
{
    FAnswers.append({TKind::dkInputQuery, true, 0, AValue, {}});
}

void TScriptedDialogs::AnswerSelectFields(const QStringList &ASelected)
{
    FAnswers.append({TKind::dkSelectFields, true, 0, {}, ASelected});
}

void TScriptedDialogs::AnswerFile(const QString &AFileName)
{
    FAnswers.append({TKind::dkFile, true, 0, AFileName, {}});
}

// A cancellation takes a place in the queue like an answer, and its kind has to match too: after
// AnswerText("a") and Cancel(TKind::dkFile), the text question must come first and the file
// question second.
void TScriptedDialogs::Cancel(TKind AKind)
{
    FAnswers.append({AKind, false, 0, {}, {}});
}

// Every question passes through here. It is recorded before the checks, so one that raises can
// still be read from Questions().
TScriptedDialogs::TAnswer TScriptedDialogs::Take(const TQuestion &AQuestion)
{
    FQuestions.append(AQuestion);
    const QString asked = ScriptedDialogs::KindName(AQuestion.Kind) + QStringLiteral(" dialog \"") + AQuestion.Caption +
                          QStringLiteral("\"");
    if (FAnswers.isEmpty()) {
        throw EScriptedDialog(QStringLiteral("No answer for the ") + asked);
    }
    // Only the front of the queue is compared; a fitting answer further back is not searched for.
    // With a text and then an option answer queued, an option question raises, and both answers
    // stay pending.
    if (FAnswers.first().Kind != AQuestion.Kind) {
        throw EScriptedDialog(QStringLiteral("The ") + asked + QStringLiteral(" came where a ") +
                              ScriptedDialogs::KindName(FAnswers.first().Kind) +
                              QStringLiteral(" dialog was expected"));
    }
    return FAnswers.takeFirst();
}

// The default action is ignored: the result is either the scripted index or, when cancelled, the
// caller's own ACancelAction.
int TScriptedDialogs::GetOption(const QString &ACaption, const QString &APrompt, const QStringList &AOptions, int,
                                int ACancelAction)
{
    const TAnswer answer = Take({TKind::dkOption, ACaption, APrompt, AOptions, {}, {}, false});
    return answer.Accepted ? answer.Index : ACancelAction;
}

bool TScriptedDialogs::ShowTextInput(const QString &ACaption, const QString &APrompt, const QStringList &AValues,
                                     QString &AValue)
{
    // AValue goes into the record as the starting value and is overwritten only if the answer
    // accepts, so a cancelled input leaves the caller's text alone.
    const TAnswer answer = Take({TKind::dkText, ACaption, APrompt, AValues, AValue, {}, false});
    if (answer.Accepted) {
        AValue = answer.Text;
    }
    return answer.Accepted;
}

bool TScriptedDialogs::PasswordInput(const QString &ACaption, const QString &APrompt, const QString &, bool,
                                     QString &APassword)
{
    // The password a caller passes in is not recorded.
    const TAnswer answer = Take({TKind::dkPassword, ACaption, APrompt, {}, {}, {}, false});
    // One scripted password stands for the whole dialog, even when the caller asks for a
    // confirmation.
    if (answer.Accepted) {
        APassword = answer.Text;
    }
    return answer.Accepted;
}

// The starting value recorded is ADefaultValue, not what AValue holds. The flags have no effect,
// so an answer equal to the default is accepted whatever AAcceptSameValue says.
bool TScriptedDialogs::InputQuery(const QString &ACaption, const QString &APrompt, QString &AValue,
                                  const QString &ADefaultValue, bool, bool, bool)
{
    const TAnswer answer = Take({TKind::dkInputQuery, ACaption, APrompt, {}, ADefaultValue, {}, false});
    if (answer.Accepted) {
        AValue = answer.Text;
    }
    return answer.Accepted;
}

bool TScriptedDialogs::SelectFields(const QStringList &AFieldNames, const QStringList &, QStringList &ASelected,
                                    const QString &ACaption)
{
    const TAnswer answer =
        Take({TKind::dkSelectFields, ACaption, {}, AFieldNames, ASelected.join(QLatin1Char('\n')), {}, false});
    if (answer.Accepted) {
        ASelected = answer.List;
    }
    return answer.Accepted;
}

// The caller fills in the question's kind, and Take() matches it against the queue like the
// others.
bool TScriptedDialogs::AskFile(const TQuestion &AQuestion, QString &AFileName)
{
    const TAnswer answer = Take(AQuestion);
    if (answer.Accepted) {
        AFileName = answer.Text;
    }
    return answer.Accepted;
}
