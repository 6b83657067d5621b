// SPDX-License-Identifier: GPL-3.0-or-later
// The column captions of the Extensions view's three grids: one row view
// model for each item class, registered with the object editor. Main thread.
#pragma once

#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TSQLiteExtensionInfoViewModel : public TObjectViewModelOf<TSQLiteExtensionInfo> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteExtensionInfoViewModel(QObject *AParent = nullptr);
};

class TSQLiteFunctionViewModel : public TObjectViewModelOf<TSQLiteFunction> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteFunctionViewModel(QObject *AParent = nullptr);
};

class TSQLiteCollationViewModel : public TObjectViewModelOf<TSQLiteCollation> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSQLiteCollationViewModel(QObject *AParent = nullptr);
};

namespace ExtensionViewModels {

void RegisterViewModels();

} // namespace ExtensionViewModels
