// SPDX-License-Identifier: GPL-3.0-or-later
// The quoting restore of the table editor. A rename makes SQLite write the new
// name double-quoted into every CREATE text that used the old one; the editor
// reads the schema rows before the change (the pre-image) and, once the change
// has been applied, builds a second plan that writes the configured quoting
// back, only where a text differs from its pre-image by the renamed name alone.
// The plan rewrites schema rows under writable_schema, each guarded by the
// text it replaces, makes every connection read the schema again, and is
// skipped as a whole when a rewritten view or trigger would then read or write
// anything else than before.
#include "schema/Korrin.SQLite3.Editor.Table.h"

#include "schema/Korrin.SQLite3.Metadata.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "sqlite/Korrin.SQLite3.Database.h"

namespace {

const QString RestoreSavepoint = QStringLiteral("tessaly_restore_quoting_transaction");

// The table a trigger's stored text names after ON, and that table's schema
// when the text qualifies it.
void TriggerTarget(const QString &ASQL, QString &ATableSchema, QString &ATable)
{
    TTokenizer tokens;
    tokens.SetText(ASQL);
    bool isTable = false;
    const int at = FindCreateNameToken(tokens, isTable);
    if (at < 0) {
        return;
    }
    ATable = UnquoteIdentifier(tokens.Tokens(at)->FValue);
    if (at >= 2 && tokens.Tokens(at - 1)->FTokenType == TTokenType::ttDot) {
        ATableSchema = UnquoteIdentifier(tokens.Tokens(at - 2)->FValue);
    }
}

} // namespace

void TSQLiteTableEditor::ReadSchemaImage(TDLSQLiteDatabase &ADatabase, QStringList &AKeys, QStringList &ATexts) const
{
    const QString schema = SchemaOf(*FDestTableInfo);
    QStringList schemas{schema};
    if (schema != QLatin1String("temp")) {
        schemas << QStringLiteral("temp");
    }
    for (const QString &name : schemas) {
        // One statement for both: keys and texts come from the same reading.
        const IRecordSetPtr rows = ADatabase.GetRecordSet(
            QStringLiteral("SELECT type || char(1) || name, sql FROM %1 WHERE sql IS NOT NULL ORDER BY type, name")
                .arg(ChangePlan::SchemaTable(name)));
        for (int row = 0; row < rows->GetRecordCount(); ++row) {
            AKeys << name.toLower() + u'\x01' + rows->GetValue(row, 0);
            ATexts << rows->GetValue(row, 1);
        }
    }
}

void TSQLiteTableEditor::CapturePreImage()
{
    FPreImageKeys.clear();
    FPreImageTexts.clear();
    FPreImageMetadata = Metadata();
    TDLSQLiteDatabase *database = Database();
    if (!database || !database->Connected() || !FDestTableInfo) {
        return;
    }
    ReadSchemaImage(*database, FPreImageKeys, FPreImageTexts);
    if (FPreImageKeys.size() != FPreImageTexts.size()) {
        FPreImageKeys.clear();
        FPreImageTexts.clear();
    }
}

int TSQLiteTableEditor::PreImageIndex(const QString &AKey) const
{
    for (int i = 0; i < FPreImageKeys.size(); ++i) {
        if (Identifiers::SameText(FPreImageKeys.at(i), AKey)) {
            return i;
        }
    }
    return -1;
}

void TSQLiteTableEditor::AddQuotingComment(TChangePlan &APlan) const
{
    if (FPreImageKeys.isEmpty()) {
        return;
    }
    APlan.AddComment(
        QStringList{QStringLiteral("-- Renaming a table or a column makes SQLite rewrite every CREATE statement"),
                    QStringLiteral("-- that mentions it, always double-quoting the new name. Tessaly puts the"),
                    QStringLiteral("-- configured quoting style back in the names SQLite substituted -- and only"),
                    QStringLiteral("-- those: a name already present in the text, one inside a string literal"),
                    QStringLiteral("-- included, is left exactly as it stands. Nothing it does changes what any"),
                    QStringLiteral("-- object means."),
                    QStringLiteral("-- It runs as a second transaction once the rename above has been applied,"),
                    QStringLiteral("-- because what it patches depends on the schema as it stands afterwards."),
                    QStringLiteral("-- Turn it off under Tools > Options > Code generation > Quote identifiers.")}
            .join(QStringLiteral("\r\n")));
}

