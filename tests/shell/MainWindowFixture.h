// SPDX-License-Identifier: GPL-3.0-or-later
// The real main window, offscreen, over settings of the test's own: the object
// editor, the view factories, the dialogs scripted and the bundled library
// loaded. The window tests of every subsystem derive from it and register their
// own services through its hooks.
#pragma once

#include "shell/window/Tessaly.MainView.h"
#include "shell/window/Tessaly.MainViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/window/Tessaly.PickAlias.h"
#include "shell/window/Tessaly.SelectAttachedDatabase.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace MainWindowTesting {

inline void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Serves one object as the key-value settings, under the class name T.
template <class T> class TKeyValuesService : public TServiceFactory {
public:
    TKeyValuesService(TInterfaceRef AValues, QString AClassName)
        : FValues(std::move(AValues)), FClassName(std::move(AClassName))
    {
    }
    TInterfaceRef CreateService() const override { return FValues; }
    TServiceClass ClassType() const override { return TServiceClass::Of<T, IKeyValueSettings>(FClassName); }

private:
    TInterfaceRef FValues;
    QString FClassName;
};

} // namespace MainWindowTesting

// The key-value settings the program serves from its settings file, in memory.
class TMemoryKeyValues : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return FValues.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override { FValues.insert(AKey, AValue); }

private:
    QHash<QString, QString> FValues;
};

// Owns the window and its view model for one test; RegisterServices and
// DoneServices are where a subsystem adds its commands and takes them back.
class TMainWindowFixture : public TObjectEditorFixture {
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
        // The File menu's alias and detach sheets.
        PickAlias::RegisterViewModels();
        SelectAttachedDatabase::RegisterViewModels();
        RegisterServices();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FDialogs.Register();
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
    }
    void TearDown() override
    {
        CloseWindow();
        DoneServices();
        TViewFactory::DoneViewFactories();
        TObjectEditorFixture::TearDown();
    }
    virtual void RegisterServices() {}
    virtual void DoneServices() {}
    // The scheduler of the model's delayed calls: the test's manual one, or
    // null for the process's own on real time.
    virtual TKorrinRepeatScheduler *ModelScheduler() { return &FScheduler; }
    // The settings the window follows: the test's own, or the program's global object.
    virtual TTessalySettings *ModelSettings() { return &FSettings; }

    static void Pump() { MainWindowTesting::Pump(); }
    // The window's view model alone, on the test's settings; the tests of the
    // model without a window stop here.
    void CreateModel(TTessalyMainViewModel::TLibraryLoad ALibraryLoad = TTessalyMainViewModel::TLibraryLoad::Now)
    {
        FModel = new TTessalyMainViewModel(ModelSettings(), nullptr, ModelScheduler(), ALibraryLoad);
    }
    // A new main window on the test's settings, not yet shown.
    void CreateWindow(TTessalyMainViewModel::TLibraryLoad ALibraryLoad = TTessalyMainViewModel::TLibraryLoad::Now)
    {
        CreateModel(ALibraryLoad);
        FForm = TViewFactory::CreateView(FModel).release();
    }
    // A new main window on the test's settings, shown at that size.
    void OpenWindow(int AWidth = 900, int AHeight = 600)
    {
        CreateWindow();
        Window()->resize(AWidth, AHeight);
        Window()->show();
        Window()->activateWindow();
        Pump();
    }
    // Closes the window as the user would; one that refused to close, and its
    // model, go anyway.
    virtual void CloseWindow()
    {
        if (FForm) {
            Window()->close();
            Pump();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::unique_ptr<QObject>(FModel.data()).reset();
        std::unique_ptr<QObject>(FForm.data()).reset();
        TViewFactoryVcl::ResetMainForm();
        Pump();
    }
    TViewForm *Window() const { return qobject_cast<TViewForm *>(FForm.data()); }
    TTessalyMainViewPanel *Panel() const { return FForm ? FForm->findChild<TTessalyMainViewPanel *>() : nullptr; }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(Window())->FindAction(QString::fromLatin1(AName));
    }
    // The first of the window's tabs whose view model is a T.
    template <class T> T *FindViewModel() const
    {
        for (int i = 0; FModel && i < FModel->ViewModels()->Count(); ++i) {
            if (auto *viewModel = qobject_cast<T *>(FModel->ViewModels()->Items(i))) {
                return viewModel;
            }
        }
        return nullptr;
    }
    // A new database file made by ASQL on a connection of its own.
    static void MakeDatabase(const QString &AFileName, const QString &ASQL)
    {
        TDLSQLiteDatabase database;
        database.SetFileName(AFileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        if (!ASQL.isEmpty()) {
            database.Execute(ASQL);
        }
    }
    // The test's settings object serves the key-value settings too.
    void ServeSettingsAsKeyValues()
    {
        RegisterServiceFactory(std::make_unique<MainWindowTesting::TKeyValuesService<TTessalySettings>>(
            NonOwningServiceRef<IKeyValueSettings>(&FSettings), QStringLiteral("TTessalySettings")));
    }
    // A store in memory serves the key-value settings.
    std::shared_ptr<TMemoryKeyValues> ServeMemoryKeyValues()
    {
        auto values = std::make_shared<TMemoryKeyValues>();
        RegisterServiceFactory(std::make_unique<MainWindowTesting::TKeyValuesService<TMemoryKeyValues>>(
            values, QStringLiteral("TMemoryKeyValues")));
        return values;
    }

    TempFolder FFolder;
    TTessalySettings FSettings;
    TScriptedDialogs FDialogs;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    QPointer<TTessalyMainViewModel> FModel;
    QPointer<QObject> FForm;
};
