// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionsViewModel.h"

#include "maintenance/MaintenanceTestPaths.h"
#include "maintenance/Tessaly.SQLite3.Extension.ViewModels.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Async.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Registers test extensions with the SQLite driver or loads them into a connection, then checks
// what the extension list and the view model over it report. The first test drives the list alone
// through Update; the other two work through the view model and compare its data sets as joined
// text rows. Automatic registrations and the names in FunctionList are shared state outside the
// model, so the tests also check that both shrink again once an extension or a database is gone.
const QString SampleEntry = QStringLiteral("sqlite3_testext_init");
const QString DefaultEntry = QStringLiteral("sqlite3_extension_init");

QStringList Rows(TDataSet &ADataSet, const QStringList &AFields)
{
    // Each record becomes one string, its fields joined by a bar, such as
    // "sqlite3_testext_init|True|False|False". An empty data set gives an empty list.
    QStringList rows;
    for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
        QStringList values;
        for (const QString &field : AFields) {
            values << ADataSet.FieldByName(field)->AsString();
        }
        rows << values.join(u'|');
    }
    // The walk leaves the cursor at the end. For the extensions data set the cursor is also the
    // selection, so it goes back to the first record; a record selected before the call is not
    // restored.
    ADataSet.First();
    return rows;
}

class TExtensionsViewModelTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        ExtensionViewModels::RegisterViewModels();
    }
    void TearDown() override
    {
        // Automatic extensions are registered with the library, not with a connection, so closing
        // a database does not remove them. Left in place, they could fill the list of a later test
        // that expects it empty.
        Extensions().sqlite3drv_reset_auto_extension();
        ObjectViewModels::ClearObjectViewModels();
    }
    // A cast to a reference throws std::bad_cast when the driver is of another class, so no caller
    // has to test for null.
    static TSQLite3DriverHackExtensions &Extensions() { return dynamic_cast<TSQLite3DriverHackExtensions &>(Driver()); }
    // A connection to a new file with the default-entry extension loaded into it.
    std::unique_ptr<TDLSQLiteMetadata> OpenWithLoadedExtension(std::unique_ptr<TDLSQLiteDatabaseExt> &ADatabase)
    {
        // The caller owns both objects, and the metadata is given only a raw pointer to the
        // database. Callers declare the database first, so it is destroyed after the metadata.
        ADatabase = std::make_unique<TDLSQLiteDatabaseExt>();
        ADatabase->SetFileName(FFolder.FilePath(QStringLiteral("shop.db")));
        ADatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        ADatabase->Close();
        ADatabase->Open();
        // SQLite keeps extension loading off for a new connection, so it is enabled before the
        // load. The load belongs to this open connection and ends with it.
        ADatabase->SetLoadExtensionEnabled(true);
        ADatabase->LoadExtension(MaintenanceTestPaths::DefaultEntryExtension(), DefaultEntry);
        auto metadata = std::make_unique<TDLSQLiteMetadata>();
        metadata->SetDatabase(ADatabase.get());
        return metadata;
    }
    static void Pump()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    TempFolder FFolder;
    // Models receive a pointer to this list, so it is a fixture member and outlives the models
    // local to a test.
    TExtensionProfileList FProfiles;
};

} // namespace

TEST_P(TExtensionsViewModelTest, TheListHoldsTheAutomaticAndTheLoadedExtensionsOnceEach)
{
    Extensions().sqlite3drv_auto_load_extension(MaintenanceTestPaths::SampleExtension(), SampleEntry);
    TExtensionInfoList list;
    // Update returns whether the list changed. With null there is no connection to look at, so the
    // item counts as automatic but not as loaded.
    EXPECT_TRUE(list.Update(nullptr));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_TRUE(list.First()->Auto());
    EXPECT_FALSE(list.First()->Loaded());
    EXPECT_EQ(list.First()->Functions()->Count(), 4);
    EXPECT_FALSE(list.Update(nullptr)) << "nothing changed";

    std::unique_ptr<TDLSQLiteDatabaseExt> database;
    auto metadata = OpenWithLoadedExtension(database);
    // Opening the connection ran the automatic extension, so its existing item turns loaded, and
    // the one loaded by hand is appended: two items, not three.
    EXPECT_TRUE(list.Update(database.get()));
    QStringList items;
    for (const TSQLiteExtensionInfo *item : list) {
        items << QStringLiteral("%1 %2 auto=%3 loaded=%4")
                     .arg(QFileInfo(item->FileName()).fileName(), item->EntryPoint())
                     .arg(item->Auto())
                     .arg(item->Loaded());
    }
    EXPECT_EQ(items, (QStringList{"libtestext.so sqlite3_testext_init auto=1 loaded=1",
                                  "libdefaultext.so sqlite3_extension_init auto=0 loaded=1"}));
    // The entry point is passed in upper case, so the lookup has to ignore its case to find the
    // item.
    EXPECT_EQ(list.FindExtension(MaintenanceTestPaths::DefaultEntryExtension(), DefaultEntry.toUpper()), list.Last());

    // The registration taken back: its item goes.
    Extensions().sqlite3drv_reset_auto_extension();
    // Null again leaves the connection out, so the extension still loaded there goes as well: two
    // items become none.
    EXPECT_TRUE(list.Update(nullptr));
    EXPECT_EQ(list.Count(), 0);
}

