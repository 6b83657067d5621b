// SPDX-License-Identifier: GPL-3.0-or-later
// The database task dialog over real files: a statement that ends reports
// done with its total time, one stopped while it runs changes nothing, and
// one that completed before a Stop came is still done; a failure is shown
// whole; a database in memory runs on the caller's connection and gets its
// progress handler back. Offscreen.
#include "maintenance/Tessaly.DatabaseTask.h"
#include "MaintenanceFormTesting.h"

#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.ProgressBar.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using MaintenanceTests::Pump;

namespace {

// Fixture for the task dialog, with the form held in FForm. ShowTask leaves the event loop alone,
// and two tests depend on that: the statement's start is only queued when it returns.
class TDatabaseTaskTest : public TMaintenanceFormTest<TfrmDatabaseTask> {
protected:
    // About 1,500 pages, half of them free once the even rows are gone.
    QString MakeLargeFile(const QString &AName)
    {
        // Every other row is deleted, so 10,000 of the 20,000 stay. The padded text of 250
        // characters gives the file its size, and VACUUM has both something to do and free pages
        // to remove.
        return MakeFile(AName, QStringLiteral("create table t(a, b); create index t_b on t(b);"
                                              "insert into t with recursive n(i) as (select 1 union all select i + 1 "
                                              "from n where i < 20000) select i, printf('%0250d', i) from n;"
                                              "delete from t where a % 2 = 0;"));
    }
    // SetTask comes before show(), so the form knows its database and statement by the time it
    // appears. An earlier form in FForm is destroyed, and references to it with it.
    TfrmDatabaseTask &ShowTask(TDLSQLiteDatabase &ADatabase, const QString &ASQL,
                               const QString &ADone = QStringLiteral("Vacuum completed OK"))
    {
        FForm = std::make_unique<TfrmDatabaseTask>(nullptr, &FScheduler);
        FForm->SetCaption(QStringLiteral("Vacuum"));
        FForm->SetTask(&ADatabase, QStringLiteral("Rebuilding the database file..."), ADone, QStringLiteral("Vacuum"),
                       ASQL);
        FForm->show();
        return *FForm;
    }
    void WaitForEnd()
    {
        // Pumps and polls until the form says that it no longer runs, for a minute at most. A
        // timeout fails the test but leaves only this helper.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                Pump();
                return !FForm->Running();
            },
            60000));
    }
    QString FreePages(const QString &AFileName)
    {
        TTestDatabase database(Driver(), AFileName);
        return database.Rows(QStringLiteral("pragma freelist_count")).value(0);
    }
};

// Holds the statement in its first progress call until the test lets it go.
class TStatementGate {
public:
    // Called from the statement's progress. The first call marks the arrival and blocks, which
    // holds the statement half done; later calls return at once.
    void Arrive()
    {
        std::unique_lock<std::mutex> lock(FLock);
        if (FArrived) {
            return;
        }
        FArrived = true;
        FChanged.notify_all();
        // Waiting gives up the lock, so Arrived() and Release() can take it meanwhile. The
        // condition covers false wake-ups, and the one-minute limit lets the statement go on if a
        // failed test never releases it.
        FChanged.wait_for(lock, std::chrono::minutes(1), [this] { return FReleased; });
    }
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
    // Guards both flags, which the statement's thread and the test's thread share.
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FArrived = false;
    bool FReleased = false;
};

} // namespace

