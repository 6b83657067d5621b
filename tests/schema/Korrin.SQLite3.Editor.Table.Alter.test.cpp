// SPDX-License-Identifier: GPL-3.0-or-later
// The ALTER TABLE path of the table editor on a real database, once per
// library: which edits become ALTER TABLE statements (and which fall back to
// the rebuild, among them every one the library would refuse only when it
// runs), and the move of an added column in the stored CREATE text, which is
// written only while that text is the one the change was computed from.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/ChangeScriptFixture.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using TEdit = std::function<void(TSQLiteTableInfo &)>;

// The cast is unchecked and callers use the result at once, so the name must be in the table at
// that point of the edit. A field renamed from a to x is looked up as x from then on.
TSQLiteFieldInfo *Field(TSQLiteTableInfo &ATable, const char *AName)
{
    return static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QLatin1String(AName)));
}

// Removes the field from the table description in memory only. The database changes when a plan
// built from that description is applied.
void DropField(TSQLiteTableInfo &ATable, const char *AName)
{
    ATable.Fields().Delete(ATable.Fields().IndexOf(ATable.FieldByName(QLatin1String(AName))));
}

// The statements of a plan that change the table, as they read.
QStringList Changes(const TChangePlan &APlan)
{
    // Keeps the order of the plan, so comparing the result with a list also checks the order of
    // the statements. Steps of other kinds, such as settings or the schema text, are left out.
    QStringList texts;
    for (const TChangeStep &step : APlan.Steps()) {
        if (step.Kind == TChangeStepKind::skAlter || step.Kind == TChangeStepKind::skDDL) {
            texts << step.SQL;
        }
    }
    return texts;
}

bool HasStep(const TChangePlan &APlan, TChangeStepKind AKind)
{
    // begin() and end() come from two separate calls, so this relies on Steps() handing out the
    // same container both times.
    return std::any_of(APlan.Steps().begin(), APlan.Steps().end(),
                       [AKind](const TChangeStep &AStep) { return AStep.Kind == AKind; });
}

} // namespace

// Holds one editor and the edited copy it compares with the model's table. A test calls Plan() for
// the change, asks FEditor how it was planned, and passes the plan to Apply() when the result in
// the database matters too.
class TTableAlterTest : public TChangeScriptTest {
protected:
    void TearDown() override
    {
        // The mode is set on the class, not on one editor, so it outlives a test. Putting it back
        // here keeps a test that chose trmRebuild from changing the expected plans of the next
        // one, even when it stopped at a failed assertion.
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
        TChangeScriptTest::TearDown();
    }

    // Every call starts from a fresh copy, so edits of an earlier call do not add up. The copy is
    // edited after the editor has been given it; the plan is asked for only then and covers the
    // difference between source and copy.
    TChangePlan Plan(const QString &ATable, const TEdit &AEdit, const QString &ASchema = QStringLiteral("main"))
    {
        // Replacing FDest destroys the copy of the previous call, so no pointer to that copy may
        // be used after this line.
        FDest = Copy(ATable, ASchema);
        FEditor.SetSourceTableInfo(Table(ATable, ASchema));
        FEditor.SetDestTableInfo(FDest.get());
        AEdit(*FDest);
        return FEditor.GetPlan();
    }

    // Drops every view and table, so that a case starts afresh.
    void Reset()
    {
        // The editor lets go of both tables before the copy is destroyed and the real tables are
        // dropped.
        FEditor.SetDestTableInfo(nullptr);
        FEditor.SetSourceTableInfo(nullptr);
        FDest.reset();
        // Dependents go before what they read: temp comes before main because w_temp reads main.w,
        // and views come before tables. Indexes and triggers need no pass of their own, since
        // SQLite drops them with their table.
        for (const QString &schema : {QStringLiteral("temp"), QStringLiteral("main")}) {
            for (const QString &type : {QStringLiteral("view"), QStringLiteral("table")}) {
                // SQLite refuses to drop its internal tables, such as sqlite_sequence, so names
                // that begin with sqlite are passed over. A test table must therefore not begin
                // that way, or it would survive into the next case.
                for (const QString &name :
                     Values(QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = '%2' AND name NOT LIKE "
                                           "'sqlite%'")
                                .arg(schema, type))) {
                    FDatabase.Execute(QStringLiteral("DROP %1 %2.%3").arg(type, schema, ChangePlan::QuoteName(name)));
                }
            }
        }
    }

    QString StoredSQL(const QString &ATable)
    {
        // The name goes into the query as it is and is compared case-sensitively, so it must be
        // spelled as in the CREATE statement and hold no quote. Tables in temp are not looked up
        // here.
        return Value(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'").arg(ATable));
    }

    // Declared before FEditor so that it is destroyed after it: the editor never outlives the copy
    // it points to.
    std::unique_ptr<TSQLiteTableInfo> FDest;
    TSQLiteTableEditor FEditor;
};

