// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.Keywords.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Other.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sql/Korrin.SQLite3.TinyParser.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

// A raw name as the statement model takes it: quoted, so that the printer's
// quoting mode decides how it is finally written and no character of the
// name can end it early.
QString Q(const QString &ARawName)
{
    // An empty name stays empty instead of becoming a pair of quotes, so callers can hand over an
    // optional part, such as a schema or a constraint name, without testing it first.
    return ARawName.isEmpty() ? QString() : QuoteIdentifierAlways(ARawName);
}

// Quotes name by name and keeps order and count, so a child key and its parent key still pair up
// by position. An empty list stays empty.
QStringList Q(const QStringList &ARawNames)
{
    QStringList quoted;
    quoted.reserve(ARawNames.size());
    for (const QString &name : ARawNames) {
        quoted << Q(name);
    }
    return quoted;
}

// For the places the printer writes verbatim: a name formatted by the quoting mode now.
QString Formatted(const QString &ARawName)
{
    return TSQLBuilder::GetAsIdentifier(Q(ARawName));
}

// The schema a table lives in: a temporary table without one is in temp.
QString SchemaOfTable(const QString &ASchema, bool AIsTemporary)
{
    // A schema the caller names wins over the temporary flag; the flag decides only when the
    // schema is empty. With an empty schema and AIsTemporary true the result is "temp", and every
    // other case goes through SchemaOrMain.
    if (ASchema.isEmpty() && AIsTemporary) {
        return QStringLiteral("temp");
    }
    return SchemaOrMain(ASchema);
}

QString SchemaOfTable(const TBaseTableInfo &ATable)
{
    return SchemaOfTable(ATable.SchemaName(), ATable.IsTemporary());
}

// Null stands for "no expression" and comes back only for blank text. Callers rely on that: an
// index without a WHERE filter passes the null on, a trigger skips its WHEN expression, and
// CheckOf falls back to the text itself.
std::unique_ptr<TExpr> ExprOf(const QString &AText)
{
    if (AText.trimmed().isEmpty()) {
        return nullptr;
    }
    auto expr = std::make_unique<TExpr>();
    expr->SetText(AText);
    return expr;
}

// Serves index columns, UNIQUE constraint columns and table-level primary key columns alike, so a
// change here reaches all three kinds of statement.
std::unique_ptr<TIndexColumn> IndexColumnOf(const TBaseIndexFieldInfo &AField)
{
    auto column = std::make_unique<TIndexColumn>();
    const auto *sqliteField = qobject_cast<const TSQLiteIndexFieldInfo *>(&AField);
    // An expression takes the place of the column name; the two are never both set. The cast gives
    // null for a field of another class, which then has neither expression nor collation and is
    // written by name and sort order alone.
    if (sqliteField != nullptr && !sqliteField->Expression().isEmpty()) {
        column->SetExprText(sqliteField->Expression());
    } else {
        column->SetColumnName(Q(AField.FieldName()));
    }
    if (sqliteField != nullptr) {
        column->SetCollation(Q(sqliteField->Collate()));
    }
    column->SetOrderDir(AField.SortOrder());
    return column;
}

// Builds only the parent side of a foreign key. The child columns are left to the caller, because
// a column constraint implies its column while a table constraint has to list them.
std::unique_ptr<TForeignKeyClause> ForeignKeyClauseOf(const TSQLiteForeignKeyInfo &AKey)
{
    auto clause = std::make_unique<TForeignKeyClause>();
    clause->SetParentTable(Q(AKey.ParentTableName()));
    clause->ParentColumns() = Q(AKey.ParentKey());
    clause->SetOnDeleteAction(AKey.OnDeleteAction());
    clause->SetOnUpdateAction(AKey.OnUpdateAction());
    clause->SetMatchIdentifier(AKey.MatchIdentifier());
    clause->SetDeferrable(AKey.Deferrable());
    clause->SetInitially(AKey.Initially());
    return clause;
}

std::unique_ptr<TCheckConstraint> CheckOf(const TSQLiteCheckConstraintInfo &ACheck, bool AWithConflict)
{
    auto check = std::make_unique<TCheckConstraint>(Q(ACheck.ConstraintName()));
    check->SetExpr(ExprOf(ACheck.Expression()));
    // ExprOf gave null, so the text is blank; it is still handed on as it stands, and the
    // constraint stays in the statement instead of vanishing.
    if (!check->Expr()) {
        check->SetExprText(ACheck.Expression());
    }
    // Only the table constraints of CREATE TABLE ask for the conflict clause. Checks written with
    // a column and checks added by ALTER TABLE leave it out.
    if (AWithConflict) {
        check->SetConflictClause(ACheck.ConflictClause());
    }
    return check;
}

