// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/BackgroundRecordCount.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "support/CaughtErrors.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

// Generous: only a hung worker ever reaches it.
constexpr int WaitMs = 60000;

// One callback as it was received. The thread is noted at arrival because it can't be found out
// afterwards, when the test checks the record.
struct TDelivery {
    QString SQL;
    qint64 Count = 0;
    bool OnMainThread = false;
};

// The SQL dataset's stand-in: a QObject, as the dataset is.
class TReceiver : public QObject, public IRecordCountReceiver {
public:
    // The delivery is stored before OnArrival runs, so a callback can look at Deliveries and find
    // its own arrival there. TwoQuickRestartsDeliverOnlyTheSecond relies on this to restart just
    // once.
    void RecordCountArrived(const QString &ASQL, qint64 ACount) override
    {
        Deliveries.append({ASQL, ACount, QThread::currentThread() == QCoreApplication::instance()->thread()});
        if (OnArrival) {
            OnArrival();
        }
    }

    QList<TDelivery> Deliveries;
    std::function<void()> OnArrival;
};

// Rows 1..ARows in t(a).
QString FillTable(int ARows)
{
    // The recursion starts at 1 and adds a row while value < ARows, so 1000 gives 1 to 1000
    // without gaps. The expected counts in the tests are worked out from that. The first row has
    // no condition, so ARows of 0 would still insert one.
    return QStringLiteral("create table t(a integer primary key, b text); "
                          "insert into t(a, b) select value, 'row ' || value from (with recursive c(value) as "
                          "(select 1 union all select value + 1 from c where value < %1) select value from c)")
        .arg(ARows);
}

// Workers hand over their results as queued calls, which run only when the main thread handles
// events. Until a test calls this, a finished count stays undelivered.
void ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
}

// The text must match the worker's hold exactly. If it changed on one side, WaitUntilCounting
// would time out, and the checks that no hold is left would pass without proving anything.
bool CountingHoldShown()
{
    const QList<TLockHold> holds = LockWatch().Snapshot();
    return std::any_of(holds.begin(), holds.end(),
                       [](const TLockHold &AHold) { return AHold.What == QLatin1String("counting rows"); });
}

} // namespace

class TBackgroundRecordCountTest : public SQLiteLibraryTest {
protected:
    // The receivers and counters local to the test body are gone by now. Ending the workers and
    // running their queued calls here keeps a late result out of the next test, and happens before
    // FFolder is destroyed.
    void TearDown() override
    {
        BackgroundRecordCount::StopAll();
        ProcessEvents();
    }

