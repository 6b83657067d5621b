// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/window/Tessaly.MainViewModel.h"

#include "ShellTestServices.h"
#include "shell/MainViewModelTestTools.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/about/Tessaly.HelpAboutViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/settings/Tessaly.SettingsLock.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "dataset/DataSetFields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "system/DateTime.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A SQL tab that writes its text to its file.
class TFakeSQLTab : public TViewModel, public ISQLTabViewModel {
public:
    QString SQL() const override { return FText; }
    // Any assignment marks the tab unsaved, even when the text is the same as before. Tests use
    // this call to create a modified tab, and Saved() stays false until Save() succeeds.
    void SetSQL(const QString &AValue) override
    {
        FText = AValue;
        FSaved = false;
    }
    QString FileName() const override { return FFileName; }
    bool Saved() const override { return FSaved; }
    TDataSet *Query() const override { return FQuery; }
    void Open(const QString &AFileName) override { FFileName = AFileName; }
    // A failed open throws before FSaved and Saves are touched, so the tab stays unsaved and the
    // attempt isn't counted. WriteOnly truncates the file, so each save replaces the whole text.
    void Save() override
    {
        QFile file(FFileName);
        if (!file.open(QIODevice::WriteOnly)) {
            throw ECustomException(QStringLiteral("cannot write ") + FFileName);
        }
        file.write(FText.toUtf8());
        FSaved = true;
        ++Saves;
    }
    void SaveAs(const QString &AFileName) override
    {
        // The name must change first because Save() takes its target from FFileName. If the write
        // then throws, the tab keeps the new name.
        FFileName = AFileName;
        Save();
    }
    bool CanClose() override { return true; }
    void FormatSQL() override {}
    void ExecuteSQL() override {}
    void ExecuteSQLCurrentLine() override {}
    void ExecuteSQLCurrentStatement() override {}
    void ExplainQueryPlan() override {}
    void ShowSQLResults() override {}
    QString SelectedText() const override { return FText; }
    QString CurrentLine() const override { return FText; }

    // A tab made by the factory gets a name: unnamed ones keep theirs empty.
    QString FFileName;
    QString FText;
    // True from the start, so a new tab doesn't count as modified until SetSQL() is called on it.
    bool FSaved = true;
    // Not owned. The closing test points it at a local data set and sets it back to null before
    // that data set is destroyed.
    TDataSet *FQuery = nullptr;
    int Saves = 0;
};

// Makes SQL tabs; the test adds more to the view model's list itself.
class TFakeSQLTabFactory : public ISQLTabFactory {
public:
    std::unique_ptr<TViewModel> CreateSQLTab(QObject *) override
    {
        auto tab = std::make_unique<TFakeSQLTab>();
        // The raw pointer is noted before ownership goes to the caller, so a test can reach the
        // tab that the model now holds.
        Made.append(tab.get());
        return tab;
    }
    // Grows with every tab made during one test and is never pruned, and its pointers don't keep
    // the tabs alive. A test that builds several models therefore takes last() right after
    // MakeModel() to get the newest model's tab.
    QList<TFakeSQLTab *> Made;
};

// The Design tab: records what it is given.
class TFakeDesignTab : public TViewModel, public IDesignTabViewModel {
public:
    QObject *SourceObject() const override { return FSource; }
    void SetSourceObject(QObject *AValue) override
    {
        FSource = AValue;
        // Null is recorded too. A reload shows up as a null followed by the object, which a check
        // of the final FSource alone could not reveal.
        Given.append(AValue);
    }
    void SetSourceClass(const QMetaObject *) override { ++ClassResets; }
    void ResetTab() override {}
    void RefreshChangeScript() override { ++Refreshes; }
    bool Modified() const override { return FModified; }
    TDLSQLiteMetadata *DesignedDatabase() const override { return FDatabase; }
    void ApplyChanges() override
    {
        // Counted before the possible throw, so a failed apply still shows as one attempt while
        // FModified stays true. With FApplyError set to a message, the outcome is Applies 1,
        // Cancels 0 and a design that is still modified.
        ++Applies;
        if (!FApplyError.isEmpty()) {
            throw EDatabaseError(FApplyError);
        }
        FModified = false;
    }
    void CancelChanges() override
    {
        ++Cancels;
        FModified = false;
    }

    // Tests set this field directly to give the design a source without adding an entry to Given.
    QObject *FSource = nullptr;
    bool FModified = false;
    // Tells the model which open database the design belongs to. It stays null unless a test sets
    // it.
    TDLSQLiteMetadata *FDatabase = nullptr;
    QString FApplyError;
    int Applies = 0;
    int Cancels = 0;
    QList<QObject *> Given;
    int ClassResets = 0;
    int Refreshes = 0;
};

class TFakeObjectTabFactory : public IObjectTabFactory {
public:
    std::unique_ptr<TViewModel> CreateTab(TTab ATab, QObject *) override
    {
        // Only the Design tab has a fake. For every other kind the factory answers null, and the
        // model has to cope with that.
        if (ATab != TTab::Design) {
            return nullptr;
        }
        auto tab = std::make_unique<TFakeDesignTab>();
        Design = tab.get();
        return tab;
    }
    // Points at the Design tab made last, so each new model replaces it. Read it after
    // MakeModel(), and not for a model built earlier.
    TFakeDesignTab *Design = nullptr;
};

