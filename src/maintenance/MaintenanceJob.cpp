// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/MaintenanceJob.h"

#include "sqlite/Korrin.SQLite3.Database.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"

#include <QPointer>

#include <chrono>

namespace {

// A steady clock never jumps back, and callers only compare two readings, so a change of the
// system time cannot upset the yield interval.
std::int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString MessageOf(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

} // namespace

// ---------------------------------------------------------------------------
// TChainedProgressHook

TChainedProgressHook::TChainedProgressHook(TDLSQLiteDatabase &ADatabase, THandler AHandler)
    : FDatabase(ADatabase), FPrevious(ADatabase.OnProgress())
{
    FDatabase.SetOnProgress(
        [handler = std::move(AHandler), previous = FPrevious](TDLSQLiteDatabase *ASender, bool &AContinue) {
            // Both handlers run at each call, even when the first already asked to stop. The
            // previous one gets its own flag, which starts true, so leaving it untouched counts as
            // consent: true from the first and false from the second gives false.
            handler(AContinue);
            if (previous) {
                bool goOn = true;
                previous(ASender, goOn);
                AContinue = AContinue && goOn;
            }
        });
}

TChainedProgressHook::~TChainedProgressHook()
{
    // Hooks on one connection must end in reverse order of creation, since each puts back the
    // handler it found when it was made.
    FDatabase.SetOnProgress(FPrevious);
}

// ---------------------------------------------------------------------------
// TMaintenanceJob

TMaintenanceJob::TMaintenanceJob(QObject *AOwner) : QObject(AOwner) {}

TMaintenanceJob::~TMaintenanceJob()
{
    Q_ASSERT_X(!FInBody, "TMaintenanceJob", "destroyed from inside its own body");
    // Stop goes before Wait: without it the join would last until the body had run to its natural
    // end.
    Stop();
    Wait();
}

QList<TJobSchema> TMaintenanceJob::SchemasOf(const TDLSQLiteDatabase &ASource)
{
    QList<TJobSchema> schemas;
    QStringList names;
    ASource.GetDatabaseNames(names);
    // "name=file", aligned with the names: the file follows the name and its "=".
    const QStringList lines = ASource.GetDatabases();
    for (int i = 0; i < names.size() && i < lines.size(); ++i) {
        if (names[i].compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        // For the name "main" and the line "main=/a.db", mid(5) skips the four letters and the
        // "=", leaving "/a.db".
        schemas.append({names[i], lines[i].mid(names[i].size() + 1), ASource.GetEncryptionKeys(names[i])});
    }
    if (schemas.isEmpty()) {
        schemas.append({QStringLiteral("main"), ASource.FileName(), ASource.GetEncryptionKeys(QStringLiteral("main"))});
    }
    return schemas;
}

bool TMaintenanceJob::NeedsSourceConnection(const QList<TJobSchema> &ASchemas)
{
    for (const TJobSchema &schema : ASchemas) {
        if (schema.FileName.isEmpty() || schema.FileName.compare(QLatin1String(":memory:"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void TMaintenanceJob::Start(TDLSQLiteDatabase &ASource, const QList<TJobSchema> &ASchemas, TBody ABody, TFinish AFinish)
{
    Q_ASSERT_X(!FActive, "TMaintenanceJob", "started while a run is active");
    // Assigning a new thread to one that is still joinable ends the program, so the last worker is
    // joined before FThread is reused.
    Wait();
    FBody = std::move(ABody);
    FFinish = std::move(AFinish);
    FActive = true;
    FOnCallerThread = NeedsSourceConnection(ASchemas);
    // The flags are set before the thread is created, so the worker cannot read values from an
    // earlier run, and a Stop after Start is not overwritten.
    FStopping.store(false);
    FRunning.store(true);
    FLastYield = NowMs();
    FConnectionNotes.clear();
    if (FOnCallerThread) {
        RunOnCallerThread(ASource);
        return;
    }
    // What the worker takes of the source is read here, on the source's thread.
    FThread =
        std::thread(&TMaintenanceJob::RunOnWorker, this, ASource.SQLite3Driver(), ASchemas, ASource.OpenReadOnly(),
                    FCopiesPagesOnly ? TConnectionTraits() : TConnectionTraits::Of(ASource));
}

void TMaintenanceJob::Stop()
{
    FStopping.store(true);
    FRunning.store(false);
    // Publish takes the same lock, so the worker cannot withdraw and close its connection while
    // Interrupt is being called on it.
    std::lock_guard<std::mutex> lock(FLock);
    if (FDatabase) {
        FDatabase->Interrupt();
    }
}

void TMaintenanceJob::Wait()
{
    // A thread cannot join itself, so a call from the worker returns at once without waiting.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) {
        FThread.join();
    }
}

void TMaintenanceJob::Publish(TDLSQLiteDatabase *ADatabase)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDatabase = ADatabase;
}

void TMaintenanceJob::Progress(bool &AContinue)
{
    AContinue = FRunning.load();
    if (FOnProgress) {
        FOnProgress();
    }
    if (FOnCallerThread) {
        // The connection's own pump lets the caller's events through.
        return;
    }
    const std::int64_t now = NowMs();
    // With a last pause at 1000, a call at 1015 goes straight on and one at 1020 sleeps. The time
    // stored is the one before the sleep, so the pause counts towards the next interval.
    if (now - FLastYield >= YieldEveryMs) {
        FLastYield = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void TMaintenanceJob::RunOnWorker(TSQLite3Driver *ADriver, QList<TJobSchema> ASchemas, bool AReadOnly,
                                  TConnectionTraits ATraits)
{
    QString error;
    try {
        // Made here: a connection belongs to the thread that opens it.
        TDLSQLiteDatabase database;
        database.SetSQLite3Driver(ADriver);
        ATraits.Prepare(database);
        database.SetOpenReadOnly(AReadOnly);
        // The list must hold at least one schema. The first is opened as main whatever its alias
        // says; the loop below attaches the rest from index 1.
        const TJobSchema &first = ASchemas.constFirst();
        database.SetFileName(first.FileName);
        if (!first.Key.isEmpty()) {
            database.SetEncryptionKeys(QStringLiteral("main"), first.Key);
        }
        database.SetConnected(true);
        for (int i = 1; i < ASchemas.size(); ++i) {
            database.Attach(ASchemas[i].FileName, ASchemas[i].Alias, ASchemas[i].Key);
        }
        FConnectionNotes = ATraits.LoadExtensions(database);
        // The order of declaration matters: on leaving the scope, also by an exception, the
        // connection is first unpublished, then unhooked, then destroyed, so Stop cannot reach a
        // dead connection.
        TChainedProgressHook hook(database, [this](bool &AContinue) { Progress(AContinue); });
        struct TPublished {
            TMaintenanceJob &Job;
            ~TPublished() { Job.Publish(nullptr); }
        } published{*this};
        Publish(&database);
        // A Stop before Publish found no connection to interrupt, so it is noticed here and the
        // body is skipped. A later one reaches the connection or is seen by the progress handler.
        if (FRunning.load()) {
            FBody(database);
        }
    } catch (const std::exception &failure) {
        error = MessageOf(failure);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    // A failure may come from what the source had and this connection lacks.
    if (!error.isEmpty() && !FConnectionNotes.isEmpty()) {
        error += u'\n' + FConnectionNotes.join(u'\n');
    }
    // By now the worker's connection has been destroyed with the try block, so the finish does not
    // meet it still open.
    Ended(error);
}

void TMaintenanceJob::RunOnCallerThread(TDLSQLiteDatabase &ASource)
{
    QString error;
    {
        TChainedProgressHook hook(ASource, [this](bool &AContinue) { Progress(AContinue); });
        Publish(&ASource);
        FInBody = true;
        try {
            FBody(ASource);
        } catch (const std::exception &failure) {
            error = MessageOf(failure);
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        // Plain statements are enough to reset the state here, since both catch clauses let
        // control fall through to them.
        FInBody = false;
        Publish(nullptr);
    }
    Ended(error);
}

void TMaintenanceJob::Ended(const QString &AError)
{
    // The job outlives this call: its destructor waits for the worker first. The
    // finish is dropped when the job is gone by the time its turn comes.
    MainThreadCalls::Queue([job = QPointer<TMaintenanceJob>(this), AError] {
        if (job) {
            job->Finished(AError);
        }
    });
}

void TMaintenanceJob::Finished(const QString &AError)
{
    if (!FActive) {
        return;
    }
    // The worker queues this call before its thread function has returned, so the join covers that
    // last stretch.
    Wait();
    TJobOutcome outcome;
    // The outcome has to be read before the flags are cleared below, or a stopped run would look
    // like a completed one.
    outcome.Stopped = FStopping.load() || !FRunning.load();
    outcome.Error = AError;
    FRunning.store(false);
    FStopping.store(false);
    FActive = false;
    FBody = nullptr;
    // The finish is moved to a local and the job made idle before the call, so the finish may call
    // Start again without its new state being wiped.
    const TFinish finish = std::move(FFinish);
    FFinish = nullptr;
    if (finish) {
        finish(outcome);
    }
}