// The words of a type text when SQLite reads the text, as it stands, as the
// words of a column's type; nothing otherwise. Words of letters, digits and "_"
// that are no keywords are read without the parser.
std::optional<QStringList> TypeWords(const QString &AText)
{
    // Only single spaces may separate the words, since the split below cuts at each one: "DOUBLE
    // PRECISION" gives two words. A text with double spaces or parentheses does not match and goes
    // to the parser. The pattern is static, so it is compiled once.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(?: [A-Za-z_][A-Za-z0-9_]*)*$"));
    if (plain.match(AText).hasMatch()) {
        const QStringList words = AText.split(u' ');
        // A keyword sends the text to the parser even though the pattern matched: "PRIMARY KEY" is
        // made of plain words, but after a column name it is a constraint and no type.
        if (std::none_of(words.begin(), words.end(), [](const QString &AWord) { return IsSQLiteKeyword(AWord); })) {
            return words;
        }
    }
    // Followed by GENERATED ALWAYS, the text is read whole even where SQLite
    // would cut a trailing ALWAYS off it; the printer sees to that case.
    const std::unique_ptr<TSQLStmt> stmt = TryParseSQLStatement(QStringLiteral("CREATE TABLE t(c ") + AText +
                                                                QStringLiteral(" GENERATED ALWAYS AS (NULL))"));
    // The cast yields null both for a failed parse and for another kind of statement, so one test
    // covers both. The column count catches a text that breaks out of its place: "INT, d TEXT"
    // would make two columns and is refused.
    const auto *table = dynamic_cast<const TCreateTableStmt *>(stmt.get());
    if (!table || table->ColumnDefs().size() != 1) {
        return std::nullopt;
    }
    const TTypeName *type = table->ColumnDefs().front()->TypeName();
    // The parser must have taken the whole text as the type. From "INT NOT NULL" it reads only INT
    // as the type, the comparison fails and the text is refused. A size inside the text is refused
    // as well, because TypeNameOf sets the size from the field's own properties.
    if (!type || type->DeclaredText() != AText || !type->Size().isEmpty()) {
        return std::nullopt;
    }
    return type->Names();
}

// The type as SQLite should store it: the text as it stands when SQLite reads it
// as a type, else the whole text as one quoted name, which SQLite stores unquoted.
std::unique_ptr<TTypeName> TypeNameOf(const TBaseFieldInfo &AField)
{
    auto type = std::make_unique<TTypeName>();
    const QString text = AField.SQLType().trimmed();
    // A field without a type text gets a type name with no words, and no quoted empty name is
    // written for it.
    if (!text.isEmpty()) {
        if (std::optional<QStringList> words = TypeWords(text)) {
            type->Names() = *words;
            type->SetDeclaredText(text);
        } else {
            type->Names() = {QuoteIdentifierAlways(text)};
        }
    }
    // Size, precision and scale are kept apart from the type text in the field, so they are set
    // whichever way the words were found.
    type->SetSize(AField.Size());
    type->SetPrecision(AField.Precision());
    type->SetScale(AField.Scale());
    return type;
}

// The ALTER TABLE forms of the change scripts print in upper case with every name quoted.
QString ChangeScriptText(const TSQLBase &AStatement)
{
    // The settings are a local copy: only keyword case and identifier quoting are fixed here, and
    // the other current format settings still apply to the script.
    TSQLFormatSettings settings = CurrentSQLFormatSettings();
    settings.KeywordCase = 0;
    settings.IdentifierQuoting = 0;
    return AStatement.Text(settings);
}

// Common start of the ALTER TABLE statements built from a table info. It sets the target only; the
// caller must still set the flag of one action, and UseColumn as well where the action is about a
// column.
std::unique_ptr<TAlterTableStmt> AlterTableOf(const TBaseTableInfo &ATable)
{
    auto alter = std::make_unique<TAlterTableStmt>();
    alter->SetDatabaseName(Q(SchemaOfTable(ATable)));
    alter->SetTableName(Q(ATable.TableName()));
    return alter;
}

} // namespace

// ---------------------------------------------------------------------------
// CREATE

