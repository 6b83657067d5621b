// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteCatalog.h"

#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "sqlite/SQLiteStatementFacts.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Checks the rules by which the program reads and writes SQLite catalog names, decides when
// remembered CREATE texts are out of date, and keeps what it has learned about a connection. The
// first three tests call stateless helpers in SQLiteCatalog, mostly through tables of cases. The
// last one drives a TSQLiteCatalog object through filling, reopening and clearing, and there the
// order of calls is what is being tested.
TEST(SQLiteCatalog, FindsTheOwnerAShadowTableNameStandsFor)
{
    struct TCase {
        const char *Name;
        const char *FtsOwner;
        // Modules that could have made such a table, joined with spaces in the order returned.
        const char *FtsModules;
        const char *RtreeOwner;
    };
    // Just the last suffix is cut off, so fts_docs_content belongs to fts_docs. The suffix matches
    // in any letter case while the owner keeps its own, as Docs_SEGDIR gives Docs. The suffix also
    // narrows the modules: _stat points to fts4 alone, _content to three modules.
    const TCase cases[] = {
        {"fts_docs_content", "fts_docs", "fts3 fts4 fts5", ""},
        {"Docs_SEGDIR", "Docs", "fts3 fts4", ""},
        {"d_segments", "d", "fts3 fts4", ""},
        {"d_stat", "d", "fts4", ""},
        {"d_docsize", "d", "fts4 fts5", ""},
        {"d_config", "d", "fts5", ""},
        {"d_data", "d", "fts5", ""},
        {"d_idx", "d", "fts5", ""},
        {"geo_node", "", "", "geo"},
        {"geo_ROWID", "", "", "geo"},
        {"a.b_parent", "", "", "a.b"},
        // A suffix alone names no owner.
        {"_content", "", "", ""},
        {"_node", "", "", ""},
        {"people", "", "", ""},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        const QString name = QString::fromUtf8(test.Name);
        const auto fts = SQLiteCatalog::FtsShadowOwner(name);
        // A null QString equals an empty one, so the empty columns in the table stand for no owner
        // found.
        EXPECT_EQ(fts ? fts->Name : QString(), QString::fromUtf8(test.FtsOwner));
        EXPECT_EQ(fts ? fts->Modules.join(u' ') : QString(), QString::fromUtf8(test.FtsModules));
        const auto rtree = SQLiteCatalog::RtreeShadowOwner(name);
        EXPECT_EQ(rtree ? rtree->Name : QString(), QString::fromUtf8(test.RtreeOwner));
        if (rtree) {
            // The shadow table names are the same for both R-Tree modules, so the name cannot
            // settle which one made the table.
            EXPECT_EQ(rtree->Modules, (QStringList{QStringLiteral("rtree"), QStringLiteral("rtree_i32")}));
        }
    }
}

TEST(SQLiteCatalog, WritesCatalogSQLSafely)
{
    // No schema gives the plain table name, and temp, in any letter case, has a schema table of
    // its own. Other schemas become a quoted prefix.
    EXPECT_EQ(SQLiteCatalog::SchemaTable(QString()), QStringLiteral("sqlite_master"));
    EXPECT_EQ(SQLiteCatalog::SchemaTable(QStringLiteral("TEMP")), QStringLiteral("sqlite_temp_master"));
    EXPECT_EQ(SQLiteCatalog::SchemaTable(QStringLiteral("my db")), QStringLiteral("[my db].[sqlite_master]"));
    // SQLite has no way to escape a closing bracket inside brackets, so such a name goes into
    // double quotes instead.
    EXPECT_EQ(SQLiteCatalog::SchemaTable(QStringLiteral("a]b")), QStringLiteral("\"a]b\".[sqlite_master]"));
    // Catalog names are raw: brackets in a name are part of it.
    EXPECT_EQ(SQLiteCatalog::ObjectNameIfNeeded(QString(), QStringLiteral("[x]")), QStringLiteral("\"[x]\""));
    EXPECT_EQ(SQLiteCatalog::ObjectNameIfNeeded(QStringLiteral("aux"), QStringLiteral("t")), QStringLiteral("aux.t"));
    // The dot belongs to the table name. Unquoted, SQLite would take it as the separator between
    // schema and table.
    EXPECT_EQ(SQLiteCatalog::ObjectNameIfNeeded(QStringLiteral("my db"), QStringLiteral("a.b")),
              QStringLiteral("[my db].[a.b]"));
    // The prefix counts in any letter case, and its underscore is part of it.
    EXPECT_TRUE(SQLiteCatalog::IsSystemName(QStringLiteral("SQLITE_stat1")));
    EXPECT_FALSE(SQLiteCatalog::IsSystemName(QStringLiteral("sqlitex")));
}

