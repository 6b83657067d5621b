// SPDX-License-Identifier: GPL-3.0-or-later
// The Design tab and its designers on a real database, once per library: the
// designer is picked for the selected object, the edited copy is applied and
// what the database holds afterwards is checked with SQLite itself.
#include "browser/Tessaly.DesignViewModel.h"

#include "browser/Tessaly.LastChangeScript.h"

#include "schema/ChangeScriptFixture.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"
#include "dataset/DataSet.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives the design tab the way a user would and judges the outcome in the database. The fixture's
// helpers form one path: an object is selected in the tab, a clone of it becomes the visible
// designer's target, the test edits that clone, and the apply gets source and target together.
// Each result is then read back through SQL, through snapshots of schema, rows and settings taken
// before the apply, and through the recorded change script. The recorded scripts and the table
// restructure mode are static state shared by the tests, so the fixture resets both before and
// after each one.
const QString NoErrors = QString::fromLatin1(LastChangeScripts::NoErrorsComment);

// A table with rows, an index, a view and a trigger that use it.
const char *const Script = R"sql(
CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER);
CREATE INDEX ta ON t(a);
INSERT INTO t VALUES (1, 'one', 10), (2, 'two', NULL), (3, 'three', 30);
CREATE VIEW v AS SELECT id, a FROM t WHERE id > 1;
CREATE TABLE log(x);
CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.a); END;
)sql";

// Callers dereference the result at once and the cast is unchecked, so the name must be a column
// the table has at that moment: after a rename of b to c, asking for b no longer works.
TSQLiteFieldInfo *Column(TSQLiteTableInfo &ATable, const char *AName)
{
    return static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QString::fromLatin1(AName)));
}

} // namespace

// Holds the tab and the edited copy for one test. The designer is handed a plain pointer to the
// copy, while the fixture keeps ownership of it, which is why teardown releases the two in a fixed
// order.
class TTessalyDesignViewModelTest : public TChangeScriptTest {
protected:
    void SetUp() override
    {
        TChangeScriptTest::SetUp();
        // A script left by an earlier test under the same alias and table name would be found by
        // Recorded and break the checks that expect nothing to be recorded.
        LastChangeScripts::Clear();
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
        // The three designers get the model here, before a test selects an object, so the single
        // tests need not do it.
        for (TTessalyObjectDesignViewModel *designer : Designers()) {
            designer->SetCurrentMetadata(&FModel);
        }
    }
    void TearDown() override
    {
        // The handler of the stop test captures locals of the test body by reference and reads
        // FTab, so it has to go before the tab does, also when a test ended early.
        FDatabase.SetOnProgress(nullptr);
        // The tab goes first because its designer may still point to the copy as its target.
        FTab.reset();
        FCopy.reset();
        LastChangeScripts::Clear();
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmAlterTable);
    }

    QList<TTessalyObjectDesignViewModel *> Designers() const
    {
        return {FTab->TableDesignViewModel(), FTab->ViewDesignViewModel(), FTab->VirtualTableDesignViewModel()};
    }

    // Selects the object as the tree would and gives its designer an edited
    // copy, as the form does; the edit is then made on the copy.
    template <class T> T &Design(TMetadataBaseItem *AObject)
    {
        // The selection decides which designer is visible, so the designer can only be asked for
        // after this call. The object must be of a kind the tab has a designer for.
        FTab->SetSourceObject(AObject);
        TTessalyObjectDesignViewModel *designer = FTab->VisibleDesigner();
        EXPECT_TRUE(designer);
        // The previous copy is destroyed here: a reference returned by an earlier call of Design
        // must not be used after the next one.
        FCopy = CloneObject(AObject);
        designer->SetTarget(FCopy.get());
        // Nothing checks the type at run time; T has to match the class of the selected object.
        return *static_cast<T *>(FCopy.get());
    }
    TSQLiteTableInfo &DesignTable(const QString &AName) { return Design<TSQLiteTableInfo>(Table(AName)); }
    TSQLiteVirtualTableInfo &DesignVirtualTable(const char *AName)
    {
        // The lookup answers through the out parameter; it starts as null so that a miss does not
        // leave a stray pointer.
        TMetadataBaseItem *object = nullptr;
        EXPECT_TRUE(FModel.FindObject(QString::fromLatin1(AName), object));
        return Design<TSQLiteVirtualTableInfo>(object);
    }
    // Applies as the form's Apply does; the error's text, empty on success.
    QString ApplyDesign()
    {
        TTessalyObjectDesignViewModel *designer = FTab->VisibleDesigner();
        try {
            // Source and target are read from the designer itself, so a test that calls this must
            // have gone through Design first. Exceptions other than the two kinds below pass
            // through and fail the test.
            designer->EditorApply(nullptr, designer->Source(), designer->Target());
        } catch (const EAbort &) {
            // A stop has its own handler ahead of the general one and comes back as a fixed
            // marker, so a test can tell it from an error by the text alone.
            return QStringLiteral("<stopped>");
        } catch (const ECustomException &error) {
            return error.Message();
        }
        return QString();
    }
    // An empty string means that no script is recorded for this name; the tests of refused and
    // unchanged designs rely on that.
    QString Recorded(const QString &AName) { return FindLastChangeScript(FModel.AliasName(), AName); }
    // Fits tables with the columns id, a and b. quote() turns NULL into the word NULL, where a
    // bare NULL would make the whole joined row NULL, and it keeps number 10 apart from text '10'.
    // Row 2 of Script reads 2 'two' NULL.
    QStringList Rows(const QString &ATable)
    {
        return Values(
            QStringLiteral("SELECT quote(id) || ' ' || quote(a) || ' ' || quote(b) FROM %1 ORDER BY id").arg(ATable));
    }

    std::unique_ptr<TTessalyDesignViewModel> FTab = std::make_unique<TTessalyDesignViewModel>();
    std::unique_ptr<QObject> FCopy;
};

