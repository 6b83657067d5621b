// SPDX-License-Identifier: GPL-3.0-or-later
// Small schema models built by hand for the schema tests: one table that uses
// every kind of column and table constraint, an index of each kind and an
// UPDATE OF trigger, and the CREATE script SQLite should read the same way.
#pragma once

#include "schema/Korrin.SQLite3.Metadata.h"

#include <QString>

#include <memory>

// "order]items" in main: names that need quoting, a ']' that a bracket pair cannot hold.
inline std::unique_ptr<TSQLiteTableInfo> MakeFullTable()
{
    // The caller owns the finished table. Whoever changes a value below has to change
    // FullTableScript in step, because the script describes this same model.
    auto table = std::make_unique<TSQLiteTableInfo>();
    table->SetTableName(QStringLiteral("order]items"));
    table->SetOriginalName(QStringLiteral("order]items"));

    TSQLiteFieldInfo *id = table->AddSQLiteField(QStringLiteral("id"), QStringLiteral("INTEGER"));
    // The key is added to the table, yet the script shows it at the column. SQLite accepts
    // AUTOINCREMENT only on a column declared INTEGER PRIMARY KEY, so it cannot move to a table
    // constraint.
    table->AddPrimaryKeyColumn(QStringLiteral("id"))->SetAutoincrement(true);
    id->SetPKDisplay(true);

    TSQLiteFieldInfo *code = table->AddSQLiteField(QStringLiteral("Code Name"), QStringLiteral("TEXT"));
    code->SetNotNull(true);
    // This name holds a space and so needs quotes in the script, unlike ck_qty below.
    code->SetNotNullConstraintName(QStringLiteral("nn code"));
    code->SetUnique(true);
    // The conflict clause belongs to UNIQUE, not to the NOT NULL before it: UNIQUE ON CONFLICT
    // IGNORE.
    code->SetUniqueConflictClause(QStringLiteral("IGNORE"));
    code->SetCollateValue(QStringLiteral("NOCASE"));

    TSQLiteFieldInfo *qty = table->AddSQLiteField(QStringLiteral("qty"), QStringLiteral("INTEGER"));
    // Default values are SQL text as it will be written. The number stands bare here, and the text
    // default of price brings its own quotes.
    qty->SetDefaultValue(QStringLiteral("1"));
    // Added to the column's own list, so it appears inside the definition of qty; the later check
    // goes to the table's list and becomes a line of its own.
    auto *positive = new TSQLiteCheckConstraintInfo();
    positive->SetConstraintName(QStringLiteral("ck_qty"));
    positive->SetExpression(QStringLiteral("qty > 0"));
    qty->CheckConstraints().Add(positive);

    TSQLiteFieldInfo *price = table->AddSQLiteField(QStringLiteral("price"), QStringLiteral("NUMERIC"));
    // Size and scale are kept as separate texts and written together as NUMERIC(10, 2).
    price->SetSize(QStringLiteral("10"));
    price->SetScale(QStringLiteral("2"));
    price->SetDefaultValue(QStringLiteral("'0.00'"));

    TSQLiteFieldInfo *total = table->AddSQLiteField(QStringLiteral("total"), QStringLiteral("REAL"));
    // The expression is given without the parentheses that GENERATED ALWAYS AS requires; they
    // appear only in the script.
    total->SetGeneratedExpr(QStringLiteral("qty * price"));
    total->SetGeneratedStorage(QStringLiteral("STORED"));

    table->AddSQLiteField(QStringLiteral("parent_id"), QStringLiteral("INTEGER"));
    table->AddSQLiteField(QStringLiteral("a"), QStringLiteral("TEXT"));
    // A type name of two words, which has to stay one type and not be split or quoted.
    table->AddSQLiteField(QStringLiteral("b"), QStringLiteral("VARYING CHARACTER"));

    // Both foreign keys go into the table's list. This one has a single child column and no name,
    // so the script writes it as REFERENCES behind parent_id.
    auto *columnKey = new TSQLiteForeignKeyInfo();
    columnKey->SetParentTableName(QStringLiteral("parent"));
    columnKey->SetChildKey({QStringLiteral("parent_id")});
    columnKey->SetParentKey({QStringLiteral("id")});
    columnKey->SetOnDeleteAction(QStringLiteral("CASCADE"));
    table->ForeignKeys().Add(columnKey);
    // Two child columns cannot be written at one column, so this key becomes a table constraint.
    // Columns pair by position: a with x, b with y.
    auto *tableKey = new TSQLiteForeignKeyInfo();
    tableKey->SetConstraintName(QStringLiteral("fk_ab"));
    tableKey->SetParentTableName(QStringLiteral("parent"));
    tableKey->SetChildKey({QStringLiteral("a"), QStringLiteral("b")});
    tableKey->SetParentKey({QStringLiteral("x"), QStringLiteral("y")});
    tableKey->SetOnUpdateAction(QStringLiteral("SET NULL"));
    // The deferral is held in two parts, which the script joins to DEFERRABLE INITIALLY DEFERRED.
    tableKey->SetDeferrable(QStringLiteral("DEFERRABLE"));
    tableKey->SetInitially(QStringLiteral("DEFERRED"));
    table->ForeignKeys().Add(tableKey);

    // This check has no name, so the script writes it without a CONSTRAINT part. It uses two
    // columns, qty and price.
    auto *check = new TSQLiteCheckConstraintInfo();
    check->SetExpression(QStringLiteral("qty < 1000 AND price >= 0"));
    table->CheckConstraints().Add(check);
    auto *unique = new TSQLiteUniqueConstraintInfo();
    unique->SetConstraintName(QStringLiteral("uq_ab"));
    unique->AddField(QStringLiteral("a"));
    // Only b gets a sort order; a is written without one.
    unique->AddField(QStringLiteral("b"))->SetSortOrder(QStringLiteral("DESC"));
    table->UniqueConstraints().Add(unique);

    // The cast is unchecked and relies on a TSQLiteTableInfo creating the SQLite kind of index,
    // which has the WHERE text that makes this one partial.
    auto *partial = static_cast<TSQLiteIndexInfo *>(table->CreateIndexInfo());
    partial->SetIndexName(QStringLiteral("idx total"));
    partial->AddIndexField(QStringLiteral("total"), QStringLiteral("DESC"));
    partial->SetWhere(QStringLiteral("qty > 1"));
    table->Indexes().Add(partial);
    auto *expression = static_cast<TSQLiteIndexInfo *>(table->CreateIndexInfo());
    expression->SetIndexName(QStringLiteral("idx_lower"));
    expression->SetUnique(true);
    // The empty name stands for an index entry without a column; the expression set next takes its
    // place, giving lower(a).
    auto *lowered = static_cast<TSQLiteIndexFieldInfo *>(expression->AddIndexField(QString()));
    lowered->SetExpression(QStringLiteral("lower(a)"));
    auto *collated = static_cast<TSQLiteIndexFieldInfo *>(expression->AddIndexField(QStringLiteral("b")));
    collated->SetCollate(QStringLiteral("RTRIM"));
    table->Indexes().Add(expression);

    auto *trigger = new TSQLiteTriggerInfo();
    trigger->SetTriggerName(QStringLiteral("trg qty"));
    // The names mislead here: WhenClause holds the timing, AFTER, while the condition behind the
    // word WHEN is the WhenExpression below.
    trigger->SetWhenClause(QStringLiteral("AFTER"));
    trigger->SetDatabaseEvent(QStringLiteral("UPDATE OF"));
    // These columns complete the UPDATE OF event and keep their order in the script.
    trigger->SetColumns({QStringLiteral("qty"), QStringLiteral("a")});
    trigger->SetTriggerAction(QStringLiteral("FOR EACH ROW"));
    trigger->SetWhenExpression(QStringLiteral("new.qty <> old.qty"));
    // The body leaves out BEGIN and END but includes the closing semicolon. It is raw SQL, so the
    // table name is already quoted by hand.
    trigger->SetTriggerBody(QStringLiteral("UPDATE \"order]items\" SET a = 'changed' WHERE id = new.id;"));
    table->Triggers().Add(trigger);
    return table;
}

