// SPDX-License-Identifier: GPL-3.0-or-later
// How a piece of work moves:
//
//   DoAfter:  pending (in the owner's list, an entry in the scheduler's heap)
//             -> due: the scheduler queues the body to the main thread
//             -> the body runs: taken off the list, then called when the owner
//                is still active (while the main thread is busy it waits first).
//             A stop empties the list and drops the owner's heap entries at once.
//
//   DoEvery:  an entry with Keep and InFlight.
//             idle (InFlight 0) -> due: InFlight 1, a call is queued, next due
//             one period after this turn -> the call ran: InFlight 0, Keep False
//             when it answered False or raised. A due entry still in flight is
//             skipped, not doubled. An entry without Keep, or of a stopped owner,
//             leaves the heap at its next turn once nothing is in flight.
#include "system/Korrin.System.Async.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.QueueGuard.h"
#include "system/MainThreadBusy.h"
#include "system/UnhandledErrors.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <deque>
#include <unordered_map>

namespace {

std::atomic<bool> GFinalizing{false};

class TSteadyClock : public IAsyncClock {
public:
    qint64 NowMs() override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// Calls for the main thread wait here, under a std::mutex; the posted event
// only wakes the main thread to take the next one. So the handover is one that
// thread checkers can see, which they cannot inside Qt's own event queue.
std::mutex GMainLock;
std::deque<std::function<void()>> GMainCalls;

void RunNextMainCall()
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> guard(GMainLock);
        if (GMainCalls.empty()) {
            return;
        }
        call = std::move(GMainCalls.front());
        GMainCalls.pop_front();
    }
    call();
}

// A worker may post while the main thread destroys the application object:
// the post and the destructor's post routines take turns under this lock, and
// an application that has begun to close takes no more posts.
std::mutex GAppLock;
QCoreApplication *GRegisteredApp = nullptr;
QCoreApplication *GClosingApp = nullptr;

void AppClosing()
{
    std::lock_guard<std::mutex> guard(GAppLock);
    GClosingApp = GRegisteredApp;
    GRegisteredApp = nullptr;
}

// Whether a thread object still exists. Its destroy notice clears the flag
// under Lock, so the scheduler thread learns of the death from this entry and
// never reads the thread object, which the main thread may be destroying.
struct TThreadLife {
    bool IsAlive()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Alive;
    }

    std::mutex Lock;
    bool Alive = true;
};

// One entry per living thread object; a thread made later at the same address
// gets a new one, since the destroy notice takes the old one out.
std::mutex GLivesLock;
std::unordered_map<const QThread *, std::shared_ptr<TThreadLife>> GLives;

std::shared_ptr<TThreadLife> LifeOf(QThread *AThread)
{
    if (!AThread) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(GLivesLock);
    std::shared_ptr<TThreadLife> &life = GLives[AThread];
    if (!life) {
        life = std::make_shared<TThreadLife>();
        QObject::connect(AThread, &QObject::destroyed, [AThread, life = life] {
            {
                std::lock_guard<std::mutex> livesGuard(GLivesLock);
                auto it = GLives.find(AThread);
                if (it != GLives.end() && it->second == life) {
                    GLives.erase(it);
                }
            }
            std::lock_guard<std::mutex> lifeGuard(life->Lock);
            life->Alive = false;
        });
    }
    return life;
}

// Queues ABody to the main thread; there it waits while the thread is busy
// with a statement. A call tied to a thread (ALife) is dropped with that
// thread, and then ADropped runs in its place.
void PostToMainThread(std::function<void()> ABody, const std::shared_ptr<TThreadLife> &ALife,
                      std::function<void()> ADropped = {})
{
    // Held while posting: no call of a thread is posted once its destroy notice has run.
    std::unique_lock<std::mutex> lifeGuard;
    if (ALife) {
        lifeGuard = std::unique_lock<std::mutex>(ALife->Lock);
        if (!ALife->Alive) {
            lifeGuard.unlock();
            if (ADropped) {
                ADropped();
            }
            return;
        }
    }
    std::lock_guard<std::mutex> appGuard(GAppLock);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        GClosingApp = nullptr; // gone for good; a later application may reuse its address
        return;
    }
    if (app == GClosingApp) {
        return;
    }
    if (app != GRegisteredApp) {
        GRegisteredApp = app;
        qAddPostRoutine(AppClosing);
    }
    std::function<void()> guarded = GuardQueuedProc(UnhandledErrors::Guarded("a queued call", std::move(ABody)));
    {
        std::lock_guard<std::mutex> guard(GMainLock);
        GMainCalls.push_back([guarded = std::move(guarded), life = ALife, dropped = std::move(ADropped)] {
            if (life && !life->IsAlive()) {
                if (dropped) {
                    dropped();
                }
                return;
            }
            TMainThreadBusy &busy = TMainThreadBusy::Instance();
            if (busy.IsBusy()) {
                busy.Defer(guarded);
            } else {
                guarded();
            }
        });
    }
    QMetaObject::invokeMethod(
        app, [] { RunNextMainCall(); }, Qt::QueuedConnection);
}

