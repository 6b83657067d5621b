// SPDX-License-Identifier: GPL-3.0-or-later
// Copies between two real database files, once per library: what arrives, in
// which order, and that a failure leaves the destination as it was.
#include "transfer/ObjectCopyService.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Services.h"

#include <algorithm>
#include <cstring>

namespace {

// Reaches the destination's statement runner as the steps do.
class TStatementProbe : public TSQLiteToSQLiteDb {
public:
    using TSQLiteToSQLiteDb::ExecuteSQL;
};

// Copies objects from one database file to another and compares the two by query. Source runs a
// script in FSource and refreshes FModel, where the objects to copy are then looked up by name. A
// test goes either through Paste, which calls the copy service with default options, or through
// Service, which returns a transfer whose log lines land in FLog and whose destination statements
// land in FStatements. Databases and lists last for the whole test, so tests with several cases
// drop their tables and clear the log in between.
class TSQLiteToSQLiteDbTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        // The registry belongs to the process and not to this fixture, so it is emptied before the
        // services are registered and again in TearDown. Otherwise one test's registrations would
        // carry over into the next.
        DataMigration::ClearRegisteredServices();
        DataMigration::RegisterServices();
        Open(FSource, QStringLiteral("source.db"));
        Open(FDest, QStringLiteral("dest.db"));
        FModel.SetDatabase(&FSource);
    }
    void TearDown() override
    {
        DataMigration::ClearRegisteredServices();
        ClearServiceFactories();
    }

    void Open(TDLSQLiteDatabase &ADatabase, const QString &AName)
    {
        ADatabase.SetFileName(FFolder.FilePath(AName));
        // The 4096 here is the page size that the test of database properties expects the
        // destination to keep.
        ADatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // SQLite then does not wait for the disk to confirm its writes. That matters only if the
        // machine stops, which a temporary test file need not survive.
        ADatabase.Execute(QStringLiteral("PRAGMA synchronous = OFF"));
    }

    void Source(const QString &AScript)
    {
        FSource.Execute(AScript);
        FModel.Refresh();
    }

    TMetadataBaseItem *Object(const QString &AName)
    {
        TMetadataBaseItem *object = nullptr;
        // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
        // function that returns one. An unknown name therefore marks the test as failed and gives
        // a null pointer back.
        EXPECT_TRUE(FModel.FindObject(AName, object)) << AName.toStdString();
        return object;
    }

    // Through the service the paste uses; the error's text, empty on success.
    QString Paste(const QStringList &ANames)
    {
        QList<TMetadataBaseItem *> objects;
        for (const QString &name : ANames) {
            objects.append(Object(name));
        }
        try {
            GetService<IObjectCopyService>()->CopyObjects(&FDest, &FModel, objects, IObjectCopyService::TOptions());
        } catch (const ECustomException &error) {
            // An error without text becomes a question mark, since an empty string is how this
            // helper reports success.
            return error.Message().isEmpty() ? QStringLiteral("?") : error.Message();
        }
        return QString();
    }

    // A service set up as the paste does, with its log and the destination's statements kept.
    std::unique_ptr<TSQLiteToSQLiteDb> Service(const QStringList &ANames)
    {
        auto service = std::make_unique<TSQLiteToSQLiteDb>();
        service->InitGlobalOptions();
        // Left out so that the source's database settings, such as its page size, play no part in
        // these tests. The one test about properties switches them on again.
        service->Options().SetIncludeDBProperties(false);
        service->SetDestDatabase(&FDest);
        service->SetSourceMetadata(&FModel);
        for (const QString &name : ANames) {
            service->Options().AddObjectOption(Object(name));
        }
        service->OnLog = [this](TDataMigrationService *, const QString &AMessage) { FLog.append(AMessage); };
        // The hook sits on FDest and not on the service, so it stays after the service is gone.
        // Statements a test does not want in FStatements have to run before Service is called.
        FDest.BeforeExecute = [this](TDLSQLiteDatabase *, const QString &ASQL) { FStatements.append(ASQL); };
        return service;
    }

    static QStringList Values(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
    {
        QStringList values;
        ADatabase.QueryValueList(ASQL, values);
        return values;
    }
    QStringList DestSchema()
    {
        // Gives lines such as "index p_n p" or "trigger z_ins z_view". A table's own name appears
        // twice, as in "table gaps gaps", because its tbl_name is itself.
        return Values(FDest, QStringLiteral("select type || ' ' || name || ' ' || tbl_name from sqlite_master order "
                                            "by type, name"));
    }

    // Every table, view and virtual table of the model under its raw name.
    QList<TMetadataBaseItem *> AllObjects()
    {
        QList<TMetadataBaseItem *> objects;
        // Tables come first, then virtual tables, then views, whatever they depend on. The copy
        // has to find a workable order itself.
        for (int i = 0; i < FModel.UserTables().Count(); ++i) {
            objects.append(FModel.UserTables().Items(i));
        }
        for (int i = 0; i < FModel.VirtualTables().Count(); ++i) {
            objects.append(FModel.VirtualTables().Items(i));
        }
        for (int i = 0; i < FModel.Views().Count(); ++i) {
            objects.append(FModel.Views().Items(i));
        }
        return objects;
    }

    // A table's rows, every column (generated ones too) and the row id as quote() gives them.
    static QStringList QuotedRows(TDLSQLiteDatabase &ADatabase, const QString &ATable, bool ARowID)
    {
        const QString name =
            QLatin1Char('"') + QString(ATable).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
        QStringList columns = ARowID ? QStringList({QStringLiteral("quote(rowid)")}) : QStringList();
        // Leaves out the hidden columns of virtual tables, which have the value 1. Generated
        // columns have 2 or 3 and stay in, so their values are compared too.
        const QString info =
            QStringLiteral("select name from pragma_table_xinfo(%1) where hidden <> 1 order by cid")
                .arg(QLatin1Char('\'') + QString(ATable).replace(QLatin1Char('\''), QLatin1String("''")) +
                     QLatin1Char('\''));
        for (QString column : Values(ADatabase, info)) {
            columns << QStringLiteral("quote(\"%1\")").arg(column.replace(QLatin1Char('"'), QLatin1String("\"\"")));
        }
        // quote() writes NULL as a word, which keeps the concatenation from turning NULL as a
        // whole, and it shows the difference between X'' and ''. Rows are sorted by the finished
        // text, so the order in which they were copied has no effect.
        return Values(
            ADatabase,
            QStringLiteral("select %1 from %2 order by 1").arg(columns.join(QStringLiteral(" || '|' || ")), name));
    }

    // Members are destroyed in reverse order. The folder comes first so that it outlives the
    // databases whose files are in it, and FModel comes after FSource, to which it holds a
    // pointer.
    TempFolder FFolder;
    TDLSQLiteDatabase FSource;
    TDLSQLiteDatabase FDest;
    TDLSQLiteMetadata FModel;
    QStringList FLog;
    QStringList FStatements;
};

} // namespace

