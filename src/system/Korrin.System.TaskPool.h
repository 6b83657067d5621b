// SPDX-License-Identifier: GPL-3.0-or-later
// A fixed pool of worker threads for parameterless background procedures:
// max(2 x processors, 8) workers that take procedures in turn, each running its
// own queue in order. A worker's thread starts with its first procedure, so a
// pool nothing uses holds no threads. InitTaskPool makes the process's pool at
// start-up and DoneTaskPool ends it; procedures still queued then are dropped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using TProc = std::function<void()>;

// One worker: a first-in first-out queue served by its own thread.
class TKorrinPoolThread {
public:
    TKorrinPoolThread();
    ~TKorrinPoolThread();
    // Queues AFunc, starting the thread when it is the first.
    void Add(TProc AFunc);
    // Asks the thread to stop after the procedure it runs now.
    void Terminate();
    bool Started();

private:
    void Execute();

    std::mutex FLock;
    std::condition_variable FWork;
    std::deque<TProc> FFuncs;
    bool FTerminated = false;
    std::thread FThread;
};

class TKorrinTaskPool {
public:
    explicit TKorrinTaskPool(int AWorkers);
    ~TKorrinTaskPool();

    // Hands AFunc to the next worker in turn and answers that worker's index.
    int Queue(TProc AFunc);
    // Asks every worker to stop; the destructor waits for them.
    void Terminate();
    int Size() const { return static_cast<int>(FWorkers.size()); }
    // How many workers have a thread (those that were given a procedure).
    int StartedWorkers() const;

    // The process's pool (started on first use when InitTaskPool has not run).
    static void Run(TProc AFunc);
    static int PoolSizeFor(int AProcessors);

private:
    std::vector<std::unique_ptr<TKorrinPoolThread>> FWorkers;
    std::atomic<int> FTurn;
};

void InitTaskPool();
void DoneTaskPool();
