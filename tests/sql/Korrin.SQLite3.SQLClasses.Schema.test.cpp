// SPDX-License-Identifier: GPL-3.0-or-later
// The statement model's schema definitions as they print.
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"

#include "SQLModelBuilders.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------
// Schema definitions

namespace {

// The type is split at blanks, so "UNSIGNED BIG INT" becomes three names that print without
// brackets. An empty type is skipped because splitting an empty string yields one empty name,
// which would leave the column with a type entry instead of none.
std::unique_ptr<TColumnDef> ColumnDef(const QString &AName, const QString &AType = QString())
{
    auto column = std::make_unique<TColumnDef>();
    column->SetColumnName(AName);
    if (!AType.isEmpty()) {
        column->TypeName()->Names() = AType.split(u' ');
    }
    return column;
}

// Fills in the direction and the name. The expression and the collation stay empty, so the column
// prints as [name], followed by the direction if there is one.
std::unique_ptr<TIndexColumn> IndexColumn(const QString &AName, const QString &ADir = QString())
{
    return std::make_unique<TIndexColumn>(nullptr, ADir, QString(), AName);
}

} // namespace

TEST(TCreateTableStmt, PrintsOneColumnPerLine)
{
    TCreateTableStmt table;
    table.SetTableName("t");
    auto a = ColumnDef("a", "INTEGER");
    a->SetPrimaryKey(true);
    a->SetPrimaryKeyAutoincrement(true);
    auto b = ColumnDef("b", "TEXT");
    b->SetNotNull(true);
    // The default is SQL text that already has its quotes, so it prints unchanged as DEFAULT 'x'.
    b->SetDefaultValue(QStringLiteral("'x'"));
    table.ColumnDefs().push_back(std::move(a));
    table.ColumnDefs().push_back(std::move(b));
    EXPECT_EQ(table.Text(Settings()), Lines({"CREATE TABLE [t](", "  [a] INTEGER PRIMARY KEY AUTOINCREMENT, ",
                                             "  [b] TEXT NOT NULL DEFAULT 'x')"}));

    // A lone column stays on the line with the table name, while two columns above force a line
    // for each.
    TCreateTableStmt one;
    one.SetTableName("t");
    one.ColumnDefs().push_back(ColumnDef("a"));
    EXPECT_EQ(one.Text(Settings()), QStringLiteral("CREATE TABLE [t]([a])"));
}

TEST(TCreateTableStmt, PrintsConstraintsOptionsAndLowerCase)
{
    TCreateTableStmt table;
    table.SetTemporary(true);
    table.SetIfNotExists(true);
    table.SetDatabaseName("temp");
    table.SetTableName("t");
    auto a = ColumnDef("a", "UNSIGNED BIG INT");
    // The size follows the last word of the type, giving INT(10).
    a->TypeName()->SetSize("10");
    // A default that is an expression must stand in parentheses in SQLite, so a+1 prints as (a+1).
    // The text inside is not reformatted, as the missing blanks show.
    a->SetDefaultValue(QStringLiteral("a+1"));
    a->SetUnique(true);
    a->SetUniqueConstraintName("u1");
    a->SetUniqueConflictClause("REPLACE");
    auto b = ColumnDef("b");
    // This bypasses the helper, which would split the name in two. A type name that contains a
    // blank is printed in brackets to remain one name.
    b->TypeName()->Names() << "my type";
    // The setter also takes a bool, which prints as the bare keyword true and not as a quoted
    // string.
    b->SetDefaultValue(true);
    b->SetCollateValue("NOCASE");
    auto fk = std::make_unique<TForeignKeyColumnConstraint>("fk1");
    fk->ForeignKeyClause()->SetParentTable("p");
    fk->ForeignKeyClause()->ParentColumns() << "id";
    // A rule consists of the event, the action and a third part left empty here. The action is
    // passed in capitals and printed as cascade, so it follows the keyword case.
    fk->ForeignKeyClause()->ProcessRule({TForeignKeyWhen::fkwOnDelete, "CASCADE", QString()});
    b->ForeignKeys().push_back(std::move(fk));
    auto c = ColumnDef("c");
    // The generated expression is kept as text: it gets the parentheses SQLite needs, but its
    // column is not put in brackets.
    c->SetGeneratedExpr("a * 2");
    c->SetGeneratedStorage("stored");
    table.ColumnDefs().push_back(std::move(a));
    table.ColumnDefs().push_back(std::move(b));
    table.ColumnDefs().push_back(std::move(c));
    table.PrimaryKeyColumns().push_back(IndexColumn("a", "DESC"));
    table.SetPrimaryKeyConstraintName("pk");
    auto check = std::make_unique<TCheckConstraint>();
    // Blanks at both ends of the text are trimmed, and the rest prints as written, without
    // brackets around a. A check built with SetExpr prints [a] instead, as the ALTER TABLE test
    // shows.
    check->SetExprText("  a > 0 ");
    check->SetConflictClause("abort");
    table.CheckConstraints().push_back(std::move(check));
    auto unique = std::make_unique<TUniqueTableConstraint>();
    unique->Columns().push_back(IndexColumn("b"));
    unique->Columns().push_back(IndexColumn("c"));
    table.UniqueConstraints().push_back(std::move(unique));
    // Table options follow the closing parenthesis, separated by a comma. Both are set to check
    // that separator.
    table.SetStrict(true);
    table.SetWithoutRowid(true);
    EXPECT_EQ(table.Text(Settings(1, 4)),
              Lines({"create temporary table if not exists [temp].[t](",
                     "    [a] UNSIGNED BIG INT(10) constraint [u1] unique on conflict replace default (a+1), ",
                     "    [b] [my type] default true collate NOCASE constraint [fk1] references [p]([id]) on delete "
                     "cascade, ",
                     "    [c] generated always as (a * 2) stored, ", "    constraint [pk] primary key([a] desc), ",
                     "    check(a > 0) on conflict abort, ", "    unique([b], [c])) strict, without rowid"}));
}