TEST(SQLiteCatalog, KnowsWhichStatementsMakeCreateTextsStale)
{
    struct TCase {
        const char *SQL;
        bool Stale;
        // Expected answer when the second argument of ChangesSchema is true. Plain inserts and
        // updates then count as well, whichever table they name.
        bool StaleWhileWritable;
    };
    // A rollback, full or to a savepoint, can undo schema changes and so makes the texts stale,
    // while commit and release keep what was done. The last case starts with a quoted word, which
    // is no keyword; such a statement is taken as a possible change.
    const TCase cases[] = {
        {"select * from t", false, false},
        {"insert into t values (1)", false, true},
        {"update sqlite_master set sql = 'x'", false, true},
        {"pragma foreign_keys = on", false, false},
        {"begin", false, false},
        {"commit", false, false},
        {"savepoint a", false, false},
        {"release a", false, false},
        {"rollback to a", true, true},
        {"rollback", true, true},
        {"create table t(a)", true, true},
        {"create temp trigger tr after insert on t begin select 1; end", true, true},
        {"alter table t add column b", true, true},
        {"drop index i", true, true},
        {"attach 'x' as y", true, true},
        {"detach y", true, true},
        {"vacuum", false, false},
        {"\"select\" 1", true, true},
    };
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.SQL);
        const TStatementFacts facts = SQLiteStatementFacts::Inspect(QString::fromUtf8(test.SQL));
        EXPECT_EQ(SQLiteCatalog::ChangesSchema(facts, false), test.Stale);
        EXPECT_EQ(SQLiteCatalog::ChangesSchema(facts, true), test.StaleWhileWritable);
    }
    // The first temp trigger brings the temp database into the list.
    EXPECT_TRUE(SQLiteCatalog::ChangesDatabaseList(
        SQLiteStatementFacts::Inspect(QStringLiteral("create temp trigger tr after insert on t begin select 1; end"))));
    // Dropping an index makes CREATE texts stale, as the table above shows, but it leaves the list
    // of databases as it was.
    EXPECT_FALSE(SQLiteCatalog::ChangesDatabaseList(SQLiteStatementFacts::Inspect(QStringLiteral("drop index i"))));
}

TEST(TSQLiteCatalog, KeepsWhatItLearnedUntilTheNextOpen)
{
    TSQLiteCatalog catalog;
    const IRecordSetPtr rows = CreateRecordSet();
    rows->AddField(QStringLiteral("seq"));
    rows->AddField(QStringLiteral("name"));
    rows->AddField(QStringLiteral("file"));
    for (const auto &[name, file] : {std::pair{"main", "/d/a.db"}, std::pair{"a=b", "/d/b.db"}}) {
        rows->Append();
        // Record numbers start at 0, so the count minus one is the row just appended. The seq
        // column stays unset; the results below rest on name and file.
        rows->SetValueByName(rows->GetRecordCount() - 1, QStringLiteral("name"), QString::fromUtf8(name));
        rows->SetValueByName(rows->GetRecordCount() - 1, QStringLiteral("file"), QString::fromUtf8(file));
    }
    catalog.SetDatabases(*rows);
    // The entry a=b=/d/b.db cannot be split at its first equals sign, which would yield a.
    // DatabaseNames must still return a=b.
    EXPECT_EQ(catalog.Databases(), (QStringList{QStringLiteral("main=/d/a.db"), QStringLiteral("a=b=/d/b.db")}));
    EXPECT_EQ(catalog.DatabaseNames(), (QStringList{QStringLiteral("main"), QStringLiteral("a=b")}));
    // An empty schema name counts as attached. A name may come in brackets and in another letter
    // case, and temp is refused because the list given above lacks it.
    EXPECT_TRUE(catalog.IsAttachedSchema(QString()));
    EXPECT_TRUE(catalog.IsAttachedSchema(QStringLiteral("[A=B]")));
    EXPECT_FALSE(catalog.IsAttachedSchema(QStringLiteral("temp")));

    catalog.StoreDDL(QStringLiteral("main"), QStringLiteral("t"), QStringLiteral("CREATE TABLE t(a)"));
    // An empty text is stored as an answer too. FindDDL then returns a value that is empty, which
    // differs from the missing value it returns for an object it knows nothing about.
    catalog.StoreDDL(QStringLiteral("main"), QStringLiteral("gone"), QString());
    EXPECT_EQ(catalog.FindDDL(QStringLiteral("main"), QStringLiteral("t")), QStringLiteral("CREATE TABLE t(a)"));
    EXPECT_EQ(catalog.FindDDL(QStringLiteral("main"), QStringLiteral("gone")), QString());
    EXPECT_FALSE(catalog.FindDDL(QStringLiteral("main|t"), QString()).has_value()) << "keys cannot run together";
    catalog.SetSupportsTableList(0);
    TSQLiteLibraryCapabilities capabilities;
    capabilities.Include(TSQLiteLibraryCapability::lcAuthorizer);
    // The 7 identifies the library these capabilities belong to; CapabilitiesKnown compares
    // against it further down.
    catalog.SetCapabilities(capabilities, 7, true);

    // Opening drops what depends on the database, namely the CREATE texts and the table-list
    // answer, which goes from 0 back to -1 for unknown. Capabilities depend on the library and
    // stay valid for the same number.
    catalog.Opened();
    EXPECT_FALSE(catalog.FindDDL(QStringLiteral("main"), QStringLiteral("t")).has_value());
    EXPECT_EQ(catalog.SupportsTableList(), -1);
    EXPECT_TRUE(catalog.CapabilitiesKnown(7)) << "the library did not change";
    EXPECT_FALSE(catalog.CapabilitiesKnown(8));
    catalog.Clear();
    EXPECT_TRUE(catalog.Databases().isEmpty());
}
