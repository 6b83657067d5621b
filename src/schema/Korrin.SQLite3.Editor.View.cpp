// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.View.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.Rtti.h"

namespace {

QString SchemaOfView(const TBaseViewInfo &AView)
{
    return AView.IsTemporary() ? QStringLiteral("temp") : SchemaOrMain(AView.SchemaName());
}

} // namespace

TSQLiteViewEditor::TSQLiteViewEditor(QObject *AParent) : TSQLiteBaseEditor(AParent), FAsync(CreateAsync()) {}

TSQLiteViewEditor::~TSQLiteViewEditor()
{
    FAsync->StopAllTasks();
    UnhookDest();
}

void TSQLiteViewEditor::SetSourceViewInfo(TSQLiteViewInfo *AValue)
{
    if (FSourceViewInfo == AValue) {
        return;
    }
    disconnect(FSourceWatch);
    FSourceViewInfo = AValue;
    if (AValue) {
        FSourceWatch = connect(AValue, &QObject::destroyed, this, [this] { SetSourceViewInfo(nullptr); });
    }
    NotifyPropertyChanged(QStringLiteral("SourceViewInfo"));
}

void TSQLiteViewEditor::UnhookDest()
{
    disconnect(FDestWatch);
    if (FDestViewInfo) {
        FDestViewInfo->RemoveObserver(TPropertyChangedEvent(this, &TSQLiteViewEditor::DestPropertyChanged));
    }
}

void TSQLiteViewEditor::SetDestViewInfo(TSQLiteViewInfo *AValue)
{
    if (FDestViewInfo != AValue) {
        UnhookDest();
        FDestViewInfo = AValue;
        if (AValue) {
            AValue->AddObserver(TPropertyChangedEvent(this, &TSQLiteViewEditor::DestPropertyChanged));
            FDestWatch = connect(AValue, &QObject::destroyed, this, [this] {
                disconnect(FDestWatch);
                FDestViewInfo = nullptr;
                NotifyPropertyChanged(QStringLiteral("DestViewInfo"));
            });
        }
        NotifyPropertyChanged(QStringLiteral("DestViewInfo"));
    }
    Refresh();
}

void TSQLiteViewEditor::DestPropertyChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName.compare(QLatin1String("GeneratedSQL"), Qt::CaseInsensitive) == 0) {
        Refresh();
    }
}

TChangePlan TSQLiteViewEditor::GetPlan()
{
    TChangePlan plan;
    if (!FDestViewInfo) {
        return plan;
    }
    const TSQLiteViewInfo &dest = *FDestViewInfo;
    if (FSourceViewInfo) {
        QStringList changed;
        GetChangedProperties(FSourceViewInfo, FDestViewInfo, changed);
        const QStringList relevant{QStringLiteral("ViewName"), QStringLiteral("SchemaName"),
                                   QStringLiteral("Triggers"), QStringLiteral("IsTemporary"),
                                   QStringLiteral("AsClause"), QStringLiteral("Columns")};
        bool any = false;
        for (const QString &property : changed) {
            any = any || relevant.contains(property);
        }
        if (!any) {
            return plan;
        }
    }
    const QString savepoint = QString::fromLatin1(EditorBase::DesignSavepoint);
    plan.AddSavepoint(savepoint);
    if (FSourceViewInfo) {
        // The library drops the view's INSTEAD OF triggers with it.
        plan.Add(TChangeStepKind::skDDL,
                 QStringLiteral("DROP VIEW IF EXISTS ") +
                     ChangePlan::QualifiedName(SchemaOfView(*FSourceViewInfo), FSourceViewInfo->ViewName()));
    }
    plan.Add(TChangeStepKind::skDDL, GetCreateViewSQL(dest));
    for (const TSQLiteTriggerInfo *trigger : dest.Triggers()) {
        plan.Add(TChangeStepKind::skDDL, GetViewCreateTriggerSQL(dest, *trigger));
        plan.AcceptedBreaks << trigger->TriggerName();
    }
    if (FSourceViewInfo) {
        // Only what the user wrote may be broken: views and triggers that used
        // the view as it was must still compile.
        plan.Add(TChangeStepKind::skDependents, QString());
        plan.AcceptedBreaks << dest.ViewName();
    }
    plan.AddRelease(savepoint);
    return plan;
}

void TSQLiteViewEditor::GetSQL(QStringList &ASQL)
{
    ASQL = GetPlan().Statements();
}

void TSQLiteViewEditor::Refresh()
{
    FAsync->DoLater(TThreadMethod(this, &TSQLiteViewEditor::DoRefresh), TTaskOption::toIfNotQueued);
}

void TSQLiteViewEditor::DoRefresh()
{
    try {
        if (FDestViewInfo) {
            FDestViewInfo->SetChangeScript(GetPlan().Text());
        }
    } catch (const std::exception &error) {
        TLogging::LogUnhandled(QStringLiteral("building a view's change script"));
        if (FDestViewInfo) {
            FDestViewInfo->SetChangeScript(QStringLiteral("-- ") + QString::fromUtf8(error.what()));
        }
    }
    SetModified(!SameObjectProperties(FSourceViewInfo, FDestViewInfo));
}
