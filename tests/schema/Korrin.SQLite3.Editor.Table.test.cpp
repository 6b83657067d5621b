// SPDX-License-Identifier: GPL-3.0-or-later
// The table editor on a real database, once per library: which plan an edit
// gives, the column mapping, the warnings, and the faults of a rebuild that
// loses or breaks data, each pinned by the case that showed it.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

QStringList Texts(const TChangePlan &APlan)
{
    QStringList texts;
    for (const TChangeStep &step : APlan.Steps()) {
        texts << step.Text();
    }
    return texts;
}

const QString Savepoint = QStringLiteral("SAVEPOINT \"tessaly_apply_design_transaction\";");
const QString Release = QStringLiteral("RELEASE \"tessaly_apply_design_transaction\";");

TSQLiteIndexInfo *AddIndex(TSQLiteTableInfo &ATable, const QString &AName, const QString &AColumn)
{
    auto *index = static_cast<TSQLiteIndexInfo *>(ATable.CreateIndexInfo());
    index->SetIndexName(AName);
    index->AddIndexField(AColumn);
    ATable.Indexes().Add(index);
    return index;
}

} // namespace

class TSQLiteTableEditorTest : public TChangeScriptTest {
protected:
    void TearDown() override
    {
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
        TChangeScriptTest::TearDown();
    }

    // An editor over the stored table and its edited copy.
    void Edit(const QString &ATable, const std::function<void(TSQLiteTableInfo &)> &AEdit,
              const QString &ASchema = QStringLiteral("main"))
    {
        FDest = Copy(ATable, ASchema);
        FEditor.SetSourceTableInfo(Table(ATable, ASchema));
        FEditor.SetDestTableInfo(FDest.get());
        AEdit(*FDest);
    }

    std::unique_ptr<TSQLiteTableInfo> FDest;
    TSQLiteTableEditor FEditor;
};

TEST_P(TSQLiteTableEditorTest, ChoosesTheLightestPlan)
{
    Setup(QStringLiteral("CREATE TABLE t(a INTEGER, b TEXT); CREATE INDEX ix ON t(a); INSERT INTO t VALUES (1, 'x');"
                         "CREATE TABLE _tessaly_temp_table_1(z);"));

    // A rename that changes only letter case goes through a free name.
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.SetTableName(QStringLiteral("T")); });
    TChangePlan plan = FEditor.GetPlan();
    EXPECT_EQ(Texts(plan), (QStringList{"PRAGMA legacy_alter_table = OFF;", Savepoint,
                                        "ALTER TABLE \"main\".\"t\" RENAME TO \"_tessaly_temp_table_2\";",
                                        "ALTER TABLE \"main\".\"_tessaly_temp_table_2\" RENAME TO \"T\";",
                                        "-- every view and trigger must still compile", Release,
                                        "-- legacy_alter_table back to its value before the change"}));
    EXPECT_FALSE(FEditor.ScriptRebuildsTable());
    EXPECT_EQ(FEditor.RenamedFrom(), QStringLiteral("t"));
    EXPECT_EQ(FEditor.RenamedTo(), QStringLiteral("T"));
    EXPECT_EQ(Apply(plan), QString());
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY 1")),
              (QStringList{"T", "_tessaly_temp_table_1"}));

    // Only an index: the index and nothing else; a changed index is dropped and made again.
    Edit(QStringLiteral("T"),
         [](TSQLiteTableInfo &ATable) { AddIndex(ATable, QStringLiteral("ib"), QStringLiteral("b")); });
    EXPECT_EQ(Texts(FEditor.GetPlan()),
              (QStringList{Savepoint, GetCreateIndexSQL(*FDest, *FDest->Index(1)) + u';', Release}));
    Edit(QStringLiteral("T"),
         [](TSQLiteTableInfo &ATable) { ATable.Index(0)->IndexFields().First()->SetFieldName(QStringLiteral("b")); });
    EXPECT_EQ(Texts(FEditor.GetPlan()), (QStringList{Savepoint, "DROP INDEX \"main\".\"ix\";",
                                                     GetCreateIndexSQL(*FDest, *FDest->Index(0)) + u';', Release}));

    // A rename with an index is a rebuild, the rename last as the library's own.
    Edit(QStringLiteral("T"), [](TSQLiteTableInfo &ATable) {
        ATable.SetTableName(QStringLiteral("u"));
        AddIndex(ATable, QStringLiteral("ib"), QStringLiteral("b"));
    });
    plan = FEditor.GetPlan();
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
    EXPECT_TRUE(plan.NameChanged);
    const QStringList texts = Texts(plan);
    EXPECT_EQ(texts.first(), QStringLiteral("PRAGMA foreign_keys = OFF;"));
    EXPECT_TRUE(texts.contains(QStringLiteral("ALTER TABLE \"main\".\"_tessaly_temp_table_2\" RENAME TO \"T\";")));
    EXPECT_TRUE(texts.contains(QStringLiteral("ALTER TABLE \"main\".\"T\" RENAME TO \"u\";")));
    EXPECT_EQ(Apply(plan), QString());
    EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name = 'u' ORDER BY 1")),
              (QStringList{"ib", "ix", "u"}));
    EXPECT_EQ(Value(QStringLiteral("SELECT a || b FROM u")), QStringLiteral("1x"));

    // A new table: no copy, no drop, and foreign keys left as they are.
    FDest = std::make_unique<TSQLiteTableInfo>();
    FDest->SetTableName(QStringLiteral("n"));
    FDest->AddSQLiteField(QStringLiteral("a"), QStringLiteral("INTEGER"));
    AddIndex(*FDest, QStringLiteral("na"), QStringLiteral("a"));
    FEditor.SetSourceTableInfo(nullptr);
    FEditor.SetDestTableInfo(FDest.get());
    EXPECT_EQ(Texts(FEditor.GetPlan()), (QStringList{Savepoint, GetCreateTableSQL(*FDest) + u';',
                                                     GetCreateIndexSQL(*FDest, *FDest->Index(0)) + u';', Release}));
}