// Covers selection and the modified flag. The cases run one after another on the same tab, so each
// also checks that the designer shown before is hidden again.
TEST_P(TTessalyDesignViewModelTest, PicksTheDesignerOfTheSelectedObjectAndFollowsItsEdits)
{
    // The AUTOINCREMENT table is there for its side effect: SQLite creates sqlite_sequence with
    // it, and that is the system table selected further down.
    Setup(QString::fromUtf8(Script) + QStringLiteral("CREATE TABLE s(id INTEGER PRIMARY KEY AUTOINCREMENT);"
                                                     "INSERT INTO s VALUES (NULL);"
                                                     "CREATE VIRTUAL TABLE f USING fts5(a);"));
    TMetadataBaseItem *view = nullptr;
    TMetadataBaseItem *fts = nullptr;
    ASSERT_TRUE(FModel.FindObject(QStringLiteral("v"), view));
    ASSERT_TRUE(FModel.FindObject(QStringLiteral("f"), fts));
    const struct {
        const char *Name;
        QObject *Object;
        TTessalyObjectDesignViewModel *Shown;
    } cases[] = {
        {"table", Table(QStringLiteral("t")), FTab->TableDesignViewModel()},
        {"view", view, FTab->ViewDesignViewModel()},
        {"virtual table", fts, FTab->VirtualTableDesignViewModel()},
        {"nothing", nullptr, nullptr},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        FTab->SetSourceObject(item.Object);
        EXPECT_EQ(FTab->VisibleDesigner(), item.Shown);
        // All three designers are checked in each case, the hidden ones too: they must have let go
        // of their source. In the last case no designer equals the null pointer, so all three must
        // be hidden and empty.
        for (TTessalyObjectDesignViewModel *designer : Designers()) {
            EXPECT_EQ(designer->Visible(), designer == item.Shown);
            EXPECT_EQ(designer->Source(), designer == item.Shown ? item.Object : nullptr);
        }
    }
    // A system table opens read-only; a new object shows its designer empty.
    FTab->SetSourceObject(FModel.FindTable(QStringLiteral("main"), QStringLiteral("sqlite_sequence")));
    EXPECT_TRUE(FTab->TableDesignViewModel()->ReadOnly());
    // With the object cleared first, the class alone decides which designer shows, and its source
    // stays null.
    FTab->SetSourceObject(nullptr);
    FTab->SetSourceClass(&TSQLiteViewInfo::staticMetaObject);
    EXPECT_EQ(FTab->VisibleDesigner(), FTab->ViewDesignViewModel());
    EXPECT_EQ(FTab->ViewDesignViewModel()->Source(), nullptr);

    // An edit makes the visible designer and the tab modified; selecting a
    // view hides the table designer, which is then not modified.
    TSQLiteTableInfo &copy = DesignTable(QStringLiteral("t"));
    // The same designer was read-only for sqlite_sequence a moment ago, so this also shows that
    // the flag follows the selection.
    EXPECT_FALSE(FTab->TableDesignViewModel()->ReadOnly());
    // Applying an unchanged copy runs and records nothing.
    const QStringList schema = SchemaRows();
    EXPECT_EQ(ApplyDesign(), QString());
    EXPECT_EQ(SchemaRows(), schema);
    EXPECT_EQ(Recorded(QStringLiteral("t")), QString());
    copy.AddSQLiteField(QStringLiteral("n"), QStringLiteral("TEXT"));
    // Waits with the event loop running, so the check holds whether the tab learns of the edit
    // within the call or through a later event.
    EXPECT_TRUE(QTest::qWaitFor([this] { return FTab->Modified(); }));
    EXPECT_TRUE(FTab->TableDesignViewModel()->Modified());
    FTab->SetSourceObject(view);
    EXPECT_FALSE(FTab->TableDesignViewModel()->Modified());
    EXPECT_FALSE(FTab->Modified());
}

