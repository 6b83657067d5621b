// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Encoding.h"
#include "system/MainThreadBusy.h"
#include "system/Utf8Bytes.h"

#include "support/CaughtErrors.h"
#include "support/DamagedFiles.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

constexpr int Rows = 100000;
constexpr int WaitMs = 20000;

void ProcessEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// While it lives the event loop does not run: a step slow enough to pump (a
// loaded machine) reports to this form, which lets nothing through, so what
// the test does "before the loop runs" stays so.
class THeldLoop : public IOperationProgress {
public:
    THeldLoop() : FOperation(this, QString()) {}
    void BeginOperation() override {}
    void Report(const QString &) override {}
    void EndOperation() override {}
    bool Cancelled() const override { return false; }

private:
    TMainThreadBusy::TOperation FOperation;
};

// A database file with t(id integer primary key, name text, grp integer) of
// 100,000 rows, opened on a connection; datasets made on it.
class TSQLDataSetTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FFileName = CreateFile(QStringLiteral("rows.db"));
        FDatabase = Open(FFileName);
    }
    void TearDown() override
    {
        FDataSets.clear();
        FDatabase.reset();
        BackgroundRecordCount::StopAll();
        ProcessEvents();
    }

    QString CreateFile(const QString &AName, const QByteArray &AKey = QByteArray())
    {
        TDLSQLiteDatabase database;
        database.SetFileName(FFolder.FilePath(AName));
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), AKey);
        database.Execute(QStringLiteral("create table t(id integer primary key, name text, grp integer);"
                                        "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                        "insert into t select i, printf('N%06d', i), i % 3 from n")
                             .arg(Rows));
        return database.FileName();
    }
    std::unique_ptr<TDLSQLiteDatabase> Open(const QString &AFileName, const QByteArray &AKey = QByteArray())
    {
        auto database = std::make_unique<TDLSQLiteDatabase>();
        database->SetFileName(AFileName);
        if (!AKey.isEmpty()) {
            database->SetEncryptionKeys(QStringLiteral("main"), AKey);
        }
        database->SetConnected(true);
        return database;
    }
    TDLSQLDataSet &DataSet(const QString &ASQL, bool AKeyset = true, TDLSQLiteDatabase *ADatabase = nullptr)
    {
        FDataSets.push_back(std::make_unique<TDLSQLDataSet>());
        TDLSQLDataSet &dataSet = *FDataSets.back();
        dataSet.SetDatabase(ADatabase ? ADatabase : FDatabase.get());
        dataSet.SetKeysetPaging(AKeyset);
        dataSet.SetSQLStr(ASQL);
        return dataSet;
    }
    // Runs the event loop until ACondition holds or the wait ends.
    static bool WaitUntil(const std::function<bool()> &ACondition)
    {
        QDeadlineTimer deadline(WaitMs);
        while (!ACondition() && !deadline.hasExpired()) {
            ProcessEvents();
        }
        return ACondition();
    }
    // Runs the event loop until the dataset knows its count or the wait ends.
    static void WaitForCount(TDLSQLDataSet &ADataSet)
    {
        QDeadlineTimer deadline(WaitMs);
        while (!ADataSet.ValidRecordCount() && !deadline.hasExpired()) {
            ProcessEvents();
            QThread::msleep(1);
        }
    }

    TempFolder FFolder;
    QString FFileName;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::vector<std::unique_ptr<TDLSQLDataSet>> FDataSets;
};

} // namespace

// ---------------------------------------------------------------------------
// Opening, fields and editability

TEST_P(TSQLDataSetTest, OpensWithoutCountingAndLearnsTheCountInTheBackground)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    int announced = 0;
    dataSet.OnRecordCountChanged = [&](TDataSet *) { ++announced; };
    const quint64 started = BackgroundRecordCount::StartedCount();
    {
        THeldLoop held;
        dataSet.Open();
        // The first window only: the scroll range is twice the rows seen.
        EXPECT_EQ(dataSet.LastRecNo(), 512);
        EXPECT_FALSE(dataSet.ValidRecordCount());
        EXPECT_EQ(dataSet.RecordCount(), 1024);
        EXPECT_EQ(dataSet.ScrollStrategy(), TDLScrollStrategy::ssKeyset);
        EXPECT_TRUE(dataSet.CanModify()) << dataSet.CannotModifyReason().toStdString();
        EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("N000001"));
        // The count starts once the event loop runs after the open, not inside it.
        EXPECT_EQ(BackgroundRecordCount::StartedCount(), started);
    }
    ProcessEvents();
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    WaitForCount(dataSet);
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.LastRecNo(), Rows);
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    EXPECT_EQ(announced, 1);
}

TEST_P(TSQLDataSetTest, ACountQueuedByAnOpenIsDroppedWhenTheDataSetClosesFirst)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    int announced = 0;
    dataSet.OnRecordCountChanged = [&](TDataSet *) { ++announced; };
    const quint64 started = BackgroundRecordCount::StartedCount();
    {
        THeldLoop held;
        dataSet.Open();
        dataSet.Close();
    }
    ProcessEvents();
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started);
    {
        // Opened twice before the loop runs: one count, of the open that stayed.
        THeldLoop held;
        dataSet.Open();
        dataSet.Close();
        dataSet.Open();
        // A window read before the loop runs does not start it early.
        dataSet.SetRecNo(300);
        EXPECT_FALSE(dataSet.ValidRecordCount());
        EXPECT_EQ(BackgroundRecordCount::StartedCount(), started);
    }
    WaitForCount(dataSet);
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    EXPECT_EQ(announced, 1);
    {
        // A dataset destroyed before the loop runs leaves nothing behind.
        THeldLoop held;
        DataSet(QStringLiteral("select * from t")).Open();
        FDataSets.pop_back();
    }
    ProcessEvents();
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
}

TEST_P(TSQLDataSetTest, AddsAHiddenRowIDColumnAsTheKey)
{
    FDatabase->Execute(QStringLiteral("create table orders(item text, qty integer); "
                                      "insert into orders values('a', 1), ('b', 2)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select item from orders"));
    dataSet.Open();
    TField *rowID = dataSet.FindField(QStringLiteral("tessaly.main_orders_rowid_0"));
    ASSERT_NE(rowID, nullptr);
    EXPECT_FALSE(rowID->Visible());
    EXPECT_EQ(UnquoteIdentifier(dataSet.KeyFieldNames()), QStringLiteral("tessaly.main_orders_rowid_0"));
    EXPECT_TRUE(dataSet.CanModify());
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), 2);
    dataSet.Last();
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("item"))->SetAsString(QStringLiteral("z"));
    dataSet.Post();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select group_concat(item) from orders")),
              QStringLiteral("a,z"));
}

