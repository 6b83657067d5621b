// SPDX-License-Identifier: GPL-3.0-or-later
// The DDL cache on real databases, once per library: what one reading holds
// (names, owners, virtual and shadow tables, system tables) and what a
// sequence of edits reports as added, modified and deleted.
#include "schema/Korrin.SQLite3.DDLCache.h"

#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Runs SQL on a temporary database, refreshes the cache and compares what it holds or reports with
// expected names. FDatabase carries the connection and FCache keeps its readings from one Refresh
// to the next, so each report describes the change since the preceding Refresh, and the order of
// edits and refreshes matters. The helpers turn item lists into comparable text; the joined full
// names are sorted first, which makes those comparisons independent of the cache's own order. The
// quoting characters are global state that the tests depend on when they compare quoted names.
std::string Names(const QList<TDDLItem *> &AItems)
{
    QStringList names;
    for (const TDDLItem *item : AItems) {
        names << item->FullName();
    }
    std::sort(names.begin(), names.end());
    return names.join(u' ').toStdString();
}

// Unlike Names, this keeps the order of the list and gives the bare name, without schema or
// quotes.
QStringList ItemNames(const QList<TDDLItem *> &AItems)
{
    QStringList names;
    for (const TDDLItem *item : AItems) {
        names << item->Name;
    }
    return names;
}

// FullName and ShortName quote with the global characters, so a test expecting "[my table]" has to
// set them. The destructor puts the old ones back even when a failed ASSERT leaves the test early,
// and later tests are not affected.
class TQuoteScope {
public:
    explicit TQuoteScope(const QString &AChars) : FOld(IdentifierQuoteChars()) { SetIdentifierQuoteChars(AChars); }
    ~TQuoteScope() { SetIdentifierQuoteChars(FOld); }

private:
    QString FOld;
};

} // namespace

// Each test gets a fresh database file and an empty cache. The schema preparation runs before the
// database is created and before the first Refresh.
class TDDLCacheTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        // The path is kept because a second connection opens the same file in the edit test.
        FMain = FFolder.FilePath(QStringLiteral("main.db"));
        FDatabase.SetFileName(FMain);
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    }

    // Gives null when no table has the name, so callers assert on the result before they read from
    // it. A name without a schema is looked up in main.
    TDDLItem *Table(const QString &AFullName) const { return FCache.GetTableDDL(AFullName); }

    // Members are destroyed in reverse order, so the cache and the connection go before the folder
    // that holds the database file. Keep the folder declared first.
    TempFolder FFolder;
    QString FMain;
    TDLSQLiteDatabase FDatabase;
    TDDLCache FCache;
};

