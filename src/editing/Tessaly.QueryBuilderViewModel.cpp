// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.QueryBuilderViewModel.h"

#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "schema/Tessaly.MetadataList.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.FileTools.h"
#include "system/Korrin.System.Services.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Holds a query builder tab's state and moves its layout between the view, a cache keyed by
// database alias, and files. Layouts from all three go through SetLayout, which writes the cache,
// clears Saved and notifies the bound view. Load and Save set Saved again as their last step. SQL
// to be shown as a diagram is passed on to the function the view installed.
const QString LastLayoutFolderKey = QStringLiteral("LastLayoutFolder");

// Null when no cache service is registered; callers test for that and go on without a cache.
std::shared_ptr<ILayoutCache> LayoutCache()
{
    return TryGetService<ILayoutCache>();
}

} // namespace

TTessalyQueryBuilderViewModel::TTessalyQueryBuilderViewModel(QObject *AParent) : TViewModel(AParent)
{
    SetTitle(QStringLiteral("SQL builder"));
}

void TTessalyQueryBuilderViewModel::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (FCurrentMetadata.data() == AValue) {
        return;
    }
    // Must be set before SetLayout, which caches under the alias of FCurrentMetadata: with the old
    // database still in place, the new layout would overwrite the old one's entry. For a null
    // database the layout becomes empty and the cache is not written.
    FCurrentMetadata = AValue;
    QString layout;
    if (AValue) {
        if (auto cache = LayoutCache()) {
            layout = cache->GetLayout(AValue->AliasName());
        }
    }
    SetLayout(layout);
    NotifyPropertyChanged(QStringLiteral("CurrentMetadata"));
    FOnMetadataChange(this);
}

void TTessalyQueryBuilderViewModel::SetSQL(const QString &AValue)
{
    if (FSQL == AValue) {
        return;
    }
    FSQL = AValue;
    NotifyPropertyChanged(QStringLiteral("GeneratedSQL"));
}

bool TTessalyQueryBuilderViewModel::LoadSQL(const QString &ASQL, QString &AError)
{
    if (!FSQLLoader) {
        AError = QStringLiteral("The query builder is not shown.");
        return false;
    }
    return FSQLLoader(ASQL, AError);
}

void TTessalyQueryBuilderViewModel::SetLayout(const QString &AValue)
{
    if (FLayout == AValue) {
        return;
    }
    FLayout = AValue;
    if (FCurrentMetadata) {
        if (auto cache = LayoutCache()) {
            cache->SetLayout(FCurrentMetadata->AliasName(), AValue);
        }
    }
    // Cleared before the notification, so a listener to Layout already finds the layout unsaved.
    SetSaved(false);
    NotifyPropertyChanged(QStringLiteral("Layout"));
}

void TTessalyQueryBuilderViewModel::SetSaved(bool AValue)
{
    if (FSaved == AValue) {
        return;
    }
    FSaved = AValue;
    NotifyPropertyChanged(QStringLiteral("Saved"));
}

bool TTessalyQueryBuilderViewModel::BrowseLayoutFile(QString &AFileName, bool ASave)
{
    auto dialog = GetService<IOpenDialog>();
    auto settings = TryGetService<IKeyValueSettings>();
    dialog->SetIsSaveDialog(ASave);
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofOverwritePrompt);
    dialog->SetDefaultExt(QStringLiteral("*.xml"));
    dialog->SetFilter(QStringLiteral("XML files (*.xml)|*.xml|All files (*.*)|*.*"));
    // The dialog starts in the folder of the file last loaded or saved if that file still exists,
    // otherwise in the folder remembered from the last confirmed dialog. AFileName changes only on
    // confirmation.
    if (!AFileName.isEmpty() && QFileInfo::exists(AFileName)) {
        dialog->SetInitialDir(QFileInfo(AFileName).absolutePath());
    } else if (settings) {
        dialog->SetInitialDir(settings->GetValues(LastLayoutFolderKey));
    }
    dialog->SetFileName(AFileName);
    const bool confirmed = dialog->Execute();
    if (confirmed) {
        AFileName = dialog->GetFileName();
        if (settings) {
            settings->SetValues(LastLayoutFolderKey, QFileInfo(AFileName).absolutePath());
        }
    }
    return confirmed;
}

void TTessalyQueryBuilderViewModel::Load(const QString &AFileName)
{
    QString fileName = AFileName;
    if (fileName.isEmpty()) {
        fileName = FFileName;
        if (!BrowseLayoutFile(fileName, false)) {
            return;
        }
    }
    std::unique_ptr<TEncoding> encoding = DetectFileEncoding(fileName);
    const QString text = FileTools::LoadTextFromFileAs(fileName, encoding.get());
    // Reached only when the file could be read, so an exception leaves the earlier name and layout
    // in place.
    FFileName = fileName;
    SetLayout(text);
    // Has to follow SetLayout, which marks a changed layout unsaved.
    SetSaved(true);
}

bool TTessalyQueryBuilderViewModel::Save(const QString &AFileName)
{
    QString fileName = AFileName;
    if (fileName.isEmpty()) {
        fileName = FFileName;
        if (!BrowseLayoutFile(fileName, true)) {
            return FSaved;
        }
    }
    const QString folder = QFileInfo(fileName).absolutePath();
    // mkpath also succeeds for a folder that exists, so the exception means it could not be made.
    if (!QDir().mkpath(folder)) {
        throw ECustomException(QStringLiteral("Failed to create folder: ") + folder);
    }
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    FileTools::SaveTextToFile(FLayout, fileName, utf8.get());
    // Name and saved state change after the write, so an exception from it leaves both as they
    // were.
    FFileName = fileName;
    SetSaved(true);
    return true;
}