class TFakeUpdateCheck : public IUpdateCheck {
public:
    void CheckForUpdates(bool ASilent) override
    {
        ++Runs;
        Silent = ASilent;
    }
    int Runs = 0;
    bool Silent = false;
};

// Records every open and what it was handed.
class TRecordingMainViewModel : public TTessalyMainViewModel {
public:
    using TTessalyMainViewModel::TTessalyMainViewModel;
    struct TOpen {
        QString FileName;
        QByteArray Key;
        bool ReadOnly;
    };
    // Being virtual, this also catches the opens that the base class makes itself, which is how
    // the library switch test sees databases being reopened. The entry is added before the call is
    // passed on, so an open that fails is recorded as well.
    TDLSQLiteMetadata *OpenDatabaseFile(const QString &AFileName, const QString &AAlias, const QByteArray &AKey,
                                        bool AReadOnly) override
    {
        Opens.append({AFileName, AKey, AReadOnly});
        return TTessalyMainViewModel::OpenDatabaseFile(AFileName, AAlias, AKey, AReadOnly);
    }
    QList<TOpen> Opens;
};

using MainViewModelTests::CreateDatabase;
using MainViewModelTests::Pump;

// An unknown action name gives false, the same answer as a disabled action.
bool ActionEnabled(TTessalyMainViewModel &AModel, const char *AName)
{
    TKorrinAction *action = AModel.Actions()->GetItemByName(QString::fromLatin1(AName));
    return action && action->Enabled();
}

// Shared set-up for the tests below. The settings, scheduler and fakes are fixture members, while
// the models are locals of the test bodies, so each model is destroyed before the objects it was
// given pointers to.
class TTessalyMainViewModelTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, because the folders and the class registrations belong to the
    // process and not to a single test.
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
    }
    void SetUp() override
    {
        AsyncTiming::SetSpeedFactor(1);
        // The SQLite driver is shared by the whole process, so each test loads the bundled library
        // before using it. A failure here is fatal, and googletest then skips the test body.
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        // These factories hand out the fixture's own fakes by address, so a test can inspect the
        // very object the model is using. They must be registered before MakeModel(), since the
        // model asks for its tabs while it starts up.
        RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeSQLTabFactory, ISQLTabFactory>>(&FTabFactory));
        RegisterServiceFactory(std::make_unique<TObjectFactory<TFakeUpdateCheck, IUpdateCheck>>(&FUpdateCheck));
        RegisterServiceFactory(
            std::make_unique<TObjectFactory<TFakeObjectTabFactory, IObjectTabFactory>>(&FObjectTabs));
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        // Zero days turns the update check off, so no test sees a check unless it sets an interval
        // itself.
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberEncryptionKeys(false);
        // This value is static and survives from one test to the next, so it is put back here.
        TTessalyMainViewModel::SetLastUpdateCheck(0);
    }
    void TearDown() override
    {
        // Queued work runs while the factories are still registered. They are cleared next,
        // because they point at fixture members that are destroyed after TearDown().
        Pump();
        ClearServiceFactories();
        // A test may have switched the shared driver to a copy inside FFolder. Loading the bundled
        // library again moves the driver off that copy before the folder member is destroyed.
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite()));
    }

    std::unique_ptr<TRecordingMainViewModel> MakeModel()
    {
        auto model = std::make_unique<TRecordingMainViewModel>(&FSettings, nullptr, &FScheduler);
        // Work queued by the constructor is finished here, so a caller can take a baseline, such
        // as the action update count, without start-up adding to it later.
        Pump();
        return model;
    }

    // Moves the scheduler's clock and runs every call that came due.
    void Advance(qint64 AMs)
    {
        // The order matters: the clock makes calls due, WaitIdle() lets the scheduler finish them,
        // and Pump() then delivers what they queued for this thread. Checking a result before the
        // last step could miss it.
        FClock->Advance(AMs);
        FScheduler.WaitIdle();
        Pump();
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    TFakeSQLTabFactory FTabFactory;
    TFakeUpdateCheck FUpdateCheck;
    TFakeObjectTabFactory FObjectTabs;
    // Declared before FScheduler, which is constructed from it. Members are initialised in
    // declaration order, so swapping the two would hand the scheduler an empty pointer.
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
};

} // namespace

// Five setters in a row leave the count unchanged until the queue is pumped, and then add exactly
// one update. A second pump adds nothing, which shows that one request was queued and not five.
TEST_F(TTessalyMainViewModelTest, CoalescesChangesIntoOneActionUpdate)
{
    auto model = MakeModel();
    const int before = model->ActionUpdateCount();
    TDLMemDataSet data;
    AddField<TLargeintField>(data, QStringLiteral("ID"));
    model->SetSelection({});
    model->SetCurrentDataSet(&data);
    model->SetSelectedSQL(QStringLiteral("select 1"));
    model->SetIsGridEditing(true);
    model->SetDesignModified(true);
    EXPECT_EQ(model->ActionUpdateCount(), before);
    Pump();
    EXPECT_EQ(model->ActionUpdateCount(), before + 1);
    Pump();
    EXPECT_EQ(model->ActionUpdateCount(), before + 1);
    EXPECT_EQ(model->QueryStatus(), QStringLiteral("Modified - click apply to save changes."));

    // The tree popup and the tab popup update at once.
    model->TreePopupMenuPopup(nullptr);
    // No Pump() comes before this check, so the update has to happen inside the popup call itself:
    // one from the queue plus one from here makes before + 2.
    EXPECT_EQ(model->ActionUpdateCount(), before + 2);
    EXPECT_TRUE(model->LastConditions().TreePopupOpen);
}

