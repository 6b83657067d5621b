// SPDX-License-Identifier: GPL-3.0-or-later
// Record counts over real files: the counts of tables, views and virtual
// tables arrive a quiet second after a change, wait inside the user's
// transaction, and a worker's count never makes the user's COMMIT fail.
#include "browser/Tessaly.RecordCounter.h"
#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "BrowserTesting.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using BrowserTests::Pump;

namespace {

// Whether a worker holds the read of a count of AFile (a file name without folder).
bool Counting(const QString &AFile)
{
    for (const TLockHold &hold : LockWatch().Snapshot()) {
        if (hold.Owner == AFile && hold.What.contains(QLatin1String("count(*)"))) {
            return true;
        }
    }
    return false;
}

class TRecordCounterTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        FAdapter = std::make_unique<TTreeViewAdapterSQLiteMetadata>(&FScheduler);
        FAdapter->SetMetadataList(FList.get());
        FAdapter->SetShowRecordCounts(true);
    }
    void TearDown() override
    {
        FAdapter.reset();
        TBrowserTest::TearDown();
    }
    std::optional<qint64> Count(const char *AObject) const
    {
        return FAdapter->CachedCount(QStringLiteral("db"), QString::fromUtf8(AObject));
    }
    // Waits for the workers' answers.
    bool CountIs(const char *AObject, qint64 AValue)
    {
        return QTest::qWaitFor([&] { return Count(AObject) == AValue; }, 20000);
    }
    // Moves the clock while no count reads until the answer comes: a count the user's statement
    // stopped marks its database again when its worker's answer arrives, whenever that is.
    bool CountComesTo(const QString &AFile, const char *AObject, qint64 AValue)
    {
        return QTest::qWaitFor(
            [&] {
                if (!Counting(AFile)) {
                    Advance(50);
                }
                return Count(AObject) == AValue;
            },
            20000);
    }

    std::unique_ptr<TTreeViewAdapterSQLiteMetadata> FAdapter;
};

// A 10,000,000-row table, made once per run: one recursive insert in one transaction.
QString BigDatabase()
{
    static TempFolder folder;
    static const QString fileName = [] {
        const QString name = folder.FilePath(QStringLiteral("big.db"));
        TDLSQLiteDatabase database;
        database.SetFileName(name);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table big(x integer);"
                                        "with recursive c(x) as (select 1 union all select x + 1 from c "
                                        "where x < 10000000) insert into big select x from c;"));
        return name;
    }();
    return fileName;
}

// What a tree control hears from the adapter: text changes and the batches around them.
class TTreeWatch : public QObject {
public:
    void Notify(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
    {
        if (AAction == TKorrinCollectionNotification::vnBeginUpdate && AItem != nullptr) {
            ++Depth;
            ++Batches;
        } else if (AAction == TKorrinCollectionNotification::vnEndUpdate && AItem != nullptr) {
            --Depth;
        }
    }
    // The busy poll repaints a database's node on its own: the tables alone are looked at.
    void TextChange(QObject *, QObject *AItem)
    {
        if (qobject_cast<TBaseTableInfo *>(AItem) != nullptr) {
            Changed.insert(AItem);
            OutsideBatch += Depth > 0 ? 0 : 1;
        }
    }
    int Depth = 0;
    int Batches = 0;
    int OutsideBatch = 0;
    QSet<QObject *> Changed;
};

} // namespace

