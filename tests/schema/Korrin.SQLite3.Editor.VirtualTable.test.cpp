// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual-table editor on a real database, once per library.
#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"

#include "schema/ChangeScriptFixture.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// An external-content full-text table kept in step with its content table,
// and a view over it.
const char *const Script = R"sql(
CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);
CREATE VIRTUAL TABLE docs_fts USING fts5(title, body, content='docs', content_rowid='id');
CREATE TRIGGER docs_ai AFTER INSERT ON docs BEGIN
  INSERT INTO docs_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE VIEW hits AS SELECT rowid, title FROM docs_fts WHERE docs_fts MATCH 'sqlite';
INSERT INTO docs VALUES (3, 'sqlite notes', 'all about it'), (8, 'other', 'sqlite inside');
)sql";

} // namespace

class TSQLiteVirtualTableEditorTest : public TChangeScriptTest {
protected:
    void Edit(const std::function<void(TSQLiteVirtualTableInfo &)> &AEdit)
    {
        TSQLiteVirtualTableInfo *source = FModel.VirtualTables().First();
        FDest = CloneObject(source);
        FEditor.SetSourceTableInfo(source);
        FEditor.SetDestTableInfo(FDest.get());
        AEdit(*FDest);
        FEditor.RebuildMapping();
    }

    std::unique_ptr<TSQLiteVirtualTableInfo> FDest;
    TSQLiteVirtualTableEditor FEditor;
};

// Fault: the old table was renamed to a temporary name with legacy mode off,
// so the view over it was rewritten to name the temporary table, which the
// change then dropped.
TEST_P(TSQLiteVirtualTableEditorTest, ANewDefinitionKeepsViewsRowsAndContentInStep)
{
    Setup(QString::fromUtf8(Script));
    Edit([](TSQLiteVirtualTableInfo &ATable) {
        ATable.SetModuleArguments(ATable.ModuleArguments() + QStringLiteral("\nprefix='2'"));
    });
    QStringList first;
    QStringList second;
    QString source;
    QString target;
    FEditor.GetSplitSQL(first, second, source, target);
    EXPECT_EQ(first.last(), QStringLiteral("-- Prompt for column mapping and then copy data from old table\r\n"));
    // The new index is checked against its rows before the old table goes.
    EXPECT_EQ(second.value(0),
              QStringLiteral("INSERT INTO \"main\".\"_tessaly_temp_table_1\"(\"_tessaly_temp_table_1\", "
                             "rank) VALUES('integrity-check', 1);\r\n"));
    EXPECT_EQ(second.value(1), QStringLiteral("DROP TABLE \"main\".\"docs_fts\";\r\n"));
    EXPECT_EQ(source, Identifiers::MakeRawObjectName(QStringLiteral("main"), QStringLiteral("docs_fts")));
    EXPECT_EQ(target, Identifiers::MakeRawObjectName(QStringLiteral("main"), QStringLiteral("_tessaly_temp_table_1")));

    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_TRUE(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'docs_fts'"))
                    .contains(QLatin1String("prefix")));
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid FROM hits ORDER BY 1")), (QStringList{"3", "8"}));
    EXPECT_NO_THROW(FDatabase.Execute(QStringLiteral("INSERT INTO docs_fts(docs_fts) VALUES ('integrity-check')")));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '_tessaly%'")),
              QStringLiteral("0"));
    FDatabase.Execute(QStringLiteral("INSERT INTO docs VALUES (9, 'sqlite again', '')"));
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid FROM hits ORDER BY 1")), (QStringList{"3", "8", "9"}));
}

// Fault pinned: a comment before the content option (whose commas the library
// does not read) hid it, so a full-text table given external content was
// filled with its old rows rather than built from its content, and the change
// was refused, blaming the index.
TEST_P(TSQLiteVirtualTableEditorTest, ArgumentsAreReadAsTheLibraryReadsThem)
{
    // A table of its own rows, one of which its content-to-be lacks.
    Setup(QString::fromUtf8(Script).replace(QStringLiteral(", content='docs', content_rowid='id'"), QString()) +
          QStringLiteral("INSERT INTO docs_fts(rowid, title, body) VALUES (20, 'stray', 'sqlite');"));
    Edit([](TSQLiteVirtualTableInfo &ATable) {
        ATable.SetModuleArguments(QStringLiteral("title, body, /* c, d */ content='docs', content_rowid='id'"));
    });
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_NO_THROW(
        FDatabase.Execute(QStringLiteral("INSERT INTO docs_fts(docs_fts, rank) VALUES ('integrity-check', 1)")));
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid FROM hits ORDER BY 1")), (QStringList{"3", "8"}));
}