std::unique_ptr<TColumnDef> GetColumnDef(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField,
                                         bool ANoConstraints)
{
    // Used for both CREATE TABLE and ADD COLUMN. With ANoConstraints the definition holds just
    // name and type: no default, collation or generated expression either.
    auto def = std::make_unique<TColumnDef>();
    def->SetColumnName(Q(AField.FieldName()));
    def->SetTypeName(TypeNameOf(AField));
    if (ANoConstraints) {
        return def;
    }
    // The key is written with the column only when it has exactly one column, is not marked as a
    // table constraint and names this field. First() is reached only after the count is known to
    // be 1. GetCreateTableSQL writes the table constraint form under its own test, so the two
    // conditions have to be changed together.
    if (!ATable.PrimaryKeyIsTableConstraint() && ATable.PrimaryKeyColumns().Count() == 1 &&
        Identifiers::SameText(ATable.PrimaryKeyColumns().First()->FieldName(), AField.FieldName())) {
        const TSQLitePrimaryKeyFieldInfo *key = ATable.PrimaryKeyColumns().First();
        def->SetPrimaryKey(true);
        def->SetPrimaryKeyConstraintName(Q(ATable.PrimaryKeyConstraintName()));
        def->SetPrimaryKeyOrderDir(key->SortOrder());
        def->SetPrimaryKeyConflictClause(ATable.PrimaryKeyConflictClause());
        // Written as designed: the library refuses it on a column that is no INTEGER.
        def->SetPrimaryKeyAutoincrement(key->Autoincrement());
    }
    def->SetNotNull(AField.NotNull());
    if (!AField.DefaultValue().isEmpty()) {
        def->SetDefaultValue(AField.DefaultValue());
    }
    // Fields of other classes give null here and get only what TBaseFieldInfo knows: name, type,
    // NOT NULL and default, besides the keys taken from the table.
    const auto *field = qobject_cast<const TSQLiteFieldInfo *>(&AField);
    if (field != nullptr) {
        def->SetNotNullConstraintName(Q(field->NotNullConstraintName()));
        def->SetNotNullConflictClause(field->NotNullConflictClause());
        def->SetUnique(field->Unique());
        def->SetUniqueConstraintName(Q(field->UniqueConstraintName()));
        def->SetUniqueConflictClause(field->UniqueConflictClause());
        // The printer writes the collation verbatim, so it is formatted now, while the constraint
        // name is passed quoted like other names. Without a collation its constraint name is
        // dropped too, as it would have no clause to stand in front of.
        if (!field->CollateValue().isEmpty()) {
            def->SetCollateValue(Formatted(field->CollateValue()));
            def->SetCollateConstraintName(Q(field->CollateConstraintName()));
        }
        if (!AField.DefaultValue().isEmpty()) {
            def->SetDefaultConstraintName(Q(field->DefaultConstraintName()));
        }
        if (!field->GeneratedExpr().isEmpty()) {
            // The printer writes the expression as it stands; a reprint through the
            // model gives the parsed form when it parses.
            const std::unique_ptr<TExpr> expr = ExprOf(field->GeneratedExpr());
            // An empty RawText means that the expression parsed, so its reprinted form is used. If
            // it did not parse, or is only white space and gave no expression at all, the field's
            // own text goes in unchanged.
            def->SetGeneratedExpr(expr && expr->RawText().isEmpty() ? expr->Text() : field->GeneratedExpr());
            def->SetGeneratedStorage(field->GeneratedStorage());
            def->SetGeneratedConstraintName(Q(field->GeneratedConstraintName()));
        }
    }
    // One column can carry several foreign keys, so the loop does not stop at the first match. A
    // key belongs here when it is no table constraint and its first child column is this field.
    // ChildKey() must hold at least one name, since first() may not be called on an empty list.
    for (const TSQLiteForeignKeyInfo *key : ATable.ForeignKeys()) {
        if (!key->IsTableConstraint() && Identifiers::SameText(key->ChildKey().first(), AField.FieldName())) {
            auto constraint = std::make_unique<TForeignKeyColumnConstraint>(Q(key->ConstraintName()));
            constraint->SetForeignKeyClause(ForeignKeyClauseOf(*key));
            def->ForeignKeys().push_back(std::move(constraint));
        }
    }
    if (field != nullptr) {
        for (const TSQLiteCheckConstraintInfo *check : field->CheckConstraints()) {
            def->CheckConstraints().push_back(CheckOf(*check, false));
        }
    }
    return def;
}

QString GetColumnDefSQL(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField)
{
    return GetColumnDef(ATable, AField, false)->Text();
}

QString GetCreateTableSQL(const TSQLiteTableInfo &ATable, bool ANoConstraints)
{
    TCreateTableStmt stmt;
    stmt.SetTemporary(ATable.IsTemporary());
    stmt.SetWithoutRowid(ATable.WithoutRowID());
    stmt.SetStrict(ATable.Strict());
    // A temporary table keeps its schema name as it is, even when empty: SQLite refuses CREATE
    // TEMP TABLE with a schema other than temp, so no default schema may be put in front of the
    // name.
    stmt.SetDatabaseName(Q(ATable.IsTemporary() ? ATable.SchemaName() : SchemaOrMain(ATable.SchemaName())));
    stmt.SetTableName(Q(ATable.TableName()));
    for (const TBaseFieldInfo *field : ATable.Fields()) {
        stmt.ColumnDefs().push_back(GetColumnDef(ATable, *field, ANoConstraints));
    }
    // The form without constraints ends here. The columns above were already built without theirs,
    // and none of the table constraints below may be added.
    if (ANoConstraints) {
        return stmt.Text();
    }
    // A key on a single column is written with the column; one whose column is
    // not in the table stays in the statement as a table constraint, for the
    // library to refuse, rather than being left out.
    const auto &keyColumns = ATable.PrimaryKeyColumns();
    // The emptiness test has to come first, because First() is read right after it. A key already
    // written by GetColumnDef fails the rest of the test, so it does not appear twice.
    if (!keyColumns.IsEmpty() &&
        (ATable.PrimaryKeyIsTableConstraint() || ATable.FieldByName(keyColumns.First()->FieldName()) == nullptr)) {
        stmt.SetPrimaryKeyConstraintName(Q(ATable.PrimaryKeyConstraintName()));
        stmt.SetPrimaryKeyConflictClause(ATable.PrimaryKeyConflictClause());
        // SQLite knows AUTOINCREMENT only for a key of a single column, so the flag is dropped for
        // a composite key.
        stmt.SetPrimaryKeyAutoincrement(keyColumns.Count() == 1 && keyColumns.First()->Autoincrement());
        for (const TSQLitePrimaryKeyFieldInfo *column : keyColumns) {
            stmt.PrimaryKeyColumns().push_back(IndexColumnOf(*column));
        }
    }
    for (const TSQLiteCheckConstraintInfo *check : ATable.CheckConstraints()) {
        stmt.CheckConstraints().push_back(CheckOf(*check, true));
    }
    for (const TSQLiteUniqueConstraintInfo *unique : ATable.UniqueConstraints()) {
        auto constraint = std::make_unique<TUniqueTableConstraint>(Q(unique->ConstraintName()));
        constraint->SetConflictClause(unique->ConflictClause());
        for (const TSQLiteIndexFieldInfo *column : unique->Fields()) {
            constraint->Columns().push_back(IndexColumnOf(*column));
        }
        stmt.UniqueConstraints().push_back(std::move(constraint));
    }
    for (const TSQLiteForeignKeyInfo *key : ATable.ForeignKeys()) {
        // The counterpart of the loop in GetColumnDef. A column-level key whose column is not in
        // the table matches no field there, so it is written here as a table constraint instead of
        // being lost.
        if (key->IsTableConstraint() || ATable.FieldByName(key->ChildKey().first()) == nullptr) {
            auto constraint = std::make_unique<TForeignKeyTableConstraint>(Q(key->ConstraintName()));
            constraint->Columns() = Q(key->ChildKey());
            constraint->SetForeignKeyClause(ForeignKeyClauseOf(*key));
            stmt.ForeignKeys().push_back(std::move(constraint));
        }
    }
    return stmt.Text();
}

