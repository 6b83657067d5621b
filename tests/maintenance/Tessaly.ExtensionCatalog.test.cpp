// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionCatalog.h"

#include "maintenance/MaintenanceTestPaths.h"
#include "maintenance/Tessaly.ExtensionCatalogView.h"

#include "shell/update/Korrin.WebUpdate.Tools.h"
#include "shell/update/Korrin.WebUpdate.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "dataset/DataSet.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"

#include "UpdateTestServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QSysInfo>

#include <gtest/gtest.h>

namespace {

// Exercises the extension catalogue from the inside out: parsing a document, loading and
// refreshing it through files and local test servers, and finally the modal dialog that uses it.
// One generated JSON document feeds all these levels, and its digest is computed from the sample
// extension on disk, so the two agree. The catalogue's file names, the SSL configuration and the
// user interface hooks are process-wide, so the fixtures set them before each test and put them
// back afterwards. Dialog tests queue their steps before the blocking call, store what they see in
// locals, and check most of it once the call returns.
QByteArray Sha256Of(const QString &AFileName)
{
    QFile file(AFileName);
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns something.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // toHex gives lower-case digits, the form the catalogue is later expected to store.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// An unreadable file yields a marker instead of an empty array, so a missing file cannot be
// mistaken for an empty one.
QByteArray ReadFile(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces the whole content, since WriteOnly truncates. Folders are not created, so a caller
// makes them first. The ASSERT leaves only this helper; the calling test carries on after a
// failure. The data is on disk when the helper returns because the local QFile closes itself.
void WriteFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AData);
}

// Two good entries among bad ones.
QByteArray SampleDocument(const QByteArray &AUpdated = "20261201")
{
    // Upper case on purpose: the tests expect the platform back in ThisPlatform's own spelling, so
    // the catalogue has to ignore case here.
    const QByteArray here = TExtensionCatalog::ThisPlatform().toUpper().toUtf8();
    // AUpdated is spliced in raw, so the default is a JSON number and a caller wanting a string
    // passes the quotes too. The first entry carries values to be tidied: a folder in fileName, a
    // number among the platforms and an upper-case digest. The next five are refused, for a script
    // link, a local file link, a short digest, an empty name and not being an object. The last has
    // an unknown field, which must not cost it its place, so two entries remain.
    return R"json({"updated": )json" + AUpdated + R"json(, "extensions": [
        {"id": "sample", "name": "Sample", "summary": "Halves numbers.", "publisher": "Test Publisher",
         "license": "MIT", "licenseNote": "Keep the notice.", "homepage": "https://example.org/sample",
         "downloadPage": "http://example.org/sample/download", "fileName": "builds/libtestext.so",
         "entryPoint": "sqlite3_testext_init", "platforms": [")json" +
           here + R"json(", "win64", 7],
         "notes": "Loads anywhere.", "sha256": ")json" +
           Sha256Of(MaintenanceTestPaths::SampleExtension()).toUpper() + R"json("},
        {"name": "Script page", "homepage": "javascript:alert(1)"},
        {"name": "Local page", "downloadPage": "file:///etc/passwd"},
        {"name": "Bad digest", "sha256": "1234"},
        {"name": "", "summary": "nameless"},
        42,
        {"name": "Homepage only", "homepage": "https://example.org/other", "extra": {"ignored": true}}
    ]})json";
}

// Whether text shows in the left half of the widget's area of the form's grab.
bool DrawsText(const QImage &AImage, QWidget &AForm, const QWidget *AWidget)
{
    // A failed findChild lands here as null and becomes a failed expectation instead of a crash.
    if (!AWidget) {
        return false;
    }
    // The inset of 2 pixels keeps the widget's edge out of the sample. A widget of 200 by 100
    // gives a rectangle of 98 by 96 starting at (2, 2), which ends just before the middle.
    const QRect left(QPoint(2, 2), QSize(AWidget->width() / 2 - 2, AWidget->height() - 4));
    const QRect area = PixelSamples::InImage(AImage, *AWidget, AForm, left);
    const QColor ground = PixelSamples::Ground(AImage, area);
    // Ink that barely differs from the ground counts as no text, so the check covers legibility as
    // well as presence.
    return PixelSamples::Contrast(PixelSamples::Ink(AImage, area, ground), ground) >= 4.5;
}