TEST_P(TTableAlterTest, WritesAlterTableWhereTheLibraryTakesIt)
{
    // Only the library named bundled is expected to take the constraint forms. With any other one
    // the cases marked NewForms must end in the rebuild.
    const bool newForms = QLatin1String(Library().Name) == QLatin1String("bundled");
    // In w each column has one obstacle at most: w_view reads b, w_temp reads c, the trigger on
    // w_log writes a, and e is free to drop. In t, column b is part of a plain index and d is used
    // in a partial one, and one check has a name while the other has none.
    const QString setup =
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT, c INTEGER NOT NULL DEFAULT 0, d TEXT,\n"
                       "  CONSTRAINT c_small CHECK (c < 100), CHECK (c > -100));"
                       "CREATE INDEX t_ab ON t(a, b); CREATE INDEX t_d ON t(d) WHERE d IS NOT NULL;"
                       "INSERT INTO t VALUES (1, 'x', 'y', 1, 'z'), (2, NULL, 'y2', 2, NULL);"
                       "CREATE TABLE w(id INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT, e TEXT);"
                       "CREATE VIEW w_view AS SELECT id, b FROM w;"
                       "CREATE TEMP VIEW w_temp AS SELECT id, c FROM main.w;"
                       "CREATE TABLE w_log(x);"
                       "CREATE TRIGGER w_log_ins AFTER INSERT ON w_log BEGIN UPDATE w SET a = new.x; END;"
                       "INSERT INTO w VALUES (1, 'p', 'q', 'r', 's');");
    const QString t = QStringLiteral("ALTER TABLE [main].[t] ");
    const struct {
        const char *Name;
        const char *Table;
        TEdit Edit;
        // The statements; empty: the rebuild.
        QStringList Alter;
        // The constraint forms only the newer library has.
        bool NewForms = false;
    } cases[] = {
        {"a nullable column with a constant default",
         "t",
         [](TSQLiteTableInfo &ATable) {
             // The default is SQL text, so the quotes are part of the value and appear unchanged
             // in the expected statement.
             ATable.AddSQLiteField(QStringLiteral("e"), QStringLiteral("TEXT"))->SetDefaultValue(QStringLiteral("'n'"));
         },
         {t + "ADD COLUMN [e] TEXT DEFAULT 'n'"}},
        {"a column in the middle",
         "t",
         [](TSQLiteTableInfo &ATable) {
             auto *field = new TSQLiteFieldInfo();
             field->SetFieldName(QStringLiteral("e"));
             // Position 1 lies between id and a. ADD COLUMN can only put a column after the
             // existing ones, so this order needs the rebuild.
             ATable.Fields().Insert(1, field);
         },
         {}},
        {"a column with DEFAULT CURRENT_TIMESTAMP",
         "t",
         [](TSQLiteTableInfo &ATable) {
             // SQLite does not add a column with a default that is not constant to a table that
             // has rows, and t has two.
             ATable.AddSQLiteField(QStringLiteral("e"))->SetDefaultValue(QStringLiteral("CURRENT_TIMESTAMP"));
         },
         {}},
        {"a NOT NULL column without a default",
         "t",
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("e"))->SetNotNull(true); },
         {}},
        {"a UNIQUE column",
         "t",
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("e"))->SetUnique(true); },
         {}},
        {"a plain column dropped",
         "w",
         [](TSQLiteTableInfo &ATable) { DropField(ATable, "e"); },
         {"ALTER TABLE [main].[w] DROP COLUMN [e]"}},
        {"an indexed column dropped: its index and those after it come back",
         "t",
         [](TSQLiteTableInfo &ATable) { DropField(ATable, "b"); },
         {"DROP INDEX [main].[t_ab]", "DROP INDEX [main].[t_d]", t + "DROP COLUMN [b]",
          "CREATE INDEX [main].[t_ab] ON [t]([a])", "CREATE INDEX \"main\".t_d ON t(d) WHERE d IS NOT NULL"}},
        {"a column a partial index's WHERE mentions",
         "t",
         [](TSQLiteTableInfo &ATable) { DropField(ATable, "d"); },
         {}},
        // The library refuses these only when the statement runs.
        {"a column a view reads", "w", [](TSQLiteTableInfo &ATable) { DropField(ATable, "b"); }, {}},
        {"a column a temporary view reads", "w", [](TSQLiteTableInfo &ATable) { DropField(ATable, "c"); }, {}},
        {"a column a trigger of another table writes",
         "w",
         [](TSQLiteTableInfo &ATable) { DropField(ATable, "a"); },
         {}},
        {"two names swapped",
         "w",
         [](TSQLiteTableInfo &ATable) {
             // The detour over x keeps each lookup unique: a becomes x, b becomes a, x becomes b.
             // As single RENAME COLUMN statements neither name could go first, because its target
             // is still taken by the other column.
             Field(ATable, "a")->SetFieldName(QStringLiteral("x"));
             Field(ATable, "b")->SetFieldName(QStringLiteral("a"));
             Field(ATable, "x")->SetFieldName(QStringLiteral("b"));
         },
         {}},
        {"a to b and b to e: b goes first",
         "t",
         [](TSQLiteTableInfo &ATable) {
             // Renaming a first would leave two fields called b, and the next lookup could find
             // the wrong one. The expected statements follow the same order, since the name b must
             // be free before a can take it.
             Field(ATable, "b")->SetFieldName(QStringLiteral("e"));
             Field(ATable, "a")->SetFieldName(QStringLiteral("b"));
         },
         {t + "RENAME COLUMN [b] TO [e]", t + "RENAME COLUMN [a] TO [b]"}},
        {"NOT NULL off",
         "t",
         [](TSQLiteTableInfo &ATable) { Field(ATable, "c")->SetNotNull(false); },
         {t + "ALTER COLUMN [c] DROP NOT NULL"},
         true},
        {"NOT NULL on",
         "t",
         [](TSQLiteTableInfo &ATable) { Field(ATable, "b")->SetNotNull(true); },
         {t + "ALTER COLUMN [b] SET NOT NULL"},
         true},
        {"a named check removed",
         "t",
         [](TSQLiteTableInfo &ATable) { ATable.CheckConstraints().Delete(0); },
         {t + "DROP CONSTRAINT [c_small]"},
         true},
        {"an unnamed check removed", "t", [](TSQLiteTableInfo &ATable) { ATable.CheckConstraints().Delete(1); }, {}},
        {"a check added",
         "t",
         [](TSQLiteTableInfo &ATable) {
             auto *check = new TSQLiteCheckConstraintInfo();
             check->SetConstraintName(QStringLiteral("c_not_7"));
             // Given as c <> 7 and expected as [c] <> 7, so the column name is quoted when the
             // statement is written. The rows in t hold 1 and 2 in c and satisfy the check.
             check->SetExpression(QStringLiteral("c <> 7"));
             ATable.CheckConstraints().Add(check);
         },
         {t + "ADD CONSTRAINT [c_not_7] CHECK([c] <> 7)"},
         true},
        {"a column renamed and the table too",
         "w",
         [](TSQLiteTableInfo &ATable) {
             // The column statement still addresses the table as w, so it has to come before the
             // rename to w2.
             Field(ATable, "c")->SetFieldName(QStringLiteral("cc"));
             ATable.SetTableName(QStringLiteral("w2"));
         },
         {"ALTER TABLE [main].[w] RENAME COLUMN [c] TO [cc]", "ALTER TABLE \"main\".\"w\" RENAME TO \"w2\""}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        // The case before may have altered or renamed tables, and the setup script would fail on
        // names that still exist.
        Reset();
        Setup(setup);
        const QString name = QString::fromLatin1(item.Table);
        const TChangePlan plan = Plan(name, item.Edit);
        SCOPED_TRACE(plan.Text().toStdString());
        // "NOT NULL off", for example, lists a statement and is marked NewForms: it counts as
        // ALTER TABLE with the bundled library and as a rebuild with any other. An empty list
        // means the rebuild with every library.
        const bool alter = !item.Alter.isEmpty() && (newForms || !item.NewForms);
        EXPECT_EQ(FEditor.ScriptRebuildsTable(), !alter);
        // For a rebuild only the decision is checked here; the plan is not applied.
        if (!alter) {
            continue;
        }
        EXPECT_EQ(Changes(plan), item.Alter);
        EXPECT_FALSE(HasStep(plan, TChangeStepKind::skForeignKeysOff));
        // A rename of the table turns legacy mode off first.
        EXPECT_EQ(plan.Steps().first().Kind == TChangeStepKind::skSetting, FDest->TableName() != name);
        // Counted under the old name before the change and compared below under the new one, which
        // differs when the edit renames the table.
        const QString rows = Value(QStringLiteral("SELECT count(*) FROM ") + name);
        // Apply() returns the error text, so an empty string means that the plan went through.
        EXPECT_EQ(Apply(plan), QString());
        EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        auto *readBack = Table(FDest->TableName());
        ASSERT_NE(readBack, nullptr);
        // Comparing the full CREATE text of both descriptions covers columns, constraints and
        // names at once: what was read back must equal the copy that was edited.
        EXPECT_EQ(GetFullCreateTableSQL(*readBack), GetFullCreateTableSQL(*FDest));
        EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM ") + FDest->TableName()), rows);
    }

    // With the rebuild chosen in the settings, even an added column rebuilds.
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    // The last case above worked on w, so t is still there as the setup made it. The plan itself
    // is dropped, because the editor keeps the answer for the latest one.
    Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("e")); });
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
}

