// SPDX-License-Identifier: GPL-3.0-or-later
// The designers' editing contexts on a real database, once per library: the
// checks of tables, indexes, triggers and views, the syntax asked of a scratch
// copy of the schema after a pause (never of the user's connection), and the
// pick lists read from the schema model.
#include "browser/Tessaly.Context.SQLiteTable.h"
#include "browser/Tessaly.Context.SQLiteView.h"
#include "browser/Tessaly.Context.SQLiteVirtualTable.h"
#include "browser/Tessaly.ViewModels.h"

#include "schema/ChangeScriptFixture.h"
#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.SQLGen.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Rtti.h"

#include <QTest>

#include <functional>

#include <gtest/gtest.h>

extern "C" {
static void UserFunction(sqlite3_context *AContext, int, sqlite3_value **)
{
    SQLite3DriverList().SQLite3Driver()->sqlite3_result_int(AContext, 1);
}

static int CountingAuthorizer(void *ACount, int, const char *, const char *, const char *, const char *)
{
    ++*static_cast<int *>(ACount);
    return SQLITE_OK;
}
}

namespace {

const char *const Script = R"sql(
CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER CHECK (b > 0), CHECK (b <> id));
CREATE INDEX ta ON t(a);
CREATE UNIQUE INDEX t_b ON t(b) WHERE b > 5;
CREATE INDEX t_la ON t(lower(a));
CREATE TABLE other(x, y);
CREATE INDEX other_x ON other(x);
CREATE VIEW v AS SELECT id, a FROM t;
CREATE TABLE log(x);
CREATE TRIGGER tr AFTER INSERT ON t BEGIN INSERT INTO log VALUES (new.a); END;
)sql";

QStringList Validate(TDesignEditorContext &AContext, QObject *AObject)
{
    QStringList lines;
    AContext.Validate(AObject, lines);
    return lines;
}

QStringList Items(TObjectViewModel &AModel, const char *AProperty, QObject *ASource)
{
    QStringList items{QStringLiteral("stale")};
    TProperty *property = AModel.GetPropertyByName(QString::fromLatin1(AProperty));
    EXPECT_TRUE(property && property->OnGetItems().IsAssigned()) << AProperty;
    if (property && property->OnGetItems().IsAssigned()) {
        property->OnGetItems()(nullptr, ASource, items);
    }
    return items;
}

} // namespace

class TDesignChecksTest : public TChangeScriptTest {
protected:
    void SetUp() override
    {
        TChangeScriptTest::SetUp();
        DesignViewModels::RegisterViewModels();
        Setup(QString::fromLatin1(Script));
        FTableContext.SetCurrentMetadata(&FModel);
        FTableContext.Checker().SetDelay(-1);
    }
    std::unique_ptr<TSQLiteTableInfo> DesignTable(const QString &AName) { return CloneObject(Table(AName)); }

    TSQLiteTableEditorContext FTableContext;
};

