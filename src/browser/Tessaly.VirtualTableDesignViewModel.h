// SPDX-License-Identifier: GPL-3.0-or-later
// The designer of virtual tables: a stored virtual table and its edited copy
// fed to the virtual-table editor, whose change creates the new definition
// and carries the rows across (full-text rows under their row ids). A
// contentless full-text table keeps no copy of its rows, so a change that
// would carry them is refused before anything runs. Owned by the Design tab;
// main thread.
#pragma once

#include "browser/ObjectDesignViewModel.h"

class TTessalyVirtualTableDesignViewModel : public TTessalyObjectDesignViewModel {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTessalyVirtualTableDesignViewModel(QObject *AParent = nullptr);

    const QMetaObject *SourceClass() const override;

protected:
    void SetEditorSource(QObject *AValue) override;
    void SetEditorTarget(QObject *AValue) override;
    void CheckBeforeApply(TDLSQLiteMetadata &AMetadata, TDLSQLiteDatabase &ADatabase) override;
};

namespace DesignViewModels {

// A full-text table (FTS4, FTS5) declared with content='' : it indexes its
// rows without keeping them.
bool IsContentlessFullText(const QString &AModuleName, const QString &AModuleArguments);

} // namespace DesignViewModels
