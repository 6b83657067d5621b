// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/Korrin.SQLite3.Dependencies.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Rtti.h"

#include <atomic>

namespace {

std::atomic<TTableRestructureMode> GRestructureMode{TTableRestructureMode::trmAlterTable};
std::atomic<bool> GRestoreQuoting{false};

using ChangePlan::QualifiedName;
using ChangePlan::QuoteName;

const QString DesignSavepoint = QString::fromLatin1(EditorBase::DesignSavepoint);

bool IsTempSchema(const QString &ASchema)
{
    return ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

// The first of rowid, _rowid_ and oid that no column hides; none without a rowid.
QString RowIdAlias(const TSQLiteTableInfo &ATable)
{
    if (ATable.WithoutRowID()) {
        return QString();
    }
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        if (ATable.FieldByName(QLatin1String(alias)) == nullptr) {
            return QLatin1String(alias);
        }
    }
    return QString();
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

const TColumnMapping *FirstMappingOf(const TColumnMappings &AMappings, const QString &ASourceField)
{
    for (const TColumnMapping *mapping : AMappings) {
        if (Identifiers::SameText(mapping->SourceField, ASourceField)) {
            return mapping;
        }
    }
    return nullptr;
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

// The first of APrefix1, APrefix2, ... that none of ANames is.
QString FreeName(const QStringList &ANames, const QString &APrefix)
{
    for (int n = 1;; ++n) {
        const QString name = APrefix + QString::number(n);
        if (!std::any_of(ANames.begin(), ANames.end(),
                         [&name](const QString &AName) { return Identifiers::SameText(AName, name); })) {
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

bool ContainsName(const QStringList &ANames, const QString &AName)
{
    return std::any_of(ANames.begin(), ANames.end(),
                       [&AName](const QString &AItem) { return Identifiers::SameText(AItem, AName); });
}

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
            const auto [from, to] = pending.at(i);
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

TSQLiteTableEditor::TSQLiteTableEditor(QObject *AParent)
    : TSQLiteBaseEditor(AParent), FColumnMapping(std::make_unique<TColumnMappings>())
{
}

TSQLiteTableEditor::~TSQLiteTableEditor()
{
    UnhookDest();
}

QString TSQLiteTableEditor::SchemaOf(const TBaseTableInfo &ATable)
{
    // A table no longer temporary (a copy of one that was) goes to main.
    if (ATable.IsTemporary()) {
        return QStringLiteral("temp");
    }
    return IsTempSchema(ATable.SchemaName()) ? QStringLiteral("main") : SchemaOrMain(ATable.SchemaName());
}

TTableRestructureMode TSQLiteTableEditor::TableRestructureMode()
{
    return GRestructureMode.load();
}

void TSQLiteTableEditor::SetTableRestructureMode(TTableRestructureMode AValue)
{
    GRestructureMode.store(AValue);
}

bool TSQLiteTableEditor::RestoreQuotingStyle()
{
    return GRestoreQuoting.load();
}

void TSQLiteTableEditor::SetRestoreQuotingStyle(bool AValue)
{
    GRestoreQuoting.store(AValue);
}

// ---------------------------------------------------------------------------
// The two tables

void TSQLiteTableEditor::SetSourceTableInfo(TSQLiteTableInfo *AValue)
{
    if (FSourceTableInfo == AValue) {
        return;
    }
    FDependencyMap.reset();
    FDependencyMapVersion.clear();
    FTempDependencyMap.reset();
    FTempDependencyMapVersion.clear();
    FSourceTableInfo = AValue;
    Watch(FSourceWatch, AValue, [this] { SetSourceTableInfo(nullptr); });
    NotifyPropertyChanged(QStringLiteral("SourceTableInfo"));
}

void TSQLiteTableEditor::UnhookDest()
{
    if (FDestTableInfo) {
        FDestTableInfo->OnFieldRename = TRenameEvent();
        FDestTableInfo->OnFieldDelete = TDeleteEvent();
        FollowEdited(FDestTableInfo, nullptr);
    }
}

void TSQLiteTableEditor::SetDestTableInfo(TSQLiteTableInfo *AValue)
{
    if (FDestTableInfo != AValue) {
        UnhookDest();
        FDestTableInfo = AValue;
        if (AValue) {
            AValue->OnFieldRename = TRenameEvent(this, &TSQLiteTableEditor::DestFieldRenamed);
            AValue->OnFieldDelete = TDeleteEvent(this, &TSQLiteTableEditor::DestFieldDeleted);
            FollowEdited(nullptr, AValue);
        }
        // The table's observers and events go with it.
        Watch(FDestWatch, AValue, [this] {
            FDestTableInfo = nullptr;
            NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
        });
        BuildColumnMapping();
        NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
    }
    Refresh();
}

TDLSQLiteMetadata *TSQLiteTableEditor::Metadata() const
{
    return FSourceTableInfo ? qobject_cast<TDLSQLiteMetadata *>(FSourceTableInfo->Owner()) : nullptr;
}

TDLSQLiteDatabase *TSQLiteTableEditor::Database() const
{
    const TDLSQLiteMetadata *metadata = Metadata();
    return metadata ? metadata->Database() : nullptr;
}

// ---------------------------------------------------------------------------
// Column mapping

void TSQLiteTableEditor::BuildColumnMapping()
{
    FColumnMapping->Clear();
    if (!FSourceTableInfo || !FDestTableInfo) {
        return;
    }
    const QString sourceAlias = RowIdAlias(*FSourceTableInfo);
    const QString destAlias = RowIdAlias(*FDestTableInfo);
    if (!sourceAlias.isEmpty() && !destAlias.isEmpty()) {
        FColumnMapping->Add(new TColumnMapping(sourceAlias, destAlias, true));
    }
    for (const TBaseFieldInfo *field : FSourceTableInfo->Fields()) {
        FColumnMapping->Add(new TColumnMapping(field->FieldName(), field->FieldName()));
    }
    SyncColumnMapping();
}

// The mapping follows each destination column as an object, so any sequence
// of renames, moves and deletions leaves every source column feeding the
// column it fed: a name the designer gives to one column while another still
// holds it, or a column deleted after another took its name, never moves a
// pair onto the wrong column. A pair still by name (its column was not there
// when the mapping was made) takes the column of that name that no pair follows.
void TSQLiteTableEditor::SyncColumnMapping() const
{
    if (!FDestTableInfo) {
        return;
    }
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    TColumnMappings &mappings = *FColumnMapping;
    // The row id pair joins the aliases the two tables have now: a column the
    // designer named rowid is a column, and WITHOUT ROWID has no row id.
    const QString sourceAlias = FSourceTableInfo ? RowIdAlias(*FSourceTableInfo) : QString();
    const QString destAlias = RowIdAlias(dest);
    bool pairKept = false;
    for (int i = 0; i < mappings.Count();) {
        TColumnMapping *mapping = mappings.Items(i);
        if (!mapping->IsRowID) {
            ++i;
            continue;
        }
        if (pairKept || sourceAlias.isEmpty() || destAlias.isEmpty()) {
            mappings.Delete(i);
            continue;
        }
        mapping->SourceField = sourceAlias;
        mapping->DestField = destAlias;
        pairKept = true;
        ++i;
    }
    if (!pairKept && !sourceAlias.isEmpty() && !destAlias.isEmpty()) {
        mappings.Insert(0, new TColumnMapping(sourceAlias, destAlias, true));
    }
    QList<const QObject *> followed;
    for (int i = mappings.Count() - 1; i >= 0; --i) {
        TColumnMapping *mapping = mappings.Items(i);
        if (mapping->IsRowID || !mapping->FollowsColumn) {
            continue;
        }
        const auto *column = qobject_cast<const TBaseFieldInfo *>(mapping->DestColumn.data());
        if (!column || !dest.Fields().Contains(column)) {
            mappings.Delete(i);
            continue;
        }
        mapping->DestField = column->FieldName();
        followed << column;
    }
    for (TColumnMapping *mapping : mappings) {
        if (mapping->IsRowID || mapping->FollowsColumn) {
            continue;
        }
        for (TBaseFieldInfo *column : dest.Fields()) {
            if (!followed.contains(column) && Identifiers::SameText(column->FieldName(), mapping->DestField)) {
                mapping->DestColumn = column;
                mapping->FollowsColumn = true;
                mapping->DestField = column->FieldName();
                followed << column;
                break;
            }
        }
    }
}

TColumnMappings &TSQLiteTableEditor::ColumnMapping() const
{
    SyncColumnMapping();
    return *FColumnMapping;
}

void TSQLiteTableEditor::DestFieldRenamed(QObject *, const QString &, const QString &)
{
    SyncColumnMapping();
}

void TSQLiteTableEditor::DestFieldDeleted(QObject *, const QString &)
{
    // The column is still in the list while its removal is announced: the
    // mapping lets it go at its next reading.
}

QString TSQLiteTableEditor::SharedDestinationRefusal() const
{
    const TColumnMappings &mappings = ColumnMapping();
    for (int i = 0; i < mappings.Count(); ++i) {
        const TColumnMapping *first = mappings.Items(i);
        for (int j = i + 1; j < mappings.Count() && !first->IsRowID; ++j) {
            const TColumnMapping *second = mappings.Items(j);
            if (!second->IsRowID && Identifiers::SameText(first->DestField, second->DestField)) {
                return QStringLiteral("Columns %1 and %2 would both be copied into column %3, and one of them "
                                      "would be lost. Give each column a name of its own. Nothing has been changed.")
                    .arg(first->SourceField, second->SourceField, second->DestField);
            }
        }
    }
    return QString();
}

// ---------------------------------------------------------------------------
// What changed

TTableChanges TSQLiteTableEditor::Changes() const
{
    if (!FDestTableInfo) {
        return 0;
    }
    if (!FSourceTableInfo) {
        return int(TTableChange::tcNew);
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    QStringList changed;
    GetChangedProperties(&source, &dest, changed);
    TTableChanges changes = 0;
    for (const QString &property : changed) {
        if (property == QLatin1String("TableName")) {
            changes |= int(TTableChange::tcRename);
        } else if (property == QLatin1String("Indexes")) {
            changes |= int(TTableChange::tcIndexes);
        } else if (property == QLatin1String("Triggers")) {
            changes |= int(TTableChange::tcTriggers);
        } else if (QStringList{"IsTemporary", "SchemaName", "WithoutRowID", "Strict", "Fields", "PrimaryKey",
                               "PrimaryKeyColumns", "PrimaryKeyConstraintName", "PrimaryKeyConflictClause",
                               "ForeignKeys", "UniqueConstraints", "CheckConstraints"}
                       .contains(property)) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    for (const TBaseFieldInfo *field : source.Fields()) {
        const TColumnMapping *mapping = FirstMappingOf(ColumnMapping(), field->FieldName());
        // A column that feeds another one moves its values, though the two
        // tables may read the same (two columns that swapped their names).
        if (!mapping || mapping->IsRowID || mapping->DestField != mapping->SourceField) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    for (const TBaseFieldInfo *field : dest.Fields()) {
        bool mapped = false;
        for (const TColumnMapping *mapping : ColumnMapping()) {
            mapped = mapped || (!mapping->IsRowID && Identifiers::SameText(mapping->DestField, field->FieldName()));
        }
        if (!mapped) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    if (source.PrimaryKeyIsTableConstraint() != dest.PrimaryKeyIsTableConstraint()) {
        changes |= int(TTableChange::tcStructure);
    }
    if (source.ForeignKeys().Count() == dest.ForeignKeys().Count()) {
        for (int i = 0; i < source.ForeignKeys().Count(); ++i) {
            if (source.ForeignKeys().Items(i)->IsTableConstraint() !=
                dest.ForeignKeys().Items(i)->IsTableConstraint()) {
                changes |= int(TTableChange::tcStructure);
            }
        }
    }
    return changes;
}

// ---------------------------------------------------------------------------
// Plans

void TSQLiteTableEditor::GetSQL(QStringList &ASQL)
{
    ASQL = GetPlan().Statements();
}

TChangePlan TSQLiteTableEditor::GetPlan()
{
    FRenamedFrom.clear();
    FRenamedTo.clear();
    FRenamedIsTable = false;
    FAddedColumnDef.clear();
    FPreImageKeys.clear();
    FPreImageTexts.clear();
    FPreImageMetadata = nullptr;
    FRebuiltFrom.clear();
    FScriptRebuildsTable = false;
    TChangePlan plan;
    if (!FDestTableInfo) {
        return plan;
    }
    if (FSourceTableInfo && SameObjectProperties(FSourceTableInfo, FDestTableInfo)) {
        bool anyMapped = false;
        for (const TColumnMapping *mapping : ColumnMapping()) {
            anyMapped = anyMapped || !mapping->IsRowID;
        }
        if (!anyMapped) {
            BuildColumnMapping();
        }
    }
    const TTableChanges changes = Changes();
    const TTableChanges indexesAndTriggers = int(TTableChange::tcIndexes) | int(TTableChange::tcTriggers);
    if (changes == 0) {
        return plan;
    }
    if (FSourceTableInfo) {
        if (const QString refusal = SharedDestinationRefusal(); !refusal.isEmpty()) {
            plan.Add(TChangeStepKind::skRefusal, refusal);
            return plan;
        }
    }
    if (changes == int(TTableChange::tcRename)) {
        AddRenamePlan(plan);
    } else if ((changes & ~indexesAndTriggers) == 0 && Metadata()) {
        AddIndexAndTriggerPlan(plan, changes);
    } else if (!(changes & int(TTableChange::tcStructure)) || (changes & int(TTableChange::tcNew)) ||
               TableRestructureMode() == TTableRestructureMode::trmRebuild || !TryAlterTable(plan)) {
        AddRebuildPlan(plan);
    }
    DescribeChangedTable(plan);
    return plan;
}

void TSQLiteTableEditor::DescribeChangedTable(TChangePlan &APlan) const
{
    if (!FSourceTableInfo || APlan.IsEmpty() || APlan.Steps().first().Kind == TChangeStepKind::skRefusal) {
        return;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    TChangedTable &changed = APlan.Changed;
    changed.Schema = SchemaOf(source);
    changed.Table = source.TableName();
    changed.DestSchema = SchemaOf(dest);
    changed.DestTable = dest.TableName();
    for (const TColumnMapping *mapping : ColumnMapping()) {
        if (!mapping->IsRowID && TRebuildColumns::DestIndexOf(dest, *mapping) >= 0) {
            changed.Columns.append({mapping->SourceField, mapping->DestField});
        }
    }
    if (source.SQL().isEmpty()) {
        return;
    }
    changed.Rows.append({changed.Schema, QStringLiteral("table"), source.TableName(), source.SQL()});
    for (int i = 0; i < source.Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *source.Index(i);
        if (!index.SQL().isEmpty()) {
            changed.Rows.append({changed.Schema, QStringLiteral("index"), index.IndexName(), index.SQL()});
        }
    }
    for (int i = 0; i < source.Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *source.Trigger(i);
        changed.Rows.append({trigger.IsTemporary() ? QStringLiteral("temp") : changed.Schema, QStringLiteral("trigger"),
                             trigger.TriggerName(), trigger.SQL()});
    }
}

void TSQLiteTableEditor::AddRenamePlan(TChangePlan &APlan)
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString schema = SchemaOf(dest);
    APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
    APlan.AddSavepoint(DesignSavepoint);
    const QString rename = QStringLiteral("ALTER TABLE %1 RENAME TO %2");
    if (!Identifiers::SameText(source.TableName(), dest.TableName())) {
        APlan.Add(TChangeStepKind::skAlter,
                  rename.arg(QualifiedName(schema, source.TableName()), QuoteName(dest.TableName())));
    } else {
        // The library takes a rename that changes only letter case for a clash
        // with the table itself: it goes through a free name.
        TDLSQLiteDatabase *database = Database();
        const QString prefix = QString::fromLatin1(EditorBase::TempTablePrefix);
        const QString temp =
            database && database->Connected() ? database->GetUniqueTableName(schema, prefix) : prefix + u'1';
        APlan.Add(TChangeStepKind::skAlter, rename.arg(QualifiedName(schema, source.TableName()), QuoteName(temp)));
        APlan.Add(TChangeStepKind::skAlter, rename.arg(QualifiedName(schema, temp), QuoteName(dest.TableName())));
    }
    FRenamedFrom = source.TableName();
    FRenamedTo = dest.TableName();
    FRenamedIsTable = true;
    APlan.NameChanged = true;
    APlan.Add(TChangeStepKind::skDependents, QString());
    APlan.AddRelease(DesignSavepoint);
    APlan.AddRestoreSetting(QStringLiteral("legacy_alter_table"));
    if (RestoreQuotingStyle()) {
        CapturePreImage();
        AddQuotingComment(APlan);
    }
}

void TSQLiteTableEditor::AddIndexAndTriggerPlan(TChangePlan &APlan, TTableChanges AChanges)
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString schema = SchemaOf(source);
    // An object whose text changed is dropped and made again; an unchanged one is left alone.
    const auto addChanges = [&APlan](const QStringList &ASourceTexts, const QStringList &ADestTexts,
                                     const std::function<QString(int)> &ADrop) {
        for (int i = 0; i < ASourceTexts.size(); ++i) {
            if (!ADestTexts.contains(ASourceTexts.at(i))) {
                APlan.Add(TChangeStepKind::skDDL, ADrop(i));
            }
        }
        for (const QString &text : ADestTexts) {
            if (!ASourceTexts.contains(text)) {
                APlan.Add(TChangeStepKind::skDDL, text);
            }
        }
    };
    APlan.AddSavepoint(DesignSavepoint);
    if (AChanges & int(TTableChange::tcIndexes)) {
        const auto texts = [](const TSQLiteTableInfo &ATable) {
            QStringList list;
            for (int i = 0; i < ATable.Indexes().Count(); ++i) {
                list << GetCreateIndexSQL(ATable, *ATable.Index(i));
            }
            return list;
        };
        addChanges(texts(source), texts(dest), [&](int AIndex) {
            return QStringLiteral("DROP INDEX ") + QualifiedName(schema, source.Index(AIndex)->IndexName());
        });
    }
    if (AChanges & int(TTableChange::tcTriggers)) {
        const auto texts = [](const TSQLiteTableInfo &ATable) {
            QStringList list;
            for (int i = 0; i < ATable.Triggers().Count(); ++i) {
                list << GetTableCreateTriggerSQL(ATable, *ATable.Trigger(i));
            }
            return list;
        };
        addChanges(texts(source), texts(dest), [&](int AIndex) {
            const TSQLiteTriggerInfo *trigger = source.Trigger(AIndex);
            return QStringLiteral("DROP TRIGGER ") +
                   QualifiedName(trigger->IsTemporary() ? QStringLiteral("temp") : schema, trigger->TriggerName());
        });
    }
    APlan.AddRelease(DesignSavepoint);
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
    std::unique_ptr<TSQLiteTableInfo> final = RebuildCopy(dest, interim);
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
            written << GetTableCreateTriggerSQL(*final, *final->Trigger(i));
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

// ---------------------------------------------------------------------------
// Warnings

namespace {

// Built for the source table, and again once the schema has changed since
// (a view added or dropped): nil when the library cannot tell.
TSQLiteDependencyMap *BuildMap(std::unique_ptr<TSQLiteDependencyMap> &AMap, QString &AVersion,
                               TDLSQLiteDatabase *ADatabase, const QString &ASchema)
{
    if (!ADatabase || !ADatabase->Connected()) {
        return AMap.get();
    }
    const QString version = ADatabase->QuerySingleValue(QStringLiteral("PRAGMA ") + QuoteName(ASchema) +
                                                        QStringLiteral(".schema_version")) +
                            u'/' + ADatabase->QuerySingleValue(QStringLiteral("PRAGMA temp.schema_version"));
    if (version != AVersion) {
        AVersion = version;
        AMap.reset();
        auto map = std::make_unique<TSQLiteDependencyMap>(ADatabase);
        if (map->Build(ASchema)) {
            AMap = std::move(map);
        }
    }
    return AMap.get();
}

} // namespace

TSQLiteDependencyMap *TSQLiteTableEditor::DependencyMap()
{
    return FSourceTableInfo ? BuildMap(FDependencyMap, FDependencyMapVersion, Database(), SchemaOf(*FSourceTableInfo))
                            : nullptr;
}

TSQLiteDependencyMap *TSQLiteTableEditor::TempDependencyMap()
{
    return FSourceTableInfo
               ? BuildMap(FTempDependencyMap, FTempDependencyMapVersion, Database(), QStringLiteral("temp"))
               : nullptr;
}

QStringList TSQLiteTableEditor::DroppedColumns() const
{
    QStringList dropped;
    if (FSourceTableInfo && FDestTableInfo) {
        for (const TBaseFieldInfo *field : FSourceTableInfo->Fields()) {
            const TColumnMapping *mapping = FirstMappingOf(ColumnMapping(), field->FieldName());
            if (!mapping || mapping->IsRowID) {
                dropped << field->FieldName();
            }
        }
    }
    return dropped;
}

QList<TSQLiteUsage> TSQLiteTableEditor::UsersOfColumn(const QString &AColumn, bool &AKnown)
{
    QList<TSQLiteUsage> users;
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const QString schema = SchemaOf(source);
    const auto add = [&](const TSQLiteUsage &AUsage) {
        // A view or trigger of another schema may use a table of the same name there.
        if (!AUsage.Schema.isEmpty() && !Identifiers::SameText(AUsage.Schema, schema)) {
            return;
        }
        for (const TSQLiteUsage &user : users) {
            if (user.Kind == AUsage.Kind && Identifiers::SameText(user.Name, AUsage.Name)) {
                return;
            }
        }
        users << AUsage;
    };
    TSQLiteDependencyMap *map = DependencyMap();
    AKnown = map != nullptr;
    if (map) {
        for (const TSQLiteUsage &usage : map->UsersOfColumn(source.TableName(), AColumn)) {
            add(usage);
        }
    }
    if (!IsTempSchema(schema)) {
        if (TSQLiteDependencyMap *temp = TempDependencyMap()) {
            for (const TSQLiteUsage &usage : temp->UsersOfColumn(source.TableName(), AColumn)) {
                add(usage);
            }
        }
    }
    // A trigger that fires on updates of the column uses it, whatever its body reads.
    for (int i = 0; i < source.Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *source.Trigger(i);
        if (ContainsName(trigger.Columns(), AColumn)) {
            TSQLiteUsage usage;
            usage.Kind = TSQLiteUsageKind::ukTrigger;
            usage.Name = trigger.TriggerName();
            usage.Table = source.TableName();
            usage.Column = AColumn;
            add(usage);
        }
    }
    return users;
}

QString TSQLiteTableEditor::DependencyWarnings()
{
    if (!FSourceTableInfo || !FDestTableInfo) {
        return QString();
    }
    // A renamed column needs no line: the change carries its new name into
    // every view, trigger and foreign key, as the library's rename does.
    const QStringList dropped = DroppedColumns();
    if (dropped.isEmpty()) {
        return QString();
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TDLSQLiteMetadata *metadata = Metadata();
    QString text;
    for (const QString &column : dropped) {
        bool known = false;
        for (const TSQLiteUsage &usage : UsersOfColumn(column, known)) {
            const QString line = usage.Kind == TSQLiteUsageKind::ukView
                                     ? QStringLiteral("Column %1 is used by view %2.")
                                     : QStringLiteral("Column %1 is used by trigger %2.");
            text += line.arg(column, usage.Name) + QStringLiteral("\r\n");
        }
        if (metadata) {
            QStringList names;
            QList<TSQLiteForeignKeyInfo *> keys;
            metadata->GetReferences(&source, column, names, keys);
            for (const TSQLiteForeignKeyInfo *key : keys) {
                const auto *child = qobject_cast<const TBaseTableInfo *>(key->Owner());
                if (child && child != &source) {
                    text += QStringLiteral("Column %1 is referenced by a foreign key of table %2.\r\n")
                                .arg(column, child->TableName());
                }
            }
        }
    }
    return text;
}

void TSQLiteTableEditor::WarnedObjects(QStringList &AViews, QStringList &ATriggers)
{
    AViews.clear();
    ATriggers.clear();
    for (const QString &column : DroppedColumns()) {
        bool known = false;
        for (const TSQLiteUsage &usage : UsersOfColumn(column, known)) {
            QStringList &names = usage.Kind == TSQLiteUsageKind::ukView ? AViews : ATriggers;
            if (!names.contains(usage.Name, Qt::CaseInsensitive)) {
                names << usage.Name;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Refresh

void TSQLiteTableEditor::DoRefresh()
{
    QString script;
    if (FDestTableInfo) {
        script = GetPlan().Text();
        FDestTableInfo->SetChangeScript(script);
        FDestTableInfo->SetChangeWarnings(DependencyWarnings());
    }
    SetModified(!script.trimmed().isEmpty());
}
