// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/Korrin.SQLite3.Dependencies.h"
#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Rtti.h"

#include <algorithm>
#include <atomic>

namespace {

// Both settings are process-wide, so a change reaches the editors' next plans and not just one
// editor. They are atomic, so a read or a write from another thread is a whole value.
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
    // A WITHOUT ROWID table has no row id to copy. An empty result makes the callers leave the row
    // id pair out of the mapping.
    if (ATable.WithoutRowID()) {
        return QString();
    }
    // A column that bears one of these names hides the row id under that name. A table with a
    // column named rowid gives _rowid_; one with columns of all three names gives an empty string.
    for (const char *alias : {"rowid", "_rowid_", "oid"}) {
        if (ATable.FieldByName(QLatin1String(alias)) == nullptr) {
            return QLatin1String(alias);
        }
    }
    return QString();
}

// The first pair in list order wins when a source column has several. The row id pair is not
// skipped, so callers test IsRowID on the result as well as null.
const TColumnMapping *FirstMappingOf(const TColumnMappings &AMappings, const QString &ASourceField)
{
    for (const TColumnMapping *mapping : AMappings) {
        if (Identifiers::SameText(mapping->SourceField, ASourceField)) {
            return mapping;
        }
    }
    return nullptr;
}

} // namespace

TSQLiteTableEditor::TSQLiteTableEditor(QObject *AParent)
    : TSQLiteBaseEditor(AParent), FColumnMapping(std::make_unique<TColumnMappings>())
{
}

TSQLiteTableEditor::~TSQLiteTableEditor()
{
    // The destination table is not deleted here and may outlive the editor. Its events and
    // observers hold this object, so they must be taken off first.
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
    // Each map is cleared together with its version text. BuildMap rebuilds only when the version
    // differs, so a version left behind would make it return the empty map for as long as the
    // schema stayed the same.
    FDependencyMap.reset();
    FDependencyMapVersion.clear();
    FTempDependencyMap.reset();
    FTempDependencyMapVersion.clear();
    FSourceTableInfo = AValue;
    // Losing the source goes through this same setter, so the maps go with it. Setting a source
    // does not build the column mapping: SetDestTableInfo does that, or GetPlan when the two
    // tables read the same and no column is mapped.
    Watch(FSourceWatch, AValue, [this] { SetSourceTableInfo(nullptr); });
    NotifyPropertyChanged(QStringLiteral("SourceTableInfo"));
}

// Takes back what SetDestTableInfo attached, and does nothing without a destination. It must run
// while FDestTableInfo still points to the old table.
void TSQLiteTableEditor::UnhookDest()
{
    if (FDestTableInfo) {
        FDestTableInfo->OnFieldRename = TRenameEvent();
        FDestTableInfo->OnFieldDelete = TDeleteEvent();
        FDestTableInfo->RemoveObserver(TPropertyChangedEvent(this, &TSQLiteTableEditor::DestPropertyChanged));
        FollowEdited(FDestTableInfo, nullptr);
    }
}

void TSQLiteTableEditor::DestPropertyChanged(QObject *, const QString &APropertyName)
{
    if (!FDestTableInfo || APropertyName != QLatin1String("TableName")) {
        return;
    }
    // The notification gives only the property's name, so FDestName keeps the table name last
    // seen. It is brought up to date before the test below, so it stays right for stored tables
    // too. When a new table goes from a to b, from is a, and its keys whose parent is a move to b.
    const QString from = std::exchange(FDestName, FDestTableInfo->TableName());
    // A stored table's keys follow its rename as the library's rename carries
    // them; a new one has no stored keys, so its design's keys follow here.
    if (FSourceTableInfo || from.isEmpty() || FDestName.isEmpty()) {
        return;
    }
    for (TSQLiteForeignKeyInfo *key : FDestTableInfo->ForeignKeys()) {
        if (Identifiers::SameText(key->ParentTableName(), from)) {
            // Another parent clears the key's columns; the same table's columns stay.
            const QStringList columns = key->ParentKey();
            key->SetParentTableName(FDestName);
            key->SetParentKey(columns);
        }
    }
}

