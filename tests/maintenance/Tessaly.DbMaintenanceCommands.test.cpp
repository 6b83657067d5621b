// SPDX-License-Identifier: GPL-3.0-or-later
// The maintenance commands on real files: each statement with the message it
// reports, the pragma commands on the selected schema, the checkpoints' three
// answers, VACUUM's free-space need, and VACUUM INTO, which refuses the open
// database and its companions by identity, leaves nothing behind when stopped
// and never removes a finished copy. Offscreen, with the dialogs scripted.
#include "maintenance/Tessaly.DbMaintenanceCommands.h"
#include "MaintenanceFormTesting.h"

#include "support/FileSizeLimit.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Button.h"

#include "schema/Korrin.SQLite3.Metadata.h"

#include "system/FileIdentity.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using MaintenanceTests::Pump;

namespace {

// Runs the maintenance commands against real database files. OpenCommands joins one connection,
// its metadata and FCommands; a test then queues the dialog answers it expects in FDialogs or a
// TModalScript, calls a command, and checks the message, the dialog's outcome and the file itself.
// Answers have to be queued first, because a command that opens a modal dialog does not return
// until the dialog is closed.
class TDbMaintenanceCommandsTest : public TMaintenanceFormTest<TfrmDatabaseTask> {
protected:
    // Each link is a plain pointer to the one before it: the metadata points at the connection and
    // the commands point at the metadata. The connection therefore has to be open before the
    // metadata gets it, and both must stay alive while a command runs.
    void OpenCommands(const QString &AFileName)
    {
        FDatabase = Open(AFileName);
        FMetadata = std::make_unique<TDLSQLiteMetadata>();
        FMetadata->SetDatabase(FDatabase.get());
        FCommands.SetMetadata(FMetadata.get());
        FCommands.SetScheduler(&FScheduler);
    }
    // The metadata goes before the connection because it was given a raw pointer to it. Both are
    // gone before the base class tears down its own part.
    void TearDown() override
    {
        FMetadata.reset();
        FDatabase.reset();
        TMaintenanceFormTest::TearDown();
    }
    // The prompt of the latest dialog, or an empty string when none was shown, so a missing
    // message fails a comparison instead of reading past an empty list. File dialogs are recorded
    // in the same list, so a test that expects both has to count the questions as well.
    QString LastMessage() const
    {
        return FDialogs.Questions().isEmpty() ? QString() : FDialogs.Questions().last().Prompt;
    }
    QString Value(const QString &ASQL) { return FDatabase->QuerySingleValue(ASQL); }
    // About 1,500 pages, half of them free once the even rows are gone.
    QString MakeLargeFile(const QString &AName)
    {
        // Column a runs from 1 to 20000 and b holds the same number padded with zeros to 250
        // characters. Deleting the even values leaves 10000 rows, the count the copies are checked
        // for later. The index on b gives Reindex something to rebuild, and the pages freed by the
        // delete make a vacuum visible in freelist_count.
        return MakeFile(AName, QStringLiteral("create table t(a, b); create index t_b on t(b);"
                                              "insert into t with recursive n(i) as (select 1 union all select i + 1 "
                                              "from n where i < 20000) select i, printf('%0250d', i) from n;"
                                              "delete from t where a % 2 = 0;"));
    }
    // A file that can't be opened reads as empty, so a missing file and an empty one look alike
    // here. Compare with known content, or check that the file exists first, where the difference
    // matters.
    static QByteArray Bytes(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Members are destroyed in reverse order, so the commands go first, then the metadata, then
    // the connection. Keep this order: each of them holds a pointer to the one declared before it.
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::unique_ptr<TDLSQLiteMetadata> FMetadata;
    TDbMaintenanceCommands FCommands;
};

// Closes the task dialog once its statement has ended; records what it said.
struct TTaskAnswer {
    QString Status;
    // Starts as a failure so that a dialog that was not shown can't pass for a finished statement.
    TTaskOutcome Outcome = TTaskOutcome::toFailed;
    bool Shown = false;
};

// Queues one step that runs inside the modal loop of the next dialog. The step keeps a reference
// to AAnswer, so the answer must live until the command has returned. Call this before the
// command, which blocks until the step closes the dialog.
void CloseWhenFinished(TModalScript &AScript, TTaskAnswer &AAnswer)
{
    AScript.Then([&AAnswer](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        AAnswer.Shown = true;
        // qWaitFor keeps handling events while it waits. A plain sleep would block this thread,
        // and the end of the statement could not be delivered to the dialog.
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        AAnswer.Status = form->StatusText();
        AAnswer.Outcome = form->Result().Outcome;
        // Once the statement has ended, the same button closes the dialog and lets the command
        // return.
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
}

// Holds the statement in its first progress call until the test lets it go.
class TStatementGate {
public:
    // Only the first progress call waits; later ones return at once, so the statement runs on
    // freely after its release. The caller has to be on another thread than the test, which goes
    // on polling Arrived and pressing Stop while this call is blocked.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (FArrived) {
            return;
        }
        FArrived = true;
        // Waiting gives up the lock, which is what lets Arrived and Release take it in the
        // meantime. The predicate covers spurious wakeups and a Release that came first. After a
        // minute the statement goes on anyway, so a failed test does not hang.
        FChanged.wait_for(lock, std::chrono::minutes(1), [this] { return FReleased; });
    }
    // Polled from the dialog's step to learn that the statement really is under way before Stop is
    // pressed.
    bool Arrived()
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FArrived;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReleased = true;
        FChanged.notify_all();
    }

private:
    // Guards both flags, which are written on one thread and read on another. Neither flag is ever
    // set back, so a gate serves for one statement only.
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FReleased = false;
};

} // namespace

