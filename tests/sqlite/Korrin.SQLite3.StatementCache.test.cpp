// SPDX-License-Identifier: GPL-3.0-or-later
// Parameterised row statements kept by the connection between runs: each run
// binds only its own values, a kept statement follows the schema, runs never
// share one statement, and nothing is left open when the connection closes.
#include "sqlite/Korrin.SQLite3.StatementCache.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/Korrin.System.Exceptions.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

namespace {

class TStatementCacheTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("cache.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase.SetConnected(true);
        FDatabase.Execute(QStringLiteral("create table t(a integer, b text)"));
    }
    QStringList Rows(const QString &ATable = QStringLiteral("t"))
    {
        QStringList rows;
        FDatabase.GetValues(QStringLiteral("select quote(a) || ' ' || quote(b) from %1 order by rowid").arg(ATable),
                            rows);
        return rows;
    }
    // The statements of the connection that are prepared and not finalized.
    int OpenStatements()
    {
        int count = 0;
        for (sqlite3_stmt *stmt = Driver().sqlite3_next_stmt(FDatabase.Handle(), nullptr); stmt;
             stmt = Driver().sqlite3_next_stmt(FDatabase.Handle(), stmt)) {
            ++count;
        }
        return count;
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
};

const QString Insert = QStringLiteral("insert into t values (?, ?)");

} // namespace

// A run that binds fewer values than the last one leaves the rest NULL, as a fresh
// statement would; a run after a failed one binds its own values.
TEST_P(TStatementCacheTest, EachRunBindsOnlyItsOwnValues)
{
    FDatabase.Execute(QStringLiteral("create unique index one_a on t(a)"));
    FDatabase.Execute(Insert, {Variant(1), Variant(QStringLiteral("first"))});
    FDatabase.Execute(Insert, {Variant(2)});
    EXPECT_THROW(FDatabase.Execute(Insert, {Variant(2), Variant(QStringLiteral("twice"))}), ECustomException);
    FDatabase.Execute(Insert, {Variant(3), Variant(QStringLiteral("third"))});
    TParams params;
    params.Add(QString(), TFieldType::ftLargeint, Variant(4));
    FDatabase.Execute(Insert, &params);
    EXPECT_EQ(Rows(), QStringList({"1 'first'", "2 NULL", "3 'third'", "4 NULL"}));
}

// The table a kept INSERT names is dropped and made again with other columns, by
// this connection and by another one: the next run writes into the table as it is.
TEST_P(TStatementCacheTest, KeptStatementsFollowTheSchema)
{
    const QString insert = QStringLiteral("insert into t(a) values (?)");
    FDatabase.Execute(insert, {Variant(1)});
    FDatabase.Execute(QStringLiteral("drop table t; create table t(a text, b default 'own')"));
    FDatabase.Execute(insert, {Variant(2)});
    EXPECT_EQ(Rows(), QStringList({"'2' 'own'"}));
    {
        TDLSQLiteDatabase other;
        other.SetFileName(FDatabase.FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("drop table t; create table t(a integer, b default 'other')"));
    }
    FDatabase.Execute(insert, {Variant(3)});
    EXPECT_EQ(Rows(), QStringList({"3 'other'"}));
    FDatabase.Execute(QStringLiteral("drop table t"));
    EXPECT_THROW(FDatabase.Execute(insert, {Variant(4)}), ECustomException);
}

// A statement that is running is never handed to another run of the same text: a
// handler that runs the INSERT again while the first one is prepared gets one of
// its own, and both rows keep their values.
TEST_P(TStatementCacheTest, ARunningStatementIsNotSharedWithANestedRun)
{
    bool nested = false;
    FDatabase.BeforeExecute = [&](TDLSQLiteDatabase *, const QString &) {
        if (!std::exchange(nested, true)) {
            FDatabase.Execute(Insert, {Variant(2), Variant(QStringLiteral("inner"))});
        }
    };
    FDatabase.Execute(Insert, {Variant(1), Variant(QStringLiteral("outer"))});
    FDatabase.BeforeExecute = nullptr;
    FDatabase.Execute(Insert, {Variant(3), Variant(QStringLiteral("after"))});
    EXPECT_EQ(Rows(), QStringList({"2 'inner'", "1 'outer'", "3 'after'"}));
}

// Kept statements are few, statements without parameters are not kept, and
// none is left when the connection closes (a leak check sees one the library
// would keep alive) or there after it opens again.
TEST_P(TStatementCacheTest, KeptStatementsAreBoundedAndGoWithTheConnection)
{
    for (int i = 0; i < 3 * TSQLiteStatementCache::DefaultCapacity; ++i) {
        FDatabase.Execute(QStringLiteral("insert into t values (?, 'text %1')").arg(i), {Variant(i)});
        FDatabase.Execute(Insert, {Variant(i), Variant(QStringLiteral("same"))});
    }
    const int kept = OpenStatements();
    EXPECT_GE(kept, 1);
    EXPECT_LE(kept, TSQLiteStatementCache::DefaultCapacity);
    FDatabase.Execute(QStringLiteral("delete from t where a > 1; update t set b = 'all'"));
    EXPECT_EQ(OpenStatements(), kept);
    FDatabase.SetConnected(false);
    FDatabase.SetConnected(true);
    EXPECT_EQ(OpenStatements(), 0);
    FDatabase.Execute(Insert, {Variant(9), Variant(QStringLiteral("again"))});
    EXPECT_EQ(OpenStatements(), 1);
    EXPECT_EQ(Rows(), QStringList({"0 'all'", "0 'all'", "1 'all'", "1 'all'", "9 'again'"}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TStatementCacheTest);
