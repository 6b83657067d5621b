// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewModel.h"

#include "shell/MainViewModelTestTools.h"
#include "shell/ShellTestPaths.h"

#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/Tessaly.DbCache.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Tessaly.Folders.h"
#include "system/UnhandledErrors.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

using MainViewModelTests::CreateDatabase;
using MainViewModelTests::Pump;

// The view model with the dialogs scripted: the file, option and password
// questions through TScriptedDialogs, the alias and detach sheets answered
// in the real object editor by a modal script.
class TOpenCommandsTest : public TObjectEditorFixture {
protected:
    // Done once for the suite; TearDown leaves these registrations in place.
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
    }
    // Prepares the real object editor, the scripted dialogs and settings that remember nothing.
    // Tests about remembering switch that on themselves, before they create a view model.
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        // The alias sheet and the detach sheet are shown by the real editor, which needs their
        // view models registered.
        PickAlias::RegisterViewModels();
        SelectAttachedDatabase::RegisterViewModels();
        AsyncTiming::SetSpeedFactor(1);
        // Loaded for each test, since a test here switches the settings to another library. If
        // loading fails, GoogleTest skips the test body.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        FSettings.SetRememberEncryptionKeys(false);
        // Keeps remembered keys in a file of the temporary folder, so tests neither read nor leave
        // behind anything in the user's own secret store.
        SecretStores::SetDefault(std::make_unique<TFileSecretStore>(FFolder.FilePath(QStringLiteral("keys.json"))));
        // Collects the errors that are reported rather than thrown to the caller. Rethrowing
        // inside the handler is how the type is recovered from the exception_ptr; anything but an
        // ECustomException is noted as a question mark, so it still counts.
        FPreviousHandler = UnhandledErrors::SetApplicationExceptionHandler([this](const std::exception_ptr &AError) {
            try {
                std::rethrow_exception(AError);
            } catch (const ECustomException &e) {
                FErrors.append(e.Message());
            } catch (...) {
                FErrors.append(QStringLiteral("?"));
            }
        });
    }
    // Handles pending events while the collecting handler is still installed, since it writes to a
    // member of this fixture, and then puts the process-wide state back.
    void TearDown() override
    {
        Pump();
        UnhandledErrors::SetApplicationExceptionHandler(FPreviousHandler);
        // The store's file lies in the temporary folder, which goes away with the fixture.
        SecretStores::SetDefault(nullptr);
        // Undoes a switch to another library, so that later tests in the same process find the
        // bundled one again.
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite()));
        TObjectEditorFixture::TearDown();
    }

    // Hands the view model to the test instead of keeping it in the fixture, so a test can end one
    // and start another on the same settings, as a restart of the program would.
    std::unique_ptr<TTessalyMainViewModel> MakeModel()
    {
        auto model = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
        Pump();
        return model;
    }
    // Fails with the action's name if the command is unknown or unavailable. The ASSERT macros
    // leave this function and not the calling test, whose next checks still run; exceptions of the
    // command pass through to the test.
    static void Run(TTessalyMainViewModel &AModel, const char *AAction)
    {
        TKorrinAction *action = AModel.Actions()->GetItemByName(QString::fromLatin1(AAction));
        ASSERT_NE(action, nullptr) << AAction;
        ASSERT_FALSE(AModel.UnavailableActions().contains(action->Name())) << AAction;
        action->Execute();
    }
    // The questions add up over the whole test, so tests either compare with a count taken earlier
    // or state the running total.
    QList<TScriptedDialogs::TQuestion> QuestionsOf(TScriptedDialogs::TKind AKind) const
    {
        QList<TScriptedDialogs::TQuestion> found;
        for (const auto &question : FDialogs.Questions()) {
            if (question.Kind == AKind) {
                found.append(question);
            }
        }
        return found;
    }
    // In the order of the list, which tests about reopening databases rely on.
    QStringList Aliases(TTessalyMainViewModel &AModel) const
    {
        QStringList aliases;
        for (int i = 0; i < AModel.MetadataList()->Count(); ++i) {
            aliases.append(AModel.MetadataList()->Items(i)->AliasName());
        }
        return aliases;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    // Put back in TearDown, because the handler is set for the whole application and the test's
    // own one captures this fixture.
    TApplicationExceptionHandler FPreviousHandler;
    QStringList FErrors;
};

} // namespace

