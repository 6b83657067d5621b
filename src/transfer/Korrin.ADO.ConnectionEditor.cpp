// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Korrin.ADO.ConnectionEditor.h"

#include "transfer/OdbcApi.h"

#include "ui/Korrin.Localization.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Turns a connection string into the state of two radio-selected inputs and back again.
// EditConnectionString makes the form and calls Edit, which runs Load, the modal loop and, on OK,
// Result. Load strips the FILEDSN= prefix from a file DSN and Result puts it back, both measuring
// file names against one folder shared by the whole process. The click handlers change only
// widgets, so the caller's string stays untouched until the dialog closes.
const QString FileDsnPrefix = QStringLiteral("FILEDSN=");

// unixODBC's folder of system file DSNs.
QString &DataLinkFolderSetting()
{
    // Set up on the first call and handed out by reference, which is how SetDataLinkFolder can
    // assign to it. A new folder therefore applies to forms already open as well.
    static QString folder = QStringLiteral("/etc/ODBCDataSources");
    return folder;
}

// Adds a slash only where none ends the text, so a folder set with or without one compares and
// joins alike. An empty folder becomes "/".
QString WithSlash(const QString &AFolder)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

} // namespace

TfrmConnEdit::TfrmConnEdit(QWidget *AOwner) : TViewForm(AOwner)
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmConnEdit"), Localize(QStringLiteral("Connection string")));
    QWidget *client = centralWidget();
    const auto guide = GetUxGuide();

    FSourceOfConnectionGroupBox = new TKorrinGroupBox(client);
    FSourceOfConnectionGroupBox->setObjectName(QStringLiteral("FSourceOfConnectionGroupBox"));
    FSourceOfConnectionGroupBox->SetCaption(Localize(QStringLiteral("Source of connection")));
    auto *group = new QVBoxLayout(FSourceOfConnectionGroupBox);
    group->setSpacing(guide->GetSpacingRelatedControlsVert());

    const auto sideButton = [&](QWidget *AParent, const char *AName, const QString &ACaption) {
        auto *button = new TKorrinButton(AParent);
        button->setObjectName(QString::fromLatin1(AName));
        button->SetCaption(ACaption);
        return button;
    };
    FUseDataLinkFileRadioButton = new TKorrinRadioButton(FSourceOfConnectionGroupBox);
    FUseDataLinkFileRadioButton->setObjectName(QStringLiteral("FUseDataLinkFileRadioButton"));
    FUseDataLinkFileRadioButton->SetCaption(Localize(QStringLiteral("Use file DSN")));
    group->addWidget(FUseDataLinkFileRadioButton);
    FDataLinkPanel = new TKorrinPanel(FSourceOfConnectionGroupBox);
    FDataLinkPanel->setObjectName(QStringLiteral("FDataLinkPanel"));
    auto *dataLink = new QHBoxLayout(FDataLinkPanel);
    dataLink->setContentsMargins(guide->GetSpacingRelatedControlsHorz() * 3, 0, 0, 0);
    dataLink->setSpacing(guide->GetSpacingRelatedControlsHorz());
    FDataLinkFileComboBox = new TKorrinComboBox(FDataLinkPanel);
    FDataLinkFileComboBox->setObjectName(QStringLiteral("FDataLinkFileComboBox"));
    // The text must stay editable: Load and Browse can put in a full path that is not among the
    // listed names.
    FDataLinkFileComboBox->SetStyle(TComboBoxStyle::csDropDown);
    QStringList files;
    // The folder is read once per form, so a file added while the dialog is open does not appear
    // in the list.
    ListDataLinkFiles(files);
    FDataLinkFileComboBox->SetItems(files);
    FDataLinkFileComboBox->SetText(QString());
    FDataLinkFileComboBox->setFixedHeight(guide->GetTextBoxHeight());
    dataLink->addWidget(FDataLinkFileComboBox, 1);
    FBrowseButton = sideButton(FDataLinkPanel, "FBrowseButton", Localize(QStringLiteral("Browse...")));
    dataLink->addWidget(FBrowseButton);
    group->addWidget(FDataLinkPanel);

    FUseConnectionStringRadioButton = new TKorrinRadioButton(FSourceOfConnectionGroupBox);
    FUseConnectionStringRadioButton->setObjectName(QStringLiteral("FUseConnectionStringRadioButton"));
    FUseConnectionStringRadioButton->SetCaption(Localize(QStringLiteral("Use connection string")));
    FUseConnectionStringRadioButton->SetChecked(true);
    group->addWidget(FUseConnectionStringRadioButton);
    FConnectionStringPanel = new TKorrinPanel(FSourceOfConnectionGroupBox);
    FConnectionStringPanel->setObjectName(QStringLiteral("FConnectionStringPanel"));
    auto *connection = new QHBoxLayout(FConnectionStringPanel);
    connection->setContentsMargins(guide->GetSpacingRelatedControlsHorz() * 3, 0, 0, 0);
    connection->setSpacing(guide->GetSpacingRelatedControlsHorz());
    FConnectionStringEdit = new TKorrinEdit(FConnectionStringPanel);
    FConnectionStringEdit->setObjectName(QStringLiteral("FConnectionStringEdit"));
    FConnectionStringEdit->setFixedHeight(guide->GetTextBoxHeight());
    connection->addWidget(FConnectionStringEdit, 1);
    FBuildButton = sideButton(FConnectionStringPanel, "FBuildButton", Localize(QStringLiteral("Build...")));
    connection->addWidget(FBuildButton);
    group->addWidget(FConnectionStringPanel);
    // Browse and Build share the larger of their widths.
    const int sideWidth =
        std::max({FBrowseButton->GetOptimalWidth(), FBuildButton->GetOptimalWidth(), guide->GetCommandButtonWidth()});
    for (TKorrinButton *button : {FBrowseButton.data(), FBuildButton.data()}) {
        button->setFixedSize(sideWidth, guide->GetCommandButtonHeight());
    }
    auto *groupMargin = new QVBoxLayout();
    groupMargin->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(), guide->GetSpacingDialogBoxMarginVert(),
                                    guide->GetSpacingDialogBoxMarginHorz(), 0);
    groupMargin->addWidget(FSourceOfConnectionGroupBox);
    layout->addLayout(groupMargin);
    // This call supplies both buttons, so they can be named only after it.
    FBottomPanel = TextInputs::AddOkCancel(client, FOKButton, FCancelButton);
    FBottomPanel->setObjectName(QStringLiteral("FBottomPanel"));
    FOKButton->setObjectName(QStringLiteral("FOKButton"));
    FCancelButton->setObjectName(QStringLiteral("FCancelButton"));
    layout->addWidget(FBottomPanel);
    layout->addStretch(1);

    FUseDataLinkFileRadioButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmConnEdit::RadioClick));
    FUseConnectionStringRadioButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmConnEdit::RadioClick));
    FBrowseButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmConnEdit::BrowseClick));
    FBuildButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmConnEdit::BuildClick));
    Dialogs::FitDialog(*this, QSize(85 * guide->GetHorzBaseUnits(), 15 * guide->GetVertBaseUnits()));
    // Taken after fitting, so the fitted width becomes the narrowest the user can make the dialog.
    setMinimumWidth(width());
    // Comes last because it uses the inputs and buttons of both sources, which must all exist by
    // now.
    UpdateControls();
}

