// SPDX-License-Identifier: GPL-3.0-or-later
// The search dialog of a grid's rows: the editors' search dialog with a row
// naming the fields to search, typed or picked from the dataset's fields.
// Made for one search by the data search and freed after it. Main thread.
#pragma once

#include "ui/find/Korrin.SearchText.h"

#include <QStringList>

class TfrmDataSearchDialog : public TfrmTextSearchDialog {
    Q_OBJECT
    Q_PROPERTY(QString FieldsText READ FieldsText WRITE SetFieldsText)
    Q_PROPERTY(QString FieldsTextHistory READ FieldsTextHistory WRITE SetFieldsTextHistory)
public:
    explicit TfrmDataSearchDialog(QWidget *AOwner = nullptr);

    QString FieldsText() const { return FFieldsComboBox->Text(); }
    void SetFieldsText(const QString &AValue) { FFieldsComboBox->SetText(AValue); }
    QString FieldsTextHistory() const { return SearchHistory::Read(*FFieldsComboBox); }
    void SetFieldsTextHistory(const QString &AValue) { SearchHistory::Write(*FFieldsComboBox, AValue); }
    // The fields "..." offers: names and the names shown for them.
    void SetAvailableFields(const QStringList &ANames, const QStringList &ADisplayNames);
    // The "..." button: picks fields and writes them, quoted, into the box.
    void SelectFields();

    TKorrinComboBox *FieldsComboBox() const { return FFieldsComboBox; }
    TKorrinButton *SelectFieldsButton() const { return FSelectButton; }

protected:
    void ApplyLayout() override;
    void UpdateHistory() override;

private:
    void SelectFieldsClick(QObject *) { SelectFields(); }

    QStringList FFieldNames;
    QStringList FDisplayNames;
    QPointer<TKorrinPanel> FFieldsRow;
    QPointer<TKorrinLabel> FFieldsLabel;
    QPointer<TKorrinComboBox> FFieldsComboBox;
    QPointer<TKorrinButton> FSelectButton;
};