// The steps build on each other: each one edits the database left by the one before, and its
// expected lists describe that single edit.
TEST_P(TDDLCacheTest, EditsReportAddedModifiedAndDeleted)
{
    FDatabase.Execute(QStringLiteral("create table t1(a, b); create table t2(x); create view v as select a from t1;"
                                     "create temp table scratch(z);"));
    struct TStep {
        const char *Action; // run on the connection; "other:" runs on a second connection
        // Expected lists hold full names separated by spaces and in sorted order, as Names
        // produces them; an empty string means that nothing is reported.
        const char *Added;
        const char *Modified;
        const char *Deleted;
    };
    // Indexes and triggers are reported through their owner: creating i1 modifies main.t1.
    // Dropping and recreating i1 with the same text reports nothing, because the definition ends
    // up equal. A rename is a deletion plus an addition. Recreating w as an ordinary table is a
    // modification, but t1 turning virtual, or other turning into a view, appears under both Added
    // and Deleted. The letters é and è are C3 A9 and C3 A8 in UTF-8, so just one byte tells those
    // two versions of w apart.
    const TStep steps[] = {
        {"", "main.sqlite_master main.t1 main.t2 main.v temp.scratch temp.sqlite_temp_master", "", ""},
        {"select 1", "", "", ""},
        {"create index i1 on t1(a)", "", "main.t1", ""},
        {"create trigger tv instead of insert on v begin select 1; end", "", "main.v", ""},
        {"create index i2 on t1(b)", "", "main.t1", ""},
        {"drop index i2", "", "main.t1", ""},
        {"drop index i1; create index i1 on t1(a)", "", "", ""},
        {"drop trigger tv", "", "main.v", ""},
        {"create trigger tv instead of insert on v begin select 1; end", "", "main.v", ""},
        {"alter table t2 rename to t3", "main.t3", "", "main.t2"},
        {"alter table t3 add column y", "", "main.t3", ""},
        // Rows are compared as stored (UTF-8): texts that read the same as Latin-1, or
        // have the same length in both forms, still differ.
        {"create table w(a default 'Ã©')", "main.w", "", ""},
        {"drop table w; create table w(a default 'é')", "", "main.w", ""},
        {"select 'é'", "", "", ""},
        {"drop table w; create table w(a default 'è')", "", "main.w", ""},
        {"drop table w", "", "", "main.w"},
        {"drop view v; drop table t1; create virtual table t1 using fts5(a)",
         "main.t1 main.t1_config main.t1_content main.t1_data main.t1_docsize main.t1_idx", "", "main.t1 main.v"},
        {"create temp trigger tt after insert on main.t3 begin select 1; end", "", "main.t3", ""},
        {"drop table temp.scratch", "", "", "temp.scratch"},
        {"other:create table other(o)", "main.other", "", ""},
        {"drop table other; create view other as select 1", "main.other", "", "main.other"},
    };
    // A separate connection to the same file, so that one step can change the schema without
    // FDatabase running the statement.
    TTestDatabase other(Driver(), FMain);
    for (const TStep &step : steps) {
        SCOPED_TRACE(step.Action);
        const QString action = QString::fromUtf8(step.Action);
        if (action.startsWith(QLatin1String("other:"))) {
            // The prefix "other:" has six characters; the rest is the SQL. Exec returns the error
            // text, which is empty on success.
            ASSERT_EQ(other.Exec(action.mid(6)), QString());
        } else if (!action.isEmpty()) {
            FDatabase.Execute(action);
        }
        // Refresh also runs after the empty first action, where the cache has no earlier reading
        // and everything found counts as added.
        FCache.Refresh(&FDatabase);
        EXPECT_EQ(Names(FCache.AddedInOrder()), step.Added);
        EXPECT_EQ(Names(FCache.ModifiedInOrder()), step.Modified);
        EXPECT_EQ(Names(FCache.DeletedInOrder()), step.Deleted);
        // The unordered and the ordered collections must describe the same change, so their sizes
        // have to agree after each step.
        EXPECT_EQ(FCache.Added().size(), FCache.AddedInOrder().size());
        EXPECT_EQ(FCache.Deleted().size(), FCache.DeletedInOrder().size());
    }
    // Shadow flags read when the virtual table came hold through later readings.
    ASSERT_NE(FCache.GetTableDDL(QStringLiteral("t1_data")), nullptr);
    EXPECT_TRUE(FCache.GetTableDDL(QStringLiteral("t1_data"))->IsShadow);
    EXPECT_FALSE(FCache.GetTableDDL(QStringLiteral("t3"))->IsShadow);
    // The replaced object is a view now; the last table item under the name is gone.
    EXPECT_EQ(FCache.GetTableDDL(QStringLiteral("other")), nullptr);
    ASSERT_NE(FCache.GetViewDDL(QStringLiteral("main.other")), nullptr);

    // A closed connection reads as empty: everything is deleted.
    FDatabase.SetConnected(false);
    FCache.Refresh(&FDatabase);
    EXPECT_TRUE(FCache.Added().isEmpty());
    // The ten are main.sqlite_master, t3, other, t1 with its five shadow tables, and
    // temp.sqlite_temp_master. The table temp.scratch was dropped earlier and is not among them.
    EXPECT_EQ(FCache.Deleted().size(), 10);
    // Clear forgets both readings: the next one adds everything again.
    FDatabase.SetConnected(true);
    FCache.Refresh(&FDatabase);
    const qsizetype all = FCache.Added().size();
    // Nine items are stored in the file and must return. Temp objects ended with the old
    // connection, and the lower bound leaves open whether the temp schema adds an item of its own.
    EXPECT_GE(all, 9);
    FCache.Clear();
    FCache.Refresh(&FDatabase);
    EXPECT_EQ(FCache.Added().size(), all);
}

