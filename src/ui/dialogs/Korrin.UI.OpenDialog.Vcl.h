// SPDX-License-Identifier: GPL-3.0-or-later
// The file dialog service over QFileDialog: the properties are the
// dialog's, made on first use as an open or a save dialog. A save dialog
// with ofOverwritePrompt asks "Overwrite existing file?" itself and, on No,
// shows the file dialog again. Main thread.
#pragma once

#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"

#include <QPointer>

#include <memory>

class QFileDialog;

class TOpenDialogVcl : public IOpenDialog {
public:
    TOpenDialogVcl();
    ~TOpenDialogVcl() override;

    QString GetDefaultExt() override;
    QString GetFileName() override;
    QString GetFilter() override;
    QString GetInitialDir() override;
    TOpenOptions GetOptions() override;
    QString GetTitle() override;
    void SetDefaultExt(const QString &AValue) override;
    void SetFileName(const QString &AValue) override;
    void SetFilter(const QString &AValue) override;
    void SetInitialDir(const QString &AValue) override;
    void SetOptions(TOpenOptions AValue) override;
    void SetTitle(const QString &AValue) override;
    bool GetIsSaveDialog() override { return FIsSaveDialog; }
    void SetIsSaveDialog(bool AValue) override;
    TOpenOptionsEx GetOptionsEx() override;
    void SetOptionsEx(TOpenOptionsEx AValue) override;
    QStringList GetFiles() override;
    bool Execute() override;

    // The dialog, made on first use.
    QFileDialog &Dialog();

private:
    // Shows the dialog once with the current settings.
    bool ShowOnce(TOpenOptions AOptions);

    bool FIsSaveDialog = false;
    std::unique_ptr<QFileDialog> FDialog;
    QString FFilter;
    QString FFileName;
    QStringList FFiles;
    TOpenOptions FOptions = OpenDialogs::DefaultOptions;
    TOpenOptionsEx FOptionsEx;
};

namespace OpenDialogs {

// Qt's name filters of a "description|patterns|..." filter.
QStringList NameFilters(const QString &AFilter);

} // namespace OpenDialogs
