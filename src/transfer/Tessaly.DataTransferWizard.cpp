// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataTransferWizard.h"

#include "transfer/Korrin.ADO.ConnectionEditor.h"
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"

#include "shell/tools/Tessaly.ProgressEstimate.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/tools/Tessaly.Tools.h"
#include "schema/Tessaly.MetadataList.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "system/Korrin.System.Encoding.h"
#include "ui/Korrin.Localization.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/Korrin.UI.OpenDialog.Intf.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The literals are read as UTF-8 because some hold characters outside ASCII, such as the "»" in
// the welcome text.
QString Tr(const char *AText)
{
    return Localize(QString::fromUtf8(AText));
}

QLabel *WrappedLabel(const QString &AText, QWidget *AParent)
{
    auto *label = new QLabel(AText, AParent);
    // The texts are plain: "<table>_<index>" is no markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The cast is unchecked and relies on NewPage having given the page a QVBoxLayout. Pass only pages
// made there.
QVBoxLayout *PageLayout(QWidget *APage)
{
    return static_cast<QVBoxLayout *>(APage->layout());
}

// The indent of radios and switches under a page's text.
int Indent(const QWidget &AForm)
{
    // Four dialog margins, or four average character widths if no guide is registered: a width of
    // 6 gives an indent of 24.
    const auto guide = TryGetService<IUxGuide>();
    return 4 * (guide ? guide->GetSpacingDialogBoxMarginHorz() : QFontMetrics(AForm.font()).averageCharWidth());
}

} // namespace

// --- Set-up -------------------------------------------------------------------------

