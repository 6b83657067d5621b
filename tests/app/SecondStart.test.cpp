// SPDX-License-Identifier: GPL-3.0-or-later
// A second start of the program while one runs, with single-instance start on:
// it hands its files to the running program before it makes any window.
#include "shell/desktop/SingleInstance.h"
#include "system/Tessaly.Folders.h"

#include "support/TempFolder.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

TEST(SecondStart, HandsItsFilesOverBeforeAnyWindow)
{
    TempFolder own;
    const QString runtime = own.FilePath(QStringLiteral("runtime"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString config = own.FilePath(QStringLiteral("config"));
    const QString settingsFolder = config + u'/' + TessalyAppDirName() + QStringLiteral("Settings");
    ASSERT_TRUE(QDir().mkpath(settingsFolder));
    const QByteArray settings = R"({"Type":"TTessalySettings","Value":{"SingleInstance":true}})";
    const QString settingsFile = own.WriteFile(
        QStringLiteral("config/") + TessalyAppDirName() + QStringLiteral("Settings/Settings.json"), settings);

    // The running program, as far as the hand-over goes.
    TOneInstance first(runtime);
    QStringList handed;
    first.OnInstanceStarted = [&handed](const QStringList &AParameters) { handed = AParameters; };
    ASSERT_TRUE(first.Initialize({}));

    const QString diagnostics = own.FilePath(QStringLiteral("diagnostics"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), own.FilePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("KORRIN_DIAG_DIR"), diagnostics);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(own.Path());
    second.start(QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/bin/tessaly"),
                 {QStringLiteral("shop.db")});
    ASSERT_TRUE(second.waitForStarted(30000));
    // The first program answers from its event loop while the second waits.
    ASSERT_TRUE(QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_EQ(handed, QStringList{own.FilePath(QStringLiteral("shop.db"))});

    const QStringList logs = QDir(diagnostics).entryList({QStringLiteral("*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile file(QDir(diagnostics).filePath(logs.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("handed over to the running program"))) << log.toStdString();
    for (const char *never : {"language:", "main view model created", "before Application.Run"}) {
        EXPECT_FALSE(log.contains(QString::fromLatin1(never))) << never << "\n" << log.toStdString();
    }
    EXPECT_TRUE(log.contains(QStringLiteral("Program stopped"))) << log.toStdString();
    // The settings belong to the running program: the second start leaves them as they were.
    QFile written(settingsFile);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), settings);
}
