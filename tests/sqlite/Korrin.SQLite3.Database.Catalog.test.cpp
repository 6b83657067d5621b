// SPDX-License-Identifier: GPL-3.0-or-later
// The connection's catalog on one database with every kind of table the library
// knows and names that need quoting, attached a second time under a schema whose
// name needs quoting too.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QFile>
#include <QRegularExpression>

#include <functional>

namespace {

const char *const FixtureScript = R"sql(
create table people(id integer primary key, name text not null, email text unique);
create index people_name on people(name);
create table "O'Brien"(id integer primary key autoincrement, note text);
create index "O'Brien idx" on "O'Brien"(note);
create table pairs(a int, b int, c, primary key (a, b));
create table int_key(id int primary key, v);
create table no_key(x, y);
create unique index no_key_xy on no_key(x, y);
create table kv(k text primary key, v) without rowid;
create table strict_t(id integer primary key, n int, s text) strict;
create table gen(a int, b int generated always as (a * 2) virtual, c int as (a + 1) stored);
create table tricky("using" text, v int as (1) virtual);
create table "with space"(x);
create table "dot.ted"(x);
create table "select"(x);
create table "quo""te"(x);
create table "br[ack]et"(x);
create table fts5_docs_stat(x);
create table boxes_data(x);
create virtual table fts3_docs using fts3(body);
create virtual table fts4_docs using fts4(body);
create virtual table fts5_docs using fts5(body);
create virtual table boxes using rtree(id, x0, x1);
create virtual table geo using rtree_i32(id, x0, x1);
create view "view.of O'Brien" as select * from "O'Brien";
create view people_names as select name from people;
create trigger people_audit after insert on people begin insert into "O'Brien"(note) values (new.name); end;
insert into people(name, email) values ('a', 'a@x'), ('b', 'b@x'), ('c', 'c@x');
analyze;
)sql";

// The plain tables of the fixture as listed: sorted ignoring case, quoted where needed.
const QStringList PlainTables = {QStringLiteral("boxes_data"), QStringLiteral("\"br[ack]et\""),
                                 QStringLiteral("[dot.ted]"),  QStringLiteral("fts5_docs_stat"),
                                 QStringLiteral("gen"),        QStringLiteral("int_key"),
                                 QStringLiteral("kv"),         QStringLiteral("no_key"),
                                 QStringLiteral("[O'Brien]"),  QStringLiteral("pairs"),
                                 QStringLiteral("people"),     QStringLiteral("[quo\"te]"),
                                 QStringLiteral("select"),     QStringLiteral("strict_t"),
                                 QStringLiteral("tricky"),     QStringLiteral("[with space]")};
// Kept apart from the plain tables because listings put the virtual ones behind them, as a second
// run sorted by itself.
const QStringList VirtualTables = {QStringLiteral("boxes"), QStringLiteral("fts3_docs"), QStringLiteral("fts4_docs"),
                                   QStringLiteral("fts5_docs"), QStringLiteral("geo")};
// Tables the modules create for their own storage: three for each rtree, three for fts3, five for
// fts4 and five for fts5. The order has to stay sorted ignoring case, since one test compares a
// sorted result directly with this list.
const QStringList ShadowTables = {
    QStringLiteral("boxes_node"),         QStringLiteral("boxes_parent"),      QStringLiteral("boxes_rowid"),
    QStringLiteral("fts3_docs_content"),  QStringLiteral("fts3_docs_segdir"),  QStringLiteral("fts3_docs_segments"),
    QStringLiteral("fts4_docs_content"),  QStringLiteral("fts4_docs_docsize"), QStringLiteral("fts4_docs_segdir"),
    QStringLiteral("fts4_docs_segments"), QStringLiteral("fts4_docs_stat"),    QStringLiteral("fts5_docs_config"),
    QStringLiteral("fts5_docs_content"),  QStringLiteral("fts5_docs_data"),    QStringLiteral("fts5_docs_docsize"),
    QStringLiteral("fts5_docs_idx"),      QStringLiteral("geo_node"),          QStringLiteral("geo_parent"),
    QStringLiteral("geo_rowid")};

// The prefix is put in front as it stands, so the caller passes the schema already quoted and with
// its dot: "[second db]." and "kv" give "[second db].kv". Names must be quoted beforehand too.
QStringList Prefixed(const QString &APrefix, const QStringList &ANames)
{
    QStringList names;
    for (const QString &name : ANames) {
        names.append(APrefix + name);
    }
    return names;
}

// Lists compare as one text, so that a failure shows the names.
std::string Joined(const QStringList &AList)
{
    return AList.join(u'|').toStdString();
}

