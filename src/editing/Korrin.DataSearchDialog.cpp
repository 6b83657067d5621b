// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.DataSearchDialog.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Services.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QCheckBox>
#include <QHBoxLayout>

#include <algorithm>

// Adds a row to the finished base dialog: it is inserted right below the search row, and the tab
// order is joined up so that Tab goes from the search text to the field box and on to the "..."
// button.
TfrmDataSearchDialog::TfrmDataSearchDialog(QWidget *AOwner) : TfrmTextSearchDialog(AOwner)
{
    setObjectName(QStringLiteral("frmDataSearchDialog"));
    FFieldsRow = new TKorrinPanel(centralWidget());
    FFieldsRow->setObjectName(QStringLiteral("pnlFields"));
    auto *row = new QHBoxLayout(FFieldsRow);
    FFieldsLabel = new TKorrinLabel(FFieldsRow);
    FFieldsLabel->setObjectName(QStringLiteral("lblFields"));
    FFieldsLabel->SetCaption(QStringLiteral("Search in fields:"));
    FFieldsLabel->SetLayout(TTextLayout::tlCenter);
    row->addWidget(FFieldsLabel);
    FFieldsComboBox = new TKorrinComboBox(FFieldsRow);
    FFieldsComboBox->setObjectName(QStringLiteral("cbFields"));
    FFieldsComboBox->SetStyle(TComboBoxStyle::csDropDown);
    // Enter must not add the typed text to the list by itself; UpdateHistory does that.
    FFieldsComboBox->setInsertPolicy(QComboBox::NoInsert);
    FFieldsLabel->setBuddy(FFieldsComboBox);
    row->addWidget(FFieldsComboBox, 1);
    FSelectButton = new TKorrinButton(FFieldsRow);
    FSelectButton->setObjectName(QStringLiteral("btnSelectFields"));
    FSelectButton->SetCaption(QStringLiteral("..."));
    FSelectButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmDataSearchDialog::SelectFieldsClick));
    row->addWidget(FSelectButton);
    FRows->insertWidget(FRows->indexOf(FSearchRow) + 1, FFieldsRow);

    // Searching a selection has no meaning for dataset rows, so the base dialog's check box is
    // hidden. It is looked up by object name and may be absent.
    if (auto *selectionOnly = findChild<QCheckBox *>(QStringLiteral("cbSearchSelectedOnly"))) {
        selectionOnly->hide();
    }
    setTabOrder(FSearchTextComboBox, FFieldsComboBox);
    setTabOrder(FFieldsComboBox, FSelectButton);
}

// The lists run in parallel: entry i of ADisplayNames is the caption of entry i of ANames.
void TfrmDataSearchDialog::SetAvailableFields(const QStringList &ANames, const QStringList &ADisplayNames)
{
    FFieldNames = ANames;
    FDisplayNames = ADisplayNames;
}

// The typed list goes in as the initial selection and is rewritten only when the picker returns
// true. Without a registered ISelectFieldsDialog nothing happens.
void TfrmDataSearchDialog::SelectFields()
{
    auto dialog = TryGetService<ISelectFieldsDialog>();
    if (!dialog) {
        return;
    }
    QStringList selected;
    SplitIdentifierList(FieldsText(), selected, QLatin1Char(','));
    // Empty names, as from stray commas, stand for no field and would only confuse the selection.
    selected.removeAll(QString());
    if (dialog->SelectFields(FFieldNames, FDisplayNames, selected, QStringLiteral("Select fields"))) {
        SetFieldsText(JoinIdentifierList(selected, true, QLatin1Char(',')));
    }
}

void TfrmDataSearchDialog::ApplyLayout()
{
    const auto guide = GetUxGuide();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int textHeight = guide->GetTextBoxHeight();
    // The top margin is counted into the row's fixed height below, so it doesn't squeeze the box:
    // a text height of 23 and a margin of 11 make a row of 34.
    FFieldsRow->layout()->setContentsMargins(marginH, guide->GetSpacingUnrelatedControlsVert(), marginH, 0);
    static_cast<QBoxLayout *>(FFieldsRow->layout())->setSpacing(guide->GetSpacingTextLabelHorz());
    FFieldsRow->setFixedHeight(textHeight + guide->GetSpacingUnrelatedControlsVert());
    FFieldsComboBox->setFixedHeight(textHeight);
    FSelectButton->setFixedSize(textHeight, textHeight);
    // Both labels as wide as the wider, so the two boxes line up.
    FSearchLabel->setMinimumWidth(0);
    FFieldsLabel->setMinimumWidth(0);
    const int labelWidth = std::max(FSearchLabel->sizeHint().width(), FFieldsLabel->sizeHint().width());
    FSearchLabel->setFixedWidth(labelWidth);
    FFieldsLabel->setFixedWidth(labelWidth);
    // Runs last, so the base layout works with the label widths and row height set here.
    TfrmTextSearchDialog::ApplyLayout();
}

// An empty field list, which means all fields, is not put into the history.
void TfrmDataSearchDialog::UpdateHistory()
{
    TfrmTextSearchDialog::UpdateHistory();
    if (!FieldsText().isEmpty()) {
        SearchHistory::MoveTextToTop(*FFieldsComboBox, false);
    }
}
