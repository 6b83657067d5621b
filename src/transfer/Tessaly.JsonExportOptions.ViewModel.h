// SPDX-License-Identifier: GPL-3.0-or-later
// The property sheet of the JSON export options. Main thread.
#pragma once

#include "transfer/Tessaly.JsonExportOptions.h"

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TJsonExportOptionsViewModel : public TObjectViewModelOf<TJsonExportOptions> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TJsonExportOptionsViewModel(QObject *AParent = nullptr);
};
