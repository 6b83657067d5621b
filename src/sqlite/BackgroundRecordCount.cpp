// SPDX-License-Identifier: GPL-3.0-or-later
// A count's way: TBackgroundRecordCount::Start (main) makes a mailbox and a
// TRecordCountThread, which loads its own driver; BackgroundRecordCount::Start queues
// it for the process register's launcher thread, which runs it on a worker of its
// own and joins that once it has ended (or WaitIdle or StopAll does). The worker opens the files read-only with their
// keys, counts, queues the delivery to the main thread unless the mailbox was
// abandoned, and ends; Stop detaches the mailbox and interrupts, never waits.
#include "sqlite/BackgroundRecordCount.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.LockWatch.h"
#include "sqlite/SQLiteFileNames.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.h"
#include "system/ThreadIdentity.h"
#include "system/UnhandledErrors.h"

#include <QFileInfo>
#include <QPair>

#include <algorithm>
#include <chrono>
#include <list>
#include <thread>
#include <vector>

#include <string.h>

namespace {

constexpr int ProgressSteps = 100;
constexpr int BusyTimeoutMs = 3000;
constexpr int BusyRetryMs = 20;

using SQLiteFileNames::IsMemoryName;

// Stops the count's statement as soon as nobody wants the result.
int ProgressCallback(void *AContext)
{
    return static_cast<TRecordCountMailbox *>(AContext)->Abandoned() ? 1 : 0;
}

// Waits for another connection's lock like a busy timeout would, but gives up at
// once when the count is abandoned, so that stopping never leaves a worker asleep.
int BusyCallback(void *AContext, int ATries)
{
    if (static_cast<TRecordCountMailbox *>(AContext)->Abandoned() || ATries * BusyRetryMs >= BusyTimeoutMs) {
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(BusyRetryMs));
    return 1;
}

void WipeKey(QByteArray &AKey)
{
    if (!AKey.isEmpty()) {
        explicit_bzero(AKey.data(), size_t(AKey.size()));
    }
}

// The workers of the process. A worker marks itself done as its last act, after
// it has let go of everything it held; done workers are joined by the next
// caller, so none is left behind unjoined. Threads are made by a launcher thread
// of the register: a start only queues its count and wakes the launcher, so that
// making a thread never holds up the caller (the main thread opening a window).
class TWorkerRegister {
public:
    TWorkerRegister()
    {
        // Workers use the lock watch until they end: made first, it is destroyed after this register.
        LockWatch();
    }
    ~TWorkerRegister()
    {
        StopAll();
        {
            std::lock_guard guard(FLock);
            FClosing = true;
        }
        FWake.notify_all();
        if (FLauncher.joinable()) {
            FLauncher.join();
        }
    }

    void Start(std::unique_ptr<TRecordCountThread> AThread)
    {
        {
            std::lock_guard guard(FLock);
            FWorkers.emplace_back();
            TWorker &worker = FWorkers.back();
            worker.Mailbox = AThread->Mailbox();
            worker.Pending = std::move(AThread);
            ++FStarted;
            if (!FLauncher.joinable()) {
                FLauncher = std::thread([this] { Launch(); });
            }
        }
        FWake.notify_one();
    }

    int Running()
    {
        std::lock_guard guard(FLock);
        return int(
            std::count_if(FWorkers.begin(), FWorkers.end(), [](const TWorker &AWorker) { return !AWorker.Done; }));
    }

    quint64 Started()
    {
        std::lock_guard guard(FLock);
        return FStarted;
    }

    bool WaitIdle(int ATimeoutMs)
    {
        bool idle = false;
        {
            std::unique_lock lock(FLock);
            idle = FDone.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] {
                return std::all_of(FWorkers.begin(), FWorkers.end(),
                                   [](const TWorker &AWorker) { return AWorker.Done; });
            });
        }
        JoinDone();
        return idle;
    }

    void StopAll()
    {
        std::list<TWorker> workers;
        {
            std::lock_guard guard(FLock);
            workers.splice(workers.end(), FWorkers);
        }
        for (TWorker &worker : workers) {
            worker.Mailbox->Detach();
        }
        for (TWorker &worker : workers) {
            if (worker.Thread.joinable()) {
                worker.Thread.join();
            }
            if (worker.Pending) {
                // Never launched: it ends here, as a worker would.
                worker.Pending.reset();
                worker.Mailbox->Finished();
            }
        }
    }

