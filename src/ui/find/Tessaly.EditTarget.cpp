// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Tessaly.EditTarget.h"

namespace {

// Keeps one registry of edit-target factories for the whole process, built on first use; the
// functions below only add to it, ask it or empty it.
TTargetRegistry<IEditTarget> &Registry()
{
    static TTargetRegistry<IEditTarget> registry;
    return registry;
}

} // namespace

void RegisterEditTargetFactory(TEditTargetFactory AFactory)
{
    Registry().Register(AFactory);
}

std::unique_ptr<IEditTarget> GetEditTarget(QWidget *AControl)
{
    return Registry().Get(AControl);
}

void ClearEditTargetFactories()
{
    Registry().Clear();
}
