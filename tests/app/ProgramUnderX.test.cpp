// SPDX-License-Identifier: GPL-3.0-or-later
// The built program under a real (virtual) X server: it shows its window and
// ends in order when the desktop asks it to.
#include "support/TempFolder.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// This run's log in AFolder, with the program's process id from its name.
QString ReadRunLog(const QString &AFolder, qint64 &APid)
{
    // A folder that does not exist yet lists as empty, so polling may begin before the program has
    // made it. The result is then an empty string and APid keeps its value.
    const QStringList logs = QDir(AFolder).entryList({QStringLiteral("*.log")}, QDir::Files);
    if (logs.isEmpty()) {
        return QString();
    }
    // The id has to come from the name, since QProcess only knows the id of xvfb-run: a name
    // ending in "_p4711.log" gives 4711, one without that ending gives 0.
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("_p(\\d+)\\.log$")).match(logs.first());
    APid = pid.hasMatch() ? pid.captured(1).toLongLong() : 0;
    QFile file(QDir(AFolder).filePath(logs.first()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The folder name follows the pointer size of this test's own build, "Solo 6 - 64bit" for 8 bytes,
// so test and program must be built for the same width.
QString SettingsFolder(const QString &AConfigHome)
{
    return AConfigHome + QStringLiteral("/Tessaly/Solo 6 - ") +
           (sizeof(void *) == 8 ? QStringLiteral("64bit") : QStringLiteral("32bit")) + QStringLiteral("/Settings");
}

// Settings that keep the program from asking the update site: the test stays on this machine.
void WriteQuietSettings(const QString &AConfigHome)
{
    const QString folder = SettingsFolder(AConfigHome);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(folder + QStringLiteral("/Settings.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope here, so the settings are on disk
    // before the program starts.
    file.write(R"({"Type":"TTessalySettings","Value":{"CheckUpdateDays":0}})");
}

} // namespace

TEST(ProgramUnderX, ShowsItsWindowAndQuitsOnSIGTERM)
{
    const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    if (xvfbRun.isEmpty()) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    // Declared before the process and so destroyed after it: the folder outlives the process that
    // uses it.
    TempFolder own;
    const QString diagnostics = own.FilePath(QStringLiteral("diagnostics"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), own.FilePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), own.FilePath(QStringLiteral("config")));
    // Must be given the same folder as XDG_CONFIG_HOME above, or the program would not find these
    // settings.
    WriteQuietSettings(own.FilePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("KORRIN_DIAG_DIR"), diagnostics);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(xvfbRun,
                  {QStringLiteral("--auto-servernum"), QStringLiteral("--server-args=-screen 0 1280x1024x24"),
                   QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/bin/tessaly"), QStringLiteral("-ns")});
    ASSERT_TRUE(process.waitForStarted(30000));

    qint64 pid = 0;
    QString log;
    // The wait handles events between polls, which keeps the process state current. An exception
    // or an early end also stops it, so a true result does not yet mean that the window came up.
    const bool settled = QTest::qWaitFor(
        [&] {
            log = ReadRunLog(diagnostics, pid);
            return log.contains(QStringLiteral("main window shown")) ||
                   log.contains(QStringLiteral("unhandled exception:")) || process.state() == QProcess::NotRunning;
        },
        120000);
    // An id of 0 must not reach kill, which would signal the test's own process group.
    if (pid > 0 && process.state() != QProcess::NotRunning) {
        ::kill(pid_t(pid), SIGTERM);
    }
    ASSERT_TRUE(process.waitForFinished(60000));
    // Read again for the lines written during shutdown, after the last poll.
    log = ReadRunLog(diagnostics, pid);
    ASSERT_TRUE(settled) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("main window shown"))) << log.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // A missing text gives -1, so the first check proves presence and the next two prove order as
    // well.
    const qsizetype quit = log.indexOf(QStringLiteral("quit requested by signal 15"));
    const qsizetype stopping = log.indexOf(QStringLiteral("Program stopping normally"));
    const qsizetype stopped = log.indexOf(QStringLiteral("Program stopped"));
    EXPECT_GE(quit, 0) << log.toStdString();
    EXPECT_GT(stopping, quit) << log.toStdString();
    EXPECT_GT(stopped, stopping) << log.toStdString();
    // Quitting by the signal keeps where the window stood, as closing it does.
    QFile settings(SettingsFolder(own.FilePath(QStringLiteral("config"))) + QStringLiteral("/Settings.json"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    // The file existed before the start with CheckUpdateDays alone, so only this text shows that
    // the program wrote to it.
    EXPECT_TRUE(settings.readAll().contains("TTessalyMainViewModel="));
}