// Each of a large schema's counts updated its tree node on its own, and the
// counter built every task at once: the main thread stalled while it counted.
TEST_F(TRecordCounterTest, EveryCountOfALargeSchemaReachesTheTreeInBatches)
{
    constexpr int Tables = 1500;
    QString script = QStringLiteral("begin;");
    for (int i = 0; i < Tables; ++i) {
        script += QStringLiteral("create table t%1(a);").arg(i);
        for (int row = 0; row < i % 3; ++row) {
            script += QStringLiteral("insert into t%1 values (%2);").arg(i).arg(row);
        }
    }
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("db"), script + QStringLiteral("commit;"));
    ASSERT_NE(metadata, nullptr);
    TRecordCounter &counter = FAdapter->RecordCounter();
    int depth = 0;
    int batches = 0;
    int outside = 0;
    counter.OnRecordCountBatch = [&, tree = counter.OnRecordCountBatch](bool ABegin) {
        depth += ABegin ? 1 : -1;
        batches += ABegin ? 1 : 0;
        tree(ABegin);
    };
    counter.OnRecordCount = [&, tree = counter.OnRecordCount](QObject *ASender, const QString &AAlias,
                                                              const QString &AName, qint64 ACount) {
        outside += depth > 0 ? 0 : 1;
        tree(ASender, AAlias, AName, ACount);
    };
    TTreeWatch watch;
    FAdapter->AddObserver(TKorrinCollectionNotifyEvent(&watch, &TTreeWatch::Notify));
    FAdapter->SetOnTextChange(TTextChangeEvent(&watch, &TTreeWatch::TextChange));

    Advance(1200);
    const auto everyCount = [&] {
        for (int i = 0; i < Tables; ++i) {
            if (Count(QStringLiteral("t%1").arg(i).toUtf8().constData()) != i % 3) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(everyCount, 60000));
    EXPECT_EQ(counter.ObjectsToHandOut(), 0);
    EXPECT_EQ(outside, 0) << "a count reached the tree outside a batch";
    EXPECT_EQ(depth, 0);
    EXPECT_GE(batches, 1);
    EXPECT_EQ(watch.OutsideBatch, 0) << "a node changed outside the adapter's batch";
    EXPECT_EQ(watch.Depth, 0);
    EXPECT_EQ(watch.Batches, batches);
    for (TBaseTableInfo *table : metadata->Tables()) {
        EXPECT_TRUE(watch.Changed.contains(table)) << qPrintable(table->Name());
    }
}

TEST_F(TRecordCounterTest, CountsArriveAQuietSecondAfterTheLastChange)
{
    TDLSQLiteMetadata *metadata =
        Open(QStringLiteral("db"), QStringLiteral("create table t(a); insert into t values (1), (2), (3);"
                                                  "create view v as select a from t where a > 1;"
                                                  "create virtual table f using fts5(b); insert into f values ('x');"
                                                  "create table [odd name](a); insert into [odd name] values (1);"));
    ASSERT_NE(metadata, nullptr);
    TRecordCounter &counter = FAdapter->RecordCounter();
    Advance(1000);
    EXPECT_EQ(counter.PendingTasks(), 1) << "not counted before a quiet second";
    Advance(200);
    const struct {
        const char *Object;
        qint64 Count;
    } first[] = {{"t", 3}, {"v", 2}, {"f", 1}, {"[odd name]", 1}};
    for (const auto &expected : first) {
        SCOPED_TRACE(expected.Object);
        EXPECT_TRUE(CountIs(expected.Object, expected.Count));
    }

    // Two changes half a second apart count once, a second after the second.
    TDLSQLiteDatabase *database = metadata->Database();
    database->Execute(QStringLiteral("insert into t values (4)"));
    Advance(500);
    database->Execute(QStringLiteral("insert into f values ('y')"));
    Advance(800);
    EXPECT_EQ(counter.PendingTasks(), 1);
    EXPECT_EQ(Count("t"), 3) << "the old count stays until the new one arrives";
    Advance(300);
    EXPECT_EQ(counter.PendingTasks(), 0);
    EXPECT_TRUE(CountIs("t", 4));
    EXPECT_TRUE(CountIs("v", 3));
    EXPECT_TRUE(CountIs("f", 2));

    // A new table comes through the schema refresh; a dropped one leaves the cache.
    database->Execute(QStringLiteral("create table n(a); insert into n values (1), (2); drop table [odd name]"));
    metadata->Refresh();
    Advance(1200);
    EXPECT_TRUE(CountIs("n", 2));
    EXPECT_FALSE(Count("[odd name]").has_value());

    // Off takes every count away; on counts again a second later.
    FAdapter->SetShowRecordCounts(false);
    EXPECT_FALSE(Count("t").has_value());
    FAdapter->SetShowRecordCounts(true);
    Advance(1200);
    EXPECT_TRUE(CountIs("t", 4));
}

TEST_F(TRecordCounterTest, CountsWaitForTheUsersTransactionAndShowAsNotKnown)
{
    TDLSQLiteMetadata *metadata =
        Open(QStringLiteral("db"), QStringLiteral("create table t(a); insert into t values (1);"));
    Advance(1200);
    ASSERT_TRUE(CountIs("t", 1));
    TDLSQLiteDatabase *database = metadata->Database();
    database->Execute(QStringLiteral("begin"));
    database->Execute(QStringLiteral("insert into t values (2)"));
    Advance(1200);
    EXPECT_FALSE(Count("t").has_value()) << "a count outside the transaction would be wrong inside it";
    EXPECT_EQ(FAdapter->RecordCounter().PendingTasks(), 1);
    database->Execute(QStringLiteral("commit"));
    Advance(1200);
    EXPECT_TRUE(CountIs("t", 2));
}

