// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.System.ThreadQueue.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/MainThreadBusy.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Runs tasks on worker threads and brings each finished one back to the thread that created its
// queue. AddTask fills FNewTasks and wakes Execute, which runs the task, moves it to
// FFinishedTasks and posts a message to FNotify; OnNotify then calls DeliverFinished, at once or
// after the main thread stops being busy. The two lists have their own locks, and the wake flag
// has another. A pool hands tasks to its queues in turn, and its Close collects what they left
// undelivered.
constexpr quint32 TaskFinishedMessage = 1044;

bool OnBusyMainThread()
{
    // The order matters: without an application object there is no main thread to compare with,
    // and the busy state is asked for on the main thread only. A queue created on another thread
    // therefore delivers without deferral.
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread() && TMainThreadBusy::Instance().IsBusy();
}

} // namespace

// ---- TThreadTask ------------------------------------------------------------

TThreadTask::TThreadTask(const TNotifyEvent &AOnTerminate)
{
    SetOnTerminate(AOnTerminate);
}

void TThreadTask::Run() {}

TThreadTask::TNotifyEvent TThreadTask::OnTerminate() const
{
    return FOnTerminate.IsEmpty() ? TNotifyEvent() : FOnTerminate.At(0);
}

void TThreadTask::SetOnTerminate(const TNotifyEvent &AValue)
{
    // Clearing first keeps at most one handler in the list, which is why OnTerminate can read
    // index 0. An empty value just removes the handler.
    FOnTerminate.Clear();
    if (AValue) {
        FOnTerminate.Add(AValue);
    }
}

void TThreadTask::Terminated()
{
    // A handler's exception stays here: the task is delivered and deleted anyway.
    try {
        FOnTerminate.Notify(this);
    } catch (...) {
    }
}

// ---- TTaskList --------------------------------------------------------------

void TTaskList::Add(TThreadTask *ATask, bool AHighPriority)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (AHighPriority) {
        FList.PushFront(ATask);
    } else {
        FList.PushBack(ATask);
    }
}

TThreadTask *TTaskList::Get()
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<TThreadTask *>(FList.ExtractFront());
}

bool TTaskList::IsEmpty()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FList.Count() == 0;
}

int TTaskList::Count()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FList.Count();
}

// ---- TThreadQueue -----------------------------------------------------------

TThreadQueue::TThreadQueue() : FAlive(std::make_shared<bool>(true))
{
    FNotify = ThreadAllocHWND([this](TMessage &AMessage) { OnNotify(AMessage); });
}

TThreadQueue::~TThreadQueue()
{
    // The worker must end before FNotify goes, because Execute posts to it. Dropping FAlive then
    // turns a delivery still deferred by OnNotify into a no-op, and the lists can be emptied
    // without a lock race. Inside this destructor the virtual Terminate resolves to this class's
    // version, not to a subclass override.
    WaitFor();
    ThreadDeallocHWND(FNotify);
    FAlive.reset();
    while (TThreadTask *task = FNewTasks.Get()) {
        std::unique_ptr<TThreadTask> owned(task);
    }
    while (TThreadTask *task = FFinishedTasks.Get()) {
        std::unique_ptr<TThreadTask> owned(task);
    }
}

void TThreadQueue::Start()
{
    // FTerminated is not set back, so a queue that was stopped, even before its first start,
    // cannot be started again.
    if (!FThread.joinable() && !FTerminated) {
        FThread = std::thread([this] { Execute(); });
    }
}

void TThreadQueue::AddTask(TThreadTask *ATask, bool AHighPriority)
{
    // Set before the task enters the list, since the worker may take and run it immediately
    // afterwards.
    ATask->FQueue = this;
    FNewTasks.Add(ATask, AHighPriority);
    {
        std::lock_guard<std::mutex> guard(FWakeLock);
        // Changed under the lock that WaitForWork holds while testing it; otherwise the
        // notification could fall between the test and the sleep and be lost.
        FWakeSignalled = true;
    }
    FWakeUp.notify_one();
}

void TThreadQueue::Terminate()
{
    {
        std::lock_guard<std::mutex> guard(FWakeLock);
        FTerminated = true;
        // The worker sleeps on the wake flag, not on FTerminated, so an idle worker would not
        // notice the stop without this.
        FWakeSignalled = true;
    }
    FWakeUp.notify_one();
}

void TThreadQueue::WaitFor()
{
    Terminate();
    // A second call finds nothing to join and returns. The worker itself must not call this, as a
    // thread cannot join itself.
    if (FThread.joinable()) {
        FThread.join();
    }
}

int TThreadQueue::ActiveTasks()
{
    // The lists are locked one after the other, so the sum is not a snapshot while the worker
    // runs. With three tasks waiting, one running and one finished, it gives 4.
    return FNewTasks.Count() + FFinishedTasks.Count();
}