template <class R> bool RemoveOne(std::vector<TAsyncCall<R>> &AList, const TAsyncCall<R> &ACall)
{
    auto it = std::find_if(AList.begin(), AList.end(),
                           [&ACall](const TAsyncCall<R> &AEntry) { return AEntry.SameAs(ACall); });
    if (it == AList.end()) {
        return false;
    }
    AList.erase(it);
    return true;
}

class TAsync : public IAsync {
public:
    explicit TAsync(TKorrinRepeatScheduler &AScheduler) : FState(std::make_shared<TAsyncState>(AScheduler)) {}
    ~TAsync() override { FState->SetActive(false); }

    void DoLater(const TThreadProcedure &AProc, TTaskOption AOption, QThread *AThread) override
    {
        DoAfter(AProc, 0, AOption, AThread);
    }

    void DoAfter(const TThreadProcedure &AProc, quint32 ADelayMs, TTaskOption AOption, QThread *AThread) override
    {
        if (!AProc || !FState->AddPending(AProc, AOption)) {
            return;
        }
        std::shared_ptr<TAsyncState> state = FState;
        std::function<void()> body = [state, AProc] {
            if (!state->FinishPending(AProc) || !AProc.Alive()) {
                return;
            }
            UnhandledErrors::RunGuarded("a delayed call", AProc);
        };
        // A call dropped with its thread is no longer pending.
        std::function<void()> dropped = [state, AProc] { state->FinishPending(AProc); };
        const quint32 delay = AsyncTiming::Scaled(ADelayMs);
        std::shared_ptr<TThreadLife> life = LifeOf(AThread);
        if (delay == 0) {
            PostToMainThread(std::move(body), life, std::move(dropped));
            return;
        }
        state->Scheduler().Add(state, delay, [state, body = std::move(body), dropped, life]() -> qint64 {
            if (life && !life->IsAlive()) {
                dropped();
            } else if (state->IsActive()) {
                PostToMainThread(body, life, dropped);
            }
            return -1;
        });
    }

    void DoEvery(const TThreadBoolFunction &AProc, quint32 ADelayMs, QThread *AThread) override
    {
        if (!AProc || !FState->AddPending(AProc)) {
            return;
        }
        struct TRepeat {
            std::atomic<bool> Keep{true};
            std::atomic<int> InFlight{0};
        };
        auto repeat = std::make_shared<TRepeat>();
        std::shared_ptr<TAsyncState> state = FState;
        const qint64 period = AsyncTiming::Scaled(std::max<quint32>(ADelayMs, 1));
        std::function<void()> fire = [state, AProc, repeat] {
            bool keep = false;
            if (state->IsActive() && AProc.Alive()) {
                UnhandledErrors::RunGuarded("a repeating call", [&] { keep = AProc(); });
            }
            if (!keep) {
                repeat->Keep = false;
            }
            repeat->InFlight = 0;
        };
        std::shared_ptr<TThreadLife> life = LifeOf(AThread);
        state->Scheduler().Add(state, period, [state, AProc, repeat, period, fire, life]() -> qint64 {
            if (life && !life->IsAlive()) {
                repeat->Keep = false;
            }
            if (!state->IsActive() || !repeat->Keep) {
                if (repeat->InFlight.load() != 0 && !GFinalizing) {
                    return period; // its queued call has still to run
                }
                state->FinishPending(AProc);
                return -1;
            }
            int idle = 0;
            // A call still in flight is skipped, not doubled.
            if (repeat->InFlight.compare_exchange_strong(idle, 1)) {
                PostToMainThread(fire, life, [repeat] {
                    repeat->Keep = false;
                    repeat->InFlight = 0;
                });
            }
            return period;
        });
    }