TEST_P(TDatabaseTaskTest, AStatementThatEndsIsDoneWithItsTotalTime)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    // Without free pages at the start, the zero expected at the end would prove nothing.
    ASSERT_NE(FreePages(fileName), QStringLiteral("0"));
    auto database = Open(fileName);
    TfrmDatabaseTask &form = ShowTask(*database, QStringLiteral("VACUUM"));
    WaitForEnd();

    EXPECT_FALSE(form.OnCallerConnection()) << "a file gets a connection of its own";
    const TTaskResult result = form.Result();
    EXPECT_EQ(result.Outcome, TTaskOutcome::toDone);
    EXPECT_TRUE(result.ErrorMessage.isEmpty());
    EXPECT_FALSE(result.Elapsed.isEmpty());
    // The status shows the same elapsed text that the result carries, so the two cannot disagree.
    EXPECT_EQ(form.StatusText(), QStringLiteral("Vacuum completed OK\nTotal time: ") + result.Elapsed);
    // The one button changes its role: Stop during the run, Close once it has ended.
    EXPECT_EQ(Child<TKorrinButton>("btnStop")->Caption(), QStringLiteral("Close"));
    EXPECT_TRUE(Child<TKorrinButton>("btnStop")->isEnabled());
    EXPECT_FALSE(Child<TKorrinProgressBar>("barProgress")->isVisible());
    // The form's database is closed before the file is read again. A free page count of zero shows
    // that the file itself was rebuilt, whatever the dialog says.
    database->Close();
    EXPECT_EQ(FreePages(fileName), QStringLiteral("0"));

    const QImage image =
        Screenshots::Save(form, QStringLiteral("maintenance_task_done_") + QString::fromLatin1(Library().Name));
    auto *label = Child<TKorrinLabel>("lblStatus");
    // The label's own rectangle is translated into the picture's coordinates, so that only the
    // text area is sampled.
    const QRect text = PixelSamples::InImage(image, *label, form, label->contentsRect());
    const QColor ground = PixelSamples::Ground(image, text);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, text, ground), ground), 4.5);

    // Close (or Escape) closes the finished dialog.
    QTest::keyClick(&form, Qt::Key_Escape);
    Pump();
    EXPECT_FALSE(form.isVisible());
}

// Fault pinned: the statement's own connection lacked the user's collations
// and extensions, so REINDEX and VACUUM failed where the user's could run them.
TEST_P(TDatabaseTaskTest, RunsWithTheUsersCollationsAndExtensions)
{
    const QString fileName = MakeFileNeedingTheUsersConnection(QStringLiteral("user.db"));
    auto user = OpenAsTheUser(fileName);
    // Each turn makes a new form over the same user connection, so the second statement also shows
    // that the first left that connection fit for use.
    for (const QString &sql : {QStringLiteral("REINDEX"), QStringLiteral("VACUUM")}) {
        TfrmDatabaseTask &form = ShowTask(*user, sql);
        WaitForEnd();
        EXPECT_FALSE(form.OnCallerConnection());
        EXPECT_EQ(form.Result().Outcome, TTaskOutcome::toDone) << form.Result().ErrorMessage.toStdString();
    }
    user->Close();
    EXPECT_EQ(ReadAsTheUser(fileName).last(), QStringLiteral("ok"));
}