TEST_F(TRecordCounterTest, AttachedTablesCountOnTheirOwnFile)
{
    const QString other =
        MakeFile(QStringLiteral("other.db"), QStringLiteral("create table o(a); insert into o values (1), (2);"));
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("db"), QStringLiteral("create table t(a);"));
    metadata->Database()->Execute(QStringLiteral("attach '%1' as aux").arg(other));
    metadata->Refresh();
    Advance(1200);
    EXPECT_TRUE(CountIs("aux.o", 2));
    EXPECT_TRUE(CountIs("t", 0));
    EXPECT_EQ(FAdapter->RecordCounter().FileQueueCount(), 1);
    metadata->Database()->Execute(QStringLiteral("detach aux"));
    metadata->Refresh();
    Advance(200);
    EXPECT_EQ(FAdapter->RecordCounter().FileQueueCount(), 0) << "the detached file's worker ends";
}

// A worker counting a large table held its read lock through the user's COMMIT,
// which then failed with "database is locked".
TEST_F(TRecordCounterTest, TheUsersCommitSucceedsWhileALargeTableIsCounted)
{
    TDLSQLiteMetadata *metadata = FList->OpenDatabase(BigDatabase(), QStringLiteral("db"), false, {});
    ASSERT_NE(metadata, nullptr);
    TDLSQLiteDatabase *database = metadata->Database();
    // Each run adds a row to the shared file.
    const qint64 rows = database->QuerySingleValue(QStringLiteral("select count(*) from big")).toLongLong();
    ASSERT_GE(rows, 10000000);
    Advance(1200);
    const QString file = QFileInfo(BigDatabase()).fileName();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Counting(file); }, 20000));
    database->Execute(QStringLiteral("begin"));
    EXPECT_FALSE(Counting(file)) << "the user's statement began while a count still read";
    database->Execute(QStringLiteral("insert into big values (0)"));
    // Not a moment's wait for a reader: there must be none.
    database->Execute(QStringLiteral("pragma busy_timeout = 0"));
    EXPECT_NO_THROW(database->Execute(QStringLiteral("commit")));
    EXPECT_FALSE(database->InTransaction());
    EXPECT_TRUE(CountComesTo(file, "big", rows + 1));
}

// The user's statement interrupted a count before the count's statement had begun
// (here: while it waited for another connection's lock), the library forgot the
// interrupt, and the count took its read inside the user's transaction.
TEST_F(TRecordCounterTest, ACountThatHasNotBegunToReadWhenTheUsersStatementComesNeverReads)
{
    const QString file = QStringLiteral("waiting.db");
    TDLSQLiteMetadata *metadata =
        FList->OpenDatabase(MakeFile(file, QStringLiteral("create table t(a); insert into t values (1), (2);")),
                            QStringLiteral("db"), false, {});
    ASSERT_NE(metadata, nullptr);
    TDLSQLiteDatabase *database = metadata->Database();
    QList<qint64> delivered;
    TRecordCounter &counter = FAdapter->RecordCounter();
    counter.OnRecordCount = [&delivered, tree = counter.OnRecordCount](QObject *ASender, const QString &AAlias,
                                                                       const QString &AName, qint64 ACount) {
        delivered.append(ACount);
        tree(ASender, AAlias, AName, ACount);
    };
    // Not a moment's wait for another connection: the COMMIT must meet none.
    database->Execute(QStringLiteral("pragma busy_timeout = 0"));
    TDLSQLiteDatabase other;
    other.SetFileName(database->FileName());
    other.SetConnected(true);
    other.Execute(QStringLiteral("begin exclusive"));
    Advance(1200);
    // The count is handed out and waits for the file.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Counting(file); }, 20000));
    database->Execute(QStringLiteral("begin"));
    EXPECT_FALSE(Counting(file)) << "a count kept waiting to read inside the user's transaction";
    other.Execute(QStringLiteral("rollback"));
    database->Execute(QStringLiteral("insert into t values (3)"));
    EXPECT_NO_THROW(database->Execute(QStringLiteral("commit")));
    EXPECT_TRUE(CountComesTo(file, "t", 3));
    EXPECT_FALSE(delivered.contains(2)) << "the count stopped by the user's statement was delivered";
}

