// SPDX-License-Identifier: GPL-3.0-or-later
// The Database menu's file commands in the real main window, offscreen: each
// brings up its dialog over the database opened from the File menu, and what
// the dialog does there lands in the files.
#include "MaintenanceWindowTesting.h"
#include "maintenance/Tessaly.Backup.h"
#include "maintenance/Tessaly.Recover.h"
#include "maintenance/Tessaly.Repair.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.RadioButton.h"

#include <QFileInfo>
#include <QTest>

namespace {

using TDatabaseFileCommandsTest = TMaintenanceWindowTest;

} // namespace

// Makes shop.db, opens it from the File menu and triggers a command whose modal dialog is worked
// by a TModalScript step. The step has to be queued before the trigger, which returns only after
// the step has closed the dialog. What the dialog showed is copied into locals on the way, and the
// outcome is then read from the resulting file, over a fresh connection or, after the repair in
// place, over the window's reopened one.
TEST_F(TDatabaseFileCommandsTest, BackupCopiesTheOpenDatabaseIntoTheFileNamedInItsDialog)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table items(a); insert into items values (1), (2), (3);"));
    OpenWindow();
    ASSERT_NE(Action("acBackupDatabase"), nullptr);
    EXPECT_FALSE(Action("acBackupDatabase")->isEnabled()) << "no database open";
    OpenFromFileMenu(fileName);
    ASSERT_TRUE(Action("acBackupDatabase")->isEnabled());

    const QString target = FFolder.FilePath(QStringLiteral("shop-backup.db"));
    QString caption;
    QString progress;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmBackupDatabase *>(&ADialog);
        ASSERT_NE(form, nullptr);
        caption = form->Caption();
        // Its own file is refused, whatever the answer would be.
        form->findChild<TKorrinEdit *>(QStringLiteral("edFileName"))->SetText(fileName);
        // Answers the error message that Start is about to bring up; the target is the open
        // database itself.
        FDialogs.AnswerOption(0);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // The refusal comes before any copying starts, so the same dialog can go on with another
        // target.
        EXPECT_FALSE(form->Running());
        form->findChild<TKorrinEdit *>(QStringLiteral("edFileName"))->SetText(target);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // Each poll lets the window handle its events before asking whether the backup has ended,
        // for at most 60 seconds.
        ASSERT_TRUE(QTest::qWaitFor(
            [form] {
                PumpWindow();
                return !form->Running();
            },
            60000));
        // Read before Close, while the form and its label still exist.
        progress = form->findChild<TKorrinLabel *>(QStringLiteral("lblProgress"))->Caption();
        form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    Action("acBackupDatabase")->trigger();
    PumpWindow();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Backup database"));
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    // The refusal is still the last question, so the backup that followed it asked nothing.
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Error"));
    EXPECT_TRUE(FDialogs.Questions().last().Prompt.startsWith(QStringLiteral("Cannot backup into ")));
    // The one queued answer was used, which shows that the error really waited for it.
    EXPECT_EQ(FDialogs.PendingAnswers(), 0);
    EXPECT_EQ(progress, QStringLiteral("Backup complete!"));
    // A connection of its own on the target shows that the rows are in that file, whatever the
    // window has open.
    TDLSQLiteDatabase copy;
    copy.SetFileName(target);
    copy.Open();
    EXPECT_EQ(copy.QuerySingleValue(QStringLiteral("select group_concat(a) from items")), QStringLiteral("1,2,3"));
    // The folder of the chosen target is remembered in the settings.
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("LastDatabaseFolder")), QFileInfo(target).absolutePath());
}

TEST_F(TDatabaseFileCommandsTest, RepairInPlaceClosesTheDatabaseSwapsTheFileAndOpensItAgain)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    // WAL mode means that committed rows can lie outside the main file, which a repair by swapping
    // files has to cope with.
    MakeDatabase(fileName, QStringLiteral("create table items(a); insert into items values (1), (2), (3);"
                                          "pragma journal_mode = wal;"));
    OpenWindow();
    OpenFromFileMenu(fileName);
    ASSERT_TRUE(Action("acRepairDatabase")->isEnabled());
    // The window's connection keeps the file in WAL mode until the swap closes it.
    FModel->MetadataList()->CurrentMetadata()->Database()->Execute(QStringLiteral("insert into items values (4)"));

    QStringList log;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmRepair *>(&ADialog);
        ASSERT_NE(form, nullptr);
        // Selects the repair in place, so it must be set before Start.
        form->findChild<TKorrinRadioButton *>(QStringLiteral("rbSameDatabase"))->SetChecked(true);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        // Nothing is waited for here: the repair is finished when click() returns.
        log = form->LogLines();
        form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    Action("acRepairDatabase")->trigger();
    PumpWindow();
    EXPECT_EQ(script.StepsLeft(), 0);
    ASSERT_GE(log.size(), 2);
    // The verdict is the last line but one, hence the check for at least two lines before it.
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Repair successful!")) << log.join(u'\n').toStdString();
    // The original stays beside the new file as .bak, and the .repaired file is gone after the
    // swap.
    EXPECT_TRUE(QFileInfo::exists(fileName + QStringLiteral(".bak")));
    EXPECT_FALSE(QFileInfo::exists(fileName + QStringLiteral(".repaired")));
    // Open again, on the new file, with every row.
    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->Database()->FileName(), fileName);
    // The 4 was added through the window after the file was made; its presence shows that the copy
    // took in what that connection had committed.
    EXPECT_EQ(metadata->Database()->QuerySingleValue(QStringLiteral("select group_concat(a) from items")),
              QStringLiteral("1,2,3,4"));
}

TEST_F(TDatabaseFileCommandsTest, RecoverWritesWhatThePageReaderFindsIntoTheNewFile)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table items(a); insert into items values (1), (2), (3);"));
    OpenWindow();
    OpenFromFileMenu(fileName);
    ASSERT_TRUE(Action("acRecoverDatabase")->isEnabled());

    QStringList log;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmRecover *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Caption(), QStringLiteral("Recover database"));
        // No target is chosen: as it comes up, the dialog writes a new file, and shop.db leads to
        // the shop_recovered.db opened below.
        form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
        log = form->LogLines();
        form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    Action("acRecoverDatabase")->trigger();
    PumpWindow();
    EXPECT_EQ(script.StepsLeft(), 0);
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log[log.size() - 2], QStringLiteral("Recovery successful!")) << log.join(u'\n').toStdString();
    TDLSQLiteDatabase copy;
    // The new file is read apart from the window, which is not expected to have switched to it.
    copy.SetFileName(FFolder.FilePath(QStringLiteral("shop_recovered.db")));
    copy.Open();
    EXPECT_EQ(copy.QuerySingleValue(QStringLiteral("select group_concat(a) from items")), QStringLiteral("1,2,3"));
}
