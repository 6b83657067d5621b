// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "system/KnownSecrets.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <limits>
#include <memory>

// The signature is the count, the first row's cells and the last row's cells, so two windows that
// differ only in a middle row have the same one. An empty window gives just "0".
TEST(TCursorWindow, SignatureNamesCountFirstAndLastRow)
{
    TCursorWindow window;
    EXPECT_EQ(window.Offset(), -1);
    EXPECT_EQ(window.Signature(), QStringLiteral("0"));
    window.Add({"1", "a"});
    window.Add({"2", "b"});
    window.Add({"3", "c"});
    EXPECT_EQ(window.Signature(), QStringLiteral("3|1|a .. |3|c"));
    window.Reverse();
    EXPECT_EQ(window.GetRow(0), (QStringList{"3", "c"}));
    // Valid indexes are 0 to 2 here; the row count itself is already out of range.
    EXPECT_THROW(window.GetRow(3), ERangeError);
    // Raises the count from 3 to 4 without any row values, so Count can exceed the rows that were
    // added.
    window.Bump();
    EXPECT_EQ(window.Count(), 4);
    window.SetOffset(7);
    // Clear drops the rows but leaves the offset, so -1 tells a window that has had no offset set,
    // not an empty one.
    window.Clear();
    EXPECT_EQ(window.Count(), 0);
    EXPECT_EQ(window.Offset(), 7);
    EXPECT_EQ(TCursorPager::RouteText(TPagerRoute::prKeysetRowNear), QStringLiteral("keyset-row (approx)"));
}

namespace {

// A connection to an in-memory database with fixtures made by recursive CTEs.
class TPagerTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        // An in-memory database lives only as long as its connection. Tests that disconnect and
        // connect again therefore replace it with one in a file.
        FDatabase->SetFileName(QStringLiteral(":memory:"));
        FDatabase->SetConnected(true);
    }

    // Table t(id, name, grp) with ACount rows; ids 1..ACount times AStride.
    void MakeTable(int ACount, int AStride = 1, const QString &ATable = QStringLiteral("t"))
    {
        FDatabase->Execute(
            QStringLiteral("create table %1(id integer primary key, name text, grp integer)").arg(ATable));
        // Names are scattered against the ids: with 1000 rows, id 1 gets 7919 % 1000, so
        // 'n000919'. 7919 is prime, so names are distinct unless ACount is a multiple of it. arg()
        // would also read %06 as a place marker, but it fills the lowest number first, and the
        // three calls use up %1, %2 and %3; a fourth would break the printf format.
        FDatabase->Execute(
            QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                           "insert into %2 select i * %3, printf('n%06d', (i * 7919) % %1), i % 3 "
                           "from n")
                .arg(ACount)
                .arg(ATable)
                .arg(AStride));
    }

    QString Value(const QString &ASQL) { return FDatabase->QuerySingleValue(ASQL); }

    // Pagers are given the bare pointer. As locals of a test they go before this member does,
    // except where a test resets it on purpose.
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
};

// Counts delivered rows without reading them. The sink keeps this object's address, so the counter
// must outlive the pager that holds the sink.
struct TRowCounter {
    int Rows = 0;
    TCursorRowSink Sink()
    {
        return [this](TCursorPager *, sqlite3_stmt *) { ++Rows; };
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Base and stepping pager

class TSteppingCursorPagerTest : public TPagerTest {};

// One statement serves 0, 512 and 1024 because each request starts where the last window ended.
// Going back to 0 cannot be stepped, so it costs a second statement and a second rewind.
TEST_P(TSteppingCursorPagerTest, ContinuesOnlyWhereTheLastWindowEnded)
{
    MakeTable(2000);
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select id, name from t"), 512);
    EXPECT_EQ(pager.LoadWindow(0), 512);
    EXPECT_EQ(pager.LoadWindow(512), 512);
    EXPECT_EQ(pager.LoadWindow(1024), 512);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("1025"));
    EXPECT_EQ(pager.Stats().StatementsPrepared, 1);
    EXPECT_EQ(pager.Stats().Rewinds, 1);
    EXPECT_EQ(pager.Stats().RowsDiscarded, 0);
    EXPECT_EQ(pager.RouteDescription(), QStringLiteral("REWIND+SCAN"));
    EXPECT_EQ(pager.LoadWindow(0), 512);
    EXPECT_EQ(pager.Stats().Rewinds, 2);
    EXPECT_EQ(pager.Stats().StatementsPrepared, 2);
    EXPECT_EQ(pager.Stats().Windows, 4);
    // Row 1535 was the furthest read of 2000, so the end is still unknown, which -1 stands for.
    EXPECT_EQ(pager.EofRow(), -1);
    EXPECT_NE(pager.StatementHandle(), nullptr);
    // Invalidate(true) gives up the open statement and sets the window's offset back to -1, so
    // nothing is left to continue from.
    pager.Invalidate(true);
    EXPECT_EQ(pager.StatementHandle(), nullptr);
    EXPECT_EQ(pager.Rows().Offset(), -1);
}

TEST_P(TSteppingCursorPagerTest, AnOffsetPastTheEndDiscardsEveryRow)
{
    MakeTable(100);
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 512);
    EXPECT_EQ(pager.LoadWindow(150), 0);
    // EofRow is the number of rows found, learnt by running into the end, while the window's
    // offset stays at the 150 asked for. The step that reports the end is not among the 100 engine
    // steps.
    EXPECT_EQ(pager.EofRow(), 100);
    EXPECT_EQ(pager.Stats().RowsDiscarded, 100);
    EXPECT_EQ(pager.Stats().EngineSteps, 100);
    EXPECT_EQ(pager.Rows().Offset(), 150);
}