TEST_F(TOpenCommandsTest, AsksForTheKeyUntilTheFileOpensOrTheUserCancels)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("vault.db"));
    CreateDatabase(fileName, QByteArray("Sesame4711"));
    auto model = MakeModel();
    // Without an encrypting library there would be no key prompt and the test would prove nothing.
    ASSERT_TRUE(model->SupportsEncryption());

    // A wrong key asks again; the right one opens the file.
    FDialogs.AnswerPassword(QStringLiteral("wrong"));
    // Answers are used up in the order they were queued, so this one meets the second prompt. The
    // quotes are SQL notation: the key read back from the database below does not contain them.
    FDialogs.AnswerPassword(QStringLiteral("'Sesame4711'"));
    TDLSQLiteMetadata *metadata = model->OpenDatabase(fileName, QString(), false);
    ASSERT_NE(metadata, nullptr);
    // Reading a table shows that the key is right, which opening alone need not.
    EXPECT_EQ(metadata->Database()->GetRecordCount(QStringLiteral("select * from t")), 0);
    EXPECT_EQ(metadata->Database()->GetEncryptionKeys(QStringLiteral("main")), QByteArray("Sesame4711"));
    const auto prompts = QuestionsOf(TScriptedDialogs::TKind::dkPassword);
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_EQ(prompts[0].Caption, QStringLiteral("File is encrypted or not a database: vault.db"));
    EXPECT_EQ(prompts[0].Prompt, QStringLiteral("Enter Encryption Key"));
    EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("vault")});

    // Cancelled: nothing opened, nothing reported.
    model->MetadataList()->CloseAllDatabases();
    FDialogs.AnswerPassword(QStringLiteral("wrong"));
    FDialogs.Cancel(TScriptedDialogs::TKind::dkPassword);
    EXPECT_EQ(model->OpenDatabase(fileName, QString(), false), nullptr);
    EXPECT_EQ(model->MetadataList()->Count(), 0) << "no half-open database is left in the list";
    // Both the wrong key and the cancel were used, so the second prompt did appear.
    EXPECT_EQ(FDialogs.PendingAnswers(), 0);

    // The default key opens it without a question; through the open dialog too.
    FSettings.SetDefaultEncryptionKey(QStringLiteral("x'536573616D6534373131'"));
    // The file dialog counts as a question as well. One more than before therefore means that no
    // key prompt followed it.
    const int asked = FDialogs.Questions().size();
    FDialogs.AnswerFile(fileName);
    Run(*model, "acFileOpen");
    ASSERT_EQ(model->MetadataList()->Count(), 1);
    EXPECT_EQ(FDialogs.Questions().size(), asked + 1) << "only the file dialog";
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastDatabaseFolder")), QFileInfo(fileName).absolutePath());
}

TEST_F(TOpenCommandsTest, ATextFileIsToldAsTextWhereOtherForeignBytesAskForAKey)
{
    // Regression: a plain text file was answered with the key prompt, and Escape then said nothing.
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        bool Prompted;
    };
    // The é in the text is two bytes of UTF-8, so text must not be taken to mean ASCII. The size 4
    // is given for the noise because it starts with a zero byte, at which a plain C string would
    // end and leave nothing to repeat.
    const TCase cases[] = {
        {"notes.txt", QByteArray("Shopping list\nmilk, bread, caf\xc3\xa9\n").repeated(200), false},
        {"noise.bin", QByteArray("\x00\x91\xfe\x13", 4).repeated(1024), true},
    };
    auto model = MakeModel();
    ASSERT_TRUE(model->SupportsEncryption());
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString fileName = FFolder.WriteFile(QString::fromLatin1(test.Name), test.Bytes);
        // Taken before the file is opened, so each case is judged by the prompts it adds itself:
        // one for the noise, none for the text.
        const int prompts = QuestionsOf(TScriptedDialogs::TKind::dkPassword).size();
        if (test.Prompted) {
            FDialogs.Cancel(TScriptedDialogs::TKind::dkPassword);
            EXPECT_EQ(model->OpenDatabase(fileName, QStringLiteral("x"), false), nullptr);
        } else {
            try {
                model->OpenDatabase(fileName, QStringLiteral("x"), false);
                // Reached if no exception comes; the checks after the branch still run.
                ADD_FAILURE() << "a text file opened";
            } catch (const ESQLiteException &e) {
                EXPECT_TRUE(e.Message().contains(fileName)) << e.what();
                EXPECT_TRUE(e.Message().contains(QStringLiteral("The file holds text, not a database."))) << e.what();
            }
        }
        EXPECT_EQ(QuestionsOf(TScriptedDialogs::TKind::dkPassword).size(), prompts + (test.Prompted ? 1 : 0));
        EXPECT_EQ(model->MetadataList()->Count(), 0);
        EXPECT_EQ(FDialogs.PendingAnswers(), 0);
    }
}

