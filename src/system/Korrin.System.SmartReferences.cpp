// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.SmartReferences.h"

#include "system/Trackable.h"

#include <QObject>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

struct TObserverEntry {
    const void *Owner;
    TNotifyEvent Observer;
};

// The watched set and the observers, under one lock. Entries keep their
// registration order, so announcements reach observers in that order.
class TSmartReferenceRegistry {
public:
    std::mutex Lock;
    std::unordered_set<const void *> Watched;
    std::vector<TObserverEntry> Observers;

    bool Contains(const TNotifyEvent &AObserver, const void *AOwner) const
    {
        return std::any_of(Observers.begin(), Observers.end(), [&](const TObserverEntry &AEntry) {
            return AEntry.Owner == AOwner && AEntry.Observer == AObserver;
        });
    }
};

Q_GLOBAL_STATIC(TSmartReferenceRegistry, Registry)

// Marks the object watched; false when it was watched already (or at shutdown).
bool Watch(const void *AObj)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr || AObj == nullptr) {
        return false;
    }
    std::lock_guard guard(registry->Lock);
    return registry->Watched.insert(AObj).second;
}

} // namespace

void RegisterSmartReference(QObject *AObj)
{
    if (Watch(AObj)) {
        // No context object: the connection must stay direct whatever thread destroys the object.
        QObject::connect(AObj, &QObject::destroyed, [](QObject *AGone) { NotifyDestroying(AGone); });
    }
}

void RegisterSmartReference(Trackable *AObj)
{
    if (Watch(AObj)) {
        AObj->AddDestroyListener(Registry(), [](Trackable *AGone) { NotifyDestroying(AGone); });
    }
}

void AddDestroyObserver(const TNotifyEvent &AObserver, const void *AOwner)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr || !AObserver) {
        return;
    }
    {
        std::lock_guard guard(registry->Lock);
        if (registry->Contains(AObserver, AOwner)) {
            return;
        }
        registry->Observers.push_back({AOwner, AObserver});
    }
    // A destroyed observer is never called: its object's end drops its entries.
    if (QObject *object = AObserver.ObjectAsQObject()) {
        RegisterSmartReference(object);
    } else if (Trackable *trackable = AObserver.ObjectAsTrackable()) {
        RegisterSmartReference(trackable);
    }
}

void RemoveDestroyObserver(const TNotifyEvent &AObserver, const void *AOwner)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr) {
        return;
    }
    std::lock_guard guard(registry->Lock);
    std::erase_if(registry->Observers, [&](const TObserverEntry &AEntry) {
        return AEntry.Owner == AOwner && AEntry.Observer == AObserver;
    });
}

void RemoveDestroyObserver(const TNotifyEvent &AObserver)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr) {
        return;
    }
    std::lock_guard guard(registry->Lock);
    std::erase_if(registry->Observers, [&](const TObserverEntry &AEntry) { return AEntry.Observer == AObserver; });
}

void NotifyDestroying(const void *AObj)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr || AObj == nullptr) {
        return;
    }
    std::vector<TObserverEntry> snapshot;
    {
        std::lock_guard guard(registry->Lock);
        if (registry->Watched.erase(AObj) == 0) {
            return;
        }
        // The object observes nothing any more, whether as owner or as the observer's object.
        std::erase_if(registry->Observers, [AObj](const TObserverEntry &AEntry) {
            return AEntry.Owner == AObj || AEntry.Observer.Object() == AObj;
        });
        snapshot = registry->Observers;
    }
    for (const TObserverEntry &entry : snapshot) {
        {
            std::lock_guard guard(registry->Lock);
            if (!registry->Contains(entry.Observer, entry.Owner)) {
                continue;
            }
        }
        entry.Observer(AObj);
    }
}

namespace SmartReferences {

bool IsWatched(const void *AObj)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr) {
        return false;
    }
    std::lock_guard guard(registry->Lock);
    return registry->Watched.count(AObj) > 0;
}

} // namespace SmartReferences