// What SQLite should read from the generated script of MakeFullTable.
inline const char *FullTableScript()
{
    // The table comes first because the indexes and the trigger name it. The table parent is not
    // created here; SQLite accepts a foreign key to a table that does not exist yet. Table
    // constraints stand in the order check, unique, foreign key, although the builder adds the
    // foreign keys first.
    return R"sql(
CREATE TABLE "order]items" (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  "Code Name" TEXT CONSTRAINT "nn code" NOT NULL UNIQUE ON CONFLICT IGNORE COLLATE NOCASE,
  qty INTEGER DEFAULT 1 CONSTRAINT ck_qty CHECK (qty > 0),
  price NUMERIC(10, 2) DEFAULT '0.00',
  total REAL GENERATED ALWAYS AS (qty * price) STORED,
  parent_id INTEGER REFERENCES parent (id) ON DELETE CASCADE,
  a TEXT,
  b VARYING CHARACTER,
  CHECK (qty < 1000 AND price >= 0),
  CONSTRAINT uq_ab UNIQUE (a, b DESC),
  CONSTRAINT fk_ab FOREIGN KEY (a, b) REFERENCES parent (x, y) ON UPDATE SET NULL DEFERRABLE INITIALLY DEFERRED);
CREATE INDEX "idx total" ON "order]items" (total DESC) WHERE qty > 1;
CREATE UNIQUE INDEX idx_lower ON "order]items" (lower(a), b COLLATE RTRIM);
CREATE TRIGGER "trg qty" AFTER UPDATE OF qty, a ON "order]items" FOR EACH ROW WHEN new.qty <> old.qty
BEGIN
  UPDATE "order]items" SET a = 'changed' WHERE id = new.id;
END;
)sql";
}