TEST_P(TSQLDataSetTest, TellsWhyRowsCannotBeEdited)
{
    FDatabase->Execute(QStringLiteral("create table u(k integer primary key, v text); create view w as select k, v "
                                      "from u; create table ai(k integer primary key autoincrement); "
                                      "insert into ai default values; "
                                      "create table kv(k text primary key, v text) without rowid"));
    struct TCase {
        const char *SQL;
        bool Preprocess;
        const char *Reason;
    };
    const TCase cases[] = {
        {"select t.id, u.v from t, u where t.id = u.k", true,
         "The result draws on more than one table, so there is no single row to update."},
        {"select v from u", false, "The rows cannot be told apart, so there is no way to say which one to update."},
        {"select v from u", true, ""},
        {"select * from sqlite_sequence", true, "This is a table SQLite maintains itself."},
        {"select * from w", true, ""},
        // A key column renamed by an alias does not key the rows by the new name.
        {"select k as x, v from kv", true,
         "The rows cannot be told apart, so there is no way to say which one to update."},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.SQL);
        TDLSQLDataSet &dataSet = DataSet(QString::fromUtf8(test.SQL));
        dataSet.SetAllowPreprocess(test.Preprocess);
        dataSet.Open();
        EXPECT_EQ(dataSet.CannotModifyReason(), QString::fromUtf8(test.Reason));
        EXPECT_EQ(dataSet.CanModify(), !*test.Reason);
    }
}

// One edit of a view keyed by all its columns would reach every identical row.
TEST_P(TSQLDataSetTest, RefusesAnEditThatWouldHitSeveralIdenticalViewRows)
{
    FDatabase->Execute(QStringLiteral(
        "create table b(a text, n integer); insert into b values('x', 1), ('x', 1), ('y', 2);"
        "create view v as select a, n from b;"
        "create trigger v_upd instead of update on v begin update b set n = new.n where a = old.a and n = old.n; end"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select a, n from v"));
    dataSet.Open();
    ASSERT_TRUE(dataSet.CanModify());
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("n"))->SetAsInteger(5);
    try {
        dataSet.Post();
        ADD_FAILURE() << "the edit was not refused";
    } catch (const EDatabaseError &error) {
        EXPECT_EQ(QString(error.Message()),
                  QStringLiteral("The rows cannot be told apart, so there is no way to say which one to update."));
    }
    dataSet.Cancel();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select group_concat(n) from b")), QStringLiteral("1,1,2"));
    dataSet.Last();
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("n"))->SetAsInteger(7);
    dataSet.Post();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select group_concat(n) from b")), QStringLiteral("1,1,7"));
}

// ---------------------------------------------------------------------------
// Windows, record numbers and counts

TEST_P(TSQLDataSetTest, JumpsFarBeforeTheCountIsKnownWithoutSteppingThere)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.SetBackgroundRecordCounting(false);
    dataSet.Open();
    ASSERT_FALSE(dataSet.ValidRecordCount());
    dataSet.SetRecNo(90000);
    EXPECT_EQ(dataSet.RecNo(), 90000);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), 90000);
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    // Reached by keyed seeks: only the rows of a window or so were stepped.
    EXPECT_LT(dataSet.Pager()->Stats().EngineSteps, 10000);
    dataSet.Next();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), 90001);
    dataSet.Last();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), Rows);
}

TEST_P(TSQLDataSetTest, ScrollsEveryRowWithEitherPager)
{
    for (const bool keyset : {true, false}) {
        SCOPED_TRACE(keyset ? "keyset" : "stepping");
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select id from t where grp = 0"), keyset);
        dataSet.SetBackgroundRecordCounting(false);
        dataSet.Open();
        qint64 expected = 3;
        int seen = 0;
        while (!dataSet.Eof()) {
            if (dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt() != expected) {
                ADD_FAILURE() << "row " << seen << " is " << dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt();
                break;
            }
            expected += 3;
            ++seen;
            dataSet.Next();
        }
        EXPECT_EQ(seen, Rows / 3);
        EXPECT_TRUE(dataSet.ValidRecordCount());
        EXPECT_EQ(dataSet.RecordCount(), Rows / 3);
    }
}

// A window reached by opening or by a jump reads a screen of rows into the store;
// reading on reads whole windows, and a result that ends in the window is held whole.
TEST_P(TSQLDataSetTest, ReadsAScreenOfAWindowReachedByAJump)
{
    constexpr int Slice = TDLSQLDataSet::FirstSliceRows;
    for (const bool keyset : {true, false}) {
        SCOPED_TRACE(keyset ? "keyset" : "stepping");
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"), keyset);
        dataSet.SetBackgroundRecordCounting(false);
        dataSet.Open();
        auto *store = static_cast<TDLBufferedData *>(dataSet.RecordStore());
        auto id = [&] { return dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(); };
        EXPECT_EQ(store->WindowCount(), Slice);
        // The rows of the window beyond the slice were stepped: the estimate is as before.
        EXPECT_EQ(dataSet.LastRecNo(), TDLSQLDataSet::WindowRows);
        for (int row = 1; row <= 700; ++row) {
            if (id() != row) {
                ADD_FAILURE() << "row " << row << " is " << id();
                break;
            }
            if (row == Slice + 1) {
                EXPECT_EQ(store->WindowCount(), TDLSQLDataSet::WindowRows);
            }
            dataSet.Next();
        }
        dataSet.SetRecNo(50000);
        EXPECT_EQ(id(), 50000);
        EXPECT_LE(store->WindowCount(), Slice);
        // Back from a sliced window: the rows before it are read with the row asked for.
        dataSet.Prior();
        EXPECT_EQ(id(), 49999);
        dataSet.SetRecNo(50000 + Slice);
        EXPECT_EQ(id(), 50000 + Slice);
    }
    TDLSQLDataSet &small = DataSet(QStringLiteral("select * from t where id <= 300"));
    small.Open();
    EXPECT_TRUE(small.ValidRecordCount());
    EXPECT_EQ(small.RecordCount(), 300);
    EXPECT_EQ(static_cast<TDLBufferedData *>(small.RecordStore())->WindowCount(), 300);
}