// Takes the list by value, so the caller's list keeps its order. std::sort is not stable: names
// that differ in case alone could come out in either order, so the expected lists avoid such
// pairs.
QStringList SortedIgnoringCase(QStringList AList)
{
    std::sort(AList.begin(), AList.end(),
              [](const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
    return AList;
}

} // namespace

// Holds the open connection with its three schemas: main, temp and "second db". Tests work on
// FDatabase directly; those that close it lose the attached schema and everything in temp, because
// SQLite keeps both per connection.
class TDLSQLiteDatabaseCatalogTest : public SQLiteLibraryTest {
protected:
    // The base class goes first, then the file is built, copied, reopened and extended. Objects
    // made before the copy exist in both schemas; those made after the attach exist in one schema
    // alone.
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        const QString main = FFolder.FilePath(QStringLiteral("main.db"));
        {
            // The creating connection lives in its own block so that it is gone before the file is
            // copied. Copying beside an open connection could miss content that has not reached
            // the file yet.
            TDLSQLiteDatabase creator;
            creator.SetFileName(main);
            creator.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
            creator.Execute(QString::fromUtf8(FixtureScript));
        }
        FSecondFile = FFolder.FilePath(QStringLiteral("second.db"));
        // An ASSERT, because attaching a path that does not exist would make SQLite create an
        // empty database there, and the tests would then fail far from the cause.
        ASSERT_TRUE(QFile::copy(main, FSecondFile));
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        FDatabase->SetFileName(main);
        FDatabase->SetConnected(true);
        FDatabase->Attach(FSecondFile, QStringLiteral("second db"), QByteArray());
        // only_second exists in the attached schema alone, so a trigger naming it without a schema
        // still has one possible target. Both triggers are temp objects acting on tables of other
        // schemas, which is why they are not found by looking in the schema of their table.
        FDatabase->Execute(QStringLiteral("create table [second db].only_second(x);"
                                          "create temp table scratch(x);"
                                          "create temp trigger tt after insert on main.people begin select 1; end;"
                                          "create temp trigger tt_second after insert on only_second begin select 1; "
                                          "end;"));
    }

    // Runs ATest with the table_list pragma and again going by names alone.
    template <class F> void WithAndWithoutTableList(F &&ATest)
    {
        // The order leaves the support switched off when the helper returns. Checks placed after
        // it in the same test therefore run by names alone unless they set the value again.
        for (int support : {1, 0}) {
            SCOPED_TRACE(support ? "table_list" : "names");
            FDatabase->SetSupportsTableList(support);
            ATest();
        }
    }

    // The CREATE texts read from the schema tables while AAction runs.
    template <class F> int SchemaReads(F &&AAction)
    {
        // Counts through the BeforePrepare hook, which sees the text of statements before they are
        // prepared. The match is case-sensitive and depends on the exact beginning "select SQL
        // from", so rewording that query in the connection would make the count drop to 0
        // unnoticed where 0 is expected.
        int reads = 0;
        FDatabase->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
            reads += ASQL.startsWith(QLatin1String("select SQL from")) ? 1 : 0;
        };
        AAction();
        // The handler refers to the local counter, so it must be removed before the function
        // returns. It is cleared, not restored: a handler a test had set earlier is lost, and
        // calls of this helper cannot be nested.
        FDatabase->BeforePrepare = nullptr;
        return reads;
    }

    // Members are destroyed in reverse order, so the connection goes before the folder that holds
    // its files. Moving FDatabase above FFolder would turn that round.
    TempFolder FFolder;
    QString FSecondFile;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
};

// ---------------------------------------------------------------------------
// Lists

namespace {

// The second schema has one plain table more; names sort by their raw text.
QStringList SecondPlainTables()
{
    QStringList tables = PlainTables;
    // Raw sorting puts O'Brien before only_second, as the apostrophe precedes n, and only_second
    // before pairs. The brackets of [O'Brien] play no part in this order.
    tables.insert(tables.indexOf(QStringLiteral("pairs")), QStringLiteral("only_second"));
    return tables;
}

} // namespace

TEST_P(TDLSQLiteDatabaseCatalogTest, ListsTablesPlainFirstThenVirtualWithoutShadowsOrSystemTables)
{
    WithAndWithoutTableList([&] {
        QStringList tables;
        FDatabase->GetTableNamesForDatabase(QStringLiteral("main"), tables, false, false, false);
        EXPECT_EQ(Joined(tables), Joined(PlainTables + VirtualTables));

        tables.clear();
        FDatabase->GetTableNamesForDatabase(QStringLiteral("main"), tables, false, true, false);
        // Shadow tables join the virtual run and not the plain one: boxes is followed by
        // boxes_node, boxes_parent and boxes_rowid, then comes fts3_docs. boxes_data stays among
        // the plain tables in front.
        EXPECT_EQ(Joined(tables), Joined(PlainTables + SortedIgnoringCase(VirtualTables + ShadowTables)));

        tables.clear();
        FDatabase->GetTableNamesForDatabase(QStringLiteral("[second db]"), tables, false, false, true);
        EXPECT_EQ(Joined(tables),
                  Joined(Prefixed(QStringLiteral("[second db]."), SecondPlainTables() + VirtualTables)));
    });
}

// An empty schema name lists main, headed by the two schema tables. The minimum of four is made up
// of these two plus sqlite_sequence and sqlite_stat1, which the fixture script causes to exist.
TEST_P(TDLSQLiteDatabaseCatalogTest, ListsSystemTablesOnlyWhenAsked)
{
    QStringList tables;
    FDatabase->GetTableNamesForDatabase(QString(), tables, true, false, false);
    ASSERT_GE(tables.size(), 4);
    EXPECT_EQ(tables.mid(0, 2), (QStringList{QStringLiteral("sqlite_master"), QStringLiteral("sqlite_temp_master")}));
    // The library's own tables sort among the plain ones.
    EXPECT_LT(tables.indexOf(QStringLiteral("select")), tables.indexOf(QStringLiteral("sqlite_sequence")));
    EXPECT_LT(tables.indexOf(QStringLiteral("sqlite_stat1")), tables.indexOf(QStringLiteral("strict_t")));
    // indexOf gives -1 for a missing name, so a position above 0 shows that the table is really in
    // the list.
    EXPECT_GT(tables.indexOf(QStringLiteral("sqlite_sequence")), 0);

    // Regression: an attached schema listed main's schema tables, unqualified, as its own.
    tables.clear();
    FDatabase->GetTableNamesForDatabase(QStringLiteral("[second db]"), tables, true, false, true);
    // With qualified names the attached schema starts with its own sqlite_master.
    // sqlite_temp_master belongs to the temp schema and must not turn up here.
    EXPECT_EQ(tables.first(), QStringLiteral("[second db].sqlite_master"));
    EXPECT_FALSE(tables.contains(QStringLiteral("sqlite_temp_master")));
    EXPECT_TRUE(tables.contains(QStringLiteral("[second db].sqlite_stat1")));
}

