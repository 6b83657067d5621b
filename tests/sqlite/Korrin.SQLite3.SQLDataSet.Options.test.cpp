// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL dataset's options and the paths around the window: the pause after a
// cancelled load, persistent fields, the kept order clause, bulk copies into the
// dataset, and large values left out of the window until they are asked for.
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Async.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QCoreApplication>

#include <functional>
#include <memory>

namespace {

constexpr int Rows = 5000;

// A database file with t(id integer primary key, name text, grp integer) of
// 5,000 rows, opened on a connection; datasets made on it.
class TSQLDataSetOptionsTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        FDatabase->SetFileName(FFolder.FilePath(QStringLiteral("rows.db")));
        FDatabase->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase->SetConnected(true);
        // Every row a copy posts is a commit of its own: durability is not what is tested here.
        FDatabase->Execute(QStringLiteral("pragma synchronous = off"));
        FDatabase->Execute(
            QStringLiteral("create table t(id integer primary key, name text, grp integer);"
                           "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                           "insert into t select i, printf('N%06d', i), i % 3 from n")
                .arg(Rows));
    }
    void TearDown() override
    {
        FDataSets.clear();
        FDatabase.reset();
        BackgroundRecordCount::StopAll();
        QCoreApplication::processEvents();
    }

    TDLSQLDataSet &DataSet(const QString &ASQL, bool AKeyset = false)
    {
        FDataSets.push_back(std::make_unique<TDLSQLDataSet>());
        TDLSQLDataSet &dataSet = *FDataSets.back();
        dataSet.SetDatabase(FDatabase.get());
        dataSet.SetKeysetPaging(AKeyset);
        dataSet.SetSQLStr(ASQL);
        return dataSet;
    }
    QString Value(const QString &ASQL) { return FDatabase->QuerySingleValue(ASQL); }

    TempFolder FFolder;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::vector<std::unique_ptr<TDLSQLDataSet>> FDataSets;
};