// Returns the first index flagged as primary that has fields; a flagged index without fields is
// passed over, so callers never write an empty key list. The pointer refers to the table's own
// index and must not be deleted. Null means that the table has no usable primary index.
TBaseIndexInfo *FindPrimaryIndex(const TBaseTableInfo &ATable)
{
    for (TBaseIndexInfo *index : ATable.Indexes()) {
        if ((index->Options() & int(TIndexOption::ixPrimary)) && !index->IndexFields().IsEmpty()) {
            return index;
        }
    }
    return nullptr;
}

// Describes a table known only through the base classes: names, types, NOT NULL and primary key.
// No schema is written, and an empty ANewName keeps the table's own name.
QString GetBaseCreateTableSQL(const TBaseTableInfo &ATable, bool ANoConstraints, const QString &ANewName)
{
    TCreateTableStmt stmt;
    stmt.SetTableName(Q(ANewName.isEmpty() ? ATable.TableName() : ANewName));
    for (const TBaseFieldInfo *field : ATable.Fields()) {
        auto def = std::make_unique<TColumnDef>();
        def->SetColumnName(Q(field->FieldName()));
        def->SetTypeName(TypeNameOf(*field));
        def->SetNotNull(!ANoConstraints && field->NotNull());
        stmt.ColumnDefs().push_back(std::move(def));
    }
    if (!ANoConstraints) {
        // The key is always a table constraint here, even for one column, so a single and a
        // composite key take the same path.
        if (const TBaseIndexInfo *primary = FindPrimaryIndex(ATable)) {
            for (const TBaseIndexFieldInfo *field : primary->IndexFields()) {
                auto column = std::make_unique<TIndexColumn>();
                column->SetColumnName(Q(field->FieldName()));
                column->SetOrderDir(field->SortOrder());
                stmt.PrimaryKeyColumns().push_back(std::move(column));
            }
        }
    }
    return stmt.Text();
}

// SQLite takes the schema in front of the index name and wants the table after ON without one. An
// index lives in the schema of its table, so the schema is derived from the table.
QString GetCreateIndexSQL(const TSQLiteTableInfo &ATable, const TSQLiteIndexInfo &AIndex)
{
    TCreateIndexStmt stmt;
    stmt.SetIndexName(Q(AIndex.IndexName()));
    stmt.SetUnique(AIndex.Options() & int(TIndexOption::ixUnique));
    // A blank filter becomes null, which leaves the index without a WHERE clause.
    stmt.SetWhere(ExprOf(AIndex.Where()));
    stmt.SetDatabaseName(Q(SchemaOfTable(ATable)));
    stmt.SetTableName(Q(ATable.TableName()));
    for (const TBaseIndexFieldInfo *field : AIndex.IndexFields()) {
        stmt.Columns().push_back(IndexColumnOf(*field));
    }
    return stmt.Text();
}

// The plain variant for base infos: no schema, no filter, and columns by name and order only. The
// index keeps its own name even when ANewTableName points it at another table.
QString GetBaseCreateIndexSQL(const TBaseTableInfo &ATable, const TBaseIndexInfo &AIndex, const QString &ANewTableName)
{
    TCreateIndexStmt stmt;
    stmt.SetIndexName(Q(AIndex.IndexName()));
    stmt.SetUnique(AIndex.Options() & int(TIndexOption::ixUnique));
    stmt.SetTableName(Q(ANewTableName.isEmpty() ? ATable.TableName() : ANewTableName));
    for (const TBaseIndexFieldInfo *field : AIndex.IndexFields()) {
        auto column = std::make_unique<TIndexColumn>();
        column->SetColumnName(Q(field->FieldName()));
        column->SetOrderDir(field->SortOrder());
        stmt.Columns().push_back(std::move(column));
    }
    return stmt.Text();
}

QString GetCreateTriggerSQLForOwner(const QString &AOwnerSchema, const QString &AOwnerName,
                                    const TSQLiteTriggerInfo &ATrigger)
{
    TCreateTriggerStmt stmt;
    stmt.SetTemporary(ATrigger.IsTemporary());
    stmt.SetTriggerName(Q(ATrigger.TriggerName()));
    // A trigger lives in its table's schema and names the table bare; a
    // temporary one lives in temp and may watch a table of any schema.
    if (ATrigger.IsTemporary()) {
        stmt.SetTableDatabaseName(Q(SchemaOrMain(AOwnerSchema)));
    } else {
        stmt.SetDatabaseName(Q(SchemaOrMain(AOwnerSchema)));
    }
    stmt.SetTableName(Q(AOwnerName));
    stmt.Columns() = Q(ATrigger.Columns());
    stmt.SetWhenClause(ATrigger.WhenClause());
    stmt.SetDatabaseEvent(ATrigger.DatabaseEvent());
    stmt.SetTriggerAction(ATrigger.TriggerAction());
    // The setter is called only for a WHEN expression that is not blank, since ExprOf returns null
    // otherwise.
    if (std::unique_ptr<TExpr> when = ExprOf(ATrigger.WhenExpression())) {
        stmt.SetWhenExpression(std::move(when));
    }
    stmt.SetTriggerBody(ATrigger.TriggerBody());
    return stmt.Text();
}

