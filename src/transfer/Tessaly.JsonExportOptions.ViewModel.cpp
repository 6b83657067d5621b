// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.JsonExportOptions.ViewModel.h"

#include "transfer/Tessaly.GridExportOptions.ViewModel.h"

#include <QCoreApplication>

namespace {

// Builds the JSON export sheet: title, no Apply button, the common rows, the choice for JSON
// values and two switches. The rows are named after properties of TJsonExportOptions, and the
// captions are translated when the constructor runs.
QString Tr(const char *AText)
{
    return QCoreApplication::translate("ExportOptions", AText);
}

} // namespace

TJsonExportOptionsViewModel::TJsonExportOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("JSON export options"));
    SetShowApplyButton(false);
    // The filter is made of label and pattern pairs split by bars. Only the labels are translated,
    // so the patterns stay the same in every language.
    ExportOptionsViewModels::AddCommonRows(*this, QStringLiteral("Export To JSON"), QStringLiteral(".json"),
                                           Tr("JSON files") + QStringLiteral(" (*.json)|*.json|") + Tr("All files") +
                                               QStringLiteral(" (*.*)|*.*"),
                                           QStringLiteral("LastJSONFileFolder"));
    // The two captions follow the declaration order of TJsonExportValues: jevEmbedded, then
    // jevText.
    ExportOptionsViewModels::AddContentProperty(*this, &TJsonExportOptions::staticMetaObject,
                                                QStringLiteral("JsonValues"), Tr("JSON values"),
                                                Tr("Embedded in the file"), Tr("As JSON-escaped strings"));
    ExportOptionsViewModels::AddSwitch(*this, QStringLiteral("IncludeBlobs"), Tr("Include BLOB columns"));
    ExportOptionsViewModels::AddSwitch(*this, QStringLiteral("Indented"), Tr("Format JSON"));
}
