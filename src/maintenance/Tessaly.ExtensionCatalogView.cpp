// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.ExtensionCatalogView.h"

#include "shell/update/Korrin.WebUpdate.h"
#include "ui/Korrin.Localization.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/WaitCursor.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"
#include "dataset/DataSet.h"
#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Shows the catalogue in a modal dialog and hands the caller a chosen library file with its entry
// point. The catalogue's list feeds an object data set, which feeds the grid through a data
// source; scrolling the data set updates the details and the buttons. The list is loaded on the
// first show, and FillGrid must run after each successful load so that rows and entries agree.
// Locate stores the choice and closes with mrOk, after which the service copies the result out.
QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

// Settings key for the folder of the last accepted file, read and written by btnLocateClick.
const QString DirectoryKey = QStringLiteral("LastExtensionDirectory");

// Defines the grid's columns. The first string of each pair must match a Q_PROPERTY name of
// TCatalogEntry, while the second is the translated heading. The order matters as well: the form
// stretches column 1, which is Summary here.
class TCatalogEntryViewModel : public TObjectViewModelOf<TCatalogEntry> {
public:
    TCatalogEntryViewModel()
    {
        for (const auto &[property, title] : {std::pair{"Name", "Name"},
                                              {"Summary", "What it does"},
                                              {"License", "Licence"},
                                              {"Platforms", "Builds"}}) {
            Add<TProperty>(QString::fromLatin1(property),
                           PropertySettings::WriteCommaText({QStringLiteral("ColumnTitle=") + Tr(title)}));
        }
    }
};

class TCatalogContext : public TObjectEditorContext {
public:
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *AClass) override
    {
        // Compares the exact meta-object, so a class derived from TCatalogEntry would get no view
        // model from this context.
        return AClass == &TCatalogEntry::staticMetaObject ? std::make_unique<TCatalogEntryViewModel>() : nullptr;
    }
};

// The button is placed at the end of ALayout, so the order of the calls is the order on screen.
// AName becomes the object name and isn't translated; ACaption is.
TKorrinButton *AddButton(QWidget *AParent, QBoxLayout *ALayout, const char *AName, const char *ACaption)
{
    auto *button = new TKorrinButton(AParent);
    button->setObjectName(QString::fromLatin1(AName));
    button->SetCaption(Tr(ACaption));
    ALayout->addWidget(button);
    return button;
}

} // namespace

// Only builds and wires the controls: the catalogue is still empty here and is read in showEvent.
TfrmExtensionCatalog::TfrmExtensionCatalog(QWidget *AOwner)
    : TViewForm(AOwner), FCatalog(std::make_unique<TExtensionCatalog>()), FDataSet(std::make_unique<TDLObjectDataSet>())
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("frmExtensionCatalog"), Tr("Available extensions"));
    QWidget *panel = centralWidget();
    gbCatalog = new TKorrinGroupBox(panel);
    gbCatalog->setObjectName(QStringLiteral("gbCatalog"));
    gbCatalog->SetCaption(Tr(" Extensions "));
    auto *catalogLayout = new QVBoxLayout(gbCatalog);
    grdCatalog = new TKorrinDBGrid(gbCatalog);
    grdCatalog->setObjectName(QStringLiteral("grdCatalog"));
    grdCatalog->SetReadOnly(true);
    // "What it does" takes the spare width.
    grdCatalog->SetStretchColumn(1);
    FDataSource = new TDataSource(this);
    // The chain is list, data set, data source, grid. The data set is bound to the catalogue's own
    // list and not to a separate one, so it depends on FCatalog staying alive.
    FDataSet->SetList(&FCatalog->Items());
    FDataSource->SetDataSet(FDataSet.get());
    grdCatalog->SetDataSource(FDataSource);
    catalogLayout->addWidget(grdCatalog);
    layout->addWidget(gbCatalog, 3);

    gbDetails = new TKorrinGroupBox(panel);
    gbDetails->setObjectName(QStringLiteral("gbDetails"));
    gbDetails->SetCaption(Tr(" Details "));
    auto *detailsLayout = new QVBoxLayout(gbDetails);
    memDetails = new TKorrinMemo(gbDetails);
    memDetails->setObjectName(QStringLiteral("memDetails"));
    memDetails->SetReadOnly(true);
    memDetails->SetWordWrap(true);
    detailsLayout->addWidget(memDetails);
    layout->addWidget(gbDetails, 1);

    auto *bottom = new QWidget(panel);
    bottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *buttons = new QHBoxLayout(bottom);
    // The stretch comes first and pushes the buttons to the right edge.
    buttons->addStretch(1);
    btnDownload = AddButton(bottom, buttons, "btnDownload", "Download Page...");
    btnLocate = AddButton(bottom, buttons, "btnLocate", "Locate...");
    btnRefresh = AddButton(bottom, buttons, "btnRefresh", "Refresh List");
    btnClose = AddButton(bottom, buttons, "btnClose", "Close");
    btnLocate->SetDefault(true);
    btnClose->SetCancel(true);
    // Close needs no click handler: its modal result ends ShowModal with mrCancel, which
    // BrowseExtensions reports as false.
    btnClose->SetModalResult(mrCancel);
    btnDownload->SetOnClick(TKorrinNotifyEvent(this, &TfrmExtensionCatalog::btnDownloadClick));
    btnLocate->SetOnClick(TKorrinNotifyEvent(this, &TfrmExtensionCatalog::btnLocateClick));
    btnRefresh->SetOnClick(TKorrinNotifyEvent(this, &TfrmExtensionCatalog::btnRefreshClick));
    layout->addWidget(bottom);
    Dialogs::FitDialog(*this, QSize(760, 520));
}