    // A new database file filled by AScript, with AKey when given; left closed.
    QString CreateFile(const QString &AName, const QString &AScript, const QByteArray &AKey = QByteArray())
    {
        TDLSQLiteDatabase database;
        database.SetFileName(FFolder.FilePath(AName));
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        database.Execute(AScript);
        return database.FileName();
    }
    std::unique_ptr<TDLSQLiteDatabase> Open(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(AFileName);
        // The key has to be in place before the connection opens, since the first read of an
        // encrypted file needs it. Attached databases get their own key through Attach.
        database->SetEncryptionKeys(QStringLiteral("main"), AKey);
        database->SetConnected(true);
        return database;
    }
    // Runs the event loop until AReceiver has ACount deliveries or every worker has
    // ended and its queued call has run.
    void WaitForDeliveries(TReceiver &AReceiver, int ACount)
    {
        QDeadlineTimer deadline(WaitMs);
        while (AReceiver.Deliveries.size() < ACount && !deadline.hasExpired()) {
            ProcessEvents();
            // A worker may queue its result and end between the ProcessEvents above and this test,
            // so one more pass is needed before giving up. Leaving here lets a missing delivery
            // fail in the caller's size check at once instead of after WaitMs.
            if (BackgroundRecordCount::RunningCount() == 0) {
                ProcessEvents();
                break;
            }
            QThread::msleep(1);
        }
        // One more pass lets a surplus delivery that is already queued show up in the caller's
        // size check.
        ProcessEvents();
    }
    // Ends every worker and runs whatever they queued.
    void Drain()
    {
        // Waiting comes first: once the workers have ended, whatever they queued is there for
        // ProcessEvents, and a result that should have been dropped would appear in the receiver.
        EXPECT_TRUE(BackgroundRecordCount::WaitIdle(WaitMs)) << "a count was not interrupted";
        ProcessEvents();
    }
    // Returns once a worker holds its "counting rows" entry, so that a following stop meets a
    // count under way and not a thread that has yet to begin. It runs no events, so nothing is
    // delivered meanwhile.
    void WaitUntilCounting()
    {
        QDeadlineTimer deadline(WaitMs);
        while (!CountingHoldShown() && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        EXPECT_TRUE(CountingHoldShown());
    }

    TempFolder FFolder;
};

// Each case gets a new receiver and controller. With a from 1 to 1000, a > 10 leaves 990 rows and
// a <= 5 leaves 5; limit 0 shows that the statement's own limit is respected and that zero arrives
// as a count.
TEST_P(TBackgroundRecordCountTest, CountArrivesOnTheMainThread)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(1000)));
    // A trailing ";" or line comment would break the wrapped statement.
    const struct {
        const char *SQL;
        qint64 Count;
    } cases[] = {
        {"select * from t where a > 10", 990},
        {"select a from t -- every row\n;\n", 1000},
        {"select b from t where a <= 5;  ", 5},
        {"select * from t limit 0", 0},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.SQL);
        TReceiver receiver;
        TBackgroundRecordCount counter(&receiver);
        const QString sql = QString::fromUtf8(test.SQL);
        ASSERT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srStarted);
        EXPECT_TRUE(counter.Counting());
        WaitForDeliveries(receiver, 1);
        ASSERT_EQ(receiver.Deliveries.size(), 1);
        // The receiver gets the text as passed to Start, with its comment and semicolon, and not
        // the wrapped statement, so it can compare it with its own.
        EXPECT_EQ(receiver.Deliveries[0].SQL, sql);
        EXPECT_EQ(receiver.Deliveries[0].Count, test.Count);
        EXPECT_TRUE(receiver.Deliveries[0].OnMainThread);
        // The result can arrive while its worker is still finishing, so the hold is checked only
        // after the worker has ended.
        Drain();
        EXPECT_FALSE(CountingHoldShown());
    }
}

TEST_P(TBackgroundRecordCountTest, SameStatementIsCountedOnceUntilStopped)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(100)));
    TReceiver receiver;
    TBackgroundRecordCount counter(&receiver);
    const QString sql = QStringLiteral("select * from t");
    // The counter of started workers is shared by the whole process, so the test compares against
    // its value at this point.
    const quint64 started = BackgroundRecordCount::StartedCount();
    EXPECT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srStarted);
    EXPECT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srAlreadyCounting);
    WaitForDeliveries(receiver, 1);
    // Also once the result is in: the dataset still holds its mailbox.
    EXPECT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srAlreadyCounting);
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    // Stop makes the controller forget the statement, which is why the same text starts a new
    // worker below. The receiver keeps its first delivery, so the wait is for two.
    counter.Stop();
    EXPECT_FALSE(counter.Counting());
    EXPECT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srStarted);
    WaitForDeliveries(receiver, 2);
    ASSERT_EQ(receiver.Deliveries.size(), 2);
    EXPECT_EQ(receiver.Deliveries[1].Count, 100);
}