TEST_P(TTableAlterTest, AViewBrokenElsewhereSendsDropsAndRenamesToTheRebuild)
{
    // The library compiles every view after DROP COLUMN and refuses the
    // statement when any is broken; the rebuild leaves that view as it was.
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT); INSERT INTO t VALUES (1, 'x', 'y');"
                         "CREATE TABLE gone(x); CREATE VIEW broken AS SELECT x FROM gone; DROP TABLE gone;"));
    Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { DropField(ATable, "b"); });
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
    // Plan() takes a new copy, so b is present again although the edit before dropped it.
    Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { Field(ATable, "b")->SetFieldName(QStringLiteral("c")); });
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
    // Adding a column compiles nothing else.
    const TChangePlan plan =
        Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("c")); });
    EXPECT_FALSE(FEditor.ScriptRebuildsTable());
    // Applying the plan shows that the broken view really does not stop ADD COLUMN.
    EXPECT_EQ(Apply(plan), QString());
}

// Fault: the dependency map was kept for as long as the source table, so a
// view made since went unseen and DROP COLUMN failed when it ran.
TEST_P(TTableAlterTest, SeesAViewMadeSinceTheLastPlan)
{
    Setup(
        QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b TEXT); INSERT INTO t VALUES (1, 'x', 'y');"));
    TSQLiteTableInfo *source = Table(QStringLiteral("t"));
    Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { DropField(ATable, "b"); });
    // Nothing reads b yet, so the drop can be a plain ALTER TABLE. This first plan also gives the
    // editor the chance to remember dependencies that the view below makes stale.
    EXPECT_FALSE(FEditor.ScriptRebuildsTable());
    Setup(QStringLiteral("CREATE VIEW vb AS SELECT b FROM t"));
    // The test proves something only while the model hands out the same object. With a new source
    // table the editor could start afresh for that reason alone, and a stale map would go
    // unnoticed.
    ASSERT_EQ(Table(QStringLiteral("t")), source);
    Plan(QStringLiteral("t"), [](TSQLiteTableInfo &ATable) { DropField(ATable, "b"); });
    EXPECT_TRUE(FEditor.ScriptRebuildsTable());
}