// A consumer that shows a fixed number of rows, as a grid's screen.
class TShownRowsLink : public TDataLink {
public:
    explicit TShownRowsLink(int ARows) : FRows(ARows) {}
    int ShownRows() const override { return FRows; }

private:
    int FRows;
};

// Where a view says how many rows it shows, an open reads those and reads the rest of
// its slice by the same scan once the loop is free, or when a row of it is asked for:
// the window, the counts and the pager end as a slice read at once leaves them.
TEST_P(TSQLDataSetTest, ReadsTheRowsAViewShowsFirstAndTheRestOfTheSliceLater)
{
    constexpr int Slice = TDLSQLDataSet::FirstSliceRows;
    constexpr int Shown = 10;
    auto store = [](TDLSQLDataSet &ADataSet) { return static_cast<TDLBufferedData *>(ADataSet.RecordStore()); };
    auto id = [](TDLSQLDataSet &ADataSet) { return ADataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(); };
    TDLSQLDataSet &whole = DataSet(QStringLiteral("select * from t"));
    whole.SetBackgroundRecordCounting(false);
    whole.Open();
    TDataSource source;
    TShownRowsLink link(Shown);
    link.SetDataSource(&source);
    const auto shown = [&](bool AKeyset) -> TDLSQLDataSet & {
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"), AKeyset);
        dataSet.SetBackgroundRecordCounting(false);
        source.SetDataSet(&dataSet);
        dataSet.Open();
        return dataSet;
    };
    {
        SCOPED_TRACE("read on once the loop is free");
        TDLSQLDataSet &dataSet = shown(true);
        EXPECT_EQ(store(dataSet)->WindowCount(), Shown);
        EXPECT_EQ(store(dataSet)->PendingRows(), Slice - Shown);
        EXPECT_EQ(dataSet.LastRecNo(), whole.LastRecNo());
        EXPECT_EQ(dataSet.RecordCount(), whole.RecordCount());
        ASSERT_TRUE(WaitUntil([&] { return store(dataSet)->PendingRows() == 0; }));
        EXPECT_EQ(store(dataSet)->WindowCount(), Slice);
        const TPagerStats &stats = dataSet.Pager()->Stats();
        EXPECT_EQ(stats.EngineSteps, whole.Pager()->Stats().EngineSteps);
        EXPECT_EQ(dataSet.Pager()->Rows().Count(), whole.Pager()->Rows().Count());
        // Reading on continues the same scan: the next window follows without a rewind.
        for (int row = 1; row <= 700; ++row) {
            if (id(dataSet) != row) {
                ADD_FAILURE() << "row " << row << " is " << id(dataSet);
                break;
            }
            if (row == Slice + 1) {
                EXPECT_EQ(store(dataSet)->WindowCount(), TDLSQLDataSet::WindowRows);
            }
            dataSet.Next();
        }
        EXPECT_EQ(dataSet.Pager()->Stats().Rewinds, 1);
    }
    {
        SCOPED_TRACE("a row of the rest asked for first");
        TDLSQLDataSet &dataSet = shown(true);
        dataSet.MoveBy(40);
        EXPECT_EQ(id(dataSet), 41);
        EXPECT_EQ(store(dataSet)->Offset(), 0);
        EXPECT_EQ(store(dataSet)->WindowCount(), Slice);
        EXPECT_EQ(store(dataSet)->PendingRows(), 0);
    }
    {
        SCOPED_TRACE("the scan let go of first");
        TDLSQLDataSet &dataSet = shown(true);
        dataSet.ReleaseCursor();
        dataSet.MoveBy(40);
        EXPECT_EQ(id(dataSet), 41);
        dataSet.MoveBy(-40);
        EXPECT_EQ(id(dataSet), 1);
    }
    {
        SCOPED_TRACE("a jump away first");
        TDLSQLDataSet &dataSet = shown(true);
        dataSet.SetRecNo(50000);
        EXPECT_EQ(store(dataSet)->PendingRows(), 0);
        EXPECT_TRUE(WaitUntil([&] { return !dataSet.Reading(); }));
        ProcessEvents();
        EXPECT_EQ(id(dataSet), 50000);
        dataSet.Prior();
        EXPECT_EQ(id(dataSet), 49999);
    }
    {
        SCOPED_TRACE("closed first");
        TDLSQLDataSet &dataSet = shown(true);
        dataSet.Close();
        ProcessEvents();
        dataSet.Open();
        EXPECT_EQ(id(dataSet), 1);
    }
    {
        SCOPED_TRACE("a stepping scan reads its slice at once");
        TDLSQLDataSet &dataSet = shown(false);
        EXPECT_EQ(store(dataSet)->WindowCount(), Slice);
        EXPECT_EQ(store(dataSet)->PendingRows(), 0);
    }
    source.SetDataSet(nullptr);
}

TEST_P(TSQLDataSetTest, LastWithAnUnknownCountOnAStepper)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select id, name from t"), false);
    dataSet.SetBackgroundRecordCounting(false);
    dataSet.Open();
    dataSet.Last();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), Rows);
    EXPECT_EQ(dataSet.RecNo(), Rows);
    EXPECT_TRUE(dataSet.ValidRecordCount());
}

// Regression: Last with the count unknown set the position to INT_MAX; when the
// rows could not be read (a damaged page), the record number that followed
// added one to it (a negative number in a release build).
TEST_P(TSQLDataSetTest, LastThatCannotReadTheRowsKeepsTheRecordNumberInRange)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("damaged.db"));
    {
        TDLSQLiteDatabase maker;
        maker.SetFileName(fileName);
        maker.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        maker.Execute(QStringLiteral("create table d(id integer primary key, filler text);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                     "insert into d select i, printf('%.150c', 'f') from n"));
    }
    const std::vector<DamagedFiles::TPage> leaves = DamagedFiles::LeafPages(Driver(), fileName, QStringLiteral("d"));
    ASSERT_GT(leaves.size(), 10u);
    ASSERT_TRUE(DamagedFiles::OverwritePage(fileName, DamagedFiles::PageSize(Driver(), fileName),
                                            leaves[leaves.size() * 2 / 3].Number, 0, DamagedFiles::BrokenPageHeader()));
    const std::unique_ptr<TDLSQLiteDatabase> database = Open(fileName);
    for (const bool keyset : {true, false}) {
        SCOPED_TRACE(keyset);
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select id, filler from d"), keyset, database.get());
        dataSet.SetBackgroundRecordCounting(false);
        dataSet.Open();
        ASSERT_FALSE(dataSet.ValidRecordCount());
        EXPECT_ANY_THROW(dataSet.Last());
        EXPECT_GE(dataSet.RecNo(), 0);
        // The rows that can be read still are.
        dataSet.First();
        EXPECT_EQ(dataSet.RecNo(), 1);
        EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), 1);
        dataSet.Close();
    }
}

