// SPDX-License-Identifier: GPL-3.0-or-later
// The view factory whose container is a window: a TViewForm named after the
// view-model class (which makes it its placement key) that keeps its
// placement. The first such window that is not a splash screen is the
// program's main form. Main thread.
#pragma once

#include "ui/forms/Korrin.UI.ViewFactory.h"

class QWidget;

class TViewFactoryVcl : public TViewFactory {
public:
    std::unique_ptr<QObject> CreateViewContainer(TViewModel *AViewModel) const override;

    // The first window made for a view model other than a splash screen; nil before.
    static QWidget *MainForm();
    // Forgets the main form (teardown and tests).
    static void ResetMainForm();
};