// FDataSet is destroyed with the members, before the base class deletes the child FDataSource. The
// source must let go of it first, and the scroll handler, which captures this, must not run during
// the teardown.
TfrmExtensionCatalog::~TfrmExtensionCatalog()
{
    FDataSet->AfterScroll = nullptr;
    FDataSource->SetDataSet(nullptr);
}

void TfrmExtensionCatalog::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // A window can be shown more than once; without this flag, hiding and showing it again would
    // reload the list and lose the current row.
    if (FShown) {
        return;
    }
    FShown = true;
    QString error;
    if (!FCatalog->Load(error)) {
        // This text survives the FillGrid call below: with no entries there is no current one, and
        // ShowDetails then returns before it writes to the memo.
        memDetails->SetText(Tr("The extension list could not be read."));
    }
    FillGrid();
}

// Rebuilds the rows from the catalogue and goes to the first one, so an earlier selection is not
// kept.
void TfrmExtensionCatalog::FillGrid()
{
    // The handler is off while the data set is closed, reopened and moved, so ShowDetails doesn't
    // run on a half-built state. It is set again after First, which is why the details need one
    // explicit call at the end.
    FDataSet->AfterScroll = nullptr;
    FDataSet->Close();
    FDataSet->SetList(&FCatalog->Items());
    // Applied while the data set is closed, so that Open already finds the columns of
    // TCatalogEntryViewModel.
    FDataSet->ApplyViewModel(std::make_shared<TCatalogContext>());
    FDataSet->Open();
    FDataSet->First();
    FDataSet->AfterScroll = [this](TDataSet *) { ShowDetails(); };
    ShowDetails();
}

TCatalogEntry *TfrmExtensionCatalog::CurrentEntry() const
{
    return FDataSet->Active() ? qobject_cast<TCatalogEntry *>(FDataSet->Current()) : nullptr;
}

QString TfrmExtensionCatalog::DetailsText() const
{
    return memDetails->Text();
}

// Runs for each scroll and at the end of FillGrid. The buttons are set before the early return, so
// they are also disabled when there is no entry, while the memo then keeps its text.
void TfrmExtensionCatalog::ShowDetails()
{
    const TCatalogEntry *entry = CurrentEntry();
    btnDownload->setEnabled(entry && (!entry->DownloadPage_.isEmpty() || !entry->Homepage_.isEmpty()));
    btnLocate->setEnabled(entry != nullptr);
    if (!entry) {
        return;
    }
    // The empty second string makes a blank line after the summary. The later parts are added only
    // when the catalogue gives them, so no label stands without a value.
    QStringList lines{entry->Summary_, QString()};
    if (!entry->Publisher_.isEmpty()) {
        lines << Tr("Published by %1").arg(entry->Publisher_);
    }
    if (!entry->License_.isEmpty()) {
        lines << Tr("Licence: %1").arg(entry->License_);
    }
    if (!entry->LicenseNote_.isEmpty()) {
        lines << entry->LicenseNote_;
    }
    if (!entry->FileName_.isEmpty()) {
        lines << Tr("Look for: %1").arg(entry->FileName_);
    }
    if (!entry->Sha256_.isEmpty()) {
        lines << Tr("SHA-256: %1").arg(entry->Sha256_);
    }
    // This is only a notice: Locate stays enabled for an entry without a matching build.
    if (!entry->RunsHere()) {
        lines << QString()
              << Tr("There is no %1 build of this extension. Tessaly can only load extensions built for its own "
                    "platform and architecture.")
                     .arg(TExtensionCatalog::ThisPlatform());
    }
    if (!entry->Notes_.isEmpty()) {
        lines << QString() << entry->Notes_;
    }
    if (!FCatalog->Updated().isEmpty()) {
        lines << QString() << Tr("List updated %1").arg(FCatalog->Updated());
    }
    memDetails->SetText(lines.join(u'\n'));
}

