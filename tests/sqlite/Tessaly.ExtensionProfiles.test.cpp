// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.ExtensionProfiles.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"
#include "system/Korrin.System.JSON.Serialization.h"

#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "SQLiteTestPaths.h"

#include <QFileInfo>

namespace {

// Counts the list's notices of one kind.
struct TNoticeCounter {
    int ListModified = 0;
    void Notify(QObject *, QObject *, TKorrinCollectionNotification AAction)
    {
        // The comparison adds 1 for a list change and 0 for any other notice, so the count is not
        // disturbed by notices about single items.
        ListModified += AAction == TKorrinCollectionNotification::vnListModified;
    }
};

} // namespace

TEST(TExtensionProfileList, RemembersEachExtensionOncePerFileAndForgetsEmptyProfiles)
{
    SQLiteExtensions::RegisterClasses();
    ExtensionProfiles::RegisterClasses();
    TExtensionProfileList profiles;
    TNoticeCounter counter;
    profiles.AddObserver(TKorrinCollectionNotifyEvent(&counter, &TNoticeCounter::Notify));

    // Neither call may leave a profile: the first names an in-memory database, recognised here in
    // upper case too, and the second names no extension file. No notice may be sent either.
    profiles.Remember(QStringLiteral(":MEMORY:"), QStringLiteral("/x/ext.so"), QString());
    profiles.Remember(QStringLiteral("/data/a.db"), QString(), QString());
    EXPECT_EQ(profiles.Count(), 0);
    EXPECT_EQ(counter.ListModified, 0);

    profiles.Remember(QStringLiteral("/data/a.db"), QStringLiteral("/x/ext.so"), QStringLiteral("ext_init"));
    // Repeating the same database, file and entry point adds no second entry and sends no second
    // notice, so the counter stays at 1.
    profiles.Remember(QStringLiteral("/data/a.db"), QStringLiteral("/x/ext.so"), QStringLiteral("ext_init"));
    ASSERT_EQ(profiles.Count(), 1);
    EXPECT_EQ(profiles.Items(0)->Extensions()->Count(), 1);
    EXPECT_EQ(counter.ListModified, 1);
    EXPECT_TRUE(
        profiles.Contains(QStringLiteral("/data/a.db"), QStringLiteral("/x/ext.so"), QStringLiteral("ext_init")));
    // An extension that is remembered this way starts with its Auto flag off.
    EXPECT_FALSE(profiles.Items(0)->Extensions()->Items(0)->Auto());

    // Written and read back in the settings file's form.
    const TJSONObject json = JsonSerialization::ObjectToJSON(&profiles);
    EXPECT_EQ(json["Type"], "TExtensionProfileList");
    TExtensionProfileList loaded;
    LoadObjectFromJSON(json, &loaded);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Items(0)->DatabaseFileName(), QStringLiteral("/data/a.db"));
    ASSERT_EQ(loaded.Items(0)->Extensions()->Count(), 1);
    EXPECT_EQ(loaded.Items(0)->Extensions()->Items(0)->EntryPoint(), QStringLiteral("ext_init"));

    profiles.Forget(QStringLiteral("/data/a.db"), QStringLiteral("/x/other.so"), QString());
    EXPECT_EQ(counter.ListModified, 1) << "forgetting what is not there is no change";
    // This removes the last extension and with it the profile, yet the counter goes only from 1 to
    // 2: both removals together count as one list change.
    profiles.Forget(QStringLiteral("/data/a.db"), QStringLiteral("/x/ext.so"), QStringLiteral("ext_init"));
    EXPECT_EQ(profiles.Count(), 0) << "a profile without extensions goes";
    EXPECT_EQ(counter.ListModified, 2);
}

