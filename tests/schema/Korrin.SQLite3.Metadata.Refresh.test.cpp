// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model of an open database against what SQLite itself reports
// (the table_xinfo, index_list, index_info and foreign_key_list pragmas), and
// its refreshes through a sequence of edits, once per library.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"
#include "schema/NamePool.h"
#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UnhandledErrors.h"

#include <QMap>
#include <QPointer>

#include <gtest/gtest.h>

namespace {

const char *const FixtureScript = R"sql(
create table parent(id integer primary key autoincrement, code text not null unique collate nocase);
create table "order items"(
  id integer primary key,
  "Parent Id" integer references parent(id) on delete cascade,
  qty int default 1 check (qty > 0),
  price numeric(10, 2) default '0.00',
  total real generated always as (qty * price) stored,
  half real as (price / 2) virtual,
  a text, b text,
  constraint uq_ab unique (a, b desc),
  foreign key (a) references parent);
create index "idx total" on "order items"(total desc) where qty > 1;
create unique index idx_lower on "order items"(lower(a), b collate rtrim);
create trigger "trg qty" after update of qty, a on "order items" for each row when new.qty <> old.qty
begin update "order items" set b = 'x' where id = new.id; end;
create table kv(k text, v blob, primary key (k)) without rowid;
create table s(i integer, t text not null) strict;
create virtual table docs using fts5(title, body);
create virtual table boxes using rtree(id, x0, x1);
create view "big orders" as select id, qty from "order items" where qty > 10;
create view summary(n, total) as select count(*), sum(qty) from "big orders";
create trigger summary_ins instead of insert on summary begin select 1; end;
)sql";

class TCounting {
public:
    // Both handlers capture the address of this object, so the bound instance has to stay where it
    // is while the model can still call them. Binding replaces the handlers the model had before.
    void Bind(TDLSQLiteMetadata &AModel)
    {
        AModel.AfterRefresh = [this](TDLSQLiteMetadata *) { ++Refreshes; };
        AModel.OnChange = [this](TDLSQLiteMetadata *) { ++Changes; };
    }
    // The two counts move apart on purpose. DDL raises both by one, an insert raises only Changes
    // because no schema text differs, and a change check that finds nothing new raises neither.
    int Refreshes = 0;
    int Changes = 0;
};

// Turns a query into one string per row, with the named columns in the order asked for, so that
// results compare as plain lists. The generated column half gives "half|REAL|0|2" for name, type,
// notnull and hidden once its type is in capitals. Callers take rows apart again at the bar, so
// the values must not contain one.
QStringList Rows(TDLSQLiteDatabase &ADatabase, const QString &ASQL, const QStringList &AColumns)
{
    QStringList rows;
    const IRecordSetPtr records = ADatabase.GetRecordSet(ASQL);
    for (int row = 0; row < records->GetRecordCount(); ++row) {
        QStringList values;
        for (const QString &column : AColumns) {
            values << records->GetValueByName(row, column);
        }
        rows << values.join(u'|');
    }
    return rows;
}

// The model gives objects of main an empty schema name, which is written out as main here so that
// an object of the same name elsewhere cannot answer instead. Both names are quoted because the
// tests use names with spaces and line breaks, such as "order items" and "aux db". For index_info
// the name is that of an index, not of a table.
QString Pragma(const QString &APragma, const QString &ASchema, const QString &AName)
{
    return QStringLiteral("pragma ") + QuoteIdentifierAlways(ASchema.isEmpty() ? QStringLiteral("main") : ASchema) +
           u'.' + APragma + u'(' + QuoteIdentifierAlways(AName) + u')';
}

} // namespace

class TSQLiteMetadataRefreshTest : public SQLiteLibraryTest {
protected:
    // Leaves a closed, empty main.db behind, plus an empty aux.db for the tests that attach a
    // second file. A test has to call Open before it uses the connection or the model.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        FMain = FFolder.FilePath(QStringLiteral("main.db"));
        FDatabase.SetFileName(FMain);
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        // Creating the database leaves the connection open. It is closed here so that the model
        // can be bound first and then see a real connect.
        FDatabase.SetConnected(false);
        // An empty file is an empty database to attach.
        FFolder.WriteFile(QStringLiteral("aux.db"), QByteArray());
    }

    // The order matters: the model must be bound before the connect in order to hear it, and the
    // counters before that so the first refresh is counted. After Open the refresh count is
    // therefore 1, and tests that count either start from that or take differences.
    void Open()
    {
        FModel.SetDatabase(&FDatabase);
        FCounting.Bind(FModel);
        FDatabase.SetConnected(true);
    }

    // The name is SQL text, so one with a space must come quoted, as in "[order items]", and
    // another schema is written in front, as in "aux.t". The pointer starts as null and stays null
    // when nothing is found, which the tests use to check that a table is gone. The result belongs
    // to the model and must not be kept past a refresh that drops the table.
    TSQLiteTableInfo *Table(const QString &AName) const
    {
        TBaseTableInfo *table = nullptr;
        FModel.FindTable(AName, table);
        return static_cast<TSQLiteTableInfo *>(table);
    }

    // Members are destroyed in reverse order, so the model goes before the connection it is bound
    // to, and the connection goes before the folder that holds its open files.
    TempFolder FFolder;
    QString FMain;
    TDLSQLiteDatabase FDatabase;
    TDLSQLiteMetadata FModel;
    TCounting FCounting;
};

