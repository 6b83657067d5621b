// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.WebUpdate.Tools.h"

#include "UpdateTestServer.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Runs TDownload against a test server over TLS and checks what it reports once Finished has
// fired: success, body, byte count, error text, cancellation and what became of a target file.
// SetUp installs the server's client configuration through WebUpdateTools, so downloads belong
// between SetUp and TearDown, which resets it. A test first gives the server its canned answers,
// then starts the download and waits in the event loop for the signal. Results are read after that
// signal.
class TDownloadTest : public ::testing::Test {
protected:
    void SetUp() override { WebUpdateTools::SetSslConfiguration(Server.ClientConfiguration()); }
    void TearDown() override { WebUpdateTools::ResetSslConfiguration(); }

    // Runs the download to its end; false when it never reported.
    static bool Run(TDownload &ADownload)
    {
        bool finished = false;
        // Connected before Start, so a signal sent from within Start would be caught as well and
        // fail the check below.
        QObject::connect(&ADownload, &TDownload::Finished, [&finished] { finished = true; });
        ADownload.Start();
        EXPECT_FALSE(finished) << "reports from the event loop, never from Start";
        // qWaitFor processes events until the flag is set or 20 seconds have passed, so a download
        // that hangs fails the caller's ASSERT instead of blocking the run.
        return QTest::qWaitFor([&finished] { return finished; }, 20000);
    }

    TUpdateTestServer Server;
    TempFolder Folder;
};

} // namespace

