// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/update/Korrin.WebUpdate.h"

#include "shell/update/Korrin.WebUpdate.Tools.h"

#include "UpdateTestServer.h"
#include "support/TempFolder.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include <QAction>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Drives the update dialog by its button, its escape action and its link, and tests version
// comparison and signature checking without a window. SetUp swaps the shared hooks of WebUpdate
// and WebUpdateTools for the test's own: the TLS configuration, the trusted key, and message and
// URL handlers that record into Messages and Opened. A click takes the target from the scripted
// save dialog, then the installer and its signature come from the server. The outcome is either a
// saved file with its folder opened, or a message and an untouched target. TearDown has to put the
// hooks back, since they outlive the fixture.
class TfrmWebUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service has to be registered before GetUxGuide is asked for it on the next line.
        RegisterUxGuideService();
        GetUxGuide()->SetMainForm(&MainForm);
        Dialogs.Register();
        WebUpdateTools::SetSslConfiguration(Server.ClientConfiguration());
        // Replaces the program's key, so an installer signed with Key is accepted and one signed
        // by another key is refused.
        WebUpdate::SetTrustedPublicKey(Key.PublicKey());
        WebUpdate::TUserInterface &ui = WebUpdate::UserInterface();
        ui.Message = [this](const QString &AText, TMsgDlgType) { Messages.append(AText); };
        ui.OpenUrl = [this](const QUrl &AUrl) {
            Opened.append(AUrl);
            // Reports the address as opened, although it was just recorded.
            return true;
        };
        Info.CompanyName = QStringLiteral("Tessaly");
        Info.ProductName = QStringLiteral("Tessaly Solo");
        Info.UrlHomePage = Server.Url(QStringLiteral("/"));
        Info.UrlInstaller = Server.Url(QStringLiteral("/v6/setup.tar.gz"));
        // The tests serve the signature under this same path, the installer's name with ".sig"
        // added.
        Info.UrlSignature = Info.UrlInstaller + QStringLiteral(".sig");
    }
    void TearDown() override
    {
        WebUpdate::ResetUserInterface();
        WebUpdate::SetTrustedPublicKey({});
        WebUpdateTools::ResetSslConfiguration();
        // Done while the service still exists, and before MainForm is destroyed with the fixture,
        // so the guide keeps no pointer to a dead widget.
        GetUxGuide()->SetMainForm(nullptr);
        DoneUxGuideService();
        ClearServiceFactories();
    }

    std::unique_ptr<TfrmWebUpdate> Form()
    {
        auto form =
            std::make_unique<TfrmWebUpdate>(nullptr, QStringLiteral("6.1.0.0"), QStringLiteral("6.2.0.0"), Info);
        form->show();
        return form;
    }

    // Clicks the button with the save dialog answered by ATarget, and waits for the download's end.
    static void Download(TfrmWebUpdate &AForm, TScriptedDialogs &ADialogs, const QString &ATarget)
    {
        // The answer has to be waiting before the click, because the click is what opens the save
        // dialog.
        ADialogs.AnswerFile(ATarget);
        AForm.btnUpdate->click();
        // A failed ASSERT leaves this helper alone; the calling test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&AForm] { return !AForm.Downloading(); }, 20000));
    }

    static QByteArray FileBytes(const QString &AFileName)
    {
        QFile file(AFileName);
        // The marker keeps a missing or unreadable file apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    }

    // The layout metrics measure its font.
    QWidget MainForm;
    TUpdateTestServer Server;
    TTestSigningKey Key;
    TScriptedDialogs Dialogs;
    TempFolder Folder;
    TUpdateInfo Info;
    QStringList Messages;
    QList<QUrl> Opened;
};

} // namespace

TEST(WebUpdate, ComparesVersionsPartByPart)
{
    const struct {
        const char *A;
        const char *B;
        int Sign;
    } cases[] =
        {
            {"6.1.0.100", "6.1.0.99", 1}, {"6.1", "6.1.0.0", 0},  {"6.x.1", "6.0.1.0", 0},
            {" 6.2.0.0 ", "6.2", 0},      {"6.2", "6.10", -1},    {"7", "6.99.99.99", 1},
            {"6.1.0.1.5", "6.1.0.0", 0}, // the fourth part is "1.5", not a number
            {"", "0.0.0.0", 0},           {"abc", "0.0.0.1", -1}, {"2147483647", "-2147483647", 1},
        };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        // The result has to stay 64 bits wide: the last pair differs by 4294967294 in its first
        // part, which in 32 bits would wrap to -2 and turn the order round.
        const qint64 result = WebUpdate::CompareVersions(QString::fromLatin1(c.A), QString::fromLatin1(c.B));
        // Reduces the result to 1, 0 or -1, as the cases fix its sign and not its size.
        EXPECT_EQ((result > 0) - (result < 0), c.Sign);
    }
    const WebUpdate::TVersion version = WebUpdate::ParseVersion(QStringLiteral(" 6.x.1 "));
    EXPECT_EQ(version.FValue, QStringLiteral("6.x.1"));
    EXPECT_EQ(version.FMajor, 6);
    EXPECT_EQ(version.FMinor, 0);
    // The unreadable "x" gives 0 without ending the parse: the part after it is still read.
    EXPECT_EQ(version.FRelease, 1);
    EXPECT_EQ(version.FBuild, 0);
}

