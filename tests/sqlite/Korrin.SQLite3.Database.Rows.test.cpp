// SPDX-License-Identifier: GPL-3.0-or-later
// Rows between SQLite and datasets: loading with storage classes and deferred
// values, windows of rows, and rows written back by key with generated
// statements whose names are quoted and whose values are bound.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteRowDataSet.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

using namespace SQLiteStorageClass;

class TRowStatementsTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        FFileName = FFolder.FilePath(QStringLiteral("rows.db"));
        FDatabase.SetFileName(FFileName);
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FData.Database = &FDatabase;
    }
    // The limit is static and not tied to one database object, so a test that lowers it would
    // change what the next one defers.
    void TearDown() override { SQLiteDatabase::SetMaxBlobSize(SQLiteDatabase::DefaultMaxBlobSize); }

    // Opens FData (keyed by AKey, the same names in the table) and loads every row of ASQL.
    void Load(const QString &ASQL, const QString &AKey = QString())
    {
        // Opens the dataset just when needed, so a test can add its fields first, load, close and
        // load again.
        if (!FData.Active()) {
            FData.Open();
        }
        // Set before the first row is loaded, because LoadRecord defers long values only when
        // there is a key to find the row again.
        FData.SetKeys(AKey, AKey);
        TStatementGuard stmt(FDatabase.SQLite3Driver());
        FDatabase.PrepareChecked(ASQL, stmt.Ref());
        while (FDatabase.Step(stmt.Get()) == SQLITE_ROW) {
            FDatabase.LoadRecord(&FData, stmt.Get(), false);
        }
        FData.First();
    }
    QString Value(const QString &ASQL) { return FDatabase.QuerySingleValue(ASQL); }
    // Field information naming AColumns of table ATable, so that LoadField finds their values again.
    void Describe(const QString &ATable, std::initializer_list<const char *> AColumns)
    {
        for (const char *name : AColumns) {
            TFieldInfoRec info;
            // Both names are equal because these columns have no alias; the one table they belong
            // to is pushed after the loop.
            info.FieldName = info.FinalName = QString::fromLatin1(name);
            FData.Infos.push_back(info);
        }
        FData.Tables.push_back(TTableInfoRec{QString(), ATable, QString(), -1, {}, {}, {}});
    }

    // Members are destroyed in reverse order, so FData goes before the FDatabase it points to, and
    // FDatabase before the folder that holds its file.
    TempFolder FFolder;
    QString FFileName;
    TDLSQLiteDatabase FDatabase;
    TSQLiteRowDataSet FData;
};

TEST_P(TRowStatementsTest, LoadsValuesWithTheirStorageClasses)
{
    // Column a has integer affinity; the others have no declared type and keep each value as
    // written. That gives one value in each of SQLite's five storage classes.
    FDatabase.Execute(QStringLiteral("create table t(a integer, b, c, d, e); "
                                     "insert into t values ('12', 2.5, 'h\u00e9', x'00ff', null)"));
    auto *a = AddField<TLargeintField>(FData, QStringLiteral("a"));
    auto *b = AddField<TFloatField>(FData, QStringLiteral("b"));
    auto *c = AddField<TDLWideStringField>(FData, QStringLiteral("c"));
    auto *d = AddField<TDLBlobField>(FData, QStringLiteral("d"));
    auto *e = AddField<TDLWideStringField>(FData, QStringLiteral("e"));
    Load(QStringLiteral("select * from t"));
    TDLSQLiteRecData &row = *FData.Row();
    EXPECT_EQ(row.GetStorageClass(a), scInteger); // the column's affinity made '12' an integer
    EXPECT_EQ(row.GetStorageClass(b), scFloat);
    EXPECT_EQ(row.GetStorageClass(c), scText);
    EXPECT_EQ(row.GetStorageClass(d), scBlob);
    EXPECT_EQ(row.GetStorageClass(e), scNull);
    EXPECT_EQ(row.GetActualValue(a), Variant(std::int64_t(12)));
    EXPECT_EQ(b->AsFloat(), 2.5);
    EXPECT_EQ(c->AsString(), QString::fromUtf8("h\xC3\xA9"));
    // The length 2 is needed: without it QByteArray would stop at the leading zero byte and be
    // empty.
    EXPECT_EQ(row.GetActualValue(d), Variant(QByteArray("\x00\xff", 2)));
    EXPECT_TRUE(e->IsNull());
    EXPECT_EQ(row.Encoding(), QStringConverter::Utf8);
}