    void StopAllTasks() override { SetActive(false); }
    bool GetActive() override { return FState && FState->IsActive(); }
    void SetActive(bool AValue) override { FState->SetActive(AValue); }

private:
    std::shared_ptr<TAsyncState> FState;
};

} // namespace

// ---- calls on Trackable objects ----------------------------------------------

TTrackableWatch::TTrackableWatch(Trackable *AObject) : FShared(std::make_shared<TShared>())
{
    FShared->Object = AObject;
    // The listener holds the shared part, never this watch, which may go first.
    std::shared_ptr<TShared> shared = FShared;
    AObject->AddDestroyListener(FShared.get(), [shared](Trackable *) {
        std::lock_guard<std::mutex> guard(shared->Lock);
        shared->Object = nullptr;
    });
}

TTrackableWatch::~TTrackableWatch()
{
    std::lock_guard<std::mutex> guard(FShared->Lock);
    if (FShared->Object) {
        FShared->Object->RemoveDestroyListener(FShared.get());
    }
}

bool TTrackableWatch::Alive() const
{
    std::lock_guard<std::mutex> guard(FShared->Lock);
    return FShared->Object != nullptr;
}

// ---- clock ----------------------------------------------------------------

void TManualClock::SetOnAdvance(std::function<void()> AOnAdvance)
{
    std::lock_guard<std::mutex> guard(FLock);
    FOnAdvance = std::move(AOnAdvance);
}

void TManualClock::Advance(qint64 AMs)
{
    FNow += AMs;
    std::function<void()> onAdvance;
    {
        std::lock_guard<std::mutex> guard(FLock);
        onAdvance = FOnAdvance;
    }
    if (onAdvance) {
        onAdvance();
    }
}

// ---- scheduler --------------------------------------------------------------

struct TKorrinRepeatScheduler::TEntry {
    qint64 Due = 0;
    quint64 Sequence = 0;
    std::shared_ptr<TAsyncState> State;
    std::function<qint64()> OnDue;
};

TKorrinRepeatScheduler::TKorrinRepeatScheduler(std::shared_ptr<IAsyncClock> AClock)
    : FClock(AClock ? std::move(AClock) : std::make_shared<TSteadyClock>())
{
    FClock->SetOnAdvance([this] { Wake(); });
}

TKorrinRepeatScheduler::~TKorrinRepeatScheduler()
{
    std::vector<std::shared_ptr<TEntry>> dropped;
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(FLock);
        FTerminated = true;
        dropped.swap(FHeap);
        thread.swap(FThread);
    }
    FWake.notify_all();
    FIdle.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    FClock->SetOnAdvance(nullptr);
}

void TKorrinRepeatScheduler::Wake()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FKick = true;
    }
    FWake.notify_all();
}

void TKorrinRepeatScheduler::Add(const std::shared_ptr<TAsyncState> &AState, qint64 ADelayMs,
                                 std::function<qint64()> AOnDue)
{
    auto entry = std::make_shared<TEntry>();
    entry->State = AState;
    entry->OnDue = std::move(AOnDue);
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FTerminated) {
            return;
        }
        entry->Due = FClock->NowMs() + std::max<qint64>(ADelayMs, 0);
        entry->Sequence = FSequence++;
        FHeap.push_back(std::move(entry));
        std::push_heap(FHeap.begin(), FHeap.end(), LaterThan);
        FKick = true;
        // Started with the first entry, not with the scheduler: a process that
        // never delays a call (or forks, as death tests do) has no thread here.
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Execute(); });
        }
    }
    FWake.notify_all();
}

void TKorrinRepeatScheduler::Cancel(const TAsyncState *AState)
{
    std::vector<std::shared_ptr<TEntry>> dropped;
    {
        std::lock_guard<std::mutex> guard(FLock);
        auto keep = std::partition(FHeap.begin(), FHeap.end(), [AState](const std::shared_ptr<TEntry> &AEntry) {
            return AEntry->State.get() != AState;
        });
        dropped.assign(std::make_move_iterator(keep), std::make_move_iterator(FHeap.end()));
        FHeap.erase(keep, FHeap.end());
        std::make_heap(FHeap.begin(), FHeap.end(), LaterThan);
        FKick = true;
    }
    FWake.notify_all();
    // Released outside the lock: an entry may hold the last reference to its work.
}