private:
    struct TWorker {
        std::thread Thread;
        // The count until the launcher starts its thread; under FLock.
        std::unique_ptr<TRecordCountThread> Pending;
        std::shared_ptr<TRecordCountMailbox> Mailbox;
        // Under FLock.
        bool Done = false;
    };

    // The launcher: starts the queued counts, then joins the workers that have ended.
    void Launch()
    {
        std::unique_lock lock(FLock);
        while (true) {
            FWake.wait(lock, [this] {
                return FClosing || std::any_of(FWorkers.begin(), FWorkers.end(),
                                               [](const TWorker &AWorker) { return AWorker.Pending != nullptr; });
            });
            if (FClosing) {
                return;
            }
            for (TWorker &worker : FWorkers) {
                if (!worker.Pending) {
                    continue;
                }
                if (worker.Mailbox->Abandoned()) {
                    // Stopped before it began: nothing to count.
                    worker.Pending.reset();
                    worker.Mailbox->Finished();
                    worker.Done = true;
                    FDone.notify_all();
                    continue;
                }
                worker.Thread = std::thread([this, &worker, thread = std::move(worker.Pending)]() mutable {
                    ArmThreadStackGuarantee();
                    thread->Execute();
                    thread.reset();
                    std::lock_guard done(FLock);
                    worker.Done = true;
                    FDone.notify_all();
                });
            }
            lock.unlock();
            JoinDone();
            lock.lock();
        }
    }

    void JoinDone()
    {
        std::list<TWorker> done;
        {
            std::lock_guard guard(FLock);
            for (auto it = FWorkers.begin(); it != FWorkers.end();) {
                auto next = std::next(it);
                if (it->Done) {
                    done.splice(done.end(), FWorkers, it);
                }
                it = next;
            }
        }
        // A done worker has only its return left to run.
        for (TWorker &worker : done) {
            if (worker.Thread.joinable()) {
                worker.Thread.join();
            }
        }
    }

    std::mutex FLock;
    std::condition_variable FDone;
    std::condition_variable FWake;
    std::thread FLauncher;
    bool FClosing = false;
    // A list: a worker refers to its own entry, which must not move.
    std::list<TWorker> FWorkers;
    quint64 FStarted = 0;
};

TWorkerRegister &Workers()
{
    static TWorkerRegister instance;
    return instance;
}

// The counts started on the main thread and not stopped; main thread only.
std::vector<TBackgroundRecordCount *> &Yielding()
{
    static std::vector<TBackgroundRecordCount *> counts;
    return counts;
}

} // namespace

// ---------------------------------------------------------------------------
// TRecordCountMailbox

TRecordCountMailbox::TRecordCountMailbox(IRecordCountReceiver *AReceiver) : FReceiver(AReceiver)
{
    if (auto *object = dynamic_cast<QObject *>(AReceiver)) {
        FReceiverObject = object;
        FReceiverIsObject = true;
    }
}

void TRecordCountMailbox::SetConnection(TSQLite3Driver *ADriver, TSQLiteDB ADB)
{
    std::lock_guard guard(FLock);
    FDriver = ADriver;
    FDB = ADB;
}

void TRecordCountMailbox::Deliver(const QString &ASQL, qint64 ACount)
{
    IRecordCountReceiver *receiver = nullptr;
    {
        std::lock_guard guard(FLock);
        if (FAbandoned.load() || (FReceiverIsObject && FReceiverObject.isNull())) {
            return;
        }
        receiver = FReceiver;
    }
    // Called outside the lock: Deliver and Detach both run on the main thread, so
    // no Detach can slip in between, and a receiver that stops or restarts its
    // count from here must not find the lock taken.
    if (receiver) {
        UnhandledErrors::RunGuarded("the background record count", [&] { receiver->RecordCountArrived(ASQL, ACount); });
    }
}

void TRecordCountMailbox::Finished()
{
    {
        std::lock_guard guard(FLock);
        FFinished = true;
    }
    FFinishedEvent.notify_all();
}

bool TRecordCountMailbox::WaitFinished(int ATimeoutMs)
{
    std::unique_lock lock(FLock);
    return FFinishedEvent.wait_for(lock, std::chrono::milliseconds(ATimeoutMs), [this] { return FFinished; });
}

void TRecordCountMailbox::Detach()
{
    std::lock_guard guard(FLock);
    FReceiver = nullptr;
    FReceiverObject.clear();
    FAbandoned.store(true, std::memory_order_release);
    // Only while the worker has it open: it forgets the handle under this lock before closing it.
    if (FDB && FDriver && FDriver->sqlite3_interrupt) {
        FDriver->sqlite3_interrupt(FDB);
    }
}

