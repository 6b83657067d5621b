// SPDX-License-Identifier: GPL-3.0-or-later
// The "Select extension options" dialog: which library to load, with which
// entry point, and whether into every connection or the current database
// (and then whenever that database is opened). Choosing a file guesses the
// entry point from the names its ELF file exports, without loading it. The
// shell reaches the dialog through IExtensionOptionsDialog. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"
#include "system/Korrin.System.NotifyProperty.h"
#include "system/PropertyTypes.h"

// The edited options. Its own name, since the shell's plain options record
// already holds the shorter one. Property order matters: a copy sets
// FileName (which guesses) before EntryPoint (which then keeps the copied one).
class TExtensionOptionsObject : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(TFileName FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(bool Auto READ Auto WRITE SetAuto)
    Q_PROPERTY(QString EntryPoint READ EntryPoint WRITE SetEntryPoint)
    Q_PROPERTY(bool LoadWithDatabase READ LoadWithDatabase WRITE SetLoadWithDatabase)
public:
    Q_INVOKABLE explicit TExtensionOptionsObject(QObject *AParent = nullptr) : TNotifyPropertyChanged(AParent) {}

    TFileName FileName() const { return {FFileName}; }
    // A changed name also sets EntryPoint to the guess (empty when none).
    void SetFileName(const TFileName &AValue);
    bool Auto() const { return FAuto; }
    void SetAuto(bool AValue);
    const QString &EntryPoint() const { return FEntryPoint; }
    void SetEntryPoint(const QString &AValue);
    bool LoadWithDatabase() const { return FLoadWithDatabase; }
    void SetLoadWithDatabase(bool AValue);

private:
    QString FFileName;
    bool FAuto = false;
    QString FEntryPoint;
    bool FLoadWithDatabase = false;
};

class TExtensionOptionsViewModel : public TObjectViewModelOf<TExtensionOptionsObject> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionOptionsViewModel(QObject *AParent = nullptr);
};

class TExtensionOptionsContext : public TObjectEditorContext {
public:
    // "File name is required", else "Entry point is required".
    void Validate(QObject *AObject, QStringList &AErrors) override;
};

// IExtensionOptionsDialog over the object editor.
class TExtensionOptionsDialogService : public IExtensionOptionsDialog {
public:
    bool EditExtensionOptions(TExtensionOptions &AOptions) override;
};

namespace ExtensionOptions {

// The entry point a library most likely has, read from its exported names:
// "sqlite3_extension_init", "sqlite3_icu_init", "sqlite3_modspatialite_init",
// else "sqlite3_<name>_init" with <name> made from the file name as the
// library itself does when it is given none; empty when the file does not
// exist, is no readable library or exports none of them.
QString GuessEntryPoint(const QString &AFileName);
// The name part of "sqlite3_<name>_init" for a file.
QString DerivedName(const QString &AFileName);
void RegisterViewModels();

} // namespace ExtensionOptions