// The gate holds VACUUM in the middle while the test tries to close the form, looks at it and
// presses Stop. The order is then certain and does not depend on how fast the statement runs.
TEST_P(TDatabaseTaskTest, AStopWhileTheStatementRunsChangesNothing)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    const QString freeBefore = FreePages(fileName);
    auto database = Open(fileName);
    TStatementGate gate;
    FForm = std::make_unique<TfrmDatabaseTask>(nullptr, &FScheduler);
    // ShowTask cannot be used here: the progress hook has to be in place before the form is shown
    // and the statement can start.
    FForm->SetOnStatementProgress([&gate] { gate.Arrive(); });
    FForm->SetTask(database.get(), QStringLiteral("Rebuilding the database file..."),
                   QStringLiteral("Vacuum completed OK"), QStringLiteral("Vacuum"), QStringLiteral("VACUUM"));
    FForm->show();
    TfrmDatabaseTask &form = *FForm;
    // The event loop has to turn for the queued start to run, so the arrival is polled here and
    // not waited for with a lock.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return gate.Arrived();
        },
        60000));
    // The refused close is remembered by the form; the check near the end finds it closed without
    // another request.
    EXPECT_FALSE(form.close()) << "closing is refused while the statement runs";
    // Brings the elapsed time up to date by hand, so the caption does not depend on a timer having
    // fired.
    form.Tick();
    const QImage image =
        Screenshots::Save(form, QStringLiteral("maintenance_task_running_") + QString::fromLatin1(Library().Name));
    auto *label = Child<TKorrinLabel>("lblStatus");
    EXPECT_TRUE(label->Caption().startsWith(QStringLiteral("Rebuilding the database file...  0:0")))
        << label->Caption().toStdString();
    const QRect text = PixelSamples::InImage(image, *label, form, label->contentsRect());
    const QColor ground = PixelSamples::Ground(image, text);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(image, text, ground), ground), 4.5);
    // Escape is Stop; a second Stop does nothing.
    QTest::keyClick(&form, Qt::Key_Escape);
    // Stop is only a request. The form is stopping and running at once, because the statement is
    // still held in the gate.
    EXPECT_TRUE(form.Stopping());
    EXPECT_FALSE(Child<TKorrinButton>("btnStop")->isEnabled());
    form.btnStopClick(nullptr);
    EXPECT_TRUE(form.Running());
    // Released only after Stop was asked for, so the statement is sure to meet the request while
    // it still has work to do.
    gate.Release();
    WaitForEnd();

    const TTaskResult result = form.Result();
    EXPECT_EQ(result.Outcome, TTaskOutcome::toStopped);
    EXPECT_TRUE(result.ErrorMessage.isEmpty());
    EXPECT_FALSE(result.Elapsed.isEmpty());
    EXPECT_EQ(form.StatusText(), QStringLiteral("Stopped. Nothing was changed."));
    Pump();
    EXPECT_FALSE(form.isVisible()) << "the close refused during the run comes once it has ended";
    database->Close();
    // The same number of free pages as before shows that the interrupted VACUUM left the file as
    // it was.
    EXPECT_EQ(FreePages(fileName), freeBefore);
}