// Regression: a statement that writes and returns rows ran again at every rewind,
// backward jump, idle release and refresh, and Last then counted no rows.
TEST_P(TSQLDataSetTest, RunsAWritingStatementOnceAndKeepsItsRows)
{
    struct TCase {
        const char *Seed;
        const char *SQL;
        qint64 FirstValue;
        const char *After;
    };
    const TCase cases[] = {
        {"", "insert into log(v) select id from t where id <= 1000 returning v", 1, "1000|500500"},
        {"insert into log(v) select id from t where id <= 1000", "update log set v = v + 1 returning v", 2,
         "1000|501500"},
        {"insert into log(v) select id from t where id <= 2000", "delete from log where v <= 1000 returning v", 1,
         "1000|1500500"},
    };
    FDatabase->Execute(QStringLiteral("create table log(v integer)"));
    for (const bool keyset : {true, false}) {
        for (const TCase &test : cases) {
            SCOPED_TRACE(std::string(test.SQL) + (keyset ? " (keyset)" : " (stepping)"));
            FDatabase->Execute(QStringLiteral("delete from log"));
            if (*test.Seed) {
                FDatabase->Execute(QString::fromUtf8(test.Seed));
            }
            TDLSQLDataSet &dataSet = DataSet(QString::fromUtf8(test.SQL), keyset);
            dataSet.Open();
            auto v = [&] { return dataSet.FieldByName(QStringLiteral("v"))->AsLargeInt(); };
            dataSet.Last();
            EXPECT_EQ(dataSet.RecordCount(), 1000);
            EXPECT_EQ(dataSet.RecNo(), 1000);
            dataSet.SetRecNo(700);
            dataSet.First();
            EXPECT_EQ(v(), test.FirstValue);
            FDatabase->ReleaseCursors();
            dataSet.SetRecNo(900);
            dataSet.SetRecNo(10);
            dataSet.Refresh();
            EXPECT_EQ(dataSet.RecordCount(), 1000);
            dataSet.First();
            EXPECT_EQ(v(), test.FirstValue);
            EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select count(*) || '|' || sum(v) from log")),
                      QString::fromUtf8(test.After));
            dataSet.Close();
        }
    }
}

// Regression: a refresh ran the whole text again, so each one repeated the
// statements before the last (another row in log each time).
TEST_P(TSQLDataSetTest, RunsTheStatementsBeforeTheLastOnlyAtTheOpen)
{
    FDatabase->Execute(QStringLiteral("create table log(v integer)"));
    auto logged = [&] { return FDatabase->QuerySingleValue(QStringLiteral("select count(*) from log")).toInt(); };
    for (const bool keyset : {true, false}) {
        SCOPED_TRACE(keyset ? "keyset" : "stepping");
        FDatabase->Execute(QStringLiteral("delete from log"));
        TDLSQLDataSet &dataSet =
            DataSet(QStringLiteral("insert into log values(1); select * from t where id > 10"), keyset);
        dataSet.Open();
        ASSERT_EQ(logged(), 1);
        auto id = [&] { return dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(); };

        dataSet.Refresh();
        dataSet.Refresh();
        EXPECT_EQ(id(), 11);
        dataSet.SetRecNo(5000);
        dataSet.SetRecNo(3);
        EXPECT_EQ(id(), 13);
        FDatabase->ReleaseCursors();
        dataSet.Last();
        EXPECT_EQ(dataSet.RecordCount(), Rows - 10);
        dataSet.First();
        EXPECT_EQ(id(), 11);
        dataSet.SetOrderClause(QStringLiteral("order by id desc"));
        EXPECT_EQ(id(), Rows);
        dataSet.SetFilterText(QStringLiteral("grp = 1"));
        dataSet.SetFiltered(true);
        dataSet.Refresh();
        EXPECT_EQ(id() % 3, 1);
        EXPECT_EQ(logged(), 1);

        // A new text is a new open: its statements run again.
        dataSet.SetSQLStr(QStringLiteral("insert into log values(2); select * from t"));
        dataSet.Open();
        dataSet.Refresh();
        EXPECT_EQ(logged(), 2);
        dataSet.Close();
        dataSet.Open();
        EXPECT_EQ(logged(), 3);
    }
}

namespace {

// The user's Stop, pressed while a statement runs: the press comes through the
// event loop that the running statement keeps going, and stops one load. A press
// that never arrives is forced after 10 s, so that a window kept frozen fails the
// test rather than hanging it.
class TStopButton {
public:
    explicit TStopButton(TDLSQLDataSet &ADataSet)
    {
        FPress.setSingleShot(true);
        QObject::connect(&FPress, &QTimer::timeout, [this] { FPressed = true; });
        FWaited.start();
        ADataSet.OnLoadProgress = [this](TDataSet *, qint64 ARowsRead, bool &ACancel) {
            if (OnProgress) {
                OnProgress(ARowsRead);
            }
            ACancel = std::exchange(FPressed, false) || FWaited.elapsed() > 10000;
            Stops += ACancel ? 1 : 0;
        };
    }
    void PressIn(int AMs) { FPress.start(AMs); }

    std::function<void(qint64 ARowsRead)> OnProgress;
    int Stops = 0;

private:
    QTimer FPress;
    QElapsedTimer FWaited;
    bool FPressed = false;
};

} // namespace

// Regression: a stop during the count Last makes was taken for a count that
// failed, and the rows were then counted by stepping them, which let no event
// through: an endless view never returned.
TEST_P(TSQLDataSetTest, LastStopsWhenTheUserStopsTheCount)
{
    FDatabase->Execute(QStringLiteral("create view endless as with recursive c(x) as (select 1 union all "
                                      "select x + 1 from c) select x from c"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from endless"), false);
    dataSet.SetBackgroundRecordCounting(false);
    dataSet.Open();
    ASSERT_EQ(dataSet.LastRecNo(), 512);
    TStopButton stop(dataSet);
    stop.PressIn(100);
    dataSet.Last();
    EXPECT_EQ(stop.Stops, 1);
    EXPECT_FALSE(dataSet.ValidRecordCount());
    // On the last row known.
    EXPECT_EQ(dataSet.RecNo(), 512);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("x"))->AsString(), QStringLiteral("512"));
}