TEST_P(TSQLiteToSQLiteDbTest, CopiesRowsWithTheirRowIDsAndStorageClasses)
{
    // The row ids have gaps on purpose: a copy that let SQLite number the rows would give 1 to 5
    // instead of 5, 17 and 1000 to 1002. Column a has no type and keeps each value's own class,
    // while the text column turns 42 into '42'. The generated column b of g takes no inserted
    // value and has to be worked out again in the destination.
    Source(QStringLiteral(
        "create table t(a, b text, c blob, d real);"
        "insert into t(rowid, a, b, c, d) values(5, 1, 'één', x'00ff', 1.5), (17, 2.25, null, x'', null),"
        "  (1000, 'text', 42, null, 7), (1001, x'0102', '', 'blob?', -0.0), (1002, null, null, null, null);"
        "create table k(id integer primary key, v);"
        "insert into k values(3, 'three'), (9, 'nine');"
        "create table w(p text primary key, q) without rowid;"
        "insert into w values('x', 1), ('y', 2);"
        "create table [my \"odd\" table.x]([col \"1\"], \"b]c\");"
        "insert into [my \"odd\" table.x] values(1, 2);"
        "create table g(a, b as (a * 2) stored);"
        "insert into g(a) values(4);"));
    const QStringList names = {QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("w"),
                               QStringLiteral("[my \"odd\" table.x]"), QStringLiteral("g")};
    ASSERT_EQ(Paste(names), QString());
    const QString rows = QStringLiteral("select %1 from %2 order by 1");
    const struct {
        const char *Table;
        // This expression runs unchanged in both databases. For t it puts typeof() beside each
        // quoted value, so that a value arriving in another storage class is noticed.
        const char *Columns;
    } checks[] = {
        {"t", "rowid || ':' || quote(a) || typeof(a) || quote(b) || typeof(b) || quote(c) || typeof(c) || quote(d) "
              "|| typeof(d)"},
        {"k", "rowid || ':' || id || v"},
        {"w", "p || q"},
        {"[my \"odd\" table.x]", "[col \"1\"] || \"b]c\""},
        {"g", "a || ':' || b"},
    };
    for (const auto &check : checks) {
        SCOPED_TRACE(check.Table);
        const QString sql = rows.arg(QLatin1String(check.Columns), QLatin1String(check.Table));
        const QStringList expected = Values(FSource, sql);
        EXPECT_EQ(Values(FDest, sql), expected);
        // Two empty results are equal as well, so this makes sure that there was something to
        // compare.
        EXPECT_FALSE(expected.isEmpty());
    }
}

TEST_P(TSQLiteToSQLiteDbTest, PutsAnObjectOfAnAttachedSourceDatabaseIntoTheTargetsMain)
{
    // An empty file counts as an empty SQLite database, so it can be attached and then filled.
    FSource.Attach(FFolder.WriteFile(QStringLiteral("aux.db"), QByteArray()), QStringLiteral("aux"), QByteArray());
    // The view names t without a schema. In the source that means aux.t and in the destination
    // main.t, so the view works there only if its table went to main as well; rows 1 and 2 then
    // give 10 and 20.
    Source(QStringLiteral("create table aux.t(x); insert into aux.t values(1), (2);"
                          "create view aux.v as select x * 10 as y from t;"));
    ASSERT_EQ(Paste({QStringLiteral("aux.t"), QStringLiteral("aux.v")}), QString());
    EXPECT_EQ(Values(FDest, QStringLiteral("select y from main.v order by y")),
              QStringList({QStringLiteral("10"), QStringLiteral("20")}));
}

TEST_P(TSQLiteToSQLiteDbTest, EmptiesOrDropsDestinationTablesWhenAsked)
{
    Source(QStringLiteral("create table t(x); insert into t values(1), (2);"));
    struct TCase {
        bool Empty;
        bool Drop;
        bool IncludeStructure;
        bool PreserveRowID; // appending rows with their own row ids would collide with row 1
        const char *Rows;   // in the destination afterwards, x values joined
    };
    // The existing row 9 has row id 1. In the first case it is deleted before the copy and in the
    // third it goes with its table, so only the second case meets it, and there the copied rows
    // take new ids. Structure is left out wherever the existing table is to be used as it stands.
    const TCase cases[] = {
        {true, false, false, true, "1,2"},
        {false, false, false, false, "1,2,9"},
        {false, true, true, true, "1,2"},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(testing::Message() << item.Empty << item.Drop << item.IncludeStructure);
        // The note column exists only in this table and not in the source's. It later tells
        // whether the table was kept or made anew.
        FDest.Execute(QStringLiteral("drop table if exists t; create table t(x, note default 'kept');"
                                     "insert into t(x) values(9);"));
        auto service = Service({QStringLiteral("t")});
        service->Options().SetEmptyDestination(item.Empty);
        service->Options().SetDropDestination(item.Drop);
        service->Options().SetPreserveRowID(item.PreserveRowID);
        service->Options().ObjectOptions().front()->SetIncludeStructure(item.IncludeStructure);
        ASSERT_NO_THROW(service->Execute());
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(x) from (select x from t order by x)")),
                  QStringList({QString::fromLatin1(item.Rows)}));
        // Two columns mean the destination's own table with note is still there; one means it was
        // dropped and created from the source's definition.
        EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from pragma_table_info('t')")).at(0),
                  item.Drop ? QStringLiteral("1") : QStringLiteral("2"));
    }
}