TEST_F(TOpenCommandsTest, ALibraryWithoutEncryptionSaysSoInsteadOfPrompting)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("vault.db"));
    // Created while the bundled library is loaded, since the one chosen next cannot encrypt.
    CreateDatabase(fileName, QByteArray("Sesame4711"));
    // The usual place of the SQLite library on 64-bit Debian and Ubuntu systems. canonicalFilePath
    // follows the symbolic link to the real file and returns an empty string if there is none.
    const QString system = QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libsqlite3.so.0")).canonicalFilePath();
    FSettings.SetSQLiteLibrary(system);
    auto model = MakeModel();
    // Makes sure that the view model really works with the other library before its message is
    // judged.
    ASSERT_FALSE(model->SupportsEncryption());
    try {
        model->OpenDatabase(fileName, QString(), false);
        FAIL() << "an encrypted file opened without a key";
    } catch (const ESQLiteException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("cannot open encrypted databases"))) << e.what();
    }
    EXPECT_TRUE(QuestionsOf(TScriptedDialogs::TKind::dkPassword).isEmpty());
    EXPECT_EQ(model->MetadataList()->Count(), 0);
}

TEST_F(TOpenCommandsTest, RemembersDatabasesAcrossTwoLifetimes)
{
    const QString keyed = FFolder.FilePath(QStringLiteral("keyed.db"));
    const QString notes = FFolder.FilePath(QStringLiteral("notes.db"));
    const QString extra = FFolder.FilePath(QStringLiteral("extra.db"));
    const QString spare = FFolder.FilePath(QStringLiteral("spare.db"));
    const QString gone = FFolder.FilePath(QStringLiteral("gone.db"));
    CreateDatabase(keyed, QByteArray("Sesame4711"));
    for (const QString &fileName : {notes, extra, spare, gone}) {
        CreateDatabase(fileName);
    }
    FSettings.SetRememberOpenDatabases(true);
    FSettings.SetRememberEncryptionKeys(true);
    {
        // The scope is the first lifetime: the view model writes the remembered databases to the
        // settings when it is destroyed, so the cache is examined after the closing brace.
        auto model = MakeModel();
        model->OpenDatabaseFile(keyed, QStringLiteral("vault"), QByteArray("Sesame4711"), false);
        model->OpenDatabaseFile(gone, QString(), {}, false);
        // The last argument opens this database read-only, and the next lifetime has to open it
        // that way again. Opened last, it also becomes the current one, to which the attach
        // commands below apply.
        model->OpenDatabaseFile(notes, QStringLiteral("notes"), {}, true);
        Pump();
        ASSERT_EQ(model->CurrentMetadata()->AliasName(), QStringLiteral("notes"));

        // Attach two, detach one of them in the dialog.
        FDialogs.AnswerFile(extra);
        Run(*model, "acFileAttach");
        FDialogs.AnswerFile(spare);
        Run(*model, "acFileAttach");
        TDLSQLiteDatabase *database = model->CurrentMetadata()->Database();
        EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*database),
                  (QStringList{QStringLiteral("extra"), QStringLiteral("spare")}));
        // Prepared before the command, because the sheet is modal: Run returns only after the
        // script has closed it.
        TModalScript script;
        script.Then([](QWidget &ASheet) {
            auto *combo = ASheet.findChild<TKorrinComboBox *>(QStringLiteral("cbAlias"));
            combo->setCurrentIndex(int(combo->Items().indexOf(QStringLiteral("spare"))));
            // Lets the new choice take effect before OK is pressed.
            QCoreApplication::processEvents();
            ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
        });
        Run(*model, "acFileDetach");
        EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*database), QStringList{QStringLiteral("extra")});

        // Closing the current database takes its column choices along.
        model->MetadataList()->SetCurrentMetadata(model->MetadataList()->FindAlias(QStringLiteral("gone")));
        Pump();
        // Three entries for three outcomes: the first goes with the closed database, the second
        // stays, and the third names a table that vault does not have, so it is gone when the
        // lifetime ends. That leaves the count of 1 checked below.
        FSettings.ColumnsCache()->SetColumns(QStringLiteral("gone"), QStringLiteral("t"), {QStringLiteral("a")});
        FSettings.ColumnsCache()->SetColumns(QStringLiteral("vault"), QStringLiteral("t"), {QStringLiteral("a")});
        FSettings.ColumnsCache()->SetColumns(QStringLiteral("vault"), QStringLiteral("nope"), {QStringLiteral("a")});
        Run(*model, "acFileClose");
        EXPECT_EQ(Aliases(*model), (QStringList{QStringLiteral("vault"), QStringLiteral("notes")}));
        // Not visible in this lifetime; the next one must find the layout again under the same
        // alias.
        model->MetadataList()->SetLayout(QStringLiteral("vault"), QStringLiteral("layout of vault"));
    }
    // The databases still open at the end, vault and notes. The one closed before is not
    // remembered.
    ASSERT_EQ(FSettings.DbCache()->Count(), 2);
    EXPECT_EQ(FSettings.ColumnsCache()->Count(), 1) << "only the choice of an open table stays";
    EXPECT_TRUE(FSettings.DbCache()->Items(0)->EncryptionKey() != QStringLiteral("x'536573616D6534373131'"))
        << "the settings hold a reference, not the key";

    // The next start: the file of one remembered database is gone by then.
    auto *lost = new TDbCacheItem();
    lost->SetFileName(FFolder.FilePath(QStringLiteral("deleted.db")));
    lost->SetAliasName(QStringLiteral("deleted"));
    // Placed in front, so the missing file is met first and must not keep the two behind it from
    // opening.
    FSettings.DbCache()->Insert(0, lost);
    auto model = MakeModel();
    FDialogs.AnswerOption(1); // forget it
    // The databases are reopened here and not in the constructor, so the answer for the missing
    // one has to be queued by now.
    model->MainViewAfterInitialization(nullptr);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_TRUE(QuestionsOf(TScriptedDialogs::TKind::dkPassword).isEmpty()) << "the key came from the secret store";
    ASSERT_EQ(Aliases(*model), (QStringList{QStringLiteral("vault"), QStringLiteral("notes")}));
    TDLSQLiteDatabase *vault = model->MetadataList()->FindAlias(QStringLiteral("vault"))->Database();
    // Reading the table proves that the key found again is the right one.
    EXPECT_EQ(vault->GetRecordCount(QStringLiteral("select * from t")), 0);
    EXPECT_FALSE(vault->OpenReadOnly());
    EXPECT_EQ(model->MetadataList()->GetLayout(QStringLiteral("vault")), QStringLiteral("layout of vault"));
    TDLSQLiteDatabase *reopened = model->MetadataList()->FindAlias(QStringLiteral("notes"))->Database();
    EXPECT_TRUE(reopened->OpenReadOnly());
    // The attached database comes back with its owner, while the detached one stays away.
    EXPECT_EQ(SelectAttachedDatabase::AttachedAliases(*reopened), QStringList{QStringLiteral("extra")});

    // Keys not remembered: the keyed database asks at the next start.
    FSettings.SetRememberEncryptionKeys(false);
    // Ends the second lifetime explicitly. Without this the third view model would start before
    // the second had saved its list.
    model.reset();
    FDialogs.Cancel(TScriptedDialogs::TKind::dkPassword);
    auto third = MakeModel();
    third->MainViewAfterInitialization(nullptr);
    // The first prompt of the whole test, as neither earlier lifetime needed one. Cancelling it
    // leaves vault closed and lets notes open as usual.
    EXPECT_EQ(QuestionsOf(TScriptedDialogs::TKind::dkPassword).size(), 1);
    EXPECT_EQ(Aliases(*third), QStringList{QStringLiteral("notes")});
    EXPECT_TRUE(FErrors.isEmpty()) << "a cancelled prompt reports nothing";
}

