// SPDX-License-Identifier: GPL-3.0-or-later
// Tables, views and virtual tables of the schema model read from their CREATE
// statements through the statement model; a table the parser cannot read
// takes its columns from the connection.
#include "schema/Korrin.SQLite3.Metadata.h"

#include "schema/Korrin.SQLite3.DDLCache.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Schema.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.RecordSet.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"

#include <QPointer>
#include <QRegularExpression>

#include <exception>
#include <memory>

namespace {

// Fills the model's tables, views and virtual tables from cached DDL items by parsing their SQL
// and copying the statement into info objects. Tables normally take the lazy path: the texts are
// parsed at once to find errors, simple facts are stored, and the column, key, index and trigger
// lists are built by a pending load. If that is not possible the lists are built immediately, and
// a failure there falls back to the columns the connection reports. The readers work inside an
// update batch, and a failure is raised again with the object's name, while the object stays in
// the model.
QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

QStringList Unquoted(const QStringList &ANames)
{
    QStringList names;
    names.reserve(ANames.size());
    for (const QString &name : ANames) {
        names << UnquoteIdentifier(name);
    }
    return names;
}

QString ExprText(const TExpr *AExpr)
{
    return AExpr ? AExpr->Text() : QString();
}

// Turns a parsed default into text. An absent or null value gives an empty text. Booleans are
// written by hand because QVariant would give "true" in lower case.
QString DefaultText(const QVariant &AValue)
{
    if (!AValue.isValid() || AValue.isNull()) {
        return {};
    }
    if (AValue.typeId() == QMetaType::Bool) {
        return AValue.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    }
    return AValue.toString();
}

bool IsTemp(const QString &ADatabaseName)
{
    return SameIdentifier(ADatabaseName, QStringLiteral("temp"));
}

QString ModelSchema(const QString &ADatabaseName)
{
    return SameIdentifier(ADatabaseName, QStringLiteral("main")) ? QString() : ADatabaseName;
}

// Parses ASQL and hands it over as the expected statement type. A statement of another type, or no
// statement, raises an error.
template <class T> std::unique_ptr<T> ParseAs(const QString &ASQL)
{
    std::unique_ptr<TSQLStmt> stmt = ParseSQLStatement(ASQL);
    // Tested before release, so on a mismatch stmt still owns the statement and frees it while the
    // exception leaves.
    if (dynamic_cast<T *>(stmt.get()) == nullptr) {
        throw ECustomException(QStringLiteral("Invalid type cast"));
    }
    return std::unique_ptr<T>(static_cast<T *>(stmt.release()));
}

// Builds a key from a column's REFERENCES clause or a table-level FOREIGN KEY. Names come in as
// written and are unquoted here, so callers must pass them still quoted. The caller puts the
// result into a list.
TSQLiteForeignKeyInfo *NewForeignKey(const QString &AConstraintName, const QStringList &AChildKey,
                                     const TForeignKeyClause &AClause)
{
    auto *key = new TSQLiteForeignKeyInfo();
    key->SetConstraintName(UnquoteIdentifier(AConstraintName));
    key->SetChildKey(Unquoted(AChildKey));
    // The parent first: setting it empties the parent columns.
    key->SetParentTableName(UnquoteIdentifier(AClause.ParentTable()));
    key->SetParentKey(Unquoted(AClause.ParentColumns()));
    key->SetOnDeleteAction(AClause.OnDeleteAction());
    key->SetOnUpdateAction(AClause.OnUpdateAction());
    key->SetMatchIdentifier(AClause.MatchIdentifier());
    key->SetDeferrable(AClause.Deferrable());
    key->SetInitially(AClause.Initially());
    return key;
}

TSQLiteCheckConstraintInfo *NewCheck(const TCheckConstraint &ACheck)
{
    auto *check = new TSQLiteCheckConstraintInfo();
    check->SetConstraintName(UnquoteIdentifier(ACheck.ConstraintName()));
    // The text of the parsed expression is preferred; the raw text stands in when the statement
    // model holds no expression tree.
    check->SetExpression(ACheck.Expr() ? ACheck.Expr()->Text() : ACheck.ExprText());
    check->SetConflictClause(ACheck.ConflictClause());
    return check;
}

// Serves index columns, table-level primary key columns and the columns of UNIQUE constraints,
// which share this shape.
void FillIndexColumn(TSQLiteIndexFieldInfo &AField, const TIndexColumn &AColumn)
{
    AField.SetExpression(AColumn.ExprText());
    // A name empties the expression again.
    AField.SetFieldName(UnquoteIdentifier(AColumn.ColumnName()));
    AField.SetCollate(UnquoteIdentifier(AColumn.Collation()));
    AField.SetSortOrder(AColumn.OrderDir());
}

// An index or trigger as its table's reading found it; kept by a table whose
// lists wait for first use.
struct TObjectText {
    QString Name;
    QString SQL;
    bool Temporary = false;
    // Stored in temp: a trigger there may name tables of any schema.
    bool InTemp = false;
};

// Copies names and texts out of the cache items, so that a pending load holds no pointer into the
// cache.
QList<TObjectText> IndexTexts(const TDDLItem &AItem)
{
    QList<TObjectText> texts;
    for (const TDDLItem *item : AItem.Indexes) {
        texts.append({item->Name, item->SQL, false, false});
    }
    return texts;
}

// A trigger on a view counts as temporary by the view's schema (AUseOwnerSchema).
QList<TObjectText> TriggerTexts(const TDDLItem &AItem, bool AUseOwnerSchema)
{
    QList<TObjectText> texts;
    for (const TDDLItem *item : AItem.Triggers) {
        texts.append({item->Name, item->SQL, IsTemp(AUseOwnerSchema ? AItem.DatabaseName : item->DatabaseName),
                      IsTemp(item->DatabaseName)});
    }
    return texts;
}

// The library stores a temporary trigger as "CREATE TRIGGER ...": it is read
// as the temporary trigger it is, whose body may name tables of other schemas.
QString TriggerTextToParse(const QString &ASQL, bool AInTemp)
{
    // The pattern wants TRIGGER directly after CREATE, so "CREATE TRIGGER t" becomes "CREATE TEMP
    // TRIGGER t", while a text that already says TEMP does not match and stays as it is.
    static const QRegularExpression stored(QStringLiteral("^(\\s*CREATE)(\\s+TRIGGER\\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    if (!AInTemp) {
        return ASQL;
    }
    QString text = ASQL;
    return text.replace(stored, QStringLiteral("\\1 TEMP\\2"));
}

// The original text is stored before parsing, so a trigger that fails to parse still shows it. The
// TEMP put in for the parser does not reach the stored text.
void ReadTrigger(TSQLiteTriggerInfo &ATrigger, const QString &ASQL, bool AInTemp)
{
    ATrigger.SetSQL(ASQL);
    if (ASQL.isEmpty()) {
        return;
    }
    const auto stmt = ParseAs<TCreateTriggerStmt>(TriggerTextToParse(ASQL, AInTemp));
    ATrigger.SetColumns(Unquoted(stmt->Columns()));
    ATrigger.SetTriggerBody(stmt->TriggerBody());
    ATrigger.SetWhenClause(stmt->WhenClause());
    ATrigger.SetDatabaseEvent(stmt->DatabaseEvent());
    ATrigger.SetTriggerAction(stmt->TriggerAction());
    ATrigger.SetWhenExpression(ExprText(stmt->WhenExpression()));
}

// Every trigger is listed, one the parser cannot read too (with its name and
// text): the list is what the database holds. The first failure is raised
// once all are listed.
void ReadTriggers(TKorrinObjectListBase &ATriggers, const QList<TObjectText> &ATexts)
{
    ATriggers.Clear();
    std::exception_ptr failure;
    for (const TObjectText &text : ATexts) {
        auto trigger = std::make_unique<TSQLiteTriggerInfo>();
        trigger->SetTriggerName(text.Name);
        trigger->SetIsTemporary(text.Temporary);
        try {
            ReadTrigger(*trigger, text.SQL, text.InTemp);
        } catch (const std::exception &) {
            // Later failures are dropped in favour of the first, which is kept as an exception_ptr
            // so that its type and message survive until the loop is done.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        ATriggers.Add(trigger.release());
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A table's triggers; makes no list for a table without any.
void ReadTableTriggers(TSQLiteTableInfo &ATable, const QList<TObjectText> &ATexts)
{
    // With no texts, a list that already exists must still be emptied, or triggers dropped since
    // the last reading would stay.
    if (!ATexts.isEmpty() || ATable.TriggersIfMade()) {
        ReadTriggers(ATable.Triggers(), ATexts);
    }
}

void ReadIndexes(TSQLiteTableInfo &ATable, const QList<TObjectText> &ATexts)
{
    // As with the triggers: no list is made for a table without indexes, but an existing one goes
    // on to be cleared.
    if (ATexts.isEmpty() && !ATable.IndexesIfMade()) {
        return;
    }
    ATable.Indexes().Clear();
    for (const TObjectText &text : ATexts) {
        // SQLite stores no text for the indexes it makes itself for PRIMARY KEY and UNIQUE
        // constraints. They are left out here; the constraints themselves come from the table's
        // statement.
        if (text.SQL.isEmpty()) {
            continue;
        }
        auto *index = static_cast<TSQLiteIndexInfo *>(ATable.CreateIndexInfo());
        index->SetIndexName(text.Name);
        index->SetSQL(text.SQL);
        const auto stmt = ParseAs<TCreateIndexStmt>(text.SQL);
        if (stmt->Unique()) {
            index->SetOptions(int(TIndexOption::ixUnique));
        }
        index->SetWhere(ExprText(stmt->Where()));
        for (const auto &column : stmt->Columns()) {
            auto *field = static_cast<TSQLiteIndexFieldInfo *>(index->CreateIndexFieldInfo());
            FillIndexColumn(*field, *column);
            index->IndexFields().Add(field);
        }
        ATable.Indexes().Add(index);
    }
}

// The facts a table answers without its lists: rowid and strictness, where its
// primary key is written and under which name and conflict clause.
void ApplyTableFacts(TSQLiteTableInfo &ATable, const TCreateTableStmt &AStmt)
{
    ATable.SetPrimaryKeyOnTable(false);
    ATable.SetPrimaryKeyConflictClause(QString());
    ATable.SetPrimaryKeyConstraintName(QString());
    ATable.SetWithoutRowID(AStmt.WithoutRowid());
    ATable.SetStrict(AStmt.Strict());
    if (AStmt.AsSelectStmt()) {
        throw ECustomException(QStringLiteral("Could not extract column information"));
    }
    for (const auto &def : AStmt.ColumnDefs()) {
        if (def->PrimaryKey()) {
            ATable.SetPrimaryKeyConflictClause(def->PrimaryKeyConflictClause());
            ATable.SetPrimaryKeyConstraintName(UnquoteIdentifier(def->PrimaryKeyConstraintName()));
        }
    }
    // A key written on the table sets the flag, a key written on a column does not: "id INTEGER
    // PRIMARY KEY" leaves it false, "PRIMARY KEY (a, b)" makes it true.
    if (!AStmt.PrimaryKeyColumns().empty()) {
        ATable.SetPrimaryKeyOnTable(true);
        ATable.SetPrimaryKeyConstraintName(UnquoteIdentifier(AStmt.PrimaryKeyConstraintName()));
        ATable.SetPrimaryKeyConflictClause(AStmt.PrimaryKeyConflictClause());
    }
}

// The parent tables its foreign keys name, unquoted.
QStringList ForeignParents(const TCreateTableStmt &AStmt)
{
    QStringList parents;
    for (const auto &def : AStmt.ColumnDefs()) {
        for (const auto &reference : def->ForeignKeys()) {
            if (reference->ForeignKeyClause()) {
                parents << UnquoteIdentifier(reference->ForeignKeyClause()->ParentTable());
            }
        }
    }
    for (const auto &constraint : AStmt.ForeignKeys()) {
        if (constraint->ForeignKeyClause()) {
            parents << UnquoteIdentifier(constraint->ForeignKeyClause()->ParentTable());
        }
    }
    return parents;
}

void BuildTableLists(TSQLiteTableInfo &ATable, const TCreateTableStmt &AStmt);

// The eager way: parse, store the facts, build the lists. Keys and constraints are emptied before
// parsing, so a statement that cannot be read leaves none of the earlier reading behind.
void ParseTableDefinition(TSQLiteTableInfo &ATable)
{
    ATable.SetPrimaryKeyOnTable(false);
    ATable.SetPrimaryKeyConflictClause(QString());
    ATable.SetPrimaryKeyConstraintName(QString());
    ATable.ClearKeysAndConstraints();

    const auto stmt = ParseAs<TCreateTableStmt>(ATable.SQL());
    ApplyTableFacts(ATable, *stmt);
    BuildTableLists(ATable, *stmt);
}

// Columns, primary key columns, foreign keys, CHECK and UNIQUE constraints.
void BuildTableLists(TSQLiteTableInfo &ATable, const TCreateTableStmt &AStmt)
{
    // Emptied here too, because the pending load calls this method directly and not through
    // ParseTableDefinition.
    ATable.ClearKeysAndConstraints();
    const TCreateTableStmt *stmt = &AStmt;
    ATable.Fields().Clear();
    for (const auto &def : stmt->ColumnDefs()) {
        auto *field = static_cast<TSQLiteFieldInfo *>(ATable.CreateFieldInfo());
        field->SetFieldName(UnquoteIdentifier(def->ColumnName()));
        if (const TTypeName *type = def->TypeName()) {
            // As written, so that a rebuilt table stores the same type.
            field->SetSQLType(type->DeclaredText().isEmpty() ? type->Name() : type->DeclaredText());
            field->SetSize(type->Size());
            field->SetPrecision(type->Precision());
            field->SetScale(type->Scale());
        }
        field->SetPKDisplay(def->PrimaryKey());
        // Starts empty and is filled by the last loop of this method, once the column keys and the
        // table keys are both known.
        field->SetFKDisplay(QString());
        // A key written on its column becomes a key column here; one written on the table is added
        // after the loop, when the fields it names exist.
        if (def->PrimaryKey()) {
            auto *key = new TSQLitePrimaryKeyFieldInfo();
            key->SetFieldName(field->FieldName());
            key->SetSortOrder(def->PrimaryKeyOrderDir());
            key->SetAutoincrement(def->PrimaryKeyAutoincrement());
            ATable.PrimaryKeyColumns().Add(key);
        }
        field->SetNotNull(def->NotNull());
        field->SetNotNullConstraintName(UnquoteIdentifier(def->NotNullConstraintName()));
        field->SetNotNullConflictClause(def->NotNullConflictClause());
        field->SetUnique(def->Unique());
        field->SetUniqueConstraintName(UnquoteIdentifier(def->UniqueConstraintName()));
        field->SetUniqueConflictClause(def->UniqueConflictClause());
        field->SetCollateConstraintName(UnquoteIdentifier(def->CollateConstraintName()));
        field->SetCollateValue(def->CollateValue());
        field->SetDefaultConstraintName(UnquoteIdentifier(def->DefaultConstraintName()));
        field->SetDefaultValue(DefaultText(def->DefaultValue()));
        field->SetGeneratedConstraintName(UnquoteIdentifier(def->GeneratedConstraintName()));
        field->SetGeneratedExpr(def->GeneratedExpr());
        field->SetGeneratedStorage(def->GeneratedStorage());
        for (const auto &reference : def->ForeignKeys()) {
            if (reference->ForeignKeyClause()) {
                // The column name is passed as written and not taken from the field, since
                // NewForeignKey unquotes it itself and a second unquoting could change a name that
                // contains quotes.
                ATable.ForeignKeys().Add(
                    NewForeignKey(reference->ConstraintName(), {def->ColumnName()}, *reference->ForeignKeyClause()));
            }
        }
        for (const auto &check : def->CheckConstraints()) {
            field->CheckConstraints().Add(NewCheck(*check));
        }
        ATable.Fields().Add(field);
    }
    if (!stmt->PrimaryKeyColumns().empty()) {
        for (const auto &column : stmt->PrimaryKeyColumns()) {
            auto *key = new TSQLitePrimaryKeyFieldInfo();
            FillIndexColumn(*key, *column);
            key->SetAutoincrement(stmt->PrimaryKeyAutoincrement());
            ATable.PrimaryKeyColumns().Add(key);
            // A key column given by an expression has no name to look up, and a name that matches
            // no field is passed over, so only a found column is marked.
            if (!key->FieldName().isEmpty()) {
                if (TBaseFieldInfo *field = ATable.FieldByName(key->FieldName())) {
                    field->SetPKDisplay(true);
                }
            }
        }
    }
    for (const auto &constraint : stmt->ForeignKeys()) {
        if (constraint->ForeignKeyClause()) {
            TSQLiteForeignKeyInfo *key =
                NewForeignKey(constraint->ConstraintName(), constraint->Columns(), *constraint->ForeignKeyClause());
            // Tells a FOREIGN KEY constraint of the table from a REFERENCES clause on a column,
            // which goes into the same list without this mark.
            key->SetOnTable(true);
            ATable.ForeignKeys().Add(key);
        }
    }
    for (const auto &check : stmt->CheckConstraints()) {
        ATable.CheckConstraints().Add(NewCheck(*check));
    }
    for (const auto &unique : stmt->UniqueConstraints()) {
        auto *constraint = new TSQLiteUniqueConstraintInfo();
        constraint->SetConstraintName(UnquoteIdentifier(unique->ConstraintName()));
        constraint->SetConflictClause(unique->ConflictClause());
        for (const auto &column : unique->Columns()) {
            auto *field = new TSQLiteIndexFieldInfo();
            FillIndexColumn(*field, *column);
            constraint->Fields().Add(field);
        }
        ATable.UniqueConstraints().Add(constraint);
    }
    // The columns show where their foreign keys point.
    for (const TSQLiteForeignKeyInfo *key : ATable.ForeignKeys()) {
        // The loop below uses one index for both lists. "REFERENCES p" without columns has one
        // child column and no parent column, so reading ParentKey()[0] would run past the end;
        // such a key is left out of the display.
        if (key->ChildKey().size() != key->ParentKey().size()) {
            continue;
        }
        for (qsizetype i = 0; i < key->ChildKey().size(); ++i) {
            auto *field = static_cast<TSQLiteFieldInfo *>(ATable.FieldByName(key->ChildKey()[i]));
            if (!field) {
                continue;
            }
            // A column may belong to more than one foreign key. Its targets are joined in list
            // order: the first stands alone, the second follows after a comma.
            QString display = field->FKDisplay();
            if (!display.isEmpty()) {
                display += QStringLiteral(", ");
            }
            field->SetFKDisplay(display +
                                MetadataNames::RawObjectNameIfNeeded(key->ParentTableName(), key->ParentKey()[i]));
        }
    }
}

// Runs AStep and raises its failure as the object's refresh error.
template <class F> void Reading(const QString &AKind, const QString &AName, F &&AStep)
{
    try {
        AStep();
    } catch (const std::exception &error) {
        throw ECustomException(
            QStringLiteral("Error refreshing schema for %1 \"%2\": %3").arg(AKind, AName, MessageOf(error)));
    }
}

// Runs ABody inside the object's update batch, which ends in every case.
template <class T, class F> void Batched(T &AObject, F &&ABody)
{
    AObject.BeginUpdate();
    try {
        ABody();
    } catch (...) {
        AObject.EndUpdate();
        throw;
    }
    // Outside the try block, so that an EndUpdate that raises is not followed by a second one from
    // the handler above.
    AObject.EndUpdate();
}

} // namespace

void TDLSQLiteMetadata::ReadFieldsFromDatabase(const QString &ASchema, const QString &AName,
                                               TKorrinObjectList<TBaseFieldInfo> &AFields) const
{
    AFields.Clear();
    if (!FDatabase) {
        throw ECustomException(QStringLiteral("Database not connected."));
    }
    const IRecordSetPtr rows = FDatabase->GetRecordSet(
        QStringLiteral("pragma ") + QuoteIdentifierAlways(ASchema.isEmpty() ? QStringLiteral("main") : ASchema) +
        QStringLiteral(".table_info(") + QuoteIdentifierAlways(AName) + u')');
    // Splits a declared type into name, size and scale: "DECIMAL(10, 2)" gives DECIMAL, 10 and 2,
    // and "VARCHAR(20)" gives VARCHAR, 20 and the default scale 0. A type without parentheses does
    // not match and keeps its full text, with size and scale 0.
    static const QRegularExpression sized(QStringLiteral("^\\s*(.*?)\\s*\\(\\s*([^,\\s)]*)\\s*(?:,\\s*([^)\\s]*))?"
                                                         "\\s*\\)\\s*$"));
    for (int row = 0; row < rows->GetRecordCount(); ++row) {
        TBaseFieldInfo *field = CreateFieldInfo();
        field->SetFieldName(rows->GetValueByName(row, QStringLiteral("name")));
        QString type = rows->GetValueByName(row, QStringLiteral("type"));
        QString size = QStringLiteral("0");
        QString scale = QStringLiteral("0");
        const QRegularExpressionMatch match = sized.match(type);
        if (match.hasMatch()) {
            type = match.captured(1);
            size = match.captured(2);
            if (!match.captured(3).isEmpty()) {
                scale = match.captured(3);
            }
        }
        field->SetSQLType(type);
        field->SetSize(size);
        // The first number serves as both size and precision, since the declared text does not say
        // which of them is meant.
        field->SetPrecision(size);
        field->SetScale(scale);
        field->SetNotNull(rows->GetValueByName(row, QStringLiteral("notnull")) == QLatin1String("1"));
        field->SetDefaultValue(rows->GetValueByName(row, QStringLiteral("dflt_value")));
        AFields.Add(field);
    }
}

void TDLSQLiteMetadata::AddTable(const TDDLItem &AItem)
{
    auto *table = static_cast<TSQLiteTableInfo *>(CreateTableInfo());
    table->SetSchemaName(ModelSchema(AItem.DatabaseName));
    table->SetTableName(AItem.Name);
    // In the list before reading: a table that fails stays, partly filled.
    Tables().Add(table);
    // Its lists are made when first used: a database of thousands of tables opens
    // without building every column.
    ReadTableDeferring(*table, AItem, true);
}

// The view is put into the list before it is read, so one whose reading raises an error is still
// in the model with the parts set up to then.
void TDLSQLiteMetadata::AddView(const TDDLItem &AItem)
{
    auto *view = static_cast<TSQLiteViewInfo *>(CreateViewInfo());
    view->SetSchemaName(ModelSchema(AItem.DatabaseName));
    view->SetViewName(AItem.Name);
    Views().Add(view);
    ReadView(*view, AItem);
}

void TDLSQLiteMetadata::AddVirtualTable(const TDDLItem &AItem)
{
    auto *table = new TSQLiteVirtualTableInfo();
    table->SetSchemaName(ModelSchema(AItem.DatabaseName));
    table->SetTableName(AItem.Name);
    // Adding it calls VirtualTablesChanged, which makes this model its owner before the reading
    // starts. A virtual table that fails to read stays in the list.
    FVirtualTables->Add(table);
    ReadVirtualTable(*table, AItem);
}

// Whether a load is pending has to be asked before the reading begins, because the reading itself
// replaces or cancels that load.
void TDLSQLiteMetadata::ReadTable(TSQLiteTableInfo &ATable, const TDDLItem &AItem)
{
    // A table nobody looked into since its last reading is read the same way again.
    ReadTableDeferring(ATable, AItem, ATable.IsLoadPending());
}

// Returns false, with the table's facts and pending load untouched, when a text cannot be parsed
// or the statement is an AS SELECT; the caller then reads at once. On true the facts are set and
// the lists wait in a closure.
bool TDLSQLiteMetadata::ReadTableLazily(TSQLiteTableInfo &ATable, const TDDLItem &AItem)
{
    // Every text is parsed now, so that a failure is this refresh's error; a
    // table that fails is read at once, with its fallback.
    std::unique_ptr<TCreateTableStmt> stmt;
    const QList<TObjectText> indexes = IndexTexts(AItem);
    const QList<TObjectText> triggers = TriggerTexts(AItem, false);
    try {
        stmt = ParseAs<TCreateTableStmt>(AItem.SQL);
        if (stmt->AsSelectStmt()) {
            return false;
        }
        for (const TObjectText &index : indexes) {
            if (!index.SQL.isEmpty()) {
                // The parsed statement is thrown away; the call is there for the exception it may
                // raise. Keeping the text and parsing it again later costs less memory than
                // holding statement trees for tables nobody opens.
                ParseAs<TCreateIndexStmt>(index.SQL);
            }
        }
        for (const TObjectText &trigger : triggers) {
            if (!trigger.SQL.isEmpty()) {
                ParseAs<TCreateTriggerStmt>(TriggerTextToParse(trigger.SQL, trigger.InTemp));
            }
        }
    } catch (const std::exception &) {
        return false;
    }
    // The table is changed from here on, after the last text has parsed, so a false return has
    // left nothing half done.
    ApplyTableFacts(ATable, *stmt);
    // Kept beside the table because its foreign key list is not built until the load runs.
    FForeignParents.insert(&ATable, ForeignParents(*stmt));
    // A guarded pointer, since the load may run much later. If the model is gone by then, the
    // lists are still built and the completing of parent keys is left out.
    const QPointer<TDLSQLiteMetadata> model(this);
    const QString sql = AItem.SQL;
    // The closure owns copies of the texts and works on the table it is handed, so it depends
    // neither on AItem nor on the cache after this method returns.
    ATable.SetPendingLoad([model, sql, indexes, triggers](TSQLiteTableInfo &ATable) {
        try {
            Batched(ATable, [&] {
                BuildTableLists(ATable, *ParseAs<TCreateTableStmt>(sql));
                ReadIndexes(ATable, indexes);
                ReadTableTriggers(ATable, triggers);
            });
            // Done after the batch, when the table has its complete foreign key list.
            if (model) {
                model->CompleteParentKeys(ATable);
            }
        } catch (const std::exception &error) {
            // The texts parsed when the table was read: only a fault of our own ends here.
            TLogging::Log(
                QStringLiteral("table %1 could not be opened: %2").arg(ATable.FullTableName(), MessageOf(error)));
        }
    });
    return true;
}

// The common path of first reading and refresh. Names, text and flags are set first, so they hold
// even if parsing fails. With ALazy the lists are deferred when possible; otherwise they are built
// now, from the statement or, when that fails, with the connection's columns.
void TDLSQLiteMetadata::ReadTableDeferring(TSQLiteTableInfo &ATable, const TDDLItem &AItem, bool ALazy)
{
    Reading(QStringLiteral("table"), AItem.ShortName(), [&] {
        Batched(ATable, [&] {
            ATable.SetSchemaName(ModelSchema(AItem.DatabaseName));
            ATable.SetTableName(AItem.Name);
            ATable.SetOriginalName(AItem.Name);
            ATable.SetSQL(AItem.SQL);
            ATable.SetIsShadow(AItem.IsShadow);
            ATable.SetIsTemporary(IsTemp(AItem.DatabaseName));
            ATable.SetIsSystemTable(AItem.IsSystem);
            // The entry is keyed by the table's address and describes the former text.
            // ReadTableLazily enters the new parents; a table read at once has none here and its
            // foreign key list answers instead.
            FForeignParents.remove(&ATable);
            if (ALazy && ReadTableLazily(ATable, AItem)) {
                // Leaves the inner lambda, not the method: the batch is still closed and
                // RefreshDDL below still runs.
                return;
            }
            // What waited for first use is read now instead.
            ATable.CancelPendingLoad();
            // The failure is carried out of the catch block, so that the fallback reading runs as
            // ordinary code and the original error can be raised after it.
            std::exception_ptr failure;
            try {
                ParseTableDefinition(ATable);
                ReadIndexes(ATable, IndexTexts(AItem));
                ReadTableTriggers(ATable, TriggerTexts(AItem, false));
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                // The columns as the connection has them, and the table's indexes and triggers.
                ReadFieldsFromDatabase(ATable.SchemaName(), ATable.TableName(), ATable.Fields());
                ReadIndexes(ATable, IndexTexts(AItem));
                ReadTableTriggers(ATable, TriggerTexts(AItem, false));
                // The error is raised although the columns were found, so the refresh reports the
                // unreadable statement while the table remains usable with what the connection
                // supplied.
                std::rethrow_exception(failure);
            }
        });
        // Runs after the batch has ended, and is not reached when the reading failed.
        ATable.RefreshDDL();
    });
}

// A view takes its columns from the connection, because its statement need not name them, and its
// AS clause and explicit column names from the parsed text. Its triggers count as temporary by the
// schema of the view.
void TDLSQLiteMetadata::ReadView(TSQLiteViewInfo &AView, const TDDLItem &AItem)
{
    Reading(QStringLiteral("view"), AItem.ShortName(), [&] {
        Batched(AView, [&] {
            AView.SetSchemaName(ModelSchema(AItem.DatabaseName));
            AView.SetViewName(AItem.Name);
            AView.SetSQL(AItem.SQL);
            AView.SetIsTemporary(IsTemp(AItem.DatabaseName));
            try {
                ReadFieldsFromDatabase(AView.SchemaName(), AView.ViewName(), AView.Fields());
            } catch (const std::exception &) {
                // A view whose columns cannot be read (a missing table) is still a view.
            }
            ReadTriggers(AView.Triggers(), TriggerTexts(AItem, true));
            const auto stmt = ParseAs<TCreateViewStmt>(AItem.SQL);
            // Text from the parsed select comes first; the raw select text is used when the
            // statement holds no tree for it.
            AView.SetAsClause(stmt->SelectStmt() ? stmt->SelectStmt()->Text() : stmt->SelectSQL());
            // These are the names written after the view's name, as a and b in "CREATE VIEW v(a,
            // b)". The list is empty when there are none, even though Fields holds the real
            // columns.
            AView.SetColumns(Unquoted(stmt->Columns()));
        });
        AView.RefreshDDL();
    });
}

// The DDL item already carries module name and arguments, so no statement is parsed here.
void TDLSQLiteMetadata::ReadVirtualTable(TSQLiteVirtualTableInfo &AVirtualTable, const TDDLItem &AItem)
{
    Reading(QStringLiteral("table"), AItem.ShortName(), [&] {
        Batched(AVirtualTable, [&] {
            AVirtualTable.SetSchemaName(ModelSchema(AItem.DatabaseName));
            AVirtualTable.SetTableName(AItem.Name);
            AVirtualTable.SetSQL(AItem.SQL);
            AVirtualTable.RefreshDDL();
            AVirtualTable.SetModuleName(AItem.ModuleName);
            AVirtualTable.SetModuleArguments(AItem.ModuleArguments);
            // Checked after text, module and arguments are set, so a virtual table with an
            // unreadable statement still shows them. Its columns are then not asked for.
            if (!AItem.ParseError.isEmpty()) {
                throw ECustomException(QStringLiteral("Parsing unsuccessful: ") + AItem.ParseError);
            }
            ReadFieldsFromDatabase(AVirtualTable.SchemaName(), AVirtualTable.TableName(), AVirtualTable.Fields());
        });
    });
}