// Schemas follow in SQLite's own order: main, temp, then the attached one. Names from main stay
// bare while the others get their schema in front, so people_audit can appear twice and still tell
// its two triggers apart.
TEST_P(TDLSQLiteDatabaseCatalogTest, ListsEverySchemaQualified)
{
    QStringList tables;
    FDatabase->GetTableNames(tables, false);
    EXPECT_EQ(Joined(tables), Joined(PlainTables + VirtualTables + QStringList{QStringLiteral("temp.scratch")} +
                                     Prefixed(QStringLiteral("[second db]."), SecondPlainTables() + VirtualTables)));

    QStringList views;
    FDatabase->GetViewNames(views);
    EXPECT_EQ(Joined(views), Joined((QStringList{QStringLiteral("people_names"), QStringLiteral("[view.of O'Brien]"),
                                                 QStringLiteral("[second db].people_names"),
                                                 QStringLiteral("[second db].[view.of O'Brien]")})));

    QStringList triggers;
    FDatabase->GetTriggerNames(triggers);
    EXPECT_EQ(Joined(triggers),
              Joined((QStringList{QStringLiteral("people_audit"), QStringLiteral("temp.tt"),
                                  QStringLiteral("temp.tt_second"), QStringLiteral("[second db].people_audit")})));

    QStringList indexes;
    // With both flags off the automatic indexes are left out, although people, pairs, int_key and
    // others have them. The next call passes true and gets them.
    FDatabase->GetIndexNamesForDatabase(QStringLiteral("main"), indexes, false, false);
    EXPECT_EQ(Joined(indexes), Joined(QStringList{QStringLiteral("no_key_xy"), QStringLiteral("[O'Brien idx]"),
                                                  QStringLiteral("people_name")}));
    indexes.clear();
    FDatabase->GetIndexNames(indexes, true);
    EXPECT_TRUE(indexes.contains(QStringLiteral("sqlite_autoindex_pairs_1")));
    // The number in an automatic name counts the table's own constraint indexes. In people the
    // first one comes from the unique email, because an integer primary key is the row id and
    // needs no index.
    EXPECT_TRUE(indexes.contains(QStringLiteral("[second db].sqlite_autoindex_people_1")));
    EXPECT_TRUE(indexes.contains(QStringLiteral("[second db].[O'Brien idx]")));

    QStringList names;
    FDatabase->GetDatabaseNames(names);
    // Schema names come back raw, "second db" without brackets, unlike the object names above.
    // They have to be quoted before they go into SQL.
    EXPECT_EQ(Joined(names),
              Joined((QStringList{QStringLiteral("main"), QStringLiteral("temp"), QStringLiteral("second db")})));
    // Two commas mean three parts, one for each open schema. Creating a table in the attached
    // schema alone must change the whole text, so a caller comparing signatures notices changes
    // outside main as well.
    const QString signature = FDatabase->GetSchemaVersionSignature();
    EXPECT_EQ(signature.count(u','), 2) << signature.toStdString();
    FDatabase->Execute(QStringLiteral("create table [second db].more(x)"));
    EXPECT_NE(FDatabase->GetSchemaVersionSignature(), signature);
}

TEST_P(TDLSQLiteDatabaseCatalogTest, FindsTheTriggersOfATableWhereverTheyLive)
{
    QStringList triggers;
    // The table name matches whatever its case. The temp trigger tt also acts on people but is not
    // in this result; temp triggers have a call of their own below.
    FDatabase->GetTableTriggerNames(QStringLiteral("PEOPLE"), triggers);
    EXPECT_EQ(Joined(triggers), Joined(QStringList{QStringLiteral("people_audit")}));
    triggers.clear();
    FDatabase->GetTableTriggerNames(QStringLiteral("temp.scratch"), triggers);
    EXPECT_TRUE(triggers.isEmpty()) << "temp is never asked for its own table triggers";

    triggers.clear();
    // An unqualified table name stands for the one in main here, which is the table tt names.
    // Asking for the people of the attached schema must give nothing, though both tables share a
    // name.
    FDatabase->GetTemporaryTriggerNames(QStringLiteral("people"), triggers);
    EXPECT_EQ(Joined(triggers), Joined(QStringList{QStringLiteral("tt")}));
    triggers.clear();
    FDatabase->GetTemporaryTriggerNames(QStringLiteral("[second db].people"), triggers);
    EXPECT_TRUE(triggers.isEmpty()) << "tt acts on main.people only";
    // ON only_second without a schema acts on the only table of that name.
    triggers.clear();
    FDatabase->GetTemporaryTriggerNames(QStringLiteral("[second db].only_second"), triggers);
    EXPECT_EQ(Joined(triggers), Joined(QStringList{QStringLiteral("tt_second")}));

    EXPECT_TRUE(FDatabase->IsTempTrigger(QStringLiteral("tt")));
    EXPECT_FALSE(FDatabase->IsTempTrigger(QStringLiteral("people_audit")));

    QStringList indexes;
    // The lookup takes a quoted name in another case, and the result is the raw index name.
    // GetIndexNames above returns the same index as [O'Brien idx], so the two results are not
    // interchangeable in SQL.
    FDatabase->GetTableIndexNames(QStringLiteral("[second db].[o'brien]"), indexes);
    EXPECT_EQ(Joined(indexes), Joined(QStringList{QStringLiteral("O'Brien idx")}));
}

// ---------------------------------------------------------------------------
// Tests of one object