// Four ways to end a running count are tried, each with its own connection, receiver and
// controller. In all of them the huge statement must end early and its result must not arrive.
TEST_P(TBackgroundRecordCountTest, StoppingInterruptsAndDropsTheResult)
{
    const QString file = CreateFile(QStringLiteral("main.db"), FillTable(2000));
    // Eight billion rows: only an interrupt ends this count in the life of a test.
    const QString huge = QStringLiteral("select * from t x, t y, t z");
    enum class TStopBy { Stop, RestartOther, ControllerGone, Shutdown };
    for (TStopBy stopBy : {TStopBy::Stop, TStopBy::RestartOther, TStopBy::ControllerGone, TStopBy::Shutdown}) {
        SCOPED_TRACE(int(stopBy));
        auto database = Open(file);
        TReceiver receiver;
        auto counter = std::make_unique<TBackgroundRecordCount>(&receiver);
        ASSERT_EQ(counter->Start(database.get(), huge), TBackgroundRecordCount::TStartResult::srStarted);
        WaitUntilCounting();
        switch (stopBy) {
        case TStopBy::Stop:
            counter->Stop();
            break;
        // Starting another statement replaces the running one without a call to Stop. Its own
        // result, the 2 rows with a < 3, is the single delivery expected below.
        case TStopBy::RestartOther:
            ASSERT_EQ(counter->Start(database.get(), QStringLiteral("select * from t where a < 3")),
                      TBackgroundRecordCount::TStartResult::srStarted);
            break;
        case TStopBy::ControllerGone:
            counter.reset();
            break;
        case TStopBy::Shutdown:
            BackgroundRecordCount::StopAll();
            // Checked before Drain, because StopAll itself has to wait for the workers to end. The
            // other cases leave that wait to Drain.
            EXPECT_EQ(BackgroundRecordCount::RunningCount(), 0);
            break;
        }
        Drain();
        EXPECT_EQ(BackgroundRecordCount::RunningCount(), 0);
        for (const TDelivery &delivery : std::as_const(receiver.Deliveries)) {
            EXPECT_NE(delivery.SQL, huge);
        }
        EXPECT_EQ(receiver.Deliveries.size(), stopBy == TStopBy::RestartOther ? 1 : 0);
        EXPECT_FALSE(CountingHoldShown());
    }
}

TEST_P(TBackgroundRecordCountTest, TwoQuickRestartsDeliverOnlyTheSecond)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(1000)));
    TReceiver receiver;
    TBackgroundRecordCount counter(&receiver);
    const QString first = QStringLiteral("select * from t order by b");
    const QString second = QStringLiteral("select * from t order by b desc");
    ASSERT_EQ(counter.Start(database.get(), first), TBackgroundRecordCount::TStartResult::srStarted);
    // No events run between the two starts, so even if the first count has already finished, its
    // result can only be queued. It must be dropped all the same.
    ASSERT_EQ(counter.Start(database.get(), QStringLiteral("select * from t where a <= 7")),
              TBackgroundRecordCount::TStartResult::srStarted);
    Drain();
    ASSERT_EQ(receiver.Deliveries.size(), 1);
    EXPECT_EQ(receiver.Deliveries[0].SQL, QStringLiteral("select * from t where a <= 7"));
    EXPECT_EQ(receiver.Deliveries[0].Count, 7);

    // A receiver that restarts from its own callback (a new order on arrival).
    receiver.Deliveries.clear();
    // Stops and restarts the controller from inside its own delivery. The size test limits this to
    // the first arrival; without it each result would start another count.
    receiver.OnArrival = [&] {
        if (receiver.Deliveries.size() == 1) {
            counter.Stop();
            counter.Start(database.get(), second);
        }
    };
    ASSERT_EQ(counter.Start(database.get(), first), TBackgroundRecordCount::TStartResult::srStarted);
    WaitForDeliveries(receiver, 2);
    // Waiting for two deliveries doesn't rule out a third, so the workers are drained before the
    // exact size is checked.
    Drain();
    ASSERT_EQ(receiver.Deliveries.size(), 2);
    EXPECT_EQ(receiver.Deliveries[1].SQL, second);
    EXPECT_EQ(receiver.Deliveries[1].Count, 1000);
}