TEST_P(TSteppingCursorPagerTest, CancelFromProgressKeepsTheRowsReadSoFar)
{
    MakeTable(1000);
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 512);
    QList<qint64> reported;
    pager.OnProgress = [&](TCursorPager *, qint64 ARowsRead, bool &ACancel) {
        // The engine's own calls between rows report -1.
        if (ARowsRead >= 0) {
            reported << ARowsRead;
        }
        // Set on each call, so every report but the one at 300 lets the load go on.
        ACancel = ARowsRead == 300;
    };
    // The report for row 300 comes before that row is kept, so cancelling there leaves 299. The
    // end was not reached, so EofRow stays -1 and a short window is not taken for the last one.
    EXPECT_EQ(pager.LoadWindow(0), 299);
    EXPECT_TRUE(pager.Cancelled());
    EXPECT_EQ(pager.EofRow(), -1);
    EXPECT_EQ(reported, (QList<qint64>{100, 200, 300}));
    pager.OnProgress = nullptr;
    // The cancelled statement passed the row it stopped on: the next request starts again.
    EXPECT_EQ(pager.LoadWindow(512), 488);
    // The new run leaves 1000 - 512 = 488 rows for this window and clears the cancelled state of
    // the load before.
    EXPECT_FALSE(pager.Cancelled());
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("513"));
    EXPECT_EQ(pager.Stats().Rewinds, 2);
}

// SQLite has one progress handler for each connection, so a pager that wants progress must take
// the slot during a load, pass calls on to the handler that was there and put it back at the end.
TEST_P(TSteppingCursorPagerTest, EngineProgressRelaysTheConnectionsHandlerAndPutsItBack)
{
    MakeTable(3000);
    int connectionCalls = 0;
    bool stop = false;
    FDatabase->SetOnProgress([&](TDLSQLiteDatabase *, bool &AContinue) {
        ++connectionCalls;
        AContinue = !stop;
    });
    // An order by a computed value runs the engine long before the first row.
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select * from t order by name || id"), 512);
    pager.SetProgressInterval(0);
    int pagerCalls = 0;
    qint64 firstRowsRead = 0;
    pager.OnProgress = [&](TCursorPager *, qint64 ARowsRead, bool &) {
        // Keeps the value of the first call only. The sort has to read all 3000 rows before it can
        // give one, so the engine reports first, with -1.
        if (pagerCalls++ == 0) {
            firstRowsRead = ARowsRead;
        }
    };
    EXPECT_EQ(pager.LoadWindow(0), 512);
    EXPECT_GT(connectionCalls, 0);
    EXPECT_GT(pagerCalls, 0);
    EXPECT_EQ(firstRowsRead, -1);
    stop = true;
    // Row 2048 is not where the last window ended, so the statement starts again and the
    // connection's handler stops it during the sort, before any row. A stop asked for there counts
    // as a cancelled load, not as an error.
    EXPECT_EQ(pager.LoadWindow(2048), 0);
    EXPECT_TRUE(pager.Cancelled());
    EXPECT_EQ(pager.EofRow(), -1);
    // The connection's own handler is back in its slot.
    stop = false;
    const int before = connectionCalls;
    // The join passes 199 * 3000 rows, enough work for the engine to call the handler. Had the
    // pager kept the slot, the count would not rise.
    FDatabase->QuerySingleValue(QStringLiteral("select count(*) from t a, t b where a.id < 200"));
    EXPECT_GT(connectionCalls, before);
}

TEST_P(TSteppingCursorPagerTest, LastWindowKeepsTheLastRows)
{
    MakeTable(1000);
    FDatabase->Execute(QStringLiteral("create table e(a)"));
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select id from t"), 512);
    // The number of rows is not known beforehand; it comes out as the last rows are gathered: 1000
    // - 512 = 488 is the offset, and index 511 holds the last id.
    EXPECT_EQ(pager.LoadLastWindow(), 512);
    EXPECT_EQ(pager.Rows().Offset(), 488);
    EXPECT_EQ(pager.Rows().GetRow(511).at(0), QStringLiteral("1000"));
    EXPECT_EQ(pager.EofRow(), 1000);
    TSteppingCursorPager empty(FDatabase.get(), QStringLiteral("select * from e"), 512);
    EXPECT_EQ(empty.LoadLastWindow(), 0);
    // An empty result still gets offset 0, which tells it from a window not yet loaded.
    EXPECT_EQ(empty.Rows().Offset(), 0);
}

TEST_P(TSteppingCursorPagerTest, FailuresRaiseWithTheirMessages)
{
    // A null database is refused by the constructor. A closed database or wrong SQL is reported by
    // the first load instead, so a pager can be built before its connection is open.
    EXPECT_THROW(TSteppingCursorPager(nullptr, QStringLiteral("select 1"), 10), ECursorPager);
    TDLSQLiteDatabase closed;
    TSteppingCursorPager notConnected(&closed, QStringLiteral("select 1"), 10);
    try {
        notConnected.LoadWindow(0);
        ADD_FAILURE() << "no error";
    } catch (const ECursorPager &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The database is not connected"));
    }
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select * from missing"), 10);
    // A negative offset raises the same exception type as a failed prepare.
    EXPECT_THROW(pager.LoadWindow(-1), ECursorPager);
    try {
        pager.LoadWindow(0);
        ADD_FAILURE() << "no error";
    } catch (const ECursorPager &error) {
        EXPECT_EQ(error.Message(),
                  QStringLiteral("Could not prepare: no such table: missing\r\nselect * from missing"));
    }
    // SQLite accepts text with nothing but a comment and gives back no statement. The pager must
    // raise here, as there is nothing to step.
    TSteppingCursorPager comment(FDatabase.get(), QStringLiteral("-- nothing"), 10);
    EXPECT_THROW(comment.LoadWindow(0), ECursorPager);
    // The smallest 64-bit integer has no positive counterpart, so abs fails. It does so when the
    // statement runs, which is what makes this a step failure and not a prepare failure.
    TSteppingCursorPager failing(FDatabase.get(), QStringLiteral("select abs(-9223372036854775807 - 1)"), 10);
    try {
        failing.LoadWindow(0);
        ADD_FAILURE() << "no error";
    } catch (const ECursorPager &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Step failed: integer overflow"));
    }
    // The failed load put the connection's (empty) handler back.
    EXPECT_FALSE(FDatabase->OnProgress());
}