// Regression: a remembered database whose file was missing at start (a drive
// not mounted yet) was dropped from the list at exit without a word.
TEST_F(TOpenCommandsTest, RememberedDatabasesMissingAtStartStayUntilTheUserForgetsThem)
{
    const QString here = FFolder.FilePath(QStringLiteral("here.db"));
    // The folder away does not exist yet, which looks to the program like a drive that is not
    // mounted.
    const QString away = FFolder.FilePath(QStringLiteral("away/away.db"));
    const QString more = FFolder.FilePath(QStringLiteral("away/more.db"));
    CreateDatabase(here);
    FSettings.SetRememberOpenDatabases(true);
    // Writes an item into the settings directly, as an earlier run would have left it, so no
    // database has to be opened first.
    const auto remember = [this](const QString &AFileName, const QString &AAlias) {
        auto *item = new TDbCacheItem();
        item->SetFileName(AFileName);
        item->SetAliasName(AAlias);
        item->SetLayout(QStringLiteral("layout of ") + AAlias);
        FSettings.DbCache()->Add(item);
        return item;
    };
    remember(away, QStringLiteral("away"));
    remember(here, QStringLiteral("here"));
    auto *attached = new TDbItem();
    attached->SetFileName(more);
    attached->SetAliasName(QStringLiteral("more"));
    // Items(0) is the missing database, added first. Its attached file is just as absent, and both
    // must be remembered together.
    FSettings.DbCache()->Items(0)->DbItems()->Add(attached);
    // One line for each item: alias, file, layout and the number of attached databases, as in
    // "here=...|layout of here|0". Comparing these lines shows at once if a part got lost.
    const auto remembered = [this] {
        QStringList items;
        for (const TDbCacheItem *item : *FSettings.DbCache()) {
            items.append(item->AliasName() + u'=' + item->FileName() + u'|' + item->Layout() + u'|' +
                         QString::number(item->DbItems()->Count()));
        }
        return items;
    };
    const QString awayItem = QStringLiteral("away=") + away + QStringLiteral("|layout of away|1");
    const QString hereItem = QStringLiteral("here=") + here + QStringLiteral("|layout of here|0");

    FSettings.ColumnsCache()->SetColumns(QStringLiteral("away"), QStringLiteral("t"), {QStringLiteral("a")});

    // Kept: named once, remembered again at exit with all it held.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        FDialogs.AnswerOption(0);
        auto model = MakeModel();
        model->MainViewAfterInitialization(nullptr);
        EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("here")});
        const auto asked = QuestionsOf(TScriptedDialogs::TKind::dkOption);
        // Questions add up over the loop: one after the first start, two after the second, so each
        // start asks once.
        ASSERT_EQ(asked.size(), start + 1);
        EXPECT_TRUE(asked.last().Prompt.contains(away)) << asked.last().Prompt.toStdString();
        EXPECT_FALSE(asked.last().Prompt.contains(here));
        EXPECT_EQ(asked.last().Items, (QStringList{QStringLiteral("Keep"), QStringLiteral("Forget")}));
        model.reset();
        // The list began with away and now begins with here: the open databases are written first
        // and the missing ones after them. The order is the same after the second round.
        EXPECT_EQ(remembered(), (QStringList{hereItem, awayItem}));
        EXPECT_EQ(FSettings.ColumnsCache()->Count(), 1) << "its column choices stay with it";
    }

    // Found again: opened and remembered as it is open, asked about no more.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(away).absolutePath()));
    CreateDatabase(away);
    CreateDatabase(more);
    {
        auto model = MakeModel();
        model->MainViewAfterInitialization(nullptr);
        // The order is that of the remembered list, in which here has come first since the exits
        // above.
        EXPECT_EQ(Aliases(*model), (QStringList{QStringLiteral("here"), QStringLiteral("away")}));
    }
    // Still the two questions from the loop, so a file that was found raises none.
    EXPECT_EQ(QuestionsOf(TScriptedDialogs::TKind::dkOption).size(), 2);
    ASSERT_EQ(FSettings.DbCache()->Count(), 2);

    // Forgotten: gone from the list at exit.
    QFile::remove(away);
    // Option 1 is Forget. It takes effect in the list when the view model is destroyed, hence the
    // scope around the start.
    FDialogs.AnswerOption(1);
    {
        auto model = MakeModel();
        model->MainViewAfterInitialization(nullptr);
    }
    // The third question in all, asked because the file has been missing again since the line that
    // removed it.
    EXPECT_EQ(QuestionsOf(TScriptedDialogs::TKind::dkOption).size(), 3);
    ASSERT_EQ(FSettings.DbCache()->Count(), 1);
    EXPECT_EQ(FSettings.DbCache()->Items(0)->AliasName(), QStringLiteral("here"));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// A missing file or a second one named at start was ignored without a word.
