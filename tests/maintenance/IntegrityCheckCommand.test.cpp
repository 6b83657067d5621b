// SPDX-License-Identifier: GPL-3.0-or-later
// The Integrity Check command in the real main window, offscreen: a database
// opened from the File menu is checked in the dialog the command brings up,
// and a view over a dropped table is named among the results.
#include "maintenance/MaintenanceServices.h"
#include "maintenance/Tessaly.DatabaseCheck.h"

#include "shell/Tessaly.MainView.h"
#include "shell/Tessaly.MainViewFactory.h"
#include "shell/Tessaly.MainViewModel.h"
#include "shell/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Tessaly.Folders.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "dataset/DataSet.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>

namespace {

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class TIntegrityCheckCommandTest : public TObjectEditorFixture {
protected:
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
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
        MaintenanceServices::SetScheduler(&FScheduler);
        MaintenanceServices::RegisterServices();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
    }
    void TearDown() override
    {
        if (FForm) {
            qobject_cast<QWidget *>(FForm.data())->close();
            Pump();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactoryVcl::ResetMainForm();
        Pump();
        MaintenanceServices::SetScheduler(nullptr);
        TViewFactory::DoneViewFactories();
        TObjectEditorFixture::TearDown();
    }
    void OpenWindow()
    {
        FModel = new TTessalyMainViewModel(&FSettings, nullptr, &FScheduler);
        FForm = TViewFactory::CreateView(FModel).release();
        auto *window = qobject_cast<QWidget *>(FForm.data());
        window->resize(900, 600);
        window->show();
        window->activateWindow();
        Pump();
    }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};

} // namespace

TEST_F(TIntegrityCheckCommandTest, TheCommandChecksTheCurrentDatabaseInItsDialog)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table items(a); create table gone(a);"
                                        "create view cheap as select a from gone; drop table gone;"));
    }
    OpenWindow();
    ASSERT_NE(Action("acIntegrityCheck"), nullptr);
    EXPECT_FALSE(Action("acIntegrityCheck")->isEnabled()) << "no database open";
    FDialogs.AnswerFile(fileName);
    Action("acFileOpen")->trigger();
    Pump();
    ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
    FModel->UpdateActions();
    Pump();
    ASSERT_TRUE(Action("acIntegrityCheck")->isEnabled());

    QString status;
    QStringList rows;
    QString caption;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseCheck *>(&ADialog);
        ASSERT_NE(form, nullptr);
        caption = form->Caption();
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Processing(); }, 60000));
        status = form->StatusText();
        TDataSet *results = form->Results();
        for (results->First(); !results->Eof(); results->Next()) {
            rows << results->FieldByName(QStringLiteral("Check"))->AsString() + u'|' +
                        results->FieldByName(QStringLiteral("Object"))->AsString();
        }
        form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    Action("acIntegrityCheck")->trigger();
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Check database"));
    EXPECT_EQ(rows, QStringList({"Schema|[main].[cheap]"}));
    EXPECT_TRUE(status.startsWith(QStringLiteral("Problems found: 1  --  Total time: "))) << status.toStdString();
}