// A load cancelled from OnLoadProgress: the stepping pager is sent far past the
// first window and told to stop after 1,000 rows.
void CancelALoad(TDLSQLDataSet &ADataSet)
{
    ADataSet.OnLoadProgress = [](TDataSet *, qint64 ARowsRead, bool &ACancel) { ACancel = ARowsRead >= 1000; };
    ADataSet.LoadRecords(4000, TDLSQLDataSet::WindowRows);
    ADataSet.OnLoadProgress = nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// The pause after a cancel

TEST_P(TSQLDataSetOptionsTest, RefusesLoadsForHalfASecondAfterACancel)
{
    auto clock = std::make_shared<TManualClock>();
    // Just short of the wrap of the 32-bit tick, so that the pause is measured across it.
    clock->Advance((qint64(1) << 32) - 200);
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    dataSet.SetClock(clock);
    int loads = 0;
    dataSet.OnLoadBegin = [&](TDataSet *) { ++loads; };
    dataSet.Open();
    ASSERT_EQ(loads, 1);

    CancelALoad(dataSet);
    ASSERT_EQ(loads, 2);
    EXPECT_TRUE(dataSet.LoadCancelled());
    EXPECT_TRUE(dataSet.Aborted());
    for (const int step : {0, 300, 199}) {
        SCOPED_TRACE(step);
        clock->Advance(step);
        dataSet.LoadRecords(0, TDLSQLDataSet::WindowRows);
        EXPECT_EQ(loads, 2) << "a load within the pause never starts";
        EXPECT_TRUE(dataSet.LoadCancelled());
    }
    clock->Advance(1);
    dataSet.LoadRecords(0, TDLSQLDataSet::WindowRows);
    EXPECT_EQ(loads, 3);
    EXPECT_FALSE(dataSet.LoadCancelled());
    EXPECT_FALSE(dataSet.Aborted());
}

TEST_P(TSQLDataSetOptionsTest, ANewFilterOrOrderEndsThePauseAtOnce)
{
    const std::vector<std::pair<const char *, std::function<void(TDLSQLDataSet &)>>> ends = {
        {"filter", [](TDLSQLDataSet &ADataSet) { ADataSet.SetFiltered(false); }},
        {"order", [](TDLSQLDataSet &ADataSet) { ADataSet.SetOrderClause(QStringLiteral("order by name desc")); }},
    };
    for (const auto &[name, end] : ends) {
        SCOPED_TRACE(name);
        auto clock = std::make_shared<TManualClock>();
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
        dataSet.SetClock(clock);
        int loads = 0;
        dataSet.OnLoadBegin = [&](TDataSet *) { ++loads; };
        dataSet.Open();
        CancelALoad(dataSet);
        dataSet.LoadRecords(0, TDLSQLDataSet::WindowRows);
        ASSERT_EQ(loads, 2);
        end(dataSet);
        dataSet.LoadRecords(0, TDLSQLDataSet::WindowRows);
        EXPECT_GE(loads, 3);
        EXPECT_FALSE(dataSet.LoadCancelled());
    }
}

// ---------------------------------------------------------------------------
// Persistent fields

TEST_P(TSQLDataSetOptionsTest, KeepsPersistentFieldsAndBindsThemByName)
{
    FDatabase->Execute(QStringLiteral("create table orders(item text, qty integer); "
                                      "insert into orders values('a', 1), ('b', 2)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select item, qty from orders"));
    // Made in another order than the columns.
    auto *qty = AddField<TLargeintField>(dataSet, QStringLiteral("qty"));
    auto *item = AddField<TWideStringField>(dataSet, QStringLiteral("item"), 20);
    dataSet.Open();
    EXPECT_EQ(dataSet.FindField(QStringLiteral("qty")), qty);
    EXPECT_EQ(dataSet.FindField(QStringLiteral("item")), item);
    EXPECT_EQ(item->AsString(), QStringLiteral("a"));
    EXPECT_EQ(qty->AsLargeInt(), 1);

    // The row id the rewrite selects gets a hidden field of its own.
    const QString alias = QStringLiteral("tessaly.main_orders_rowid_0");
    TField *rowID = dataSet.FindField(alias);
    ASSERT_NE(rowID, nullptr);
    EXPECT_NE(qobject_cast<TLargeintField *>(rowID), nullptr);
    EXPECT_FALSE(rowID->Visible());
    EXPECT_TRUE(rowID->ReadOnly());
    EXPECT_EQ(rowID->AsLargeInt(), 1);
    EXPECT_EQ(dataSet.KeyFieldNames(), QuoteIdentifierAlways(alias));
    EXPECT_TRUE(dataSet.CanModify()) << dataSet.CannotModifyReason().toStdString();

    dataSet.Next();
    dataSet.Edit();
    item->SetAsString(QStringLiteral("z"));
    dataSet.Post();
    EXPECT_EQ(Value(QStringLiteral("select group_concat(item, ',') from (select item from orders order by rowid)")),
              QStringLiteral("a,z"));

    // A reopen keeps the same fields and makes no second row-id field.
    const int fields = dataSet.Fields().Count();
    dataSet.Close();
    dataSet.Open();
    EXPECT_EQ(dataSet.Fields().Count(), fields);
    EXPECT_EQ(dataSet.FindField(QStringLiteral("qty")), qty);
    EXPECT_EQ(dataSet.FindField(QStringLiteral("item")), item);
    ASSERT_NE(dataSet.FindField(alias), nullptr);
    EXPECT_EQ(item->AsString(), QStringLiteral("a"));

    // Another table: the row-id field of the last one goes, or it would find no column.
    FDatabase->Execute(QStringLiteral("create table archive as select * from orders"));
    dataSet.SetSQLStr(QStringLiteral("select item, qty from archive"));
    dataSet.Open();
    EXPECT_EQ(dataSet.FindField(alias), nullptr);
    EXPECT_NE(dataSet.FindField(QStringLiteral("tessaly.main_archive_rowid_0")), nullptr);
    EXPECT_EQ(dataSet.Fields().Count(), fields);
    EXPECT_EQ(qty->AsLargeInt(), 1);
}

TEST_P(TSQLDataSetOptionsTest, APersistentFieldWithoutItsColumnIsNotFound)
{
    FDatabase->Execute(
        QStringLiteral("create table orders(item text, qty integer); insert into orders values('a', 1)"));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select item from orders"));
    AddField<TWideStringField>(dataSet, QStringLiteral("item"), 20);
    TField *gone = AddField<TLargeintField>(dataSet, QStringLiteral("gone"));
    try {
        dataSet.Open();
        ADD_FAILURE() << "opened without the column of a field";
    } catch (const EDatabaseError &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Field 'gone' not found"));
    }
    EXPECT_FALSE(dataSet.Active());

    // Nothing of the failed open stays behind to trouble the next one.
    dataSet.Fields().Remove(gone);
    dataSet.Open();
    EXPECT_EQ(dataSet.FieldByName(QStringLiteral("item"))->AsString(), QStringLiteral("a"));
    int rowIDs = 0;
    for (int i = 0; i < dataSet.Fields().Count(); ++i) {
        rowIDs += dataSet.Fields().Field(i)->FieldName().contains(QLatin1String("_rowid_")) ? 1 : 0;
    }
    EXPECT_EQ(rowIDs, 1);
}

// ---------------------------------------------------------------------------
// The kept order clause

TEST_P(TSQLDataSetOptionsTest, KeepsTheOrderClauseAcrossOneReopen)
{
    const QString descending = QStringLiteral("order by id desc");
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    auto firstID = [&] { return dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(); };
    dataSet.Open();
    dataSet.SetOrderClause(descending);
    EXPECT_EQ(firstID(), Rows);

    dataSet.Close();
    dataSet.Open();
    EXPECT_TRUE(dataSet.OrderClause().isEmpty());
    EXPECT_EQ(firstID(), 1);

    dataSet.SetOrderClause(descending);
    dataSet.SetKeepOrderClause(true);
    dataSet.Close();
    dataSet.Open();
    EXPECT_EQ(dataSet.OrderClause(), descending);
    EXPECT_EQ(firstID(), Rows);
    EXPECT_FALSE(dataSet.KeepOrderClause()) << "kept for one reopen only";

    // A refresh is no new statement: the order stays.
    dataSet.Refresh();
    EXPECT_EQ(dataSet.OrderClause(), descending);
    EXPECT_EQ(firstID(), Rows);

    dataSet.Close();
    dataSet.Open();
    EXPECT_TRUE(dataSet.OrderClause().isEmpty());
    EXPECT_EQ(firstID(), 1);
}

TEST_P(TSQLDataSetOptionsTest, AKeptOrderClauseOrdersTheNextStatement)
{
    const QString descending = QStringLiteral("order by id desc");
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from t"));
    auto firstID = [&] { return dataSet.FieldByName(QStringLiteral("id"))->AsLargeInt(); };
    dataSet.Open();
    dataSet.SetOrderClause(descending);
    dataSet.SetKeepOrderClause(true);
    dataSet.SetSQLStr(QStringLiteral("select * from t where grp = 1"));
    dataSet.Open();
    EXPECT_EQ(dataSet.OrderClause(), descending);
    EXPECT_EQ(firstID(), 4999);

    // Without it, a new statement starts unordered.
    dataSet.SetSQLStr(QStringLiteral("select * from t where grp = 2"));
    dataSet.Open();
    EXPECT_TRUE(dataSet.OrderClause().isEmpty());
    EXPECT_EQ(firstID(), 2);

    // A clause given while closed is the kept one's only when kept.
    dataSet.Close();
    dataSet.SetOrderClause(descending);
    dataSet.Open();
    EXPECT_EQ(firstID(), 2);
    dataSet.Close();
    dataSet.SetOrderClause(descending);
    dataSet.SetKeepOrderClause(true);
    dataSet.Open();
    EXPECT_EQ(firstID(), 5000);
}

// ---------------------------------------------------------------------------
// Bulk copies

TEST_P(TSQLDataSetOptionsTest, CopiesRowsInBulkAndShowsThemAfterwards)
{
    for (const bool keyset : {false, true}) {
        SCOPED_TRACE(keyset ? "keyset" : "stepping");
        FDatabase->Execute(QStringLiteral("drop table if exists u; create table u(id integer primary key, name text, "
                                          "grp integer); insert into u values(9001, 'x', 0), (9002, 'y', 0)"));
        TDLSQLDataSet &source = DataSet(QStringLiteral("select * from t where id <= 600"));
        TDLSQLDataSet &target = DataSet(QStringLiteral("select * from u"), keyset);
        source.Open();
        target.Open();
        int progress = 0;
        target.CopyRecs(&source, [&](QObject *, bool &, std::int64_t) { ++progress; });
        EXPECT_EQ(progress, 1);
        EXPECT_EQ(Value(QStringLiteral("select count(*) from u")), QStringLiteral("602"));
        EXPECT_EQ(Value(QStringLiteral("select count(*) from (select * from t where id <= 600 except "
                                       "select * from u)")),
                  QStringLiteral("0"));
        // The options the copy changed for its duration are back.
        EXPECT_EQ(target.KeysetPaging(), keyset);
        EXPECT_TRUE(target.RefreshAfterPost());

        // The dataset shows every row of the table, the copied ones too.
        target.Last();
        EXPECT_EQ(target.RecordCount(), 602);
        EXPECT_EQ(target.FieldByName(QStringLiteral("id"))->AsLargeInt(), 9002);
        int rows = 0;
        for (target.First(); !target.Eof(); target.Next()) {
            ++rows;
        }
        EXPECT_EQ(rows, 602);
    }
}

TEST_P(TSQLDataSetOptionsTest, ABulkCopyIntoALongResultCountsItsRows)
{
    FDatabase->Execute(QStringLiteral("create table u(id integer primary key, name text, grp integer);"
                                      "insert into u select id + 10000, name, grp from t;"
                                      "insert into u select id + 20000, name, grp from t where id <= 1000"));
    for (const bool keyset : {false, true}) {
        SCOPED_TRACE(keyset ? "keyset" : "stepping");
        const int firstID = keyset ? 40001 : 30001;
        TDLSQLDataSet &source =
            DataSet(QStringLiteral("select id + %1 - 1 as id, name, grp from t where id <= 10").arg(firstID));
        TDLSQLDataSet &target = DataSet(QStringLiteral("select * from u"), keyset);
        source.Open();
        target.Open();
        target.Last();
        ASSERT_TRUE(target.ValidRecordCount());
        const int before = target.RecordCount();
        target.CopyRecs(&source);
        EXPECT_EQ(target.RecordCount(), before + source.RecordCount());
        target.Last();
        EXPECT_EQ(target.FieldByName(QStringLiteral("id"))->AsLargeInt(), firstID + 9);
    }
}

TEST_P(TSQLDataSetOptionsTest, ABulkCopyCarriesValuesLeftOutOfTheSourcesWindow)
{
    FDatabase->Execute(QStringLiteral("create table b(k integer primary key, v blob, n text);"
                                      "insert into b values(1, randomblob(200000), 'a'), (2, randomblob(300000), 'b');"
                                      "create table c(k integer primary key, v blob, n text)"));
    TDLSQLDataSet &source = DataSet(QStringLiteral("select * from b"));
    TDLSQLDataSet &target = DataSet(QStringLiteral("select * from c"));
    source.Open();
    target.Open();
    ASSERT_FALSE(source.HasFullData(source.FieldByName(QStringLiteral("v"))));
    target.CopyRecs(&source);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from b join c using(k, v, n)")), QStringLiteral("2"));
}

// ---------------------------------------------------------------------------
// Large values

TEST_P(TSQLDataSetOptionsTest, ReadsALargeValueOnlyWhenItsWholeValueIsAskedFor)
{
    struct TCase {
        const char *Type;
        const char *Value;
        bool Deferred;
    };
    // The limit is SQLiteDatabase::DefaultMaxBlobSize bytes.
    const TCase cases[] = {
        {"blob", "randomblob(100)", false},
        {"blob", "randomblob(100000)", false},
        {"blob", "randomblob(100001)", true},
        {"blob", "zeroblob(300000)", true},
        {"text", "replace(hex(zeroblob(50001)), '0', 'x') || 'end'", true},
    };
    ASSERT_EQ(SQLiteDatabase::MaxBlobSize(), SQLiteDatabase::DefaultMaxBlobSize);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Value);
        FDatabase->Execute(QStringLiteral("drop table if exists b; create table b(k integer primary key, v %1);"
                                          "insert into b values(1, %2); insert into b select 2, v from b")
                               .arg(QLatin1String(c.Type), QLatin1String(c.Value)));
        const QString stored = Value(QStringLiteral("select hex(v) from b where k = 1"));
        TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from b"));
        dataSet.Open();
        TField *field = dataSet.FieldByName(QStringLiteral("v"));
        auto bytes = [&] {
            return QString::fromLatin1((qobject_cast<TBlobField *>(field) && !qobject_cast<TMemoField *>(field)
                                            ? field->AsBytes()
                                            : field->AsString().toUtf8())
                                           .toHex()
                                           .toUpper());
        };
        EXPECT_EQ(dataSet.HasFullData(field), !c.Deferred) << "read with the window";
        EXPECT_TRUE(dataSet.HasWholeValue(field));
        EXPECT_TRUE(dataSet.HasFullData(field));
        EXPECT_EQ(bytes(), stored);
        // Another row's value waits to be asked for again.
        dataSet.Next();
        EXPECT_EQ(dataSet.HasFullData(field), !c.Deferred);
        EXPECT_TRUE(dataSet.HasWholeValue(field));
        EXPECT_EQ(bytes(), stored);
    }
}