TEST_P(TSQLiteTableEditorTest, MapsColumnsAndTheRowId)
{
    Setup(QStringLiteral("CREATE TABLE r(rowid TEXT, _rowid_ TEXT, v TEXT); CREATE TABLE all3(rowid, _rowid_, oid);"
                         "CREATE TABLE g(a INTEGER, b INTEGER);"));
    const auto mapping = [this] {
        QStringList pairs;
        for (const TColumnMapping *item : FEditor.ColumnMapping()) {
            pairs << item->SourceField + QStringLiteral(">") + item->DestField + (item->IsRowID ? "*" : "");
        }
        return pairs;
    };
    Edit(QStringLiteral("r"), [](TSQLiteTableInfo &) {});
    EXPECT_EQ(mapping(), (QStringList{"oid>oid*", "rowid>rowid", "_rowid_>_rowid_", "v>v"}));
    Edit(QStringLiteral("all3"), [](TSQLiteTableInfo &) {});
    EXPECT_EQ(mapping(), (QStringList{"rowid>rowid", "_rowid_>_rowid_", "oid>oid"}));

    // A renamed column follows; a deleted one leaves the copy; a generated one is never written.
    Edit(QStringLiteral("g"), [](TSQLiteTableInfo &ATable) {
        ATable.Field(0)->SetFieldName(QStringLiteral("x"));
        ATable.Field(1)->SetGeneratedExpr(QStringLiteral("x * 2"));
        ATable.SetWithoutRowID(false);
    });
    EXPECT_EQ(mapping(), (QStringList{"rowid>rowid*", "a>x", "b>b"}));
    const QStringList copy = Texts(FEditor.GetPlan()).filter(QStringLiteral("INSERT OR ABORT"));
    ASSERT_EQ(copy.size(), 1);
    EXPECT_TRUE(copy.first().startsWith(QLatin1String("INSERT OR ABORT INTO \"main\".\"_tessaly_temp_table_1\" "
                                                      "(\"rowid\", \"x\")\r\nSELECT \"rowid\", \"a\"\r\n")))
        << copy.first().toStdString();

    // WITHOUT ROWID on either side: no row id is copied.
    Edit(QStringLiteral("g"), [](TSQLiteTableInfo &ATable) {
        ATable.AddPrimaryKeyColumn(QStringLiteral("a"));
        ATable.SetWithoutRowID(true);
    });
    EXPECT_TRUE(Texts(FEditor.GetPlan())
                    .filter(QStringLiteral("INSERT OR ABORT"))
                    .first()
                    .contains(QLatin1String("(\"a\", \"b\")\r\nSELECT \"a\", \"b\"")));
}