TEST_P(TSQLiteMetadataRefreshTest, ModelFactsMatchWhatSQLiteReports)
{
    Open();
    // Holds the refresh back over the script, the attach and the later statements, so that the
    // model reads main, temp and the attached schema together at EndUpdate.
    FModel.BeginUpdate();
    FDatabase.Execute(QString::fromUtf8(FixtureScript));
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("aux db"), QByteArray());
    // These put objects outside main: a schema and a column whose names need quotes, a temporary
    // table, and a trigger stored in temp whose table is in main. The trigger must still be listed
    // under parent.
    FDatabase.Execute(QStringLiteral("create table [aux db].t([my col] text primary key);"
                                     "create temp table scratch(x);"
                                     "create temp trigger tt after insert on main.parent begin select 1; end;"));
    FModel.EndUpdate();

    // The expected names show how FullTableName writes them: the schema is left out for main, and
    // quotes appear just where a name needs them, so kv stays bare while "order items" gets
    // brackets.
    QStringList userTables;
    for (const TBaseTableInfo *table : FModel.UserTables()) {
        userTables << table->FullTableName();
    }
    // Sorted by name, whatever the schema.
    EXPECT_EQ(userTables,
              (QStringList{QStringLiteral("kv"), QStringLiteral("[order items]"), QStringLiteral("parent"),
                           QStringLiteral("s"), QStringLiteral("temp.scratch"), QStringLiteral("[aux db].t")}));
    QStringList virtuals;
    for (const TSQLiteVirtualTableInfo *table : FModel.VirtualTables()) {
        // The last part counts the declared columns: id, x0 and x1 for the rtree, title and body
        // for the full-text table. The hidden columns that FTS5 adds to its tables, one named like
        // the table and one named rank, are not counted.
        virtuals << table->TableName() + u'/' + table->ModuleName() + u'/' + QString::number(table->Fields().Count());
    }
    EXPECT_EQ(virtuals, (QStringList{QStringLiteral("boxes/rtree/3"), QStringLiteral("docs/fts5/2")}));
    // The five of docs are docs_data, docs_idx, docs_content, docs_docsize and docs_config. The
    // three of boxes are boxes_node, boxes_rowid and boxes_parent. The first number depends on
    // docs storing its own content, since a contentless table has no docs_content.
    EXPECT_EQ(FModel.ShadowTables().Count(), 8); // fts5: 5, rtree: 3
    for (const TSQLiteTableInfo *shadow : FModel.ShadowTables()) {
        EXPECT_TRUE(shadow->IsShadow());
    }
    for (const TBaseTableInfo *table : FModel.SystemTables()) {
        EXPECT_TRUE(TDLSQLiteDatabase::IsSystemTable(table->TableName())) << table->TableName().toStdString();
    }

    // Every user table: columns, keys, foreign keys and indexes as SQLite has them.
    for (const TBaseTableInfo *base : FModel.UserTables()) {
        const auto *table = static_cast<const TSQLiteTableInfo *>(base);
        SCOPED_TRACE(table->FullTableName().toStdString());
        const QString schema = table->SchemaName();
        QStringList modelColumns;
        for (int i = 0; i < table->Fields().Count(); ++i) {
            const TSQLiteFieldInfo *field = table->Field(i);
            // The model keeps a type in three parts, which are put together again here. For price
            // these are numeric, 10 and 2, giving "numeric(10,2)". SQLite returns the type as it
            // was typed, "numeric(10, 2)", so both sides are put in capitals and lose their spaces
            // before they are compared.
            const QString type =
                field->SQLType() +
                (field->Size().isEmpty()
                     ? QString()
                     : u'(' + field->Size() + (field->Scale().isEmpty() ? QString() : u',' + field->Scale()) + u')');
            // Mirrors the hidden column of table_xinfo, which is 0 for an ordinary column, 2 for a
            // virtual generated one and 3 for a stored one. Here total gives 3 and half gives 2. A
            // generated column without a storage word also lands on 2, as VIRTUAL is SQLite's
            // default.
            const int hidden =
                field->GeneratedExpr().isEmpty()
                    ? 0
                    : (field->GeneratedStorage().compare(QLatin1String("STORED"), Qt::CaseInsensitive) == 0 ? 3 : 2);
            // A key column of a WITHOUT ROWID table is NOT NULL without saying so.
            const bool notNull = field->NotNull() || (table->WithoutRowID() && field->PKDisplay());
            modelColumns << field->FieldName() + u'|' + type.toUpper().remove(u' ') + u'|' + QString::number(notNull) +
                                u'|' + QString::number(hidden);
        }
        QStringList sqliteColumns;
        for (QString row : Rows(FDatabase, Pragma(QStringLiteral("table_xinfo"), schema, table->TableName()),
                                {QStringLiteral("name"), QStringLiteral("type"), QStringLiteral("notnull"),
                                 QStringLiteral("hidden")})) {
            QStringList parts = row.split(u'|');
            parts[1] = parts[1].toUpper().remove(u' ');
            sqliteColumns << parts.join(u'|');
        }
        EXPECT_EQ(modelColumns, sqliteColumns);

        QStringList modelKey;
        for (const TSQLitePrimaryKeyFieldInfo *column : table->PrimaryKeyColumns()) {
            modelKey << column->FieldName();
        }
        QStringList sqliteKey;
        for (const QString &row : Rows(FDatabase, Pragma(QStringLiteral("table_info"), schema, table->TableName()),
                                       {QStringLiteral("pk"), QStringLiteral("name")})) {
            // The pk column is 0 for a column outside the key and otherwise its position in the
            // key, counted from 1. For kv the rows are "1|k" and "0|v", and only the first is
            // kept.
            if (!row.startsWith(u'0')) {
                sqliteKey << row;
            }
        }
        sqliteKey.sort();
        for (QString &entry : sqliteKey) {
            entry = entry.section(u'|', 1);
        }
        EXPECT_EQ(modelKey, sqliteKey);

        QStringList modelKeys;
        for (const TSQLiteForeignKeyInfo *key : table->ForeignKeys()) {
            for (qsizetype i = 0; i < key->ChildKey().size(); ++i) {
                modelKeys << key->ParentTableName() + u'|' + key->ChildKey()[i] + u'|' + key->ParentKey().value(i) +
                                 u'|' +
                                 (key->OnDeleteAction().isEmpty() ? QStringLiteral("NO ACTION")
                                                                  : key->OnDeleteAction().toUpper());
            }
        }
        QStringList sqliteKeys =
            Rows(FDatabase, Pragma(QStringLiteral("foreign_key_list"), schema, table->TableName()),
                 {QStringLiteral("table"), QStringLiteral("from"), QStringLiteral("to"), QStringLiteral("on_delete")});
        // SQLite leaves the parent column empty for REFERENCES without columns; the model completes it.
        for (QString &row : sqliteKeys) {
            if (row.section(u'|', 2, 2).isEmpty()) {
                // Writing id outright works because the one table these keys point to is parent,
                // whose primary key is id. The row "parent|a||NO ACTION" becomes "parent|a|id|NO
                // ACTION". A fixture table that leaves out the columns of some other parent would
                // need that parent's key here.
                row = row.section(u'|', 0, 1) + QStringLiteral("|id|") + row.section(u'|', 3);
            }
        }
        modelKeys.sort();
        sqliteKeys.sort();
        EXPECT_EQ(modelKeys, sqliteKeys);

        QStringList modelIndexes;
        for (int i = 0; i < table->Indexes().Count(); ++i) {
            const TSQLiteIndexInfo *index = table->Index(i);
            QStringList columns;
            for (int c = 0; c < index->IndexFields().Count(); ++c) {
                // An indexed expression has no column name: it is empty in the model, and
                // index_info returns none either. Both sides write a marker for it, so idx_lower
                // becomes "idx_lower|1|0|<expr>,b" and the place of the expression among the
                // columns is compared too.
                columns << (index->Field(c)->FieldName().isEmpty() ? QStringLiteral("<expr>")
                                                                   : index->Field(c)->FieldName());
            }
            modelIndexes << index->IndexName() + u'|' + QString::number(index->Unique()) + u'|' +
                                QString::number(!index->Where().isEmpty()) + u'|' + columns.join(u',');
        }
        QStringList sqliteIndexes;
        for (const QString &row : Rows(FDatabase, Pragma(QStringLiteral("index_list"), schema, table->TableName()),
                                       {QStringLiteral("name"), QStringLiteral("unique"), QStringLiteral("partial"),
                                        QStringLiteral("origin")})) {
            // The origin column is c for an index made by CREATE INDEX, u for one behind a UNIQUE
            // constraint and pk for one behind a primary key. The model's index list holds the
            // first kind, so the automatic ones, such as that of uq_ab, are left out of the
            // comparison.
            if (!row.endsWith(QLatin1String("|c"))) {
                continue;
            }
            const QString name = row.section(u'|', 0, 0);
            QStringList columns;
            for (const QString &column :
                 Rows(FDatabase, Pragma(QStringLiteral("index_info"), schema, name), {QStringLiteral("name")})) {
                columns << (column.isEmpty() ? QStringLiteral("<expr>") : column);
            }
            sqliteIndexes << row.section(u'|', 0, 2) + u'|' + columns.join(u',');
        }
        modelIndexes.sort();
        sqliteIndexes.sort();
        EXPECT_EQ(modelIndexes, sqliteIndexes);
    }

    const TSQLiteTableInfo *items = Table(QStringLiteral("[order items]"));
    ASSERT_NE(items, nullptr);
    // Field 1 is "Parent Id", whose REFERENCES clause names table and column in full.
    EXPECT_EQ(items->Field(1)->FKDisplay(), QStringLiteral("parent.id"));
    ASSERT_EQ(items->Triggers().Count(), 1);
    EXPECT_EQ(items->Trigger(0)->Columns(), (QStringList{QStringLiteral("qty"), QStringLiteral("a")}));
    EXPECT_TRUE(Table(QStringLiteral("kv"))->WithoutRowID());
    EXPECT_TRUE(Table(QStringLiteral("s"))->Strict());
    // The temp trigger on a table of main is temporary; the trigger of the view in main is not.
    const TSQLiteTableInfo *parent = Table(QStringLiteral("parent"));
    ASSERT_EQ(parent->Triggers().Count(), 1);
    EXPECT_TRUE(parent->Trigger(0)->IsTemporary());
    TBaseViewInfo *summary = nullptr;
    ASSERT_TRUE(FModel.FindView(QStringLiteral("summary"), summary));
    const auto *summaryView = static_cast<TSQLiteViewInfo *>(summary);
    EXPECT_EQ(summaryView->Columns(), (QStringList{QStringLiteral("n"), QStringLiteral("total")}));
    ASSERT_EQ(summaryView->Triggers().Count(), 1);
    EXPECT_FALSE(summaryView->Triggers().First()->IsTemporary());
    EXPECT_EQ(summaryView->Fields().Count(), 2);
    // The view uses the view defined before it, which stands before it in the script.
    ASSERT_EQ(summary->References().Count(), 1);
    TBaseViewInfo *big = nullptr;
    ASSERT_TRUE(FModel.FindView(QStringLiteral("[big orders]"), big));
    EXPECT_EQ(summary->References().Items(0), big);
    const QString ddl = FModel.DDL();
    // In a script that is to run from the top, a view has to come after the views it selects from,
    // and summary selects from "big orders".
    EXPECT_LT(ddl.indexOf(QLatin1String("CREATE VIEW \"big orders\"")),
              ddl.indexOf(QLatin1String("CREATE VIEW summary")));
    EXPECT_FALSE(ddl.contains(QLatin1String("sqlite_master")));
    // The whole script runs again on an empty database.
    TDLSQLiteDatabase copy;
    copy.SetFileName(FFolder.FilePath(QStringLiteral("copy.db")));
    copy.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    // The script names objects in [aux db], so the empty copy needs a schema of that name before
    // the script runs. An in-memory database is enough, since the test just checks that the
    // statements are accepted.
    copy.Execute(QStringLiteral("attach ':memory:' as [aux db]"));
    EXPECT_NO_THROW(copy.Execute(ddl));

    // The schemas stand in SQLite's own order: main first, temp second, attached databases after
    // them. That makes item 2 the attached one.
    ASSERT_EQ(FModel.AttachedDatabases().Count(), 3);
    EXPECT_EQ(FModel.AttachedDatabases().Items(2)->DatabaseName, QStringLiteral("aux db"));
    EXPECT_EQ(FModel.AttachedDatabases().Items(2)->GetUserTables().Count(), 1);
}