TDataTransferWizardForm::TDataTransferWizardForm(TTessalySettings *ASettings, QWidget *AParent)
    : TKorrinWizard(AParent), FSettings(ASettings)
{
    setObjectName(QStringLiteral("DataTransferWizard"));
    setWindowTitle(Tr("Data Transfer Wizard"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint);
    setSizeGripEnabled(true);
    const auto guide = TryGetService<IUxGuide>();
    if (guide) {
        // Set before the metrics are taken and before BuildPages, which copies the form's font for
        // the bold captions.
        setFont(guide->GetMainFont());
    }
    const QFontMetrics metrics(font());
    const int horz = guide ? guide->GetHorzBaseUnits() : metrics.averageCharWidth();
    const int vert = guide ? guide->GetVertBaseUnits() : metrics.height();
    ::WizardStyle::InitWizardTitle(*this, *this);
    ::WizardStyle::InitWizardHeaderFont(*this, font());
    // The pages come before the saved state, because LoadWizardState looks its controls up in
    // FStateControls, which is filled while the pages are built.
    BuildPages();
    ::WizardStyle::FitWizardButtons(*this);
    // While this is false, CheckScriptTransaction reads the script instead of using its last
    // answer.
    FSourceScriptTransactionChecked = false;
    if (FSettings) {
        // A local copy, since LoadWizardState may remove a line from the list.
        QStringList state = FSettings->DataTransferWizardState();
        LoadWizardState(state);
    }
    // InvalidateSelection did nothing while the object tree was missing, so the flow has to be
    // worked out once here, even if no saved choice changed a control.
    UpdatePageVisibility();
    // Sizes are in base units with a floor in pixels: with horz 8 and vert 16 the form opens at
    // 720 by 480, since 90 * 8 is above 640 and 30 * 16 is above 460.
    resize(std::max(90 * horz, 640), std::max(30 * vert, 460));
    SetFormMinimumClientSize(this, QSize(std::max(80 * horz, 560), std::max(26 * vert, 400)));
    FPlacement = std::make_unique<TFormPlacement>(this, QStringLiteral("DataTransferWizard"));
    // Comes after resize, so that a stored placement can replace the default size.
    FPlacement->Restore();
}

TDataTransferWizardForm::~TDataTransferWizardForm()
{
    FDataSourceSchema.reset();
    FDataSource.reset();
    if (FSettings) {
        QStringList state;
        // The controls can still be read here: Qt deletes child widgets in the base class
        // destructor, after this body. The choices are written when the form is destroyed, not
        // each time the wizard closes.
        SaveWizardState(state);
        FSettings->SetDataTransferWizardState(state);
    }
}

// The TPage constants serve as page ids, while AddPage hands the real ids out, so BuildPages must
// make the pages in the order of the constants. The assertion catches a page out of turn, but in
// debug builds only.
TTransferWizardPage *TDataTransferWizardForm::NewPage(TPage AExpected, const QString &ATitle)
{
    auto *page = new TTransferWizardPage(this);
    new QVBoxLayout(page);
    const int id = AddPage(page, ATitle);
    Q_ASSERT_X(id == AExpected, "TDataTransferWizardForm", "pages out of order");
    // The assertion disappears in release builds, which would leave both values unused.
    Q_UNUSED(id);
    Q_UNUSED(AExpected);
    return page;
}

// The object name is a working key: SaveWizardState writes the radio under it and IsOn finds the
// radio by it. ADescriptionLabel is filled only if there is a description; with an empty one the
// caller's pointer stays as it was.
TKorrinRadioButton *TDataTransferWizardForm::AddRadio(QWidget *APage, const char *AName, const QString &ACaption,
                                                      const QString &ADescription, QLabel **ADescriptionLabel)
{
    auto *radio = new TKorrinRadioButton(APage);
    radio->setObjectName(QString::fromLatin1(AName));
    radio->setText(ACaption);
    QFont bold = font();
    bold.setBold(true);
    radio->setFont(bold);
    QVBoxLayout *layout = PageLayout(APage);
    const int indent = Indent(*this);
    layout->addSpacing(indent / 2);
    auto *row = new QHBoxLayout;
    row->addSpacing(indent);
    row->addWidget(radio);
    layout->addLayout(row);
    if (!ADescription.isEmpty()) {
        QLabel *label = WrappedLabel(ADescription, APage);
        // Sets the description in from the radio's left edge by the line height plus 6: an indent
        // of 24 and a height of 16 give a margin of 46.
        label->setContentsMargins(indent + QFontMetrics(font()).height() + 6, 0, 0, 0);
        layout->addWidget(label);
        if (ADescriptionLabel) {
            *ADescriptionLabel = label;
        }
    }
    // A change within a group raises toggled twice, for the radio going off and the one coming on.
    // Reacting to the second alone invalidates the selection once per change.
    connect(radio, &QAbstractButton::toggled, this, [this](bool AOn) {
        if (AOn) {
            InvalidateSelection();
        }
    });
    FStateControls.append(radio);
    return radio;
}

// The description decides more than the layout. A switch without one is filed in
// FObjectTypeSwitches, one with a text in FOptionSwitches, and UpdateObjectTypesPage and
// UpdateOptionsPage each walk just their own list.
TKorrinToggleSwitch *TDataTransferWizardForm::AddSwitch(QWidget *APage, const char *AName, const QString &ACaption,
                                                        bool AOn, const QString &ADescription)
{
    auto *toggle = new TKorrinToggleSwitch(APage);
    toggle->setObjectName(QString::fromLatin1(AName));
    toggle->SetCaption(ACaption);
    // Set before the signal is connected, so the starting value doesn't count as a change by the
    // user.
    toggle->SetChecked(AOn);
    QFont bold = font();
    bold.setBold(true);
    toggle->setFont(bold);
    QVBoxLayout *layout = PageLayout(APage);
    const int indent = Indent(*this);
    // The switch and its description share a box, so the update methods can hide both by hiding
    // the switch's parent widget.
    auto *box = new QWidget(APage);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(indent, 0, 0, 0);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(toggle);
    QLabel *label = nullptr;
    if (!ADescription.isEmpty()) {
        label = WrappedLabel(ADescription, box);
        // Starts the description one text gap to the right of the switch's track.
        label->setContentsMargins(toggle->TrackRect().right() + TKorrinToggleSwitch::TextGap, 0, 0, 0);
        boxLayout->addWidget(label);
    }
    layout->addWidget(box);
    connect(toggle, &QAbstractButton::toggled, this, [this] { InvalidateSelection(); });
    FStateControls.append(toggle);
    if (ADescription.isEmpty()) {
        FObjectTypeSwitches.append(toggle);
    } else {
        FOptionSwitches.append({toggle, label});
    }
    return toggle;
}

// Makes the edit and its browse button but no completion rule. The caller sets the page's Complete
// and connects textChanged, because the source and target pages ask for different things.
TKorrinEdit *TDataTransferWizardForm::AddFileEdit(QWidget *APage, const char *AName, bool ASave)
{
    auto *panel = new QWidget(APage);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    auto *edit = new TKorrinEdit(panel);
    edit->setObjectName(QString::fromLatin1(AName));
    auto *browse = new QToolButton(panel);
    browse->setObjectName(QString::fromLatin1(AName) + QStringLiteral("Button"));
    browse->setText(QStringLiteral("..."));
    // A square button, as high as the edit beside it.
    browse->setFixedSize(edit->sizeHint().height(), edit->sizeHint().height());
    row->addWidget(edit);
    row->addWidget(browse);
    PageLayout(APage)->addWidget(panel);
    connect(browse, &QToolButton::clicked, this, [this, edit, ASave] { BrowseScriptFile(*edit, ASave); });
    FStateControls.append(edit);
    return edit;
}

// Each page's Complete function says whether the page is finished, and the controls enter
// FStateControls in the order they are made, which is also the order of the saved lines. Radios
// ticked during the build do call InvalidateSelection, but it returns at once until FObjectsTree
// exists, so half-built pages are not touched.
void TDataTransferWizardForm::BuildPages()
{
    // Welcome
    TTransferWizardPage *page = NewPage(pgWelcome, Tr("Welcome"));
    page->setSubTitle(QStringLiteral(" "));
    const QString welcome = Tr("Import or export data, setting the options as you go.\r\n\r\n"
                               "» Transfer data between two SQLite databases\r\n\r\n"
                               "» Import data from a script\r\n\r\n"
                               "» Import data from an ODBC data source\r\n\r\n"
                               "» Export data to a script");
    // The line breaks are changed after Tr, so the translation is looked up with the text as it is
    // written above.
    PageLayout(page)->addWidget(
        WrappedLabel(QString(welcome).replace(QLatin1String("\r\n"), QLatin1String("\n")), page));
    PageLayout(page)->addStretch();
    PageLayout(page)->addWidget(new QLabel(Tr("Click Next to continue."), page));

    // Action
    page = NewPage(pgAction, Tr("Action"));
    // The two description labels are kept because initializePage adds the current database's alias
    // to them whenever the page is set up.
    AddRadio(page, "ExportRadioButton", Tr("Export"), Tr("Export data from selected database"), &FExportDescription)
        ->setChecked(true);
    AddRadio(page, "ImportRadioButton", Tr("Import"), Tr("Import data into selected database"), &FImportDescription);
    PageLayout(page)->addStretch();

    page = NewPage(pgDestination, Tr("Destination"));
    AddRadio(page, "TargetSQLiteDatabaseRadioButton", Tr("SQLite database"),
             Tr("Export data to another SQLite database"))
        ->setChecked(true);
    AddRadio(page, "TargetSQLScriptRadioButton", Tr("SQL Script"), Tr("Export data to SQL script"));
    PageLayout(page)->addStretch();

    page = NewPage(pgSource, Tr("Source"));
    AddRadio(page, "SourceSQLiteDatabaseRadioButton", Tr("SQLite database"),
             Tr("Import data from another SQLite database"))
        ->setChecked(true);
    AddRadio(page, "SourceSQLScriptRadioButton", Tr("SQL Script"), Tr("Import SQL script"));
    AddRadio(page, "SourceADODataSourceRadioButton", Tr("ODBC data source"), Tr("Import data from ODBC data source"));
    PageLayout(page)->addStretch();

    // The combo starts empty and is filled by FillDatabaseCombo when its page is entered. The page
    // is complete once the combo shows a text.
    const auto addCombo = [this](TTransferWizardPage *APage, const char *AName, const QString &ALabel) {
        PageLayout(APage)->addWidget(new QLabel(ALabel, APage));
        auto *combo = new TKorrinComboBox(APage);
        combo->setObjectName(QString::fromLatin1(AName));
        PageLayout(APage)->addWidget(combo);
        PageLayout(APage)->addStretch();
        // Changing the database makes the listed objects out of date, and the page has to be asked
        // again whether it is complete.
        connect(combo, &QComboBox::currentTextChanged, this, [this, APage] {
            InvalidateSelection();
            APage->Recheck();
        });
        APage->Complete = [combo] { return !combo->currentText().isEmpty(); };
        FStateControls.append(combo);
        return combo;
    };

    page = NewPage(pgTargetSQLiteDatabase, Tr("Select the SQLite database to export to"));
    addCombo(page, "TargetSQLiteDatabaseComboBox", Tr("Select the SQLite database to export to"));

    page = NewPage(pgTargetSQLScriptFileName, Tr("SQL script file name"));
    PageLayout(page)->addWidget(new QLabel(Tr("Name the SQL script to export to"), page));
    TKorrinEdit *targetFile = AddFileEdit(page, "TargetSQLScriptFileNameEdit", true);
    PageLayout(page)->addStretch();
    // Any name will do, as the export may create the file. The source page below asks for a file
    // that exists.
    page->Complete = [targetFile] { return !targetFile->text().isEmpty(); };
    connect(targetFile, &QLineEdit::textChanged, this, [this, page] {
        InvalidateSelection();
        page->Recheck();
    });

    // These two arrays, the tables in SourceEncoding and TargetEncoding and the numbers in
    // DetectScriptEncoding all go by the same index: 2 is "UTF8", "UTF-8" and CP_UTF8. A new
    // encoding has to be added at the same place in each, and the two loops that count to 5 must
    // follow.
    const char *const encodingNames[] = {"Default", "ASCII", "UTF8", "UTF16le", "UTF16be"};
    const QString encodingCaptions[] = {Tr("Default ANSI code page"), QStringLiteral("ASCII"), QStringLiteral("UTF-8"),
                                        QStringLiteral("UTF-16le"), QStringLiteral("UTF-16be")};
    page = NewPage(pgTargetSQLScriptEncoding, Tr("SQL script encoding"));
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = QByteArray("TargetSQLScriptEncoding") + encodingNames[i] + "RadioButton";
        FTargetEncodingRadios.append(AddRadio(page, name.constData(), encodingCaptions[i], QString()));
    }
    FTargetEncodingRadios.first()->setChecked(true);
    PageLayout(page)->addSpacing(Indent(*this) / 2);
    auto *preamble =
        AddSwitch(page, "TargetSQLScriptEncodingWritePreambleCheckBox", Tr("Write encoding preamble"), true);
    // Having no description, the switch was filed with the object types, and UpdateObjectTypesPage
    // would hide it for an ODBC import. It stays in FStateControls, so it is still saved.
    FObjectTypeSwitches.removeOne(preamble);
    PageLayout(page)->addStretch();

    page = NewPage(pgSourceSQLiteDatabase, Tr("SQLite database"));
    addCombo(page, "SourceSQLiteDatabaseComboBox", Tr("Select the SQLite database to import from"));

    page = NewPage(pgSourceSQLScriptFileName, Tr("SQL script file name"));
    PageLayout(page)->addWidget(new QLabel(Tr("Select the SQL script to import from"), page));
    TKorrinEdit *sourceFile = AddFileEdit(page, "SourceSQLScriptFileNameEdit", false);
    PageLayout(page)->addStretch();
    page->Complete = [sourceFile] { return !sourceFile->text().isEmpty() && QFileInfo(sourceFile->text()).isFile(); };
    connect(sourceFile, &QLineEdit::textChanged, this, [this, page] {
        // A different file makes the earlier search for BEGIN worthless. The flag is cleared so
        // that the next CheckScriptTransaction reads the new file.
        FSourceScriptTransactionChecked = false;
        InvalidateSelection();
        page->Recheck();
    });

    page = NewPage(pgSourceADOConnection, Tr("ODBC connection"));
    PageLayout(page)->addWidget(new QLabel(Tr("ODBC connection"), page));
    auto *connectionPanel = new QWidget(page);
    auto *connectionRow = new QHBoxLayout(connectionPanel);
    connectionRow->setContentsMargins(0, 0, 0, 0);
    auto *connection = new TKorrinEdit(connectionPanel);
    connection->setObjectName(QStringLiteral("SourceADOConnectionEdit"));
    auto *editConnection = new QToolButton(connectionPanel);
    editConnection->setObjectName(QStringLiteral("SourceADOConnectionEditButton"));
    editConnection->setText(QStringLiteral("..."));
    editConnection->setFixedSize(connection->sizeHint().height(), connection->sizeHint().height());
    connectionRow->addWidget(connection);
    connectionRow->addWidget(editConnection);
    PageLayout(page)->addWidget(connectionPanel);
    PageLayout(page)->addStretch();
    connect(editConnection, &QToolButton::clicked, this, [this, connection] {
        QString text = connection->text();
        // The dialog works on a copy, and the edit changes only if it returns true.
        if (EditConnectionString(text)) {
            connection->setText(text);
        }
        InvalidateSelection();
    });
    FStateControls.append(connection);
    page->Complete = [connection] { return !connection->text().isEmpty(); };
    connect(connection, &QLineEdit::textChanged, this, [this, page] {
        InvalidateSelection();
        page->Recheck();
    });

    page = NewPage(pgSourceSQLScriptEncoding, Tr("SQL script encoding"));
    for (int i = 0; i < 5; ++i) {
        const QByteArray name = QByteArray("SourceSQLScriptEncoding") + encodingNames[i] + "RadioButton";
        TKorrinRadioButton *radio = AddRadio(page, name.constData(), encodingCaptions[i], QString());
        // Qt sends clicked for the user's choice but not for setChecked, so DetectScriptEncoding
        // can tick a radio without coming through here. The script is read again because BEGIN may
        // be found under one encoding and not under another.
        connect(radio, &QAbstractButton::clicked, this, [this] {
            FSourceScriptTransactionChecked = false;
            CheckScriptTransaction();
            InvalidateSelection();
        });
        FSourceEncodingRadios.append(radio);
    }
    FSourceEncodingRadios.first()->setChecked(true);
    PageLayout(page)->addStretch();

    page = NewPage(pgOptions, Tr("Options"));
    // Each option needs a description, or AddSwitch would file it with the object types.
    // UpdateOptionsPage decides by object name which options show, and one that its table doesn't
    // name keeps the visibility it has.
    AddSwitch(page, "OptionsEmptyDestinationCheckBox", Tr("Empty destination objects first"), false,
              Tr("Empty database objects that already exist."));
    AddSwitch(page, "OptionsDropDestinationCheckBox", Tr("Drop destination objects first"), true,
              Tr("Recreate database objects that already exist."));
    AddSwitch(page, "OptionsUseTransactionCheckBox", Tr("Use transaction"), true,
              Tr("Roll the whole transfer back if anything fails."));
    AddSwitch(page, "OptionsPrefixIndexNameCheckBox", Tr("Prefix index name with table name"), true,
              Tr("Renames indexes to <table>_<index>. Use if a name repeats or matches a table."));
    AddSwitch(page, "OptionsPreserveRowIDCheckBox", Tr("Preserve ROWID"), true,
              Tr("Keep the ROWID values when copying between SQLite tables."));
    AddSwitch(page, "OptionsIncludeColumnListCheckBox", Tr("Include column list"), true,
              Tr("Name the columns in each INSERT statement."));
    AddSwitch(page, "OptionsContinueOnErrorCheckBox", Tr("Continue on error"), false,
              Tr("Skip an object that fails and carry on. Skipped objects are listed at the end."));
    PageLayout(page)->addStretch();

    page = NewPage(pgObjectTypes, Tr("Object types"));
    // These have no description, which is what puts them in FObjectTypeSwitches.
    AddSwitch(page, "ObjectTypesTableStructureCheckBox", Tr("Table structure"), true);
    AddSwitch(page, "ObjectTypesTableDataCheckBox", Tr("Table data"), true);
    AddSwitch(page, "ObjectTypesIndexesCheckBox", Tr("Indexes"), true);
    AddSwitch(page, "ObjectTypesConstraintsCheckBox", Tr("Constraints"), true);
    AddSwitch(page, "ObjectTypesTriggersCheckBox", Tr("Triggers"), true);
    AddSwitch(page, "ObjectTypesViewsCheckBox", Tr("Views"), true);
    AddSwitch(page, "ObjectTypesDatabasePropertiesCheckBox", Tr("Database properties"), true);
    PageLayout(page)->addStretch();

    page = NewPage(pgObjects, Tr("Select objects to export"));
    FObjectsError = WrappedLabel(QString(), page);
    FObjectsError->setObjectName(QStringLiteral("ObjectsError"));
    FObjectsError->setVisible(false);
    PageLayout(page)->addWidget(FObjectsError);
    auto *objectsRow = new QHBoxLayout;
    FObjectsTree = new QTreeWidget(page);
    FObjectsTree->setObjectName(QStringLiteral("ObjectsTree"));
    FObjectsTree->setHeaderLabels({Tr("Name"), Tr("Type"), QStringLiteral("TypeID")});
    FObjectsTree->setColumnHidden(2, true);
    // Keeps the rows in the order in which they are added.
    FObjectsTree->setSortingEnabled(false);
    FObjectsTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FObjectsTree->header()->setSectionsMovable(false);
    FObjectsTree->setUniformRowHeights(true);
    objectsRow->addWidget(FObjectsTree, 1);
    auto *buttons = new QVBoxLayout;
    auto *selectAll = new QPushButton(Tr("Select all"), page);
    selectAll->setObjectName(QStringLiteral("SelectAllButton"));
    auto *unselectAll = new QPushButton(Tr("Unselect all"), page);
    unselectAll->setObjectName(QStringLiteral("UnselectAllButton"));
    buttons->addWidget(selectAll);
    buttons->addWidget(unselectAll);
    buttons->addStretch();
    objectsRow->addLayout(buttons);
    PageLayout(page)->addLayout(objectsRow);
    // Sets the top items and their direct children one by one, so the result doesn't depend on Qt
    // passing a parent's state on to its children.
    const auto tickAll = [this](Qt::CheckState AState) {
        for (int i = 0; i < FObjectsTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = FObjectsTree->topLevelItem(i);
            for (int j = 0; j < item->childCount(); ++j) {
                item->child(j)->setCheckState(0, AState);
            }
            item->setCheckState(0, AState);
        }
    };
    connect(selectAll, &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Checked); });
    connect(unselectAll, &QPushButton::clicked, this, [tickAll] { tickAll(Qt::Unchecked); });

    page = NewPage(pgReadyToStart, Tr("Ready to start"));
    PageLayout(page)->addStretch();
    for (const char *text : {"Click Next to start the data transfer.", "Click Cancel to exit.",
                             "Click Back to change any of your settings."}) {
        auto *label = new QLabel(Tr(text), page);
        label->setAlignment(Qt::AlignHCenter);
        PageLayout(page)->addWidget(label);
    }
    PageLayout(page)->addStretch();

    page = NewPage(pgInProgress, Tr("Data transfer in progress"));
    FLog = new QPlainTextEdit(page);
    FLog->setObjectName(QStringLiteral("TransferLog"));
    FLog->setReadOnly(true);
    FLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    FLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PageLayout(page)->addWidget(FLog, 1);
    FStatusLabel = new QLabel(Tr("Data transfer progress"), page);
    FStatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // It names tables, whose names may hold "<".
    FStatusLabel->setTextFormat(Qt::PlainText);
    PageLayout(page)->addWidget(FStatusLabel);
    FProgressBar = new QProgressBar(page);
    FProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    // Progress moves in steps of a tenth of a percent: a value of 255 stands for 25.5 percent.
    FProgressBar->setRange(0, 1000);
    FProgressBar->setTextVisible(true);
    PageLayout(page)->addWidget(FProgressBar);
    FTimeLabel = new QLabel(page);
    FTimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    PageLayout(page)->addWidget(FTimeLabel);
    // Holds the user on the page while the transfer runs. FInProgress is a plain value that sends
    // no signal, so the page has to be rechecked after it changes.
    page->Complete = [this] { return !FInProgress; };
    // Going back to it would run the transfer again from Finish.
    page->setCommitPage(true);
    // A commit page shows the Commit button where the others show Next, so it takes over that
    // caption and the user sees no difference.
    page->setButtonText(QWizard::CommitButton, buttonText(QWizard::NextButton));

    page = NewPage(pgFinish, Tr("Finish"));
    PageLayout(page)->addStretch();
    auto *finish = WrappedLabel(Tr("The data transfer has ended. Click Finish to exit the wizard."), page);
    finish->setAlignment(Qt::AlignHCenter);
    PageLayout(page)->addWidget(finish);
    PageLayout(page)->addStretch();
}