TEST_P(TTableAlterTest, MovesAnAddedColumnOnlyWhileTheStoredTextIsTheOneReadBefore)
{
    // In t each definition and the PRIMARY KEY clause stand on lines of their own, which lets the
    // new column be given its own line too; one_line is the counterpart. The NULL in the second
    // row matters for the group_concat check below.
    Setup(QStringLiteral("CREATE TABLE t(\n  id INTEGER,\n  a TEXT,\n  PRIMARY KEY (id)\n);"
                         "INSERT INTO t VALUES (1, 'x'), (2, NULL);"
                         "CREATE TABLE one_line(id INTEGER PRIMARY KEY, a TEXT);"));
    const auto addColumn = [](const char *AName) {
        // The inner lambda keeps only the pointer, so the name must outlive the edit; the string
        // literals passed here do.
        return [AName](TSQLiteTableInfo &ATable) {
            ATable.AddSQLiteField(QLatin1String(AName), QStringLiteral("TEXT"))->SetDefaultValue(QStringLiteral("'n'"));
        };
    };
    TChangePlan plan = Plan(QStringLiteral("t"), addColumn("e"));
    EXPECT_EQ(FEditor.AddedColumnDef(), QStringLiteral("[e] TEXT DEFAULT 'n'"));
    ASSERT_TRUE(HasStep(plan, TChangeStepKind::skSchemaText)) << plan.Text().toStdString();
    EXPECT_EQ(Apply(plan), QString());
    // The new definition is expected on its own line between a and the table constraint, indented
    // like its neighbours.
    EXPECT_EQ(
        StoredSQL(QStringLiteral("t")),
        QStringLiteral("CREATE TABLE t(\n  id INTEGER,\n  a TEXT,\n  [e] TEXT DEFAULT 'n',\n  PRIMARY KEY (id)\n)"));
    EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // Joining with NULL gives NULL, and group_concat skips it, so the row with id 2 drops out.
    // What remains is 1, x and the default n.
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(id || a || e) FROM t")), QStringLiteral("1xn"));
    // The schema table can be written only while this setting is on, so it must be off again once
    // the plan has run.
    EXPECT_EQ(Value(QStringLiteral("PRAGMA writable_schema")), QStringLiteral("0"));
    // The model read the new text.
    EXPECT_EQ(Table(QStringLiteral("t"))->Fields().Count(), 3);

    // Someone adds a column between building the change and applying it: the
    // plan was computed from the text before, so it is refused and changes nothing.
    plan = Plan(QStringLiteral("t"), addColumn("f"));
    ASSERT_TRUE(HasStep(plan, TChangeStepKind::skSchemaText));
    // Run directly on the database, behind the back of the plan, so the stored text no longer
    // matches the one the plan was built from.
    FDatabase.Execute(QStringLiteral("ALTER TABLE t ADD COLUMN other TEXT DEFAULT 'o'"));
    // Read after the outside change and before Apply(), so the comparison shows that no trace of
    // column f stays behind, not even from an ADD COLUMN that ran before the refusal.
    const QString written = StoredSQL(QStringLiteral("t"));
    EXPECT_TRUE(Apply(plan).startsWith(QLatin1String("Table t was changed after this change was prepared")));
    EXPECT_EQ(StoredSQL(QStringLiteral("t")), written);
    // The row reads 1, then e with n, then other with o: both the earlier column and the one added
    // from outside are intact.
    EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(id || e || other) FROM t WHERE a = 'x'")),
              QStringLiteral("1no"));

    // A temporary table's text is in temp's schema table.
    FDatabase.Execute(QStringLiteral("CREATE TEMP TABLE tt(\n  id INTEGER,\n  PRIMARY KEY (id)\n)"));
    // The table was made without Apply(), so the model has to read the schema again before Plan()
    // can find it.
    FModel.Refresh();
    plan = Plan(QStringLiteral("tt"), addColumn("e"), QStringLiteral("temp"));
    ASSERT_TRUE(HasStep(plan, TChangeStepKind::skSchemaText));
    EXPECT_EQ(Apply(plan), QString());
    // StoredSQL() does not look in temp, hence the query written out. SQLite stores the statement
    // without the word TEMP, so the expected text begins with CREATE TABLE.
    EXPECT_EQ(Value(QStringLiteral("SELECT sql FROM temp.sqlite_master WHERE name = 'tt'")),
              QStringLiteral("CREATE TABLE tt(\n  id INTEGER,\n  [e] TEXT DEFAULT 'n',\n  PRIMARY KEY (id)\n)"));
    EXPECT_EQ(Value(QStringLiteral("PRAGMA temp.integrity_check")), QStringLiteral("ok"));

    // Where the definitions share a line, SQLite's own place is kept.
    plan = Plan(QStringLiteral("one_line"), addColumn("e"));
    // The column is still added by ALTER TABLE; only the step that rewrites the stored text is
    // left out.
    EXPECT_FALSE(FEditor.ScriptRebuildsTable());
    EXPECT_FALSE(HasStep(plan, TChangeStepKind::skSchemaText));
}

// TEST_P only defines the cases; without this instantiation none of them would run.
INSTANTIATE_SQLITE_LIBRARY_TEST(TTableAlterTest);
