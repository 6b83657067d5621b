// SPDX-License-Identifier: GPL-3.0-or-later
// Counting the rows of a dataset's statement on a worker thread, so that a large
// result never blocks the main thread: the worker opens its own read-only
// connection to the same files (with the same keys), counts, and hands the count
// back through a mailbox that the dataset can walk away from at any time. The SQL
// dataset holds one TBackgroundRecordCount and receives the counts it asked for.
#pragma once

#include "sqlite/Korrin.SQLite3.Types.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class IAsync;
class TDLSQLiteDatabase;
class TSQLite3Driver;

// What a count is when it could not be made.
constexpr qint64 RecordCountUnknown = -1;

// The side that wants a count: the SQL dataset. Called on the main thread only.
class IRecordCountReceiver {
public:
    virtual ~IRecordCountReceiver() = default;
    // The rows of ASQL, or RecordCountUnknown when the count failed; the receiver
    // then keeps its estimate (a failed count is not retried on the main thread).
    virtual void RecordCountArrived(const QString &ASQL, qint64 ACount) = 0;
};

// The meeting point of one count: shared by the counter that started it, the
// worker and the queued delivery; the last of them frees it.
//
// States: attached (a receiver; the worker counts) -> delivered (the result
// reached the receiver, which may still hold the mailbox) -> detached (Detach:
// no receiver, abandoned; a running statement is interrupted). The worker's
// connection is recorded only while it is open, so the interrupt never reaches
// a closed handle. Finished tells that the worker is done, not that anything
// was delivered.
class TRecordCountMailbox {
public:
    explicit TRecordCountMailbox(IRecordCountReceiver *AReceiver);
    TRecordCountMailbox(const TRecordCountMailbox &) = delete;
    TRecordCountMailbox &operator=(const TRecordCountMailbox &) = delete;

    // Worker: records its open connection, or (nulls) forgets it before closing it.
    void SetConnection(TSQLite3Driver *ADriver, TSQLiteDB ADB);
    // Any thread; cheap enough for the progress handler.
    bool Abandoned() const { return FAbandoned.load(std::memory_order_acquire); }
    // Main thread: hands the result to the receiver while it is attached and alive.
    void Deliver(const QString &ASQL, qint64 ACount);
    // Worker: its last word.
    void Finished();
    // Waits up to ATimeoutMs for Finished; true when it came.
    bool WaitFinished(int ATimeoutMs);
    // Main thread: forgets the receiver, marks the mailbox abandoned and
    // interrupts the worker's running statement. Never waits for the worker.
    void Detach();

private:
    std::mutex FLock;
    IRecordCountReceiver *FReceiver;
    // Set when the receiver is a QObject: its destruction also ends delivery.
    QPointer<QObject> FReceiverObject;
    bool FReceiverIsObject = false;
    std::atomic<bool> FAbandoned{false};
    std::condition_variable FFinishedEvent;
    bool FFinished = false;
    TSQLite3Driver *FDriver = nullptr;
    TSQLiteDB FDB = nullptr;
};

// One count, run on a worker thread by BackgroundRecordCount::Start. Created on
// the main thread; the worker takes its own reference to the dataset's SQLite
// library (a driver of its own on the same file), so that unloading the main
// driver neither unloads the library nor clears the entry points it calls.
class TRecordCountThread {
public:
    // ADatabases: the connection's "name=file" lines; AKeys: the key of each
    // schema name (lower case), as the connection holds them.
    TRecordCountThread(std::shared_ptr<TRecordCountMailbox> AMailbox, const TSQLite3Driver &ADriver,
                       const QString &AFileName, const QString &ASQL, const QStringList &ADatabases,
                       const QMap<QString, QByteArray> &AKeys);
    ~TRecordCountThread();
    TRecordCountThread(const TRecordCountThread &) = delete;
    TRecordCountThread &operator=(const TRecordCountThread &) = delete;

    // Worker: counts, queues the delivery unless abandoned, then signals the mailbox.
    void Execute();
    const std::shared_ptr<TRecordCountMailbox> &Mailbox() const { return FMailbox; }
    // The statement that counts the rows of ASQL.
    static QString CountStatement(const QString &ASQL);

private:
    // The count, or RecordCountUnknown with AError set.
    qint64 CountRows(QString &AError);
    bool OpenConnection(QString &AError);
    // Runs one statement to its end; false with AError set when it fails.
    bool RunStatement(const QByteArray &ASQL, const QByteArray *ABoundText, const QByteArray *ABoundBlob,
                      QString &AError);
    QString ErrorText(int AResult) const;
    void CloseConnection();

