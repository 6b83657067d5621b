// SPDX-License-Identifier: GPL-3.0-or-later
// The rebuild of the table editor: the table made again under a free name and
// filled by the column mapping, the old one dropped, the new one given its
// name, its indexes and triggers made again, and the columns given their new
// names by the library's own rename, which carries them into everything that
// uses them.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Rtti.h"

#include <algorithm>

namespace {

using ChangePlan::QualifiedName;
using ChangePlan::QuoteName;

const QString DesignSavepoint = QString::fromLatin1(EditorBase::DesignSavepoint);

bool IsTempSchema(const QString &ASchema)
{
    return ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

bool HasAutoincrement(const TSQLiteTableInfo &ATable)
{
    if (ATable.PrimaryKeyColumns().Count() != 1 || !ATable.PrimaryKeyColumns().First()->Autoincrement()) {
        return false;
    }
    const TBaseFieldInfo *field = ATable.FieldByName(ATable.PrimaryKeyColumns().First()->FieldName());
    return field != nullptr && field->SQLType().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
}

const TSQLiteFieldInfo *SQLiteField(const TBaseTableInfo &ATable, const QString &AName)
{
    return qobject_cast<const TSQLiteFieldInfo *>(ATable.FieldByName(AName));
}

QString ForeignKeyCheckSQL(const QString &ASchema, const QString &ATable)
{
    return QStringLiteral("PRAGMA ") + QuoteName(ASchema) + QStringLiteral(".foreign_key_check(") + QuoteName(ATable) +
           u')';
}

template <class TInfo> TInfo *FindByName(const TKorrinObjectListBase &AList, const QString &AName)
{
    for (int i = 0; i < AList.Count(); ++i) {
        auto *item = static_cast<TInfo *>(AList.Item(i));
        if (Identifiers::SameText(item->Name(), AName)) {
            return item;
        }
    }
    return nullptr;
}

bool ContainsName(const QStringList &ANames, const QString &AName)
{
    return std::any_of(ANames.begin(), ANames.end(),
                       [&AName](const QString &AItem) { return Identifiers::SameText(AItem, AName); });
}

// The first of APrefix1, APrefix2, ... that none of ANames is.
QString FreeName(const QStringList &ANames, const QString &APrefix)
{
    for (int n = 1;; ++n) {
        const QString name = APrefix + QString::number(n);
        if (!ContainsName(ANames, name)) {
            return name;
        }
    }
}

// How a rebuild names the columns of the new table: each kept column under
// its old name until the library's RENAME COLUMN gives it the new one (see
// AddRebuildPlan); a new column under its own name, or under a free one while
// a kept column still holds that name.
struct TRebuildColumns {
    // By destination column, the name it has while the table is rebuilt.
    QStringList Names;
    // Whether the destination column is fed by a source column.
    QList<bool> Kept;
    // (name during the rebuild, final name) of the columns whose names differ.
    QList<QPair<QString, QString>> Renames;
    // The source columns no destination column takes.
    QStringList Dropped;

    // The destination column a pair feeds, or -1.
    static int DestIndexOf(const TSQLiteTableInfo &ADest, const TColumnMapping &AMapping)
    {
        if (AMapping.FollowsColumn) {
            return ADest.Fields().IndexOf(AMapping.DestColumn.data());
        }
        return ADest.Fields().IndexOf(ADest.FieldByName(AMapping.DestField));
    }
};

TRebuildColumns RebuildColumns(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest,
                               const TColumnMappings &AMappings)
{
    TRebuildColumns columns;
    for (const TBaseFieldInfo *field : ADest.Fields()) {
        columns.Names << field->FieldName();
        columns.Kept << false;
    }
    QStringList fed;
    for (const TColumnMapping *mapping : AMappings) {
        const int at = mapping->IsRowID ? -1 : TRebuildColumns::DestIndexOf(ADest, *mapping);
        if (at >= 0) {
            columns.Names[at] = mapping->SourceField;
            columns.Kept[at] = true;
            fed << mapping->SourceField;
        }
    }
    for (const TBaseFieldInfo *field : ASource.Fields()) {
        if (!ContainsName(fed, field->FieldName())) {
            columns.Dropped << field->FieldName();
        }
    }
    QStringList taken = columns.Names;
    for (const TBaseFieldInfo *field : ASource.Fields()) {
        taken << field->FieldName();
    }
    for (int i = 0; i < columns.Names.size(); ++i) {
        if (columns.Kept.at(i)) {
            continue;
        }
        for (int j = 0; j < columns.Names.size(); ++j) {
            if (columns.Kept.at(j) && Identifiers::SameText(columns.Names.at(j), columns.Names.at(i))) {
                columns.Names[i] = FreeName(taken, QStringLiteral("_tessaly_temp_column_"));
                taken << columns.Names.at(i);
                break;
            }
        }
    }
    for (int i = 0; i < columns.Names.size(); ++i) {
        if (columns.Names.at(i) != ADest.Field(i)->FieldName()) {
            columns.Renames.append({columns.Names.at(i), ADest.Field(i)->FieldName()});
        }
    }
    return columns;
}

// A copy of ADest under another name, in the schema the rebuild makes it in.
std::unique_ptr<TSQLiteTableInfo> RebuildCopy(const TSQLiteTableInfo &ADest, const QString &AName)
{
    std::unique_ptr<TSQLiteTableInfo> table = CloneObject(&ADest);
    table->SetTableName(AName);
    if (!ADest.IsTemporary() && IsTempSchema(ADest.SchemaName())) {
        table->SetSchemaName(QString());
    }
    return table;
}

// Gives the columns of ATable the names of ANames; the table carries each
// name into its keys, indexes and UPDATE OF lists. Through names no column
// has, so that no step finds two columns of one name.
void NameColumns(TSQLiteTableInfo &ATable, const QStringList &ANames)
{
    for (int i = 0; i < ANames.size(); ++i) {
        if (ATable.Field(i)->FieldName() != ANames.at(i)) {
            ATable.Field(i)->SetFieldName(QStringLiteral("\x01%1").arg(i));
        }
    }
    for (int i = 0; i < ANames.size(); ++i) {
        ATable.Field(i)->SetFieldName(ANames.at(i));
    }
}

bool SameCheck(const TSQLiteCheckConstraintInfo &ALeft, const TSQLiteCheckConstraintInfo &ARight)
{
    return Identifiers::SameText(ALeft.ConstraintName(), ARight.ConstraintName()) &&
           ALeft.Expression() == ARight.Expression();
}

bool HasCheck(const TKorrinObjectList<TSQLiteCheckConstraintInfo> &AChecks, const TSQLiteCheckConstraintInfo &ACheck)
{
    for (const TSQLiteCheckConstraintInfo *check : AChecks) {
        if (SameCheck(*check, ACheck)) {
            return true;
        }
    }
    return false;
}

// The expressions of ATable (named for the rebuild) that the user wrote name
// columns by their final names: they get the names the columns have during
// the rebuild. Those the table had already name them as they stood, which the
// rebuild keeps.
void TranslateEditedExpressions(TSQLiteTableInfo &ATable, const TSQLiteTableInfo &ASource,
                                const TRebuildColumns &AColumns)
{
    QList<QPair<QString, QString>> back;
    for (const auto &[during, to] : AColumns.Renames) {
        back.append({to, during});
    }
    if (back.isEmpty()) {
        return;
    }
    for (TSQLiteCheckConstraintInfo *check : ATable.CheckConstraints()) {
        if (!HasCheck(ASource.CheckConstraints(), *check)) {
            check->SetExpression(RenameColumnsInExpression(check->Expression(), back));
        }
    }
    for (int i = 0; i < ATable.Fields().Count(); ++i) {
        TSQLiteFieldInfo &field = *ATable.Field(i);
        const TSQLiteFieldInfo *stored = AColumns.Kept.at(i) ? SQLiteField(ASource, AColumns.Names.at(i)) : nullptr;
        for (TSQLiteCheckConstraintInfo *check : field.CheckConstraints()) {
            if (!stored || !HasCheck(stored->CheckConstraints(), *check)) {
                check->SetExpression(RenameColumnsInExpression(check->Expression(), back));
            }
        }
        if (!field.GeneratedExpr().isEmpty() && (!stored || stored->GeneratedExpr() != field.GeneratedExpr())) {
            field.SetGeneratedExpr(RenameColumnsInExpression(field.GeneratedExpr(), back));
        }
    }
}

// A CHECK or a generated column may name its table's columns qualified by the
// table's name, which the new table does not have while it is made under a
// free one: the library would find no such column. Unqualified they read the
// same columns.
void UnqualifyOwnColumns(TSQLiteTableInfo &ATable, const QStringList &ANames)
{
    for (TSQLiteCheckConstraintInfo *check : ATable.CheckConstraints()) {
        check->SetExpression(UnqualifyColumnsInExpression(check->Expression(), ANames));
    }
    for (int i = 0; i < ATable.Fields().Count(); ++i) {
        TSQLiteFieldInfo &field = *ATable.Field(i);
        for (TSQLiteCheckConstraintInfo *check : field.CheckConstraints()) {
            check->SetExpression(UnqualifyColumnsInExpression(check->Expression(), ANames));
        }
        if (!field.GeneratedExpr().isEmpty()) {
            field.SetGeneratedExpr(UnqualifyColumnsInExpression(field.GeneratedExpr(), ANames));
        }
    }
}

// A trigger whose UPDATE OF list lost only dropped columns keeps them, as the
// library's DROP COLUMN leaves it: it fires on the columns left, and one
// whose list is left empty (which no statement could write) never fires.
void KeepDroppedUpdateOf(TSQLiteTableInfo &ATable, const TSQLiteTableInfo &ASource, const TRebuildColumns &AColumns)
{
    for (int i = 0; i < ATable.Triggers().Count(); ++i) {
        TSQLiteTriggerInfo &trigger = *ATable.Trigger(i);
        const auto *stored = FindByName<TSQLiteTriggerInfo>(ASource.Triggers(), trigger.TriggerName());
        if (!stored || stored->Columns().isEmpty()) {
            continue;
        }
        QStringList left;
        for (const QString &column : stored->Columns()) {
            if (!ContainsName(AColumns.Dropped, column)) {
                left << column;
            }
        }
        const QStringList &columns = trigger.Columns();
        const bool same = left.size() == columns.size() &&
                          std::equal(left.begin(), left.end(), columns.begin(),
                                     [](const QString &A, const QString &B) { return Identifiers::SameText(A, B); });
        if (same && left.size() < stored->Columns().size()) {
            trigger.SetColumns(stored->Columns());
        }
    }
}

// The columns of the rebuilt table ATable get their final names through the
// library's own RENAME COLUMN, which carries each name into the table's
// CHECKs, generated columns, indexes and triggers and into every view,
// trigger and foreign key that uses the column, as a rename made by ALTER
// TABLE would. The order lets no rename take a name still in use; a cycle
// (two names swapped) goes through a free name. The renames run under
// writable_schema: the library's own check afterwards refuses every rename
// while any view or trigger does not compile (one broken before, one that
// uses a column the change drops) and fails wrongly on the dependents of a
// temporary table; there it leaves an object it cannot read as it is, and
// the dependents' check of the plan judges what is left.
void AddColumnRenames(TChangePlan &APlan, const QString &ATable, const TRebuildColumns &AColumns)
{
    if (AColumns.Renames.isEmpty()) {
        return;
    }
    APlan.AddSetting(QStringLiteral("writable_schema"), QStringLiteral("ON"));
    QStringList current = AColumns.Names;
    QStringList taken = current;
    for (const auto &[during, to] : AColumns.Renames) {
        taken << to;
    }
    QList<QPair<QString, QString>> pending = AColumns.Renames;
    const auto rename = [&](const QString &AFrom, const QString &ATo) {
        APlan.Add(
            TChangeStepKind::skAlter,
            QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(ATable, QuoteName(AFrom), QuoteName(ATo)));
        current[current.indexOf(AFrom)] = ATo;
    };
    while (!pending.isEmpty()) {
        bool progressed = false;
        for (int i = 0; i < pending.size();) {
            // Named copies, not a structured binding: the lambda below captures the target.
            const QString from = pending.at(i).first;
            const QString to = pending.at(i).second;
            const int holder = std::find_if(current.begin(), current.end(),
                                            [&to](const QString &AName) { return Identifiers::SameText(AName, to); }) -
                               current.begin();
            if (holder < current.size() && current.at(holder) != from) {
                ++i;
                continue;
            }
            rename(from, to);
            pending.removeAt(i);
            progressed = true;
        }
        if (!progressed) {
            const QString aside = FreeName(taken, QStringLiteral("_tessaly_temp_column_"));
            taken << aside;
            rename(pending.first().first, aside);
            pending.first().first = aside;
        }
    }
    APlan.AddRestoreSetting(QStringLiteral("writable_schema"));
}

} // namespace

std::unique_ptr<TSQLiteTableInfo> TSQLiteTableEditor::AppliedDesign() const
{
    if (!FDestTableInfo || !FSourceTableInfo) {
        return nullptr;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    // What the rebuild keeps as stored is what it compares as AddRebuildPlan does.
    const TRebuildColumns columns = RebuildColumns(source, dest, ColumnMapping());
    if (columns.Renames.isEmpty()) {
        return nullptr;
    }
    std::unique_ptr<TSQLiteTableInfo> applied = CloneObject(&dest);
    for (TSQLiteCheckConstraintInfo *check : applied->CheckConstraints()) {
        if (HasCheck(source.CheckConstraints(), *check)) {
            check->SetExpression(RenameColumnsInExpression(check->Expression(), columns.Renames));
        }
    }
    for (int i = 0; i < applied->Fields().Count(); ++i) {
        TSQLiteFieldInfo &field = *applied->Field(i);
        const TSQLiteFieldInfo *stored = columns.Kept.at(i) ? SQLiteField(source, columns.Names.at(i)) : nullptr;
        if (!stored) {
            continue;
        }
        for (TSQLiteCheckConstraintInfo *check : field.CheckConstraints()) {
            if (HasCheck(stored->CheckConstraints(), *check)) {
                check->SetExpression(RenameColumnsInExpression(check->Expression(), columns.Renames));
            }
        }
        if (!field.GeneratedExpr().isEmpty() && stored->GeneratedExpr() == field.GeneratedExpr()) {
            field.SetGeneratedExpr(RenameColumnsInExpression(field.GeneratedExpr(), columns.Renames));
        }
    }
    std::unique_ptr<TSQLiteTableInfo> working = RebuildCopy(dest, dest.TableName());
    NameColumns(*working, columns.Names);
    for (int i = 0; i < applied->Indexes().Count(); ++i) {
        TSQLiteIndexInfo &index = *applied->Index(i);
        const auto *stored = FindByName<TSQLiteIndexInfo>(source.Indexes(), index.IndexName());
        if (!stored || stored->SQL().isEmpty() ||
            GetCreateIndexSQL(*working, *stored) != GetCreateIndexSQL(*working, *working->Index(i))) {
            continue;
        }
        index.SetWhere(RenameColumnsInExpression(index.Where(), columns.Renames));
        for (int j = 0; j < index.IndexFields().Count(); ++j) {
            TSQLiteIndexFieldInfo &field = *index.Field(j);
            field.SetExpression(RenameColumnsInExpression(field.Expression(), columns.Renames));
        }
    }
    return applied;
}

QString TSQLiteTableEditor::MoveRefusal() const
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString from = SchemaOf(source);
    const QString to = SchemaOf(dest);
    if (Identifiers::SameText(from, to)) {
        return QString();
    }
    const QString start =
        QStringLiteral("Table %1 cannot move from schema %2 to %3: ").arg(source.TableName(), from, to);
    if (const TDLSQLiteMetadata *metadata = Metadata()) {
        QStringList names;
        QList<TSQLiteForeignKeyInfo *> keys;
        metadata->GetReferences(&source, QString(), names, keys);
        for (const TSQLiteForeignKeyInfo *key : keys) {
            const auto *child = qobject_cast<const TBaseTableInfo *>(key->Owner());
            if (child && child != &source) {
                return start +
                       QStringLiteral("table %1 refers to it by a foreign key, and a foreign key refers to a table "
                                      "of its own schema only. Nothing has been changed.")
                           .arg(child->TableName());
            }
        }
        for (const TSQLiteForeignKeyInfo *key : dest.ForeignKeys()) {
            const QString parent = key->ParentTableName();
            if (!Identifiers::SameText(parent, dest.TableName()) &&
                !Identifiers::SameText(parent, source.TableName()) && metadata->FindTable(to, parent) == nullptr) {
                return start + QStringLiteral("its foreign key refers to table %1, which %2 does not have. Nothing "
                                              "has been changed.")
                                   .arg(parent, to);
            }
        }
    }
    return QString();
}

void TSQLiteTableEditor::AddRebuildPlan(TChangePlan &APlan)
{
    FScriptRebuildsTable = true;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString destSchema = SchemaOf(dest);
    if (!FSourceTableInfo) {
        // A new table: nothing to copy or drop, so foreign keys can stay as they are.
        APlan.AddSavepoint(DesignSavepoint);
        APlan.Add(TChangeStepKind::skDDL, GetCreateTableSQL(dest));
        for (int i = 0; i < dest.Indexes().Count(); ++i) {
            APlan.Add(TChangeStepKind::skDDL, GetCreateIndexSQL(dest, *dest.Index(i)));
        }
        for (int i = 0; i < dest.Triggers().Count(); ++i) {
            APlan.Add(TChangeStepKind::skDDL, GetTableCreateTriggerSQL(dest, *dest.Trigger(i)));
        }
        APlan.AddRelease(DesignSavepoint);
        return;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const QString sourceSchema = SchemaOf(source);
    const QString refusal = MoveRefusal();
    if (!refusal.isEmpty()) {
        APlan.Add(TChangeStepKind::skRefusal, refusal);
        return;
    }
    TDLSQLiteDatabase *database = Database();
    const QString prefix = QString::fromLatin1(EditorBase::TempTablePrefix);
    const QString temp =
        database && database->Connected() ? database->GetUniqueTableName(destSchema, prefix) : prefix + u'1';
    const bool sameSchema = Identifiers::SameText(sourceSchema, destSchema);
    // A real rename comes last, as the library's own rename, which carries the
    // new name into views, triggers and the foreign keys of other tables; until
    // then the new table takes the old name, which they still use.
    const bool renames = sameSchema && !Identifiers::SameText(source.TableName(), dest.TableName());
    const QString interim = renames ? source.TableName() : dest.TableName();
    const TRebuildColumns columns = RebuildColumns(source, dest, ColumnMapping());
    // The new table is made with the old names of its kept columns, so that
    // the stored texts of its indexes and triggers, its CHECKs and generated
    // columns, and every view and trigger that uses it still find them; the
    // library's own RENAME COLUMN then carries each new name into all of them.
    std::unique_ptr<TSQLiteTableInfo> working = RebuildCopy(dest, temp);
    NameColumns(*working, columns.Names);
    TranslateEditedExpressions(*working, source, columns);
    UnqualifyOwnColumns(*working, {source.TableName(), dest.TableName()});
    KeepDroppedUpdateOf(*working, source, columns);

    APlan.AddForeignKeysOff();
    APlan.AddSavepoint(DesignSavepoint);
    const QString createText = GetCreateTableSQL(*working);
    APlan.Add(TChangeStepKind::skDDL, createText);

    // The copy: the row id only between two tables that have one, never into a generated column.
    QStringList destColumns;
    QStringList sourceColumns;
    const bool noRowId = source.WithoutRowID() || dest.WithoutRowID();
    for (const TColumnMapping *mapping : ColumnMapping()) {
        if (mapping->IsRowID) {
            if (!noRowId) {
                destColumns << QuoteName(mapping->DestField);
                sourceColumns << QuoteName(mapping->SourceField);
            }
            continue;
        }
        const int at = TRebuildColumns::DestIndexOf(dest, *mapping);
        if (at < 0 || !static_cast<const TSQLiteFieldInfo *>(dest.Field(at))->GeneratedExpr().isEmpty()) {
            continue;
        }
        destColumns << QuoteName(columns.Names.at(at));
        sourceColumns << QuoteName(mapping->SourceField);
    }
    const QString sourceName = QualifiedName(sourceSchema, source.TableName());
    if (!destColumns.isEmpty()) {
        // OR ABORT: a conflict clause of the new table (ON CONFLICT IGNORE or
        // REPLACE) would otherwise drop or overwrite rows silently.
        APlan.Add(TChangeStepKind::skCopy,
                  QStringLiteral("INSERT OR ABORT INTO %1 (%2)\r\nSELECT %3\r\nFROM %4")
                      .arg(QualifiedName(destSchema, temp), destColumns.join(QStringLiteral(", ")),
                           sourceColumns.join(QStringLiteral(", ")), sourceName),
                  QStringLiteral("SELECT count(*) FROM ") + sourceName);
    }
    if (HasAutoincrement(source) && HasAutoincrement(dest)) {
        // The counter may stand above the largest id copied (rows deleted at
        // the end): the new table goes on from where the old one was.
        const QString sourceSequence = QualifiedName(sourceSchema, QStringLiteral("sqlite_sequence"));
        const QString destSequence = QualifiedName(destSchema, QStringLiteral("sqlite_sequence"));
        const QString oldSeq = QStringLiteral("(SELECT \"seq\" FROM %1 WHERE \"name\" = %2)")
                                   .arg(sourceSequence, Literals::QuoteTextLiteral(source.TableName()));
        APlan.Add(TChangeStepKind::skSequence,
                  QStringLiteral("UPDATE %1 SET \"seq\" = %2 WHERE \"name\" = %3 AND \"seq\" < %2")
                      .arg(destSequence, oldSeq, Literals::QuoteTextLiteral(temp)));
        APlan.Add(TChangeStepKind::skSequence,
                  QStringLiteral("INSERT INTO %1 (\"name\", \"seq\") SELECT %2, \"seq\" FROM %3 WHERE \"name\" = %4 "
                                 "AND NOT EXISTS (SELECT 1 FROM %1 WHERE \"name\" = %2)")
                      .arg(destSequence, Literals::QuoteTextLiteral(temp), sourceSequence,
                           Literals::QuoteTextLiteral(source.TableName())));
    }
    APlan.Add(TChangeStepKind::skDDL, QStringLiteral("DROP TABLE ") + sourceName);
    // Legacy mode: the rename touches nothing but the table itself, so the
    // views and foreign keys that name the old table keep naming it.
    APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("ON"));
    APlan.Add(TChangeStepKind::skAlter,
              QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QualifiedName(destSchema, temp), QuoteName(interim)));
    APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));

    // Indexes and triggers the user did not touch come back as they were
    // stored, under the old column names; those the user changed are made
    // from the design, indexes in their place (their expressions given the
    // old names too), triggers after the column renames, as the user wrote them.
    working->SetTableName(interim);
    std::unique_ptr<TSQLiteTableInfo> designed = RebuildCopy(dest, interim);
    QList<QPair<QString, QString>> back;
    for (const auto &[during, to] : columns.Renames) {
        back.append({to, during});
    }
    QStringList written;
    QStringList userTriggers;
    for (int i = 0; i < working->Indexes().Count(); ++i) {
        TSQLiteIndexInfo &index = *working->Index(i);
        const auto *stored = FindByName<TSQLiteIndexInfo>(source.Indexes(), index.IndexName());
        QString text;
        // Compared as if on the new table: a move between schemas leaves an index untouched.
        if (stored && !stored->SQL().isEmpty() &&
            GetCreateIndexSQL(*working, *stored) == GetCreateIndexSQL(*working, index)) {
            text = ChangePlan::StoredCreateFor(stored->SQL(), destSchema, false);
        }
        if (text.isEmpty()) {
            index.SetWhere(RenameColumnsInExpression(index.Where(), back));
            for (int j = 0; j < index.IndexFields().Count(); ++j) {
                TSQLiteIndexFieldInfo &field = *index.Field(j);
                field.SetExpression(RenameColumnsInExpression(field.Expression(), back));
            }
            text = GetCreateIndexSQL(*working, index);
        }
        APlan.Add(TChangeStepKind::skDDL, text);
    }
    for (int i = 0; i < working->Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *working->Trigger(i);
        const auto *stored = FindByName<TSQLiteTriggerInfo>(source.Triggers(), trigger.TriggerName());
        QString onSchema;
        QString onTable;
        const bool untouched =
            stored && !stored->SQL().isEmpty() && stored->IsTemporary() == trigger.IsTemporary() &&
            GetTableCreateTriggerSQL(*working, *stored) == GetTableCreateTriggerSQL(*working, trigger) &&
            ReadTriggerTarget(stored->SQL(), onSchema, onTable) &&
            (onSchema.isEmpty() || Identifiers::SameText(onSchema, destSchema));
        if (!untouched) {
            userTriggers << trigger.TriggerName();
        }
        const QString text = untouched ? ChangePlan::StoredCreateFor(
                                             stored->SQL(), trigger.IsTemporary() ? QStringLiteral("temp") : destSchema,
                                             trigger.IsTemporary())
                                       : QString();
        if (!text.isEmpty()) {
            APlan.Add(TChangeStepKind::skDDL, text);
        } else if (columns.Renames.isEmpty()) {
            APlan.Add(TChangeStepKind::skDDL, GetTableCreateTriggerSQL(*working, trigger));
        } else {
            written << GetTableCreateTriggerSQL(*designed, *designed->Trigger(i));
        }
    }
    AddColumnRenames(APlan, QualifiedName(destSchema, interim), columns);
    for (const QString &text : written) {
        APlan.Add(TChangeStepKind::skDDL, text);
    }
    if (renames) {
        APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
        APlan.Add(TChangeStepKind::skAlter, QStringLiteral("ALTER TABLE %1 RENAME TO %2")
                                                .arg(QualifiedName(destSchema, interim), QuoteName(dest.TableName())));
        APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
        APlan.NameChanged = true;
        FRenamedFrom = source.TableName();
        FRenamedTo = dest.TableName();
        FRenamedIsTable = true;
    }

    if (!dest.ForeignKeys().IsEmpty()) {
        APlan.Add(TChangeStepKind::skForeignKeyCheck, ForeignKeyCheckSQL(destSchema, dest.TableName()),
                  ForeignKeyCheckSQL(sourceSchema, source.TableName()));
    }
    if (const TDLSQLiteMetadata *metadata = Metadata()) {
        QStringList names;
        QList<TSQLiteForeignKeyInfo *> keys;
        metadata->GetReferences(&source, QString(), names, keys);
        QStringList checked;
        for (const TSQLiteForeignKeyInfo *key : keys) {
            const auto *child = qobject_cast<const TBaseTableInfo *>(key->Owner());
            if (!child || child == &source || checked.contains(child->TableName(), Qt::CaseInsensitive)) {
                continue;
            }
            checked << child->TableName();
            const QString check = ForeignKeyCheckSQL(SchemaOf(*child), child->TableName());
            APlan.Add(TChangeStepKind::skForeignKeyCheck, check, check);
        }
    }
    AddContentRebuilds(APlan);
    APlan.Add(TChangeStepKind::skDependents, QString());
    QStringList warnedViews;
    QStringList warnedTriggers;
    WarnedObjects(warnedViews, warnedTriggers);
    APlan.AcceptedBreaks = warnedViews + userTriggers;
    APlan.BreaksToConfirm = warnedTriggers;
    APlan.AddRelease(DesignSavepoint);
    APlan.AddRestoreSetting(QStringLiteral("foreign_keys"));
    if (RestoreQuotingStyle()) {
        // The table's own row was made under the temporary name and renamed
        // since, which SQLite writes double-quoted: its pre-image is the text
        // it was made with.
        CapturePreImage();
        const QString ownRow = StoredCreateTableSQL(createText);
        if (!ownRow.isEmpty()) {
            const QString key = destSchema.toLower() + u'\x01' + QStringLiteral("table") + u'\x01' + dest.TableName();
            if (const int at = PreImageIndex(key); at >= 0) {
                FPreImageKeys.removeAt(at);
                FPreImageTexts.removeAt(at);
            }
            FPreImageKeys << key;
            FPreImageTexts << ownRow;
            FRebuiltFrom = temp;
        }
        AddQuotingComment(APlan);
    }
}