// Setting the same table again keeps the hooks and the mapping, with whatever renames it has
// followed, and only refreshes. Another table drops the old hooks first, then starts a mapping of
// its own.
void TSQLiteTableEditor::SetDestTableInfo(TSQLiteTableInfo *AValue)
{
    if (FDestTableInfo != AValue) {
        UnhookDest();
        FDestTableInfo = AValue;
        FDestName = AValue ? AValue->TableName() : QString();
        if (AValue) {
            AValue->OnFieldRename = TRenameEvent(this, &TSQLiteTableEditor::DestFieldRenamed);
            AValue->OnFieldDelete = TDeleteEvent(this, &TSQLiteTableEditor::DestFieldDeleted);
            AValue->AddObserver(TPropertyChangedEvent(this, &TSQLiteTableEditor::DestPropertyChanged));
            FollowEdited(nullptr, AValue);
        }
        // The table's observers and events go with it.
        Watch(FDestWatch, AValue, [this] {
            FDestTableInfo = nullptr;
            NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
        });
        // This comes after FDestTableInfo is assigned, because the mapping is built from both
        // current tables. The source should be set by now, or the mapping stays empty.
        BuildColumnMapping();
        NotifyPropertyChanged(QStringLiteral("DestTableInfo"));
    }
    Refresh();
}

TDLSQLiteMetadata *TSQLiteTableEditor::Metadata() const
{
    // The result is null without a source, or when the table's owner is not a metadata object.
    // Callers take null to mean that the database cannot be asked, and GetPlan then does not
    // choose the index and trigger plan.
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
    // Each source column starts paired with its own name, whether or not the destination has it.
    // With source columns a and b and destination columns a and c, the sync binds a to its column
    // object, while b stays a pair by name and c is fed by nothing.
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
    // The method is const so that const readers can call it, yet it changes the mapping through
    // its pointer. It works in three steps: the row id pair, the pairs that follow a column, then
    // the pairs still by name.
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
    // The index moves on only when an item is kept, because a deletion brings the next item to the
    // same place. The first row id pair is kept and given today's aliases; a second one, or one
    // without an alias on both sides, goes.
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
        // A row id pair can come back, for instance once a destination column that hid the last
        // free alias is renamed. It goes to the front, where BuildColumnMapping puts it.
        mappings.Insert(0, new TColumnMapping(sourceAlias, destAlias, true));
    }
    QList<const QObject *> followed;
    // Going backwards keeps the positions still to be visited valid after a deletion. A pair goes
    // when its column object is gone or is no longer in the table; otherwise it takes the column's
    // present name.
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
    // This step needs the full list of followed columns from the one before. If b is deleted and a
    // is then renamed to b, the column is already followed by the pair of a, so a pair that only
    // names b cannot claim it.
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
    // Each reading syncs first, and that can delete pairs. A pointer to a pair should not be kept
    // across a later call that may follow a change to the destination.
    SyncColumnMapping();
    return *FColumnMapping;
}

void TSQLiteTableEditor::DestFieldRenamed(QObject *, const QString &, const QString &)
{
    // Pairs follow the column object, so the old and new names are not needed: the sync reads the
    // present name from the column.
    SyncColumnMapping();
}

void TSQLiteTableEditor::DestFieldDeleted(QObject *, const QString &)
{
    // The column is still in the list while its removal is announced: the
    // mapping lets it go at its next reading.
}