// Each case edits a fresh copy of the same table in the default alter mode, then checks the result
// with a query of its own and with checks common to all cases.
TEST_P(TTessalyDesignViewModelTest, AppliesEachKindOfChangeKeepingEveryRowAndWhatUsesTheTable)
{
    const QStringList before = {"1 'one' 10", "2 'two' NULL", "3 'three' 30"};
    const struct {
        const char *Name;
        std::function<void(TSQLiteTableInfo &)> Edit;
        const char *Check;
        QStringList Expected;
    } cases[] = {
        {"column renamed", [](TSQLiteTableInfo &ATable) { Column(ATable, "b")->SetFieldName(QStringLiteral("c")); },
         "SELECT quote(id) || ' ' || quote(a) || ' ' || quote(c) FROM t ORDER BY id", before},
        {"column added",
         [](TSQLiteTableInfo &ATable) {
             // The default is SQL text, so the quotes belong to it. The rows that were there
             // before then read x in the new column, as in 1 'one' 10 x.
             ATable.AddSQLiteField(QStringLiteral("d"), QStringLiteral("TEXT"))->SetDefaultValue(QStringLiteral("'x'"));
         },
         "SELECT quote(id) || ' ' || quote(a) || ' ' || quote(b) || ' ' || d FROM t ORDER BY id",
         {"1 'one' 10 x", "2 'two' NULL x", "3 'three' 30 x"}},
        {"column dropped",
         [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(ATable.Fields().IndexOf(Column(ATable, "b"))); },
         "SELECT quote(id) || ' ' || quote(a) FROM t ORDER BY id",
         {"1 'one'", "2 'two'", "3 'three'"}},
        {"column type changed",
         [](TSQLiteTableInfo &ATable) { Column(ATable, "b")->SetSQLType(QStringLiteral("TEXT")); },
         "SELECT quote(id) || ' ' || quote(a) || ' ' || quote(b) || ' ' || "
         "(SELECT type FROM pragma_table_info('t') WHERE name = 'b') FROM t ORDER BY id",
         {"1 'one' '10' TEXT", "2 'two' NULL TEXT", "3 'three' '30' TEXT"}},
        {"index added",
         [](TSQLiteTableInfo &ATable) {
             // The check expects ta,tb in every row: the new index must exist and the old one must
             // have outlived the apply. Its inner SELECT sorts the names so that the joined text
             // does not depend on creation order.
             auto *index = static_cast<TSQLiteIndexInfo *>(ATable.CreateIndexInfo());
             index->SetIndexName(QStringLiteral("tb"));
             index->AddIndexField(QStringLiteral("b"));
             ATable.Indexes().Add(index);
         },
         "SELECT quote(id) || ' ' || quote(a) || ' ' || quote(b) || ' ' || "
         "(SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name)) "
         "FROM t ORDER BY id",
         {"1 'one' 10 ta,tb", "2 'two' NULL ta,tb", "3 'three' 30 ta,tb"}},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        // Dropping the table takes its indexes and its trigger along, so Script can create
        // everything again under the same names. IF EXISTS covers the first pass, when there is
        // nothing to drop.
        FDatabase.Execute(QStringLiteral("DROP VIEW IF EXISTS v; DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS log"));
        Setup(QString::fromUtf8(Script));
        item.Edit(DesignTable(QStringLiteral("t")));
        // Taken just before the apply, so the later comparison shows whether the apply put back
        // each setting it changed.
        const QString settings = Settings();
        ASSERT_EQ(ApplyDesign(), QString());
        EXPECT_EQ(Values(QString::fromUtf8(item.Check)), item.Expected);
        // The view still reads, the trigger still fires, the settings are back.
        EXPECT_EQ(Values(QStringLiteral("SELECT a FROM v ORDER BY id")), (QStringList{"two", "three"}));
        // Only id and a are named, since b may be renamed or gone by now. The insert comes after
        // the view was read, as row 4 would otherwise join two and three there.
        FDatabase.Execute(QStringLiteral("INSERT INTO t(id, a) VALUES (4, 'four')"));
        // Script creates the trigger after its own inserts, so the log starts empty. Exactly one
        // entry means that the trigger outlived the change and that the apply itself logged none
        // of the rows it carried over.
        EXPECT_EQ(Value(QStringLiteral("SELECT group_concat(x) FROM log")), QStringLiteral("four"));
        EXPECT_EQ(Value(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        EXPECT_EQ(Settings(), settings);
        // The outcome is recorded for the alias and name, and handed to the
        // object the refresh read again when it is selected.
        const QString recorded = Recorded(QStringLiteral("t"));
        EXPECT_TRUE(recorded.endsWith(NoErrors)) << recorded.toStdString();
        FTab->SetSourceObject(nullptr);
        // The table is looked up again instead of kept from before the apply, since the refresh
        // after an apply may have replaced the object.
        FTab->SetSourceObject(Table(QStringLiteral("t")));
        EXPECT_EQ(Table(QStringLiteral("t"))->LastChangeScript(), recorded);
    }
}

// Fault pinned: a design made before an ALTER from elsewhere would drop the
// column added since, once the schema model had read the ALTER.
TEST_P(TTessalyDesignViewModelTest, ATableChangedSinceTheDesignWasReadIsRefusedAndReloaded)
{
    // In the first pass the model still shows the table without n, so only the database differs
    // from the design. In the second the model knows n as well, and only the copy is out of date.
    for (const bool modelReadTheChange : {false, true}) {
        SCOPED_TRACE(modelReadTheChange ? "model refreshed" : "model not refreshed");
        FDatabase.Execute(QStringLiteral("DROP VIEW IF EXISTS v; DROP TABLE IF EXISTS t; DROP TABLE IF EXISTS log"));
        Setup(QString::fromUtf8(Script));
        // The design adds z while the ALTER below adds n, so applying the copy as it stands would
        // yield a table without n.
        DesignTable(QStringLiteral("t")).AddSQLiteField(QStringLiteral("z"), QStringLiteral("TEXT"));
        FDatabase.Execute(QStringLiteral("ALTER TABLE t ADD COLUMN n TEXT DEFAULT 'kept'"));
        if (modelReadTheChange) {
            FModel.Refresh();
        }
        // Taken after the ALTER: the refused apply must leave n in place and must not bring in z.
        const QStringList schema = SchemaRows();
        EXPECT_TRUE(
            ApplyDesign().startsWith(QLatin1String("t was changed in the database after the designer read it")));
        EXPECT_EQ(SchemaRows(), schema);
        EXPECT_EQ(Values(QStringLiteral("SELECT n FROM t")), (QStringList{"kept", "kept", "kept"}));
        // The design shows the table as it is now; nothing ran, nothing is recorded.
        TTessalyTableDesignViewModel *designer = FTab->TableDesignViewModel();
        ASSERT_TRUE(designer->Source());
        EXPECT_TRUE(static_cast<TSQLiteTableInfo *>(designer->Source())->FieldByName(QStringLiteral("n")));
        // The outdated copy is dropped as target, so the edit has to be made again on a new copy
        // before the next apply.
        EXPECT_EQ(designer->Target(), nullptr);
        EXPECT_EQ(Recorded(QStringLiteral("t")), QString());
    }
}

// Both cases break off a table rebuild once it is under way, one by a constraint and one by a stop
// from the progress handler, and demand that everything reads as it did before.
TEST_P(TTessalyDesignViewModelTest, AFailureOrAStopMidwayLeavesSchemaRowsAndSettingsAsBefore)
{
    Setup(QString::fromUtf8(Script));
    // Enough rows for the copy to be stopped inside it.
    FDatabase.Execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                                     "INSERT INTO t SELECT i, 'r' || i, i FROM n"));
    FModel.Refresh();
    // Schema and rows are captured once for both cases: the second starts from what the first left
    // behind, so each must restore the database in full.
    const QStringList schema = SchemaRows();
    // That is 19994 rows: the three of Script and the ids 10 to 20000. Starting at 10 keeps the
    // new ids clear of 1 to 3.
    const QStringList rows = Rows(QStringLiteral("t"));
    const struct {
        const char *Name;
        // A NOT NULL that row 2 breaks fails the copy after the new table was made.
        bool Stop;
        const char *Recorded;
        const char *Error;
    } cases[] = {
        {"failing copy", false, "-- Error: ", "NOT NULL constraint failed"},
        {"stopped", true, "-- Error: The change was stopped.", "<stopped>"},
    };
    for (const auto &item : cases) {
        SCOPED_TRACE(item.Name);
        // Set in each pass so that the type change goes through a new table and a copy of the
        // rows, the stretch in which the apply has to break off.
        TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
        TSQLiteTableInfo &copy = DesignTable(QStringLiteral("t"));
        Column(copy, "b")->SetSQLType(QStringLiteral("TEXT"));
        // True only for the failing case, where the NULL in row 2 breaks the copy. In the other
        // case the copy would go through, so only the stop can end it.
        Column(copy, "b")->SetNotNull(!item.Stop);
        int calls = 0;
        bool progressShown = false;
        // The second argument is left unnamed because the stop goes through the tab, as a user's
        // would, and not through the database's own flag.
        FDatabase.SetOnProgress([&](TDLSQLiteDatabase *, bool &) {
            const TTessalyTableDesignViewModel &designer = *FTab->TableDesignViewModel();
            // Stays true once a call has seen a step above 0 in a plan of more than one step, as
            // later calls may come when no apply is running.
            progressShown = progressShown || (designer.ApplyStep() > 0 && designer.ApplyStepCount() > 1);
            // Stopped inside the plan's steps, once the new table was made.
            if (item.Stop && FTab->Applying() && designer.ApplyStep() > 2 && ++calls == 3) {
                FTab->StopApply();
            }
        });
        const QString settings = Settings();
        EXPECT_TRUE(ApplyDesign().contains(QString::fromLatin1(item.Error)));
        // Cleared before the checks, which run queries themselves, and before the captured locals
        // end with this pass of the loop.
        FDatabase.SetOnProgress(nullptr);
        // Required only of the stopped case. The failing copy may break at row 2 before the
        // database has reported any progress.
        EXPECT_TRUE(progressShown || !item.Stop);
        EXPECT_FALSE(FTab->Applying());
        EXPECT_EQ(SchemaRows(), schema);
        EXPECT_EQ(Rows(QStringLiteral("t")), rows);
        EXPECT_EQ(Settings(), settings);
        // A savepoint left open would keep the undone change pending and would nest whatever runs
        // next.
        EXPECT_EQ(FDatabase.SavepointCount(), 0);
        const QString recorded = Recorded(QStringLiteral("t"));
        EXPECT_TRUE(recorded.contains(QString::fromLatin1(item.Recorded))) << recorded.toStdString();
        EXPECT_FALSE(recorded.contains(NoErrors));
        EXPECT_FALSE(recorded.contains(QStringLiteral("does not read as it did")));
    }
}