int TKorrinRepeatScheduler::PendingCount()
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FHeap.size());
}

void TKorrinRepeatScheduler::WaitIdle()
{
    const qint64 target = FClock->NowMs();
    std::unique_lock<std::mutex> lock(FLock);
    if (!FThread.joinable()) {
        return; // nothing was ever added
    }
    FKick = true;
    FWake.notify_all();
    FIdle.wait(lock, [this, target] { return FTerminated || FHandledUpTo >= target; });
}

void TKorrinRepeatScheduler::Execute()
{
    ArmThreadStackGuarantee();
    std::unique_lock<std::mutex> lock(FLock);
    while (!FTerminated) {
        const qint64 now = FClock->NowMs();
        std::vector<std::shared_ptr<TEntry>> due;
        while (!FHeap.empty() && FHeap.front()->Due <= now) {
            std::pop_heap(FHeap.begin(), FHeap.end(), LaterThan);
            due.push_back(std::move(FHeap.back()));
            FHeap.pop_back();
        }
        lock.unlock();
        std::vector<std::shared_ptr<TEntry>> again;
        for (auto &entry : due) {
            qint64 next = -1;
            try {
                next = entry->OnDue();
            } catch (...) {
                TLogging::LogUnhandled(QStringLiteral("the scheduler"));
            }
            if (next >= 0) {
                entry->Due = now + std::max<qint64>(next, 1);
                again.push_back(std::move(entry));
            }
        }
        due.clear();
        lock.lock();
        for (auto &entry : again) {
            // A stop that came meanwhile has already cancelled the rest of this owner's work.
            if (!FTerminated && entry->State->IsActive()) {
                entry->Sequence = FSequence++;
                FHeap.push_back(std::move(entry));
                std::push_heap(FHeap.begin(), FHeap.end(), LaterThan);
            }
        }
        FHandledUpTo = now;
        FIdle.notify_all();
        if (FTerminated) {
            break;
        }
        auto woken = [this] { return FKick || FTerminated; };
        if (FHeap.empty() || FClock->IsManual()) {
            FWake.wait(lock, woken);
        } else {
            // Asleep until the first entry is due, however far off: an idle program wakes no thread here.
            const qint64 wait = FHeap.front()->Due - FClock->NowMs();
            if (wait > 0) {
                FWake.wait_for(lock, std::chrono::milliseconds(wait), woken);
            }
        }
        FKick = false;
    }
}

TKorrinRepeatScheduler &TKorrinRepeatScheduler::Default()
{
    static TKorrinRepeatScheduler scheduler;
    return scheduler;
}

void TKorrinRepeatScheduler::Shutdown()
{
    GFinalizing = true;
    TKorrinRepeatScheduler &scheduler = Default();
    std::vector<std::shared_ptr<TEntry>> dropped;
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(scheduler.FLock);
        scheduler.FTerminated = true;
        dropped.swap(scheduler.FHeap);
        thread.swap(scheduler.FThread);
    }
    scheduler.FWake.notify_all();
    scheduler.FIdle.notify_all();
    // A call it is still handing over must not outlive the application object.
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach(); // Shutdown from a call on the scheduler itself
        } else {
            thread.join();
        }
    }
    // Released outside the lock: an entry may hold the last reference to its work.
}

bool TKorrinRepeatScheduler::LaterThan(const std::shared_ptr<TEntry> &A, const std::shared_ptr<TEntry> &B)
{
    return A->Due != B->Due ? A->Due > B->Due : A->Sequence > B->Sequence;
}

// ---- owner state ------------------------------------------------------------

TAsyncState::TAsyncState(TKorrinRepeatScheduler &AScheduler) : FScheduler(AScheduler) {}

bool TAsyncState::IsActive() const
{
    return FActive && !GFinalizing;
}

void TAsyncState::SetActive(bool AValue)
{
    FActive = AValue;
    if (AValue) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(FLock);
        FProcs.clear();
        FBoolFuncs.clear();
    }
    FScheduler.Cancel(this);
}