TEST(TCreateIndexStmt, StaysOnOneLineUpToEightyCharacters)
{
    // Returns the printed text rather than the statement, so a case differs from the others just
    // in name length and number of columns.
    auto build = [](const QString &AName, int AColumns) {
        TCreateIndexStmt index;
        index.SetIndexName(AName);
        index.SetTableName("t");
        for (int i = 0; i < AColumns; ++i) {
            index.Columns().push_back(IndexColumn(QStringLiteral("c%1").arg(i)));
        }
        return index.Text(Settings());
    };
    // "CREATE INDEX [" + name + "] ON [t]([c0])" is 28 characters besides the name.
    EXPECT_EQ(build(QString(52, u'i'), 1), QStringLiteral("CREATE INDEX [") + QString(52, u'i') + "] ON [t]([c0])");
    // One letter more makes 53 + 28 = 81 characters, and the line breaks before ON. A single
    // column still stays behind the table name.
    EXPECT_EQ(build(QString(53, u'i'), 1),
              Lines({"CREATE INDEX [iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii]", "ON [t]([c0])"}));
    // Two columns break the statement however short it is, and each one gets a line.
    EXPECT_EQ(build("i", 2), Lines({"CREATE INDEX [i]", "ON [t](", "  [c0], ", "  [c1])"}));

    TCreateIndexStmt partial;
    partial.SetUnique(true);
    partial.SetIndexName("i");
    partial.SetTableName("t");
    partial.Columns().push_back(IndexColumn("a"));
    // A condition breaks the statement as well, although it would fit into 80 characters. The
    // condition itself is indented by the 4 from the settings.
    partial.SetWhere(E("a IS NOT NULL"));
    EXPECT_EQ(partial.Text(Settings(0, 4)),
              Lines({"CREATE UNIQUE INDEX [i]", "ON [t]([a])", "WHERE", "    [a] IS NOT NULL"}));
}

TEST(TCreateViewStmt, KeepsMultiLineLiteralsExact)
{
    // A re-printed view must still compare with the same text.
    TCreateViewStmt view;
    view.SetViewName("v");
    view.SetColumns({"x", "y"});
    auto select = std::make_unique<TSelectStmt>();
    select->SelectCore()->Columns().push_back(Column("a"));
    select->SelectCore()->SetJoinSource(From("t"));
    // The literal holds a CRLF, which is also the line break of the printed statement. The
    // expected text can therefore split it over two entries of Lines. The second part starts at
    // column zero, because blanks added inside the literal would change its value.
    select->SelectCore()->SetWhere(E("b = 'line1\r\nline2' AND c = 1"));
    view.SetSelectStmt(std::move(select));
    EXPECT_EQ(view.Text(Settings(0, 4)), Lines({"CREATE VIEW [v](", "    [x], ", "    [y])", "AS", "SELECT [a]",
                                                "FROM   [t]", "WHERE  [b] = 'line1", "line2' AND [c] = 1"}));

    // Raw SQL replaces the statement model, so the model pointer is null afterwards, while the
    // view's name and columns stay. The text is printed as given, with the bare newline inside its
    // literal, and is followed by a line holding just the indent.
    view.SetSelectSQL("SELECT 'a\nb'");
    EXPECT_EQ(view.SelectStmt(), nullptr);
    EXPECT_EQ(view.Text(Settings()), Lines({"CREATE VIEW [v](", "  [x], ", "  [y])", "AS", "SELECT 'a\nb'", "  "}));
}