QString TfrmConnEdit::GetDataLinkFolder()
{
    return DataLinkFolderSetting();
}

void TfrmConnEdit::SetDataLinkFolder(const QString &AFolder)
{
    DataLinkFolderSetting() = AFolder;
}

// Gives bare names sorted by name, hidden files included; Result adds the folder again. A folder
// that does not exist gives an empty list and 0.
int TfrmConnEdit::ListDataLinkFiles(QStringList &AList, const QString &AFolder)
{
    AList.clear();
    const QDir folder(AFolder.isEmpty() ? GetDataLinkFolder() : AFolder);
    AList = folder.entryList({QStringLiteral("*.dsn")}, QDir::Files | QDir::Hidden, QDir::Name);
    return int(AList.size());
}

QString TfrmConnEdit::BrowseDataLinkFile(const QString &ACurrent)
{
    auto dialog = TryGetService<IOpenDialog>();
    // With no file dialog service registered, browsing leaves the text as it was.
    if (!dialog) {
        return ACurrent;
    }
    dialog->SetIsSaveDialog(false);
    dialog->SetDefaultExt(QStringLiteral("dsn"));
    dialog->SetFilter(Localize(QStringLiteral("File DSNs (*.dsn)|*.dsn|All files (*)|*")));
    if (!ACurrent.isEmpty()) {
        dialog->SetInitialDir(QFileInfo(ACurrent).absolutePath());
    }
    dialog->SetFileName(QStringLiteral("*.dsn"));
    // Added to the options already set, so the dialog's other defaults stay in force.
    dialog->SetOptions(dialog->GetOptions() | OpenDialogs::ofFileMustExist);
    return dialog->Execute() ? dialog->GetFileName() : ACurrent;
}

QString TfrmConnEdit::BuildConnectionString(const QString &ACurrent)
{
    // In place of a driver's own property sheet: the driver is chosen from
    // those installed, the rest of the string is kept for the user to finish.
    const QStringList drivers = Odbc::InstalledDrivers();
    // The driver already in the string is offered as the starting choice; without one the input
    // starts empty.
    QString driver = Odbc::ConnectionString::Value(ACurrent, QStringLiteral("Driver")).value_or(QString());
    // Confirming an empty driver counts as cancelling, so an existing Driver entry is not replaced
    // by a blank one.
    if (!ShowTextInput(Localize(QStringLiteral("Build connection string")), Localize(QStringLiteral("ODBC driver:")),
                       drivers, driver) ||
        driver.isEmpty()) {
        return ACurrent;
    }
    return Odbc::ConnectionString::With(Odbc::ConnectionString::Without(ACurrent, QStringLiteral("Driver")),
                                        QStringLiteral("Driver"), driver);
}

