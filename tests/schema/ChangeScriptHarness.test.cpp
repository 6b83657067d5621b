// SPDX-License-Identifier: GPL-3.0-or-later
// One harness for table changes, run over a table of scenarios on both
// libraries. Each scenario is applied four ways ({no transaction, open
// transaction} x {foreign keys on, off}), each once as edited and once with an
// injected failure (a NOT NULL column that a copied row leaves NULL). A
// scenario that the library can apply as ALTER TABLE statements runs both ways,
// and the two must leave the same table (table_xinfo, index_xinfo,
// foreign_key_list) holding the same rows. Before a
// run the schemas are snapshotted (VACUUM INTO for main and the attached
// schema, an image in memory for temp, which VACUUM cannot copy); the change
// goes through the designer's own path (the table editor's plan, applied by
// ChangePlan::Apply); then SQLite itself is asked whether the table reads back
// as the edited copy, the mapped rows equal the snapshot's (EXCEPT both ways),
// every other table and schema row is unchanged, integrity_check is ok,
// foreign_key_check is no worse, every view and trigger compiles,
// sqlite_sequence is kept and the four connection settings are as before. A
// failed or refused run must leave schema and data exactly as the snapshot.
#include "schema/ChangePlan.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Rtti.h"

#include <QMap>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <tuple>

namespace {

using ChangePlan::QualifiedName;
using ChangePlan::QuoteName;

// ---------------------------------------------------------------------------
// Scenarios

struct TScenario {
    const char *Name;
    // Run on a fresh main database with an empty database attached as "aux".
    const char *Setup;
    const char *Schema;
    const char *Table;
    std::function<void(TSQLiteTableInfo &)> Edit;
    // A column of the source with a NULL in some row: the injected failure makes it NOT NULL.
    const char *NullColumn;
    // A statement that must succeed after the change (empty for none).
    const char *Check = "";
};

void PrintTo(const TScenario &AScenario, std::ostream *AStream)
{
    *AStream << AScenario.Name;
}

// A table with a child that cascades, a parent, an index, a trigger that
// writes another table and a view: what a rebuild must leave in place.
const char *const OrdersSetup = R"sql(
CREATE TABLE parent(id INTEGER PRIMARY KEY, code TEXT UNIQUE);
CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER DEFAULT 1, price INTEGER, note TEXT,
               parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE);
CREATE INDEX t_name ON t(name);
CREATE TABLE child(id INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id) ON DELETE CASCADE, memo TEXT);
CREATE TABLE log(id INTEGER PRIMARY KEY, what TEXT);
CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log(what) VALUES ('ins ' || new.name); END;
CREATE VIEW v_t AS SELECT id, name, qty FROM t;
INSERT INTO parent VALUES (1, 'a'), (2, 'b');
INSERT INTO t VALUES (1, 'one', 1, 10, 'n1', 1), (2, 'two', 2, 20, NULL, 2), (5, 'five', 1, 50, 'n5', NULL);
INSERT INTO child VALUES (1, 1, 'c1'), (2, 2, 'c2'), (3, 5, 'c3');
)sql";

TSQLiteFieldInfo *Field(TSQLiteTableInfo &ATable, const char *AName)
{
    return static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QLatin1String(AName)));
}

int FieldIndex(TSQLiteTableInfo &ATable, const char *AName)
{
    return ATable.Fields().IndexOf(ATable.FieldByName(QLatin1String(AName)));
}