TEST_P(TSQLiteToSQLiteDbTest, CreatesIndexesWithTheTableAndTriggersAfterAllRows)
{
    // Inserting into p makes the source's own trigger write two rows to audit, and the delete
    // removes them again. The source's audit is therefore empty, and a row found in the
    // destination's could only come from a trigger that ran during the copy. a_view reads from
    // z_view, so creating views by name would fail.
    Source(
        QStringLiteral("create table p(id integer primary key, name text, n int);"
                       "create index p_name on p(name);"
                       "create unique index p_n on p(n);"
                       "create table audit(what);"
                       "create trigger p_ins after insert on p begin insert into audit values(new.name); end;"
                       "insert into p(name, n) values('a', 1), ('b', 2);"
                       "delete from audit;"
                       "create view z_view as select name from p;"
                       "create view a_view as select * from z_view;"
                       "create trigger z_ins instead of insert on z_view begin insert into p(name) values(new.name); "
                       "end;"
                       "create virtual table docs using fts5(body);"
                       "insert into docs values('hello world'), ('more text');"));
    auto service = Service({QStringLiteral("a_view"), QStringLiteral("z_view"), QStringLiteral("p"),
                            QStringLiteral("audit"), QStringLiteral("docs")});
    ASSERT_NO_THROW(service->Execute());
    EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from audit")), QStringList({QStringLiteral("0")}))
        << "the trigger fired during the copy";
    EXPECT_EQ(Values(FDest, QStringLiteral("select name || n from p order by id")),
              QStringList({QStringLiteral("a1"), QStringLiteral("b2")}));
    EXPECT_EQ(Values(FDest, QStringLiteral("select rowid from docs where docs match 'world'")),
              QStringList({QStringLiteral("1")}));
    EXPECT_EQ(Values(FDest, QStringLiteral("select * from a_view order by 1")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(DestSchema().contains(QStringLiteral("index p_n p")));
    EXPECT_TRUE(DestSchema().contains(QStringLiteral("trigger p_ins p")));
    EXPECT_TRUE(DestSchema().contains(QStringLiteral("trigger z_ins z_view")));

    // Gives the first line with exactly this text, or -1 if there is none, which is why each
    // position is checked against 0 before two are compared.
    auto position = [&](const QString &AText) { return FLog.indexOf(AText); };
    // Each entry has to come after the one before it; other lines may stand between them. The
    // objects were handed over the other way round, views first, so this order is the transfer's
    // own.
    const QStringList order = {QStringLiteral("Create virtual table: docs"),
                               QStringLiteral("Create table: audit"),
                               QStringLiteral("Create table: p"),
                               QStringLiteral("Create indexes: p"),
                               QStringLiteral("Create view: z_view"),
                               QStringLiteral("Create view: a_view"),
                               QStringLiteral("Create triggers: p")};
    for (int i = 0; i < order.size(); ++i) {
        SCOPED_TRACE(order.at(i).toStdString());
        ASSERT_GE(position(order.at(i)), 0) << FLog.join(QLatin1Char('\n')).toStdString();
        if (i > 0) {
            EXPECT_GT(position(order.at(i)), position(order.at(i - 1)));
        }
    }
    // The virtual table's rows come in the structure pass, the tables' after every creation.
    EXPECT_EQ(FLog.at(position(QStringLiteral("Create virtual table: docs")) + 1), QStringLiteral("Copy data"));
    // The last "Copy data" stands directly before the first trigger's line, so no rows can arrive
    // once a trigger exists.
    EXPECT_EQ(FLog.lastIndexOf(QStringLiteral("Copy data")), position(QStringLiteral("Create triggers: p")) - 1);
}

TEST_P(TSQLiteToSQLiteDbTest, AFailureLeavesTheDestinationAsItWasOrSkipsTheObject)
{
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "create table b(x); insert into b values(2);"
                          "create table c(x); insert into c values(3);"));
    struct TCase {
        bool UseTransaction;
        bool ContinueOnError;
        bool Raises;
        QStringList Tables; // in the destination afterwards, with their row counts
    };
    // The destination already has a table b with other columns, and creating b therefore fails.
    // Without a transaction the table a made before it stays, but as a:0, because rows are copied
    // only after all tables are created. With ContinueOnError a and c arrive whole and b is left
    // out.
    const TCase cases[] = {
        {true, false, true, {QStringLiteral("b:1")}},
        {false, false, true, {QStringLiteral("a:0"), QStringLiteral("b:1")}},
        {true, true, false, {QStringLiteral("a:1"), QStringLiteral("b:1"), QStringLiteral("c:1")}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(testing::Message() << item.UseTransaction << item.ContinueOnError);
        FDest.Execute(QStringLiteral("drop table if exists a; drop table if exists b; drop table if exists c;"
                                     "create table b(y, z); insert into b values(7, 8);"));
        FLog.clear();
        auto service = Service({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        service->Options().SetUseTransaction(item.UseTransaction);
        service->Options().SetContinueOnError(item.ContinueOnError);
        QString error;
        service->OnTransferError = [&](TDataMigrationService *, const QString &AError) { error = AError; };
        bool raised = false;
        try {
            service->Execute();
        } catch (const ESQLiteException &) {
            raised = true;
        }
        EXPECT_EQ(raised, item.Raises);
        // The error callback has to agree with the exception: it is called when the transfer fails
        // as a whole, and not for a table that was merely skipped.
        EXPECT_EQ(error.isEmpty(), !item.Raises);
        EXPECT_FALSE(FDest.InTransaction());
        QStringList tables;
        for (const QString &name : Values(FDest, QStringLiteral("select name from sqlite_master where type = 'table' "
                                                                "order by name"))) {
            tables << name + QLatin1Char(':') + Values(FDest, QStringLiteral("select count(*) from ") + name).at(0);
        }
        EXPECT_EQ(tables, item.Tables);
        if (item.ContinueOnError) {
            // The summary is the log's last line, with an empty line before it. The check after it
            // reads 7 and 8 as "78", which shows that the skipped table still holds the
            // destination's own row.
            EXPECT_EQ(FLog.mid(FLog.size() - 2),
                      QStringList({QString(), QStringLiteral("1 object(s) skipped after errors: b")}));
            EXPECT_EQ(Values(FDest, QStringLiteral("select y || z from b")), QStringList({QStringLiteral("78")}));
        }
    }
}

TEST_P(TSQLiteToSQLiteDbTest, AnAutoincrementTableCopiesIntoATableWithOrWithoutACounter)
{
    // Regression: rows into a table without AUTOINCREMENT failed the transfer
    // on "no such table: main.sqlite_sequence".
    Source(QStringLiteral("create table auto(id integer primary key autoincrement, v);"
                          "insert into auto(v) values('one'), ('two'), ('three'); delete from auto where id = 3;"));
    const struct {
        const char *Dest;
        // In the source three rows were added and the third deleted, so the counter is 3 while the
        // highest id left is 2. The second destination table already has a counter row from its
        // own insert, and one row with 3 is expected, neither a second one nor a counter set to 2.
        QStringList Sequence;
    } cases[] = {
        {"create table auto(id integer primary key, v)", {}},
        {"create table auto(id integer primary key autoincrement, v); insert into auto values(1, 'x'); delete from "
         "auto",
         {QStringLiteral("auto 3")}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Dest);
        FDest.Execute(QStringLiteral("drop table if exists auto; ") + QString::fromLatin1(item.Dest));
        auto service = Service({QStringLiteral("auto")});
        // Without the structure the rows go into the table the case has just made, with or without
        // a counter. Copying the definition as well would remove that difference.
        service->Options().ObjectOptions().front()->SetIncludeStructure(false);
        ASSERT_NO_THROW(service->Execute());
        EXPECT_EQ(Values(FDest, QStringLiteral("select id || v from auto order by id")),
                  QStringList({QStringLiteral("1one"), QStringLiteral("2two")}));
        // SQLite creates sqlite_sequence with the first AUTOINCREMENT table and keeps it even when
        // that table is dropped. The case without a counter comes first so that it really runs in
        // a database that does not have it.
        const bool counter = !Values(FDest, QStringLiteral("select 1 from sqlite_master where name = "
                                                           "'sqlite_sequence'"))
                                  .isEmpty();
        EXPECT_EQ(counter ? Values(FDest, QStringLiteral("select name || ' ' || seq from sqlite_sequence"))
                          : QStringList(),
                  item.Sequence);
    }
}

TEST_P(TSQLiteToSQLiteDbTest, AFailureInsideTheUsersOpenTransactionLeavesTheUsersWork)
{
    Source(QStringLiteral("create table a(x); insert into a values(1); create table b(x); insert into b values(2);"));
    const struct {
        bool ForeignKeys;
        bool UseTransaction;
        bool ContinueOnError;
        // In the first case nothing starts and in the second the transfer undoes its own part, so
        // b and mine are left both times. Without a transaction the new table a stays although b
        // fails. With ContinueOnError a is copied and b skipped. In each case the user's
        // transaction must still be open.
        const char *Tables; // in the destination, inside the user's transaction afterwards
    } cases[] = {
        // With foreign keys on the transfer does not start.
        {true, true, false, "b,mine"},
        {false, true, false, "b,mine"},
        {false, false, false, "a,b,mine"},
        {false, true, true, "a,b,mine"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(testing::Message() << item.ForeignKeys << item.UseTransaction << item.ContinueOnError);
        FDest.Execute(QStringLiteral("drop table if exists a; drop table if exists b; drop table if exists mine;"
                                     "create table b(y); PRAGMA foreign_keys = %1; begin; create table mine(x);"
                                     "insert into mine values('mine')")
                          .arg(item.ForeignKeys ? QStringLiteral("ON") : QStringLiteral("OFF")));
        auto service = Service({QStringLiteral("a"), QStringLiteral("b")});
        service->Options().SetUseTransaction(item.UseTransaction);
        service->Options().SetContinueOnError(item.ContinueOnError);
        // With exceptions hidden Execute returns normally even when the transfer fails, so the
        // test judges by what the destination holds.
        service->Options().SetHideExceptions(true);
        service->Execute();
        EXPECT_TRUE(FDest.InTransaction());
        EXPECT_EQ(Values(FDest, QStringLiteral("select x from mine")), QStringList({QStringLiteral("mine")}));
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(name) from (select name from sqlite_master where "
                                               "type = 'table' order by name)")),
                  QStringList({QString::fromLatin1(item.Tables)}));
        // Rolling back has to remove mine. If the transfer had committed the user's transaction
        // along the way, the table would still be there.
        FDest.Execute(QStringLiteral("rollback"));
        EXPECT_TRUE(Values(FDest, QStringLiteral("select name from sqlite_master where name = 'mine'")).isEmpty());
    }
}

TEST_P(TSQLiteToSQLiteDbTest, EveryRowArrivesWhateverItsRowIDsAndPath)
{
    // The chunks of row ids meet at their bounds: gaps, negative ids, the
    // largest id, a table without ids and an empty BLOB each arrive as they are.
    Source(QStringLiteral(
        "create table gaps(x); insert into gaps(rowid, x) with recursive n(i) as (select 1 union all select i + 1 "
        "from n where i < 1000) select i * 3 + (i % 7) * 1000000, randomblob(i % 5) from n;"
        "insert into gaps(rowid, x) values(-9223372036854775808, x''), (-1, 'minus'), (0, 'zero'), "
        "(9223372036854775807, 'last'), (9223372036854775806, x'');"
        "create table edge(x); insert into edge(rowid, x) with recursive n(i) as (select 1 union all select i + 1 from "
        "n where i < 100) select 9223372036854775807 - 100 + i, i from n;"
        "create table wr(k primary key, x) without rowid; insert into wr select rowid, x from gaps;"
        "create table k(id integer primary key, x); insert into k select rowid, x from gaps;"
        // Ids that run on across every chunk's end: a chunk that began one id late would lose one row each.
        "create table run(x); insert into run(rowid, x) with recursive n(i) as (select 2 union all select i + 1 from "
        "n where i < 1001) select i, i from n;"));
    const QStringList tables = {QStringLiteral("gaps"), QStringLiteral("edge"), QStringLiteral("wr"),
                                QStringLiteral("k"), QStringLiteral("run")};
    // Inside the engine (attached source), and row by row (the source holds a transaction open).
    for (const bool rowByRow : {false, true}) {
        SCOPED_TRACE(rowByRow);
        FDest.Execute(QStringLiteral("drop table if exists gaps; drop table if exists edge; drop table if exists wr;"
                                     "drop table if exists k; drop table if exists run"));
        if (rowByRow) {
            // The open transaction is what makes the transfer take the rows one by one. What a
            // connection has not committed can be seen by that connection alone, so attaching the
            // file elsewhere would not show it.
            FSource.Execute(QStringLiteral("begin; select 1"));
        }
        auto service = Service(tables);
        ASSERT_NO_THROW(service->Execute());
        if (rowByRow) {
            FSource.Execute(QStringLiteral("rollback"));
        }
        // The source attached for the copy went through the connection, which lists it no longer.
        EXPECT_FALSE(FDest.GetDatabases().join(u'\n').contains(QLatin1String("tessaly_transfer_source")))
            << FDest.GetDatabases().join(u'\n').toStdString();
        // The check above asks the connection object for its own list; this one asks SQLite. Both
        // have to have let go of the source.
        EXPECT_EQ(Values(FDest, QStringLiteral("select name from pragma_database_list")),
                  QStringList({QStringLiteral("main")}));
        for (const QString &table : tables) {
            SCOPED_TRACE(table.toStdString());
            const bool rowID = table != QLatin1String("wr");
            const QStringList expected = QuotedRows(FSource, table, rowID);
            // The smallest table, edge, has exactly 100 rows, with ids from 9223372036854775708 up
            // to the largest possible one. Going past that end would overflow, which is what the
            // table is there for.
            ASSERT_GE(expected.size(), 100);
            EXPECT_EQ(QuotedRows(FDest, table, rowID), expected);
        }
    }
}

TEST_P(TSQLiteToSQLiteDbTest, TurnsForeignKeysOffAroundTheTransfer)
{
    // The child's name sorts before its parent's, so its row can arrive while the parent's is
    // still missing. With foreign keys enforced that insert would be refused.
    Source(QStringLiteral("create table z_parent(id integer primary key);"
                          "create table a_child(id integer primary key, parent references z_parent(id));"
                          "insert into z_parent values(1); insert into a_child values(10, 1);"));
    // Runs before Service puts its hook on FDest, so it does not appear in FStatements and the
    // first entry there is the transfer's own.
    FDest.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    auto service = Service({QStringLiteral("a_child"), QStringLiteral("z_parent")});
    ASSERT_NO_THROW(service->Execute());
    // Three statements are checked from the front and three from the back. With fewer than six the
    // two groups would overlap, and with fewer than three the indexes would be out of range.
    ASSERT_GE(FStatements.size(), 6);
    EXPECT_TRUE(FStatements.at(0).contains(QLatin1String("foreign_keys"), Qt::CaseInsensitive));
    EXPECT_TRUE(FStatements.at(0).contains(QLatin1String("off"), Qt::CaseInsensitive));
    // The source attached for the rows, through the connection, around the transfer's savepoint.
    EXPECT_TRUE(FStatements.at(1).startsWith(QLatin1String("attach"), Qt::CaseInsensitive))
        << FStatements.at(1).toStdString();
    EXPECT_TRUE(FStatements.at(2).contains(QLatin1String("savepoint"), Qt::CaseInsensitive));
    EXPECT_TRUE(FStatements.at(FStatements.size() - 3).contains(QLatin1String("release"), Qt::CaseInsensitive));
    EXPECT_TRUE(FStatements.at(FStatements.size() - 2).startsWith(QLatin1String("detach"), Qt::CaseInsensitive));
    EXPECT_TRUE(FStatements.last().contains(QLatin1String("on"), Qt::CaseInsensitive));
    EXPECT_EQ(Values(FDest, QStringLiteral("PRAGMA foreign_keys")), QStringList({QStringLiteral("1")}));
    EXPECT_TRUE(Values(FDest, QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
    EXPECT_EQ(Values(FDest, QStringLiteral("select parent from a_child")), QStringList({QStringLiteral("1")}));

    // Inside an open transaction the pragma would do nothing: the transfer does not start.
    FDest.Execute(QStringLiteral("drop table a_child; drop table z_parent; begin; create table keep(x)"));
    auto second = Service({QStringLiteral("z_parent")});
    QString error;
    second->OnTransferError = [&](TDataMigrationService *, const QString &AError) { error = AError; };
    // The refusal is reported through the callback and thrown as well. The user's transaction is
    // left open, as the check below shows, so the user can still decide how it ends.
    EXPECT_THROW(second->Execute(), ECustomException);
    EXPECT_EQ(error, QStringLiteral("Active transaction on destination database, transfer aborted"));
    EXPECT_TRUE(FDest.InTransaction());
    FDest.Execute(QStringLiteral("rollback"));
}

TEST_P(TSQLiteToSQLiteDbTest, CopiesTablesThatReferenceEachOther)
{
    // Regression: the first pass made such tables without constraints and the
    // second CREATE TABLE of each then failed, so the paste could never copy them.
    Source(QStringLiteral("PRAGMA foreign_keys = OFF;"
                          "create table a(id integer primary key, b_id references b(id));"
                          "create table b(id integer primary key, a_id references a(id));"
                          "insert into a values(1, 2); insert into b values(2, 1);"));
    FDest.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    ASSERT_EQ(Paste({QStringLiteral("b"), QStringLiteral("a")}), QString());
    // Describes each foreign key as "a b_id>b.id": table, column, and the table and column it
    // refers to. A copy that had left the constraints out would give an empty list.
    const QString keys = QStringLiteral("select m.name || ' ' || k.\"from\" || '>' || k.\"table\" || '.' || k.\"to\" "
                                        "from sqlite_master m, pragma_foreign_key_list(m.name) k order by 1");
    EXPECT_EQ(Values(FDest, keys), QStringList({QStringLiteral("a b_id>b.id"), QStringLiteral("b a_id>a.id")}));
    // The pair is a = 1 pointing to b = 2 and back, and joining it gives "12". With the foreign
    // key check below it shows that the rows of both tables arrived and still refer to each other.
    EXPECT_EQ(Values(FDest, QStringLiteral("select a.id || b.id from a join b on b.a_id = a.id")),
              QStringList({QStringLiteral("12")}));
    EXPECT_TRUE(Values(FDest, QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
}

TEST_P(TSQLiteToSQLiteDbTest, AnAbortRollsBackAndStillCompletes)
{
    // Rows travel three ways: one statement for a table whose ids run 1..count,
    // chunks of ids for one with gaps, one by one for a table without ids.
    Source(QStringLiteral("create table whole(x); with recursive n(i) as (select 1 union all select i + 1 from n where "
                          "i < 20000) insert into whole select i from n;"
                          "create table gaps(x); insert into gaps(rowid, x) select rowid * 2, x from whole where rowid "
                          "<= 250;"
                          "create table norowid(k primary key, x) without rowid; insert into norowid select rowid, x "
                          "from whole where rowid <= 250;"));
    const struct {
        const char *Table;
        // The table copied by one statement reports once, when it is done. The other two report
        // after every hundred rows and at the end, so 250 rows give 100, 200 and 250.
        QStringList Progress;
    } cases[] = {
        {"whole", {QStringLiteral("whole 20000/20000")}},
        {"gaps", {QStringLiteral("gaps 100/250"), QStringLiteral("gaps 200/250"), QStringLiteral("gaps 250/250")}},
        {"norowid",
         {QStringLiteral("norowid 100/250"), QStringLiteral("norowid 200/250"), QStringLiteral("norowid 250/250")}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Table);
        const QString table = QString::fromLatin1(item.Table);
        auto service = Service({table});
        QStringList progress;
        service->OnTableProgress = [&](TDataMigrationService *, const QString &ATable, std::int64_t ARecords,
                                       std::int64_t ATotal) {
            progress << QStringLiteral("%1 %2/%3").arg(ATable).arg(ARecords).arg(ATotal);
        };
        ASSERT_NO_THROW(service->Execute());
        EXPECT_EQ(progress, item.Progress);
        // Takes the part after the slash of the last report, for instance 250 from "gaps 250/250",
        // and compares it with the rows that really arrived.
        EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from ") + table),
                  QStringList({item.Progress.last().section(u'/', 1)}));

        // The second transfer creates the table again, which would fail if the first copy were
        // still there.
        FDest.Execute(QStringLiteral("drop table ") + table);
        FLog.clear();
        auto aborted = Service({table});
        std::int64_t seen = 0;
        aborted->OnTableProgress = [&](TDataMigrationService *, const QString &, std::int64_t ARecords, std::int64_t) {
            seen = ARecords;
        };
        // Asked once the rows are under way: by the chunks and rows after 100, inside the one statement at once.
        aborted->OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) {
            // "Copy data" in the log means that the rows have begun. Table whole would not report
            // any progress before its statement ends, so it is stopped without waiting for a
            // count. Keeping a true AAborted means that this callback cannot take back a stop
            // already asked for.
            AAborted = AAborted || (FLog.contains(QStringLiteral("Copy data")) && (seen >= 100 || table == "whole"));
        };
        bool completed = false;
        aborted->OnTransferComplete = [&](TDataMigrationService *) { completed = true; };
        QList<int> positions;
        // Position and maximum go into one flat list, so its last two entries are the last report.
        // A stopped transfer must not end on 100 of 100.
        aborted->OnProgress = [&](TDataMigrationService *, int APosition, int AMax) { positions << APosition << AMax; };
        ASSERT_NO_THROW(aborted->Execute());
        EXPECT_TRUE(completed);
        // Chunks and single rows are stopped at the first report of 100. The one statement is
        // interrupted before it has reported anything, so 0 remains.
        EXPECT_EQ(seen, table == "whole" ? 0 : 100);
        // Regression: a stopped copy reported itself at the end, and the bar stood full beside "aborted".
        EXPECT_NE(positions.mid(positions.size() - 2), QList<int>({100, 100}));
        EXPECT_FALSE(DestSchema().contains(QStringLiteral("table %1 %1").arg(table)));
        EXPECT_FALSE(FDest.InTransaction());
    }
}

TEST_P(TSQLiteToSQLiteDbTest, AStopWithoutTransactionNamesTheTablesWholeInPartAndNotStarted)
{
    // Regression: a copy without a transaction stopped midway kept a half-copied
    // table and empty later ones, and the log named none of them.
    Source(QStringLiteral("create table a(x); insert into a values(1), (2);"
                          "create table big(x); insert into big(rowid, x) with recursive n(i) as (select 1 union all "
                          "select i + 1 from n where i < 1000) select i * 2, i from n;"
                          "create table z(x); insert into z values(3);"));
    const QStringList tables = {QStringLiteral("a"), QStringLiteral("big"), QStringLiteral("z")};
    auto service = Service(tables);
    service->Options().SetUseTransaction(false);
    std::int64_t seen = 0;
    // Follows table big alone; reports of other tables leave the number as it was. The stop below
    // therefore falls after 300 of its 1000 rows.
    service->OnTableProgress = [&](TDataMigrationService *, const QString &ATable, std::int64_t ARecords,
                                   std::int64_t) { seen = ATable == QLatin1String("big") ? ARecords : seen; };
    service->OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) { AAborted = AAborted || seen >= 300; };
    ASSERT_NO_THROW(service->Execute());
    EXPECT_TRUE(service->Aborted());
    // Table z exists but is empty, because all tables are created before the first rows are
    // copied. That is why the log has to tell it apart from a table that was copied whole.
    EXPECT_EQ(Values(FDest, QStringLiteral("select (select count(*) from a) || ',' || (select count(*) from big) || "
                                           "',' || (select count(*) from z)")),
              QStringList({QStringLiteral("2,300,0")}));
    const QStringList expected = {QStringLiteral("Tables the destination holds whole: a"),
                                  QStringLiteral("Tables the destination holds in part: big (300 of 1000 rows)"),
                                  QStringLiteral("Tables whose rows were not started: z")};
    EXPECT_EQ(FLog.mid(FLog.size() - 3), expected) << FLog.join(u'\n').toStdString();

    // A failure midway is accounted for the same way.
    FDest.Execute(QStringLiteral("drop table a; drop table big; drop table z"));
    FLog.clear();
    // Rows go in chunks of a hundred row ids, each one statement: the second chunk fails.
    Source(QStringLiteral(
        "create table fails(x check (x < 50)); insert into fails with recursive n(i) as (select 1 "
        "union all select i + 1 from n where i < 150) select case i when 150 then 5 else 1 end from n;"));
    // The destination's check is stricter than the source's: 1 passes and 5 does not. The single 5
    // is in the 150th row, so the first chunk of 100 goes in, and the second fails and is undone
    // as one statement, which leaves 100 of 150. The table's structure is left out of the copy so
    // that this stricter check stays.
    FDest.Execute(QStringLiteral("create table fails(x check (x < 2))"));
    auto failing = Service({QStringLiteral("a"), QStringLiteral("fails"), QStringLiteral("z")});
    failing->Options().SetUseTransaction(false);
    // Object options come in the order of the names given to Service, so index 1 is the table
    // fails.
    failing->Options().ObjectOptions().at(1)->SetIncludeStructure(false);
    EXPECT_THROW(failing->Execute(), ESQLiteException);
    EXPECT_EQ(FLog.mid(FLog.size() - 4),
              QStringList({QStringLiteral("What was copied before the failure stays in the destination."),
                           QStringLiteral("Tables the destination holds whole: a"),
                           QStringLiteral("Tables the destination holds in part: fails (100 of 150 rows)"),
                           QStringLiteral("Tables whose rows were not started: z")}))
        << FLog.join(u'\n').toStdString();
    EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from fails")), QStringList({QStringLiteral("100")}));
}

TEST_P(TSQLiteToSQLiteDbTest, AFailureWithoutTransactionSaysWhatTheDestinationHoldsReadFromIt)
{
    // Regression: a full disk that made SQLite roll back the user's own open
    // transaction (or the failing table's own step) was logged as "What was
    // copied before the failure stays in the destination", naming tables
    // held whole or in part that were no longer there.
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "create table big(x); insert into big with recursive n(i) as (select 1 union all select "
                          "i + 1 from n where i < 400) select randomblob(1000) from n;"
                          "create table c(x); insert into c values(3);"));
    const QString rolledBack = QStringLiteral(
        "SQLite rolled back the destination's whole transaction, with the changes made in it before the transfer: "
        "nothing copied before the failure stays either.");
    struct TCase {
        const char *Name;
        bool UserTransaction;
        bool ContinueOnError;
        const char *Tables; // in the destination afterwards
        QStringList Log;    // the log's last lines
    };
    // Who owned the transaction decides what is left. If it was the user's, a full disk takes a
    // and big with it, and the log must not claim them. If each table has its own step, only big
    // goes. With no transaction at all the failed statement is undone but the empty tables stay,
    // hence 0 of 400 rows.
    const TCase cases[] = {
        {"the user's transaction",
         true,
         false,
         "keep",
         {rolledBack, QStringLiteral("Tables that are not in the destination: a, big"),
          QStringLiteral("Tables whose rows were not started: c")}},
        {"the user's transaction, continue on error",
         true,
         true,
         "keep",
         {rolledBack, QStringLiteral("Tables that are not in the destination: a, big"),
          QStringLiteral("Tables whose rows were not started: c")}},
        // The failing table's step (its own transaction) went, the table before it stays.
        {"continue on error",
         false,
         true,
         "a,keep",
         {QStringLiteral("What was copied before the failure stays in the destination."),
          QStringLiteral("Tables the destination holds whole: a"),
          QStringLiteral("Tables that are not in the destination: big"),
          QStringLiteral("Tables whose rows were not started: c")}},
        // Rows by one statement: SQLite undid that statement alone.
        {"no transaction at all",
         false,
         false,
         "a,big,c,keep",
         {QStringLiteral("What was copied before the failure stays in the destination."),
          QStringLiteral("Tables the destination holds whole: a"),
          QStringLiteral("Tables the destination holds in part: big (0 of 400 rows)"),
          QStringLiteral("Tables whose rows were not started: c")}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        // The page limit of the previous case is still in force, so it is raised before anything
        // is created again.
        FDest.Execute(
            QStringLiteral("PRAGMA max_page_count = 1000000;"
                           "drop table if exists a; drop table if exists big; drop table if exists c;"
                           "drop table if exists keep; create table keep(x); insert into keep values('kept');"));
        const int pages = Values(FDest, QStringLiteral("PRAGMA page_count")).at(0).toInt();
        // Leaves room for 20 pages of 4096 bytes, 81,920 in all. Table a fits, while the 400 rows
        // of 1000 bytes in big need about five times as much.
        FDest.Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 20));
        if (item.UserTransaction) {
            // Foreign keys are switched off first, because a transfer does not start inside an
            // open transaction while they are on.
            FDest.Execute(
                QStringLiteral("PRAGMA foreign_keys = OFF; begin; insert into keep values('uncommitted user row')"));
        }
        FLog.clear();
        auto service = Service({QStringLiteral("a"), QStringLiteral("big"), QStringLiteral("c")});
        service->Options().SetUseTransaction(false);
        service->Options().SetContinueOnError(item.ContinueOnError);
        // An exception is expected even in the cases with ContinueOnError: a full destination ends
        // the transfer and is not treated as one table to skip.
        EXPECT_THROW(service->Execute(), ESQLiteException);
        EXPECT_FALSE(FDest.InTransaction());
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(name) from (select name from sqlite_master where "
                                               "type = 'table' order by name)")),
                  QStringList({QString::fromLatin1(item.Tables)}));
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(x) from keep")),
                  QStringList({QStringLiteral("kept")}));
        // The tail is cut out by counting back from the end, so the log must be at least as long
        // as the lines expected.
        ASSERT_GE(FLog.size(), item.Log.size());
        EXPECT_EQ(FLog.mid(FLog.size() - item.Log.size()), item.Log) << FLog.join(u'\n').toStdString();
    }
    FDest.Execute(QStringLiteral("PRAGMA max_page_count = 1000000"));
}