// A second connection to an in-memory database would get an empty one of its own, so a worker
// could not see the rows. Start reports that the caller must count, and starts nothing.
TEST_P(TBackgroundRecordCountTest, MemoryDatabasesAreCountedByTheCaller)
{
    auto memory = Open(QStringLiteral(":memory:"));
    memory->Execute(FillTable(10));
    auto file = Open(CreateFile(QStringLiteral("main.db"), FillTable(10)));
    auto capitals = Open(QStringLiteral(":MEMORY:"));
    // It names an existing file but is never connected, so srNotCounted comes from the closed
    // connection and not from a missing file.
    auto closed = std::make_unique<TDLSQLiteDatabase>();
    closed->SetFileName(file->FileName());
    const QString sql = QStringLiteral("select * from t");
    using R = TBackgroundRecordCount::TStartResult;
    const struct {
        const char *Name;
        TDLSQLiteDatabase *Database;
        QString SQL;
        R Result;
    } cases[] = {
        {"memory", memory.get(), sql, R::srCountYourself},
        {"memory in capitals", capitals.get(), sql, R::srCountYourself},
        {"no connection", nullptr, sql, R::srNotCounted},
        {"closed connection", closed.get(), sql, R::srNotCounted},
        {"empty statement", file.get(), QStringLiteral("  "), R::srNotCounted},
    };
    const quint64 started = BackgroundRecordCount::StartedCount();
    for (const auto &test : cases) {
        SCOPED_TRACE(test.Name);
        TReceiver receiver;
        TBackgroundRecordCount counter(&receiver);
        EXPECT_EQ(counter.Start(test.Database, test.SQL), test.Result);
        EXPECT_FALSE(counter.Counting());
    }
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started);
}

// The worker has a connection of its own and must repeat the attachment there. The apostrophe in
// the file name and the double quotes in the schema name make the count fail if either is quoted
// wrongly.
TEST_P(TBackgroundRecordCountTest, CountsAQueryJoiningAnAttachedDatabase)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(1000)));
    const QString aux = CreateFile(QStringLiteral("it's aux.db"),
                                   FillTable(100) + QStringLiteral("; create table u as select a * 20 as a from t"));
    database->Attach(aux, QStringLiteral("second \"aux\""), QByteArray());
    TReceiver receiver;
    TBackgroundRecordCount counter(&receiver);
    const QString sql = QStringLiteral("select t.b from t join \"second \"\"aux\"\"\".u using (a)");
    ASSERT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srStarted);
    WaitForDeliveries(receiver, 1);
    ASSERT_EQ(receiver.Deliveries.size(), 1);
    // u holds 20, 40 and so on up to 2000, while t ends at 1000, so the join matches 20 to 1000 in
    // steps of 20: 50 rows.
    EXPECT_EQ(receiver.Deliveries[0].Count, 50);
}

TEST_P(TBackgroundRecordCountTest, CountsAnEncryptedDatabaseWithItsKeys)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "the library has no codec: it cannot open an encrypted database";
    }
    // The two keys differ, so giving the main key to the attached file would fail, and the
    // apostrophes test the quoting. Both contain "secret", the word the log lines are searched for
    // at the end.
    const QByteArray mainKey("main 'secret' key");
    const QByteArray auxKey("aux secret key");
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(1000), mainKey), mainKey);
    const QString aux = CreateFile(QStringLiteral("aux.db"), FillTable(30), auxKey);
    const QString plain = CreateFile(QStringLiteral("plain.db"), FillTable(20));
    database->Attach(aux, QStringLiteral("aux"), auxKey);
    database->Attach(plain, QStringLiteral("plain"), QByteArray());

    TCaughtErrors caught;
    TReceiver receiver;
    TBackgroundRecordCount counter(&receiver);
    const QString joined =
        QStringLiteral("select * from t join aux.t as x using (a) join plain.t as y using (a) where a > 5");
    ASSERT_EQ(counter.Start(database.get(), joined), TBackgroundRecordCount::TStartResult::srStarted);
    WaitForDeliveries(receiver, 1);
    ASSERT_EQ(receiver.Deliveries.size(), 1);
    // The three tables share a from 1 to 20, the smallest range, and a > 5 leaves 6 to 20: 15
    // rows.
    EXPECT_EQ(receiver.Deliveries[0].Count, 15);

    // A failed count stays unknown and is logged without a key.
    counter.Stop();
    ASSERT_EQ(counter.Start(database.get(), QStringLiteral("select * from missing")),
              TBackgroundRecordCount::TStartResult::srStarted);
    WaitForDeliveries(receiver, 2);
    ASSERT_EQ(receiver.Deliveries.size(), 2);
    EXPECT_EQ(receiver.Deliveries[1].Count, RecordCountUnknown);
    const QStringList lines = caught.LogLines();
    EXPECT_TRUE(lines.join(u'\n').contains(QStringLiteral("no such table: missing")));
    for (const QString &line : lines) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    }
}

