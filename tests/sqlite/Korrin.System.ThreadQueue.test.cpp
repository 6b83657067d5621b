// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.System.ThreadQueue.h"

#include "system/MainThreadBusy.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>

namespace {

// Upper limit in milliseconds for a wait, so a task that never finishes fails its test instead of
// hanging the run.
constexpr int WaitMs = 30000;

// What the tasks of one test did, in order.
struct TJournal {
    // Guards Runs, which the worker thread appends to while the test polls it. Delivered and
    // Deleted are accessed without it, so the tests rely on delivery and deletion taking place on
    // the main thread.
    std::mutex Lock;
    QStringList Runs;
    QStringList Delivered;
    int Deleted = 0;
    bool DeliveredOffMain = false;

    void Ran(const QString &AName)
    {
        std::lock_guard<std::mutex> guard(Lock);
        Runs << AName;
    }
    // Returns a copy made under the lock, so the caller can inspect it while tasks are still
    // running.
    QStringList RunOrder()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return Runs;
    }
};

// Reports its run and its destruction to the journal, which it holds by reference. The journal
// must therefore outlive the task, and the tests declare it before the queue or pool for that
// reason.
class TRecordingTask : public TThreadTask {
public:
    TRecordingTask(TJournal &AJournal, QString AName, std::function<void()> ABody = {})
        : FJournal(AJournal), FName(std::move(AName)), FBody(std::move(ABody))
    {
    }
    ~TRecordingTask() override { ++FJournal.Deleted; }
    void Run() override
    {
        if (FBody) {
            FBody();
        }
        // Comes after the body, so a body that throws leaves no entry in Runs.
        FJournal.Ran(FName);
    }
    QString Name() const { return FName; }

private:
    TJournal &FJournal;
    QString FName;
    std::function<void()> FBody;
};

// The task's creator: a QObject, so a handler outliving it is skipped.
class TOwner : public QObject {
public:
    explicit TOwner(TJournal &AJournal) : FJournal(AJournal) {}
    // The cast requires that the sender is a TRecordingTask. The name is recorded before the
    // throw, so a failing handler still shows up in Delivered.
    void Finished(QObject *ASender)
    {
        // Accumulates with |=, so one delivery on a wrong thread isn't hidden by later correct
        // ones.
        FJournal.DeliveredOffMain |= QThread::currentThread() != QCoreApplication::instance()->thread();
        FJournal.Delivered << static_cast<TRecordingTask *>(ASender)->Name();
        if (Throw) {
            throw std::runtime_error("handler failed");
        }
    }
    bool Throw = false;

private:
    TJournal &FJournal;
};