TEST_F(TTessalyMainViewModelTest, BuildsTheCommandTableAndRaisesItsOwnEvents)
{
    auto model = MakeModel();
    EXPECT_EQ(model->Caption(), HelpAbout::WindowTitle(ProgramVersionInfo().FileVersion()));
    EXPECT_TRUE(model->Caption().startsWith(QStringLiteral("Tessaly Solo ")));
    EXPECT_TRUE(model->DriverDescription().startsWith(QStringLiteral("SQLite library: libsqlite3-solo.so")));
    EXPECT_TRUE(model->SupportsEncryption());

    // Plain QObject children without the Q_OBJECT macro are enough, because the events are bound
    // through member function pointers and not by signal name.
    struct TCounter : QObject {
        void Count(QObject *) { ++Calls; }
        int Calls = 0;
    } closes, panels;
    model->SetOnClose(TKorrinNotifyEvent(&closes, &TCounter::Count));
    model->SetOnViewTreePanel(TKorrinNotifyEvent(&panels, &TCounter::Count));
    model->Actions()->GetItemByName(QStringLiteral("acFileExit"))->Execute();
    model->Actions()->GetItemByName(QStringLiteral("acViewTreePanel"))->Execute();
    EXPECT_EQ(closes.Calls, 1);
    EXPECT_EQ(panels.Calls, 1);

    // Commands whose units are not built here stay off, whatever the rules say.
    EXPECT_FALSE(model->UnavailableActions().contains(QStringLiteral("acFileOpen"))) << "the file dialog serves it";
    EXPECT_FALSE(model->UnavailableActions().contains(QStringLiteral("acFileExit")));
    // The maintenance commands wait for the database-properties view that binds them.
    EXPECT_TRUE(model->UnavailableActions().contains(QStringLiteral("acIntegrityCheck")));
    EXPECT_TRUE(model->UnavailableActions().contains(QStringLiteral("acAnalyze")));
    EXPECT_FALSE(model->UnavailableActions().contains(QStringLiteral("acStopQuery"))) << "the SQL tab binds it";
    model->UpdateActions();
    // No database has been opened in this model, so there is nothing for the command to close.
    EXPECT_FALSE(ActionEnabled(*model, "acFileClose"));
}

TEST_F(TTessalyMainViewModelTest, DescribesTheCurrentDatabaseAndFollowsItsTransaction)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    CreateDatabase(fileName);
    auto model = MakeModel();
    TDLSQLiteMetadata *metadata = model->OpenDatabaseFile(fileName, QStringLiteral("shop"), {}, true);
    ASSERT_NE(metadata, nullptr);
    // The model takes up the newly opened database only once its scheduled and queued work has
    // run, so the clock is moved before the descriptions are read. The same applies after
    // CloseAllDatabases() below.
    Advance(100);
    EXPECT_EQ(model->CurrentMetadata(), metadata);
    EXPECT_EQ(model->DatabaseDescription(), QStringLiteral("Database: shop (read-only)"));
    EXPECT_EQ(model->FileDescription(), QStringLiteral("File: ") + metadata->Database()->FileName());

    metadata->Database()->BeginTransaction();
    // The conditions are a snapshot taken by an action update. Calling it directly avoids
    // depending on when the queue would get round to it.
    model->UpdateActions();
    EXPECT_TRUE(model->LastConditions().InTx);
    // Ends the transaction so that CloseAllDatabases() meets no open one.
    metadata->Database()->Rollback();

    model->MetadataList()->CloseAllDatabases();
    Advance(100);
    EXPECT_EQ(model->CurrentMetadata(), nullptr);
    EXPECT_EQ(model->DatabaseDescription(), QStringLiteral("No database"));
    EXPECT_EQ(model->FileDescription(), QString());
}

TEST_F(TTessalyMainViewModelTest, ForgetsADataSetThatIsDestroyed)
{
    auto model = MakeModel();
    auto data = std::make_unique<TDLMemDataSet>();
    AddField<TLargeintField>(*data, QStringLiteral("ID"));
    data->Open();
    model->SetCurrentDataSet(data.get());
    Pump();
    EXPECT_TRUE(model->LastConditions().DataActive);
    data.reset();
    // The pointer must be gone at once, without a Pump(), because any later read of it would touch
    // freed memory. The conditions follow only with the next update, so UpdateActions() is called
    // before they are checked.
    EXPECT_EQ(model->CurrentDataSet(), nullptr);
    model->UpdateActions();
    EXPECT_FALSE(model->LastConditions().DataActive);
}