const std::vector<TScenario> &Scenarios()
{
    static const std::vector<TScenario> scenarios = {
        {"AddColumn", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) {
             ATable.AddSQLiteField(QStringLiteral("extra"), QStringLiteral("TEXT"))
                 ->SetDefaultValue(QStringLiteral("'x'"));
         },
         "note"},
        {"DropColumn", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(FieldIndex(ATable, "price")); }, "note"},
        {"RenameColumn", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) { Field(ATable, "note")->SetFieldName(QStringLiteral("remark")); }, "note"},
        {"ReorderColumns", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) {
             ATable.Fields().Exchange(FieldIndex(ATable, "name"), FieldIndex(ATable, "note"));
         },
         "note"},
        {"ChangeType", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) { Field(ATable, "price")->SetSQLType(QStringLiteral("REAL")); }, "note"},
        {"ChangePrimaryKey",
         "CREATE TABLE items(code TEXT PRIMARY KEY, label TEXT, n INTEGER);"
         "INSERT INTO items VALUES ('a', 'x', 1), ('b', NULL, 2), ('c', 'z', 3);",
         "main", "items",
         [](TSQLiteTableInfo &ATable) {
             ATable.PrimaryKeyColumns().Clear();
             ATable.AddPrimaryKeyColumn(QStringLiteral("code"));
             ATable.AddPrimaryKeyColumn(QStringLiteral("n"));
         },
         "label"},
        {"NewForeignKey", OrdersSetup, "main", "t",
         [](TSQLiteTableInfo &ATable) {
             auto *key = new TSQLiteForeignKeyInfo();
             key->SetParentTableName(QStringLiteral("parent"));
             key->SetChildKey({QStringLiteral("qty")});
             key->SetParentKey({QStringLiteral("id")});
             ATable.ForeignKeys().Add(key);
         },
         "note"},
        {"Autoincrement",
         "CREATE TABLE seq_t(id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT);"
         "INSERT INTO seq_t(label) VALUES ('a'), (NULL), ('c'), ('d');"
         "DELETE FROM seq_t WHERE id > 2;",
         "main", "seq_t",
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("extra"), QStringLiteral("INTEGER")); },
         "label"},
        {"ConflictIgnoreTarget",
         "CREATE TABLE tags(id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
         "INSERT INTO tags VALUES (1, 'a', NULL), (2, 'b', 'x'), (3, 'c', 'y');",
         "main", "tags",
         [](TSQLiteTableInfo &ATable) {
             Field(ATable, "name")->SetUnique(true);
             Field(ATable, "name")->SetUniqueConflictClause(QStringLiteral("IGNORE"));
         },
         "note"},
        {"WithoutRowIdOn",
         "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT);"
         "INSERT INTO kv VALUES ('a', '1'), ('b', NULL), ('c', '3');",
         "main", "kv", [](TSQLiteTableInfo &ATable) { ATable.SetWithoutRowID(true); }, "v"},
        {"WithoutRowIdOff",
         "CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
         "INSERT INTO kv VALUES ('a', '1'), ('b', NULL), ('c', '3');",
         "main", "kv", [](TSQLiteTableInfo &ATable) { ATable.SetWithoutRowID(false); }, "v"},
        {"GeneratedColumn",
         "CREATE TABLE gen(a INTEGER, b INTEGER, s INTEGER GENERATED ALWAYS AS (a + b) STORED, note TEXT);"
         "INSERT INTO gen(a, b, note) VALUES (1, 2, 'x'), (3, 4, NULL);",
         "main", "gen",
         [](TSQLiteTableInfo &ATable) {
             TSQLiteFieldInfo *twice = ATable.AddSQLiteField(QStringLiteral("twice"), QStringLiteral("INTEGER"));
             twice->SetGeneratedExpr(QStringLiteral("a * 2"));
             twice->SetGeneratedStorage(QStringLiteral("VIRTUAL"));
         },
         "note"},
        {"TempTrigger",
         "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, note TEXT);"
         "CREATE TABLE log(what TEXT);"
         "INSERT INTO t VALUES (1, 'a', NULL), (2, 'b', 'x');"
         "CREATE TEMP TRIGGER t_upd AFTER UPDATE ON main.t BEGIN INSERT INTO log VALUES (new.name); END;",
         "main", "t",
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("extra"), QStringLiteral("TEXT")); },
         "note"},
        {"ExternalContentFts5",
         "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);"
         "CREATE VIRTUAL TABLE docs_fts USING fts5(title, body, content='docs', content_rowid='id');"
         "CREATE TRIGGER docs_ai AFTER INSERT ON docs BEGIN "
         "  INSERT INTO docs_fts(rowid, title, body) VALUES (new.id, new.title, new.body); END;"
         "CREATE TRIGGER docs_ad AFTER DELETE ON docs BEGIN "
         "  INSERT INTO docs_fts(docs_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body); END;"
         "CREATE VIEW docs_hits AS SELECT rowid, title FROM docs_fts WHERE docs_fts MATCH 'sqlite';"
         "INSERT INTO docs VALUES (1, 'sqlite notes', 'about sqlite'), (4, 'other', NULL), (7, 'more', 'sqlite');",
         "main", "docs",
         [](TSQLiteTableInfo &ATable) { ATable.AddSQLiteField(QStringLiteral("tags"), QStringLiteral("TEXT")); },
         "body", "INSERT INTO docs_fts(docs_fts) VALUES ('integrity-check')"},
        {"AttachedSchema",
         "CREATE TABLE aux.at(id INTEGER PRIMARY KEY, name TEXT, price INTEGER, note TEXT);"
         "CREATE INDEX aux.at_name ON at(name);"
         "CREATE TABLE aux.ac(id INTEGER PRIMARY KEY, at_id INTEGER REFERENCES at(id) ON DELETE CASCADE);"
         "CREATE TABLE aux.alog(what TEXT);"
         "CREATE TRIGGER aux.at_ins AFTER INSERT ON at BEGIN INSERT INTO alog VALUES (new.name); END;"
         "CREATE VIEW aux.av AS SELECT id, name FROM at;"
         "CREATE TABLE main.at(id INTEGER PRIMARY KEY, other TEXT);"
         "INSERT INTO aux.at VALUES (1, 'a', 1, NULL), (2, 'b', 2, 'x');"
         "INSERT INTO aux.ac VALUES (1, 1), (2, 2);"
         "INSERT INTO main.at VALUES (9, 'main''s own');",
         "aux", "at", [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(FieldIndex(ATable, "price")); }, "note"},
        {"DropIndexedColumn",
         "CREATE TABLE m(id INTEGER PRIMARY KEY, a TEXT, b TEXT, note TEXT);"
         "CREATE INDEX m_ab ON m(a, b); CREATE INDEX m_note ON m(note);"
         "INSERT INTO m VALUES (1, 'x', 'p', NULL), (2, 'y', 'q', 'r'), (3, 'x', NULL, 's');",
         "main", "m", [](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(FieldIndex(ATable, "b")); }, "note"},
        {"RenameChain",
         "CREATE TABLE r(id INTEGER PRIMARY KEY, a TEXT, b TEXT, note TEXT);"
         "INSERT INTO r VALUES (1, 'a1', 'b1', NULL), (2, 'a2', 'b2', 'n');",
         "main", "r",
         [](TSQLiteTableInfo &ATable) {
             Field(ATable, "b")->SetFieldName(QStringLiteral("c"));
             Field(ATable, "a")->SetFieldName(QStringLiteral("b"));
         },
         "note"},
        {"ChecksAndNotNull",
         "CREATE TABLE k(id INTEGER PRIMARY KEY, qty INTEGER NOT NULL, note TEXT,\n"
         "  CONSTRAINT qty_pos CHECK (qty > 0));"
         "INSERT INTO k VALUES (1, 5, NULL), (2, 50, 'x');",
         "main", "k",
         [](TSQLiteTableInfo &ATable) {
             ATable.CheckConstraints().Delete(0);
             auto *check = new TSQLiteCheckConstraintInfo();
             check->SetConstraintName(QStringLiteral("qty_small"));
             check->SetExpression(QStringLiteral("qty < 100"));
             ATable.CheckConstraints().Add(check);
             Field(ATable, "qty")->SetNotNull(false);
         },
         "note"},
        {"CraftedName",
         "CREATE TABLE \"x] RENAME TO [z]; DROP TABLE y; --\"(id INTEGER PRIMARY KEY, \"a\"\"b\" TEXT, note TEXT);"
         "CREATE TABLE y(v TEXT);"
         "INSERT INTO \"x] RENAME TO [z]; DROP TABLE y; --\" VALUES (1, 'p', NULL), (2, 'q', 'r');"
         "INSERT INTO y VALUES ('kept');",
         "main", "x] RENAME TO [z]; DROP TABLE y; --",
         [](TSQLiteTableInfo &ATable) {
             ATable.AddSQLiteField(QStringLiteral("c] ; DROP TABLE y; --"), QStringLiteral("TEXT"));
         },
         "note"},
    };
    return scenarios;
}