TEST_P(TSQLiteTableEditorTest, WarnsAboutEveryUserOfADroppedOrRenamedColumn)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, c TEXT, d TEXT, UNIQUE (c));"
                         "CREATE VIEW v AS SELECT c, d FROM t;"
                         "CREATE TABLE log(x);"
                         "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN INSERT INTO log VALUES (new.d); END;"
                         "CREATE TABLE child(k TEXT REFERENCES t(c));"
                         "INSERT INTO t VALUES (1, 'a', 'b');"));
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.Fields().Delete(1);
        ATable.Field(1)->SetFieldName(QStringLiteral("dd"));
    });
    const TChangePlan plan = FEditor.GetPlan();
    EXPECT_EQ(FEditor.DependencyWarnings(),
              QStringLiteral("Column c is used by view v.\r\n"
                             "Column c is referenced by a foreign key of table child.\r\n"
                             "Column d is used by view v, which this change will not update.\r\n"
                             "Column d is used by trigger tr, which this change will not update.\r\n"));
    // The child's key loses its parent column: the change fails and changes nothing.
    const QStringList schema = SchemaRows();
    const QString error = Apply(plan);
    EXPECT_TRUE(error.contains(QLatin1String("foreign key"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);

    // Without the child the warned view and trigger may break; the result names them.
    FDatabase.Execute(QStringLiteral("DROP TABLE child"));
    FModel.Refresh();
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(1); });
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(FEditor.GetPlan(), &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList{"view v: no such column: c"});
}

// Fault: the rebuild renamed the old table first and dropped it at the end;
// with foreign keys on, dropping it ran the children's ON DELETE CASCADE and
// their rows were lost, and their REFERENCES followed the renamed table.
TEST_P(TSQLiteTableEditorTest, CascadingChildrenKeepTheirRowsAndTheirParent)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                         "CREATE TABLE child(id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id) ON DELETE CASCADE);"
                         "INSERT INTO t VALUES (1, 'x'), (2, 'y'); INSERT INTO child VALUES (10, 1), (20, 2);"));
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    Edit(QStringLiteral("t"),
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT")); });
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(t_id) FROM child")), QStringLiteral("1,2"));
    EXPECT_EQ(Value(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list('child')")), QStringLiteral("t"));
    EXPECT_EQ(Value(QStringLiteral("PRAGMA foreign_keys")), QStringLiteral("1"));
    // The cascade still works on the new table.
    FDatabase.Execute(QStringLiteral("DELETE FROM t WHERE id = 1"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(t_id) FROM child")), QStringLiteral("2"));
}

// Fault: INSERT ... SELECT took the ON CONFLICT IGNORE of the new table and
// silently dropped the rows that broke it.
TEST_P(TSQLiteTableEditorTest, AConflictClauseOfTheNewTableLosesNoRow)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
                         "INSERT INTO t VALUES (1, 'a'), (2, 'a'), (3, 'b');"));
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.Field(1)->SetUnique(true);
        ATable.Field(1)->SetUniqueConflictClause(QStringLiteral("IGNORE"));
    });
    const QString error = Apply(FEditor.GetPlan());
    EXPECT_TRUE(error.contains(QLatin1String("UNIQUE constraint failed"))) << error.toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("3"));
    EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 't'")),
              QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)"));
}

TEST_P(TSQLiteTableEditorTest, ARenameInARebuildReachesViewsTriggersAndChildren)
{
    Setup(
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                       "CREATE TABLE child(t_id INTEGER REFERENCES t(id));"
                       "CREATE VIEW v AS SELECT a FROM t;"
                       "CREATE TRIGGER t_upd AFTER UPDATE ON t BEGIN UPDATE t SET a = upper(a) WHERE id = new.id; END;"
                       "INSERT INTO t VALUES (1, 'x'); INSERT INTO child VALUES (1);"));
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.SetTableName(QStringLiteral("u"));
        ATable.AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT"));
    });
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_EQ(Value(QStringLiteral("SELECT a FROM v")), QStringLiteral("x"));
    EXPECT_EQ(Value(QStringLiteral("SELECT \"table\" FROM pragma_foreign_key_list('child')")), QStringLiteral("u"));
    FDatabase.Execute(QStringLiteral("UPDATE u SET a = 'y'"));
    EXPECT_EQ(Value(QStringLiteral("SELECT a FROM u")), QStringLiteral("Y"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name LIKE '_tessaly%'")),
              QStringLiteral("0"));
}