TEST_P(TDbMaintenanceCommandsTest, AnalyzeWorksOnTheSelectedSchemaAndNamesIt)
{
    OpenCommands(MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a); create index t_a on t(a);"
                                                                    "insert into t values (1), (2);")));
    const QString other = MakeFile(QStringLiteral("other.db"), QStringLiteral("create table o(b); create index o_b on "
                                                                              "o(b); insert into o values (1);"));
    // The alias contains a blank, so the command works only if it quotes the schema name in its
    // statement. The message shows the name without quotes.
    FDatabase->Execute(QStringLiteral("attach '") + other + QStringLiteral("' as [aux one]"));
    FDialogs.AnswerOption(0);
    FCommands.SetSelectedDatabase(QStringLiteral("aux one"));
    FCommands.Analyze();
    EXPECT_EQ(LastMessage(), QStringLiteral("Analyze completed OK.\n\nQuery plans for aux one now use the statistics "
                                            "in sqlite_stat1."));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from [aux one].sqlite_master where name = 'sqlite_stat1'")),
              QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from main.sqlite_master where name = 'sqlite_stat1'")),
              QStringLiteral("0"))
        << "only the selected schema is analyzed";

    FDialogs.AnswerOption(0);
    // An empty selection stands for main, as the message below confirms.
    FCommands.SetSelectedDatabase(QString());
    FCommands.Analyze();
    EXPECT_EQ(LastMessage(),
              QStringLiteral("Analyze completed OK.\n\nQuery plans for main now use the statistics in sqlite_stat1."));
}

TEST_P(TDbMaintenanceCommandsTest, OptimizeListsWhatItAnalyzedOrSaysNothingNeededIt)
{
    OpenCommands(MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a);")));
    FDialogs.AnswerOption(0);
    FCommands.Optimize();
    EXPECT_EQ(LastMessage(), QStringLiteral("Optimize completed OK.\n\nNothing needed analyzing."));

    // An indexed table used by a query since the connection opened, never analyzed.
    FDatabase->Execute(QStringLiteral("create table big(a, b); create index big_a on big(a);"
                                      "insert into big with recursive n(i) as (select 1 union all select i + 1 from n "
                                      "where i < 2000) select i, i from n;"));
    Value(QStringLiteral("select b from big where a = 5"));
    FDialogs.AnswerOption(0);
    FCommands.Optimize();
    // Each statement on its own line, indented by two blanks.
    const QString message = LastMessage();
    // Only the start and the end of the text are compared, which leaves open how the library
    // spells the schema between ANALYZE and the table name.
    EXPECT_TRUE(message.startsWith(QStringLiteral("Optimize completed OK.\n\nIt analyzed:\n  ANALYZE ")))
        << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral(".\"big\"\n"))) << message.toStdString();
    // sqlite_stat1 gets one row for each analyzed index, and big has exactly one.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from sqlite_stat1 where tbl = 'big'")), QStringLiteral("1"));
}

