// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.QueryQueue.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"

#include "system/Utf8Bytes.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

// Runs SQL on a worker's own read-only connection and keeps the first column of the first row as a
// task's result. DoThreadStart opens and keys the connection, TQueryTask::Run reaches it through
// the queue it is running in, and DoThreadEnd closes it. FDB is also used by whichever thread
// calls Terminate, so it is set, cleared and interrupted under FDBLock.
constexpr int MaxRetries = 100;
constexpr auto RetryPause = std::chrono::milliseconds(100);
constexpr auto RetrySlice = std::chrono::milliseconds(5);

bool Blocked(int ACode)
{
    return ACode == SQLITE_BUSY || ACode == SQLITE_LOCKED;
}

// Releases a lock-watch hold at scope end.
class THoldScope {
public:
    THoldScope(const QString &AOwner, const QString &AWhat) : FToken(LockWatch().Hold(AOwner, AWhat)) {}
    ~THoldScope() { LockWatch().Release(FToken); }
    // A copy would carry the same token, and the first of the two to die would drop the hold while
    // the other still stood for it.
    THoldScope(const THoldScope &) = delete;
    THoldScope &operator=(const THoldScope &) = delete;

private:
    int FToken;
};

} // namespace

// ---- TBaseQueryTask ---------------------------------------------------------

TBaseQueryTask::TBaseQueryTask(const QString &ASQL, const TNotifyEvent &AOnTerminate)
    : TThreadTask(AOnTerminate), FSQL(ASQL)
{
}

TQueryQueue *TBaseQueryTask::WorkerQueue() const
{
    // Gives nullptr when the task has no queue or sits in another kind of queue; the helpers below
    // then answer nullptr or an empty name, and Run leaves at once.
    return dynamic_cast<TQueryQueue *>(FQueue);
}

TSQLiteDB TBaseQueryTask::WorkerDB() const
{
    TQueryQueue *queue = WorkerQueue();
    return queue != nullptr ? queue->DB() : nullptr;
}

TSQLite3Driver *TBaseQueryTask::WorkerDriver() const
{
    TQueryQueue *queue = WorkerQueue();
    return queue != nullptr ? queue->Driver() : nullptr;
}

QString TBaseQueryTask::WorkerFileName() const
{
    TQueryQueue *queue = WorkerQueue();
    return queue != nullptr ? QFileInfo(queue->DBFileName()).fileName() : QString();
}

// ---- TQueryTask -------------------------------------------------------------

TQueryTask::TQueryTask(const QString &ASQL, const TNotifyEvent &AOnTerminate) : TBaseQueryTask(ASQL, AOnTerminate) {}

void TQueryTask::Run()
{
    TQueryQueue *queue = WorkerQueue();
    const TSQLiteDB db = WorkerDB();
    TSQLite3Driver *driver = WorkerDriver();
    if (db == nullptr || driver == nullptr) {
        return;
    }
    // Taken before the prepare, so the hold also covers the waiting, and released on every return
    // path.
    const THoldScope hold(WorkerFileName(), FSQL);
    // A locked database is waited for the same way whether the lock meets the
    // prepare (reading the schema) or the step.
    sqlite3_stmt *statement = nullptr;
    // Prepare and step share this count: 30 retries spent on the prepare leave 70 for the step. At
    // 100 pauses of 100 ms the waiting comes to about 10 seconds.
    int retries = 0;
    const auto mayRetry = [&](int ACode) {
        const auto givenUp = [&] { return queue->IsTerminating() || Unwanted(); };
        if (!Blocked(ACode) || retries >= MaxRetries || givenUp()) {
            return false;
        }
        // In slices: whoever no longer wants the answer may be waiting for this task to end.
        for (auto slept = std::chrono::milliseconds(0); slept < RetryPause && !givenUp(); slept += RetrySlice) {
            std::this_thread::sleep_for(RetrySlice);
        }
        ++retries;
        return !givenUp();
    };
    // In UTF-8, as the library works; -1 stops at a NUL character as before.
    const QByteArray sql = FSQL.toUtf8();
    int rc;
    do {
        rc = driver->sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr);
    } while (mayRetry(rc));
    // Text holding only blanks or comments prepares with SQLITE_OK but no statement. Either way
    // there is nothing to finalize, and FResult stays unset.
    if (rc != SQLITE_OK || statement == nullptr) {
        return;
    }
    do {
        rc = driver->sqlite3_step(statement);
    } while (mayRetry(rc));
    // Only the first row is read. No row, an error, a NULL or a BLOB leaves FResult as it was.
    if (rc == SQLITE_ROW) {
        switch (driver->sqlite3_column_type(statement, 0)) {
        case SQLITE_INTEGER:
            FResult = static_cast<qint64>(driver->sqlite3_column_int64(statement, 0));
            break;
        case SQLITE_FLOAT:
            FResult = driver->sqlite3_column_double(statement, 0);
            break;
        case SQLITE_TEXT: {
            const auto *text = reinterpret_cast<const char *>(driver->sqlite3_column_text(statement, 0));
            // Asked after sqlite3_column_text, so that it counts the bytes of the UTF-8 form just
            // fetched.
            const int bytes = driver->sqlite3_column_bytes(statement, 0);
            FResult = Utf8Bytes::Decode(text, bytes);
            break;
        }
        default:
            break;
        }
    }
    driver->sqlite3_finalize(statement);
}

// ---- TQueryQueue ------------------------------------------------------------

TQueryQueue::TQueryQueue(TSQLite3Driver *ASQLite3Driver, const QString &ADBFileName, const QByteArray &AEncryptionKey)
    : FDBFileName(ADBFileName), FEncryptionKey(AEncryptionKey), FSQLite3Driver(ASQLite3Driver)
{
}

TQueryQueue::~TQueryQueue()
{
    // The worker calls this class's hooks: it must end before this part goes.
    WaitFor();
}

void TQueryQueue::Terminate()
{
    TThreadQueue::Terminate();
    // Held across the interrupt so that DoThreadEnd cannot take and close the connection
    // meanwhile. A running step then returns SQLITE_INTERRUPT, which Blocked does not count, so
    // Run stops retrying and finalizes.
    std::lock_guard<std::mutex> guard(FDBLock);
    if (FDB != nullptr) {
        FSQLite3Driver->sqlite3_interrupt(FDB);
    }
}

void TQueryQueue::DoThreadStart()
{
    TSQLiteDB db = nullptr;
    FSQLite3Driver->sqlite3_open_v2(QFile::encodeName(FDBFileName).constData(), &db,
                                    SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    // The key must be set before the first read of the database, hence before FDB is published.
    // The entry points are tested because a library may lack them.
    if (db != nullptr && !FEncryptionKey.isEmpty()) {
        if (FSQLite3Driver->sqlite3_key) {
            FSQLite3Driver->sqlite3_key(db, FEncryptionKey.constData(), static_cast<int>(FEncryptionKey.size()));
        } else if (FSQLite3Driver->sqlite3_key_v2) {
            FSQLite3Driver->sqlite3_key_v2(db, "main", FEncryptionKey.constData(),
                                           static_cast<int>(FEncryptionKey.size()));
        }
    }
    std::lock_guard<std::mutex> guard(FDBLock);
    FDB = db;
}

void TQueryQueue::DoThreadEnd()
{
    TSQLiteDB db;
    {
        std::lock_guard<std::mutex> guard(FDBLock);
        // Once FDB is null under the lock, Terminate finds nothing to interrupt, so the close
        // itself can run outside it.
        db = std::exchange(FDB, nullptr);
    }
    if (db != nullptr) {
        FSQLite3Driver->sqlite3_close(db);
    }
}