TEST_F(TOpenCommandsTest, OpensEachFileOfTheCommandLineFromTheCurrentFolderOrSaysWhyNot)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("cmd.db"));
    CreateDatabase(fileName);
    CreateDatabase(FFolder.FilePath(QStringLiteral("other.db")));
    // A folder exists but is no file, and the message has to tell the two cases apart.
    ASSERT_TRUE(QDir().mkpath(FFolder.FilePath(QStringLiteral("folder"))));
    const QString before = QDir::currentPath();
    // Relative names on the command line are resolved against the current folder. That is a
    // property of the process, so it is put back after the loop.
    ASSERT_TRUE(QDir::setCurrent(FFolder.Path()));
    auto model = MakeModel();
    // Open is the total after the case, not the number it adds, because one view model serves all
    // of them: the first case opens two and the rest add none. Told is the expected message, with
    // the current folder in place of %1, or empty for none.
    struct {
        QStringList Parameters;
        int Open;
        const char *Told;
    } const cases[] = {
        {{QStringLiteral("cmd.db"), QStringLiteral("other.db")}, 2, ""},
        {{QStringLiteral("missing.db")}, 2, "File not found:\r\n\r\n%1/missing.db"},
        {{QStringLiteral("folder")}, 2, "Not a database file:\r\n\r\n%1/folder"},
        {{QStringLiteral("-ns"), QStringLiteral("./sub/../cmd.db")}, 2, ""}, // open already: made current
        {{fileName}, 2, ""},
    };
    // The fourth case mixes a switch, which is not taken for a file, with a path through a folder
    // sub that does not exist. Such a path has to be tidied up before anyone looks for the file.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Parameters.join(u' ').toStdString());
        const QString told = *c.Told ? QString::fromLatin1(c.Told).arg(QDir::currentPath()) : QString();
        const qsizetype asked = FDialogs.Questions().size();
        // A message is answered only where one is expected. The comparison of counts after the run
        // catches a missing message as well as an extra one.
        if (!told.isEmpty()) {
            FDialogs.AnswerOption(0);
        }
        model->OpenCommandLine(c.Parameters);
        EXPECT_EQ(model->MetadataList()->Count(), c.Open);
        ASSERT_EQ(FDialogs.Questions().size(), asked + (told.isEmpty() ? 0 : 1));
        if (!told.isEmpty()) {
            EXPECT_EQ(FDialogs.Questions().last().Prompt, told);
        }
    }
    QDir::setCurrent(before);
    // The first case ended with other.db, so cmd.db is current because the last two cases named it
    // again, although it was open already.
    EXPECT_EQ(model->MetadataList()->CurrentMetadata()->Database()->FileName(),
              QFileInfo(fileName).canonicalFilePath());
    EXPECT_TRUE(FErrors.isEmpty());

    // A damaged file is reported, and the program goes on.
    const QString damaged = FFolder.FilePath(QStringLiteral("damaged.db"));
    CreateDatabase(damaged);
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Leaves the 100-byte header of the SQLite format as it is and overwrites bytes 100 to 4095.
    // The file still looks like a database, so what is reported is damage and not a request for a
    // key.
    file.seek(100);
    file.write(QByteArray(3996, '\xff'));
    file.close();
    model->OpenCommandLine({damaged});
    // The error goes to the application's handler instead of being thrown to the caller, and the
    // two databases opened before stay open.
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_EQ(model->MetadataList()->Count(), 2);
}