// Emptying the tree drops ticks that were made against the previous list.
void TDataTransferWizardForm::SetMetadataList(TMetadataList *AValue)
{
    FMetadataList = AValue;
    InvalidateSelection();
}

// During a transfer the new value is stored but the tree stays as it is, because
// InvalidateSelection does nothing then.
void TDataTransferWizardForm::SetSelectedObjects(const QStringList &AValue)
{
    FSelectedObjects = AValue;
    InvalidateSelection();
}

// --- Choices ------------------------------------------------------------------------

namespace {

// Searches the whole form by object name, so a name must be unique within it. A name that isn't
// found stops a debug build and counts as off in a release build.
bool IsOn(const QObject *AForm, const char *AName)
{
    const auto *button = AForm->findChild<QAbstractButton *>(QString::fromLatin1(AName));
    Q_ASSERT_X(button, "TDataTransferWizardForm", AName);
    return button && button->isChecked();
}

} // namespace

// Read from the radios at each call, so there is no second copy to keep in step. If neither radio
// is ticked the answer is Import.
TDataTransferWizardForm::TAction TDataTransferWizardForm::Action() const
{
    return IsOn(this, "ExportRadioButton") ? TAction::Export : TAction::Import;
}

TDataTransferWizardForm::TKind TDataTransferWizardForm::SourceKind() const
{
    if (IsOn(this, "SourceSQLiteDatabaseRadioButton")) {
        return TKind::SQLiteDatabase;
    }
    // The data source is what remains, so it is also the answer when no source radio is ticked.
    return IsOn(this, "SourceSQLScriptRadioButton") ? TKind::SQLScript : TKind::DataSource;
}

