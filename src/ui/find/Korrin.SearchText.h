// SPDX-License-Identifier: GPL-3.0-or-later
// The editors' search dialog: the search text with its history, the options
// and the direction. Made for one search and freed after it; the replace
// dialog adds a row to it. Main thread.
#pragma once

#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.CheckBox.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.GroupBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QBoxLayout>
#include <QPointer>

namespace SearchHistory {

// Longest history a dialog hands back.
constexpr int MaxItems = 10;
// The first MaxItems items, joined with CR LF.
QString Read(const QComboBox &ACombo);
// Replaces the items by the lines of AText.
void Write(QComboBox &ACombo, const QString &AText);
// Puts the combo box's text at the top of its items, an existing equal item
// (ignoring case when asked) removed first; the text stays in the box.
void MoveTextToTop(QComboBox &ACombo, bool AIgnoreCase);

} // namespace SearchHistory

class TfrmTextSearchDialog : public TViewForm {
    Q_OBJECT
    Q_PROPERTY(QString SearchText READ SearchText WRITE SetSearchText)
    Q_PROPERTY(QString SearchTextHistory READ SearchTextHistory WRITE SetSearchTextHistory)
    Q_PROPERTY(bool SearchBackwards READ SearchBackwards WRITE SetSearchBackwards)
    Q_PROPERTY(bool SearchCaseSensitive READ SearchCaseSensitive WRITE SetSearchCaseSensitive)
    Q_PROPERTY(bool SearchFromCursor READ SearchFromCursor WRITE SetSearchFromCursor)
    Q_PROPERTY(bool SearchInSelectionOnly READ SearchInSelectionOnly WRITE SetSearchInSelectionOnly)
    Q_PROPERTY(bool SearchWholeWords READ SearchWholeWords WRITE SetSearchWholeWords)
    Q_PROPERTY(bool SearchRegularExpression READ SearchRegularExpression WRITE SetSearchRegularExpression)
public:
    explicit TfrmTextSearchDialog(QWidget *AOwner = nullptr);

    QString SearchText() const { return FSearchTextComboBox->Text(); }
    void SetSearchText(const QString &AValue) { FSearchTextComboBox->SetText(AValue); }
    QString SearchTextHistory() const { return SearchHistory::Read(*FSearchTextComboBox); }
    void SetSearchTextHistory(const QString &AValue) { SearchHistory::Write(*FSearchTextComboBox, AValue); }
    bool SearchBackwards() const { return FBackward->isChecked(); }
    void SetSearchBackwards(bool AValue) { (AValue ? FBackward : FForward)->setChecked(true); }
    bool SearchCaseSensitive() const { return FCaseSensitive->isChecked(); }
    void SetSearchCaseSensitive(bool AValue) { FCaseSensitive->setChecked(AValue); }
    bool SearchFromCursor() const { return FFromCursor->isChecked(); }
    void SetSearchFromCursor(bool AValue) { FFromCursor->setChecked(AValue); }
    bool SearchInSelectionOnly() const { return FSelectionOnly->isChecked(); }
    void SetSearchInSelectionOnly(bool AValue) { FSelectionOnly->setChecked(AValue); }
    bool SearchWholeWords() const { return FWholeWords->isChecked(); }
    void SetSearchWholeWords(bool AValue) { FWholeWords->setChecked(AValue); }
    bool SearchRegularExpression() const { return FRegularExpression->isChecked(); }
    void SetSearchRegularExpression(bool AValue) { FRegularExpression->setChecked(AValue); }

    QPointer<TKorrinComboBox> FSearchTextComboBox;
    QPointer<TKorrinButton> FOkButton;
    QPointer<TKorrinButton> FCancelButton;

protected:
    // The sizes of the layout metrics, applied when the form shows.
    virtual void ApplyLayout();
    // Run when the form closes with OK.
    virtual void UpdateHistory();
    void showEvent(QShowEvent *AEvent) override;

    // Rows of the form's column, from the top.
    QBoxLayout *FRows = nullptr;
    QPointer<TKorrinPanel> FSearchRow;
    QPointer<TKorrinLabel> FSearchLabel;
    QPointer<TKorrinPanel> FMiddleRow;
    QPointer<TKorrinPanel> FButtonRow;

private:
    void FormCloseQuery(QObject *ASender, bool &ACanClose);

    QPointer<TKorrinGroupBox> FOptions;
    QPointer<TKorrinCheckBox> FCaseSensitive;
    QPointer<TKorrinCheckBox> FWholeWords;
    QPointer<TKorrinCheckBox> FFromCursor;
    QPointer<TKorrinCheckBox> FSelectionOnly;
    QPointer<TKorrinCheckBox> FRegularExpression;
    QPointer<TKorrinGroupBox> FDirection;
    QPointer<TKorrinRadioButton> FForward;
    QPointer<TKorrinRadioButton> FBackward;
};