TEST_P(TRowStatementsTest, LoadsEmptyLongAndNegativeValuesAndMarksFieldsNoColumnFills)
{
    // Values short enough to share the row's block and longer ones that keep their
    // own bytes; an empty text is a value, not a null.
    const QString longText(300, QChar(0x416));
    FDatabase.Execute(QStringLiteral("create table t(a, b, c, d)"));
    // -9007199254740993 is -(2^53 + 1), which a double cannot hold, so a detour through floating
    // point would end in 992. -0.125 is exact in binary and can be compared for equality. The text
    // takes 300 x 2 = 600 bytes in UTF-8.
    FDatabase.Execute(QStringLiteral("insert into t values (-9007199254740993, -0.125, '', ?)"), {Variant(longText)});
    FDatabase.Execute(QStringLiteral("insert into t values (0, 1e300, null, x'')"));
    auto *a = AddField<TLargeintField>(FData, QStringLiteral("a"));
    auto *b = AddField<TFloatField>(FData, QStringLiteral("b"));
    auto *c = AddField<TDLWideStringField>(FData, QStringLiteral("c"));
    auto *d = AddField<TDLWideMemoField>(FData, QStringLiteral("d"));
    auto *other = AddField<TDLWideStringField>(FData, QStringLiteral("other"));
    Load(QStringLiteral("select a, b, c, d from t"));
    TDLSQLiteRecData *row = FData.Row();
    EXPECT_EQ(a->AsLargeInt(), -9007199254740993LL);
    EXPECT_EQ(b->AsFloat(), -0.125);
    EXPECT_FALSE(c->IsNull());
    EXPECT_EQ(c->AsString(), QString());
    EXPECT_EQ(row->GetStorageClass(c), scText);
    EXPECT_EQ(row->GetActualValue(d), Variant(longText));
    // other has no column in the query, and its flags tell it from a loaded null: here HasData is
    // true and FullData false, while the null in c on the next row has HasData false and FullData
    // true. Both report scNull, so the storage class alone cannot separate them.
    EXPECT_TRUE(row->GetHasData(other));
    EXPECT_FALSE(row->GetFullData(other));
    EXPECT_EQ(row->GetStorageClass(other), scNull);

    FData.Next();
    row = FData.Row();
    EXPECT_EQ(a->AsLargeInt(), 0);
    EXPECT_EQ(b->AsFloat(), 1e300);
    EXPECT_TRUE(c->IsNull());
    EXPECT_FALSE(row->GetHasData(c));
    EXPECT_TRUE(row->GetFullData(c));
    EXPECT_EQ(row->GetStorageClass(c), scNull);
    EXPECT_EQ(row->GetStorageClass(d), scBlob);
    // An empty blob counts as data of length 0, unlike a null.
    EXPECT_TRUE(row->GetHasData(d));
    EXPECT_TRUE(row->GetRawData(d).isEmpty());
}

