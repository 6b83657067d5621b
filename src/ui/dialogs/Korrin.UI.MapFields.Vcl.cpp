// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.UI.MapFields.Vcl.h"

#include "ui/Korrin.Localization.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/dialogs/FieldMappingModel.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "dataset/DataSet.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/UnhandledErrors.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The metrics the layout takes, from the layout metrics service when there is one.
struct TMetrics {
    // These values stand only when no guide is registered; a registered guide replaces every one
    // of them, the font included.
    int MarginHorz = 11;
    int MarginVert = 11;
    int LabelSpacing = 5;
    int UnrelatedSpacing = 11;
    int ButtonSpacing = 7;
    int ButtonWidth = 75;
    int ButtonHeight = 23;
    // Read anew for each TMetrics, so the application object must exist by then and a font changed
    // later is picked up.
    QFont Font = QApplication::font();
};

TMetrics Metrics()
{
    TMetrics metrics;
    if (const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>()) {
        metrics.MarginHorz = guide->GetSpacingDialogBoxMarginHorz();
        metrics.MarginVert = guide->GetSpacingDialogBoxMarginVert();
        metrics.LabelSpacing = guide->GetSpacingTextLabelVert();
        metrics.UnrelatedSpacing = guide->GetSpacingUnrelatedControlsVert();
        metrics.ButtonSpacing = guide->GetSpacingBetweenButtonsHorz();
        metrics.ButtonWidth = guide->GetCommandButtonWidth();
        metrics.ButtonHeight = guide->GetCommandButtonHeight();
        metrics.Font = guide->GetMainFont();
    }
    return metrics;
}

// The source column's editor: a fixed drop-down list of the pick list, 20 rows high.
class TMappingComboDelegate : public QStyledItemDelegate {
public:
    // Keeps a reference to the model rather than a copy of its pick list, so the delegate can be
    // installed before any fields are set.
    TMappingComboDelegate(TFieldMappingModel &AMappings, QObject *AParent)
        : QStyledItemDelegate(AParent), FMappings(AMappings)
    {
    }