QString GetTableCreateTriggerSQL(const TBaseTableInfo &ATable, const TSQLiteTriggerInfo &ATrigger)
{
    // The schema is resolved before the call: an unqualified temporary table arrives as "temp".
    // With the empty name, GetCreateTriggerSQLForOwner would see no sign that the owner is
    // temporary.
    return GetCreateTriggerSQLForOwner(SchemaOfTable(ATable), ATable.TableName(), ATrigger);
}

QString GetViewCreateTriggerSQL(const TBaseViewInfo &AView, const TSQLiteTriggerInfo &ATrigger)
{
    return GetCreateTriggerSQLForOwner(SchemaOfTable(AView.SchemaName(), AView.IsTemporary()), AView.ViewName(),
                                       ATrigger);
}

QString GetCreateViewSQL(const TSQLiteViewInfo &AView)
{
    TCreateViewStmt stmt;
    stmt.SetTemporary(AView.IsTemporary());
    // As with tables, a temporary view keeps its own schema name, and only a permanent one gets
    // the default.
    stmt.SetDatabaseName(Q(AView.IsTemporary() ? AView.SchemaName() : SchemaOrMain(AView.SchemaName())));
    stmt.SetViewName(Q(AView.ViewName()));
    stmt.SetColumns(Q(AView.Columns()));
    std::unique_ptr<TSQLStmt> select = TryParseSQLStatement(AView.AsClause());
    // Only a parsed SELECT or WITH statement goes in as a model and is reprinted. Text that does
    // not parse, or parses as another command, is written as it stands, so a view the parser
    // cannot read keeps its definition.
    if (select && (select->SQLCommand() == TSQLCommand::scSelect || select->SQLCommand() == TSQLCommand::scWith)) {
        stmt.SetSelectStmt(std::move(select));
    } else {
        stmt.SetSelectSQL(AView.AsClause());
    }
    return stmt.Text();
}

QString GetCreateVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    TCreateVirtualTableStmt stmt;
    stmt.SetDatabaseName(Q(SchemaOrMain(AVirtualTable.SchemaName())));
    stmt.SetTableName(Q(AVirtualTable.TableName()));
    stmt.SetModuleName(Q(AVirtualTable.ModuleName()));
    // The module arguments are stored as one text and split into a list here, which the statement
    // model takes one argument at a time.
    stmt.Arguments() = SQLiteMetadata::SplitModuleArguments(AVirtualTable.ModuleArguments());
    return stmt.Text();
}

QString GetFullCreateTableSQL(const TSQLiteTableInfo &ATable)
{
    // The table comes first, since indexes and triggers can only be created on one that exists.
    // Each statement ends in a semicolon and a blank line separates them, so the whole text can be
    // run as a script.
    QString text = GetCreateTableSQL(ATable, false) + u';';
    for (int i = 0; i < ATable.Indexes().Count(); ++i) {
        text += QStringLiteral("\r\n\r\n") + GetCreateIndexSQL(ATable, *ATable.Index(i)) + u';';
    }
    for (int i = 0; i < ATable.Triggers().Count(); ++i) {
        text += QStringLiteral("\r\n\r\n") + GetTableCreateTriggerSQL(ATable, *ATable.Trigger(i)) + u';';
    }
    return text;
}

QString GetFullCreateViewSQL(const TSQLiteViewInfo &AView)
{
    // Same layout as GetFullCreateTableSQL: the view has to exist before its triggers are created
    // on it.
    QString text = GetCreateViewSQL(AView) + u';';
    for (const TSQLiteTriggerInfo *trigger : AView.Triggers()) {
        text += QStringLiteral("\r\n\r\n") + GetViewCreateTriggerSQL(AView, *trigger) + u';';
    }
    return text;
}

// ---------------------------------------------------------------------------
// DELETE, DROP, ALTER

QString GetDeleteFromSQL(const QString &ASchema, const QString &ATableName)
{
    // No WHERE clause is set, so the statement removes every row of the table.
    TDeleteStmt stmt;
    auto table = std::make_unique<TQualifiedTableName>();
    table->SetDatabaseName(Q(SchemaOrMain(ASchema)));
    table->SetTableName(Q(ATableName));
    stmt.SetQualifiedTableName(std::move(table));
    return stmt.Text();
}

QString GetDeleteFromTableSQL(const TBaseTableInfo &ATable)
{
    // Resolves the temporary flag first; GetDeleteFromSQL sees only a schema name and would send
    // an unqualified temporary table to the default schema.
    return GetDeleteFromSQL(SchemaOfTable(ATable), ATable.TableName());
}

QString GetDeleteFromVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    return GetDeleteFromSQL(AVirtualTable.SchemaName(), AVirtualTable.TableName());
}