// Each test starts with neither catalogue file in place; a test that needs one writes it or has
// Refresh write it.
class TExtensionCatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TExtensionCatalog::SetFileNames(FFolder.FilePath(QStringLiteral("user/extensions.json")),
                                        FFolder.FilePath(QStringLiteral("shipped/Data/extensions.json")));
        // Lets the client side accept the local test server's HTTPS connection.
        WebUpdateTools::SetSslConfiguration(FServer.ClientConfiguration());
    }
    // Runs before the members are destroyed, so the static settings stop referring to this folder
    // and server while both still exist.
    void TearDown() override
    {
        TExtensionCatalog::SetFileNames({}, {});
        WebUpdateTools::ResetSslConfiguration();
    }

    TempFolder FFolder;
    TUpdateTestServer FServer;
};

} // namespace

TEST_F(TExtensionCatalogTest, KeepsGoodEntriesAndRefusesBadOnes)
{
    TExtensionCatalog catalog;
    QString error;
    ASSERT_TRUE(catalog.LoadFromText(QString::fromUtf8(SampleDocument()), error)) << error.toStdString();
    EXPECT_EQ(catalog.Updated(), QStringLiteral("20261201"));
    // An ASSERT, because the entries at 0 and 1 are dereferenced below.
    ASSERT_EQ(catalog.Count(), 2);
    const TCatalogEntry *sample = catalog.GetItems(0);
    EXPECT_EQ(sample->Name(), QStringLiteral("Sample"));
    EXPECT_EQ(sample->FileName_, QStringLiteral("libtestext.so")) << "folders are not looked for";
    // The document gave this digest in upper case, so equality shows that it is stored in lower
    // case.
    EXPECT_EQ(sample->Sha256_, QString::fromLatin1(Sha256Of(MaintenanceTestPaths::SampleExtension())));
    EXPECT_TRUE(sample->RunsHere());
    // The number 7 in the platform list has been dropped, and the remaining names keep the
    // document's order.
    EXPECT_EQ(sample->PlatformText(), TExtensionCatalog::ThisPlatform() + QStringLiteral(", win64"));
    const TCatalogEntry *other = catalog.GetItems(1);
    EXPECT_EQ(other->Name(), QStringLiteral("Homepage only"));
    // An entry that lists no platforms is kept but counts as running nowhere, not everywhere.
    EXPECT_FALSE(other->RunsHere());
    EXPECT_EQ(other->PlatformText(), QStringLiteral("none"));
}

TEST_F(TExtensionCatalogTest, ADocumentThatCannotBeUsedLeavesTheEntriesAsTheyWere)
{
    TExtensionCatalog catalog;
    QString error;
    ASSERT_TRUE(catalog.LoadFromText(QString::fromUtf8(SampleDocument()), error));
    // A valid JSON array at the top level gets the same message as broken text, because an object
    // is required. In the last case the list exists but each entry lacks a name, so nothing
    // survives and it is reported like a missing list.
    const struct {
        const char *Text, *Error;
    } cases[] = {
        {"not json", "The extension catalogue is not valid JSON."},
        {"[1, 2]", "The extension catalogue is not valid JSON."},
        {"{}", "The extension catalogue has no entries."},
        {R"({"extensions": "many"})", "The extension catalogue has no entries."},
        {R"({"extensions": [{"name": ""}, {"summary": "x"}]})", "The extension catalogue has no entries."},
    };
    // The same catalogue goes through all the cases, so its two entries must survive each failure
    // in turn.
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Text);
        EXPECT_FALSE(catalog.LoadFromText(QString::fromUtf8(item.Text), error));
        EXPECT_EQ(error, QString::fromUtf8(item.Error));
        EXPECT_EQ(catalog.Count(), 2);
    }
}

