// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Async.h"

#include "system/MainThreadBusy.h"
#include "system/ThreadIdentity.h"

#include "AsyncTestSupport.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace {

// Every test drives its own scheduler by a manual clock.
class Async : public ::testing::Test {
protected:
    void SetUp() override { AsyncTiming::SetSpeedFactor(1); }
    // Nothing queued by this test may run in the next one.
    void TearDown() override
    {
        FAsync.reset();
        RunQueuedCalls();
    }
    // Moves the clock and lets every call that came due run on the main thread.
    void Advance(qint64 AMs)
    {
        FClock->Advance(AMs);
        Settle();
    }
    void Settle()
    {
        FScheduler.WaitIdle();
        RunQueuedCalls();
    }

    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TKorrinRepeatScheduler FScheduler{FClock};
    std::shared_ptr<IAsync> FAsync = CreateAsync(&FScheduler);
    int FRuns = 0;
};

class TCounter : public QObject {
public:
    void Bump() { ++Count; }
    void Other() { Count += 100; }
    int Count = 0;
};

class TPlainCounter : public Trackable {
public:
    void Bump() { ++Count; }
    int Count = 0;
};

} // namespace

TEST_F(Async, DoLaterRunsOnTheMainThreadNeverInsideTheCaller)
{
    bool onMain = false;
    FAsync->DoLater([&] {
        ++FRuns;
        onMain = ThreadIdentity::IsMainThread();
    });
    EXPECT_EQ(FRuns, 0);
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 1);
    EXPECT_TRUE(onMain);
}

TEST_F(Async, IfNotQueuedRunsTheSameCallOnce)
{
    TThreadProcedure proc = [this] { ++FRuns; };
    FAsync->DoAfter(proc, 100, TTaskOption::toIfNotQueued);
    FAsync->DoAfter(proc, 100, TTaskOption::toIfNotQueued);
    Advance(100);
    EXPECT_EQ(FRuns, 1);
    FAsync->DoAfter(proc, 100, TTaskOption::toAlways);
    FAsync->DoAfter(proc, 100, TTaskOption::toAlways);
    Advance(100);
    EXPECT_EQ(FRuns, 3);

    // Methods are the same when object and method are.
    TCounter a;
    TCounter b;
    FAsync->DoLater(TThreadMethod(&a, &TCounter::Bump), TTaskOption::toIfNotQueued);
    FAsync->DoLater(TThreadMethod(&a, &TCounter::Bump), TTaskOption::toIfNotQueued);
    FAsync->DoLater(TThreadMethod(&a, &TCounter::Other), TTaskOption::toIfNotQueued);
    FAsync->DoLater(TThreadMethod(&b, &TCounter::Bump), TTaskOption::toIfNotQueued);
    RunQueuedCalls();
    EXPECT_EQ(a.Count, 101);
    EXPECT_EQ(b.Count, 1);
    // Once it ran, the same call is accepted again.
    FAsync->DoLater(TThreadMethod(&a, &TCounter::Bump), TTaskOption::toIfNotQueued);
    RunQueuedCalls();
    EXPECT_EQ(a.Count, 102);
}

TEST_F(Async, StopEndsATenSecondDelayAtOnce)
{
    FAsync->DoAfter([this] { ++FRuns; }, 10000);
    EXPECT_EQ(FScheduler.PendingCount(), 1);
    FAsync->StopAllTasks();
    EXPECT_EQ(FScheduler.PendingCount(), 0);
    EXPECT_FALSE(FAsync->GetActive());
    Advance(10000);
    EXPECT_EQ(FRuns, 0);
    // Stopped owners accept nothing until they are active again.
    FAsync->DoLater([this] { ++FRuns; });
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 0);
    FAsync->SetActive(true);
    FAsync->DoLater([this] { ++FRuns; });
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 1);
}

TEST_F(Async, ReleasedOwnerRunsNothing)
{
    FAsync->DoAfter([this] { ++FRuns; }, 50);
    FAsync->DoLater([this] { ++FRuns; });
    FClock->Advance(50);
    FScheduler.WaitIdle(); // both calls now wait in the main thread's queue
    FAsync.reset();
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 0);
    EXPECT_EQ(FScheduler.PendingCount(), 0);
}

TEST_F(Async, DestroyedObjectsMethodIsNotCalled)
{
    auto counter = std::make_unique<TCounter>();
    FAsync->DoLater(TThreadMethod(counter.get(), &TCounter::Bump));
    auto plain = std::make_unique<TPlainCounter>();
    FAsync->DoLater(TThreadMethod(plain.get(), &TPlainCounter::Bump));
    counter.reset();
    plain.reset();
    RunQueuedCalls(); // would touch freed memory if it ran
    // A call whose object outlives it leaves no listener behind.
    TPlainCounter kept;
    FAsync->DoLater(TThreadMethod(&kept, &TPlainCounter::Bump));
    RunQueuedCalls();
    EXPECT_EQ(kept.Count, 1);
}

