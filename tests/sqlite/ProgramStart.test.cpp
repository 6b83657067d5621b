// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start as a user sees it: the library it picks and the lines it prints.
#include "support/TempFolder.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

TRun RunProgram(const QString &AProgram, const QString &ALibraryPath = QString())
{
    QProcess process;
    if (!ALibraryPath.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), ALibraryPath);
        process.setProcessEnvironment(environment);
    }
    process.start(AProgram, {});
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

TEST(ProgramStart, DescribesTheLibraryBesideIt)
{
    const TRun run = RunProgram(QStringLiteral(TESSALY_PROGRAM));
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("libsqlite3-solo.so 3.53.2 [FTS3 FTS4 FTS5 RTREE ICU ENC2]\n"
                                      "Encryption: yes (v2), recover: yes\n"));
}

TEST(ProgramStart, FallsBackToTheSystemLibrary)
{
    TempFolder folder;
    const QString program = folder.FilePath(QStringLiteral("tessaly"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_PROGRAM), program));
    const TRun run = RunProgram(program);
    EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, QStringLiteral("libsqlite3.so.0 3.40.1 [FTS3 FTS4 FTS5 RTREE]\nEncryption: no, recover: no\n"));
}

TEST(ProgramStart, FailsClearlyWithoutAUsableLibrary)
{
    // The folder offers a broken library only, and the loader's search path puts the
    // same broken library in place of the system's.
    TempFolder folder;
    const QString program = folder.FilePath(QStringLiteral("tessaly"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_PROGRAM), program));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_STUB_LACKING), folder.FilePath(QStringLiteral("libsqlite3-x.so"))));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TESSALY_STUB_LACKING), folder.FilePath(QStringLiteral("libsqlite3.so.0"))));
    const TRun run = RunProgram(program, folder.Path());
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_TRUE(run.Err.startsWith(QStringLiteral("tessaly: no usable SQLite library"))) << run.Err.toStdString();
}