TEST_P(TSQLiteToSQLiteDbTest, AStopInsideTheOneStatementCopyWithContinueOnErrorIsAnAbort)
{
    // Regression: the stop interrupted the statement, SQLite rolled back the
    // transaction it ran in, and the release of the table's savepoint then
    // failed with "no such savepoint: tessaly_object".
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "create table whole(x); with recursive n(i) as (select 1 union all select i + 1 from n "
                          "where i < 20000) insert into whole select i from n;"));
    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction);
        FDest.Execute(QStringLiteral("drop table if exists a; drop table if exists whole"));
        FLog.clear();
        auto service = Service({QStringLiteral("a"), QStringLiteral("whole")});
        service->Options().SetUseTransaction(useTransaction);
        service->Options().SetContinueOnError(true);
        service->OnCheckAbort = [&](TDataMigrationService *, bool &AAborted) {
            // Each table's rows are announced by one "Copy data" line. The second belongs to
            // whole, so a is already finished when the stop is asked for.
            AAborted = AAborted || FLog.count(QStringLiteral("Copy data")) == 2;
        };
        QString error;
        service->OnTransferError = [&](TDataMigrationService *, const QString &AError) { error = AError; };
        bool completed = false;
        service->OnTransferComplete = [&](TDataMigrationService *) { completed = true; };
        ASSERT_NO_THROW(service->Execute());
        EXPECT_TRUE(service->Aborted());
        EXPECT_TRUE(completed);
        // A stop is not a failure: nothing is thrown, the completion callback runs and the error
        // callback does not, even though the stop interrupts a running statement.
        EXPECT_EQ(error, QString());
        EXPECT_FALSE(FDest.InTransaction());
        // With no table left, group_concat gives NULL, which is read as an empty string. Without
        // the outer transaction the finished table a remains, while the interrupted one is gone
        // together with its definition.
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(name) from (select name from sqlite_master where "
                                               "type = 'table' order by name)")),
                  QStringList({useTransaction ? QString() : QStringLiteral("a")}));
        const QStringList tail =
            useTransaction ? QStringList({QStringLiteral("SQLite rolled the transfer back; the destination is as it "
                                                         "was.")})
                           : QStringList({QStringLiteral("What was copied before the stop stays in the destination."),
                                          QStringLiteral("Tables the destination holds whole: a"),
                                          QStringLiteral("Tables that are not in the destination: whole")});
        ASSERT_GE(FLog.size(), tail.size());
        EXPECT_EQ(FLog.mid(FLog.size() - tail.size()), tail) << FLog.join(u'\n').toStdString();
    }
}