TEST_P(TDbMaintenanceCommandsTest, IncrementalVacuumReturnsTheFreePagesOnce)
{
    // The auto-vacuum mode is set before the first table exists and is followed by a vacuum, since
    // SQLite does not turn it on in a filled file without one. Emptying the table then leaves its
    // pages on the free list instead of shrinking the file.
    OpenCommands(MakeFile(QStringLiteral("main.db"),
                          QStringLiteral("pragma auto_vacuum = incremental; vacuum; create table t(a);"
                                         "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                                         "where i < 2000) select printf('%0500d', i) from n; delete from t;")));
    // Read beforehand, because the message has to name exactly this number and the list is empty
    // afterwards.
    const int freePages = Value(QStringLiteral("pragma freelist_count")).toInt();
    ASSERT_GT(freePages, 0);
    EXPECT_TRUE(FCommands.CanIncrementalVacuum());
    EXPECT_FALSE(FCommands.CanCheckpoint());
    FDialogs.AnswerOption(0);
    FCommands.IncrementalVacuum();
    EXPECT_EQ(LastMessage(), QStringLiteral("%1 free pages were returned to the file system.").arg(freePages));
    EXPECT_EQ(Value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));
    FDialogs.AnswerOption(0);
    // The first run left nothing on the free list, so the second takes the other branch and
    // reports that instead of a count of 0.
    FCommands.IncrementalVacuum();
    EXPECT_EQ(LastMessage(), QStringLiteral("There were no free pages to reclaim."));
}

TEST_P(TDbMaintenanceCommandsTest, TheCommandsAreEnabledAsTheSelectedSchemaAllows)
{
    OpenCommands(MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a);")));
    const QString wal = MakeFile(QStringLiteral("wal.db"), QStringLiteral("pragma journal_mode = wal;"
                                                                          "create table w(a);"));
    FDatabase->Execute(QStringLiteral("attach '") + wal + QStringLiteral("' as w"));
    for (const QString &command : TDbMaintenanceCommands::CommandNames()) {
        SCOPED_TRACE(command.toStdString());
        // main has neither incremental auto-vacuum nor a write-ahead log, so just these commands
        // must be off. CheckpointTruncate, for example, matches the prefix and is expected to be
        // disabled, while Vacuum matches neither test and is expected to be enabled.
        const bool conditional = command == QLatin1String("IncrementalVacuum") || command.startsWith("Checkpoint");
        EXPECT_EQ(FCommands.CanExecute(command), !conditional);
    }
    // WAL mode is stored in the database file, so the attached schema still has it although main
    // does not. Changing the selection alone is enough to enable the checkpoints.
    FCommands.SetSelectedDatabase(QStringLiteral("w"));
    EXPECT_TRUE(FCommands.CanCheckpoint());
    EXPECT_TRUE(FCommands.CanExecute(QStringLiteral("CheckpointTruncate")));

    FCommands.SetMetadata(nullptr);
    for (const QString &command : TDbMaintenanceCommands::CommandNames()) {
        EXPECT_FALSE(FCommands.CanExecute(command)) << command.toStdString();
        // Nothing runs and nothing is asked without a database.
        EXPECT_TRUE(FCommands.Execute(command));
    }
    EXPECT_TRUE(FDialogs.Questions().isEmpty());
    EXPECT_FALSE(FCommands.Execute(QStringLiteral("NoSuchCommand")));
}

TEST_P(TDbMaintenanceCommandsTest, CheckpointsReportTheLogTheyWroteBackOrThatAReaderHeldThem)
{
    const QString fileName = MakeFile(QStringLiteral("wal.db"), QStringLiteral("pragma journal_mode = wal;"
                                                                               "create table t(a);"));
    OpenCommands(fileName);
    // Without automatic checkpoints the inserted pages stay in the log until a command writes them
    // back. A busy timeout of 0 makes the blocked checkpoint below answer at once instead of
    // waiting for the reader.
    FDatabase->Execute(QStringLiteral("pragma wal_autocheckpoint = 0; pragma busy_timeout = 0;"));
    // 100 rows of 500 characters are about 50,000 bytes. With pages of 4096 bytes that is a dozen
    // or so, well above the 5 checked below.
    FDatabase->Execute(QStringLiteral("insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                                      "where i < 100) select printf('%0500d', i) from n"));
    ASSERT_TRUE(FCommands.CanCheckpoint());
    FDialogs.AnswerOption(0);
    FCommands.CheckpointPassive();
    const QString held = LastMessage();
    EXPECT_TRUE(held.startsWith(QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log held ")))
        << held.toStdString();
    // Split at blanks, the text gives Checkpoint, completed, "OK.\n\nThe", write-ahead, log, held
    // and then the number, which is part 6 counted from 0. The line breaks do not separate parts.
    // A change to the wording has to be followed here and in the test of the modes below.
    const QString frames = held.section(u' ', 6, 6);
    EXPECT_GT(frames.toInt(), 5);
    // The same number is put in both places, so this also checks that every page in the log was
    // written back.
    EXPECT_EQ(held, QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log held %1 pages and %1 of them were "
                                   "written back.")
                        .arg(frames));
    FDialogs.AnswerOption(0);
    FCommands.CheckpointTruncate();
    EXPECT_EQ(LastMessage(), QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log is empty."));
    EXPECT_EQ(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);

    // A reader on an older snapshot keeps a full checkpoint from finishing.
    TTestDatabase reader(Driver(), fileName);
    // A plain begin does not take a snapshot yet; the select does. It has to come before the
    // insert below, so that the reader stays on the state without the new row.
    ASSERT_TRUE(reader.Exec(QStringLiteral("begin; select count(*) from t;")).isEmpty());
    FDatabase->Execute(QStringLiteral("insert into t values (2)"));
    FDialogs.AnswerOption(0);
    FCommands.CheckpointRestart();
    const QString busy = LastMessage();
    EXPECT_TRUE(busy.startsWith(QStringLiteral("The checkpoint could not finish -- another connection is reading the "
                                               "database.\n\n")))
        << busy.toStdString();
    // The page counts in the middle are left open; what matters is that the user is told the
    // reason and what to do next.
    EXPECT_TRUE(busy.endsWith(QStringLiteral(" pages were written back. Try again when the database is idle.")));
    reader.Exec(QStringLiteral("commit;"));
}

TEST_P(TDbMaintenanceCommandsTest, EachCheckpointModeWritesTheLogBack)
{
    const QString fileName = MakeFile(QStringLiteral("wal.db"), QStringLiteral("pragma journal_mode = wal;"
                                                                               "create table t(a);"));
    OpenCommands(fileName);
    FDatabase->Execute(QStringLiteral("pragma wal_autocheckpoint = 0"));
    // The truncating mode is left out of the table because it reports an empty log instead of
    // counts, and is checked on its own after the loop.
    const std::pair<const char *, void (TDbMaintenanceCommands::*)(QObject *)> modes[] = {
        {"passive", &TDbMaintenanceCommands::CheckpointPassive},
        {"full", &TDbMaintenanceCommands::CheckpointFull},
        {"restart", &TDbMaintenanceCommands::CheckpointRestart}};
    for (const auto &[mode, command] : modes) {
        SCOPED_TRACE(mode);
        // Each pass needs a new write. After the previous checkpoint every page is already in the
        // database, and the mode under test would have nothing of its own to write back.
        FDatabase->Execute(QStringLiteral("insert into t values (randomblob(3000))"));
        FDialogs.AnswerOption(0);
        (FCommands.*command)(nullptr);
        const QString message = LastMessage();
        const QString frames = message.section(u' ', 6, 6);
        EXPECT_GT(frames.toInt(), 0) << message.toStdString();
        EXPECT_EQ(message, QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log held %1 pages and %1 of "
                                          "them were written back.")
                               .arg(frames));
        EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Information"));
    }
    // The library answers a truncating checkpoint with the log it left: none.
    FDatabase->Execute(QStringLiteral("insert into t values (randomblob(3000))"));
    // Shows that there is a log to truncate, so the size of 0 checked below is the command's
    // doing.
    ASSERT_GT(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);
    FDialogs.AnswerOption(0);
    FCommands.CheckpointTruncate();
    EXPECT_EQ(LastMessage(), QStringLiteral("Checkpoint completed OK.\n\nThe write-ahead log is empty."));
    EXPECT_EQ(QFileInfo(fileName + QStringLiteral("-wal")).size(), 0);
}

TEST_P(TDbMaintenanceCommandsTest, IntegrityCheckShowsTheCheckDialogOverTheDatabase)
{
    OpenCommands(MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a);")));
    QString caption;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        caption = qobject_cast<TKorrinForm *>(&ADialog) ? qobject_cast<TKorrinForm *>(&ADialog)->Caption() : QString();
        // Closing the dialog ends its modal loop; without the click IntegrityCheck would not
        // return.
        ADialog.findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
    });
    FCommands.IntegrityCheck();
    // No step left means that the dialog really opened. The caption alone would be empty both for
    // a dialog of another type and for none at all.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Check database"));
}

TEST_P(TDbMaintenanceCommandsTest, VacuumAndReindexRunBehindTheTaskDialog)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    OpenCommands(fileName);
    // There must be free pages to begin with, or the count of 0 after the vacuum would prove
    // nothing.
    ASSERT_NE(Value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));
    TModalScript script;
    TTaskAnswer vacuum;
    CloseWhenFinished(script, vacuum);
    FCommands.Vacuum();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(vacuum.Outcome, TTaskOutcome::toDone);
    // The time taken differs from run to run, so only the text up to it is compared.
    EXPECT_TRUE(vacuum.Status.startsWith(QStringLiteral("Vacuum completed OK\nTotal time: ")))
        << vacuum.Status.toStdString();
    EXPECT_EQ(Value(QStringLiteral("pragma freelist_count")), QStringLiteral("0"));

    TTaskAnswer reindex;
    CloseWhenFinished(script, reindex);
    FCommands.Reindex();
    EXPECT_EQ(reindex.Outcome, TTaskOutcome::toDone);
    EXPECT_TRUE(reindex.Status.startsWith(QStringLiteral("Reindex completed OK\nTotal time: ")));
    EXPECT_TRUE(FDialogs.Questions().isEmpty()) << "the task dialog says it all";
}

