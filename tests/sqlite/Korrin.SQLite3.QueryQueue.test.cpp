// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.QueryQueue.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace {

// Only a task that never finishes uses up this time. ProcessUntil returns as soon as its condition
// holds, so a passing test doesn't pay for the generous limit.
constexpr int WaitMs = 30000;

// Collects finished tasks' results on the main thread.
class TCollector : public QObject {
public:
    // Results are keyed by the SQL text, so two tasks with the same text would overwrite each
    // other while Done still counts both. Tests therefore give each task its own text.
    void Finished(QObject *ASender)
    {
        auto *task = static_cast<TQueryTask *>(ASender);
        Results[task->SQL()] = task->Result();
        ++Done;
    }
    QMap<QString, QVariant> Results;
    int Done = 0;
};

// Pumps the event loop while waiting, since finished tasks are reported on this thread. The
// condition is tested before the deadline, so one that already holds gives true even when no time
// is left.
bool ProcessUntil(const std::function<bool()> &ADone, int AMs = WaitMs)
{
    QDeadlineTimer deadline(AMs);
    while (!ADone()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

class TQueryQueueTest : public SQLiteLibraryTest {
protected:
    // The rows put an integer, a real, a blob and a text value within reach, plus a null in b. The
    // connection is local and gone before a queue opens the file.
    QString CreateFile(const QByteArray &AKey = QByteArray())
    {
        TDLSQLiteDatabase database;
        database.SetFileName(FFolder.FilePath(QStringLiteral("data.db")));
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        database.Execute(QStringLiteral("create table t(a, b); insert into t values (1, 'x'), (2.5, null), "
                                        "(x'00ff', 'text'), (3, 'y')"));
        return database.FileName();
    }

    std::unique_ptr<TQueryQueue> StartQueue(const QString &AFile, const QByteArray &AKey = QByteArray())
    {
        auto queue = std::make_unique<TQueryQueue>(&Driver(), AFile, AKey);
        queue->Start();
        return queue;
    }

    // The fixture keeps no pointer to the task, so the result has to be taken in Finished.
    void Add(TQueryQueue &AQueue, const QString &ASQL)
    {
        AQueue.AddTask(new TQueryTask(ASQL, TThreadTask::TNotifyEvent(&FCollector, &TCollector::Finished)));
    }

    TempFolder FFolder;
    // As a fixture member it outlives the queues, which are locals of the test bodies, so the
    // notify events they hold keep a valid target.
    TCollector FCollector;
};

TEST_P(TQueryQueueTest, KeepsTheFirstValueOfTheFirstRow)
{
    auto queue = StartQueue(CreateFile());
    // The case with char(65279) expects two characters: a leading U+FEFF is part of the value and
    // must not be dropped as a byte order mark.
    const struct {
        const char *SQL;
        QVariant Result;
    } cases[] = {
        {"select count(*) from t", QVariant(qint64(4))},
        {"select a from t where b is null", QVariant(2.5)},
        {"select b from t where a = 3", QVariant(QStringLiteral("y"))},
        {"select char(65279) || b from t where a = 3", QVariant(QStringLiteral("\uFEFFy"))},
        {"select a from t where b = 'text'", QVariant()}, // a blob
        {"select b from t where a = 2.5", QVariant()},    // a null
        {"select a from t where a = 42", QVariant()},     // no row
        {"select * from missing_table", QVariant()},      // fails to prepare
        {"insert into t values (9, 9)", QVariant()},      // read-only connection
    };
    for (const auto &test : cases) {
        Add(*queue, QString::fromUtf8(test.SQL));
    }
    // Tasks that fail or find no row must report too, or Done would never reach the number of
    // cases.
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == int(std::size(cases)); }));
    for (const auto &test : cases) {
        SCOPED_TRACE(test.SQL);
        const QVariant result = FCollector.Results.value(QString::fromUtf8(test.SQL));
        // QVariant compares numbers across types, so an int 4 would equal a qint64 4. The type
        // needs a check of its own.
        EXPECT_EQ(result.metaType(), test.Result.metaType());
        EXPECT_EQ(result, test.Result);
    }
}

