// SPDX-License-Identifier: GPL-3.0-or-later
// The Options dialog: the object editor over an editing copy of the settings,
// its pages, groups, labels, hints and value lists described here, with the
// rows of the type-mapping and file-association lists. The Options command
// hands the settings to the editor, which writes the copy back on OK.
#pragma once

#include "shell/desktop/Tessaly.FileAssociations.h"
#include "shell/settings/Tessaly.Settings.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

class TTessalySettingsViewModel : public TObjectViewModelOf<TTessalySettings> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTessalySettingsViewModel(QObject *AParent = nullptr);

    // The candidate SQLite libraries of the program's folder, again (the row's Refresh button).
    Q_INVOKABLE void RefreshSQLiteLibraries(QObject *ASender);
    // Empties the diagnostics folder except this run's log (the row's Clear button).
    Q_INVOKABLE void ClearDiagnosticFiles(QObject *ASender);
};

// One row of the type-mapping list.
class TTypeMappingViewModel : public TObjectViewModelOf<TDLTypeMappingExt> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TTypeMappingViewModel(QObject *AParent = nullptr);
    // The data types a mapping may name, without "ft", sorted.
    static QStringList DataTypeNames();
};

// One row of the file-association list.
class TFileAssociationViewModel : public TObjectViewModelOf<TFileAssociation> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TFileAssociationViewModel(QObject *AParent = nullptr);
};

namespace SettingsViewModels {

// Registers the three view models with the object editor; at start-up.
void RegisterViewModels();

} // namespace SettingsViewModels