// The statement is first tried in the worker, so Start still answers srStarted for one that can't
// run. The failure arrives as an ordinary delivery with RecordCountUnknown, and the receiver is
// not left waiting.
TEST_P(TBackgroundRecordCountTest, FailedCountStaysUnknown)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(10)));
    database->Execute(QStringLiteral("create temp table scratch(a)"));
    const QString cases[] = {
        QStringLiteral("select * from missing"),
        // The worker's connection has no temp tables of the dataset's.
        QStringLiteral("select * from scratch"),
        QStringLiteral("select * frm t"),
    };
    for (const QString &sql : cases) {
        SCOPED_TRACE(sql.toStdString());
        TReceiver receiver;
        TBackgroundRecordCount counter(&receiver);
        ASSERT_EQ(counter.Start(database.get(), sql), TBackgroundRecordCount::TStartResult::srStarted);
        WaitForDeliveries(receiver, 1);
        ASSERT_EQ(receiver.Deliveries.size(), 1);
        EXPECT_EQ(receiver.Deliveries[0].Count, RecordCountUnknown);
    }
}

TEST_P(TBackgroundRecordCountTest, DeadReceiverGetsNothing)
{
    auto database = Open(CreateFile(QStringLiteral("main.db"), FillTable(10)));
    auto receiver = std::make_unique<TReceiver>();
    // Kept outside the receiver, so it can still be read after the receiver is destroyed.
    int arrivals = 0;
    receiver->OnArrival = [&arrivals] { ++arrivals; };
    TBackgroundRecordCount counter(receiver.get());
    ASSERT_EQ(counter.Start(database.get(), QStringLiteral("select * from t")),
              TBackgroundRecordCount::TStartResult::srStarted);
    // The receiver goes while its controller still holds the mailbox.
    receiver.reset();
    Drain();
    EXPECT_EQ(arrivals, 0);
}

TEST_P(TBackgroundRecordCountTest, WorkerOutlivesTheUnloadOfTheMainDriver)
{
    const QString file = CreateFile(QStringLiteral("main.db"), FillTable(2000));
    auto database = Open(file);
    TReceiver receiver;
    TBackgroundRecordCount counter(&receiver);
    ASSERT_EQ(counter.Start(database.get(), QStringLiteral("select * from t x, t y, t z")),
              TBackgroundRecordCount::TStartResult::srStarted);
    WaitUntilCounting();
    // The shell closes its databases before it changes the library.
    database.reset();
    // The library is unloaded and loaded again while the worker is inside its count. The worker
    // must still be running afterwards, and Stop must still be able to interrupt it.
    Driver().sqlite3drv_unload_library();
    ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
    EXPECT_EQ(BackgroundRecordCount::RunningCount(), 1);
    counter.Stop();
    Drain();
    EXPECT_TRUE(receiver.Deliveries.isEmpty());

    // And a count that ends after the unload is still delivered.
    database = Open(file);
    ASSERT_EQ(counter.Start(database.get(), QStringLiteral("select * from t where a % 2 = 0")),
              TBackgroundRecordCount::TStartResult::srStarted);
    database.reset();
    Driver().sqlite3drv_unload_library();
    WaitForDeliveries(receiver, 1);
    // Loaded again before the checks, because a failed ASSERT leaves the test at once and would
    // leave the driver without a library for whatever follows.
    ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
    ASSERT_EQ(receiver.Deliveries.size(), 1);
    EXPECT_EQ(receiver.Deliveries[0].Count, 1000);
}

// Blanks and semicolons are stripped from the end until something else is met, here down to
// "note", including the semicolon inside the comment. The line break before the closing
// parenthesis ends a line comment that would otherwise swallow it.
TEST(TRecordCountThreadTest, WrapsTheStatementOnLinesOfItsOwn)
{
    EXPECT_EQ(TRecordCountThread::CountStatement(QStringLiteral("select 1 -- note;\n ; ")),
              QStringLiteral("select count(*) from (\nselect 1 -- note\n)"));
    EXPECT_EQ(TRecordCountThread::CountStatement(QStringLiteral("select 1")),
              QStringLiteral("select count(*) from (\nselect 1\n)"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TBackgroundRecordCountTest);