// ---------------------------------------------------------------------------
// Asking SQLite

QString Value(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    return ADatabase.QuerySingleValue(ASQL);
}

QStringList Column(TDLSQLiteDatabase &ADatabase, const QString &ASQL, int AColumn = 0)
{
    QStringList values;
    ADatabase.QueryValueList(ASQL, values, AColumn);
    return values;
}

QString SchemaTable(const QString &ASchema)
{
    return ASchema == QLatin1String("temp") ? QStringLiteral("temp.sqlite_master")
                                            : QualifiedName(ASchema, QStringLiteral("sqlite_master"));
}

// Whether the table has a row id (rowid tables, not WITHOUT ROWID ones).
bool HasRowId(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    return ADatabase.IsPreparableSQL(QStringLiteral("SELECT rowid FROM ") + QualifiedName(ASchema, ATable));
}

// The rows of a table as quoted texts, sorted: a comparable image.
QStringList TableImage(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    QStringList columns;
    const IRecordSetPtr info =
        ADatabase.GetRecordSet(QStringLiteral("PRAGMA %1.table_xinfo(%2)").arg(QuoteName(ASchema), QuoteName(ATable)));
    for (int row = 0; row < info->GetRecordCount(); ++row) {
        if (info->GetValueByName(row, QStringLiteral("hidden")) != QLatin1String("1")) {
            columns << QStringLiteral("quote(%1)").arg(QuoteName(info->GetValueByName(row, QStringLiteral("name"))));
        }
    }
    if (HasRowId(ADatabase, ASchema, ATable)) {
        columns.prepend(QStringLiteral("quote(rowid)"));
    }
    QStringList rows =
        Column(ADatabase, QStringLiteral("SELECT %1 FROM %2")
                              .arg(columns.join(QStringLiteral(" || '|' || ")), QualifiedName(ASchema, ATable)));
    rows.sort();
    return rows;
}