// Regression: a statement that failed to prepare stood in the message as written,
// and a failed step passed the library's message on as it came, keys included.
TEST_P(TSteppingCursorPagerTest, FailureMessagesShowNoKey)
{
    TKnownSecrets keys;
    keys.Add("pager-key-42");
    struct TCase {
        const char *SQL;
        const char *Start;
    };
    // The first text fails to prepare, so the message carries the SQL. The second prepares and
    // fails on its path argument when stepped, so the message carries the library's words.
    const TCase cases[] = {
        {"select 'pager-key-42', 'file:a.db?key=uri-key-9' from missing; pragma key = 'pragma-key-5'",
         "Could not prepare: no such table: missing\r\nselect '***', 'file:a.db?key=***' from missing; pragma key"},
        // The library's message quotes the text that failed.
        {"select json_extract('{}', 'pager-key-42')", "Step failed: "},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.SQL);
        TSteppingCursorPager pager(FDatabase.get(), QString::fromUtf8(c.SQL), 10);
        try {
            pager.LoadWindow(0);
            ADD_FAILURE() << "no error";
        } catch (const ECursorPager &error) {
            EXPECT_TRUE(error.Message().startsWith(QLatin1String(c.Start))) << error.Message().toStdString();
            EXPECT_TRUE(error.Message().contains(QLatin1String("***"))) << error.Message().toStdString();
            for (const char *key : {"pager-key-42", "uri-key-9", "pragma-key-5"}) {
                EXPECT_FALSE(error.Message().contains(QLatin1String(key))) << error.Message().toStdString();
            }
        }
    }
}

// The pager was given a bare pointer to a connection that is then destroyed. It has to learn of
// that and raise ECursorPager on the next load instead of following the pointer.
TEST_P(TSteppingCursorPagerTest, APagerOutlivesItsConnection)
{
    MakeTable(10);
    TSteppingCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 4);
    // Stops after 4 of 10 rows, so the statement is still open when the connection goes.
    EXPECT_EQ(pager.LoadWindow(0), 4);
    // Its open statement keeps the closed handle alive until the pager finalizes it.
    FDatabase.reset();
    EXPECT_THROW(pager.LoadWindow(0), ECursorPager);
}

TEST_P(TSteppingCursorPagerTest, AReopenedConnectionGetsFreshStatements)
{
    TempFolder folder;
    // The table has to survive the disconnect below, which an in-memory one would not.
    FDatabase = std::make_unique<TDLSQLiteDatabase>();
    FDatabase->SetFileName(folder.FilePath(QStringLiteral("pager.db")));
    // Leaves the database connected, as MakeTable runs on it directly.
    FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    MakeTable(100);
    TSteppingCursorPager stepping(FDatabase.get(), QStringLiteral("select * from t"), 10);
    TKeysetCursorPager keyset(FDatabase.get(), QStringLiteral("select * from t"), 10);
    EXPECT_EQ(stepping.LoadWindow(0), 10);
    EXPECT_EQ(keyset.LoadWindow(0), 10);
    EXPECT_EQ(keyset.LoadWindow(50), 10); // keeps its seek statements
    EXPECT_NE(stepping.StatementHandle(), nullptr);
    FDatabase->SetConnected(false);
    FDatabase->SetConnected(true);
    // The statements of the closed handle are finalized (the handle is freed with
    // the last of them); the loads run on the new one.
    EXPECT_EQ(stepping.LoadWindow(10), 10);
    EXPECT_EQ(stepping.Rows().GetRow(0).at(0), QStringLiteral("11"));
    // One, although a load ran before the reopening too: the earlier rewind is no longer counted
    // on the new handle.
    EXPECT_EQ(stepping.Stats().Rewinds, 1);
    // Rows 90 to 99 of 100, so the first is id 91. The seek statements prepared for row 50 belong
    // to the closed handle and cannot serve this.
    EXPECT_EQ(keyset.LoadWindow(90), 10);
    EXPECT_EQ(keyset.Rows().GetRow(0).at(0), QStringLiteral("91"));
}

// The TEST_P cases above run only through an instantiation for their fixture. That is why each
// pager has its own class derived from TPagerTest with a line like this one.
INSTANTIATE_SQLITE_LIBRARY_TEST(TSteppingCursorPagerTest);

// ---------------------------------------------------------------------------
// Keyset pager

class TKeysetCursorPagerTest : public TPagerTest {};

