// SPDX-License-Identifier: GPL-3.0-or-later
// The editors' replace dialog: the search dialog with a row for the
// replacement and its history. Main thread.
#pragma once

#include "ui/find/Korrin.SearchText.h"

class TfrmTextReplaceDialog : public TfrmTextSearchDialog {
    Q_OBJECT
    Q_PROPERTY(QString ReplaceText READ ReplaceText WRITE SetReplaceText)
    Q_PROPERTY(QString ReplaceTextHistory READ ReplaceTextHistory WRITE SetReplaceTextHistory)
public:
    explicit TfrmTextReplaceDialog(QWidget *AOwner = nullptr);

    QString ReplaceText() const { return FReplaceTextComboBox->Text(); }
    void SetReplaceText(const QString &AValue) { FReplaceTextComboBox->SetText(AValue); }
    QString ReplaceTextHistory() const { return SearchHistory::Read(*FReplaceTextComboBox); }
    void SetReplaceTextHistory(const QString &AValue) { SearchHistory::Write(*FReplaceTextComboBox, AValue); }

    QPointer<TKorrinComboBox> FReplaceTextComboBox;

protected:
    void ApplyLayout() override;
    void UpdateHistory() override;

private:
    QPointer<TKorrinPanel> FReplaceRow;
    QPointer<TKorrinLabel> FReplaceLabel;
};