QString GetDropTableSQL(const QString &ASchema, const QString &ATableName)
{
    TDropTableStmt stmt;
    // With IF EXISTS, dropping a table that is already gone is no error. Views are dropped the
    // same way, while the index and trigger statements below do not set it.
    stmt.SetIfExists(true);
    stmt.SetDatabaseName(Q(SchemaOrMain(ASchema)));
    stmt.SetTableName(Q(ATableName));
    return stmt.Text();
}

QString GetDropTableInfoSQL(const TBaseTableInfo &ATable)
{
    return GetDropTableSQL(SchemaOfTable(ATable), ATable.TableName());
}

QString GetDropVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable)
{
    return GetDropTableSQL(AVirtualTable.SchemaName(), AVirtualTable.TableName());
}

QString GetDropIndexSQL(const TBaseTableInfo &ATable, const TBaseIndexInfo &AIndex)
{
    TDropIndexStmt stmt;
    stmt.SetDatabaseName(Q(SchemaOfTable(ATable)));
    stmt.SetIndexName(Q(AIndex.IndexName()));
    return stmt.Text();
}

QString GetDropTriggerSQLForSchema(const QString &ASchema, const TBaseTriggerInfo &ATrigger)
{
    TDropTriggerStmt stmt;
    // A temporary trigger lives in temp whatever the schema of its table, so ASchema counts only
    // for a permanent one. This mirrors where GetCreateTriggerSQLForOwner puts it.
    stmt.SetDatabaseName(Q(ATrigger.IsTemporary() ? QStringLiteral("temp") : SchemaOrMain(ASchema)));
    stmt.SetTriggerName(Q(ATrigger.TriggerName()));
    return stmt.Text();
}

QString GetDropTableTriggerSQL(const TBaseTableInfo &ATable, const TBaseTriggerInfo &ATrigger)
{
    return GetDropTriggerSQLForSchema(SchemaOfTable(ATable), ATrigger);
}

QString GetDropViewSQL(const TBaseViewInfo &AView)
{
    TDropViewStmt stmt;
    stmt.SetIfExists(true);
    stmt.SetDatabaseName(Q(SchemaOfTable(AView.SchemaName(), AView.IsTemporary())));
    stmt.SetViewName(Q(AView.ViewName()));
    return stmt.Text();
}

QString GetRenameTableSQL(const QString &ASchema, const QString &AOldName, const QString &ANewName)
{
    TAlterTableStmt stmt;
    stmt.SetDatabaseName(Q(SchemaOrMain(ASchema)));
    stmt.SetTableName(Q(AOldName));
    // IsRename without UseColumn renames the table; GetRenameColumnSQL sets both to rename a
    // column. The new name takes no schema, because SQLite cannot move a table to another database
    // this way.
    stmt.SetIsRename(true);
    stmt.SetNewTableName(Q(ANewName));
    return stmt.Text();
}

QString GetRenameTableInfoSQL(const TBaseTableInfo &ATable, const QString &ANewName)
{
    return GetRenameTableSQL(SchemaOfTable(ATable), ATable.TableName(), ANewName);
}

QString GetRenameVirtualTableSQL(const TSQLiteVirtualTableInfo &AVirtualTable, const QString &ANewName)
{
    return GetRenameTableSQL(AVirtualTable.SchemaName(), AVirtualTable.TableName(), ANewName);
}

// The column is written with all its constraints, exactly as CREATE TABLE would write it. SQLite
// itself refuses some of them on an added column, such as PRIMARY KEY and UNIQUE; nothing is
// filtered beforehand. Unlike the change script forms below, the text follows the current format
// settings.
QString GetAddColumnSQL(const TSQLiteTableInfo &ATable, const TBaseFieldInfo &AField)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetIsAddColumn(true);
    stmt->SetUseColumn(true);
    stmt->SetColumnDef(GetColumnDef(ATable, AField, false));
    return stmt->Text();
}

// The text ends right after the table name without a space, so whatever is appended must begin
// with one.
QString GetAlterTablePrefix(const TBaseTableInfo &ATable)
{
    return QStringLiteral("ALTER TABLE ") + Identifiers::MakeRawObjectName(SchemaOfTable(ATable), ATable.TableName());
}

QString GetDropColumnSQL(const TBaseTableInfo &ATable, const QString &AColumn)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetIsDropColumn(true);
    stmt->SetUseColumn(true);
    stmt->SetColumnName(Q(AColumn));
    return ChangeScriptText(*stmt);
}

QString GetRenameColumnSQL(const TBaseTableInfo &ATable, const QString &AOldName, const QString &ANewName)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetIsRename(true);
    stmt->SetUseColumn(true);
    stmt->SetOldColumnName(Q(AOldName));
    stmt->SetNewColumnName(Q(ANewName));
    return ChangeScriptText(*stmt);
}

QString GetAlterColumnNotNullSQL(const TBaseTableInfo &ATable, const QString &AColumn, bool ANotNull,
                                 const QString &AConflictClause)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetUseColumn(true);
    stmt->SetColumnName(Q(AColumn));
    // The conflict clause belongs to setting NOT NULL; when the constraint is dropped,
    // AConflictClause is ignored.
    if (ANotNull) {
        stmt->SetIsSetNotNull(true);
        stmt->SetNotNullConflictClause(AConflictClause);
    } else {
        stmt->SetIsDropNotNull(true);
    }
    return ChangeScriptText(*stmt);
}

