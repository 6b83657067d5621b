// SPDX-License-Identifier: GPL-3.0-or-later
// How the main window's Find, Find Next, Find Previous and Replace commands
// reach the focused control: a find target made for it on demand by the
// first registered factory that knows the control. Main thread.
#pragma once

#include "ui/find/TargetRegistry.h"

class IFindTarget {
public:
    virtual ~IFindTarget() = default;
    // The target's own search goes before the data grid's search.
    virtual bool SearchesBeforeData() = 0;
    virtual bool CanFind() = 0;
    virtual bool CanFindNext() = 0;
    virtual bool CanFindPrev() = 0;
    virtual bool CanReplace() = 0;
    virtual void ShowFind() = 0;
    virtual void FindNext() = 0;
    virtual void FindPrev() = 0;
    virtual void ShowReplace() = 0;
};

using TFindTargetFactory = TTargetRegistry<IFindTarget>::TFactory;

// Appends a factory; a null one is ignored.
void RegisterFindTargetFactory(TFindTargetFactory AFactory);
// The target of the control, or null (also for a null control).
std::unique_ptr<IFindTarget> GetFindTarget(QWidget *AControl);
void ClearFindTargetFactories();
