// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.SmartReferences.h"

#include "system/Trackable.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

class TListener : public QObject {
public:
    explicit TListener(QList<quintptr> *ALog) : FLog(ALog) {}
    void Destroyed(const void *ASender)
    {
        FLog->append(reinterpret_cast<quintptr>(ASender));
        if (OnCall) {
            OnCall();
        }
    }
    std::function<void()> OnCall;

private:
    QList<quintptr> *FLog;
};

class TPlain : public Trackable {};

struct TFirstBase {
    virtual ~TFirstBase() = default;
    int Data = 0;
};

// Trackable is not its first base, so its Trackable part lives at another address.
class TSecondBaseListener : public TFirstBase, public Trackable {
public:
    int Calls = 0;
    void Destroyed(const void *) { ++Calls; }
    // What its destructor does first, here without freeing the memory.
    void AnnounceEnd() { AnnounceDestroying(); }
};

// Each test removes what it registered: the registry is process-wide.
struct TScopedObserver {
    TNotifyEvent Event;
    const void *Owner;
    TScopedObserver(const TNotifyEvent &AEvent, const void *AOwner) : Event(AEvent), Owner(AOwner)
    {
        AddDestroyObserver(Event, Owner);
    }
    ~TScopedObserver() { RemoveDestroyObserver(Event, Owner); }
};

} // namespace

TEST(SmartReferences, WatchedObjectsAnnounceOnceEach)
{
    QList<quintptr> log;
    TListener listener(&log);
    TScopedObserver observer(TNotifyEvent(&listener, &TListener::Destroyed), &listener);
    // The same observer twice under one owner is one registration.
    AddDestroyObserver(TNotifyEvent(&listener, &TListener::Destroyed), &listener);

    auto watched = std::make_unique<QObject>();
    const auto watchedAddress = reinterpret_cast<quintptr>(watched.get());
    RegisterSmartReference(watched.get());
    RegisterSmartReference(watched.get());
    auto unwatched = std::make_unique<QObject>();
    auto plain = std::make_unique<TPlain>();
    const auto plainAddress = reinterpret_cast<quintptr>(plain.get());
    RegisterSmartReference(plain.get());

    unwatched.reset();
    EXPECT_TRUE(log.isEmpty());
    watched.reset();
    plain.reset();
    EXPECT_EQ(log, (QList<quintptr>{watchedAddress, plainAddress}));
    EXPECT_FALSE(SmartReferences::IsWatched(reinterpret_cast<const void *>(watchedAddress)));
    NotifyDestroying(reinterpret_cast<const void *>(watchedAddress));
    EXPECT_EQ(log.size(), 2);
}

TEST(SmartReferences, ObserverRemovedDuringAnnouncementIsNotCalled)
{
    QList<quintptr> log;
    TListener first(&log);
    TListener second(&log);
    TScopedObserver a(TNotifyEvent(&first, &TListener::Destroyed), &first);
    TScopedObserver b(TNotifyEvent(&second, &TListener::Destroyed), &second);
    first.OnCall = [&] { RemoveDestroyObserver(TNotifyEvent(&second, &TListener::Destroyed), &second); };
    auto watched = std::make_unique<QObject>();
    RegisterSmartReference(watched.get());
    watched.reset();
    EXPECT_EQ(log.size(), 1);
}

TEST(SmartReferences, DestroyedObserverIsNeverCalled)
{
    QList<quintptr> log;
    auto listener = std::make_unique<TListener>(&log);
    // Registered under another owner and never removed: its own end must drop it.
    static const char owner = 0;
    AddDestroyObserver(TNotifyEvent(listener.get(), &TListener::Destroyed), &owner);
    listener.reset();
    auto watched = std::make_unique<QObject>();
    RegisterSmartReference(watched.get());
    watched.reset();
    EXPECT_TRUE(log.isEmpty());
}

// Regression: the end of an observer whose Trackable base was not its first
// one went unnoticed, and later announcements called the dead observer.
TEST(SmartReferences, ObserverWithTrackableAsSecondBaseIsDroppedAtItsEnd)
{
    TSecondBaseListener listener;
    ASSERT_NE(static_cast<const void *>(&listener), static_cast<const void *>(static_cast<Trackable *>(&listener)));
    static const char owner = 0;
    const TNotifyEvent event(&listener, &TSecondBaseListener::Destroyed);
    AddDestroyObserver(event, &owner);
    listener.AnnounceEnd();
    auto watched = std::make_unique<QObject>();
    RegisterSmartReference(watched.get());
    watched.reset();
    EXPECT_EQ(listener.Calls, 0);
    RemoveDestroyObserver(event, &owner);
}

TEST(SmartReferences, WatchedOwnerStopsObservingWhenDestroyed)
{
    QList<quintptr> log;
    auto listener = std::make_unique<TListener>(&log);
    const auto listenerAddress = reinterpret_cast<quintptr>(listener.get());
    TListener other(&log);
    TScopedObserver observer(TNotifyEvent(&other, &TListener::Destroyed), &other);
    AddDestroyObserver(TNotifyEvent(listener.get(), &TListener::Destroyed), listener.get());
    listener.reset();
    // The other observer hears of the listener's end; the listener is gone from the registry.
    EXPECT_EQ(log, QList<quintptr>{listenerAddress});
}

TEST(SmartReferences, AnnouncementsFromAnotherThread)
{
    struct TCounter : QObject {
        std::atomic<int> Seen = 0;
        void Destroyed(const void *) { ++Seen; }
    } counter;
    TScopedObserver observer(TNotifyEvent(&counter, &TCounter::Destroyed), &counter);
    std::thread worker([] {
        for (int i = 0; i < 200; ++i) {
            auto object = std::make_unique<QObject>();
            RegisterSmartReference(object.get());
        }
    });
    // Observers coming and going here meanwhile; each passer is watched, so its end is announced too.
    for (int i = 0; i < 200; ++i) {
        TCounter passer;
        AddDestroyObserver(TNotifyEvent(&passer, &TCounter::Destroyed), &passer);
        RemoveDestroyObserver(TNotifyEvent(&passer, &TCounter::Destroyed), &passer);
    }
    worker.join();
    EXPECT_EQ(counter.Seen.load(), 400);
}