TEST_P(TSQLiteTableEditorTest, ANewForeignKeyThatRowsBreakIsRefused)
{
    Setup(QStringLiteral("CREATE TABLE parent(id INTEGER PRIMARY KEY); INSERT INTO parent VALUES (1);"
                         "CREATE TABLE t(p INTEGER); INSERT INTO t VALUES (1), (7);"));
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        auto *key = new TSQLiteForeignKeyInfo();
        key->SetParentTableName(QStringLiteral("parent"));
        key->SetChildKey({QStringLiteral("p")});
        key->SetParentKey({QStringLiteral("id")});
        ATable.ForeignKeys().Add(key);
    });
    const QStringList schema = SchemaRows();
    const QString error = Apply(FEditor.GetPlan());
    EXPECT_TRUE(error.contains(QLatin1String("1 row(s) of table t without the row their foreign key refers to in table "
                                             "parent (one has row id 2)")))
        << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);
}

TEST_P(TSQLiteTableEditorTest, MovesBetweenMainAndTempOrSaysWhyNot)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT); CREATE INDEX ta ON t(a);"
                         "CREATE TABLE log(x);"
                         "CREATE TEMP TRIGGER tt AFTER INSERT ON main.t BEGIN INSERT INTO log VALUES (new.a); END;"
                         "INSERT INTO t VALUES (1, 'x');"
                         "CREATE TABLE p(id INTEGER PRIMARY KEY); CREATE TABLE c(p_id REFERENCES p(id));"));
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.SetIsTemporary(true); });
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_EQ(Values(QStringLiteral("SELECT type || ' ' || name FROM temp.sqlite_master ORDER BY 1")),
              (QStringList{"index ta", "table t", "trigger tt"}));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name = 't'")), QStringLiteral("0"));
    FDatabase.Execute(QStringLiteral("INSERT INTO temp.t(a) VALUES ('y')"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(x) FROM log")), QStringLiteral("x,y"));
    // And back.
    Edit(
        QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.SetIsTemporary(false); }, QStringLiteral("temp"));
    EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_EQ(
        Values(QStringLiteral("SELECT type || ' ' || name FROM main.sqlite_master WHERE tbl_name = 't' ORDER BY 1")),
        (QStringList{"index ta", "table t"}));
    EXPECT_EQ(Values(QStringLiteral("SELECT type || ' ' || name FROM temp.sqlite_master ORDER BY 1")),
              QStringList{"trigger tt"});
    FDatabase.Execute(QStringLiteral("INSERT INTO main.t(a) VALUES ('z')"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(a) FROM main.t")), QStringLiteral("x,y,z"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(x) FROM log")), QStringLiteral("x,y,z"));

    // A table that another refers to cannot leave its schema: refused before anything runs.
    Edit(QStringLiteral("p"), [](TSQLiteTableInfo &ATable) { ATable.SetIsTemporary(true); });
    const TChangePlan plan = FEditor.GetPlan();
    EXPECT_EQ(
        Texts(plan),
        QStringList{"-- Table p cannot move from schema main to temp: table c refers to it by a foreign key, and a "
                    "foreign key refers to a table of its own schema only. Nothing has been changed."});
    const QStringList schema = SchemaRows();
    EXPECT_TRUE(Apply(plan).startsWith(QLatin1String("Table p cannot move"))) << Apply(plan).toStdString();
    EXPECT_EQ(SchemaRows(), schema);
}

TEST_P(TSQLiteTableEditorTest, RefreshesTheScriptOnTheEventLoop)
{
    Setup(QStringLiteral("CREATE TABLE t(a)"));
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("b")); });
    FEditor.Refresh();
    for (int i = 0; i < 100 && !FEditor.Modified(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(FEditor.Modified());
    EXPECT_EQ(FDest->ChangeScript(), FEditor.GetPlan().Text());
    // The edited table may go first: the editor forgets it.
    FDest.reset();
    EXPECT_EQ(FEditor.DestTableInfo(), nullptr);
    EXPECT_TRUE(FEditor.GetPlan().IsEmpty());
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteTableEditorTest);
