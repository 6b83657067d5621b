// SPDX-License-Identifier: GPL-3.0-or-later
// The view, tools, help and extension commands of the main view model: tabs
// brought forward, font sizes at their bounds, help and links, the update
// check, and extensions loaded and unloaded without losing a transaction, a
// temporary table or a database in memory.
#include "shell/window/Tessaly.MainViewModel.h"

#include "MainViewModelTesting.h"
#include "ShellTestPaths.h"
#include "shell/update/Korrin.VersionCheck.h"
#include "shell/update/Korrin.WebUpdate.h"
#include "shell/about/Tessaly.HelpAboutView.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/ModalScript.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

using MainViewModelTesting::Pump;
using MainViewModelTesting::TObjectFactory;

// Drives TTessalyMainViewModel through its named actions and a few direct calls, with recording
// fakes in place of its services. The fakes reach the model as plain pointers inside
// TObjectFactory, so the fixture or test that owns them has to outlive it. Model() builds the
// model on first use; whatever a test registers or sets must therefore come before its first
// Model(), Run(), Open() or LoadError() call. Databases are real files in a temporary folder, or
// in memory, and a probe extension whose probe() returns 7 shows which connections hold it. The
// last two tests use a window fixture and queue their answers before a modal dialog opens.
class TFakeUpdateCheck : public IUpdateCheck {
public:
    // Keeps the flag instead of checking anything, so the list shows both how often the check ran
    // and whether it was silent.
    void CheckForUpdates(bool ASilent) override { Runs.append(ASilent); }
    QList<bool> Runs;
};

// Answers the loading dialog with the options a test sets, or cancels.
class TFakeExtensionDialog : public IExtensionOptionsDialog {
public:
    // The file name is recorded before AOptions is overwritten, so Presets holds what the view
    // model proposed, not what the test answered. On cancel AOptions stays untouched.
    bool EditExtensionOptions(TExtensionOptions &AOptions) override
    {
        Presets.append(AOptions.FileName);
        if (!Accept) {
            return false;
        }
        AOptions = Answer;
        return true;
    }
    bool Accept = true;
    TExtensionOptions Answer;
    // One entry per time the dialog is asked, cancelled ones included; an empty list means it
    // never came up.
    QStringList Presets;
};

// Needs both bases: TViewModel to be held in the tab list, IDDLTabViewModel so that a dynamic_cast
// can tell it is the DDL tab.
class TDDLTab : public TViewModel, public IDDLTabViewModel {};

class TFakeObjectTabs : public IObjectTabFactory {
public:
    // The request is recorded even when the answer is null, so Made counts requests, not tabs:
    // Data, DDL and Log give three entries but a single tab.
    std::unique_ptr<TViewModel> CreateTab(TTab ATab, QObject *) override
    {
        Made.append(ATab);
        return ATab == TTab::DDL ? std::make_unique<TDDLTab>() : nullptr;
    }
    QList<TTab> Made;
};

// Absolute, because the same string is loaded, looked up in the extension profiles and used again
// to unload; one spelling keeps those comparisons exact.
QString ProbeExtension()
{
    return QFileInfo(ShellTestPaths::ProbeExtension()).absoluteFilePath();
}

// The default entry point SQLite looks for when none is named.
const QString ProbeEntry = QStringLiteral("sqlite3_extension_init");

// Dereferences the cast without a check; SetUp asserts that the driver has this class before a
// test body relies on it.
TSQLite3DriverHackExtensions &Driver()
{
    return *dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3DriverList().SQLite3Driver());
}

// Asks the connection itself: SQLite rejects a call to an unknown function, and that
// ECustomException is read as "not loaded". Other failures of the same type also give false.
bool HasProbe(TDLSQLiteDatabase *ADatabase)
{
    try {
        return ADatabase->QuerySingleValue(QStringLiteral("select probe()")).toInt() == 7;
    } catch (const ECustomException &) {
        return false;
    }
}

class TMainViewModelToolsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
        // The program's driver class, which keeps the automatic extensions.
        FreeSQLite3DriverList();
        // Follows the freeing of the driver list, so that no driver made earlier stays in use;
        // SetUp checks that the class took effect.
        SQLiteDriverHackExtensions::Install();
    }
    void SetUp() override
    {
        // Comes first because every database here needs the library. A failed assertion in SetUp
        // makes gtest skip the test body.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        ASSERT_NE(dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3DriverList().SQLite3Driver()), nullptr);
        FDialogs.Register();
        // The factory gets the address of a fixture member, so TearDown clears the factories while
        // that member still exists.
        RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeUpdateCheck, IUpdateCheck>>(&FUpdateCheck));
        RegisterServiceFactory(
            std::make_unique<TObjectFactory<TFakeExtensionDialog, IExtensionOptionsDialog>>(&FExtensionDialog));
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        // The update test expects exactly one recorded run, so no check by interval may add its
        // own.
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        // Collects links instead of starting a browser or mail program, and reports success. The
        // lambda holds this, which is why TearDown has to reset the interface before the fixture
        // goes.
        WebUpdate::UserInterface().OpenUrl = [this](const QUrl &AUrl) {
            Opened.append(AUrl);
            return true;
        };
    }
    // The model goes first, while the services, settings and driver it uses are still there. The
    // driver outlives a single test, so its automatic extensions are reset here; left registered,
    // they would break the later checks for a count of 0.
    void TearDown() override
    {
        FModel.reset();
        Pump();
        Driver().sqlite3drv_reset_auto_extension();
        WebUpdate::ResetUserInterface();
        ClearServiceFactories();
    }

    // Builds the model on first call, with the settings and factories as they stand then. A test
    // that wants it built under other services resets FModel and calls this again.
    TTessalyMainViewModel &Model()
    {
        if (!FModel) {
            FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
            Pump();
        }
        return *FModel;
    }
    void Run(const char *AAction)
    {
        TKorrinAction *action = Model().Actions()->GetItemByName(QString::fromLatin1(AAction));
        // Inside a helper a fatal assertion leaves only Run(), not the test; it guards the call
        // below against a misspelt action name.
        ASSERT_NE(action, nullptr) << AAction;
        action->Execute();
    }
    // Creates a database holding one empty table t, encrypted when a key is given. The local
    // connection ends with the function, so the caller opens or attaches the file afresh.
    QString MakeFile(const QString &AName, const QByteArray &AKey = {})
    {
        const QString fileName = FFolder.FilePath(AName);
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        database.Execute(QStringLiteral("create table t(a)"));
        return fileName;
    }
    // A name other than :memory: becomes a new file with the table t; the memory database starts
    // without one. The base name becomes the connection's name, so ledger.db appears as "ledger"
    // in prompts. The result is null when opening fails, and belongs to the model's side, not to
    // the test.
    TDLSQLiteDatabase *Open(const QString &AName)
    {
        const QString fileName = AName == QLatin1String(":memory:") ? AName : MakeFile(AName);
        TDLSQLiteMetadata *metadata = Model().OpenDatabaseFile(fileName, QFileInfo(AName).baseName(), {}, false);
        return metadata ? metadata->Database() : nullptr;
    }
    // Turns the exception into text so that success and failure compare alike. It goes past the
    // options dialog, so nothing is added to Presets.
    QString LoadError(const TExtensionOptions &AOptions)
    {
        try {
            Model().LoadExtension(AOptions);
        } catch (const ECustomException &e) {
            return e.Message();
        }
        return QStringLiteral("no error");
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    TFakeUpdateCheck FUpdateCheck;
    TFakeExtensionDialog FExtensionDialog;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    // Initialised from FClock, which must therefore stay declared above it.
    TKorrinRepeatScheduler FScheduler{FClock};
    // Declared after the settings and scheduler whose addresses it receives, so it is destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<TTessalyMainViewModel> FModel;
    QList<QUrl> Opened;
};

} // namespace