TEST_P(TDesignChecksTest, TableChecksReportErrorsThatBlockAndWarningsThatInform)
{
    // A new table with no columns.
    TSQLiteTableInfo empty;
    empty.SetTableName(QStringLiteral("fresh"));
    EXPECT_EQ(FTableContext.Errors(&empty), QStringList{QStringLiteral("No declared columns.")});
    EXPECT_EQ(Validate(FTableContext, &empty).value(0), QStringLiteral("No declared columns."));
    EXPECT_FALSE(FTableContext.IsValid(&empty));

    // Id and ID: once, with the first name.
    auto table = DesignTable(QStringLiteral("other"));
    table->AddSQLiteField(QStringLiteral("Id"));
    table->AddSQLiteField(QStringLiteral("ID"));
    EXPECT_EQ(FTableContext.Errors(table.get()), QStringList{QStringLiteral("Duplicate column names: Id")});

    // STRICT: VARCHAR is refused, " int " passes, each column without a type is named.
    auto strict = DesignTable(QStringLiteral("other"));
    strict->SetStrict(true);
    static_cast<TSQLiteFieldInfo *>(strict->Fields().Items(0))->SetSQLType(QStringLiteral(" int "));
    static_cast<TSQLiteFieldInfo *>(strict->Fields().Items(1))->SetSQLType(QStringLiteral("VARCHAR"));
    strict->AddSQLiteField(QStringLiteral("c"));
    strict->AddSQLiteField(QStringLiteral("d"));
    EXPECT_EQ(FTableContext.Errors(strict.get()),
              (QStringList{QStringLiteral("Column y is declared VARCHAR. A STRICT table accepts only ANY, BLOB, INT, "
                                          "INTEGER, REAL, TEXT."),
                           QStringLiteral("Column c has no type. A STRICT table accepts only ANY, BLOB, INT, INTEGER, "
                                          "REAL, TEXT."),
                           QStringLiteral("Column d has no type. A STRICT table accepts only ANY, BLOB, INT, INTEGER, "
                                          "REAL, TEXT.")}));

    // An index without a name behind the prefix; a WHERE clause that does not
    // parse can only fail the index's statement: an error.
    auto indexed = DesignTable(QStringLiteral("t"));
    auto *index = static_cast<TSQLiteIndexInfo *>(indexed->CreateIndexInfo());
    indexed->Indexes().Add(index);
    index->AddIndexField(QStringLiteral("b"));
    const QStringList lines = Validate(FTableContext, indexed.get());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Index : Index name is blank."));
    index->SetIndexName(QStringLiteral("tb"));
    index->SetWhere(QStringLiteral("b > > 1"));
    const QStringList whereErrors = FTableContext.Errors(indexed.get());
    ASSERT_EQ(whereErrors.size(), 1) << whereErrors.join('\n').toStdString();
    EXPECT_TRUE(whereErrors.first().startsWith(QStringLiteral("Index tb: WHERE Clause: ")));
    EXPECT_TRUE(whereErrors.first().contains(QStringLiteral("syntax error")));
    index->SetWhere(QStringLiteral("b > 1"));
    EXPECT_TRUE(FTableContext.IsValid(indexed.get()));

    // The table's own statement is checked although t exists: the scratch makes room for it.
    auto checked = DesignTable(QStringLiteral("t"));
    auto *check = new TSQLiteCheckConstraintInfo();
    check->SetExpression(QStringLiteral("a > > 1"));
    checked->CheckConstraints().Add(check);
    const QStringList checkLines = FTableContext.Errors(checked.get());
    ASSERT_EQ(checkLines.size(), 1) << checkLines.join('\n').toStdString();
    EXPECT_TRUE(checkLines.first().contains(QStringLiteral("syntax error")));
    check->SetExpression(QStringLiteral("a > 1"));
    EXPECT_TRUE(FTableContext.IsValid(checked.get()));

    // The body of the table's existing trigger is checked on the table as it stands.
    auto triggered = DesignTable(QStringLiteral("t"));
    auto *trigger = static_cast<TSQLiteTriggerInfo *>(triggered->Triggers().Items(0));
    trigger->SetTriggerBody(QStringLiteral("INSERT INTO log VALUES (new.a,);"));
    const QStringList triggerLines = FTableContext.Errors(triggered.get());
    ASSERT_EQ(triggerLines.size(), 1) << triggerLines.join('\n').toStdString();
    EXPECT_TRUE(triggerLines.first().startsWith(QStringLiteral("Trigger tr: ")));
    EXPECT_TRUE(triggerLines.first().contains(QStringLiteral("syntax error")));
}

