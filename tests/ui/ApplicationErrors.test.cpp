// SPDX-License-Identifier: GPL-3.0-or-later
// A failed command, control event or window close reaches the application's
// handler, which writes it to the run log and shows it in the message dialog.
#include "ui/forms/ApplicationErrors.h"

#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"

#include "dataset/DataSet.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include "support/CaughtErrors.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace {

// Handlers of every event kind the commands fire; each fails.
class TFailingOwner : public QObject {
public:
    // Both handlers throw the same text, so every row of the table below can expect one and the
    // same message, whichever event kind carried it.
    void Notify(QObject *) { throw ECustomException(QStringLiteral("the command failed")); }
    void CloseQuery(QObject *, bool &) { throw ECustomException(QStringLiteral("the command failed")); }
};

// Answers every message dialog that comes up with Enter, noting its text first.
class TDialogAnswers {
public:
    // A modal dialog runs its own event loop inside the call that showed it, so the test cannot go
    // on to answer it. This timer fires within that loop, finds the dialog and closes it, after
    // which the blocked call returns. A tick with no message dialog up does nothing.
    TDialogAnswers()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            auto *form = qobject_cast<TMessageForm *>(QApplication::activeModalWidget());
            if (form == nullptr) {
                return;
            }
            Texts.append(form->findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption());
            Captions.append(form->windowTitle());
            // The text is noted before this runs, so Texts keeps the order in which the dialogs
            // came up. The exchange empties WhileOpen before calling it, so a later tick, even one
            // during the call, cannot run it twice.
            if (WhileOpen) {
                std::exchange(WhileOpen, nullptr)();
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(form, &enter);
        });
        FTimer.start();
    }

    QStringList Texts;
    QStringList Captions;
    // Optional action run once, while the first dialog is still open.
    std::function<void()> WhileOpen;

private:
    // The connection has no context object, but the timer is a member and dies with this object,
    // so the captured pointer is not used afterwards.
    QTimer FTimer;
};

} // namespace

TEST(ApplicationErrors, EveryFailedCommandReachesTheApplicationsHandler)
{
    TFailingOwner owner;
    const TKorrinNotifyEvent failing(&owner, &TFailingOwner::Notify);
    // Where is the text the log line must carry after "unhandled exception in ". It holds the
    // failing object's name where one is set, as in "action acSave" for the action named acSave.
    const struct {
        const char *Where;
        std::function<void()> Fail;
    } cases[] = {
        {"action acSave",
         [&] {
             TBarAction action;
             action.setObjectName(QStringLiteral("acSave"));
             action.SetOnExecute(failing);
             action.trigger();
         }},
        {"recent file list",
         [&] {
             QMenu menu;
             TBarListItem recent(&menu);
             recent.SetItems({QStringLiteral("/data/a.db")});
             recent.SetOnClick(failing);
             recent.Entries().first()->trigger();
         }},
        {"click of OK",
         [&] {
             TKorrinButton button;
             button.setObjectName(QStringLiteral("OK"));
             button.SetOnClick(failing);
             button.click();
         }},
        {"OnChange of Name",
         [&] {
             TKorrinEdit edit;
             edit.setObjectName(QStringLiteral("Name"));
             edit.SetOnChange(failing);
             edit.insert(QStringLiteral("x"));
         }},
        {"closing Options",
         [&] {
             TKorrinForm form;
             form.setObjectName(QStringLiteral("Options"));
             form.SetOnCloseQuery(TCloseQueryEvent(&owner, &TFailingOwner::CloseQuery));
             form.show();
             // The handler throws before it touches its bool argument, so the close has no answer
             // to go by and has to count as refused.
             form.close();
             EXPECT_TRUE(form.isVisible()) << "a failed close keeps the window open";
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Where);
        // A fresh catcher per case: the whole list is compared, so a failure reported twice, or
        // one left over from the case before, would show.
        TCaughtErrors caught;
        c.Fail();
        EXPECT_EQ(caught.Messages, QStringList{QStringLiteral("the command failed")});
        EXPECT_TRUE(caught.LogLines().contains(QStringLiteral("unhandled exception in ") +
                                               QString::fromLatin1(c.Where) + QStringLiteral(": the command failed")));
    }
}

TEST(ApplicationErrors, TheProgramsHandlerShowsEachFailureInTheMessageDialog)
{
    // Created before InstallHandler, so the program's handler replaces this one. It still supplies
    // the log lines, and it takes over again after RemoveHandler.
    TCaughtErrors caught;
    TLogging::SetRedactor(&SqlSecrets::RedactSecrets);
    ApplicationErrors::InstallHandler();
    TDialogAnswers answers;
    // A second failure while the first is on screen waits for it.
    answers.WhileOpen = [] {
        HandleApplicationException(QStringLiteral("a timer"),
                                   std::make_exception_ptr(std::runtime_error("the second failure")));
    };
    TFailingOwner owner;
    TKorrinButton button;
    button.setObjectName(QStringLiteral("Apply"));
    button.SetOnClick(TKorrinNotifyEvent(&owner, &TFailingOwner::Notify));
    // The click returns once both dialogs have been answered, so the texts can be compared at once
    // without waiting.
    button.click();
    EXPECT_EQ(answers.Texts, (QStringList{QStringLiteral("the command failed"), QStringLiteral("the second failure")}));
    EXPECT_EQ(answers.Captions.value(0), QStringLiteral("Error"));

    // From another thread: shown once the main thread gets to it; the log masks the key.
    std::thread worker([] {
        HandleApplicationException(QStringLiteral("a pool task"),
                                   std::make_exception_ptr(EDatabaseError(QStringLiteral("PRAGMA key = 'pw' failed"))));
    });
    // Even with the worker finished there are still two texts: its call did not show a dialog from
    // its own thread. processEvents then brings up the third, which the timer answers before that
    // call returns.
    worker.join();
    EXPECT_EQ(answers.Texts.size(), 2);
    QCoreApplication::processEvents();
    // The dialog shows the message as thrown; the redactor set above changes what is logged, where
    // 'pw' becomes '***'.
    EXPECT_EQ(answers.Texts.value(2), QStringLiteral("PRAGMA key = 'pw' failed"));
    const QStringList lines = caught.LogLines();
    EXPECT_TRUE(lines.filter(QStringLiteral("PRAGMA key = '***'")).size() == 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("'pw'")).isEmpty());
    EXPECT_TRUE(caught.Messages.isEmpty()) << "the program's handler took the place of the one before";

    ApplicationErrors::RemoveHandler();
    TLogging::SetRedactor(nullptr);
    // With the handler removed, the failure goes to the catcher again and the number of dialogs
    // stays at three.
    HandleApplicationException(QStringLiteral("after"), std::make_exception_ptr(std::runtime_error("restored")));
    EXPECT_EQ(caught.Messages, QStringList{QStringLiteral("restored")});
    EXPECT_EQ(answers.Texts.size(), 3);
}
