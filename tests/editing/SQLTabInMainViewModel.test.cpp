// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model with the SQL tab factory registered: its SQL tab works on
// the current database and runs the script through the main window's F5 command;
// in the real window without the tab's view, no SQL tab is made or run.
#include "editing/Tessaly.SQLViewModel.h"

#include "dataset/Fields.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "shell/MainViewModelTestTools.h"
#include "shell/MainWindowFixture.h"
#include "sqlite/Korrin.SQLite3.Query.h"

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

// The main view model alone, with the SQL tab's services and a view for its tabs.
class TSQLTabModelTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetAutoSaveFiles(false);
    }
    void RegisterServices() override
    {
        SQLViewModel::RegisterServices();
        TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TStandInSQLViewFactory>());
    }
    // Makes the model, which comes with one SQL tab, and hands that tab out.
    void CreateModelWithItsTab(TTessalySQLViewModel *&ATab)
    {
        CreateModel();
        QCoreApplication::processEvents();
        ASSERT_EQ(FModel->SQLTabs().size(), 1);
        ATab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().first());
        ASSERT_NE(ATab, nullptr);
    }
};

// The real window with the SQL tab's services but without the tab's view.
class TSQLTabWindowTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetAutoSaveFiles(true);
    }
    void RegisterServices() override { SQLViewModel::RegisterServices(); }
};

} // namespace

TEST_F(TSQLTabModelTest, RunsTheFrontTabOnTheCurrentDatabaseWithF5)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("main.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(a); insert into t values ('from the file');"));
    TTessalySQLViewModel *tab = nullptr;
    CreateModelWithItsTab(tab);
    ASSERT_FALSE(HasFatalFailure());
    TTessalyMainViewModel &model = *FModel;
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

// A tab whose script was never saved: Cancel, or a save the user called off,
// keeps the tab and its text; Yes saves it and closes the tab.
TEST_F(TSQLTabModelTest, ClosingATabWithAnUnsavedScriptAsksFirst)
{
    TTessalySQLViewModel *tab = nullptr;
    CreateModelWithItsTab(tab);
    ASSERT_FALSE(HasFatalFailure());
    TTessalyMainViewModel &model = *FModel;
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

    FDialogs.AnswerOption(2);
    close();
    FDialogs.AnswerOption(0);
    FDialogs.Cancel(TScriptedDialogs::TKind::dkFile);
    close();
    EXPECT_EQ(FDialogs.PendingAnswers(), 0) << "both questions were asked";
    ASSERT_EQ(FDialogs.Questions().size(), 3);
    EXPECT_EQ(FDialogs.Questions().at(0).Prompt, QStringLiteral("Save SQL script?"));
    ASSERT_EQ(model.SQLTabs().size(), 1);
    EXPECT_EQ(model.SQLTabs().first(), tab);
    EXPECT_EQ(tab->SQL(), script);
    EXPECT_FALSE(tab->Saved());

    const QString fileName = FFolder.FilePath(QStringLiteral("work.sql"));
    FDialogs.AnswerOption(0);
    FDialogs.AnswerFile(fileName);
    close();
    EXPECT_EQ(FDialogs.PendingAnswers(), 0);
    EXPECT_TRUE(model.SQLTabs().isEmpty());
    QFile saved(fileName);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(script));
}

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

    OpenWindow();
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