// Faults pinned: a design the library refuses (a key on a missing column, a
// DEFAULT that is no constant...) reached Apply with at most a warning, a
// foreign key whose column is missing was left out of the statement and
// reported as applied, and blank names were taken; a column renamed where a
// CHECK, an index's WHERE or its expression names it was refused, though the
// apply renames it there too.
TEST_P(TDesignChecksTest, WhatTheLibraryRefusesIsAnErrorWithItsMessage)
{
    const auto rename = [](const char *AFrom, const char *ATo) {
        return [AFrom, ATo](TSQLiteTableInfo &ATable) {
            ATable.FieldByName(QString::fromLatin1(AFrom))->SetFieldName(QString::fromLatin1(ATo));
        };
    };
    const struct {
        const char *Name;
        std::function<void(TSQLiteTableInfo &)> Edit;
        // Null: the design is valid.
        const char *Error;
        // What the generated statement must carry for the library to see it.
        const char *Carried;
    } cases[] = {
        {"a column a CHECK and a partial index name, renamed", rename("b", "h"), nullptr, nullptr},
        {"a column an expression index names, renamed", rename("a", "x"), nullptr, nullptr},
        {"two columns swapping their names",
         [](TSQLiteTableInfo &ATable) {
             ATable.FieldByName(QStringLiteral("a"))->SetFieldName(QStringLiteral("c"));
             ATable.FieldByName(QStringLiteral("b"))->SetFieldName(QStringLiteral("a"));
             ATable.FieldByName(QStringLiteral("c"))->SetFieldName(QStringLiteral("b"));
         },
         nullptr, nullptr},
        {"a CHECK written after the rename names the columns as they are now",
         [&rename](TSQLiteTableInfo &ATable) {
             rename("b", "h")(ATable);
             auto *check = new TSQLiteCheckConstraintInfo();
             check->SetExpression(QStringLiteral("b < 100"));
             ATable.CheckConstraints().Add(check);
         },
         "no such column: b", nullptr},
        {"foreign key on a missing column",
         [](TSQLiteTableInfo &ATable) {
             auto *key = new TSQLiteForeignKeyInfo();
             key->SetChildKey({QStringLiteral("nosuch")});
             key->SetParentTableName(QStringLiteral("other"));
             key->SetParentKey({QStringLiteral("x")});
             ATable.ForeignKeys().Add(key);
         },
         "unknown column \"nosuch\" in foreign key definition", "nosuch"},
        {"primary key on a missing column",
         [](TSQLiteTableInfo &ATable) {
             ATable.PrimaryKeyColumns().Clear();
             ATable.AddPrimaryKeyColumn(QStringLiteral("nosuch"));
         },
         "no such column: nosuch", "nosuch"},
        {"default that is no constant",
         [](TSQLiteTableInfo &ATable) {
             ATable.FieldByName(QStringLiteral("a"))->SetDefaultValue(QStringLiteral("(b)"));
         },
         "is not constant", nullptr},
        {"check on a missing column",
         [](TSQLiteTableInfo &ATable) {
             auto *check = new TSQLiteCheckConstraintInfo();
             check->SetExpression(QStringLiteral("nosuch > 1"));
             ATable.CheckConstraints().Add(check);
         },
         "no such column: nosuch", nullptr},
        {"index on a missing column",
         [](TSQLiteTableInfo &ATable) {
             auto *index = static_cast<TSQLiteIndexInfo *>(ATable.CreateIndexInfo());
             ATable.Indexes().Add(index);
             index->SetIndexName(QStringLiteral("ix"));
             index->AddIndexField(QStringLiteral("nosuch"));
         },
         "Index ix: no such column: nosuch", nullptr},
        {"autoincrement on a column that is no INTEGER",
         [](TSQLiteTableInfo &ATable) {
             static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(QStringLiteral("id")))
                 ->SetSQLType(QStringLiteral("INT"));
             ATable.PrimaryKeyColumns().First()->SetAutoincrement(true);
         },
         "AUTOINCREMENT is only allowed on an INTEGER PRIMARY KEY", "AUTOINCREMENT"},
        {"blank column name",
         [](TSQLiteTableInfo &ATable) { ATable.FieldByName(QStringLiteral("b"))->SetFieldName(QStringLiteral("  ")); },
         "A column name is required.", nullptr},
        {"empty table name", [](TSQLiteTableInfo &ATable) { ATable.SetTableName(QString()); },
         "A table name is required.", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        auto design = DesignTable(QStringLiteral("t"));
        // The checks see the design as its editor will apply it.
        TSQLiteTableEditor editor;
        editor.SetSourceTableInfo(Table(QStringLiteral("t")));
        editor.SetDestTableInfo(design.get());
        FTableContext.SetAppliedDesign([&editor](QObject *) { return editor.AppliedDesign(); });
        c.Edit(*design);
        const QStringList errors = FTableContext.Errors(design.get());
        FTableContext.SetAppliedDesign(nullptr);
        if (!c.Error) {
            EXPECT_EQ(errors, QStringList());
            continue;
        }
        EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.join('\n').contains(QString::fromUtf8(c.Error))) << errors.join('\n').toStdString();
        EXPECT_FALSE(FTableContext.IsValid(design.get()));
        if (c.Carried) {
            EXPECT_TRUE(GetCreateTableSQL(*design).contains(QString::fromUtf8(c.Carried)));
        }
    }
    // A function the user's connection has (an extension's) and the scratch
    // lacks is not held against the design; one neither has is.
    auto design = DesignTable(QStringLiteral("t"));
    auto *check = new TSQLiteCheckConstraintInfo();
    check->SetExpression(QStringLiteral("userfunction(a) > 1"));
    design->CheckConstraints().Add(check);
    EXPECT_EQ(FTableContext.Errors(design.get()), QStringList{QStringLiteral("no such function: USERFUNCTION")});
    ASSERT_EQ(Driver().sqlite3_create_function(FDatabase.Handle(), "userfunction", 1, SQLITE_UTF8, nullptr,
                                               &UserFunction, nullptr, nullptr),
              SQLITE_OK);
    // A new reading of the schema builds a new scratch, which asks again.
    FDatabase.Execute(QStringLiteral("CREATE TABLE later(x)"));
    FModel.Refresh();
    EXPECT_EQ(FTableContext.Errors(design.get()), QStringList());
}