TEST_P(TDLSQLiteDatabaseCatalogTest, TellsWhatEachObjectIs)
{
    // Bits that can be combined. Virtual and shadow tables carry kTable as well, because
    // TableExists is true for them; a view carries kView alone, and 0 means that none of the
    // questions below is answered with yes, except CanModifyTable.
    enum TKind { kTable = 1, kView = 2, kVirtual = 4, kShadow = 8, kNoRowId = 16, kStrict = 32, kSystem = 64 };
    // Kinds holds the expected answers as a mask, and Module the expected module name, empty for
    // anything that is not a virtual table.
    struct TCase {
        const char *Name;
        int Kinds;
        const char *Module;
    };
    // Rows worth knowing before editing: main.sqlite_master is a system name but TableExists
    // denies it when qualified, while the bare name is accepted further down. scratch is 0 because
    // TableExists looks for an unqualified name in main and not in temp. fts5_docs_idx is both a
    // shadow table and WITHOUT ROWID, since fts5 creates it that way.
    const TCase cases[] = {
        {"people", kTable, ""},
        {"[O'Brien]", kTable, ""},
        {"\"second db\".\"O'Brien\"", kTable, ""},
        {"[with space]", kTable, ""},
        {"[dot.ted]", kTable, ""},
        {"[select]", kTable, ""},
        {"[quo\"te]", kTable, ""},
        {"\"br[ack]et\"", kTable, ""},
        {"kv", kTable | kNoRowId, ""},
        {"[second db].kv", kTable | kNoRowId, ""},
        {"strict_t", kTable | kStrict, ""},
        {"gen", kTable, ""},
        {"tricky", kTable, ""},
        {"fts3_docs", kTable | kVirtual, "fts3"},
        {"fts4_docs", kTable | kVirtual, "fts4"},
        {"[second db].fts5_docs", kTable | kVirtual, "fts5"},
        {"boxes", kTable | kVirtual, "rtree"},
        {"geo", kTable | kVirtual, "rtree_i32"},
        {"fts3_docs_segdir", kTable | kShadow, ""},
        {"fts4_docs_stat", kTable | kShadow, ""},
        {"FTS5_DOCS_CONTENT", kTable | kShadow, ""},
        {"fts5_docs_idx", kTable | kShadow | kNoRowId, ""},
        {"boxes_node", kTable | kShadow, ""},
        {"[second db].geo_parent", kTable | kShadow, ""},
        // Names that only look like shadow tables.
        {"fts5_docs_stat", kTable, ""},
        {"boxes_data", kTable, ""},
        {"sqlite_stat1", kTable | kSystem, ""},
        // Regression: the schema prefix hid a system table from the rule.
        {"[second db].SQLITE_STAT1", kTable | kSystem, ""},
        {"people_names", kView, ""},
        {"[second db].[view.of O'Brien]", kView, ""},
        {"main.sqlite_master", kSystem, ""},
        {"nosuch.people", 0, ""},
        {"temp.people", 0, ""},
        {"scratch", 0, ""},
    };
    WithAndWithoutTableList([&] {
        for (const TCase &test : cases) {
            const QString name = QString::fromUtf8(test.Name);
            SCOPED_TRACE(test.Name);
            // Declared inside the loop so that each case starts with an empty text; a module left
            // from the case before would hide an answer that does not set it.
            QString module;
            EXPECT_EQ(FDatabase->TableExists(name), (test.Kinds & kTable) != 0);
            EXPECT_EQ(FDatabase->ViewExists(name), (test.Kinds & kView) != 0);
            EXPECT_EQ(FDatabase->IsVirtualTableWithModule(name, module), (test.Kinds & kVirtual) != 0);
            EXPECT_EQ(module, QString::fromUtf8(test.Module));
            EXPECT_EQ(FDatabase->IsFtsVirtualTable(name), module.startsWith(QLatin1String("fts")));
            // The name with an unknown schema is put to the existence and module questions alone.
            // The ones in this block are not asked about a schema that is not there.
            if (!name.startsWith(QLatin1String("nosuch"))) {
                EXPECT_EQ(FDatabase->IsShadowTable(name), (test.Kinds & kShadow) != 0);
                // The two specific questions together must agree with the general one, so a new
                // module with shadow tables in the fixture would need its own question here.
                EXPECT_EQ(FDatabase->IsFtsShadowTable(name) || FDatabase->IsRtreeShadowTable(name),
                          (test.Kinds & kShadow) != 0);
                EXPECT_EQ(FDatabase->IsWithoutRowID(name), (test.Kinds & kNoRowId) != 0);
                EXPECT_EQ(FDatabase->IsStrict(name), (test.Kinds & kStrict) != 0);
            }
            EXPECT_EQ(TDLSQLiteDatabase::IsSystemTable(name), (test.Kinds & kSystem) != 0);
            // This answer rests on the kind of name and not on existence: it is true for the view
            // people_names and even for nosuch.people, as neither has the shadow or system bit.
            // Callers that need the table to be there must test that separately.
            EXPECT_EQ(FDatabase->CanModifyTable(name), (test.Kinds & (kShadow | kSystem)) == 0);
        }
    });
    EXPECT_TRUE(FDatabase->TableExists(QStringLiteral("sqlite_master")));
    EXPECT_TRUE(FDatabase->TableExists(QStringLiteral("SQLITE_TEMP_MASTER")));
    EXPECT_FALSE(FDatabase->TableExists(QString()));
    EXPECT_TRUE(FDatabase->TableExists(QStringLiteral("temp.scratch")));
    EXPECT_TRUE(FDatabase->ObjectExists(QStringLiteral("scratch"))) << "unqualified objects are looked for in temp too";
    EXPECT_TRUE(FDatabase->ObjectExists(QStringLiteral("[O'Brien idx]")));
    EXPECT_FALSE(FDatabase->ObjectExists(QStringLiteral("main.scratch")));
    EXPECT_TRUE(TDLSQLiteDatabase::IsTemporaryTable(QStringLiteral("TEMP.scratch")));
    EXPECT_FALSE(TDLSQLiteDatabase::IsTemporaryTable(QStringLiteral("scratch")));
    // The temp prefix decides, quoted or not and in any case. No view v exists in the fixture, and
    // the static call has no connection it could ask.
    EXPECT_TRUE(TDLSQLiteDatabase::IsTemporaryView(QStringLiteral("[temp].v")));
    EXPECT_TRUE(FDatabase->Exists());

    QStringList shadows;
    FDatabase->SetSupportsTableList(1);
    EXPECT_TRUE(FDatabase->GetShadowTableNames(QStringLiteral("[second db]"), shadows));
    EXPECT_EQ(Joined(SortedIgnoringCase(shadows)), Joined(ShadowTables));
    FDatabase->SetSupportsTableList(0);
    EXPECT_FALSE(FDatabase->GetShadowTableNames(QStringLiteral("main"), shadows));
}

