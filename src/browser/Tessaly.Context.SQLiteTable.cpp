// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.Context.SQLiteTable.h"

#include "browser/Tessaly.ViewModels.h"

// Gives the design objects of a SQLite table their editing view models and checks their content.
// CreateViewModel picks the model by class and ties its properties to the pick lists that offer
// their values. Check picks the rules by the object's type, looking up the owner or the applied
// design where a rule needs it, and reports through the two lists.
std::unique_ptr<TObjectViewModel> TSQLiteTableEditorContext::CreateViewModel(const QMetaObject *AClass)
{
    using namespace DesignContexts;
    using L = TDesignPickLists;
    // Classes are compared by the address of their meta-object, so a class derived from one of
    // these does not match and falls through to nullptr.
    if (AClass == &TSQLiteForeignKeyInfo::staticMetaObject) {
        return Make<TSQLiteForeignKeyInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            Provide(AModel, "ParentTableName", ALists, &L::ParentTables);
            Provide(AModel, "ParentKey", ALists, &L::ParentColumns);
            Provide(AModel, "ChildKey", ALists, &L::OwnerColumns);
        });
    }
    if (AClass == &TSQLiteTriggerInfo::staticMetaObject) {
        return Make<TSQLiteTriggerInfoViewModel>(
            State(), [](auto &AModel, L &ALists) { Provide(AModel, "Columns", ALists, &L::TriggerColumns); });
    }
    if (AClass == &TSQLiteIndexFieldInfo::staticMetaObject) {
        return Make<TSQLiteIndexFieldInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            Provide(AModel, "FieldName", ALists, &L::OwnerColumns);
            Provide(AModel, "Collate", ALists, &L::Collations);
        });
    }
    if (AClass == &TSQLitePrimaryKeyFieldInfo::staticMetaObject) {
        return Make<TSQLitePrimaryKeyFieldInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            Provide(AModel, "FieldName", ALists, &L::OwnerColumns);
            Provide(AModel, "Collate", ALists, &L::Collations);
        });
    }
    if (AClass == &TSQLiteFieldInfo::staticMetaObject) {
        return Make<TSQLiteFieldInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            Provide(AModel, "SQLType", ALists, &L::Types);
            Provide(AModel, "CollateValue", ALists, &L::Collations);
        });
    }
    return nullptr;
}

void TSQLiteTableEditorContext::Check(QObject *AObject, QStringList &AErrors, QStringList &AWarnings)
{
    // Errors are gathered here and appended at the end, so what AErrors already holds stays and
    // the checks start from an empty list. Warnings go straight to the caller's list.
    QStringList errors;
    if (auto *table = qobject_cast<TSQLiteTableInfo *>(AObject)) {
        DesignChecks::TCheckScope scope = Scope(AObject);
        // Must live until CheckTable returns, since scope.Applied is a plain pointer to it. With
        // no applied design the cast gives null.
        const std::unique_ptr<QObject> applied = AppliedDesign(AObject);
        scope.Applied = qobject_cast<const TSQLiteTableInfo *>(applied.get());
        DesignChecks::CheckTable(scope, *table, errors, AWarnings);
    } else if (auto *check = qobject_cast<TSQLiteCheckConstraintInfo *>(AObject)) {
        DesignChecks::CheckCheckConstraint(Scope(AObject), *check, errors);
    } else if (qobject_cast<TSQLitePrimaryKeyFieldInfo *>(AObject)) {
        // Nothing of its own to check.
    } else if (auto *trigger = qobject_cast<TSQLiteTriggerInfo *>(AObject)) {
        // A trigger may belong to a table or a view. The table is looked for first, and if neither
        // is found the check receives a null owner.
        QObject *owner = FindOwner(AObject, TBaseTableInfo::staticMetaObject);
        if (owner == nullptr) {
            owner = FindOwner(AObject, TBaseViewInfo::staticMetaObject);
        }
        DesignChecks::CheckTrigger(Scope(AObject), owner, *trigger, errors, AWarnings);
    } else if (auto *index = qobject_cast<TSQLiteIndexInfo *>(AObject)) {
        // The cast passes null through, so CheckIndex gets a null table when no owning table is
        // found.
        auto *table = qobject_cast<TSQLiteTableInfo *>(FindOwner(AObject, TSQLiteTableInfo::staticMetaObject));
        DesignChecks::CheckIndex(Scope(AObject), table, *index, errors, AWarnings);
    }
    AErrors.append(errors);
}
