// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window, offscreen, with the maintenance library's services
// registered, for the extension commands' tests: open a database from the
// File menu, trigger a command by name, answer its dialogs by script.
#pragma once

#include "maintenance/MaintenanceServices.h"

#include "shell/Tessaly.MainView.h"
#include "shell/Tessaly.MainViewFactory.h"
#include "shell/Tessaly.MainViewModel.h"
#include "shell/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/ModalScript.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

// The key-value settings the program serves from its settings file, in memory.
class TMemoryKeyValues : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }

private:
    QHash<QString, QString> FValues;
};

class TMemoryKeyValuesFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return FValues; }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMemoryKeyValues, IKeyValueSettings>(QStringLiteral("TMemoryKeyValues"));
    }

private:
    std::shared_ptr<TMemoryKeyValues> FValues = std::make_shared<TMemoryKeyValues>();
};

class TExtensionWindowTest : public TObjectEditorFixture {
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
        RegisterServiceFactory(std::make_unique<TMemoryKeyValuesFactory>());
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
    static void Pump()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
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
    QWidget *Window() const { return qobject_cast<QWidget *>(FForm.data()); }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(Window())->FindAction(QString::fromLatin1(AName));
    }
    // A new database file opened from the File menu.
    void OpenNewDatabase(const QString &AName)
    {
        const QString fileName = FFolder.FilePath(AName);
        {
            TDLSQLiteDatabase database;
            database.SetFileName(fileName);
            database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        }
        FDialogs.AnswerFile(fileName);
        Action("acFileOpen")->trigger();
        Pump();
        ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
        FModel->UpdateActions();
        Pump();
    }
    TDLSQLiteDatabase *CurrentDatabase() const
    {
        TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
        return metadata ? metadata->Database() : nullptr;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};