TEST_P(TDLSQLiteDatabaseCatalogTest, ClosedAnswersNothingOrRefuses)
{
    // The file still holds all its tables, so empty answers below come from the closed connection.
    // Two groups exist: listing and testing calls answer with nothing, while those in the loop
    // raise an error.
    FDatabase->SetConnected(false);
    QStringList names;
    FDatabase->GetTableNames(names, true);
    FDatabase->GetTableNamesForDatabase(QStringLiteral("main"), names, true, true, true);
    FDatabase->GetDatabaseNames(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_FALSE(FDatabase->TableExists(QStringLiteral("people")));
    EXPECT_FALSE(FDatabase->ViewExists(QStringLiteral("people_names")));
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select 1")), QString());
    // With no schema to look in, no name counts as taken and the first number is used.
    EXPECT_EQ(FDatabase->GetUniqueTableName(QString(), QStringLiteral("Table")), QStringLiteral("Table1"));
    for (const auto &call : std::initializer_list<std::function<void()>>{
             [&] { FDatabase->GetObjectDDL(QString(), QStringLiteral("people")); },
             [&] { FDatabase->CountQueryRows(QStringLiteral("select 1")); },
             [&] { FDatabase->ObjectExists(QStringLiteral("people")); },
             [&] { FDatabase->IntegrityCheck(); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no error while closed";
        } catch (const ESQLiteException &error) {
            // Compares the part before the first carriage return, so further lines in the message
            // do not matter.
            EXPECT_EQ(error.Message().section(u'\r', 0, 0), QStringLiteral("Database not connected."));
        }
    }
}

// ---------------------------------------------------------------------------
// CREATE texts

TEST_P(TDLSQLiteDatabaseCatalogTest, ReadsCreateTextsOnceUntilTheSchemaChanges)
{
    QString ddl;
    // The first question reads the schema table once. The block after it puts four questions about
    // the same table, and the count of 0 shows that none of them reads it again.
    EXPECT_EQ(SchemaReads([&] { ddl = FDatabase->GetObjectDDL(QString(), QStringLiteral("[O'Brien]")); }), 1);
    EXPECT_TRUE(ddl.startsWith(QLatin1String("CREATE TABLE \"O'Brien\""))) << ddl.toStdString();
    EXPECT_EQ(SchemaReads([&] {
                  FDatabase->GetObjectDDL(QString(), QStringLiteral("[O'Brien]"));
                  FDatabase->IsVirtualTable(QStringLiteral("[O'Brien]"));
                  FDatabase->IsWithoutRowID(QStringLiteral("[O'Brien]"));
                  FDatabase->IsStrict(QStringLiteral("[O'Brien]"));
              }),
              0);
    // The index lives in the schema of its table.
    EXPECT_TRUE(FDatabase->GetObjectDDL(QStringLiteral("[second db].[O'Brien]"), QStringLiteral("[O'Brien idx]"))
                    .startsWith(QLatin1String("CREATE INDEX")));
    EXPECT_EQ(FDatabase->GetObjectDDL(QString(), QStringLiteral("missing")), QString());
    EXPECT_EQ(SchemaReads([&] { FDatabase->GetObjectDDL(QString(), QStringLiteral("missing")); }), 0)
        << "a missing object is remembered too";

    // The text is asked for inside the open transaction, so the altered version may be kept. The
    // rollback then has to drop it, or the connection would go on reporting a column extra that
    // the table no longer has.
    FDatabase->Execute(QStringLiteral("begin; alter table [O'Brien] add column extra int"));
    EXPECT_TRUE(FDatabase->GetObjectDDL(QString(), QStringLiteral("[O'Brien]")).contains(QLatin1String("extra")));
    FDatabase->Execute(QStringLiteral("rollback"));
    EXPECT_FALSE(FDatabase->GetObjectDDL(QString(), QStringLiteral("[O'Brien]")).contains(QLatin1String("extra")))
        << "a rollback undoes the schema change";
    // Until here "missing" is remembered as absent, so the new table is found only if creating it
    // clears that memory. Dropping it must do the same in the other direction.
    FDatabase->Execute(QStringLiteral("create table missing(x)"));
    EXPECT_FALSE(FDatabase->GetObjectDDL(QString(), QStringLiteral("missing")).isEmpty());
    FDatabase->DropTable(QStringLiteral("missing"));
    EXPECT_TRUE(FDatabase->GetObjectDDL(QString(), QStringLiteral("missing")).isEmpty());

    // A schema changed by another connection is seen after a reopen.
    ddl = FDatabase->GetObjectDDL(QString(), QStringLiteral("[with space]"));
    {
        TDLSQLiteDatabase other;
        other.SetFileName(FDatabase->FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("alter table [with space] add column y"));
    }
    // Reopening also ends the attachment and empties temp. From here on the test has main alone,
    // so no statement below may refer to [second db].
    FDatabase->SetConnected(false);
    FDatabase->SetConnected(true);
    EXPECT_NE(FDatabase->GetObjectDDL(QString(), QStringLiteral("[with space]")), ddl);

    EXPECT_TRUE(FDatabase->GetTriggerDDL(QString(), QStringLiteral("people_audit"), false)
                    .startsWith(QLatin1String("CREATE TRIGGER")));
    // The tt made in SetUp went with the old connection and is made again. It is found through the
    // true flag or through the temp prefix; with neither, the search stays in main and gives an
    // empty text.
    FDatabase->Execute(QStringLiteral("create temp trigger tt after insert on main.people begin select 1; end"));
    EXPECT_TRUE(FDatabase->GetTriggerDDL(QStringLiteral("people"), QStringLiteral("tt"), true)
                    .contains(QLatin1String("main.people")));
    EXPECT_TRUE(FDatabase->GetTriggerDDL(QString(), QStringLiteral("temp.tt"), false).contains(QLatin1String("tt")));
    EXPECT_TRUE(FDatabase->GetTriggerDDL(QString(), QStringLiteral("tt"), false).isEmpty());
}

TEST_P(TDLSQLiteDatabaseCatalogTest, DropsAndNamesTablesByQuotedParts)
{
    // The number starts at 1 and rises until the name is free in the given schema, ignoring case.
    // After the next statement table1 blocks Table1 in main, giving Table2, while the attached
    // schema holds Table2 alone and so still gives Table1.
    EXPECT_EQ(FDatabase->GetUniqueTableName(QString(), QStringLiteral("Table")), QStringLiteral("Table1"));
    FDatabase->Execute(QStringLiteral("create table table1(x); create table [second db].Table2(x)"));
    EXPECT_EQ(FDatabase->GetUniqueTableName(QString(), QStringLiteral("Table")), QStringLiteral("Table2"));
    EXPECT_EQ(FDatabase->GetUniqueTableName(QStringLiteral("[second db]"), QStringLiteral("Table")),
              QStringLiteral("Table1"));
    // Regression: a view of the name made the name "unique", and CREATE TABLE failed.
    FDatabase->Execute(QStringLiteral("create view Table2 as select 1"));
    EXPECT_EQ(FDatabase->GetUniqueTableName(QStringLiteral("main"), QStringLiteral("Table")), QStringLiteral("Table3"));

    // Through the connection base, as the data transfer drops and tests tables of any connection.
    TBaseDatabase &connection = *FDatabase;
    EXPECT_TRUE(connection.TableExists(QStringLiteral("[second db].\"br[ack]et\"")));
    // Main has a view of the same name, which has to survive. A drop that lost the schema prefix
    // would remove that one, and the checks below would show it.
    connection.DropView(QStringLiteral("[second db].[view.of O'Brien]"));
    connection.DropTable(QStringLiteral("[second db].\"br[ack]et\""));
    connection.DropTable(QStringLiteral("[quo\"te]"));
    EXPECT_FALSE(FDatabase->ViewExists(QStringLiteral("[second db].[view.of O'Brien]")));
    EXPECT_TRUE(FDatabase->ViewExists(QStringLiteral("[view.of O'Brien]")));
    EXPECT_FALSE(connection.TableExists(QStringLiteral("[second db].\"br[ack]et\"")));
    // The table was dropped as [quo"te] and is looked up as "quo""te". Both spell the raw name
    // quo"te, so the connection has to compare unquoted names.
    EXPECT_FALSE(connection.TableExists(QStringLiteral("\"quo\"\"te\"")));
}

// ---------------------------------------------------------------------------
// Queries

TEST_P(TDLSQLiteDatabaseCatalogTest, CountsRowsOfQueries)
{
    // Cursor tells whether the statement is expected to return rows. Rows is the expected count,
    // with -1 for a statement that returns rows but must not be run for counting.
    struct TCase {
        const char *SQL;
        bool Cursor;
        qint64 Rows;
    };
    // The counts follow from the fixture: people has ids 1 to 3, so id > 1 leaves 2; the recursive
    // query yields 1 to 5; O'Brien has the two columns id and note. The closing semicolon and the
    // trailing -- comment matter because text added behind such a query would be a syntax error or
    // part of the comment.
    const TCase cases[] = {
        {"select * from people", true, 3},
        {"select * from people;  ", true, 3},
        {"select * from people -- all of them", true, 3},
        {"select * from [second db].people where id > 1", true, 2},
        {"with x(n) as (select 1 union all select n + 1 from x where n < 5) select n from x", true, 5},
        {"pragma table_info([O'Brien])", true, 2},
        {"explain query plan select * from people", true, 1},
        {"select icu_load_collation('de_DE', 'german')", false, 0},
        {"insert into no_key values (1, 2)", false, 0},
        // Data changes that return rows: counting must not run them again.
        {"insert into no_key values (1, 2) returning *", true, -1},
        {"update people set name = name || 'x' returning id", true, -1},
        {"with d(i) as (select 1) delete from people where id in (select i from d) returning name", true, -1},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.SQL);
        const QString sql = QString::fromUtf8(test.SQL);
        EXPECT_EQ(FDatabase->HasSQLCursor(sql), test.Cursor);
        EXPECT_EQ(FDatabase->GetRecordCount(sql), test.Rows);
    }
    // Shows that neither insert into no_key ran while being examined. The values a, b, c read
    // further down show the same for the update, which would have added an x, and for the delete.
    EXPECT_EQ(FDatabase->CountQueryRows(QStringLiteral("select * from no_key")), 0) << "nothing was inserted";
    EXPECT_THROW(FDatabase->CountQueryRows(QStringLiteral("select * from nosuch")), ESQLiteException);

    EXPECT_EQ(FDatabase->IntegrityCheck(), QStringLiteral("ok\n"));
    QStringList values;
    FDatabase->GetValues(QStringLiteral("select name from people order by name"), values);
    EXPECT_EQ(Joined(values), Joined((QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})));
    EXPECT_TRUE(FDatabase->HasOrderBy(QStringLiteral("select name from people order by name")));
    EXPECT_TRUE(FDatabase->IsSelectSQL(QStringLiteral("select name from people")));
    EXPECT_TRUE(FDatabase->IsSimpleSelect(QStringLiteral("select name from people")));
    EXPECT_FALSE(FDatabase->IsSimpleSelect(QStringLiteral("select count(*) from people group by name")));
}

