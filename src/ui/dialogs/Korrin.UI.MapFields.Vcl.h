// SPDX-License-Identifier: GPL-3.0-or-later
// The field-mapping dialog and the service that shows it: the target fields one
// per row, a fixed drop-down list of the copied columns for each, Auto (equal
// names) and Clear All, laid out by the layout metrics. The service makes one
// dialog per request and frees it after use. Main thread.
#pragma once

#include "ui/dialogs/Korrin.UI.MapFields.Intf.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QTableView;
class TDataSet;
class TFieldMappingModel;
class TKorrinButton;
class TKorrinLabel;

// One modal dialog per mapping; owned by its caller.
class TfrmFieldMapping : public QDialog {
    Q_OBJECT

public:
    static constexpr const char *DefaultPrompt = "Please select the field mapping for the Paste operation:";

    explicit TfrmFieldMapping(QWidget *AOwner = nullptr);
    ~TfrmFieldMapping() override;

    // Both must be set before the dialog is shown.
    void SetDataSets(TDataSet *ASourceDataSet, TDataSet *ADestDataSet);
    void SetPrompt(const QString &AValue);
    // The pairs the dialog was closed with (OK); empty otherwise.
    const QStringList &SourceFields() const { return FSourceFields; }
    const QStringList &DestFields() const { return FDestFields; }

    TFieldMappingModel *Mappings() const { return FMappings; }
    QTableView *Grid() const { return FGrid; }
    TKorrinLabel *DescriptionLabel() const { return FDescriptionLabel; }
    TKorrinButton *AutoButton() const { return FAutoButton; }
    TKorrinButton *ClearButton() const { return FClearButton; }
    TKorrinButton *OKButton() const { return FOKButton; }
    TKorrinButton *CancelButton() const { return FCancelButton; }

    // The rows from the datasets, Auto, the first row focused; the dialog does it when shown.
    void FormShow();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void InitializeComponents();
    // Margins, spacings and the minimum size from the layout metrics.
    void ApplyLayoutMetrics();
    // Runs AChange, keeping the current row, then takes the pairs as they stand.
    template <class F> void KeepingCurrentRow(F &&AChange);
    void AutoClick();
    void ClearClick();
    void OKClick();

    QPointer<TDataSet> FSourceDataSet;
    QPointer<TDataSet> FDestDataSet;
    TFieldMappingModel *FMappings;
    QTableView *FGrid;
    TKorrinLabel *FDescriptionLabel;
    QWidget *FBottomPanel;
    TKorrinButton *FAutoButton;
    TKorrinButton *FClearButton;
    TKorrinButton *FOKButton;
    TKorrinButton *FCancelButton;
    QStringList FSourceFields;
    QStringList FDestFields;
    bool FShown = false;
};

// The service: a new object for every request.
class TMapFieldsVcl : public IMapFields {
public:
    bool DataMapFields(TDataSet *ASourceDataSet, TDataSet *ADestDataSet, const QString &APrompt,
                       QStringList &ADestFields, QStringList &ASourceFields) override;
};

// Registers the service's factory (start-up and test fixtures).
void RegisterMapFieldsService();
