// SPDX-License-Identifier: GPL-3.0-or-later
// Delayed and repeating calls on the main thread. Each owner holds its own
// IAsync (CreateAsync); stopping it, or releasing it, cancels everything it
// asked for at once. Delays and periods wait in one scheduler thread with a
// heap of due times; the calls themselves are queued to the main thread's
// event loop and wait while the main thread is busy with a statement.
#pragma once

#include "system/Trackable.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QThread;

enum class TTaskOption { toAlways, toIfNotQueued };

// Learns that a Trackable object has gone, so a call on it is skipped; stops
// listening when the last copy of the call goes first.
class TTrackableWatch {
public:
    explicit TTrackableWatch(Trackable *AObject);
    ~TTrackableWatch();
    bool Alive() const;

private:
    struct TShared {
        mutable std::mutex Lock;
        Trackable *Object = nullptr;
    };
    std::shared_ptr<TShared> FShared;
};

// A call with an identity: copies of one procedure, or the same method of the
// same object, are "the same" for toIfNotQueued. A method of a QObject or a
// Trackable is not called once that object is gone.
template <class R> class TAsyncCall {
public:
    TAsyncCall() = default;
    template <class F,
              class = std::enable_if_t<std::is_invocable_r_v<R, F &> && !std::is_same_v<std::decay_t<F>, TAsyncCall>>>
    TAsyncCall(F AFunction) : FFunction(std::make_shared<std::function<R()>>(std::move(AFunction)))
    {
    }
    template <class T>
    TAsyncCall(T *AObject, R (T::*AMethod)())
        : FFunction(std::make_shared<std::function<R()>>([AObject, AMethod] { return (AObject->*AMethod)(); })),
          FObject(AObject), FMethodKey(reinterpret_cast<const char *>(&AMethod), sizeof(AMethod))
    {
        if constexpr (std::is_base_of_v<QObject, T>) {
            FGuard = AObject;
            FGuarded = true;
        }
        if constexpr (std::is_base_of_v<Trackable, T>) {
            FWatch = std::make_shared<TTrackableWatch>(AObject);
        }
    }

    explicit operator bool() const { return FFunction && *FFunction; }
    bool SameAs(const TAsyncCall &AOther) const
    {
        return FObject ? FObject == AOther.FObject && FMethodKey == AOther.FMethodKey : FFunction == AOther.FFunction;
    }
    // False when the call's QObject has been destroyed.
    bool Alive() const { return (!FGuarded || !FGuard.isNull()) && (!FWatch || FWatch->Alive()); }
    R operator()() const { return (*FFunction)(); }

private:
    std::shared_ptr<std::function<R()>> FFunction;
    const void *FObject = nullptr;
    QByteArray FMethodKey;
    QPointer<QObject> FGuard;
    bool FGuarded = false;
    std::shared_ptr<TTrackableWatch> FWatch;
};

using TThreadProcedure = TAsyncCall<void>;
using TThreadMethod = TAsyncCall<void>;
using TThreadBoolFunction = TAsyncCall<bool>;
using TThreadBoolMethod = TAsyncCall<bool>;

// The time the scheduler waits by; tests use TManualClock.
class IAsyncClock {
public:
    virtual ~IAsyncClock() = default;
    virtual qint64 NowMs() = 0;
    // A manual clock moves only by Advance, which wakes the scheduler.
    virtual bool IsManual() const { return false; }
    virtual void SetOnAdvance(std::function<void()>) {}
};

class TManualClock : public IAsyncClock {
public:
    qint64 NowMs() override { return FNow.load(); }
    bool IsManual() const override { return true; }
    void SetOnAdvance(std::function<void()> AOnAdvance) override;
    void Advance(qint64 AMs);

private:
    std::atomic<qint64> FNow{0};
    std::mutex FLock;
    std::function<void()> FOnAdvance;
};

class TAsyncState;

// The one scheduler thread: delayed calls and repetitions ordered by due
// time. The process has one; tests make their own. Its thread starts with the
// first entry, so a process that never delays a call forks with no thread here.
class TKorrinRepeatScheduler {
public:
    explicit TKorrinRepeatScheduler(std::shared_ptr<IAsyncClock> AClock = nullptr);
    ~TKorrinRepeatScheduler();

    // Calls AOnDue on the scheduler thread once ADelayMs (already scaled) has
    // passed; it answers the delay until its next call, or a negative number
    // when it is done. Entries of an inactive state are dropped.
    void Add(const std::shared_ptr<TAsyncState> &AState, qint64 ADelayMs, std::function<qint64()> AOnDue);
    // Drops every waiting entry of AState at once.
    void Cancel(const TAsyncState *AState);
    // Entries waiting (for tests and diagnostics).
    int PendingCount();
    // Returns once every entry due at the clock's current time has been handled.
    void WaitIdle();
    IAsyncClock &Clock() { return *FClock; }