// Regression: the walk to the last window stepped row after row without letting
// an event through, so a Stop pressed meanwhile arrived only at its end.
TEST_P(TSQLDataSetTest, LastStopsWhenTheUserStopsTheWalkToTheEnd)
{
    constexpr int Rows = 1000000;
    FDatabase->Execute(QStringLiteral("create view many as with recursive c(x) as (select 1 union all "
                                      "select x + 1 from c where x < %1) select x from c")
                           .arg(Rows));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from many"), false);
    dataSet.SetBackgroundRecordCounting(false);
    auto clock = std::make_shared<TManualClock>();
    dataSet.SetClock(clock);
    dataSet.Open();
    TStopButton stop(dataSet);
    // Pressed once the rows are being walked (the count reports no rows).
    bool pressing = false;
    stop.OnProgress = [&](qint64 ARowsRead) {
        if (ARowsRead > 0 && stop.Stops == 0 && !std::exchange(pressing, true)) {
            stop.PressIn(20);
        }
    };
    dataSet.Last();
    EXPECT_EQ(stop.Stops, 1);
    EXPECT_TRUE(dataSet.LoadCancelled());
    EXPECT_LT(dataSet.Pager()->Stats().EngineSteps, Rows / 2);
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    // Past the pause after a stop, the rows are there again.
    clock->Advance(TDLSQLDataSet::CancelPauseMs + 1);
    dataSet.First();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("x"))->AsString(), QStringLiteral("1"));
}

TEST_P(TSQLDataSetTest, WritesThroughTheDataSet)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.Open();
    WaitForCount(dataSet);
    ASSERT_TRUE(dataSet.ValidRecordCount());
    dataSet.SetRecNo(50000);
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("edited"));
    dataSet.Post();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select name from t where id = 50000")),
              QStringLiteral("edited"));
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("edited"));

    dataSet.Append();
    dataSet.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("appended"));
    dataSet.Post();
    EXPECT_EQ(dataSet.RecordCount(), Rows + 1);
    // Found again through the keyset: the cursor is on the new row.
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("appended"));
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), Rows + 1);
    EXPECT_EQ(dataSet.RecNo(), Rows + 1);

    dataSet.SetRecNo(2);
    dataSet.Delete();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select count(*) from t where id = 2")), QStringLiteral("0"));
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), 3);
}

// Regression: the rows after a deleted one kept their old record numbers in their
// bookmarks, so SetRecNo(n) landed on the row after the n-th (and Edit/Post wrote
// it), and the last number raised "Bookmark not found".
TEST_P(TSQLDataSetTest, RecordNumbersAfterADeleteNameTheRowsThatFollow)
{
    struct TCase {
        int Rows;
        int Deleted;
        int Target;
    };
    const TCase cases[] = {
        {10, 5, 6}, {10, 5, 9}, {10, 5, 4}, {10, 1, 1}, {10, 10, 9}, {300, 5, 6}, {300, 150, 299}, {300, 290, 200},
    };
    for (const bool keyset : {false, true}) {
        for (const bool append : {false, true}) {
            for (const TCase &c : cases) {
                SCOPED_TRACE(testing::Message()
                             << (keyset ? "keyset" : "stepping") << (append ? ", appended" : "") << ": " << c.Rows
                             << " rows, delete " << c.Deleted << ", go to " << c.Target);
                FDatabase->Execute(
                    QStringLiteral("drop table if exists d; create table d(id integer primary key, v text);"
                                   "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                   "insert into d select i, 'row' from n")
                        .arg(c.Rows));
                TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from d"), keyset);
                dataSet.Open();
                QList<qint64> ids;
                for (int i = 1; i <= c.Rows; ++i) {
                    ids << i;
                }
                if (append) {
                    dataSet.Append();
                    dataSet.FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("row"));
                    dataSet.Post();
                    ids << c.Rows + 1;
                }
                dataSet.SetRecNo(c.Deleted);
                ASSERT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), ids[c.Deleted - 1]);
                dataSet.Delete();
                ids.removeAt(c.Deleted - 1);
                const qint64 expected = ids[c.Target - 1];
                dataSet.SetRecNo(c.Target);
                EXPECT_EQ(dataSet.RecNo(), c.Target);
                ASSERT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), expected);
                dataSet.Edit();
                dataSet.FieldByName(QStringLiteral("v"))->SetAsString(QStringLiteral("edited"));
                dataSet.Post();
                EXPECT_EQ(
                    FDatabase->QuerySingleValue(QStringLiteral("select group_concat(id) from d where v = 'edited'")),
                    QString::number(expected));
                // The last number names the last row.
                dataSet.SetRecNo(int(ids.size()));
                EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), ids.last());
                dataSet.Close();
            }
        }
    }
}

TEST_P(TSQLDataSetTest, ATableNamedLikeAQuotedNameIsTheOneWritten)
{
    FDatabase->Execute(QStringLiteral("create table \"[t]\"(id integer primary key, name text);"
                                      "insert into \"[t]\" values (1, 'inner')"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from \"[t]\""));
    dataSet.Open();
    ASSERT_TRUE(dataSet.CanModify());
    dataSet.Edit();
    dataSet.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("edited"));
    dataSet.Post();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select name from \"[t]\" where id = 1")),
              QStringLiteral("edited"));
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select name from t where id = 1")),
              QStringLiteral("N000001"));
    dataSet.Delete();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select count(*) from \"[t]\"")), QStringLiteral("0"));
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select count(*) from t where id = 1")), QStringLiteral("1"));
}

TEST_P(TSQLDataSetTest, AppendsWithoutCountingFirst)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"), false);
    dataSet.SetBackgroundRecordCounting(false);
    dataSet.Open();
    dataSet.Append();
    dataSet.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("late"));
    dataSet.Post();
    EXPECT_FALSE(dataSet.ValidRecordCount());
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select id from t where name = 'late'")),
              QString::number(Rows + 1));
}