TEST_F(TTessalyMainViewModelTest, SavesSQLTabsOnItsTimerAndBeforeEachQuery)
{
    auto model = MakeModel();
    // The model makes one SQL tab through the factory at start-up. The other two are added by
    // hand, which gives three cases: unnamed and modified, named and saved, unnamed and modified.
    ASSERT_EQ(FTabFactory.Made.size(), 1);
    TFakeSQLTab *first = FTabFactory.Made[0];
    auto *second = new TFakeSQLTab;
    second->FFileName = FFolder.FilePath(QStringLiteral("named.sql"));
    model->ViewModels()->Add(second);
    auto *third = new TFakeSQLTab;
    model->ViewModels()->Add(third);
    first->SetSQL(QStringLiteral("select 1"));
    third->SetSQL(QStringLiteral("select 3"));

    // Nothing before the five minutes are up.
    Advance(299000);
    EXPECT_EQ(first->Saves, 0);
    Advance(1000);
    const QString folder = GetAppUserDataPath() + QStringLiteral("Settings/");
    EXPECT_EQ(first->FileName(), folder + QStringLiteral("Query_1.sql"));
    // Numbers are given out to unnamed tabs only and not by position, so the third tab becomes
    // Query_2 because the second already has a name.
    EXPECT_EQ(third->FileName(), folder + QStringLiteral("Query_2.sql"));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("Query_2.sql")));
    EXPECT_EQ(second->Saves, 0) << "a saved tab is not written again";
    // The settings list holds every tab in tab order, including the one that did not need writing.
    EXPECT_EQ(FSettings.SQLFiles(), QStringList({folder + QStringLiteral("Query_1.sql"), second->FileName(),
                                                 folder + QStringLiteral("Query_2.sql")}));

    second->SetSQL(QStringLiteral("select 2"));
    // Saves at once without moving the clock, so text that has been changed is on disk before the
    // query runs.
    model->QueryStarted(nullptr);
    EXPECT_EQ(second->Saves, 1);

    // With automatic saving off, the same call must leave the modified tab alone.
    FSettings.SetAutoSaveFiles(false);
    first->SetSQL(QStringLiteral("select 11"));
    model->QueryStarted(nullptr);
    EXPECT_FALSE(first->Saved());
}

TEST_F(TTessalyMainViewModelTest, AsksTheClosingQuestions)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("close.db"));
    CreateDatabase(fileName);
    FSettings.SetAutoSaveFiles(false);

    struct TCase {
        const char *Name;
        bool Editing;
        bool Transaction;
        bool Unsaved;
        // Option numbers in the order the questions come up: pending edits, transactions, files.
        // For the edits 0 applies, for the transaction 1 rolls back, for the files 0 saves and 1
        // discards, and 2 cancels in each. A cancel ends the series, so "cancel at the
        // transaction" needs one answer although a file is unsaved too.
        QList<int> Answers;
        bool CanClose;
        bool StillEditing;
        bool StillInTransaction;
        bool Saved;
    };
    const TCase cases[] = {
        {"nothing to ask", false, false, false, {}, true, false, false, true},
        {"apply, rollback, save", true, true, true, {0, 1, 0}, true, false, false, true},
        {"cancel at the pending edits", true, true, false, {2}, false, true, true, true},
        {"cancel at the transaction", false, true, true, {2}, false, false, true, false},
        {"discard the files", false, false, true, {1}, true, false, false, false},
        {"cancel at the files", false, false, true, {2}, false, false, false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto model = MakeModel();
        TFakeSQLTab *tab = FTabFactory.Made.last();
        tab->FFileName = FFolder.FilePath(QStringLiteral("tab.sql"));
        FSettings.SetSQLFiles({tab->FFileName});
        if (c.Unsaved) {
            tab->SetSQL(QStringLiteral("select 1"));
        }
        TDLMemDataSet query;
        AddField<TLargeintField>(query, QStringLiteral("ID"));
        query.Open();
        if (c.Editing) {
            // Appending puts the data set into dsInsert, which is the pending edit the model has
            // to find through the tab's Query().
            query.Append();
        }
        tab->FQuery = &query;
        TDLSQLiteDatabase *database = model->OpenDatabaseFile(fileName, QString(), {}, false)->Database();
        if (c.Transaction) {
            database->BeginTransaction();
        }
        for (int answer : c.Answers) {
            FDialogs.AnswerOption(answer);
        }
        // The scripted dialogs keep their questions across all cases, so only the difference from
        // this starting count belongs to the current case.
        const int asked = FDialogs.Questions().size();
        bool canClose = true;
        model->ViewCloseQuery(nullptr, canClose);
        EXPECT_EQ(canClose, c.CanClose);
        EXPECT_EQ(FDialogs.Questions().size() - asked, c.Answers.size());
        // Zero means every scripted answer was used. One left over would be taken by the next
        // case's first question.
        EXPECT_EQ(FDialogs.PendingAnswers(), 0);
        EXPECT_EQ(database->InTransaction(), c.StillInTransaction);
        EXPECT_EQ(tab->Saved(), c.Saved);
        EXPECT_EQ(query.State() == TDataSetState::dsInsert, c.StillEditing);
        // The query is declared after the model and so is destroyed first. Clearing the pointer
        // keeps the tab from holding a dead data set while the model shuts down.
        tab->FQuery = nullptr;
        // The cases that cancel leave their transaction open. It is ended here because the next
        // case opens the same database file.
        if (database->InTransaction()) {
            database->Rollback();
        }
    }
    ASSERT_GE(FDialogs.Questions().size(), 3);
    // The first case asks nothing, so entries 0 to 2 all come from "apply, rollback, save", the
    // one case that goes through all three questions. They pin both the wording and the order.
    EXPECT_EQ(FDialogs.Questions()[0].Prompt, QStringLiteral("Apply pending changes?"));
    EXPECT_EQ(FDialogs.Questions()[1].Prompt, QStringLiteral("Commit or rollback active transactions?"));
    EXPECT_EQ(FDialogs.Questions()[2].Prompt, QStringLiteral("Save all modified files?"));
}