// ---------------------------------------------------------------------------
// Index information

TEST_P(TDLSQLiteDatabaseCatalogTest, DescribesIndexesPrimaryKeyFirst)
{
    // The expected options are sets of bits, so a primary key is written P | U, and 0 stands for a
    // plain index that is neither primary nor unique.
    constexpr TIndexOptions P = int(TIndexOption::ixPrimary);
    constexpr TIndexOptions U = int(TIndexOption::ixUnique);
    struct TCase {
        const char *Table;
        std::vector<TIndexRecord> Records;
        QStringList KeyFields;
    };
    // The primary key comes first and the others follow by name. For people this gives the unnamed
    // row id, then people_name, then the automatic index of the unique email. no_key has a unique
    // index but no primary key, so its key fields are empty.
    const std::vector<TCase> cases = {
        // The row id: primary, unnamed, no index of its own.
        {"people",
         {{QString(), P | U}, {QStringLiteral("people_name"), 0}, {QStringLiteral("sqlite_autoindex_people_1"), U}},
         {QStringLiteral("id")}},
        {"[second db].[O'Brien]", {{QString(), P | U}, {QStringLiteral("O'Brien idx"), 0}}, {QStringLiteral("id")}},
        {"pairs", {{QStringLiteral("sqlite_autoindex_pairs_1"), P | U}}, {QStringLiteral("a"), QStringLiteral("b")}},
        // INT is no row id: its key has an index.
        {"int_key", {{QStringLiteral("sqlite_autoindex_int_key_1"), P | U}}, {QStringLiteral("id")}},
        {"kv", {{QStringLiteral("sqlite_autoindex_kv_1"), P | U}}, {QStringLiteral("k")}},
        {"no_key", {{QStringLiteral("no_key_xy"), U}}, {}},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Table);
        const QString table = QString::fromUtf8(test.Table);
        TIndexRecordArray records;
        FDatabase->GetIndexes(table, records);
        // An ASSERT, because the loop below uses one position for both lists and would read past
        // the end of the shorter one.
        ASSERT_EQ(records.size(), qsizetype(test.Records.size()));
        for (qsizetype i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].IndexName, test.Records[size_t(i)].IndexName);
            EXPECT_EQ(records[i].Options, test.Records[size_t(i)].Options);
        }
        QStringList fields;
        // An empty index name asks for the primary key, whether it is the row id or has an index.
        // For pairs this gives a and b in key order, for no_key nothing.
        FDatabase->GetIndexFields(table, QString(), fields);
        EXPECT_EQ(Joined(fields), Joined(test.KeyFields));

        TIndexDefs defs;
        FDatabase->UpdateIndexDefs(table, defs);
        for (const TIndexRecord &record : records) {
            // The row id has no name to search for, so its definition is taken from position 0,
            // which relies on the primary key being first there too. Fields are kept as one text
            // joined by semicolons: pairs gives "a;b".
            const TIndexDef *def = record.IndexName.isEmpty() ? defs.Items(0) : defs.Find(record.IndexName);
            EXPECT_EQ(def->Options(), record.Options) << record.IndexName.toStdString();
            QStringList indexFields;
            FDatabase->GetIndexFields(table, record.IndexName, indexFields);
            EXPECT_EQ(def->Fields(), indexFields.join(u';'));
        }
    }

    // Regression: a quote in the table name broke the query of named indexes.
    QStringList indexes;
    FDatabase->GetIndexes(QStringLiteral("[second db].[O'Brien]"), indexes);
    EXPECT_EQ(Joined(indexes), Joined(QStringList{QStringLiteral("O'Brien idx")}));
    indexes.clear();
    FDatabase->GetIndexes(QStringLiteral("people"), indexes);
    EXPECT_EQ(Joined(indexes), Joined(QStringList{QStringLiteral("people_name")}))
        << "constraint indexes are not listed";
}