QString GetAddCheckConstraintSQL(const TBaseTableInfo &ATable, const TSQLiteCheckConstraintInfo &ACheck)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetIsAddConstraint(true);
    // The check goes in without its conflict clause, even when ACheck has one.
    stmt->SetAddCheckConstraint(CheckOf(ACheck, false));
    return ChangeScriptText(*stmt);
}

QString GetDropConstraintSQL(const TBaseTableInfo &ATable, const QString &AConstraintName)
{
    std::unique_ptr<TAlterTableStmt> stmt = AlterTableOf(ATable);
    stmt->SetIsDropConstraint(true);
    stmt->SetConstraintName(Q(AConstraintName));
    return ChangeScriptText(*stmt);
}

// ---------------------------------------------------------------------------
// Transactions and pragmas

QString GetBeginSQL()
{
    return TBeginStmt().Text();
}

QString GetCommitSQL()
{
    return TCommitStmt().Text();
}

// Savepoint, rollback and release find each other by name, so the same raw name has to be passed
// to all three functions; each quotes it in the same way.
QString GetSavepointSQL(const QString &AName)
{
    TSavepointStmt stmt;
    stmt.SetSavepointName(Q(AName));
    return stmt.Text();
}

QString GetRollbackToSQL(const QString &AName)
{
    TRollbackStmt stmt;
    // The savepoint name makes this a ROLLBACK TO, which undoes the work since the savepoint but
    // leaves it open. GetReleaseSQL is still needed to close it, whereas a plain ROLLBACK would
    // end the whole transaction.
    stmt.SetSavepointName(Q(AName));
    return stmt.Text();
}

QString GetReleaseSQL(const QString &AName)
{
    TReleaseStmt stmt;
    stmt.SetSavepointName(Q(AName));
    return stmt.Text();
}

QString GetPragmaSQL(const QString &ASchema, const QString &APragmaName, const QString &AValue)
{
    TPragmaStmt stmt;
    stmt.SetDatabaseName(Q(ASchema));
    stmt.SetPragmaName(APragmaName);
    stmt.SetValue(AValue);
    return stmt.Text();
}

QString GetPragmaIntSQL(const QString &ASchema, const QString &APragmaName, qint64 AValue)
{
    return GetPragmaSQL(ASchema, APragmaName, QString::number(AValue));
}

// ---------------------------------------------------------------------------
// Data copies and the schema table

QString GetInsertSelectSQL(const QString &ASourceSchema, const QString &ASourceName, const QString &ADestSchema,
                           const QString &ADestName, const TColumnMappings &AMappings)
{
    auto core = std::make_unique<TSelectCore>();
    TInsertStmt insert;
    insert.SetDatabaseName(Q(SchemaOrMain(ADestSchema)));
    insert.SetTableName(Q(ADestName));
    // Both column lists grow in the same pass, since INSERT ... SELECT pairs them by position.
    // Mappings a to x and b to y give the target columns x, y and the selected columns a, b;
    // filling the lists in different orders would put values into the wrong columns.
    for (const TColumnMapping *mapping : AMappings) {
        insert.Columns() << Q(mapping->DestField);
        auto column = std::make_unique<TResultColumn>();
        column->SetColumnName(Q(mapping->SourceField));
        core->Columns().push_back(std::move(column));
    }
    auto source = std::make_unique<TSingleSourceTable>();
    source->SetDatabaseName(Q(SchemaOrMain(ASourceSchema)));
    source->SetTableName(Q(ASourceName));
    auto join = std::make_unique<TJoinSource>();
    join->SetSingleSource(std::move(source));
    // Ownership moves inwards step by step: source into join, join into core, core into select and
    // select into insert. After each move the local pointer is empty and must not be used again.
    core->SetJoinSource(std::move(join));
    auto select = std::make_unique<TSelectStmt>();
    select->SetSelectCore(std::move(core));
    insert.SetSelectStmt(std::move(select));
    return insert.Text();
}

QString GetSchemaTableName(const QString &ASchema)
{
    // The temp schema keeps its catalogue in a table of its own name, which needs no schema in
    // front; the other schemas use sqlite_master with the schema as prefix. GetUpdateSchemaSQL
    // makes the same distinction.
    if (ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
        return TSQLBuilder::GetAsObject(QStringLiteral("sqlite_temp_master"));
    }
    return TSQLBuilder::GetAsObject(
        Identifiers::MakeRawObjectName(SchemaOrMain(ASchema), QStringLiteral("sqlite_master")));
}

QString GetSchemaRowWhereClause(const QString &AType, const QString &AName)
{
    TSQLBuilder builder;
    // The leading space lets the clause be appended directly to a statement that ends in the table
    // name. Type and name are compared as text literals, not as identifiers.
    builder.AppendKeyword(QStringLiteral(" WHERE "));
    builder.AppendIdentifier(QStringLiteral("type"));
    builder.Append(QStringLiteral(" = ") + Literals::QuoteTextLiteral(AType));
    builder.AppendKeyword(QStringLiteral(" AND "));
    builder.AppendIdentifier(QStringLiteral("name"));
    builder.Append(QStringLiteral(" = ") + Literals::QuoteTextLiteral(AName));
    return builder.ToString();
}

