// SPDX-License-Identifier: GPL-3.0-or-later
// The one runner of long maintenance work on a database: the database check
// now, the task runner, repair, recover and backup after it. A job's body runs
// on a worker thread over a connection of its own to the same files, or on the
// caller's thread over the caller's connection where no second connection can
// reach the data (a database in memory); running and stopping are atomics the
// body polls, Stop interrupts the running statement, the job's progress hook
// chains to the connection's handler and gives it back, and the finish is
// queued to the main thread. Also the chained progress hook itself, which the
// checkers use on their connection.
#pragma once

#include "sqlite/ConnectionTraits.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class TDLSQLiteDatabase;
class TSQLite3Driver;

// Hooks a connection's progress event for a scope: AHandler is called first,
// then the handler that was there before, and the statement goes on only when
// both agree; the previous handler comes back at the end of the scope. Hooks
// nest, innermost last. On the connection's thread.
class TChainedProgressHook {
public:
    using THandler = std::function<void(bool &AContinue)>;
    TChainedProgressHook(TDLSQLiteDatabase &ADatabase, THandler AHandler);
    ~TChainedProgressHook();
    TChainedProgressHook(const TChainedProgressHook &) = delete;
    TChainedProgressHook &operator=(const TChainedProgressHook &) = delete;

private:
    TDLSQLiteDatabase &FDatabase;
    std::function<void(TDLSQLiteDatabase *, bool &)> FPrevious;
};

// One database of a job: its schema name, its file as the source connection
// reports it and the key the source holds for it (a secret: never logged).
struct TJobSchema {
    QString Alias;
    QString FileName;
    QByteArray Key;
};

// How a job ended, as its finish learns it.
struct TJobOutcome {
    // Stop was asked for (or the job was no longer running when it ended).
    bool Stopped = false;
    // The message of what escaped the body (opening the connection, say); empty when nothing did.
    QString Error;
};

// Owned by the form that shows the job; main thread, apart from the body and
// the progress handler, which run on the job's thread. States:
//
//   idle --Start--> running (FRunning on) --Stop--> stopping (FStopping on, FRunning off)
//   running | stopping --body returns--> ended (finish queued) --finish runs--> idle
//
// On a worker the connection is published in FDatabase, under FLock, from the
// moment it is open until just before it closes, so Stop reaches it; on the
// caller's thread the caller's connection is published for the body's run.
// Wait joins the worker; the destructor stops and waits.
class TMaintenanceJob : public QObject {
    Q_OBJECT
public:
    using TBody = std::function<void(TDLSQLiteDatabase &ADatabase)>;
    // On the job's thread, at every progress call of its connection while it runs.
    using TProgress = std::function<void()>;
    using TFinish = std::function<void(const TJobOutcome &AOutcome)>;

    // The worker pauses 1 ms after every this many ms of statement progress,
    // so the main thread keeps getting time.
    static constexpr int YieldEveryMs = 20;

    explicit TMaintenanceJob(QObject *AOwner = nullptr);
    ~TMaintenanceJob() override;

    // The databases of ASource but temp, in its list order, with their files and
    // keys; main alone (with the connection's file) when it lists none.
    static QList<TJobSchema> SchemasOf(const TDLSQLiteDatabase &ASource);
    // Whether a job over ASchemas must run on the source connection: one of them
    // is in memory or has no file, which no second connection can open.
    static bool NeedsSourceConnection(const QList<TJobSchema> &ASchemas);

    // Runs ABody over ASchemas of ASource. On a worker: a new connection with
    // ASource's library and read-only setting, and (unless the job only copies
    // pages) its traits, opens the first schema's file (with its key) as main and
    // attaches the others under their aliases. On the caller's thread (NeedsSourceConnection): ASource itself,
    // its progress handler chained for the run, and Start returns when the body
    // has (the connection's own pump keeps the window alive meanwhile). Either
    // way AFinish runs later on the main thread, once.
    void Start(TDLSQLiteDatabase &ASource, const QList<TJobSchema> &ASchemas, TBody ABody, TFinish AFinish);
    // Running off, stopping on, the running statement interrupted. Main thread.
    void Stop();
    // Returns once the worker has ended (its finish may still be queued).
    void Wait();

    void SetOnProgress(TProgress AValue) { FOnProgress = std::move(AValue); }
    // Whether the body runs SQL that may need the source's collations and
    // extensions (the default); a copy of pages does not. Main thread, before Start.
    void SetCopiesPagesOnly(bool AValue) { FCopiesPagesOnly = AValue; }
    // For the body, on the job's thread: a line for each extension of the source
    // that its own connection could not load.
    const QStringList &ConnectionNotes() const { return FConnectionNotes; }
    bool Running() const { return FRunning.load(); }
    bool Stopping() const { return FStopping.load(); }
    // Started, and its finish has not run yet.
    bool Active() const { return FActive; }
    // The body runs on the caller's thread (the last start's choice).
    bool OnCallerThread() const { return FOnCallerThread; }

private:
    void RunOnWorker(TSQLite3Driver *ADriver, QList<TJobSchema> ASchemas, bool AReadOnly, TConnectionTraits ATraits);
    void RunOnCallerThread(TDLSQLiteDatabase &ASource);
    // The job connection's progress handler.
    void Progress(bool &AContinue);
    void Publish(TDLSQLiteDatabase *ADatabase);
    // Queues the finish to the main thread.
    void Ended(const QString &AError);
    void Finished(const QString &AError);

    std::atomic<bool> FRunning{false};
    std::atomic<bool> FStopping{false};
    bool FActive = false;
    bool FOnCallerThread = false;
    bool FInBody = false;
    bool FCopiesPagesOnly = false;
    // The job thread's alone while the job runs.
    QStringList FConnectionNotes;
    std::thread FThread;
    std::mutex FLock;
    TDLSQLiteDatabase *FDatabase = nullptr;
    TBody FBody;
    TFinish FFinish;
    TProgress FOnProgress;
    // The job thread's alone: when it last paused.
    std::int64_t FLastYield = 0;
};