TEST_F(TOpenCommandsTest, ANewDatabaseWhoseAliasIsCancelledLeavesNoFile)
{
    // With default aliases the sheet would not appear and there would be nothing to cancel.
    FSettings.SetUseDefaultAlias(false);
    auto model = MakeModel();
    const QString fileName = FFolder.FilePath(QStringLiteral("fresh.db3"));
    // One script serves both commands: each step added with Then answers the next sheet to appear.
    TModalScript script;
    script.Then([](QWidget &ASheet) { ASheet.findChild<TKorrinButton *>(QStringLiteral("btnCancel"))->click(); });
    FDialogs.AnswerFile(fileName);
    Run(*model, "acFileNew");
    // The cancel comes after the file name was chosen, and the command must leave nothing on the
    // disk for it.
    EXPECT_FALSE(QFileInfo::exists(fileName));
    EXPECT_EQ(model->MetadataList()->Count(), 0);

    QString offered;
    // The reference to offered is good because the sheet is answered while Run is still executing.
    script.Then([&offered](QWidget &ASheet) {
        offered = ASheet.findChild<TKorrinEdit *>(QStringLiteral("edAlias"))->Text();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    FDialogs.AnswerFile(fileName);
    Run(*model, "acFileNew");
    // The alias proposed is the file name without its folder and its extension db3.
    EXPECT_EQ(offered, QStringLiteral("fresh"));
    EXPECT_TRUE(QFileInfo::exists(fileName));
    EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("fresh")});

    // The file is there now: the command refuses it.
    FDialogs.AnswerFile(fileName);
    try {
        Run(*model, "acFileNew");
        FAIL() << "an existing file was taken";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("File already exists: ") + fileName);
    }
}

