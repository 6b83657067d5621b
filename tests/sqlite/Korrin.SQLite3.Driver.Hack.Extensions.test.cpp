// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/LibraryConnections.h"

#include "support/SQLiteLibraryTest.h"
#include "SQLiteTestPaths.h"
#include "support/TempFolder.h"

#include <sqlite3ext.h>
// The extension header renames the entry points; this test calls the driver.
#undef sqlite3_libversion

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

namespace {

QString AnswerExtension()
{
    return QFileInfo(SQLiteTestPaths::AnswerExtension()).absoluteFilePath();
}

const QString AnswerEntry = QStringLiteral("answer_init");

} // namespace

// Each test loads its own hack driver on the case's library; it shares the
// module (and so its automatic-extension list) with the process-wide driver.
class TSQLite3DriverHackTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
        FDriver.SetOnAutoExtensionsChanged([this](TSQLite3Driver *) { ++FChanges; });
    }

    bool AnswerWorks() const { return FDriver.sqlite3drv_can_execute(QStringLiteral("select answer()")); }

    TSQLite3DriverHackExtensions FDriver;
    int FChanges = 0;
};

TEST_P(TSQLite3DriverHackTest, CapturesTheExtensionRoutineTableAtEachLoad)
{
    ASSERT_NE(FDriver.sqlite3_api_routines, nullptr);
    EXPECT_STREQ(FDriver.sqlite3_api_routines->libversion(), Driver().sqlite3_libversion());
    FDriver.sqlite3drv_unload_library();
    EXPECT_EQ(FDriver.sqlite3_api_routines, nullptr);
    ASSERT_TRUE(FDriver.sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
    EXPECT_NE(FDriver.sqlite3_api_routines, nullptr);
    EXPECT_FALSE(AnswerWorks()) << "the capture leaves no automatic extension behind";
}

TEST_P(TSQLite3DriverHackTest, RegistersEachExtensionOnce)
{
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    ASSERT_EQ(FDriver.AutoExtensions().Count(), 1);
    const TSQLiteExtension *entry = FDriver.AutoExtensions().Items(0);
    EXPECT_TRUE(entry->Auto());
    EXPECT_NE(entry->ExtensionHandle, 0u);
    EXPECT_NE(entry->EntryPointAddr, nullptr);
    EXPECT_EQ(FChanges, 1);
    EXPECT_TRUE(AnswerWorks());

    EXPECT_THROW(FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), QStringLiteral("no_such_init")),
                 ECustomException);
    EXPECT_THROW(FDriver.sqlite3drv_auto_load_extension(QStringLiteral("/nonexistent/x.so"), AnswerEntry),
                 ECustomException);
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 1) << "a failed registration changes nothing";
    FDriver.sqlite3drv_reset_auto_extension();
}

// Fault pinned: two files whose names differ only in letter case both loaded, but
// the list refused the second (its entry leaked) and remembered one of them.
TEST_P(TSQLite3DriverHackTest, FilesWhoseNamesDifferOnlyInCaseAreTwoExtensions)
{
    TempFolder folder;
    const QStringList files = {folder.FilePath(QStringLiteral("Answer.so")),
                               folder.FilePath(QStringLiteral("answer.so"))};
    for (const QString &file : files) {
        ASSERT_TRUE(QFile::copy(AnswerExtension(), file));
        FDriver.sqlite3drv_auto_load_extension(file, AnswerEntry);
    }
    ASSERT_EQ(FDriver.AutoExtensions().Count(), 2);
    for (const QString &file : files) {
        const TSQLiteExtension *entry = FDriver.AutoExtensions().Find(file, AnswerEntry);
        ASSERT_NE(entry, nullptr) << file.toStdString();
        EXPECT_EQ(entry->FileName(), file);
    }
    EXPECT_NE(FDriver.AutoExtensions().Items(0)->ExtensionHandle, FDriver.AutoExtensions().Items(1)->ExtensionHandle);
    EXPECT_EQ(FChanges, 2);
    EXPECT_TRUE(AnswerWorks());
    FDriver.sqlite3drv_reset_auto_extension();
}

TEST_P(TSQLite3DriverHackTest, SuspensionsNestAndRegistrationsWaitForTheLastResume)
{
    FDriver.sqlite3drv_suspend_auto_extensions();
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    EXPECT_FALSE(AnswerWorks()) << "registered while suspended";
    FDriver.sqlite3drv_suspend_auto_extensions();
    FDriver.sqlite3drv_resume_auto_extensions();
    EXPECT_TRUE(FDriver.Suspended());
    EXPECT_FALSE(AnswerWorks());
    FDriver.sqlite3drv_resume_auto_extensions();
    EXPECT_FALSE(FDriver.Suspended());
    EXPECT_TRUE(AnswerWorks());
    EXPECT_EQ(FChanges, 1) << "suspending and resuming are not changes of the list";
    FDriver.sqlite3drv_reset_auto_extension();
}

TEST_P(TSQLite3DriverHackTest, AResetWhileSuspendedLeavesNothingToResume)
{
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    FDriver.sqlite3drv_suspend_auto_extensions();
    FDriver.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(FDriver.AutoExtensions().Count(), 0);
    FDriver.sqlite3drv_resume_auto_extensions();
    EXPECT_FALSE(AnswerWorks());
}

TEST_P(TSQLite3DriverHackTest, ExtensionLibrariesStayLoadedUntilTheLibraryIsUnloaded)
{
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    FDriver.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(FDriver.RetiredLibraryCount(), 1);
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    FDriver.sqlite3drv_reset_auto_extension();
    EXPECT_EQ(FDriver.RetiredLibraryCount(), 1) << "one handle is retired once";
    FDriver.sqlite3drv_unload_library();
    EXPECT_EQ(FDriver.RetiredLibraryCount(), 0);
}

// The library outlives this driver's hold on it while the process-wide driver
// uses it: it must not keep calling into an extension library freed at unload.
TEST_P(TSQLite3DriverHackTest, UnloadingWithdrawsRegistrationsFromASharedLibrary)
{
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    EXPECT_TRUE(Driver().sqlite3drv_can_execute(QStringLiteral("select answer()")));
    FDriver.sqlite3drv_unload_library();
    EXPECT_FALSE(Driver().sqlite3drv_can_execute(QStringLiteral("select answer()")));
}

// Fault pinned: a recovery suspended the automatic extensions of the whole
// process, so connections other threads opened meanwhile went without them.
// Only the connections the library opens for itself, on the thread of the
// scope, go without; a pause inside the scope and every other thread do not.
TEST_P(TSQLite3DriverHackTest, OnlyTheLibrarysOwnConnectionsGoWithoutAutomaticExtensions)
{
    FDriver.sqlite3drv_auto_load_extension(AnswerExtension(), AnswerEntry);
    int hooked = 0;
    ASSERT_TRUE(LibraryConnections::InstallHook(FDriver));
    {
        const LibraryConnections::TScope scope([](void *AContext, sqlite3 *) { ++*static_cast<int *>(AContext); },
                                               &hooked);
        EXPECT_FALSE(AnswerWorks());
        EXPECT_EQ(hooked, 1);
        bool elsewhere = false;
        std::thread other([&] { elsewhere = AnswerWorks(); });
        other.join();
        EXPECT_TRUE(elsewhere);
        {
            const LibraryConnections::TPause pause;
            EXPECT_TRUE(AnswerWorks());
        }
        EXPECT_EQ(hooked, 1);
    }
    EXPECT_TRUE(AnswerWorks());
    EXPECT_EQ(hooked, 1);
    FDriver.sqlite3drv_reset_auto_extension();
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLite3DriverHackTest);