// The redirect to plain HTTP pointed at a closed port, so the case passed with
// the refusal taken out: a plain server now answers there, and must not be asked.
TEST_F(TDownloadTest, SucceedsOnlyWithTheWholeBodyOverHttps)
{
    TPlainHttpTestServer plain;
    // The body differs from the one served over HTTPS, so a version read from the wrong server
    // would show in the data too.
    plain.SetBody(QStringLiteral("/v6/version.txt"), "6.9.9.9\r\n");
    Server.SetBody(QStringLiteral("/v6/version.txt"), "6.2.0.7\r\n");
    // SetRaw takes the whole response, status line and headers included, which allows answers
    // SetBody is not meant for. Here the closing connection alone marks the end of the 7 bytes.
    Server.SetRaw(QStringLiteral("/nolength"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n6.2.0.7");
    // Announces 100 bytes and sends 3, so the close has to count as a failure even where no length
    // is required.
    Server.SetRaw(QStringLiteral("/short"), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n6.2");
    Server.SetRaw(QStringLiteral("/toplain"),
                  "HTTP/1.1 302 Found\r\nLocation: " + plain.Url(QStringLiteral("/v6/version.txt")).toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Server.SetRaw(QStringLiteral("/moved"),
                  "HTTP/1.1 301 Moved\r\nLocation: " + Server.Url(QStringLiteral("/v6/version.txt")).toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The target is its own address, so it ends only when the download gives up on redirects.
    Server.SetRaw(QStringLiteral("/loop"),
                  "HTTP/1.1 302 Found\r\nLocation: " + Server.Url(QStringLiteral("/loop")).toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    Server.SetBody(QStringLiteral("/big"), QByteArray(5000, 'x'));
    const QString localFile = Folder.WriteFile(QStringLiteral("version.txt"), "6.3");

    const struct {
        const char *Name;
        QString Url;
        bool RequireLength;
        bool Succeeds;
        QByteArray Body;
    } cases[] = {
        {"the body and its length", Server.Url(QStringLiteral("/v6/version.txt")), true, true, "6.2.0.7\r\n"},
        {"no length, not required", Server.Url(QStringLiteral("/nolength")), false, true, "6.2.0.7"},
        {"no length, required", Server.Url(QStringLiteral("/nolength")), true, false, {}},
        {"closed before the announced length", Server.Url(QStringLiteral("/short")), false, false, {}},
        {"404", Server.Url(QStringLiteral("/missing")), false, false, {}},
        {"a redirect to HTTPS", Server.Url(QStringLiteral("/moved")), false, true, "6.2.0.7\r\n"},
        {"a redirect to HTTP", Server.Url(QStringLiteral("/toplain")), false, false, {}},
        {"endless redirects", Server.Url(QStringLiteral("/loop")), false, false, {}},
        {"more than the cap", Server.Url(QStringLiteral("/big")), false, false, {}},
        {"a plain HTTP address", plain.Url(QStringLiteral("/v6/version.txt")), false, false, {}},
        {"a local file", localFile, true, true, "6.3"},
        {"a file URL", QUrl::fromLocalFile(localFile).toString(), true, true, "6.3"},
        {"a missing local file", Folder.FilePath(QStringLiteral("none.txt")), false, false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cap is 1024 bytes: the 5000 of /big exceed it and the other bodies stay far below.
        TDownload download(c.Url, c.RequireLength, 1024);
        ASSERT_TRUE(Run(download));
        EXPECT_EQ(download.Succeeded(), c.Succeeds) << qPrintable(download.ErrorText());
        if (c.Succeeds) {
            EXPECT_EQ(download.Data(), c.Body);
            EXPECT_EQ(download.BytesReceived(), c.Body.size());
        } else {
            EXPECT_FALSE(download.ErrorText().isEmpty());
        }
        // Checked inside the loop so that the trace names the case that made the request.
        EXPECT_EQ(plain.Requests(), 0) << "nothing is fetched over plain HTTP";
    }
}

TEST_F(TDownloadTest, AFileIsReplacedOnlyBySuccess)
{
    const QByteArray installer(300000, 'i');
    Server.SetBody(QStringLiteral("/setup"), installer);
    Server.SetRaw(QStringLiteral("/short"), "HTTP/1.1 200 OK\r\nContent-Length: 900\r\nConnection: close\r\n\r\nabc");
    const QString target = Folder.WriteFile(QStringLiteral("setup.bin"), "the old file");

    // A cap of 0 sets no limit, as the 300000 bytes further down have to pass with it.
    TDownload failed(Server.Url(QStringLiteral("/short")), true, 0);
    failed.SetTargetFile(target);
    ASSERT_TRUE(Run(failed));
    EXPECT_FALSE(failed.Succeeded());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("the old file"));
    // Closed before the second download, as an open handle can keep a file from being replaced on
    // some platforms, and the same QFile is opened again below.
    file.close();

    QList<qint64> progress;
    TDownload download(Server.Url(QStringLiteral("/setup")), true, 0);
    download.SetTargetFile(target);
    download.SetOnProgress([&progress](qint64 ATotal, qint64 AReceived) {
        EXPECT_EQ(ATotal, 300000);
        progress.append(AReceived);
    });
    ASSERT_TRUE(Run(download));
    EXPECT_TRUE(download.Succeeded()) << qPrintable(download.ErrorText());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), installer);
    ASSERT_FALSE(progress.isEmpty());
    // How many reports come in between depends on how the data arrives, so just the last one is
    // fixed: the full size.
    EXPECT_EQ(progress.last(), 300000);
}

TEST_F(TDownloadTest, CancelledItFailsAsCancelled)
{
    // Three of 900 bytes arrive: enough for a progress report, too few for the download to
    // complete by itself.
    Server.SetRaw(QStringLiteral("/slow"), "HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\nabc");
    TDownload download(Server.Url(QStringLiteral("/slow")), true, 0);
    bool finished = false;
    QObject::connect(&download, &TDownload::Finished, [&finished] { finished = true; });
    // Cancel is called from inside the download's own progress callback, so TDownload has to bear
    // being stopped while it is reporting.
    download.SetOnProgress([&download](qint64, qint64) { download.Cancel(); });
    download.Start();
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished; }, 20000));
    EXPECT_FALSE(download.Succeeded());
    EXPECT_TRUE(download.Cancelled());
}