// One edit after another: what each refresh reports, how often the model
// refreshed and how often it announced a change.
TEST_P(TSQLiteMetadataRefreshTest, EditsRefreshOnlyWhatChanged)
{
    Open();
    ASSERT_TRUE(FModel.Modified()); // the schema tables of main and temp
    EXPECT_EQ(FModel.SystemTables().Count(), FModel.Tables().Count());
    // The new database holds nothing but its schema tables, and those are left out of the script,
    // so the script is empty.
    EXPECT_TRUE(FModel.DDL().isEmpty());

    // A second connection to the same file. What it writes does not reach the first connection's
    // own change notices, so the loop passes the news on by calling DatabaseChange.
    TTestDatabase other(Driver(), FMain);
    // One edit with what it must cause. Added, Modified and Deleted are the sizes of the cache's
    // lists after the refresh, and Refreshes and Changes are how far the two counters move during
    // the step.
    struct TStep {
        const char *Action; // "other:" runs on a second connection, "check" runs the change check
        int Added, Modified, Deleted;
        int Refreshes, Changes;
    };
    // The numbers show how the cache counts. An index is part of its table, so creating i1
    // modifies t1 and adds nothing. A rename is one deletion and one addition, because items are
    // kept by name. Inserts announce a change without a refresh, from either connection. The steps
    // build on each other, so their order cannot be changed freely: "check" gives zeros only
    // because the step before it has already been noticed.
    const TStep steps[] = {
        {"create table t1(a integer primary key, b)", 1, 0, 0, 1, 1},
        {"create index i1 on t1(b)", 0, 1, 0, 1, 1},
        {"insert into t1(b) values (1)", 0, 0, 0, 0, 1},
        {"alter table t1 rename to t2", 1, 0, 1, 1, 1},
        {"other:create table o(x)", 1, 0, 0, 1, 1},
        {"other:insert into o values (1)", 0, 0, 0, 0, 1},
        {"check", 0, 0, 0, 0, 0},
        {"drop table o", 0, 0, 1, 1, 1},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Action);
        const QString action = QString::fromUtf8(step.Action);
        const int refreshes = FCounting.Refreshes;
        const int changes = FCounting.Changes;
        // Null until the rename has made t2, so the comparison of instances at the end of the loop
        // starts with the step that creates o.
        TSQLiteTableInfo *kept = Table(QStringLiteral("t2"));
        if (action.startsWith(QLatin1String("other:"))) {
            ASSERT_EQ(other.Exec(action.mid(6)), QString());
            FModel.DatabaseChange();
        } else if (action == QLatin1String("check")) {
            FModel.DatabaseChange();
        } else {
            FModel.BeginUpdate();
            FDatabase.Execute(action);
            FModel.EndUpdate();
        }
        EXPECT_EQ(FCounting.Refreshes - refreshes, step.Refreshes);
        EXPECT_EQ(FCounting.Changes - changes, step.Changes);
        // The cache's lists describe the last refresh that ran. In a step without one they still
        // belong to an earlier step, so they are read only after a refresh.
        if (step.Refreshes) {
            // The temp schema shows once the connection lists it; it is not this step's change.
            const qsizetype temp = FModel.DDLCache().Added().contains(
                TDDLItem::KeyOf(QStringLiteral("temp"), QStringLiteral("sqlite_temp_master")));
            EXPECT_EQ(FModel.DDLCache().Added().size() - temp, step.Added);
            EXPECT_EQ(FModel.DDLCache().Modified().size(), step.Modified);
            EXPECT_EQ(FModel.DDLCache().Deleted().size(), step.Deleted);
        }
        // Objects that did not change keep their instances.
        if (kept && step.Modified == 0 && step.Deleted == 0) {
            EXPECT_EQ(Table(QStringLiteral("t2")), kept);
        }
    }
    ASSERT_NE(Table(QStringLiteral("t2")), nullptr);
    // The index i1 was made on t1 and must have followed the table through its rename.
    EXPECT_EQ(Table(QStringLiteral("t2"))->Indexes().Count(), 1);
    EXPECT_EQ(Table(QStringLiteral("o")), nullptr);

    // Nested updates refresh once, at the outermost end; an unmatched end does nothing.
    const int refreshes = FCounting.Refreshes;
    FModel.BeginUpdate();
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table n1(x)"));
    FModel.EndUpdate();
    EXPECT_EQ(FCounting.Refreshes, refreshes);
    // The outer bracket is still open here, so n2 waits together with n1, and the one refresh at
    // the next EndUpdate finds both. That is why two additions are expected after it.
    FDatabase.Execute(QStringLiteral("create table n2(x)"));
    FModel.EndUpdate();
    EXPECT_EQ(FCounting.Refreshes, refreshes + 1);
    EXPECT_EQ(FModel.DDLCache().Added().size(), 2);
    FModel.EndUpdate();
    EXPECT_EQ(FCounting.Refreshes, refreshes + 1);

    // Closing clears the model; the connection freed first leaves it empty.
    FDatabase.SetConnected(false);
    EXPECT_EQ(FModel.Tables().Count(), 0);
}