TEST_P(TKeysetCursorPagerTest, SaysWhyAQueryHasNoKeyset)
{
    MakeTable(10);
    FDatabase->Execute(QStringLiteral("create table u(id integer primary key, v)"));
    FDatabase->Execute(QStringLiteral("create table s(code text primary key, v)"));
    // In a table without rowid, an integer primary key is an ordinary column and no alias of the
    // rowid. So w is refused with the same reason as s, whose key is text, even though w's ids are
    // unique integers.
    FDatabase->Execute(QStringLiteral("create table w(id integer primary key, v) without rowid"));
    // Gives the planner an index for the grp = 1 case; the keyset must hold there whichever way
    // SQLite finds the rows.
    FDatabase->Execute(QStringLiteral("create index t_grp on t(grp)"));
    for (const char *table : {"u", "s", "w"}) {
        FDatabase->Execute(QStringLiteral("insert into %1 select id, name from t").arg(QLatin1String(table)));
    }
    struct TCase {
        const char *SQL;
        const char *Reason; // empty: the keyset works
        const char *Key = "";
    };
    // Each query that runs yields at least the 4 rows of one window. The tightest is grp = 1,
    // which ids 1, 4, 7 and 10 satisfy.
    const TCase cases[] = {
        {"select rowid, * from t", "", "id"},
        {"select _rowid_ as r, name from t", "", "r"},
        {"select name, id from t;; ", "", "id"},
        {"select * from t where grp = 1", "", "id"},
        {"select name from t", "no rowid or INTEGER PRIMARY KEY column in the result"},
        {"select * from s", "no rowid or INTEGER PRIMARY KEY column in the result"},
        {"select * from w", "no rowid or INTEGER PRIMARY KEY column in the result"},
        {"select * from t order by name", "the statement has an ORDER BY the pager was not told about"},
        {"select t.id, u.v from t join u on u.id = t.id", "the statement joins more than one table"},
        {"select * from t limit 10", "the statement carries its own LIMIT"},
        {"select id from t union all select id from u",
         "not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"},
        {"select id + 1 from t", "not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)"},
        {"selec id from t", "the statement is not one the parser recognises"},
        {"select * from t where name like 'n%'", "", "id"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.SQL);
        TKeysetCursorPager pager(FDatabase.get(), QString::fromUtf8(c.SQL), 4);
        // Whether a keyset is possible is settled here, before any window is loaded, so the reason
        // can be read at once.
        pager.Open();
        // The parser's refusal alone does not stop a pager; loading fails because SQLite cannot
        // prepare this text either. It must leave the loop before the check that every query is
        // served.
        if (QByteArray(c.SQL).startsWith("selec ")) {
            EXPECT_EQ(pager.KeysetReason(), QString::fromUtf8(c.Reason));
            EXPECT_THROW(pager.LoadWindow(0), ECursorPager);
            continue;
        }
        if (*c.Reason) {
            EXPECT_FALSE(pager.KeysetAvailable());
            EXPECT_EQ(pager.KeysetReason(), QString::fromUtf8(c.Reason));
            EXPECT_TRUE(pager.StrategyDescription().contains(QStringLiteral("NO KEYSET")));
        } else {
            EXPECT_TRUE(pager.KeysetAvailable()) << pager.KeysetReason().toStdString();
            // KeysetReason has two uses: why there is no keyset, or, when there is one, the plan.
            EXPECT_TRUE(pager.KeysetReason().startsWith(QStringLiteral("plan: ")))
                << pager.KeysetReason().toStdString();
            EXPECT_EQ(pager.KeyColumn().toLower(), QString::fromUtf8(c.Key));
        }
        // Every query is served, keyset or not.
        EXPECT_EQ(pager.LoadWindow(0), 4);
    }
}

TEST_P(TKeysetCursorPagerTest, AnExplicitKeyMustBeAUniqueInteger)
{
    // The first column's name holds a double quote, written doubled in SQL. SetKeyColumn takes it
    // bare, so the pager has to quote it itself when it builds its seeks.
    FDatabase->Execute(QStringLiteral("create table k(\"a\"\"b\" integer, dup integer, code text, v)"));
    FDatabase->Execute(QStringLiteral("create unique index k_ab on k(\"a\"\"b\")"));
    FDatabase->Execute(QStringLiteral("create index k_dup on k(dup)"));
    FDatabase->Execute(QStringLiteral("create index k_code on k(code)"));
    // The first column runs from 997 down to 850 without repeats, against the order of v. Integer
    // division pairs the values of dup: 2 and 3 both give 1. So one key qualifies, one repeats and
    // one is text.
    FDatabase->Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 50) "
                                      "insert into k select 1000 - i * 3, i / 2, printf('c%03d', i), i from n"));
    struct TCase {
        const char *Key;
        bool Works;
    } const cases[] = {{"a\"b", true}, {"dup", false}, {"code", false}};
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Key);
        TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from k order by v"), 8);
        pager.SetKeyColumn(QString::fromUtf8(c.Key), false);
        pager.Open();
        EXPECT_EQ(pager.KeysetAvailable(), c.Works) << pager.KeysetReason().toStdString();
        if (!c.Works) {
            EXPECT_EQ(pager.KeysetReason(),
                      QStringLiteral("[%1] is not a unique integer in every row").arg(QString::fromUtf8(c.Key)));
        }
        // Either way the rows come in one order on every route.
        EXPECT_EQ(pager.LoadWindow(40), 8);
        // The first row at 40 is kept, the window moves back to 8 and returns. The row must be the
        // same whether the load scanned, sought or reused rows; a key refused as not unique must
        // not change the numbering.
        const QString first = pager.Rows().GetRow(0).at(0);
        EXPECT_EQ(pager.LoadWindow(8), 8);
        EXPECT_EQ(pager.LoadWindow(40), 8);
        EXPECT_EQ(pager.Rows().GetRow(0).at(0), first);
    }
    // A NULL key is no integer either.
    FDatabase->Execute(QStringLiteral("update k set \"a\"\"b\" = null where v = 7"));
    // A new pager is needed, as the checks belong to its own Open. A unique index lets NULLs in,
    // so uniqueness alone does not prove that each row has an integer key.
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from k"), 8);
    pager.SetKeyColumn(QStringLiteral("a\"b"), false);
    pager.Open();
    EXPECT_FALSE(pager.KeysetAvailable());
}