TEST_P(TSQLiteToSQLiteDbTest, CopiesEveryKindOfObjectExactly)
{
    // Several names would do damage if they were quoted wrongly. The first one closes a bracket
    // and goes on with DELETE FROM victim, and another contains a bracket, a dot and a double
    // quote. Tables p and c refer to each other, and the view ends in a line comment, so whatever
    // follows its text has to start on a new line.
    Source(QStringLiteral(
        "PRAGMA foreign_keys = OFF;"
        "create table victim(x); insert into victim values(1);"
        "create table \"[a]; DELETE FROM victim; SELECT 1 AS [b]\"(v); insert into \"[a]; DELETE FROM victim; "
        "SELECT 1 AS [b]\" values('kept');"
        "create table \"x]y.z\"\"w\"(\"c]1\" collate nocase, \"c\"\"2\", \"order\");"
        "create index \"i]x\" on \"x]y.z\"\"w\"(\"c]1\");"
        "insert into \"x]y.z\"\"w\" values(1, 2, 3);"
        "create table every(i integer, r real, t text, b blob, n, a any);"
        "insert into every(rowid, i, r, t, b, n, a) values(3, 9223372036854775807, -0.0, 'a' || char(0) || 'b', x'', "
        "  null, 1e308), (7, -1, 2.5, cast(x'ff80c3' as text), x'00ff', 'x', x'01'), (1000, '12', '1.5', 5, 'blob?', "
        "  2.0, ''), (1001, null, null, null, null, null, null);"
        "create table wr(k text primary key, v) without rowid; insert into wr values('b', 2), ('a', 1);"
        "create table gen(a int, b as (a * 2) stored, c as (a + 1));"
        "insert into gen(rowid, a) values(4, 10), (9, 20);"
        "create table auto(id integer primary key autoincrement, v);"
        "insert into auto(v) values('one'), ('two'), ('three'); delete from auto where id = 3;"
        "create virtual table docs using fts5(body);"
        "insert into docs(rowid, body) values(5, 'hello world'), (10, 'more text');"
        "create virtual table old using fts4(body); insert into old(docid, body) values(42, 'forty two');"
        // Contentless: the words are only in the index, which the copy carries whole.
        "create virtual table cl5 using fts5(a, content='');"
        "insert into cl5(rowid, a) values(5, 'contentless words'), (6, 'more');"
        "create virtual table cl4 using fts4(content='', a); insert into cl4(docid, a) values(3, 'four words');"
        // Derived from another table's index, and no table to write rows into.
        "create virtual table vocab using fts5vocab(docs, row);"
        "create table p(id integer primary key, c_id references c(id));"
        "create table c(id integer primary key, p_id references p(id));"
        "insert into p values(1, 2); insert into c values(2, 1);"
        "create view v1 as select i, t from every -- a trailing comment\n;"
        "create trigger every_ins after insert on every begin insert into victim values(new.i); end;"));
    // The destination's victim has two rows and the source's has one. A count of two at the end
    // shows that no name was run as a statement, that the copied trigger did not fire during the
    // copy, and that the source's victim was not brought along.
    FDest.Execute(QStringLiteral("create table victim(x); insert into victim values(1), (2);"
                                 "PRAGMA foreign_keys = ON"));
    QList<TMetadataBaseItem *> objects;
    for (TMetadataBaseItem *object : AllObjects()) {
        // victim already exists in the destination and is there as a witness, so it is not among
        // the objects to copy.
        if (object->Name() != QLatin1String("victim")) {
            objects.append(object);
        }
    }
    ASSERT_NO_THROW(
        GetService<IObjectCopyService>()->CopyObjects(&FDest, &FModel, objects, IObjectCopyService::TOptions()));
    const struct {
        const char *Table;
        // False where there is no row id to compare: a WITHOUT ROWID table, the vocabulary table
        // and the view. sqlite_sequence is read without it too. cl4 is missing from the list
        // because a contentless FTS4 table cannot be read whole; it is checked by a search further
        // down.
        bool RowID;
    } tables[] = {
        {"[a]; DELETE FROM victim; SELECT 1 AS [b]", true},
        {"x]y.z\"w", true},
        {"every", true},
        {"wr", false},
        {"gen", true},
        {"auto", true},
        {"docs", true},
        {"old", true},
        {"cl5", true},
        {"vocab", false},
        {"p", true},
        {"c", true},
        {"sqlite_sequence", false},
        {"v1", false},
    };
    for (const auto &table : tables) {
        SCOPED_TRACE(table.Table);
        const QStringList expected = QuotedRows(FSource, QString::fromUtf8(table.Table), table.RowID);
        // An empty source would make the comparison below succeed without showing anything.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(QuotedRows(FDest, QString::fromUtf8(table.Table), table.RowID).join(u'\n').toStdString(),
                  expected.join(u'\n').toStdString());
    }
    EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from victim")), QStringList({QStringLiteral("2")}));
    // The carried indexes find what the source's find, check out whole, and take new rows.
    const char *const searches[] = {
        "select rowid from cl5 where cl5 match 'words OR more' order by 1",
        "select docid from cl4 where cl4 match 'four'",
        "select rowid from docs where docs match 'hello'",
    };
    for (const char *search : searches) {
        SCOPED_TRACE(search);
        // The expected answer comes from the source at run time, and it must not be empty, or two
        // failed searches would count as equal.
        const QStringList expected = Values(FSource, QString::fromLatin1(search));
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(Values(FDest, QString::fromLatin1(search)), expected);
    }
    EXPECT_NO_THROW(FDest.Execute(QStringLiteral("insert into cl5(cl5) values('integrity-check');"
                                                 "insert into cl5(rowid, a) values(9, 'words again')")));
    EXPECT_EQ(Values(FDest, QStringLiteral("select rowid from cl5 where cl5 match 'words' order by 1")),
              QStringList({QStringLiteral("5"), QStringLiteral("9")}));
    // Shadow tables are read-only again after the copy.
    EXPECT_THROW(FDest.Execute(QStringLiteral("delete from cl5_data")), ESQLiteException);
    const QString structure =
        QStringLiteral("select m.type || ' ' || m.name || ' ' || group_concat(x.name || ':' || x.type || ':' || "
                       "x.\"notnull\" || ':' || x.pk || ':' || x.hidden, ',') from sqlite_master m left join "
                       "pragma_table_xinfo(m.name) x where m.name not like 'sqlite_autoindex%' and m.type <> 'trigger' "
                       "group by m.type, m.name order by 1");
    EXPECT_EQ(Values(FDest, structure), Values(FSource, structure));
    EXPECT_EQ(Values(FDest, QStringLiteral("select type || name from sqlite_master where type = 'trigger'")),
              QStringList({QStringLiteral("triggerevery_ins")}));
    // (A library that checks FTS4 indexes cannot check a contentless one's: it says so of the source too.)
    EXPECT_EQ(Values(FDest, QStringLiteral("PRAGMA integrity_check")),
              Values(FSource, QStringLiteral("PRAGMA integrity_check")));
    // Being equal to the source is not enough if both were damaged. Here every message counts
    // except ok and the one about cl4.
    EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from pragma_integrity_check where integrity_check <> "
                                           "'ok' and integrity_check not like '%FTS4 table main.cl4:%'")),
              QStringList({QStringLiteral("0")}));
    EXPECT_TRUE(Values(FDest, QStringLiteral("PRAGMA foreign_key_check")).isEmpty());
    EXPECT_EQ(Values(FDest, QStringLiteral("PRAGMA foreign_keys")), QStringList({QStringLiteral("1")}));
}

