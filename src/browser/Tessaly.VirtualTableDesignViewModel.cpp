// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.VirtualTableDesignViewModel.h"

#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/DataSet.h"
#include "ui/Korrin.Localization.h"

#include <algorithm>

// Adapts the shared object designer to virtual tables. The constructor hands the base a
// TSQLiteVirtualTableEditor, and the stored and the edited definition are passed on to it. Before
// an apply, the editor's plan is searched for steps that would move or drop the rows of a
// contentless table, and such a plan is refused with an exception. For the other tables
// CarryOverSQL builds the statement that fills the new definition, from the edited info and the
// schema model of the designed database.
TTessalyVirtualTableDesignViewModel::TTessalyVirtualTableDesignViewModel(QObject *AParent)
    : TTessalyObjectDesignViewModel(std::make_unique<TSQLiteVirtualTableEditor>(), AParent)
{
}

const QMetaObject *TTessalyVirtualTableDesignViewModel::SourceClass() const
{
    return &TSQLiteVirtualTableInfo::staticMetaObject;
}

void TTessalyVirtualTableDesignViewModel::SetEditorSource(QObject *AValue)
{
    // The static_cast holds because the constructor gave the base this very editor class. An
    // object of another class comes out of qobject_cast as null, so the editor is given null and
    // not a wrong type.
    static_cast<TSQLiteVirtualTableEditor &>(Editor()).SetSourceTableInfo(
        qobject_cast<TSQLiteVirtualTableInfo *>(AValue));
}

void TTessalyVirtualTableDesignViewModel::SetEditorTarget(QObject *AValue)
{
    static_cast<TSQLiteVirtualTableEditor &>(Editor()).SetDestTableInfo(
        qobject_cast<TSQLiteVirtualTableInfo *>(AValue));
}

void TTessalyVirtualTableDesignViewModel::CheckBeforeApply(TDLSQLiteMetadata &, TDLSQLiteDatabase &)
{
    const auto *source = qobject_cast<const TSQLiteVirtualTableInfo *>(Source());
    // The stored definition is tested, not the edited one: it decides whether there are rows that
    // can be read back.
    if (!source || !VirtualTables::IsContentless(source->ModuleName(), source->ModuleArguments())) {
        return;
    }
    // Its columns read as NULL: a copy would index empty rows and the drop
    // would lose what was indexed.
    const TChangePlan plan = Editor().GetPlan();
    // The prefix test is case-sensitive and allows no leading blank, so it depends on how the plan
    // spells its DDL.
    const bool recreates = std::any_of(plan.Steps().cbegin(), plan.Steps().cend(), [](const TChangeStep &AStep) {
        return AStep.Kind == TChangeStepKind::skCopy || AStep.Kind == TChangeStepKind::skCarryOver ||
               (AStep.Kind == TChangeStepKind::skDDL && AStep.SQL.startsWith(QLatin1String("DROP TABLE")));
    });
    if (recreates) {
        throw EDatabaseError(
            Localize(QStringLiteral("%1 is a contentless full-text table: it keeps no copy of its rows, so they "
                                    "cannot be carried into a new definition. Nothing was applied."))
                .arg(source->TableName()));
    }
}

QString TTessalyVirtualTableDesignViewModel::CarryOverSQL(TDLSQLiteDatabase *ADatabase,
                                                          TSQLiteVirtualTableInfo *AInfo) const
{
    if (ADatabase == nullptr || AInfo == nullptr) {
        return {};
    }
    const QString schema = AInfo->SchemaName().isEmpty() ? QStringLiteral("main") : AInfo->SchemaName();
    if (VirtualTables::IsExternalContent(AInfo->ModuleName(), AInfo->ModuleArguments())) {
        // An index of external content is rebuilt under its new name, so the old name and the
        // shared columns play no part.
        return ChangePlan::IndexRebuildSQL(schema, AInfo->TableName()) + u';';
    }
    QString oldSchema;
    QString oldName;
    SplitObjectName(AInfo->OldTableName(), oldSchema, oldName);
    // Without an old name there is no table to copy from.
    if (oldName.isEmpty()) {
        return {};
    }
    // The old table's module, as the schema model read it.
    QString oldModule = AInfo->ModuleName();
    if (const TDLSQLiteMetadata *metadata = DesignedDatabase()) {
        for (const TSQLiteVirtualTableInfo *table : metadata->VirtualTables()) {
            // An empty schema counts as main for a stored table, and as the edited table's schema
            // for the old name. If no table matches, oldModule stays the edited module.
            if (SameObjectName(table->SchemaName().isEmpty() ? QStringLiteral("main") : table->SchemaName(),
                               oldSchema.isEmpty() ? schema : oldSchema) &&
                SameObjectName(table->TableName(), oldName)) {
                oldModule = table->ModuleName();
            }
        }
    }
    const auto isFullText = [](const QString &AModule) {
        return AModule.startsWith(QLatin1String("fts"), Qt::CaseInsensitive);
    };
    // Both sides must be full-text: fts4 to fts5 keeps the row ids, rtree to fts5 does not.
    const bool keepRowId = isFullText(AInfo->ModuleName()) && isFullText(oldModule);
    const QString sql = ChangePlan::CarryOverSQL(*ADatabase, schema, oldName, AInfo->TableName(), keepRowId);
    // An empty result stays empty, so the caller never gets a lone semicolon.
    return sql.isEmpty() ? sql : sql + u';';
}
