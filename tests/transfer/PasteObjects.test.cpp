// SPDX-License-Identifier: GPL-3.0-or-later
// Copying tables and views between two open databases from the main window's
// commands, through the registered copy service.
#include "transfer/Tessaly.DataMigration.h"

#include "shell/window/Tessaly.MainViewModel.h"
#include "shell/settings/Tessaly.Settings.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Tessaly.DbCache.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.Folders.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/dialogs/ScriptedDialogs.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace {

// Copies a table and a view between two open SQLite databases with the main window's copy and
// paste actions, then queries the target. Folders, classes, the SQLite library and the copy
// services are set up before the model is made, and the model is gone before the services are
// cleared. Pump delivers waiting events between steps, and Values reads a query's result as texts.
void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QStringList Values(TDLSQLiteDatabase *ADatabase, const char *ASQL)
{
    QStringList values;
    ADatabase->GetValues(QString::fromUtf8(ASQL), values);
    return values;
}

} // namespace

TEST(PasteObjects, CopiesTablesWithTheirRowsAndViewsIntoTheCurrentDatabase)
{
    InitTessalyFolders();
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
    RegisterClipObjectsClass();
    ASSERT_TRUE(
        SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(TestPaths::BundledSQLite())));
    DataMigration::ClearRegisteredServices();
    DataMigration::RegisterServices();
    TScriptedDialogs dialogs;
    dialogs.Register();
    // The clipboard outlives a single test, so it is emptied to keep older content out of the
    // paste.
    QGuiApplication::clipboard()->clear();

    TempFolder folder;
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(TestPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    auto clock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler scheduler(clock);
    {
        TTessalyMainViewModel model(&settings, nullptr, &scheduler);
        Pump();
        const auto open = [&](const QString &AAlias, const char *AScript) {
            const QString fileName = folder.FilePath(AAlias + QStringLiteral(".db"));
            {
                // A separate object creates and fills the file, and its scope ends before the
                // model opens that file.
                TDLSQLiteDatabase database;
                database.SetFileName(fileName);
                database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
                database.Execute(QString::fromUtf8(AScript));
            }
            return model.OpenDatabaseFile(fileName, AAlias, {}, false);
        };
        // Rowids 7 and 9 would show up as 1 and 2 if the copy renumbered the rows. The name with a
        // space works only when quoted.
        TDLSQLiteMetadata *source =
            open(QStringLiteral("src"), "create table [my t](a, b blob);"
                                        "insert into [my t](rowid, a, b) values (7, 'x', x'00ff'),"
                                        " (9, null, 2.5);"
                                        "create view v as select a from [my t];");
        TDLSQLiteMetadata *target = open(QStringLiteral("dst"), "create table kept(a); insert into kept values (1);");

        QList<QObject *> selection;
        for (const char *name : {"[my t]", "v"}) {
            // Starts as null, so the assertion below catches a name that was not found.
            TMetadataBaseItem *object = nullptr;
            source->FindObject(QString::fromUtf8(name), object);
            ASSERT_NE(object, nullptr) << name;
            selection.append(object);
        }
        model.SetSelection(selection);
        model.Actions()->GetItemByName(QStringLiteral("acCopyItem"))->Execute();
        Pump();
        // Paste goes into the current database, so the target has to be made current after the
        // copy.
        model.MetadataList()->SetCurrentItem(target);
        // Queued before the paste, which asks its question while it runs.
        dialogs.AnswerOption(0);
        model.Actions()->GetItemByName(QStringLiteral("acPasteItem"))->Execute();

        TDLSQLiteDatabase *database = target->Database();
        // quote() shows each value's type, so a blob or null that turned into text would be
        // noticed.
        EXPECT_EQ(Values(database, "select rowid || ':' || quote(a) || ':' || quote(b) from [my t] order by rowid"),
                  QStringList({"7:'x':X'00FF'", "9:NULL:2.5"}));
        // The null comes back as an empty text, and SQLite sorts it before 'x'.
        EXPECT_EQ(Values(database, "select a from v order by 1"), QStringList({"", "x"}));
        EXPECT_EQ(Values(database, "select a from kept"), QStringList({"1"}));
    }
    // Delivers what the closed model left posted while the services are still registered.
    Pump();
    DataMigration::ClearRegisteredServices();
    ClearServiceFactories();
}