QString TSQLiteTableEditor::SharedDestinationRefusal() const
{
    // Every two column pairs are compared, and the first clash gives the message; an empty string
    // means there is none. With a and b both feeding c, it names a and b as the sources and c as
    // the target. The row id pair is left out on both sides.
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
    // The result is a set of flags: 0 without a destination, tcNew alone without a source. With
    // both tables, the differing properties are turned into flags first, and the checks after that
    // add tcStructure for differences the property list may not show.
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
    // Several properties can raise the same flag, and a differing property that is named in none
    // of these branches raises none, so it leads to no change by itself.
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
    // The names are compared exactly, so a column renamed from id to ID counts as a change of
    // structure even though only its letter case differs.
    for (const TBaseFieldInfo *field : source.Fields()) {
        const TColumnMapping *mapping = FirstMappingOf(ColumnMapping(), field->FieldName());
        // A column that feeds another one moves its values, though the two
        // tables may read the same (two columns that swapped their names).
        if (!mapping || mapping->IsRowID || mapping->DestField != mapping->SourceField) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    // A destination column that no pair feeds is a new one, so it needs a change of structure
    // whatever the properties say.
    for (const TBaseFieldInfo *field : dest.Fields()) {
        bool mapped = false;
        for (const TColumnMapping *mapping : ColumnMapping()) {
            mapped = mapped || (!mapping->IsRowID && Identifiers::SameText(mapping->DestField, field->FieldName()));
        }
        if (!mapped) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    // A key can cover the same columns whether it is written with its column or as a constraint of
    // the table. The two forms give different table text, so the form is compared on its own, here
    // and for the foreign keys below.
    if (source.PrimaryKeyIsTableConstraint() != dest.PrimaryKeyIsTableConstraint()) {
        changes |= int(TTableChange::tcStructure);
    }
    // The keys are compared by position, which needs equal counts on both sides. A different count
    // is left to the ForeignKeys property above.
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
    // Going through GetPlan means that asking for the statements also resets and refills the plan
    // fields of the editor.
    ASQL = GetPlan().Statements();
}

TChangePlan TSQLiteTableEditor::GetPlan()
{
    // These fields describe the plan being built. They are cleared before the first early return,
    // so an empty or refused plan does not leave the values of the one before.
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
    // Two tables that read the same but have no mapped column would have every source column
    // reported as a change of structure. The mapping is therefore made again by name; one that
    // already has column pairs is kept, since it may record columns that swapped names.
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
    // Two columns copied into one would lose values, so the plan is this refusal alone and no
    // statement is added to it. A new table copies nothing and skips the test.
    if (FSourceTableInfo) {
        if (const QString refusal = SharedDestinationRefusal(); !refusal.isEmpty()) {
            plan.Add(TChangeStepKind::skRefusal, refusal);
            return plan;
        }
    }
    // The cheapest plan that covers the flags is chosen. A rename alone becomes ALTER TABLE, and
    // indexes or triggers alone are remade in place. A rename together with an index change fits
    // neither and carries no tcStructure, so it rebuilds. A change of structure tries
    // TryAlterTable first unless the mode is trmRebuild, and rebuilds when that returns false.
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
    // The empty test must come first, because first() needs at least one step. A new table has no
    // source to describe, and a refusal changes nothing.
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
        // A pair that follows a column is checked by object, and a pair by name through the name.
        // A source column whose target is not in the destination is therefore left out of the
        // list.
        const bool fed = mapping->FollowsColumn ? dest.Fields().Contains(mapping->DestColumn.data())
                                                : dest.FieldByName(mapping->DestField) != nullptr;
        if (!mapping->IsRowID && fed) {
            changed.Columns.append({mapping->SourceField, mapping->DestField});
        }
    }
    // Without the stored text of the table no rows are recorded, though the names and columns
    // above are already filled in.
    if (source.SQL().isEmpty()) {
        return;
    }
    changed.Rows.append({changed.Schema, QStringLiteral("table"), source.TableName(), source.SQL()});
    for (int i = 0; i < source.Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *source.Index(i);
        // SQLite keeps no text for the indexes it makes itself for UNIQUE and PRIMARY KEY
        // constraints, so those have nothing to record.
        if (!index.SQL().isEmpty()) {
            changed.Rows.append({changed.Schema, QStringLiteral("index"), index.IndexName(), index.SQL()});
        }
    }
    for (int i = 0; i < source.Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *source.Trigger(i);
        // A temporary trigger may sit on a table of another schema, but it is stored in temp, so
        // its row names temp and not the table's schema.
        changed.Rows.append({trigger.IsTemporary() ? QStringLiteral("temp") : changed.Schema, QStringLiteral("trigger"),
                             trigger.TriggerName(), trigger.SQL()});
    }
}

namespace {

// What a full-text table reading the source table would no longer find once
// the change is made: the table (renamed), or columns.
struct TContentLoss {
    // It does not find all it reads now either: not the change's doing.
    bool BrokenBefore = false;
    bool Table = false;
    QStringList Columns;

    // A full-text table that was broken before counts as no loss here, so code that needs to tell
    // it from an intact one must test BrokenBefore too.
    bool Any() const { return !BrokenBefore && (Table || !Columns.isEmpty()); }
};

// AMoves: the table goes to another schema, where the full-text table does not look.
TContentLoss ContentLoss(const TSQLiteTableInfo &ASource, const TSQLiteTableInfo &ADest, bool AMoves,
                         const VirtualTables::TContentReader &AReader)
{
    TContentLoss loss;
    // Columns are looked up by name, so a renamed column counts as lost just like a dropped one.
    // If the reader uses a and b and the design renames b, Columns holds b; if the source itself
    // has no b, BrokenBefore is set instead.
    for (const QString &column : AReader.Columns) {
        if (ASource.FieldByName(column) == nullptr) {
            loss.BrokenBefore = true;
        } else if (ADest.FieldByName(column) == nullptr) {
            loss.Columns << column;
        }
    }
    loss.Table = AMoves || !Identifiers::SameText(ASource.TableName(), ADest.TableName());
    // The list can thus hold rowid, which is not a column of the table. It stands for the row id
    // that is lost when the table becomes WITHOUT ROWID.
    if (ADest.WithoutRowID() && !ASource.WithoutRowID()) {
        loss.Columns << QStringLiteral("rowid");
    }
    return loss;
}

} // namespace

void TSQLiteTableEditor::AddContentRebuilds(TChangePlan &APlan)
{
    const TDLSQLiteMetadata *metadata = Metadata();
    if (!metadata || !FSourceTableInfo || !FDestTableInfo) {
        return;
    }
    const QString schema = SchemaOf(*FSourceTableInfo);
    const bool moves = !Identifiers::SameText(schema, SchemaOf(*FDestTableInfo));
    for (const VirtualTables::TContentReader &reader :
         VirtualTables::ContentReaders(*metadata, schema, FSourceTableInfo->TableName())) {
        const TContentLoss loss = ContentLoss(*FSourceTableInfo, *FDestTableInfo, moves, reader);
        // Only a full-text table that found everything before and still does is rebuilt.
        // BrokenBefore is tested by itself because Any() is false for it.
        if (loss.BrokenBefore || loss.Any()) {
            continue;
        }
        // The check follows its rebuild, so it looks at the index as the rebuild left it.
        APlan.Add(TChangeStepKind::skIndexRebuild, ChangePlan::IndexRebuildSQL(schema, reader.Name));
        APlan.Add(TChangeStepKind::skIndexCheck, ChangePlan::IndexCheckSQL(schema, reader.Name, reader.Module),
                  reader.Name);
    }
}

QStringList TSQLiteTableEditor::ContentWarnings() const
{
    // This is the other half of AddContentRebuilds: a full-text table that loses something gets
    // lines here and no rebuild there. One reader can give a line for the table and one for each
    // lost column.
    QStringList lines;
    const TDLSQLiteMetadata *metadata = Metadata();
    if (!metadata || !FSourceTableInfo || !FDestTableInfo) {
        return lines;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const bool moves = !Identifiers::SameText(SchemaOf(source), SchemaOf(*FDestTableInfo));
    for (const VirtualTables::TContentReader &reader :
         VirtualTables::ContentReaders(*metadata, SchemaOf(source), source.TableName())) {
        const TContentLoss loss = ContentLoss(source, *FDestTableInfo, moves, reader);
        if (!loss.Any()) {
            continue;
        }
        if (loss.Table) {
            lines << QStringLiteral("Table %1 is the content of full-text table %2, which will no longer find it.")
                         .arg(source.TableName(), reader.Name);
        }
        for (const QString &column : loss.Columns) {
            lines << QStringLiteral("Column %1 is read by full-text table %2, which will no longer find it.")
                         .arg(column, reader.Name);
        }
    }
    return lines;
}

void TSQLiteTableEditor::AddRenamePlan(TChangePlan &APlan)
{
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TSQLiteTableInfo &dest = *FDestTableInfo;
    const QString schema = SchemaOf(dest);
    // With this setting off, SQLite's rename also rewrites the references to the table in triggers
    // and views. It is set before the savepoint opens and put back after the release, so it covers
    // the whole rename.
    APlan.AddSetting(QStringLiteral("legacy_alter_table"), QStringLiteral("OFF"));
    APlan.AddSavepoint(DesignSavepoint);
    const QString rename = QStringLiteral("ALTER TABLE %1 RENAME TO %2");
    // A rename from Orders to Invoices takes one statement. One from Orders to orders takes two,
    // through a temporary name, both inside the same savepoint, so they stand or fall together.
    if (!Identifiers::SameText(source.TableName(), dest.TableName())) {
        APlan.Add(TChangeStepKind::skAlter,
                  rename.arg(QualifiedName(schema, source.TableName()), QuoteName(dest.TableName())));
    } else {
        // The library takes a rename that changes only letter case for a clash
        // with the table itself: it goes through a free name.
        TDLSQLiteDatabase *database = Database();
        const QString prefix = QString::fromLatin1(EditorBase::TempTablePrefix);
        // Without a connection nobody can say which names are taken, so the prefix followed by 1
        // is used for the script.
        const QString temp =
            database && database->Connected() ? database->GetUniqueTableName(schema, prefix) : prefix + u'1';
        APlan.Add(TChangeStepKind::skAlter, rename.arg(QualifiedName(schema, source.TableName()), QuoteName(temp)));
        APlan.Add(TChangeStepKind::skAlter, rename.arg(QualifiedName(schema, temp), QuoteName(dest.TableName())));
    }
    FRenamedFrom = source.TableName();
    FRenamedTo = dest.TableName();
    FRenamedIsTable = true;
    APlan.NameChanged = true;
    // The step has no text of its own. Its place matters: after the rename, and before the
    // savepoint is released.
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
        // All drops come before all creations, so an index that keeps its name but changes its
        // text does not clash with its old self. With texts A and B before and A and C after, B is
        // dropped, C is created and A is not touched.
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
        // Both tables' texts are made by the same function, so they can be compared as strings
        // without the spacing or quoting of the stored text mattering.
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
            // A temporary trigger lives in temp even when its table does not, so the table's
            // schema would name the wrong place.
            return QStringLiteral("DROP TRIGGER ") +
                   QualifiedName(trigger->IsTemporary() ? QStringLiteral("temp") : schema, trigger->TriggerName());
        });
    }
    APlan.AddRelease(DesignSavepoint);
}

