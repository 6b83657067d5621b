// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/EditorButtonColumn.h"

#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QWidget>

#include <algorithm>

// Lays out the buttons in two passes, because the common width is known only once each caption has
// been measured. The constructor makes the buttons and collects the largest width in FWidth; Widen
// may raise it further, and Finish applies it. A Widen after Finish changes nothing on screen
// until Finish runs again.
TEditorButtonColumn::TEditorButtonColumn(QWidget *AParent, std::initializer_list<TEditorButtonRow> ARows)
    : FPanel(new TKorrinPanel(AParent)), FLayout(new QVBoxLayout(FPanel))
{
    const auto guide = GetUxGuide();
    FPanel->setObjectName(QStringLiteral("pnlButtons"));
    FMarginHorz = guide->GetSpacingDialogBoxMarginHorz();
    const int marginVert = guide->GetSpacingDialogBoxMarginVert();
    FLayout->setContentsMargins(FMarginHorz, marginVert, FMarginHorz, marginVert);
    FLayout->setSpacing(guide->GetSpacingBetweenButtonsVert());
    FWidth = guide->GetCommandButtonWidth();
    for (const TEditorButtonRow &row : ARows) {
        auto *button = new TKorrinButton(FPanel);
        button->setObjectName(QString::fromLatin1(row.Name));
        button->SetCaption(QString::fromLatin1(row.Caption));
        SetControlHint(button, QString::fromLatin1(row.Hint));
        button->SetModalResult(row.Result);
        if (row.OnClick.IsAssigned()) {
            button->SetOnClick(row.OnClick);
        }
        // The object name decides this, so renaming the row loses the Escape key.
        if (button->objectName() == QLatin1String("btnCancel")) {
            button->SetCancel(true);
        }
        button->setFixedHeight(guide->GetCommandButtonHeight());
        FWidth = std::max(FWidth, button->GetOptimalWidth());
        FLayout->addWidget(button);
        FButtons.append(button);
    }
    FLayout->addStretch(1);
}

// With a guide width of 75, captions needing 60 and 92 and side margins of 8, each button becomes
// 92 wide and the panel 92 + 2 * 8 = 108.
void TEditorButtonColumn::Finish()
{
    for (TKorrinButton *button : std::as_const(FButtons)) {
        button->setFixedWidth(FWidth);
    }
    FPanel->setFixedWidth(FWidth + 2 * FMarginHorz);
    for (int i = 1; i < FButtons.size(); ++i) {
        QWidget::setTabOrder(FButtons[i - 1], FButtons[i]);
    }
}