TEST_F(TMainViewModelToolsTest, FontSizesStopAtTheirBounds)
{
    // The bounds are 4 and 30 points: 29 grows to 30 and 30 stays, 5 shrinks to 4 and 4 stays; 12
    // moves one point either way.
    const struct {
        int Size;
        const char *Action;
        int Expected;
    } cases[] = {
        {29, "acIncreaseFontSize", 30}, {30, "acIncreaseFontSize", 30}, {12, "acIncreaseFontSize", 13},
        {5, "acDecreaseFontSize", 4},   {4, "acDecreaseFontSize", 4},   {12, "acDecreaseFontSize", 11},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::string(test.Action) + " from " + std::to_string(test.Size));
        QFont font(QStringLiteral("Sans"));
        font.setPointSize(test.Size);
        FSettings.SetApplicationFont(font);
        FSettings.SetMenuFont(font);
        // The editor font starts at 10 in every case, away from both bounds. With the application
        // font stuck at 30 it must still reach 11, which shows that one font at its limit does not
        // hold back the others.
        font.setPointSize(10);
        FSettings.SetEditorFont(font);
        Run(test.Action);
        EXPECT_EQ(FSettings.ApplicationFont().pointSize(), test.Expected);
        EXPECT_EQ(FSettings.MenuFont().pointSize(), test.Expected);
        // The third letter tells the actions apart: 'I' in acIncreaseFontSize, 'D' in
        // acDecreaseFontSize.
        EXPECT_EQ(FSettings.EditorFont().pointSize(), test.Action[2] == 'I' ? 11 : 9) << "each font on its own";
        EXPECT_EQ(FSettings.ApplicationFont().family(), QStringLiteral("Sans"));
    }
}

TEST_F(TMainViewModelToolsTest, HelpOpensTheLocalFileAsAFileUrlElseTheSite)
{
    // The space and the # are there on purpose: an unencoded # would start a URL fragment and cut
    // the path short.
    const QString folder = FFolder.FilePath(QStringLiteral("help files #1"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString help = folder + QStringLiteral("/index.html");
    // An empty file is enough, since only its existence decides between the local help and the
    // site.
    QFile file(help);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    const QUrl url = TTessalyMainViewModel::HelpContentsUrl(help, QStringLiteral("6.0.1"));
    const QString encoded = QString::fromLatin1(url.toEncoded());
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("file:///"))) << encoded.toStdString();
    // The space becomes %20 and the # becomes %23, while the version follows as a real query. With
    // an empty version there is no query at all.
    EXPECT_TRUE(encoded.endsWith(QStringLiteral("/help%20files%20%231/index.html?v=6.0.1"))) << encoded.toStdString();
    EXPECT_EQ(url.toLocalFile(), help) << "the path comes back whole";
    EXPECT_FALSE(TTessalyMainViewModel::HelpContentsUrl(help, QString()).hasQuery());
    EXPECT_EQ(TTessalyMainViewModel::HelpContentsUrl(folder + QStringLiteral("/none.html"), QStringLiteral("6")),
              QUrl(VersionCheck::UpdateSite()));
    EXPECT_TRUE(TTessalyMainViewModel::HelpFileName().startsWith(GetAppCommonDataPath()));

    // The links, through the one opener.
    for (const char *action : {"acTessalyHomepage", "acSQLiteHomepage", "acSQLiteOnlineHelp", "acSendFeedback"}) {
        Run(action);
    }
    // Fatal, because the lines below index four entries, in the order the loop ran the actions.
    ASSERT_EQ(Opened.size(), 4);
    EXPECT_EQ(Opened[0], QUrl(VersionCheck::UpdateSite()));
    EXPECT_EQ(Opened[1].host(), QStringLiteral("sqlite.org"));
    EXPECT_EQ(Opened[2].path(), QStringLiteral("/docs.html"));
    EXPECT_EQ(Opened[3].scheme(), QStringLiteral("mailto"));
}

TEST_F(TMainViewModelToolsTest, CheckForNewVersionRunsTheCheckOutLoud)
{
    Run("acCheckForNewVersion");
    // Exactly one run, and not a silent one: the user asked for it and expects an answer.
    EXPECT_EQ(FUpdateCheck.Runs, QList<bool>({false}));
    EXPECT_FALSE(Model().UnavailableActions().contains(QStringLiteral("acCheckForNewVersion")));

    // Without the service the command stays off.
    FModel.reset();
    ClearServiceFactories();
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acCheckForNewVersion")));
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acLoadExtension")));
    EXPECT_TRUE(Model().UnavailableActions().contains(QStringLiteral("acBrowseExtensions")));
    // Loading and browsing depend on services that were just cleared; unloading stays available
    // without them.
    EXPECT_FALSE(Model().UnavailableActions().contains(QStringLiteral("acUnloadExtension")));
}