TEST_P(TRowStatementsTest, DefersLongValuesOfKeyedDataSetsUntilLoadField)
{
    // 601 bytes: a one-byte character, then two-byte ones, so byte 512 continues a sequence.
    const QString longText = QStringLiteral("a") + QString(300, QChar(0xE9));
    // 255 bytes, below the limit of 300 set further down, so this value is loaded whole beside the
    // two deferred ones.
    const QString shortText(255, QLatin1Char('s'));
    FDatabase.Execute(QStringLiteral("create table t(id integer primary key, note text, data blob, short text); "
                                     "insert into t values (1, ?, zeroblob(600), ?)"),
                      {Variant(longText), Variant(shortText)});
    AddField<TLargeintField>(FData, QStringLiteral("id"));
    auto *note = AddField<TDLMemoField>(FData, QStringLiteral("note"));
    auto *data = AddField<TDLBlobField>(FData, QStringLiteral("data"));
    auto *brief = AddField<TDLMemoField>(FData, QStringLiteral("short"));
    // Names the table and columns from which the deferred values are read later.
    Describe(QStringLiteral("t"), {"note", "data", "short"});

    // Has to come before Load, as the limit is applied while rows are loaded: 601 and 600 bytes
    // exceed 300.
    SQLiteDatabase::SetMaxBlobSize(300);
    Load(QStringLiteral("select * from t"), QStringLiteral("[id]"));
    TDLSQLiteRecData &row = *FData.Row();
    EXPECT_FALSE(row.GetFullData(note));
    EXPECT_TRUE(row.GetHasData(note));
    // The preview must not split a character. The a is byte 0 and the n-th two-byte character
    // takes bytes 2n - 1 and 2n, so number 256 would take 511 and 512. A cut after 512 bytes would
    // halve it, so it is dropped, which leaves 1 + 255 x 2 = 511 bytes.
    EXPECT_EQ(BytesToText(row.GetRawData(note)), QStringLiteral("a") + QString(255, QChar(0xE9)));
    EXPECT_FALSE(row.GetFullData(data));
    // A blob gets no preview; its raw data stays empty until the value is asked for.
    EXPECT_TRUE(row.GetRawData(data).isEmpty());
    EXPECT_TRUE(row.GetFullData(brief));

    // Finds the row by its key and replaces the preview with the whole value, so the field then
    // reads as the full text.
    EXPECT_TRUE(FData.RequestFullData(note));
    EXPECT_EQ(note->AsString(), longText);
    EXPECT_TRUE(FData.RequestFullData(data));
    EXPECT_EQ(data->AsBytes(), QByteArray(600, '\0'));

    // Without a key the row could not be found again: everything is loaded whole.
    FData.Close();
    Load(QStringLiteral("select * from t"));
    EXPECT_TRUE(FData.Row()->GetFullData(note));
    EXPECT_TRUE(FData.Row()->GetFullData(data));
    // At the initial maximum a 600-byte value is small.
    FData.Close();
    SQLiteDatabase::SetMaxBlobSize(SQLiteDatabase::DefaultMaxBlobSize);
    Load(QStringLiteral("select * from t"), QStringLiteral("[id]"));
    EXPECT_TRUE(FData.Row()->GetFullData(note));
}

