// SPDX-License-Identifier: GPL-3.0-or-later
// The view designer's editing context: the trigger column list (the view's
// columns, whatever the event), the checks of the view's triggers and of its
// own statement. Made by the view design view's factory; main thread.
#pragma once

#include "browser/DesignEditorContext.h"

class TSQLiteViewEditorContext : public TDesignEditorContext {
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override;
    void Check(QObject *AObject, QStringList &AErrors, QStringList &AWarnings) override;
};