TEST_F(TMainViewModelToolsTest, ViewCommandsBringTheirTabForwardMadeOnce)
{
    TFakeObjectTabs tabs;
    // Registered before the first Model() call, because the constructor already asks the factory
    // for tabs.
    RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeObjectTabs, IObjectTabFactory>>(&tabs));
    TTessalyMainViewModel &model = Model();
    ASSERT_EQ(tabs.Made.size(), 5) << "the constructor asks for Data, DDL and Design, then Schema and Log";
    // Five requests gave one tab, as the fake makes only the DDL one, so that tab sits at index 0.
    TViewModel *ddl = model.ViewModels()->Items(0);
    // Clears the selection so that the next check can only pass if the command itself brings the
    // tab forward.
    model.ViewModels()->SetSelected(nullptr);

    Run("acViewDDLTab");
    EXPECT_EQ(model.ViewModels()->Selected(), ddl);
    EXPECT_EQ(tabs.Made.size(), 5) << "the open tab is taken";

    // With the open tab gone the command has to ask the factory again, which is the sixth request.
    model.ViewModels()->Delete(0);
    Run("acViewDDLTab");
    EXPECT_EQ(tabs.Made.size(), 6);
    ASSERT_NE(model.ViewModels()->Selected(), nullptr);
    EXPECT_NE(dynamic_cast<IDDLTabViewModel *>(model.ViewModels()->Selected()), nullptr);

    // A factory that makes none leaves the selection.
    Run("acViewDataTab");
    EXPECT_NE(dynamic_cast<IDDLTabViewModel *>(model.ViewModels()->Selected()), nullptr);
    EXPECT_TRUE(model.UnavailableActions().contains(QStringLiteral("acViewSQLTab"))) << "no SQL tab factory";
}

TEST_F(TMainViewModelToolsTest, LoadsAnExtensionIntoTheCurrentDatabaseAndRemembersIt)
{
    TDLSQLiteDatabase *database = Open(QStringLiteral("shop.db"));
    ASSERT_NE(database, nullptr);
    // The third value would register the extension as automatic; the fourth asks to remember it
    // for this database.
    FExtensionDialog.Answer = {ProbeExtension(), ProbeEntry, false, true};
    Run("acLoadExtension");
    EXPECT_EQ(FExtensionDialog.Presets, QStringList({QString()})) << "the dialog starts empty";
    EXPECT_TRUE(HasProbe(database));
    EXPECT_TRUE(FSettings.ExtensionProfiles()->Contains(database->FileName(), ProbeExtension(), ProbeEntry));
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastExtensionDirectory")), QFileInfo(ProbeExtension()).path());
    // Loading into one database must not register the extension for the others.
    EXPECT_EQ(Driver().AutoExtensions().Count(), 0);

    // "Load with this database" toggles the memory of it.
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(ProbeExtension());
    extension->SetEntryPoint(ProbeEntry);
    // Passes a bare pointer, so the extension object must live until the last command that uses
    // it.
    Model().SetCurrentExtension(extension.get());
    const auto caption = [this] {
        // Lets pending work run first, so the caption is read after the action has caught up with
        // the change.
        Pump();
        return Model().Actions()->GetItemByName(QStringLiteral("acExtensionForDatabase"))->Caption();
    };
    EXPECT_EQ(caption(), QStringLiteral("Do Not Load With This Database"));
    Run("acExtensionForDatabase");
    EXPECT_FALSE(FSettings.ExtensionProfiles()->Contains(database->FileName(), ProbeExtension(), ProbeEntry));
    EXPECT_EQ(caption(), QStringLiteral("Load With This Database")) << "the caption follows";
    Run("acExtensionForDatabase");
    EXPECT_TRUE(FSettings.ExtensionProfiles()->Contains(database->FileName(), ProbeExtension(), ProbeEntry));

    // Unloading reopens the database without it, keeps the attached one and forgets it.
    const QString other = MakeFile(QStringLiteral("other.db"));
    // Attached only to this connection, so it would be lost if unloading reopened the database
    // without attaching it again.
    database->Attach(other, QStringLiteral("other"), {});
    Run("acUnloadExtension");
    EXPECT_FALSE(HasProbe(database));
    EXPECT_TRUE(database->GetDatabases().contains(QStringLiteral("other=") + other));
    EXPECT_FALSE(FSettings.ExtensionProfiles()->Contains(database->FileName(), ProbeExtension(), ProbeEntry));

    // A cancelled dialog loads nothing.
    FExtensionDialog.Accept = false;
    Run("acLoadExtension");
    EXPECT_FALSE(HasProbe(database));
}

