// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Korrin.SearchText.h"

#include "ui/Korrin.Localization.h"

#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace SearchHistory {

// Builds and runs the search form and keeps the drop-down history of its text boxes. The
// constructor creates the rows and controls, while sizes wait for showEvent, which calls the
// virtual ApplyLayout so that a derived form can size its own rows too. A modal result of mrOk
// makes FormCloseQuery call UpdateHistory, which moves the entered text to the top of its list.
// The history leaves and enters a combo box as one string of lines, and the limit of MaxItems
// applies on the way out, so older entries drop off there.
QString Read(const QComboBox &ACombo)
{
    QStringList items;
    for (int i = 0; i < std::min(ACombo.count(), MaxItems); ++i) {
        items.append(ACombo.itemText(i));
    }
    return items.join(QStringLiteral("\r\n"));
}

void Write(QComboBox &ACombo, const QString &AText)
{
    // Clearing the combo box also empties its edit field, so the text is kept here and put back at
    // the end.
    const QString text = ACombo.currentText();
    ACombo.clear();
    // Splitting an empty string would give one empty item, so an empty history leaves the list
    // empty instead.
    if (!AText.isEmpty()) {
        QString lines = AText;
        lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Drops a single closing line break, which would otherwise become an empty item: "a", CR
        // LF, "b", CR LF gives the two items "a" and "b".
        if (lines.endsWith(QLatin1Char('\n'))) {
            lines.chop(1);
        }
        ACombo.addItems(lines.split(QLatin1Char('\n')));
    }
    if (ACombo.isEditable()) {
        ACombo.setEditText(text);
    }
}

void MoveTextToTop(QComboBox &ACombo, bool AIgnoreCase)
{
    // Taken before any removal, because removing the current item changes the text in the box.
    const QString text = ACombo.currentText();
    // MatchFixedString alone compares whole items without regard to case; the added flag makes
    // "foo" and "Foo" different entries.
    const int existing = AIgnoreCase ? ACombo.findText(text, Qt::MatchFixedString)
                                     : ACombo.findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (existing >= 0) {
        ACombo.removeItem(existing);
    }
    ACombo.insertItem(0, text);
    ACombo.setEditText(text);
}

} // namespace SearchHistory