TEST_F(TExtensionCatalogTest, LoadsTheUserCopyElseTheInstalledOne)
{
    TExtensionCatalog catalog;
    QString error;
    // With neither file present, the error names the shipped file, not the user's.
    EXPECT_FALSE(catalog.Load(error));
    EXPECT_EQ(error,
              QStringLiteral("The extension catalogue file was not found: ") + TExtensionCatalog::ShippedFileName());
    QDir().mkpath(QFileInfo(TExtensionCatalog::ShippedFileName()).absolutePath());
    QDir().mkpath(QFileInfo(TExtensionCatalog::UserFileName()).absolutePath());
    WriteFile(TExtensionCatalog::ShippedFileName(), SampleDocument("\"installed\""));
    // A user copy that exists but cannot be parsed must not block loading: the installed one is
    // used instead.
    WriteFile(TExtensionCatalog::UserFileName(), "{ broken");
    ASSERT_TRUE(catalog.Load(error)) << error.toStdString();
    EXPECT_EQ(catalog.Updated(), QStringLiteral("installed"));
    // The leading bytes are a UTF-8 byte order mark. Refresh writes one too, so Load has to accept
    // it.
    WriteFile(TExtensionCatalog::UserFileName(), "\xEF\xBB\xBF" + SampleDocument("\"mine\""));
    ASSERT_TRUE(catalog.Load(error)) << error.toStdString();
    EXPECT_EQ(catalog.Updated(), QStringLiteral("mine"));
}

TEST_F(TExtensionCatalogTest, RefreshWritesTheUserCopyOnlyWhenTheDownloadLoads)
{
    FServer.SetBody(QStringLiteral("/v6/extensions.json"), SampleDocument("\"fresh\""));
    FServer.SetBody(QStringLiteral("/empty.json"), "  \r\n");
    FServer.SetBody(QStringLiteral("/notjson.json"), "<html>gone</html>");
    // Serves a perfectly good document, so the only ground for refusing it is the plain HTTP
    // address.
    TPlainHttpTestServer plain;
    plain.SetBody(QStringLiteral("/v6/extensions.json"), SampleDocument("\"plain\""));

    TExtensionCatalog catalog;
    QString error;
    // A blank body counts as a failed download, just like a missing page, whereas HTML arrives as
    // text and fails later, in the parser. The two stages give different messages.
    const struct {
        QString Url;
        QString Error;
    } failures[] = {
        {FServer.Url(QStringLiteral("/empty.json")),
         QStringLiteral("The extension catalogue could not be downloaded from ") +
             FServer.Url(QStringLiteral("/empty.json"))},
        {FServer.Url(QStringLiteral("/notjson.json")), QStringLiteral("The extension catalogue is not valid JSON.")},
        {FServer.Url(QStringLiteral("/missing.json")),
         QStringLiteral("The extension catalogue could not be downloaded from ") +
             FServer.Url(QStringLiteral("/missing.json"))},
        {plain.Url(QStringLiteral("/v6/extensions.json")),
         QStringLiteral("The extension catalogue could not be downloaded from ") +
             plain.Url(QStringLiteral("/v6/extensions.json"))},
    };
    for (const auto &item : failures) {
        SCOPED_TRACE(item.Url.toStdString());
        EXPECT_FALSE(catalog.Refresh(item.Url, error));
        EXPECT_EQ(error, item.Error);
        // Checked after each failure: a bad download must leave neither a file nor entries behind.
        EXPECT_FALSE(QFileInfo::exists(TExtensionCatalog::UserFileName()));
        EXPECT_EQ(catalog.Count(), 0);
    }
    // The address is turned down before any connection is made, not after a reply.
    EXPECT_EQ(plain.Requests(), 0) << "plain HTTP is never asked";

    ASSERT_TRUE(catalog.Refresh(FServer.Url(QStringLiteral("/v6/extensions.json")), error)) << error.toStdString();
    EXPECT_EQ(catalog.Updated(), QStringLiteral("fresh"));
    EXPECT_EQ(catalog.Count(), 2);
    EXPECT_TRUE(ReadFile(TExtensionCatalog::UserFileName()).startsWith("\xEF\xBB\xBF"));
    // A second catalogue reads the file from disk, which proves that the saved copy is usable and
    // not just the one in memory.
    TExtensionCatalog reread;
    ASSERT_TRUE(reread.Load(error));
    EXPECT_EQ(reread.Updated(), QStringLiteral("fresh"));
}

