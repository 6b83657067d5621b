// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Query.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Table.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>

#include <memory>

namespace {

// Runs queries on a small table in a real database file, covering parameters, master links,
// statement lists, refreshes and filters. A query takes its parameters from its SQL text; values
// come from the caller or, failing that, from the current row of a linked master, and one left
// without a value stops the query with an exception. A filter is either put into the SQL when the
// query opens or left to the dataset, and the tests check the resulting text as well as the rows.
// Queries belong to the fixture and must go before the database they point to.
class TQueryTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        FDatabase->SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // The ids run from 1 to 4 and the value 2 occurs twice in a, so a filter on a = 2 gives
        // y,w in id order.
        FDatabase->Execute(QStringLiteral("create table t(id integer primary key, a integer, b text);"
                                          "insert into t(a, b) values (1, 'x'), (2, 'y'), (3, 'z'), (2, 'w')"));
    }
    void TearDown() override
    {
        // The queries hold a plain pointer to the database, so they are destroyed first.
        // Background counts are stopped next, and events still queued are then delivered before
        // the next test starts.
        FQueries.clear();
        FDatabase.reset();
        BackgroundRecordCount::StopAll();
        QCoreApplication::processEvents();
    }

    // Each query is allocated on its own, so the returned reference stays valid when a later call
    // makes the vector grow.
    TDLQuery &Query(const QString &ASQL)
    {
        FQueries.push_back(std::make_unique<TDLQuery>());
        TDLQuery &query = *FQueries.back();
        query.SetDatabase(FDatabase.get());
        query.SetSQL(ASQL);
        return query;
    }
    QString Value(const QString &ASQL) { return FDatabase->QuerySingleValue(ASQL); }
    // Walks the whole dataset and leaves it at the end, so a caller that needs a certain row must
    // move there again. An empty dataset gives an empty string.
    static QString Column(TDataSet &ADataSet, const QString &AField)
    {
        QStringList values;
        for (ADataSet.First(); !ADataSet.Eof(); ADataSet.Next()) {
            values.append(ADataSet.FieldByName(AField)->AsString());
        }
        return values.join(u',');
    }

    TempFolder FFolder;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::vector<std::unique_ptr<TDLQuery>> FQueries;
};

} // namespace

TEST_P(TQueryTest, AParameterWithoutValueOrMasterIsAnError)
{
    TDLQuery &query = Query(QStringLiteral("select * from t where a = :a"));
    // The parameters exist as soon as the SQL is set, before any Open.
    ASSERT_EQ(query.ParamCount(), 1);
    // The stored name keeps its colon, but the error message drops it and ParamByName takes either
    // form.
    EXPECT_EQ(query.Params().Items(0).Name(), QStringLiteral(":a"));
    try {
        query.Open();
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Required param not set: a"));
    }
    EXPECT_FALSE(query.Active());
    // A NULL given on purpose is a value.
    query.ParamByName(QStringLiteral("a")).SetValue(Variant::Null());
    query.Open();
    EXPECT_TRUE(query.IsEmpty());
    query.Close();
    query.ParamByName(QStringLiteral(":a")).SetValue(2);
    query.Open();
    EXPECT_EQ(Column(query, QStringLiteral("b")), QStringLiteral("y,w"));
    EXPECT_THROW(query.ParamByName(QStringLiteral("nosuch")), EDatabaseError);
}

TEST_P(TQueryTest, ChangingTheSQLClosesTheQueryAndRenewsTheParameters)
{
    TDLQuery &query = Query(QStringLiteral("select * from t where a = :a"));
    query.ParamByName(QStringLiteral("a")).SetValue(1);
    query.Open();
    query.SetSQL(QStringLiteral("select * from t where a = :a or b = :b"));
    EXPECT_FALSE(query.Active());
    ASSERT_EQ(query.ParamCount(), 2);
    // Even the parameter that has the same name in both texts loses its value, so opening again
    // without binding fails.
    EXPECT_FALSE(query.ParamByName(QStringLiteral("a")).Bound());
    EXPECT_THROW(query.Open(), ECustomException);
}

