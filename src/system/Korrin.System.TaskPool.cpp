// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.TaskPool.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.h"

#include <algorithm>

namespace {

// Runs background procedures on a fixed set of workers, each with its own queue, lock and thread.
// Run or InitTaskPool creates the process pool under GPoolLock; Queue then picks a worker by round
// robin, and its Add wakes the loop in Execute. Ending goes the other way: Terminate sets a flag
// that the loop sees between procedures, and the worker's destructor joins the thread.
std::mutex GPoolLock;
std::unique_ptr<TKorrinTaskPool> GPool;

} // namespace

TKorrinPoolThread::TKorrinPoolThread() = default;

TKorrinPoolThread::~TKorrinPoolThread()
{
    Terminate();
    if (FThread.joinable()) {
        FThread.join();
    }
}

void TKorrinPoolThread::Add(TProc AFunc)
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        // After Terminate a procedure is dropped silently, and no thread is started that nobody
        // would stop.
        if (FTerminated) {
            return;
        }
        FFuncs.push_back(std::move(AFunc));
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Execute(); });
        }
    }
    FWork.notify_one();
}

bool TKorrinPoolThread::Started()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FThread.joinable();
}

void TKorrinPoolThread::Terminate()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        FTerminated = true;
    }
    FWork.notify_one();
}

void TKorrinPoolThread::Execute()
{
    ArmThreadStackGuarantee();
    std::unique_lock<std::mutex> lock(FLock);
    for (;;) {
        FWork.wait(lock, [this] { return FTerminated || !FFuncs.empty(); });
        if (FTerminated) {
            // Termination wins over waiting work: with three procedures queued, none of the three
            // runs.
            FFuncs.clear();
            return;
        }
        TProc func = std::move(FFuncs.front());
        FFuncs.pop_front();
        // The procedure runs without FLock, so others can queue meanwhile and it may itself call
        // Add on this worker.
        lock.unlock();
        try {
            func();
        } catch (...) {
            TLogging::LogUnhandled(QStringLiteral("a pool task"));
        }
        // Whatever the procedure captured is destroyed before the lock is taken again; a captured
        // object's destructor may therefore call Add without deadlocking.
        func = nullptr;
        lock.lock();
    }
}

// FTurn starts at the last index so that the first Queue picks worker 0: with 8 workers, (7 + 1) %
// 8 = 0. A count below 1 still gives one worker.
TKorrinTaskPool::TKorrinTaskPool(int AWorkers) : FTurn(std::max(AWorkers, 1) - 1)
{
    for (int i = 0; i < std::max(AWorkers, 1); ++i) {
        FWorkers.push_back(std::make_unique<TKorrinPoolThread>());
    }
}

TKorrinTaskPool::~TKorrinTaskPool()
{
    // All workers are told to stop before the first is joined; otherwise the later ones would go
    // on taking procedures during that wait.
    Terminate();
    FWorkers.clear();
}

int TKorrinTaskPool::Queue(TProc AFunc)
{
    // Concurrent callers may rarely pick one worker twice; only balance suffers.
    int turn = (FTurn.load(std::memory_order_relaxed) + 1) % Size();
    FTurn.store(turn, std::memory_order_relaxed);
    FWorkers[static_cast<size_t>(turn)]->Add(std::move(AFunc));
    return turn;
}

int TKorrinTaskPool::StartedWorkers() const
{
    return static_cast<int>(
        std::count_if(FWorkers.begin(), FWorkers.end(), [](const auto &AWorker) { return AWorker->Started(); }));
}

void TKorrinTaskPool::Terminate()
{
    for (auto &worker : FWorkers) {
        worker->Terminate();
    }
}

int TKorrinTaskPool::PoolSizeFor(int AProcessors)
{
    // 4 processors give 8 workers and 16 give 32; an unknown count, reported as 0, also gives 8.
    return std::max(2 * AProcessors, 8);
}

void TKorrinTaskPool::Run(TProc AFunc)
{
    std::lock_guard<std::mutex> guard(GPoolLock);
    if (!GPool) {
        GPool = std::make_unique<TKorrinTaskPool>(PoolSizeFor(static_cast<int>(std::thread::hardware_concurrency())));
    }
    GPool->Queue(std::move(AFunc));
}

void InitTaskPool()
{
    std::lock_guard<std::mutex> guard(GPoolLock);
    if (!GPool) {
        GPool = std::make_unique<TKorrinTaskPool>(
            TKorrinTaskPool::PoolSizeFor(static_cast<int>(std::thread::hardware_concurrency())));
    }
}

void DoneTaskPool()
{
    // The pool is destroyed when the function returns, after GPoolLock is released, so a running
    // procedure that calls Run does not block the join.
    std::unique_ptr<TKorrinTaskPool> pool;
    {
        std::lock_guard<std::mutex> guard(GPoolLock);
        pool = std::move(GPool);
    }
}