TEST_F(TMainViewModelToolsTest, TheCataloguePresetsTheLoadingDialog)
{
    // Returns true even while FileName is empty, to cover a catalogue that is accepted with no
    // file chosen.
    class TFakeCatalog : public IExtensionCatalog {
    public:
        bool BrowseExtensions(const QString &ARefreshUrl, QString &AFileName, QString &AEntryPoint) override
        {
            Urls.append(ARefreshUrl);
            AFileName = FileName;
            AEntryPoint = QStringLiteral("probe_init");
            return true;
        }
        QStringList Urls;
        QString FileName;
    } catalog;
    RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeCatalog, IExtensionCatalog>>(&catalog));
    // The dialog is cancelled, so no load follows; the test looks only at what the dialog was
    // handed.
    FExtensionDialog.Accept = false;
    Run("acBrowseExtensions");
    EXPECT_EQ(catalog.Urls, QStringList({VersionCheck::UpdateSite() + QStringLiteral("/v6/extensions.json")}));
    EXPECT_TRUE(FExtensionDialog.Presets.isEmpty()) << "no file chosen, no dialog";
    catalog.FileName = ProbeExtension();
    Run("acBrowseExtensions");
    EXPECT_EQ(FExtensionDialog.Presets, QStringList({ProbeExtension()}));
}

TEST_F(TMainViewModelToolsTest, UnloadingKeepsAConnectionInATransaction)
{
    TDLSQLiteDatabase *database = Open(QStringLiteral("ledger.db"));
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(LoadError({ProbeExtension(), ProbeEntry, false, true}), QStringLiteral("no error"));
    // Closing the connection would roll this transaction back, so unloading may not reopen the
    // database here.
    database->BeginTransaction();
    database->Execute(QStringLiteral("insert into t values (2)"));
    // Queued beforehand, because the question is put while UnloadExtension is still running.
    FDialogs.AnswerOption(0);
    Model().UnloadExtension(ProbeExtension(), ProbeEntry);
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions()[0].Prompt.contains(QStringLiteral("stays loaded in ledger until it is reopened")))
        << FDialogs.Questions()[0].Prompt.toStdString();
    EXPECT_TRUE(database->InTransaction());
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from t")).toInt(), 1);
    // Forgetting is separate from unloading: the open connection keeps the extension, yet the
    // profile is gone at once.
    EXPECT_FALSE(FSettings.ExtensionProfiles()->Contains(database->FileName(), ProbeExtension(), ProbeEntry))
        << "not loaded with it next time";
    database->Rollback();
}

TEST_F(TMainViewModelToolsTest, RefusesAMissingFileAndAPlainExtensionWithoutDatabase)
{
    const QString missing = FFolder.FilePath(QStringLiteral("no such.so"));
    // An automatic load of a missing file must fail before anything is registered, hence the count
    // of 0 below.
    EXPECT_EQ(LoadError({missing, QString(), true, false}), QStringLiteral("Could not open file: %1.").arg(missing));
    EXPECT_EQ(Driver().AutoExtensions().Count(), 0);

    FDialogs.AnswerOption(0);
    // With no database open the refusal arrives as a message to the user, not an exception, so
    // LoadError reports no error.
    EXPECT_EQ(LoadError({ProbeExtension(), ProbeEntry, false, false}), QStringLiteral("no error"));
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions()[0].Prompt,
              QStringLiteral("Only auto extensions are allowed if no database is opened."));
    EXPECT_EQ(Driver().AutoExtensions().Count(), 0);
}