// A deferred BLOB is read whole from the row its key finds, whichever way it is
// read: straight into the row by its rowid, or through a statement where the
// table has no rowid or its columns take every name of it.
TEST_P(TRowStatementsTest, ReadsADeferredBlobWholeFromItsOwnRow)
{
    // In named the rowid is separate from the text key; in the other tables with a rowid, k is an
    // alias of it. shadowed leaves _rowid_ and oid as names for it, hidden uses up all three
    // names, and bare has no rowid at all. scratch lives in the temp schema, so the schema name
    // has to be passed on as well.
    FDatabase.Execute(QStringLiteral("create table plain(k integer primary key, data blob); "
                                     "create table named(k text primary key, data blob); "
                                     "create table shadowed(rowid text, k integer primary key, data blob); "
                                     "create table hidden(rowid, oid, _rowid_, k integer primary key, data blob); "
                                     "create table bare(k integer primary key, data blob) without rowid; "
                                     "create temp table scratch(k integer primary key, data blob)"));
    const struct {
        const char *Schema;
        const char *Table;
        const char *Insert;
    } cases[] = {
        {"", "plain", "insert into plain values (1, randomblob(5000)), (2, randomblob(5000))"},
        {"", "named", "insert into named values ('b', randomblob(5000)), ('a', randomblob(5000))"},
        // Column "rowid" holds the other row's rowid: reading by it would take the wrong bytes.
        {"", "shadowed", "insert into shadowed values ('2', 1, randomblob(5000)), ('1', 2, randomblob(5000))"},
        {"", "hidden", "insert into hidden values (2, 2, 2, 1, randomblob(5000)), (1, 1, 1, 2, randomblob(5000))"},
        {"", "bare", "insert into bare values (1, randomblob(5000)), (2, randomblob(5000))"},
        {"temp", "scratch", "insert into scratch values (1, randomblob(5000)), (2, randomblob(5000))"},
    };
    // Puts each 5000-byte blob over the limit. randomblob gives the rows different bytes, so
    // reading the wrong row shows.
    SQLiteDatabase::SetMaxBlobSize(300);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Table);
        FDatabase.Execute(QString::fromLatin1(c.Insert));
        TSQLiteRowDataSet data;
        data.Database = &FDatabase;
        AddField<TDLWideStringField>(data, QStringLiteral("k"));
        auto *blob = AddField<TDLBlobField>(data, QStringLiteral("data"));
        TFieldInfoRec info;
        info.FieldName = info.FinalName = QStringLiteral("data");
        data.Infos.push_back(info);
        data.Tables.push_back(
            TTableInfoRec{QString::fromLatin1(c.Schema), QString::fromLatin1(c.Table), QString(), -1, {}, {}, {}});
        data.Open();
        data.SetKeys(QStringLiteral("[k]"), QStringLiteral("[k]"));
        const QString table = QString::fromLatin1(c.Table);
        TStatementGuard stmt(FDatabase.SQLite3Driver());
        // With integer keys, descending order puts k = 2 first, so the position in the dataset
        // matches neither the key nor the rowid.
        FDatabase.PrepareChecked(QStringLiteral("select k, data from %1 order by k desc").arg(table), stmt.Ref());
        while (FDatabase.Step(stmt.Get()) == SQLITE_ROW) {
            FDatabase.LoadRecord(&data, stmt.Get(), false);
        }
        for (data.First(); !data.Eof(); data.Next()) {
            // The blob has to be deferred at this point, or the comparison below would not test
            // the later read.
            ASSERT_FALSE(data.Row()->GetFullData(blob));
            ASSERT_TRUE(data.RequestFullData(blob));
            // Reads the same value without the dataset. The quoted '%2' also fits integer keys,
            // since the column's affinity turns '2' into 2.
            const QString stored = Value(QStringLiteral("select hex(data) from %1 where k = '%2'")
                                             .arg(table, data.FieldByName(QStringLiteral("k"))->AsString()));
            // Compared inside EXPECT_TRUE, so a mismatch prints the row's key and not two values
            // of 5000 bytes.
            EXPECT_TRUE(blob->AsBytes() == QByteArray::fromHex(stored.toLatin1()))
                << "row " << data.FieldByName(QStringLiteral("k"))->AsString().toStdString();
            EXPECT_EQ(data.Row()->GetStorageClass(blob), scBlob);
        }
    }
}

// A browsed row inserted elsewhere (a copy) takes its values whole, never a preview.
TEST_P(TRowStatementsTest, InsertingABrowsedRowReadsItsPreviewsWholeFirst)
{
    // The precision in %.3001c repeats the character, which gives a text of 3001 bytes.
    FDatabase.Execute(QStringLiteral("create table t(id integer primary key, note text, data blob); "
                                     "create table copy(id integer primary key, note text, data blob); "
                                     "insert into t values (1, printf('%.3001c', 'e'), randomblob(5000))"));
    AddField<TLargeintField>(FData, QStringLiteral("id"));
    auto *note = AddField<TDLWideMemoField>(FData, QStringLiteral("note"));
    auto *data = AddField<TDLBlobField>(FData, QStringLiteral("data"));
    Describe(QStringLiteral("t"), {"id", "note", "data"});
    SQLiteDatabase::SetMaxBlobSize(300);
    Load(QStringLiteral("select * from t"), QStringLiteral("[id]"));
    ASSERT_FALSE(FData.Row()->GetFullData(note));
    ASSERT_FALSE(FData.Row()->GetFullData(data));
    // The current row was loaded from t but goes into copy. Its previews must first be read whole
    // from t, using what Describe recorded; otherwise a shortened text and an empty blob would be
    // stored.
    FDatabase.PerformInsert(&FData, QStringLiteral("copy"));
    EXPECT_EQ(Value(QStringLiteral("select length(note) || '/' || length(data) from copy")),
              QStringLiteral("3001/5000"));
    // The lengths could match with wrong contents, so the join on all three columns compares the
    // values themselves.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from t join copy using (id, note, data)")), QStringLiteral("1"));
}