TEST(TCreateTriggerStmt, PrintsBodyIndentedWithoutTouchingLiterals)
{
    TCreateTriggerStmt trigger;
    trigger.SetTriggerName("tr");
    trigger.SetTableName("t");
    trigger.SetWhenClause("after");
    trigger.SetDatabaseEvent("update of");
    // These columns belong to UPDATE OF and are printed right after the event, before ON and the
    // table.
    trigger.Columns() << "a"
                      << "b";
    trigger.SetTriggerAction("FOR EACH ROW");
    trigger.SetWhenExpression(E("new . a > 0"));
    auto update = std::make_unique<TUpdateStmt>();
    auto target = std::make_unique<TQualifiedTableName>();
    target->SetTableName("log");
    update->SetQualifiedTableName(std::move(target));
    auto item = std::make_unique<TUpdateItem>();
    item->Columns() << "note";
    item->Values().push_back(E("'first\nsecond'"));
    update->UpdateList().push_back(std::move(item));
    // The statement list takes ownership. Each statement is printed with a closing semicolon and
    // one level deeper than it would be alone, so the table name lands at 4 + 4 = 8. The second
    // line of the literal gets no indent.
    trigger.Statements().Add(std::move(update));
    auto del = std::make_unique<TDeleteStmt>();
    auto from = std::make_unique<TQualifiedTableName>();
    from->SetTableName("old");
    del->SetQualifiedTableName(std::move(from));
    trigger.Statements().Add(std::move(del));
    EXPECT_TRUE(trigger.HasValidBody());
    EXPECT_EQ(trigger.Text(Settings(0, 4)),
              Lines({"CREATE TRIGGER [tr] AFTER UPDATE OF [a], [b] ON [t] FOR EACH ROW "
                     "WHEN [new].[a] > 0",
                     "BEGIN", "    UPDATE", "        [log]", "    SET", "        [note] = 'first\nsecond';",
                     "    DELETE FROM", "        [old];", "END"}));

    // Without a parser the body stays raw; its lines are indented, the literal's are not.
    trigger.SetTriggerBody("SELECT 1;\nSELECT 'x\ny';");
    // The raw text has displaced the two statements added above, so there is no modelled body left
    // to be valid.
    EXPECT_FALSE(trigger.HasValidBody());
    // The body alone is returned without indent, its newlines untouched and a CRLF appended. In
    // the full text below, the newline between the statements becomes a CRLF, while the one inside
    // the literal stays a bare newline.
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("SELECT 1;\nSELECT 'x\ny';\r\n"));
    EXPECT_TRUE(trigger.Text(Settings()).endsWith(Lines({"BEGIN", "  SELECT 1;", "  SELECT 'x\ny';", "END"})));
    // Reading the statement list through a non-const trigger once dropped the raw body.
    EXPECT_EQ(trigger.Statements().Count(), 0);
    // The raw body must read the same as before the list was accessed: an empty list obtained for
    // reading does not count as a new body.
    EXPECT_EQ(trigger.TriggerBody(Settings()), QStringLiteral("SELECT 1;\nSELECT 'x\ny';\r\n"));
    auto again = std::make_unique<TDeleteStmt>();
    auto log = std::make_unique<TQualifiedTableName>();
    log->SetTableName("log");
    again->SetQualifiedTableName(std::move(log));
    // Adding a statement, unlike reading the list, does replace the raw body; the print below
    // shows the DELETE alone.
    trigger.Statements().Add(std::move(again));
    // The empty last entry stands for the line break after the final semicolon.
    EXPECT_EQ(trigger.TriggerBody(Settings()), Lines({"DELETE FROM", "  [log];", ""}));
}

TEST(TCreateTriggerStmt, TempAndTemporaryPutTheSchemaBeforeTheTable)
{
    // One rule for both spellings: a temporary trigger's schema qualifies the table.
    struct Case {
        bool Temp;
        bool Temporary;
        const char *Expected;
    };
    // The schema is main in all three cases and the expected text shows where it goes: to the
    // trigger name for an ordinary trigger, to the table for a temporary one. SQLite keeps
    // temporary triggers in the temp schema, so their own name cannot carry main.
    for (const Case &c : {Case{false, false, "CREATE TRIGGER [main].[tr] DELETE ON [t]"},
                          Case{true, false, "CREATE TEMP TRIGGER [tr] DELETE ON [main].[t]"},
                          Case{false, true, "CREATE TEMPORARY TRIGGER [tr] DELETE ON [main].[t]"}}) {
        TCreateTriggerStmt trigger;
        trigger.SetTemp(c.Temp);
        trigger.SetTemporary(c.Temporary);
        trigger.SetDatabaseName("main");
        trigger.SetTriggerName("tr");
        trigger.SetTableName("t");
        trigger.SetDatabaseEvent("DELETE");
        // The raw body supplies what follows BEGIN. The comparison ends at that word, so the
        // body's layout does not matter here.
        trigger.SetTriggerBody("SELECT 1;");
        SCOPED_TRACE(c.Expected);
        EXPECT_TRUE(trigger.Text(Settings()).startsWith(QString::fromUtf8(c.Expected) + "\r\nBEGIN"));
    }
}

