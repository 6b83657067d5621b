// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.QueueGuard.h"

// Returns the procedure it receives unchanged, so an empty one stays empty.
std::function<void()> GuardQueuedProc(std::function<void()> AInner)
{
    return AInner;
}