TEST_P(TTessalyDesignViewModelTest, InsideATransactionARebuildThatNonEmptyChildrenSeeIsRefused)
{
    // The child table c starts empty; the row that refers to p is added later, inside the user's
    // transaction.
    Setup(QStringLiteral("CREATE TABLE p(id INTEGER PRIMARY KEY, v INTEGER);"
                         "CREATE TABLE c(p INTEGER REFERENCES p(id));"
                         "INSERT INTO p VALUES (1, 1);"));
    TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode::trmRebuild);
    FDatabase.Execute(QStringLiteral("BEGIN; INSERT INTO c VALUES (1);"));
    Column(DesignTable(QStringLiteral("p")), "v")->SetSQLType(QStringLiteral("TEXT"));
    const QStringList schema = SchemaRows();
    EXPECT_EQ(ApplyDesign(), QStringLiteral("The current table has foreign key references and cannot be restructured "
                                            "while a transaction is in progress."));
    // Nothing ran: the user's transaction and its row are still there.
    EXPECT_TRUE(FDatabase.InTransaction());
    // The row exists only inside the open transaction, so a count of 0 would mean that the refused
    // apply had rolled it back.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM c")), QStringLiteral("1"));
    EXPECT_EQ(SchemaRows(), schema);
    EXPECT_EQ(Recorded(QStringLiteral("p")), QString());
    FDatabase.Execute(QStringLiteral("ROLLBACK"));
}

