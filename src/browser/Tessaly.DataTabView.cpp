// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataTabView.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.DataViewModel.h"

#include "dataset/DataSet.h"
#include "shell/Tessaly.Settings.h"
#include "ui/controls/Korrin.PageControl.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Follows the settings the sheet shows its rows by: the grid's edit buttons
// and alignment. Owned by the sheet.
class TDataSheetSettings : public QObject {
    Q_OBJECT

public:
    TDataSheetSettings(TTessalySettings *ASettings, TSQLiteDBGrid *AGrid, QObject *AParent)
        : QObject(AParent), FSettings(ASettings), FGrid(AGrid)
    {
        if (FSettings) {
            FSettings->AddObserver({this, &TDataSheetSettings::SettingsChanged});
        }
        Apply();
    }
    ~TDataSheetSettings() override
    {
        if (FSettings) {
            FSettings->RemoveObserver({this, &TDataSheetSettings::SettingsChanged});
        }
    }

    Q_INVOKABLE void SettingsChanged(QObject *, const QString &) { Apply(); }

private:
    void Apply()
    {
        if (!FSettings || !FGrid) {
            return;
        }
        FGrid->SetShowEditButtons(FSettings->ShowEditButtons());
        FGrid->SetHorzAlignment(TSQLiteDBGrid::TKorrinHorzAlignment(int(FSettings->HorzAlignment())));
        FGrid->SetVertAlignment(TSQLiteDBGrid::TKorrinVertAlignment(int(FSettings->VertAlignment())));
    }

    QPointer<TTessalySettings> FSettings;
    QPointer<TSQLiteDBGrid> FGrid;
};

} // namespace

TViewModelClass TDataTabViewFactory::ViewModelClass() const
{
    return &TTessalyDataViewModel::staticMetaObject;
}

std::unique_ptr<QObject> TDataTabViewFactory::CreateViewContainer(TViewModel *) const
{
    return nullptr;
}

void TDataTabViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *, QObject *AView) const
{
    auto *tab = qobject_cast<TTessalyDataViewModel *>(AViewModel);
    auto *sheet = qobject_cast<QWidget *>(AView);
    if (tab == nullptr || sheet == nullptr) {
        return;
    }
    if (auto *tabSheet = qobject_cast<TKorrinTabSheet *>(sheet)) {
        tabSheet->SetCaption(tab->Title());
    }
    auto *source = new TDataSource(sheet);
    source->SetDataSet(tab->DataSet());
    auto *grid = new TSQLiteDBGrid(sheet);
    grid->setObjectName(QStringLiteral("DataGrid"));
    // The first rows size the columns; rows scrolled to later widen them as they are painted.
    grid->SetAdjustColumnByText(true);
    grid->SetDataSource(source);
    auto *layout = qobject_cast<QVBoxLayout *>(sheet->layout());
    if (layout == nullptr && sheet->layout() == nullptr) {
        layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    if (layout != nullptr) {
        layout->addWidget(grid);
    }
    TTessalySettings *settings = tab->Settings() ? tab->Settings() : TTessalySettings::Global();
    new TDataSheetSettings(settings, grid, sheet);
    // Outside the layout: it floats over the grid's corner while a load runs.
    auto *progress = new TKorrinOperationProgress(sheet);
    tab->SetOperationProgress(progress);
}

#include "Tessaly.DataTabView.moc"