// The schema rows, and the rows of every ordinary table, of the temp schema.
struct TTempImage {
    QStringList SchemaRows;
    QMap<QString, QStringList> Tables;
};

TTempImage ReadTempImage(TDLSQLiteDatabase &ADatabase)
{
    TTempImage image;
    image.SchemaRows = Column(ADatabase, QStringLiteral("SELECT type || '|' || name || '|' || tbl_name || '|' || "
                                                        "ifnull(sql, '') FROM temp.sqlite_master ORDER BY 1"));
    for (const QString &table :
         Column(ADatabase, QStringLiteral("SELECT name FROM temp.sqlite_master WHERE type = 'table'"))) {
        image.Tables.insert(table, TableImage(ADatabase, QStringLiteral("temp"), table));
    }
    return image;
}

QString Settings(TDLSQLiteDatabase &ADatabase)
{
    return QStringLiteral("autocommit=%1 foreign_keys=%2 legacy_alter_table=%3 writable_schema=%4")
        .arg(ADatabase.InTransaction() ? 0 : 1)
        .arg(Value(ADatabase, QStringLiteral("PRAGMA foreign_keys")),
             Value(ADatabase, QStringLiteral("PRAGMA legacy_alter_table")),
             Value(ADatabase, QStringLiteral("PRAGMA writable_schema")));
}

int ForeignKeyProblems(TDLSQLiteDatabase &ADatabase, const QString &ASchema)
{
    return int(Column(ADatabase, QStringLiteral("PRAGMA %1.foreign_key_check").arg(QuoteName(ASchema))).size());
}