TEST(WebUpdate, TrustsOnlyASignatureOfTheDataByTheKey)
{
    const TTestSigningKey key;
    const TTestSigningKey other;
    const QByteArray data("installer bytes");
    const QByteArray signature = key.Sign(data);
    QByteArray tampered = data;
    // One changed byte is enough to void the signature. Writing to the copy leaves data as it was.
    tampered[0] = 'I';
    EXPECT_TRUE(WebUpdate::VerifySignature(data, signature, key.PublicKey()));
    // The signature may also come as base64 text, with a line end after it.
    EXPECT_TRUE(WebUpdate::VerifySignature(data, signature.toBase64() + "\n", key.PublicKey()));
    EXPECT_FALSE(WebUpdate::VerifySignature(tampered, signature, key.PublicKey()));
    EXPECT_FALSE(WebUpdate::VerifySignature(data, signature, other.PublicKey()));
    // Malformed input has to give a plain false: first a signature cut to 63 bytes, then none at
    // all, then an empty key.
    EXPECT_FALSE(WebUpdate::VerifySignature(data, signature.left(63), key.PublicKey()));
    EXPECT_FALSE(WebUpdate::VerifySignature(data, QByteArray(), key.PublicKey()));
    EXPECT_FALSE(WebUpdate::VerifySignature(data, signature, QByteArray()));
    EXPECT_EQ(WebUpdate::TrustedPublicKey().size(), 32) << "the program's own key";
}

TEST_F(TfrmWebUpdateTest, SavesASignedInstallerWhereTheUserChoseAndShowsIt)
{
    const QByteArray installer(200000, 's');
    Server.SetBody(QStringLiteral("/v6/setup.tar.gz"), installer);
    Server.SetBody(QStringLiteral("/v6/setup.tar.gz.sig"), Key.Sign(installer).toBase64());
    const auto form = Form();
    EXPECT_TRUE(form->ManualDownloadVisible());
    const QString target = Folder.FilePath(QStringLiteral("setup.tar.gz"));

    // Clicks by itself instead of through Download, which would return after the end and miss the
    // state in between.
    Dialogs.AnswerFile(target);
    form->btnUpdate->click();
    // Holds right after the click, as the download finishes from the event loop. The checks up to
    // the wait depend on that.
    ASSERT_TRUE(form->Downloading());
    EXPECT_EQ(form->btnUpdate->Caption(), QStringLiteral("Cancel"));
    EXPECT_EQ(form->FileText(), QStringLiteral("Downloading file ") + target);
    EXPECT_FALSE(form->ManualDownloadVisible());
    form->acEscape->trigger();
    EXPECT_TRUE(form->isVisible()) << "no closing while downloading";
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form->Downloading(); }, 20000));

    // One question in all: the dialog asks for the place and nothing else.
    ASSERT_EQ(Dialogs.Questions().size(), 1);
    EXPECT_TRUE(Dialogs.Questions()[0].IsSaveDialog);
    EXPECT_EQ(FileBytes(target), installer);
    EXPECT_EQ(form->SavedFileName(), target);
    EXPECT_EQ(form->FileText(), QStringLiteral("Saved to ") + target);
    EXPECT_TRUE(Messages.isEmpty()) << qPrintable(Messages.join(QLatin1Char('\n')));
    EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile(Folder.Path())}) << "its folder, never the file";
    EXPECT_EQ(form->btnUpdate->Caption(), QStringLiteral("Download and Install"));
    form->acEscape->trigger();
    EXPECT_FALSE(form->isVisible());
}

