// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.Context.SQLiteVirtualTable.h"

#include "browser/Tessaly.ViewModels.h"

// Supplies the design editor with a virtual table's view model and module list, and checks the
// table in two steps. The statement is checked only when the metadata validation finds no error.
std::unique_ptr<TObjectViewModel> TSQLiteVirtualTableEditorContext::CreateViewModel(const QMetaObject *AClass)
{
    using L = TDesignPickLists;
    if (AClass == &TSQLiteVirtualTableInfo::staticMetaObject) {
        return DesignContexts::Make<TSQLiteVirtualTableInfoViewModel>(State(), [](auto &AModel, L &ALists) {
            DesignContexts::Provide(AModel, "ModuleName", ALists, &L::Modules);
        });
    }
    return nullptr;
}

void TSQLiteVirtualTableEditorContext::Check(QObject *AObject, QStringList &AErrors, QStringList &)
{
    if (auto *table = qobject_cast<TSQLiteVirtualTableInfo *>(AObject)) {
        // A list of its own, because errors already in AErrors would otherwise count as this
        // table's and skip the statement check.
        QStringList errors;
        SQLiteMetadata::ValidateVirtualTable(table, errors);
        if (errors.isEmpty()) {
            DesignChecks::CheckVirtualTableStatement(Scope(AObject), *table, errors);
        }
        AErrors.append(errors);
    }
}