TEST_P(TExtensionsViewModelTest, WithoutADatabaseOnlyAutomaticExtensionsAndTheBuiltInNamesAreShown)
{
    TKorrinRepeatScheduler scheduler(std::make_shared<TManualClock>());
    // The model holds on to pointers to the profiles and the scheduler, so both are created before
    // it and destroyed after it.
    TTessalyExtensionsViewModel model(&FProfiles, &scheduler);
    EXPECT_EQ(model.Title(), QStringLiteral("Extensions"));
    model.RefreshExtensions();
    EXPECT_EQ(model.CurrentExtension(), nullptr);
    EXPECT_EQ(model.ExtensionsDataSet()->RecordCount(), 0);
    EXPECT_TRUE(model.FunctionsDataSet()->Active());
    EXPECT_EQ(model.FunctionsDataSet()->RecordCount(), 0);
    EXPECT_EQ(model.CollationsDataSet()->RecordCount(), 0);
    EXPECT_EQ(FunctionList().Count(), 116);
    EXPECT_TRUE(FunctionList().Strings().contains(QStringLiteral("zeroblob")));
    // The 116 names end with SQLite's own three collations, at indexes 113 to 115.
    EXPECT_EQ(FunctionList().Strings().mid(113), (QStringList{"binary", "nocase", "rtrim"}));

    // Registering an automatic extension refreshes the list on a later turn.
    Extensions().sqlite3drv_auto_load_extension(MaintenanceTestPaths::SampleExtension(), SampleEntry);
    // The refresh does not happen inside the registering call. The wait runs the event loop until
    // the item appears and fails after ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&model] { return model.Extensions().Count() == 1; }, 10000));
    ASSERT_NE(model.CurrentExtension(), nullptr);
    EXPECT_FALSE(model.CurrentExtension()->Loaded());
    EXPECT_FALSE(model.CurrentExtension()->LoadWithDatabase());
    EXPECT_EQ(Rows(*model.ExtensionsDataSet(), {"EntryPoint", "Auto", "Loaded", "LoadWithDatabase"}),
              QStringList{"sqlite3_testext_init|True|False|False"});
    // A name can occur more than once: "half" is listed for one and for two arguments, each with
    // the call that installed it.
    EXPECT_EQ(Rows(*model.FunctionsDataSet(), {"Name", "InstallFunction", "Encoding", "Args"}),
              // Sorted by name in ordinal order: upper case first.
              (QStringList{"Twice|sqlite3_create_window_function|UTF-8|1", "half|sqlite3_create_function|UTF-8|1",
                           "half|sqlite3_create_function_v2|UTF-8|2", "twice16|sqlite3_create_function16|UTF16-LE|1"}));
    EXPECT_EQ(Rows(*model.CollationsDataSet(), {"Name", "InstallFunction", "Encoding"}),
              QStringList{"backwards|sqlite3_create_collation|UTF-8"});
}

TEST_P(TExtensionsViewModelTest, FollowsTheDatabaseAndMarksWhatIsRememberedForItsFile)
{
    Extensions().sqlite3drv_auto_load_extension(MaintenanceTestPaths::SampleExtension(), SampleEntry);
    std::unique_ptr<TDLSQLiteDatabaseExt> database;
    auto metadata = OpenWithLoadedExtension(database);
    FProfiles.Remember(database->FileName(), MaintenanceTestPaths::DefaultEntryExtension(), DefaultEntry);
    // An automatic extension is never marked, remembered or not.
    FProfiles.Remember(database->FileName(), MaintenanceTestPaths::SampleExtension(), SampleEntry);

    TKorrinRepeatScheduler scheduler(std::make_shared<TManualClock>());
    TTessalyExtensionsViewModel model(&FProfiles, &scheduler);
    model.SetMetadata(metadata.get());
    // The rows are up to date as soon as SetMetadata returns, with no turn of the event loop. The
    // first row stays unmarked although its extension was remembered above.
    EXPECT_EQ(Rows(*model.ExtensionsDataSet(), {"EntryPoint", "Auto", "Loaded", "LoadWithDatabase"}),
              (QStringList{"sqlite3_testext_init|True|True|False", "sqlite3_extension_init|False|True|True"}));
    EXPECT_TRUE(FunctionList().Strings().contains(QStringLiteral("half")));
    EXPECT_TRUE(FunctionList().Strings().contains(QStringLiteral("backwards")));

    // The selection picks whose functions are shown.
    model.ExtensionsDataSet()->Last();
    // Moving the data set's cursor changes the current extension, and the functions data set
    // follows it.
    ASSERT_NE(model.CurrentExtension(), nullptr);
    EXPECT_EQ(model.CurrentExtension()->EntryPoint(), DefaultEntry);
    EXPECT_EQ(model.FunctionsDataSet()->RecordCount(), 4);

    // The mark taken away: a refresh of the profiles shows it at once.
    FProfiles.Forget(database->FileName(), MaintenanceTestPaths::DefaultEntryExtension(), DefaultEntry);
    model.RefreshProfiles();
    EXPECT_EQ(Rows(*model.ExtensionsDataSet(), {"LoadWithDatabase"}), (QStringList{"False", "False"}));

    // Closed: the list holds what the library still registers; opened again, the loaded one is back no more.
    database->Close();
    // Closing is noticed on a later turn, when the list falls from two items to the registered
    // one. The metadata stays set meanwhile.
    ASSERT_TRUE(QTest::qWaitFor([&model] { return model.Extensions().Count() == 1; }, 10000));
    EXPECT_EQ(model.Metadata(), metadata.get());

    model.SetMetadata(nullptr);
    EXPECT_EQ(Rows(*model.ExtensionsDataSet(), {"EntryPoint", "Loaded"}), QStringList{"sqlite3_testext_init|False"});
    // The names that the extensions had added, such as "half" and "backwards", are gone again,
    // which leaves the built-in ones.
    EXPECT_EQ(FunctionList().Count(), 116);
}

// Bodies written with TEST_P run only for an instantiated suite; without this line none of the
// tests above would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TExtensionsViewModelTest);