// The master's fields supply every parameter the caller left unset, again at each master row.
TEST_P(TQueryTest, ParametersComeFromTheMasterRowWhenOpenedAndExecuted)
{
    FDatabase->Execute(QStringLiteral("create table log(a integer, b text, note text)"));
    TDLTable master;
    master.SetDatabase(FDatabase.get());
    master.SetTableName(QStringLiteral("t"));
    TDataSource source;
    source.SetDataSet(&master);

    // Ordered by id because the expected string depends on the row order within each master row.
    TDLQuery &detail = Query(QStringLiteral("select b from t where a = :a order by id"));
    detail.SetDataSource(&source);
    master.Open();
    detail.Open();
    QStringList seen;
    // The detail is opened once and not touched in the loop: moving the master alone makes it read
    // again. The values 1, 2, 3, 2 of a give x, then y,w, then z, then y,w.
    for (master.First(); !master.Eof(); master.Next()) {
        seen.append(Column(detail, QStringLiteral("b")));
    }
    EXPECT_EQ(seen.join(u'|'), QStringLiteral("x|y,w|z|y,w"));

    TDLQuery &command = Query(QStringLiteral("insert into log(a, b) values (:a, :b);\n"
                                             "insert into log(a, b, note) values (:a, :b, :note)"));
    command.SetDataSource(&source);
    // The master has no field called note, so this value must come from the caller, while a and b
    // are left to the master row.
    command.ParamByName(QStringLiteral("note")).SetValue(QStringLiteral("given"));
    for (master.First(); !master.Eof(); master.Next()) {
        command.ExecSQL();
    }
    // Four master rows times two statements make eight entries. The first statement of each pair
    // leaves note NULL, shown as a dash.
    EXPECT_EQ(Value(QStringLiteral("select group_concat(a || b || coalesce(note, '-'), ',') from log")),
              QStringLiteral("1x-,1xgiven,2y-,2ygiven,3z-,3zgiven,2w-,2wgiven"));
    master.Close();
    source.SetDataSet(nullptr);
}

TEST_P(TQueryTest, ExecSQLBindsEachStatementAndReportsAParameterOfALaterStatement)
{
    FDatabase->Execute(QStringLiteral("create table log(a integer, b text)"));
    // Both statements use the same two parameters: with a = 10 the first stores 10 and the second
    // 11.
    TDLQuery &command = Query(QStringLiteral("insert into log values (:a, :b); insert into log values (:a + 1, :b)"));
    command.ParamByName(QStringLiteral("a")).SetValue(10);
    command.ParamByName(QStringLiteral("b")).SetValue(QStringLiteral("p"));
    command.ExecSQL();
    EXPECT_EQ(Value(QStringLiteral("select group_concat(a || b, ',') from log")), QStringLiteral("10p,11p"));
    // A parameter only the second statement names is not read as NULL.
    TDLQuery &other = Query(QStringLiteral("insert into log values (:a, 'q'); insert into log values (:c, 'q')"));
    other.ParamByName(QStringLiteral("a")).SetValue(1);
    try {
        other.ExecSQL();
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Required param not set: c"));
    }
}

// Regression: a refresh ran the statements before the last again.
TEST_P(TQueryTest, ARefreshRereadsTheLastStatementWithItsParameters)
{
    FDatabase->Execute(QStringLiteral("create table log(a integer, b text)"));
    TDLQuery &query = Query(QStringLiteral("insert into log values (:a, 'r'); select * from t where a = :a"));
    query.ParamByName(QStringLiteral("a")).SetValue(2);
    // Opening runs the insert once and then reads the rows of the select.
    query.Open();
    FDatabase->Execute(QStringLiteral("insert into t(a, b) values (2, 'v')"));
    query.Refresh();
    query.SetFilterText(QStringLiteral("b <> 'y'"));
    query.SetFiltered(true);
    // This refresh happens with a filter on. The filter is left to the dataset, as ServerFilter
    // shows, and y drops out of y,w,v.
    query.Refresh();
    EXPECT_FALSE(query.ServerFilter());
    EXPECT_EQ(Column(query, QStringLiteral("b")), QStringLiteral("w,v"));
    // One entry after an Open and two refreshes: the insert was not repeated.
    EXPECT_EQ(Value(QStringLiteral("select group_concat(a || b, ',') from log")), QStringLiteral("2r"));
}

TEST_P(TQueryTest, AFilterBecomesAWhereClauseOnlyWhereTheTextTakesOne)
{
    // Opened is the SQL the query must report once it is open. Rows lists the expected values of
    // Field, and a null Rows means they are not compared, unlike an empty string, which demands no
    // rows.
    struct Case {
        const char *SQL;
        const char *Filter;
        const char *Opened;
        const char *Rows;
        const char *Field = "b";
    };
    // A plain select gets the condition appended; one with its own WHERE, a join, a compound, a
    // window or a group is wrapped, so that the condition sees finished rows. With row_number the
    // row z keeps its number 3, where a condition inside the select would have numbered it 1. The
    // line break before the closing bracket keeps a trailing line comment from swallowing it.
    // Where the text stays unchanged, the dataset filters, and the order of an ORDER BY is kept,
    // as w,y shows.
    const Case cases[] = {
        {"select * from t", "a = 2", "select * from t\r\n WHERE a = 2", "y,w"},
        {"select * from t ;  ", "b <> NULL", "select * from t\r\n WHERE b IS NOT NULL", "x,y,z,w"},
        {"select id, t.b from main.t", "b = 'z'", "select id, t.b from main.t\r\n WHERE b = 'z' COLLATE BINARY", "z"},
        {"select * from t where a > 1", "a = 2", "select * from (select * from t where a > 1\r\n)\r\n WHERE a = 2",
         "y,w"},
        {"select * from t order by b", "a = 2", "select * from t order by b", "w,y"},
        {"select * from t", "a = 1; drop table t", "select * from t", nullptr},
        {"select * from t", "nosuch = 1", "select * from t", ""},
        // Regression: the condition went to the last arm of a compound statement only.
        {"select a, b from t union all select a, b from t", "a = 2",
         "select * from (select a, b from t union all select a, b from t\r\n)\r\n WHERE a = 2", "y,w,y,w"},
        {"select a, b from t union select a, b from t order by b desc", "a = 2",
         "select a, b from t union select a, b from t order by b desc", "y,w"},
        // Regression: the condition named the table's columns behind aliases and
        // computed values, and ran before windows and groups.
        {"select b as a, a as b from t", "a = 'y'",
         "select * from (select b as a, a as b from t\r\n)\r\n WHERE a = 'y' COLLATE BINARY", "2"},
        {"select b, row_number() over (order by id) as rn from t", "b = 'z'",
         "select * from (select b, row_number() over (order by id) as rn from t\r\n)\r\n WHERE b = 'z' "
         "COLLATE BINARY",
         "3", "rn"},
        {"select a, count(*) as n from t group by a", "a = 2",
         "select * from (select a, count(*) as n from t group by a\r\n)\r\n WHERE a = 2", "2", "a"},
        {"select distinct a from t", "a = 2", "select * from (select distinct a from t\r\n)\r\n WHERE a = 2", "2", "a"},
        // A computed value may be of any kind, which SQL compares by rules of its own: the dataset filters it.
        {"select a, count(*) as n from t group by a", "n = 2", "select a, count(*) as n from t group by a", "2", "a"},
        {"select upper(b) as b from t", "b = 'Y'", "select upper(b) as b from t", "Y"},
        {"select t.* from t join t as u using (id)", "a = 1",
         "select * from (select t.* from t join t as u using (id)\r\n)\r\n WHERE a = 1", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.SQL);
        TDLQuery &query = Query(QString::fromUtf8(c.SQL));
        // Filter text and switch are set before Open, since opening decides whether the condition
        // goes into the SQL.
        query.SetFilterText(QString::fromUtf8(c.Filter));
        query.SetFiltered(true);
        query.Open();
        EXPECT_EQ(query.SQLStr(), QString::fromUtf8(c.Opened));
        if (c.Rows) {
            EXPECT_EQ(Column(query, QString::fromUtf8(c.Field)), QString::fromUtf8(c.Rows));
        }
    }
    // The filter that carries a second statement must not have dropped the table, nor may another
    // case have changed its rows.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from t")), QStringLiteral("4"));
}

TEST_P(TQueryTest, ASourceLinkedBackIsACircularReference)
{
    TDLQuery &first = Query(QStringLiteral("select * from t where a = :a"));
    TDLQuery &second = Query(QStringLiteral("select * from t where a = :a"));
    TDataSource firstSource;
    firstSource.SetDataSet(&first);
    TDataSource secondSource;
    secondSource.SetDataSet(&second);
    // The second query now depends on the first. Linking the first to the second would close the
    // loop, so the call throws and leaves the first without a source.
    second.SetDataSource(&firstSource);
    EXPECT_THROW(first.SetDataSource(&secondSource), ECustomException);
    EXPECT_EQ(first.DataSource(), nullptr);
    // The data sources are locals and end with this test, while the queries live until TearDown,
    // so the link is undone here.
    second.SetDataSource(nullptr);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TQueryTest);
