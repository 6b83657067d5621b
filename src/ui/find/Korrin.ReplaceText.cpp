// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Korrin.ReplaceText.h"

#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QHBoxLayout>

#include <algorithm>

// Extends the search dialog with a second text row, built by the constructor once the base
// constructor has made its own rows. When the form shows, ApplyLayout sizes the new row and lets
// the base finish the window. When it closes with OK, UpdateHistory stores both texts in their
// lists.
TfrmTextReplaceDialog::TfrmTextReplaceDialog(QWidget *AOwner) : TfrmTextSearchDialog(AOwner)
{
    setObjectName(QStringLiteral("frmTextReplaceDialog"));
    FReplaceRow = new TKorrinPanel(centralWidget());
    FReplaceRow->setObjectName(QStringLiteral("pnlReplace"));
    auto *row = new QHBoxLayout(FReplaceRow);
    FReplaceLabel = new TKorrinLabel(FReplaceRow);
    FReplaceLabel->setObjectName(QStringLiteral("lblReplace"));
    FReplaceLabel->SetCaption(QStringLiteral("Replace with:"));
    FReplaceLabel->SetLayout(TTextLayout::tlCenter);
    row->addWidget(FReplaceLabel);
    FReplaceTextComboBox = new TKorrinComboBox(FReplaceRow);
    FReplaceTextComboBox->setObjectName(QStringLiteral("cbReplaceText"));
    FReplaceTextComboBox->SetStyle(TComboBoxStyle::csDropDown);
    FReplaceTextComboBox->setInsertPolicy(QComboBox::NoInsert);
    FReplaceLabel->setBuddy(FReplaceTextComboBox);
    row->addWidget(FReplaceTextComboBox, 1);
    // Counted from the search row's index, so the new row lands directly below it and above the
    // options.
    FRows->insertWidget(FRows->indexOf(FSearchRow) + 1, FReplaceRow);
}

void TfrmTextReplaceDialog::ApplyLayout()
{
    const auto guide = GetUxGuide();
    FReplaceRow->layout()->setContentsMargins(guide->GetSpacingDialogBoxMarginHorz(),
                                              guide->GetSpacingUnrelatedControlsVert(),
                                              guide->GetSpacingDialogBoxMarginHorz(), 0);
    static_cast<QBoxLayout *>(FReplaceRow->layout())->setSpacing(guide->GetSpacingTextLabelHorz());
    FReplaceRow->setFixedHeight(guide->GetTextBoxHeight() + guide->GetSpacingUnrelatedControlsVert());
    FReplaceTextComboBox->setFixedHeight(guide->GetTextBoxHeight());
    // Both labels as wide as the wider, so the two boxes line up.
    const int labelWidth = std::max(FSearchLabel->sizeHint().width(), FReplaceLabel->sizeHint().width());
    FSearchLabel->setFixedWidth(labelWidth);
    FReplaceLabel->setFixedWidth(labelWidth);
    // Must come last: the base fits the window to its rows and then fixes its size, so the replace
    // row and label widths have to be settled by now.
    TfrmTextSearchDialog::ApplyLayout();
}

void TfrmTextReplaceDialog::UpdateHistory()
{
    TfrmTextSearchDialog::UpdateHistory();
    // An empty replacement is valid but not remembered. Case is ignored here, unlike for the
    // search text, so "Foo" takes the place of "foo".
    if (!ReplaceText().isEmpty()) {
        SearchHistory::MoveTextToTop(*FReplaceTextComboBox, true);
    }
}
