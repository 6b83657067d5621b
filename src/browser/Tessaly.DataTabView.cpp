// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataTabView.h"

#include "browser/Korrin.OperationProgress.h"
#include "browser/Tessaly.DataViewModel.h"

#include "dataset/DataSet.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QVBoxLayout>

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
    auto *grid = new TKorrinDBGrid(sheet);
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
    // Outside the layout: it floats over the grid's corner while a load runs.
    auto *progress = new TKorrinOperationProgress(sheet);
    tab->SetOperationProgress(progress);
}
