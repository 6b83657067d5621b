// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual-table designer's editing context: the module list (the
// connection's modules, or the common ones while no database is open) and
// the required names. Made by the virtual-table design view's factory; main thread.
#pragma once

#include "browser/DesignEditorContext.h"

class TSQLiteVirtualTableEditorContext : public TDesignEditorContext {
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    void Check(QObject *AObject, QStringList &AErrors, QStringList &AWarnings) override;
};
