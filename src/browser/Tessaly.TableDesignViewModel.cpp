// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.TableDesignViewModel.h"

#include "browser/SchemaObjectNames.h"
#include "browser/Tessaly.LastChangeScript.h"

#include "schema/Korrin.SQLite3.Editor.Table.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/DataSet.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "ui/Korrin.Localization.h"

namespace {

// Stands between the change's own record and the text of the quoting restore. RunChange appends it
// only when there is something to restore.
const QString QuotingHeader = QStringLiteral(
    "\r\n-- The change script above has been applied. Now the quoting style has to be\r\n-- restored in the CREATE "
    "statements SQLite rewrote while applying it:\r\n\r\n");

} // namespace

// NOT EXISTS gives 1 for a table without rows and 0 otherwise, and the subquery stops at the first
// row found, so a large table costs no full count.
bool DesignViewModels::IsTableEmpty(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &ATableName)
{
    return ADatabase
               .QuerySingleValue(QStringLiteral("SELECT NOT EXISTS (SELECT 1 FROM %1)")
                                     .arg(ChangePlan::QualifiedName(ASchema, ATableName)))
               .toInt() != 0;
}

TTessalyTableDesignViewModel::TTessalyTableDesignViewModel(QObject *AParent)
    : TTessalyObjectDesignViewModel(std::make_unique<TSQLiteTableEditor>(), AParent)
{
}

const QMetaObject *TTessalyTableDesignViewModel::SourceClass() const
{
    return &TSQLiteTableInfo::staticMetaObject;
}

TSQLiteTableEditor &TTessalyTableDesignViewModel::TableEditor() const
{
    // The cast relies on the constructor, which hands the base class a TSQLiteTableEditor.
    return static_cast<TSQLiteTableEditor &>(Editor());
}

std::unique_ptr<QObject> TTessalyTableDesignViewModel::AppliedDesign(QObject *ADesign) const
{
    // Only the copy the editor currently holds as its target has an applied form. Null or any
    // other object gives null.
    if (ADesign == nullptr || ADesign != TableEditor().DestTableInfo()) {
        return nullptr;
    }
    return TableEditor().AppliedDesign();
}

void TTessalyTableDesignViewModel::SetReadOnly(bool AValue)
{
    if (FReadOnly != AValue) {
        FReadOnly = AValue;
        NotifyPropertyChanged(QStringLiteral("ReadOnly"));
    }
}

void TTessalyTableDesignViewModel::ObjectLoaded(QObject *AObject)
{
    const auto *table = qobject_cast<const TSQLiteTableInfo *>(AObject);
    // An object that is no table, or null, casts to null and leaves the designer editable.
    SetReadOnly(table && (table->IsShadow() || table->IsSystemTable()));
}

void TTessalyTableDesignViewModel::SetEditorSource(QObject *AValue)
{
    TableEditor().SetSourceTableInfo(qobject_cast<TSQLiteTableInfo *>(AValue));
}

void TTessalyTableDesignViewModel::SetEditorTarget(QObject *AValue)
{
    TableEditor().SetDestTableInfo(qobject_cast<TSQLiteTableInfo *>(AValue));
}

// SQLite ignores a change of foreign_keys inside a transaction, so enforcement cannot be switched
// off around a rebuild there. With no open transaction there is nothing to check.
void TTessalyTableDesignViewModel::CheckBeforeApply(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase)
{
    auto *source = qobject_cast<TSQLiteTableInfo *>(Source());
    if (!source || !ADatabase.InTransaction()) {
        return;
    }
    QString schema;
    QString name;
    SchemaObjectNames::SchemaAndName(source, schema, name);
    const QString foreignKeys =
        ADatabase.QuerySingleValue(QStringLiteral("PRAGMA %1.foreign_keys")
                                       .arg(ChangePlan::QuoteName(schema.isEmpty() ? QStringLiteral("main") : schema)));
    // The result is dropped: the call makes the editor work out its plan before it is asked
    // whether the script rebuilds the table.
    TableEditor().GetPlan();
    if (foreignKeys != QLatin1String("1") || !TableEditor().ScriptRebuildsTable()) {
        return;
    }
    QStringList names;
    QList<TSQLiteForeignKeyInfo *> keys;
    AMetadata.GetReferences(source, QString(), names, keys);
    for (const TSQLiteForeignKeyInfo *key : keys) {
        QString childSchema;
        QString childName;
        // The first child table with a row ends the check. With an empty child and one holding 3
        // rows, the first passes and the second throws. A key whose owner cannot be named is
        // passed over without a query.
        if (SchemaObjectNames::SchemaAndName(key->Owner(), childSchema, childName) &&
            !DesignViewModels::IsTableEmpty(ADatabase, childSchema, childName)) {
            throw EDatabaseError(Localize(QStringLiteral("The current table has foreign key references and cannot be "
                                                         "restructured while a transaction is in progress.")));
        }
    }
}

// Works in two stages, each adding to ARecorded: the change itself, then the quoting restore,
// which the editor is asked for only after the change has run.
void TTessalyTableDesignViewModel::RunChange(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase,
                                             QString &ARecorded)
{
    // A skipped change renamed nothing: there is no quoting to restore.
    if (!RunEditorPlan(AMetadata, ADatabase, ARecorded)) {
        return;
    }
    const TChangePlan restore = TableEditor().GetPostApplyPlan();
    if (restore.IsEmpty()) {
        return;
    }
    // Recorded before it runs, so the text is there even when the restore fails and only its error
    // lines follow.
    ARecorded += QuotingHeader + restore.Text();
    try {
        const ChangePlan::TApplyResult result = RunPlan(AMetadata, ADatabase, restore);
        ARecorded += result.Skipped.isEmpty()
                         ? QString::fromLatin1(LastChangeScripts::NoErrorsComment)
                         : LastChangeScripts::CommentLines(QStringLiteral("Skipped: ") + result.Skipped);
    } catch (const ECustomException &error) {
        // The change itself stays applied; only the quoting stays as SQLite wrote it.
        ARecorded += ScriptCommentLines(error.Message());
    }
}