TEST_P(TSQLiteToSQLiteDbTest, RunsAGeneratedStatementAloneAndRefusesATail)
{
    FDest.Execute(QStringLiteral("create table victim(x); insert into victim values(1)"));
    TStatementProbe probe;
    probe.SetDestDatabase(&FDest);
    const struct {
        const char *SQL;
        // The trigger contains semicolons but is one statement and has to run; it needs table t
        // from the case before it, so their order matters. Two statements in one text are refused,
        // with or without a space between them, and so is a text that contains no statement at
        // all.
        bool Runs;
    } cases[] = {
        {"create table t(a)", true},
        {"create trigger tr after insert on t begin delete from victim where 0; select 1; end", true},
        {"create table u(a); delete from victim", false},
        {"create table w(a);delete from victim;", false},
        {"", false},
        {"-- nothing", false},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.SQL);
        bool ran = true;
        try {
            probe.ExecuteSQL(QString::fromUtf8(item.SQL));
        } catch (const EDatabaseError &) {
            ran = false;
        }
        EXPECT_EQ(ran, item.Runs);
        // Checked after every case, so a DELETE that did run would be found at the text that
        // caused it.
        EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from victim")), QStringList({QStringLiteral("1")}));
    }
    // Neither u nor w is there. The text is therefore refused before its first statement runs, and
    // not after it when the tail is found.
    EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(name) from (select name from sqlite_master order by "
                                           "name)")),
              QStringList({QStringLiteral("t,tr,victim")}));
}