QString GetUpdateSchemaSQL(const QString &ASchema, const QString &AType, const QString &AName, const QString &ASQL)
{
    TUpdateStmt stmt;
    auto table = std::make_unique<TQualifiedTableName>();
    if (ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
        table->SetTableName(QStringLiteral("sqlite_temp_master"));
    } else {
        table->SetDatabaseName(Q(SchemaOrMain(ASchema)));
        table->SetTableName(QStringLiteral("sqlite_master"));
    }
    stmt.SetQualifiedTableName(std::move(table));
    auto item = std::make_unique<TUpdateItem>();
    item->Columns() << Q(QStringLiteral("sql"));
    // The new definition is stored as a value, so the whole statement text becomes one string
    // literal and quotes inside it are escaped.
    item->Values().push_back(ExprOf(Literals::QuoteTextLiteral(ASQL)));
    stmt.UpdateList().push_back(std::move(item));
    // The name alone would not be enough: a trigger may bear the same name as a table, and without
    // the type both rows would be overwritten.
    std::unique_ptr<TExpr> where =
        ExprOf(Q(QStringLiteral("type")) + QStringLiteral(" = ") + Literals::QuoteTextLiteral(AType) +
               QStringLiteral(" AND ") + Q(QStringLiteral("name")) + QStringLiteral(" = ") +
               Literals::QuoteTextLiteral(AName));
    stmt.SetWhereExpression(std::move(where));
    return stmt.Text();
}

// ---------------------------------------------------------------------------
// Helpers of the change scripts

bool IsParsableStatement(const QString &AText)
{
    // Asks the program's own parser, not the SQLite library. The functions that edit statement
    // text use it to discard a result that no longer parses.
    return TryParseSQLStatement(AText) != nullptr;
}

// Finds the token of the table a CREATE statement is about: the new table itself for CREATE TABLE,
// the table after ON for an index or trigger. Returns -1 when there is none. AIsTable tells the
// two cases apart, and callers have to check it as well as the index.
int FindCreateNameToken(TTokenizer &ATokenizer, bool &AIsTable)
{
    AIsTable = false;
    const int count = ATokenizer.TokenCount();
    auto isWord = [&ATokenizer, count](int AIndex, QLatin1String AKeyword) {
        // The bounds test lets the code below look several tokens ahead without checking the
        // count. Quoted tokens never match, so a trigger named "on" in quotes is not taken for the
        // keyword.
        if (AIndex < 0 || AIndex >= count) {
            return false;
        }
        const TToken *token = ATokenizer.Tokens(AIndex);
        return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
               token->FValue.compare(AKeyword, Qt::CaseInsensitive) == 0;
    };
    if (count < 3 || !isWord(0, QLatin1String("CREATE"))) {
        return -1;
    }
    int keyword = -1;
    // The keyword may follow words such as TEMP, UNIQUE or VIRTUAL, so the first three places
    // after CREATE are tried. In CREATE TEMP TABLE t it stands at 2, and the name at 3.
    for (int i = 1; i <= 3 && keyword < 0; ++i) {
        if (isWord(i, QLatin1String("TABLE"))) {
            keyword = i;
            AIsTable = true;
        } else if (isWord(i, QLatin1String("INDEX")) || isWord(i, QLatin1String("TRIGGER"))) {
            keyword = i;
        }
    }
    if (keyword < 0) {
        return -1;
    }
    int candidate = -1;
    if (AIsTable) {
        candidate = keyword + 1;
        // All three words must be there before they are skipped. In CREATE TABLE IF NOT EXISTS t
        // the keyword is token 1, so the name is token 5.
        if (isWord(keyword + 1, QLatin1String("IF")) && isWord(keyword + 2, QLatin1String("NOT")) &&
            isWord(keyword + 3, QLatin1String("EXISTS"))) {
            candidate = keyword + 4;
        }
    } else {
        // The search for ON passes over the object's own name, IF NOT EXISTS and the trigger event
        // alike. In CREATE TRIGGER r AFTER INSERT ON t, ON is token 5 and the result is 6.
        for (int i = keyword + 1; i < count; ++i) {
            if (isWord(i, QLatin1String("ON"))) {
                candidate = i + 1;
                break;
            }
        }
        if (candidate < 0) {
            return -1;
        }
    }
    if (candidate >= count) {
        return -1;
    }
    // With a schema the candidate is the schema name, and the table stands behind the dot: for
    // CREATE TABLE main.t the candidate is 2 and the result 4. ReadTriggerTarget steps back over
    // the same two tokens to get the schema.
    if (candidate + 2 < count && ATokenizer.Tokens(candidate + 1)->FTokenType == TTokenType::ttDot) {
        return candidate + 2;
    }
    return candidate;
}

bool ReadTriggerTarget(const QString &ASQL, QString &ASchema, QString &ATable)
{
    // Both results are emptied first, so a false return does not leave values of an earlier call
    // behind.
    ASchema.clear();
    ATable.clear();
    TTokenizer tokens;
    tokens.SetText(ASQL);
    bool isTable = false;
    const int at = FindCreateNameToken(tokens, isTable);
    // Only CREATE TABLE and unreadable text are turned away; a CREATE INDEX statement passes too
    // and gives the table it is built on.
    if (at < 0 || isTable) {
        return false;
    }
    ATable = UnquoteIdentifier(tokens.Tokens(at)->FValue);
    // The token in front of the table is a dot only when a schema was written: ON main.t gives
    // "main" and "t", while ON t leaves ASchema empty for the caller to interpret.
    if (at >= 2 && tokens.Tokens(at - 1)->FTokenType == TTokenType::ttDot) {
        ASchema = UnquoteIdentifier(tokens.Tokens(at - 2)->FValue);
    }
    return !ATable.isEmpty();
}