TEST_P(TDbMaintenanceCommandsTest, VacuumWithTooLittleFreeSpaceSaysSoAndRunsNothing)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    OpenCommands(fileName);
    const QString freeBefore = Value(QStringLiteral("pragma freelist_count"));
    const qint64 size = QFileInfo(fileName).size();
    // Stands in for the disk's answer. Half the size of the file can't hold a second copy of its
    // content, whatever the real disk has free.
    FCommands.SetFreeSpace([size](const QString &) { return size / 2; });
    FDialogs.AnswerOption(0);
    TModalScript script;
    TTaskAnswer never;
    // Armed although no dialog is expected: should one open, the step closes it and sets Shown,
    // and the test fails instead of hanging.
    CloseWhenFinished(script, never);
    FCommands.Vacuum();
    EXPECT_FALSE(never.Shown) << "no task dialog";
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_EQ(FDialogs.Questions().first().Caption, QStringLiteral("Warning"));
    EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("Vacuum needs about "))) << LastMessage().toStdString();
    // A vacuum would have emptied the free list, so the same count as before shows that none ran.
    EXPECT_EQ(Value(QStringLiteral("pragma freelist_count")), freeBefore);
}

TEST_P(TDbMaintenanceCommandsTest, VacuumIntoWritesACompactedCopy)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    OpenCommands(fileName);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    {
        // The inner block closes the file, and so flushes it, before the command runs. SQLite's
        // VACUUM INTO refuses a target that already has content, so this covers the command's own
        // way of replacing a file.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older file that the copy replaces");
    }
    FDialogs.AnswerFile(target);
    TModalScript script;
    TTaskAnswer answer;
    CloseWhenFinished(script, answer);
    FCommands.VacuumInto();
    ASSERT_TRUE(answer.Shown);
    EXPECT_EQ(answer.Outcome, TTaskOutcome::toDone);
    EXPECT_TRUE(answer.Status.startsWith(QStringLiteral("The compacted database was written to\n") + target +
                                         QStringLiteral("\nTotal time: ")))
        << answer.Status.toStdString();
    // The save dialog is the only question: the command does not ask again before it replaces the
    // file and shows no message after the task dialog.
    ASSERT_EQ(FDialogs.Questions().size(), 1);
    EXPECT_TRUE(FDialogs.Questions().first().IsSaveDialog);
    TTestDatabase copy(Driver(), target);
    // The row count shows a complete copy; the empty free list and the smaller size show that it
    // was compacted and not copied page by page.
    EXPECT_EQ(copy.Rows(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("10000")});
    EXPECT_EQ(copy.Rows(QStringLiteral("pragma freelist_count")), QStringList{QStringLiteral("0")});
    EXPECT_LT(QFileInfo(target).size(), QFileInfo(fileName).size());
}