// Four connections take part: one that can be reopened and three that would lose something by it,
// namely an uncommitted row, a temporary table and a memory database. Loading must reach all four
// without reopening those three; unloading may reopen only the first.
TEST_F(TMainViewModelToolsTest, AutomaticExtensionsKeepTransactionsTemporaryTablesAndMemory)
{
    TDLSQLiteDatabase *plain = Open(QStringLiteral("plain.db"));
    TDLSQLiteDatabase *busy = Open(QStringLiteral("busy.db"));
    TDLSQLiteDatabase *scratch = Open(QStringLiteral("scratch.db"));
    TDLSQLiteDatabase *memory = Open(QStringLiteral(":memory:"));
    ASSERT_TRUE(plain && busy && scratch && memory);
    busy->BeginTransaction();
    busy->Execute(QStringLiteral("insert into t values (1)"));
    scratch->Execute(QStringLiteral("create temp table notes(x)"));
    scratch->Execute(QStringLiteral("insert into notes values ('kept')"));
    memory->Execute(QStringLiteral("create table m(x)"));
    memory->Execute(QStringLiteral("insert into m values (5)"));
    const QString attached = MakeFile(QStringLiteral("attached.db"));
    plain->Attach(attached, QStringLiteral("side"), {});
    // Reopened, an encrypted attached database comes back with its key.
    const QString vault = MakeFile(QStringLiteral("vault.db"), QByteArrayLiteral("s3cret"));
    plain->Attach(vault, QStringLiteral("vault"), QByteArrayLiteral("s3cret"));

    // No entry point named: the library's default one is registered.
    EXPECT_EQ(LoadError({ProbeExtension(), QString(), true, false}), QStringLiteral("no error"));
    // Fatal, because the next line reads item 0.
    ASSERT_EQ(Driver().AutoExtensions().Count(), 1);
    EXPECT_EQ(Driver().AutoExtensions().Items(0)->EntryPoint(), ProbeEntry);
    for (TDLSQLiteDatabase *database : {plain, busy, scratch, memory}) {
        EXPECT_TRUE(HasProbe(database)) << database->FileName().toStdString();
    }
    // Called after loading and again after unloading. The last query needs the vault's key to have
    // been given back: it yields 0 rows from an empty table, but would fail on a database that
    // could not be decrypted.
    const auto stateKept = [&] {
        EXPECT_TRUE(busy->InTransaction());
        EXPECT_EQ(busy->QuerySingleValue(QStringLiteral("select count(*) from t")).toInt(), 1);
        EXPECT_EQ(scratch->QuerySingleValue(QStringLiteral("select x from notes")), QStringLiteral("kept"));
        EXPECT_EQ(memory->QuerySingleValue(QStringLiteral("select x from m")).toInt(), 5);
        EXPECT_TRUE(plain->GetDatabases().contains(QStringLiteral("side=") + attached));
        EXPECT_EQ(plain->QuerySingleValue(QStringLiteral("select count(*) from vault.t")).toInt(), 0);
    };
    stateKept();
    EXPECT_TRUE(TTessalyMainViewModel::ReconnectLosesState(busy));
    // Attached databases do not count as lost state, since they can be attached again after
    // reopening.
    EXPECT_FALSE(TTessalyMainViewModel::ReconnectLosesState(plain));

    // Unloading: the plain database goes without it; the others keep it and the user is told.
    FDialogs.AnswerOption(0);
    Model().UnloadExtension(ProbeExtension(), ProbeEntry);
    // The registration ends at once, even though some open connections still hold the extension.
    EXPECT_EQ(Driver().AutoExtensions().Count(), 0);
    EXPECT_FALSE(HasProbe(plain));
    EXPECT_TRUE(HasProbe(busy));
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    const QString told = FDialogs.Questions()[0].Prompt;
    EXPECT_TRUE(told.contains(QStringLiteral("busy")) && told.contains(QStringLiteral("scratch")) &&
                !told.contains(QStringLiteral("plain")))
        << told.toStdString();
    stateKept();
    busy->Rollback();
}

