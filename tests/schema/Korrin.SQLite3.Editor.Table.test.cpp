// SPDX-License-Identifier: GPL-3.0-or-later
// The table editor on a real database, once per library: which plan an edit
// gives, the column mapping, the warnings, and the faults of a rebuild that
// loses or breaks data, each pinned by the case that showed it.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/ChangeScriptFixture.h"

#include "dataset/Korrin.Data.Literals.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>

#include <algorithm>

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
    // The new table is made with the old name, which the library's rename then changes.
    const QStringList texts = Texts(FEditor.GetPlan());
    const QStringList copy = texts.filter(QStringLiteral("INSERT OR ABORT"));
    ASSERT_EQ(copy.size(), 1);
    EXPECT_TRUE(copy.first().startsWith(QLatin1String("INSERT OR ABORT INTO \"main\".\"_tessaly_temp_table_1\" "
                                                      "(\"rowid\", \"a\")\r\nSELECT \"rowid\", \"a\"\r\n")))
        << copy.first().toStdString();
    EXPECT_GT(texts.indexOf(QStringLiteral("ALTER TABLE \"main\".\"g\" RENAME COLUMN \"a\" TO \"x\";")),
              texts.indexOf(copy.first()));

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
    // The rename of d reaches the view and the trigger: no line for it.
    EXPECT_EQ(FEditor.DependencyWarnings(),
              QStringLiteral("Column c is used by view v.\r\n"
                             "Column c is referenced by a foreign key of table child.\r\n"));
    // The child's key loses its parent column: the change fails and changes nothing.
    const QStringList schema = SchemaRows();
    const QString error = Apply(plan);
    EXPECT_TRUE(error.contains(QLatin1String("foreign key"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);

    // Without the child the change applies: the warned view breaks (the
    // result names it), and the trigger reads the renamed column.
    FDatabase.Execute(QStringLiteral("DROP TABLE child"));
    FModel.Refresh();
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.Fields().Delete(1);
        ATable.Field(1)->SetFieldName(QStringLiteral("dd"));
    });
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(FEditor.GetPlan(), &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList{"view v: no such column: c"});
    FDatabase.Execute(QStringLiteral("UPDATE t SET dd = 'e'"));
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(x) FROM log")), QStringLiteral("e"));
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

