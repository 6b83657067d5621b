// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.VersionCheck.h"

#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "shell/window/Tessaly.MainServices.h"
#include "shell/TessalyVersion.h"

#include "UpdateTestServer.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the check told the user.
struct TTold {
    // Messages and Types grow together, so an index means the same message in both. Dialogs holds
    // one "old -> new" text for each new version shown.
    QStringList Messages;
    QList<TMsgDlgType> Types;
    QStringList Dialogs;
};

// The check works through process-wide hooks, so SetUp points them at this object and the test
// server and TearDown puts them back. Dialogs and messages end up in Told.
class TVersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WebUpdateTools::SetSslConfiguration(Server.ClientConfiguration());
        WebUpdate::TUserInterface &ui = WebUpdate::UserInterface();
        // Both callbacks capture this fixture and would be left with a dangling pointer if
        // TearDown did not reset them.
        ui.Message = [this](const QString &AText, TMsgDlgType AType) {
            Told.Messages.append(AText);
            Told.Types.append(AType);
        };
        ui.ShowDialog = [this](const QString &AOld, const QString &ANew, const TUpdateInfo &) {
            Told.Dialogs.append(AOld + QStringLiteral(" -> ") + ANew);
        };
        // A fixed answer keeps the silent cases working when the tests themselves run in a
        // debugger.
        VersionCheck::SetDebuggerProbe([] { return false; });
        SetLastUpdateCheck(QDateTime());
        Info.ProductName = QStringLiteral("Tessaly Solo");
        // The address a failure message shows to the user; the version text is fetched from
        // UrlVersion, which each check sets.
        Info.UrlHomePage = Server.Url(QStringLiteral("/"));
    }
    void TearDown() override
    {
        WebUpdate::ResetUserInterface();
        VersionCheck::SetDebuggerProbe({});
        WebUpdateTools::ResetSslConfiguration();
        SetLastUpdateCheck(QDateTime());
    }

    // Runs one check of AOld against the text at APath to its end.
    void Check(const QString &AOld, const QString &APath, bool ASilent)
    {
        Told = {};
        Info.UrlVersion = Server.Url(APath);
        // A failed ASSERT returns from this helper only, and the calling test goes on to its own
        // expectations.
        ASSERT_TRUE(StartVersionCheck(AOld, Info, ASilent));
        // qWaitFor processes events while it waits, which lets the answer arrive; a plain sleep
        // would block it. A check that takes longer than 20 seconds counts as failed.
        ASSERT_TRUE(QTest::qWaitFor([] { return !VersionCheck::Running(); }, 20000));
    }

    TUpdateTestServer Server;
    TUpdateInfo Info;
    TTold Told;
};

} // namespace