// ---------------------------------------------------------------------------
// TRecordCountThread

TRecordCountThread::TRecordCountThread(std::shared_ptr<TRecordCountMailbox> AMailbox, const TSQLite3Driver &ADriver,
                                       const QString &AFileName, const QString &ASQL, const QStringList &ADatabases,
                                       const QMap<QString, QByteArray> &AKeys)
    : FMailbox(std::move(AMailbox)), FDriver(std::make_unique<TSQLite3Driver>()), FFileName(AFileName), FSQL(ASQL),
      FDatabases(ADatabases)
{
    for (auto it = AKeys.cbegin(); it != AKeys.cend(); ++it) {
        // A deep copy, so that wiping it touches only ours.
        FKeys.insert(it.key().toLower(), QByteArray(it.value().constData(), it.value().size()));
    }
    // The worker takes its own reference to the library (CountRows): resolving the
    // entry points there keeps that work off the main thread. Should the main
    // driver let go first, the worker loads the file again; the driver list shares
    // the module and shuts the library down only when its last driver lets go.
    if (ADriver.DriverLoaded()) {
        FLibraryFile = ADriver.DLLFileName();
    }
}

TRecordCountThread::~TRecordCountThread()
{
    CloseConnection();
    for (QByteArray &key : FKeys) {
        WipeKey(key);
    }
}

QString TRecordCountThread::CountStatement(const QString &ASQL)
{
    // Wrapped on lines of its own, so that a trailing line comment cannot swallow the
    // closing parenthesis; a trailing ";" would end the statement inside it.
    QString sql = ASQL;
    while (!sql.isEmpty() && (sql.back().isSpace() || sql.back() == u';')) {
        sql.chop(1);
    }
    return QStringLiteral("select count(*) from (\n") + sql + QStringLiteral("\n)");
}

void TRecordCountThread::Execute()
{
    QString error;
    qint64 count = RecordCountUnknown;
    try {
        count = CountRows(error);
    } catch (const std::exception &exception) {
        count = RecordCountUnknown;
        error = QString::fromUtf8(exception.what());
    } catch (...) {
        count = RecordCountUnknown;
        error = QStringLiteral("unknown error");
    }
    CloseConnection();
    if (!FMailbox->Abandoned()) {
        MainThreadCalls::Queue([mailbox = FMailbox, sql = FSQL, count, error] {
            if (count == RecordCountUnknown && !mailbox->Abandoned()) {
                TLogging::Log(QStringLiteral("background record count failed: ") + error);
            }
            mailbox->Deliver(sql, count);
        });
    }
    FMailbox->Finished();
}

qint64 TRecordCountThread::CountRows(QString &AError)
{
    struct THold {
        int Token;
        ~THold() { LockWatch().Release(Token); }
    } hold{LockWatch().Hold(QFileInfo(FFileName).fileName(), QStringLiteral("counting rows"))};

    TSQLite3Driver &driver = *FDriver;
    if (!FLibraryFile.isEmpty()) {
        driver.sqlite3drv_load_library(FLibraryFile);
    }
    if (!driver.DriverLoaded() || !driver.sqlite3_open_v2) {
        AError = QStringLiteral("SQLite Library not loaded");
        return RecordCountUnknown;
    }
    if (!OpenConnection(AError)) {
        return RecordCountUnknown;
    }
    FMailbox->SetConnection(&driver, FDB);
    // Abandoned before the connection was recorded: no interrupt reached it.
    if (FMailbox->Abandoned()) {
        AError = QStringLiteral("abandoned");
        return RecordCountUnknown;
    }
    driver.sqlite3_progress_handler(FDB, ProgressSteps, &ProgressCallback, FMailbox.get());

    TStatementGuard stmt(&driver);
    const QByteArray sql = CountStatement(FSQL).toUtf8();
    int result = driver.sqlite3_prepare_v2(FDB, sql.constData(), int(sql.size()), &stmt.Ref(), nullptr);
    if (result == SQLITE_OK) {
        result = driver.sqlite3_step(stmt.Get());
    }
    if (result != SQLITE_ROW) {
        AError = ErrorText(result);
        return RecordCountUnknown;
    }
    return driver.sqlite3_column_int64(stmt.Get(), 0);
}

