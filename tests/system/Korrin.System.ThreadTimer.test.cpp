// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.ThreadTimer.h"

#include "system/Korrin.System.ThreadAllocHWND.h"
#include "system/MainThreadBusy.h"

#include "AsyncTestSupport.h"

#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Exercises a timer that fires on the thread that made it, and message windows that receive posts
// from other threads. Both deliver through the owner's event loop, so the tests pump that loop or
// run one in a worker.
TEST(ThreadTimer, ArmsOnlyWithIntervalAndEnabled)
{
    TThreadTimer timer;
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Interval(), 1000);
    timer.SetInterval(0);
    timer.SetEnabled(true);
    EXPECT_FALSE(timer.IsArmed());
    // The timer was already enabled, so giving it an interval is enough to arm it.
    timer.SetInterval(5);
    EXPECT_TRUE(timer.IsArmed());
    int fired = 0;
    timer.SetOnTimer([&fired](TThreadTimer *) { ++fired; });
    EXPECT_TRUE(PumpUntil([&fired] { return fired >= 2; }));
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.IsArmed());
}

TEST(ThreadTimer, FiresOnTheWorkerThreadThatMadeIt)
{
    std::atomic<QThread *> firedOn{nullptr};
    std::unique_ptr<QThread> worker(QThread::create([&firedOn] {
        // Declared before the timer, so the timer, whose handler refers to the loop, is destroyed
        // first.
        QEventLoop loop;
        TThreadTimer timer;
        timer.SetInterval(1);
        timer.SetOnTimer([&](TThreadTimer *) {
            firedOn = QThread::currentThread();
            loop.quit();
        });
        timer.SetEnabled(true);
        loop.exec();
    }));
    worker->start();
    ASSERT_TRUE(worker->wait(QDeadlineTimer(30000)));
    EXPECT_EQ(firedOn.load(), worker.get());
}

TEST(ThreadTimer, ThreadWithoutEventLoopGetsNoTimer)
{
    bool refused = false;
    // A plain std::thread has no Qt event dispatcher. The join makes the flag readable without an
    // atomic.
    std::thread([&refused] {
        TThreadTimer timer;
        timer.SetInterval(10);
        try {
            timer.SetEnabled(true);
        } catch (const EOutOfResources &e) {
            refused = e.Message() == QStringLiteral("Not enough timers available");
        }
    }).join();
    EXPECT_TRUE(refused);
}

TEST(ThreadTimer, TicksWaitWhileTheMainThreadIsBusy)
{
    TThreadTimer timer;
    int fired = 0;
    timer.SetInterval(1);
    timer.SetOnTimer([&fired](TThreadTimer *) { ++fired; });
    {
        TMainThreadBusy::TScope statement(&timer);
        timer.SetEnabled(true);
        // Stays false, so the pump runs up to its limit.
        bool missed = false;
        // Let several ticks come due while busy.
        PumpUntil([&] { return missed; }, 50);
        EXPECT_EQ(fired, 0);
    }
    EXPECT_TRUE(PumpUntil([&fired] { return fired >= 1; }));
    timer.SetEnabled(false);
}

TEST(ThreadAllocHWND, DeliversPostsOnTheOwnersThreadAndDropsThemAfterRelease)
{
    QThread *owner = nullptr;
    std::atomic<quint32> received{0};
    HWND window = ThreadAllocHWND([&](TMessage &AMessage) {
        owner = QThread::currentThread();
        received = AMessage.Msg + static_cast<quint32>(AMessage.WParam) + static_cast<quint32>(AMessage.LParam);
    });
    // A second reference, kept to question the window after its release.
    HWND poster = window;
    std::thread([poster] { poster->Post(1000, 20, 3); }).join();
    EXPECT_TRUE(PumpUntil([&received] { return received.load() != 0; }));
    // The three fields arrive intact: 1000 + 20 + 3 = 1023.
    EXPECT_EQ(received.load(), 1023u);
    EXPECT_EQ(owner, QThread::currentThread());

    ThreadDeallocHWND(window);
    EXPECT_FALSE(window);
    EXPECT_FALSE(poster->Alive());
    EXPECT_FALSE(poster->Post(1));
}
