// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/desktop/SingleInstance.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Tests how a running instance takes the parameters of later starts over a local socket, and what
// it refuses to hear. RunPeer starts a real second process against an instance living in the test
// process and returns the exit code and what the handler received. Two tests go through it; the
// other two stay in this process and look at the takeover after an ended instance, the message
// coding and the raw socket. The first instance must be initialized before a peer starts on the
// same folder.
struct TPeerRun {
    int ExitCode = -1;
    QStringList Received;
    bool Called = false;
};

// Starts the peer program in AWorkingFolder against the first instance
// AFirst and waits for it to end, the event loop turning meanwhile.
TPeerRun RunPeer(TOneInstance &AFirst, const QString &AFolder, const QString &AWorkingFolder,
                 const QStringList &AArguments)
{
    TPeerRun run;
    // Captures the local run by reference, which is why the handler is taken off again before this
    // function returns.
    AFirst.OnInstanceStarted = [&run](const QStringList &AParameters) {
        run.Received = AParameters;
        run.Called = true;
    };
    QProcess peer;
    peer.setWorkingDirectory(AWorkingFolder);
    peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/single_instance_peer"),
               QStringList{AFolder} + AArguments);
    EXPECT_TRUE(peer.waitForStarted(30000));
    // Keeps this thread's event loop turning; a blocking waitForFinished would keep the first
    // instance from answering the very peer being waited for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.state() == QProcess::NotRunning; }, 60000));
    run.ExitCode = peer.exitCode();
    // The handler runs once the answer went out, maybe after the peer ended.
    static_cast<void>(QTest::qWaitFor([&] { return run.Called; }, run.ExitCode == 0 ? 30000 : 0));
    AFirst.OnInstanceStarted = nullptr;
    return run;
}

} // namespace

TEST(TOneInstance, ASecondStartHandsItsFilesToTheFirstAndEnds)
{
    TempFolder folder;
    TOneInstance first(folder.Path());
    ASSERT_TRUE(first.Initialize({}));
    ASSERT_TRUE(first.IsFirstInstance());
    EXPECT_EQ(QFileInfo(first.SocketPath()).permissions() &
                  (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
              QFile::Permissions())
        << "owner only";

    // Thirteen arguments against a limit of ten: a switch, a path to resolve, a name of 400
    // characters and ten plain names. The first three take places 0 to 2, so place 9, the last one
    // kept, holds more6.db.
    QStringList arguments{QStringLiteral("-ns"), QStringLiteral("sub/../data.db"), QString(400, QLatin1Char('x'))};
    for (int i = 0; i < 10; ++i) {
        arguments.append(QStringLiteral("more%1.db").arg(i));
    }
    const TPeerRun run = RunPeer(first, folder.Path(), folder.Path(), arguments);
    EXPECT_EQ(run.ExitCode, 0) << "handed over and ended";
    ASSERT_TRUE(run.Called);
    ASSERT_EQ(run.Received.size(), 10);
    EXPECT_EQ(run.Received[0], QStringLiteral("-ns"));
    EXPECT_EQ(run.Received[1], QDir(folder.Path()).filePath(QStringLiteral("data.db")));
    // The cut to 300 comes after the path was made absolute, so the folder at its start survives
    // and the tail is lost.
    EXPECT_EQ(run.Received[2].size(), 300);
    EXPECT_TRUE(run.Received[2].startsWith(folder.Path() + QLatin1Char('/')));
    EXPECT_EQ(run.Received[9], QDir(folder.Path()).filePath(QStringLiteral("more6.db")));
}

TEST(TOneInstance, APeerOfAnotherUserIsNotHeard)
{
    TempFolder folder;
    TOneInstance first(folder.Path());
    ASSERT_TRUE(first.Initialize({}));
    // The peer runs under the same user as this test, so an id one higher can't match it.
    first.SetExpectedPeerUserId(qint64(geteuid()) + 1);
    const TPeerRun run = RunPeer(first, folder.Path(), folder.Path(), {QStringLiteral("a.db")});
    EXPECT_FALSE(run.Called);
    EXPECT_EQ(run.ExitCode, 3) << "no answer: the second start goes on alone";
}

TEST(TOneInstance, TheFirstStartTakesOverWhatAnEndedOneLeft)
{
    TempFolder folder;
    {
        TOneInstance ended(folder.Path());
        ASSERT_TRUE(ended.Initialize({}));
    }
    TOneInstance first(folder.Path());
    EXPECT_TRUE(first.Initialize({}));
    EXPECT_TRUE(first.IsFirstInstance());
}

TEST(TOneInstance, MessagesOutsideTheLimitsAreRefused)
{
    const QStringList ten(10, QStringLiteral("x"));
    // EncodeMessage puts four bytes in front of the body and DecodeMessage takes the body alone,
    // hence mid(4).
    EXPECT_EQ(SingleInstance::DecodeMessage(SingleInstance::EncodeMessage(ten).mid(4)), ten);
    // One over each limit: 11 entries where 10 pass, 301 characters where 300 are kept.
    for (const QStringList &bad : {QStringList(11, QStringLiteral("x")), QStringList{QString(301, QLatin1Char('y'))}}) {
        EXPECT_EQ(SingleInstance::DecodeMessage(SingleInstance::EncodeMessage(bad).mid(4)), std::nullopt);
    }
    EXPECT_EQ(SingleInstance::DecodeMessage(QByteArray("garbage")), std::nullopt);
    QByteArray trailing = SingleInstance::EncodeMessage(ten).mid(4) + QByteArray("!");
    EXPECT_EQ(SingleInstance::DecodeMessage(trailing), std::nullopt);

    // Garbage on the socket gets no answer and reaches no handler.
    TempFolder folder;
    TOneInstance first(folder.Path());
    ASSERT_TRUE(first.Initialize({}));
    bool called = false;
    first.OnInstanceStarted = [&](const QStringList &) { called = true; };
    QLocalSocket socket;
    socket.connectToServer(first.SocketPath());
    ASSERT_TRUE(socket.waitForConnected(10000));
    QByteArray huge(4, '\0');
    // Only 16 bytes follow the announced length, so the refusal has to come from the length itself
    // and can't wait for the body.
    huge[1] = 0x10; // a length of 1 MiB
    socket.write(huge + QByteArray(16, 'z'));
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_FALSE(called);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(SingleInstance::PeerUserId(pair[0]), qint64(geteuid()));
    close(pair[0]);
    close(pair[1]);
}