TEST(SchemaStatements, PrintVirtualTablesAlterAndDrop)
{
    TCreateVirtualTableStmt fts;
    fts.SetTableName("f");
    fts.SetModuleName("fts5");
    // Module arguments are printed as written, without brackets or quotes, because their syntax is
    // up to the module.
    fts.Arguments() << "a"
                    << "tokenize = 'porter'";
    EXPECT_EQ(fts.Text(Settings()),
              Lines({"CREATE VIRTUAL TABLE [f] USING [fts5](", "  a, ", "  tokenize = 'porter')"}));
    // A single empty argument prints as a pair of parentheses on the same line, not as an indented
    // empty line.
    fts.Arguments() = QStringList{QString()};
    EXPECT_EQ(fts.Text(Settings(1)), QStringLiteral("create virtual table [f] using [fts5]()"));

    // Each call sets up a new statement, so a flag from one form of ALTER cannot reach the next.
    // The setup is a generic parameter, which lets every case pass its own lambda.
    auto alter = [](auto ASetup) {
        TAlterTableStmt stmt;
        stmt.SetTableName("t");
        ASetup(stmt);
        return stmt.Text(Settings());
    };
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsRename(true);
                  S.SetNewTableName("u");
              }),
              QStringLiteral("ALTER TABLE [t] RENAME TO [u]"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsRename(true);
                  // Together with the rename flag this selects the column form, which uses the old
                  // and new column names instead of a new table name.
                  S.SetUseColumn(true);
                  S.SetOldColumnName("a");
                  S.SetNewColumnName("b");
              }),
              QStringLiteral("ALTER TABLE [t] RENAME COLUMN [a] TO [b]"));
    // Without the column flag the optional word COLUMN is left out, and the definition prints as
    // it would inside CREATE TABLE.
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsAddColumn(true);
                  S.SetColumnDef(ColumnDef("c", "TEXT"));
              }),
              QStringLiteral("ALTER TABLE [t] ADD [c] TEXT"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropColumn(true);
                  S.SetUseColumn(true);
                  // A name that already has its quotes is kept as it is; adding brackets would
                  // make the quotes part of the name.
                  S.SetColumnName("\"My Col\"");
              }),
              QStringLiteral("ALTER TABLE [t] DROP COLUMN \"My Col\""));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsAddConstraint(true);
                  // The name is given to the constraint itself and printed by it. Dropping a
                  // constraint, below, takes the name from the statement instead, since there is
                  // no constraint object.
                  auto check = std::make_unique<TCheckConstraint>("c1");
                  check->SetExpr(E("a > 0"));
                  S.SetAddCheckConstraint(std::move(check));
              }),
              QStringLiteral("ALTER TABLE [t] ADD CONSTRAINT [c1] CHECK([a] > 0)"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropConstraint(true);
                  S.SetConstraintName("c1");
              }),
              QStringLiteral("ALTER TABLE [t] DROP CONSTRAINT [c1]"));
    // The column flag is not set, so this prints ALTER [a], while the next case sets it and prints
    // ALTER COLUMN [a]. The conflict clause follows NOT NULL.
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsSetNotNull(true);
                  S.SetColumnName("a");
                  S.SetNotNullConflictClause("FAIL");
              }),
              QStringLiteral("ALTER TABLE [t] ALTER [a] SET NOT NULL ON CONFLICT FAIL"));
    EXPECT_EQ(alter([](TAlterTableStmt &S) {
                  S.SetIsDropNotNull(true);
                  S.SetUseColumn(true);
                  S.SetColumnName("a");
              }),
              QStringLiteral("ALTER TABLE [t] ALTER COLUMN [a] DROP NOT NULL"));

    // IF EXISTS follows the keyword case, while the schema and index names are bracketed
    // separately and joined by a dot.
    TDropIndexStmt drop;
    drop.SetIfExists(true);
    drop.SetDatabaseName("main");
    drop.SetIndexName("i");
    EXPECT_EQ(drop.Text(Settings(1)), QStringLiteral("drop index if exists [main].[i]"));
    TDropViewStmt dropView;
    dropView.SetViewName("v");
    EXPECT_EQ(dropView.Text(Settings()), QStringLiteral("DROP VIEW [v]"));
}