bool TRecordCountThread::OpenConnection(QString &AError)
{
    TSQLite3Driver &driver = *FDriver;
    QString mainFile = FFileName;
    QList<QPair<QString, QString>> attached;
    for (const QString &line : std::as_const(FDatabases)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            continue;
        }
        const QString alias = line.left(equals);
        const QString file = line.mid(equals + 1);
        if (alias.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
            if (!file.isEmpty()) {
                mainFile = file;
            }
        } else if (!alias.isEmpty() && !file.isEmpty()) {
            attached.append({alias, file});
        }
    }

    const QByteArray path = QFileInfo(mainFile).absoluteFilePath().toUtf8();
    const int opened = driver.sqlite3_open_v2(path.constData(), &FDB, SQLITE_OPEN_READONLY, nullptr);
    if (opened != SQLITE_OK) {
        AError = ErrorText(opened);
        return false;
    }
    driver.sqlite3_busy_handler(FDB, &BusyCallback, FMailbox.get());

    const QByteArray mainKey = FKeys.value(QStringLiteral("main"));
    if (!mainKey.isEmpty()) {
        int keyed = SQLITE_ERROR;
        if (driver.sqlite3_key) {
            keyed = driver.sqlite3_key(FDB, mainKey.constData(), int(mainKey.size()));
        } else if (driver.sqlite3_key_v2) {
            keyed = driver.sqlite3_key_v2(FDB, "main", mainKey.constData(), int(mainKey.size()));
        } else {
            AError = QStringLiteral("SQLite library does not support encryption.");
            return false;
        }
        if (keyed != SQLITE_OK) {
            AError = ErrorText(keyed);
            return false;
        }
    }

    for (const auto &[alias, file] : std::as_const(attached)) {
        // The file and the key are bound, never written into the statement.
        const QByteArray attach = (QStringLiteral("attach ? as ") + QuoteIdentifierAlways(alias)).toUtf8();
        const QByteArray fileName = file.toUtf8();
        const QByteArray key = FKeys.value(alias.toLower());
        if (!key.isEmpty()) {
            if (!RunStatement(attach + " key ?", &fileName, &key, AError)) {
                return false;
            }
        } else if (!RunStatement(attach, &fileName, nullptr, AError)) {
            // As the connection attached it: without KEY the library tries main's
            // key, and an unencrypted file needs the empty one.
            if (!RunStatement(attach + " key ''", &fileName, nullptr, AError)) {
                return false;
            }
        }
    }
    return true;
}

bool TRecordCountThread::RunStatement(const QByteArray &ASQL, const QByteArray *ABoundText,
                                      const QByteArray *ABoundBlob, QString &AError)
{
    TSQLite3Driver &driver = *FDriver;
    TStatementGuard stmt(&driver);
    int result = driver.sqlite3_prepare_v2(FDB, ASQL.constData(), int(ASQL.size()), &stmt.Ref(), nullptr);
    if (result == SQLITE_OK && ABoundText) {
        result =
            driver.sqlite3_bind_text(stmt.Get(), 1, ABoundText->constData(), int(ABoundText->size()), SQLITE_TRANSIENT);
    }
    if (result == SQLITE_OK && ABoundBlob) {
        result =
            driver.sqlite3_bind_blob(stmt.Get(), 2, ABoundBlob->constData(), int(ABoundBlob->size()), SQLITE_TRANSIENT);
    }
    if (result == SQLITE_OK) {
        result = driver.sqlite3_step(stmt.Get());
    }
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        AError = ErrorText(result);
        return false;
    }
    return true;
}

QString TRecordCountThread::ErrorText(int AResult) const
{
    if (FDB) {
        return QString::fromUtf8(FDriver->sqlite3_errmsg(FDB));
    }
    return SQLiteResultCodeText(AResult);
}

void TRecordCountThread::CloseConnection()
{
    if (!FDB) {
        return;
    }
    // Forgotten first: Detach may interrupt only a connection that is still open.
    FMailbox->SetConnection(nullptr, nullptr);
    if (FDriver->sqlite3_close_v2) {
        FDriver->sqlite3_close_v2(FDB);
    } else {
        FDriver->sqlite3_close(FDB);
    }
    FDB = nullptr;
}

// ---------------------------------------------------------------------------
// TBackgroundRecordCount

TBackgroundRecordCount::TBackgroundRecordCount(IRecordCountReceiver *AReceiver) : FReceiver(AReceiver) {}

TBackgroundRecordCount::~TBackgroundRecordCount()
{
    Stop();
}