// Regression: the model never heard the connection's change notices, so DDL run
// outside its update brackets (the SQL tab, another connection) left it stale.
TEST_P(TSQLiteMetadataRefreshTest, ChangesOutsideTheUpdateBracketsRefresh)
{
    Open();
    EXPECT_EQ(FCounting.Refreshes, 1) << "the connect reads the schema once";
    // No bracket is open, so the connection's own notice must start the refresh, and it must have
    // finished by the time Execute returns, as the next line looks the table up.
    FDatabase.Execute(QStringLiteral("create table mine(x)"));
    EXPECT_NE(Table(QStringLiteral("mine")), nullptr);
    EXPECT_EQ(FCounting.Refreshes, 2);

    TTestDatabase other(Driver(), FMain);
    ASSERT_EQ(other.Exec(QStringLiteral("create table theirs(y); drop table mine")), QString());
    // What the connection's file watch runs when another connection wrote.
    FDatabase.CheckForChanges();
    EXPECT_NE(Table(QStringLiteral("theirs")), nullptr);
    EXPECT_EQ(Table(QStringLiteral("mine")), nullptr);

    // The statement that brought the change succeeded: a refresh that fails then
    // goes to the application's handler.
    QStringList handled;
    const TApplicationExceptionHandler previous =
        UnhandledErrors::SetApplicationExceptionHandler([&handled](const std::exception_ptr &AError) {
            try {
                std::rethrow_exception(AError);
            } catch (const ECustomException &error) {
                handled << error.Message();
            }
        });
    // Lets this connection carry on past the schema row that is spoiled next. Without it, SQLite
    // would report a malformed schema, and the CREATE TABLE below would fail by itself.
    FDatabase.Execute(QStringLiteral("pragma writable_schema = on"));
    // No CREATE VIEW statement would get such text past SQLite's parser, so a valid view is made
    // first and its stored text is overwritten from the other connection.
    ASSERT_EQ(other.Exec(QStringLiteral("create view bad as select 1; pragma writable_schema = on;"
                                        "update sqlite_master set sql = 'CREATE VIEW bad AS SELECT ((' "
                                        "where name = 'bad'; pragma writable_schema = off;")),
              QString());
    // This statement makes the connection notice the spoiled view. The table is created and the
    // refresh after it fails, so the call must not throw, and the error must reach the handler
    // exactly once.
    EXPECT_NO_THROW(FDatabase.Execute(QStringLiteral("create table later(z)")));
    UnhandledErrors::SetApplicationExceptionHandler(previous);
    ASSERT_EQ(handled.size(), 1);
    EXPECT_TRUE(handled[0].contains(QLatin1String("Error refreshing schema for view \"bad\"")))
        << handled[0].toStdString();
    EXPECT_NE(Table(QStringLiteral("later")), nullptr);

    // Unbound, the connection's notice is as it was before.
    FModel.SetDatabase(nullptr);
    EXPECT_FALSE(FDatabase.OnChange);
}

// Regression: lookups by name unquoted the name twice, so "[x]" found the table
// x and a virtual table named [v] was not found at all.
TEST_P(TSQLiteMetadataRefreshTest, NamesWithBracketsQuotesAndDotsFindTheirOwnObjects)
{
    Open();
    FModel.BeginUpdate();
    // The quotes decide which name is meant: "[x]" in double quotes is a name that includes the
    // brackets, while a bare x is another table. Both exist, with different columns, so a lookup
    // that strips one layer too many finds the wrong object instead of nothing. "a.b" is one name
    // with a dot in it, and the doubled quote in "q""r" stands for a single one.
    FDatabase.Execute(QStringLiteral("create table \"[x]\"(a); create table x(b); create table \"a.b\"(c);"
                                     "create table \"q\"\"r\"(d); create table child(k references \"[x]\"(a));"
                                     "create view \"[w]\" as select a from \"[x]\"; create view w as select b from x;"
                                     "create virtual table \"[v]\" using fts5(g);"));
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("s.1"), QByteArray());
    FDatabase.Execute(QStringLiteral("create table \"s.1\".\"[x]\"(f)"));
    FModel.EndUpdate();

    // Gives the kind, the schema and the raw name, as in "table s.1/[x]". A slash separates schema
    // and name because both may contain dots. An empty schema means main, and a null pointer fails
    // the three casts and gives "none".
    const auto describe = [](const QObject *AObject) -> std::string {
        QString schema;
        QString name;
        if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
            schema = QStringLiteral("table ") + table->SchemaName();
            name = table->TableName();
        } else if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
            schema = QStringLiteral("view ") + view->SchemaName();
            name = view->ViewName();
        } else if (const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject)) {
            schema = QStringLiteral("virtual ") + virtualTable->SchemaName();
            name = virtualTable->TableName();
        } else {
            return "none";
        }
        return (schema + u'/' + name).toStdString();
    };
    // Names are read as SQL text and lose their quotes once. [x] therefore finds x, while `[x]`
    // finds the table with brackets in its name. A bare a.b means table b in a schema a, which
    // does not exist, so it finds nothing, although [a.b] does. [s.1].x finds nothing because the
    // attached schema holds only the table with the brackets, and the lookup must not fall back to
    // x in main.
    const struct {
        const char *Lookup; // FindTable, FindView or FindObject
        const char *Name;   // as SQL text
        const char *Found;
    } cases[] = {
        {"FindTable", "\"[x]\"", "table /[x]"}, {"FindTable", "`[x]`", "table /[x]"},
        {"FindTable", "x", "table /x"},         {"FindTable", "[x]", "table /x"},
        {"FindTable", "\"a.b\"", "table /a.b"}, {"FindTable", "[a.b]", "table /a.b"},
        {"FindTable", "a.b", "none"},           {"FindTable", "\"q\"\"r\"", "table /q\"r"},
        {"FindTable", "[q\"r]", "table /q\"r"}, {"FindTable", "\"s.1\".\"[x]\"", "table s.1/[x]"},
        {"FindTable", "[s.1].x", "none"},       {"FindView", "\"[w]\"", "view /[w]"},
        {"FindView", "[w]", "view /w"},         {"FindObject", "\"[v]\"", "virtual /[v]"},
        {"FindObject", "[v]", "none"},          {"FindObject", "main.\"[x]\"", "table /[x]"},
        {"FindObject", "\"[w]\"", "view /[w]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Lookup) + " " + c.Name);
        const QString name = QString::fromUtf8(c.Name);
        QObject *found = nullptr;
        if (qstrcmp(c.Lookup, "FindTable") == 0) {
            TBaseTableInfo *table = nullptr;
            FModel.FindTable(name, table);
            found = table;
        } else if (qstrcmp(c.Lookup, "FindView") == 0) {
            TBaseViewInfo *view = nullptr;
            FModel.FindView(name, view);
            found = view;
        } else {
            TMetadataBaseItem *object = nullptr;
            FModel.FindObject(name, object);
            found = object;
        }
        EXPECT_EQ(describe(found), c.Found);
    }

    // The texts, the references and the names of a schema follow the same names.
    EXPECT_TRUE(FModel.GetTableDDL(QStringLiteral("\"[x]\"")).endsWith(QLatin1String("(a)")));
    EXPECT_TRUE(FModel.GetTableDDL(QStringLiteral("x")).endsWith(QLatin1String("(b)")));
    EXPECT_TRUE(FModel.GetTableDDL(QStringLiteral("\"s.1\".\"[x]\"")).endsWith(QLatin1String("(f)")));
    EXPECT_TRUE(FModel.GetViewDDL(QStringLiteral("\"[w]\"")).endsWith(QLatin1String("from \"[x]\"")));
    // The one reference is the foreign key of child. The view "[w]" also reads from "[x]" without
    // being counted, and x gives 0 although the view w selects from it, so this count covers
    // foreign keys and not views.
    EXPECT_EQ(FModel.GetReferenceCount(QStringLiteral("\"[x]\""), QString()), 1);
    EXPECT_EQ(FModel.GetReferenceCount(QStringLiteral("x"), QString()), 0);
    TBaseViewInfo *view = nullptr;
    ASSERT_TRUE(FModel.FindView(QStringLiteral("\"[w]\""), view));
    ASSERT_EQ(view->References().Count(), 1);
    EXPECT_EQ(describe(view->References().Items(0)), "table /[x]");
    QStringList auxTables;
    FModel.GetTableNames(QStringLiteral("\"s.1\""), auxTables, false, false);
    // The name comes back in quotes, ready to be put into SQL text and looked up again. Without
    // them it would be read as the table x.
    EXPECT_EQ(auxTables, QStringList{QStringLiteral("\"[x]\"")});
}