// Fault pinned: closing dropped an unapplied design without asking.
TEST_F(TTessalyMainViewModelTest, AnUnappliedDesignIsAPendingChangeAtClosing)
{
    const QString first = FFolder.FilePath(QStringLiteral("designed.db"));
    const QString second = FFolder.FilePath(QStringLiteral("other.db"));
    CreateDatabase(first);
    CreateDatabase(second);
    struct TCase {
        const char *Name;
        int Answer;
        const char *ApplyError;
        bool CanClose;
        int Applies;
        int Cancels;
    } cases[] = {
        {"cancel", 2, "", false, 0, 0},
        {"apply", 0, "", true, 1, 0},
        {"do not apply", 1, "", true, 0, 1},
        {"apply fails", 0, "Cannot apply: No declared columns.", false, 1, 0},
    };
    // Traced for "do not apply": answer 1 leads to one CancelChanges() and no ApplyChanges(), and
    // the window may close. "cancel" calls neither and keeps the window open.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto model = MakeModel();
        TFakeDesignTab *design = FObjectTabs.Design;
        ASSERT_NE(design, nullptr);
        design->FModified = true;
        design->FApplyError = QString::fromLatin1(c.ApplyError);
        FDialogs.AnswerOption(c.Answer);
        const int asked = FDialogs.Questions().size();
        bool canClose = true;
        // A failing apply leaves ViewCloseQuery() as an exception, so canClose says nothing about
        // the outcome. The test sets it to false itself to stand for the window staying open.
        if (design->FApplyError.isEmpty()) {
            model->ViewCloseQuery(nullptr, canClose);
        } else {
            // The window's close shows the error and stays open.
            EXPECT_THROW(model->ViewCloseQuery(nullptr, canClose), EDatabaseError);
            canClose = false;
        }
        EXPECT_EQ(canClose, c.CanClose);
        ASSERT_EQ(FDialogs.Questions().size(), asked + 1);
        EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Apply pending changes?"));
        EXPECT_EQ(design->Applies, c.Applies);
        EXPECT_EQ(design->Cancels, c.Cancels);
    }

    // Closing another database than the designed one leaves the design alone.
    auto model = MakeModel();
    TFakeDesignTab *design = FObjectTabs.Design;
    // Ties the design to the first database. The close command then acts on the other one, so it
    // must neither ask a question nor touch the design, and one database stays open.
    design->FDatabase = model->OpenDatabaseFile(first, QStringLiteral("designed"), {}, false);
    model->OpenDatabaseFile(second, QStringLiteral("other"), {}, false);
    design->FModified = true;
    const int asked = FDialogs.Questions().size();
    model->Actions()->GetItemByName(QStringLiteral("acFileClose"))->Execute();
    EXPECT_EQ(FDialogs.Questions().size(), asked);
    EXPECT_EQ(model->MetadataList()->Count(), 1);
    EXPECT_TRUE(design->FModified);
}

TEST_F(TTessalyMainViewModelTest, RefusesToCloseUnderAModalDialog)
{
    auto model = MakeModel();
    FTabFactory.Made.last()->SetSQL(QStringLiteral("select 1"));
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    // The refusal depends on Qt reporting an active modal widget, which may take some turns of the
    // event loop after show(). The wait gives up after five seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
    bool canClose = true;
    model->ViewCloseQuery(nullptr, canClose);
    EXPECT_FALSE(canClose);
    // An empty list shows that the close is refused before any of the closing questions is put.
    EXPECT_TRUE(FDialogs.Questions().isEmpty());
}

TEST_F(TTessalyMainViewModelTest, ChecksForUpdatesOnlyWhenDue)
{
    const double now = DateTime::Now();
    struct TCase {
        int Days;
        double Elapsed;
        // Times are in days and the interval has to be exceeded, not just reached: with an
        // interval of 1, an elapsed time of 1 is not due but 1.01 is. An interval of 0 is never
        // due, even after 1000 days.
        bool Due;
    } cases[] = {{0, 1000, false}, {1, 1, false}, {1, 1.01, true}, {14, 13.9, false}, {14, 15, true}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Days << " days, " << c.Elapsed << " elapsed");
        EXPECT_EQ(TTessalyMainViewModel::IsUpdateCheckDue(now, now - c.Elapsed, c.Days), c.Due);
    }

    // The queued check after start-up: silent, only when due, and not before the window's first paint.
    auto idle = MakeModel();
    Advance(TTessalyMainViewModel::UpdateCheckDelayMs);
    EXPECT_EQ(FUpdateCheck.Runs, 0);
    // Destroyed first, so that any run counted from here on can only come from the second model.
    idle.reset();
    FSettings.SetCheckUpdateDays(7);
    // The last check lies 30 days back and the interval is 7, so one is due. Both values are set
    // before MakeModel(), and the run still has to wait for the delay: the count stays 0 until the
    // clock moves.
    TTessalyMainViewModel::SetLastUpdateCheck(now - 30);
    auto model = MakeModel();
    EXPECT_EQ(FUpdateCheck.Runs, 0);
    Advance(TTessalyMainViewModel::UpdateCheckDelayMs);
    EXPECT_EQ(FUpdateCheck.Runs, 1);
    EXPECT_TRUE(FUpdateCheck.Silent);
}