TEST_P(TSQLDataSetTest, ARefreshSeesWritesOfThisAndOfAnotherConnection)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.Open();
    WaitForCount(dataSet);
    ASSERT_EQ(dataSet.RecordCount(), Rows);
    // No change: the count stays.
    dataSet.Refresh();
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), Rows);

    FDatabase->Execute(QStringLiteral("insert into t(name) values('tool')"));
    dataSet.Refresh();
    WaitForCount(dataSet);
    EXPECT_EQ(dataSet.RecordCount(), Rows + 1);

    // The idle release lets go of the open statements, so another connection can write.
    FDatabase->ReleaseCursors();
    {
        TTestDatabase other(Driver(), FFileName);
        ASSERT_EQ(other.Exec(QStringLiteral("insert into t(name) values('other'), ('other')")), QString());
    }
    dataSet.Refresh();
    WaitForCount(dataSet);
    EXPECT_EQ(dataSet.RecordCount(), Rows + 3);
    dataSet.Last();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("other"));
}

TEST_P(TSQLDataSetTest, CountsAnEncryptedDatabaseInTheBackground)
{
    if (!Library().Codec) {
        GTEST_SKIP() << "no codec in " << Library().Name;
    }
    const QByteArray key("dataset key");
    auto database = Open(CreateFile(QStringLiteral("secret.db"), key), key);
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"), true, database.get());
    const quint64 started = BackgroundRecordCount::StartedCount();
    dataSet.Open();
    EXPECT_FALSE(dataSet.ValidRecordCount());
    WaitForCount(dataSet);
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    EXPECT_EQ(dataSet.RecordCount(), Rows);
    FDataSets.clear();
}

TEST_P(TSQLDataSetTest, AFailedCountLeavesTheEstimate)
{
    // The worker counts on a connection of its own, which has no temporary tables.
    FDatabase->Execute(QStringLiteral("create temp table tt as select * from t"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from tt"));
    int announced = 0;
    dataSet.OnRecordCountChanged = [&](TDataSet *) { ++announced; };
    const quint64 started = BackgroundRecordCount::StartedCount();
    dataSet.Open();
    ProcessEvents();
    ASSERT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    ASSERT_TRUE(BackgroundRecordCount::WaitIdle(WaitMs));
    ProcessEvents();
    EXPECT_FALSE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), 1024);
    EXPECT_EQ(announced, 0);
}

// Regression: a count that arrived for a keyset over a view of a damaged table had
// the pager read the damaged page inside the queued call that delivered it; the
// error left the call and ended the process in the event loop.
TEST_P(TSQLDataSetTest, ACountThatCannotBeTakenInReachesTheHandlerAndLeavesTheCountUnknown)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("damaged.db"));
    qint64 leaf = 0;
    {
        TDLSQLiteDatabase maker;
        maker.SetFileName(fileName);
        maker.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // Rows wider than the index on name, so that the count reads the index and
        // succeeds; the key reads go to the table's pages.
        maker.Execute(QStringLiteral("create table d(id integer primary key, name text, note text);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                     "insert into d select i, printf('N%06d', i), printf('%.200c', 'x') from n;"
                                     "create index d_name on d(name); create view dv as select * from d"));
        leaf = maker
                   .QuerySingleValue(QStringLiteral("select max(pageno) from dbstat where name = 'd' and "
                                                    "pagetype = 'leaf'"))
                   .toLongLong();
    }
    ASSERT_GT(leaf, 2);
    {
        // The table's last leaf gets a page type that is none.
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek((leaf - 1) * 4096));
        ASSERT_EQ(file.write(QByteArray(1, '\0')), 1);
    }
    auto database = Open(fileName);
    TCaughtErrors errors;
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from dv"), true, database.get());
    dataSet.Open();
    ASSERT_EQ(dataSet.ScrollStrategy(), TDLScrollStrategy::ssKeyset)
        << dataSet.ScrollStrategyDescription().toStdString();
    QDeadlineTimer deadline(WaitMs);
    while (errors.Messages.isEmpty() && !dataSet.ValidRecordCount() && !deadline.hasExpired()) {
        ProcessEvents();
        QThread::msleep(1);
    }
    EXPECT_FALSE(dataSet.ValidRecordCount());
    ASSERT_EQ(errors.Messages.size(), 1) << errors.Messages.join(u'\n').toStdString();
    EXPECT_TRUE(errors.Messages[0].contains(QStringLiteral("malformed"))) << errors.Messages[0].toStdString();
    // The rows read stay, and the estimate with them.
    EXPECT_EQ(dataSet.RecordCount(), 1024);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("N000001"));
    FDataSets.clear();
}

TEST_P(TSQLDataSetTest, InMemoryDatabasesCountAtOnce)
{
    auto memory = std::make_unique<TDLSQLiteDatabase>();
    memory->SetFileName(QStringLiteral(":memory:"));
    memory->SetConnected(true);
    memory->Execute(QStringLiteral("create table m(x); with recursive n(i) as (select 1 union all select i + 1 from n "
                                   "where i < 2000) insert into m select i from n"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select x from m"), false, memory.get());
    const quint64 started = BackgroundRecordCount::StartedCount();
    dataSet.Open();
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started);
    EXPECT_TRUE(dataSet.ValidRecordCount());
    EXPECT_EQ(dataSet.RecordCount(), 2000);
    FDataSets.clear();
}

TEST_P(TSQLDataSetTest, EstimatesPastTwoToThe30Saturate)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.SetBackgroundRecordCounting(false);
    dataSet.Open();
    dataSet.SetLastRecNo(qint64(1) << 30);
    EXPECT_EQ(dataSet.RecordCount(), INT_MAX);
}

TEST_P(TSQLDataSetTest, OrdersByTheKeyThroughTheKeyset)
{
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.Open();
    dataSet.SetOrderClause(QStringLiteral("order by id desc"));
    ASSERT_NE(dynamic_cast<TKeysetCursorPager *>(dataSet.Pager()), nullptr);
    EXPECT_EQ(dataSet.Pager()->Statement(), QStringLiteral("select * from t"));
    EXPECT_EQ(dataSet.ScrollStrategy(), TDLScrollStrategy::ssKeyset);
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(), Rows);
    dataSet.SetOrderClause(QStringLiteral("order by name desc"));
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("N100000"));
}

// ---------------------------------------------------------------------------
// Stored and suspicious values