// A WHERE served by an index used to scan in index order while seeks went in key
// order, so scrolling back or jumping duplicated and skipped rows.
TEST_P(TKeysetCursorPagerTest, ScanSeekAndStepBackNumberRowsAlike)
{
    // The names are n000000 to n002999, so the filter leaves 2899 rows. Offset 2800 therefore
    // falls in a last, short window of 99 rows.
    MakeTable(3000);
    // The index and the statistics give the planner a reason to read in name order, which differs
    // from id order. Only then does the test tell a scan that keeps key order from one that does
    // not.
    FDatabase->Execute(QStringLiteral("create index t_name on t(name)"));
    FDatabase->Execute(QStringLiteral("analyze"));
    struct TCase {
        const char *SQL;
        const char *Key;
    } const cases[] = {
        {"select id, name from t where name > 'n000100'", ""},
        {"select id, name from t where name > 'n000100' order by name", "id"},
    };
    for (const TCase &c : cases) {
        const QString sql = QString::fromUtf8(c.SQL);
        SCOPED_TRACE(c.SQL);
        TKeysetCursorPager pager(FDatabase.get(), sql, 100);
        // For the second query the chosen key takes the place of its order by name: the expected
        // rows below are numbered by id in both cases.
        pager.SetKeyColumn(QString::fromUtf8(c.Key), false);
        pager.Open();
        ASSERT_TRUE(pager.KeysetAvailable()) << pager.KeysetReason().toStdString();
        int rows = 0;
        QString firstId;
        pager.OnRow = [&](TCursorPager *, sqlite3_stmt *AStmt) {
            // Only the first row of a load is noted; rows is set to 0 before each load for this.
            if (rows++ == 0) {
                firstId = QString::number(FDatabase->SQLite3Driver()->sqlite3_column_int64(AStmt, 0));
            }
        };
        // The offsets mix the ways to reach a window: on from the last one, a far jump ahead, a
        // return, a short step back and jumps to places not visited before.
        for (qint64 offset : {0, 100, 200, 1500, 100, 50, 2800, 1450}) {
            rows = 0;
            pager.LoadWindow(offset);
            SCOPED_TRACE(offset);
            // The expected id comes from a plain query that sorts by id and skips offset rows, so
            // it depends on no route of the pager.
            EXPECT_EQ(firstId,
                      Value(QStringLiteral("select id from (%1) order by id limit 1 offset %2").arg(sql).arg(offset)))
                << pager.RouteDescription().toStdString();
        }
    }
}

TEST_P(TKeysetCursorPagerTest, DenseKeysJumpWithoutStatements)
{
    MakeTable(1000);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select rowid, * from t"), 100);
    qint64 total = 0;
    // Learns the number of rows and the range of keys. Ids 1 to 1000 span exactly 1000 values for
    // 1000 rows, so no gap is possible and keys count as dense.
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    EXPECT_EQ(total, 1000);
    EXPECT_TRUE(pager.KeyDense());
    EXPECT_TRUE(pager.RandomAccessReady());
    const int prepared = pager.Stats().StatementsPrepared;
    qint64 row = 0;
    // With dense keys the row is the key less the first key: 500 - 1 = 499. That is plain
    // arithmetic, so no statement is prepared.
    ASSERT_TRUE(pager.RowOfKey(500, row));
    EXPECT_EQ(row, 499);
    EXPECT_EQ(pager.Stats().StatementsPrepared, prepared);
    EXPECT_EQ(pager.LoadWindow(700), 100);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetRowExact);
    // The same sum the other way round: row 700 holds key 1 + 700 = 701, which is sought directly.
    EXPECT_EQ(pager.Rows().FirstKey(), 701);
    EXPECT_EQ(pager.Stats().RowsDiscarded, 0);
    EXPECT_TRUE(pager.StrategyDescription().contains(QStringLiteral("no gaps so row jumps are exact")));
    // Anchors near the row, behind and ahead of it, are passed over for the key itself: nothing is walked.
    for (const qint64 target : {850, 640}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(pager.LoadWindow(target), 100);
        EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetRowExact);
        EXPECT_EQ(pager.Rows().FirstKey(), target + 1);
        EXPECT_EQ(pager.Stats().RowsDiscarded, 0);
    }
    // Beyond the known end no statement runs.
    const int before = pager.Stats().StatementsPrepared;
    // The total is known to be 1000 and rows count from 0, so row 1000 lies just past the end and
    // the empty answer needs no query.
    EXPECT_EQ(pager.LoadWindow(1000), 0);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prCacheHit);
    EXPECT_EQ(pager.Stats().StatementsPrepared, before);
}

TEST_P(TKeysetCursorPagerTest, GappedKeysJumpThroughTheLadder)
{
    // Ids 3 to 30000 in steps of 3 span far more values than there are rows, so a key cannot be
    // worked out from a row number.
    MakeTable(10000, 3);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 512);
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    EXPECT_FALSE(pager.KeyDense());
    // Taken after PrepareRandomAccess, so the difference below holds only what the jump itself
    // walks.
    const qint64 discarded = pager.Stats().RowsDiscarded;
    EXPECT_EQ(pager.LoadWindow(9000), 512);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetRowExact);
    EXPECT_EQ(pager.LadderRungs(), 3);
    EXPECT_EQ(pager.Rows().FirstKey(), 9001 * 3);
    // The first jump walks all 10000 rows once to build the ladder. Its rungs are at rows 0, 4096
    // and 8192, hence 3, and from the last of them 9000 - 8192 = 808 more rows are passed over.
    EXPECT_EQ(pager.Stats().RowsDiscarded - discarded, 10000 + 808);
    EXPECT_TRUE(pager.RandomAccessReady());
    // The statements kept for the next seek hold no read transaction between loads.
    EXPECT_FALSE(FDatabase->Busy());
    EXPECT_EQ(pager.LoadWindow(3000), 512);
    EXPECT_EQ(pager.Rows().FirstKey(), 3001 * 3);
    EXPECT_FALSE(FDatabase->Busy());

    // Without a known total the same request scans.
    TKeysetCursorPager unknown(FDatabase.get(), QStringLiteral("select * from t"), 512);
    // PrepareRandomAccess was not called on this pager, so it walks from the top. It must still
    // land on the same row, id 27003.
    EXPECT_EQ(unknown.LoadWindow(9000), 512);
    EXPECT_EQ(unknown.LastRoute(), TPagerRoute::prRewindAndScan);
    EXPECT_EQ(unknown.Rows().GetRow(0).at(0), QString::number(9001 * 3));
}