TEST_P(TDbMaintenanceCommandsTest, VacuumIntoRefusesTheOpenDatabaseAndItsCompanionsByIdentity)
{
    const QString fileName = MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a);"
                                                                                "insert into t values (1);"));
    const QString attached = MakeFile(QStringLiteral("attached.db"), QStringLiteral("create table a(x);"));
    OpenCommands(fileName);
    FDatabase->Execute(QStringLiteral("pragma journal_mode = wal"));
    // Written after the switch to WAL, so the log holds this row and its bytes are worth comparing
    // later.
    FDatabase->Execute(QStringLiteral("insert into t values (2)"));
    FDatabase->Execute(QStringLiteral("attach '") + attached + QStringLiteral("' as a"));
    const QString link = FFolder.FilePath(QStringLiteral("link.db"));
    // The link has another path but leads to the same file, so comparing names would let it
    // through.
    ASSERT_TRUE(QFile::link(fileName, link));
    // The folder has to exist, because the system resolves sub/../main.db by way of it.
    QDir().mkpath(FFolder.FilePath(QStringLiteral("sub")));
    const QString elsewhere = FFolder.FilePath(QStringLiteral("elsewhere.db"));
    // This check speaks for files that the connection itself does not know. elsewhere.db is
    // neither main nor attached and does not exist on disk, so only this callback can cause its
    // refusal.
    FCommands.SetIsOpenFile(
        [elsewhere](const QString &AFileName) { return FileIdentity::IsFileOrCompanion(AFileName, elsewhere); });
    const QString walFile = fileName + QStringLiteral("-wal");
    ASSERT_TRUE(QFileInfo::exists(walFile));
    const QByteArray mainBytes = Bytes(fileName);
    const QByteArray walBytes = Bytes(walFile);
    const QByteArray attachedBytes = Bytes(attached);
    // The targets are the main file under three paths, its three companion names, an attached file
    // and the one reported by the callback. The -journal name is refused too, although a database
    // in WAL mode normally has no such file.
    const QString targets[] = {fileName,
                               link,
                               FFolder.FilePath(QStringLiteral("sub/../main.db")),
                               walFile,
                               fileName + QStringLiteral("-shm"),
                               fileName + QStringLiteral("-journal"),
                               attached,
                               elsewhere};
    TModalScript script;
    TTaskAnswer never;
    CloseWhenFinished(script, never);
    for (const QString &target : targets) {
        SCOPED_TRACE(target.toStdString());
        const int asked = int(FDialogs.Questions().size());
        FDialogs.AnswerFile(target);
        FDialogs.AnswerOption(0);
        FCommands.VacuumInto();
        // Each target adds exactly two questions, the save dialog and the error. Counting from the
        // number before the call keeps the passes independent of each other.
        ASSERT_EQ(FDialogs.Questions().size(), asked + 2);
        EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Error"));
        EXPECT_TRUE(LastMessage().startsWith(QStringLiteral("Cannot write the compacted database to\n") + target));
    }
    EXPECT_FALSE(never.Shown) << "nothing ran";
    // Replacing the link by a regular file would leave main.db's bytes as they were, so the link
    // itself is checked too.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Bytes(fileName), mainBytes);
    EXPECT_EQ(Bytes(walFile), walBytes);
    EXPECT_EQ(Bytes(attached), attachedBytes);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from t")), QStringLiteral("2"));
}

