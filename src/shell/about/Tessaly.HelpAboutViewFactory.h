// SPDX-License-Identifier: GPL-3.0-or-later
// Makes the About card in its own borderless window and binds it to its view
// model; registered by RegisterHelpAboutViewFactory (main and test fixtures).
// Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

class TTessalyHelpAboutViewFactory : public TViewFactoryVcl {
public:
    TViewModelClass ViewModelClass() const override;
    void BindViewModelToView(TViewModel *AViewModel, TViewModel *AMainViewModel, QObject *AView) const override;
};

void RegisterHelpAboutViewFactory();