TEST_P(TKeysetCursorPagerTest, AFarJumpOnceTheLadderIsBuiltStepsFewRows)
{
    constexpr int Rows = 100000;
    MakeTable(Rows, 7);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select id, name from t"), 512);
    TRowCounter counter;
    pager.OnRow = counter.Sink();
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total)) << pager.KeysetReason().toStdString();
    pager.LoadWindow(10000); // builds the ladder
    ASSERT_TRUE(pager.LadderBuilt());
    // The load at 10000 paid for the ladder, so the figures are copied here to measure the next
    // jump alone.
    const TPagerStats before = pager.Stats();
    EXPECT_EQ(pager.LoadWindow(90000), 512);
    // A jump walks less than one gap between rungs: the last rung before row 90000 is 21 * 4096 =
    // 86016, which leaves 3984 rows.
    EXPECT_LE(pager.Stats().RowsDiscarded - before.RowsDiscarded, 4096);
    EXPECT_EQ(pager.Stats().Rewinds, before.Rewinds);
    EXPECT_EQ(pager.Rows().FirstKey(), 90001 * 7);
    // The stepping pager walks the whole way.
    TSteppingCursorPager stepping(FDatabase.get(), QStringLiteral("select id, name from t"), 512);
    stepping.OnRow = counter.Sink();
    stepping.LoadWindow(90000);
    EXPECT_EQ(stepping.Stats().RowsDiscarded, 90000);
}

TEST_P(TKeysetCursorPagerTest, ForwardReuseAnchorsAndTheCache)
{
    MakeTable(20000, 2);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 512);
    pager.LoadWindow(0);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prRewindAndScan);
    pager.LoadWindow(512);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prStepForward);
    // Two statements' worth of work is over by now: stepping on to 1024 and going back to 512 must
    // both leave this number as it is.
    const int prepared = pager.Stats().StatementsPrepared;
    pager.LoadWindow(1024);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prStepForward);
    pager.LoadWindow(512);
    // The window at 512 was read before and its rows were kept, so going back costs neither a
    // statement nor a rewind.
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prCacheHit);
    EXPECT_EQ(pager.Stats().CacheHits, 1);
    EXPECT_EQ(pager.Stats().StatementsPrepared, prepared);
    EXPECT_EQ(pager.Stats().Rewinds, 1);
    // A key learnt 300 rows before a far request.
    qint64 row = 0;
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    // Besides giving the row, the lookup leaves an anchor: key 22002 at row 11000. The load at
    // 11300 seeks there and passes over 300 rows, where the start of the table would be 11300
    // away.
    ASSERT_TRUE(pager.RowOfKey(2 * 11001, row));
    EXPECT_EQ(row, 11000);
    const qint64 discarded = pager.Stats().RowsDiscarded;
    pager.LoadWindow(11300);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetSeek);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QString::number(2 * 11301));
    EXPECT_EQ(pager.Stats().RowsDiscarded - discarded, 300);
}

TEST_P(TKeysetCursorPagerTest, AWindowDeliveredInPartLearnsItsEndByOneKeyedSkip)
{
    struct TCase {
        int Rows;
        bool Descending;
        int Count;
        qint64 EofRow;
        qint64 LastKey;
        bool Stepped; // the rows not delivered were stepped: the result ends in the window
    };
    // A full window ends at row 511: key 512 * 3 = 1536 ascending, (5000 - 511) * 3 = 13467
    // descending. Exactly 512 rows still leave EofRow at -1, as nothing was read past the window.
    // With 300 or 40 rows the end falls inside it and is known.
    const TCase cases[] = {
        {5000, false, 512, -1, 512 * 3, false}, {5000, true, 512, -1, (5000 - 511) * 3, false},
        {512, false, 512, -1, 512 * 3, false},  {300, false, 300, 300, 300 * 3, true},
        {40, false, 40, 40, 40 * 3, false},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(testing::Message() << test.Rows << " rows" << (test.Descending ? " desc" : ""));
        // The pager of the round before is gone by now; a statement of it still running would make
        // SQLite refuse to drop the table.
        FDatabase->Execute(QStringLiteral("drop table if exists t"));
        MakeTable(test.Rows, 3);
        TKeysetCursorPager pager(FDatabase.get(),
                                 test.Descending ? QStringLiteral("select * from t order by id desc")
                                                 : QStringLiteral("select * from t"),
                                 512);
        if (test.Descending) {
            pager.SetKeyColumn(QStringLiteral("id"), true);
        }
        QList<qint64> keys;
        pager.OnRow = [&](TCursorPager *, sqlite3_stmt *AStmt) {
            keys << FDatabase->SQLite3Driver()->sqlite3_column_int64(AStmt, 0);
        };
        pager.Open();
        // Taken after Open, so that steps spent on checking the key are not charged to the window.
        const qint64 steps = pager.Stats().EngineSteps;
        // The second argument limits the rows handed to the sink, not the window: the result is
        // the window's full count, and DeliveredRows tells how many were passed on.
        EXPECT_EQ(pager.LoadWindow(0, 64), test.Count);
        EXPECT_EQ(pager.DeliveredRows(), std::min(64, test.Rows));
        EXPECT_EQ(pager.EofRow(), test.EofRow);
        EXPECT_EQ(pager.Rows().LastKey(), test.LastKey);
        ASSERT_FALSE(pager.Anchors().empty());
        // The window's last row becomes an anchor although it was not delivered, so a later load
        // can start from it.
        EXPECT_EQ(pager.Anchors().back().Row, test.Count - 1);
        EXPECT_EQ(pager.Anchors().back().Key, test.LastKey);
        // The rows delivered, and one step of the skip when it finds the window's end.
        const qint64 stepped = pager.Stats().EngineSteps - steps;
        // With 300 rows, 64 are delivered, the skip finds no row 511, and the other 236 have to be
        // stepped to find the end: 300 in all. Where the window is full, 64 steps and the one skip
        // are enough.
        if (test.Stepped) {
            EXPECT_GE(stepped, test.Rows);
        } else {
            EXPECT_LE(stepped, std::min(64, test.Rows) + 1);
        }
        if (test.EofRow < 0) {
            // The scan went on from the delivered rows: the next slice is stepped, not sought.
            keys.clear();
            // Starts right after the 64 rows delivered, not after the window. With 512 rows, 448
            // are left; the first key is 65 * 3 = 195, or (5000 - 64) * 3 = 14808 descending.
            EXPECT_EQ(pager.LoadWindow(64), std::min(512, test.Rows - 64));
            EXPECT_EQ(pager.LastRoute(), TPagerRoute::prStepForward);
            ASSERT_FALSE(keys.isEmpty());
            EXPECT_EQ(keys.first(), test.Descending ? (test.Rows - 64) * 3 : 65 * 3);
        }
    }
}