// Fault pinned: a table with a temp trigger whose body names a table with its
// schema could never be changed: every Apply was refused as changed since the
// designer read it, as the schema model had not read that trigger.
TEST_P(TTessalyDesignViewModelTest, TablesWithTempTriggersOfAnyFormCanBeChanged)
{
    // Lays down one trigger inside the attached schema and one temp trigger with plain names; the
    // loop below adds temp triggers whose bodies name the schema, where the library takes them.
    Setup(QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT); CREATE TABLE log(x);"
                         "CREATE TABLE aux.u(b); CREATE TABLE aux.ulog(y);"
                         "CREATE TRIGGER aux.own AFTER DELETE ON u BEGIN DELETE FROM ulog; END;"
                         "CREATE TEMP TRIGGER plain AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.a); END;"));
    for (const char *sql :
         {"CREATE TEMP TRIGGER qualified AFTER UPDATE ON main.t BEGIN INSERT INTO main.log VALUES (new.a); END",
          "CREATE TEMP TRIGGER attached AFTER INSERT ON aux.u BEGIN INSERT INTO aux.ulog VALUES (new.b); END"}) {
        try {
            FDatabase.Execute(QString::fromLatin1(sql));
        } catch (const ECustomException &) {
            // A library that does not know the form refuses it.
            EXPECT_EQ(QLatin1String(Library().Name), QLatin1String("system"));
        }
    }
    FModel.Refresh();
    // Read after the attempts, so the list fits either library: attached, own, plain, qualified
    // where both forms were taken, and own, plain where both were refused.
    const QStringList triggers =
        Values(QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type = 'trigger' UNION "
                              "ALL SELECT name FROM aux.sqlite_master WHERE type = 'trigger' "
                              "ORDER BY 1"));
    for (const auto mode : {TTableRestructureMode::trmAlterTable, TTableRestructureMode::trmRebuild}) {
        SCOPED_TRACE(mode == TTableRestructureMode::trmRebuild ? "rebuild" : "alter");
        TSQLiteTableEditor::SetTableRestructureMode(mode);
        for (const auto &[schema, name] : {std::pair{"main", "t"}, std::pair{"aux", "u"}}) {
            SCOPED_TRACE(name);
            TSQLiteTableInfo *table = Table(QString::fromLatin1(name), QString::fromLatin1(schema));
            ASSERT_NE(table, nullptr);
            TSQLiteTableInfo &design = Design<TSQLiteTableInfo>(table);
            // Both modes work on the same tables without a reset, so the mode's number goes into
            // the column name to keep the second pass from adding a duplicate.
            design.AddSQLiteField(QStringLiteral("c%1").arg(int(mode)), QStringLiteral("TEXT"));
            EXPECT_EQ(ApplyDesign(), QString());
            EXPECT_EQ(Values(QStringLiteral("SELECT name FROM sqlite_temp_master WHERE type = 'trigger' UNION ALL "
                                            "SELECT name FROM aux.sqlite_master WHERE type = 'trigger' ORDER BY 1")),
                      triggers);
            // The next pass looks its table up in the model, which has to know the column just
            // added.
            FModel.Refresh();
        }
    }
    // The qualified trigger fires on UPDATE only, so this insert leaves exactly one log entry with
    // either library.
    FDatabase.Execute(QStringLiteral("INSERT INTO t(a) VALUES ('fired')"));
    EXPECT_EQ(Values(QStringLiteral("SELECT x FROM log")), QStringList{QStringLiteral("fired")});
}