// A Stop that came after the statement had committed once reported the
// rebuilt file as stopped and unchanged.
TEST_P(TDatabaseTaskTest, AStopAfterTheStatementCompletedStillReportsDone)
{
    const QString fileName = MakeLargeFile(QStringLiteral("large.db"));
    auto database = Open(fileName);
    TfrmDatabaseTask &form = ShowTask(*database, QStringLiteral("VACUUM"));
    // Only the queued start runs here, so the finish, queued to this thread
    // when the statement ends, cannot run before the Stop below.
    QCoreApplication::sendPostedEvents(&form, QEvent::MetaCall);
    const QDeadlineTimer guard(std::chrono::minutes(1));
    // Sleeps instead of waiting with the event loop, which would deliver the queued finish and
    // close the gap this test needs. The deadline ends the loop if the statement never completes.
    while (!form.StatementCompleted() && !guard.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(form.StatementCompleted());
    // The statement has completed but the form has not heard of it yet. Stop has to be pressed in
    // just this state.
    ASSERT_TRUE(form.Running());
    form.btnStopClick(nullptr);
    EXPECT_TRUE(form.Stopping());
    WaitForEnd();

    // The outcome follows what the statement did and not that Stop was pressed, so the form can be
    // stopping and still end as done.
    EXPECT_EQ(form.Result().Outcome, TTaskOutcome::toDone);
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Vacuum completed OK\n")));
    database->Close();
    EXPECT_EQ(FreePages(fileName), QStringLiteral("0"));
}

TEST_P(TDatabaseTaskTest, AFailureIsShownWholeAndGrowsTheDialog)
{
    const QString fileName = MakeFile(QStringLiteral("small.db"), QStringLiteral("create table t(a);"));
    auto database = Open(fileName);
    // The name has 59 characters and is repeated four times. The resulting 236 cannot fit on one
    // line of the dialog, so the error that quotes it must wrap.
    const QString missing = QStringLiteral("a_table_with_a_name_long_enough_to_need_more_than_one_line_").repeated(4);
    TfrmDatabaseTask &form = ShowTask(*database, QStringLiteral("REINDEX ") + missing);
    // Read before any event runs: the failure comes back quickly enough to be shown by the first pump.
    const int heightBefore = form.height();
    WaitForEnd();

    const TTaskResult result = form.Result();
    EXPECT_EQ(result.Outcome, TTaskOutcome::toFailed);
    EXPECT_TRUE(result.ErrorMessage.contains(missing)) << result.ErrorMessage.toStdString();
    EXPECT_FALSE(result.Elapsed.isEmpty());
    EXPECT_EQ(form.StatusText(), result.ErrorMessage);
    auto *label = Child<TKorrinLabel>("lblStatus");
    EXPECT_TRUE(label->WordWrap());
    EXPECT_GT(form.height(), heightBefore);
    // Compares the label's height with what the wrapped message needs at the label's present
    // width. A taller dialog alone would not prove that the text fits.
    EXPECT_GE(label->contentsRect().height(),
              TaskText::WrappedHeight(label->font(), result.ErrorMessage, label->contentsRect().width()))
        << "the whole message is readable";
    Screenshots::Save(form, QStringLiteral("maintenance_task_failed_") + QString::fromLatin1(Library().Name));
}

TEST_P(TDatabaseTaskTest, ADatabaseInMemoryRunsOnTheCallersConnectionAndGetsItsHandlerBack)
{
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.Open();
    // Deleting the odd rowids leaves 10,000 of 20,000 rows, so VACUUM has enough work to make
    // progress calls.
    database.Execute(QStringLiteral(
        "create table t(a); insert into t with recursive n(i) as (select 1 union all "
        "select i + 1 from n where i < 20000) select printf('%0200d', i) from n; delete from t where rowid % 2;"));
    int ownCalls = 0;
    database.SetOnProgress([&ownCalls](TDLSQLiteDatabase *, bool &) { ++ownCalls; });
    TfrmDatabaseTask &form = ShowTask(database, QStringLiteral("VACUUM"));
    WaitForEnd();

    EXPECT_TRUE(form.OnCallerConnection());
    EXPECT_EQ(form.Result().Outcome, TTaskOutcome::toDone);
    EXPECT_GT(ownCalls, 0) << "the caller's handler was chained during the run";
    // Checked before the call below, which needs a handler to be there.
    ASSERT_TRUE(bool(database.OnProgress()));
    const int before = ownCalls;
    bool goOn = true;
    // Calls the installed handler directly, with no statement running. The count goes up by
    // exactly one, as it would with the caller's own function alone.
    database.OnProgress()(&database, goOn);
    EXPECT_EQ(ownCalls, before + 1) << "the caller's own handler is back";
}

TEST_P(TDatabaseTaskTest, AFileNoSecondConnectionCanOpenRunsOnTheCallersConnection)
{
    const QString fileName = MakeFile(QStringLiteral("gone.db"), QStringLiteral("create table t(a);"
                                                                                "insert into t values (1), (2);"));
    TDLSQLiteDatabase database;
    // Read-only matters: a connection that may create files could make a new empty one under the
    // removed name, and the second open would then succeed.
    database.SetOpenReadOnly(true);
    database.SetFileName(fileName);
    database.Open();
    // Reads the table once while the file still has its name, so the connection is known to work
    // before the file goes.
    database.QuerySingleValue(QStringLiteral("select count(*) from t"));
    // The open connection keeps the file; a new read-only one finds nothing to open.
    ASSERT_TRUE(QFile::remove(fileName));
    // A plain select stands in for the maintenance statement, since VACUUM cannot run over a
    // read-only connection.
    TfrmDatabaseTask &form = ShowTask(database, QStringLiteral("select count(*) from t"), QStringLiteral("Counted"));
    WaitForEnd();

    // Being a file is not enough to get a connection of its own: when the second one cannot be
    // opened, the form falls back to the caller's and the statement still ends as done.
    EXPECT_TRUE(form.OnCallerConnection());
    EXPECT_EQ(form.Result().Outcome, TTaskOutcome::toDone) << form.Result().ErrorMessage.toStdString();
    EXPECT_TRUE(form.StatusText().startsWith(QStringLiteral("Counted\n")));
}

// Supplies the parameter that the TEST_P bodies above run with.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDatabaseTaskTest);
