// SPDX-License-Identifier: GPL-3.0-or-later
// What the main view model's tests share: a service factory serving an object
// the test owns, the event pump, and a fixture with the binding engines and
// the object editor, for tests that build real windows from the view model.
#pragma once

#include "ShellTestServices.h"
#include "shell/MainViewModelTestTools.h"

#include "shell/about/Tessaly.HelpAboutViewFactory.h"
#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.ViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include <QCoreApplication>

#include <memory>

namespace MainViewModelTesting {

using ::TObjectFactory;

using MainViewModelTests::Pump;

} // namespace MainViewModelTesting

// A main view model over settings of its own, with the binding engines, the
// object editor and the About box's view factory: for tests that build real
// windows from it.
class TMainViewModelWindowFixture : public TObjectEditorFixture {
protected:
    static void SetUpTestSuite()
    {
        InitTessalyFolders();
        DbCache::RegisterClasses();
    }
    void SetUp() override
    {
        Settings::RegisterClasses();
        TObjectEditorFixture::SetUp();
        InitObjectEditor();
        SettingsViewModels::RegisterViewModels();
        TViewFactory::InitViewFactories();
        RegisterHelpAboutViewFactory();
        ASSERT_TRUE(SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(
            QString::fromUtf8(TestPaths::BundledSQLite())));
        FSettings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
        FSettings.SetCheckUpdateDays(0);
        FSettings.SetRememberOpenDatabases(false);
        FModel = std::make_unique<TTessalyMainViewModel>(&FSettings, nullptr, &FScheduler);
    }
    void TearDown() override
    {
        FModel.reset();
        MainViewModelTesting::Pump();
        TViewFactory::DoneViewFactories();
        TViewFactoryVcl::ResetMainForm();
        TObjectEditorFixture::TearDown();
    }

    TTessalySettings FSettings;
    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    std::unique_ptr<TTessalyMainViewModel> FModel;
};