// Fault: the mapping followed columns by name, so a rename onto a name another
// column still held, or the deletion of that other column afterwards, moved
// the pair of one column onto the other: its values were lost or landed in
// the wrong column.
TEST_P(TSQLiteTableEditorTest, FollowsEachColumnThroughAnySequenceOfEdits)
{
    const QString setup = QStringLiteral("CREATE TABLE d(id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
                                         "INSERT INTO d VALUES (1, 'a1', 'b1'), (2, 'a2', NULL), (3, NULL, 'b3');");
    using TEdit = std::function<void(TSQLiteTableInfo &)>;
    const auto rename = [](int AColumn, const char *AName) -> TEdit {
        return [=](TSQLiteTableInfo &ATable) { ATable.Field(AColumn)->SetFieldName(QLatin1String(AName)); };
    };
    const auto remove = [](int AColumn) -> TEdit {
        return [=](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(AColumn); };
    };
    const TEdit exchange = [](TSQLiteTableInfo &ATable) { ATable.Fields().Exchange(1, 2); };
    const struct {
        const char *Name;
        QList<TEdit> Edits;
        // The columns of d afterwards, then each row.
        const char *Rows;
    } cases[] = {
        {"a to b while b stands, then the old b to c",
         {rename(1, "b"), rename(2, "c")},
         "id|b|c: 1|text:a1|text:b1, 2|text:a2|null:, 3|null:|text:b3"},
        {"a to b, then the old b deleted", {rename(1, "b"), remove(2)}, "id|b: 1|text:a1, 2|text:a2, 3|null:"},
        {"a swap through a free name",
         {rename(1, "t"), rename(2, "a"), rename(1, "b")},
         "id|b|a: 1|text:a1|text:b1, 2|text:a2|null:, 3|null:|text:b3"},
        {"a swap through a shared name",
         {rename(1, "b"), rename(2, "a")},
         "id|b|a: 1|text:a1|text:b1, 2|text:a2|null:, 3|null:|text:b3"},
        {"moved, then named as each other",
         {exchange, rename(1, "a"), rename(2, "b")},
         "id|a|b: 1|text:b1|text:a1, 2|null:|text:a2, 3|text:b3|null:"},
    };
    for (const TTableRestructureMode mode : {TTableRestructureMode::trmAlterTable, TTableRestructureMode::trmRebuild}) {
        TSQLiteTableEditor::SetTableRestructureMode(mode);
        for (const auto &item : cases) {
            SCOPED_TRACE(std::string(item.Name) + (mode == TTableRestructureMode::trmRebuild ? ", rebuilt" : ""));
            FDatabase.Execute(QStringLiteral("DROP TABLE IF EXISTS d"));
            Setup(setup);
            Edit(QStringLiteral("d"), [&item](TSQLiteTableInfo &ATable) {
                for (const TEdit &edit : item.Edits) {
                    edit(ATable);
                }
            });
            ASSERT_EQ(Apply(FEditor.GetPlan()), QString());
            QStringList columns;
            FDatabase.QueryValueList(QStringLiteral("SELECT name FROM pragma_table_info('d')"), columns);
            QStringList cells;
            for (const QString &column : columns) {
                cells << QStringLiteral("CASE WHEN %1 IS NULL THEN 'null:' ELSE typeof(%1) || ':' || %1 END")
                             .arg(ChangePlan::QuoteName(column));
            }
            cells[0] = QStringLiteral("id");
            const QStringList rows =
                Values(QStringLiteral("SELECT %1 FROM d ORDER BY id").arg(cells.join(QStringLiteral(" || '|' || "))));
            EXPECT_EQ(columns.join(u'|') + QStringLiteral(": ") + rows.join(QStringLiteral(", ")),
                      QString::fromUtf8(item.Rows));
        }
    }

    // Two columns that end up with one name would be copied into one: refused before anything runs.
    Edit(QStringLiteral("d"), rename(2, "id"));
    const TChangePlan plan = FEditor.GetPlan();
    ASSERT_EQ(plan.Steps().size(), 1);
    EXPECT_EQ(plan.Steps().first().Kind, TChangeStepKind::skRefusal);
    const QStringList schema = SchemaRows();
    EXPECT_TRUE(Apply(plan).contains(QLatin1String("would both be copied into column id")));
    EXPECT_EQ(SchemaRows(), schema);
}

// Fault: a rebuild that renamed a column left views reading it in double
// quotes with a text constant (SQLite reads an unknown double-quoted name as
// a string) and the table's own triggers naming the old column, so every
// later INSERT failed; a CHECK, a generated column or an index expression
// that used the column made the rebuild fail.
TEST_P(TSQLiteTableEditorTest, ARebuildCarriesRenamesIntoEverythingThatUsesTheColumn)
{
    Setup(QStringLiteral(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT CHECK (a <> 'bad'), b TEXT,"
        "  g TEXT GENERATED ALWAYS AS (upper(a)) VIRTUAL, CHECK (length(a) < 10));"
        "CREATE INDEX t_la ON t(lower(a)) WHERE a IS NOT NULL;"
        "CREATE TABLE log(x);"
        "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES ('ins ' || new.a); END;"
        "CREATE TRIGGER t_upd AFTER UPDATE OF a ON t BEGIN INSERT INTO log VALUES ('upd ' || new.a); END;"
        "CREATE VIEW v AS SELECT \"a\", b FROM t;"
        "CREATE TEMP VIEW tv AS SELECT a FROM main.t WHERE a = 'x';"
        "INSERT INTO t(id, a, b) VALUES (1, 'x', 'p'), (2, 'y', NULL); DELETE FROM log;"));
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.FieldByName(QStringLiteral("a"))->SetFieldName(QStringLiteral("c"));
        // A column that now takes the old name, and a change that needs the rebuild.
        ATable.AddSQLiteField(QStringLiteral("a"), QStringLiteral("INTEGER"))->SetDefaultValue(QStringLiteral("7"));
    });
    EXPECT_EQ(FEditor.DependencyWarnings(), QString());
    ChangePlan::TApplyResult result;
    ASSERT_EQ(Apply(FEditor.GetPlan(), &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList());
    EXPECT_EQ(Values(QStringLiteral("SELECT * FROM v ORDER BY 1")), (QStringList{"x", "y"}));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM tv")), QStringLiteral("1"));
    EXPECT_EQ(Values(QStringLiteral("SELECT id || c || ifnull(b, '-') || g || a FROM t ORDER BY id")),
              (QStringList{"1xpX7", "2y-Y7"}));
    FDatabase.Execute(QStringLiteral("INSERT INTO t(id, c) VALUES (3, 'z'); UPDATE t SET c = 'w' WHERE id = 1"));
    EXPECT_EQ(Values(QStringLiteral("SELECT x FROM log ORDER BY rowid")), (QStringList{"ins z", "upd w"}));
    // The CHECKs watch the renamed column, not the new one of its old name.
    EXPECT_THROW(FDatabase.Execute(QStringLiteral("UPDATE t SET c = 'bad' WHERE id = 2")), ESQLiteException);
    FDatabase.Execute(QStringLiteral("UPDATE t SET a = 12345678901 WHERE id = 2"));
    EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 't_la'")),
              QStringLiteral("CREATE INDEX t_la ON t(lower(\"c\")) WHERE \"c\" IS NOT NULL"));
}