TEST_F(Async, CallTiedToAThreadGoesWithIt)
{
    auto thread = std::make_unique<QThread>();
    TThreadProcedure proc = [this] { ++FRuns; };
    FAsync->DoAfter(proc, 10, TTaskOption::toIfNotQueued, thread.get());
    thread.reset();
    Advance(10);
    EXPECT_EQ(FRuns, 0);
    // No longer pending, so the same call is accepted again.
    FAsync->DoLater(proc, TTaskOption::toIfNotQueued);
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 1);
}

// Regression: the scheduler tested a thread object for life while the main
// thread destroyed it. Here it turns the calls of each thread without pause
// while that thread is destroyed.
TEST_F(Async, ThreadsDestroyedWhileTheSchedulerHandlesTheirCalls)
{
#if defined(__SANITIZE_THREAD__)
    // The thread checker slows every turn many times over; the fault shows under the others.
    constexpr int Threads = 30;
    constexpr int CallsEach = 20;
#else
    constexpr int Threads = 150;
    constexpr int CallsEach = 40;
#endif
    std::atomic<bool> done{false};
    // One turn after another, each over every call still waiting.
    std::thread ticker([&] {
        while (!done) {
            FClock->Advance(1);
            FScheduler.WaitIdle();
        }
    });
    QThread kept;
    int keptRuns = 0;
    FAsync->DoAfter([&keptRuns] { ++keptRuns; }, 1, TTaskOption::toAlways, &kept);
    int runs = 0;
    for (int i = 0; i < Threads; ++i) {
        auto thread = std::make_unique<QThread>();
        for (int k = 0; k < CallsEach; ++k) {
            FAsync->DoEvery(
                [&runs] {
                    ++runs;
                    return true;
                },
                1, thread.get());
            FAsync->DoAfter([&runs] { ++runs; }, 1 + k % 3, TTaskOption::toAlways, thread.get());
        }
        thread.reset();
        // Calls handed over before it went are dropped on the main thread.
        RunQueuedCalls();
    }
    done = true;
    ticker.join();
    Advance(3);
    Advance(1);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(FScheduler.PendingCount(), 0);
}

TEST_F(Async, ShortDelayIsNotHeldUpByALongOne)
{
    bool longRan = false;
    FAsync->DoAfter([&] { longRan = true; }, 10000);
    FAsync->DoAfter([this] { ++FRuns; }, 100);
    Advance(100);
    EXPECT_EQ(FRuns, 1);
    EXPECT_FALSE(longRan);
    Advance(9900);
    EXPECT_TRUE(longRan);
}

TEST_F(Async, DoEveryEndsWhenTheFunctionAnswersFalse)
{
    FAsync->DoEvery([this] { return ++FRuns < 3; }, 20);
    Advance(19);
    EXPECT_EQ(FRuns, 0);
    for (int i = 0; i < 5; ++i) {
        Advance(20);
    }
    EXPECT_EQ(FRuns, 3);
    EXPECT_EQ(FScheduler.PendingCount(), 0);
}

// Regression: a repetition's turn ended as it began, so every Wake (one per row a
// connection read) started another repetition, and their pending list grew with the rows.
TEST_F(Async, RepeatWhileWorkRunsOneRepetitionUntilItsWorkIsDone)
{
    int left = 2;
    TRepeatWhileWork repeat(*FAsync, TThreadBoolFunction([&] { return --left > 0; }), 10);
    for (int i = 0; i < 100; ++i) {
        repeat.Wake();
    }
    EXPECT_TRUE(repeat.Running());
    EXPECT_EQ(FScheduler.PendingCount(), 1);
    Advance(10);
    EXPECT_TRUE(repeat.Running());
    Advance(10);
    EXPECT_EQ(left, 0);
    EXPECT_FALSE(repeat.Running());
    Advance(10);
    EXPECT_EQ(FScheduler.PendingCount(), 0);
    // Work that comes later starts it again.
    left = 1;
    repeat.Wake();
    EXPECT_TRUE(repeat.Running());
    Advance(10);
    EXPECT_FALSE(repeat.Running());
}

TEST_F(Async, DoEveryPeriodZeroIsOneMillisecond)
{
    FAsync->DoEvery([this] { return ++FRuns < 2; }, 0);
    Advance(1);
    EXPECT_EQ(FRuns, 1);
    Advance(1);
    EXPECT_EQ(FRuns, 2);
}