// Faults pinned: a virtual table's rows were copied by position whatever the
// new definition named, and an index of external content was copied rather
// than built again from its content, also when its arguments stood on one line
// (searches then missed rows, and the apply said it ran without errors).
TEST_P(TTessalyDesignViewModelTest, AVirtualTableCarriesItsRowsByNameAndRebuildsAnIndexOfExternalContent)
{
    // docs_fts gets no rebuild after it is created, so its index is empty and a search finds row 3
    // only if the apply built it. fx is indexed over body alone: 'sqlite' finds row 5 now, and row
    // 2 only once title is indexed too.
    Setup(QStringLiteral("CREATE VIRTUAL TABLE f USING fts5(a, b);"
                         "INSERT INTO f(rowid, a, b) VALUES (7, 'alpha', 'x'), (9, 'beta', 'y');"
                         "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT);"
                         "INSERT INTO docs VALUES (3, 'sqlite notes'), (8, 'other');"
                         "CREATE VIRTUAL TABLE docs_fts USING fts5(title, content='docs', content_rowid='id');"
                         "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"
                         "INSERT INTO r VALUES (1, 0, 10);"
                         "CREATE TABLE notes(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
                         "INSERT INTO notes VALUES (2, 'sqlite title', 'plain'), (5, 'other', 'sqlite body');"
                         "CREATE VIRTUAL TABLE fx USING fts5(body, content='notes', content_rowid='id');"
                         "INSERT INTO fx(fx) VALUES('rebuild');"));
    const struct {
        const char *Table;
        // Replaces the whole argument list of the module, either one argument per line or, as in
        // the last case, all on one line.
        const char *Arguments;
        // In the recorded script, the statement that ran.
        const char *Carried;
        const char *Rows;
        const char *Query;
    } cases[] = {
        // b is gone and c is new: a is carried, under its row id.
        {"f", "a\nc", "SELECT rowid, \"a\" FROM \"main\".\"f\"", "7 alpha NULL|9 beta NULL",
         "SELECT rowid || ' ' || a || ' ' || quote(c) FROM f ORDER BY rowid"},
        // Nothing to copy: the index is read again from its table.
        {"docs_fts", "title\ncontent='docs'\ncontent_rowid='id'\nprefix='2'", "VALUES('rebuild')", "3",
         "SELECT rowid FROM docs_fts WHERE docs_fts MATCH 'sql*'"},
        {"r", "id\nx0\nx1\ny0\ny1", "SELECT \"id\", \"x0\", \"x1\" FROM", "1 0.0 10.0",
         "SELECT id || ' ' || x0 || ' ' || x1 FROM r"},
        // The arguments on one line, as SQLite reads them: the new column's words are found too.
        {"fx", "body, title, content='notes', content_rowid='id'", "VALUES('rebuild')", "2|5",
         "SELECT rowid FROM fx WHERE fx MATCH 'sqlite' ORDER BY rowid"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Table);
        DesignVirtualTable(c.Table).SetModuleArguments(QString::fromLatin1(c.Arguments));
        ASSERT_EQ(ApplyDesign(), QString());
        const QString recorded = Recorded(QString::fromLatin1(c.Table));
        EXPECT_TRUE(recorded.contains(QString::fromLatin1(c.Carried))) << recorded.toStdString();
        EXPECT_TRUE(recorded.endsWith(NoErrors));
        // The rows are joined with a bar so that values, order and number are compared in one
        // text.
        EXPECT_EQ(Values(QString::fromLatin1(c.Query)).join(u'|'), QString::fromLatin1(c.Rows));
        FModel.Refresh();
    }
    for (const char *name : {"docs_fts", "fx"}) {
        // For an FTS5 table with external content, a non-zero rank makes the integrity check
        // compare the index with the content table as well, and a mismatch raises an error.
        EXPECT_NO_THROW(FDatabase.Execute(
            QStringLiteral("INSERT INTO %1(%1, rank) VALUES ('integrity-check', 1)").arg(QLatin1String(name))));
    }

    // The designer's own carry-over, as the apply asks it once the new definition exists.
    TTessalyVirtualTableDesignViewModel &designer = *FTab->VirtualTableDesignViewModel();
    FDatabase.Execute(QStringLiteral("CREATE VIRTUAL TABLE o USING fts5(a, b); CREATE VIRTUAL TABLE n USING fts5(c);"
                                     "CREATE VIRTUAL TABLE n2 USING fts5(b, a)"));
    FModel.Refresh();
    // Filled by hand and not taken from the model. It names the old and the new table but has no
    // arguments yet, so the shared columns must come from the tables in the database.
    TSQLiteVirtualTableInfo info;
    info.SetModuleName(QStringLiteral("fts5"));
    info.SetOldTableName(QStringLiteral("o"));
    info.SetTableName(QStringLiteral("n"));
    EXPECT_EQ(designer.CarryOverSQL(&FDatabase, &info), QString()) << "only the row id is shared";
    info.SetTableName(QStringLiteral("n2"));
    // n2 declares b before a. Naming the columns in the same order on both sides keeps each value
    // in its own column, where a copy by position would swap them.
    EXPECT_EQ(designer.CarryOverSQL(&FDatabase, &info),
              QStringLiteral("INSERT INTO \"main\".\"n2\"(rowid, \"a\", \"b\")\r\nSELECT rowid, \"a\", \"b\" FROM "
                             "\"main\".\"o\";"));
    // The table n2 itself was created without external content, so the answer follows the
    // arguments given here. The upper-case key shows that the option is recognised whatever its
    // case.
    info.SetModuleArguments(QStringLiteral("a\nCONTENT='docs'"));
    EXPECT_EQ(designer.CarryOverSQL(&FDatabase, &info),
              QStringLiteral("INSERT INTO \"main\".\"n2\"(\"n2\") VALUES('rebuild');"));
}

