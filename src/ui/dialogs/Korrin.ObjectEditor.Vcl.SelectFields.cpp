// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dialogs/Korrin.ObjectEditor.Vcl.SelectFields.h"

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/dialogs/Korrin.Dialogs.GenericTextInput.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lets the user choose fields and their order by moving them between two lists. FSelected, the
// chosen positions in FFieldNames in chosen order, is the state behind both lists; the available
// fields are worked out as the positions missing from it. A click handler checks the current row,
// changes FSelected and calls FillLists, which rebuilds both lists through Refill and then updates
// the buttons. The service method turns the caller's names into positions, runs the form and turns
// the positions back into names on OK.
void Refill(QListWidget &AList, const QStringList &ATexts, int ARow)
{
    // Clearing and filling change the current row, which would call UpdateButtons while the lists
    // are half rebuilt; FillLists calls it once at the end instead.
    const QSignalBlocker quiet(&AList);
    AList.clear();
    AList.addItems(ATexts);
    if (!ATexts.isEmpty()) {
        // Callers may pass a row that is out of range: with 3 texts, 5 becomes 2 and -1 becomes 0.
        // A list with items thus has a current row after each refill.
        AList.setCurrentRow(std::clamp(ARow, 0, int(ATexts.size()) - 1));
    }
}

} // namespace

namespace SelectFieldLists {

// Keeps the order of ANames and uses each position once. For fields {A, B, A}, the names {A, A, C}
// give {0, 2}: the second A skips the taken position 0, and C, which is no field, is dropped.
QList<int> PositionsOf(const QStringList &AFieldNames, const QStringList &ANames)
{
    QList<int> positions;
    for (const QString &name : ANames) {
        for (int i = 0; i < AFieldNames.size(); ++i) {
            if (AFieldNames[i] == name && !positions.contains(i)) {
                positions.append(i);
                break;
            }
        }
    }
    return positions;
}

} // namespace SelectFieldLists