TEST_F(TVersionCheckTest, TellsWhatItFoundExplicitlyAndOnlyANewerVersionSilently)
{
    // The line end is not part of the version and must not show up in the messages.
    Server.SetBody(QStringLiteral("/v6/version.txt"), "6.2.0.0\r\n");
    // No announced length is fine for the version text; a byte-order mark is no part of it.
    Server.SetRaw(QStringLiteral("/nolength"), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n\xEF\xBB\xBF"
                                               "6.2.0.0");
    // A redirect that stays on the same server is followed.
    Server.SetRaw(QStringLiteral("/moved"),
                  "HTTP/1.1 301 Moved\r\nLocation: " + Server.Url(QStringLiteral("/v6/version.txt")).toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // The version in this message is that of the running program, not the one on the server: the
    // 6.3 rows still read 6.3 while the server offers 6.2.0.0.
    const QString same = QStringLiteral("You are running the most recent version of Tessaly Solo: 6.2.0.0.");
    const QString newer = QStringLiteral("6.1.9.9 -> 6.2.0.0");
    // Silence only drops the "most recent version" message. A newer version opens the dialog in
    // both modes, and a program ahead of the server is treated like an equal one.
    const struct {
        const char *Old;
        const char *Path;
        bool Silent;
        QStringList Messages;
        QStringList Dialogs;
    } cases[] = {
        {"6.1.9.9", "/v6/version.txt", false, {}, {newer}},
        {"6.1.9.9", "/v6/version.txt", true, {}, {newer}},
        {"6.2.0.0", "/v6/version.txt", false, {same}, {}},
        {"6.2.0.0", "/v6/version.txt", true, {}, {}},
        {"6.3",
         "/v6/version.txt",
         false,
         {QStringLiteral("You are running the most recent version of Tessaly Solo: 6.3.")},
         {}},
        {"6.3", "/v6/version.txt", true, {}, {}},
        {"6.1.9.9", "/nolength", true, {}, {newer}},
        {"6.2.0.0", "/moved", false, {same}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Old) + " " + c.Path + (c.Silent ? " silent" : " explicit"));
        // Cleared before each case, so a valid time afterwards can only come from the check just
        // made, including the silent ones that tell the user nothing.
        SetLastUpdateCheck(QDateTime());
        Check(QString::fromLatin1(c.Old), QString::fromLatin1(c.Path), c.Silent);
        EXPECT_EQ(Told.Messages, c.Messages);
        EXPECT_EQ(Told.Dialogs, c.Dialogs);
        EXPECT_TRUE(LastUpdateCheck().isValid());
    }

    // The program checks its own version.
    Told = {};
    ASSERT_TRUE(CheckForUpdate(false, Info));
    ASSERT_TRUE(QTest::qWaitFor([] { return !VersionCheck::Running(); }, 20000));
    const QString own = QString::fromLatin1(TessalyVersion::Text);
    // The expectation follows the version built in, so raising it does not break the test. Equal
    // versions compare as 0 and belong to the second branch.
    if (WebUpdate::CompareVersions(own, QStringLiteral("6.2.0.0")) < 0) {
        EXPECT_EQ(Told.Dialogs, QStringList{own + QStringLiteral(" -> 6.2.0.0")});
    } else {
        EXPECT_EQ(Told.Messages,
                  QStringList{QStringLiteral("You are running the most recent version of Tessaly Solo: ") + own + '.'});
    }
}

// The redirect to plain HTTP pointed at a closed port, so the case held with
// the refusal taken out: a plain server offering a newer version answers there,
// and must not be asked.
TEST_F(TVersionCheckTest, AFailedFetchIsNoAnswerAndLeavesTheLastCheck)
{
    TPlainHttpTestServer plain;
    // Higher than the 1.0 that is checked below, so following the redirect would open a dialog as
    // well as count a request.
    plain.SetBody(QStringLiteral("/v6/version.txt"), "9.0.0.0\r\n");
    // Announces 40 bytes and sends three. The "9.0" that arrives would pass for a newer version,
    // so the missing rest has to make the fetch fail.
    Server.SetRaw(QStringLiteral("/short"), "HTTP/1.1 200 OK\r\nContent-Length: 40\r\nConnection: close\r\n\r\n9.0");
    // Complete and with the right length of 15, but a page is no version, such as a login page
    // sent in place of the file.
    Server.SetRaw(QStringLiteral("/page"), "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n<html>hi</html>");
    Server.SetRaw(QStringLiteral("/toplain"),
                  "HTTP/1.1 302 Found\r\nLocation: " + plain.Url(QStringLiteral("/v6/version.txt")).toLatin1() +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    // Far enough from now that a check which wrongly recorded its time could not pass the
    // comparison below.
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-9);
    const QString warning = QStringLiteral("Could not connect to %1. Please check your Internet connection.")
                                .arg(Server.Url(QStringLiteral("/")));
    for (const char *path : {"/missing", "/short", "/page", "/toplain"}) {
        for (bool silent : {false, true}) {
            SCOPED_TRACE(std::string(path) + (silent ? " silent" : " explicit"));
            SetLastUpdateCheck(earlier);
            Check(QStringLiteral("1.0"), QString::fromLatin1(path), silent);
            // Whatever the cause, an explicit check gives the same warning, naming the home page
            // and not the address that failed. A silent one says nothing.
            EXPECT_EQ(Told.Messages, silent ? QStringList() : QStringList{warning});
            if (!silent) {
                // value(0) gives a default when the list is empty, so a missing message fails the
                // test without reading past the end.
                EXPECT_EQ(Told.Types.value(0), TMsgDlgType::mtWarning);
            }
            EXPECT_TRUE(Told.Dialogs.isEmpty()) << "a failure is never a new version";
            EXPECT_EQ(LastUpdateCheck(), earlier);
            EXPECT_EQ(plain.Requests(), 0) << "nothing is fetched over plain HTTP";
        }
    }
}

