// SPDX-License-Identifier: GPL-3.0-or-later
// One harness for table changes, run over a table of scenarios on both
// libraries, asking SQLite itself at every turn. A scenario edits a designer's
// copy of one table; the change goes through the designer's own path (the
// table editor's plan, applied by ChangePlan::Apply). Before it runs, the
// harness reads an image of the whole connection (every schema row, every
// table's rows by typeof and exact value, the schema versions), the rows the
// changed table must hold afterwards (its kept columns' values as SQLite
// stores them in the new column types), and what every view and trigger of
// every schema (temp and attached included) says and does: its text, the rows
// of each view, what each trigger's table writes when rows are inserted,
// updated and deleted.
//
// Then it injects a failure before every step of the plan up to the release
// of its savepoint: each must raise and leave the image exactly as it was.
// The change itself must then apply, a failure injected after that release
// notwithstanding (or fail as the scenario says, changing nothing).
// Afterwards the table's table_xinfo, index_xinfo, foreign keys and
// table_list facts must be those of the design made in an empty database,
// its rows the expected ones, every other row and schema row as before, and
// every view and trigger there with its text changed only by the renames,
// compiling, showing and doing what it did, except the ones the scenario
// breaks, which the apply must report (a broken trigger only once the user
// confirmed it). A change that ALTER TABLE can make also runs as a rebuild
// and must leave the same table, and the change runs in an open transaction.
#include "schema/ChangePlan.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Exceptions.h"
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
// Edits

using TEdit = std::function<void(TSQLiteTableInfo &)>;

TSQLiteFieldInfo *Column(TSQLiteTableInfo &ATable, const char *AName)
{
    auto *field = static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QString::fromUtf8(AName)));
    Q_ASSERT_X(field, "Column", "a scenario names a column the table does not have");
    return field;
}

int IndexOf(TSQLiteTableInfo &ATable, const char *AName)
{
    return ATable.Fields().IndexOf(Column(ATable, AName));
}

TEdit Edits(const QList<TEdit> &AEdits)
{
    return [AEdits](TSQLiteTableInfo &ATable) {
        for (const TEdit &edit : AEdits) {
            edit(ATable);
        }
    };
}

TEdit Rename(const char *AFrom, const char *ATo)
{
    return [=](TSQLiteTableInfo &ATable) { Column(ATable, AFrom)->SetFieldName(QString::fromUtf8(ATo)); };
}

// By position: the designer may give a column a name another one still holds.
TEdit RenameAt(int AColumn, const char *ATo)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.Field(AColumn)->SetFieldName(QString::fromUtf8(ATo)); };
}

TEdit Drop(const char *AName)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(IndexOf(ATable, AName)); };
}

TEdit DropAt(int AColumn)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.Fields().Delete(AColumn); };
}

TEdit Move(const char *AName, int ATo)
{
    return [=](TSQLiteTableInfo &ATable) {
        for (int at = IndexOf(ATable, AName); at != ATo; at += at < ATo ? 1 : -1) {
            ATable.Fields().Exchange(at, at < ATo ? at + 1 : at - 1);
        }
    };
}

TEdit Reverse()
{
    return [](TSQLiteTableInfo &ATable) {
        for (int i = 0, j = ATable.Fields().Count() - 1; i < j; ++i, --j) {
            ATable.Fields().Exchange(i, j);
        }
    };
}

TEdit Type(const char *AName, const char *AType)
{
    return [=](TSQLiteTableInfo &ATable) { Column(ATable, AName)->SetSQLType(QString::fromUtf8(AType)); };
}

TEdit Add(const char *AName, const char *AType, const char *ADefault = "")
{
    return [=](TSQLiteTableInfo &ATable) {
        TSQLiteFieldInfo *field = ATable.AddSQLiteField(QString::fromUtf8(AName), QString::fromUtf8(AType));
        field->SetDefaultValue(QString::fromUtf8(ADefault));
    };
}

TEdit NotNull(const char *AName)
{
    return [=](TSQLiteTableInfo &ATable) { Column(ATable, AName)->SetNotNull(true); };
}

TEdit Unique(const char *AName, const char *AConflict = "")
{
    return [=](TSQLiteTableInfo &ATable) {
        Column(ATable, AName)->SetUnique(true);
        Column(ATable, AName)->SetUniqueConflictClause(QString::fromUtf8(AConflict));
    };
}

TEdit Default(const char *AName, const char *AValue)
{
    return [=](TSQLiteTableInfo &ATable) { Column(ATable, AName)->SetDefaultValue(QString::fromUtf8(AValue)); };
}

TEdit Collate(const char *AName, const char *ACollation)
{
    return [=](TSQLiteTableInfo &ATable) { Column(ATable, AName)->SetCollateValue(QString::fromUtf8(ACollation)); };
}

TEdit Check(const char *AName, const char *AExpression)
{
    return [=](TSQLiteTableInfo &ATable) {
        auto *check = new TSQLiteCheckConstraintInfo();
        check->SetConstraintName(QString::fromUtf8(AName));
        check->SetExpression(QString::fromUtf8(AExpression));
        ATable.CheckConstraints().Add(check);
    };
}

TEdit DropChecks()
{
    return [](TSQLiteTableInfo &ATable) { ATable.CheckConstraints().Clear(); };
}

TEdit Generated(const char *AName, const char *AExpression, const char *AStorage)
{
    return [=](TSQLiteTableInfo &ATable) {
        TSQLiteFieldInfo *field = ATable.AddSQLiteField(QString::fromUtf8(AName), QStringLiteral("INTEGER"));
        field->SetGeneratedExpr(QString::fromUtf8(AExpression));
        field->SetGeneratedStorage(QString::fromUtf8(AStorage));
    };
}

TEdit PrimaryKey(const QStringList &AColumns)
{
    return [=](TSQLiteTableInfo &ATable) {
        ATable.PrimaryKeyColumns().Clear();
        for (const QString &column : AColumns) {
            ATable.AddPrimaryKeyColumn(column);
        }
    };
}

TEdit ForeignKey(const char *AColumn, const char *AParent, const char *AParentColumn)
{
    return [=](TSQLiteTableInfo &ATable) {
        auto *key = new TSQLiteForeignKeyInfo();
        key->SetParentTableName(QString::fromUtf8(AParent));
        key->SetChildKey({QString::fromUtf8(AColumn)});
        key->SetParentKey({QString::fromUtf8(AParentColumn)});
        ATable.ForeignKeys().Add(key);
    };
}

TEdit TableName(const char *AName)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.SetTableName(QString::fromUtf8(AName)); };
}

TEdit Strict(bool AOn)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.SetStrict(AOn); };
}

TEdit WithoutRowId(bool AOn)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.SetWithoutRowID(AOn); };
}

TEdit Temporary(bool AOn)
{
    return [=](TSQLiteTableInfo &ATable) { ATable.SetIsTemporary(AOn); };
}

TEdit AddIndex(const char *AName, const char *AColumn)
{
    return [=](TSQLiteTableInfo &ATable) {
        auto *index = static_cast<TSQLiteIndexInfo *>(ATable.CreateIndexInfo());
        index->SetIndexName(QString::fromUtf8(AName));
        index->AddIndexField(QString::fromUtf8(AColumn));
        ATable.Indexes().Add(index);
    };
}

// ---------------------------------------------------------------------------
// Scenarios

struct TScenario {
    const char *Name;
    // Run on a fresh main database with an empty database attached as "aux".
    const char *Setup;
    const char *Schema;
    const char *Table;
    TEdit Edit;
    // Empty: the change applies. Otherwise part of the error it fails with, changing nothing.
    const char *Failure = "";
    // The views and triggers the change breaks, by name, comma-separated: the
    // apply reports them, and refuses a broken trigger until the user confirms.
    const char *Broken = "";
    // A statement that must run after the change.
    const char *Check = "";
};

void PrintTo(const TScenario &AScenario, std::ostream *AStream)
{
    *AStream << AScenario.Name;
}

// A table with every kind of value, a parent and a child, an index, triggers
// on it and on another table that writes it, views over it and over a view,
// and a temporary view and trigger over it: what a change must keep.
const char *const Orders = R"sql(
CREATE TABLE parent(pid INTEGER PRIMARY KEY, code TEXT UNIQUE);
CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER DEFAULT 1, price REAL, note TEXT,
               parent_id INTEGER REFERENCES parent(pid) ON DELETE CASCADE, spare ANY);
CREATE INDEX t_name ON t(name);
CREATE TABLE child(cid INTEGER PRIMARY KEY, t_id INTEGER REFERENCES t(id) ON DELETE CASCADE, memo TEXT);
CREATE TABLE log(lid INTEGER PRIMARY KEY AUTOINCREMENT, what);
CREATE TRIGGER t_ins AFTER INSERT ON t BEGIN INSERT INTO log(what) VALUES ('ins ' || new.name); END;
CREATE TRIGGER t_qty AFTER UPDATE OF qty ON t WHEN new.qty IS NOT old.qty
  BEGIN INSERT INTO log(what) VALUES (new.qty); END;
CREATE TRIGGER child_ins AFTER INSERT ON child
  BEGIN UPDATE t SET note = 'has child' WHERE id = new.t_id AND note IS NULL; END;
