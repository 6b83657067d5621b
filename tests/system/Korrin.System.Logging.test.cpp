// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Logging.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.LogFile.h"
#include "system/Tessaly.Folders.h"
#include "system/ThreadIdentity.h"

#include "MemoryLogger.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Checks how messages travel from TLogging to the registered loggers, and how TFileLogger puts
// them into the run log. On the way a message can be tagged with its thread, redacted, filtered by
// class or dropped while logging is inactive; the memory logger keeps what arrives for comparison.
// The registered loggers, the redactor, the filter and the active flags are shared through static
// calls, so a test must undo what it sets. The file test also needs the folders and the
// diagnostics set up before the file logger, and taken down in reverse.
class TThrowingLogger : public TMemoryLogger {
public:
    void Log(const QString &, const QString &) override { throw std::runtime_error("sink down"); }
};

// Gives each test active logging and a fresh sink. TearDown resets the redactor and the filter
// even for tests that never set them, so that nothing leaks into the next test.
class Logging : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLogging::SetActive(true, true);
        TLogging::RegisterLogger(FSink);
    }
    void TearDown() override
    {
        // FailingSinkDoesNotStopTheOthers has already taken this sink out by now, so unregistering
        // must put up with a sink that is not registered.
        TLogging::UnregisterLogger(FSink);
        TLogging::SetRedactor(nullptr);
        TLogging::SetClassFilter(QString());
        TLogging::SetActive(false, false);
    }
    std::shared_ptr<TMemoryLogger> FSink = std::make_shared<TMemoryLogger>();
};

} // namespace

TEST(LoggingFlatten, MakesOneLineOfAText)
{
    struct Case {
        const char *text;
        const char *flat;
    };
    // A run of line breaks with the blanks around it becomes one separator: in the second case the
    // empty line and the tab between a and b shrink to " | ", and the final break vanishes.
    // Elsewhere a tab becomes one space, while a double space inside a line stays.
    const Case cases[] = {
        {"SELECT *\n  FROM t", "SELECT * | FROM t"},
        {"a\r\n\r\n\tb\r\n", "a | b"},
        {"  lead\ttab  end", "lead tab  end"},
        {"\n\nfirst", "first"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TLogging::Flatten(QString::fromLatin1(c.text)), QString::fromLatin1(c.flat));
    }
}

TEST_F(Logging, TagsMessagesOfOtherThreads)
{
    TLogging::Log(QStringLiteral("main"));
    int workerId = 0;
    std::thread worker([&workerId] {
        // The id has to be read on the worker itself, since the expected tag is built from it.
        workerId = ThreadIdentity::CurrentThreadId();
        TLogging::Log(QStringLiteral("worker"), QStringLiteral("p"));
    });
    // Joining first makes workerId readable here and ensures that the worker's message has been
    // delivered.
    worker.join();
    EXPECT_EQ(FSink->Taken(),
              QStringList({QStringLiteral("main"), QStringLiteral("[thread %1] worker|p").arg(workerId)}));
}

TEST_F(Logging, FailingSinkDoesNotStopTheOthers)
{
    auto failing = std::make_shared<TThrowingLogger>();
    auto after = std::make_shared<TMemoryLogger>();
    // The usual sink is taken out so that the throwing one is registered ahead of the one being
    // checked. The exception must reach neither the caller nor the delivery to the next sink.
    TLogging::UnregisterLogger(FSink);
    TLogging::RegisterLogger(failing);
    TLogging::RegisterLogger(after);
    TLogging::Log(QStringLiteral("still here"));
    TLogging::UnregisterLogger(failing);
    TLogging::UnregisterLogger(after);
    EXPECT_EQ(after->Taken(), QStringList(QStringLiteral("still here")));
}

TEST_F(Logging, LogItemsLogEnterAndExitWithOneSequence)
{
    std::shared_ptr<ILogItem> item = TLogging::BeginProc(QStringLiteral("Open"), QStringLiteral("x.db"));
    ASSERT_TRUE(item);
    const QString enter = FSink->Taken().value(0);
    // Captures the ten-digit sequence number, which the exit line must repeat so that the two
    // lines can be paired in a log.
    QRegularExpression form(QStringLiteral("^Open enter (\\d{10})\\|x.db$"));
    QRegularExpressionMatch match = form.match(enter);
    ASSERT_TRUE(match.hasMatch()) << enter.toStdString();
    // Dropping the last reference writes the exit line, so the lifetime of the item marks the
    // extent of the procedure. "exit" is followed by two spaces, which keeps the numbers aligned
    // with "enter".
    item.reset();
    EXPECT_EQ(FSink->Taken().value(1), QStringLiteral("Open exit  ") + match.captured(1) + QStringLiteral("|x.db"));
    EXPECT_EQ(TLogging::SequenceText(0), QStringLiteral("0000000000"));
    // Ten digits is a minimum width: a number of eleven digits is written in full, not cut.
    EXPECT_EQ(TLogging::SequenceText(12345678901ULL), QStringLiteral("12345678901"));
}

TEST_F(Logging, InactiveLoggingDoesNothing)
{
    TLogging::SetActive(true, false);
    TLogging::Log(QStringLiteral("dropped"));
    // Callers get a null item while logging is inactive and must be able to hold it.
    EXPECT_EQ(TLogging::BeginProc(QStringLiteral("Open")), nullptr);
    EXPECT_TRUE(FSink->Taken().isEmpty());
}