TEST_F(TTessalyMainViewModelTest, SwitchingTheLibraryReopensDatabasesWithKeysAndReadOnly)
{
    // Another library: a copy of the bundled one under another name, then the system's.
    const QString other = FFolder.FilePath(QStringLiteral("libsqlite3-other.so"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::BundledSQLite()), other));
    const QString keyed = FFolder.FilePath(QStringLiteral("keyed.db"));
    const QString plain = FFolder.FilePath(QStringLiteral("plain.db"));
    const QByteArray key("Sesame4711");
    auto model = MakeModel();
    CreateDatabase(keyed, key);
    CreateDatabase(plain);
    model->OpenDatabaseFile(keyed, QStringLiteral("vault"), key, false);
    model->OpenDatabaseFile(plain, QStringLiteral("notes"), {}, true);
    // Forgets the two opens made by the test itself, so the list then holds only what the library
    // switch reopens.
    model->Opens.clear();

    model->SetSQLiteLibrary(other);
    // The driver, the model and the settings must all name the same library after a switch.
    EXPECT_EQ(SQLite3DriverList().SQLite3Driver()->DLLFileName(), other);
    EXPECT_EQ(model->SQLiteLibrary(), other);
    EXPECT_EQ(FSettings.SQLiteLibrary(), other);
    ASSERT_EQ(model->Opens.size(), 2);
    EXPECT_EQ(model->Opens[0].Key, key);
    EXPECT_FALSE(model->Opens[0].ReadOnly);
    EXPECT_EQ(model->Opens[1].Key, QByteArray());
    EXPECT_TRUE(model->Opens[1].ReadOnly);
    ASSERT_EQ(model->MetadataList()->Count(), 2);
    // The databases are looked up again by alias, because the switch closed and reopened them and
    // pointers obtained earlier no longer count.
    TDLSQLiteDatabase *vault = model->MetadataList()->FindAlias(QStringLiteral("vault"))->Database();
    EXPECT_EQ(vault->GetRecordCount(QStringLiteral("select * from t")), 0) << "the key opened the file";
    EXPECT_TRUE(model->MetadataList()
                    ->FindAlias(QStringLiteral("notes"))
                    ->Database()
                    ->GetDatabaseReadOnly(QStringLiteral("main")));

    // The capabilities come from the library now loaded.
    model->MetadataList()->CloseAllDatabases();
    const QString system = FFolder.FilePath(QStringLiteral("libsqlite3-system.so"));
    // Needs the system's SQLite at this path. If it is missing, canonicalFilePath() returns an
    // empty string, the copy fails and the test stops here.
    ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral("/usr/lib/x86_64-linux-gnu/libsqlite3.so.0")).canonicalFilePath(),
                            system));
    model->SetSQLiteLibrary(system);
    EXPECT_FALSE(model->SupportsEncryption());
    EXPECT_FALSE(model->SupportsEncryptionV2());

    // A file that does not exist changes nothing.
    model->SetSQLiteLibrary(FFolder.FilePath(QStringLiteral("libsqlite3-missing.so")));
    EXPECT_EQ(model->SQLiteLibrary(), system);
}

TEST_F(TTessalyMainViewModelTest, SwitchingTheLibraryAsksAboutOpenTransactionsFirst)
{
    const QString other = FFolder.FilePath(QStringLiteral("libsqlite3-other.so"));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(TestPaths::BundledSQLite()), other));
    const QString fileName = FFolder.FilePath(QStringLiteral("busy.db"));
    CreateDatabase(fileName);
    auto model = MakeModel();
    TDLSQLiteDatabase *database = model->OpenDatabaseFile(fileName, QString(), {}, false)->Database();
    database->BeginTransaction();
    database->Execute(QStringLiteral("insert into t values (1)"));
    FDialogs.AnswerOption(2);
    // The settings already name the new library when the model is asked to switch. After the
    // cancel, the model has to put the old path back so that the two agree again.
    FSettings.SetSQLiteLibrary(other);
    model->SetSQLiteLibrary(other);
    EXPECT_EQ(model->SQLiteLibrary(), QString::fromUtf8(TestPaths::BundledSQLite()));
    EXPECT_EQ(FSettings.SQLiteLibrary(), model->SQLiteLibrary()) << "the settings name the library in use";
    EXPECT_TRUE(database->InTransaction()) << "nothing closed, nothing lost";

    // Answer 0 commits. The inserted row must then be found through the reopened database, whereas
    // a rollback would give a count of 0. The old database pointer is not used after this switch.
    FDialogs.AnswerOption(0);
    model->SetSQLiteLibrary(other);
    EXPECT_EQ(model->SQLiteLibrary(), other);
    TDLSQLiteDatabase *reopened = model->MetadataList()->Items(0)->Database();
    EXPECT_EQ(reopened->GetRecordCount(QStringLiteral("select * from t")), 1) << "committed before the switch";
}

TEST_F(TTessalyMainViewModelTest, RemembersOpenDatabasesWithTheirReadOnlyState)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("kept.db"));
    CreateDatabase(fileName);
    FSettings.SetRememberOpenDatabases(true);
    auto model = MakeModel();
    model->OpenDatabaseFile(fileName, QStringLiteral("kept"), {}, true);
    // The cache is checked once the model is gone, so whatever it stores on the way out is
    // included. FSettings belongs to the fixture and outlives it.
    model.reset();
    ASSERT_EQ(FSettings.DbCache()->Count(), 1);
    EXPECT_TRUE(FSettings.DbCache()->Items(0)->OpenReadOnly());
    EXPECT_EQ(FSettings.DbCache()->Items(0)->AliasName(), QStringLiteral("kept"));
}

TEST_F(TTessalyMainViewModelTest, OnlyTheProgramHoldingTheSettingsLockWritesSharedFiles)
{
    FSettings.SetSingleInstance(false);
    // The order decides the roles: the model made first gets the settings lock, and the second has
    // to do without it.
    auto first = MakeModel();
    auto second = MakeModel();
    TFakeSQLTab *secondTab = FTabFactory.Made.last();
    secondTab->SetSQL(QStringLiteral("select 2"));
    // One answer is queued for two save attempts. The first attempt asks and uses it, and the
    // second must stay silent and still write nothing.
    FDialogs.AnswerOption(0);
    second->AutoSaveFiles(false);
    second->AutoSaveFiles(false);
    EXPECT_EQ(secondTab->Saves, 0);
    EXPECT_TRUE(FSettings.SQLFiles().isEmpty());
    ASSERT_EQ(FDialogs.Questions().size(), 1) << "told once";
    EXPECT_TRUE(FDialogs.Questions()[0].Prompt.contains(QStringLiteral("Another Tessaly Solo window")));

    TFakeSQLTab *firstTab = FTabFactory.Made.first();
    firstTab->SetSQL(QStringLiteral("select 1"));
    first->AutoSaveFiles(false);
    EXPECT_EQ(firstTab->Saves, 1);

    // The lock goes with its holder.
    first.reset();
    // Taking the lock afresh shows that it was released. The second model is still alive here, so
    // it must not have picked the lock up in the meantime.
    TSettingsLock lock(Settings::UserSettingsFileName());
    EXPECT_TRUE(lock.Held());
}

TEST_F(TTessalyMainViewModelTest, SharedShortcutsRunThePendingUpdateFirst)
{
    auto model = MakeModel();
    model->SetDesignModified(true);
    const int before = model->ActionUpdateCount();
    // Copy's owners (text, objects, records) arrive with their own units: none takes the key yet.
    EXPECT_FALSE(model->ExecuteSharedShortcut(ShortCut::Make('C', ShortCut::scCtrl)));
    EXPECT_EQ(model->ActionUpdateCount(), before + 1);
    EXPECT_TRUE(model->LastConditions().DesignModified);
    Pump();
    EXPECT_EQ(model->ActionUpdateCount(), before + 1) << "the queued update found nothing left to do";
}

TEST_F(TTessalyMainViewModelTest, SettingsMirrorsReachTheLowerLayers)
{
    auto model = MakeModel();
    QStringList notices;
    struct TLog : QObject {
        explicit TLog(QStringList &ANames) : Names(ANames) {}
        void Changed(QObject *, const QString &AName) { Names.append(AName); }
        QStringList &Names;
    } log(notices);
    model->AddObserver({&log, &TLog::Changed});

    model->SetQuoteChars(TTessalyMainViewModel::TQuoteChars::qcDoubleQuotes);
    EXPECT_EQ(IdentifierQuoteChars(), QStringLiteral("\"\""));
    model->SetQuoteChars(TTessalyMainViewModel::TQuoteChars::qcBrackets);
    EXPECT_EQ(IdentifierQuoteChars(), QStringLiteral("[]"));

    model->SetTimeType(TTimeType::ttNumeric);
    // The repeat is deliberate: with the same value set twice, the count of "TimeType" notices
    // below must be 1.
    model->SetTimeType(TTimeType::ttNumeric);
    EXPECT_EQ(SQLiteStorageSettings()->TimeType, TTimeType::ttNumeric);
    model->SetBooleanTrueValues(QStringLiteral("yes"));
    EXPECT_EQ(SQLiteStorageSettings()->BooleanTrueValues, QStringLiteral("yes"));
    EXPECT_EQ(notices.count(QStringLiteral("TimeType")), 1) << "a setter notifies only on a change";
    EXPECT_EQ(notices.count(QStringLiteral("BooleanTrueValues")), 1);
    // The log is declared after the model and so is destroyed before it. Removing the observer
    // first keeps the model from calling a dead object.
    model->RemoveObserver({&log, &TLog::Changed});
    // The storage settings are shared by the whole process, so the changed time type and true
    // value would otherwise carry over into later tests.
    ResetSQLiteStorageSettings();
}

TEST_F(TTessalyMainViewModelTest, NewTypeMappingsReachEveryOpenConnection)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("types.db"));
    CreateDatabase(fileName);
    auto model = MakeModel();
    TDLSQLiteDatabase *database = model->OpenDatabaseFile(fileName, QString(), {}, false)->Database();
    struct TCounter : QObject {
        void Count(QObject *) { ++Calls; }
        int Calls = 0;
    } changes;
    model->SetOnTypeMappingsChanged(TKorrinNotifyEvent(&changes, &TCounter::Count));

    TDLTypeMappingsExt mappings;
    // Starts from a copy of the model's present mappings, so the new list differs from them by a
    // single entry. That difference raises the event once and must reach the connection that is
    // already open.
    mappings.Assign(*model->TypeMappings());
    mappings.AddTypeMapping(QStringLiteral("POSTCODE"), TFieldType::ftWideString);
    model->SetTypeMappings(&mappings);
    EXPECT_EQ(changes.Calls, 1);
    ASSERT_NE(database->TypeMappings().FindDeclaredType(QStringLiteral("POSTCODE")), nullptr);
    model->SetTypeMappings(&mappings);
    EXPECT_EQ(changes.Calls, 1) << "the same list changes nothing";
}