// Fault pinned: names that differ only in letter case (two files here) were one
// database's profile, and a second extension file so named was refused by the list
// though not found in it: never remembered, and its entry leaked.
TEST(TExtensionProfileList, NamesDifferingOnlyInCaseAreTwoFiles)
{
    TExtensionProfileList profiles;
    const QString init = QStringLiteral("init");
    profiles.Remember(QStringLiteral("/data/a.db"), QStringLiteral("/x/ext.so"), init);
    profiles.Remember(QStringLiteral("/data/A.db"), QStringLiteral("/x/ext.so"), init);
    profiles.Remember(QStringLiteral("/data/a.db"), QStringLiteral("/x/Ext.so"), init);
    // Three calls give two profiles: a.db holds ext.so and Ext.so, while A.db holds ext.so alone.
    // The checks below tell them apart by exact spelling.
    ASSERT_EQ(profiles.Count(), 2);
    ASSERT_NE(profiles.Find(QStringLiteral("/data/a.db")), nullptr);
    EXPECT_EQ(profiles.Find(QStringLiteral("/data/a.db"))->Extensions()->Count(), 2);
    EXPECT_TRUE(profiles.Contains(QStringLiteral("/data/a.db"), QStringLiteral("/x/Ext.so"), init));
    EXPECT_FALSE(profiles.Contains(QStringLiteral("/data/A.db"), QStringLiteral("/x/Ext.so"), init));
    // The folder part of the path is compared exactly as well, so this finds neither of the two
    // profiles.
    EXPECT_EQ(profiles.Find(QStringLiteral("/DATA/A.db")), nullptr);
}

TEST(TExtensionListExt, AssignKeepsDuplicatesAndCopiesNoHandles)
{
    TExtensionList source;
    // Two entries with the same file name, differing only in Auto, so that the checks can tell
    // which one landed at which position.
    for (bool automatic : {true, false}) {
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(QStringLiteral("/x/ext.so"));
        extension->SetAuto(automatic);
        // A nonzero handle marks the source entries as loaded. The copy must start from 0 instead
        // of taking over the 7.
        extension->ExtensionHandle = 7;
        source.Add(extension.release());
    }
    TExtensionListExt list;
    // Assign has to keep both entries and their order, although they name the same file. Remember,
    // by contrast, drops a repeated entry.
    list.Assign(source);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Items(0)->Auto());
    EXPECT_FALSE(list.Items(1)->Auto());
    EXPECT_EQ(list.Items(0)->ExtensionHandle, 0u);
}

class TExtensionProfileApplyTest : public SQLiteLibraryTest {};

TEST_P(TExtensionProfileApplyTest, AFailingExtensionDoesNotStopTheNext)
{
    TempFolder folder;
    const QString file = folder.FilePath(QStringLiteral("a.db"));
    {
        // The inner block ends the creator's life before the file is opened again below, so the
        // test's own connection is the only one in use from then on.
        TDLSQLiteDatabase creator;
        creator.SetFileName(file);
        creator.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }
    // Nothing creates this file, so loading it must fail. It is remembered before the working
    // extension, which makes the order matter: if Apply stopped at the first failure, answer()
    // would not exist.
    const QString missing = folder.FilePath(QStringLiteral("missing.so"));
    const QString answer = QFileInfo(SQLiteTestPaths::AnswerExtension()).absoluteFilePath();
    TExtensionProfileList profiles;
    profiles.Remember(file, missing, QString());
    profiles.Remember(file, answer, QStringLiteral("answer_init"));

    TDLSQLiteDatabaseExt database;
    database.SetFileName(file);
    database.SetConnected(true);
    // SQLite keeps extension loading off by default, so without this the working extension would
    // fail as well and two failures would be listed.
    database.SetLoadExtensionEnabled(true);
    QStringList failures;
    profiles.Apply(&database, &failures);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.at(0).startsWith(missing + QStringLiteral(" could not be loaded for this database: ")))
        << failures.at(0).toStdString();
    // The message must be longer than its fixed prefix, meaning that some reason follows the
    // colon. The wording of that reason is left open.
    EXPECT_GT(failures.at(0).size(), (missing + QStringLiteral(" could not be loaded for this database: ")).size());
    // answer() is not built into SQLite, so getting 42 proves that the second extension was loaded
    // into this connection.
    EXPECT_EQ(database.QuerySingleValue(QStringLiteral("select answer()")).toInt(), 42);
    // The failure list is optional. The missing file is still in the profile, so this call meets a
    // failure with nowhere to record it and must still return without throwing.
    profiles.Apply(&database, nullptr);
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so this line is what
// makes the test above run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TExtensionProfileApplyTest);