TEST_P(TDLSQLiteDatabaseCatalogTest, FindsThePrimaryKeyIndexWithoutTheOriginColumn)
{
    // Taken before pairs_ba is created and used in the last check: it must still hold one row less
    // than the later list, which shows that a record set does not follow later changes.
    const IRecordSetPtr list = FDatabase->GetRecordSet(QStringLiteral("pragma main.index_list(pairs)"));
    // A second unique index over the same two columns in reverse order. Without the origin column
    // nothing but the column order separates it from the index of the primary key (a, b).
    FDatabase->Execute(QStringLiteral("create unique index pairs_ba on pairs(b, a)"));
    const IRecordSetPtr withOrigin = FDatabase->GetRecordSet(QStringLiteral("pragma main.index_list(pairs)"));
    // The index list of a library that predates the origin column.
    const IRecordSetPtr bare = CreateRecordSet();
    bare->AddField(QStringLiteral("seq"));
    bare->AddField(QStringLiteral("name"));
    bare->AddField(QStringLiteral("unique"));
    for (int i = 0; i < withOrigin->GetRecordCount(); ++i) {
        bare->Append();
        // Copies the three columns and leaves out the origin, so the same rows can be tested with
        // and without it.
        for (const QString &column : {QStringLiteral("seq"), QStringLiteral("name"), QStringLiteral("unique")}) {
            bare->SetValueByName(i, column, withOrigin->GetValueByName(i, column));
        }
    }
    const QStringList key = {QStringLiteral("a"), QStringLiteral("b")};
    for (const IRecordSetPtr &indexList : {withOrigin, bare}) {
        for (int i = 0; i < indexList->GetRecordCount(); ++i) {
            const QString name = indexList->GetValueByName(i, QStringLiteral("name"));
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(FDatabase->IsPrimaryKeyIndex(QStringLiteral("main."), *indexList, i, key),
                      name == QLatin1String("sqlite_autoindex_pairs_1"));
            // With an empty key there is nothing an index could match, so even the real primary
            // key index is refused.
            EXPECT_FALSE(FDatabase->IsPrimaryKeyIndex(QStringLiteral("main."), *indexList, i, {}));
        }
        EXPECT_TRUE(FDatabase->HasPrimaryKeyIndex(QStringLiteral("main."), *indexList, key));
    }
    // pairs_ba begins with b but goes on with a. A key of b alone must not match it, so a common
    // beginning is not enough.
    EXPECT_FALSE(FDatabase->HasPrimaryKeyIndex(QStringLiteral("main."), *bare, {QStringLiteral("b")}));
    EXPECT_EQ(list->GetRecordCount() + 1, withOrigin->GetRecordCount());
}

// ---------------------------------------------------------------------------
// Capabilities and the library's catalogs