TEST_F(TVersionCheckTest, OneCheckAtATimeAndNoSilentOneUnderADebugger)
{
    Server.SetBody(QStringLiteral("/v6/version.txt"), "6.2");
    Info.UrlVersion = Server.Url(QStringLiteral("/v6/version.txt"));
    // The call returns before there is an answer. The check stays running until the event loop is
    // served, which leaves room to try a second one.
    ASSERT_TRUE(StartVersionCheck(QStringLiteral("6.2"), Info, false));
    EXPECT_TRUE(VersionCheck::Running());
    EXPECT_FALSE(StartVersionCheck(QStringLiteral("6.2"), Info, false)) << "a second check while one runs";
    ASSERT_TRUE(QTest::qWaitFor([] { return !VersionCheck::Running(); }, 20000));
    // The refused call must not leave a message of its own or start later.
    EXPECT_EQ(Told.Messages.size(), 1);

    // With a debugger reported, the silent check is turned down before it starts, while the user's
    // own request still runs.
    VersionCheck::SetDebuggerProbe([] { return true; });
    EXPECT_FALSE(StartVersionCheck(QStringLiteral("6.2"), Info, true));
    EXPECT_FALSE(VersionCheck::Running());
    EXPECT_TRUE(StartVersionCheck(QStringLiteral("6.2"), Info, false)) << "an explicit check goes on";
    // Waits for the explicit check to end, because its callbacks use this fixture.
    ASSERT_TRUE(QTest::qWaitFor([] { return !VersionCheck::Running(); }, 20000));
}

// Needs no server, since it only looks at how addresses are put together. Refused sites leave the
// earlier one in place.
TEST(VersionCheck, TheSiteIsHttpsAndNamesEveryAddress)
{
    EXPECT_FALSE(VersionCheck::SetUpdateSite(QStringLiteral("http://example.org")));
    EXPECT_FALSE(VersionCheck::SetUpdateSite(QStringLiteral("example.org")));
    EXPECT_EQ(VersionCheck::UpdateSite(), QString::fromLatin1(VersionCheck::DefaultUpdateSite));
    // The closing slash of the site must not be doubled when "v6/" is added.
    ASSERT_TRUE(VersionCheck::SetUpdateSite(QStringLiteral("https://updates.example.org/")));
    const TUpdateInfo info = VersionCheck::DefaultUpdateInfo();
    EXPECT_EQ(info.UrlVersion, QStringLiteral("https://updates.example.org/v6/version.txt"));
    EXPECT_EQ(info.UrlInstaller, QStringLiteral("https://updates.example.org/v6/") + VersionCheck::InstallerFileName());
    EXPECT_EQ(info.UrlSignature, info.UrlInstaller + QStringLiteral(".sig"));
    // The site is shared by the whole process and has to be put back for later tests.
    ASSERT_TRUE(VersionCheck::SetUpdateSite(QString::fromLatin1(VersionCheck::DefaultUpdateSite)));
}

TEST_F(TVersionCheckTest, TheRegisteredServiceChecksTheConfiguredSite)
{
    // High enough to be newer than the program's own version, which the service uses.
    Server.SetBody(QStringLiteral("/v6/version.txt"), "99.0");
    ASSERT_TRUE(VersionCheck::SetUpdateSite(Server.Url(QStringLiteral("/"))));
    RegisterUpdateCheckService();
    const auto check = TryGetService<IUpdateCheck>();
    ASSERT_TRUE(check);
    check->CheckForUpdates(true);
    // An EXPECT, and the site and factories are restored before the dialogs are checked, so a
    // failure up to that point still leaves later tests a clean state.
    EXPECT_TRUE(QTest::qWaitFor([] { return !VersionCheck::Running(); }, 20000));
    ClearServiceFactories();
    ASSERT_TRUE(VersionCheck::SetUpdateSite(QString::fromLatin1(VersionCheck::DefaultUpdateSite)));
    ASSERT_EQ(Told.Dialogs.size(), 1) << "a newer version is shown even to a silent check";
    // Only the end is compared, because the text before the arrow is the program's own version and
    // changes with it.
    EXPECT_TRUE(Told.Dialogs.first().endsWith(QStringLiteral(" -> 99.0")));
}