std::vector<std::unique_ptr<TThreadTask>> TThreadQueue::TakeTasks()
{
    Q_ASSERT_X(!FThread.joinable(), "TakeTasks", "the worker still runs");
    std::vector<std::unique_ptr<TThreadTask>> tasks;
    for (TTaskList *list : {&FFinishedTasks, &FNewTasks}) {
        while (TThreadTask *task = list->Get()) {
            tasks.emplace_back(task);
        }
    }
    return tasks;
}

void TThreadQueue::DeliverLater(std::vector<std::unique_ptr<TThreadTask>> ATasks)
{
    if (ATasks.empty()) {
        return;
    }
    // The shared pointer lets the closure be copied, which a vector of unique pointers would
    // prevent. If the closure is dropped without running, its last copy deletes the tasks.
    auto tasks = std::make_shared<std::vector<std::unique_ptr<TThreadTask>>>(std::move(ATasks));
    MainThreadCalls::Queue([tasks] {
        for (auto &task : *tasks) {
            std::unique_ptr<TThreadTask> owned = std::move(task);
            owned->Terminated();
        }
    });
}

void TThreadQueue::WaitForWork()
{
    std::unique_lock<std::mutex> lock(FWakeLock);
    FWakeUp.wait(lock, [this] { return FWakeSignalled; });
    // Reset before Execute empties the list. A task added during that pass sets the flag again, so
    // the next wait returns at once, at worst to find no work.
    FWakeSignalled = false;
}

void TThreadQueue::Execute()
{
    ArmThreadStackGuarantee();
    DoThreadStart();
    while (!FTerminated) {
        WaitForWork();
        // The stop flag is tested before each task, so after Terminate the waiting ones stay in
        // FNewTasks for TakeTasks or the destructor.
        while (!FTerminated) {
            TThreadTask *task = FNewTasks.Get();
            if (task == nullptr) {
                break;
            }
            try {
                task->Run();
            } catch (...) {
                // A failed task still counts as finished and is delivered.
            }
            // Listed before the message is posted, so that the notice finds the task.
            FFinishedTasks.Add(task, false);
            FNotify->Post(TaskFinishedMessage);
        }
    }
    DoThreadEnd();
}

void TThreadQueue::OnNotify(TMessage &AMessage)
{
    if (AMessage.Msg != TaskFinishedMessage) {
        return;
    }
    // A handler may run SQL: while a statement runs on the main thread it waits.
    if (OnBusyMainThread()) {
        // The weak pointer is tested before the captured this is used, because the queue may be
        // destroyed before the deferred call runs.
        std::weak_ptr<bool> alive = FAlive;
        TMainThreadBusy::Instance().Defer([this, alive] {
            if (alive.lock()) {
                DeliverFinished();
            }
        });
        return;
    }
    DeliverFinished();
}

void TThreadQueue::DeliverFinished()
{
    // One notice may deliver several tasks, and a later one may find none.
    while (TThreadTask *task = FFinishedTasks.Get()) {
        std::unique_ptr<TThreadTask> owned(task);
        owned->Terminated();
    }
}

// ---- TThreadPool ------------------------------------------------------------

TThreadPool::~TThreadPool()
{
    // Telling all queues first lets their running tasks finish side by side; clearing then waits
    // for each queue in its destructor and deletes its undelivered tasks.
    for (const auto &queue : FThreads) {
        queue->Terminate();
    }
    FThreads.clear();
}

std::vector<std::unique_ptr<TThreadTask>> TThreadPool::Close()
{
    for (const auto &queue : FThreads) {
        queue->Terminate();
    }
    std::vector<std::unique_ptr<TThreadTask>> tasks;
    for (const auto &queue : FThreads) {
        queue->WaitFor();
        for (auto &task : queue->TakeTasks()) {
            tasks.push_back(std::move(task));
        }
    }
    FThreads.clear();
    // Back to the first queue, so the index is valid again once queues are added to the emptied
    // pool.
    FCurrent = 0;
    return tasks;
}

void TThreadPool::AddQueue(std::unique_ptr<TThreadQueue> AQueue)
{
    FThreads.push_back(std::move(AQueue));
}

void TThreadPool::AddTask(TThreadTask *ATask, bool AHighPriority)
{
    if (FThreads.empty()) {
        std::unique_ptr<TThreadTask> dropped(ATask);
        return;
    }
    // Three queues receive tasks in the order 0, 1, 2, 0, however busy each is. High priority
    // moves a task ahead only within the queue it lands in.
    FThreads[static_cast<size_t>(FCurrent)]->AddTask(ATask, AHighPriority);
    FCurrent = (FCurrent + 1) % ThreadCount();
}

int TThreadPool::ActiveTasks() const
{
    int total = 0;
    for (const auto &queue : FThreads) {
        total += queue->ActiveTasks();
    }
    return total;
}