// Regression: a long value left out of its row read through its field as its
// preview, so an edit made from what was read stored the preview (one character
// typed after 300,000 stored 513).
TEST_P(TSQLDataSetOptionsTest, AValueLeftOutOfItsRowReadsWholeThroughItsField)
{
    constexpr int Length = 300000;
    FDatabase->Execute(QStringLiteral("create table b(k integer primary key, t text, v blob);"
                                      "insert into b values(1, replace(hex(zeroblob(%1)), '0', 'x'), zeroblob(%2)),"
                                      "(2, 'short', x'01')")
                           .arg(Length / 2)
                           .arg(Length));
    TDLSQLDataSet &dataSet = DataSet(QStringLiteral("select * from b"));
    dataSet.Open();
    TField *text = dataSet.FieldByName(QStringLiteral("t"));
    TField *blob = dataSet.FieldByName(QStringLiteral("v"));
    struct TRead {
        const char *Name;
        TField *Field;
        std::function<qsizetype()> Size;
    };
    const TRead reads[] = {
        {"text", text, [&] { return text->AsString().size(); }},
        {"variant", text, [&] { return text->AsVariant().AsString().size(); }},
        {"stream", text,
         [&] { return dataSet.CreateBlobStream(text, TBlobStreamMode::bmRead)->readAll().size() / qsizetype(2); }},
        {"stored value", text,
         [&] {
             Variant value;
             return dataSet.StoredValue(text, value) ? value.AsString().size() : qsizetype(-1);
         }},
        {"SQL literal", text,
         [&] {
             QString literal;
             return FieldToSQLLiteral(text, literal) ? literal.size() - qsizetype(2) : qsizetype(-1);
         }},
        {"bytes", blob, [&] { return blob->AsBytes().size(); }},
    };
    for (const TRead &read : reads) {
        SCOPED_TRACE(read.Name);
        // Back on the row as the window holds it.
        dataSet.Last();
        dataSet.First();
        ASSERT_FALSE(dataSet.HasFullData(read.Field));
        EXPECT_EQ(read.Size(), Length);
    }
    dataSet.Last();
    dataSet.First();
    {
        // A display asks for the preview, and is told it is one.
        const TDLDataSet::TPreviewScope previews(dataSet);
        EXPECT_EQ(text->AsString(), QString(512, u'x'));
        EXPECT_FALSE(dataSet.HasFullData(text));
    }
    // The edit starts from the whole value, also when it is read only after Edit.
    dataSet.Edit();
    text->SetAsString(text->AsString() + u'y');
    dataSet.Post();
    EXPECT_EQ(Value(QStringLiteral("select length(t) || substr(t, -2) from b where k = 1")),
              QString::number(Length + 1) + QStringLiteral("xy"));
    // The value not edited stays as it was.
    EXPECT_EQ(Value(QStringLiteral("select length(v) from b where k = 1")), QString::number(Length));
}

