// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL tab's script files: open, save, the questions before saving or closing.
#include "editing/Tessaly.SQLViewModel.h"

#include "shell/settings/Tessaly.BaseSettings.h"
#include "shell/tools/Tessaly.Tools.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.BaseSettings.Intf.h"
#include "system/Tessaly.Folders.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The text the encoding writes reads back the same.
bool Holds(const TEncoding &AEncoding, const QString &AText)
{
    return AEncoding.GetString(AEncoding.GetBytes(AText)) == AText;
}

} // namespace

// AFileName is written only when the dialog is accepted; what the caller passes in is ignored, as
// the dialog starts from the tab's own FFileName. False means cancelled, with the remembered
// folder left as it was.
bool TTessalySQLViewModel::SelectSQLScriptFile(QString &AFileName, bool AForSave)
{
    auto dialog = GetService<IOpenDialog>();
    auto settings = TryGetService<IKeyValueSettings>();
    const QString folderKey = QString::fromLatin1(Tools::SQLScriptFolderKey);
    dialog->SetIsSaveDialog(AForSave);
    if (AForSave) {
        dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    }
    dialog->SetDefaultExt(QStringLiteral("sql"));
    dialog->SetFilter(QString::fromLatin1(Tools::SQLScriptFilter));
    // The folder of the tab's file wins while that file still exists; for an untitled tab or a
    // file that is gone, the folder of the last accepted dialog is used, whether that one opened
    // or saved.
    if (!FFileName.isEmpty() && QFileInfo::exists(FFileName)) {
        dialog->SetInitialDir(QFileInfo(FFileName).absolutePath());
    } else if (settings) {
        dialog->SetInitialDir(settings->GetValues(folderKey));
    }
    dialog->SetFileName(FFileName);
    if (!dialog->Execute()) {
        return false;
    }
    AFileName = dialog->GetFileName();
    if (settings) {
        settings->SetValues(folderKey, QFileInfo(AFileName).absolutePath());
    }
    return true;
}

bool TTessalySQLViewModel::IsInSettingsFolder(const QString &AFileName) const
{
    // Only files directly in a Settings folder match: for Settings/Sub/a.sql the folder compared
    // ends in Sub, so the answer is false. Both sides are cleaned so that doubled separators or
    // dots do not spoil the comparison.
    const QString folder = QDir::cleanPath(QFileInfo(AFileName).absolutePath());
    for (const QString &data : {GetAppUserDataPath(), GetAppCommonDataPath()}) {
        if (folder == QDir::cleanPath(data + QStringLiteral("Settings"))) {
            return true;
        }
    }
    return false;
}

void TTessalySQLViewModel::AddRecentScript(const QString &AFileName)
{
    if (TTessalyBaseSettings *settings = BaseSettings()) {
        QStringList recent = settings->RecentSQLScripts();
        AddRecentItem(AFileName, recent);
        settings->SetRecentSQLScripts(recent);
    }
}

void TTessalySQLViewModel::Open(const QString &AFileName)
{
    QString fileName = AFileName;
    if (fileName.isEmpty() && !SelectSQLScriptFile(fileName, false)) {
        return;
    }
    std::unique_ptr<TEncoding> encoding = DetectFileEncoding(fileName);
    // Encoding and text are both read before the tab changes, so a failed read leaves its script,
    // encoding and name alone.
    const QString text = FileTools::LoadTextFromFileAs(fileName, encoding.get());
    SetSQL(text);
    SetEncoding(std::move(encoding));
    if (IsInSettingsFolder(fileName)) {
        // An autosaved script comes back untitled, so a later Save asks for a name instead of
        // writing into the settings folder.
        SetFileName(QString());
    } else {
        SetFileName(fileName);
        AddRecentScript(fileName);
    }
    // Has to come last: SetSQL marks the tab unsaved when it takes in a new, non-blank text.
    SetSaved(true);
}

// Null means the user declined, and the caller must then write nothing. A tab without an encoding
// saves as UTF-8.
std::unique_ptr<TEncoding> TTessalySQLViewModel::EncodingForSave(bool ASilent)
{
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    // Silent saves are read back by detection: only UTF-8 with its mark comes back exactly.
    if (ASilent) {
        return utf8;
    }
    if (!FEncoding || Holds(*FEncoding, FSQL)) {
        // A clone is handed out because the tab keeps its own encoding for later saves.
        return FEncoding ? FEncoding->Clone() : std::move(utf8);
    }
    const int answer = GetOptionDialog()->GetOption(
        QStringLiteral("Save SQL script"),
        QStringLiteral("The script holds characters that the encoding %1 cannot store; they would be lost. "
                       "Save it as UTF-8 instead?")
            .arg(QString::fromLatin1(FEncoding->Name())),
        {QStringLiteral("Save as UTF-8"), QStringLiteral("Cancel")}, 0, 1);
    if (answer != 0) {
        return nullptr;
    }
    // The tab itself moves to UTF-8, so the next save does not ask again.
    SetEncoding(TEncoding::UTF8());
    return utf8;
}

void TTessalySQLViewModel::SaveAs(const QString &AFileName)
{
    // Must precede the encoding check and the write, which both work on FSQL as the handler leaves
    // it.
    FetchSQL();
    QString fileName = AFileName;
    if (fileName.isEmpty() && !SelectSQLScriptFile(fileName, true)) {
        return;
    }
    // The shell autosaves untitled tabs here without asking: their text is kept whole.
    const bool settingsFolder = IsInSettingsFolder(fileName);
    std::unique_ptr<TEncoding> encoding = EncodingForSave(settingsFolder);
    if (!encoding) {
        return;
    }
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw EInOutError(QStringLiteral("Failed to create folder: ") + folder);
    }
    if (settingsFolder) {
        // An autosaved tab may hold key statements.
        WritePrivateFile(fileName, encoding->GetPreamble() + encoding->GetBytes(FSQL));
    } else {
        FileTools::SaveTextToFile(FSQL, fileName, encoding.get());
        AddRecentScript(fileName);
        // Renamed only after the write, so an error raised by it leaves the tab with its old name
        // and unsaved.
        SetFileName(fileName);
    }
    SetSaved(true);
}

void TTessalySQLViewModel::Save()
{
    SaveAs(FFileName);
}

bool TTessalySQLViewModel::CanClose()
{
    if (Saved()) {
        return true;
    }
    const int answer =
        GetOptionDialog()->GetOption(QStringLiteral("Warning"), QStringLiteral("Save SQL script?"),
                                     {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}, 0, 2);
    if (answer == 0) {
        Save();
        // Save returns normally even when the user cancels the file dialog or the encoding
        // question; FSaved is then still false and the tab stays open.
        return FSaved;
    }
    // Answers are positions in the button list: 1 (No) closes and drops the changes, 2 (Cancel)
    // keeps the tab.
    return answer == 1;
}
