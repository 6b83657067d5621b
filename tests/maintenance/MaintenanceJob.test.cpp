// SPDX-License-Identifier: GPL-3.0-or-later
// The maintenance-job runner: a worker over a connection of its own, the
// source connection itself for a database in memory (its progress handler
// chained and given back), Stop reaching the running statement, and the finish
// arriving on the main thread once.
#include "maintenance/MaintenanceJob.h"
#include "MaintenanceTesting.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using MaintenanceTests::Pump;

namespace {

// Fixture that records how a job ended. A test passes Finish() to Start, spins the event loop in
// WaitForFinish, then reads FOutcome and FFinishes.
class TMaintenanceJobTest : public TMaintenanceTest {
protected:
    // Waits for the finish, which comes through the main thread's event loop.
    void WaitForFinish(const TMaintenanceJob &AJob)
    {
        // A timeout fails the test but returns only from this helper, so the tests check
        // FOutcome.has_value() before they read through it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !AJob.Active(); }));
    }

    // Empty until a finish arrives, which tells a run that ended without an error from one that
    // has not ended.
    std::optional<TJobOutcome> FOutcome;
    int FFinishes = 0;
    TMaintenanceJob::TFinish Finish()
    {
        // The callback holds this, so the job must not outlive the fixture. Each test keeps its
        // job as a local, which is gone before the fixture is.
        return [this](const TJobOutcome &AOutcome) {
            FOutcome = AOutcome;
            ++FFinishes;
        };
    }
};

// The recursion has no bound, so count(*) never gets its last row: the statement can end only by
// being interrupted.
const char *const EndlessCount =
    "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) from n";

} // namespace

TEST_P(TMaintenanceJobTest, RunsOnAWorkerOverAConnectionOfItsOwn)
{
    const QString mainFile =
        MakeFile(QStringLiteral("main.db"), QStringLiteral("create table t(a); insert into t values (1);"));
    const QString attachedFile =
        MakeFile(QStringLiteral("more.db"), QStringLiteral("create table u(b); insert into u values (2), (3);"));
    auto source = Open(mainFile);
    source->Attach(attachedFile, QStringLiteral("more"), {});
    const QByteArray key("s3cret key");
    if (Library().Codec) {
        const QString keyedFile = FFolder.FilePath(QStringLiteral("keyed.db"));
        {
            // The inner scope destroys this connection before the source attaches the file it
            // made.
            TDLSQLiteDatabase keyed;
            keyed.SetFileName(keyedFile);
            keyed.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), key);
            keyed.Execute(QStringLiteral("create table k(c); insert into k values (4);"));
        }
        source->Attach(keyedFile, QStringLiteral("keyed"), key);
    }
    // The main schema comes first and the attached ones follow, so index 1 is "more"; the keyed
    // file makes a third only where the library has a codec.
    const QList<TJobSchema> schemas = TMaintenanceJob::SchemasOf(*source);
    ASSERT_EQ(schemas.size(), Library().Codec ? 3 : 2);
    EXPECT_EQ(schemas[1].Alias, QStringLiteral("more"));
    EXPECT_EQ(schemas[1].FileName, attachedFile);
    EXPECT_FALSE(TMaintenanceJob::NeedsSourceConnection(schemas));

    TMaintenanceJob job;
    // Plain variables will do although the worker writes them: this thread reads them only after
    // the finish has arrived.
    QThread *bodyThread = nullptr;
    TDLSQLiteDatabase *bodyDatabase = nullptr;
    QString sum;
    job.Start(
        *source, schemas,
        [&](TDLSQLiteDatabase &ADatabase) {
            bodyThread = QThread::currentThread();
            bodyDatabase = &ADatabase;
            // The query names each attached schema by its alias, so it succeeds only if the job's
            // connection has them all: 1 + (2 + 3) + 4 = 10, or 1 + 5 = 6 without the keyed file.
            sum = ADatabase.QuerySingleValue(
                Library().Codec ? QStringLiteral("select (select sum(a) from t) + (select sum(b) from more.u) + "
                                                 "(select sum(c) from keyed.k)")
                                : QStringLiteral("select (select sum(a) from t) + (select sum(b) from more.u)"));
        },
        Finish());
    // Holds however quick the worker is, because the finish needs this thread's event loop, which
    // has not run since Start.
    EXPECT_TRUE(job.Active());
    EXPECT_FALSE(job.OnCallerThread());
    WaitForFinish(job);
    EXPECT_NE(bodyThread, QThread::currentThread());
    EXPECT_NE(bodyDatabase, source.get());
    EXPECT_EQ(sum, Library().Codec ? QStringLiteral("10") : QStringLiteral("6"));
    ASSERT_TRUE(FOutcome.has_value());
    EXPECT_FALSE(FOutcome->Stopped);
    EXPECT_TRUE(FOutcome->Error.isEmpty()) << FOutcome->Error.toStdString();
    // One more round of events would deliver a second finish if one were queued.
    Pump();
    EXPECT_EQ(FFinishes, 1);
}