// Regression: the parser refused quoted names holding a line break, so such a
// table took its columns from the connection, without its generated column.
TEST_P(TSQLiteMetadataRefreshTest, QuotedNamesWithLineBreaksAreRead)
{
    Open();
    FModel.BeginUpdate();
    // The names cover the three kinds of line break: CR LF in the table, LF in a column, the index
    // and the generated expression, and a lone CR in another column and the trigger.
    FDatabase.Execute(
        QStringLiteral("create table \"a\r\nb\"(\"c\nd\" int, e int generated always as (\"c\nd\" * 2), [f\rg] text);"
                       "create index \"i\nj\" on \"a\r\nb\"([f\rg]);"
                       "create trigger `t\nr` after insert on \"a\r\nb\" begin select new.\"c\nd\"; end;"));
    EXPECT_NO_THROW(FModel.EndUpdate());
    const TSQLiteTableInfo *table = Table(QStringLiteral("\"a\r\nb\""));
    ASSERT_NE(table, nullptr);
    QStringList columns;
    for (int i = 0; i < table->Fields().Count(); ++i) {
        columns << table->Field(i)->FieldName();
    }
    // table_xinfo is used because table_info leaves out generated columns, and e is one. The names
    // must come back with their line breaks unchanged.
    EXPECT_EQ(columns, Rows(FDatabase, Pragma(QStringLiteral("table_xinfo"), QString(), QStringLiteral("a\r\nb")),
                            {QStringLiteral("name")}));
    ASSERT_EQ(table->Fields().Count(), 3);
    // Shows that the columns came from the table's own text, since columns taken from the
    // connection would lack the generated one.
    EXPECT_FALSE(table->Field(1)->GeneratedExpr().isEmpty());
    ASSERT_EQ(table->Indexes().Count(), 1);
    EXPECT_EQ(table->Index(0)->IndexName(), QStringLiteral("i\nj"));
    EXPECT_EQ(table->Index(0)->Field(0)->FieldName(), QStringLiteral("f\rg"));
    ASSERT_EQ(table->Triggers().Count(), 1);
    EXPECT_EQ(table->Trigger(0)->TriggerName(), QStringLiteral("t\nr"));
}

// A table whose CREATE text SQLite reads but the parser does not (SQLite reads
// the first statement of a schema row and ignores the rest) takes its columns
// from the connection, keeps its indexes and triggers, and is reported.
TEST_P(TSQLiteMetadataRefreshTest, UnreadableTableTakesItsColumnsFromTheConnection)
{
    Open();
    FModel.BeginUpdate();
    FDatabase.Execute(
        QStringLiteral("create table t(a int not null default 5, b numeric(10, 2), c as (a * 2));"
                       "create index t_b on t(b); create trigger t_ins after insert on t begin select 1; end;"));
    FModel.EndUpdate();
    TTestDatabase other(Driver(), FMain);
    // Writing to sqlite_master directly does not tell other connections that the schema changed.
    // Creating bump afterwards does, so the first connection reads the schema again and meets the
    // altered text of t. The table bump also serves as the object that must be read in spite of
    // the error.
    ASSERT_EQ(other.Exec(QStringLiteral("pragma writable_schema = on;"
                                        "update sqlite_master set sql = sql || '; no statement' where name = 't';"
                                        "pragma writable_schema = off; create table bump(x);")),
              QString());
    QString message;
    try {
        // The refresh throws after it has done its work, so the exception is caught and its text
        // kept, and the checks below look at a model that is already filled.
        FModel.DatabaseChange();
    } catch (const ECustomException &error) {
        message = error.Message();
    }
    EXPECT_TRUE(message.contains(QLatin1String("Error refreshing schema for table \"t\""))) << message.toStdString();
    const TSQLiteTableInfo *table = Table(QStringLiteral("t"));
    ASSERT_NE(table, nullptr);
    QStringList columns;
    for (int i = 0; i < table->Fields().Count(); ++i) {
        const TSQLiteFieldInfo *field = table->Field(i);
        // The parts are name, type, size, scale, not null and default. For b they give
        // "b|numeric|10|2|0|", which ends in a bar because b has no default, while a has 0 for
        // both size and scale.
        columns << QStringList{field->FieldName(),
                               field->SQLType(),
                               field->Size(),
                               field->Scale(),
                               QString::number(field->NotNull()),
                               field->DefaultValue()}
                       .join(u'|');
    }
    // As the connection lists them: the standard type in capitals, no generated column.
    EXPECT_EQ(columns, (QStringList{QStringLiteral("a|INT|0|0|1|5"), QStringLiteral("b|numeric|10|2|0|")}));
    ASSERT_EQ(table->Indexes().Count(), 1);
    EXPECT_EQ(table->Index(0)->IndexName(), QStringLiteral("t_b"));
    ASSERT_EQ(table->Triggers().Count(), 1);
    EXPECT_EQ(table->Trigger(0)->TriggerName(), QStringLiteral("t_ins"));
    // The error about t must not keep the refresh from reading the new table.
    EXPECT_NE(Table(QStringLiteral("bump")), nullptr);
}

// The DDL script runs again when an object's text ends in a line comment, on a
// line of its own or after code.
TEST_P(TSQLiteMetadataRefreshTest, ScriptRunsWhenTextsEndInLineComments)
{
    Open();
    FModel.BeginUpdate();
    // The semicolons stand on lines of their own because on the comment's line they would belong
    // to the comment. The same holds for the script the model writes: a semicolon put straight
    // after the stored text of v1 would vanish into "-- after code", and the next statement would
    // run into this one.
    FDatabase.Execute(QStringLiteral("create table t(x);\n"
                                     "create view v1 as select x from t -- after code\n;\n"
                                     "create view v2 as select x from t\n-- on its own line\n;\n"
                                     "create index i on t(x) where x > 0 -- after a condition\n;"));
    FModel.EndUpdate();
    const QString ddl = FModel.DDL();
    TTestDatabase copy(Driver(), FFolder.FilePath(QStringLiteral("copy.db")));
    ASSERT_EQ(copy.Exec(ddl), QString()) << ddl.toStdString();
    const QString objects = QStringLiteral("select type, name, sql from sqlite_master order by name");
    // Compares the stored texts as well as the names, so a script that got by through dropping the
    // comments would not pass.
    EXPECT_EQ(copy.Rows(objects), TTestDatabase(Driver(), FMain).Rows(objects));
}

// Regression: SQLite keeps a temporary object's text without TEMP, and the
// script made the temporary table, view and trigger in the main database.
TEST_P(TSQLiteMetadataRefreshTest, ScriptKeepsTemporaryObjectsTemporary)
{
    Open();
    FModel.BeginUpdate();
    // SQLite puts an index into the schema of its table, so tt_a is temporary although its
    // statement does not say so. The trigger tr is the opposite case: it lives in temp, while its
    // table t is in main.
    FDatabase.Execute(QStringLiteral("create table t(x);"
                                     "create temp table tt(a, b);"
                                     "create index tt_a on tt(a);"
                                     "create temp view tv as select a from tt;"
                                     "create temp trigger tr before delete on t begin select 1; end;"));
    FModel.EndUpdate();
    const QString ddl = FModel.DDL();
    TDLSQLiteDatabase copy;
    copy.SetFileName(FFolder.FilePath(QStringLiteral("copy.db")));
    copy.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    ASSERT_NO_THROW(copy.Execute(ddl)) << ddl.toStdString();
    // Both schemas are compared because an object made in the wrong one shows up twice, as missing
    // from temp and as extra in main.
    for (const char *schema : {"main", "temp"}) {
        SCOPED_TRACE(schema);
        const QString objects = QStringLiteral("select type || ' ' || name || ' ' || tbl_name || ': ' || sql from "
                                               "%1.sqlite_master order by name")
                                    .arg(QLatin1String(schema));
        QStringList wanted;
        QStringList made;
        FDatabase.QueryValueList(objects, wanted);
        copy.QueryValueList(objects, made);
        EXPECT_EQ(made, wanted);
    }
}

// A temp trigger on a table of a database since detached neither stops the
// refresh nor the ones after it.
TEST_P(TSQLiteMetadataRefreshTest, OrphanTriggerKeepsRefreshesWorking)
{
    Open();
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
    FModel.BeginUpdate();
    // The trigger is stored in temp and its table in aux, which is what lets it outlive the
    // database it refers to.
    FDatabase.Execute(QStringLiteral("create table aux.t(x);"
                                     "create temp trigger orphan after insert on aux.t begin select 1; end;"));
    FModel.EndUpdate();
    ASSERT_NE(Table(QStringLiteral("aux.t")), nullptr);
    // Takes aux.t away and leaves the trigger behind in temp. The refresh below has to drop the
    // table from the model and put up with a trigger whose table it cannot find.
    FDatabase.Detach(QStringLiteral("aux"));
    EXPECT_NO_THROW(FModel.Refresh());
    EXPECT_EQ(Table(QStringLiteral("aux.t")), nullptr);
    // A second refresh, brought on by an unrelated table, shows that the trigger left behind does
    // not block later changes either.
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table later(x)"));
    EXPECT_NO_THROW(FModel.EndUpdate());
    EXPECT_NE(Table(QStringLiteral("later")), nullptr);
}