TfrmSelectFields::TfrmSelectFields(QWidget *AOwner, const QStringList &AFieldNames, const QStringList &ADisplayNames)
    : TViewForm(AOwner), FFieldNames(AFieldNames), FDisplayNames(ADisplayNames)
{
    QBoxLayout *layout = Dialogs::SetUpDialog(*this, QStringLiteral("TfrmSelectFields"), QString());
    QWidget *panel = centralWidget();
    const auto guide = GetUxGuide();
    resize(480, 320);

    pnlTop = new TKorrinPanel(panel);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    auto *columns = new QHBoxLayout(pnlTop);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    const auto column = [&](const char *AName) {
        auto *made = new TKorrinPanel(pnlTop);
        made->setObjectName(QString::fromLatin1(AName));
        auto *inner = new QVBoxLayout(made);
        inner->setSpacing(0);
        return made;
    };
    // Puts a caption and a list into a column and stores both through the reference parameters.
    // The cast holds because column() gives each panel a QVBoxLayout.
    const auto list = [&](TKorrinPanel *AColumn, const char *ALabelName, const QString &ACaption, const char *AListName,
                          QPointer<TKorrinLabel> &ALabel, QPointer<QListWidget> &AList) {
        ALabel = new TKorrinLabel(AColumn);
        ALabel->setObjectName(QString::fromLatin1(ALabelName));
        ALabel->SetCaption(ACaption);
        AColumn->layout()->addWidget(ALabel);
        static_cast<QVBoxLayout *>(AColumn->layout())->addSpacing(guide->GetSpacingTextLabelVert());
        AList = new QListWidget(AColumn);
        AList->setObjectName(QString::fromLatin1(AListName));
        AList->setSelectionMode(QAbstractItemView::SingleSelection);
        AColumn->layout()->addWidget(AList);
    };
    // The left column comes first because the spacing at the top of the centre column is measured
    // from its label.
    pnlLeft = column("pnlLeft");
    list(pnlLeft, "lblAvailableFields", QStringLiteral("Available columns") + QLatin1Char(':'), "lbAvailableFields",
         lblAvailableFields, lbAvailableFields);
    pnlCenter = column("pnlCenter");
    // Each call adds its button below the previous one, so the order of the calls is the order on
    // screen.
    const auto button = [&](const char *AName, const QString &ACaption, void (TfrmSelectFields::*AClick)(QObject *)) {
        auto *made = new TKorrinButton(pnlCenter);
        made->setObjectName(QString::fromLatin1(AName));
        made->SetCommandButton(false);
        made->SetCaption(ACaption);
        made->setFixedHeight(guide->GetCommandButtonHeight());
        made->SetOnClick(TKorrinNotifyEvent(this, AClick));
        pnlCenter->layout()->addWidget(made);
        static_cast<QVBoxLayout *>(pnlCenter->layout())->addSpacing(guide->GetSpacingBetweenButtonsVert());
        return made;
    };
    // The first button starts level with the lists.
    static_cast<QVBoxLayout *>(pnlCenter->layout())
        ->addSpacing(lblAvailableFields->sizeHint().height() + guide->GetSpacingTextLabelVert());
    btnAdd = button("btnAdd", QStringLiteral("Add") + QStringLiteral("->"), &TfrmSelectFields::AddClick);
    btnAddAll = button("btnAddAll", QStringLiteral("Add All") + QStringLiteral(" ->"), &TfrmSelectFields::AddAllClick);
    btnRemove = button("btnRemove", QStringLiteral("<- ") + QStringLiteral("Remove"), &TfrmSelectFields::RemoveClick);
    btnRemoveAll =
        button("btnRemoveAll", QStringLiteral("<- ") + QStringLiteral("Remove All"), &TfrmSelectFields::RemoveAllClick);
    btnMoveUp = button("btnMoveUp", QStringLiteral("Move Up"), &TfrmSelectFields::MoveUpClick);
    btnMoveDown = button("btnMoveDown", QStringLiteral("Move Down"), &TfrmSelectFields::MoveDownClick);
    static_cast<QVBoxLayout *>(pnlCenter->layout())->addStretch(1);
    pnlRight = column("pnlRight");
    list(pnlRight, "lblSelectedFields", QStringLiteral("Selected columns") + QLatin1Char(':'), "lbSelectedFields",
         lblSelectedFields, lbSelectedFields);
    // The lists share the spare width equally; the centre, with stretch 0, keeps the fixed width
    // that LayoutColumns gives it.
    columns->addWidget(pnlLeft, 1);
    columns->addWidget(pnlCenter, 0);
    columns->addWidget(pnlRight, 1);
    layout->addWidget(pnlTop, 1);

    pnlBottom = TextInputs::AddOkCancel(panel, btnOK, btnCancel);
    layout->addWidget(pnlBottom);

    // A double click does the same as the button, working on the list's current row; the handlers
    // ignore their sender.
    connect(lbAvailableFields, &QListWidget::itemDoubleClicked, this, [this] { AddClick(this); });
    connect(lbSelectedFields, &QListWidget::itemDoubleClicked, this, [this] { RemoveClick(this); });
    // Connected once all lists and buttons exist, since UpdateButtons uses them without testing.
    connect(lbAvailableFields, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });
    connect(lbSelectedFields, &QListWidget::currentRowChanged, this, [this] { UpdateButtons(); });

    const int labelHeight = lblAvailableFields->sizeHint().height();
    // Room for the label, six buttons with five gaps, and the bottom panel. With margins and
    // unrelated spacing of 10, label 15, text gap 5, buttons 25 and button gaps 5 this is 250, and
    // the width 250 * 4 / 3 = 333.
    const int minimumHeight = guide->GetSpacingDialogBoxMarginVert() + labelHeight + guide->GetSpacingTextLabelVert() +
                              6 * guide->GetCommandButtonHeight() + 5 * guide->GetSpacingBetweenButtonsVert() +
                              guide->GetCommandButtonHeight() + guide->GetSpacingUnrelatedControlsVert() +
                              guide->GetSpacingDialogBoxMarginVert();
    SetMinimumClientSize(QSize(minimumHeight * 4 / 3, minimumHeight));
    LayoutColumns();
    FillLists(0, 0);
    // Until here resizeEvent leaves the columns alone, because LayoutColumns needs the panels and
    // buttons made above.
    FInitialized = true;
}