CREATE VIEW v_t AS SELECT id, name, qty FROM t;
CREATE VIEW v_dq AS SELECT "note", "price" FROM t;
CREATE VIEW v_v AS SELECT * FROM v_t;
CREATE TEMP VIEW tv AS SELECT name, note FROM main.t;
CREATE TEMP TRIGGER tt AFTER DELETE ON t BEGIN INSERT INTO log(what) VALUES ('del ' || old.id); END;
INSERT INTO parent VALUES (1, 'a'), (2, 'b');
INSERT INTO t VALUES (1, 'one', 1, 10.5, 'n1', 1, X'00ff'), (2, 'two', 2, 0.1, NULL, 2, 'text'),
                     (5, 'five', 2, 1e300, 'n5', NULL, 7), (7, 'seven', NULL, -2, '', 1, 2.5);
INSERT INTO child VALUES (1, 1, 'c1'), (2, 2, 'c2'), (3, 5, 'c3');
DELETE FROM log;
)sql";

// Values of every storage class in columns of every affinity.
const char *const Kinds = R"sql(
CREATE TABLE k(id INTEGER PRIMARY KEY, i INTEGER, r REAL, x TEXT, b BLOB, n NUMERIC, a, odd "VARCHAR" (10));
INSERT INTO k VALUES (1, 1, 1.5, 'one', X'01', '12', 1, 'v1'), (2, '7', 2, 2, 'b', 3.0, 'a', 12),
                     (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL), (4, 4.25, 'r', '4.0', 4, 'n', X'ff', 0.5);
CREATE VIEW k_v AS SELECT id, i, x FROM k;
)sql";

// Expressions over columns: a CHECK, a generated column, an expression and a
// partial index, and a trigger that watches one column.
const char *const Expressions = R"sql(
CREATE TABLE e(id INTEGER PRIMARY KEY, a TEXT CHECK (a <> 'bad'), b INTEGER, c TEXT, d INTEGER,
               g TEXT GENERATED ALWAYS AS (upper(a)) VIRTUAL, CHECK (b >= 0));
CREATE INDEX e_la ON e(lower(a)) WHERE a IS NOT NULL;
CREATE TABLE elog(x);
CREATE TRIGGER e_b AFTER UPDATE OF b ON e BEGIN INSERT INTO elog VALUES ('b changed'); END;
CREATE TRIGGER e_d AFTER UPDATE OF d ON e BEGIN INSERT INTO elog VALUES ('d changed'); END;
CREATE TRIGGER e_ins AFTER INSERT ON e BEGIN INSERT INTO elog VALUES (new.a || new.b); END;
CREATE VIEW e_v AS SELECT "a", "b", g FROM e;
INSERT INTO e(id, a, b, c, d) VALUES (1, 'x', 1, 'p', 4), (2, 'y', 2, NULL, NULL), (3, NULL, 0, 'r', 6);
DELETE FROM elog;
)sql";

// One name in main and aux, each with dependents, and temporary triggers on both.
const char *const SameNames = R"sql(
CREATE TABLE main.s(id INTEGER PRIMARY KEY, a TEXT, b TEXT);
CREATE TABLE aux.s(id INTEGER PRIMARY KEY, a TEXT, b TEXT);
CREATE INDEX aux.s_a ON s(a);
CREATE TABLE aux.slog(x);
CREATE TRIGGER aux.s_ins AFTER INSERT ON s BEGIN INSERT INTO slog VALUES ('aux ' || new.a); END;
CREATE VIEW aux.s_v AS SELECT a, b FROM s;
CREATE TABLE log(x);
CREATE TEMP TRIGGER on_aux AFTER UPDATE ON aux.s BEGIN INSERT INTO log VALUES ('aux ' || new.b); END;
CREATE TEMP TRIGGER on_main AFTER UPDATE ON s BEGIN INSERT INTO log VALUES ('main ' || new.b); END;
CREATE TEMP VIEW s_both AS SELECT m.a AS ma, x.a AS xa FROM main.s AS m JOIN aux.s AS x USING (id);
INSERT INTO main.s VALUES (1, 'm1', 'p'), (2, 'm2', NULL);
INSERT INTO aux.s VALUES (1, 'x1', 'q'), (2, NULL, 'r'), (3, 'x3', 's');
DELETE FROM aux.slog;
)sql";

// A temporary table with its own temporary dependents.
const char *const TempTable = R"sql(
CREATE TEMP TABLE tt(id INTEGER PRIMARY KEY, a TEXT, b REAL);
CREATE INDEX temp.tt_a ON tt(a);
CREATE TEMP TABLE ttlog(x);
CREATE TEMP TRIGGER tt_upd AFTER UPDATE ON tt BEGIN INSERT INTO ttlog VALUES (new.a || new.b); END;
CREATE TEMP VIEW tt_v AS SELECT a, b FROM tt;
INSERT INTO tt VALUES (1, 'x', 1.5), (2, NULL, 2), (3, 'z', NULL);
)sql";

// Names that need quotes everywhere.
const char *const Crafted = R"sql(
CREATE TABLE "x] RENAME TO [z]; DROP TABLE y; --"(id INTEGER PRIMARY KEY, "a""b" TEXT, "select" TEXT);
CREATE TABLE y(v TEXT);
CREATE VIEW "v]" AS SELECT "a""b", "select" FROM "x] RENAME TO [z]; DROP TABLE y; --";
INSERT INTO "x] RENAME TO [z]; DROP TABLE y; --" VALUES (1, 'p', 's1'), (2, 'q', NULL);
INSERT INTO y VALUES ('kept');
CREATE TABLE "order"("group" TEXT, [key] INTEGER, `Äpfel` TEXT);
CREATE VIEW "order view" AS SELECT "group", key, Äpfel FROM "order";
INSERT INTO "order" VALUES ('g1', 1, 'ä'), ('g2', NULL, 'Ä');
)sql";

// Key-value tables with and without a row id, and STRICT ones.
const char *const KeyValue = R"sql(
CREATE TABLE kv(k TEXT PRIMARY KEY, v TEXT, w INTEGER);
CREATE TABLE kw(k TEXT PRIMARY KEY, v TEXT, w INTEGER) WITHOUT ROWID;
CREATE TABLE ks(k INTEGER PRIMARY KEY, v TEXT, w INT) STRICT;
CREATE VIEW kv_v AS SELECT k, v FROM kv;
CREATE VIEW kw_v AS SELECT k, w FROM kw;
CREATE VIEW kv_vv AS SELECT v FROM kv_v;
INSERT INTO kv(rowid, k, v, w) VALUES (10, 'a', '1', 1), (3, 'b', NULL, 2), (7, 'c', '3', NULL);
INSERT INTO kw VALUES ('a', '1', 1), ('b', NULL, 2), ('c', '3', NULL);
INSERT INTO ks VALUES (1, 'x', 10), (2, NULL, 20), (3, 'z', NULL);
)sql";

// A view of every column, views over it that name one, take all by "*" or
// through a sub-query, and one that reads the table without naming a column.
const char *const StarViews = R"sql(
CREATE TABLE s(id INTEGER PRIMARY KEY, a TEXT, e TEXT);
CREATE VIEW s_all AS SELECT * FROM s;
CREATE VIEW s_id AS SELECT id FROM s_all;
CREATE VIEW s_star AS SELECT * FROM s_all;
CREATE VIEW s_sub AS SELECT id FROM (SELECT * FROM s_all);
CREATE VIEW s_count AS SELECT count(*) AS n FROM s;
INSERT INTO s VALUES (1, 'x', 'p'), (2, NULL, 'q');
)sql";

// Columns that take the row id's names, and an AUTOINCREMENT counter above the rows.
const char *const RowIds = R"sql(
CREATE TABLE r(rowid TEXT, _rowid_ TEXT, v TEXT);
CREATE TABLE all3(rowid TEXT, _rowid_ TEXT, oid TEXT);
CREATE TABLE seq_t(id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT);
INSERT INTO r(oid, rowid, _rowid_, v) VALUES (5, 'r1', 'u1', 'v1'), (2, 'r2', NULL, 'v2');
INSERT INTO all3 VALUES ('a', 'b', 'c');
INSERT INTO seq_t(label) VALUES ('a'), (NULL), ('c'), ('d'); DELETE FROM seq_t WHERE id > 2;
)sql";

// An external-content full-text index kept in step by triggers.
const char *const FullText = R"sql(
CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, body TEXT);
CREATE VIRTUAL TABLE docs_fts USING fts5(title, body, content='docs', content_rowid='id');
CREATE TRIGGER docs_ai AFTER INSERT ON docs BEGIN
  INSERT INTO docs_fts(rowid, title, body) VALUES (new.id, new.title, new.body); END;
CREATE TRIGGER docs_ad AFTER DELETE ON docs BEGIN
  INSERT INTO docs_fts(docs_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body); END;
INSERT INTO docs VALUES (1, 'sqlite notes', 'about sqlite'), (4, 'other', NULL), (7, 'more', 'sqlite');
)sql";