TEST_P(TSQLiteToSQLiteDbTest, ATableThatFailsWithContinueOnErrorIsLeftAsItWas)
{
    // Regression: the drop and creation ran in one object step and the rows in
    // another, so a table whose rows failed was left dropped and empty.
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "PRAGMA ignore_check_constraints = ON;"
                          "create table t(x check (x > 0)); insert into t(rowid, x) values(1, 5), (3, -1);"
                          "PRAGMA ignore_check_constraints = OFF;"
                          "create table c(x); insert into c values(3);"));
    // The source holds -1 against its own check because the checking was switched off for that
    // insert. In the destination the drop and the creation succeed and the row is refused only
    // afterwards, so getting the old table back means undoing steps that had already worked.
    for (const bool useTransaction : {true, false}) {
        SCOPED_TRACE(useTransaction);
        FDest.Execute(QStringLiteral("drop table if exists a; drop table if exists t; drop table if exists c;"
                                     "create table t(old); insert into t values('kept');"));
        FLog.clear();
        auto service = Service({QStringLiteral("a"), QStringLiteral("t"), QStringLiteral("c")});
        service->Options().SetUseTransaction(useTransaction);
        service->Options().SetContinueOnError(true);
        service->Options().SetDropDestination(true);
        ASSERT_NO_THROW(service->Execute());
        // Selecting the column old works only if the destination's first table is back, since the
        // source's t has a column x instead.
        EXPECT_EQ(Values(FDest, QStringLiteral("select old from t")), QStringList({QStringLiteral("kept")}));
        EXPECT_EQ(Values(FDest, QStringLiteral("select x from a union all select x from c")),
                  QStringList({QStringLiteral("1"), QStringLiteral("3")}));
        // Skipping one table does not end the transfer: c comes after t and has to arrive, and the
        // log's last line names only t.
        EXPECT_EQ(FLog.last(), QStringLiteral("1 object(s) skipped after errors: t"));
        EXPECT_FALSE(FDest.InTransaction());
    }
}