TBackgroundRecordCount::TStartResult TBackgroundRecordCount::Start(TDLSQLiteDatabase *ADatabase, const QString &ASQL)
{
    if ((FMailbox || FYielded) && ASQL == FCountingSQL && ADatabase == FDatabase) {
        return TStartResult::srAlreadyCounting;
    }
    if (!ADatabase || ASQL.trimmed().isEmpty()) {
        return TStartResult::srNotCounted;
    }
    if (!WorkerCanCount(ADatabase)) {
        Stop();
        return TStartResult::srCountYourself;
    }
    if (!ADatabase->Connected() || !ADatabase->SQLite3Driver()) {
        return TStartResult::srNotCounted;
    }
    Stop();
    FCountingSQL = ASQL;
    Launch(ADatabase);
    return TStartResult::srStarted;
}

void TBackgroundRecordCount::Launch(TDLSQLiteDatabase *ADatabase)
{
    FMailbox = std::make_shared<TRecordCountMailbox>(FReceiver);
    FDatabase = ADatabase;
    const QStringList databases = ADatabase->GetDatabases();
    QMap<QString, QByteArray> keys;
    keys.insert(QStringLiteral("main"), ADatabase->GetEncryptionKeys(QStringLiteral("main")));
    for (const QString &line : databases) {
        const QString alias = line.section(u'=', 0, 0);
        if (!alias.isEmpty()) {
            keys.insert(alias.toLower(), ADatabase->GetEncryptionKeys(QuoteIdentifierAlways(alias)));
        }
    }
    std::vector<TBackgroundRecordCount *> &yielding = Yielding();
    if (ThreadIdentity::IsMainThread() && std::find(yielding.begin(), yielding.end(), this) == yielding.end()) {
        yielding.push_back(this);
    }
    BackgroundRecordCount::Start(std::make_unique<TRecordCountThread>(
        FMailbox, *ADatabase->SQLite3Driver(), ADatabase->FileName(), FCountingSQL, databases, keys));
}

bool TBackgroundRecordCount::WorkerCanCount(const TDLSQLiteDatabase *ADatabase)
{
    const QString fileName = ADatabase->FileName();
    return !fileName.isEmpty() && !IsMemoryName(fileName);
}

void TBackgroundRecordCount::Stop()
{
    if (FMailbox) {
        FMailbox->Detach();
    }
    FMailbox.reset();
    FCountingSQL.clear();
    FYielded = false;
    FDatabase.clear();
    if (ThreadIdentity::IsMainThread()) {
        std::erase(Yielding(), this);
    }
}

void TBackgroundRecordCount::Yield()
{
    // A worker that is done has queued its result: it arrives as it is.
    if (!FMailbox || FMailbox->WaitFinished(0)) {
        return;
    }
    FMailbox->Detach();
    FMailbox.reset();
    FYielded = true;
    if (!FAsync) {
        FAsync = CreateAsync();
    }
    FAsync->DoEvery([this] { return RetryTick(); }, RetryMs);
}

bool TBackgroundRecordCount::RetryTick()
{
    if (!FYielded) {
        return false;
    }
    TDLSQLiteDatabase *database = FDatabase;
    if (!database || !database->Connected() || !database->SQLite3Driver()) {
        // Nothing left to count on: the receiver keeps its estimate.
        Stop();
        return false;
    }
    if (database->HoldDepth() > 0 || database->InTransaction()) {
        return true;
    }
    FYielded = false;
    Launch(database);
    return false;
}

// ---------------------------------------------------------------------------

namespace BackgroundRecordCount {

void Start(std::unique_ptr<TRecordCountThread> AThread)
{
    Workers().Start(std::move(AThread));
}

int RunningCount()
{
    return Workers().Running();
}

quint64 StartedCount()
{
    return Workers().Started();
}

bool WaitIdle(int ATimeoutMs)
{
    return Workers().WaitIdle(ATimeoutMs);
}

void StopAll()
{
    Workers().StopAll();
}

void HoldBegan(TDLSQLiteDatabase *ADatabase)
{
    // A grid's page read holds the connection while its dataset loads: the
    // counts' reads never keep it waiting, and scrolling must not restart them.
    if (!ADatabase || ADatabase->AnyCursorReading()) {
        return;
    }
    // A copy: a yield may start or stop other counts' work.
    const std::vector<TBackgroundRecordCount *> counts = Yielding();
    for (TBackgroundRecordCount *count : counts) {
        if (std::find(Yielding().begin(), Yielding().end(), count) != Yielding().end() && count->CountsOn(ADatabase)) {
            count->Yield();
        }
    }
}

} // namespace BackgroundRecordCount