// Looks at the destination radios alone, whatever the action. Callers have to combine it with
// Action, as an import leaves these radios at their last setting.
TDataTransferWizardForm::TKind TDataTransferWizardForm::DestinationKind() const
{
    return IsOn(this, "TargetSQLiteDatabaseRadioButton") ? TKind::SQLiteDatabase : TKind::SQLScript;
}

// Works the flow out afresh from the radios and may be called at any time. Exporting to a script,
// for example, shows the destination, file name, encoding, options, object types and objects pages
// and hides the source pages. Pages not named here, such as pgWelcome and pgFinish, are left
// alone.
void TDataTransferWizardForm::UpdatePageVisibility()
{
    const bool exporting = Action() == TAction::Export;
    const TKind source = SourceKind();
    const TKind dest = DestinationKind();
    const bool importing = !exporting;
    // Objects can be chosen for each kind of transfer except the import of a script.
    const bool objects = exporting || source != TKind::SQLScript;
    SetPageVisible(pgDestination, exporting);
    SetPageVisible(pgSource, importing);
    SetPageVisible(pgTargetSQLiteDatabase, exporting && dest == TKind::SQLiteDatabase);
    SetPageVisible(pgTargetSQLScriptFileName, exporting && dest == TKind::SQLScript);
    SetPageVisible(pgTargetSQLScriptEncoding, exporting && dest == TKind::SQLScript);
    SetPageVisible(pgSourceSQLiteDatabase, importing && source == TKind::SQLiteDatabase);
    SetPageVisible(pgSourceSQLScriptFileName, importing && source == TKind::SQLScript);
    SetPageVisible(pgSourceADOConnection, importing && source == TKind::DataSource);
    SetPageVisible(pgSourceSQLScriptEncoding, importing && source == TKind::SQLScript);
    // For a script import, "Use transaction" is the one option that UpdateOptionsPage shows. If
    // the script has its own BEGIN that switch is turned off, and the page would have nothing left
    // to ask.
    SetPageVisible(pgOptions, objects || !FSourceScriptUsesTransaction);
    SetPageVisible(pgObjectTypes, objects);
    SetPageVisible(pgObjects, objects);
    // Next or Finish follows the new flow.
    if (auto *current = qobject_cast<TTransferWizardPage *>(currentPage())) {
        current->Recheck();
    }
}

