// SPDX-License-Identifier: GPL-3.0-or-later
// The ALTER TABLE path of the table editor: a structural change written as a
// few ALTER TABLE statements instead of a rebuild, when every statement can be
// derived, a copy of the stored table changed by them prints exactly as the
// edited table, and the loaded library both parses them and will run them.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/Korrin.SQLite3.Dependencies.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Rtti.h"

#include <functional>

namespace {

using ChangePlan::QualifiedName;
using ChangePlan::QuoteName;

const QString DesignSavepoint = QString::fromLatin1(EditorBase::DesignSavepoint);

// One attempt: its statements in order, and what it found on the way.
struct TAlterWork {
    struct TStatement {
        TChangeStepKind Kind;
        QString SQL;
    };
    QList<TStatement> Statements;
    QStringList Dropped;
    QList<QPair<QString, QString>> Renames;
    QStringList DroppedIndexes;
    // The expressions of the CHECKs ADD CONSTRAINT adds.
    QStringList AddedChecks;
    // A statement after which the library compiles every view and trigger of
    // the schema (DROP COLUMN, RENAME COLUMN, RENAME TO), failing on any that
    // is broken, its own doing or not.
    bool TestsSchema = false;

    void Add(TChangeStepKind AKind, const QString &ASQL) { Statements.append({AKind, ASQL}); }
};

// The mapping from a source column, the row-id pair left out.
const TColumnMapping *MappingFrom(const TColumnMappings &AMappings, const QString &ASourceField)
{
    for (const TColumnMapping *mapping : AMappings) {
        if (!mapping->IsRowID && Identifiers::SameText(mapping->SourceField, ASourceField)) {
            return mapping;
        }
    }
    return nullptr;
}

bool IsMapped(const TColumnMappings &AMappings, const QString &ADestField)
{
    for (const TColumnMapping *mapping : AMappings) {
        if (!mapping->IsRowID && Identifiers::SameText(mapping->DestField, ADestField)) {
            return true;
        }
    }
    return false;
}

bool ContainsName(const QStringList &ANames, const QString &AName)
{
    for (const QString &name : ANames) {
        if (Identifiers::SameText(name, AName)) {
            return true;
        }
    }
    return false;
}

// Two checks are one when their names match (two unnamed ones included) and
// their expressions are the same text.
bool SameCheck(const TSQLiteCheckConstraintInfo &ALeft, const TSQLiteCheckConstraintInfo &ARight)
{
    return Identifiers::SameText(ALeft.ConstraintName(), ARight.ConstraintName()) &&
           ALeft.Expression() == ARight.Expression();
}

int FindCheck(const TKorrinObjectList<TSQLiteCheckConstraintInfo> &AChecks, const TSQLiteCheckConstraintInfo &ACheck)
{
    for (int i = 0; i < AChecks.Count(); ++i) {
        if (SameCheck(*AChecks.Items(i), ACheck)) {
            return i;
        }
    }
    return -1;
}

// What ADD COLUMN takes: SQLite refuses the rest, some of it only on a table
// that has rows.
bool CanAddColumn(const TSQLiteTableInfo &ATable, const TSQLiteFieldInfo &AField)
{
    if (AField.Unique() || !AField.GeneratedExpr().isEmpty()) {
        return false;
    }
    for (const TSQLitePrimaryKeyFieldInfo *key : ATable.PrimaryKeyColumns()) {
        if (Identifiers::SameText(key->FieldName(), AField.FieldName())) {
            return false;
        }
    }
    const QString defaultValue = AField.DefaultValue().trimmed();
    if (AField.NotNull() && defaultValue.isEmpty()) {
        return false;
    }
    for (const TSQLiteForeignKeyInfo *key : ATable.ForeignKeys()) {
        if (!key->IsTableConstraint() && !key->ChildKey().isEmpty() &&
            Identifiers::SameText(key->ChildKey().first(), AField.FieldName()) && !defaultValue.isEmpty() &&
            defaultValue.compare(QLatin1String("NULL"), Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    if (defaultValue.contains(u'(')) {
        return false;
    }
    for (const char *word : {"CURRENT_TIME", "CURRENT_DATE", "CURRENT_TIMESTAMP"}) {
        if (defaultValue.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
            return false;
        }
    }
    return true;
}

// The column definition of an ADD COLUMN statement: the text after ADD [COLUMN].
QString AddedDefinition(const QString &AStatement)
{
    TTokenizer tokens;
    tokens.SetText(AStatement);
    const auto isWord = [&tokens](int AIndex, QLatin1String AWord) {
        const TToken *token = tokens.Tokens(AIndex);
        return token->FTokenType == TTokenType::ttUnknown && !token->FIsIdent &&
               token->FValue.compare(AWord, Qt::CaseInsensitive) == 0;
    };
    const int count = tokens.TokenCount();
    for (int i = 0; i + 1 < count; ++i) {
        if (isWord(i, QLatin1String("ADD"))) {
            const int start = isWord(i + 1, QLatin1String("COLUMN")) ? i + 2 : i + 1;
            return start < count ? AStatement.mid(tokens.Tokens(start)->FStartPos - 1) : QString();
        }
    }
    return QString();
}

// The statements for the columns, applied to AClone as they are derived.
bool DeriveColumnStatements(const TSQLiteTableInfo &ASource, const QString &ASchema, const TSQLiteTableInfo &ADest,
                            const TColumnMappings &AMappings, TSQLiteTableInfo &AClone,
                            const std::function<bool(const QString &)> &ACanDrop, TAlterWork &AWork)
{
    for (const TBaseFieldInfo *field : ASource.Fields()) {
        const TColumnMapping *mapping = MappingFrom(AMappings, field->FieldName());
        if (!mapping) {
            AWork.Dropped << field->FieldName();
            continue;
        }
        if (!ADest.FieldByName(mapping->DestField)) {
            return false;
        }
        if (mapping->DestField != field->FieldName()) {
            AWork.Renames.append({field->FieldName(), mapping->DestField});
        }
    }
    // SQLite drops no table's last column.
    if (AWork.Dropped.size() >= ASource.Fields().Count()) {
        return false;
    }
    for (const QString &column : AWork.Dropped) {
        if (!ACanDrop(column)) {
            return false;
        }
    }
    // An indexed column cannot be dropped: its indexes go first, and what is
    // left of them comes back after, with the indexes that followed them, so
    // that the table keeps its indexes in their order.
    for (int i = 0; i < ASource.Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *ASource.Index(i);
        bool usesDropped = !AWork.DroppedIndexes.isEmpty();
        for (const TBaseIndexFieldInfo *column : index.IndexFields()) {
            usesDropped = usesDropped || ContainsName(AWork.Dropped, column->FieldName());
        }
        if (usesDropped) {
            AWork.Add(TChangeStepKind::skDDL, GetDropIndexSQL(ASource, index));
            AWork.DroppedIndexes << index.IndexName();
        }
    }
    for (const QString &column : AWork.Dropped) {
        const int at = AClone.Fields().IndexOf(AClone.FieldByName(column));
        if (at < 0) {
            return false;
        }
        AWork.Add(TChangeStepKind::skAlter, GetDropColumnSQL(ASource, column));
        AWork.TestsSchema = true;
        AClone.Fields().Delete(at);
    }
    // Renames in an order where none takes a name still in use; a swap has none.
    QList<QPair<QString, QString>> pending = AWork.Renames;
    while (!pending.isEmpty()) {
        bool progressed = false;
        for (int i = 0; i < pending.size();) {
            const auto [oldName, newName] = pending.at(i);
            TBaseFieldInfo *column = AClone.FieldByName(oldName);
            if (!column) {
                return false;
            }
            const TBaseFieldInfo *holder = AClone.FieldByName(newName);
            if (holder && holder != column) {
                ++i;
                continue;
            }
            AWork.Add(TChangeStepKind::skAlter, GetRenameColumnSQL(ASource, oldName, newName));
            AWork.TestsSchema = true;
            column->SetFieldName(newName);
            pending.removeAt(i);
            progressed = true;
        }
        if (!progressed) {
            return false;
        }
    }
    for (const TBaseFieldInfo *field : ADest.Fields()) {
        const auto *dest = qobject_cast<const TSQLiteFieldInfo *>(field);
        auto *clone = qobject_cast<TSQLiteFieldInfo *>(AClone.FieldByName(field->FieldName()));
        if (!dest || !clone) {
            continue;
        }
        if (clone->NotNull() != dest->NotNull() || clone->NotNullConflictClause() != dest->NotNullConflictClause()) {
            AWork.Add(TChangeStepKind::skAlter, GetAlterColumnNotNullSQL(ASource, dest->FieldName(), dest->NotNull(),
                                                                         dest->NotNullConflictClause()));
            clone->SetNotNull(dest->NotNull());
            clone->SetNotNullConflictClause(dest->NotNullConflictClause());
        }
    }
    for (const TBaseFieldInfo *field : ADest.Fields()) {
        if (IsMapped(AMappings, field->FieldName())) {
            continue;
        }
        const auto *dest = qobject_cast<const TSQLiteFieldInfo *>(field);
        if (!dest || !CanAddColumn(ADest, *dest)) {
            return false;
        }
        AWork.Add(TChangeStepKind::skAlter, GetAddColumnSQL(ASource, *dest));
        AClone.Fields().Add(CloneObject(dest).release());
        // The column's REFERENCES clause comes with it.
        for (const TSQLiteForeignKeyInfo *key : ADest.ForeignKeys()) {
            if (!key->IsTableConstraint() && !key->ChildKey().isEmpty() &&
                Identifiers::SameText(key->ChildKey().first(), dest->FieldName())) {
                AClone.ForeignKeys().Add(CloneObject(key).release());
            }
        }
    }
    for (int i = 0; i < ADest.Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *ADest.Index(i);
        if (!ContainsName(AWork.DroppedIndexes, index.IndexName())) {
            continue;
        }
        // An index the change did not touch comes back as the user wrote it.
        const QString generated = GetCreateIndexSQL(ASource, index);
        QString text;
        for (int j = 0; j < ASource.Indexes().Count() && text.isEmpty(); ++j) {
            const TSQLiteIndexInfo &stored = *ASource.Index(j);
            if (Identifiers::SameText(stored.IndexName(), index.IndexName()) && !stored.SQL().isEmpty() &&
                GetCreateIndexSQL(ASource, stored) == generated) {
                text = ChangePlan::StoredCreateFor(stored.SQL(), ASchema, false);
            }
        }
        AWork.Add(TChangeStepKind::skDDL, text.isEmpty() ? generated : text);
    }
    return true;
}

bool DeriveCheckStatements(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest, TSQLiteTableInfo &AClone,
                           TAlterWork &AWork)
{
    for (int i = ASource.CheckConstraints().Count() - 1; i >= 0; --i) {
        const TSQLiteCheckConstraintInfo &check = *ASource.CheckConstraints().Items(i);
        if (FindCheck(ADest.CheckConstraints(), check) >= 0) {
            continue;
        }
        // An unnamed check cannot be dropped.
        if (check.ConstraintName().isEmpty()) {
            return false;
        }
        AWork.Add(TChangeStepKind::skAlter, GetDropConstraintSQL(ASource, check.ConstraintName()));
        const int at = FindCheck(AClone.CheckConstraints(), check);
        if (at >= 0) {
            AClone.CheckConstraints().Delete(at);
        }
    }
    for (const TSQLiteCheckConstraintInfo *check : ADest.CheckConstraints()) {
        if (FindCheck(ASource.CheckConstraints(), *check) >= 0) {
            continue;
        }
        // The added form carries no conflict clause.
        if (!check->ConflictClause().isEmpty()) {
            return false;
        }
        AWork.Add(TChangeStepKind::skAlter, GetAddCheckConstraintSQL(ASource, *check));
        AWork.AddedChecks << check->Expression();
        AClone.CheckConstraints().Add(CloneObject(check).release());
    }
    return true;
}

} // namespace

bool TSQLiteTableEditor::TryAlterTable(TChangePlan &APlan)
{
    FAddedColumnDef.clear();
    FRenamedTo.clear();
    FRenamedFrom.clear();
    TDLSQLiteDatabase *database = Database();
    if (!FSourceTableInfo || !FDestTableInfo || !database || !database->Connected()) {
        return false;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString schema = SchemaOf(source);
    // A move between main and temp, and a rename of letter case only, need the rebuild.
    if (!Identifiers::SameText(schema, SchemaOf(dest)) ||
        (source.TableName() != dest.TableName() && Identifiers::SameText(source.TableName(), dest.TableName()))) {
        return false;
    }
    std::unique_ptr<TSQLiteTableInfo> clone = CloneObject(&source);
    clone->OnFieldRename = TRenameEvent();
    clone->OnFieldDelete = TDeleteEvent();

    TAlterWork work;
    const auto canDrop = [this](const QString &AColumn) { return CanDropColumn(AColumn); };
    if (!DeriveColumnStatements(source, schema, dest, ColumnMapping(), *clone, canDrop, work) ||
        !DeriveCheckStatements(source, dest, *clone, work)) {
        return false;
    }
    // The library's check after RENAME COLUMN fails on every view and trigger
    // that uses the column of a temporary table: the rebuild makes those renames.
    if (!work.Renames.isEmpty() && schema == QLatin1String("temp")) {
        return false;
    }
    const bool renamesTable = !Identifiers::SameText(source.TableName(), dest.TableName());
    if (renamesTable) {
        work.Add(TChangeStepKind::skAlter,
                 QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                     .arg(QualifiedName(schema, source.TableName()), QuoteName(dest.TableName())));
        work.TestsSchema = true;
        clone->SetTableName(dest.TableName());
    }
    if (work.Statements.isEmpty() || GetFullCreateTableSQL(*clone) != GetFullCreateTableSQL(dest)) {
        return false;
    }
    // The library compiles every view and trigger after these statements and
    // refuses them when any is broken, however it got so; the rebuild does not.
    if (work.TestsSchema && !ChangePlan::BrokenDependents(*database).isEmpty()) {
        return false;
    }
    for (const TAlterWork::TStatement &statement : work.Statements) {
        if (database->IsUnsupportedSyntax(statement.SQL)) {
            return false;
        }
    }
    // ADD CONSTRAINT refuses a row whose expression is NULL, which the CHECK
    // itself lets pass: such a table gets the CHECK by the rebuild.
    for (const QString &expression : work.AddedChecks) {
        try {
            if (database->QuerySingleValue(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE (%2) IS NULL)")
                                               .arg(QualifiedName(schema, source.TableName()), expression)) !=
                QLatin1String("0")) {
                return false;
            }
        } catch (const std::exception &) {
            return false;
        }
    }
    if (work.Statements.size() == 1) {
        if (work.Dropped.isEmpty() && work.Renames.isEmpty() && dest.Fields().Count() == source.Fields().Count() + 1) {
            FAddedColumnDef = GetColumnDefSQL(dest, *dest.Fields().Last());
        } else if (work.Renames.size() == 1) {
            FRenamedFrom = work.Renames.first().first;
            FRenamedTo = work.Renames.first().second;
        }
    }

    if (renamesTable) {
        APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
        APlan.NameChanged = true;
    }
    APlan.AddSavepoint(DesignSavepoint);
    for (const TAlterWork::TStatement &statement : work.Statements) {
        APlan.Add(statement.Kind, statement.SQL);
    }
    if (!FAddedColumnDef.isEmpty()) {
        AddColumnMove(APlan, work.Statements.first().SQL);
    }
    AddContentRebuilds(APlan);
    APlan.Add(TChangeStepKind::skDependents, QString());
    APlan.AddRelease(DesignSavepoint);
    if (renamesTable) {
        APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
    }
    if (!FRenamedTo.isEmpty() && RestoreQuotingStyle()) {
        CapturePreImage();
        AddQuotingComment(APlan);
    }
    return true;
}

void TSQLiteTableEditor::AddColumnMove(TChangePlan &APlan, const QString &AAddColumnSQL)
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const QString schema = SchemaOf(source);
    const QString stored = Database()->QuerySingleValue(
        QStringLiteral("SELECT sql FROM %1 WHERE type = 'table' AND name = %2")
            .arg(ChangePlan::SchemaTable(schema), Literals::QuoteTextLiteral(source.TableName())));
    QString moved;
    if (!InsertColumnDefBeforeConstraints(stored, FAddedColumnDef, moved)) {
        return;
    }
    // The text ADD COLUMN will leave, which the UPDATE must find: a table
    // changed since would make the new text name other columns.
    const QString definition = AddedDefinition(AAddColumnSQL);
    if (definition.trimmed() != FAddedColumnDef.trimmed()) {
        return;
    }
    const QString added = AddedColumnStoredSQL(stored, definition);
    if (added.isEmpty() || added == moved) {
        return;
    }
    APlan.AddSetting(QStringLiteral("writable_schema"), QStringLiteral("ON"));
    APlan.Add(TChangeStepKind::skSchemaText,
              ChangePlan::SchemaRowUpdate(schema, QStringLiteral("table"), source.TableName(), added, moved));
    APlan.AddSchemaVersion(schema);
    APlan.AddRestoreSetting(QStringLiteral("writable_schema"));
    APlan.AddSchemaReload(schema);
}

bool TSQLiteTableEditor::CanDropColumn(const QString &AColumn)
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const auto isColumn = [&AColumn](const QString &AName) { return Identifiers::SameText(AName, AColumn); };
    for (const TSQLitePrimaryKeyFieldInfo *key : source.PrimaryKeyColumns()) {
        if (isColumn(key->FieldName())) {
            return false;
        }
    }
    for (const TSQLiteUniqueConstraintInfo *unique : source.UniqueConstraints()) {
        for (const TSQLiteIndexFieldInfo *column : unique->Fields()) {
            if (isColumn(column->FieldName())) {
                return false;
            }
        }
    }
    for (const TSQLiteForeignKeyInfo *key : source.ForeignKeys()) {
        if (ContainsName(key->ChildKey(), AColumn)) {
            return false;
        }
    }
    for (int i = 0; i < source.Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *source.Index(i);
        if (MentionsIdentifier(index.Where(), AColumn)) {
            return false;
        }
        // An expression would lose its column, not the index its place.
        for (int j = 0; j < index.IndexFields().Count(); ++j) {
            if (MentionsIdentifier(index.Field(j)->Expression(), AColumn)) {
                return false;
            }
        }
    }
    for (const TSQLiteCheckConstraintInfo *check : source.CheckConstraints()) {
        if (MentionsIdentifier(check->Expression(), AColumn)) {
            return false;
        }
    }
    for (int i = 0; i < source.Fields().Count(); ++i) {
        const TSQLiteFieldInfo &field = *source.Field(i);
        if (isColumn(field.FieldName())) {
            if (field.Unique()) {
                return false;
            }
            continue;
        }
        if (MentionsIdentifier(field.GeneratedExpr(), AColumn)) {
            return false;
        }
        for (const TSQLiteCheckConstraintInfo *check : field.CheckConstraints()) {
            if (MentionsIdentifier(check->Expression(), AColumn)) {
                return false;
            }
        }
    }
    for (int i = 0; i < source.Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *source.Trigger(i);
        if (ContainsName(trigger.Columns(), AColumn) || MentionsIdentifier(trigger.SQL(), AColumn) ||
            MentionsIdentifier(trigger.TriggerBody(), AColumn) ||
            MentionsIdentifier(trigger.WhenExpression(), AColumn)) {
            return false;
        }
    }
    // A foreign key of another table that refers to the column.
    if (const TDLSQLiteMetadata *metadata = Metadata()) {
        QStringList names;
        QList<TSQLiteForeignKeyInfo *> keys;
        metadata->GetReferences(&source, AColumn, names, keys);
        for (const TSQLiteForeignKeyInfo *key : keys) {
            if (key->Owner() != &source) {
                return false;
            }
        }
    }
    // The library refuses to drop a column a view or trigger uses only when the
    // statement runs, which preparing it cannot show.
    return !ColumnHasUsers(AColumn);
}

bool TSQLiteTableEditor::ColumnHasUsers(const QString &AColumn)
{
    const QString table = FSourceTableInfo->TableName();
    TSQLiteDependencyMap *map = DependencyMap();
    if (!map || !map->UsersOfColumn(table, AColumn).isEmpty()) {
        return true;
    }
    if (SchemaOf(*FSourceTableInfo) == QLatin1String("temp")) {
        return false;
    }
    TSQLiteDependencyMap *temp = TempDependencyMap();
    return !temp || !temp->UsersOfColumn(table, AColumn).isEmpty();
}