// Registration is all or nothing: when one of the two open databases rejects the extension,
// neither keeps it, both stay connected, and the attachment survives.
TEST_F(TMainViewModelToolsTest, AnAutomaticExtensionOneDatabaseRefusesIsNotLeftRegistered)
{
    TDLSQLiteDatabase *good = Open(QStringLiteral("good.db"));
    TDLSQLiteDatabase *refused = Open(QStringLiteral("refuse.db"));
    ASSERT_TRUE(good && refused);
    const QString attached = MakeFile(QStringLiteral("side.db"));
    refused->Attach(attached, QStringLiteral("side"), {});

    const QString error = LoadError({ProbeExtension(), ProbeEntry, true, false});
    // The message has three parts: this opening with the file name, the failing database's own
    // error, and the advice to load it for a single database.
    EXPECT_TRUE(error.startsWith(QStringLiteral("The extension %1 could not be loaded into every connection, so it "
                                                "has not been registered.")
                                     .arg(ProbeExtension())))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("probe refuses"))) << "the database's own message";
    EXPECT_TRUE(error.endsWith(QStringLiteral("You can load it for a single database instead.")));
    EXPECT_EQ(Driver().AutoExtensions().Count(), 0);
    for (TDLSQLiteDatabase *database : {good, refused}) {
        EXPECT_TRUE(database->Connected());
        EXPECT_FALSE(HasProbe(database));
    }
    EXPECT_TRUE(refused->GetDatabases().contains(QStringLiteral("side=") + attached)) << "given back whole";
}

// The Options sheet and the About box: real windows, answered by a modal script.
using TMainViewModelWindowsTest = TMainViewModelWindowFixture;

TEST_F(TMainViewModelWindowsTest, OptionsEditACopyOfTheSettingsAndWriteItBackOnOk)
{
    // Starts as true so that the false written by the sheet can be told from the original value.
    FSettings.SetShowToolbar(true);
    QString shown;
    bool toolbarShown = false;
    TModalScript script;
    // Queues one step for the next dialog, so it must run before the action that opens it. AOk is
    // captured by value because the step runs after this call has returned, when a reference to
    // the parameter would dangle.
    const auto answer = [&](bool AOk) {
        script.Then([&, AOk](QWidget &ADialog) {
            shown = ADialog.objectName() + QLatin1Char('|') + ADialog.windowTitle();
            auto *helper = ADialog.findChild<TObjectEditorHelper *>();
            ASSERT_NE(helper, nullptr);
            ASSERT_NE(helper->Buffer(), &FSettings) << "the sheet works on a copy";
            // Read before it is changed below, to show that the copy starts with the current
            // value.
            toolbarShown = helper->Buffer()->property("ShowToolbar").toBool();
            helper->Buffer()->setProperty("ShowToolbar", false);
            auto *button =
                ADialog.findChild<QPushButton *>(AOk ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"));
            ASSERT_NE(button, nullptr);
            button->click();
        });
    };
    // Cancel goes first: the setting stays true, so the OK round begins from the same state.
    answer(false);
    FModel->Actions()->GetItemByName(QStringLiteral("acToolsOptions"))->Execute();
    // No step left proves that the dialog really opened; without this a missing dialog could pass
    // as a cancelled one.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(shown, QStringLiteral("Settings_Editor|Options"));
    EXPECT_TRUE(toolbarShown);
    EXPECT_TRUE(FSettings.ShowToolbar()) << "cancelled";

    answer(true);
    FModel->Actions()->GetItemByName(QStringLiteral("acToolsOptions"))->Execute();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_FALSE(FSettings.ShowToolbar()) << "written back";
}

TEST_F(TMainViewModelWindowsTest, AboutShowsTheCardModallyAndLeavesNothingBehind)
{
    // Stays false if the script never runs or the dialog has no card in it.
    bool card = false;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        card = ADialog.findChild<TTessalyHelpAboutView *>() != nullptr;
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once, so the event may live on the stack.
        QCoreApplication::sendEvent(&ADialog, &escape);
    });
    FModel->Actions()->GetItemByName(QStringLiteral("acHelpAbout"))->Execute();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(card);
    // Lets deferred deletion finish before the windows are searched.
    Pump();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        EXPECT_EQ(window->findChild<TTessalyHelpAboutView *>(), nullptr) << "the card's window is gone";
    }
}