// A display name list that is too short is allowed: with 3 fields and 2 display names, field 2
// shows its field name.
QString TfrmSelectFields::DisplayName(int AField) const
{
    return AField < FDisplayNames.size() ? FDisplayNames[AField] : FFieldNames.value(AField);
}

// The result ascends by position, so a removed field returns to its original place. Row r of the
// available list stands for element r of this result, which AddClick relies on.
QList<int> TfrmSelectFields::AvailableFields() const
{
    QList<int> available;
    for (int i = 0; i < FFieldNames.size(); ++i) {
        if (!FSelected.contains(i)) {
            available.append(i);
        }
    }
    return available;
}

QStringList TfrmSelectFields::AvailableDisplayNames() const
{
    QStringList names;
    for (int field : AvailableFields()) {
        names.append(DisplayName(field));
    }
    return names;
}

QStringList TfrmSelectFields::SelectedDisplayNames() const
{
    QStringList names;
    for (int field : FSelected) {
        names.append(DisplayName(field));
    }
    return names;
}

// Returns the field names, not the display names shown in the list, in the order the user
// arranged.
QStringList TfrmSelectFields::SelectedFieldNames() const
{
    QStringList names;
    for (int field : FSelected) {
        names.append(FFieldNames.value(field));
    }
    return names;
}

// Drops positions out of range and repeated ones, keeping the first: with 3 fields, {2, 2, 9, 0}
// becomes {2, 0}. A field therefore cannot be in the list twice.
void TfrmSelectFields::SetSelected(const QList<int> &AValue)
{
    FSelected.clear();
    for (int field : AValue) {
        if (field >= 0 && field < FFieldNames.size() && !FSelected.contains(field)) {
            FSelected.append(field);
        }
    }
    FillLists(0, 0);
}

void TfrmSelectFields::FillLists(int AAvailableRow, int ASelectedRow)
{
    Refill(*lbAvailableFields, AvailableDisplayNames(), AAvailableRow);
    Refill(*lbSelectedFields, SelectedDisplayNames(), ASelectedRow);
    // Needed explicitly, as Refill blocks the signals that would otherwise lead here.
    UpdateButtons();
}

void TfrmSelectFields::UpdateButtons()
{
    // After a refill a current row exists exactly when the list has items, so this one test serves
    // the "All" buttons too.
    const bool available = lbAvailableFields->currentRow() >= 0;
    const int row = lbSelectedFields->currentRow();
    const bool selected = row >= 0;
    btnAdd->setEnabled(available);
    btnAddAll->setEnabled(available);
    btnRemove->setEnabled(selected);
    btnRemoveAll->setEnabled(selected);
    btnMoveUp->setEnabled(selected && row > 0);
    btnMoveDown->setEnabled(selected && row < lbSelectedFields->count() - 1);
}

// The available row stays where it was and so moves on to the next field. With {0, 2, 3} available
// and row 1 current, field 2 is appended and selected on the right, and row 1 on the left is now
// field 3.
void TfrmSelectFields::AddClick(QObject *)
{
    const QList<int> available = AvailableFields();
    const int row = lbAvailableFields->currentRow();
    if (row < 0 || row >= available.size()) {
        return;
    }
    FSelected.append(available[row]);
    FillLists(row, int(FSelected.size()) - 1);
}

void TfrmSelectFields::AddAllClick(QObject *)
{
    if (lbAvailableFields->currentRow() < 0) {
        return;
    }
    // The remaining fields follow those already chosen, in field order: with 4 fields, {2} becomes
    // {2, 0, 1, 3}.
    FSelected.append(AvailableFields());
    FillLists(0, 0);
}

