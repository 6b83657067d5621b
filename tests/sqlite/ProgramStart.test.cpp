// SPDX-License-Identifier: GPL-3.0-or-later
// The program's command line as a user sees it: the library it picks and the lines --sqlite-info prints.
#include "support/TempFolder.h"
#include "SQLiteTestPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs the program with data and settings folders of its own (ADataFolder when
// given): a test never writes run logs into the user's folders.
TRun RunProgram(const QString &AProgram, const QString &ALibraryPath = QString(),
                const QString &ADataFolder = QString(), const QStringList &AArguments = {})
{
    TempFolder own;
    const QString data = ADataFolder.isEmpty() ? own.FilePath(QStringLiteral("data")) : ADataFolder;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!ALibraryPath.isEmpty()) {
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), ALibraryPath);
    }
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), own.FilePath(QStringLiteral("config")));
    environment.remove(QStringLiteral("KORRIN_DIAG_DIR"));
    process.setProcessEnvironment(environment);
    process.start(AProgram, AArguments);
    TRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        return run;
    }
    run.ExitCode = process.exitCode();
    run.Out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.Err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

TEST(ProgramStart, AnswersItsSwitchesAndRefusesUnknownOnes)
{
    struct TCase {
        QStringList Arguments;
        bool Succeeds;
        QString Expected; // in standard output on success, in standard error otherwise
    };
    const TCase cases[] = {
        {{QStringLiteral("--help")}, true, QStringLiteral("--version")},
        {{QStringLiteral("--version")}, true, QStringLiteral("Tessaly Solo 6.0.0")},
        {{QStringLiteral("--bogus")}, false, QStringLiteral("Unknown option 'bogus'")},
        {{QStringLiteral("-x")}, false, QStringLiteral("Unknown option 'x'")},
        // A file is accepted, and the splash switch in any letter case.
        {{QStringLiteral("--sqlite-info"), QStringLiteral("some.db"), QStringLiteral("-NS")},
         true,
         QStringLiteral("Encryption: yes (v2), recover: yes")},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Arguments.join(u' ').toStdString());
        TempFolder data;
        const TRun run = RunProgram(SQLiteTestPaths::Program(), QString(), data.Path(), c.Arguments);
        if (c.Succeeds) {
            EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
            EXPECT_TRUE(run.Out.contains(c.Expected)) << run.Out.toStdString();
        } else {
            EXPECT_NE(run.ExitCode, 0);
            EXPECT_TRUE(run.Err.contains(c.Expected)) << run.Err.toStdString();
            EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
        }
    }
}

TEST(ProgramStart, DescribesTheLibraryBesideIt)
{
    TempFolder data;
    const TRun run = RunProgram(SQLiteTestPaths::Program(), QString(), data.Path(), {QStringLiteral("--sqlite-info")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("libsqlite3-solo.so 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]\n"
                                      "Encryption: yes (v2), recover: yes\n"));
    // The run log went to the folder the test gave, not into the user's data folder.
    QDirIterator logs(data.Path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(logs.hasNext());
    QFile log(logs.next());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Program stopped"));
}

TEST(ProgramStart, FallsBackToTheSystemLibrary)
{
    TempFolder folder;
    const QString program = folder.FilePath(QStringLiteral("tessaly"));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::Program(), program));
    const TRun run = RunProgram(program, QString(), QString(), {QStringLiteral("--sqlite-info")});
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]\nEncryption: no, recover: no\n"));
}

TEST(ProgramStart, FailsClearlyWithoutAUsableLibrary)
{
    // The folder offers a broken library only, and the loader's search path puts the
    // same broken library in place of the system's.
    TempFolder folder;
    const QString program = folder.FilePath(QStringLiteral("tessaly"));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::Program(), program));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubLacking(), folder.FilePath(QStringLiteral("libsqlite3-x.so"))));
    ASSERT_TRUE(QFile::copy(SQLiteTestPaths::StubLacking(), folder.FilePath(QStringLiteral("libsqlite3.so.0"))));
    const TRun run = RunProgram(program, folder.Path(), QString(), {QStringLiteral("--sqlite-info")});
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("tessaly: no usable SQLite library"))) << run.Err.toStdString();
}
