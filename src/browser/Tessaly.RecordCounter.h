// SPDX-License-Identifier: GPL-3.0-or-later
// The row counts the schema tree shows beside tables, views and virtual
// tables: a database is counted a second after its last change, one
// "select count(*) from" per object on worker connections, and each count is
// handed to OnRecordCount on the main thread, in batches at most every
// ReportMs. The tree adapter owns one counter and keeps the counts; the counter
// keeps none.
#pragma once

#include "sqlite/Korrin.SQLite3.QueryQueue.h"
#include "system/Korrin.System.Collections.Common.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IAsync;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TKorrinRepeatScheduler;
class TMetadataBaseItem;
class TMetadataList;
class TRepeatWhileWork;

// What a count is while it cannot be known (the user's transaction is open).
constexpr qint64 RecordCountNotKnown = -1;

// (Sender, AliasName, ObjectName, RecordCount); RecordCountNotKnown takes a shown count away.
using TRecordCountEvent =
    std::function<void(QObject *ASender, const QString &AAliasName, const QString &AObjectName, qint64 ARecordCount)>;

// Told with true before a batch of OnRecordCount calls and with false after it.
using TRecordCountBatchEvent = std::function<void(bool ABegin)>;

class TRecordCountTask;

// Why a running count was stopped before its end.
enum class TCountStop { csNone, csPaused, csTimedOut, csStopped };

// Whether the counts of one connection may read now. Shared by the counter and
// every task it handed out, since a connection's pool may outlive the counter.
// Pause interrupts the counts running on their worker connections and returns
// once they have let go of their reads, so that the statement about to begin
// (perhaps the user's COMMIT) never meets one; Stop is final and lets no count
// of the connection run again.
class TCountGate {
public:
    // Worker: false while paused or stopped; else the count is interruptible until Leave.
    bool Enter(TRecordCountTask *ATask, TSQLite3Driver *ADriver, TSQLiteDB ADB);
    void Leave(TRecordCountTask *ATask);
    // Main thread. Waits at most PauseWaitMs for the counts to leave.
    void Pause();
    void Resume();
    void Stop();
    // Stops the running counts of the objects not in AObjects.
    void StopObjectsNotIn(const QSet<QString> &AObjects);
    // Stops the counts running for longer than ALimitMs; a count's start is the first ANowMs that sees it.
    void StopOverdue(qint64 ANowMs, qint64 ALimitMs);
    bool Paused() const { return FPaused.load(std::memory_order_acquire); }
    bool Stopped() const { return FStopped.load(std::memory_order_acquire); }
    // Counts handed out and not yet gone (waiting, running or being delivered); any thread.
    bool HasCounts() const { return FCounts.load(std::memory_order_acquire) > 0; }

    static constexpr int PauseWaitMs = 1000;

private:
    // Its tasks count themselves in and out.
    friend class TRecordCountTask;
    struct TRunning {
        TRecordCountTask *Task;
        qint64 StartedMs;
    };

    std::mutex FLock;
    // Told when a count leaves.
    std::condition_variable FLeft;
    std::atomic<bool> FPaused{false};
    std::atomic<bool> FStopped{false};
    std::atomic<int> FCounts{0};
    std::vector<TRunning> FRunning;
};

// One object's count on a worker connection. The SQL is built from the raw
// schema and object names, each part always quoted, so that any name counts.
// A count that never ends is stopped by the gate's interrupt, by its queue's
// end, or, between the connection's checks of the interrupt, by its progress handler.
class TRecordCountTask : public TQueryTask {
public:
    TRecordCountTask(const QString &AAliasName, const QString &AObjectName, const QString &ASQLObjectName,
                     std::shared_ptr<TCountGate> AGate, const TNotifyEvent &AOnTerminate);
    ~TRecordCountTask() override;
    void Run() override;
    const QString &AliasName() const { return FAliasName; }
    const QString &ObjectName() const { return FObjectName; }
    const std::shared_ptr<TCountGate> &Gate() const { return FGate; }
    // The first reason the count was stopped for; csPaused: count again later.
    TCountStop Stopped() const { return FStop.load(std::memory_order_acquire); }
    // Any thread while the task is registered with its gate.
    void Interrupt(TCountStop AReason);
    // "select count(*) from " with the always-quoted parts of "schema.name" (schema may be empty).
    static QString CountSQL(const QString &ASchema, const QString &AName);

protected:
    bool Unwanted() const override;

private:
    friend class TCountGate;
    static int ProgressCallback(void *AContext);

    QString FAliasName;
    QString FObjectName;
    std::shared_ptr<TCountGate> FGate;
    std::atomic<TCountStop> FStop{TCountStop::csNone};
    // The worker's connection while the gate holds the count; set and cleared under the gate's lock.
    TSQLite3Driver *FDriver = nullptr;
    TSQLiteDB FDB = nullptr;
};

// A database waiting to be counted (at most one per database).
class TMetadataTask {
public:
    QPointer<TDLSQLiteMetadata> Metadata;
    // The counter's clock, in milliseconds.
    qint64 LastModified = 0;
    // The counts were taken away while the user's transaction is open.
    bool NotKnownShown = false;
};