    std::shared_ptr<TRecordCountMailbox> FMailbox;
    std::unique_ptr<TSQLite3Driver> FDriver;
    // The library the worker loads for itself; empty when the dataset's was not loaded.
    QString FLibraryFile;
    QString FFileName;
    QString FSQL;
    QStringList FDatabases;
    // Private copies, wiped when the count is over.
    QMap<QString, QByteArray> FKeys;
    TSQLiteDB FDB = nullptr;
};

// The dataset's side: starts and stops the counts of one receiver. Main thread;
// owned by the receiver, whose statement it counts. Stopping never waits: the
// worker is interrupted, ends on its own and its result is dropped.
//
// A count yields to its connection's own statements: idle -> counting (Start)
// -> yielded (Yield: the worker is interrupted, so its read lock never keeps
// the connection's COMMIT from writing) -> counting again, once the connection
// holds nothing and no transaction is open (polled) -> ... Stop returns to idle.
class TBackgroundRecordCount {
public:
    enum class TStartResult {
        // A worker counts; the result arrives through RecordCountArrived.
        srStarted,
        // This statement was already asked for (it may even have arrived): nothing new.
        srAlreadyCounting,
        // The database lives in memory (or has no file): a second connection would
        // see another database, so the caller counts on its own connection.
        srCountYourself,
        // No statement or no open connection: nothing to count.
        srNotCounted,
    };
    // How often a yielded count looks whether its connection is free again.
    static constexpr quint32 RetryMs = 100;

    explicit TBackgroundRecordCount(IRecordCountReceiver *AReceiver);
    ~TBackgroundRecordCount();
    TBackgroundRecordCount(const TBackgroundRecordCount &) = delete;
    TBackgroundRecordCount &operator=(const TBackgroundRecordCount &) = delete;

    // Starts counting the rows of ASQL on ADatabase's files unless this statement
    // was asked for since the last Stop; a count of another statement is stopped first.
    TStartResult Start(TDLSQLiteDatabase *ADatabase, const QString &ASQL);
    // Whether a worker's own connection sees ADatabase's rows (a file, not memory).
    static bool WorkerCanCount(const TDLSQLiteDatabase *ADatabase);
    // At close, on a new order, before a new count: the running count is
    // abandoned, and the statement forgotten.
    void Stop();
    // Interrupts a running count, to start it again later (see above); a count
    // whose worker is done keeps its result.
    void Yield();
    bool Counting() const { return FMailbox != nullptr; }
    bool Yielded() const { return FYielded; }
    // Whether a worker counts for it on ADatabase's files now.
    bool CountsOn(const TDLSQLiteDatabase *ADatabase) const { return FMailbox && FDatabase == ADatabase; }
    const QString &CountingSQL() const { return FCountingSQL; }

private:
    void Launch(TDLSQLiteDatabase *ADatabase);
    bool RetryTick();

    IRecordCountReceiver *FReceiver;
    std::shared_ptr<TRecordCountMailbox> FMailbox;
    QString FCountingSQL;
    QPointer<TDLSQLiteDatabase> FDatabase;
    bool FYielded = false;
    std::shared_ptr<IAsync> FAsync;
};

namespace BackgroundRecordCount {

// Queues AThread to run on a worker of its own, which a launcher thread makes:
// the caller never waits for a thread to be made. Ended workers are joined there.
void Start(std::unique_ptr<TRecordCountThread> AThread);
// Workers not yet ended.
int RunningCount();
// Workers started in this process so far.
quint64 StartedCount();
// Waits up to ATimeoutMs for every worker to end on its own and joins them;
// true when none is left.
bool WaitIdle(int ATimeoutMs);
// Abandons every count and joins every worker: at shutdown, before the
// library is unloaded for good.
void StopAll();
// Main thread: ADatabase is about to run a statement of its own (its first hold
// began). Its datasets' counts yield, unless the hold is a dataset's page read.
void HoldBegan(TDLSQLiteDatabase *ADatabase);

} // namespace BackgroundRecordCount