TEST_F(Async, StopEndsRepetitions)
{
    FAsync->DoEvery([this] { return ++FRuns > 0; }, 10);
    Advance(10);
    EXPECT_EQ(FRuns, 1);
    FAsync->StopAllTasks();
    EXPECT_EQ(FScheduler.PendingCount(), 0);
    Advance(10);
    EXPECT_EQ(FRuns, 1);
}

TEST_F(Async, OneOwnersStopLeavesOthersAlone)
{
    std::shared_ptr<IAsync> other = CreateAsync(&FScheduler);
    other->DoAfter([this] { ++FRuns; }, 10);
    FAsync->DoAfter([this] { FRuns += 100; }, 10);
    FAsync->StopAllTasks();
    Advance(10);
    EXPECT_EQ(FRuns, 1);
}

TEST_F(Async, CallsWaitWhileTheMainThreadIsBusy)
{
    int ticks = 0;
    FAsync->DoEvery([&ticks] { return ++ticks < 100; }, 10);
    {
        TMainThreadBusy::TScope busy(this);
        FAsync->DoLater([this] { ++FRuns; });
        FAsync->DoAfter([this] { ++FRuns; }, 10);
        Advance(10);
        Advance(10);
        TMainThreadBusy::Instance().PumpEvents();
        EXPECT_EQ(FRuns, 0);
        EXPECT_EQ(ticks, 0);
    }
    RunQueuedCalls();
    EXPECT_EQ(FRuns, 2);
    EXPECT_EQ(ticks, 1);
    Advance(10);
    EXPECT_EQ(ticks, 2);
}

TEST_F(Async, ExceptionsOfCallsAreSwallowed)
{
    FAsync->DoLater([] { throw std::runtime_error("boom"); });
    FAsync->DoEvery([]() -> bool { throw std::runtime_error("boom"); }, 5);
    FAsync->DoLater([this] { ++FRuns; });
    RunQueuedCalls();
    Advance(5);
    Advance(5);
    EXPECT_EQ(FRuns, 1);
    EXPECT_EQ(FScheduler.PendingCount(), 0);
}

TEST(AsyncTiming, SpeedFactorScalesDelays)
{
    struct Case {
        const char *text;
        int factor;
    };
    const Case cases[] = {{"10", 10}, {" 4 ", 4}, {"1", 1}, {"0", 1}, {"-3", 1}, {"fast", 1}, {"", 1}};
    for (const Case &c : cases) {
        EXPECT_EQ(AsyncTiming::ParseSpeedFactor(QString::fromLatin1(c.text)), c.factor) << c.text;
    }
    AsyncTiming::SetSpeedFactor(10);
    EXPECT_EQ(AsyncTiming::Scaled(250), 25u);
    EXPECT_EQ(AsyncTiming::Scaled(5), 1u);
    EXPECT_EQ(AsyncTiming::Scaled(0), 0u);
    AsyncTiming::SetSpeedFactor(1);
    EXPECT_EQ(AsyncTiming::Scaled(250), 250u);
}

TEST(AsyncDefault, RealClockDelayRuns)
{
    std::shared_ptr<IAsync> async = CreateAsync();
    bool ran = false;
    async->DoAfter([&ran] { ran = true; }, 1);
    EXPECT_TRUE(PumpUntil([&ran] { return ran; }));
}

// Shutdown waits for the scheduler thread: a call it is still handing over
// must not outlive the application object that main destroys next.
TEST(AsyncDefault, ShutdownWaitsForTheSchedulerThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::atomic<bool> entered{false};
            static std::atomic<bool> done{false};
            static std::atomic<bool> releasedOnMain{false};
            std::shared_ptr<IAsync> async = CreateAsync();
            QElapsedTimer waited;
            waited.start();
            // A call that came due before its thread went was handed to the main thread
            // and is dropped there: then once more, until the scheduler drops it.
            while (!entered) {
                releasedOnMain = false;
                auto thread = std::make_unique<QThread>();
                {
                    // Its last reference goes on the scheduler thread, when the call is dropped with its thread.
                    std::shared_ptr<int> slow(new int(0), [](int *AValue) {
                        if (!ThreadIdentity::IsMainThread()) {
                            entered = true;
                            QThread::msleep(300);
                            done = true;
                        } else {
                            releasedOnMain = true;
                        }
                        delete AValue;
                    });
                    async->DoAfter([slow] {}, 1, TTaskOption::toAlways, thread.get());
                }
                thread.reset();
                while (!entered && !releasedOnMain) {
                    if (waited.elapsed() > 20000) {
                        ::_exit(2);
                    }
                    QCoreApplication::processEvents();
                    QThread::yieldCurrentThread();
                }
            }
            TKorrinRepeatScheduler::Shutdown();
            ::_exit(done ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