// Fault pinned: the library stores a temp trigger without TEMP, so one whose
// body names a table with its schema read as a trigger that may not, failed
// to parse, and its table listed none of its triggers, its own permanent ones
// included (and could not be changed in the designer).
TEST_P(TSQLiteMetadataRefreshTest, TempTriggersBelongToTheTableTheirOnClauseNamesWhateverTheirBody)
{
    Open();
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
    FDatabase.Execute(QStringLiteral("create table t(a); create table log(x);"
                                     "create table aux.u(b); create table aux.ulog(y);"
                                     "create trigger aux.own after delete on u begin delete from ulog; end;"));
    // Three temporary triggers: one without schema names, one that names main in both its ON
    // clause and its body, and one on a table of the attached database. Table is the lookup name
    // of the table that must list the trigger, which follows from the ON clause and not from the
    // temp schema it is stored in.
    const struct {
        const char *Name;
        const char *Table;
        const char *SQL;
        // Only libraries that know the form take it.
        bool NamesSchemas;
    } triggers[] = {
        {"plain", "t", "create temp trigger plain after insert on t begin insert into log values (new.a); end", false},
        {"qualified", "t",
         "create temp trigger qualified after update on main.t begin insert into main.log values (new.a); end", true},
        {"attached", "aux.u",
         "create temp trigger attached after insert on aux.u begin insert into aux.ulog values (new.b); end", true},
    };
    // Starts with the permanent trigger own on aux.u, made above, and grows by the triggers the
    // library accepts. With a library that takes all three, t expects plain and qualified, and
    // aux.u expects attached and own.
    QMap<QString, QStringList> expected{{QStringLiteral("t"), {}}, {QStringLiteral("aux.u"), {QStringLiteral("own")}}};
    for (const auto &trigger : triggers) {
        try {
            FDatabase.Execute(QString::fromLatin1(trigger.SQL));
        } catch (const ECustomException &) {
            // A refusal is accepted from one library, the one named system, and just for
            // statements that name schemas. Such a trigger does not exist afterwards, so it is not
            // added to the expected names. A refusal in other cases fails the test.
            EXPECT_TRUE(trigger.NamesSchemas && QLatin1String(Library().Name) == QLatin1String("system"))
                << trigger.Name;
            continue;
        }
        expected[QString::fromLatin1(trigger.Table)].append(QString::fromLatin1(trigger.Name));
    }
    EXPECT_NO_THROW(FModel.Refresh());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        TSQLiteTableInfo *table = Table(it.key());
        ASSERT_NE(table, nullptr);
        QStringList names;
        for (int i = 0; i < table->Triggers().Count(); ++i) {
            const TSQLiteTriggerInfo *trigger = table->Trigger(i);
            names << trigger->TriggerName();
            // The trigger own is the one made without TEMP, so it alone must read as permanent.
            // This also catches a table that shows its temporary triggers but takes its own for
            // temporary.
            EXPECT_EQ(trigger->IsTemporary(), trigger->TriggerName() != QLatin1String("own"));
            // Each body writes to or deletes from log or ulog, and both contain "log", so the
            // check fails if a trigger is listed with its body unread.
            EXPECT_TRUE(trigger->TriggerBody().contains(QLatin1String("log"))) << trigger->TriggerName().toStdString();
        }
        names.sort();
        QStringList wanted = it.value();
        wanted.sort();
        EXPECT_EQ(names, wanted);
    }
}

// An object that cannot be read adds its error; the others are still read, and
// the refresh raises the collected errors at its end.
TEST_P(TSQLiteMetadataRefreshTest, ObjectsThatCannotBeReadAreReportedOneByOne)
{
    Open();
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table t(x); create view bad as select x from t;"));
    FModel.EndUpdate();
    // With writable_schema on, SQLite keeps going past a schema row it cannot parse.
    FDatabase.Execute(QStringLiteral("pragma writable_schema = on"));
    TTestDatabase other(Driver(), FMain);
    ASSERT_EQ(other.Exec(QStringLiteral("pragma writable_schema = on;"
                                        "update sqlite_master set sql = 'CREATE VIEW bad AS SELECT ((' "
                                        "where name = 'bad';"
                                        "pragma writable_schema = off;")),
              QString());
    // Creating these objects makes the first connection read the schema again, which the
    // overwritten text alone would not. They also put readable objects beside the spoiled one in
    // the same refresh.
    ASSERT_EQ(other.Exec(QStringLiteral("create table later(y); create view good as select y from later;")), QString());
    QString message;
    try {
        FModel.DatabaseChange();
    } catch (const ECustomException &error) {
        message = error.Message();
    }
    EXPECT_TRUE(message.contains(QLatin1String("Error refreshing schema for view \"bad\""))) << message.toStdString();
    EXPECT_NE(Table(QStringLiteral("later")), nullptr);
    TBaseViewInfo *good = nullptr;
    EXPECT_TRUE(FModel.FindView(QStringLiteral("good"), good));
    // The object stays, partly read; a later refresh reads only what changed then.
    EXPECT_TRUE(FModel.FindView(QStringLiteral("bad"), good));
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table after(z)"));
    // The view bad is still unreadable, but its text has not changed since the last refresh, so
    // its error must not be raised again.
    EXPECT_NO_THROW(FModel.EndUpdate());
    EXPECT_NE(Table(QStringLiteral("after")), nullptr);
}

// A foreign key of an attached schema points into that schema.
TEST_P(TSQLiteMetadataRefreshTest, ForeignKeyInAttachedSchemaUsesItsOwnParent)
{
    Open();
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
    FModel.BeginUpdate();
    // Both schemas have a table p with a different key: m1 and m2 in main, code in the attached
    // one. The foreign keys name p without a schema and without columns, so a parent looked up in
    // the wrong schema shows at once in the completed columns.
    FDatabase.Execute(QStringLiteral("create table main.p(m1, m2, primary key (m1, m2));"
                                     "create table aux.p(code text primary key);"
                                     "create table aux.child(c text references p);"
                                     "create table main.child(c1, c2, foreign key (c1, c2) references p);"));
    FModel.EndUpdate();
    const TSQLiteTableInfo *auxChild = Table(QStringLiteral("aux.child"));
    ASSERT_NE(auxChild, nullptr);
    ASSERT_EQ(auxChild->ForeignKeys().Count(), 1);
    EXPECT_EQ(auxChild->ForeignKeys().First()->ParentKey(), QStringList{QStringLiteral("code")});
    EXPECT_EQ(Table(QStringLiteral("child"))->ForeignKeys().First()->ParentKey(),
              (QStringList{QStringLiteral("m1"), QStringLiteral("m2")}));
    ASSERT_EQ(auxChild->References().Count(), 1);
    // Compares instances, since the two tables named p would look the same by name alone.
    EXPECT_EQ(auxChild->References().Items(0), Table(QStringLiteral("aux.p")));

    QStringList names;
    QList<TSQLiteForeignKeyInfo *> keys;
    FModel.GetReferences(QStringLiteral("aux.p"), QString(), names, keys);
    EXPECT_EQ(names, QStringList{QStringLiteral("aux.child")});
    EXPECT_EQ(FModel.GetReferenceCount(QStringLiteral("p"), QString()), 1);
    // With a column given, only foreign keys that point at that column count. The key of child
    // covers m1 and m2, so it counts once for m2 and once without a column, not once per column.
    // For aux.p the answer is 0, as its one referenced column is code.
    EXPECT_EQ(FModel.GetReferenceCount(QStringLiteral("p"), QStringLiteral("m2")), 1);
    EXPECT_EQ(FModel.GetReferenceCount(QStringLiteral("aux.p"), QStringLiteral("m2")), 0);
}