TEST_P(TSQLDataSetTest, ShowsSuspiciousValuesAsStored)
{
    FDatabase->Execute(QStringLiteral("create table s(k integer primary key, i integer, t text, d);"
                                      "insert into s values(1, 'abc', x'0102', 3.5)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from s"));
    dataSet.Open();
    TField *integer = dataSet.FieldByName(QStringLiteral("i"));
    TField *text = dataSet.FieldByName(QStringLiteral("t"));
    TField *untyped = dataSet.FieldByName(QStringLiteral("d"));
    QString shown;
    QString literal;
    QByteArray bytes;
    Variant value;

    EXPECT_TRUE(dataSet.IsSuspiciousValue(integer));
    EXPECT_TRUE(dataSet.SuspiciousValueAsText(integer, shown));
    EXPECT_EQ(shown, QStringLiteral("abc"));
    EXPECT_TRUE(dataSet.SuspiciousValueAsSQL(integer, literal));
    EXPECT_EQ(literal, QStringLiteral("'abc'"));
    EXPECT_FALSE(dataSet.SuspiciousValueAsBytes(integer, bytes));
    EXPECT_TRUE(dataSet.SuspiciousValueAsVariant(integer, value));
    EXPECT_EQ(value.AsString(), QStringLiteral("abc"));

    EXPECT_TRUE(dataSet.IsSuspiciousValue(text));
    EXPECT_TRUE(dataSet.SuspiciousValueAsBytes(text, bytes));
    EXPECT_EQ(bytes, QByteArray("\x01\x02", 2));
    EXPECT_TRUE(dataSet.SuspiciousValueAsSQL(text, literal));
    EXPECT_EQ(literal.toLower(), QStringLiteral("x'0102'"));

    EXPECT_FALSE(dataSet.IsSuspiciousValue(untyped));
    EXPECT_TRUE(dataSet.SuspiciousValueAsSQL(untyped, literal));
    EXPECT_EQ(literal, QStringLiteral("3.5"));
    EXPECT_EQ(dataSet.GetActualDisplayValue(untyped), QStringLiteral("3.5"));

    // Literals of the framework keep the stored form.
    Variant stored;
    EXPECT_TRUE(dataSet.StoredValue(integer, stored));
    EXPECT_EQ(stored.AsString(), QStringLiteral("abc"));
}

// Each number shows in its column's own form, formatted once; a value that form
// does not take shows as it is stored.
TEST_P(TSQLDataSetTest, NumbersShowInTheFormOfTheirColumn)
{
    FDatabase->Execute(QStringLiteral(
        "create table n(k integer primary key, f real, s numeric(10,2), c money, d date, dt datetime, tm time);"
        "insert into n values (1, 1.25, 3.5, 12.5, 2460000.5, 2460000.75, 0.5),"
        " (2, 7, 7, 9007199254740993, 'soon', 'later', 'noon'),"
        " (3, 0.1, 2.345, 3, 45000, 45000, 2)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from n"));
    dataSet.Open();
    const QStringList columns = {QStringLiteral("f"), QStringLiteral("s"),  QStringLiteral("c"),
                                 QStringLiteral("d"), QStringLiteral("dt"), QStringLiteral("tm")};
    QStringList shown;
    for (; !dataSet.Eof(); dataSet.Next()) {
        QStringList row;
        for (const QString &column : columns) {
            row << dataSet.GetActualDisplayValue(dataSet.FieldByName(column));
        }
        shown << row.join(u'|');
    }
    EXPECT_EQ(shown, QStringList({QStringLiteral("1.25|3.5|12.50|2023-02-25|2023-02-25 06:00:00.000|-2415018"),
                                  QStringLiteral("7|7|9007199254740993|soon|later|noon"),
                                  QStringLiteral("0.1|2.345|3.00|-2370019.5|-2370019.5|-2415017.5")}));
}

TEST_P(TSQLDataSetTest, StoresTextAsText)
{
    FDatabase->Execute(QStringLiteral("create table s(k integer primary key, i integer); insert into s values(1, 5)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from s"));
    dataSet.Open();
    TField *integer = dataSet.FieldByName(QStringLiteral("i"));
    dataSet.Edit();
    dataSet.SetFieldAsStoredText(integer, QStringLiteral("five"));
    EXPECT_EQ(integer->AsLargeInt(), 0);
    EXPECT_TRUE(dataSet.IsSuspiciousValue(integer));
    dataSet.Post();
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select typeof(i) || ':' || i from s")),
              QStringLiteral("text:five"));
}

// Regression: text was read through the library's UTF-16 conversion, which
// replaced bytes that are no valid UTF-8 (and a leading U+FFFE) by U+FFFD, so an
// edit, a copy or an export changed bytes the user never touched.
TEST_P(TSQLDataSetTest, TextThatIsNoValidUtf8KeepsItsBytes)
{
    const struct {
        const char *Hex;
        bool Valid;
    } cases[] = {
        {"41FF42", false},              // a byte that starts nothing
        {"41C3", false},                // a sequence cut at the end
        {"C0AF", false},                // an overlong form
        {"EDA080", false},              // an encoded surrogate
        {"EFBFBE42", true},             // U+FFFE first
        {"EFBBBF43", true},             // U+FEFF first
        {"C3A9E282ACF09F988044", true}, // e acute, euro sign, an emoji
    };
    FDatabase->Execute(
        QStringLiteral("create table u(k text primary key, v text, n integer, e integer) without rowid"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        FDatabase->Execute(
            QStringLiteral("insert into u values (cast(x'%1' || '%2' as text), cast(x'%1' as text), %2, 0)")
                .arg(QLatin1String(cases[i].Hex))
                .arg(i));
    }
    const auto hex = [&](const char *AColumn, int ARow) {
        return FDatabase->QuerySingleValue(
            QStringLiteral("select hex(%1) from u where n = %2").arg(QLatin1String(AColumn)).arg(ARow));
    };
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from u order by n"));
    dataSet.Open();
    TField *key = dataSet.FieldByName(QStringLiteral("k"));
    TField *value = dataSet.FieldByName(QStringLiteral("v"));
    TField *other = dataSet.FieldByName(QStringLiteral("e"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].Hex);
        dataSet.SetRecNo(i + 1);
        const QByteArray stored = QByteArray::fromHex(cases[i].Hex);
        EXPECT_EQ(Utf8Bytes::Encode(value->AsString()), stored);
        EXPECT_EQ(Utf8Bytes::HasKeptBytes(value->AsString()), !cases[i].Valid) << "what the grid marks";
        EXPECT_FALSE(value->AsString().contains(QChar::ReplacementCharacter));

        // Another column's edit finds the row by its key's bytes.
        dataSet.Edit();
        other->SetAsLargeInt(1);
        dataSet.Post();
        EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select e from u where n = %1").arg(i)),
                  QStringLiteral("1"));
        // A value set to what it was is written back unchanged.
        dataSet.Edit();
        value->SetAsString(value->AsString());
        key->SetAsString(key->AsString());
        dataSet.Post();
        EXPECT_EQ(hex("v", i), QLatin1String(cases[i].Hex));
        EXPECT_EQ(hex("k", i),
                  QLatin1String(cases[i].Hex) + QString::fromLatin1(QByteArray::number(i).toHex().toUpper()));
    }

    // The copy's text and a UTF-8 export write the stored bytes.
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TTSVExporter exporter;
    exporter.SetDelimiter(QLatin1Char('\t'));
    exporter.SetEncoding(utf8.get());
    exporter.SetDataSet(&dataSet);
    exporter.SetFieldNames({QStringLiteral("v")});
    QByteArray exported;
    exporter.Export(exported);
    for (const auto &c : cases) {
        EXPECT_TRUE(exported.contains(QByteArray::fromHex(c.Hex))) << c.Hex;
    }
}

