// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model with the SQL tab factory registered: its SQL tab works on
// the current database and runs the script through the main window's F5 command;
// in the real window without the tab's view, no SQL tab is made or run.
#include "editing/Tessaly.SQLViewModel.h"

#include "shell/MainViewModelTestTools.h"
#include "shell/Tessaly.MainView.h"
#include "shell/Tessaly.MainViewFactory.h"
#include "shell/Tessaly.MainViewModel.h"
#include "shell/Tessaly.Settings.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Tessaly.DbCache.h"
#include "dataset/Fields.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Stands in for the SQL tab's view: with it registered the window can show the tab.
class TStandInSQLViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override { return &TTessalySQLViewModel::staticMetaObject; }
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *) const override { return nullptr; }
    void BindViewModelToView(TViewModel *, TViewModel *, QObject *) const override {}
};

} // namespace

TEST(SQLTabInMainViewModel, RunsTheFrontTabOnTheCurrentDatabaseWithF5)
{
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
    ASSERT_TRUE(
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    TScriptedDialogs dialogs;
    dialogs.Register();
    SQLViewModel::RegisterServices();
    TViewFactory::InitViewFactories();
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TStandInSQLViewFactory>());

    TempFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("main.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table t(a); insert into t values ('from the file');"));
    }
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    settings.SetAutoSaveFiles(false);
    TKorrinRepeatScheduler scheduler(std::make_shared<TManualClock>());
    {
        TTessalyMainViewModel model(&settings, nullptr, &scheduler);
        QCoreApplication::processEvents();
        ASSERT_EQ(model.SQLTabs().size(), 1);
        auto *tab = dynamic_cast<TTessalySQLViewModel *>(model.SQLTabs().first());
        ASSERT_NE(tab, nullptr);
        TDLSQLiteMetadata *metadata = model.OpenDatabaseFile(fileName, QStringLiteral("main"), {}, false);
        ASSERT_NE(metadata, nullptr);
        model.MetadataList()->SetCurrentItem(metadata);
        QCoreApplication::processEvents();
        EXPECT_EQ(tab->Metadata(), metadata);

        model.ViewModels()->SetSelected(tab);
        model.SetSelectedViewModel(tab);
        tab->SetSQL(QStringLiteral("insert into t values ('typed'); select a from t order by rowid;"));
        model.Actions()->GetItemByName(QStringLiteral("acExecuteSQL"))->Execute();
        QCoreApplication::processEvents();
        TDLQuery *result = tab->DataSet();
        ASSERT_TRUE(result->Active());
        EXPECT_EQ(result->Fields().Field(0)->AsString(), QStringLiteral("from the file"));
        result->Next();
        EXPECT_EQ(result->Fields().Field(0)->AsString(), QStringLiteral("typed"));
        EXPECT_EQ(tab->RowsAffectedStatus(), QStringLiteral("1 row affected, 1 total"));
    }
    QCoreApplication::processEvents();
    TViewFactory::DoneViewFactories();
    ClearServiceFactories();
}