TEST_P(TTessalyDesignViewModelTest, FullTextRowsKeepTheirRowIdsAndAContentlessTableIsRefused)
{
    // The row ids 10, 20 and 99 have gaps on purpose: a copy that numbered the rows anew would
    // give 1, 2 and 3 and be noticed.
    Setup(QStringLiteral("CREATE VIRTUAL TABLE f5 USING fts5(a, b);"
                         "CREATE VIRTUAL TABLE f4 USING fts4(a, b);"
                         "INSERT INTO f5(rowid, a, b) VALUES (10, 'alpha', 'x'), (20, 'beta', 'y'), (99, 'gamma', 'z');"
                         "INSERT INTO f4(rowid, a, b) VALUES (10, 'alpha', 'x'), (20, 'beta', 'y'), (99, 'gamma', 'z');"
                         "CREATE VIRTUAL TABLE c5 USING fts5(a, content='');"
                         "INSERT INTO c5(rowid, a) VALUES (5, 'kept');"));
    for (const char *name : {"f5", "f4"}) {
        SCOPED_TRACE(name);
        TSQLiteVirtualTableInfo &copy = DesignVirtualTable(name);
        copy.SetModuleArguments(copy.ModuleArguments() + QStringLiteral("\nc"));
        ASSERT_EQ(ApplyDesign(), QString());
        // The rows are fetched through MATCH, so they must be in the new full-text index and not
        // just in the stored content. Column c had no source and reads NULL.
        EXPECT_EQ(Values(QStringLiteral("SELECT rowid || ' ' || a || ' ' || b || ' ' || quote(c) FROM %1 "
                                        "WHERE %1 MATCH 'alpha OR beta OR gamma' ORDER BY rowid")
                             .arg(QString::fromLatin1(name))),
                  (QStringList{"10 alpha x NULL", "20 beta y NULL", "99 gamma z NULL"}));
        EXPECT_TRUE(Recorded(QString::fromLatin1(name)).endsWith(NoErrors));
    }

    TSQLiteVirtualTableInfo &copy = DesignVirtualTable("c5");
    // The edit is of the same kind as the one that succeeds above, so the refusal comes from the
    // table: a contentless one stores only its index, and there are no column values to read back
    // and copy.
    copy.SetModuleArguments(copy.ModuleArguments() + QStringLiteral("\nb"));
    const QStringList schema = SchemaRows();
    EXPECT_TRUE(ApplyDesign().contains(QStringLiteral("c5 is a contentless full-text table")));
    EXPECT_EQ(SchemaRows(), schema);
    // The word is still found under row id 5, so the index was neither emptied nor built anew.
    EXPECT_EQ(Value(QStringLiteral("SELECT rowid FROM c5 WHERE c5 MATCH 'kept'")), QStringLiteral("5"));
    EXPECT_EQ(Recorded(QStringLiteral("c5")), QString());
}

// TEST_P only defines the test bodies; this line creates the runs, one set per SQLite library, and
// Library() tells a body which one it has.
INSTANTIATE_SQLITE_LIBRARY_TEST(TTessalyDesignViewModelTest);