TfrmTextSearchDialog::TfrmTextSearchDialog(QWidget *AOwner) : TViewForm(AOwner)
{
    FRows = Dialogs::SetUpDialog(*this, QStringLiteral("frmTextSearchDialog"), QStringLiteral("Search Text"));
    QWidget *panel = centralWidget();

    FSearchRow = new TKorrinPanel(panel);
    FSearchRow->setObjectName(QStringLiteral("pnlSearch"));
    auto *searchRow = new QHBoxLayout(FSearchRow);
    FSearchLabel = new TKorrinLabel(FSearchRow);
    FSearchLabel->setObjectName(QStringLiteral("lblSearch"));
    FSearchLabel->SetCaption(QStringLiteral("Search for:"));
    FSearchLabel->SetLayout(TTextLayout::tlCenter);
    searchRow->addWidget(FSearchLabel);
    FSearchTextComboBox = new TKorrinComboBox(FSearchRow);
    FSearchTextComboBox->setObjectName(QStringLiteral("cbSearchText"));
    FSearchTextComboBox->SetStyle(TComboBoxStyle::csDropDown);
    // Keeps Enter from adding the typed text to the list, so entries come only from SearchHistory.
    FSearchTextComboBox->setInsertPolicy(QComboBox::NoInsert);
    FSearchLabel->setBuddy(FSearchTextComboBox);
    searchRow->addWidget(FSearchTextComboBox, 1);
    FRows->addWidget(FSearchRow);

    FMiddleRow = new TKorrinPanel(panel);
    FMiddleRow->setObjectName(QStringLiteral("pnlOptions"));
    auto *middleRow = new QHBoxLayout(FMiddleRow);
    FOptions = new TKorrinGroupBox(FMiddleRow);
    FOptions->setObjectName(QStringLiteral("gbSearchOptions"));
    FOptions->SetCaption(QStringLiteral("Options"));
    auto *options = new QVBoxLayout(FOptions);
    // Makes a check box owned by the group and appends it to the column, so the order of the calls
    // below is the order on screen.
    const auto check = [&](const char *AName, const QString &ACaption) {
        auto *box = new TKorrinCheckBox(FOptions);
        box->setObjectName(QString::fromLatin1(AName));
        box->SetCaption(ACaption);
        options->addWidget(box);
        return box;
    };
    FCaseSensitive = check("cbSearchCaseSensitive", QStringLiteral("Case sensitive"));
    FWholeWords = check("cbSearchWholeWords", QStringLiteral("Whole words only"));
    FFromCursor = check("cbSearchFromCursor", QStringLiteral("Search from cursor"));
    FSelectionOnly = check("cbSearchSelectedOnly", QStringLiteral("Selected text only"));
    FRegularExpression = check("cbRegularExpression", QStringLiteral("Regular expression"));
    options->addStretch(1);
    middleRow->addWidget(FOptions, 0, Qt::AlignTop);

    auto *rightColumn = new QVBoxLayout();
    FDirection = new TKorrinGroupBox(FMiddleRow);
    FDirection->setObjectName(QStringLiteral("rgSearchDirection"));
    FDirection->SetCaption(QStringLiteral("Direction"));
    auto *direction = new QVBoxLayout(FDirection);
    // Both radio buttons share FDirection as parent, which makes them exclusive.
    // SetSearchBackwards depends on this: it checks one button and leaves it to Qt to uncheck the
    // other.
    FForward = new TKorrinRadioButton(FDirection);
    FForward->setObjectName(QStringLiteral("rbForward"));
    FForward->SetCaption(QStringLiteral("Forward"));
    FForward->setChecked(true);
    FBackward = new TKorrinRadioButton(FDirection);
    FBackward->setObjectName(QStringLiteral("rbBackward"));
    FBackward->SetCaption(QStringLiteral("Backward"));
    direction->addWidget(FForward);
    direction->addWidget(FBackward);
    direction->addStretch(1);
    rightColumn->addWidget(FDirection);
    rightColumn->addStretch(1);

    FButtonRow = new TKorrinPanel(FMiddleRow);
    FButtonRow->setObjectName(QStringLiteral("pnlButtons"));
    auto *buttons = new QHBoxLayout(FButtonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    FOkButton = new TKorrinButton(FButtonRow);
    FOkButton->setObjectName(QStringLiteral("btnOK"));
    FOkButton->SetCaption(Localize(QStringLiteral("OK")));
    // FormCloseQuery compares the form's modal result with this value to decide whether the
    // history is updated.
    FOkButton->SetModalResult(mrOk);
    FOkButton->SetDefault(true);
    FCancelButton = new TKorrinButton(FButtonRow);
    FCancelButton->setObjectName(QStringLiteral("btnCancel"));
    FCancelButton->SetCaption(Localize(QStringLiteral("Cancel")));
    FCancelButton->SetModalResult(mrCancel);
    FCancelButton->SetCancel(true);
    buttons->addWidget(FOkButton);
    buttons->addWidget(FCancelButton);
    rightColumn->addWidget(FButtonRow);
    middleRow->addLayout(rightColumn, 1);
    FRows->addWidget(FMiddleRow);

    SetOnCloseQuery(TCloseQueryEvent(this, &TfrmTextSearchDialog::FormCloseQuery));
    FSearchTextComboBox->setFocus();
}

void TfrmTextSearchDialog::ApplyLayout()
{
    const auto guide = GetUxGuide();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int marginV = guide->GetSpacingDialogBoxMarginVert();
    const int checkHeight = guide->GetCheckBoxHeight();
    const int buttonWidth = guide->GetCommandButtonWidth();
    const int buttonHeight = guide->GetCommandButtonHeight();
    const int buttonGap = guide->GetSpacingBetweenButtonsHorz();
    const int unrelated = guide->GetSpacingUnrelatedControlsHorz();
    // Width of the two buttons with their gap, used for the options group as well: buttons of 75
    // and a gap of 7 give 157.
    const int groupWidth = 2 * buttonWidth + buttonGap;

    FSearchRow->layout()->setContentsMargins(marginH, marginV, marginH, 0);
    static_cast<QBoxLayout *>(FSearchRow->layout())->setSpacing(guide->GetSpacingTextLabelHorz());
    // The fixed height includes the top margin set above, so the text box keeps its full height;
    // the bottom margin is 0.
    FSearchRow->setFixedHeight(guide->GetTextBoxHeight() + marginV);
    FSearchTextComboBox->setFixedHeight(guide->GetTextBoxHeight());

    // Check boxes one check-box height apart; the group ends below the last.
    auto *options = static_cast<QBoxLayout *>(FOptions->layout());
    options->setSpacing(checkHeight);
    for (QCheckBox *box : {FCaseSensitive.data(), FWholeWords.data(), FFromCursor.data(), FSelectionOnly.data(),
                           FRegularExpression.data()}) {
        box->setFixedHeight(checkHeight);
    }
    FOptions->setFixedWidth(groupWidth);
    FOptions->setMinimumHeight(FOptions->sizeHint().height() + 2 * guide->GetSpacingLastControlInGroupBoxVert());
    FDirection->setFixedHeight(std::max(4 * checkHeight, FDirection->sizeHint().height()));
    static_cast<QBoxLayout *>(FButtonRow->layout())->setSpacing(buttonGap);
    for (TKorrinButton *button : {FOkButton.data(), FCancelButton.data()}) {
        // A caption too long for the standard width, as a translation may be, widens its own
        // button only.
        button->setFixedSize(std::max(buttonWidth, button->GetOptimalWidth()), buttonHeight);
    }
    FMiddleRow->layout()->setContentsMargins(marginH, guide->GetSpacingUnrelatedControlsVert(), marginH, marginV);
    static_cast<QBoxLayout *>(FMiddleRow->layout())->setSpacing(unrelated);
    // Two columns of groupWidth, the gap between them and both side margins: 157, a gap of 7 and
    // margins of 11 give 314 + 22 + 7 = 343.
    Dialogs::FitDialog(*this, QSize(2 * groupWidth + 2 * marginH + unrelated, 0));
    setFixedSize(size());
}

void TfrmTextSearchDialog::showEvent(QShowEvent *AEvent)
{
    // Done here and not in the constructor, where a virtual call would not reach the override of a
    // derived form. It runs on each show, so repeated calls must give the same result.
    ApplyLayout();
    TViewForm::showEvent(AEvent);
    FSearchTextComboBox->setFocus();
}

void TfrmTextSearchDialog::UpdateHistory()
{
    // An empty text is not remembered. The comparison respects case, so "foo" and "Foo" stay
    // separate entries.
    if (!SearchText().isEmpty()) {
        SearchHistory::MoveTextToTop(*FSearchTextComboBox, false);
    }
}

// Never touches the second argument, so it does not refuse a close; any result other than mrOk
// leaves the history as it was.
void TfrmTextSearchDialog::FormCloseQuery(QObject *, bool &)
{
    if (ModalResult() == mrOk) {
        UpdateHistory();
    }
}