TEST_P(TSQLiteToSQLiteDbTest, FailuresOfTheDestinationAreObservedBeforeTheOutcomeIsChosen)
{
    // A collation only the source knows, and a destination that runs out of pages.
    const auto binary = [](void *, int ALeft, const void *ALeftBytes, int ARight, const void *ARightBytes) {
        // Compares the bytes both texts have, and if those are equal the shorter text comes first:
        // for "ab" and "abc" the result is 2 - 3 = -1.
        const int common = std::min(ALeft, ARight);
        const int order = std::memcmp(ALeftBytes, ARightBytes, size_t(common));
        return order != 0 ? order : ALeft - ARight;
    };
    // A collation belongs to the connection it is registered on. FDest therefore does not know
    // this one, and table coll cannot be made there. It has to be registered before Source creates
    // a table that uses it.
    ASSERT_EQ(
        Driver().sqlite3_create_collation_v2(FSource.Handle(), "only_here", SQLITE_UTF8, nullptr, binary, nullptr),
        SQLITE_OK);
    // The same random rows are offered in three shapes, one for each way of copying. big has ids
    // without gaps and goes by one statement, gapped has every second id and goes in chunks, and
    // bigwr has no row ids and goes row by row.
    Source(QStringLiteral("create table a(x); insert into a values(1);"
                          "create table coll(x text collate only_here); insert into coll values('y');"
                          "create table big(x); insert into big with recursive n(i) as (select 1 union all select "
                          "i + 1 from n where i < 400) select randomblob(1000) from n;"
                          "create table gapped(x); insert into gapped(rowid, x) select rowid * 2, x from big;"
                          "create table bigwr(k primary key, x) without rowid; insert into bigwr select rowid, x "
                          "from big;"
                          "create table c(x); insert into c values(3);"));
    struct TCase {
        // The table copied between a and c. Table a shows what happens to work already done, and c
        // whether the transfer goes on after the failure.
        const char *Failing;
        bool ContinueOnError;
        // With ContinueOnError a failure raises nothing as long as the table's savepoint still
        // exists. For big and bigwr SQLite has rolled back everything, savepoints included, so the
        // transfer has to fail even then.
        bool Raises;
        const char *Tables;  // in the destination afterwards
        const char *Outcome; // the log's last line
    };
    const TCase cases[] = {
        {"coll", false, true, "keep", "The transfer was rolled back; the destination is as it was."},
        {"coll", true, false, "a,c,keep", "1 object(s) skipped after errors: coll"},
        // Rows copied inside the engine in chunks: the full disk undoes the statement alone.
        {"gapped", false, true, "keep", "The transfer was rolled back; the destination is as it was."},
        {"gapped", true, false, "a,c,keep", "1 object(s) skipped after errors: gapped"},
        // Rows copied by one statement, or one by one: the full disk rolls the
        // whole transaction back, leaving no savepoint to skip the table in.
        {"big", false, true, "keep", "SQLite rolled the transfer back; the destination is as it was."},
        {"big", true, true, "keep", "SQLite rolled the transfer back; the destination is as it was."},
        {"bigwr", false, true, "keep", "SQLite rolled the transfer back; the destination is as it was."},
        {"bigwr", true, true, "keep", "SQLite rolled the transfer back; the destination is as it was."},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(testing::Message() << item.Failing << item.ContinueOnError);
        // The limit left by the previous case is lifted first, or creating the tables again could
        // itself run out of pages.
        FDest.Execute(QStringLiteral("PRAGMA max_page_count = 1000000;"
                                     "drop table if exists a; drop table if exists coll; drop table if exists big;"
                                     "drop table if exists c; drop table if exists keep; drop table if exists bigwr;"
                                     "drop table if exists gapped;"
                                     "create table keep(x); insert into keep values('kept');"));
        const int pages = Values(FDest, QStringLiteral("PRAGMA page_count")).at(0).toInt();
        FDest.Execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 20));
        FLog.clear();
        auto service = Service({QStringLiteral("a"), QString::fromLatin1(item.Failing), QStringLiteral("c")});
        service->Options().SetContinueOnError(item.ContinueOnError);
        QString error;
        try {
            service->Execute();
        } catch (const ECustomException &AError) {
            error = AError.Message();
        }
        EXPECT_EQ(!error.isEmpty(), item.Raises) << error.toStdString();
        EXPECT_FALSE(FDest.InTransaction());
        EXPECT_EQ(Values(FDest, QStringLiteral("select group_concat(name) from (select name from sqlite_master where "
                                               "type = 'table' order by name)")),
                  QStringList({QString::fromLatin1(item.Tables)}));
        EXPECT_EQ(Values(FDest, QStringLiteral("select x from keep")), QStringList({QStringLiteral("kept")}));
        ASSERT_FALSE(FLog.isEmpty());
        // The last line has to say who undid the work, the transfer itself or SQLite. It is the
        // only thing that tells some cases apart, since the tables left in the destination are the
        // same.
        EXPECT_EQ(FLog.last().toStdString(), item.Outcome);
    }
    FDest.Execute(QStringLiteral("PRAGMA max_page_count = 1000000"));
}

TEST_P(TSQLiteToSQLiteDbTest, ReportsOrphansAndPropertiesTheDestinationDidNotTake)
{
    // Child row 2 points to parent 7, which does not exist. The source can hold such a row because
    // foreign keys are off while it is inserted.
    Source(QStringLiteral("PRAGMA foreign_keys = OFF;"
                          "create table parent(id integer primary key);"
                          "create table child(id integer primary key, p references parent(id));"
                          "insert into parent values(1); insert into child values(1, 1), (2, 7);"));
    // One table is enough to make the destination count as not empty, and its page size then stays
    // as it is.
    FDest.Execute(QStringLiteral("create table other(x); PRAGMA foreign_keys = ON"));
    auto service = Service({QStringLiteral("parent"), QStringLiteral("child")});
    service->Options().SetIncludeDBProperties(true);
    // In an existing database a new page_size takes effect only when VACUUM rewrites the file. The
    // assertion below makes sure that it did, since the expected log line names 8192.
    FSource.Execute(QStringLiteral("PRAGMA page_size = 8192; VACUUM"));
    const QString wanted = QString::number(FSource.DatabaseParams().PageSize());
    ASSERT_EQ(wanted, QStringLiteral("8192"));
    ASSERT_NO_THROW(service->Execute());
    EXPECT_TRUE(FLog.contains(QStringLiteral("Foreign key check: 'child' row 2 refers to a missing row of 'parent'")))
        << FLog.join(u'\n').toStdString();
    EXPECT_TRUE(FLog.contains(QStringLiteral("Database property page_size could not be applied to a destination "
                                             "that is not empty: it stays 4096 (source: 8192)")))
        << FLog.join(u'\n').toStdString();
    EXPECT_EQ(Values(FDest, QStringLiteral("PRAGMA foreign_keys")), QStringList({QStringLiteral("1")}));
    // The orphan is reported but still copied: both child rows arrive and the transfer does not
    // fail over it.
    EXPECT_EQ(Values(FDest, QStringLiteral("select count(*) from child")), QStringList({QStringLiteral("2")}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteToSQLiteDbTest);