// What the library says of a table, for comparing two ways of changing it:
// its columns, its indexes with their columns, its foreign keys and its rows.
QStringList TableFacts(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    const QString table = Literals::QuoteTextLiteral(ATable);
    const auto rows = [&](const QString &AWhat, const QString &ASQL) {
        QStringList lines;
        for (const QString &line : Column(ADatabase, ASQL)) {
            lines << AWhat + QStringLiteral(": ") + line;
        }
        return lines;
    };
    QStringList facts = rows(QStringLiteral("column"),
                             QStringLiteral("SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || "
                                            "ifnull(dflt_value, 'NULL') || '|' || pk || '|' || hidden "
                                            "FROM pragma_table_xinfo(%1, %2)")
                                 .arg(table, Literals::QuoteTextLiteral(ASchema)));
    facts +=
        rows(QStringLiteral("index"),
             QStringLiteral("SELECT l.name || '|' || l.\"unique\" || '|' || l.origin || '|' || l.partial || '|' || "
                            "x.seqno || '|' || x.cid || '|' || ifnull(x.name, '') || '|' || x.\"desc\" || '|' || "
                            "x.coll || '|' || x.\"key\" FROM pragma_index_list(%1, %2) AS l, "
                            "pragma_index_xinfo(l.name, %2) AS x ORDER BY l.name, x.seqno")
                 .arg(table, Literals::QuoteTextLiteral(ASchema)));
    facts += rows(QStringLiteral("foreign key"),
                  QStringLiteral("SELECT id || '|' || seq || '|' || \"table\" || '|' || \"from\" || '|' || "
                                 "ifnull(\"to\", '') || '|' || on_update || '|' || on_delete || '|' || \"match\" "
                                 "FROM pragma_foreign_key_list(%1, %2) ORDER BY id, seq")
                      .arg(table, Literals::QuoteTextLiteral(ASchema)));
    for (const QString &row : TableImage(ADatabase, ASchema, ATable)) {
        facts << QStringLiteral("row: ") + row;
    }
    return facts;
}

// Every view and every trigger, compiled the way the library compiles them
// when used; the ones that fail, with the library's message.
QStringList BrokenObjects(TDLSQLiteDatabase &ADatabase)
{
    QStringList broken;
    for (const QString &schema : {QStringLiteral("main"), QStringLiteral("temp"), QStringLiteral("aux")}) {
        const IRecordSetPtr rows = ADatabase.GetRecordSet(
            QStringLiteral("SELECT type, name, tbl_name FROM %1 WHERE type IN ('view', 'trigger')")
                .arg(SchemaTable(schema)));
        for (int row = 0; row < rows->GetRecordCount(); ++row) {
            const QString type = rows->GetValue(row, 0);
            const QString name = rows->GetValue(row, 1);
            if (type == QLatin1String("view")) {
                if (!ADatabase.IsPreparableSQL(QStringLiteral("SELECT * FROM ") + QualifiedName(schema, name))) {
                    broken << QStringLiteral("view ") + name;
                }
                continue;
            }
            // A trigger compiles with every statement that fires it. A temp
            // trigger's table is the first of that name in temp, main, aux.
            const QString table = rows->GetValue(row, 2);
            QString tableSchema = schema;
            if (schema == QLatin1String("temp")) {
                for (const QString &candidate :
                     {QStringLiteral("temp"), QStringLiteral("main"), QStringLiteral("aux")}) {
                    if (Value(ADatabase, QStringLiteral("SELECT count(*) FROM %1 WHERE name = %2")
                                             .arg(SchemaTable(candidate), Literals::QuoteTextLiteral(table))) != "0") {
                        tableSchema = candidate;
                        break;
                    }
                }
            }
            const QString target = QualifiedName(tableSchema, table);
            QStringList assignments;
            for (const QString &column :
                 Column(ADatabase,
                        QStringLiteral("PRAGMA %1.table_info(%2)").arg(QuoteName(tableSchema), QuoteName(table)), 1)) {
                assignments << QuoteName(column) + QStringLiteral(" = ") + QuoteName(column);
            }
            for (const QString &probe :
                 {QStringLiteral("INSERT INTO ") + target + QStringLiteral(" DEFAULT VALUES"),
                  QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", ")),
                  QStringLiteral("DELETE FROM ") + target}) {
                if (!ADatabase.IsPreparableSQL(probe)) {
                    broken << QStringLiteral("trigger ") + name + QStringLiteral(" (") + probe + u')';
                }
            }
        }
    }
    return broken;
}

// ---------------------------------------------------------------------------
// The harness

struct TCombo {
    bool Transaction;
    bool ForeignKeys;
};

// What one run did: whether its plan rebuilt the table, and, when it applied,
// the facts of the changed table.
struct TRunResult {
    bool Rebuilt = true;
    bool Applied = false;
    QStringList Facts;
};