TEST_P(TSQLDataSetTest, FiltersWithSQLitesLike)
{
    FDatabase->Execute(QStringLiteral("create table f(k integer primary key, v text); "
                                      "insert into f(v) values('ABC'), ('abd'), ('xyz')"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from f"));
    dataSet.Open();
    // Regression: each LIKE prepared a statement of its own and left it open.
    auto likeStatements = [&] {
        int count = 0;
        for (const auto &statement : FDatabase->GetOpenStatements()) {
            count += statement.first.contains(QLatin1String(" like "), Qt::CaseInsensitive) ? 1 : 0;
        }
        return count;
    };
    dataSet.SetFilterText(QStringLiteral("v like 'a%'"));
    dataSet.SetFiltered(true);
    EXPECT_EQ(dataSet.RecordCount(), 2);
    dataSet.SetFilterText(QStringLiteral("v like '%z'"));
    EXPECT_EQ(dataSet.RecordCount(), 1);
    EXPECT_EQ(likeStatements(), 1);
    // The prepared statement belongs to the handle: a reconnect makes a new one.
    dataSet.Close();
    EXPECT_EQ(likeStatements(), 0);
    FDatabase->SetConnected(false);
    FDatabase->SetConnected(true);
    dataSet.Open();
    dataSet.SetFilterText(QStringLiteral("v like 'a%'"));
    EXPECT_EQ(dataSet.RecordCount(), 2);
    EXPECT_EQ(likeStatements(), 1);
    dataSet.Close();
    EXPECT_EQ(likeStatements(), 0);
}

TEST_P(TSQLDataSetTest, ClosingStopsARunningCountAtOnce)
{
    TDLSQLDataSet &dataSet =
        DataSet(QStringLiteral("select a.id from t a, t b where a.id % 1000 = 0 and b.id % 100 = 0"), false);
    int announced = 0;
    dataSet.OnRecordCountChanged = [&](TDataSet *) { ++announced; };
    const quint64 started = BackgroundRecordCount::StartedCount();
    dataSet.Open();
    // The count starts once the event loop runs after the open.
    ProcessEvents();
    ASSERT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    ASSERT_FALSE(dataSet.ValidRecordCount());
    QDeadlineTimer deadline(5000);
    dataSet.Close();
    EXPECT_GT(deadline.remainingTime(), 4000);
    EXPECT_TRUE(BackgroundRecordCount::WaitIdle(WaitMs));
    ProcessEvents();
    EXPECT_EQ(announced, 0);
}

// Regression: the dataset's count on a worker kept its read lock while the
// user's transaction on the same connection committed ("database is locked").
TEST_P(TSQLDataSetTest, TheUsersCommitSucceedsWhileTheRowsAreCounted)
{
    // Ten billion rows: counted for longer than any test runs.
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select a.id from t a, t b"), false);
    const quint64 started = BackgroundRecordCount::StartedCount();
    dataSet.Open();
    // Another connection that may not wait tells when the worker reads.
    auto probe = Open(FFileName);
    probe->Execute(QStringLiteral("pragma busy_timeout = 0"));
    auto workerReads = [&] {
        try {
            probe->Execute(QStringLiteral("begin exclusive"));
        } catch (const ESQLiteException &) {
            return true;
        }
        probe->Execute(QStringLiteral("rollback"));
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return BackgroundRecordCount::StartedCount() == started + 1 && workerReads(); }));

    FDatabase->Execute(QStringLiteral("begin"));
    FDatabase->Execute(QStringLiteral("insert into t(name, grp) values ('new', 0)"));
    // The count's retries come due before this call: none starts inside the transaction.
    bool retried = false;
    std::shared_ptr<IAsync> async = CreateAsync();
    async->DoAfter([&retried] { retried = true; }, 2 * TBackgroundRecordCount::RetryMs + 1);
    ASSERT_TRUE(WaitUntil([&] { return retried; }));
    EXPECT_EQ(BackgroundRecordCount::StartedCount(), started + 1);
    EXPECT_NO_THROW(FDatabase->Execute(QStringLiteral("commit")));
    EXPECT_FALSE(FDatabase->InTransaction());
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select count(*) from t")), QString::number(Rows + 1));

    // Counted again once the connection holds nothing.
    EXPECT_TRUE(WaitUntil([&] { return BackgroundRecordCount::StartedCount() == started + 2; }));
    EXPECT_FALSE(dataSet.ValidRecordCount());
    dataSet.Close();
    EXPECT_TRUE(BackgroundRecordCount::WaitIdle(WaitMs));
}

TEST_P(TSQLDataSetTest, LetsGoOfADestroyedConnection)
{
    auto database = Open(FFileName);
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"), true, database.get());
    dataSet.Open();
    database.reset();
    EXPECT_FALSE(dataSet.Active());
    EXPECT_EQ(dataSet.Database(), nullptr);
    EXPECT_THROW(dataSet.Open(), ECustomException);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLDataSetTest);