// QWizard returns the ids in ascending order, which is the order in which BuildPages made the
// pages.
QList<int> TDataTransferWizardForm::Flow() const
{
    QList<int> flow;
    for (int id : pageIds()) {
        if (IsPageVisible(id)) {
            flow.append(id);
        }
    }
    return flow;
}

// The common answer to a changed choice: the listed objects may belong to another source, so they
// are dropped and the flow is worked out again. It does nothing during a transfer, which keeps the
// tree and the pages steady under the run, or before BuildPages has made the tree.
void TDataTransferWizardForm::InvalidateSelection()
{
    if (FInProgress || !FObjectsTree) {
        return;
    }
    FObjectsTree->clear();
    UpdatePageVisibility();
}

// An id without a page gives null from QWizard and is ignored.
void TDataTransferWizardForm::Recheck(int APage)
{
    if (auto *wizardPage = qobject_cast<TTransferWizardPage *>(page(APage))) {
        wizardPage->Recheck();
    }
}

// Lists the databases other than the current one, which is already the other end of the transfer.
// The earlier choice is kept if it is still listed.
void TDataTransferWizardForm::FillDatabaseCombo(TKorrinComboBox &ACombo)
{
    // Clearing and refilling would run the combo's handler at each step and empty the object tree.
    // With signals blocked, the tree is cleared below only if the text really ends up different.
    const QSignalBlocker block(ACombo);
    const QString before = ACombo.currentText();
    ACombo.clear();
    TDLSQLiteMetadata *current = CurrentMetadata();
    if (FMetadataList) {
        for (int i = 0; i < FMetadataList->Count(); ++i) {
            TDLSQLiteMetadata *metadata = FMetadataList->Items(i);
            if (metadata != current) {
                ACombo.addItem(metadata->AliasName());
            }
        }
    }
    // A single database is selected at once. Otherwise the earlier text is looked up: with "a" and
    // "b" listed and "b" chosen before, the index is 1; if the text is gone it is -1 and nothing
    // is selected.
    ACombo.setCurrentIndex(ACombo.count() == 1 ? 0 : std::max(-1, ACombo.findText(before)));
    if (ACombo.currentText() != before) {
        FObjectsTree->clear();
    }
}