// Fault pinned: an existing file was deleted before the copy began, so a copy
// that did not finish left the user with neither.
TEST_P(TDbMaintenanceCommandsTest, AStoppedVacuumIntoLeavesNoFileBehindAndAnExistingOneAsItWas)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    OpenCommands(fileName);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    const QString existing = FFolder.FilePath(QStringLiteral("kept.db"));
    {
        QFile old(existing);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier copy");
    }
    TStatementGate gate;
    // The hook holds the statement at its first progress call, so Stop is sure to arrive while it
    // is running, however fast the machine is. The gate is captured by reference and has to
    // outlive the statement.
    FCommands.SetOnTaskProgress([&gate] { gate.Arrive(); });
    FDialogs.AnswerFile(target);
    TTaskAnswer answer;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return gate.Arrived(); }, 60000));
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
        // Released only after the click, so the statement finds the stop request waiting when it
        // goes on. In the other order it could run to its end first.
        gate.Release();
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        answer.Status = form->StatusText();
        answer.Outcome = form->Result().Outcome;
        // The same button closes the dialog now that nothing is running.
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
    FCommands.VacuumInto();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(answer.Outcome, TTaskOutcome::toStopped);
    EXPECT_EQ(answer.Status, QStringLiteral("Stopped. Nothing was changed."));
    // The companion names are checked as well, since SQLite can create a journal beside the file
    // it writes.
    for (const QString &name : QStringList{target} + FileIdentity::CompanionNames(target)) {
        EXPECT_FALSE(QFileInfo::exists(name)) << name.toStdString();
    }

    // Over an existing file: it stays as it was until a whole copy can take its place.
    TStatementGate again;
    FCommands.SetOnTaskProgress([&again] { again.Arrive(); });
    FDialogs.AnswerFile(existing);
    answer = {};
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return again.Arrived(); }, 60000));
        // Read while the statement is held half way, the one moment that shows whether the old
        // file is still there during the copy.
        EXPECT_EQ(Bytes(existing), QByteArray("an earlier copy")) << "not removed before the copy is whole";
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
        again.Release();
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        answer.Outcome = form->Result().Outcome;
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
    FCommands.VacuumInto();
    EXPECT_EQ(answer.Outcome, TTaskOutcome::toStopped);
    EXPECT_EQ(Bytes(existing), QByteArray("an earlier copy"));
    // The copy's working file carries .partial in its name and has to be gone after a stop too.
    EXPECT_EQ(QDir(FFolder.Path()).entryList({QStringLiteral("*.partial*")}, QDir::Files), QStringList());
}

