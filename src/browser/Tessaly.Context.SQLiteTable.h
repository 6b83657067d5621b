// SPDX-License-Identifier: GPL-3.0-or-later
// The table designer's editing context: the pick lists of columns, keys,
// types and collations from the schema model, and the checks of a table, an
// index or a trigger while the user types. Made by the table design view's
// factory; main thread.
#pragma once

#include "browser/DesignEditorContext.h"

class TSQLiteTableEditorContext : public TDesignEditorContext {
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    void Check(QObject *AObject, QStringList &AErrors, QStringList &AWarnings) override;
};