TEST_P(TSQLiteVirtualTableEditorTest, RenamesInOneStepAndFailsWithoutATrace)
{
    Setup(QString::fromUtf8(Script));
    Edit([](TSQLiteVirtualTableInfo &ATable) { ATable.SetTableName(QStringLiteral("found")); });
    const TChangePlan plan = FEditor.GetPlan();
    EXPECT_EQ(plan.Statements().filter(QStringLiteral("ALTER TABLE")),
              QStringList{"ALTER TABLE \"main\".\"docs_fts\" RENAME TO \"found\";\r\n"});
    EXPECT_EQ(plan.Statements().filter(QStringLiteral("INSERT")), QStringList());
    // The library cannot carry the name into a view that matches on the
    // table's own column: the rename is explained and changes nothing.
    const QStringList schema = SchemaRows();
    EXPECT_TRUE(Apply(plan).startsWith(QLatin1String("This change was not applied, because another object")));
    EXPECT_EQ(SchemaRows(), schema);
    FDatabase.Execute(QStringLiteral("DROP VIEW hits; CREATE VIEW hits AS SELECT rowid, title FROM docs_fts "
                                     "WHERE title MATCH 'sqlite'"));
    FModel.Refresh();
    Edit([](TSQLiteVirtualTableInfo &ATable) { ATable.SetTableName(QStringLiteral("found")); });
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_EQ(Values(QStringLiteral("SELECT rowid FROM hits ORDER BY 1")), QStringList{"3"});
    EXPECT_TRUE(
        Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'hits'")).contains(QLatin1String("found")));

    // A copy into a column the new table lacks fails; nothing is left behind.
    Edit([](TSQLiteVirtualTableInfo &ATable) { ATable.SetModuleArguments(QStringLiteral("title\ncontent='docs'")); });
    const QStringList before = SchemaRows();
    const QString error = Apply(FEditor.GetPlan());
    EXPECT_TRUE(error.contains(QLatin1String("has no column named body"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), before);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteVirtualTableEditorTest);

TEST(VirtualTables, TellsContentlessFromExternalContent)
{
    const struct {
        const char *Module;
        const char *Arguments;
        bool Contentless;
        bool External;
    } kinds[] = {
        {"fts5", "a\ncontent=''", true, false},
        {"FTS4", "a\n content = \"\" ", true, false},
        {"fts5", "a\ncontent='docs'", false, true},
        {"fts4", "a\nCONTENT = docs", false, true},
        {"rtree", "id\ncontent=''", false, false},
        {"fts5", "a\ncontent_rowid='id'", false, false},
        {"fts5", "a, b", false, false},
        // Arguments on one line are read as SQLite reads them: split at commas outside quotes and parentheses.
        {"fts5", "body, title, content='docs', content_rowid='id'", false, true},
        {"fts5", "a, tokenize = 'porter, ascii', content = ''", true, false},
        {"fts5", "a, prefix = '2, 3'\ncontent='docs'", false, true},
        {"fts5", "a, x = f(b, content='docs')", false, false},
        {"fts5", "a, 'content=docs'", false, false},
        // Comments around an argument are not part of it; their commas split nothing.
        {"fts5", "body, title, /* c, d */ content='docs'", false, true},
        {"fts5", "a, content = '' -- none kept\n", true, false},
        {"fts5", "a, /* content='docs' */ b", false, false},
    };
    for (const auto &item : kinds) {
        SCOPED_TRACE(item.Arguments);
        const QString module = QString::fromLatin1(item.Module);
        const QString arguments = QString::fromLatin1(item.Arguments);
        EXPECT_EQ(VirtualTables::IsContentless(module, arguments), item.Contentless);
        EXPECT_EQ(VirtualTables::IsExternalContent(module, arguments), item.External);
    }
}