TEST(ExtensionCatalog, ChecksAFileAgainstItsDigest)
{
    const QString sample = MaintenanceTestPaths::SampleExtension();
    const QString digest = QString::fromLatin1(Sha256Of(sample));
    EXPECT_TRUE(ExtensionCatalog::FileMatchesSha256(sample, digest));
    EXPECT_TRUE(ExtensionCatalog::FileMatchesSha256(sample, digest.toUpper()));
    // A readable file with other content fails, and so does a path that cannot be opened: no
    // digest to compare means no match.
    EXPECT_FALSE(ExtensionCatalog::FileMatchesSha256(MaintenanceTestPaths::DefaultEntryExtension(), digest));
    EXPECT_FALSE(ExtensionCatalog::FileMatchesSha256(QStringLiteral("/nonexistent/libx.so"), digest));
}

// Adds scripted file dialogs and recorded messages to the object editor fixture, so the catalogue
// dialog can run without a user or a browser.
class TExtensionCatalogDialogTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the rest of the setup always has
        // it underneath.
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        FDialogs.Register();
        TExtensionCatalog::SetFileNames(FFolder.FilePath(QStringLiteral("user/extensions.json")),
                                        FFolder.FilePath(QStringLiteral("shipped/extensions.json")));
        WebUpdateTools::SetSslConfiguration(FServer.ClientConfiguration());
        // Both hooks capture this fixture and append to its lists, which is why TearDown must
        // reset them before the object goes away.
        WebUpdate::UserInterface().Message = [this](const QString &AText, TMsgDlgType) { FMessages << AText; };
        WebUpdate::UserInterface().OpenUrl = [this](const QUrl &AUrl) {
            FOpened << AUrl.toString();
            return true;
        };
    }
    void TearDown() override
    {
        WebUpdate::ResetUserInterface();
        WebUpdateTools::ResetSslConfiguration();
        TExtensionCatalog::SetFileNames({}, {});
        TObjectEditorFixture::TearDown();
    }
    static TKorrinButton *Button(QWidget &AForm, const char *AName)
    {
        return AForm.findChild<TKorrinButton *>(QString::fromLatin1(AName));
    }

    TempFolder FFolder;
    TUpdateTestServer FServer;
    TScriptedDialogs FDialogs;
    QStringList FMessages;
    QStringList FOpened;
};