void TfrmSelectFields::RemoveClick(QObject *)
{
    const int row = lbSelectedFields->currentRow();
    if (row < 0 || row >= FSelected.size()) {
        return;
    }
    // Taken out first, so that AvailableFields already contains the field and its row there can be
    // made current. With 4 fields and {3, 1} selected, removing row 1 makes {0, 1, 2} available
    // and field 1 current at row 1.
    const int field = FSelected.takeAt(row);
    FillLists(int(AvailableFields().indexOf(field)), row);
}

void TfrmSelectFields::RemoveAllClick(QObject *)
{
    if (lbSelectedFields->currentRow() < 0) {
        return;
    }
    FSelected.clear();
    FillLists(0, 0);
}

void TfrmSelectFields::MoveUpClick(QObject *)
{
    const int row = lbSelectedFields->currentRow();
    if (row <= 0 || row >= FSelected.size()) {
        return;
    }
    FSelected.swapItemsAt(row, row - 1);
    // The selection follows the moved field, so repeated clicks carry it further up. The available
    // row is read before the lists are cleared and is kept.
    FillLists(lbAvailableFields->currentRow(), row - 1);
}

void TfrmSelectFields::MoveDownClick(QObject *)
{
    const int row = lbSelectedFields->currentRow();
    // The last row has nothing below it to swap with; an empty list, with row -1, stops here as
    // well.
    if (row < 0 || row + 1 >= FSelected.size()) {
        return;
    }
    FSelected.swapItemsAt(row, row + 1);
    FillLists(lbAvailableFields->currentRow(), row + 1);
}

void TfrmSelectFields::LayoutColumns()
{
    const auto guide = GetUxGuide();
    const QFontMetrics metrics(font());
    int widest = guide->GetCommandButtonWidth();
    for (const TKorrinButton *button : {btnAdd.data(), btnRemove.data(), btnMoveUp.data(), btnMoveDown.data()}) {
        // Caption width plus padding on both sides, but no less than the guide's button width: a
        // caption of 60 with padding 10 gives 80 against a guide width of 75.
        widest = std::max(widest, metrics.horizontalAdvance(TKorrinButton::MeasuredCaption(button->Caption())) +
                                      2 * guide->GetSpacingUnrelatedControlsHorz());
    }
    const int related = guide->GetSpacingRelatedControlsHorz();
    pnlCenter->layout()->setContentsMargins(related, guide->GetSpacingDialogBoxMarginVert(), related, 0);
    // The side margins lie inside the fixed width and are added to it: buttons of 80 with margins
    // of 5 make the panel 90 wide.
    pnlCenter->setFixedWidth(widest + 2 * related);
    pnlLeft->layout()->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(),
                                          guide->GetSpacingDialogBoxMarginVert(), 0, 0);
    pnlRight->layout()->setContentsMargins(0, guide->GetSpacingDialogBoxMarginVert(),
                                           guide->GetSpacingDialogBoxMarginHorz(), 0);
}

void TfrmSelectFields::resizeEvent(QResizeEvent *AEvent)
{
    TViewForm::resizeEvent(AEvent);
    if (FInitialized) {
        LayoutColumns();
    }
}

// Measured again before the base class shows the form, so that the columns fit the font it has by
// then.
void TfrmSelectFields::showEvent(QShowEvent *AEvent)
{
    LayoutColumns();
    TViewForm::showEvent(AEvent);
}

bool TSelectFieldsDialog::SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames,
                                       QStringList &ASelected, const QString &ACaption)
{
    TfrmSelectFields form(Dialogs::DialogOwner(), AFieldNames, ADisplayNames);
    form.SetPersistPlacement(true);
    form.SetCaption(ACaption);
    // Names that match no field are lost at this point, so after OK they are missing from
    // ASelected; on Cancel ASelected stays untouched.
    form.SetSelected(SelectFieldLists::PositionsOf(AFieldNames, ASelected));
    if (form.ShowModal() != mrOk) {
        return false;
    }
    ASelected = form.SelectedFieldNames();
    return true;
}

bool SelectFields(const QStringList &AFieldNames, const QStringList &ADisplayNames, QStringList &ASelected,
                  const QString &ACaption)
{
    return GetService<ISelectFieldsDialog>()->SelectFields(AFieldNames, ADisplayNames, ASelected, ACaption);
}
