// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/startup/Tessaly.Application.h"

#include "ui/dialogs/ScriptedDialogs.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Korrin.System.Services.h"

#include "support/TempFolder.h"

#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// Lets an error escape from its event handler, as a faulty control would.
class TFaultyObject : public QObject {
public:
    explicit TFaultyObject(QString AMessage) : FMessage(std::move(AMessage)) {}

protected:
    bool event(QEvent *AEvent) override
    {
        // Only the user event throws; all others are handled as for a plain QObject.
        if (AEvent->type() == QEvent::User) {
            throw ECustomException(FMessage);
        }
        return QObject::event(AEvent);
    }

private:
    QString FMessage;
};

QString ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(CrashReport, ScrubsHomeUserAndHost)
{
    CrashReport::TIdentity identity;
    // The identity is made up, so the result does not depend on the machine. Both folders end in a
    // user name: replacing names before folders would leave "/home/<user>" in place of "<home>".
    identity.HomeFolders = {QStringLiteral("/home/ann"), QStringLiteral("/srv/homes/ann")};
    // The second name contains the first when case is ignored, so the longer has to win, or
    // "<user> Lee" would remain.
    identity.UserNames = {QStringLiteral("ann"), QStringLiteral("Ann Lee")};
    identity.HostName = QStringLiteral("box1");
    // Names match as whole words in any case. Letters, digits and the underscore continue a word,
    // so "ann_2" and "box10" stay, while a dot ends one and "box1.local" is changed.
    const struct {
        const char *Text;
        const char *Scrubbed;
    } cases[] = {
        {"/home/ann/db/x.db", "<home>/db/x.db"},
        {"/srv/homes/ann/x.db and /home/ann", "<home>/x.db and <home>"},
        {"user ann, ANN and Ann Lee", "user <user>, <user> and <user>"},
        {"annex, joanna and ann_2 stay", "annex, joanna and ann_2 stay"},
        {"on box1.local, not box10", "on <host>.local, not box10"},
        {"/home/anne/x.db", "/home/anne/x.db"}, // another folder, another word
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CrashReport::Scrub(QString::fromUtf8(c.Text), identity), QString::fromUtf8(c.Scrubbed));
    }
}

TEST(TTessalyApplication, ReportsAnErrorEscapingAnEventHandler)
{
    TempFolder diagnostics;
    TDiagnosticsSetup setup;
    setup.GetEnv = [folder = diagnostics.Path()](const char *AName) {
        return qstrcmp(AName, "KORRIN_DIAG_DIR") == 0 ? folder : QString();
    };
    setup.ArmCrashGuard = false;
    setup.ArmHeapProbe = false;
    // Diagnostics start before the file logger and are ended after it below.
    InitDiagnostics(setup);
    InitFileLogger();
    TScriptedDialogs dialogs;
    dialogs.Register();
    dialogs.AnswerOption(0);

    // Here the real identity is needed, because the report is scrubbed of the names of the machine
    // it is written on.
    const CrashReport::TIdentity identity = CrashReport::TIdentity::Current();
    ASSERT_FALSE(identity.HomeFolders.isEmpty());
    const QString home = identity.HomeFolders.first();
    // User and host may be unknown, for example in a container. They go into the message only when
    // present, and the checks on the report below follow the same conditions.
    const QString user = identity.UserNames.value(0);
    const QString host = identity.HostName;
    QString message = QStringLiteral("cannot open ") + home + QStringLiteral("/secret.db");
    if (!user.isEmpty()) {
        message += QStringLiteral(" for ") + user;
    }
    if (!host.isEmpty()) {
        message += QStringLiteral(" on ") + host;
    }
    TFaultyObject faulty(message);
    faulty.setObjectName(QStringLiteral("faultyControl"));
    QEvent event(QEvent::User);
    // The throw ends within this call, which returns false as for an event nobody handled.
    EXPECT_FALSE(QCoreApplication::sendEvent(&faulty, &event));

    // The dialog comes at the next turn of the event loop, not inside the handler.
    EXPECT_TRUE(dialogs.Questions().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&dialogs] { return !dialogs.Questions().isEmpty(); }, 10000));
    // Both names are fetched while diagnostics and logger are running; the files are read after
    // both have been shut down.
    const QString reportFile = DebugSwitches::GetCrashReportFileName();
    const QString logFile = GetLogFileName();
    const TScriptedDialogs::TQuestion question = dialogs.Questions().first();
    // The user sees the message in full, with the real home folder; only the report has it
    // replaced.
    EXPECT_TRUE(question.Prompt.startsWith(message)) << question.Prompt.toStdString();
    EXPECT_TRUE(question.Prompt.contains(reportFile)) << question.Prompt.toStdString();
    DoneFileLogger();
    DoneDiagnostics();
    ClearServiceFactories();

    EXPECT_EQ(QFileInfo(reportFile).absolutePath(), QFileInfo(logFile).absolutePath());
    EXPECT_TRUE(reportFile.endsWith(QStringLiteral(".bugreport.txt")));
    const QString report = ReadAll(reportFile);
    EXPECT_TRUE(report.contains(QStringLiteral("exception class    : ECustomException"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("cannot open <home>/secret.db"))) << report.toStdString();
    // The class reads as QObject because TFaultyObject has no Q_OBJECT macro and so no class name
    // of its own at run time. The object name is what identifies it.
    EXPECT_TRUE(report.contains(QStringLiteral("QObject \"faultyControl\""))) << report.toStdString();
    // Covers the whole report, not just the message: no other part may mention the home folder
    // either.
    EXPECT_FALSE(report.contains(home)) << report.toStdString();
    if (!user.isEmpty()) {
        EXPECT_TRUE(report.contains(QStringLiteral("for <user>"))) << report.toStdString();
    }
    if (!host.isEmpty()) {
        EXPECT_TRUE(report.contains(QStringLiteral("on <host>"))) << report.toStdString();
    }
    // Unlike the report, the log keeps the message unscrubbed, and it names the report without its
    // folder.
    const QString log = ReadAll(logFile);
    EXPECT_TRUE(log.contains(QStringLiteral("unhandled exception: ECustomException \"") + message +
                             QStringLiteral("\" -- see ") + QFileInfo(reportFile).fileName()))
        << log.toStdString();
}

TEST(TTessalyApplication, EndsEveryLoopOnATerminationSignal)
{
    auto *app = qobject_cast<TTessalyApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    int seen = 0;
    // The handler refers to a local variable, so RestoreSignals has to run before the test
    // returns.
    app->QuitOnSignals([&seen](int ASignal) { seen = ASignal; });
    // A modal dialog's loop, open while the main loop is not running yet (as
    // during start-up): the signal must end it all the same.
    QEventLoop modal;
    QTimer::singleShot(0, &modal, [] { ::raise(SIGTERM); });
    // Exit code 2 marks a signal that did not end the loop within 30 seconds; a loop ended by the
    // signal returns 0.
    QTimer::singleShot(30000, &modal, [&modal] { modal.exit(2); });
    const int code = modal.exec();
    // Read before RestoreSignals, after which the mark is expected to be cleared.
    const bool requested = app->QuitRequested();
    app->RestoreSignals();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seen, SIGTERM);
    EXPECT_TRUE(requested);
    EXPECT_FALSE(app->QuitRequested());
    // The ended loops leave Qt's quit mark set until the main loop runs once.
    QTimer::singleShot(0, app, [] { QCoreApplication::quit(); });
    // The quit is already waiting, so this returns at once and later tests in the process can run
    // their loops again.
    QCoreApplication::exec();
}