// A refresh works out references again for what it read and for what names
// an object that came or went, and leaves the rest alone.
TEST_P(TSQLiteMetadataRefreshTest, ReferencesFollowNamesThatComeAndGo)
{
    Open();
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table child(c references p);"
                                     "create table bystander(b references elsewhere);"
                                     "create view v as select * from later;"));
    FModel.EndUpdate();
    // Joins the names of an object's references in the order of its list. An object that is not
    // found and one without references both give an empty string.
    const auto names = [this](const QString &AName) {
        TMetadataBaseItem *object = nullptr;
        QStringList result;
        if (FModel.FindObject(AName, object)) {
            for (const TCloneableItem *reference : object->References()) {
                result << static_cast<const TMetadataBaseItem *>(reference)->Name();
            }
        }
        return result.join(u' ').toStdString();
    };
    struct TStep {
        const char *Action;
        const char *Child;
        const char *View;
    };
    // Each step states the references of child and v after it. At first neither target exists, so
    // both are empty though the texts name p and later. The rename gives p2 because SQLite
    // rewrites the REFERENCES clause of child. Dropping later empties the view's list, and making
    // it again fills it, without the view itself being touched. In the last step the view names p2
    // first, yet the list reads "later p2", so its order is not that of the SELECT.
    const TStep steps[] = {
        {"", "", ""},
        {"create table p(id integer primary key)", "p", ""},
        {"create table later(x)", "p", "later"},
        {"alter table p rename to p2", "p2", "later"},
        {"drop table later", "p2", ""},
        {"create table later(y)", "p2", "later"},
        {"create table elsewhere(e)", "p2", "later"},
        {"drop view v; create view v as select * from p2, later", "p2", "later p2"},
    };
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Action);
        FModel.BeginUpdate();
        FDatabase.Execute(QString::fromUtf8(step.Action));
        FModel.EndUpdate();
        EXPECT_EQ(names(QStringLiteral("child")), step.Child);
        EXPECT_EQ(names(QStringLiteral("v")), step.View);
    }
    EXPECT_EQ(names(QStringLiteral("bystander")), "elsewhere");
    // A new reading agrees with what the refreshes built step by step.
    FModel.Refresh();
    // A second model on the connection that is already open. No connect follows for it to hear, so
    // it is told to refresh, and it works out its references with nothing kept from earlier steps.
    TDLSQLiteMetadata fresh;
    fresh.SetDatabase(&FDatabase);
    fresh.Refresh();
    for (const QString &name : {QStringLiteral("child"), QStringLiteral("v"), QStringLiteral("bystander")}) {
        TMetadataBaseItem *incremental = nullptr;
        TMetadataBaseItem *whole = nullptr;
        ASSERT_TRUE(FModel.FindObject(name, incremental));
        ASSERT_TRUE(fresh.FindObject(name, whole));
        ASSERT_EQ(incremental->References().Count(), whole->References().Count());
        for (int i = 0; i < whole->References().Count(); ++i) {
            // The two models have their own instances, so their references are compared by name
            // and position and not by pointer.
            EXPECT_EQ(static_cast<TMetadataBaseItem *>(incremental->References().Items(i))->Name(),
                      static_cast<TMetadataBaseItem *>(whole->References().Items(i))->Name());
        }
    }
    fresh.SetDatabase(nullptr);
}

// A table read by a refresh answers its facts and references at once and makes
// its columns, keys, constraints, indexes and triggers when first asked; what it
// makes then is what an eager reading makes.
TEST_P(TSQLiteMetadataRefreshTest, TablesMakeTheirListsOnFirstUse)
{
    Open();
    FModel.BeginUpdate();
    // The three tables cover the ways a table gets opened: c is cloned, p is opened as the parent
    // that the key of c needs, and q stays unopened through a change of its own. The key of c
    // names no parent column, which is what makes it depend on p.
    FDatabase.Execute(
        QStringLiteral("create table p(id integer primary key, name text unique, check (id > 0)) without rowid;"
                       "create table c(x references p, y text collate nocase, check (y <> ''));"
                       "create index c_y on c(y desc) where y is not null;"
                       "create trigger c_ins after insert on c begin select 1; end;"
                       "create table q(a);"));
    FModel.EndUpdate();
    TSQLiteTableInfo *p = Table(QStringLiteral("p"));
    TSQLiteTableInfo *c = Table(QStringLiteral("c"));
    TSQLiteTableInfo *q = Table(QStringLiteral("q"));
    ASSERT_TRUE(p && c && q);
    // The order of these checks matters. Asking for a list such as Fields opens the table, so the
    // pending state is checked first, and again after WithoutRowID and References, which must
    // answer without opening it.
    EXPECT_TRUE(p->IsLoadPending());
    EXPECT_TRUE(p->WithoutRowID());
    ASSERT_EQ(c->References().Count(), 1);
    EXPECT_EQ(c->References().Items(0), p);
    EXPECT_TRUE(c->IsLoadPending());

    // A clone of an unopened table opens it and copies everything.
    const std::unique_ptr<TSQLiteTableInfo> clone = CloneObject(c);
    EXPECT_FALSE(c->IsLoadPending());
    EXPECT_TRUE(SameObjectProperties(clone.get(), c));
    ASSERT_EQ(c->Fields().Count(), 2);
    EXPECT_EQ(c->Indexes().Count(), 1);
    EXPECT_EQ(c->Triggers().Count(), 1);
    ASSERT_EQ(c->ForeignKeys().Count(), 1);
    // The key without parent columns takes the parent's primary key, opening the parent.
    EXPECT_EQ(c->ForeignKeys().First()->ParentKey(), QStringList{QStringLiteral("id")});
    EXPECT_EQ(c->CheckConstraints().Count(), 1);
    EXPECT_EQ(c->Field(1)->CollateValue(), QStringLiteral("nocase"));

    // An opened table is read again at once; an unopened one stays so.
    FModel.BeginUpdate();
    // Changes an opened table and an unopened one within one refresh. The new index takes c from
    // one index to two, and the added column takes q from one field to two.
    FDatabase.Execute(QStringLiteral("create index c_x on c(x); alter table q add column b"));
    FModel.EndUpdate();
    EXPECT_EQ(Table(QStringLiteral("c")), c);
    EXPECT_FALSE(c->IsLoadPending());
    EXPECT_EQ(c->Indexes().Count(), 2);
    // Has to come before the next line, since asking for the fields opens q. Its pending state
    // after the refresh shows that a changed table is not opened just because its text is new.
    EXPECT_TRUE(q->IsLoadPending());
    EXPECT_EQ(q->Fields().Count(), 2);

    // A new reading agrees with the one refreshed step by step.
    TDLSQLiteMetadata fresh;
    fresh.SetDatabase(&FDatabase);
    fresh.Refresh();
    // The primary key columns, read first, open the table too.
    auto *freshP = static_cast<TSQLiteTableInfo *>(fresh.FindTable(QString(), QStringLiteral("p")));
    ASSERT_TRUE(freshP);
    EXPECT_TRUE(freshP->IsLoadPending());
    // Asking for the key columns is the first use of a list here, so it must open the table by
    // itself. The pending state is checked before and after it.
    ASSERT_EQ(freshP->PrimaryKeyColumns().Count(), 1);
    EXPECT_EQ(freshP->PrimaryKeyColumns().First()->FieldName(), QStringLiteral("id"));
    EXPECT_FALSE(freshP->IsLoadPending());
    // The UNIQUE of p stands in the definition of the column name, so it appears on that field and
    // not in the table's list of constraints.
    EXPECT_EQ(freshP->UniqueConstraints().Count(), 0);
    EXPECT_TRUE(freshP->Field(1)->Unique());
    for (const QString &name : {QStringLiteral("p"), QStringLiteral("c"), QStringLiteral("q")}) {
        SCOPED_TRACE(name.toStdString());
        TBaseTableInfo *opened = nullptr;
        ASSERT_TRUE(fresh.FindTable(name, opened));
        EXPECT_TRUE(SameObjectProperties(opened, Table(name)));
    }
    fresh.SetDatabase(nullptr);
}