// A tab whose script was never saved: Cancel, or a save the user called off,
// keeps the tab and its text; Yes saves it and closes the tab.
TEST(SQLTabInMainViewModel, ClosingATabWithAnUnsavedScriptAsksFirst)
{
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
    ASSERT_TRUE(
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    TScriptedDialogs dialogs;
    dialogs.Register();
    SQLViewModel::RegisterServices();
    TViewFactory::InitViewFactories();
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TStandInSQLViewFactory>());
    TempFolder folder;
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    settings.SetAutoSaveFiles(false);
    TKorrinRepeatScheduler scheduler(std::make_shared<TManualClock>());
    {
        TTessalyMainViewModel model(&settings, nullptr, &scheduler);
        QCoreApplication::processEvents();
        ASSERT_EQ(model.SQLTabs().size(), 1);
        auto *tab = dynamic_cast<TTessalySQLViewModel *>(model.SQLTabs().first());
        ASSERT_NE(tab, nullptr);
        model.ViewModels()->SetSelected(tab);
        model.SetSelectedViewModel(tab);
        const QString script = QStringLiteral("select 'an hour of work';");
        tab->SetSQL(script);
        ASSERT_FALSE(tab->Saved());
        const auto close = [&] {
            model.UpdateActions();
            TKorrinAction *action = model.Actions()->GetItemByName(QStringLiteral("acCloseSQLTab"));
            ASSERT_TRUE(action->Enabled());
            action->Execute();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        };

        dialogs.AnswerOption(2);
        close();
        dialogs.AnswerOption(0);
        dialogs.Cancel(TScriptedDialogs::TKind::dkFile);
        close();
        EXPECT_EQ(dialogs.PendingAnswers(), 0) << "both questions were asked";
        ASSERT_EQ(dialogs.Questions().size(), 3);
        EXPECT_EQ(dialogs.Questions().at(0).Prompt, QStringLiteral("Save SQL script?"));
        ASSERT_EQ(model.SQLTabs().size(), 1);
        EXPECT_EQ(model.SQLTabs().first(), tab);
        EXPECT_EQ(tab->SQL(), script);
        EXPECT_FALSE(tab->Saved());

        const QString fileName = folder.FilePath(QStringLiteral("work.sql"));
        dialogs.AnswerOption(0);
        dialogs.AnswerFile(fileName);
        close();
        EXPECT_EQ(dialogs.PendingAnswers(), 0);
        EXPECT_TRUE(model.SQLTabs().isEmpty());
        QFile saved(fileName);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(script));
    }
    QCoreApplication::processEvents();
    TViewFactory::DoneViewFactories();
    ClearServiceFactories();
}

namespace {

class TSQLTabWindowTest : public TObjectEditorFixture {
protected:
    static void SetUpTestSuite()
    {
        Settings::RegisterClasses();
        DbCache::RegisterClasses();
    }
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        TViewFactory::InitViewFactories();
        RegisterMainViewFactory();
        TTessalyMainViewPanel::RegisterPopupServices();
        SQLViewModel::RegisterServices();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        FSettings.SetAutoSaveFiles(true);
    }
    void TearDown() override
    {
        if (FForm) {
            qobject_cast<QWidget *>(FForm.data())->close();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactoryVcl::ResetMainForm();
        TViewFactory::DoneViewFactories();
        TObjectEditorFixture::TearDown();
    }
    QWidget *Window() const { return qobject_cast<QWidget *>(FForm.data()); }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(Window())->FindAction(QString::fromLatin1(AName));
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    TKorrinRepeatScheduler FScheduler{std::make_shared<TManualClock>()};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};

} // namespace

// A script opened once stayed in a SQL tab the window never showed, came back
// at every start and ran on F5 against whatever database was current, with no
// question and no result. Without the tab's view the window makes no SQL tab,
// runs nothing and keeps the remembered scripts for a version that shows them.
TEST_F(TSQLTabWindowTest, WithoutTheTabsViewNoSQLTabIsRestoredOrRun)
{
    const QString script = FFolder.FilePath(QStringLiteral("make.sql"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("create table made_by_script(a);");
    }
    const QString fileName = FFolder.FilePath(QStringLiteral("other.db"));
    MainViewModelTests::CreateDatabase(fileName);
    FSettings.SetSQLFiles({script});

    FModel = new TTessalyMainViewModel(&FSettings, nullptr, &FScheduler);
    FForm = TViewFactory::CreateView(FModel).release();
    Window()->resize(900, 600);
    Window()->show();
    Window()->activateWindow();
    QCoreApplication::processEvents();
    EXPECT_TRUE(FModel->SQLTabs().isEmpty()) << "no tab the window cannot show";

    FDialogs.AnswerFile(fileName);
    Action("acFileOpen")->trigger();
    QCoreApplication::processEvents();
    ASSERT_NE(FModel->CurrentMetadata(), nullptr);
    FModel->UpdateActions();
    for (const char *name : {"acExecuteSQL", "acExecuteCurrentSQLLine", "acExecuteCurrentSQLStatement",
                             "acExplainQueryPlan", "acNewSQLTab", "acViewSQLTab", "acOpenSQLScript"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Action(name), nullptr);
        EXPECT_FALSE(Action(name)->isEnabled());
    }
    QTest::keyClick(Window(), Qt::Key_F5);
    QCoreApplication::processEvents();
    EXPECT_FALSE(FModel->CurrentMetadata()->Database()->TableExists(QStringLiteral("made_by_script")));

    Window()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(FSettings.SQLFiles(), QStringList{script});
}
