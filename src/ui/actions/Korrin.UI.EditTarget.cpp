// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.EditTarget.h"

#include <vector>

namespace {

// Keeps the registry in a function-local static, built on first use, so factories may register
// even during static initialisation; a lookup goes past factories that return null, and a null
// control is answered without asking one.
std::vector<TEditTargetFactory> &Factories()
{
    static std::vector<TEditTargetFactory> factories;
    return factories;
}

} // namespace

void EditTargets::RegisterEditTargetFactory(TEditTargetFactory AFactory)
{
    Factories().push_back(std::move(AFactory));
}

void EditTargets::ClearEditTargetFactories()
{
    Factories().clear();
}

TEditTargetRef GetEditTarget(QWidget *AControl)
{
    if (!AControl) {
        return nullptr;
    }
    for (const TEditTargetFactory &factory : Factories()) {
        if (TEditTargetRef target = factory(AControl)) {
            return target;
        }
    }
    return nullptr;
}
