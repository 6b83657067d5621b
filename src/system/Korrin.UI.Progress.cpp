// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.UI.Progress.h"

namespace {

// Holds the current progress sink; when the slot is empty, GetProgress fills it with one that
// ignores messages.
std::shared_ptr<IProgress> GProgress;

} // namespace

std::shared_ptr<IProgress> GetProgress()
{
    if (!GProgress) {
        GProgress = std::make_shared<TProgress>();
    }
    return GProgress;
}

void SetProgress(std::shared_ptr<IProgress> ASink)
{
    GProgress = std::move(ASink);
}
