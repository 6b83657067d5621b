// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/find/Tessaly.FindTarget.h"

namespace {

// Keeps one registry of find-target factories for the whole process, built on first use;
// registering, looking up and clearing all go through it.
TTargetRegistry<IFindTarget> &Registry()
{
    static TTargetRegistry<IFindTarget> registry;
    return registry;
}

} // namespace

void RegisterFindTargetFactory(TFindTargetFactory AFactory)
{
    Registry().Register(AFactory);
}

std::unique_ptr<IFindTarget> GetFindTarget(QWidget *AControl)
{
    return Registry().Get(AControl);
}

void ClearFindTargetFactories()
{
    Registry().Clear();
}