// Fault: a trigger of the table that used a dropped column was left broken
// with a warning, after which every INSERT into the table failed.
TEST_P(TSQLiteTableEditorTest, ATriggerTheChangeBreaksNeedsTheUsersConfirmation)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT);"
                         "CREATE TABLE log(x);"
                         "CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.b); END;"
                         "CREATE TRIGGER t_upd AFTER UPDATE OF b ON t BEGIN INSERT INTO log VALUES ('b changed'); END;"
                         "INSERT INTO t VALUES (1, 'x', 'y'); DELETE FROM log;"));
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(2); });
    EXPECT_EQ(FEditor.DependencyWarnings(),
              QStringLiteral("Column b is used by trigger t_ins.\r\nColumn b is used by trigger t_upd.\r\n"));
    TChangePlan plan = FEditor.GetPlan();
    const QStringList schema = SchemaRows();
    const QString error = Apply(plan);
    EXPECT_TRUE(error.startsWith(QLatin1String("This change would break triggers"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("trigger t_ins: no such column: new.b"))) << error.toStdString();
    EXPECT_EQ(SchemaRows(), schema);

    // Confirmed, it applies; the trigger of the dropped column alone stays as
    // the library's DROP COLUMN leaves it, never firing.
    plan.BreaksConfirmed = true;
    ChangePlan::TApplyResult result;
    EXPECT_EQ(Apply(plan, &result), QString());
    EXPECT_EQ(result.BrokenDependents, QStringList{"trigger t_ins: no such column: new.b"});
    EXPECT_TRUE(Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 't_upd'"))
                    .contains(QLatin1String("UPDATE OF b ON t")));
    FDatabase.Execute(QStringLiteral("DROP TRIGGER t_ins; UPDATE t SET a = 'z'"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM log")), QStringLiteral("0"));
}

// Fault: a plan applied after the table changed (a column added since) was
// run as computed, and the rebuild dropped the new column with its values.
TEST_P(TSQLiteTableEditorTest, APlanForATableThatChangedSinceIsRefused)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT); INSERT INTO t VALUES (1, 'x');"));
    const struct {
        const char *Name;
        TTableRestructureMode Mode;
        const char *Since;
    } cases[] = {
        {"a column added, rebuilt", TTableRestructureMode::trmRebuild,
         "ALTER TABLE t ADD COLUMN n TEXT DEFAULT 'kept'"},
        {"a column added, altered", TTableRestructureMode::trmAlterTable,
         "ALTER TABLE t ADD COLUMN n TEXT DEFAULT 'kept'"},
        {"a trigger added", TTableRestructureMode::trmRebuild,
         "CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END"},
        {"an index added", TTableRestructureMode::trmRebuild, "CREATE INDEX ta ON t(a)"},
        {"a temporary trigger added", TTableRestructureMode::trmRebuild,
         "CREATE TEMP TRIGGER tt AFTER INSERT ON main.t BEGIN SELECT 1; END"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        TSQLiteTableEditor::SetTableRestructureMode(item.Mode);
        Edit(QStringLiteral("t"),
             [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT")); });
        const TChangePlan plan = FEditor.GetPlan();
        FDatabase.Execute(QString::fromUtf8(item.Since));
        const QStringList schema = SchemaRows();
        EXPECT_TRUE(Apply(plan).startsWith(QLatin1String("Table t was changed after this change was prepared")));
        EXPECT_EQ(SchemaRows(), schema);
        FDatabase.Execute(QStringLiteral("DROP TABLE t; CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                         "INSERT INTO t VALUES (1, 'x');"));
        FModel.Refresh();
    }
}

// Fault: the schema reader gave a temporary trigger to the first schema that
// had a table of its table's name, so a trigger on aux.t vanished when aux.t
// was rebuilt while main had a t too, and every rebuild of main.t failed with
// "trigger ... already exists".
TEST_P(TSQLiteTableEditorTest, ATemporaryTriggerBelongsToTheTableItsOnClauseNames)
{
    Setup(QStringLiteral(
        "CREATE TABLE main.t(id INTEGER PRIMARY KEY, a TEXT); CREATE TABLE aux.t(id INTEGER PRIMARY KEY, a TEXT);"
        "CREATE TABLE log(x);"
        "CREATE TEMP TRIGGER on_aux AFTER INSERT ON aux.t BEGIN INSERT INTO log VALUES ('aux ' || new.a); END;"
        "CREATE TEMP TRIGGER on_main AFTER INSERT ON t BEGIN INSERT INTO log VALUES ('main ' || new.a); END;"));
    const auto triggers = [this](const char *ASchema) {
        QStringList names;
        for (const TBaseTriggerInfo *trigger : Table(QStringLiteral("t"), QLatin1String(ASchema))->Triggers()) {
            names << trigger->Name();
        }
        return names;
    };
    EXPECT_EQ(triggers("main"), QStringList{"on_main"});
    EXPECT_EQ(triggers("aux"), QStringList{"on_aux"});
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    for (const QString &schema : {QStringLiteral("aux"), QStringLiteral("main")}) {
        SCOPED_TRACE(schema.toStdString());
        Edit(
            QStringLiteral("t"),
            [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT")); },
            schema);
        EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
    }
    EXPECT_EQ(triggers("main"), QStringList{"on_main"});
    EXPECT_EQ(triggers("aux"), QStringList{"on_aux"});
    FDatabase.Execute(QStringLiteral("INSERT INTO aux.t(a) VALUES ('x'); INSERT INTO main.t(a) VALUES ('m')"));
    EXPECT_EQ(Values(QStringLiteral("SELECT x FROM log ORDER BY rowid")), (QStringList{"aux x", "main m"}));
}

// Fault pinned: a change of the content table of an external-content
// full-text index left the index as it was (a new type made rows read 7 where
// it held 007: "checksum mismatch", and MATCH '007' found a row holding 7),
// and a rename that left it reading a column or table no longer there went
// without a word.
TEST_P(TSQLiteTableEditorTest, ContentTablesKeepTheirFullTextIndexesInStep)
{
    const QString script =
        QStringLiteral("CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT, note TEXT);"
                       "CREATE VIRTUAL TABLE fx USING fts5(body, content='docs', content_rowid='id');"
                       "CREATE VIRTUAL TABLE f4 USING fts4(content=\"docs\", body);"
                       "CREATE VIRTUAL TABLE fc USING fts5(body, /* a, b */ content='docs', content_rowid='id');"
                       "INSERT INTO docs VALUES (1, '007', 'n'), (5, 'word', NULL);"
                       "INSERT INTO fx(fx) VALUES ('rebuild'); INSERT INTO f4(f4) VALUES ('rebuild');"
                       "INSERT INTO fc(fc) VALUES ('rebuild');");
    const QStringList indexes{QStringLiteral("fx"), QStringLiteral("f4"), QStringLiteral("fc")};
    // The library's own word on each index, against its content.
    const auto integrity = [this](const QString &AIndex) {
        const QString check =
            AIndex == QLatin1String("f4")
                ? QStringLiteral("INSERT INTO f4(f4) VALUES ('integrity-check')")
                : QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)").arg(AIndex);
        try {
            FDatabase.Execute(check);
        } catch (const ESQLiteException &error) {
            return error.Message();
        }
        return QStringLiteral("ok");
    };
    const struct {
        const char *Name;
        TTableRestructureMode Mode;
        std::function<void(TSQLiteTableInfo &)> Edit;
    } kept[] = {
        {"a new type, by the rebuild", TTableRestructureMode::trmAlterTable,
         [](TSQLiteTableInfo &ATable) {
             static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QStringLiteral("body")))
                 ->SetSQLType(QStringLiteral("INTEGER"));
         }},
        {"a column it does not read dropped by ALTER TABLE", TTableRestructureMode::trmAlterTable,
         [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(2); }},
    };
    for (const auto &c : kept) {
        SCOPED_TRACE(c.Name);
        FDatabase.Execute(QStringLiteral("DROP TABLE IF EXISTS docs; DROP TABLE IF EXISTS fx; DROP TABLE IF EXISTS "
                                         "f4; DROP TABLE IF EXISTS fc;") +
                          script);
        FModel.Refresh();
        TSQLiteTableEditor::SetTableRestructureMode(c.Mode);
        Edit(QStringLiteral("docs"), c.Edit);
        EXPECT_EQ(FEditor.DependencyWarnings(), QString());
        EXPECT_EQ(Apply(FEditor.GetPlan()), QString());
        for (const QString &index : indexes) {
            EXPECT_EQ(integrity(index), QStringLiteral("ok")) << index.toStdString();
        }
        EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // The index answers for what the rows hold now.
        EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(rowid) FROM fx WHERE fx MATCH 'word'")),
                  QStringLiteral("5"));
        EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM fx WHERE fx MATCH '007'")),
                  Value(QStringLiteral("SELECT count(*) FROM docs WHERE CAST(body AS TEXT) = '007'")));
    }

    // What would leave them reading what is no longer there is left alone, and said.
    const struct {
        const char *Name;
        std::function<void(TSQLiteTableInfo &)> Edit;
        const char *Warning;
    } lost[] = {
        {"the column renamed",
         [](TSQLiteTableInfo &ATable) {
             ATable.FieldByName(QStringLiteral("body"))->SetFieldName(QStringLiteral("text"));
         },
         "Column body is read by full-text table %1, which will no longer find it."},
        {"the table renamed", [](TSQLiteTableInfo &ATable) { ATable.SetTableName(QStringLiteral("papers")); },
         "Table docs is the content of full-text table %1, which will no longer find it."},
    };
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
    for (const auto &c : lost) {
        SCOPED_TRACE(c.Name);
        FDatabase.Execute(QStringLiteral("DROP TABLE IF EXISTS docs; DROP TABLE IF EXISTS papers; DROP TABLE IF "
                                         "EXISTS fx; DROP TABLE IF EXISTS f4; DROP TABLE IF EXISTS fc;") +
                          script);
        FModel.Refresh();
        Edit(QStringLiteral("docs"), c.Edit);
        const QString warnings = FEditor.DependencyWarnings();
        for (const QString &index : indexes) {
            EXPECT_TRUE(warnings.contains(QString::fromUtf8(c.Warning).arg(index))) << warnings.toStdString();
        }
        const TChangePlan plan = FEditor.GetPlan();
        EXPECT_FALSE(std::any_of(plan.Steps().begin(), plan.Steps().end(), [](const TChangeStep &AStep) {
            return AStep.Kind == TChangeStepKind::skIndexRebuild;
        }));
        EXPECT_EQ(Apply(plan), QString());
    }
}

// Fault pinned: a new table's foreign key to itself kept the table's first
// name when the table was renamed before Apply, after which (foreign keys on)
// it refused every INSERT: "no such table: main.x1".
TEST_P(TSQLiteTableEditorTest, ANewTablesKeyToItselfFollowsItsName)
{
    Setup(QStringLiteral("CREATE TABLE x1other(id INTEGER PRIMARY KEY); INSERT INTO x1other VALUES (1);"));
    FDest = std::make_unique<TSQLiteTableInfo>();
    FEditor.SetSourceTableInfo(nullptr);
    FEditor.SetDestTableInfo(FDest.get());
    FDest->SetTableName(QStringLiteral("x1"));
    FDest->AddSQLiteField(QStringLiteral("id"), QStringLiteral("INTEGER"));
    FDest->AddPrimaryKeyColumn(QStringLiteral("id"));
    FDest->AddSQLiteField(QStringLiteral("up"), QStringLiteral("INTEGER"));
    FDest->AddSQLiteField(QStringLiteral("o"), QStringLiteral("INTEGER"));
    const auto addKey = [this](const char *AColumn, const char *AParent) {
        auto *key = new TSQLiteForeignKeyInfo();
        key->SetChildKey({QString::fromLatin1(AColumn)});
        key->SetParentTableName(QString::fromLatin1(AParent));
        key->SetParentKey({QStringLiteral("id")});
        FDest->ForeignKeys().Add(key);
    };
    addKey("up", "x1");
    addKey("o", "x1other");
    FDest->SetTableName(QStringLiteral("x2"));
    FDest->SetTableName(QStringLiteral("X3"));
    EXPECT_EQ(FDest->ForeignKeys().Items(0)->ParentTableName(), QStringLiteral("X3"));
    EXPECT_EQ(FDest->ForeignKeys().Items(0)->ParentKey(), QStringList{"id"});
    EXPECT_EQ(FDest->ForeignKeys().Items(1)->ParentTableName(), QStringLiteral("x1other"));
    ASSERT_EQ(Apply(FEditor.GetPlan()), QString());
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON;"
                                     "INSERT INTO X3 VALUES (1, NULL, 1); INSERT INTO X3 VALUES (2, 1, NULL)"));
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM X3")), QStringLiteral("2"));
    EXPECT_THROW(FDatabase.Execute(QStringLiteral("INSERT INTO X3 VALUES (3, 9, NULL)")), ESQLiteException);
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")), QStringLiteral("0"));
    FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
}