bool TAsyncState::AddPending(const TThreadProcedure &ACall, TTaskOption AOption)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!IsActive()) {
        return false;
    }
    if (AOption == TTaskOption::toIfNotQueued &&
        std::any_of(FProcs.begin(), FProcs.end(),
                    [&ACall](const TThreadProcedure &AEntry) { return AEntry.SameAs(ACall); })) {
        return false;
    }
    FProcs.push_back(ACall);
    return true;
}

bool TAsyncState::AddPending(const TThreadBoolFunction &ACall)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!IsActive()) {
        return false;
    }
    FBoolFuncs.push_back(ACall);
    return true;
}

bool TAsyncState::FinishPending(const TThreadProcedure &ACall)
{
    std::lock_guard<std::mutex> guard(FLock);
    RemoveOne(FProcs, ACall);
    return IsActive();
}

void TAsyncState::FinishPending(const TThreadBoolFunction &ACall)
{
    std::lock_guard<std::mutex> guard(FLock);
    RemoveOne(FBoolFuncs, ACall);
}

int TAsyncState::PendingCount()
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FProcs.size() + FBoolFuncs.size());
}

std::shared_ptr<IAsync> CreateAsync(TKorrinRepeatScheduler *AScheduler)
{
    return std::make_shared<TAsync>(AScheduler ? *AScheduler : TKorrinRepeatScheduler::Default());
}

TRepeatWhileWork::TRepeatWhileWork(IAsync &AAsync, TThreadBoolFunction ACall, quint32 APeriodMs)
    : FAsync(AAsync), FCall(std::move(ACall)), FPeriodMs(APeriodMs)
{
}

void TRepeatWhileWork::Wake()
{
    const quint64 number = ++FStarts;
    quint64 idle = 0;
    if (!FRunning->compare_exchange_strong(idle, number)) {
        return;
    }
    // Ends the repetition's turn however it ends: answered False, raised, or dropped with its owner's work.
    // Made in place and never copied: a copy's end would end the turn that has just begun.
    struct TEnd {
        TEnd(std::shared_ptr<std::atomic<quint64>> ARunning, quint64 ANumber)
            : Running(std::move(ARunning)), Number(ANumber)
        {
        }
        TEnd(const TEnd &) = delete;
        TEnd &operator=(const TEnd &) = delete;
        void operator()() const
        {
            quint64 own = Number;
            Running->compare_exchange_strong(own, 0);
        }
        ~TEnd() { (*this)(); }
        std::shared_ptr<std::atomic<quint64>> Running;
        quint64 Number;
    };
    auto end = std::make_shared<TEnd>(FRunning, number);
    FAsync.DoEvery(TThreadBoolFunction([call = FCall, end] {
                       const bool more = call.Alive() && call();
                       if (!more) {
                           (*end)();
                       }
                       return more;
                   }),
                   FPeriodMs);
}

bool TRepeatWhileWork::Running() const
{
    return FRunning->load() != 0;
}

namespace MainThreadCalls {

void Queue(std::function<void()> ABody)
{
    PostToMainThread(std::move(ABody), nullptr);
}

} // namespace MainThreadCalls

// ---- timing -----------------------------------------------------------------

namespace AsyncTiming {

namespace {

std::atomic<int> GFactor{0};

} // namespace

int ParseSpeedFactor(const QString &AText)
{
    bool ok = false;
    int factor = AText.trimmed().toInt(&ok);
    return ok && factor > 1 ? factor : 1;
}

void SetSpeedFactor(int AFactor)
{
    GFactor = std::max(AFactor, 1);
}

int SpeedFactor()
{
    int factor = GFactor.load();
    if (factor == 0) {
        factor = ParseSpeedFactor(qEnvironmentVariable("KORRIN_ASYNC_FAST"));
        int unset = 0;
        GFactor.compare_exchange_strong(unset, factor);
        factor = GFactor.load();
    }
    return factor;
}

quint32 Scaled(quint32 ADelayMs)
{
    const int factor = SpeedFactor();
    if (factor <= 1 || ADelayMs == 0) {
        return ADelayMs;
    }
    return std::max<quint32>(ADelayMs / static_cast<quint32>(factor), 1);
}

} // namespace AsyncTiming