// Owned by the tree adapter; main thread. Counting runs only while Enabled.
//
// A database moves: quiet -> marked (a task, LastModified moved by every
// change) -> due (a second without change) -> counted (tasks on workers, the
// task gone). A due database inside the user's transaction, or while its
// connection holds a statement, stays marked and its counts show as not known.
// A count its gate paused marks the database again (MarkToCountAgain), leaving
// a waiting change's quiet second as it was. A count that runs past
// CountLimitMs is stopped and shows as not known until the next change; turning
// counts off, closing the database or the object leaving the schema stops its
// running counts, so that none keeps a worker from the others.
// The main thread never stalls on a large schema: a counted database's tasks
// are handed out in slices of SliceMs, and the workers' results reach
// OnRecordCount in batches at most every ReportMs of real time (a pace for the
// eyes, not a delay of the counts' logic).
class TRecordCounter : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 QuietMs = 1000;
    static constexpr int TickMs = 100;
    static constexpr qint64 CountLimitMs = 10000;
    static constexpr int SliceMs = 4;
    static constexpr int ReportMs = 100;
    static constexpr int BatchMs = 12;

    explicit TRecordCounter(TKorrinRepeatScheduler *AScheduler = nullptr, QObject *AParent = nullptr);
    ~TRecordCounter() override;

    TMetadataList *MetadataList() const { return FMetadataList; }
    void SetMetadataList(TMetadataList *AValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    TRecordCountEvent OnRecordCount;
    TRecordCountBatchEvent OnRecordCountBatch;

    // The connection's first hold began on the main thread: its counts pause.
    void DatabaseHoldBegan(TDLSQLiteDatabase *ADatabase);
    // The tick's work, for the tests that drive the clock; answers whether work is
    // left (a database waiting, a paused gate, counts out), else the tick sleeps.
    bool Tick();
    int PendingTasks() const { return int(FTasks.size()); }
    // Objects of due databases whose counts are not handed out yet.
    int ObjectsToHandOut() const;
    int FileQueueCount() const { return int(FFileQueues.size()); }
    // The name a count is reported under: "schema.name", parts quoted where needed.
    static QString CountedName(const TMetadataBaseItem *AObject);

    Q_INVOKABLE void MetadataAfterRefresh(QObject *ASender);
    Q_INVOKABLE void MetadataChange(QObject *ASender);
    Q_INVOKABLE void MetadataAfterExecute(QObject *ASender, const QString &ASQL);

private:
    struct TFileQueue {
        QString FileName;
        std::unique_ptr<TQueryQueue> Queue;
    };
    // A due database's objects, handed out to the workers slice by slice.
    struct TCountJob {
        QPointer<TDLSQLiteMetadata> Metadata;
        std::vector<QPointer<TMetadataBaseItem>> Objects;
        size_t Next = 0;
    };
    struct TCountReport {
        QString AliasName;
        QString ObjectName;
        qint64 Count;
    };

    void MarkModified(TDLSQLiteMetadata *AMetadata);
    // A count that did not arrive: counted a quiet second from now unless a change waits already.
    void MarkToCountAgain(TDLSQLiteMetadata *AMetadata);
    void MarkAllModified();
    TMetadataTask *FindTask(const TDLSQLiteMetadata *AMetadata);
    void RemoveTasks(const TDLSQLiteMetadata *AMetadata);
    void CountDatabase(TDLSQLiteMetadata &AMetadata);
    void HandOutSlice();
    void QueueSlice();
    void DropJobs(const TDLSQLiteMetadata *AMetadata);
    void CountObject(TDLSQLiteMetadata &AMetadata, const TMetadataBaseItem &AObject);
    void ShowNotKnown(TDLSQLiteMetadata &AMetadata);
    TQueryQueue *FileQueue(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AFileName);
    void PruneFileQueues();
    void ResumeGates();
    std::shared_ptr<TCountGate> GateOf(TDLSQLiteDatabase *ADatabase);
    void StopGates();
    void StopDroppedObjects(TDLSQLiteMetadata &AMetadata);
    void TaskDone(QObject *ASender);
    void ListChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);
    // Keeps the count for the next batch.
    void Report(const QString &AAliasName, const QString &AObjectName, qint64 ACount);
    void ScheduleReports();
    void FlushReports();

    QPointer<TMetadataList> FMetadataList;
    bool FEnabled = false;
    std::vector<std::unique_ptr<TMetadataTask>> FTasks;
    std::vector<TCountJob> FJobs;
    bool FSliceQueued = false;
    std::vector<TCountReport> FReports;
    QTimer *FReportTimer;
    QElapsedTimer FLastReport;
    std::vector<TFileQueue> FFileQueues;
    QHash<const TDLSQLiteDatabase *, std::shared_ptr<TCountGate>> FGates;
    TKorrinRepeatScheduler *FScheduler;
    std::shared_ptr<IAsync> FAsync;
    std::unique_ptr<TRepeatWhileWork> FTick;
};