TEST_P(TKeysetCursorPagerTest, ScrollingBackWithARowSinkSeeksFromAnchors)
{
    MakeTable(5000, 5);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select id, name from t"), 512);
    QList<qint64> keys;
    pager.OnRow = [&](TCursorPager *, sqlite3_stmt *AStmt) {
        keys << FDatabase->SQLite3Driver()->sqlite3_column_int64(AStmt, 0);
    };
    pager.LoadWindow(0);
    pager.LoadWindow(512);
    // Each window leaves an anchor at its first and its last row: 0, 511, 512 and 1023.
    ASSERT_EQ(pager.Anchors().size(), 4u);
    keys.clear();
    pager.LoadWindow(0);
    // The rows went to the sink and the window's text cannot be replayed to it, so going back runs
    // a seek instead of a cache hit.
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetSeek);
    EXPECT_EQ(keys.first(), 5);
    keys.clear();
    pager.LoadWindow(256);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetAnchor);
    // Row 256 has no anchor of its own but lies between those at 0 and 511. The rows passed on the
    // way there must not reach the sink: the first key it sees is 257 * 5 = 1285, followed by a
    // full window.
    EXPECT_EQ(keys.first(), 257 * 5);
    EXPECT_EQ(keys.size(), 512);
    EXPECT_EQ(pager.Stats().CacheHits, 0);
}

TEST_P(TKeysetCursorPagerTest, KeysAtTheEndsOfTheRangeDoNotOverflow)
{
    FDatabase->Execute(QStringLiteral("create table x(id integer primary key, v)"));
    FDatabase->Execute(QStringLiteral("insert into x values (-9223372036854775808, 'min'), (0, 'zero'), "
                                      "(9223372036854775807, 'max')"));
    // A window of one row shows whether each load lands on the exact row.
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from x"), 1);
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    EXPECT_EQ(total, 3);
    // The span from the smallest to the largest key does not fit in 64 signed bits. A wrapped
    // result could look like a small range, so the density check must work without that
    // subtraction overflowing.
    EXPECT_FALSE(pager.KeyDense());
    qint64 row = -1;
    ASSERT_TRUE(pager.RowOfKey(0, row));
    EXPECT_EQ(row, 1);
    // The largest key has no successor, so a count or seek that used key + 1 would wrap round to
    // the smallest.
    ASSERT_TRUE(pager.RowOfKey(std::numeric_limits<qint64>::max(), row));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(pager.LoadWindow(2), 1);
    EXPECT_EQ(pager.Rows().GetRow(0).at(1), QStringLiteral("max"));
    EXPECT_EQ(pager.LoadWindow(0), 1);
    EXPECT_EQ(pager.Rows().GetRow(0).at(1), QStringLiteral("min"));
}

TEST_P(TKeysetCursorPagerTest, WritesMoveOrDropTheFacts)
{
    MakeTable(3000, 10);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select * from t"), 512);
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    pager.LoadWindow(0);
    pager.LoadWindow(1024);
    // Anchors at rows 0, 511, 1024 and 1535.
    FDatabase->Execute(QStringLiteral("insert into t(id) values (5005)"));
    // The pager is told after the write has been made. Key 5005 falls between rows 499 and 500, so
    // the anchor at 0 stays and those at 511, 1024 and 1535 move up by one, as does the total.
    pager.NoteRowWritten(5005, true, 1);
    EXPECT_EQ(pager.TotalRows(), 3001);
    QList<qint64> rows;
    for (const TKeyAnchor &anchor : pager.Anchors()) {
        rows << anchor.Row;
    }
    EXPECT_EQ(rows, (QList<qint64>{0, 512, 1025, 1536}));
    pager.LoadWindow(1025);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetSeek);
    // The moved anchor still fits its key: 10250 was row 1024 and is row 1025 after the insert.
    EXPECT_EQ(pager.Rows().FirstKey(), 10250);
    FDatabase->Execute(QStringLiteral("delete from t where id = 30000"));
    // The deleted row held the largest key, so the total drops by one but the end of the key range
    // is no longer known.
    pager.NoteRowWritten(30000, true, -1);
    EXPECT_EQ(pager.TotalRows(), 3000);
    qint64 row = 0;
    EXPECT_TRUE(pager.RowOfKey(29990, row)); // learns the range again
    // The ids are now 10 to 29990 in tens, which is 2999 rows, and 5005: 3000 rows, the last of
    // them row 2999.
    EXPECT_EQ(row, 2999);
    // A change of 0 rows says that a row was altered and gives nothing to shift by, so total,
    // anchors and ladder are all dropped and must be learnt again.
    pager.NoteRowWritten(10, true, 0);
    EXPECT_EQ(pager.TotalRows(), -1);
    EXPECT_TRUE(pager.Anchors().empty());
    EXPECT_FALSE(pager.LadderBuilt());
}