void TDataTransferWizardForm::BrowseScriptFile(TKorrinEdit &AEdit, bool ASave)
{
    auto dialog = TryGetService<IOpenDialog>();
    if (!dialog) {
        return;
    }
    // One key serves both opening and saving, so a folder used for an export is offered for the
    // next import too.
    const QString folderKey = QString::fromLatin1(Tools::SQLScriptFolderKey);
    dialog->SetIsSaveDialog(ASave);
    dialog->SetDefaultExt(QStringLiteral("sql"));
    dialog->SetFilter(Tr("SQL files") + QStringLiteral(" (*.sql)|*.sql|") + Tr("All files") +
                      QStringLiteral(" (*.*)|*.*"));
    if (FSettings) {
        dialog->SetInitialDir(FSettings->GetValues(folderKey));
    }
    dialog->SetFileName(AEdit.text());
    // Adds to the options the dialog already has. Saving asks before it overwrites and needs an
    // existing folder, while opening needs an existing file.
    dialog->SetOptions(dialog->GetOptions() | (ASave ? OpenDialogs::ofOverwritePrompt | OpenDialogs::ofPathMustExist
                                                     : OpenDialogs::ofFileMustExist));
    if (dialog->Execute()) {
        const QString fileName = dialog->GetFileName();
        if (FSettings) {
            FSettings->SetValues(folderKey, QFileInfo(fileName).absolutePath());
        }
        // The edit's textChanged handler does the rest: it rechecks the page and, for a source
        // script, clears the transaction check.
        AEdit.setText(fileName);
    }
    InvalidateSelection();
}

// Goes by position: the third radio gives CP_UTF8. The table needs an entry for each radio in
// FSourceEncodingRadios, as the index isn't checked. If no radio is ticked the result is ANSI.
std::unique_ptr<TEncoding> TDataTransferWizardForm::SourceEncoding() const
{
    static const int codePages[] = {TEncoding::CP_ANSI, 20127, TEncoding::CP_UTF8, TEncoding::CP_UTF16LE,
                                    TEncoding::CP_UTF16BE};
    for (int i = 0; i < FSourceEncodingRadios.size(); ++i) {
        if (FSourceEncodingRadios.at(i)->isChecked()) {
            return TEncoding::Create(codePages[i]);
        }
    }
    return TEncoding::ANSI();
}