TEST_F(TExtensionCatalogDialogTest, RefreshesShowsDetailsAndHandsBackTheCheckedFile)
{
    FServer.SetBody(QStringLiteral("/v6/extensions.json"), SampleDocument("\"today\""));
    // A copy that is not the listed build: refused by its digest.
    const QString impostor = FFolder.FilePath(QStringLiteral("libtestext.so"));
    // The file has the expected name but another extension's content, so only the digest can give
    // it away.
    ASSERT_TRUE(QFile::copy(MaintenanceTestPaths::DefaultEntryExtension(), impostor));
    // Answers are used in order: the first click on Locate gets the impostor, the second the
    // genuine file.
    FDialogs.AnswerFile(impostor);
    FDialogs.AnswerFile(MaintenanceTestPaths::SampleExtension());

    // The starting values are the opposite of what is expected, so a step that never ran makes the
    // checks fail.
    struct {
        QString Unread, SampleDetails;
        int Rows = 0;
        bool DetailsDrawn = false;
        bool LocateWithoutList = true;
    } seen;
    TModalScript script;
    // An ASSERT in here leaves only the lambda, not the test.
    script.Then([&](QWidget &AForm) {
        auto *form = qobject_cast<TfrmExtensionCatalog *>(&AForm);
        ASSERT_NE(form, nullptr);
        seen.Unread = form->DetailsText();
        // Read before the refresh, while there is no entry to locate a file for.
        seen.LocateWithoutList = Button(AForm, "btnLocate")->isEnabled();
        Button(AForm, "btnRefresh")->click();
        ASSERT_NE(form->CurrentEntry(), nullptr);
        seen.SampleDetails = form->DetailsText();
        seen.Rows = form->DataSet()->RecordCount();
        // Lets pending paint events run so that the picture shows the refreshed details.
        QCoreApplication::processEvents();
        const QImage image = Screenshots::Save(AForm, QStringLiteral("extension_catalog"));
        seen.DetailsDrawn = DrawsText(image, AForm, AForm.findChild<QWidget *>(QStringLiteral("memDetails")));
        Button(AForm, "btnLocate")->click();
        // Refused: the dialog stays.
        ASSERT_TRUE(AForm.isVisible());
        // This time the digest matches, so the dialog closes and BrowseExtensions returns true
        // with the file and its entry point.
        Button(AForm, "btnLocate")->click();
    });
    TExtensionCatalogService service;
    QString fileName, entryPoint;
    ASSERT_TRUE(service.BrowseExtensions(FServer.Url(QStringLiteral("/v6/extensions.json")), fileName, entryPoint));
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(seen.Unread, QStringLiteral("The extension list could not be read."));
    EXPECT_FALSE(seen.LocateWithoutList);
    EXPECT_EQ(seen.Rows, 2);
    EXPECT_TRUE(seen.DetailsDrawn);
    EXPECT_EQ(fileName, MaintenanceTestPaths::SampleExtension());
    EXPECT_EQ(entryPoint, QStringLiteral("sqlite3_testext_init"));
    // One message from the refresh and one from the refusal; accepting the right file adds none.
    ASSERT_EQ(FMessages.size(), 2);
    EXPECT_EQ(FMessages[0], QStringLiteral("The extension list is up to date (today)."));
    EXPECT_TRUE(FMessages[1].contains(QStringLiteral("SHA-256 differs"))) << FMessages[1].toStdString();
    EXPECT_TRUE(seen.SampleDetails.startsWith(QStringLiteral("Halves numbers.\n\nPublished by Test Publisher\n"
                                                             "Licence: MIT\nKeep the notice.\n"
                                                             "Look for: libtestext.so\n")))
        << seen.SampleDetails.toStdString();
    EXPECT_TRUE(seen.SampleDetails.endsWith(QStringLiteral("\n\nLoads anywhere.\n\nList updated today")));
    ASSERT_GE(FDialogs.Questions().size(), 1);
    // The file dialog tells the user which name to look for and also offers it as the initial
    // value.
    EXPECT_EQ(FDialogs.Questions().first().Caption, QStringLiteral("Look for: libtestext.so"));
    EXPECT_EQ(FDialogs.Questions().first().Value, QStringLiteral("libtestext.so"));
}

TEST_F(TExtensionCatalogDialogTest, AnEntryWithOnlyAHomepageOpensItAndSaysThereIsNoBuildHere)
{
    QDir().mkpath(QFileInfo(TExtensionCatalog::UserFileName()).absolutePath());
    WriteFile(TExtensionCatalog::UserFileName(), SampleDocument());
    QString details;
    bool downloadEnabled = false;
    TModalScript script;
    script.Then([&](QWidget &AForm) {
        auto *form = qobject_cast<TfrmExtensionCatalog *>(&AForm);
        ASSERT_NE(form, nullptr);
        // The first entry has both links, and the download page takes precedence over the
        // homepage.
        Button(AForm, "btnDownload")->click();
        form->DataSet()->Next();
        ASSERT_EQ(form->CurrentEntry()->Name(), QStringLiteral("Homepage only"));
        details = form->DetailsText();
        downloadEnabled = Button(AForm, "btnDownload")->isEnabled();
        // This entry has no download page, so the same button stays enabled and opens the
        // homepage.
        Button(AForm, "btnDownload")->click();
        Button(AForm, "btnClose")->click();
    });
    TExtensionCatalogService service;
    QString fileName, entryPoint;
    // Closing without locating a file counts as no choice.
    EXPECT_FALSE(service.BrowseExtensions(QString(), fileName, entryPoint));
    EXPECT_EQ(FOpened, (QStringList{"http://example.org/sample/download", "https://example.org/other"}));
    EXPECT_TRUE(downloadEnabled);
    EXPECT_TRUE(details.contains(
        QStringLiteral("There is no %1 build of this extension.").arg(TExtensionCatalog::ThisPlatform())))
        << details.toStdString();
}