const std::vector<TScenario> &Scenarios()
{
    static const std::vector<TScenario> scenarios = {
        // Renames, in every order.
        {"RenameColumn", Orders, "main", "t", Rename("note", "remark")},
        {"RenameIndexedColumn", Orders, "main", "t", Rename("name", "title")},
        {"RenameWatchedColumn", Orders, "main", "t", Rename("qty", "amount")},
        {"RenameKeyColumn", Orders, "main", "t", Rename("id", "tid")},
        {"RenameForeignKeyColumn", Orders, "main", "t", Rename("parent_id", "owner")},
        {"RenameOntoTakenThenTheOtherAway", Orders, "main", "t", Edits({RenameAt(4, "price"), RenameAt(3, "cost")})},
        {"RenameChainSafeOrder", Orders, "main", "t", Edits({Rename("price", "cost"), Rename("note", "price")})},
        {"RenameOntoTakenThenDropTheOther", Orders, "main", "t", Edits({RenameAt(4, "price"), DropAt(3)}), "", "v_dq"},
        {"SwapThroughAFreeName", Orders, "main", "t",
         Edits({Rename("note", "tmp"), Rename("price", "note"), Rename("tmp", "price")})},
        {"SwapThroughASharedName", Orders, "main", "t", Edits({RenameAt(3, "note"), RenameAt(4, "price")})},
        {"RotateThree", Orders, "main", "t", Edits({RenameAt(2, "price"), RenameAt(3, "note"), RenameAt(4, "qty")})},
        {"RenameLetterCase", Orders, "main", "t", Rename("note", "Note")},
        {"RenameToNamesNeedingQuotes", Orders, "main", "t",
         Edits({Rename("note", "my \"note\""), Rename("price", "select"), Rename("spare", "[x]")})},
        {"RenameTable", Orders, "main", "t", TableName("t2")},
        {"RenameTableLetterCase", Orders, "main", "t", TableName("T")},
        {"RenameTableAndColumn", Orders, "main", "t", Edits({TableName("orders"), Rename("name", "title")})},
        {"RenameTableAndAddIndex", Orders, "main", "t", Edits({TableName("orders"), AddIndex("t_note", "note")})},
        {"RenameWhileMoving", Orders, "main", "t", Edits({Move("note", 1), Rename("note", "remark")})},
        {"MoveThenNameAsEachOther", Orders, "main", "t",
         Edits({Move("note", 3), RenameAt(3, "price"), RenameAt(4, "note")})},
        // Drops.
        {"DropUnusedColumn", Orders, "main", "t", Drop("spare")},
        {"DropViewedColumn", Orders, "main", "t", Drop("price"), "", "v_dq"},
        // A view over a view that uses the column is not among the warned ones: refused.
        {"DropIndexedColumn", Orders, "main", "t", Drop("name"), "view v_v"},
        {"DropWrittenColumn", Orders, "main", "t", Drop("note"), "", "child_ins,tv,v_dq"},
        {"DropWatchedColumn", Orders, "main", "t", Drop("qty"), "view v_v"},
        {"DropTwoColumns", Orders, "main", "t", Edits({Drop("spare"), Drop("price")}), "", "v_dq"},
        {"DropAndAddOfTheSameName", Orders, "main", "t", Edits({Drop("price"), Add("price", "TEXT", "'new'")}), "",
         "v_dq"},
        {"DropForeignKeyColumn", Orders, "main", "t", Drop("parent_id")},
        // Reorders.
        {"MoveColumnFirst", Orders, "main", "t", Move("note", 0)},
        {"ReverseColumns", Orders, "main", "t", Reverse()},
        {"ExchangeTwo", Orders, "main", "t", Move("price", 2)},
        // Types and constraints.
        {"RealToText", Orders, "main", "t", Type("price", "TEXT")},
        {"IntegerToReal", Orders, "main", "t", Type("qty", "REAL")},
        {"EveryAffinity", Kinds, "main", "k",
         Edits({Type("i", "TEXT"), Type("r", "INTEGER"), Type("x", "NUMERIC"), Type("b", "REAL"), Type("n", "BLOB"),
                Type("a", "INTEGER")})},
        {"OddDeclaredTypes", Kinds, "main", "k",
         Edits({Type("i", "UNSIGNED BIG INT"), Type("x", "NATIVE CHARACTER"), Type("a", "DOUBLE PRECISION")})},
        {"AddNotNullKept", Orders, "main", "t", NotNull("spare")},
        {"AddNotNullBroken", Orders, "main", "t", NotNull("qty"), "constraint failed"},
        {"AddUniqueKept", Kinds, "main", "k", Edits({Type("x", "TEXT"), Unique("i")})},
        {"AddUniqueBroken", Orders, "main", "t", Unique("parent_id"), "UNIQUE constraint failed"},
        {"AddUniqueIgnoreLosesNoRow", Orders, "main", "t", Unique("parent_id", "IGNORE"), "UNIQUE constraint failed"},
        {"AddCheckKept", Orders, "main", "t", Check("qty_pos", "qty IS NULL OR qty > 0")},
        {"AddCheckBroken", Orders, "main", "t", Check("qty_big", "qty > 1"), "constraint failed"},
        {"DropChecks", Expressions, "main", "e", DropChecks()},
        {"ChangePrimaryKey", Kinds, "main", "k", PrimaryKey({"id", "x"})},
        {"AddForeignKeyKept", Orders, "main", "t", ForeignKey("qty", "parent", "pid")},
        {"AddForeignKeyBroken", Kinds, "main", "k", ForeignKey("i", "k", "id"), "without the row"},
        {"ChangeDefaultAndCollation", Orders, "main", "t", Edits({Default("qty", "5"), Collate("name", "NOCASE")})},
        {"AddColumnAtTheEnd", Orders, "main", "t", Add("extra", "TEXT", "'x'")},
        {"AddGeneratedColumn", Orders, "main", "t", Generated("twice", "qty * 2", "VIRTUAL")},
        {"AddStoredGeneratedColumn", Expressions, "main", "e", Generated("bb", "b + 1", "STORED")},
        {"DropGeneratedColumn", Expressions, "main", "e", Drop("g"), "", "e_v"},
        {"Autoincrement", RowIds, "main", "seq_t", Add("extra", "INTEGER")},
        // STRICT and WITHOUT ROWID, both ways.
        {"ToStrict", KeyValue, "main", "kv", Edits({Type("w", "INTEGER"), Strict(true)})},
        {"ToStrictBroken", KeyValue, "main", "kv", Edits({Type("k", "INTEGER"), Strict(true)}), "datatype mismatch"},
        {"FromStrict", KeyValue, "main", "ks", Strict(false)},
        {"ToWithoutRowId", KeyValue, "main", "kv", WithoutRowId(true)},
        {"FromWithoutRowId", KeyValue, "main", "kw", WithoutRowId(false)},
        {"ToWithoutRowIdRenamingTheKey", KeyValue, "main", "kv", Edits({WithoutRowId(true), Rename("k", "key")})},
        // The rename changes the name of the column kv_v gives, which kv_vv selects: SQLite refuses it.
        {"RenameAColumnAViewOfAViewNames", KeyValue, "main", "kv", Rename("v", "value"), "view kv_vv"},
        {"RenameAColumnAViewOfAViewNamesRebuilt", KeyValue, "main", "kv", Edits({Rename("v", "value"), Strict(true)}),
         "view kv_vv"},
        {"ColumnsNamedAsTheRowId", RowIds, "main", "r", Edits({Rename("v", "value"), Add("w", "TEXT")})},
        // A view over "SELECT *" reads only what it names, a "*" no column by
        // name; count(*) reads no column.
        {"DropAColumnAViewOfAStarViewDoesNotName", StarViews, "main", "s", Drop("e")},
        {"ToWithoutRowIdUnderStarViews", StarViews, "main", "s", WithoutRowId(true)},
        {"EveryRowIdNameTaken", RowIds, "main", "all3", Add("w", "TEXT")},
        // Temporary and attached dependents.
        {"AttachedTableOfAMainName", SameNames, "aux", "s", Edits({Rename("a", "aa"), Add("c", "TEXT")})},
        {"MainTableOfAnAttachedName", SameNames, "main", "s", Edits({Rename("b", "bb"), Add("c", "TEXT")})},
        {"AttachedDropWithTemporaryUsers", SameNames, "aux", "s", Drop("b"), "", "on_aux,s_v"},
        {"TemporaryTable", TempTable, "temp", "tt", Edits({Rename("a", "aa"), Type("b", "TEXT")})},
        {"TemporaryTableReordered", TempTable, "temp", "tt", Reverse()},
        {"TemporaryToMain", TempTable, "temp", "tt", Temporary(false)},
        // Names that need quotes.
        {"CraftedNameAddColumn", Crafted, "main", "x] RENAME TO [z]; DROP TABLE y; --",
         Add("c] ; DROP TABLE y; --", "TEXT")},
        {"CraftedNameRenameColumns", Crafted, "main", "x] RENAME TO [z]; DROP TABLE y; --",
         Edits({Rename("a\"b", "b\"a"), Rename("select", "from"), Add("n", "TEXT")})},
        {"KeywordAndUnicodeNames", Crafted, "main", "order",
         Edits({Rename("group", "by"), Rename("key", "äpfel2"), Rename("Äpfel", "Birnen"), Add("n", "TEXT")})},
        // Expressions that use the columns.
        {"RenameUsedByExpressions", Expressions, "main", "e",
         Edits({Rename("a", "alpha"), Rename("b", "beta"), Add("n", "TEXT")})},
        {"RenameAndTakeTheOldName", Expressions, "main", "e", Edits({Rename("a", "alpha"), Add("a", "INTEGER", "7")})},
        {"DropTheOnlyUpdateOfColumn", Expressions, "main", "e", Drop("d")},
        {"RenameTheOnlyUpdateOfColumn", Expressions, "main", "e", Edits({Rename("b", "bb"), Drop("c")})},
        {"DropAWatchedColumnAndItsCheck", Expressions, "main", "e", Edits({Drop("b"), DropChecks()}), "", "e_ins,e_v"},
        {"DropAColumnACheckUses", Expressions, "main", "e", Drop("b"), "no such column: b"},
        {"CheckWrittenWithTheNewName", Expressions, "main", "e",
         Edits({Rename("c", "cc"), Check("cc_short", "length(cc) < 5")})},
        {"FullTextExternalContent", FullText, "main", "docs", Edits({Add("tags", "TEXT"), Type("title", "TEXT ")}), "",
         "", "INSERT INTO docs_fts(docs_fts) VALUES ('integrity-check')"},
        {"FullTextExternalContentMoved", FullText, "main", "docs", Move("body", 1), "", "",
         "INSERT INTO docs_fts(docs_fts) VALUES ('integrity-check')"},
        {"FullTextContentRetyped", FullText, "main", "docs", Type("body", "INTEGER"), "", "",
         "INSERT INTO docs_fts(docs_fts, rank) VALUES ('integrity-check', 1)"},
    };
    return scenarios;
}