TEST_P(TRowStatementsTest, LoadRecordsKeepsOnlyItsWindow)
{
    FDatabase.Execute(QStringLiteral("create table n(v); with recursive c(i) as (select 0 union all select i + 1 "
                                     "from c where i < 29) insert into n select i from c"));
    auto *v = AddField<TLargeintField>(FData, QStringLiteral("v"));
    FData.Open();
    const std::unique_ptr<TSQLiteSQLHandle> handle = FDatabase.CreateSQLHandle(QStringLiteral("select v from n"));
    FDatabase.Prepare(*handle);
    auto values = [&] {
        QList<qint64> list;
        for (FData.First(); !FData.Eof(); FData.Next()) {
            list.append(v->AsLargeInt());
        }
        return list;
    };
    // Steps over rows 0 to 9 without keeping them and loads the next 5, so the handle has stepped
    // 15 rows. More rows follow, so EndReached stays false.
    FDatabase.LoadRecords(&FData, *handle, 10, 5);
    EXPECT_EQ(values(), (QList<qint64>{10, 11, 12, 13, 14}));
    EXPECT_EQ(handle->LastSteppedRecNo(), 15);
    EXPECT_FALSE(FData.EndReached);
    // Replaces the earlier window. Ten rows are asked for, but after 28 and 29 the query has no
    // more, which sets EndReached.
    FDatabase.LoadRecords(&FData, *handle, 28, 10);
    EXPECT_EQ(values(), (QList<qint64>{28, 29}));
    EXPECT_TRUE(FData.EndReached);
}

TEST_P(TRowStatementsTest, WritesEditedRowsBackByKeyWithOddNames)
{
    // Inside a quoted name a double quote is doubled, so the second column is called "x" with the
    // quotes as part of its name. Each of the four names needs quoting, and a]b cannot be written
    // in square brackets, since SQLite has no escape for ] there.
    FDatabase.Execute(QStringLiteral("create table \"my table\" (\"a]b\" integer primary key, \"\"\"x\"\"\" text, "
                                     "\"sp ace\" text); insert into \"my table\" values (1, 'one', 's1'), "
                                     "(2, 'two', 's2')"));
    const QString table = QStringLiteral("[my table]");
    AddField<TLargeintField>(FData, QStringLiteral("a]b"));
    auto *x = AddField<TDLWideStringField>(FData, QStringLiteral("\"x\""));
    auto *space = AddField<TDLWideStringField>(FData, QStringLiteral("sp ace"));
    // The key name goes through QuoteIdentifierAlways because plain brackets around a]b would end
    // the name at its own ].
    Load(QStringLiteral("select * from \"my table\" order by 1"), QuoteIdentifierAlways(QStringLiteral("a]b")));

    FData.Edit();
    x->SetAsString(QStringLiteral("uno"));
    // Called between Edit and Post, while the edited values can still be told from the loaded
    // ones.
    FDatabase.PerformUpdate(&FData, table);
    FData.Post();
    // The inner select sorts the rows for group_concat, which by itself promises no order.
    EXPECT_EQ(Value(QStringLiteral("select group_concat(\"\"\"x\"\"\" || '/' || \"sp ace\", ',') from "
                                   "(select * from \"my table\" order by 1)")),
              QStringLiteral("uno/s1,two/s2"));

    // Changes the table without going through the dataset; FData holds the older text until the
    // refresh finds the row by its key.
    FDatabase.Execute(QStringLiteral("update \"my table\" set \"sp ace\" = 'fresh' where \"a]b\" = 1"));
    EXPECT_TRUE(FDatabase.RefreshCurrentRecord(&FData, table));
    EXPECT_EQ(space->AsString(), QStringLiteral("fresh"));

    FData.Next();
    FDatabase.PerformDelete(&FData, table);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"my table\"")), QStringLiteral("1"));

    FData.Append();
    x->SetAsString(QStringLiteral("three"));
    FDatabase.PerformInsert(&FData, table);
    // Cancel drops the appended row from the dataset; the row that PerformInsert wrote to the
    // table stays.
    FData.Cancel();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from \"my table\" where \"\"\"x\"\"\" = 'three'")),
              QStringLiteral("1"));
}

