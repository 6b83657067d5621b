// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view factory: builds TTessalyDataView into the main window's
// tab sheet and binds it by name to the tab's model, to the settings and to
// the main view model. Registered for TTessalyDataViewModel by the schema
// browser's services.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"

class TTessalyDataViewFactory : public TViewFactory {
public:
    TViewModelClass ViewModelClass() const override;
    // The main window's tab sheet is the container.
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};
