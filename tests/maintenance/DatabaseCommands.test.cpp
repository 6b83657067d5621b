// SPDX-License-Identifier: GPL-3.0-or-later
// The Database menu's maintenance statements in the real main window,
// offscreen: each action is enabled as the open database allows, VACUUM runs
// behind the task dialog on its own connection, the pragma commands report
// their messages, and VACUUM INTO onto the open file through a link is
// refused before anything is written.
#include "MaintenanceWindowTesting.h"
#include "maintenance/Tessaly.DatabaseTask.h"

#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Runs menu actions against a database file and judges them by three things: the last message that
// FDialogs recorded, SQL on the window's own connection, and the files on disk. Answers and modal
// steps are queued before the action is triggered, since the dialogs that use them come up while
// it runs. The first test has neither incremental vacuum nor WAL, the second has both, so the two
// together cover the enabled and the disabled state of the actions that depend on a mode.
class TDatabaseCommandsTest : public TMaintenanceWindowTest {
protected:
    QString Value(const QString &ASQL)
    {
        // Goes through the current metadata, so call it only while a database is open.
        return FModel->MetadataList()->CurrentMetadata()->Database()->QuerySingleValue(ASQL);
    }
    QString LastMessage() const
    {
        // Empty when nothing was asked, so that a missing message fails the comparison instead of
        // reading the last entry of an empty list.
        return FDialogs.Questions().isEmpty() ? QString() : FDialogs.Questions().last().Prompt;
    }
};

} // namespace

TEST_F(TDatabaseCommandsTest, TheMenuRunsVacuumBehindTheTaskDialogAndThePragmaCommands)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    // Of 20000 rows the even half is deleted, which leaves the 10000 counted at the end and frees
    // pages for the vacuum.
    MakeDatabase(fileName, QStringLiteral("create table t(a, b); create index t_b on t(b);"
                                          "insert into t with recursive n(i) as (select 1 union all select i + 1 "
                                          "from n where i < 20000) select i, printf('%0250d', i) from n;"
                                          "delete from t where a % 2 = 0;"));
    OpenWindow();
    EXPECT_FALSE(Action("acVacuum")->isEnabled()) << "no database open";
    OpenFromFileMenu(fileName);
    for (const char *name : {"acVacuum", "acVacuumInto", "acReindexAllTables", "acAnalyze", "acOptimize"}) {
        EXPECT_TRUE(Action(name)->isEnabled()) << name;
    }
    for (const char *name : {"acIncrementalVacuum", "acCheckpointPassive", "acCheckpointFull", "acCheckpointRestart",
                             "acCheckpointTruncate"}) {
        EXPECT_FALSE(Action(name)->isEnabled()) << name << ": neither incremental nor WAL";
    }
    // Without free pages at the start, the zero after the vacuum would prove nothing.
    ASSERT_NE(Value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));

    QString status;
    QString caption;
    bool ownConnection = false;
    QImage image;
    TModalScript script;
    // The step runs while trigger() is still inside the dialog. An ASSERT in it leaves only the
    // lambda, so the results go into the locals above and are checked once the dialog is gone.
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        caption = form->Caption();
        // Waits with events running until the task has ended; the status text is final only then.
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        status = form->StatusText();
        ownConnection = !form->OnCallerConnection();
        image = Screenshots::Save(*form, QStringLiteral("maintenance_task_vacuum_in_window"));
        auto *label = form->findChild<TKorrinLabel *>(QStringLiteral("lblStatus"));
        const QRect text = PixelSamples::InImage(image, *label, *form, label->contentsRect());
        const QColor ground = PixelSamples::Ground(image, text);
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, text, ground), ground), 4.5);
        // Close stands whole inside the dialog, clear of its right edge.
        auto *close = form->findChild<TKorrinButton *>(QStringLiteral("btnStop"));
        // The point at x = width() is the first one right of the button, so it must still lie
        // inside the form.
        EXPECT_LT(close->mapTo(form, QPoint(close->width(), 0)).x(), form->width());
        // With the task over, this button closes the dialog and lets trigger() return.
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
    Action("acVacuum")->trigger();
    PumpWindow();
    // A step left over would mean that no dialog came up and the checks inside the step never ran.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Vacuum"));
    EXPECT_TRUE(ownConnection);
    EXPECT_TRUE(status.startsWith(QStringLiteral("Vacuum completed OK\nTotal time: "))) << status.toStdString();
    // Read on the window's connection, so the work done on the other connection has reached the
    // file it shows.
    EXPECT_EQ(Value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));

    FDialogs.AnswerOption(0);
    Action("acAnalyze")->trigger();
    PumpWindow();
    EXPECT_EQ(LastMessage(),
              QStringLiteral("Analyze completed OK.\n\nQuery plans for main now use the statistics in sqlite_stat1."));

    // The open file through a link is the open file.
    const QString link = FFolder.FilePath(QStringLiteral("link.db"));
    ASSERT_TRUE(QFile::link(fileName, link));
    // Taken before the command, as the measure for an untouched file.
    const qint64 size = QFileInfo(fileName).size();
    // One answer for the file to write to and one for the message that refuses it.
    FDialogs.AnswerFile(link);
    FDialogs.AnswerOption(0);
    Action("acVacuumInto")->trigger();
    PumpWindow();
    EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("Cannot write the compacted database to\n") + link))
        << LastMessage().toStdString();
    // Still a link: writing the copy in its place would have left a plain file here.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(fileName).size(), size);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from t")), QStringLiteral("10000"));
}

TEST_F(TDatabaseCommandsTest, CheckpointsAndTheIncrementalVacuumFollowTheDatabasesModes)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("wal.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(2, 4096, QStringLiteral("UTF-8"), {});
        // In incremental mode the pages of the 500 deleted rows stay in the file on the freelist
        // until they are asked back.
        database.Execute(QStringLiteral("pragma journal_mode = wal; create table t(a);"
                                        "insert into t with recursive n(i) as (select 1 union all select i + 1 from "
                                        "n where i < 500) select printf('%0500d', i) from n; delete from t;"));
    }
    OpenWindow();
    OpenFromFileMenu(fileName);
    ASSERT_EQ(Value(QStringLiteral("pragma auto_vacuum")), QStringLiteral("2"));
    for (const char *name : {"acIncrementalVacuum", "acCheckpointPassive", "acCheckpointFull", "acCheckpointRestart",
                             "acCheckpointTruncate"}) {
        EXPECT_TRUE(Action(name)->isEnabled()) << name;
    }
    // Read before the command, because its message must name exactly this number.
    const int freePages = Value(QStringLiteral("pragma freelist_count")).toInt();
    ASSERT_GT(freePages, 0);
    FDialogs.AnswerOption(0);
    Action("acIncrementalVacuum")->trigger();
    PumpWindow();
    EXPECT_EQ(LastMessage(), QStringLiteral("%1 free pages were returned to the file system.").arg(freePages));

    FDialogs.AnswerOption(0);
    Action("acCheckpointTruncate")->trigger();
    PumpWindow();
    EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log ")))
        << LastMessage().toStdString();
    // TRUNCATE is the checkpoint mode that also cuts the log file down to zero bytes.
    EXPECT_EQ(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);
}
