// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the query builder tab's view in the tab sheet the main window made for
// it and binds the two by name; also the service the main window's command uses
// to open such a tab. Registered from main.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"

class TTessalyQueryBuilderViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

namespace QueryBuilderViews {
// The view factory and the tab factory service of the main window's command.
void RegisterServices();
} // namespace QueryBuilderViews