TEST_F(TTessalyMainViewModelTest, FileAssociationsFromTheSettingsReachTheDesktop)
{
    auto model = MakeModel();
    TFileAssociationList ticked;
    ticked.AddAssociation(QStringLiteral(".db3"), true);
    FSettings.SetFileAssociations(&ticked);
    EXPECT_EQ(model->FileAssociations()->FileExtensions(), QStringList{QStringLiteral(".db3")});

    TFileAssociationList check;
    // A separate list reads the state back from the desktop, so this checks what was really
    // written and not what the model remembers.
    check.Refresh(FSettings.DefaultDBExtensions());
    EXPECT_EQ(check.FileExtensions(), QStringList{QStringLiteral(".db3")}) << "written to the desktop's file types";

    TFileAssociationList none;
    // An entry with false takes the association away again, which also leaves the desktop without
    // the one this test made.
    none.AddAssociation(QStringLiteral(".db3"), false);
    FSettings.SetFileAssociations(&none);
    check.Refresh(FSettings.DefaultDBExtensions());
    EXPECT_TRUE(check.FileExtensions().isEmpty());
}

TEST_F(TTessalyMainViewModelTest, SchemaChangesReloadAnUnmodifiedDesign)
{
    struct TCase {
        const char *SQL;
        bool Modified;
        // A reload needs both a statement that can change the schema and a design without edits.
        // "ROLLBACK" counts, in capitals too, "select 1" does not, and "drop view v" is held back
        // because a reload would discard the user's edits.
        bool Reloaded;
    } cases[] = {
        {"create table x(a)", false, true},
        {"ROLLBACK", false, true},
        {"drop view v", true, false},
        {"select 1", false, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.SQL);
        auto model = MakeModel();
        TFakeDesignTab *design = FObjectTabs.Design;
        ASSERT_NE(design, nullptr);
        QObject source;
        design->FSource = &source;
        design->FModified = c.Modified;
        model->AfterExecuteSQL(nullptr, QString::fromLatin1(c.SQL));
        Pump();
        // A reload is seen as two calls, first null and then the same object, and the design ends
        // with the source it had before.
        EXPECT_EQ(design->Given, c.Reloaded ? QList<QObject *>({nullptr, &source}) : QList<QObject *>());
        EXPECT_EQ(design->SourceObject(), &source);
    }

    // A new object's design has nothing to read again: it stays.
    {
        auto model = MakeModel();
        TFakeDesignTab *design = FObjectTabs.Design;
        model->AfterExecuteSQL(nullptr, QStringLiteral("create table x(a)"));
        Pump();
        EXPECT_TRUE(design->Given.isEmpty());
        EXPECT_EQ(design->ClassResets, 0);
    }

    // Cancelling the designer's edits gives it the tree's object again, or no class.
    auto model = MakeModel();
    model->EditorCancelChanges(nullptr);
    EXPECT_EQ(FObjectTabs.Design->ClassResets, 1);
    model->SetQuoteChars(TTessalyMainViewModel::TQuoteChars::qcBrackets);
    EXPECT_EQ(FObjectTabs.Design->Refreshes, 1) << "the change script follows the quoting";
}

TEST_F(TTessalyMainViewModelTest, ShowsTheRecordNumberOfTheCurrentQuery)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("rows.db"));
    CreateDatabase(fileName);
    auto model = MakeModel();
    TDLSQLiteDatabase *database = model->OpenDatabaseFile(fileName, QString(), {}, false)->Database();
    database->Execute(QStringLiteral("insert into t values (1), (2), (3)"));
    TDLSQLDataSet data;
    data.SetDatabase(database);
    data.SetSQLStr(QStringLiteral("select a from t order by a"));
    data.Open();
    model->SetCurrentDataSet(&data);
    Pump();
    // Only the beginning is compared here. The total is checked after Last() has gone to the final
    // row, where it must be 3.
    EXPECT_TRUE(model->RecordNumberStatus().startsWith(QStringLiteral("Record 1 of ")));
    data.Last();
    Pump();
    EXPECT_EQ(model->RecordNumberStatus(), QStringLiteral("Record 3 of 3"));

    FSettings.SetShowResults(TTessalySettings::TShowResults::srText);
    data.First();
    Pump();
    EXPECT_EQ(model->RecordNumberStatus(), QString());
    // Back to the grid before closing, so that the empty status below comes from the closed data
    // set and not from the text mode.
    FSettings.SetShowResults(TTessalySettings::TShowResults::srGrid);
    data.Close();
    Pump();
    EXPECT_EQ(model->RecordNumberStatus(), QString());
    // The data set is a local declared after the model and is destroyed first, so it is detached
    // while both still exist.
    model->SetCurrentDataSet(nullptr);
}