namespace {

// Names an object for the list comparison. FullTableName adds quotes where needed, whereas views
// and virtual tables get their raw schema and name, as in "aux.w". That does not matter here,
// since both sides of the comparison go through this function. An object of another kind, or a
// null pointer, gives an empty string.
QString QualifiedName(const QObject *AObject)
{
    if (const auto *table = qobject_cast<const TBaseTableInfo *>(AObject)) {
        return table->FullTableName();
    }
    const auto qualified = [](const QString &ASchema, const QString &AName) {
        return ASchema.isEmpty() ? AName : ASchema + u'.' + AName;
    };
    if (const auto *view = qobject_cast<const TBaseViewInfo *>(AObject)) {
        return qualified(view->SchemaName(), view->ViewName());
    }
    const auto *virtualTable = qobject_cast<const TSQLiteVirtualTableInfo *>(AObject);
    return virtualTable ? qualified(virtualTable->SchemaName(), virtualTable->TableName()) : QString();
}

// Every list of the model, split and per schema, as names in list order.
QStringList ListsOf(const TDLSQLiteMetadata &AModel)
{
    const auto names = [](const TKorrinObjectListBase &AList) {
        QStringList result;
        for (int i = 0; i < AList.Count(); ++i) {
            result << QualifiedName(AList.Item(i));
        }
        return result.join(u' ');
    };
    QStringList lists{names(AModel.Tables()),       names(AModel.UserTables()),    names(AModel.SystemTables()),
                      names(AModel.ShadowTables()), names(AModel.VirtualTables()), names(AModel.Views())};
    for (const TAttachedDatabase *database : AModel.AttachedDatabases()) {
        lists << database->DatabaseName + u':' + names(database->GetTables()) << names(database->GetUserTables())
              << names(database->GetSystemTables()) << names(database->GetShadowTables())
              << names(database->GetVirtualTables()) << names(database->GetViews());
    }
    return lists;
}

} // namespace

// A few changes are placed into the lists kept from the refresh before: each
// list then holds what a new reading gives, in the same order.
TEST_P(TSQLiteMetadataRefreshTest, FewChangesKeepTheListsInOrder)
{
    Open();
    FDatabase.Attach(FFolder.FilePath(QStringLiteral("aux.db")), QStringLiteral("aux"), QByteArray());
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("create table a0(x); create table c0(x); create table aux.b1(x);"
                                     "create view aux.w as select 1"));
    FModel.EndUpdate();
    // The steps put objects at different places in the sorted lists and take them out again: b2
    // goes between a0 and c0, and a1 goes before b1 in the attached schema. The full-text table
    // brings its shadow tables with it, so several lists change at once. The last step adds to two
    // schemas and drops a view in a single refresh. Steps use objects made by earlier ones, so
    // they have to run in this order.
    const char *const steps[] = {
        "create table b2(x)",
        "create table aux.a1(x)",
        "create view v as select * from b2",
        "create virtual table docs using fts5(t)",
        "alter table b2 add column y",
        "drop table a0",
        "alter table b2 rename to b0",
        "drop table docs",
        "drop view v",
        "create table aux.z(x); create table d(x); drop view aux.w",
    };
    for (const char *step : steps) {
        SCOPED_TRACE(step);
        const int schemas = FModel.AttachedDatabases().Count();
        ASSERT_GT(schemas, 0);
        // Watched, not held: a list made again may take the freed one's address.
        const QPointer<TAttachedDatabase> mainLists = FModel.AttachedDatabases().Items(0);
        FModel.BeginUpdate();
        FDatabase.Execute(QString::fromUtf8(step));
        FModel.EndUpdate();
        // The lists are kept unless a schema came (the temp schema shows once any
        // model on the connection has read it).
        EXPECT_EQ(!mainLists.isNull(), FModel.AttachedDatabases().Count() == schemas);
        TDLSQLiteMetadata fresh;
        fresh.SetDatabase(&FDatabase);
        fresh.Refresh();
        // Comes after the fresh model's reading, which may be what makes the temp schema show.
        // Refreshing again lets both models list the same schemas before they are compared.
        FModel.Refresh();
        EXPECT_EQ(ListsOf(FModel), ListsOf(fresh));
        fresh.SetDatabase(nullptr);
    }
}

TEST_P(TSQLiteMetadataRefreshTest, NamesSharedWithAnotherDatabaseStayItsOwnAfterARename)
{
    const QString script = QStringLiteral("create table t(customer_id integer not null, note text collate nocase);"
                                          "create index t_note on t(note desc, customer_id);");
    TDLSQLiteDatabase other;
    other.SetFileName(FFolder.FilePath(QStringLiteral("other.db")));
    other.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    other.Execute(script);
    // Closed and opened again for the same reason as in the fixture: otherModel is bound before
    // the connect, so the connect fills it.
    other.SetConnected(false);
    TDLSQLiteMetadata otherModel;
    otherModel.SetDatabase(&other);
    other.SetConnected(true);
    Open();
    FModel.BeginUpdate();
    FDatabase.Execute(script);
    FModel.EndUpdate();

    TSQLiteTableInfo *mine = Table(QStringLiteral("t"));
    auto *theirs = static_cast<TSQLiteTableInfo *>(otherModel.FindTable(QString(), QStringLiteral("t")));
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(mine->Fields().Count(), 2);
    ASSERT_EQ(theirs->Fields().Count(), 2);
    // Both models hold one copy of each repeated name, type and sort order.
    EXPECT_EQ(mine->Field(0)->FieldName().constData(), theirs->Field(0)->FieldName().constData());
    EXPECT_EQ(mine->Field(1)->SQLType().constData(), theirs->Field(1)->SQLType().constData());
    EXPECT_EQ(mine->Index(0)->Field(1)->FieldName().constData(), theirs->Field(0)->FieldName().constData());
    EXPECT_EQ(mine->Index(0)->Field(0)->SortOrder().constData(), theirs->Index(0)->Field(0)->SortOrder().constData());

    // A rename in the database and one in memory reach only their own model.
    FModel.BeginUpdate();
    FDatabase.Execute(QStringLiteral("alter table t rename column customer_id to client_id"));
    FModel.EndUpdate();
    // Looked up again because the refresh may have replaced the instance.
    mine = Table(QStringLiteral("t"));
    ASSERT_TRUE(mine);
    // Changes the model alone, and the database still calls this column note. The first column of
    // the index must follow the renamed field, which the next checks expect as "remark".
    mine->Field(1)->SetFieldName(QStringLiteral("remark"));
    EXPECT_EQ(mine->Field(0)->FieldName(), QStringLiteral("client_id"));
    EXPECT_EQ(mine->Index(0)->Field(0)->FieldName(), QStringLiteral("remark"));
    EXPECT_EQ(mine->Index(0)->Field(1)->FieldName(), QStringLiteral("client_id"));
    // Checks that the other model still has its old names and types. It runs once after both
    // renames and once after the first model has let go of its names.
    const auto expectTheirs = [&] {
        EXPECT_EQ(theirs->Field(0)->FieldName(), QStringLiteral("customer_id"));
        EXPECT_EQ(theirs->Field(1)->FieldName(), QStringLiteral("note"));
        EXPECT_EQ(theirs->Field(1)->SQLType(), QStringLiteral("text"));
        EXPECT_EQ(theirs->Field(1)->CollateValue(), QStringLiteral("nocase"));
        EXPECT_EQ(theirs->Index(0)->Field(0)->FieldName(), QStringLiteral("note"));
        EXPECT_EQ(theirs->Index(0)->Field(0)->SortOrder(), QStringLiteral("desc"));
        EXPECT_EQ(theirs->Index(0)->Field(1)->FieldName(), QStringLiteral("customer_id"));
    };
    expectTheirs();

    // The first model goes with its names; the other keeps all of its own.
    FModel.SetDatabase(nullptr);
    // Runs after FModel has been unbound, so names that just that model used are no longer needed.
    // The check after it shows that pruning leaves the strings otherModel still uses as they were.
    NamePool::Prune();
    expectTheirs();
    otherModel.SetDatabase(nullptr);
}

// Parameterized tests do not run until they are instantiated, so without this line none of the
// TEST_P bodies above would be executed.
INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteMetadataRefreshTest);