TEST_F(Logging, RedactorSeesMessageAndParameters)
{
    // The pattern masks only a quoted text that follows KEY, so 'b.db' stays readable. Both halves
    // of the line must come out masked, before and after the bar.
    TLogging::SetRedactor([](const QString &AText) {
        QString text = AText;
        return text.replace(QRegularExpression(QStringLiteral("KEY '[^']*'")), QStringLiteral("KEY '***'"));
    });
    TLogging::Log(QStringLiteral("ATTACH 'b.db' AS b KEY 'secret'"), QStringLiteral("PRAGMA KEY 'secret'"));
    EXPECT_EQ(FSink->Taken(), QStringList(QStringLiteral("ATTACH 'b.db' AS b KEY '***'|PRAGMA KEY '***'")));
}

TEST_F(Logging, ObjectMessagesCarryAddressAndClassAndObeyTheFilter)
{
    QObject object;
    TLogging::Log(&object, QStringLiteral("hello"));
    // The object is a plain QObject, so a filter for QTimer drops its second message. The first
    // one carries the address in decimal, then the class name.
    TLogging::SetClassFilter(QStringLiteral("QTimer"));
    TLogging::Log(&object, QStringLiteral("filtered"));
    EXPECT_EQ(FSink->Taken(),
              QStringList(QString::number(reinterpret_cast<quintptr>(&object)) + QStringLiteral(" QObject hello")));
}

TEST_F(Logging, UnhandledExceptionsNameWhereAndWhat)
{
    // LogUnhandled takes no exception argument; it finds the one being handled. A standard
    // exception adds its text, the thrown int adds none, and the last call, outside a handler,
    // must still log its line.
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        TLogging::LogUnhandled(QStringLiteral("a pool task"));
    }
    try {
        throw 42;
    } catch (...) {
        TLogging::LogUnhandled(QStringLiteral("a timer"));
    }
    TLogging::LogUnhandled(QStringLiteral("nothing"));
    EXPECT_EQ(FSink->Taken(), QStringList({QStringLiteral("unhandled exception in a pool task: disk full"),
                                           QStringLiteral("unhandled exception in a timer"),
                                           QStringLiteral("unhandled exception in nothing")}));
}

TEST(FileLogger, WritesStampedFlatLinesToTheRunLog)
{
    TempFolder temp;
    TFolderEnvironment env;
    env.XdgDataHome = temp.FilePath(QStringLiteral("data"));
    InitTessalyFolders(env);
    TDiagnosticsSetup setup;
    // Answers from the test instead of the process environment, so the log lands below the
    // temporary folder.
    setup.GetEnv = [&temp](const char *AName) {
        return qstrcmp(AName, "KORRIN_DIAG_DIR") == 0 ? temp.FilePath(QStringLiteral("diag")) : QString();
    };
    setup.ArmCrashGuard = false;
    InitDiagnostics(setup);
    InitFileLogger();
    ASSERT_TRUE(FileLogger());
    EXPECT_EQ(FileLogger()->FileName(), GetLogFileName());
    TLogging::Log(QStringLiteral("SELECT 1\n  FROM t\n"), QString());
    // Joined in the same statement, so the worker's line is written before the cached one.
    std::thread([] { TLogging::Log(QStringLiteral("from a worker"), QStringLiteral("a\tb")); }).join();
    FileLogger()->SetCached(true);
    TLogging::Log(QStringLiteral("cached"));
    // Caching is switched off again before the logger closes; the cached line must still appear in
    // its place.
    FileLogger()->SetCached(false);
    DoneFileLogger();
    EXPECT_FALSE(FileLogger());

    QFile file(GetLogFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each line ends with CR LF, so splitting five lines gives six parts, the last one empty. The
    // loop below stops before that part.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
    const QString stamp = QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  ");
    const QStringList expected = {QStringLiteral("Program started"),
                                  QStringLiteral("SELECT 1 | FROM t"),
                                  QStringLiteral("\\[thread \\d+\\] from a worker a b"),
                                  QStringLiteral("cached"),
                                  QStringLiteral("Program stopped"),
                                  QString()};
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(QRegularExpression(stamp + expected[i] + QLatin1Char('$')).match(lines[i]).hasMatch())
            << lines[i].toStdString();
    }
    DoneDiagnostics();
    InitTessalyFolders();
}

TEST(FileLogger, ReportsASlowStartup)
{
    auto sink = std::make_shared<TMemoryLogger>();
    TLogging::SetActive(true, true);
    TLogging::RegisterLogger(sink);
    // Pretends that the program started 20 seconds ago, beyond the limit of 14000 milliseconds.
    // The pattern accepts 20 to 29 seconds, which leaves room for a slow machine.
    TFileLogger slow(QDateTime::currentDateTime().addSecs(-20));
    slow.CheckStartupTime(14000);
    TFileLogger quick;
    quick.CheckStartupTime(14000);
    TLogging::UnregisterLogger(sink);
    TLogging::SetActive(false, false);
    const QStringList lines = sink->Taken();
    // One line in total: the logger built with the default start time must report nothing.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Slow startup detected: 00:00:2\\d\\.\\d{3}$")).match(lines[0]).hasMatch())
        << lines[0].toStdString();
}