// Faults pinned: a view reading a "SELECT *" view by its own "*", or through
// a sub-query, held every column of the table, so dropping any was refused,
// though SQLite's own DROP COLUMN takes it and leaves them working; a rebuild
// of a table whose CHECK qualifies a column by the table's name failed, the
// new table being made under another name.
TEST_P(TSQLiteTableEditorTest, DesignsTheLibrarysOwnAlterTakesAreNotRefused)
{
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, e TEXT, b INTEGER CHECK (t.b < 1000),"
                         "  CHECK (main.t.a <> 'bad'));"
                         "INSERT INTO t VALUES (1, 'x', 'gone', 5), (2, 'y', NULL, 7);"
                         "CREATE VIEW v AS SELECT * FROM t;"
                         "CREATE VIEW vx AS SELECT * FROM v;"
                         "CREATE VIEW vy AS SELECT id FROM (SELECT * FROM v);"
                         "CREATE VIEW vz AS SELECT v.* FROM v JOIN t USING (id);"));
    // The library's own DROP COLUMN on a copy is what the views must read afterwards.
    const QString copy = FFolder.FilePath(QStringLiteral("byhand.db"));
    FDatabase.Execute(QStringLiteral("VACUUM main INTO %1").arg(Literals::QuoteTextLiteral(copy)));
    FDatabase.Execute(QStringLiteral("ATTACH %1 AS byhand; ALTER TABLE byhand.t DROP COLUMN e")
                          .arg(Literals::QuoteTextLiteral(copy)));
    const auto rows = [this](const QString &ASQL) {
        QStringList lines;
        const IRecordSetPtr records = FDatabase.GetRecordSet(ASQL);
        for (const QStringList &record : records->GetRecs()) {
            lines << record.join(u'|');
        }
        lines << records->GetNames().join(u'|');
        return lines;
    };
    Edit(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) {
        ATable.Fields().Delete(ATable.Fields().IndexOf(ATable.FieldByName(QStringLiteral("e"))));
    });
    ASSERT_EQ(Apply(FEditor.GetPlan()), QString());
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
    for (const char *view : {"v", "vx", "vy", "vz"}) {
        SCOPED_TRACE(view);
        EXPECT_EQ(rows(QStringLiteral("SELECT * FROM main.%1").arg(QLatin1String(view))),
                  rows(QStringLiteral("SELECT * FROM byhand.%1").arg(QLatin1String(view))));
    }
    // The CHECKs still hold on the rebuilt table, as they do on the library's.
    for (const char *schema : {"main", "byhand"}) {
        SCOPED_TRACE(schema);
        EXPECT_THROW(
            FDatabase.Execute(QStringLiteral("INSERT INTO %1.t(a, b) VALUES ('z', 1000)").arg(QLatin1String(schema))),
            ESQLiteException);
        EXPECT_THROW(
            FDatabase.Execute(QStringLiteral("INSERT INTO %1.t(a, b) VALUES ('bad', 1)").arg(QLatin1String(schema))),
            ESQLiteException);
    }
    EXPECT_EQ(Value(QStringLiteral("PRAGMA main.integrity_check")), QStringLiteral("ok"));
    FDatabase.Execute(QStringLiteral("DETACH byhand"));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TSQLiteTableEditorTest);