TEST_F(TfrmWebUpdateTest, KeepsNothingThatIsNotWholeAndSigned)
{
    const QByteArray installer(1000, 'i');
    // Expected for a wrong key, for other signed bytes and for a missing signature alike.
    const QString untrusted =
        QStringLiteral("The setup file is not signed by a trusted publisher and will not be run.");
    const TTestSigningKey stranger;
    const struct {
        const char *Name;
        // Empty stands for the whole installer served normally; otherwise this is the raw response
        // to send.
        QByteArray Installer;
        QByteArray Signature;
        QString Message;
        QString FileText;
    } cases[] = {
        {"signed by another key", {}, stranger.Sign(installer), untrusted, {}},
        {"signed over other bytes", {}, Key.Sign("other"), untrusted, {}},
        {"no signature", {}, {}, untrusted, {}},
        {"an installer without length",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + installer,
         Key.Sign(installer),
         QStringLiteral("Cannot download data!"),
         {}},
        {"an installer cut short",
         "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + installer,
         Key.Sign(installer),
         QStringLiteral("Cannot download data!"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Both lists grow over the life of the fixture, so they are emptied for the exact
        // comparisons below.
        Messages.clear();
        Opened.clear();
        if (c.Installer.isEmpty()) {
            Server.SetBody(QStringLiteral("/v6/setup.tar.gz"), installer);
        } else {
            Server.SetRaw(QStringLiteral("/v6/setup.tar.gz"), c.Installer);
        }
        if (c.Signature.isEmpty()) {
            // The installer arrives whole here and its signature does not. That is reported as
            // untrusted, not as a failed download.
            Server.SetRaw(QStringLiteral("/v6/setup.tar.gz.sig"),
                          "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        } else {
            Server.SetBody(QStringLiteral("/v6/setup.tar.gz.sig"), c.Signature);
        }
        // Written anew for each case, so that a case which wrongly replaced the file cannot spoil
        // the next one.
        const QString target = Folder.WriteFile(QStringLiteral("setup.tar.gz"), "what was there");
        const auto form = Form();
        Download(*form, Dialogs, target);
        // Compares the whole list, so a second message for the same failure would fail as well.
        EXPECT_EQ(Messages, QStringList{c.Message});
        EXPECT_EQ(FileBytes(target), QByteArray("what was there"));
        EXPECT_TRUE(form->SavedFileName().isEmpty());
        EXPECT_TRUE(Opened.isEmpty());
        EXPECT_EQ(form->btnUpdate->Caption(), QStringLiteral("Download and Install"));
    }
}

TEST_F(TfrmWebUpdateTest, TheButtonCancelsTheDownloadAndTheLinkOpensThePage)
{
    // Announces 90000 bytes and sends 3, so the download cannot have completed when the second
    // click comes.
    Server.SetRaw(QStringLiteral("/v6/setup.tar.gz"), "HTTP/1.1 200 OK\r\nContent-Length: 90000\r\n\r\nabc");
    const auto form = Form();
    Dialogs.AnswerFile(Folder.FilePath(QStringLiteral("setup.tar.gz")));
    form->btnUpdate->click();
    // While a download runs the same button cancels it, so this click opens no second save dialog.
    form->btnUpdate->click();
    ASSERT_TRUE(QTest::qWaitFor([&form] { return !form->Downloading(); }, 20000));
    EXPECT_EQ(form->FileText(), QStringLiteral("Download aborted."));
    EXPECT_TRUE(form->ManualDownloadVisible());
    // Stopping by choice is told in the file line alone, unlike a failure, which brings a message.
    EXPECT_TRUE(Messages.isEmpty());
    EXPECT_FALSE(QFile::exists(Folder.FilePath(QStringLiteral("setup.tar.gz"))));

    form->ManualDownloadClick();
    EXPECT_EQ(Opened, QList<QUrl>{QUrl(Info.UrlHomePage)}) << "the download page";

    // Scripts a dismissed save dialog for the next click.
    Dialogs.Cancel(TScriptedDialogs::TKind::dkFile);
    form->btnUpdate->click();
    EXPECT_FALSE(form->Downloading()) << "no place chosen, nothing downloaded";
}

TEST_F(TfrmWebUpdateTest, LaysOutTheVersionsAboveTheButton)
{
    const auto form = Form();
    // Geometry and pixels are read below, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QImage image = Screenshots::Save(*form, QStringLiteral("shell_update_dialog"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Check for update"));
    // Mapped into the form's coordinates, since a control's own position is relative to its
    // parent, which need not be the form.
    const QRect box(form->gbVersion->mapTo(form.get(), QPoint(0, 0)), form->gbVersion->size());
    const QRect button(form->btnUpdate->mapTo(form.get(), QPoint(0, 0)), form->btnUpdate->size());
    const int margin = GetUxGuide()->GetSpacingDialogBoxMarginHorz();
    EXPECT_LT(box.bottom(), button.top());
    EXPECT_EQ(button.height(), 2 * GetUxGuide()->GetCommandButtonHeight());
    // The button stands one margin further in than the box, which starts at a single margin.
    EXPECT_EQ(button.left(), 2 * margin);
    EXPECT_EQ(box.left(), margin);
    EXPECT_LE(button.bottom(), form->height());
    // Wide enough for the download line of the default place.
    EXPECT_GE(form->width(), form->fontMetrics().horizontalAdvance(QStringLiteral("Downloading file ")) + 6 * margin);
    // The second pixel lies at the form's lower left edge, outside the button, and stands for the
    // background. Equal colours would mean that no button was painted.
    EXPECT_NE(image.pixelColor(button.center()), image.pixelColor(1, form->height() - 2)) << "the button is drawn";
}
