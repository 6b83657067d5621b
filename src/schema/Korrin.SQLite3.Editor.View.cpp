// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.View.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Korrin.SQLite3.SQLGen.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Rtti.h"

namespace {

// The temporary flag outranks the stored schema name, so a temporary view is addressed as temp
// whatever SchemaName holds.
QString SchemaOfView(const TBaseViewInfo &AView)
{
    return AView.IsTemporary() ? QStringLiteral("temp") : SchemaOrMain(AView.SchemaName());
}

} // namespace

TSQLiteViewEditor::TSQLiteViewEditor(QObject *AParent) : TSQLiteBaseEditor(AParent) {}

TSQLiteViewEditor::~TSQLiteViewEditor()
{
    FollowEdited(FDestViewInfo, nullptr);
}

void TSQLiteViewEditor::SetSourceViewInfo(TSQLiteViewInfo *AValue)
{
    if (FSourceViewInfo == AValue) {
        return;
    }
    FSourceViewInfo = AValue;
    Watch(FSourceWatch, AValue, [this] { SetSourceViewInfo(nullptr); });
    NotifyPropertyChanged(QStringLiteral("SourceViewInfo"));
}

void TSQLiteViewEditor::SetDestViewInfo(TSQLiteViewInfo *AValue)
{
    if (FDestViewInfo != AValue) {
        FollowEdited(FDestViewInfo, AValue);
        FDestViewInfo = AValue;
        // When the watched copy goes, the callback clears the pointer and notifies directly rather
        // than through this setter, so no Refresh follows.
        Watch(FDestWatch, AValue, [this] {
            FDestViewInfo = nullptr;
            NotifyPropertyChanged(QStringLiteral("DestViewInfo"));
        });
        NotifyPropertyChanged(QStringLiteral("DestViewInfo"));
    }
    // Runs even when the same copy is set again, which makes the setter recompute the script.
    // SetSourceViewInfo makes no such call itself, so set the source first or refresh afterwards.
    Refresh();
}

// Answers an empty plan without an edited copy, or when nothing relevant differs from the source.
// Without a source there is nothing to compare or drop, so the plan only creates. A stored view
// with one trigger gives: savepoint, DROP VIEW, CREATE VIEW, CREATE TRIGGER, dependents check,
// release.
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
        // Only these differences justify a new view. Others, such as in the change script
        // DoRefresh writes into the edited copy, yield no plan.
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
    // Must follow the drop, since the edited view may keep the stored name, and precede the
    // triggers, which need their view to exist.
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

void TSQLiteViewEditor::DoRefresh()
{
    if (FDestViewInfo) {
        FDestViewInfo->SetChangeScript(GetPlan().Text());
    }
    // The flag comes from comparing the two objects, not from whether the plan above was empty.
    SetModified(!SameObjectProperties(FSourceViewInfo, FDestViewInfo) && !IsUndesigned(FSourceViewInfo, FDestViewInfo));
}