TEST_F(TOpenCommandsTest, KeepsTheTenMostRecentDatabasesAndNamesDefaultAliases)
{
    auto model = MakeModel();
    QStringList files;
    // Twelve databases for a list of ten: db0 and db1, the oldest, fall out.
    for (int i = 0; i < 12; ++i) {
        files.append(FFolder.FilePath(QStringLiteral("db%1.db").arg(i)));
        CreateDatabase(files.last());
        model->OpenDatabaseFile(files.last(), QString(), {}, false);
    }
    // Moves db5 to the front from the middle of the list. The order is then db5, db11, db10 and so
    // on, with db5 listed once, and nothing further drops out since nothing was added.
    model->OpenRecentDatabase(nullptr, files[5]);
    const QStringList recent = FSettings.RecentDatabases();
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent[0], files[5]);
    EXPECT_EQ(recent[1], files[11]);
    EXPECT_EQ(recent.count(files[5]), 1);
    EXPECT_FALSE(recent.contains(files[1]));

    // A missing recent file is a warning, not an error.
    FDialogs.AnswerOption(0);
    model->OpenRecentDatabase(nullptr, FFolder.FilePath(QStringLiteral("lost.db")));
    const auto warnings = QuestionsOf(TScriptedDialogs::TKind::dkOption);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0].Prompt,
              QStringLiteral("File not found:\r\n\r\n") + FFolder.FilePath(QStringLiteral("lost.db")));

    // Two files named alike in two folders; the in-memory database is always new.
    model->MetadataList()->CloseAllDatabases();
    ASSERT_TRUE(QDir(FFolder.Path()).mkpath(QStringLiteral("a")));
    ASSERT_TRUE(QDir(FFolder.Path()).mkpath(QStringLiteral("b")));
    CreateDatabase(FFolder.FilePath(QStringLiteral("a/test.db")));
    CreateDatabase(FFolder.FilePath(QStringLiteral("b/test.db")));
    model->OpenDatabaseFile(FFolder.FilePath(QStringLiteral("a/test.db")), QString(), {}, false);
    model->OpenDatabaseFile(FFolder.FilePath(QStringLiteral("b/test.db")), QString(), {}, false);
    // Run twice: a file that is open already is made current, but each in-memory database is a new
    // one and needs an alias of its own.
    Run(*model, "acFileNewMemory");
    Run(*model, "acFileNewMemory");
    QStringList aliases = Aliases(*model);
    // Sorted because the aliases matter here and their order in the list does not.
    aliases.sort();
    EXPECT_EQ(aliases, (QStringList{QStringLiteral("memory"), QStringLiteral("memory(1)"), QStringLiteral("test"),
                                    QStringLiteral("test(1)")}));
}

TEST_F(TOpenCommandsTest, OpensTheDemoDatabaseFromTheDataFolders)
{
    const QByteArray before = qgetenv("XDG_DATA_DIRS");
    // Puts the variable back however the test ends, including a return by a failed ASSERT. The
    // guard is declared after the saved value, so that value still exists when the guard runs.
    const auto restore = qScopeGuard([&before] { qputenv("XDG_DATA_DIRS", before); });
    const QString share = FFolder.FilePath(QStringLiteral("share"));
    // Points the search for shared data at a folder of the test that does not exist yet, so a demo
    // database installed on the machine cannot be found there instead.
    qputenv("XDG_DATA_DIRS", share.toLocal8Bit());
    auto model = MakeModel();

    FDialogs.AnswerOption(0);
    Run(*model, "acFileOpenDemo");
    ASSERT_EQ(QuestionsOf(TScriptedDialogs::TKind::dkOption).size(), 1);
    EXPECT_TRUE(QuestionsOf(TScriptedDialogs::TKind::dkOption)[0].Prompt.startsWith(
        QStringLiteral("The demo database is not installed:")));
    EXPECT_EQ(model->MetadataList()->Count(), 0);

    ASSERT_TRUE(QDir().mkpath(share + u'/' + TessalyAppDirName() + QStringLiteral("Data")));
    CreateDatabase(share + u'/' + TessalyAppDirName() + QStringLiteral("Data/dbdemos.db3"));
    // The same view model finds the file now, so the folders are searched at each run of the
    // command and not once at the start. No answer is queued, since no message is expected.
    Run(*model, "acFileOpenDemo");
    EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("dbdemos")});
}