    static TKorrinRepeatScheduler &Default();
    // Stops the default scheduler; later requests of the run do nothing.
    static void Shutdown();

private:
    struct TEntry;
    // Orders the heap by due time, then by arrival.
    static bool LaterThan(const std::shared_ptr<TEntry> &A, const std::shared_ptr<TEntry> &B);
    void Execute();
    void Wake();

    std::shared_ptr<IAsyncClock> FClock;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::vector<std::shared_ptr<TEntry>> FHeap;
    quint64 FSequence = 0;
    qint64 FHandledUpTo = -1;
    bool FKick = false;
    bool FTerminated = false;
    std::thread FThread;
};

// One owner's state: active flag and the calls it has pending. Shared by the
// owner and every piece of its work, so it outlives the owner's IAsync.
class TAsyncState : public std::enable_shared_from_this<TAsyncState> {
public:
    explicit TAsyncState(TKorrinRepeatScheduler &AScheduler);
    bool IsActive() const;
    void SetActive(bool AValue);
    // Adds ACall to the pending calls unless AOption forbids a duplicate; false
    // when inactive or a duplicate.
    bool AddPending(const TThreadProcedure &ACall, TTaskOption AOption);
    bool AddPending(const TThreadBoolFunction &ACall);
    // Removes one pending occurrence; answers whether the state is active.
    bool FinishPending(const TThreadProcedure &ACall);
    void FinishPending(const TThreadBoolFunction &ACall);
    int PendingCount();
    TKorrinRepeatScheduler &Scheduler() { return FScheduler; }

private:
    TKorrinRepeatScheduler &FScheduler;
    std::atomic<bool> FActive{true};
    std::mutex FLock;
    std::vector<TThreadProcedure> FProcs;
    std::vector<TThreadBoolFunction> FBoolFuncs;
};

class IAsync {
public:
    virtual ~IAsync() = default;
    // Runs AProc on the main thread at a later turn of its event loop.
    virtual void DoLater(const TThreadProcedure &AProc, TTaskOption AOption = TTaskOption::toAlways,
                         QThread *AThread = nullptr) = 0;
    virtual void DoAfter(const TThreadProcedure &AProc, quint32 ADelayMs, TTaskOption AOption = TTaskOption::toAlways,
                         QThread *AThread = nullptr) = 0;
    // Calls AProc every ADelayMs (0 counts as 1) until it answers False.
    virtual void DoEvery(const TThreadBoolFunction &AProc, quint32 ADelayMs, QThread *AThread = nullptr) = 0;
    virtual void StopAllTasks() = 0;
    virtual bool GetActive() = 0;
    virtual void SetActive(bool AValue) = 0;
};

// A new owner; AScheduler defaults to the process's scheduler.
std::shared_ptr<IAsync> CreateAsync(TKorrinRepeatScheduler *AScheduler = nullptr);

// A repeating call that runs only while it has work, so that an idle program
// sleeps: Wake starts it unless it runs, and it stops when its call answers
// False (the call answers whether work is left). A later Wake starts it again.
// Wake may come from any thread; the call runs as IAsync::DoEvery runs it.
// Owned beside the IAsync it repeats through, which must outlive it.
class TRepeatWhileWork {
public:
    TRepeatWhileWork(IAsync &AAsync, TThreadBoolFunction ACall, quint32 APeriodMs);
    void Wake();
    // True from a Wake until the call answered False or its repetition was dropped.
    bool Running() const;

private:
    IAsync &FAsync;
    TThreadBoolFunction FCall;
    quint32 FPeriodMs;
    // The running repetition's number, 0 while none runs; shared with the repetition.
    std::shared_ptr<std::atomic<quint64>> FRunning = std::make_shared<std::atomic<quint64>>(0);
    std::atomic<quint64> FStarts{0};
};

namespace MainThreadCalls {

// Queues ABody, from any thread, to the main thread's event loop, the way the
// scheduler's own calls go there: through GuardQueuedProc, and waiting while
// the main thread is busy with a statement. Without an application object the
// call is dropped. ABody checks for itself that what it calls is still alive.
void Queue(std::function<void()> ABody);

} // namespace MainThreadCalls

namespace AsyncTiming {

// Reads the speed factor from the text of KORRIN_ASYNC_FAST: an integer above 1, else 1.
int ParseSpeedFactor(const QString &AText);
void SetSpeedFactor(int AFactor);
int SpeedFactor();
// ADelayMs divided by the speed factor, at least 1; 0 stays 0.
quint32 Scaled(quint32 ADelayMs);

} // namespace AsyncTiming
