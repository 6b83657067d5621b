// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view: the program's data grid over the tab model's table, in
// the tab sheet the main window made for it, captioned with the model's title.
// The grid's commands reach it through the main window's current grid.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"

class TDataTabViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};