// A count that the user's statement interrupted was taken again only when that
// statement changed the database: after a plain read the tree kept no count.
TEST_F(TRecordCounterTest, ACountPausedByTheUsersStatementIsTakenAgain)
{
    constexpr qint64 Rows = 3000000;
    TDLSQLiteMetadata *metadata =
        Open(QStringLiteral("db"), QStringLiteral("create view slow as with recursive c(x) as (select 1 union all "
                                                  "select x + 1 from c where x < %1) select x from c;")
                                       .arg(Rows));
    ASSERT_NE(metadata, nullptr);
    QList<qint64> delivered;
    TRecordCounter &counter = FAdapter->RecordCounter();
    counter.OnRecordCount = [&delivered, tree = counter.OnRecordCount](QObject *ASender, const QString &AAlias,
                                                                       const QString &AName, qint64 ACount) {
        delivered.append(ACount);
        tree(ASender, AAlias, AName, ACount);
    };
    const auto counting = [] {
        for (const TLockHold &hold : LockWatch().Snapshot()) {
            if (hold.What.contains(QLatin1String("slow"))) {
                return true;
            }
        }
        return false;
    };
    Advance(1200);
    ASSERT_TRUE(QTest::qWaitFor(counting, 20000));
    // A read: nothing in it changes the database.
    metadata->Database()->Execute(QStringLiteral("select 1"));
    EXPECT_FALSE(counting());
    // The stopped count's answer marks the database again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return counter.PendingTasks() == 1; }, 20000));
    EXPECT_FALSE(delivered.contains(Rows)) << "the count ran to its end before the statement";

    Advance(1200);
    EXPECT_TRUE(CountIs("slow", Rows));
}

// Counts of a view that never ends went on after counts were switched off, and
// four of them kept every worker, so that no other count ever came.
TEST_F(TRecordCounterTest, CountsThatNeverEndStopAndLeaveTheWorkersToTheOthers)
{
    // Write-ahead logging: another connection writes while the workers read.
    QString script = QStringLiteral("pragma journal_mode = wal; create table t(a); insert into t values (1);");
    for (int i = 1; i <= TDLSQLiteDatabaseExt::WorkerCount; ++i) {
        script += QStringLiteral("create view e%1 as with recursive c(x) as "
                                 "(select 1 union all select x + 1 from c) select x from c;")
                      .arg(i);
    }
    TDLSQLiteMetadata *metadata = Open(QStringLiteral("db"), script);
    ASSERT_NE(metadata, nullptr);
    const auto running = [] {
        int counts = 0;
        for (const TLockHold &hold : LockWatch().Snapshot()) {
            counts += hold.What.contains(QLatin1String("count(*)")) ? 1 : 0;
        }
        return counts;
    };
    const auto everyWorkerTaken = [&] {
        return QTest::qWaitFor([&] { return running() == TDLSQLiteDatabaseExt::WorkerCount; }, 20000);
    };
    const auto noneRunning = [&] { return QTest::qWaitFor([&] { return running() == 0; }, 5000); };

    Advance(1200);
    ASSERT_TRUE(CountIs("t", 1));
    ASSERT_TRUE(everyWorkerTaken());

    // Another program's change is counted behind the endless counts, which end at the time limit.
    {
        TDLSQLiteDatabase other;
        other.SetFileName(metadata->Database()->FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("insert into t values (2)"));
    }
    TRecordCounter &counter = FAdapter->RecordCounter();
    counter.MetadataChange(metadata);
    Advance(1200);
    Advance(TRecordCounter::CountLimitMs);
    EXPECT_TRUE(CountIs("t", 2));
    for (const char *view : {"e1", "e2", "e3", "e4"}) {
        EXPECT_FALSE(Count(view).has_value()) << view;
    }

    // Switching counts off ends the counts under way at once.
    ASSERT_TRUE(everyWorkerTaken());
    FAdapter->SetShowRecordCounts(false);
    EXPECT_TRUE(noneRunning());

    // So does closing the database.
    FAdapter->SetShowRecordCounts(true);
    Advance(1200);
    ASSERT_TRUE(everyWorkerTaken());
    FList->SetCurrentMetadata(metadata);
    FList->CloseCurrentDatabase();
    EXPECT_TRUE(noneRunning());
}
