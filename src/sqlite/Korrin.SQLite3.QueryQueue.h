// SPDX-License-Identifier: GPL-3.0-or-later
// Background queries on a database file without touching the connection the
// user works with: a queue's worker opens its own read-only connection to the
// file when it starts and runs its tasks' SQL there in turn. The schema
// browser's row counts and the application connection's workers use it.
#pragma once

#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/Korrin.System.ThreadQueue.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <mutex>

class TSQLite3Driver;
class TQueryQueue;

// One SQL text for a query queue's connection.
class TBaseQueryTask : public TThreadTask {
public:
    TBaseQueryTask(const QString &ASQL, const TNotifyEvent &AOnTerminate);
    const QString &SQL() const { return FSQL; }

protected:
    // On the worker thread; null, null and empty when the task is not on a query queue.
    TSQLiteDB WorkerDB() const;
    TSQLite3Driver *WorkerDriver() const;
    QString WorkerFileName() const;
    TQueryQueue *WorkerQueue() const;

    QString FSQL;
};

// Keeps the first value of the first row: an integer, a float or a text; Null
// for a blob, a null, no row or any failure. Read Result in OnTerminate or later.
class TQueryTask : public TBaseQueryTask {
public:
    TQueryTask(const QString &ASQL, const TNotifyEvent &AOnTerminate = {});
    void Run() override;
    const QVariant &Result() const { return FResult; }

protected:
    // True once the answer is no longer wanted: a locked file is then not waited for. Worker thread.
    virtual bool Unwanted() const { return false; }

private:
    QVariant FResult;
};

class TQueryQueue : public TThreadQueue {
public:
    // The driver is not owned: its owner stops the queue before unloading it.
    TQueryQueue(TSQLite3Driver *ASQLite3Driver, const QString &ADBFileName, const QByteArray &AEncryptionKey);
    ~TQueryQueue() override;

    // Also interrupts the statement the worker runs.
    void Terminate() override;
    bool IsTerminating() const { return Terminated(); }
    const QString &DBFileName() const { return FDBFileName; }
    TSQLite3Driver *Driver() const { return FSQLite3Driver; }
    // The worker's connection; on the worker thread only.
    TSQLiteDB DB() const { return FDB; }

protected:
    void DoThreadStart() override;
    void DoThreadEnd() override;

private:
    QString FDBFileName;
    QByteArray FEncryptionKey;
    TSQLiteDB FDB = nullptr;
    TSQLite3Driver *FSQLite3Driver;
    // Guards FDB against a Terminate from another thread while it opens or closes.
    std::mutex FDBLock;
};