TEST_P(TQueryQueueTest, WaitsForAnotherConnectionsExclusiveLock)
{
    const QString file = CreateFile();
    TDLSQLiteDatabase holder;
    holder.SetFileName(file);
    holder.SetConnected(true);
    holder.Execute(QStringLiteral("begin exclusive"));
    holder.Execute(QStringLiteral("insert into t values (4, 'z')"));
    // Four workers, as an open database has. A fresh connection meets the lock
    // already at prepare (reading the schema): giving up there lost every result.
    std::vector<std::unique_ptr<TQueryQueue>> queues;
    // The added i * 100 makes each SQL text, and so each key in Results, different.
    for (int i = 0; i < 4; ++i) {
        queues.push_back(StartQueue(file));
        Add(*queues.back(), QStringLiteral("select count(*) + %1 from t").arg(i * 100));
    }
    QThread::msleep(350);
    // Delivers whatever the workers reported during the sleep. Without it Done would be 0 even if
    // a task had given up.
    QCoreApplication::processEvents();
    EXPECT_EQ(FCollector.Done, 0) << "a task gave up or read through the lock";
    holder.Execute(QStringLiteral("commit"));
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == 4; }));
    for (int i = 0; i < 4; ++i) {
        // Four stored rows and the one committed by the holder make 5, so the worker with i = 2
        // must give 205. A count taken without the new row would give 204.
        EXPECT_EQ(FCollector.Results.value(QStringLiteral("select count(*) + %1 from t").arg(i * 100)),
                  QVariant(qint64(5 + i * 100)));
    }
}

TEST_P(TQueryQueueTest, WaitsForALockThatMeetsTheStep)
{
    const QString file = CreateFile();
    auto queue = StartQueue(file);
    // A first task reads the schema, so the next one prepares without a lock and
    // meets it only when it steps.
    Add(*queue, QStringLiteral("select 1 from t"));
    // The first task must be over before the exclusive lock is taken, or it would meet the lock
    // itself.
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == 1; }));
    TDLSQLiteDatabase holder;
    holder.SetFileName(file);
    holder.SetConnected(true);
    holder.Execute(QStringLiteral("begin exclusive"));
    holder.Execute(QStringLiteral("insert into t values (4, 'z')"));
    Add(*queue, QStringLiteral("select count(*) from t"));
    QThread::msleep(350);
    QCoreApplication::processEvents();
    EXPECT_EQ(FCollector.Done, 1) << "the task gave up at the step or read through the lock";
    holder.Execute(QStringLiteral("commit"));
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == 2; }));
    EXPECT_EQ(FCollector.Results.value(QStringLiteral("select count(*) from t")), QVariant(qint64(5)));
}

TEST_P(TQueryQueueTest, TerminatingEndsABlockedTaskWithoutAResult)
{
    const QString file = CreateFile();
    TDLSQLiteDatabase holder;
    holder.SetFileName(file);
    holder.SetConnected(true);
    holder.Execute(QStringLiteral("begin exclusive"));
    holder.Execute(QStringLiteral("insert into t values (4, 'z')"));
    auto queue = StartQueue(file);
    Add(*queue, QStringLiteral("select count(*) from t"));
    // Gives the worker time to take up the task and run into the lock, so that WaitFor has to end
    // a task already waiting.
    QThread::msleep(250);
    QElapsedTimer timer;
    timer.start();
    queue->WaitFor();
    EXPECT_LT(timer.elapsed(), 5000) << "the worker sat out its retries";
    // WaitFor blocks this thread, so the report of the ended task may still be waiting in the
    // event loop.
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == 1; }));
    // A missing key also yields an invalid QVariant, so this check means something only because
    // Done has reached 1.
    EXPECT_FALSE(FCollector.Results.value(QStringLiteral("select count(*) from t")).isValid());
    // The lock is held until here, so the worker can't have ended by getting its turn to read.
    holder.Execute(QStringLiteral("rollback"));
}

TEST_P(TQueryQueueTest, ReadsAnEncryptedDatabaseWithItsKey)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "this library has no encryption";
    }
    const QByteArray key("queue's key");
    const QString file = CreateFile(key);
    auto keyed = StartQueue(file, key);
    auto unkeyed = StartQueue(file);
    Add(*keyed, QStringLiteral("select count(*) from t"));
    // "where 1" keeps every row and serves only to make the text differ from the keyed task's, so
    // that both results can be told apart.
    Add(*unkeyed, QStringLiteral("select count(*) from t where 1"));
    ASSERT_TRUE(ProcessUntil([&] { return FCollector.Done == 2; }));
    EXPECT_EQ(FCollector.Results.value(QStringLiteral("select count(*) from t")), QVariant(qint64(4)));
    EXPECT_FALSE(FCollector.Results.value(QStringLiteral("select count(*) from t where 1")).isValid());
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TQueryQueueTest);
