// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window, offscreen, with the maintenance services registered,
// the dialogs scripted and the bundled library loaded: what the tests of the
// Database menu's commands share. A database is made on the program's own
// connection and opened from the File menu.
#pragma once

#include "maintenance/MaintenanceServices.h"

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
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>

inline void PumpWindow()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

class TMaintenanceWindowTest : public TObjectEditorFixture {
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
            PumpWindow();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactoryVcl::ResetMainForm();
        PumpWindow();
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
        PumpWindow();
    }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
    }
    static void MakeDatabase(const QString &AFileName, const QString &ASQL)
    {
        TDLSQLiteDatabase database;
        database.SetFileName(AFileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!ASQL.isEmpty()) {
            database.Execute(ASQL);
        }
    }
    // Opens AFileName from the File menu; the database's commands are then enabled.
    void OpenFromFileMenu(const QString &AFileName)
    {
        FDialogs.AnswerFile(AFileName);
        Action("acFileOpen")->trigger();
        PumpWindow();
        ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
        FModel->UpdateActions();
        PumpWindow();
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};