TChangePlan TSQLiteTableEditor::GetPostApplyPlan()
{
    TChangePlan plan;
    const bool renamed = !FRenamedFrom.isEmpty() && !FRenamedTo.isEmpty();
    if ((!renamed && FRebuiltFrom.isEmpty()) || FPreImageKeys.isEmpty() || !RestoreQuotingStyle() || !FDestTableInfo) {
        return plan;
    }
    TDLSQLiteDatabase *database = FPreImageMetadata ? FPreImageMetadata->Database() : nullptr;
    if (!database || !database->Connected()) {
        return plan;
    }
    QStringList keys;
    QStringList texts;
    ReadSchemaImage(*database, keys, texts);
    if (keys.isEmpty() || keys.size() != texts.size()) {
        return plan;
    }
    const QString destSchema = SchemaOf(*FDestTableInfo);
    const QString destName = FDestTableInfo->TableName();
    QList<TChangeStep> updates;
    QStringList schemas;
    QList<TChangeObject> objects;
    for (int i = 0; i < keys.size(); ++i) {
        const QStringList parts = keys.at(i).split(u'\x01');
        if (parts.size() != 3) {
            continue;
        }
        const QString &schema = parts.at(0);
        const QString &type = parts.at(1);
        const QString &name = parts.at(2);
        const bool isTable = type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0;
        int at = PreImageIndex(keys.at(i));
        if (at < 0 && FRenamedIsTable && isTable && Identifiers::SameText(name, FRenamedTo)) {
            // The table's own row, stored before under its old name.
            at = PreImageIndex(schema + u'\x01' + type + u'\x01' + FRenamedFrom);
        }
        if (at < 0) {
            continue;
        }
        // A rebuilt table's own row was made under its temporary name.
        const bool ownRebuiltRow = !FRebuiltFrom.isEmpty() && isTable && Identifiers::SameText(schema, destSchema) &&
                                   Identifiers::SameText(name, destName);
        const QString oldName = ownRebuiltRow ? FRebuiltFrom : FRenamedFrom;
        const QString newName = ownRebuiltRow ? destName : FRenamedTo;
        QString restored;
        if (oldName.isEmpty() || !RestoreNameQuoting(FPreImageTexts.at(at), texts.at(i), oldName, newName, restored)) {
            continue;
        }
        TChangeStep update;
        update.Kind = TChangeStepKind::skSchemaText;
        update.SQL = ChangePlan::SchemaRowUpdate(schema, type, name, texts.at(i), restored);
        updates << update;
        if (!schemas.contains(schema)) {
            schemas << schema;
        }
        if (type == QLatin1String("view") || type == QLatin1String("trigger")) {
            TChangeObject object;
            object.Kind = type;
            object.Schema = schema;
            object.Name = name;
            if (type == QLatin1String("trigger")) {
                // A temporary trigger names its table's schema, or finds the
                // table as an unqualified name is found.
                object.TableSchema = schema == QLatin1String("temp") ? QString() : schema;
                TriggerTarget(texts.at(i), object.TableSchema, object.Table);
            }
            objects << object;
        }
    }
    if (updates.isEmpty()) {
        return plan;
    }
    plan.AddSavepoint(RestoreSavepoint);
    plan.AddSetting(QStringLiteral("writable_schema"), QStringLiteral("ON"));
    for (const TChangeStep &update : updates) {
        plan.Add(update.Kind, update.SQL);
    }
    for (const QString &schema : schemas) {
        plan.AddSchemaVersion(schema);
    }
    plan.AddRestoreSetting(QStringLiteral("writable_schema"));
    for (const QString &schema : schemas) {
        plan.AddSchemaReload(schema);
    }
    if (!objects.isEmpty()) {
        plan.AddReadSets(objects);
    }
    plan.AddRelease(RestoreSavepoint);
    return plan;
}

void TSQLiteTableEditor::GetPostApplySQL(QStringList &ASQL)
{
    ASQL += GetPostApplyPlan().Statements();
}