TEST_P(TDLSQLiteDatabaseCatalogTest, ProbesCapabilitiesOncePerLibrary)
{
    using C = TSQLiteLibraryCapability;
    int probes = 0;
    // The exact text of one probing statement stands for a whole probe. The handler belongs to
    // FDatabase, so what the second connection below asks does not count.
    FDatabase->BeforePrepare = [&](TDLSQLiteDatabase *, const QString &ASQL) {
        probes += ASQL == QLatin1String("pragma function_list") ? 1 : 0;
    };
    const TSQLiteLibraryCapabilities capabilities = FDatabase->Capabilities();
    // Both libraries list everything; the set is what the library answered.
    for (C capability : {C::lcFunctionList, C::lcFunctionListBuiltin, C::lcFunctionListKind, C::lcFunctionListEncoding,
                         C::lcFunctionListArgCount, C::lcFunctionListFlags, C::lcCollationList, C::lcModuleList,
                         C::lcPragmaList, C::lcTableList, C::lcAuthorizer}) {
        EXPECT_TRUE(capabilities.Contains(capability)) << int(capability);
    }
    EXPECT_EQ(FDatabase->Capabilities(), capabilities);
    EXPECT_TRUE(FDatabase->HasCapability(C::lcTableList));
    // Three questions, one probe: the second Capabilities call and HasCapability use the kept
    // answer.
    EXPECT_EQ(probes, 1);

    // Closed, only the driver can be asked, and nothing is kept.
    TDLSQLiteDatabase closed;
    // Without an open connection no SQL can run, so the function list is reported as missing even
    // though the library has it. This partial answer must not be kept, or the comparison after
    // connecting would fail.
    const TSQLiteLibraryCapabilities driverOnly = closed.Capabilities();
    EXPECT_TRUE(driverOnly.Contains(C::lcAuthorizer));
    EXPECT_FALSE(driverOnly.Contains(C::lcFunctionList));
    closed.SetFileName(FDatabase->FileName());
    closed.SetConnected(true);
    EXPECT_EQ(closed.Capabilities(), capabilities);

    // Another library loaded since: probed again.
    FDatabase->SetConnected(false);
    // Picks the case at position 1 when the current library is named bundled and the one at 0
    // otherwise, so that the library really changes.
    const TSQLiteLibraryCase &other = SQLiteLibraryCases().at(Library().Name == std::string("bundled") ? 1 : 0);
    closed.SetConnected(false);
    // Both connections are closed at this point, since an open one would be holding handles of the
    // library being replaced.
    ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(other.Path)));
    FDatabase->SetConnected(true);
    FDatabase->Capabilities();
    EXPECT_EQ(probes, 2);
    FDatabase->SetConnected(false);
    // Loads the library this run was started with again, so the driver is not left with the other
    // one.
    ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
}

TEST_P(TDLSQLiteDatabaseCatalogTest, ListsCollationsFunctionsModulesAndPragmas)
{
    // Starts with an entry that is not a collation to show that the call adds to the list. The
    // checks that follow use mid(1) to leave it out, as it would spoil the sort order.
    QStringList collations = {QStringLiteral("kept")};
    FDatabase->GetCollationNames(QStringLiteral("[second db]"), collations);
    EXPECT_EQ(collations.first(), QStringLiteral("kept")) << "lists are appended to";
    EXPECT_EQ(collations.mid(1), SortedIgnoringCase(collations.mid(1)));
    for (const char *name : {"BINARY", "NOCASE", "RTRIM"}) {
        EXPECT_TRUE(collations.contains(QLatin1String(name))) << name;
    }
    QStringList quoted = collations.mid(1);
    QuoteIdentifiers(quoted);
    EXPECT_EQ(FDatabase->GetPragmaByName(QStringLiteral("collation_list"))->GetValue(QStringLiteral("[second db]")),
              quoted.join(QStringLiteral(", ")));

    QStringList functions;
    FDatabase->GetFunctionNames(functions);
    // SQLite has substr with two and with three arguments, yet the name is listed once.
    EXPECT_EQ(functions.count(QStringLiteral("substr")), 1);
    EXPECT_EQ(functions, SortedIgnoringCase(functions));

    QStringList modules;
    FDatabase->GetModuleNames(modules);
    for (const char *name : {"fts3", "fts4", "fts5", "rtree", "rtree_i32"}) {
        EXPECT_TRUE(modules.contains(QLatin1String(name))) << name;
    }
    EXPECT_TRUE(
        modules.filter(QRegularExpression(QStringLiteral("^pragma_"), QRegularExpression::CaseInsensitiveOption))
            .isEmpty());

    QStringList pragmas;
    FDatabase->GetPragmaNames(pragmas);
    EXPECT_TRUE(pragmas.contains(QStringLiteral("table_list")));
    EXPECT_EQ(pragmas.count(QStringLiteral("table_info")), 1);

    TSQLiteRoutineList routines;
    FDatabase->GetRoutines(routines);
    // Found by name and kind, ignoring the case of the name. The two variants of substr are merged
    // into one routine whose argument counts read "2, 3".
    const TSQLiteRoutine *substr = routines.Find(QStringLiteral("SUBSTR"), TSQLiteRoutineKind::rkScalar);
    // Asserted because the pointer is used right after; Find gives a null pointer when no routine
    // has that name and kind.
    ASSERT_NE(substr, nullptr);
    EXPECT_EQ(substr->ArgCountText(), QStringLiteral("2, 3"));
    EXPECT_TRUE(substr->BuiltIn);
    EXPECT_TRUE(substr->Deterministic());
    EXPECT_EQ(substr->Encoding, QStringLiteral("utf8"));
    const TSQLiteRoutine *random = routines.Find(QStringLiteral("random"), TSQLiteRoutineKind::rkScalar);
    ASSERT_NE(random, nullptr);
    EXPECT_FALSE(random->Deterministic());
    // max(a, b, ...) is a scalar, max(x) an aggregate that can be a window: two routines.
    EXPECT_NE(routines.Find(QStringLiteral("max"), TSQLiteRoutineKind::rkScalar), nullptr);
    EXPECT_NE(routines.Find(QStringLiteral("max"), TSQLiteRoutineKind::rkWindow), nullptr);
    // rtrim is a function and a collation: two routines.
    EXPECT_NE(routines.Find(QStringLiteral("rtrim"), TSQLiteRoutineKind::rkScalar), nullptr);
    const TSQLiteRoutine *collation = routines.Find(QStringLiteral("rtrim"), TSQLiteRoutineKind::rkCollation);
    ASSERT_NE(collation, nullptr);
    EXPECT_TRUE(collation->BuiltIn);
    EXPECT_NE(routines.Find(QStringLiteral("fts5"), TSQLiteRoutineKind::rkModule), nullptr);
    EXPECT_EQ(routines.Find(QStringLiteral("pragma_table_info"), TSQLiteRoutineKind::rkModule), nullptr);
    // Goes through the whole list since Find stops at one match and would not reveal a second
    // substr entry.
    int substrs = 0;
    for (int i = 0; i < routines.Count(); ++i) {
        substrs += routines.Items(i)->Name.compare(QLatin1String("substr"), Qt::CaseInsensitive) == 0 ? 1 : 0;
    }
    EXPECT_EQ(substrs, 1) << "one routine per name and kind";
}

// Bodies written with TEST_P do not run until their suite is instantiated with parameters, so the
// tests above depend on this line.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDLSQLiteDatabaseCatalogTest);
