// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window's clipboard commands reach the focused control: an
// edit target made for it on demand by the first registered factory that
// knows the control. Main thread.
#pragma once

#include "ui/find/TargetRegistry.h"

class IEditTarget {
public:
    virtual ~IEditTarget() = default;
    virtual void CopyToClipboard() = 0;
    virtual void CutToClipboard() = 0;
    virtual void PasteFromClipboard() = 0;
    virtual void SelectAll() = 0;
    virtual void ClearSelection() = 0;
};

using TEditTargetFactory = TTargetRegistry<IEditTarget>::TFactory;

// Appends a factory; a null one is ignored.
void RegisterEditTargetFactory(TEditTargetFactory AFactory);
// The target of the control, or null (also for a null control).
std::unique_ptr<IEditTarget> GetEditTarget(QWidget *AControl);
void ClearEditTargetFactories();
