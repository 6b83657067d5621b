// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.GridExportOptions.ViewModel.h"

#include "transfer/Tessaly.JsonExportOptions.ViewModel.h"

#include "schema/Tessaly.MetadataList.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// Builds the option sheets for the XML, HTML, Excel and ODS exports and the editing context that
// guards the chosen target file. Each sheet constructor adds the shared file name and source rows
// first, then one row of its own: a choice between two kinds of content or a BLOB switch. The
// sheets are registered once, and the context later creates the one that belongs to the edited
// options class. It keeps a weak pointer to that sheet, because the final overwrite check needs to
// know which path the file dialog has already confirmed.
QString Tr(const char *AText)
{
    return QCoreApplication::translate("ExportOptions", AText);
}

// The closing pair of a filter string, where a bar separates each caption from its pattern. It has
// no bar at either end, so the text put before it must end with one.
QString AllFiles()
{
    return Tr("All files") + QStringLiteral(" (*.*)|*.*");
}

// A null object or one that is not a TExportOptions gives an empty name, which Validate reports as
// a missing file and ConfirmApply lets through.
QString FileNameOf(QObject *AObject)
{
    const auto *options = qobject_cast<const TExportOptions *>(AObject);
    return options != nullptr ? options->FileName().Value : QString();
}

// The default check of the context. With no current metadata list, no file counts as open.
bool InOpenDatabases(const QString &AFileName)
{
    const TMetadataList *list = TMetadataList::Current();
    return list != nullptr && list->IsOpenDatabaseFile(AFileName);
}

} // namespace

TXmlExportOptionsViewModel::TXmlExportOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("XML export options"));
    SetShowApplyButton(false);
    ExportOptionsViewModels::AddCommonRows(*this, QStringLiteral("Export To XML"), QStringLiteral(".xml"),
                                           Tr("XML files") + QStringLiteral(" (*.xml)|*.xml|") + AllFiles(),
                                           QStringLiteral("LastXMLFileFolder"));
    // The data choice comes first here, while the HTML sheet starts with the styled one: the texts
    // follow the order of each class's own enumeration, so they can't be swapped for looks alone.
    ExportOptionsViewModels::AddContentProperty(*this, &TXmlExportOptions::staticMetaObject, QStringLiteral("Content"),
                                                Tr("XML file"), Tr("Data (every column, with its type)"),
                                                Tr("Formatted, as shown in the grid (adds a .xsl file)"));
}

THtmlExportOptionsViewModel::THtmlExportOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("HTML export options"));
    SetShowApplyButton(false);
    ExportOptionsViewModels::AddCommonRows(*this, QStringLiteral("Export To HTML"), QStringLiteral(".html"),
                                           Tr("HTML files") + QStringLiteral(" (*.html, *.htm)|*.html;*.htm|") +
                                               AllFiles(),
                                           QStringLiteral("LastHTMLFileFolder"));
    ExportOptionsViewModels::AddContentProperty(*this, &THtmlExportOptions::staticMetaObject, QStringLiteral("Content"),
                                                Tr("HTML file"), Tr("Styled, as shown in the grid"),
                                                Tr("Data only (every column)"));
}

TExcelExportOptionsViewModel::TExcelExportOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Excel export options"));
    SetShowApplyButton(false);
    // The filter has two entries with the same caption, told apart by their patterns; the .xlsx
    // one leads, in line with the default extension.
    ExportOptionsViewModels::AddCommonRows(*this, QStringLiteral("Export To Excel (XLS, XLSX)"),
                                           QStringLiteral(".xlsx"),
                                           Tr("Excel files") + QStringLiteral(" (*.xlsx)|*.xlsx|") + Tr("Excel files") +
                                               QStringLiteral(" (*.xls)|*.xls|") + AllFiles(),
                                           QStringLiteral("LastExcelFileFolder"));
    ExportOptionsViewModels::AddSwitch(*this, QStringLiteral("IncludeBlobs"), Tr("Include BLOB data"));
}

TOdsExportOptionsViewModel::TOdsExportOptionsViewModel(QObject *AParent) : TObjectViewModelOf(AParent)
{
    SetTitle(Tr("Open Document Spreadsheet export options"));
    SetShowApplyButton(false);
    ExportOptionsViewModels::AddCommonRows(
        *this, QStringLiteral("Export To Open Document Spreadsheet (ODS)"), QStringLiteral(".ods"),
        Tr("Open Document Spreadsheet files") + QStringLiteral(" (*.ods)|*.ods|") + AllFiles(),
        QStringLiteral("LastODSFileFolder"));
    ExportOptionsViewModels::AddSwitch(*this, QStringLiteral("IncludeBlobs"), Tr("Include BLOB data"));
}

