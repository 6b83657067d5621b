// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.SmartReferences.h"

#include "system/Trackable.h"

#include <QObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

struct TObserverEntry {
    const void *Owner;
    TNotifyEvent Observer;
};

// An observer being called outside the lock, and the thread calling it.
struct TCallInFlight {
    TNotifyEvent Observer;
    std::thread::id Thread;
};

// The watched set and the observers, under one lock. Entries keep their
// registration order, so announcements reach observers in that order.
class TSmartReferenceRegistry {
public:
    std::mutex Lock;
    std::condition_variable CallsDone;
    std::unordered_set<const void *> Watched;
    std::vector<TObserverEntry> Observers;
    std::vector<TCallInFlight> InFlight;

    // Once an observer is removed, a call to it that another thread already
    // started must end before the remover goes on and perhaps frees it. Calls
    // on the remover's own thread are not waited for: an observer may remove
    // itself while it is being called.
    template <typename Pred> void WaitForCalls(std::unique_lock<std::mutex> &AGuard, Pred AMatches)
    {
        const std::thread::id self = std::this_thread::get_id();
        CallsDone.wait(AGuard, [&] {
            return std::none_of(InFlight.begin(), InFlight.end(), [&](const TCallInFlight &ACall) {
                return ACall.Thread != self && AMatches(ACall.Observer);
            });
        });
    }

    bool Contains(const TNotifyEvent &AObserver, const void *AOwner) const
    {
        return std::any_of(Observers.begin(), Observers.end(), [&](const TObserverEntry &AEntry) {
            return AEntry.Owner == AOwner && AEntry.Observer == AObserver;
        });
    }
};

Q_GLOBAL_STATIC(TSmartReferenceRegistry, Registry)

// The address under which the observer's object announces its end: its QObject
// or Trackable part, which need not start where the object does.
const void *AnnouncedAs(const TNotifyEvent &AObserver)
{
    if (QObject *object = AObserver.ObjectAsQObject()) {
        return object;
    }
    if (Trackable *trackable = AObserver.ObjectAsTrackable()) {
        return trackable;
    }
    return AObserver.Object();
}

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
    std::unique_lock guard(registry->Lock);
    std::erase_if(registry->Observers,
                  [&](const TObserverEntry &AEntry) { return AEntry.Owner == AOwner && AEntry.Observer == AObserver; });
    registry->WaitForCalls(guard, [&](const TNotifyEvent &ACalled) { return ACalled == AObserver; });
}

void RemoveDestroyObserver(const TNotifyEvent &AObserver)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr) {
        return;
    }
    std::unique_lock guard(registry->Lock);
    std::erase_if(registry->Observers, [&](const TObserverEntry &AEntry) { return AEntry.Observer == AObserver; });
    registry->WaitForCalls(guard, [&](const TNotifyEvent &ACalled) { return ACalled == AObserver; });
}

void NotifyDestroying(const void *AObj)
{
    TSmartReferenceRegistry *registry = Registry();
    if (registry == nullptr || AObj == nullptr) {
        return;
    }
    std::vector<TObserverEntry> snapshot;
    {
        std::unique_lock guard(registry->Lock);
        if (registry->Watched.erase(AObj) == 0) {
            return;
        }
        // The object observes nothing any more, whether as owner or as the observer's object.
        std::erase_if(registry->Observers, [AObj](const TObserverEntry &AEntry) {
            return AEntry.Owner == AObj || AnnouncedAs(AEntry.Observer) == AObj;
        });
        registry->WaitForCalls(guard, [AObj](const TNotifyEvent &ACalled) { return AnnouncedAs(ACalled) == AObj; });
        snapshot = registry->Observers;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (const TObserverEntry &entry : snapshot) {
        {
            std::lock_guard guard(registry->Lock);
            if (!registry->Contains(entry.Observer, entry.Owner)) {
                continue;
            }
            registry->InFlight.push_back({entry.Observer, self});
        }
        // The call runs outside the lock so that an observer may add or remove observers.
        struct TCallEnd {
            TSmartReferenceRegistry *Registry;
            const TNotifyEvent &Observer;
            std::thread::id Thread;
            ~TCallEnd()
            {
                {
                    std::lock_guard guard(Registry->Lock);
                    auto it = std::find_if(Registry->InFlight.begin(), Registry->InFlight.end(),
                                           [&](const TCallInFlight &ACall) {
                                               return ACall.Thread == Thread && ACall.Observer == Observer;
                                           });
                    if (it != Registry->InFlight.end()) {
                        Registry->InFlight.erase(it);
                    }
                }
                Registry->CallsDone.notify_all();
            }
        } callEnd{registry, entry.Observer, self};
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