// Fault pinned: the CHECK sheet took a half-typed expression ("h >"), and the
// table's checks then reported the ")" that closes it in the table's
// statement, which the user never typed.
TEST_P(TDesignChecksTest, ACheckExpressionIsReadOnItsOwn)
{
    auto design = DesignTable(QStringLiteral("t"));
    auto *check = new TSQLiteCheckConstraintInfo();
    design->CheckConstraints().Add(check);
    auto *columnCheck = new TSQLiteCheckConstraintInfo();
    static_cast<TSQLiteFieldInfo *>(design->FieldByName(QStringLiteral("a")))->CheckConstraints().Add(columnCheck);
    columnCheck->SetExpression(QStringLiteral("a <> ''"));
    const struct {
        const char *Expression;
        // The sheet's error; null: none.
        const char *Sheet;
    } cases[] = {
        {"h >", "Expression: "},
        {"b > (1", "Expression: "},
        {"  ", "Expression is blank."},
        {"b > 0 AND a IS NOT NULL", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Expression);
        check->SetExpression(QString::fromUtf8(c.Expression));
        const QStringList sheet = FTableContext.Errors(check);
        const QStringList table = FTableContext.Errors(design.get());
        if (!c.Sheet) {
            EXPECT_EQ(sheet, QStringList());
            EXPECT_EQ(table, QStringList());
            continue;
        }
        ASSERT_EQ(sheet.size(), 1) << sheet.join('\n').toStdString();
        EXPECT_TRUE(sheet.first().startsWith(QString::fromUtf8(c.Sheet))) << sheet.first().toStdString();
        ASSERT_EQ(table.size(), 1) << table.join('\n').toStdString();
        const QString prefix = QStringLiteral("CHECK (%1): ").arg(QString::fromUtf8(c.Expression).trimmed());
        EXPECT_EQ(table.first(), prefix + sheet.first());
        // Only what the user typed is quoted back.
        EXPECT_FALSE(sheet.first().contains(u')')) << sheet.first().toStdString();
    }
    // A column's CHECK is named with its column.
    check->SetExpression(QStringLiteral("b > 0"));
    columnCheck->SetExpression(QStringLiteral("a ="));
    const QStringList column = FTableContext.Errors(design.get());
    ASSERT_EQ(column.size(), 1) << column.join('\n').toStdString();
    EXPECT_TRUE(column.first().startsWith(QStringLiteral("Column a: CHECK (a =): Expression: ")));
}

TEST_P(TDesignChecksTest, NamesTakenInTheDatabaseAreReportedWithTheNewName)
{
    // Renamed onto another table.
    auto renamed = DesignTable(QStringLiteral("t"));
    renamed->SetTableName(QStringLiteral("other"));
    EXPECT_EQ(FTableContext.Errors(renamed.get()),
              QStringList{QStringLiteral("The database already has an object named other.")});

    // Same name, an index named like another table's index; its own index ta is fine.
    auto kept = DesignTable(QStringLiteral("t"));
    auto *index = static_cast<TSQLiteIndexInfo *>(kept->CreateIndexInfo());
    kept->Indexes().Add(index);
    index->SetIndexName(QStringLiteral("OTHER_X"));
    index->AddIndexField(QStringLiteral("b"));
    EXPECT_EQ(FTableContext.Errors(kept.get()),
              QStringList{QStringLiteral("The database already has an object named OTHER_X.")});

    // Two designed objects of one name.
    auto twice = DesignTable(QStringLiteral("t"));
    auto *second = static_cast<TSQLiteIndexInfo *>(twice->CreateIndexInfo());
    twice->Indexes().Add(second);
    second->SetIndexName(QStringLiteral("TA"));
    second->AddIndexField(QStringLiteral("b"));
    EXPECT_EQ(FTableContext.Errors(twice.get()),
              QStringList{QStringLiteral("More than one index or trigger here is named ta.")});
}

TEST_P(TDesignChecksTest, SyntaxIsAskedOfAScratchCopyAfterAPauseAndNeverOfTheUsersConnection)
{
    TSQLiteViewEditorContext context;
    context.SetCurrentMetadata(&FModel);
    int checked = 0;
    context.SetOnChecked([&checked] { ++checked; });
    // Every statement the user's connection compiles from here on.
    int userCompiles = 0;
    FDatabase.SQLite3Driver()->sqlite3_set_authorizer(FDatabase.Handle(), &CountingAuthorizer, &userCompiles);

    auto view = CloneObject(static_cast<TSQLiteViewInfo *>(FModel.FindView(QString(), QStringLiteral("v"))));
    EXPECT_TRUE(Validate(context, view.get()).isEmpty());
    // Typing: each change restarts the pause; nothing is answered yet.
    view->SetAsClause(QStringLiteral("SELECT id FROM"));
    EXPECT_TRUE(Validate(context, view.get()).isEmpty());
    view->SetAsClause(QStringLiteral("SELECT id FROM t WHERE"));
    EXPECT_TRUE(Validate(context, view.get()).isEmpty());
    EXPECT_TRUE(context.Checker().Pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked > 0; }));
    EXPECT_EQ(checked, 1);

    const QStringList errors = context.Errors(view.get());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().contains(QStringLiteral("syntax error"))) << errors.first().toStdString();
    EXPECT_FALSE(context.IsValid(view.get()));
    // The existing view v on the scratch does not hide the design's own errors, and
    // a valid statement passes although v exists.
    view->SetAsClause(QStringLiteral("SELECT a FROM t"));
    context.Errors(view.get());
    EXPECT_TRUE(context.ConfirmApply(view.get()));
    EXPECT_TRUE(context.IsValid(view.get()));
    EXPECT_EQ(context.Checker().ScratchBuilds(), 1);
    FDatabase.SQLite3Driver()->sqlite3_set_authorizer(FDatabase.Handle(), nullptr, nullptr);
    EXPECT_EQ(userCompiles, 0);

    // Apply of an unanswered design waits for the answer.
    view->SetAsClause(QStringLiteral("SELECT FROM FROM"));
    EXPECT_TRUE(context.IsValid(view.get()));
    EXPECT_FALSE(context.ConfirmApply(view.get()));
}