TExportOptionsEditorContext::TExportOptionsEditorContext(TIsOpenDatabase AIsOpenDatabase)
    : FIsOpenDatabase(AIsOpenDatabase ? std::move(AIsOpenDatabase) : TIsOpenDatabase(&InOpenDatabases))
{
    // The stored choices are usually right as they stand: OK runs the export without a change.
    SetAcceptSameValue(true);
}

std::unique_ptr<TObjectViewModel> TExportOptionsEditorContext::CreateViewModel(const QMetaObject *AClass)
{
    // The registered sheet, kept in sight for the file name its dialog confirmed.
    std::unique_ptr<TObjectViewModel> viewModel = TObjectEditor::CreateViewModel(AClass, nullptr);
    // The caller owns the sheet and may destroy it before the context goes. The QPointer then
    // turns null, which ConfirmApply tests for.
    FViewModel = viewModel.get();
    return viewModel;
}

// Leaves at most one message, and an empty list means the options are acceptable. A name of blanks
// only counts as missing, but any other name is checked untrimmed, just as it was entered.
void TExportOptionsEditorContext::Validate(QObject *AObject, QStringList &AErrors)
{
    AErrors.clear();
    const QString fileName = FileNameOf(AObject);
    if (fileName.trimmed().isEmpty()) {
        AErrors.append(Tr("Choose the file to export to."));
    } else if (FIsOpenDatabase(fileName)) {
        AErrors.append(Tr("\"%1\" is an open database or one of its files. Choose another file.").arg(fileName));
    }
}

// Returns true to go ahead with the export. A name that is empty or has no file behind it needs no
// question.
bool TExportOptionsEditorContext::ConfirmApply(QObject *ABuffer)
{
    const QString fileName = FileNameOf(ABuffer);
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        return true;
    }
    if (FViewModel) {
        const auto *description =
            qobject_cast<const TFileNameProperty *>(FViewModel->GetPropertyByName(QStringLiteral("FileName")));
        // Only the exact name the dialog confirmed skips the question. If a.xml was confirmed
        // there and the user then types the name of an existing b.xml, the names differ and the
        // warning appears.
        if (description != nullptr && description->ConfirmedFileName() == fileName) {
            return true;
        }
    }
    // Anything but Yes, such as No, refuses the apply.
    return MessageDlg(QStringLiteral("Overwrite existing file?"), TMsgDlgType::mtWarning,
                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes;
}

void ExportOptionsViewModels::AddCommonRows(TObjectViewModel &AViewModel, const QString &ATitle,
                                            const QString &ADefaultExt, const QString &AFilter,
                                            const QString &AFolderKey)
{
    // Without a settings store the dialog starts in its own default folder.
    const std::shared_ptr<IKeyValueSettings> settings = TryGetService<IKeyValueSettings>();
    // Each sheet passes its own key, so the XML dialog can start in another folder than the HTML
    // one.
    const QString folder = settings ? settings->GetValues(AFolderKey) : QString();
    GridExportOptions::AddFileNameProperty(AViewModel, ATitle, ADefaultExt, AFilter, folder);
    GridExportOptions::AddSourceProperty(AViewModel);
}

void ExportOptionsViewModels::AddContentProperty(TObjectViewModel &AViewModel, const QMetaObject *AOptionsClass,
                                                 const QString &AName, const QString &ALabel, const QString &AFirst,
                                                 const QString &ASecond)
{
    auto *description = AViewModel.Add<TPickListProperty>(AName);
    // AName must be the exact name of a declared property of AOptionsClass: for an unknown name
    // indexOfProperty returns -1 and the row would be initialized with an invalid property.
    description->Initialize(AOptionsClass->property(AOptionsClass->indexOfProperty(AName.toLatin1().constData())));
    description->SetValue(QStringLiteral("Label"), ALabel);
    description->SetEditorType(TPickListProperty::plRadioGroup);
    description->SetDisplayValues({AFirst, ASecond});
}

void ExportOptionsViewModels::AddSwitch(TObjectViewModel &AViewModel, const QString &AName, const QString &ALabel)
{
    // The label travels inside a settings list, as in "Label=Include BLOB data", whereas
    // AddContentProperty sets it on the finished row.
    AViewModel.Add<TProperty>(AName, PropertySettings::WriteCommaText({QStringLiteral("Label=") + ALabel}));
}

// Also covers the JSON sheet, which is declared in its own header. A new export sheet needs a line
// here, since TExportOptionsEditorContext gets its sheets through the object editor by options
// class.
void ExportOptionsViewModels::RegisterViewModels()
{
    ObjectViewModels::RegisterObjectViewModel<TJsonExportOptionsViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TXmlExportOptionsViewModel>();
    ObjectViewModels::RegisterObjectViewModel<THtmlExportOptionsViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TExcelExportOptionsViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TOdsExportOptionsViewModel>();
}
