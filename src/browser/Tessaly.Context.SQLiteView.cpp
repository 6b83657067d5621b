// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.Context.SQLiteView.h"

#include "browser/Tessaly.ViewModels.h"

// Supplies the design editor with a view model for a trigger and with the checks of a view or one
// of its triggers. CreateViewModel goes by the exact class and gives null for any other; Check
// goes by the object's run-time type and passes over other objects.
std::unique_ptr<TObjectViewModel> TSQLiteViewEditorContext::CreateViewModel(const QMetaObject *AClass)
{
    using L = TDesignPickLists;
    if (AClass == &TSQLiteTriggerInfo::staticMetaObject) {
        return DesignContexts::Make<TSQLiteTriggerInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            DesignContexts::Provide(AModel, "Columns", ALists, &L::AnyEventTriggerColumns);
        });
    }
    return nullptr;
}

void TSQLiteViewEditorContext::Check(QObject *AObject, QStringList &AErrors, QStringList &AWarnings)
{
    if (auto *trigger = qobject_cast<TSQLiteTriggerInfo *>(AObject)) {
        DesignChecks::CheckTrigger(Scope(AObject), FindOwner(AObject, TBaseViewInfo::staticMetaObject), *trigger,
                                   AErrors, AWarnings);
    } else if (auto *view = qobject_cast<TSQLiteViewInfo *>(AObject)) {
        // Kept apart from AErrors, so that entries the caller already holds do not stop the
        // statement check below.
        QStringList errors;
        DesignChecks::CheckViewTriggers(Scope(AObject), *view, errors, AWarnings);
        // The library is asked once the design's own checks pass.
        if (errors.isEmpty()) {
            DesignChecks::CheckViewStatement(Scope(AObject), *view, errors);
        }
        AErrors.append(errors);
    }
}