TEST_P(TDesignChecksTest, PickListsComeFromTheSchemaModel)
{
    auto table = DesignTable(QStringLiteral("t"));
    auto key = std::make_unique<TSQLiteForeignKeyInfo>();
    TSQLiteForeignKeyInfo *fk = key.get();
    table->ForeignKeys().Add(key.release());
    auto fkModel = FTableContext.CreateViewModel(&TSQLiteForeignKeyInfo::staticMetaObject);
    ASSERT_TRUE(fkModel);
    EXPECT_EQ(Items(*fkModel, "ParentTableName", fk), (QStringList{"log", "other", "t"}));
    EXPECT_EQ(Items(*fkModel, "ChildKey", fk), (QStringList{"id", "a", "b"}));
    EXPECT_TRUE(Items(*fkModel, "ParentKey", fk).isEmpty());
    fk->SetParentTableName(QStringLiteral("other"));
    EXPECT_EQ(Items(*fkModel, "ParentKey", fk), (QStringList{"x", "y"}));
    // The table being designed is a parent too, under its new name, with its columns as designed.
    table->SetTableName(QStringLiteral("u"));
    table->AddSQLiteField(QStringLiteral("parent_id"));
    EXPECT_EQ(Items(*fkModel, "ParentTableName", fk), (QStringList{"log", "other", "u"}));
    fk->SetParentTableName(QStringLiteral("u"));
    EXPECT_EQ(Items(*fkModel, "ParentKey", fk), (QStringList{"id", "a", "b", "parent_id"}));
    table->SetTableName(QStringLiteral("t"));
    table->Fields().Delete(table->Fields().Count() - 1);
    // A new table: a key being typed, owned by nothing yet, belongs to it.
    TSQLiteTableInfo fresh;
    fresh.SetTableName(QStringLiteral("category"));
    fresh.AddSQLiteField(QStringLiteral("id"));
    fresh.AddSQLiteField(QStringLiteral("parent"));
    Validate(FTableContext, &fresh);
    TSQLiteForeignKeyInfo typedKey;
    EXPECT_EQ(Items(*fkModel, "ParentTableName", &typedKey), (QStringList{"category", "log", "other", "t"}));
    typedKey.SetParentTableName(QStringLiteral("category"));
    EXPECT_EQ(Items(*fkModel, "ParentKey", &typedKey), (QStringList{"id", "parent"}));

    // A row being typed in a list has no owner yet: it belongs to the design.
    Validate(FTableContext, table.get());
    TSQLiteIndexFieldInfo typed;
    auto indexModel = FTableContext.CreateViewModel(&TSQLiteIndexFieldInfo::staticMetaObject);
    EXPECT_EQ(Items(*indexModel, "FieldName", &typed), (QStringList{"id", "a", "b"}));
    EXPECT_EQ(Items(*indexModel, "Collate", &typed).value(0), QString());
    EXPECT_TRUE(Items(*indexModel, "Collate", &typed).contains(QStringLiteral("NOCASE")));

    auto fieldModel = FTableContext.CreateViewModel(&TSQLiteFieldInfo::staticMetaObject);
    table->SetStrict(true);
    EXPECT_EQ(Items(*fieldModel, "SQLType", table->Fields().Items(0)), DesignChecks::StrictTypeNames());
    table->SetStrict(false);
    EXPECT_TRUE(Items(*fieldModel, "SQLType", table->Fields().Items(0)).contains(QStringLiteral("INTEGER")));

    // Trigger columns: only for UPDATE OF in the table designer, always in the view designer.
    auto trigger = std::make_unique<TSQLiteTriggerInfo>();
    TSQLiteTriggerInfo *tr = trigger.get();
    table->Triggers().Add(trigger.release());
    auto triggerModel = FTableContext.CreateViewModel(&TSQLiteTriggerInfo::staticMetaObject);
    tr->SetDatabaseEvent(QStringLiteral("INSERT"));
    EXPECT_TRUE(Items(*triggerModel, "Columns", tr).isEmpty());
    tr->SetDatabaseEvent(QStringLiteral("update of"));
    EXPECT_EQ(Items(*triggerModel, "Columns", tr), (QStringList{"id", "a", "b"}));

    TSQLiteViewEditorContext viewContext;
    viewContext.SetCurrentMetadata(&FModel);
    auto view = CloneObject(static_cast<TSQLiteViewInfo *>(FModel.FindView(QString(), QStringLiteral("v"))));
    auto viewTrigger = std::make_unique<TSQLiteTriggerInfo>();
    TSQLiteTriggerInfo *vt = viewTrigger.get();
    view->Triggers().Add(viewTrigger.release());
    vt->SetDatabaseEvent(QStringLiteral("INSERT"));
    auto viewTriggerModel = viewContext.CreateViewModel(&TSQLiteTriggerInfo::staticMetaObject);
    EXPECT_EQ(Items(*viewTriggerModel, "Columns", vt), (QStringList{"id", "a"}));
    EXPECT_FALSE(viewContext.CreateViewModel(&TSQLiteTableInfo::staticMetaObject));

    // Modules: the connection's, or the common ones while no database is open.
    TSQLiteVirtualTableEditorContext virtualContext;
    auto moduleModel = virtualContext.CreateViewModel(&TSQLiteVirtualTableInfo::staticMetaObject);
    TSQLiteVirtualTableInfo virtualTable;
    EXPECT_EQ(Items(*moduleModel, "ModuleName", &virtualTable), (QStringList{"", "fts3", "fts4", "fts5", "rtree"}));
    virtualContext.SetCurrentMetadata(&FModel);
    const QStringList modules = Items(*moduleModel, "ModuleName", &virtualTable);
    EXPECT_EQ(modules.value(0), QString());
    EXPECT_GT(modules.size(), 1);
    EXPECT_EQ(Validate(virtualContext, &virtualTable),
              (QStringList{"A virtual table name is required.", "A module name is required."}));
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TDesignChecksTest);