TEST_P(TKeysetCursorPagerTest, DescendingKeyAndTheWindowsByKey)
{
    MakeTable(2000, 2);
    TKeysetCursorPager pager(FDatabase.get(), QStringLiteral("select id, name from t order by id desc"), 300);
    // The second argument says that the key runs downwards, to match the statement's order: row 0
    // is id 4000 and row 1999 is id 2.
    pager.SetKeyColumn(QStringLiteral("id"), true);
    // Reached from the far end by key, with no total known: the last 300 rows are ids 600 down to
    // 2, in the statement's order.
    EXPECT_EQ(pager.LoadLastWindow(), 300);
    EXPECT_EQ(pager.LastRoute(), TPagerRoute::prKeysetLast);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("600"));
    EXPECT_EQ(pager.Rows().GetRow(299).at(0), QStringLiteral("2"));
    // Goes on from the first key of the window shown, so it ends at 602 and starts at 1200.
    // LoadNextWindow then has to give the last window again.
    EXPECT_EQ(pager.LoadPrevWindow(), 300);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("1200"));
    EXPECT_EQ(pager.LoadNextWindow(), 300);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("600"));
    EXPECT_EQ(pager.LoadWindow(1), 300);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("3998"));
    qint64 total = 0;
    ASSERT_TRUE(pager.PrepareRandomAccess(total));
    EXPECT_EQ(pager.LoadWindow(1000), 300);
    EXPECT_EQ(pager.Rows().GetRow(0).at(0), QStringLiteral("2000"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TKeysetCursorPagerTest);

// ---------------------------------------------------------------------------
// Kept pager

class TKeptCursorPagerTest : public TPagerTest {};

// Every window, the last, a rewind and a new handle come from the one run, each
// value as the statement returned it.
TEST_P(TKeptCursorPagerTest, RunsOnceAndReplaysEachValueAsReturned)
{
    TempFolder folder;
    FDatabase = std::make_unique<TDLSQLiteDatabase>();
    FDatabase->SetFileName(folder.FilePath(QStringLiteral("kept.db")));
    FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // The column has no type, so SQLite converts nothing on insert and each value keeps the kind
    // it was written with.
    FDatabase->Execute(QStringLiteral("create table log(v)"));
    TKeptCursorPager pager(FDatabase.get(),
                           QStringLiteral("insert into log(v) values (1), (2.5), ('t\u00e9'), (x'00ff'), (''), (x''), "
                                          "(null), (-9223372036854775808) returning v, typeof(v), hex(v)"),
                           3);
    QStringList seen;
    pager.OnRow = [&](TCursorPager *, sqlite3_stmt *AStmt) {
        TSQLite3Driver *driver = FDatabase->SQLite3Driver();
        // Indexed by SQLite's own type codes, which start at 1; the first entry only fills slot 0.
        static const char *const Types[] = {"", "integer", "real", "text", "blob", "null"};
        const QString type = QString::fromLatin1(Types[driver->sqlite3_column_type(AStmt, 0)]);
        // The type is read before this call, since reading a value as a blob may convert it. The
        // byte count is asked for after it, so that it fits the form returned. Empty blobs and
        // NULL give a null pointer with length 0, which QByteArray takes as empty.
        const auto *data = static_cast<const char *>(driver->sqlite3_column_blob(AStmt, 0));
        const QString hex = QString::fromLatin1(QByteArray(data, driver->sqlite3_column_bytes(AStmt, 0)).toHex());
        // Columns 1 and 2 hold what the engine said of the value when the statement ran, so a
        // value kept in another form shows up as a mismatch.
        EXPECT_EQ(type, SQLiteStatement::ColumnText(driver, AStmt, 1));
        EXPECT_EQ(hex.toUpper(), SQLiteStatement::ColumnText(driver, AStmt, 2));
        seen.append(type);
    };
    EXPECT_EQ(pager.LoadWindow(0), 3);
    EXPECT_EQ(pager.LoadWindow(3), 3);
    EXPECT_EQ(pager.LoadWindow(6), 2);
    EXPECT_EQ(pager.EofRow(), 8);
    EXPECT_EQ(seen.join(u','), QStringLiteral("integer,real,text,blob,text,blob,null,integer"));
    seen.clear();
    EXPECT_EQ(pager.LoadLastWindow(), 3);
    EXPECT_EQ(seen.join(u','), QStringLiteral("blob,null,integer"));
    // Three windows and the return to the last one replay kept rows; the statement itself ran
    // once.
    EXPECT_EQ(pager.Stats().Rewinds, 1);
    pager.Invalidate(false);
    FDatabase->SetConnected(false);
    FDatabase->SetConnected(true);
    seen.clear();
    // After a new connection the kept rows still serve. The window counts 3 rows, while the limit
    // of 1 passes a single one to the sink.
    EXPECT_EQ(pager.LoadWindow(0, 1), 3);
    EXPECT_EQ(seen, QStringList{QStringLiteral("integer")});
    EXPECT_EQ(pager.EofRow(), 8);
    // The statement inserts, so a second run would show as 16 rows. The table is in a file so that
    // it can still be counted after reconnecting.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from log")), QStringLiteral("8"));
}

// An interrupted run is rolled back by the library and kept nothing: the next load runs it.
TEST_P(TKeptCursorPagerTest, AnInterruptedRunLeavesNothingAndRunsAgain)
{
    // Filled before the handler is set, which would otherwise stop this too.
    MakeTable(20000);
    FDatabase->Execute(QStringLiteral("create table log(v)"));
    bool stop = true;
    FDatabase->SetOnProgress([&](TDLSQLiteDatabase *, bool &AContinue) { AContinue = !stop; });
    TKeptCursorPager pager(FDatabase.get(), QStringLiteral("insert into log select id from t returning v"), 512);
    EXPECT_EQ(pager.LoadWindow(0), 0);
    // Nothing came back, yet this is no empty result: Ran stays false, so the next load knows that
    // it has to run the statement.
    EXPECT_TRUE(pager.Cancelled());
    EXPECT_FALSE(pager.Ran());
    EXPECT_EQ(Value(QStringLiteral("select count(*) from log")), QStringLiteral("0"));
    stop = false;
    EXPECT_EQ(pager.LoadWindow(0), 512);
    EXPECT_TRUE(pager.Ran());
    // Known after a window of only 512 rows, because the insert runs to its end and its rows are
    // kept before any window is served.
    EXPECT_EQ(pager.EofRow(), 20000);
    // Exactly one full run is in the table, neither doubled nor with leftovers of the one that was
    // stopped.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from log")), QStringLiteral("20000"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TKeptCursorPagerTest);
