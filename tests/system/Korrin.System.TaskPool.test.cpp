// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.TaskPool.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

TEST(TaskPool, SizeIsTwicePerProcessorButAtLeastEight)
{
    const std::pair<int, int> cases[] = {{1, 8}, {2, 8}, {4, 8}, {5, 10}, {16, 32}};
    for (auto [processors, size] : cases) {
        EXPECT_EQ(TKorrinTaskPool::PoolSizeFor(processors), size) << processors;
    }
}

namespace {

int ProcessThreadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST(TaskPool, WorkersStartWithTheirFirstProcedure)
{
    // Regression: every worker started its thread with the pool, so start-up left
    // eight or more threads waiting for work that rarely came.
    const int before = ProcessThreadCount();
    TKorrinTaskPool pool(8);
    EXPECT_EQ(ProcessThreadCount(), before);
    EXPECT_EQ(pool.StartedWorkers(), 0);
    std::promise<void> ran;
    pool.Queue([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(pool.StartedWorkers(), 1);
    // A thread checker may start a thread of its own meanwhile; the pool's other
    // seven workers must not have started.
    EXPECT_GE(ProcessThreadCount(), before + 1);
    EXPECT_LE(ProcessThreadCount(), before + 2);
}

TEST(TaskPool, WorkersTakeTurnsAndRunTheirQueueInOrder)
{
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    std::mutex lock;
    std::condition_variable allDone;
    std::vector<int> order;
    std::vector<int> workers;
    // Declared last: it ends (and waits for its workers) before the data above goes.
    TKorrinTaskPool pool(8);
    for (int i = 1; i <= 9; ++i) {
        workers.push_back(pool.Queue([&, i] {
            if (i == 1) {
                open.wait();
            }
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(i);
            allDone.notify_all();
        }));
    }
    EXPECT_EQ(workers, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 0}));
    gate.set_value();
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(allDone.wait_for(guard, std::chrono::seconds(30), [&order] { return order.size() == 9; }));
    auto first = std::find(order.begin(), order.end(), 1);
    auto ninth = std::find(order.begin(), order.end(), 9);
    EXPECT_LT(first, ninth); // the ninth waited behind the first on worker 0
}

TEST(TaskPool, AFailingProcedureDoesNotStopItsWorker)
{
    std::promise<void> done;
    TKorrinTaskPool pool(1);
    pool.Queue([] { throw std::runtime_error("boom"); });
    pool.Queue([&done] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(TaskPool, EndingThePoolDropsQueuedProcedures)
{
    std::atomic<bool> queuedRan{false};
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        TKorrinTaskPool pool(1);
        pool.Queue([&started, released] {
            started.set_value();
            released.wait();
        });
        pool.Queue([&queuedRan] { queuedRan = true; });
        started.get_future().wait();
        pool.Terminate();
        release.set_value();
    }
    EXPECT_FALSE(queuedRan);
}

TEST(TaskPool, ProcessPoolRunsWork)
{
    InitTaskPool();
    std::promise<void> done;
    TKorrinTaskPool::Run([&done] { done.set_value(); });
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    DoneTaskPool();
}