TEST_F(TOpenCommandsTest, RenamingAnAliasCarriesItsColumnChoices)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    CreateDatabase(fileName);
    auto model = MakeModel();
    model->OpenDatabaseFile(fileName, QString(), {}, false);
    Pump();
    // Stored under the old alias. After the renaming the entry has to be found under store and no
    // longer under shop, so it is moved and not copied.
    FSettings.ColumnsCache()->SetColumns(QStringLiteral("shop"), QStringLiteral("t"), {QStringLiteral("a")});
    TModalScript script;
    script.Then([](QWidget &ASheet) {
        ASheet.findChild<TKorrinEdit *>(QStringLiteral("edAlias"))->SetText(QStringLiteral("store"));
        // Lets the typed text take effect before OK is pressed.
        QCoreApplication::processEvents();
        ASheet.findChild<TKorrinButton *>(QStringLiteral("btnOK"))->click();
    });
    Run(*model, "acFileRenameAlias");
    // The scheduler runs on the manual clock, so delayed work waits until the test moves time on.
    // WaitIdle then lets that work finish, and Pump delivers the events it posted.
    FClock->Advance(1000);
    FScheduler.WaitIdle();
    Pump();
    EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("store")});
    EXPECT_NE(FSettings.ColumnsCache()->Find(QStringLiteral("store"), QStringLiteral("t")), nullptr);
    EXPECT_EQ(FSettings.ColumnsCache()->Find(QStringLiteral("shop"), QStringLiteral("t")), nullptr);
    EXPECT_TRUE(model->DatabaseDescription().contains(QStringLiteral("store")))
        << model->DatabaseDescription().toStdString();

    Run(*model, "acFileCloseAll");
    EXPECT_EQ(model->MetadataList()->Count(), 0);
    // Closing all databases takes their column choices along, under the new alias too.
    EXPECT_EQ(FSettings.ColumnsCache()->Count(), 0);
}

TEST_F(TOpenCommandsTest, AnAutomaticExtensionThatFailsToRegisterIsShownAndTheNextFollows)
{
    // Neither file is ever created, so both registrations fail. The second error shows that the
    // first did not end the loop over the extensions.
    for (const char *name : {"first.so", "second.so"}) {
        auto *extension = new TSQLiteExtension();
        extension->SetFileName(FFolder.FilePath(QString::fromLatin1(name)));
        extension->SetEntryPoint(QStringLiteral("missing_init"));
        FSettings.AutoExtensions()->Add(extension);
    }
    auto model = MakeModel();
    // The extensions are registered at this point and not in the constructor. The failures arrive
    // in FErrors and the call itself returns normally.
    model->MainViewAfterInitialization(nullptr);
    // Fatal, since the next lines index into the list.
    ASSERT_EQ(FErrors.size(), 2);
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("first.so")));
    EXPECT_TRUE(FErrors[1].contains(QStringLiteral("second.so")));
}

TEST_F(TOpenCommandsTest, ADatabaseAnAutomaticExtensionRefusesOpensWithoutIt)
{
    // Automatic extensions are handled by this kind of driver, so the test needs the driver object
    // itself and not just the interface.
    auto *driver = dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3DriverList().SQLite3Driver());
    ASSERT_NE(driver, nullptr) << "the tests run with the program's driver";
    const QString fileName = FFolder.FilePath(QStringLiteral("plain.db"));
    // Made before the extension is registered, as the refusal would meet this connection too.
    CreateDatabase(fileName);
    auto model = MakeModel();
    // The entry point returns an error for a database on which it runs, so the open fails with the
    // extension and has to be repeated without it.
    driver->sqlite3drv_auto_load_extension(ShellTestPaths::ProbeExtension(), QStringLiteral("refusing_init"));
    // The registration lives in the driver, which outlasts this test, and would otherwise affect
    // the databases of later ones.
    const auto reset = qScopeGuard([driver] { driver->sqlite3drv_reset_auto_extension(); });

    FDialogs.AnswerOption(0);
    ASSERT_NE(model->OpenDatabaseFile(fileName, QString(), {}, false), nullptr);
    EXPECT_EQ(Aliases(*model), QStringList{QStringLiteral("plain")});
    const auto warnings = QuestionsOf(TScriptedDialogs::TKind::dkOption);
    ASSERT_EQ(warnings.size(), 1);
    // The warning pairs the alias with the file name of the extension, so the user can tell which
    // database goes without which extension.
    EXPECT_EQ(warnings[0].Prompt,
              QStringLiteral("Databases opened without the extensions that could not initialise on them:\r\n\r\n"
                             "plain  ->  ") +
                  QFileInfo(ShellTestPaths::ProbeExtension()).fileName());
    EXPECT_EQ(driver->AutoExtensions().Count(), 1) << "registered again for the next database";
}