TEST_P(TRowStatementsTest, ANewRowIsReadBackByTheLastInsertRowID)
{
    FDatabase.Execute(QStringLiteral("create table p(v text default 'dflt', w text)"));
    auto *rowID = AddField<TLargeintField>(FData, QStringLiteral("rowid"));
    // Read-only fields are left out of the insert, so SQLite assigns the rowid.
    rowID->SetReadOnly(true);
    auto *v = AddField<TDLWideStringField>(FData, QStringLiteral("v"));
    auto *w = AddField<TDLWideStringField>(FData, QStringLiteral("w"));
    Load(QStringLiteral("select rowid, * from p"), QStringLiteral("[rowid]"));
    FData.Append();
    w->SetAsString(QStringLiteral("new"));
    // Null columns are left out, so the table's default applies.
    FDatabase.PerformInsert(&FData, QStringLiteral("p"));
    // The new row has no key value yet and cannot be searched by it. The last insert rowid, 1
    // here, finds the row and lets the refresh fill in rowid and the default of v.
    EXPECT_TRUE(FDatabase.RefreshCurrentRecord(&FData, QStringLiteral("p")));
    EXPECT_EQ(rowID->AsLargeInt(), 1);
    EXPECT_EQ(v->AsString(), QStringLiteral("dflt"));
    FData.Cancel();
}

TEST_P(TRowStatementsTest, AnEditThatReachesNoRowIsAnError)
{
    FDatabase.Execute(QStringLiteral("create table t(id integer primary key, v text); "
                                     "insert into t values (1, 'a'), (2, 'b')"));
    AddField<TLargeintField>(FData, QStringLiteral("id"));
    auto *v = AddField<TDLWideStringField>(FData, QStringLiteral("v"));
    Load(QStringLiteral("select * from t order by id"), QStringLiteral("[id]"));

    TDLSQLiteDatabase other;
    other.SetFileName(FFileName);
    other.SetConnected(true);
    // From now on key 1, which FData still holds, matches no row.
    other.Execute(QStringLiteral("update t set id = 10 where id = 1"));

    FData.Edit();
    v->SetAsString(QStringLiteral("lost"));
    // In SQLite an update or delete that matches 0 rows is not an error, so the methods have to
    // raise one themselves, or the edit would vanish unnoticed. The refresh reports the missing
    // row by returning false.
    EXPECT_THROW(FDatabase.PerformUpdate(&FData, QStringLiteral("t")), EDatabaseError);
    FData.Cancel();
    EXPECT_THROW(FDatabase.PerformDelete(&FData, QStringLiteral("t")), EDatabaseError);
    EXPECT_FALSE(FDatabase.RefreshCurrentRecord(&FData, QStringLiteral("t")));
    // Neither the new text nor the deletion has reached the table: row 1 lives on as 10a.
    EXPECT_EQ(Value(QStringLiteral("select group_concat(id || v, ',') from (select * from t order by id)")),
              QStringLiteral("2b,10a"));
}