// Runs the calling thread's event loop in short slices until the condition holds, because
// deliveries to the main thread need its events processed. Returns false once WaitMs has passed,
// and callers wrap it in ASSERT_TRUE to stop there.
bool ProcessUntil(const std::function<bool()> &ADone)
{
    QDeadlineTimer deadline(WaitMs);
    while (!ADone()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

TEST(TDeque, PushesExtractsAndRemovesFromBothEnds)
{
    QObject a;
    QObject b;
    QObject c;
    // Non-owning, since the objects live on the stack and must not be deleted by the deque.
    TDeque deque(false);
    QList<TKorrinCollectionNotification> notices;
    struct TObserver {
        QList<TKorrinCollectionNotification> *Notices;
        void Notify(QObject *, QObject *, TKorrinCollectionNotification AAction) { Notices->append(AAction); }
    } observer{&notices};
    deque.SetOnValueNotify(TKorrinCollectionNotifyEvent(&observer, &TObserver::Notify));

    EXPECT_EQ(deque.ExtractFront(), nullptr);
    EXPECT_TRUE(notices.isEmpty()) << "an empty deque notifies nothing";
    deque.PushBack(&b);
    deque.PushFront(&a);
    deque.PushBack(&c);
    EXPECT_EQ(deque.Count(), 3);
    EXPECT_EQ(deque.ExtractFront(), &a);
    EXPECT_EQ(deque.ExtractBack(), &c);
    // The order is a, b, c after the pushes, so taking both ends leaves b. A non-owning deque
    // still returns the removed object, but notifies vnRemoved instead of vnExtracted.
    EXPECT_EQ(deque.RemoveFront(), &b);
    EXPECT_EQ(deque.Count(), 0);
    EXPECT_EQ(deque.ExtractBack(), nullptr);
    using N = TKorrinCollectionNotification;
    EXPECT_EQ(notices, (QList<N>{N::vnAdded, N::vnAdded, N::vnAdded, N::vnExtracted, N::vnExtracted, N::vnRemoved}));
}

TEST(TDeque, AnOwningDequeDeletesWhatItRemovesButNotWhatItExtracts)
{
    // A QPointer turns null when its object is deleted, which makes the deletion visible without
    // touching freed memory.
    QPointer<QObject> removed = new QObject;
    QPointer<QObject> extracted = new QObject;
    QPointer<QObject> cleared = new QObject;
    {
        TDeque deque(true);
        deque.PushBack(removed);
        deque.PushBack(extracted);
        deque.PushBack(cleared);
        deque.RemoveFront();
        EXPECT_TRUE(removed.isNull());
        // Extraction hands ownership to the caller, so the unique_ptr has to delete the object.
        std::unique_ptr<QObject> mine(deque.ExtractFront());
        EXPECT_FALSE(extracted.isNull());
    }
    EXPECT_TRUE(cleared.isNull()) << "destruction removes what is left";
}

TEST(TThreadQueue, AHighPriorityTaskGoesBeforeEveryWaitingTask)
{
    TJournal journal;
    TThreadQueue queue;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> started;
    // A holds the worker until release is set, which keeps the later tasks waiting while the list
    // is inspected.
    queue.AddTask(new TRecordingTask(journal, "A", [&] {
        started.set_value();
        released.wait();
    }));
    queue.AddTask(new TRecordingTask(journal, "B"));
    queue.AddTask(new TRecordingTask(journal, "C"));
    queue.Start();
    // Without this wait A could still be in the list: the count would be 5, and H1 and H2 could
    // run ahead of it.
    started.get_future().wait();
    queue.AddTask(new TRecordingTask(journal, "H1"), true);
    queue.AddTask(new TRecordingTask(journal, "H2"), true);
    EXPECT_EQ(queue.ActiveTasks(), 4) << "the running task is in neither list";
    release.set_value();
    ASSERT_TRUE(ProcessUntil([&] { return journal.Deleted == 5; }));
    // A high-priority task goes to the front, so H2, added last, overtakes H1, and both pass B and
    // C.
    EXPECT_EQ(journal.RunOrder(), (QStringList{"A", "H2", "H1", "B", "C"}));
    EXPECT_EQ(queue.ActiveTasks(), 0);
}

TEST(TThreadQueue, DeliversOnTheCreatingThreadEvenWhenRunOrHandlerFails)
{
    TJournal journal;
    TOwner owner(journal);
    owner.Throw = true;
    TThreadQueue queue;
    queue.Start();
    const TThreadTask::TNotifyEvent done(&owner, &TOwner::Finished);
    // This pair has no handler: a Run that throws must still lead to deletion and let the next
    // task run.
    queue.AddTask(new TRecordingTask(journal, "fails", [] { throw std::runtime_error("task failed"); }));
    queue.AddTask(new TRecordingTask(journal, "plain"));
    ASSERT_TRUE(ProcessUntil([&] { return journal.Deleted == 2; }));
    EXPECT_TRUE(journal.Delivered.isEmpty()) << "no handler was set";

    auto *first = new TRecordingTask(journal, "fails", [] { throw std::runtime_error("task failed"); });
    // The handler is set before AddTask because the queue is already running and may take the task
    // at once.
    first->SetOnTerminate(done);
    auto *second = new TRecordingTask(journal, "plain");
    second->SetOnTerminate(done);
    queue.AddTask(first);
    queue.AddTask(second);
    ASSERT_TRUE(ProcessUntil([&] { return journal.Deleted == 4; }));
    // Both the Run and the handler of the first task throw, yet the second is still run and
    // delivered.
    EXPECT_EQ(journal.Delivered, (QStringList{"fails", "plain"}));
    EXPECT_FALSE(journal.DeliveredOffMain);
}

TEST(TThreadQueue, AHandlerWhoseObjectDiedIsNotCalled)
{
    TJournal journal;
    TThreadQueue queue;
    auto owner = std::make_unique<TOwner>(journal);
    auto *task = new TRecordingTask(journal, "orphan");
    task->SetOnTerminate(TThreadTask::TNotifyEvent(owner.get(), &TOwner::Finished));
    queue.AddTask(task);
    // The owner dies before the queue starts, so its handler's target is certainly gone when the
    // task finishes. The task must still be deleted.
    owner.reset();
    queue.Start();
    ASSERT_TRUE(ProcessUntil([&] { return journal.Deleted == 1; }));
    EXPECT_TRUE(journal.Delivered.isEmpty());
}

TEST(TThreadQueue, DestroyingAQueueDeletesWaitingTasksUndelivered)
{
    TJournal journal;
    TOwner owner(journal);
    {
        // Never started, so the tasks are still waiting when the scope ends. The owner outlives
        // the queue, so a missing delivery can't be explained by a dead target.
        TThreadQueue queue;
        for (const char *name : {"x", "y", "z"}) {
            auto *task = new TRecordingTask(journal, name);
            task->SetOnTerminate(TThreadTask::TNotifyEvent(&owner, &TOwner::Finished));
            queue.AddTask(task);
        }
    }
    EXPECT_EQ(journal.Deleted, 3);
    // Gives a delivery that was posted by mistake the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(journal.Delivered.isEmpty());
    EXPECT_TRUE(journal.RunOrder().isEmpty());
}

TEST(TThreadQueue, DeliveryWaitsWhileAStatementRunsOnTheMainThread)
{
    TJournal journal;
    TOwner owner(journal);
    TThreadQueue queue;
    queue.Start();
    auto *task = new TRecordingTask(journal, "late");
    task->SetOnTerminate(TThreadTask::TNotifyEvent(&owner, &TOwner::Finished));
    {
        TMainThreadBusy::TScope busy(&queue);
        queue.AddTask(task);
        QDeadlineTimer deadline(WaitMs);
        // Sleeps without processing events, so the task has finished running before the loop below
        // tries to provoke its delivery.
        while (journal.RunOrder().isEmpty() && !deadline.hasExpired()) {
            QThread::msleep(1);
        }
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        EXPECT_TRUE(journal.Delivered.isEmpty()) << "delivered in the middle of a statement";
    }
    // Once the busy scope has ended, the held-back delivery must come through and the task be
    // deleted.
    ASSERT_TRUE(ProcessUntil([&] { return journal.Deleted == 1; }));
    EXPECT_EQ(journal.Delivered, QStringList{"late"});
}

TEST(TThreadPool, HandsTasksToItsQueuesInTurn)
{
    TJournal journal;
    std::vector<TThreadQueue *> queues;
    std::vector<TThreadQueue *> given;
    {
        TThreadPool pool;
        auto *orphan = new TRecordingTask(journal, "none");
        pool.AddTask(orphan);
        EXPECT_EQ(journal.Deleted, 1) << "a pool without queues deletes the task";
        for (int i = 0; i < 4; ++i) {
            auto queue = std::make_unique<TThreadQueue>();
            // The plain pointer is taken before the move, which empties the unique_ptr and gives
            // the queue to the pool.
            queues.push_back(queue.get());
            pool.AddQueue(std::move(queue));
        }
        for (int i = 0; i < 5; ++i) {
            auto *task = new TRecordingTask(journal, QString::number(i));
            pool.AddTask(task);
            given.push_back(task->Queue());
        }
        // The queues are not started, so the five tasks stay waiting and the pool's count sums its
        // queues: two in the first and one in each of the other three.
        EXPECT_EQ(pool.ActiveTasks(), 5);
    }
    // The pool has destroyed the queues by now, so the pointers are only compared. The fifth task
    // wraps round to the first queue.
    EXPECT_EQ(given, (std::vector<TThreadQueue *>{queues[0], queues[1], queues[2], queues[3], queues[0]}));
    // Five waiting tasks deleted with the pool, plus the one refused earlier.
    EXPECT_EQ(journal.Deleted, 6);
}