class TChangeScriptHarness : public ::testing::TestWithParam<std::tuple<TSQLiteLibraryCase, TScenario>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Driver().sqlite3drv_load_library(QString::fromUtf8(Library().Path)));
        PrepareSchemaTests();
        FMode = TSQLiteTableEditor::TableRestructureMode();
    }
    void TearDown() override { TSQLiteTableEditor::SetTableRestructureMode(FMode); }

    static TSQLite3Driver &Driver() { return *SQLite3DriverList().SQLite3Driver(); }
    const TSQLiteLibraryCase &Library() const { return std::get<0>(GetParam()); }
    const TScenario &Scenario() const { return std::get<1>(GetParam()); }

    // One run of the scenario, its plan chosen under AMode (a scenario can run
    // both ways); the failures it finds are reported under the trace.
    TRunResult Run(const TCombo &ACombo, bool AInjectFailure, TTableRestructureMode AMode);
    void RunChecked(const TCombo &ACombo, bool AInjectFailure, TTableRestructureMode AMode, TRunResult &AResult);

    TTableRestructureMode FMode = TTableRestructureMode::trmAlterTable;
};

TRunResult TChangeScriptHarness::Run(const TCombo &ACombo, bool AInjectFailure, TTableRestructureMode AMode)
{
    TRunResult result;
    RunChecked(ACombo, AInjectFailure, AMode, result);
    return result;
}