    QWidget *createEditor(QWidget *AParent, const QStyleOptionViewItem &AOption,
                          const QModelIndex &AIndex) const override
    {
        if (AIndex.column() != TFieldMappingModel::SourceColumn) {
            return QStyledItemDelegate::createEditor(AParent, AOption, AIndex);
        }
        auto *combo = new QComboBox(AParent);
        // Without free typing, the user can only choose a name that the pick list holds.
        combo->setEditable(false);
        combo->setMaxVisibleItems(20);
        // The list is read each time an editor opens, so it shows the fields given to the model by
        // then.
        combo->addItems(FMappings.PickList());
        return combo;
    }
    void setEditorData(QWidget *AEditor, const QModelIndex &AIndex) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            // findText answers -1 for a text that is not in the list; the maximum turns that into
            // 0, so the box starts on the first entry instead of blank. A text found at position 3
            // stays at 3.
            combo->setCurrentIndex(std::max(0, int(combo->findText(AIndex.data(Qt::EditRole).toString()))));
            return;
        }
        QStyledItemDelegate::setEditorData(AEditor, AIndex);
    }
    void setModelData(QWidget *AEditor, QAbstractItemModel *AModel, const QModelIndex &AIndex) const override
    {
        // The branch goes by the kind of editor, matching setEditorData, and writes the shown
        // text, not the index, because the model's edit value is a name.
        if (auto *combo = qobject_cast<QComboBox *>(AEditor)) {
            AModel->setData(AIndex, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(AEditor, AModel, AIndex);
    }

private:
    // Not owned. The form creates the model as its child and the delegate belongs to the form's
    // grid, so the reference is good only while the form lives.
    TFieldMappingModel &FMappings;
};

TKorrinButton *MakeButton(QWidget *AParent, const QString &AName, const QString &ACaption)
{
    auto *button = new TKorrinButton(AParent);
    button->setObjectName(AName);
    button->SetCaption(ACaption);
    button->SetAutoWidth(true);
    return button;
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. The
// four buttons take FBottomPanel as parent, so it must stay declared before them. All widgets and
// the model have a parent within the form, which is why the destructor has nothing to free.
TfrmFieldMapping::TfrmFieldMapping(QWidget *AOwner)
    : QDialog(AOwner), FMappings(new TFieldMappingModel(this)), FGrid(new QTableView(this)),
      FDescriptionLabel(new TKorrinLabel(this)), FBottomPanel(new QWidget(this)),
      FAutoButton(MakeButton(FBottomPanel, QStringLiteral("FAutoButton"), QStringLiteral("Auto"))),
      FClearButton(MakeButton(FBottomPanel, QStringLiteral("FClearButton"), QStringLiteral("Clear All"))),
      FOKButton(MakeButton(FBottomPanel, QStringLiteral("FOKButton"), Localize(QStringLiteral("OK")))),
      FCancelButton(MakeButton(FBottomPanel, QStringLiteral("FCancelButton"), Localize(QStringLiteral("Cancel"))))
{
    InitializeComponents();
}

TfrmFieldMapping::~TfrmFieldMapping() = default;

void TfrmFieldMapping::InitializeComponents()
{
    setObjectName(QStringLiteral("frmFieldMapping"));
    setWindowTitle(QStringLiteral("Field Mapping"));
    FDescriptionLabel->setObjectName(QStringLiteral("FDescriptionLabel"));
    FDescriptionLabel->SetCaption(QString::fromLatin1(DefaultPrompt));
    FDescriptionLabel->SetWordWrap(true);

    FGrid->setObjectName(QStringLiteral("dbgFieldMappings"));
    FGrid->setModel(FMappings);
    // A view does not take ownership of its delegate; the grid is passed as parent so that the
    // delegate is freed with it.
    FGrid->setItemDelegate(new TMappingComboDelegate(*FMappings, FGrid));
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    FGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    FGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    FGrid->verticalHeader()->hide();

    FOKButton->SetDefault(true);
    FCancelButton->SetCancel(true);
    connect(FAutoButton, &QPushButton::clicked, this, &TfrmFieldMapping::AutoClick);
    connect(FClearButton, &QPushButton::clicked, this, &TfrmFieldMapping::ClearClick);
    connect(FOKButton, &QPushButton::clicked, this, &TfrmFieldMapping::OKClick);
    connect(FCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout(FBottomPanel);
    buttons->addWidget(FAutoButton);
    buttons->addWidget(FClearButton);
    buttons->addStretch(1);
    buttons->addWidget(FOKButton);
    buttons->addWidget(FCancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(FDescriptionLabel);
    // The stretch factor gives the grid all the extra height when the window grows; the label and
    // the button row keep theirs.
    layout->addWidget(FGrid, 1);
    layout->addWidget(FBottomPanel);
    setTabOrder(FAutoButton, FClearButton);
    setTabOrder(FClearButton, FOKButton);
    setTabOrder(FOKButton, FCancelButton);
    // Comes last because it casts both layouts and measures the buttons and the label, which must
    // all be in place with their captions.
    ApplyLayoutMetrics();
}

// Called once, when the layouts are complete. Every call inserts two more spacers, so calling it
// again to refresh the metrics would widen the gaps.
void TfrmFieldMapping::ApplyLayoutMetrics()
{
    const TMetrics metrics = Metrics();
    // Set before anything is measured: the children inherit the font, and the button widths and
    // label height below depend on it.
    setFont(metrics.Font);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    layout->setContentsMargins(metrics.MarginHorz, metrics.MarginVert, metrics.MarginHorz, metrics.MarginVert);
    // No general spacing, since the two gaps differ and are inserted one by one.
    layout->setSpacing(0);
    // The label's spacing above the grid, the unrelated-controls spacing above the buttons.
    FGrid->setContentsMargins(0, 0, 0, 0);
    // The positions count the items as they stand at each call. Label, grid and buttons start at
    // 0, 1 and 2; a spacer at 1 moves the grid to 2 and the buttons to 3, so the second spacer at
    // 3 lands between those two.
    layout->insertSpacing(1, metrics.LabelSpacing);
    layout->insertSpacing(3, metrics.UnrelatedSpacing);
    auto *buttons = static_cast<QHBoxLayout *>(FBottomPanel->layout());
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(metrics.ButtonSpacing);
    for (TKorrinButton *button : {FAutoButton, FClearButton, FOKButton, FCancelButton}) {
        button->setFixedHeight(metrics.ButtonHeight);
    }
    int buttonWidths = 0;
    // A button counts with its caption's width but never less than the standard one. With a
    // standard of 75 and no longer caption, the four make 300; three gaps of 7 and two margins of
    // 11 bring the least window width to 343.
    for (TKorrinButton *button : {FAutoButton, FClearButton, FOKButton, FCancelButton}) {
        buttonWidths += std::max(button->GetOptimalWidth(), metrics.ButtonWidth);
    }
    const int bottomHeight = metrics.MarginVert + metrics.ButtonHeight + metrics.UnrelatedSpacing;
    const int labelHeight = FDescriptionLabel->sizeHint().height();
    // The height keeps eight button heights free for the grid. With the fallback metrics and a
    // label 13 high that is 13 + 45 + 5 + 22 + 184 = 269.
    setMinimumSize(buttonWidths + 3 * metrics.ButtonSpacing + 2 * metrics.MarginHorz,
                   labelHeight + bottomHeight + metrics.LabelSpacing + 2 * metrics.MarginVert +
                       8 * metrics.ButtonHeight);
}

// Only stores the datasets. Their field names are read when the form is first shown, so this has
// to be called before exec.
void TfrmFieldMapping::SetDataSets(TDataSet *ASourceDataSet, TDataSet *ADestDataSet)
{
    FSourceDataSet = ASourceDataSet;
    FDestDataSet = ADestDataSet;
}

void TfrmFieldMapping::SetPrompt(const QString &AValue)
{
    FDescriptionLabel->SetCaption(AValue);
}

void TfrmFieldMapping::showEvent(QShowEvent *AEvent)
{
    QDialog::showEvent(AEvent);
    // A window can receive more than one show event. The flag keeps later ones from running the
    // automatic mapping again over the user's choices, and as it is set first, a failed start is
    // not repeated either.
    if (!FShown) {
        FShown = true;
        // Exceptions must not pass through Qt's event delivery, so a failure is reported here and
        // the dialog stays open.
        try {
            FormShow();
        } catch (...) {
            HandleApplicationException(QStringLiteral("showing the field mapping"));
        }
    }
}

void TfrmFieldMapping::FormShow()
{
    Assertions::Assert(FSourceDataSet && FDestDataSet, QStringLiteral("the field mapping needs both datasets"));
    // The fields go in before AutoClick, which then matches them and fills the result lists, so
    // the user starts from a proposal instead of an empty mapping.
    FMappings->SetFields(TFieldMappingModel::FieldNames(*FSourceDataSet),
                         TFieldMappingModel::DestinationFieldNames(*FDestDataSet));
    AutoClick();
    if (FMappings->rowCount() > 0) {
        // Makes the source cell of the first row current, so a key press can open its drop-down
        // list at once. With no rows there is nothing to select.
        FGrid->setCurrentIndex(FMappings->index(0, TFieldMappingModel::SourceColumn));
    }
}

// Wraps a change to the whole mapping. The current row is remembered by its destination field, not
// its number, so it is found even if the change moves rows. When the name is empty or no longer
// present, the current cell stays as the change left it.
template <class F> void TfrmFieldMapping::KeepingCurrentRow(F &&AChange)
{
    const int row = FGrid->currentIndex().row();
    const QString destination = FMappings->DestinationField(row);
    FGrid->closePersistentEditor(FGrid->currentIndex());
    AChange();
    // The same row, found again by its field.
    for (int i = 0; i < FMappings->rowCount(); ++i) {
        if (!destination.isEmpty() && FMappings->DestinationField(i) == destination) {
            FGrid->setCurrentIndex(FMappings->index(i, FGrid->currentIndex().column()));
            break;
        }
    }
    // Brings both result lists in line with the model right after the change, without waiting for
    // OK.
    FMappings->Result(FSourceFields, FDestFields);
}

void TfrmFieldMapping::AutoClick()
{
    KeepingCurrentRow([this] { FMappings->Auto(); });
}

void TfrmFieldMapping::ClearClick()
{
    KeepingCurrentRow([this] { FMappings->ClearAll(); });
}

void TfrmFieldMapping::OKClick()
{
    // Collected again because choices made in the drop-down lists go straight to the model and do
    // not pass through KeepingCurrentRow.
    FMappings->Result(FSourceFields, FDestFields);
    accept();
}

// The form lives only for this call, centred on no particular owner when no window of the
// application is active. Note the parameter order: destination fields come before source fields.
bool TMapFieldsVcl::DataMapFields(TDataSet *ASourceDataSet, TDataSet *ADestDataSet, const QString &APrompt,
                                  QStringList &ADestFields, QStringList &ASourceFields)
{
    TfrmFieldMapping form(QApplication::activeWindow());
    form.SetDataSets(ASourceDataSet, ADestDataSet);
    form.SetPrompt(APrompt);
    // Only OKClick accepts the form. Cancel, Escape and closing the window all end in the branch
    // that empties both lists, so a caller cannot go on with pairs left from an earlier call.
    if (form.exec() == QDialog::Accepted) {
        ASourceFields = form.SourceFields();
        ADestFields = form.DestFields();
        return true;
    }
    ASourceFields.clear();
    ADestFields.clear();
    return false;
}

namespace {

class TMapFieldsVclFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TMapFieldsVcl>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMapFieldsVcl, IMapFields>(QStringLiteral("TMapFieldsVcl"));
    }
};

} // namespace

// Must run before the first GetMapFields call, which raises while no factory is registered.
void RegisterMapFieldsService()
{
    RegisterServiceFactory(std::make_unique<TMapFieldsVclFactory>());
}
