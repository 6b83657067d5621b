// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model with the SQL tab factory registered: its SQL tab works on
// the current database and runs the script through the main window's F5 command.
#include "editing/Tessaly.SQLViewModel.h"

#include "shell/Tessaly.MainViewModel.h"
#include "shell/Tessaly.Settings.h"
#include "ui/dialogs/ScriptedDialogs.h"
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

#include <gtest/gtest.h>

TEST(SQLTabInMainViewModel, RunsTheFrontTabOnTheCurrentDatabaseWithF5)
{
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
    ASSERT_TRUE(
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    TScriptedDialogs dialogs;
    dialogs.Register();
    SQLViewModel::RegisterServices();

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
    ClearServiceFactories();
}