// Fault pinned: on a full disk the outcome named the copy's internal file, did
// not say the existing file was kept, and that file stood empty beside it
// while the outcome was shown; a copy of a private file was readable by all.
TEST_P(TDbMaintenanceCommandsTest, AVacuumIntoOnAFullDiskSaysTheExistingFileWasKept)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    // Set before the database is opened; the mode of the new copy at the end of the test is
    // compared with it.
    ASSERT_EQ(::chmod(QFile::encodeName(fileName).constData(), 0600), 0);
    OpenCommands(fileName);
    const QString existing = FFolder.FilePath(QStringLiteral("kept.db"));
    {
        QFile old(existing);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an earlier copy");
    }
    FDialogs.AnswerFile(existing);
    QString status;
    // Starts with an entry that can't be a file found by the filter, so an empty list later proves
    // that the step did look.
    QStringList partials{QStringLiteral("not looked at")};
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        status = form->StatusText();
        // Listed while the dialog is still open, because the working file has to be gone by the
        // time the user reads the outcome, not just after closing it.
        partials = QDir(FFolder.Path()).entryList({QStringLiteral("*.partial*")}, QDir::Files);
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
    {
        // 64 * 1024 is 65,536 bytes, while 10000 rows of 250 characters need at least 2.5 million,
        // so the copy is sure to hit the limit. The block ends the limit before the second copy,
        // which has to succeed.
        TFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.Set());
        FCommands.VacuumInto();
    }
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(status.startsWith(QStringLiteral("Could not write the compacted database to ") + existing))
        << status.toStdString();
    EXPECT_TRUE(status.endsWith(QStringLiteral("The existing file has been left as it was."))) << status.toStdString();
    EXPECT_FALSE(status.contains(QStringLiteral(".partial"))) << status.toStdString();
    EXPECT_EQ(partials, QStringList());
    EXPECT_EQ(Bytes(existing), QByteArray("an earlier copy"));

    // A new copy is as private as the database.
    const QString target = FFolder.FilePath(QStringLiteral("private-copy.db"));
    FDialogs.AnswerFile(target);
    TTaskAnswer answer;
    CloseWhenFinished(script, answer);
    FCommands.VacuumInto();
    EXPECT_EQ(answer.Outcome, TTaskOutcome::toDone);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    // The mask leaves the nine permission bits and drops the file type. 0600 means reading and
    // writing for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A Stop that came after VACUUM INTO had written the whole copy once had the
