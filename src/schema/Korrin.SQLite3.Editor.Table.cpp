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
}

void TSQLiteTableEditor::DestFieldRenamed(QObject *, const QString &AOldName, const QString &ANewName)
{
    const bool caseOnly = Identifiers::SameText(AOldName, ANewName);
    for (TColumnMapping *mapping : *FColumnMapping) {
        if (mapping->IsRowID || !Identifiers::SameText(mapping->DestField, AOldName)) {
            continue;
        }
        if (caseOnly || (FDestTableInfo && FDestTableInfo->FieldByName(AOldName) == nullptr)) {
            mapping->DestField = ANewName;
        }
    }
}

void TSQLiteTableEditor::DestFieldDeleted(QObject *, const QString &AFieldName)
{
    for (int i = FColumnMapping->Count() - 1; i >= 0; --i) {
        const TColumnMapping *mapping = FColumnMapping->Items(i);
        if (!mapping->IsRowID && Identifiers::SameText(mapping->DestField, AFieldName)) {
            FColumnMapping->Delete(i);
        }
    }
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
        const TColumnMapping *mapping = FirstMappingOf(*FColumnMapping, field->FieldName());
        if (!mapping || mapping->IsRowID) {
            changes |= int(TTableChange::tcStructure);
        }
    }
    for (const TBaseFieldInfo *field : dest.Fields()) {
        bool mapped = false;
        for (const TColumnMapping *mapping : *FColumnMapping) {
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
        for (const TColumnMapping *mapping : *FColumnMapping) {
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
    if (changes == int(TTableChange::tcRename)) {
        AddRenamePlan(plan);
    } else if ((changes & ~indexesAndTriggers) == 0 && Metadata()) {
        AddIndexAndTriggerPlan(plan, changes);
    } else if (!(changes & int(TTableChange::tcStructure)) || (changes & int(TTableChange::tcNew)) ||
               TableRestructureMode() == TTableRestructureMode::trmRebuild || !TryAlterTable(plan)) {
        AddRebuildPlan(plan);
    }
    return plan;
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
    std::unique_ptr<TSQLiteTableInfo> working = CloneObject(&dest);
    working->SetTableName(temp);
    if (!dest.IsTemporary() && IsTempSchema(dest.SchemaName())) {
        working->SetSchemaName(QString());
    }

    APlan.AddForeignKeysOff();
    APlan.AddSavepoint(DesignSavepoint);
    const QString createText = GetCreateTableSQL(*working);
    APlan.Add(TChangeStepKind::skDDL, createText);

    // The copy: the row id only between two tables that have one, never into a generated column.
    QStringList destColumns;
    QStringList sourceColumns;
    const bool noRowId = source.WithoutRowID() || dest.WithoutRowID();
    for (const TColumnMapping *mapping : *FColumnMapping) {
        if (mapping->IsRowID && noRowId) {
            continue;
        }
        if (mapping->DestField.isEmpty()) {
            continue;
        }
        const TSQLiteFieldInfo *destField = SQLiteField(dest, mapping->DestField);
        if (destField && !destField->GeneratedExpr().isEmpty()) {
            continue;
        }
        destColumns << QuoteName(mapping->DestField);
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

    working->SetTableName(interim);
    QStringList userTriggers;
    for (int i = 0; i < working->Indexes().Count(); ++i) {
        const TSQLiteIndexInfo &index = *working->Index(i);
        const QString generated = GetCreateIndexSQL(*working, index);
        QString text = generated;
        const auto *stored = FindByName<TSQLiteIndexInfo>(source.Indexes(), index.IndexName());
        if (stored && !stored->SQL().isEmpty() && GetCreateIndexSQL(source, *stored) == generated) {
            text = ChangePlan::StoredCreateFor(stored->SQL(), destSchema, false);
        }
        APlan.Add(TChangeStepKind::skDDL, text.isEmpty() ? generated : text);
    }
    for (int i = 0; i < working->Triggers().Count(); ++i) {
        const TSQLiteTriggerInfo &trigger = *working->Trigger(i);
        const QString generated = GetTableCreateTriggerSQL(*working, trigger);
        QString text;
        const auto *stored = FindByName<TSQLiteTriggerInfo>(source.Triggers(), trigger.TriggerName());
        if (stored && !stored->SQL().isEmpty() && stored->IsTemporary() == trigger.IsTemporary() &&
            GetTableCreateTriggerSQL(source, *stored) == generated) {
            text = ChangePlan::StoredCreateFor(
                stored->SQL(), trigger.IsTemporary() ? QStringLiteral("temp") : destSchema, trigger.IsTemporary());
        } else {
            userTriggers << trigger.TriggerName();
        }
        APlan.Add(TChangeStepKind::skDDL, text.isEmpty() ? generated : text);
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
    APlan.AcceptedBreaks = WarnedObjects() + userTriggers;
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

QString TSQLiteTableEditor::DependencyWarnings()
{
    if (!FSourceTableInfo || !FDestTableInfo) {
        return QString();
    }
    const TSQLiteTableInfo &source = *FSourceTableInfo;
    QStringList dropped;
    QStringList renamed;
    for (const TBaseFieldInfo *field : source.Fields()) {
        const TColumnMapping *mapping = FirstMappingOf(*FColumnMapping, field->FieldName());
        if (!mapping) {
            dropped << field->FieldName();
        } else if (mapping->DestField != field->FieldName() && FScriptRebuildsTable) {
            renamed << field->FieldName();
        }
    }
    if (dropped.isEmpty() && renamed.isEmpty()) {
        return QString();
    }
    TSQLiteDependencyMap *map = DependencyMap();
    const TDLSQLiteMetadata *metadata = Metadata();
    QString text;
    const auto addLines = [&](const QString &AColumn, bool ARenamed) {
        if (map) {
            for (const TSQLiteUsage &usage : map->UsersOfColumn(source.TableName(), AColumn)) {
                const bool view = usage.Kind == TSQLiteUsageKind::ukView;
                const QString line = ARenamed ? (view ? QStringLiteral("Column %1 is used by view %2, which this "
                                                                       "change will not update.")
                                                      : QStringLiteral("Column %1 is used by trigger %2, which this "
                                                                       "change will not update."))
                                              : (view ? QStringLiteral("Column %1 is used by view %2.")
                                                      : QStringLiteral("Column %1 is used by trigger %2."));
                text += line.arg(AColumn, usage.Name) + QStringLiteral("\r\n");
            }
        }
        if (metadata) {
            QStringList names;
            QList<TSQLiteForeignKeyInfo *> keys;
            metadata->GetReferences(&source, AColumn, names, keys);
            for (const TSQLiteForeignKeyInfo *key : keys) {
                const auto *child = qobject_cast<const TBaseTableInfo *>(key->Owner());
                if (!child || child == &source) {
                    continue;
                }
                const QString line = ARenamed ? QStringLiteral("Column %1 is referenced by a foreign key of table %2, "
                                                               "which this change will not update.")
                                              : QStringLiteral("Column %1 is referenced by a foreign key of table %2.");
                text += line.arg(AColumn, child->TableName()) + QStringLiteral("\r\n");
            }
        }
    };
    for (const QString &column : dropped) {
        addLines(column, false);
    }
    for (const QString &column : renamed) {
        addLines(column, true);
    }
    return text;
}

QStringList TSQLiteTableEditor::WarnedObjects()
{
    QStringList names;
    if (!FSourceTableInfo || !FDestTableInfo) {
        return names;
    }
    TSQLiteDependencyMap *map = nullptr;
    for (const TBaseFieldInfo *field : FSourceTableInfo->Fields()) {
        const TColumnMapping *mapping = FirstMappingOf(*FColumnMapping, field->FieldName());
        if (mapping && mapping->DestField == field->FieldName()) {
            continue;
        }
        if (!map && !(map = DependencyMap())) {
            return names;
        }
        for (const TSQLiteUsage &usage : map->UsersOfColumn(FSourceTableInfo->TableName(), field->FieldName())) {
            if (!names.contains(usage.Name, Qt::CaseInsensitive)) {
                names << usage.Name;
            }
        }
    }
    return names;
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
