// SPDX-License-Identifier: GPL-3.0-or-later
// Worker threads that run tasks one after another and hand each finished task
// back to the thread that made the queue, where its OnTerminate runs and it is
// deleted. The query queue and the application connection's workers stand on
// it. A queue is made stopped and started by its owner.
//
// A task moves: AddTask (waiting in FNewTasks) -> Run on the worker (in no
// list) -> finished (FFinishedTasks) -> delivered on the creating thread
// (OnTerminate, then deleted). A queue destroyed first deletes the tasks still
// in either list without calling their OnTerminate.
#pragma once

#include "sqlite/Korrin.System.Deque.h"
#include "system/Korrin.System.ThreadAllocHWND.h"
#include "system/MethodEvent.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TThreadQueue;

// One unit of work. Owned by its queue from AddTask on; its creator must not
// touch it until OnTerminate.
class TThreadTask : public QObject {
public:
    // (Sender: the task), on the queue's creating thread.
    using TNotifyEvent = TMethodEvent<QObject *>;

    explicit TThreadTask(const TNotifyEvent &AOnTerminate = {});

    // Runs on the worker thread.
    virtual void Run();

    TNotifyEvent OnTerminate() const;
    // A handler whose object is destroyed before delivery is not called.
    void SetOnTerminate(const TNotifyEvent &AValue);
    TThreadQueue *Queue() const { return FQueue; }

protected:
    TThreadQueue *FQueue = nullptr;

private:
    friend class TThreadQueue;
    void Terminated();

    TMethodEventList<QObject *> FOnTerminate;
};

// A locked first-in first-out list of tasks (high-priority ones go first).
class TTaskList {
public:
    TTaskList() : FList(false) {}
    void Add(TThreadTask *ATask, bool AHighPriority);
    // Nil when empty.
    TThreadTask *Get();
    bool IsEmpty();
    int Count();

private:
    std::mutex FLock;
    TDeque FList;
};

class TThreadQueue {
public:
    TThreadQueue();
    // Subclasses that override the thread hooks call WaitFor in their own
    // destructor, so the worker never calls into a part already destroyed.
    virtual ~TThreadQueue();
    TThreadQueue(const TThreadQueue &) = delete;
    TThreadQueue &operator=(const TThreadQueue &) = delete;

    void Start();
    // Takes ATask over; any thread.
    virtual void AddTask(TThreadTask *ATask, bool AHighPriority = false);
    // Final: the worker finishes the task it runs and takes no other. Any thread.
    virtual void Terminate();
    // Terminate, then wait for the worker to end.
    void WaitFor();
    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FThread.joinable(); }
    // Waiting plus finished-but-undelivered tasks; the running one is in neither.
    int ActiveTasks();
    // After WaitFor: hands over the tasks left undelivered (finished first, then
    // those that never ran), so an owner can still deliver them.
    std::vector<std::unique_ptr<TThreadTask>> TakeTasks();
    // Delivers ATasks (OnTerminate, then deletion) at a later turn of the main
    // thread's loop, whether they ran or not; deletes them undelivered when there
    // is no main loop.
    static void DeliverLater(std::vector<std::unique_ptr<TThreadTask>> ATasks);

protected:
    virtual void DoThreadStart() {}
    virtual void DoThreadEnd() {}

private:
    void Execute();
    void WaitForWork();
    void DeliverFinished();
    void OnNotify(TMessage &AMessage);

    TTaskList FNewTasks;
    TTaskList FFinishedTasks;
    // A manual-reset event: set by AddTask and Terminate, reset by the worker.
    std::mutex FWakeLock;
    std::condition_variable FWakeUp;
    bool FWakeSignalled = false;
    std::atomic<bool> FTerminated{false};
    HWND FNotify;
    std::shared_ptr<bool> FAlive;
    std::thread FThread;
};

// Queues that take tasks in turn. Used from one thread only.
class TThreadPool {
public:
    TThreadPool() = default;
    // Every queue is told to stop before any is waited for.
    ~TThreadPool();

    // Takes AQueue over.
    void AddQueue(std::unique_ptr<TThreadQueue> AQueue);
    // Without a queue the task is deleted at once, unrun and undelivered.
    void AddTask(TThreadTask *ATask, bool AHighPriority = false);
    // Stops every queue (all told first, then each waited for) and hands over
    // the tasks they left undelivered; the pool is empty afterwards.
    std::vector<std::unique_ptr<TThreadTask>> Close();
    int ThreadCount() const { return static_cast<int>(FThreads.size()); }
    int ActiveTasks() const;
    TThreadQueue *Queue(int AIndex) const { return FThreads[static_cast<size_t>(AIndex)].get(); }

private:
    std::vector<std::unique_ptr<TThreadQueue>> FThreads;
    int FCurrent = 0;
};