// ---------------------------------------------------------------------------
// Asking SQLite

QString Value(TDLSQLiteDatabase &ADatabase, const QString &ASQL)
{
    return ADatabase.QuerySingleValue(ASQL);
}

QStringList Values(TDLSQLiteDatabase &ADatabase, const QString &ASQL, int AColumn = 0)
{
    QStringList values;
    ADatabase.QueryValueList(ASQL, values, AColumn);
    return values;
}

QString Fold(const QString &AText)
{
    QString folded = AText;
    for (QChar &c : folded) {
        if (c >= u'A' && c <= u'Z') {
            c = QChar(c.unicode() + 32);
        }
    }
    return folded;
}

QString SchemaTable(const QString &ASchema)
{
    return Fold(ASchema) == QLatin1String("temp") ? QStringLiteral("temp.sqlite_master")
                                                  : QualifiedName(ASchema, QStringLiteral("sqlite_master"));
}

QStringList Schemas(TDLSQLiteDatabase &ADatabase)
{
    return Values(ADatabase, QStringLiteral("PRAGMA database_list"), 1);
}

// A value as SQLite holds it: its storage class and its exact text (a real
// with every digit it needs to read back the same).
QString Cell(const QString &AExpression)
{
    return QStringLiteral("(typeof(%1) || ':' || CASE typeof(%1) WHEN 'real' THEN printf('%!.17g', %1) ELSE "
                          "quote(%1) END)")
        .arg(AExpression);
}

// A value as a number compares: 1 and 1.0 alike (for values that a change of
// type converts on purpose).
QString LenientCell(const QString &AExpression)
{
    return QStringLiteral("(CASE WHEN typeof(%1) IN ('integer', 'real') AND %1 = CAST(%1 AS INTEGER) THEN 'num:' || "
                          "CAST(%1 AS INTEGER) WHEN typeof(%1) IN ('integer', 'real') THEN 'num:' || "
                          "printf('%!.17g', %1) ELSE %2 END)")
        .arg(AExpression, Cell(AExpression));
}

// The expression that reads a table's row id, empty for none.
QString RowIdOf(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    if (Value(ADatabase, QStringLiteral("SELECT wr FROM pragma_table_list WHERE schema = %1 AND name = %2")
                             .arg(Literals::QuoteTextLiteral(ASchema), Literals::QuoteTextLiteral(ATable))) !=
        QLatin1String("0")) {
        return QString();
    }
    const QStringList columns =
        Values(ADatabase, QStringLiteral("PRAGMA %1.table_xinfo(%2)").arg(QuoteName(ASchema), QuoteName(ATable)), 1);
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        if (!std::any_of(columns.begin(), columns.end(),
                         [alias](const QString &AName) { return Fold(AName) == QLatin1String(alias); })) {
            return QLatin1String(alias);
        }
    }
    return QString();
}

// The rows of AColumns (and the row id) of a table, one text a row, sorted.
QStringList Rows(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable,
                 const QStringList &AColumns, bool ARowId, bool ALenient = false)
{
    QStringList cells;
    const QString rowId = ARowId ? RowIdOf(ADatabase, ASchema, ATable) : QString();
    if (!rowId.isEmpty()) {
        cells << Cell(rowId);
    }
    for (const QString &column : AColumns) {
        cells << (ALenient ? LenientCell(QuoteName(column)) : Cell(QuoteName(column)));
    }
    if (cells.isEmpty()) {
        return {Value(ADatabase, QStringLiteral("SELECT count(*) FROM ") + QualifiedName(ASchema, ATable))};
    }
    QStringList rows =
        Values(ADatabase, QStringLiteral("SELECT %1 FROM %2")
                              .arg(cells.join(QStringLiteral(" || '|' || ")), QualifiedName(ASchema, ATable)));
    rows.sort();
    return rows;
}

QStringList ColumnsOf(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    return Values(ADatabase, QStringLiteral("PRAGMA %1.table_xinfo(%2)").arg(QuoteName(ASchema), QuoteName(ATable)), 1);
}