// ---------------------------------------------------------------------------
// Warnings

namespace {

// Built for the source table, and again once the schema has changed since
// (a view added or dropped): nil when the library cannot tell.
TSQLiteDependencyMap *BuildMap(std::unique_ptr<TSQLiteDependencyMap> &AMap, QString &AVersion,
                               TDLSQLiteDatabase *ADatabase, const QString &ASchema)
{
    // Without a connection the schema cannot be read again, so the last map built is returned, or
    // null if there is none.
    if (!ADatabase || !ADatabase->Connected()) {
        return AMap.get();
    }
    // SQLite changes schema_version whenever a schema changes. Both numbers are joined, as in
    // 12/3, so a temporary view added later gives 12/4 and a new map although the main schema is
    // the same.
    const QString version = ADatabase->QuerySingleValue(QStringLiteral("PRAGMA ") + QuoteName(ASchema) +
                                                        QStringLiteral(".schema_version")) +
                            u'/' + ADatabase->QuerySingleValue(QStringLiteral("PRAGMA temp.schema_version"));
    if (version != AVersion) {
        // The version is kept before the build is tried. A build that fails gives null and is not
        // tried again until the schema changes.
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
    // A deleted destination column takes its pair with it at the next sync, which leaves its
    // source column without one. A renamed column keeps its pair and is not listed.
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
    // The source table must be set, as it is used without a test. AKnown is false when there is no
    // map for the table's schema; the list can still hold what the temp map and the table's own
    // triggers gave.
    QList<TSQLiteUsage> users;
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const QString schema = SchemaOf(source);
    const auto add = [&](const TSQLiteUsage &AUsage) {
        // A view or trigger of another schema may use a table of the same name there.
        if (!AUsage.Schema.isEmpty() && !Identifiers::SameText(AUsage.Schema, schema)) {
            return;
        }
        // The same trigger can come from a map and from the loop over the table's triggers below,
        // so an object is kept once for each kind and name.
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
    // Views and triggers in temp can use tables of other schemas, so their map is read as well.
    // For a table in temp, the first map has already covered them.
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
        if (std::any_of(trigger.Columns().begin(), trigger.Columns().end(),
                        [&AColumn](const QString &AName) { return Identifiers::SameText(AName, AColumn); })) {
            // Schema is not set, so the usage passes the schema test in add.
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
    // every view, trigger and foreign key, as the library's rename does; but
    // not into the options of a full-text table that reads the table.
    QString text;
    for (const QString &line : ContentWarnings()) {
        text += line + QStringLiteral("\r\n");
    }
    // Content warnings come before this point because a rename can cause them with no column
    // dropped. What follows concerns dropped columns only.
    const QStringList dropped = DroppedColumns();
    if (dropped.isEmpty()) {
        return text;
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    const TDLSQLiteMetadata *metadata = Metadata();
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
            // A key belongs to the table that declares it, so its owner is the child table. The
            // table's keys to itself are left out, and the lines name other tables only.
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
    // An object that uses two dropped columns is listed once here, while DependencyWarnings gives
    // it a line for each column. Without a source or a destination there are no dropped columns,
    // so both lists end up empty.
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
        // The script and the warnings are made from the same state of the two tables and stored on
        // the destination table together.
        script = GetPlan().Text();
        FDestTableInfo->SetChangeScript(script);
        FDestTableInfo->SetChangeWarnings(DependencyWarnings());
    }
    // Without a destination, or with an empty plan, the script is blank and the editor counts as
    // unmodified. An undesigned table also counts as unmodified, even when it has a script.
    SetModified(!script.trimmed().isEmpty() && !IsUndesigned(FSourceTableInfo, FDestTableInfo));
}