TEST_P(TMaintenanceJobTest, ADatabaseInMemoryIsWorkedOnThroughTheSourceConnection)
{
    TDLSQLiteDatabase source;
    source.SetFileName(QStringLiteral(":memory:"));
    source.Open();
    int callerCalls = 0;
    // Set before Start, so that the job finds a handler in place to chain and later give back.
    source.SetOnProgress([&callerCalls](TDLSQLiteDatabase *, bool &) { ++callerCalls; });
    const QList<TJobSchema> schemas = TMaintenanceJob::SchemasOf(source);
    ASSERT_TRUE(TMaintenanceJob::NeedsSourceConnection(schemas));

    TMaintenanceJob job;
    std::atomic<int> jobCalls{0};
    job.SetOnProgress([&jobCalls] { ++jobCalls; });
    TDLSQLiteDatabase *bodyDatabase = nullptr;
    job.Start(
        source, schemas,
        [&](TDLSQLiteDatabase &ADatabase) {
            bodyDatabase = &ADatabase;
            // Bounded at 20000 rows: long enough for the progress handler to fire, yet sure to end
            // by itself.
            ADatabase.QuerySingleValue(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n "
                                                      "where i < 20000) select count(*) from n"));
        },
        Finish());
    // The body has already run inside Start, so its results can be checked before any event is
    // processed; only the finish is still to come.
    EXPECT_TRUE(job.OnCallerThread());
    EXPECT_EQ(bodyDatabase, &source);
    EXPECT_GT(jobCalls.load(), 0);
    EXPECT_GT(callerCalls, 0) << "the handler that was there is called too";
    EXPECT_EQ(FFinishes, 0) << "the finish is queued, never run inside Start";
    WaitForFinish(job);
    EXPECT_EQ(FFinishes, 1);

    // The source has its own handler back, alone.
    const int jobCallsBefore = jobCalls.load();
    // With both counts taken after the finish, the next query must raise the caller's count and
    // leave the job's alone.
    const int callerCallsBefore = callerCalls;
    source.QuerySingleValue(QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 20000) select count(*) from n"));
    EXPECT_GT(callerCalls, callerCallsBefore);
    EXPECT_EQ(jobCalls.load(), jobCallsBefore);
}

TEST_P(TMaintenanceJobTest, StopInterruptsTheRunningStatement)
{
    auto source = Open(MakeFile(QStringLiteral("stop.db"), QStringLiteral("create table t(a);")));
    TMaintenanceJob job;
    std::atomic<bool> running{false};
    // Called from the worker's thread while this one polls, hence the atomic flag.
    job.SetOnProgress([&running] { running.store(true); });
    job.Start(
        *source, TMaintenanceJob::SchemasOf(*source),
        [](TDLSQLiteDatabase &ADatabase) { ADatabase.QuerySingleValue(QString::fromLatin1(EndlessCount)); }, Finish());
    // Progress shows that the statement is executing; a Stop before that could end the run without
    // interrupting anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.load(); }));
    EXPECT_TRUE(job.Running());
    job.Stop();
    // Between Stop and the finish the job is Stopping and no longer Running, but still Active,
    // which is what WaitForFinish watches.
    EXPECT_FALSE(job.Running());
    EXPECT_TRUE(job.Stopping());
    WaitForFinish(job);
    ASSERT_TRUE(FOutcome.has_value());
    EXPECT_TRUE(FOutcome->Stopped);
    EXPECT_FALSE(FOutcome->Error.isEmpty()) << "the interrupted statement failed";
    EXPECT_FALSE(job.Stopping()) << "a finished job is idle again";
}

TEST_P(TMaintenanceJobTest, StopFromInsideARunOnTheSourceConnection)
{
    TDLSQLiteDatabase source;
    source.SetFileName(QStringLiteral(":memory:"));
    source.Open();
    TMaintenanceJob job;
    // The caller's events (a Stop button) arrive through the statement's own pump.
    job.SetOnProgress([&job] { job.Stop(); });
    // Start returns only because the handler stops the endless statement from within, on this same
    // thread.
    job.Start(
        source, TMaintenanceJob::SchemasOf(source),
        [](TDLSQLiteDatabase &ADatabase) { ADatabase.QuerySingleValue(QString::fromLatin1(EndlessCount)); }, Finish());
    WaitForFinish(job);
    ASSERT_TRUE(FOutcome.has_value());
    EXPECT_TRUE(FOutcome->Stopped);
    // The interrupt must not outlast the job: the source connection still answers queries.
    EXPECT_EQ(source.QuerySingleValue(QStringLiteral("select 6 * 7")), QStringLiteral("42"));
}

TEST_P(TMaintenanceJobTest, AConnectionThatCannotOpenEndsTheRunWithItsMessage)
{
    auto source = Open(MakeFile(QStringLiteral("fine.db"), QStringLiteral("create table t(a);")));
    QList<TJobSchema> schemas = TMaintenanceJob::SchemasOf(*source);
    // Only the job's list is changed, so the source stays open on its sound file while the worker
    // meets 8192 bytes that lack an SQLite header.
    schemas[0].FileName = FFolder.WriteFile(QStringLiteral("not a database.db"), QByteArray(8192, 'x'));
    TMaintenanceJob job;
    bool ran = false;
    job.Start(
        *source, schemas, [&ran](TDLSQLiteDatabase &) { ran = true; }, Finish());
    WaitForFinish(job);
    // The failure comes before the body is called, and it is reported as an error, not as a stop.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(FOutcome.has_value());
    EXPECT_FALSE(FOutcome->Stopped);
    EXPECT_FALSE(FOutcome->Error.isEmpty());
}

// TEST_P only defines the tests; this instantiation supplies the library each one runs with.
INSTANTIATE_SQLITE_LIBRARY_TEST(TMaintenanceJobTest);