// finished copy deleted as if it were a partial one.
TEST_P(TDbMaintenanceCommandsTest, AStopAfterVacuumIntoFinishedKeepsTheCopy)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    OpenCommands(fileName);
    const QString target = FFolder.FilePath(QStringLiteral("copy.db"));
    FDialogs.AnswerFile(target);
    TTaskAnswer answer;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmDatabaseTask *>(&ADialog);
        ASSERT_NE(form, nullptr);
        // No events here: the finish, queued to this thread, waits behind the Stop.
        const QDeadlineTimer guard(std::chrono::minutes(1));
        while (!form->StatementCompleted() && !guard.hasExpired()) {
            // Only queued calls addressed to the form are delivered, not the whole event queue. A
            // wait with qWaitFor would also handle the finish, and Stop would then come too late
            // to test anything.
            QCoreApplication::sendPostedEvents(form, QEvent::MetaCall);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Proves the state the test is about: the statement is complete but the dialog still
        // counts it as running. The click that follows is therefore a Stop and not a close.
        ASSERT_TRUE(form->Running());
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->Running(); }, 60000));
        answer.Outcome = form->Result().Outcome;
        form->findChild<TKorrinButton *>(QStringLiteral("btnStop"))->click();
    });
    FCommands.VacuumInto();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(answer.Outcome, TTaskOutcome::toDone);
    ASSERT_TRUE(QFileInfo::exists(target));
    TTestDatabase copy(Driver(), target);
    // Opening the copy and counting its rows shows that it is whole, not merely that a file of
    // that name exists.
    EXPECT_EQ(copy.Rows(QStringLiteral("select count(*) from t")), QStringList{QStringLiteral("10000")});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TDbMaintenanceCommandsTest);