// Everything the connection holds: per schema its version, every schema row
// and every row of every ordinary table.
QStringList Image(TDLSQLiteDatabase &ADatabase, const QList<QPair<QString, QString>> &ASkip = {})
{
    QStringList image;
    for (const QString &schema : Schemas(ADatabase)) {
        image << QStringLiteral("version|%1|%2")
                     .arg(schema, Value(ADatabase, QStringLiteral("PRAGMA %1.schema_version").arg(QuoteName(schema))));
        image += Values(ADatabase, QStringLiteral("SELECT 'row|%1|' || type || '|' || name || '|' || tbl_name || '|' "
                                                  "|| ifnull(sql, '') FROM %2 ORDER BY 1")
                                       .arg(schema, SchemaTable(schema)));
        for (const QString &table :
             Values(ADatabase, QStringLiteral("SELECT name FROM %1 WHERE type = 'table' AND sql NOT LIKE 'CREATE "
                                              "VIRTUAL%' ORDER BY name")
                                   .arg(SchemaTable(schema)))) {
            if (std::any_of(ASkip.begin(), ASkip.end(), [&](const QPair<QString, QString> &ASkipped) {
                    return Fold(schema) == Fold(ASkipped.first) && Fold(table) == Fold(ASkipped.second);
                })) {
                continue;
            }
            for (const QString &row : Rows(ADatabase, schema, table, ColumnsOf(ADatabase, schema, table), true)) {
                image << QStringLiteral("data|%1|%2|").arg(schema, table) + row;
            }
        }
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

int ForeignKeyProblems(TDLSQLiteDatabase &ADatabase)
{
    int problems = 0;
    for (const QString &schema : Schemas(ADatabase)) {
        problems += int(Values(ADatabase, QStringLiteral("PRAGMA %1.foreign_key_check").arg(QuoteName(schema))).size());
    }
    return problems;
}

// What SQLite says of a table: its columns, indexes with their columns,
// foreign keys, and its kind (rows, WITHOUT ROWID, STRICT).
QStringList TableFacts(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable)
{
    const QString table = Literals::QuoteTextLiteral(ATable);
    const QString schema = Literals::QuoteTextLiteral(ASchema);
    const auto rows = [&](const QString &AWhat, const QString &ASQL) {
        QStringList lines;
        for (const QString &line : Values(ADatabase, ASQL)) {
            lines << AWhat + QStringLiteral(": ") + line;
        }
        return lines;
    };
    // A default reads the same however it is spaced.
    QStringList facts = rows(QStringLiteral("column"),
                             QStringLiteral("SELECT cid || '|' || name || '|' || type || '|' || \"notnull\" || '|' || "
                                            "ifnull(replace(dflt_value, ' ', ''), 'NULL') || '|' || pk || '|' || "
                                            "hidden FROM pragma_table_xinfo(%1, %2)")
                                 .arg(table, schema));
    facts +=
        rows(QStringLiteral("index"),
             QStringLiteral("SELECT l.name || '|' || l.\"unique\" || '|' || l.origin || '|' || l.partial || '|' || "
                            "x.seqno || '|' || x.cid || '|' || ifnull(x.name, '') || '|' || x.\"desc\" || '|' || "
                            "x.coll || '|' || x.\"key\" FROM pragma_index_list(%1, %2) AS l, "
                            "pragma_index_xinfo(l.name, %2) AS x ORDER BY l.name, x.seqno")
                 .arg(table, schema));
    facts += rows(QStringLiteral("foreign key"),
                  QStringLiteral("SELECT id || '|' || seq || '|' || \"table\" || '|' || \"from\" || '|' || "
                                 "ifnull(\"to\", '') || '|' || on_update || '|' || on_delete || '|' || \"match\" "
                                 "FROM pragma_foreign_key_list(%1, %2) ORDER BY id, seq")
                      .arg(table, schema));
    facts += rows(QStringLiteral("kind"),
                  QStringLiteral("SELECT type || '|' || ncol || '|' || wr || '|' || strict FROM pragma_table_list "
                                 "WHERE schema = %1 AND name = %2")
                      .arg(schema, table));
    return facts;
}

// The table a trigger fires on, as the library finds it: in the trigger's
// schema; for a temporary trigger in the schema its ON clause names, else
// the first of temp, main and the attached schemas that has the table.
QPair<QString, QString> TriggerTable(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATable,
                                     const QString &ASQL)
{
    if (Fold(ASchema) != QLatin1String("temp")) {
        return {ASchema, ATable};
    }
    TTokenizer tokens;
    tokens.SetText(ASQL);
    for (int i = 0; i + 3 < tokens.TokenCount(); ++i) {
        const TToken *on = tokens.Tokens(i);
        if (!on->FIsIdent && on->FValue.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0 &&
            tokens.Tokens(i + 2)->FTokenType == TTokenType::ttDot) {
            return {UnquoteIdentifier(tokens.Tokens(i + 1)->FValue), ATable};
        }
        if (!on->FIsIdent && on->FValue.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) {
            break;
        }
    }
    QStringList order{QStringLiteral("temp")};
    for (const QString &schema : Schemas(ADatabase)) {
        if (Fold(schema) != QLatin1String("temp")) {
            order << schema;
        }
    }
    for (const QString &schema : order) {
        if (Value(ADatabase, QStringLiteral("SELECT count(*) FROM %1 WHERE type IN ('table', 'view') AND name = %2 "
                                            "COLLATE NOCASE")
                                 .arg(SchemaTable(schema), Literals::QuoteTextLiteral(ATable))) != QLatin1String("0")) {
            return {schema, ATable};
        }
    }
    return {QString(), ATable};
}

// A view or trigger of some schema.
struct TDependent {
    QString Schema;
    QString Type;
    QString Name;
    // For a trigger, the schema and name of its table.
    QString TableSchema;
    QString Table;
    QString SQL;

    QString Key() const { return Fold(Schema) + u'.' + Fold(Name); }
};

QList<TDependent> Dependents(TDLSQLiteDatabase &ADatabase)
{
    QList<TDependent> dependents;
    for (const QString &schema : Schemas(ADatabase)) {
        const IRecordSetPtr rows = ADatabase.GetRecordSet(
            QStringLiteral("SELECT type, name, tbl_name, sql FROM %1 WHERE type IN ('view', 'trigger') ORDER BY name")
                .arg(SchemaTable(schema)));
        for (int row = 0; row < rows->GetRecordCount(); ++row) {
            TDependent dependent{schema,    rows->GetValue(row, 0), rows->GetValue(row, 1), QString(),
                                 QString(), rows->GetValue(row, 3)};
            if (dependent.Type == QLatin1String("trigger")) {
                std::tie(dependent.TableSchema, dependent.Table) =
                    TriggerTable(ADatabase, schema, rows->GetValue(row, 2), dependent.SQL);
            }
            dependents << dependent;
        }
    }
    return dependents;
}

// INSERT, UPDATE or DELETE: the first of them in a trigger's text.
QString TriggerEvent(const QString &ASQL)
{
    TTokenizer tokens;
    tokens.SetText(ASQL);
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        const TToken *token = tokens.Tokens(i);
        for (const char *event : {"INSERT", "UPDATE", "DELETE"}) {
            if (!token->FIsIdent && token->FValue.compare(QLatin1String(event), Qt::CaseInsensitive) == 0) {
                return QLatin1String(event);
            }
        }
    }
    return QString();
}

// The views and triggers that do not compile: a view by selecting from it, a
// trigger by preparing the statement that fires it.
QStringList BrokenObjects(TDLSQLiteDatabase &ADatabase)
{
    QStringList broken;
    for (const TDependent &dependent : Dependents(ADatabase)) {
        if (dependent.Type == QLatin1String("view")) {
            if (!ADatabase.IsPreparableSQL(QStringLiteral("SELECT * FROM ") +
                                           QualifiedName(dependent.Schema, dependent.Name))) {
                broken << dependent.Name;
            }
            continue;
        }
        if (dependent.TableSchema.isEmpty()) {
            broken << dependent.Name;
            continue;
        }
        const QString target = QualifiedName(dependent.TableSchema, dependent.Table);
        QStringList assignments;
        for (const QString &column : Values(ADatabase,
                                            QStringLiteral("PRAGMA %1.table_info(%2)")
                                                .arg(QuoteName(dependent.TableSchema), QuoteName(dependent.Table)),
                                            1)) {
            assignments << QuoteName(column) + QStringLiteral(" = ") + QuoteName(column);
        }
        // The statement that fires it: another trigger of the table may be broken.
        const QString event = TriggerEvent(dependent.SQL);
        const QString probe =
            event == QLatin1String("INSERT")
                ? QStringLiteral("INSERT INTO ") + target + QStringLiteral(" DEFAULT VALUES")
            : event == QLatin1String("DELETE")
                ? QStringLiteral("DELETE FROM ") + target
                : QStringLiteral("UPDATE ") + target + QStringLiteral(" SET ") + assignments.join(QStringLiteral(", "));
        if (!ADatabase.IsPreparableSQL(probe)) {
            broken << dependent.Name;
        }
    }
    broken.sort();
    return broken;
}

// A text as a list of tokens, names unquoted and folded, string literals by
// their content (a rename turns a double-quoted string into a single-quoted one).
QStringList Tokens(const QString &ASQL)
{
    TTokenizer tokens;
    tokens.SetText(ASQL);
    QStringList result;
    for (int i = 0; i < tokens.TokenCount(); ++i) {
        const TToken *token = tokens.Tokens(i);
        QString value = token->FValue;
        if (value.startsWith(u'\'')) {
            value = value.mid(1, value.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
        } else if (token->FIsIdent) {
            value = UnquoteIdentifier(value);
        }
        result << Fold(value);
    }
    return result;
}

// Whether AAfter is ABefore with some names turned into the new names of
// ARenames (old, new), token by token, and nothing else changed.
::testing::AssertionResult ChangedOnlyByRenames(const QString &ABefore, const QString &AAfter,
                                                const QList<QPair<QString, QString>> &ARenames)
{
    const QStringList before = Tokens(ABefore);
    const QStringList after = Tokens(AAfter);
    bool same = before.size() == after.size();
    for (int i = 0; same && i < before.size(); ++i) {
        same = before.at(i) == after.at(i) ||
               std::any_of(ARenames.begin(), ARenames.end(), [&](const QPair<QString, QString> &ARename) {
                   return Fold(ARename.first) == before.at(i) && Fold(ARename.second) == after.at(i);
               });
    }
    if (same) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "before: " << ABefore.toStdString() << "\nafter:  " << AAfter.toStdString();
}

// ---------------------------------------------------------------------------
// One run of a scenario

// A fresh database set up for the scenario, its schema model, and the editor
// with the designer's edited copy of the table.
class TRun {
public:
    TRun(const TScenario &AScenario, TTableRestructureMode AMode)
    {
        TSQLiteTableEditor::SetTableRestructureMode(AMode);
        FDatabase.SetFileName(FFolder.FilePath(QStringLiteral("main.db")));
        FDatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        FDatabase.Attach(FFolder.WriteFile(QStringLiteral("aux.db"), QByteArray()), QStringLiteral("aux"),
                         QByteArray());
        // Files of a test need no syncing or journal on disk: they live as long as the run.
        FDatabase.Execute(QStringLiteral("PRAGMA main.synchronous = OFF; PRAGMA aux.synchronous = OFF;"
                                         "PRAGMA main.journal_mode = MEMORY; PRAGMA aux.journal_mode = MEMORY"));
        FDatabase.Execute(QString::fromUtf8(AScenario.Setup));
        FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        FModel.SetDatabase(&FDatabase);
        FModel.Refresh();
        FSource = static_cast<TSQLiteTableInfo *>(
            FModel.FindTable(QString::fromUtf8(AScenario.Schema), QString::fromUtf8(AScenario.Table)));
        if (!FSource) {
            return;
        }
        FDest = CloneObject(FSource);
        FEditor.SetSourceTableInfo(FSource);
        FEditor.SetDestTableInfo(FDest.get());
        AScenario.Edit(*FDest);
        FPlan = FEditor.GetPlan();
        FRebuilt = FEditor.ScriptRebuildsTable();
        FSourceSchema = FSource->IsTemporary() ? QStringLiteral("temp") : SchemaOrMain(FSource->SchemaName());
        FDestSchema = FDest->IsTemporary()                                 ? QStringLiteral("temp")
                      : Fold(FDest->SchemaName()) == QLatin1String("temp") ? QStringLiteral("main")
                                                                           : SchemaOrMain(FDest->SchemaName());
        FSourceTable = FSource->TableName();
        for (const TColumnMapping *mapping : FEditor.ColumnMapping()) {
            if (!mapping->IsRowID && FDest->FieldByName(mapping->DestField)) {
                FKept.append({mapping->SourceField, mapping->DestField});
            }
        }
    }

    // Applies the plan; the error's text, empty on success.
    QString Apply(const ChangePlan::TStepHook &AHook = ChangePlan::TStepHook(),
                  ChangePlan::TApplyResult *AResult = nullptr, bool AConfirmed = false)
    {
        TChangePlan plan = FPlan;
        plan.BreaksConfirmed = AConfirmed;
        try {
            const ChangePlan::TApplyResult result = ChangePlan::Apply(FDatabase, plan, &FModel, AHook);
            if (AResult) {
                *AResult = result;
            }
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

    // The kept columns whose values are not stored as they were: a change of type converts them.
    QStringList Converted() const { return FConverted; }

    // The rows the changed table must hold afterwards: each kept, written
    // column's value as SQLite stores it in a column of the new type (asked of
    // SQLite in a temporary table), and the row id where both tables have one.
    QStringList ExpectedRows()
    {
        QStringList sourceColumns;
        QStringList destColumns;
        std::unique_ptr<TSQLiteTableInfo> oracle = CloneObject(FDest.get());
        for (int i = oracle->Fields().Count() - 1; i >= 0; --i) {
            const auto *field = oracle->Field(i);
            bool kept = false;
            for (const auto &[from, to] : FKept) {
                kept = kept || (Identifiers::SameText(to, field->FieldName()) && field->GeneratedExpr().isEmpty());
            }
            if (!kept) {
                oracle->Fields().Delete(i);
            }
        }
        for (int i = 0; i < oracle->Fields().Count(); ++i) {
            for (const auto &[from, to] : FKept) {
                if (Identifiers::SameText(to, oracle->Field(i)->FieldName())) {
                    sourceColumns << from;
                    destColumns << to;
                }
            }
            oracle->Field(i)->SetFieldName(QStringLiteral("c%1").arg(i));
        }
        oracle->SetTableName(QStringLiteral("_harness_oracle"));
        oracle->SetSchemaName(QStringLiteral("temp"));
        oracle->SetIsTemporary(true);
        oracle->SetWithoutRowID(false);
        const bool rowId = !FSource->WithoutRowID() && !FDest->WithoutRowID() &&
                           !RowIdOf(FDatabase, FSourceSchema, FSourceTable).isEmpty() &&
                           FDest->FieldByName(QStringLiteral("rowid")) == nullptr;
        QStringList oracleColumns;
        QStringList quotedSource;
        for (int i = 0; i < sourceColumns.size(); ++i) {
            oracleColumns << QStringLiteral("c%1").arg(i);
            quotedSource << QuoteName(sourceColumns.at(i));
        }
        if (rowId) {
            oracleColumns.prepend(QStringLiteral("rowid"));
            quotedSource.prepend(RowIdOf(FDatabase, FSourceSchema, FSourceTable));
        }
        FDatabase.Execute(GetCreateTableSQL(*oracle, true));
        QStringList expected;
        QString error;
        try {
            FDatabase.Execute(QStringLiteral("INSERT INTO temp.\"_harness_oracle\"(%1) SELECT %2 FROM %3")
                                  .arg(oracleColumns.join(QStringLiteral(", ")),
                                       quotedSource.join(QStringLiteral(", ")),
                                       QualifiedName(FSourceSchema, FSourceTable)));
            expected = Rows(FDatabase, QStringLiteral("temp"), QStringLiteral("_harness_oracle"),
                            oracleColumns.mid(rowId ? 1 : 0), rowId);
            for (int i = 0; i < sourceColumns.size(); ++i) {
                const QStringList before = Rows(FDatabase, FSourceSchema, FSourceTable, {sourceColumns.at(i)}, true);
                const QStringList after = Rows(FDatabase, QStringLiteral("temp"), QStringLiteral("_harness_oracle"),
                                               {oracleColumns.at(rowId ? i + 1 : i)}, true);
                if (before != after) {
                    FConverted << destColumns.at(i);
                }
            }
        } catch (const std::exception &failure) {
            // A value the new column refuses (STRICT): the change must fail.
            expected = QStringList{QStringLiteral("refused: ") + QString::fromUtf8(failure.what())};
        }
        FDatabase.Execute(QStringLiteral("DROP TABLE temp.\"_harness_oracle\""));
        FExpectedColumns = destColumns;
        FExpectedSourceColumns = sourceColumns;
        FExpectedRowId = rowId;
        return expected;
    }

    // The changed table's rows as they are, read like the expected ones.
    QStringList ActualRows()
    {
        return Rows(FDatabase, FDestSchema, FDest->TableName(), FExpectedColumns, FExpectedRowId);
    }

    // The changed table's kept columns, before or after the change, in one order.
    QStringList KeptRows(bool AAfter, bool ALenient)
    {
        QStringList columns;
        for (int i = 0; i < FExpectedColumns.size(); ++i) {
            columns << (AAfter ? FExpectedColumns.at(i) : FExpectedSourceColumns.at(i));
        }
        return AAfter ? Rows(FDatabase, FDestSchema, FDest->TableName(), columns, FExpectedRowId, ALenient)
                      : Rows(FDatabase, FSourceSchema, FSourceTable, columns, FExpectedRowId, ALenient);
    }

    // The design made in an empty database, as SQLite describes it. Its
    // expressions may still name renamed columns by their old names (the
    // designer's copy keeps them as written); no fact shows an expression,
    // so they are left out.
    QStringList DesignFacts()
    {
        std::unique_ptr<TSQLiteTableInfo> design = CloneObject(FDest.get());
        design->SetSchemaName(QString());
        design->SetIsTemporary(false);
        design->CheckConstraints().Clear();
        for (int i = 0; i < design->Fields().Count(); ++i) {
            TSQLiteFieldInfo &field = *design->Field(i);
            field.CheckConstraints().Clear();
            if (!field.GeneratedExpr().isEmpty()) {
                field.SetGeneratedExpr(QStringLiteral("NULL"));
            }
        }
        TDLSQLiteDatabase scratch;
        scratch.SetFileName(QStringLiteral(":memory:"));
        scratch.SetConnected(true);
        scratch.Execute(GetCreateTableSQL(*design));
        for (int i = 0; i < design->Indexes().Count(); ++i) {
            TSQLiteIndexInfo &index = *design->Index(i);
            if (!index.Where().isEmpty()) {
                index.SetWhere(QStringLiteral("1"));
            }
            for (int j = 0; j < index.IndexFields().Count(); ++j) {
                if (!index.Field(j)->Expression().isEmpty()) {
                    index.Field(j)->SetExpression(QStringLiteral("NULL"));
                }
            }
            scratch.Execute(GetCreateIndexSQL(*design, index));
        }
        return TableFacts(scratch, QStringLiteral("main"), design->TableName());
    }

    TempFolder FFolder;
    TDLSQLiteDatabase FDatabase;
    TDLSQLiteMetadata FModel;
    TSQLiteTableEditor FEditor;
    TSQLiteTableInfo *FSource = nullptr;
    std::unique_ptr<TSQLiteTableInfo> FDest;
    TChangePlan FPlan;
    bool FRebuilt = false;
    QString FSourceSchema;
    QString FSourceTable;
    QString FDestSchema;
    // Each kept column: its name before and after.
    QList<QPair<QString, QString>> FKept;
    QStringList FExpectedColumns;
    QStringList FExpectedSourceColumns;
    bool FExpectedRowId = false;
    QStringList FConverted;
};

// A view's rows as they read with fewer columns: a "*" over a table that lost
// a column stands for the columns left. The rows as they are when the columns
// are as many (a rename may give them new names), or one is not there before.
QStringList ProjectedRows(const QStringList &ARows, const QStringList &AColumns, const QStringList &AKept)
{
    QList<int> at;
    for (const QString &column : AKept) {
        const auto found = std::find_if(AColumns.begin(), AColumns.end(), [&column](const QString &AName) {
            return AName.compare(column, Qt::CaseInsensitive) == 0;
        });
        at << (found == AColumns.end() ? -1 : int(found - AColumns.begin()));
    }
    if (AKept.size() == AColumns.size() || at.contains(-1)) {
        return ARows;
    }
    QStringList rows;
    for (const QString &row : ARows) {
        const QStringList cells = row.split(QChar(31));
        QStringList kept;
        for (const int column : at) {
            kept << cells.value(column);
        }
        rows << kept.join(QChar(31));
    }
    rows.sort();
    return rows;
}

// What the views and triggers show and do, and what the rest of the connection holds.
struct TCapture {
    QStringList Image;
    QString Settings;
    int ForeignKeyProblems = 0;
    QStringList Broken;
    QList<TDependent> Dependents;
    // Schema.name of a view to its rows (cells joined by U+001F), and to its columns.
    QMap<QString, QStringList> ViewRows;
    QMap<QString, QStringList> ViewColumns;
    // A probe of a trigger's table to what the rest of the connection holds after it.
    QMap<QString, QStringList> Effects;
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
    QStringList Broken() const
    {
        QStringList names = QString::fromUtf8(Scenario().Broken).split(u',', Qt::SkipEmptyParts);
        names.sort();
        return names;
    }

    // The names the change gives: kept columns and the table, each (old, new).
    static QList<QPair<QString, QString>> Renames(const TRun &ARun)
    {
        QList<QPair<QString, QString>> renames;
        for (const auto &[from, to] : ARun.FKept) {
            if (from != to) {
                renames.append({from, to});
            }
        }
        if (ARun.FSourceTable != ARun.FDest->TableName()) {
            renames.append({ARun.FSourceTable, ARun.FDest->TableName()});
        }
        return renames;
    }

    TCapture Capture(TRun &ARun, bool AAfter, bool ALenient);
    void CheckApplied(TRun &ARun, const TCapture &ABefore, const QStringList &AExpectedRows,
                      const ChangePlan::TApplyResult &AResult);

    TTableRestructureMode FMode = TTableRestructureMode::trmAlterTable;
};

TCapture TChangeScriptHarness::Capture(TRun &ARun, bool AAfter, bool ALenient)
{
    TDLSQLiteDatabase &database = ARun.FDatabase;
    TCapture capture;
    capture.Image = Image(database);
    capture.Settings = Settings(database);
    capture.ForeignKeyProblems = ForeignKeyProblems(database);
    capture.Broken = BrokenObjects(database);
    capture.Dependents = Dependents(database);
    for (const TDependent &dependent : capture.Dependents) {
        if (dependent.Type != QLatin1String("view") || capture.Broken.contains(dependent.Name)) {
            continue;
        }
        QStringList columns;
        const QStringList names = ColumnsOf(database, dependent.Schema, dependent.Name);
        for (int i = 0; i < names.size(); ++i) {
            columns << QStringLiteral("c%1").arg(i);
        }
        capture.ViewColumns.insert(dependent.Key(), names);
        // By position: a view's columns may take the new names of the columns it selects.
        QStringList cells;
        for (const QString &column : columns) {
            cells << (ALenient ? LenientCell(column) : Cell(column));
        }
        QStringList rows = Values(database, QStringLiteral("WITH w(%1) AS (SELECT * FROM %2) SELECT %3 FROM w")
                                                .arg(columns.join(QStringLiteral(", ")),
                                                     QualifiedName(dependent.Schema, dependent.Name),
                                                     cells.join(QStringLiteral(" || char(31) || "))));
        rows.sort();
        capture.ViewRows.insert(dependent.Key(), rows);
    }
    // Each table with triggers: inserted again, updated in every column and
    // emptied, each in a savepoint rolled back, and what the rest holds then.
    QMap<QString, QPair<QString, QString>> targets;
    for (const TDependent &dependent : capture.Dependents) {
        if (dependent.Type == QLatin1String("trigger") && !dependent.TableSchema.isEmpty()) {
            targets.insert(Fold(dependent.TableSchema) + u'.' + Fold(dependent.Table),
                           {dependent.TableSchema, dependent.Table});
        }
    }
    for (auto [schema, table] : targets) {
        QStringList columns =
            Values(database, QStringLiteral("PRAGMA %1.table_info(%2)").arg(QuoteName(schema), QuoteName(table)), 1);
        QString probeKey = Fold(schema) + u'.' + Fold(table);
        const bool isChanged =
            AAfter ? Fold(schema) == Fold(ARun.FDestSchema) && Fold(table) == Fold(ARun.FDest->TableName())
                   : Fold(schema) == Fold(ARun.FSourceSchema) && Fold(table) == Fold(ARun.FSourceTable);
        QStringList kept;
        if (isChanged) {
            probeKey = QStringLiteral("changed table");
            // The kept columns, in their order before the change, under the names they have now.
            for (const auto &[from, to] : ARun.FKept) {
                const QString name = AAfter ? to : from;
                if (std::any_of(columns.begin(), columns.end(),
                                [&name](const QString &AName) { return Identifiers::SameText(AName, name); })) {
                    kept << name;
                }
            }
            columns = kept;
        }
        QStringList literals;
        if (!columns.isEmpty()) {
            QStringList cells;
            for (const QString &column : columns) {
                cells << QStringLiteral("CASE typeof(%1) WHEN 'real' THEN printf('%!.17g', %1) ELSE quote(%1) END")
                             .arg(QuoteName(column));
            }
            literals =
                Values(database, QStringLiteral("SELECT '(' || %1 || ')' FROM %2")
                                     .arg(cells.join(QStringLiteral(" || ', ' || ")), QualifiedName(schema, table)));
            literals.sort();
        }
        QStringList quoted;
        QStringList assignments;
        for (const QString &column : columns) {
            quoted << QuoteName(column);
            assignments << QuoteName(column) + QStringLiteral(" = ") + QuoteName(column);
        }
        const QString target = QualifiedName(schema, table);
        QList<QPair<QString, QStringList>> probes;
        if (!assignments.isEmpty()) {
            probes.append({QStringLiteral("update"),
                           {QStringLiteral("UPDATE %1 SET %2").arg(target, assignments.join(QStringLiteral(", ")))}});
        }
        probes.append({QStringLiteral("delete"), {QStringLiteral("DELETE FROM ") + target}});
        if (!literals.isEmpty()) {
            probes.append({QStringLiteral("insert"),
                           {QStringLiteral("DELETE FROM ") + target,
                            QStringLiteral("INSERT INTO %1(%2) VALUES %3")
                                .arg(target, quoted.join(QStringLiteral(", ")), literals.join(QStringLiteral(", ")))}});
        }
        for (const auto &[name, statements] : probes) {
            database.Execute(QStringLiteral("SAVEPOINT harness_probe"));
            QString outcome = QStringLiteral("ok");
            try {
                for (const QString &statement : statements) {
                    database.Execute(statement);
                }
            } catch (const std::exception &) {
                outcome = QStringLiteral("failed");
            }
            QStringList effects{outcome};
            // The rest of the connection, the probed table left out (the probe's own doing), and
            // the changed table by its kept columns.
            const QString changedSchema = AAfter ? ARun.FDestSchema : ARun.FSourceSchema;
            const QString changedTable = AAfter ? ARun.FDest->TableName() : ARun.FSourceTable;
            for (const QString &line : Image(database, {{schema, table}, {changedSchema, changedTable}})) {
                if (line.startsWith(QLatin1String("data|"))) {
                    effects << line;
                }
            }
            // Converted values are compared with the rows themselves.
            if (!isChanged && !ALenient) {
                for (const QString &row : ARun.KeptRows(AAfter, false)) {
                    effects << QStringLiteral("changed|") + row;
                }
            }
            database.Execute(QStringLiteral("ROLLBACK TO harness_probe; RELEASE harness_probe"));
            capture.Effects.insert(probeKey + u' ' + name, effects);
        }
    }
    return capture;
}

void TChangeScriptHarness::CheckApplied(TRun &ARun, const TCapture &ABefore, const QStringList &AExpectedRows,
                                        const ChangePlan::TApplyResult &AResult)
{
    TDLSQLiteDatabase &database = ARun.FDatabase;
    const bool lenient = !ARun.Converted().isEmpty();
    const TCapture after = Capture(ARun, true, lenient);
    const QString destTable = ARun.FDest->TableName();
    for (const QString &schema : Schemas(database)) {
        EXPECT_EQ(Value(database, QStringLiteral("PRAGMA %1.integrity_check").arg(QuoteName(schema))),
                  QStringLiteral("ok"))
            << schema.toStdString();
    }
    EXPECT_LE(after.ForeignKeyProblems, ABefore.ForeignKeyProblems);
    EXPECT_EQ(after.Settings, ABefore.Settings);

    // The table: as designed, holding the expected rows.
    EXPECT_EQ(TableFacts(database, ARun.FDestSchema, destTable), ARun.DesignFacts());
    EXPECT_EQ(ARun.ActualRows(), AExpectedRows);
    if (!Identifiers::SameText(ARun.FSourceSchema, ARun.FDestSchema) ||
        !Identifiers::SameText(ARun.FSourceTable, destTable)) {
        EXPECT_EQ(
            Value(database, QStringLiteral("SELECT count(*) FROM %1 WHERE name = %2 COLLATE NOCASE")
                                .arg(SchemaTable(ARun.FSourceSchema), Literals::QuoteTextLiteral(ARun.FSourceTable))),
            QStringLiteral("0"));
    }

    // Everything else as it was: rows of other tables, the sequence, and the
    // schema rows of other objects, changed by the renames alone.
    const auto isChanged = [&](const QString &ASchema, const QString &ATable) {
        return (Fold(ASchema) == Fold(ARun.FSourceSchema) && Fold(ATable) == Fold(ARun.FSourceTable)) ||
               (Fold(ASchema) == Fold(ARun.FDestSchema) && Fold(ATable) == Fold(destTable));
    };
    const QList<QPair<QString, QString>> renames = Renames(ARun);
    const auto data = [&](const QStringList &AImage) {
        QStringList lines;
        for (const QString &line : AImage) {
            const QStringList parts = line.split(u'|');
            if (parts.at(0) != QLatin1String("data") || isChanged(parts.at(1), parts.at(2)) ||
                (parts.at(2) == QLatin1String("sqlite_sequence") &&
                 (parts.value(4) == QStringLiteral("text:") + Literals::QuoteTextLiteral(ARun.FSourceTable) ||
                  parts.value(4) == QStringLiteral("text:") + Literals::QuoteTextLiteral(destTable)))) {
                continue;
            }
            lines << line;
        }
        return lines;
    };
    EXPECT_EQ(data(after.Image), data(ABefore.Image));
    const auto schemaRows = [&](const QStringList &AImage) {
        QMap<QString, QString> rows;
        for (const QString &line : AImage) {
            if (line.startsWith(QLatin1String("row|")) &&
                !isChanged(line.section(u'|', 1, 1), line.section(u'|', 4, 4))) {
                rows.insert(line.section(u'|', 1, 3), line.section(u'|', 5));
            }
        }
        return rows;
    };
    const QMap<QString, QString> rowsBefore = schemaRows(ABefore.Image);
    const QMap<QString, QString> rowsAfter = schemaRows(after.Image);
    EXPECT_EQ(rowsAfter.keys(), rowsBefore.keys());
    for (auto it = rowsBefore.constBegin(); it != rowsBefore.constEnd(); ++it) {
        const QString &type = it.key().section(u'|', 1, 1);
        const QString &name = it.key().section(u'|', 2, 2);
        if (rowsAfter.contains(it.key()) && !Broken().contains(name) && type != QLatin1String("trigger")) {
            EXPECT_TRUE(ChangedOnlyByRenames(it.value(), rowsAfter.value(it.key()), renames)) << it.key().toStdString();
        }
    }
    const auto sequence = [&](const QString &ATable) {
        return Value(database, QStringLiteral("SELECT seq FROM %1 WHERE name = %2")
                                   .arg(QualifiedName(ARun.FDestSchema, QStringLiteral("sqlite_sequence")),
                                        Literals::QuoteTextLiteral(ATable)));
    };
    if (database.IsPreparableSQL(QStringLiteral("SELECT seq FROM ") +
                                 QualifiedName(ARun.FDestSchema, QStringLiteral("sqlite_sequence")))) {
        const QString before = ABefore.Image.filter(QStringLiteral("data|%1|sqlite_sequence|").arg(ARun.FDestSchema))
                                   .filter(Literals::QuoteTextLiteral(ARun.FSourceTable))
                                   .value(0)
                                   .section(u'|', -1);
        if (!before.isEmpty()) {
            EXPECT_EQ(QStringLiteral("integer:") + sequence(destTable), before);
        }
    }

    // Views and triggers: the ones the scenario breaks are reported; every
    // other one is still there, its text changed only by the renames, and
    // shows and does what it did.
    QStringList reported;
    for (const QString &line : AResult.BrokenDependents) {
        reported << line.section(u' ', 1, 1).section(u':', 0, 0);
    }
    reported.sort();
    EXPECT_EQ(reported, Broken()) << AResult.BrokenDependents.join(u'\n').toStdString();
    // A broken one may still compile (reading a text constant where its column was).
    for (const QString &name : after.Broken) {
        EXPECT_TRUE(ABefore.Broken.contains(name) || Broken().contains(name)) << name.toStdString();
    }
    QStringList designTriggers;
    for (const TBaseTriggerInfo *trigger : ARun.FDest->Triggers()) {
        designTriggers << Fold(trigger->Name());
    }
    for (const TDependent &dependent : ABefore.Dependents) {
        SCOPED_TRACE(dependent.Type.toStdString() + ' ' + dependent.Name.toStdString());
        const bool own =
            dependent.Type == QLatin1String("trigger") && isChanged(dependent.TableSchema, dependent.Table);
        if (own && !designTriggers.contains(Fold(dependent.Name))) {
            continue;
        }
        const auto found = std::find_if(after.Dependents.begin(), after.Dependents.end(), [&](const TDependent &AItem) {
            return AItem.Key() == dependent.Key() && AItem.Type == dependent.Type;
        });
        // A temporary trigger of a table moved out of temp stays in temp.
        ASSERT_NE(found, after.Dependents.end()) << "lost";
        if (Broken().contains(dependent.Name)) {
            continue;
        }
        EXPECT_TRUE(ChangedOnlyByRenames(dependent.SQL, found->SQL, renames));
        if (dependent.Type == QLatin1String("view")) {
            const QString key = dependent.Key();
            if (ABefore.ViewRows.contains(key)) {
                EXPECT_EQ(after.ViewRows.value(key).size(), ABefore.ViewRows.value(key).size());
                if (!lenient) {
                    EXPECT_EQ(after.ViewRows.value(key),
                              ProjectedRows(ABefore.ViewRows.value(key), ABefore.ViewColumns.value(key),
                                            after.ViewColumns.value(key)));
                }
            }
        }
    }
    // A table whose trigger the scenario breaks is not probed.
    for (auto it = ABefore.Effects.constBegin(); it != ABefore.Effects.constEnd(); ++it) {
        bool skip = false;
        for (const TDependent &dependent : ABefore.Dependents) {
            if (dependent.Type == QLatin1String("trigger") && Broken().contains(dependent.Name)) {
                const QString key = isChanged(dependent.TableSchema, dependent.Table)
                                        ? QStringLiteral("changed table")
                                        : Fold(dependent.TableSchema) + u'.' + Fold(dependent.Table);
                skip = skip || it.key().startsWith(key + u' ');
            }
        }
        if (!skip) {
            EXPECT_EQ(after.Effects.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    if (*Scenario().Check) {
        EXPECT_NO_THROW(database.Execute(QString::fromUtf8(Scenario().Check)));
    }
}

TEST_P(TChangeScriptHarness, KeepsEveryValueAndDependentOrChangesNothing)
{
    const TScenario &scenario = Scenario();
    const bool failing = *scenario.Failure != 0;
    TRun run(scenario, TTableRestructureMode::trmAlterTable);
    ASSERT_NE(run.FSource, nullptr);
    ASSERT_FALSE(run.FPlan.IsEmpty());
    SCOPED_TRACE(run.FPlan.Text().toStdString());
    const QStringList expectedRows = run.ExpectedRows();
    const TCapture before = Capture(run, false, !run.Converted().isEmpty());
    // Every dependent works before the change.
    ASSERT_EQ(before.Broken, QStringList());

    const bool breaksTrigger =
        std::any_of(before.Dependents.begin(), before.Dependents.end(), [&](const TDependent &A) {
            return A.Type == QLatin1String("trigger") && Broken().contains(A.Name);
        });

    // A failure before each step up to the release changes nothing.
    int release = -1;
    for (int i = 0; i < run.FPlan.Steps().size(); ++i) {
        if (run.FPlan.Steps().at(i).Kind == TChangeStepKind::skRelease) {
            release = i;
        }
    }
    for (int at = 0; at <= release; ++at) {
        SCOPED_TRACE("failure injected before step " + std::to_string(at));
        const QString error = run.Apply(
            [at](int AStep) {
                if (AStep == at) {
                    throw EDatabaseError(QStringLiteral("injected failure"));
                }
            },
            nullptr, breaksTrigger);
        // A change that fails of itself may fail before the step.
        if (!failing) {
            EXPECT_EQ(error, QStringLiteral("injected failure"));
        }
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(Image(run.FDatabase), before.Image);
        EXPECT_EQ(Settings(run.FDatabase), before.Settings);
    }

    // A trigger it breaks only with the user's confirmation.
    if (breaksTrigger && !failing) {
        const QString error = run.Apply();
        EXPECT_TRUE(error.startsWith(QLatin1String("This change would break triggers"))) << error.toStdString();
        EXPECT_EQ(Image(run.FDatabase), before.Image);
    }
    ChangePlan::TApplyResult result;
    // A failure after the release (a setting put back) cannot undo the change
    // and must not report it as failed.
    const int afterRelease = release + 1 < run.FPlan.Steps().size() ? release + 1 : -1;
    const QString error = run.Apply(
        [afterRelease](int AStep) {
            if (AStep == afterRelease) {
                throw EDatabaseError(QStringLiteral("injected failure"));
            }
        },
        &result, breaksTrigger);
    EXPECT_EQ(Settings(run.FDatabase), before.Settings);
    if (failing) {
        EXPECT_TRUE(error.contains(QString::fromUtf8(scenario.Failure))) << "error: " << error.toStdString();
        EXPECT_EQ(Image(run.FDatabase), before.Image);
        return;
    }
    ASSERT_EQ(error, QString());
    CheckApplied(run, before, expectedRows, result);
    const QStringList facts = TableFacts(run.FDatabase, run.FDestSchema, run.FDest->TableName());
    const QStringList rows = run.ActualRows();

    // The same change as a rebuild (where ALTER TABLE made it) leaves the same table.
    if (!run.FRebuilt) {
        SCOPED_TRACE("as a rebuild");
        TRun rebuilt(scenario, TTableRestructureMode::trmRebuild);
        rebuilt.ExpectedRows();
        EXPECT_EQ(rebuilt.Apply(ChangePlan::TStepHook(), nullptr, breaksTrigger), QString());
        EXPECT_EQ(TableFacts(rebuilt.FDatabase, rebuilt.FDestSchema, rebuilt.FDest->TableName()), facts);
        EXPECT_EQ(rebuilt.ActualRows(), rows);
    }

    // In an open transaction: with foreign keys on, a plan that must turn
    // them off is refused and changes nothing; with them off it applies.
    for (const bool foreignKeys : {true, false}) {
        SCOPED_TRACE(foreignKeys ? "open transaction, foreign keys on" : "open transaction, foreign keys off");
        TRun inTransaction(scenario, TTableRestructureMode::trmAlterTable);
        inTransaction.ExpectedRows();
        if (!foreignKeys) {
            inTransaction.FDatabase.Execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        }
        const QStringList start = Image(inTransaction.FDatabase);
        inTransaction.FDatabase.Execute(QStringLiteral("BEGIN"));
        const QString error = inTransaction.Apply(ChangePlan::TStepHook(), nullptr, breaksTrigger);
        EXPECT_TRUE(inTransaction.FDatabase.InTransaction());
        inTransaction.FDatabase.Execute(QStringLiteral("COMMIT"));
        const bool turnsOff =
            std::any_of(inTransaction.FPlan.Steps().begin(), inTransaction.FPlan.Steps().end(),
                        [](const TChangeStep &AStep) { return AStep.Kind == TChangeStepKind::skForeignKeysOff; });
        if (foreignKeys && turnsOff) {
            EXPECT_TRUE(error.contains(QLatin1String("inside the open transaction"))) << error.toStdString();
            EXPECT_EQ(Image(inTransaction.FDatabase), start);
            continue;
        }
        EXPECT_EQ(error, QString());
        EXPECT_EQ(TableFacts(inTransaction.FDatabase, inTransaction.FDestSchema, inTransaction.FDest->TableName()),
                  facts);
        EXPECT_EQ(inTransaction.ActualRows(), rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenario, TChangeScriptHarness,
                         ::testing::Combine(::testing::ValuesIn(SQLiteLibraryCases()),
                                            ::testing::ValuesIn(Scenarios())),
                         [](const ::testing::TestParamInfo<std::tuple<TSQLiteLibraryCase, TScenario>> &AInfo) {
                             return std::string(std::get<1>(AInfo.param).Name) + "_" + std::get<0>(AInfo.param).Name;
                         });

} // namespace