// Works as SourceEncoding does, on the target page's radios. Both tables must keep the order of
// the captions in BuildPages.
std::unique_ptr<TEncoding> TDataTransferWizardForm::TargetEncoding() const
{
    static const int codePages[] = {TEncoding::CP_ANSI, 20127, TEncoding::CP_UTF8, TEncoding::CP_UTF16LE,
                                    TEncoding::CP_UTF16BE};
    for (int i = 0; i < FTargetEncodingRadios.size(); ++i) {
        if (FTargetEncodingRadios.at(i)->isChecked()) {
            return TEncoding::Create(codePages[i]);
        }
    }
    return TEncoding::ANSI();
}

// Runs each time the encoding page is set up, so the detected encoding replaces one that was saved
// or picked earlier.
void TDataTransferWizardForm::DetectScriptEncoding()
{
    const QString fileName = findChild<TKorrinEdit *>(QStringLiteral("SourceSQLScriptFileNameEdit"))->text();
    // Index 0, the ANSI radio, stands if the file is missing, nothing is detected or the code page
    // isn't listed below. A UTF-16le file, for example, ticks the radio at index 3.
    int index = 0;
    if (QFileInfo(fileName).isFile()) {
        if (const std::unique_ptr<TEncoding> encoding = DetectFileEncoding(fileName)) {
            switch (encoding->CodePage()) {
            case 0:
            case 20127:
                index = 1;
                break;
            case TEncoding::CP_UTF16LE:
                index = 3;
                break;
            case TEncoding::CP_UTF16BE:
                index = 4;
                break;
            case TEncoding::CP_UTF8:
                index = 2;
                break;
            default:
                break;
            }
        }
    }
    // setChecked doesn't raise clicked, so the transaction check that a user's click would start
    // is called directly afterwards.
    FSourceEncodingRadios.at(index)->setChecked(true);
    CheckScriptTransaction();
}

// Reads the script once and keeps the answer until the file name or the encoding is changed. The
// option switch is set at each call, even from a kept answer, so a choice the user made there is
// replaced.
void TDataTransferWizardForm::CheckScriptTransaction()
{
    if (!FSourceScriptTransactionChecked) {
        const QString fileName = findChild<TKorrinEdit *>(QStringLiteral("SourceSQLScriptFileNameEdit"))->text();
        // Cleared first, so a missing file or an exception from ScriptHasBegin counts as a script
        // without its own transaction.
        FSourceScriptUsesTransaction = false;
        if (QFileInfo(fileName).isFile()) {
            const std::unique_ptr<TEncoding> encoding = SourceEncoding();
            try {
                FSourceScriptUsesTransaction = ScriptHasBegin(fileName, encoding.get());
            } catch (const std::exception &) {
                // An unreadable script is reported by the run itself.
            }
        }
        // Set after a failure too, so an unreadable file isn't tried again until its name or
        // encoding changes.
        FSourceScriptTransactionChecked = true;
    }
    // SQLite refuses a BEGIN inside an open transaction, so a script that brings its own can't be
    // wrapped in another.
    findChild<TKorrinToggleSwitch *>(QStringLiteral("OptionsUseTransactionCheckBox"))
        ->SetChecked(!FSourceScriptUsesTransaction);
    // Whether pgOptions is shown depends on the answer just found.
    UpdatePageVisibility();
}

// Hides the options that don't apply to the chosen transfer. A hidden switch keeps its value and
// is still saved, so it comes back as it was when the choice changes.
void TDataTransferWizardForm::UpdateOptionsPage()
{
    const bool exporting = Action() == TAction::Export;
    const TKind source = SourceKind();
    const bool script = exporting && DestinationKind() == TKind::SQLScript;
    const bool objects = exporting || source == TKind::SQLiteDatabase || source == TKind::DataSource;
    // Keyed by the object names given in BuildPages, so the two must be changed together.
    // Importing a script leaves only the transaction switch, while an ODBC import adds emptying,
    // dropping, the index prefix and continuing on error.
    const QHash<QString, bool> shown = {
        {QStringLiteral("OptionsEmptyDestinationCheckBox"), objects},
        {QStringLiteral("OptionsDropDestinationCheckBox"), objects},
        {QStringLiteral("OptionsUseTransactionCheckBox"), true},
        {QStringLiteral("OptionsPrefixIndexNameCheckBox"), !exporting && source == TKind::DataSource},
        {QStringLiteral("OptionsPreserveRowIDCheckBox"), exporting || source == TKind::SQLiteDatabase},
        {QStringLiteral("OptionsIncludeColumnListCheckBox"), script},
        {QStringLiteral("OptionsContinueOnErrorCheckBox"), objects},
    };
    for (const auto &[toggle, label] : FOptionSwitches) {
        if (shown.contains(toggle->objectName())) {
            toggle->parentWidget()->setVisible(shown.value(toggle->objectName()));
        }
    }
}

// An ODBC import offers table structure, table data and indexes; other transfers offer all the
// switches in the list. The hidden ones are not turned off, so they can still read as on.
void TDataTransferWizardForm::UpdateObjectTypesPage()
{
    const bool dataSource = Action() == TAction::Import && SourceKind() == TKind::DataSource;
    for (TKorrinToggleSwitch *toggle : FObjectTypeSwitches) {
        const QString name = toggle->objectName();
        const bool always = name == QLatin1String("ObjectTypesTableStructureCheckBox") ||
                            name == QLatin1String("ObjectTypesTableDataCheckBox") ||
                            name == QLatin1String("ObjectTypesIndexesCheckBox");
        toggle->parentWidget()->setVisible(always || !dataSource);
    }
}

// --- Page flow ----------------------------------------------------------------------