// Regression: a large key value was left out of the window like any other, and
// the row was then looked for by its empty or cut value: the values of the row
// could never be completed, and an export wrote them empty.
TEST_P(TSQLDataSetOptionsTest, KeyValuesAreReadWholeSoTheRowIsFoundAgain)
{
    FDatabase->Execute(
        QStringLiteral("create table b(k integer primary key, v blob); insert into b values(1, zeroblob(200000));"
                       "create view vb as select k, v from b;"
                       "create table p(name text primary key, note blob) without rowid;"
                       "insert into p values(replace(hex(zeroblob(75000)), '0', 'n'), randomblob(200000))"));
    struct TCase {
        const char *SQL;
        const char *Key;
        const char *Other;
    };
    const TCase cases[] = {
        // A view is keyed by all its columns, the blob too.
        {"select * from vb", "v", nullptr},
        {"select * from p", "name", "note"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.SQL);
        TDLSQLDataSet &dataSet = DataSet(QLatin1String(c.SQL));
        dataSet.Open();
        ASSERT_TRUE(dataSet.KeyFieldNames().contains(QLatin1String(c.Key), Qt::CaseInsensitive))
            << dataSet.KeyFieldNames().toStdString();
        TField *key = dataSet.FieldByName(QLatin1String(c.Key));
        EXPECT_TRUE(dataSet.HasFullData(key));
        if (c.Other) {
            TField *other = dataSet.FieldByName(QLatin1String(c.Other));
            EXPECT_FALSE(dataSet.HasFullData(other));
            EXPECT_TRUE(dataSet.HasWholeValue(other));
            EXPECT_EQ(other->AsBytes().size(), 200000);
        }
    }
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLDataSetOptionsTest);