void TfrmConnEdit::Load(const QString &AConnectionString)
{
    if (AConnectionString.startsWith(FileDsnPrefix)) {
        const QString file = AConnectionString.mid(FileDsnPrefix.size(), 4096);
        const QFileInfo info(file);
        // A comparison of text only, with links and ".." left unresolved. With the folder at
        // /etc/ODBCDataSources, /etc/ODBCDataSources/sales.dsn is shown as sales.dsn, while
        // /home/sales.dsn keeps its full path.
        const bool inFolder = WithSlash(info.path()) == WithSlash(GetDataLinkFolder());
        FDataLinkFileComboBox->SetText(inFolder ? info.fileName() : file);
        FUseDataLinkFileRadioButton->SetChecked(true);
    } else {
        FConnectionStringEdit->SetText(AConnectionString);
        FUseConnectionStringRadioButton->SetChecked(true);
    }
    // Must follow the radio buttons' change, since the enabling is worked out from them.
    UpdateControls();
}

// Only the selected source counts; text left in the other input is ignored.
QString TfrmConnEdit::Result() const
{
    if (FUseConnectionStringRadioButton->Checked()) {
        return FConnectionStringEdit->Text();
    }
    const QString text = FDataLinkFileComboBox->Text();
    // Without this check an empty box would give the prefix and the folder, naming no file.
    if (text.isEmpty()) {
        return QString();
    }
    // Any slash marks the text as a path, relative ones included, and it is kept as typed.
    if (text.contains(QLatin1Char('/'))) {
        return FileDsnPrefix + text;
    }
    // The reverse of the shortening in Load: sales.dsn becomes
    // FILEDSN=/etc/ODBCDataSources/sales.dsn with the default folder.
    return FileDsnPrefix + WithSlash(GetDataLinkFolder()) + text;
}

void TfrmConnEdit::Edit(const QString &AConnectionString, QString &AResult)
{
    // Set before showing, so every way of closing other than OK gives back the input.
    AResult = AConnectionString;
    Load(AConnectionString);
    if (ShowModal() == mrOk) {
        AResult = Result();
    }
}

// Reads only the file DSN button and takes the other side as its opposite, so one input is enabled
// at a time. The enabling comes before the focus because Qt gives no focus to a disabled widget.
void TfrmConnEdit::UpdateControls()
{
    const bool dataLink = FUseDataLinkFileRadioButton->Checked();
    FDataLinkFileComboBox->setEnabled(dataLink);
    FBrowseButton->setEnabled(FDataLinkFileComboBox->isEnabled());
    FConnectionStringEdit->setEnabled(!dataLink);
    FBuildButton->setEnabled(FConnectionStringEdit->isEnabled());
    if (FDataLinkFileComboBox->isEnabled()) {
        FDataLinkFileComboBox->setFocus();
    } else {
        FConnectionStringEdit->setFocus();
    }
}

void TfrmConnEdit::showEvent(QShowEvent *AEvent)
{
    TViewForm::showEvent(AEvent);
    // Run again after the base class has handled the showing, so that focus ends on the selected
    // source's input.
    UpdateControls();
}

void TfrmConnEdit::RadioClick(QObject *ASender)
{
    // Both buttons are set from the sender, which keeps exactly one checked without relying on the
    // buttons to exclude each other.
    FUseDataLinkFileRadioButton->SetChecked(ASender == FUseDataLinkFileRadioButton);
    FUseConnectionStringRadioButton->SetChecked(ASender != FUseDataLinkFileRadioButton);
    UpdateControls();
}

void TfrmConnEdit::BrowseClick(QObject *)
{
    // A cancelled file dialog returns the same text, so writing it back changes nothing.
    FDataLinkFileComboBox->SetText(BrowseDataLinkFile(FDataLinkFileComboBox->Text()));
}

void TfrmConnEdit::BuildClick(QObject *)
{
    // Starts from the text now in the box, not the string the dialog was opened with, so what the
    // user has typed is carried over.
    FConnectionStringEdit->SetText(BuildConnectionString(FConnectionStringEdit->Text()));
}

bool EditConnectionString(QString &AConnectionString)
{
    TfrmConnEdit form(Dialogs::DialogOwner());
    QString result;
    form.Edit(AConnectionString, result);
    // Compared before the assignment below overwrites the old text. The test is on text, not
    // meaning: FILEDSN=sales.dsn confirmed untouched comes back with the folder added and counts
    // as changed.
    const bool changed = result != AConnectionString;
    AConnectionString = result;
    return changed;
}