void TDataTransferWizardForm::initializePage(int AId)
{
    // QWizard calls this method when a page is reached with Next, not on the way back, so going
    // back and forward again repeats the set-up below.
    UpdatePageVisibility();
    TKorrinWizard::initializePage(AId);
    switch (AId) {
    case pgAction: {
        TDLSQLiteMetadata *current = CurrentMetadata();
        // With the alias "shop" the label reads "Export data from selected database (shop)". The
        // text is put together from its beginning each time, so aliases don't pile up.
        const QString alias = current ? QStringLiteral(" (") + current->AliasName() + u')' : QString();
        FExportDescription->setText(Tr("Export data from selected database") + alias);
        FImportDescription->setText(Tr("Import data into selected database") + alias);
        break;
    }
    case pgTargetSQLiteDatabase:
        FillDatabaseCombo(*findChild<TKorrinComboBox *>(QStringLiteral("TargetSQLiteDatabaseComboBox")));
        break;
    case pgSourceSQLiteDatabase:
        FillDatabaseCombo(*findChild<TKorrinComboBox *>(QStringLiteral("SourceSQLiteDatabaseComboBox")));
        break;
    case pgSourceSQLScriptEncoding:
        DetectScriptEncoding();
        break;
    case pgOptions:
        UpdateOptionsPage();
        break;
    case pgObjectTypes:
        UpdateObjectTypesPage();
        break;
    case pgObjects:
        EnterObjectsPage();
        break;
    case pgInProgress:
        // The reset runs at once and the transfer only when the event loop is reached again, so
        // the page first appears in its reset state.
        ResetProgressPage();
        // Queued: the page paints before the transfer takes the thread.
        QMetaObject::invokeMethod(this, &TDataTransferWizardForm::RunTransfer, Qt::QueuedConnection);
        break;
    case pgFinish:
        // The transfer has ended by now, so there is nothing left for Cancel to stop.
        button(QWizard::CancelButton)->setEnabled(false);
        break;
    default:
        break;
    }
    // FillDatabaseCombo works with signals blocked, so the page has not yet heard of a changed
    // combo. Without this call the buttons could show the state from before the refill.
    Recheck(AId);
}

// During a transfer this just raises FAborted and leaves the form open, as the run still needs it.
// done and closeEvent have the same guard, since a dialog can be ended through each of them.
void TDataTransferWizardForm::reject()
{
    if (FInProgress) {
        FAborted = true;
        return;
    }
    TKorrinWizard::reject();
}

void TDataTransferWizardForm::done(int AResult)
{
    if (FInProgress) {
        FAborted = true;
        return;
    }
    if (FPlacement) {
        // In Qt both accept and reject end in done, so the placement is saved either way.
        FPlacement->Save();
    }
    TKorrinWizard::done(AResult);
}

void TDataTransferWizardForm::showEvent(QShowEvent *AEvent)
{
    TKorrinWizard::showEvent(AEvent);
    if (FPlacement) {
        // The form is kept between runs, so the placement is restored whenever it is shown and not
        // just when it is made.
        FPlacement->Restore();
    }
}

void TDataTransferWizardForm::closeEvent(QCloseEvent *AEvent)
{
    if (FInProgress) {
        FAborted = true;
        // An ignored close event keeps the window open.
        AEvent->ignore();
        return;
    }
    TKorrinWizard::closeEvent(AEvent);
}

// --- Service ------------------------------------------------------------------------

TDataTransferWizard::TDataTransferWizard() = default;

// The form goes with the service, and its destructor is what writes the wizard's choices to the
// settings.
TDataTransferWizard::~TDataTransferWizard() = default;

// The list is kept as well as passed on, because Form hands it to a form that is made later.
void TDataTransferWizard::SetMetadataList(TMetadataList *AValue)
{
    FMetadataList = AValue;
    if (FForm) {
        FForm->SetMetadataList(AValue);
    }
}

void TDataTransferWizard::SetSettings(TTessalySettings *AValue)
{
    // The state is read when the form is made.
    FSettings = AValue;
}

// Kept for a later form in the same way as the metadata list.
void TDataTransferWizard::SetSelectedObjects(const QStringList &AValue)
{
    FSelectedObjects = AValue;
    if (FForm) {
        FForm->SetSelectedObjects(AValue);
    }
}

// Makes the form on first use and keeps it, so the choices last from one run to the next.
// SetSettings must come before the first call, or the form is tied to the global settings.
TDataTransferWizardForm *TDataTransferWizard::Form()
{
    if (!FForm) {
        const auto guide = TryGetService<IUxGuide>();
        FForm = std::make_unique<TDataTransferWizardForm>(FSettings ? FSettings.data() : TTessalySettings::Global(),
                                                          guide ? guide->GetMainForm() : nullptr);
        FForm->SetMetadataList(FMetadataList);
        FForm->SetSelectedObjects(FSelectedObjects);
    }
    return FForm.get();
}

int TDataTransferWizard::Execute()
{
    TDataTransferWizardForm *form = Form();
    // A form used before would otherwise open on the page where the last run ended.
    form->restart();
    return form->exec();
}

namespace {

// Each service it creates is a new wizard with a form of its own, which isn't made until Form is
// first called.
class TDataTransferWizardFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDataTransferWizard>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDataTransferWizard, IDataTransferWizard>(QStringLiteral("TDataTransferWizard"));
    }
};

} // namespace

namespace DataTransferWizard {

// Has to be called before anyone asks for the wizard as a service, since nothing here registers
// the factory by itself.
void Register()
{
    RegisterServiceFactory(std::make_unique<TDataTransferWizardFactory>());
}

} // namespace DataTransferWizard