TEST_P(TRowStatementsTest, KeysDecideWhatCanBeWritten)
{
    FDatabase.Execute(QStringLiteral("create table k(a, b, v); insert into k values (1, null, 'x')"));
    AddField<TLargeintField>(FData, QStringLiteral("a"));
    AddField<TLargeintField>(FData, QStringLiteral("b"));
    auto *v = AddField<TDLWideStringField>(FData, QStringLiteral("v"));
    Load(QStringLiteral("select * from k"));
    FData.SetKeys(QStringLiteral("[a];[b]"), QStringLiteral("[a];[b]"));
    // b is null in the loaded row. In SQL, b = null is not true for any row, so a null part is
    // compared with is, and the update below can find its row.
    EXPECT_EQ(FDatabase.GetKeyWhereClause(&FData), QStringLiteral("where [a] = ? and [b] is ?"));
    FData.Edit();
    v->SetAsString(QStringLiteral("y"));
    FDatabase.PerformUpdate(&FData, QStringLiteral("k"));
    FData.Post();
    EXPECT_EQ(Value(QStringLiteral("select v from k")), QStringLiteral("y"));

    // Posting an edit that changed nothing runs nothing.
    const qint64 changes = FDatabase.GetTotalChanges();
    FData.Edit();
    // No field changed, so there is no column to set, and the connection's total of changed rows
    // must stay the same.
    FDatabase.PerformUpdate(&FData, QStringLiteral("k"));
    FData.Cancel();
    EXPECT_EQ(FDatabase.GetTotalChanges(), changes);

    // With the second key list empty, update and delete are refused, while the refresh at the end
    // still succeeds.
    FData.SetKeys(QStringLiteral("[a];[b]"), QString());
    const auto readOnly = [&](auto AAction) {
        try {
            AAction();
            ADD_FAILURE() << "no error";
        } catch (const ECustomException &error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Cannot update a read-only dataset"));
        }
    };
    readOnly([&] { FDatabase.PerformUpdate(&FData, QStringLiteral("k")); });
    readOnly([&] { FDatabase.PerformDelete(&FData, QStringLiteral("k")); });
    EXPECT_TRUE(FDatabase.RefreshCurrentRecord(&FData, QStringLiteral("k")));
}

TEST_P(TRowStatementsTest, ARecordWithNothingToInsertIsRefused)
{
    FDatabase.Execute(QStringLiteral("create table e(a)"));
    // The one field is read-only, so no column is left for the insert.
    AddField<TLargeintField>(FData, QStringLiteral("a"))->SetReadOnly(true);
    FData.Open();
    FData.Append();
    try {
        FDatabase.PerformInsert(&FData, QStringLiteral("e"));
        ADD_FAILURE() << "no error";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Could not insert empty record"));
    }
    FData.Cancel();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from e")), QStringLiteral("0"));
}

namespace {

// One row of another data source.
class TRowSource : public IKorrinDataSet {
public:
    struct TField : IKorrinField {
        QString Name;
        TFieldType Type;
        Variant Value;
        TField(const QString &AName, TFieldType AType, const Variant &AValue) : Name(AName), Type(AType), Value(AValue)
        {
        }
        QString GetFieldName() const override { return Name; }
        TFieldType GetDataType() const override { return Type; }
        Variant GetAsVariant() const override { return Value; }
    };
    int GetFieldCount() const override { return int(Fields.size()); }
    // Refers into the vector, so the reference is valid until Fields grows.
    IKorrinField &GetFields(int AIndex) override { return Fields[std::size_t(AIndex)]; }
    std::vector<TField> Fields;
};

} // namespace

TEST_P(TRowStatementsTest, InsertsTheRowOfARowSource)
{
    FDatabase.Execute(QStringLiteral("create table \"s.t\"(\"a]b\", \"c d\")"));
    TRowSource source;
    // The source has no fields yet, so there is nothing to insert and the call throws.
    EXPECT_THROW(FDatabase.InsertCurrentRecordIntf(source, QStringLiteral("[s.t]"), false), ECustomException);
    source.Fields.emplace_back(QStringLiteral("a]b"), TFieldType::ftLargeint, Variant(std::int64_t(7)));
    source.Fields.emplace_back(QStringLiteral("c d"), TFieldType::ftWideString, Variant::Null());
    // The dot belongs to the bracketed name and must not split it into schema and table.
    FDatabase.InsertCurrentRecordIntf(source, QStringLiteral("[s.t]"), false);
    // quote() turns the null into the text NULL; joined directly, a null would make the whole
    // result null.
    EXPECT_EQ(Value(QStringLiteral("select quote(\"a]b\") || quote(\"c d\") from \"s.t\"")), QStringLiteral("7NULL"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TRowStatementsTest);