void TChangeScriptHarness::RunChecked(const TCombo &ACombo, bool AInjectFailure, TTableRestructureMode AMode,
                                      TRunResult &AResult)
{
    TSQLiteTableEditor::SetTableRestructureMode(AMode);
    const TScenario &scenario = Scenario();
    const QString schema = QString::fromLatin1(scenario.Schema);
    const QString tableName = QString::fromUtf8(scenario.Table);
    TempFolder folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.FilePath(QStringLiteral("main.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.Attach(folder.WriteFile(QStringLiteral("aux.db"), QByteArray()), QStringLiteral("aux"), QByteArray());
    // Files of a test need no syncing: they live as long as the run.
    database.Execute(QStringLiteral("PRAGMA main.synchronous = OFF; PRAGMA aux.synchronous = OFF"));
    database.Execute(QString::fromUtf8(scenario.Setup));
    database.Execute(ACombo.ForeignKeys ? QStringLiteral("PRAGMA foreign_keys = ON")
                                        : QStringLiteral("PRAGMA foreign_keys = OFF"));
    TDLSQLiteMetadata metadata;
    metadata.SetDatabase(&database);
    metadata.Refresh();

    auto *source = static_cast<TSQLiteTableInfo *>(metadata.FindTable(schema, tableName));
    ASSERT_NE(source, nullptr);
    std::unique_ptr<TSQLiteTableInfo> dest = CloneObject(source);
    TSQLiteTableEditor editor;
    editor.SetSourceTableInfo(source);
    editor.SetDestTableInfo(dest.get());
    scenario.Edit(*dest);
    if (AInjectFailure) {
        QString column;
        for (const TColumnMapping *mapping : editor.ColumnMapping()) {
            if (mapping->SourceField == QLatin1String(scenario.NullColumn)) {
                column = mapping->DestField;
            }
        }
        ASSERT_FALSE(column.isEmpty());
        dest->FieldByName(column)->SetNotNull(true);
    }
    const TChangePlan plan = editor.GetPlan();
    // The mapping as the plan copies it (the source is read again by the apply).
    QStringList liveColumns;
    QStringList snapColumns;
    for (const TColumnMapping *mapping : editor.ColumnMapping()) {
        if (mapping->IsRowID && (source->WithoutRowID() || dest->WithoutRowID())) {
            continue;
        }
        liveColumns << QuoteName(mapping->DestField);
        snapColumns << QuoteName(mapping->SourceField);
    }
    ASSERT_FALSE(plan.IsEmpty());
    SCOPED_TRACE(plan.Text().toStdString());
    AResult.Rebuilt = editor.ScriptRebuildsTable();
    const bool turnsForeignKeysOff =
        std::any_of(plan.Steps().begin(), plan.Steps().end(),
                    [](const TChangeStep &AStep) { return AStep.Kind == TChangeStepKind::skForeignKeysOff; });

    // Snapshots and what the checks compare with.
    const QString snapMain = folder.FilePath(QStringLiteral("snap_main.db"));
    const QString snapAux = folder.FilePath(QStringLiteral("snap_aux.db"));
    database.Execute(QStringLiteral("VACUUM main INTO ") + Literals::QuoteTextLiteral(snapMain));
    database.Execute(QStringLiteral("VACUUM aux INTO ") + Literals::QuoteTextLiteral(snapAux));
    const TTempImage tempBefore = ReadTempImage(database);
    const int fkBefore =
        ForeignKeyProblems(database, QStringLiteral("main")) + ForeignKeyProblems(database, QStringLiteral("aux"));
    ASSERT_EQ(BrokenObjects(database), QStringList());
    if (ACombo.Transaction) {
        database.Execute(QStringLiteral("BEGIN"));
    }
    const QString settingsBefore = Settings(database);

    QString error;
    try {
        ChangePlan::Apply(database, plan, &metadata);
    } catch (const std::exception &failure) {
        error = QString::fromUtf8(failure.what());
    }
    EXPECT_EQ(Settings(database), settingsBefore);
    if (ACombo.Transaction) {
        database.Execute(QStringLiteral("COMMIT"));
    }

    // Only a plan that needs foreign keys off is refused inside a transaction.
    const bool refused = ACombo.Transaction && ACombo.ForeignKeys && turnsForeignKeysOff;
    const bool fails = refused || AInjectFailure;
    if (refused) {
        EXPECT_TRUE(error.contains(QLatin1String("inside the open transaction"))) << error.toStdString();
    } else if (AInjectFailure) {
        // The copy's NOT NULL failure, or that of ALTER COLUMN ... SET NOT NULL.
        EXPECT_TRUE(error.contains(QLatin1String("constraint failed"))) << error.toStdString();
    } else {
        EXPECT_EQ(error, QString());
    }

    database.Attach(snapMain, QStringLiteral("snap_main"), QByteArray());
    database.Attach(snapAux, QStringLiteral("snap_aux"), QByteArray());
    const auto same = [&](const QString &ASchema, const QString &ATable, const QString &AColumns,
                          const QString &ASnapColumns) {
        const QString live = QStringLiteral("SELECT %1 FROM %2").arg(AColumns, QualifiedName(ASchema, ATable));
        const QString snap = QStringLiteral("SELECT %1 FROM %2")
                                 .arg(ASnapColumns, QualifiedName(QStringLiteral("snap_") + ASchema, ATable));
        EXPECT_EQ(Value(database, QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(live, snap)),
                  QStringLiteral("0"))
            << ASchema.toStdString() << "." << ATable.toStdString();
        EXPECT_EQ(Value(database, QStringLiteral("SELECT count(*) FROM (%1 EXCEPT %2)").arg(snap, live)),
                  QStringLiteral("0"))
            << ASchema.toStdString() << "." << ATable.toStdString();
        EXPECT_EQ(Value(database, QStringLiteral("SELECT count(*) FROM (%1)").arg(live)),
                  Value(database, QStringLiteral("SELECT count(*) FROM (%1)").arg(snap)))
            << ASchema.toStdString() << "." << ATable.toStdString();
    };
    const auto isEdited = [&](const QString &ASchema, const QString &AName) {
        return !fails && ASchema == schema && Identifiers::SameText(AName, tableName);
    };

    for (const QString &part : {QStringLiteral("main"), QStringLiteral("aux")}) {
        SCOPED_TRACE(part.toStdString());
        EXPECT_EQ(Value(database, QStringLiteral("PRAGMA %1.integrity_check").arg(QuoteName(part))),
                  QStringLiteral("ok"));
        // Schema rows: all of them after a failure, all but the edited table's after success.
        const QString rows = QStringLiteral("SELECT type, name, tbl_name, sql FROM %1 WHERE NOT (%2)");
        const QString skip =
            fails            ? QStringLiteral("0")
            : part == schema ? QStringLiteral("tbl_name = %1 COLLATE NOCASE").arg(Literals::QuoteTextLiteral(tableName))
                             : QStringLiteral("0");
        const QString live = rows.arg(SchemaTable(part), skip);
        const QString snap =
            rows.arg(QualifiedName(QStringLiteral("snap_") + part, QStringLiteral("sqlite_master")), skip);
        EXPECT_EQ(Column(database, QStringLiteral("%1 EXCEPT %2").arg(live, snap)), QStringList());
        EXPECT_EQ(Column(database, QStringLiteral("%1 EXCEPT %2").arg(snap, live)), QStringList());
        // Rows of every ordinary table.
        for (const QString &table : Column(
                 database, QStringLiteral("SELECT name FROM %1 WHERE type = 'table' AND sql NOT LIKE 'CREATE "
                                          "VIRTUAL%'")
                               .arg(QualifiedName(QStringLiteral("snap_") + part, QStringLiteral("sqlite_master"))))) {
            if (isEdited(part, table)) {
                continue;
            }
            const bool rowId = table != QLatin1String("sqlite_sequence") && HasRowId(database, part, table);
            same(part, table, rowId ? QStringLiteral("rowid, *") : QStringLiteral("*"),
                 rowId ? QStringLiteral("rowid, *") : QStringLiteral("*"));
        }
    }
    EXPECT_EQ(Value(database, QStringLiteral("PRAGMA temp.integrity_check")), QStringLiteral("ok"));
    const TTempImage tempAfter = ReadTempImage(database);
    EXPECT_EQ(tempAfter.Tables, tempBefore.Tables);
    EXPECT_EQ(tempAfter.SchemaRows, tempBefore.SchemaRows);
    EXPECT_EQ(BrokenObjects(database), QStringList());
    EXPECT_LE(ForeignKeyProblems(database, QStringLiteral("main")) +
                  ForeignKeyProblems(database, QStringLiteral("aux")),
              fkBefore);
    if (*scenario.Check) {
        EXPECT_NO_THROW(database.Execute(QString::fromUtf8(scenario.Check)));
    }
    if (fails) {
        return;
    }

    // The table reads back as the edited copy...
    auto *readBack = static_cast<TSQLiteTableInfo *>(metadata.FindTable(schema, dest->TableName()));
    ASSERT_NE(readBack, nullptr);
    EXPECT_EQ(GetFullCreateTableSQL(*readBack), GetFullCreateTableSQL(*dest));
    // ...and holds the mapped rows.
    same(schema, dest->TableName(), liveColumns.join(QStringLiteral(", ")), snapColumns.join(QStringLiteral(", ")));
    AResult.Applied = true;
    AResult.Facts = TableFacts(database, schema, dest->TableName());
}

TEST_P(TChangeScriptHarness, AppliesSafelyOrLeavesTheDatabaseAsItWas)
{
    for (const bool transaction : {false, true}) {
        for (const bool foreignKeys : {false, true}) {
            for (const bool injectFailure : {false, true}) {
                SCOPED_TRACE(std::string(transaction ? "open transaction" : "no transaction") +
                             (foreignKeys ? ", foreign keys on" : ", foreign keys off") +
                             (injectFailure ? ", injected failure" : ""));
                // A run that falls back to the rebuild is the rebuild run.
                const TRunResult altered =
                    Run({transaction, foreignKeys}, injectFailure, TTableRestructureMode::trmAlterTable);
                if (altered.Rebuilt) {
                    continue;
                }
                SCOPED_TRACE("both ways");
                const TRunResult rebuilt =
                    Run({transaction, foreignKeys}, injectFailure, TTableRestructureMode::trmRebuild);
                EXPECT_TRUE(rebuilt.Rebuilt);
                if (altered.Applied && rebuilt.Applied) {
                    EXPECT_EQ(altered.Facts, rebuilt.Facts);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scenario, TChangeScriptHarness,
                         ::testing::Combine(::testing::ValuesIn(SQLiteLibraryCases()),
                                            ::testing::ValuesIn(Scenarios())),
                         [](const ::testing::TestParamInfo<std::tuple<TSQLiteLibraryCase, TScenario>> &AInfo) {
                             return std::string(std::get<1>(AInfo.param).Name) + "_" + std::get<0>(AInfo.param).Name;
                         });

} // namespace
