// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.VirtualTableDesignViewModel.h"

#include "schema/Korrin.SQLite3.Editor.VirtualTable.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "dataset/DataSet.h"
#include "ui/Korrin.Localization.h"

#include <algorithm>

bool DesignViewModels::IsContentlessFullText(const QString &AModuleName, const QString &AModuleArguments)
{
    if (!AModuleName.startsWith(QLatin1String("fts"), Qt::CaseInsensitive)) {
        return false;
    }
    for (const QString &argument : SQLiteMetadata::SplitModuleArguments(AModuleArguments)) {
        const qsizetype equals = argument.indexOf(u'=');
        if (equals < 0 || argument.left(equals).trimmed().compare(QLatin1String("content"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        const QString value = argument.mid(equals + 1).trimmed();
        if (value.isEmpty() || value == QLatin1String("''") || value == QLatin1String("\"\"")) {
            return true;
        }
    }
    return false;
}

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
    if (!source || !DesignViewModels::IsContentlessFullText(source->ModuleName(), source->ModuleArguments())) {
        return;
    }
    // Its columns read as NULL: a copy would index empty rows and the drop
    // would lose what was indexed.
    const TChangePlan plan = Editor().GetPlan();
    const bool recreates = std::any_of(plan.Steps().cbegin(), plan.Steps().cend(), [](const TChangeStep &AStep) {
        return AStep.Kind == TChangeStepKind::skCopy ||
               (AStep.Kind == TChangeStepKind::skDDL && AStep.SQL.startsWith(QLatin1String("DROP TABLE")));
    });
    if (recreates) {
        throw EDatabaseError(
            Localize(QStringLiteral("%1 is a contentless full-text table: it keeps no copy of its rows, so they "
                                    "cannot be carried into a new definition. Nothing was applied."))
                .arg(source->TableName()));
    }
}