void TfrmExtensionCatalog::btnDownloadClick(QObject *)
{
    if (const TCatalogEntry *entry = CurrentEntry()) {
        // The download page is preferred and the homepage is the fallback, matching the rule that
        // enables the button. Entries read from a catalogue hold only http or https addresses
        // here, because EntryOf drops the others.
        const QString page = entry->DownloadPage_.isEmpty() ? entry->Homepage_ : entry->DownloadPage_;
        if (!page.isEmpty()) {
            WebUpdate::UserInterface().OpenUrl(QUrl(page));
        }
    }
}

// Sets the selection and closes the form only when a file passes every step; each early return
// leaves the form open and the earlier selection unchanged.
void TfrmExtensionCatalog::btnLocateClick(QObject *)
{
    const TCatalogEntry *entry = CurrentEntry();
    auto dialog = TryGetService<IOpenDialog>();
    if (!entry || !dialog) {
        return;
    }
    // Settings are optional: without the service the dialog still works, it just doesn't remember
    // the folder.
    const auto settings = TryGetService<IKeyValueSettings>();
    dialog->SetTitle(Tr("Look for: %1").arg(entry->FileName_));
    dialog->SetFileName(entry->FileName_);
    dialog->SetDefaultExt(QStringLiteral("so"));
    // The filter is made of label and pattern pairs split by "|". The pattern "*.so.*" is there
    // for versioned names such as "libname.so.1", which "*.so" alone would miss.
    dialog->SetFilter(Tr("Shared libraries") + QStringLiteral(" (*.so)|*.so;*.so.*|") + Tr("All files") +
                      QStringLiteral(" (*)|*"));
    // Added to the options already set, so the dialog's defaults are kept.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist | OpenDialogs::ofPathMustExist);
    if (settings) {
        dialog->SetInitialDir(settings->GetValues(DirectoryKey));
    }
    if (!dialog->Execute()) {
        return;
    }
    const QString fileName = dialog->GetFileName();
    // Without a hash in the catalogue the file is accepted unchecked. A file that can't be read
    // also ends here, as FileMatchesSha256 returns false for it, and gets the same message.
    if (!entry->Sha256_.isEmpty() && !ExtensionCatalog::FileMatchesSha256(fileName, entry->Sha256_)) {
        WebUpdate::UserInterface().Message(
            Tr("The file %1 is not the one the catalogue lists for %2: its SHA-256 differs. It has not been loaded.")
                .arg(fileName, entry->Name_),
            TMsgDlgType::mtWarning);
        return;
    }
    if (settings) {
        // Stored only after the check, so a refused file doesn't change the starting folder of the
        // next search.
        settings->SetValues(DirectoryKey, QFileInfo(fileName).absolutePath());
    }
    FSelectedFileName = fileName;
    FSelectedEntryPoint = entry->EntryPoint_;
    // Comes last, because BrowseExtensions reads the file name and the entry point as soon as
    // ShowModal returns mrOk.
    SetModalResult(mrOk);
}

void TfrmExtensionCatalog::btnRefreshClick(QObject *)
{
    if (FRefreshURL.isEmpty()) {
        return;
    }
    QString error;
    bool refreshed = false;
    {
        // The inner block ends the wait cursor before a message is shown; otherwise it would stay
        // on while the user answers.
        const TWaitCursorScope wait;
        refreshed = FCatalog->Refresh(FRefreshURL, error);
    }
    if (refreshed) {
        // A successful Refresh has replaced the entry objects, so the rows must be built anew.
        // After a failure the grid is left alone, and error says which step went wrong.
        FillGrid();
        WebUpdate::UserInterface().Message(Tr("The extension list is up to date (%1).").arg(FCatalog->Updated()),
                                           TMsgDlgType::mtInformation);
    } else {
        WebUpdate::UserInterface().Message(error, TMsgDlgType::mtWarning);
    }
}

// AFileName and AEntryPoint are written only on true; after a cancel they keep the caller's
// values. AEntryPoint may be empty when the catalogue names none. An empty ARefreshUrl makes the
// Refresh button do nothing.
bool TExtensionCatalogService::BrowseExtensions(const QString &ARefreshUrl, QString &AFileName, QString &AEntryPoint)
{
    TfrmExtensionCatalog form(Dialogs::DialogOwner());
    form.SetRefreshURL(ARefreshUrl);
    if (form.ShowModal() != mrOk) {
        return false;
    }
    AFileName = form.SelectedFileName();
    AEntryPoint = form.SelectedEntryPoint();
    return true;
}
