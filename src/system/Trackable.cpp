// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Trackable.h"

#include <algorithm>

// Tells the registered owners that the object is ending, calling their listeners in list order.
// When a derived destructor has already announced, the flag set under the lock makes the call here
// return at once.
Trackable::~Trackable()
{
    AnnounceDestroying();
}

void Trackable::AddDestroyListener(const void *AOwner, TDestroyListener AListener)
{
    std::lock_guard guard(FLock);
    if (FAnnounced) {
        return;
    }
    for (auto &entry : FListeners) {
        if (entry.first == AOwner) {
            entry.second = std::move(AListener);
            return;
        }
    }
    FListeners.emplace_back(AOwner, std::move(AListener));
}

void Trackable::RemoveDestroyListener(const void *AOwner)
{
    std::lock_guard guard(FLock);
    std::erase_if(FListeners, [AOwner](const auto &AEntry) { return AEntry.first == AOwner; });
}

void Trackable::AnnounceDestroying()
{
    // Listeners run outside the lock and may remove others meanwhile; those
    // removed before their turn are not called.
    {
        std::lock_guard guard(FLock);
        if (FAnnounced) {
            return;
        }
        // Also closes the list to additions, which AddDestroyListener then drops, so the loop
        // below comes to an end.
        FAnnounced = true;
    }
    for (;;) {
        TDestroyListener listener;
        {
            std::lock_guard guard(FLock);
            if (FListeners.empty()) {
                return;
            }
            // Taken out of the list first, because the call runs unlocked: FLock is not recursive,
            // and a listener calling RemoveDestroyListener would otherwise deadlock.
            listener = std::move(FListeners.front().second);
            FListeners.erase(FListeners.begin());
        }
        if (listener) {
            listener(this);
        }
    }
}
