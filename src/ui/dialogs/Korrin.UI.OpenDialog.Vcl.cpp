// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.UI.OpenDialog.Vcl.h"

#include "ui/forms/Korrin.MessageDlg.h"

#include "system/Korrin.System.Exceptions.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace OpenDialogs {

// Offers an open or save file dialog, as properties and one blocking run, on top of a QFileDialog
// made at first use. The kind of dialog is fixed when it is made, so SetIsSaveDialog() has to come
// before the calls that go through Dialog(). Suffix, directory and title live in the Qt dialog;
// file name, options and chosen files are fields that ShowOnce() applies or updates. Execute()
// calls ShowOnce() once, or repeatedly for a save that asks before overwriting.
QStringList NameFilters(const QString &AFilter)
{
    QStringList filters;
    const QStringList parts = AFilter.split(QLatin1Char('|'));
    // Stepping by pairs drops a last description that has no patterns: "Text|*.txt;*.csv|All"
    // gives just "Text (*.txt *.csv)", and an empty filter gives an empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parentheses of the entry.
        filters.append(parts[i].trimmed() + QStringLiteral(" (") + patterns.simplified() + QLatin1Char(')'));
    }
    return filters;
}

} // namespace OpenDialogs

TOpenDialogVcl::TOpenDialogVcl() = default;

// Defined here because the header only forward-declares QFileDialog, and the unique_ptr needs the
// complete type to delete it.
TOpenDialogVcl::~TOpenDialogVcl() = default;

QFileDialog &TOpenDialogVcl::Dialog()
{
    if (!FDialog) {
        // Not a child of the main form: the service frees it, whichever goes first.
        FDialog = std::make_unique<QFileDialog>();
        FDialog->setAcceptMode(FIsSaveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        FDialog->setOption(QFileDialog::DontUseNativeDialog, true);
    }
    return *FDialog;
}

void TOpenDialogVcl::SetIsSaveDialog(bool AValue)
{
    // An existing dialog already has its accept mode, so a later change would leave the flag and
    // the dialog disagreeing.
    Assertions::Assert(!FDialog, QStringLiteral("IsSaveDialog is set before any other property"));
    FIsSaveDialog = AValue;
}

QString TOpenDialogVcl::GetDefaultExt()
{
    return Dialog().defaultSuffix();
}

void TOpenDialogVcl::SetDefaultExt(const QString &AValue)
{
    Dialog().setDefaultSuffix(AValue.startsWith(QLatin1Char('.')) ? AValue.mid(1) : AValue);
}

QString TOpenDialogVcl::GetFileName()
{
    // Called for its side effect: reading a property also makes the dialog and so locks
    // IsSaveDialog.
    Dialog();
    return FFileName;
}

void TOpenDialogVcl::SetFileName(const QString &AValue)
{
    Dialog();
    FFileName = AValue;
}

QString TOpenDialogVcl::GetFilter()
{
    Dialog();
    return FFilter;
}

void TOpenDialogVcl::SetFilter(const QString &AValue)
{
    FFilter = AValue;
    Dialog().setNameFilters(OpenDialogs::NameFilters(AValue));
}

QString TOpenDialogVcl::GetInitialDir()
{
    return Dialog().directory().absolutePath();
}

void TOpenDialogVcl::SetInitialDir(const QString &AValue)
{
    // An empty value keeps the current directory and does not make the dialog.
    if (!AValue.isEmpty()) {
        Dialog().setDirectory(AValue);
    }
}

TOpenOptions TOpenDialogVcl::GetOptions()
{
    Dialog();
    return FOptions;
}

void TOpenDialogVcl::SetOptions(TOpenOptions AValue)
{
    Dialog();
    FOptions = AValue;
}

QString TOpenDialogVcl::GetTitle()
{
    return Dialog().windowTitle();
}

void TOpenDialogVcl::SetTitle(const QString &AValue)
{
    Dialog().setWindowTitle(AValue);
}

TOpenOptionsEx TOpenDialogVcl::GetOptionsEx()
{
    Dialog();
    return FOptionsEx;
}

void TOpenDialogVcl::SetOptionsEx(TOpenOptionsEx AValue)
{
    Dialog();
    FOptionsEx = AValue;
}

QStringList TOpenDialogVcl::GetFiles()
{
    Dialog();
    return FFiles;
}

bool TOpenDialogVcl::ShowOnce(TOpenOptions AOptions)
{
    QFileDialog &dialog = Dialog();
    // Multi-select is tested before must-exist; with both set, ExistingFiles still demands files
    // that exist.
    if (FIsSaveDialog) {
        dialog.setFileMode(QFileDialog::AnyFile);
    } else if (AOptions.testFlag(OpenDialogs::ofAllowMultiSelect)) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else if (AOptions.testFlag(OpenDialogs::ofFileMustExist)) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    // For a save, Execute() never passes ofOverwritePrompt, so Qt's own question stays off and the
    // user is not asked twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !AOptions.testFlag(OpenDialogs::ofOverwritePrompt));
    dialog.setOption(QFileDialog::ReadOnly, AOptions.testFlag(OpenDialogs::ofReadOnly) && !FIsSaveDialog);
    dialog.setFilter(AOptions.testFlag(OpenDialogs::ofForceShowHidden) ? dialog.filter() | QDir::Hidden
                                                                       : dialog.filter() & ~QDir::Hidden);
    // After a No in Execute() this is the path just declined, so the dialog reopens in its folder
    // with its name filled in. From a relative "sub/a.txt" just "a.txt" is used.
    if (!FFileName.isEmpty()) {
        const QFileInfo info(FFileName);
        if (info.isAbsolute()) {
            dialog.setDirectory(info.absolutePath());
        }
        dialog.selectFile(info.fileName());
    }
    // A cancelled run returns before the fields change, so the earlier file name and list stay.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return false;
    }
    FFiles = dialog.selectedFiles();
    FFileName = FFiles.first();
    return true;
}

bool TOpenDialogVcl::Execute()
{
    if (!FIsSaveDialog || !FOptions.testFlag(OpenDialogs::ofOverwritePrompt)) {
        return ShowOnce(FOptions);
    }
    // The service asks about an existing file itself, so that No shows the file dialog again.
    const TOpenOptions options = FOptions & ~TOpenOptions(OpenDialogs::ofOverwritePrompt);
    // Ends with a name that is free or confirmed, or when the file dialog is cancelled.
    while (ShowOnce(options)) {
        if (!QFileInfo::exists(FFileName)) {
            return true;
        }
        if (MessageDlg(QStringLiteral("Overwrite existing file?"), TMsgDlgType::mtWarning,
                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes) {
            return true;
        }
    }
    return false;
}