// The schema is chosen so that each statement yields a special case: a name that needs quotes, an
// automatic index, virtual tables with shadow tables, and docs_config, which looks like a shadow
// table but is an ordinary one.
TEST_P(TDDLCacheTest, ItemsKnowTheirNamesOwnersAndKinds)
{
    // Has to stay alive to the end of the test, since the names are quoted when they are asked
    // for.
    const TQuoteScope quotes(QStringLiteral("[]"));
    const QString aux = FFolder.FilePath(QStringLiteral("aux.db"));
    FDatabase.Execute(
        QStringLiteral("create table \"my table\"(id integer primary key autoincrement, u text unique, v);"
                       "create index idx_v on \"my table\"(v) where v > 0;"
                       "create table kv(k primary key, v) without rowid;"
                       "create table s(i integer, t text) strict;"
                       "create table g(a int, b int generated always as (a * 2) stored);"
                       "create virtual table boxes using rtree(id, x0, x1);"
                       "create virtual table docs using fts4(title, body, tokenize=porter);"
                       "create table docs_config(x);"
                       "insert into \"my table\"(v) values (1); analyze;"));
    // The attached database gets a table of the same name, to show that lookups and trigger owners
    // depend on the schema too.
    FDatabase.Attach(aux, QStringLiteral("aux"), QByteArray());
    FDatabase.Execute(QStringLiteral("create table aux.\"my table\"(x);"
                                     "create temp trigger tt after insert on main.\"my table\" begin select 1; end;"));
    FCache.Refresh(&FDatabase);

    const TDDLItem *mine = Table(QStringLiteral("[my table]"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->Name, QStringLiteral("my table"));
    // The short name leaves out main but keeps other schemas, as the aux table below shows; the
    // full name contains the schema in both cases.
    EXPECT_EQ(mine->ShortName(), QStringLiteral("[my table]"));
    EXPECT_EQ(mine->FullName(), QStringLiteral("main.[my table]"));
    // The automatic index of UNIQUE has no text and is listed all the same.
    ASSERT_EQ(mine->Indexes.size(), 2);
    EXPECT_EQ(mine->Indexes[0]->SQL, QString());
    EXPECT_EQ(mine->Indexes[1]->Name, QStringLiteral("idx_v"));
    // The temp trigger on a table of main belongs to that table.
    EXPECT_EQ(ItemNames(mine->Triggers), QStringList{QStringLiteral("tt")});
    EXPECT_EQ(mine->Triggers[0]->DatabaseName, QStringLiteral("temp"));

    const TDDLItem *auxTable = Table(QStringLiteral("aux.[my table]"));
    ASSERT_NE(auxTable, nullptr);
    EXPECT_EQ(auxTable->FullName(), QStringLiteral("aux.[my table]"));
    EXPECT_EQ(auxTable->ShortName(), QStringLiteral("aux.[my table]"));
    // The trigger names main explicitly, so the table of the same name in aux must not receive it.
    EXPECT_TRUE(auxTable->Triggers.isEmpty());

    const TDDLItem *docs = Table(QStringLiteral("docs"));
    ASSERT_NE(docs, nullptr);
    EXPECT_TRUE(docs->IsVirtual);
    EXPECT_EQ(docs->ModuleName, QStringLiteral("fts4"));
    // Module arguments are joined by line breaks, one per line, and an option such as
    // tokenize=porter is kept as written among the columns.
    EXPECT_EQ(docs->ModuleArguments, QStringLiteral("title\nbody\ntokenize=porter"));
    EXPECT_TRUE(Table(QStringLiteral("boxes"))->IsVirtual);
    EXPECT_EQ(Table(QStringLiteral("boxes"))->ModuleName, QStringLiteral("rtree"));
    EXPECT_FALSE(Table(QStringLiteral("kv"))->IsVirtual);

    // Shadow tables, by the table list and by the names alone.
    const QStringList shadows = {QStringLiteral("boxes_node"),    QStringLiteral("boxes_parent"),
                                 QStringLiteral("boxes_rowid"),   QStringLiteral("docs_content"),
                                 QStringLiteral("docs_docsize"),  QStringLiteral("docs_segdir"),
                                 QStringLiteral("docs_segments"), QStringLiteral("docs_stat")};
    // The first pass lets the cache use SQLite's table list, the second makes it recognise shadow
    // tables by name. Clear is needed in between: without it, flags found in the first pass could
    // carry over and hide a failure of the second.
    for (int support : {1, 0}) {
        SCOPED_TRACE(support ? "table_list" : "names");
        FDatabase.SetSupportsTableList(support);
        FCache.Clear();
        FCache.Refresh(&FDatabase);
        for (const QString &name : shadows) {
            const TDDLItem *shadow = Table(name);
            ASSERT_NE(shadow, nullptr) << name.toStdString();
            EXPECT_TRUE(shadow->IsShadow) << name.toStdString();
            // The flags for the kind of shadow table are checked just for recognition by name,
            // where the owning module is what identifies the table.
            if (!support) {
                EXPECT_EQ(shadow->IsFtsShadow, name.startsWith(QLatin1String("docs"))) << name.toStdString();
                EXPECT_EQ(shadow->IsRtreeShadow, name.startsWith(QLatin1String("boxes"))) << name.toStdString();
            }
        }
        // FTS5 has a shadow table ending in _config, but docs uses FTS4, so the suffix alone must
        // not be enough.
        EXPECT_FALSE(Table(QStringLiteral("docs_config"))->IsShadow);

        QStringList plain;
        // The two flags ask for system tables and for shadow tables. With both off, the virtual
        // tables boxes and docs are missing as well, and the table in aux is not listed for an
        // empty schema name.
        FCache.GetTableNames(QString(), plain, false, false);
        std::sort(plain.begin(), plain.end());
        EXPECT_EQ(plain, (QStringList{QStringLiteral("[my table]"), QStringLiteral("docs_config"), QStringLiteral("g"),
                                      QStringLiteral("kv"), QStringLiteral("s")}));
        QStringList withSystem;
        FCache.GetTableNames(QStringLiteral("main"), withSystem, true, false);
        // AUTOINCREMENT creates sqlite_sequence and ANALYZE creates sqlite_stat1. Containment is
        // checked instead of the whole list, because SQLite builds can differ in the statistics
        // tables they create.
        for (const char *system : {"sqlite_master", "sqlite_sequence", "sqlite_stat1"}) {
            EXPECT_TRUE(withSystem.contains(QString::fromUtf8(system))) << system;
        }
        QStringList withShadows;
        FCache.GetTableNames(QStringLiteral("MAIN"), withShadows, false, true);
        // Five plain tables and eight shadow tables make 13. The schema is given as "MAIN" here,
        // so its letter case must not matter.
        EXPECT_EQ(withShadows.size(), plain.size() + shadows.size());
    }
    QStringList virtuals;
    FCache.GetVirtualTableNames(QString(), virtuals);
    EXPECT_EQ(virtuals, (QStringList{QStringLiteral("boxes"), QStringLiteral("docs")}));
    QStringList auxTables;
    FCache.GetTableNames(QStringLiteral("aux"), auxTables, false, false);
    EXPECT_EQ(auxTables, QStringList{QStringLiteral("[my table]")});
}

// A temp trigger outlives the detached database of its table: it is kept
// without an owner, and every later refresh still works.
TEST_P(TDDLCacheTest, OrphanTriggerDoesNotStopTheRefresh)
{
    const QString aux = FFolder.FilePath(QStringLiteral("aux.db"));
    FDatabase.Attach(aux, QStringLiteral("aux"), QByteArray());
    FDatabase.Execute(QStringLiteral("create table aux.t(x);"
                                     "create temp trigger orphan after insert on aux.t begin select 1; end;"));
    FCache.Refresh(&FDatabase);
    ASSERT_NE(Table(QStringLiteral("aux.t")), nullptr);
    // While aux is attached the trigger has an owner, which makes the later loss of that owner a
    // real change between two readings.
    EXPECT_EQ(Table(QStringLiteral("aux.t"))->Triggers.size(), 1);

    FDatabase.Detach(QStringLiteral("aux"));
    // The first round goes from a reading with an owner to one without; the second starts from a
    // reading that already holds the orphan. Both transitions must work.
    for (int round = 0; round < 2; ++round) {
        FCache.Refresh(&FDatabase);
        const TDatabaseDDL *temp = FCache.Current().Schema(QStringLiteral("temp"));
        ASSERT_NE(temp, nullptr);
        // With no owner to list it, the trigger is looked up by type and name in the temp schema,
        // where it is stored.
        const TDDLItem *trigger = temp->Find(QStringLiteral("trigger"), QStringLiteral("orphan"));
        ASSERT_NE(trigger, nullptr);
        EXPECT_TRUE(trigger->Orphan);
    }
    FDatabase.Execute(QStringLiteral("create table later(x)"));
    FCache.Refresh(&FDatabase);
    // Just the new table may be reported: an unchanged orphan must not come up again as an
    // addition.
    EXPECT_EQ(Names(FCache.AddedInOrder()), "main.later");
}

// Tests written with TEST_P run through an instantiation, so the tests above depend on this line
// to be run at all.
INSTANTIATE_SQLITE_LIBRARY_TEST(TDDLCacheTest);
