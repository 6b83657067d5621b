// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Table.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Query.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.StorageSettings.h"

#include "system/Korrin.System.Collections.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>

#include <memory>

namespace {

// A database file on a connection; tables and queries made on it.
class TTableTest : public SQLiteLibraryTest {
protected:
    // The base fixture is set up first, then an empty UTF-8 database with 4096-byte pages is made
    // in the temporary folder, so each test starts without tables and has to create its own.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        FDatabase->SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }
    // The order matters: tables and queries point at data sources and at the connection, so they
    // go first, then the sources, then the connection. Background counts are stopped after that,
    // and the last call delivers events still queued on this thread before the next test begins.
    void TearDown() override
    {
        FDataSets.clear();
        FSources.clear();
        FDatabase.reset();
        BackgroundRecordCount::StopAll();
        QCoreApplication::processEvents();
    }

    // Makes a new, closed table object on every call, even for a name used before. The fixture
    // owns it through a unique_ptr, so the returned reference stays valid when FDataSets grows and
    // a test can hold several tables at once.
    TDLTable &Table(const QString &AName)
    {
        auto table = std::make_unique<TDLTable>();
        table->SetDatabase(FDatabase.get());
        table->SetTableName(AName);
        auto &result = *table;
        FDataSets.push_back(std::move(table));
        return result;
    }
    // Works like Table(): the source is owned by the fixture and keeps its address, so a test may
    // pass a pointer to it straight on to SetMasterSource or SetDataSource.
    TDataSource &Source(TDataSet &ADataSet)
    {
        FSources.push_back(std::make_unique<TDataSource>());
        FSources.back()->SetDataSet(&ADataSet);
        return *FSources.back();
    }
    QString Value(const QString &ASQL) { return FDatabase->QuerySingleValue(ASQL); }
    // Every row's value of AField, joined by ",".
    static QString Column(TDataSet &ADataSet, const QString &AField)
    {
        // The walk starts at the first row and leaves the cursor at the end, so a caller that
        // needs a current row has to move again. A dataset without rows gives an empty string.
        QStringList values;
        ADataSet.First();
        while (!ADataSet.Eof()) {
            values.append(ADataSet.FieldByName(AField)->AsString());
            ADataSet.Next();
        }
        return values.join(u',');
    }

    // Members are destroyed in reverse order, so the folder declared first outlives the connection
    // whose file lies in it.
    TempFolder FFolder;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::vector<std::unique_ptr<TDataSource>> FSources;
    std::vector<std::unique_ptr<TDataSet>> FDataSets;
};

} // namespace

// ---------------------------------------------------------------------------
// The statement: row id, ordering, LIMIT window

TEST_P(TTableTest, BuildsTheSelectWithRowIDOrderAndWindow)
{
    // Two rows share a = 2, so the second sort field decides between 'y' and 'z' and a lost or
    // reversed second key shows in the result.
    FDatabase->Execute(QStringLiteral("create table t(a integer, b text);"
                                      "insert into t values (1, 'x'), (2, 'y'), (2, 'z'), (3, 'w'), (4, 'v')"));
    // Tail is the exact text expected after the table name, line breaks and trailing blank
    // included; Rows is the expected column b in reading order.
    struct Case {
        const char *IndexFieldNames;
        const char *DescFields;
        int Limit;
        int Offset;
        const char *Tail;
        const char *Rows;
    };
    // The window is written as LIMIT offset, count, where a count of -1 means no limit. In the
    // third case both fields descend, giving v,w,z,y,x; skipping 1 and taking 2 leaves w,z. In the
    // fourth, b ascending is v,w,x,y,z, and skipping 3 leaves y,z. The last case starts beyond the
    // five rows and is simply empty.
    const Case cases[] = {
        {"", "", -1, 0, "", "x,y,z,w,v"},
        {"a;b", "b", -1, 0, "\r\n ORDER BY [a], [b] DESC", "x,z,y,w,v"},
        {"a;b", "a;b", 2, 1, "\r\n ORDER BY [a] DESC, [b] DESC\r\n LIMIT 1, 2 ", "w,z"},
        {"b", "", -1, 3, "\r\n ORDER BY [b]\r\n LIMIT 3, -1 ", "y,z"},
        {"", "", 100, 200, "\r\n LIMIT 200, 100 ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Tail);
        TDLTable &table = Table(QStringLiteral("t"));
        table.SetIndexFieldNames(QString::fromUtf8(c.IndexFieldNames));
        table.SetDescFields(QString::fromUtf8(c.DescFields));
        table.SetLimit(c.Limit);
        table.SetOffset(c.Offset);
        table.Open();
        EXPECT_EQ(table.SQLStr(), QStringLiteral("select rowid as rowid, * from [t]") + QString::fromUtf8(c.Tail));
        EXPECT_EQ(Column(table, QStringLiteral("b")), QString::fromUtf8(c.Rows));
        // Neither an ordering nor a window may turn the table read-only, not even a window that
        // holds no rows.
        EXPECT_TRUE(table.CanModify()) << table.CannotModifyReason().toStdString();
    }
}

TEST_P(TTableTest, ChangingTheWindowOrOrderOfAnOpenTableReloadsIt)
{
    // The recursive query fills a with 1 to 2000 in insertion order, so before any ordering is set
    // a value of a also tells the row's position.
    FDatabase->Execute(QStringLiteral("create table t(a integer);"
                                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 2000) "
                                      "insert into t select i from n"));
    TDLTable &table = Table(QStringLiteral("t"));
    table.SetKeysetPaging(true);
    table.Open();
    table.Last();
    EXPECT_EQ(table.RecordCount(), 2000);
    // The properties are changed while the table is open, without closing it. Skipping 1990 rows
    // and taking 10 leaves 1991 to 2000, hence ten records with 2000 as the last.
    table.SetLimit(10);
    table.SetOffset(1990);
    table.Last();
    EXPECT_EQ(table.RecordCount(), 10);
    EXPECT_EQ(table.FieldByName(QStringLiteral("a"))->AsInteger(), 2000);
    table.SetIndexFieldNames(QStringLiteral("a"));
    table.SetDescFields(QStringLiteral("a"));
    // The limit and offset still apply: descending from 2000, skipping 1990 rows leaves 10 down to
    // 1. Reading 10 without a call to First also shows that the reload puts the cursor on the
    // first row.
    EXPECT_EQ(table.FieldByName(QStringLiteral("a"))->AsInteger(), 10);
    // Both have to be reset, since lifting the limit alone would still skip 1990 rows. The order
    // is still descending, so the last of the 2000 rows is 1.
    table.SetLimit(-1);
    table.SetOffset(0);
    table.Last();
    EXPECT_EQ(table.RecordCount(), 2000);
    EXPECT_EQ(table.FieldByName(QStringLiteral("a"))->AsInteger(), 1);
}

TEST_P(TTableTest, OrdersByANamedIndexAndListsTheIndexes)
{
    // The index name holds a blank and differs from its column, so the test can tell whether the
    // statement sorts by the indexed column or by the name of the index. Sorted by b the rows are
    // x, y, z, which is 2,3,1 in a.
    FDatabase->Execute(QStringLiteral("create table t(a integer primary key, b text);"
                                      "create index \"by b\" on t(b);"
                                      "insert into t values (1, 'z'), (2, 'x'), (3, 'y')"));
    TDLTable &table = Table(QStringLiteral("t"));
    table.SetIndexName(QStringLiteral("by b"));
    table.Open();
    EXPECT_EQ(table.SQLStr(), QStringLiteral("select rowid as rowid, * from [t]\r\n ORDER BY [b]"));
    EXPECT_EQ(Column(table, QStringLiteral("a")), QStringLiteral("2,3,1"));
    QStringList names;
    table.GetIndexNames(names);
    EXPECT_TRUE(names.contains(QStringLiteral("by b")));
    EXPECT_EQ(table.IndexFieldCount(), 1);
    EXPECT_EQ(table.GetIndexField(0)->FieldName(), QStringLiteral("b"));
    // Index fields count from 0, so with one field the position 1 is the first invalid one. The
    // exception is caught by hand because its message is compared too; FAIL is reached if nothing
    // was thrown.
    try {
        table.GetIndexField(1);
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Index field missing"));
    }
}

TEST_P(TTableTest, RowIDIsHiddenAndRequiredUnlessShown)
{
    FDatabase->Execute(QStringLiteral("create table t(a text); insert into t values ('x')"));
    TDLTable &table = Table(QStringLiteral("t"));
    table.Open();
    TField *rowID = table.FieldByName(QStringLiteral("rowid"));
    EXPECT_FALSE(rowID->Visible());
    EXPECT_TRUE(rowID->Required());
    EXPECT_EQ(rowID->AsInteger(), 1);
    // Changing the setting must leave the open table open. The field is then looked up again
    // instead of being read through the pointer taken before the change.
    table.SetShowRowID(true);
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(table.FieldByName(QStringLiteral("rowid"))->Visible());
}

TEST_P(TTableTest, OpeningSetsWithoutRowIDAndStrict)
{
    // A WITHOUT ROWID table needs a primary key and has no rowid column, so a statement that named
    // rowid as the other tables' statements do would fail to prepare.
    FDatabase->Execute(QStringLiteral("create table w(k text primary key, v int) without rowid;"
                                      "create table s(k integer, v text) strict;"
                                      "insert into w values ('a', 1); insert into s values (1, 'x')"));
    // Both flags are read after Open, and each table checks that the other flag stays off, so one
    // cannot be mistaken for the other.
    TDLTable &w = Table(QStringLiteral("w"));
    w.Open();
    EXPECT_TRUE(w.IsWithoutRowID());
    EXPECT_FALSE(w.IsStrict());
    EXPECT_EQ(w.SQLStr(), QStringLiteral("select * from [w]"));
    EXPECT_EQ(w.FieldByName(QStringLiteral("k"))->AsString(), QStringLiteral("a"));
    TDLTable &s = Table(QStringLiteral("s"));
    s.Open();
    EXPECT_TRUE(s.IsStrict());
    EXPECT_FALSE(s.IsWithoutRowID());
}

// ---------------------------------------------------------------------------
// Filters: through the parser facade's translation or on the dataset's side

TEST_P(TTableTest, FiltersGoIntoTheStatementOnlyThroughTheTranslation)
{
    // The rows hold a NULL in b, a NULL in d and both cases of the letter y, so NULL handling and
    // case sensitivity each change the expected result.
    FDatabase->Execute(QStringLiteral("create table t(a integer, b text, d date);"
                                      "insert into t values (1, 'x', '2020-01-01'), (2, null, '2021-06-01'),"
                                      "(3, 'Y', '2022-01-01'), (4, 'y', null)"));
    struct Case {
        const char *Filter;
        bool InSQL;
        // nullptr: whatever the dataset's own language makes of it.
        const char *Rows;
    };
    // Plain SQL would find nothing for b = NULL, as a comparison with NULL is never true, yet the
    // filter has to find row 2 from within the statement. For b = 'y' row 3 with 'Y' must stay
    // out, which leaves row 4.
    const Case cases[] = {
        {"a > 2", true, "3,4"},
        {"b = NULL", true, "2"},
        {"b = 'y'", true, "4"},
        {"(a = 1) OR (b = 'Y')", true, "1,3"},
        // Dates follow the storage settings: never compared in SQL.
        {"d > '2021-01-01'", false, "2,3"},
        // A name the table lacks is the dataset's to judge.
        {"nosuch = 1", false, ""},
        // Anything but one condition stays local and reaches no statement.
        {"a = 1; DELETE FROM t", false, nullptr},
        {"a IN (SELECT a FROM t)", false, nullptr},
        {"a = :p", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Filter);
        TDLTable &table = Table(QStringLiteral("t"));
        table.SetFilterText(QString::fromUtf8(c.Filter));
        table.SetFiltered(true);
        table.Open();
        // The statement text and ServerFilter() must agree on where the filter went, otherwise the
        // filter could be applied twice or not at all.
        EXPECT_EQ(table.SQLStr().contains(QStringLiteral("WHERE")), c.InSQL) << table.SQLStr().toStdString();
        EXPECT_EQ(table.ServerFilter(), c.InSQL);
        // For the cases without expected rows the check ends with where the filter went; how the
        // dataset judges such text is left open here.
        if (c.Rows) {
            EXPECT_EQ(Column(table, QStringLiteral("a")), QString::fromUtf8(c.Rows));
        }
    }
    // The table still has its four rows after every case, so the filter text that holds a DELETE
    // was not run as SQL.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from t")), QStringLiteral("4"));
}

// Regression: a filter went to SQL as text SQL reads with its own precedences,
// integer division and the column's collation, and selected other rows there
// than the dataset's own filter, which took over once a date condition was added.
TEST_P(TTableTest, AFilterSelectsTheSameRowsWhicheverReadsIt)
{
    // The data is chosen so that the two readings differ: 7 and 6 give the same integer half, and
    // 'Oslo' and 'oslo' are equal under the column's nocase collation.
    FDatabase->Execute(QStringLiteral("create table t(i integer, name text collate nocase, d date);"
                                      "insert into t values (7, 'Oslo', '2024-01-01'), (12, 'oslo', '2024-01-02'),"
                                      "(3, 'Bergen', '2024-01-03'), (6, 'Oslo', '2024-01-04')"));
    struct Case {
        const char *Filter;
        bool InSQL;
        // The rows the filter language selects, by i in table order.
        const char *Rows;
    };
    // SQL would read several of these differently. It would find 7 and 12 for the first, where the
    // filter language finds nothing without parentheses. Its integer division makes both 7/2 and
    // 6/2 equal 3, while here 7/2 is 3.5 and only 6 fits. It reads 2=2<3 as 2=(2<3), which is
    // false, while the filter language selects every row.
    const Case cases[] = {
        {"i = 7 OR i = 12", false, ""},
        {"(i = 7) OR (i = 12)", true, "7,12"},
        {"i/2 = 3", false, "6"},
        {"2=2<3", false, "7,12,3,6"},
        {"3=3+6/i < 336/33", false, "7,12,3,6"},
        {"name = 'Oslo'", true, "7,6"},
        {"(name = 'Oslo') AND (d > '2020-01-01')", false, "7,6"},
        {"i = 7 <> NULL", true, "7,12,3,6"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Filter);
        TDLTable &table = Table(QStringLiteral("t"));
        table.SetFilterText(QString::fromUtf8(c.Filter));
        table.SetFiltered(true);
        table.Open();
        // A wrong place and a wrong result are reported separately: InSQL fixes which side
        // evaluates the filter, and the row list has to hold on either side.
        EXPECT_EQ(table.ServerFilter(), c.InSQL) << table.SQLStr().toStdString();
        EXPECT_EQ(table.SQLStr().contains(QStringLiteral("WHERE")), c.InSQL) << table.SQLStr().toStdString();
        EXPECT_EQ(Column(table, QStringLiteral("i")), QString::fromUtf8(c.Rows));
    }
}

TEST_P(TTableTest, AnOpenTableFollowsItsFilterBetweenStatementAndDataset)
{
    FDatabase->Execute(QStringLiteral("create table t(a integer, d date);"
                                      "insert into t values (1, '2020-01-01'), (2, '2021-01-01'), (3, '2022-01-01')"));
    TDLTable &table = Table(QStringLiteral("t"));
    // The filter is set before opening, so the first result already comes from a filtered
    // statement. The later changes are made on the open table and must take effect without closing
    // it.
    table.SetFilterText(QStringLiteral("a >= 2"));
    table.SetFiltered(true);
    table.Open();
    EXPECT_EQ(Column(table, QStringLiteral("a")), QStringLiteral("2,3"));
    // From the statement to the dataset: the statement's old condition must go.
    table.SetFilterText(QStringLiteral("d < '2021-06-01'"));
    EXPECT_FALSE(table.SQLStr().contains(QStringLiteral("WHERE")));
    // Row 1 is the proof that the old condition is gone: had a >= 2 stayed in the statement, the
    // dataset could have found only row 2.
    EXPECT_EQ(Column(table, QStringLiteral("a")), QStringLiteral("1,2"));
    // And back.
    table.SetFilterText(QStringLiteral("a = 3"));
    EXPECT_TRUE(table.SQLStr().contains(QStringLiteral("WHERE a = 3")));
    EXPECT_EQ(Column(table, QStringLiteral("a")), QStringLiteral("3"));
    // The filter text a = 3 stays set; switching the filter off is enough to bring all three rows
    // back.
    table.SetFiltered(false);
    EXPECT_EQ(Column(table, QStringLiteral("a")), QStringLiteral("1,2,3"));
}

// ---------------------------------------------------------------------------
// Master and detail

namespace {

// Name labels the case in failure messages, and Type is the declared column type of k in both
// tables. Keys are pasted into the SQL as they stand, so text and date keys carry their own
// quotes.
struct TKeyCase {
    const char *Name;
    const char *Type;
    // SQL expressions of the master keys; the detail gets i + 1 rows of key i.
    std::vector<const char *> Keys;
};

// CreateTables and CheckDetailFollows share one convention: the key at position i has the tag "m"
// plus i and i + 1 detail rows. Every key thus has its own row count, so a detail that matches the
// wrong key, or two keys at once, fails by count as well as by tag.
class TMasterDetailTest : public TTableTest {
protected:
    // m(k, tag) and d(id, k, tag): the detail rows of a master row carry its tag.
    void CreateTables(const TKeyCase &ACase)
    {
        // A single arg() call replaces both occurrences of %1, so k has the same declared type in
        // master and detail.
        FDatabase->Execute(QStringLiteral("create table m(k %1, tag text); create table d(id integer primary key, "
                                          "k %1, tag text)")
                               .arg(QString::fromUtf8(ACase.Type)));
        for (std::size_t i = 0; i < ACase.Keys.size(); ++i) {
            const QString key = QString::fromUtf8(ACase.Keys[i]);
            // The second arg() also scans the key inserted by the first. The key '%' passes
            // because no digit follows the percent sign; a key such as '%1' would be taken for a
            // placeholder and replaced.
            FDatabase->Execute(QStringLiteral("insert into m values (%1, 'm%2')").arg(key).arg(i));
            // With three keys this makes 1 + 2 + 3 = 6 detail rows, numbered by their integer
            // primary key in the order of insertion.
            for (std::size_t j = 0; j <= i; ++j) {
                FDatabase->Execute(QStringLiteral("insert into d(k, tag) values (%1, 'm%2')").arg(key).arg(i));
            }
        }
    }
    // Walks the master and checks the detail's rows at every master row.
    void CheckDetailFollows(TDataSet &AMaster, TDataSet &ADetail, std::size_t AKeyCount)
    {
        // Moving the master is the only trigger here: the detail is never reopened or refreshed by
        // hand, so its rows must already be right when it is read. Afterwards both cursors stand
        // at the end.
        AMaster.First();
        std::size_t rows = 0;
        while (!AMaster.Eof()) {
            const QString tag = AMaster.FieldByName(QStringLiteral("tag"))->AsString();
            SCOPED_TRACE(tag.toStdString());
            // The tag without its first letter is the key's position: "m2" gives 2, and so three
            // detail rows are expected.
            const int index = tag.mid(1).toInt();
            // A failed ASSERT leaves only this function, not the test that called it, so the
            // caller goes on with its next step.
            ASSERT_TRUE(ADetail.Active());
            EXPECT_EQ(ADetail.RecordCount(), index + 1);
            for (ADetail.First(); !ADetail.Eof(); ADetail.Next()) {
                EXPECT_EQ(ADetail.FieldByName(QStringLiteral("tag"))->AsString(), tag);
            }
            ++rows;
            AMaster.Next();
        }
        // Without this count an empty or shortened master would pass, because the checks above run
        // once per row that is visited.
        EXPECT_EQ(rows, AKeyCount);
    }
};

// Each list pairs keys that a lossy conversion would merge. 9007199254740993 is 2^53 + 1 and
// becomes 9007199254740992 as a double; two of the datetimes differ by one millisecond; the texts
// differ by letter case or by surrounding blanks alone. A merged pair would show up as too many
// detail rows.
const TKeyCase KeyCases[] = {
    {"integer", "integer", {"1", "2", "9007199254740993", "9007199254740992"}},
    // 0.1 + 0.2 shows as 0.3 in 15 digits, yet is another number than 0.3.
    {"float", "real", {"0.1 + 0.2", "0.3", "1.0 / 3", "-2.5e-300"}},
    {"date", "date", {"'2024-01-02'", "'2024-01-03'", "'1999-12-31'"}},
    {"datetime", "datetime", {"'2024-01-02 10:20:30.123'", "'2024-01-02 10:20:30.124'", "'2024-01-02 10:20:30'"}},
    {"text", "text", {"'O''Brien'", "'o''brien'", "' x '", "'x'", "'%'"}},
};

} // namespace

TEST_P(TMasterDetailTest, DetailFollowsTheMasterByEveryKeyType)
{
    for (const TKeyCase &c : KeyCases) {
        SCOPED_TRACE(c.Name);
        // The tables are made anew for each key type because the declared type of k changes; on
        // the first pass there is nothing to drop yet.
        FDatabase->Execute(QStringLiteral("drop table if exists m; drop table if exists d"));
        CreateTables(c);
        TDLTable &master = Table(QStringLiteral("m"));
        TDLTable &detail = Table(QStringLiteral("d"));
        detail.SetMasterSource(&Source(master));
        detail.SetMasterFields(QStringLiteral("k"));
        // Master fields are paired with the leading index fields by position, so k is matched with
        // k, and the remaining id just orders the rows within a key.
        detail.SetIndexFieldNames(QStringLiteral("k;id"));
        master.Open();
        detail.Open();
        EXPECT_TRUE(detail.SQLStr().contains(QStringLiteral("([k] = :tessaly_master_0)")))
            << detail.SQLStr().toStdString();
        CheckDetailFollows(master, detail, c.Keys.size());

        // The query goes straight into FDataSets so that the fixture owns it like the tables. The
        // list holds TDataSet pointers, hence the cast back to the type that was just created.
        TDLQuery &query = *static_cast<TDLQuery *>(FDataSets.emplace_back(std::make_unique<TDLQuery>()).get());
        query.SetDatabase(FDatabase.get());
        query.SetSQL(QStringLiteral("select * from d where k = :k order by id"));
        // A query has no field lists to link by: its parameter :k takes its value from the master
        // field of the same name, and it must follow the master exactly as the table does.
        query.SetDataSource(&Source(master));
        query.Open();
        CheckDetailFollows(master, query, c.Keys.size());
        // Everything is closed before the next pass drops m and d and creates them again under the
        // same names.
        query.Close();
        detail.Close();
        master.Close();
    }
}

TEST_P(TMasterDetailTest, NullMasterKeySelectsNullDetailKeysAndNewDetailRowsTakeTheKey)
{
    // The key at position 1 is NULL and has two detail rows. A plain k = NULL in SQL would match
    // neither of them, so the link needs a comparison that treats NULL as equal to NULL.
    CreateTables(TKeyCase{"text", "text", {"'a'", "null"}});
    TDLTable &master = Table(QStringLiteral("m"));
    TDLTable &detail = Table(QStringLiteral("d"));
    detail.SetMasterSource(&Source(master));
    detail.SetMasterFields(QStringLiteral("k"));
    detail.SetIndexFieldNames(QStringLiteral("k"));
    master.Open();
    detail.Open();
    CheckDetailFollows(master, detail, 2);
    // The check left the master at its end, so it is moved back to the row with key 'a' before a
    // detail row is added.
    master.First();
    detail.Append();
    // The key is read before anything was assigned to it: Append itself has to copy it from the
    // master's current row.
    EXPECT_EQ(detail.FieldByName(QStringLiteral("k"))->AsString(), QStringLiteral("a"));
    detail.FieldByName(QStringLiteral("tag"))->SetAsString(QStringLiteral("m0"));
    detail.Post();
    // One row with key 'a' came from CreateTables and one from the Post. The database and the open
    // detail must both count two, so the new row was stored with the key and still belongs to the
    // current master row.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from d where k = 'a'")), QStringLiteral("2"));
    EXPECT_EQ(detail.RecordCount(), 2);
}

TEST_P(TMasterDetailTest, MoreMasterFieldsThanDetailFieldsFailsAndACycleIsRefused)
{
    CreateTables(TKeyCase{"integer", "integer", {"1"}});
    TDLTable &master = Table(QStringLiteral("m"));
    TDLTable &detail = Table(QStringLiteral("d"));
    detail.SetMasterSource(&Source(master));
    // Two master fields face a single index field, so tag has no partner. Setting the properties
    // is accepted; the mismatch is raised on opening, and the detail must then be left closed.
    detail.SetMasterFields(QStringLiteral("k;tag"));
    detail.SetIndexFieldNames(QStringLiteral("k"));
    master.Open();
    EXPECT_THROW(detail.Open(), EListError);
    EXPECT_FALSE(detail.Active());
    // The detail already follows the master, so this assignment would close a loop in which each
    // waits for the other. It is refused as soon as the source is set, before either table is
    // opened with it.
    try {
        master.SetMasterSource(&Source(detail));
        FAIL() << "no exception";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Circular reference"));
    }
}

TEST_P(TMasterDetailTest, DetailOutlivesItsMasterAndItsDataSource)
{
    CreateTables(TKeyCase{"integer", "integer", {"1", "2"}});
    TDLTable &master = Table(QStringLiteral("m"));
    TDLTable &detail = Table(QStringLiteral("d"));
    // This source belongs to the test and not to the fixture, so it can be destroyed further down
    // while the detail still refers to it.
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(&master);
    detail.SetMasterSource(source.get());
    detail.SetMasterFields(QStringLiteral("k"));
    detail.SetIndexFieldNames(QStringLiteral("k"));
    master.Open();
    detail.Open();
    // The master opens on key 1, which has one detail row. Key 2 has two, so an unlinked detail
    // shows 1 + 2 = 3.
    EXPECT_EQ(detail.RecordCount(), 1);
    std::vector<TField *> masterFields;
    std::vector<TField *> detailFields;
    detail.GetDetailLinkFields(masterFields, detailFields);
    ASSERT_EQ(masterFields.size(), 1u);
    EXPECT_EQ(masterFields[0]->FieldName(), QStringLiteral("k"));
    // The master closing leaves the detail showing every row.
    master.Close();
    EXPECT_TRUE(detail.Active());
    EXPECT_EQ(detail.RecordCount(), 3);
    // Opening the master again must restore the link by itself: it stands on key 1, and the detail
    // goes back to one row.
    master.Open();
    EXPECT_EQ(detail.RecordCount(), 1);
    // Destroying the source must clear the detail's reference to it, since a pointer left behind
    // would dangle. The detail stays open and shows all three rows, although the master is still
    // open.
    source.reset();
    EXPECT_EQ(detail.MasterSource(), nullptr);
    EXPECT_TRUE(detail.Active());
    EXPECT_EQ(detail.RecordCount(), 3);
}

// A detail beyond one window: its count binds the master's value too.
TEST_P(TMasterDetailTest, LargeDetailCountsWithTheMasterValue)
{
    // The comparison i > 1000 yields 0 or 1, so ids 1 to 1000 get key 1 and ids 1001 to 3000 get
    // key 2. A count that ignored the key would give 3000 for both.
    FDatabase->Execute(QStringLiteral("create table m(k integer, tag text); insert into m values (1, 'a'), (2, 'b');"
                                      "create table d(id integer primary key, k integer, tag text);"
                                      "with recursive n(i) as (select 1 union all select i + 1 from n where i < 3000) "
                                      "insert into d(k) select 1 + (i > 1000) from n"));
    TDLTable &master = Table(QStringLiteral("m"));
    TDLTable &detail = Table(QStringLiteral("d"));
    detail.SetKeysetPaging(true);
    detail.SetMasterSource(&Source(master));
    detail.SetMasterFields(QStringLiteral("k"));
    detail.SetIndexFieldNames(QStringLiteral("k;id"));
    master.Open();
    detail.Open();
    detail.Last();
    EXPECT_EQ(detail.RecordCount(), 1000);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("id"))->AsInteger(), 1000);
    // After the step to key 2 both the count and the last row must change: 2000 rows, ending at id
    // 3000. A count kept from the first key would still say 1000.
    master.Next();
    detail.Last();
    EXPECT_EQ(detail.RecordCount(), 2000);
    EXPECT_EQ(detail.FieldByName(QStringLiteral("id"))->AsInteger(), 3000);
}

// ---------------------------------------------------------------------------
// Creating, emptying and dropping tables

TEST_P(TTableTest, CreatesEmptiesAndDropsTablesWithAwkwardNamesInMainAndAttachedSchemas)
{
    FDatabase->Attach(FFolder.FilePath(QStringLiteral("other.db")), QStringLiteral("x]y"), QByteArray());
    // Each pair is a schema and a table name, an empty schema standing for main. The same table
    // name is used in both schemas, "x]y" serves as schema and as table, and "a.b" holds a dot
    // that must not be read as a separator between the two.
    const QString names[][2] = {
        {QString(), QStringLiteral("a\"b")},
        {QStringLiteral("main"), QStringLiteral("x]y")},
        {QStringLiteral("x]y"), QStringLiteral("a\"b")},
        {QStringLiteral("x]y"), QStringLiteral("a.b")},
    };
    for (const auto &name : names) {
        // The same qualified name is given to the table object and pasted into the SQL below, so
        // both have to read it as the same schema and table.
        const QString qualified = Identifiers::MakeRawObjectName(name[0], name[1]);
        SCOPED_TRACE(qualified.toStdString());
        TDLTable &table = Table(qualified);
        table.FieldDefs().Add(QStringLiteral("id"), TFieldType::ftLargeint, 0, true);
        table.FieldDefs().Add(QStringLiteral("na]me\""), TFieldType::ftWideString, 20);
        table.IndexDefs().Add(QStringLiteral("pk"), QStringLiteral("id"), int(TIndexOption::ixPrimary));
        TIndexDef *byName =
            table.IndexDefs().Add(QStringLiteral("by]na\"me"), QStringLiteral("na]me\""), int(TIndexOption::ixUnique));
        // The descending field is named separately from the index fields and holds both a bracket
        // and a quote, so this list has to cope with such names as well.
        byName->SetDescFields(QStringLiteral("na]me\""));
        EXPECT_FALSE(table.Exists());
        table.CreateTable();
        EXPECT_TRUE(table.Exists());
        const QString schema = QuoteIdentifierAlways(name[0].isEmpty() ? QStringLiteral("main") : name[0]);
        // Here the table name is a string value and not an identifier, so single quotes are
        // doubled. Passing both values in one arg() call keeps text inserted for %1 from being
        // scanned again for %2.
        EXPECT_EQ(Value(QStringLiteral("select count(*) from %1.sqlite_master where name = %2 and type = 'table'")
                            .arg(schema, QStringLiteral("'") + QString(name[1]).replace(u'\'', "''") + u'\'')),
                  QStringLiteral("1"));
        // The primary key and the unique index are there.
        EXPECT_THROW(FDatabase->Execute(QStringLiteral("insert into %1 values (1, 'a'), (1, 'b')").arg(qualified)),
                     ESQLiteException);
        // The ids differ and the names are equal, so this time the unique index has to refuse.
        // SQLite undoes a failed statement as a whole, so no row is left behind and the valid
        // insert that follows can use id 1 again.
        EXPECT_THROW(FDatabase->Execute(QStringLiteral("insert into %1 values (1, 'a'), (2, 'a')").arg(qualified)),
                     ESQLiteException);
        FDatabase->Execute(QStringLiteral("insert into %1 values (1, 'a'), (2, 'b')").arg(qualified));
        table.Open();
        EXPECT_EQ(table.RecordCount(), 2);
        // Emptying works on the open table and keeps it open, while the count from the database
        // shows that the rows are gone there too. Dropping, in contrast, is refused until the
        // table is closed.
        table.EmptyTable();
        EXPECT_TRUE(table.Active());
        EXPECT_EQ(table.RecordCount(), 0);
        EXPECT_EQ(Value(QStringLiteral("select count(*) from %1").arg(qualified)), QStringLiteral("0"));
        EXPECT_THROW(table.DeleteTable(), EDatabaseError);
        table.Close();
        table.DeleteTable();
        EXPECT_FALSE(table.Exists());
    }
    // Nothing else was touched.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from main.sqlite_master")), QStringLiteral("0"));
}

// The row id of the source is not a column of the copy. Regression: a STRICT copy
// took the declared types of the mappings (FLOAT, DATE, VARCHAR(20)), which STRICT refuses.
TEST_P(TTableTest, CreatesAStrictTableFromTheFieldsOfAnotherDataset)
{
    // The columns cover the declared types whose mapping matters here, and the single row gives
    // each of them a value that can be copied later.
    FDatabase->Execute(QStringLiteral("create table src(a integer not null, b text, c blob, d real, e date, "
                                      "f datetime, g varchar(20), h boolean, i guid); insert into src values "
                                      "(1, 'x', x'01', 2.5, '2024-01-02', '2024-01-02 03:04:05', 'v', 1, "
                                      "x'00112233445566778899aabbccddeeff')"));
    // Types lists every column as name:type:notnull, where 1 marks a required field. Stored lists
    // the storage class of each value in the same column order.
    struct TCase {
        TTimeType TimeType;
        TGuidType GuidType;
        const char *Types;
        const char *Stored;
    };
    // The settings decide the date, datetime and guid columns: e and f are TEXT in the first case
    // and REAL in the second, and i changes from BLOB to TEXT. The other columns are the same in
    // both.
    const TCase cases[] = {
        {TTimeType::ttText, TGuidType::gtBlob,
         "a:INTEGER:1,b:TEXT:0,c:BLOB:0,d:REAL:0,e:TEXT:0,f:TEXT:0,g:TEXT:0,h:"
         "INTEGER:0,i:BLOB:0",
         "integer,text,blob,real,text,text,text,integer,blob"},
        {TTimeType::ttNumeric, TGuidType::gtText,
         "a:INTEGER:1,b:TEXT:0,c:BLOB:0,d:REAL:0,e:REAL:0,f:REAL:0,g:TEXT:0,"
         "h:INTEGER:0,i:TEXT:0",
         "integer,text,blob,real,real,real,text,integer,text"},
    };
    // The storage settings are shared beyond this test. Resetting them in a destructor also covers
    // an early exit by an exception, so later tests do not run with the last case's settings.
    struct TRestore {
        ~TRestore() { ResetSQLiteStorageSettings(); }
    } restore;
    TDLTable &source = Table(QStringLiteral("src"));
    source.Open();
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Types);
        TSQLiteStorageSettings settings;
        settings.TimeType = test.TimeType;
        settings.GuidType = test.GuidType;
        // The settings must be in place before the table is created, because they choose the
        // column types, and must still hold when the row is written, because they choose the form
        // of the values.
        SetSQLiteStorageSettings(settings);
        TDLTable &table = Table(QStringLiteral("copy"));
        for (int i = 0; i < source.FieldDefs().Count(); ++i) {
            const TFieldDef *def = source.FieldDefs().Item(i);
            table.FieldDefs().Add(def->Name(), def->DataType(), def->Size(), def->Required());
        }
        table.SetIsStrict(true);
        table.CreateTable();
        EXPECT_TRUE(FDatabase->IsStrict(QStringLiteral("copy")));
        // The name notnull is quoted because it is also an SQL keyword.
        EXPECT_EQ(Value(QStringLiteral("select group_concat(name || ':' || type || ':' || \"notnull\", ',') "
                                       "from pragma_table_info('copy')")),
                  QString::fromUtf8(test.Types));
        // Every value the dataset writes is one the column stores.
        table.Open();
        table.Append();
        for (int i = 0; i < source.Fields().Count(); ++i) {
            TField *field = source.Fields().Field(i);
            // Source fields without a counterpart in the copy, and those that are read-only there,
            // are passed over; the others are copied by name.
            if (TField *target = table.FindField(field->FieldName()); target && !target->ReadOnly()) {
                target->SetValue(field->Value());
            }
        }
        // A STRICT table refuses a value that does not fit its column's type, so a mismatch
        // between the column types and the written form would already fail here.
        table.Post();
        EXPECT_EQ(Value(QStringLiteral("select typeof(a) || ',' || typeof(b) || ',' || typeof(c) || ',' || "
                                       "typeof(d) || ',' || typeof(e) || ',' || typeof(f) || ',' || typeof(g) || "
                                       "',' || typeof(h) || ',' || typeof(i) from copy")),
                  QString::fromUtf8(test.Stored));
        // The next pass creates a table of the same name, so this one has to be closed, as an open
        // table cannot be dropped, and then removed.
        table.Close();
        table.DeleteTable();
    }
}

// TEST_P bodies do not run until their fixture is instantiated, and an instantiation does not
// extend to derived fixtures, so TMasterDetailTest needs its own line.
INSTANTIATE_SQLITE_LIBRARY_TEST(TTableTest);
INSTANTIATE_SQLITE_LIBRARY_TEST(TMasterDetailTest);
