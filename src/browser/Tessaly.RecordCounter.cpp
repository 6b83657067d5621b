// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.RecordCounter.h"

#include "browser/SchemaObjectNames.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/Korrin.System.Async.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>

namespace {

// How many virtual-machine steps pass between two looks at the gate.
constexpr int ProgressSteps = 1000;

// Tells MetadataAfterExecute whether a statement calls for new counts. Statements that end a
// transaction are included because they decide which rows remain, and scUnknown is included so
// that an unrecognised statement leads to one count too many rather than to a stale number. A
// command that is not listed leaves the counts as they are.
bool CountsTheDatabase(TSQLCommand ACommand)
{
    using C = TSQLCommand;
    switch (ACommand) {
    case C::scUnknown:
    case C::scAnalyze:
    case C::scCommit:
    case C::scDelete:
    case C::scEnd:
    case C::scExplain:
    case C::scInsert:
    case C::scRelease:
    case C::scRollback:
    case C::scUpdate:
    case C::scWith:
        return true;
    default:
        return false;
    }
}

// The file of an attached schema from the connection's "name=file" lines; empty when not found.
QString AttachedFile(const TDLSQLiteDatabase &ADatabase, const QString &ASchema)
{
    for (const QString &line : ADatabase.GetDatabases()) {
        // The first equals sign separates the two parts, so a file name may contain more of them:
        // "aux=/tmp/a=b.db" gives "/tmp/a=b.db". A line that starts with the sign has no name and
        // is skipped.
        const qsizetype separator = line.indexOf(u'=');
        if (separator > 0 && line.left(separator).compare(ASchema, Qt::CaseInsensitive) == 0) {
            return line.mid(separator + 1);
        }
    }
    return {};
}

} // namespace

// ---- TCountGate --------------------------------------------------------------

bool TCountGate::Enter(TRecordCountTask *ATask, TSQLite3Driver *ADriver, TSQLiteDB ADB)
{
    // The flags are checked and the task is registered under one lock. Pause and Stop set their
    // flags under the same lock, so a count either sees the flag here or is already in FRunning
    // for them to interrupt.
    const std::lock_guard<std::mutex> lock(FLock);
    // Stopped is tested before paused because a task keeps the first reason it gets: a gate that
    // is both must not lead TaskDone to count again.
    if (FStopped.load()) {
        ATask->Interrupt(TCountStop::csStopped);
        return false;
    }
    if (FPaused.load()) {
        ATask->Interrupt(TCountStop::csPaused);
        return false;
    }
    ATask->FDriver = ADriver;
    ATask->FDB = ADB;
    // A start of -1 means not timed yet; StopOverdue fills it in the first time it sees the entry.
    FRunning.push_back({ATask, -1});
    return true;
}

void TCountGate::Leave(TRecordCountTask *ATask)
{
    {
        const std::lock_guard<std::mutex> lock(FLock);
        // The entry and both pointers go under the lock, so no interrupt can reach the connection
        // once its count has left.
        std::erase_if(FRunning, [ATask](const TRunning &AEntry) { return AEntry.Task == ATask; });
        ATask->FDriver = nullptr;
        ATask->FDB = nullptr;
    }
    FLeft.notify_all();
}

// Closes the gate and waits until the running counts have left, or until PauseWaitMs has passed.
// The caller is blocked meanwhile and must not take an empty gate for granted afterwards, since
// the wait can end at the deadline.
void TCountGate::Pause()
{
    std::unique_lock<std::mutex> lock(FLock);
    FPaused.store(true, std::memory_order_release);
    // The library forgets an interrupt that comes before a statement has begun, and a
    // table's count is a single step that the progress handler never sees: the interrupt
    // is repeated until every count has left. A count waiting for a locked file gives up.
    constexpr auto Repeat = std::chrono::milliseconds(1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PauseWaitMs);
    while (!FRunning.empty() && std::chrono::steady_clock::now() < deadline) {
        // A connection stays open while its count is registered here (Leave comes first).
        for (const TRunning &running : FRunning) {
            running.Task->Interrupt(TCountStop::csPaused);
        }
        // Waiting releases the lock, which Leave needs to take its entry out. It ends on Leave's
        // notification or after the repeat time, and the loop then looks at FRunning again, so an
        // early wake does no harm.
        FLeft.wait_for(lock, Repeat);
    }
}

// Lets new counts in but does not revive interrupted ones: their csPaused reason stays, and
// TaskDone has the database counted again.
void TCountGate::Resume()
{
    FPaused.store(false, std::memory_order_release);
}

// Unlike Pause this does not wait, and Resume does not undo it. Running counts are interrupted and
// queued ones are turned away by Enter, so a stopped gate has to be replaced by a new one.
void TCountGate::Stop()
{
    const std::lock_guard<std::mutex> lock(FLock);
    FStopped.store(true, std::memory_order_release);
    for (const TRunning &running : FRunning) {
        running.Task->Interrupt(TCountStop::csStopped);
    }
}

// Reaches running counts only; one still queued for a vanished object is left to run. AObjects
// must hold names made by CountedName, as the tasks' own names are, because the comparison is
// exact.
void TCountGate::StopObjectsNotIn(const QSet<QString> &AObjects)
{
    const std::lock_guard<std::mutex> lock(FLock);
    for (const TRunning &running : FRunning) {
        if (!AObjects.contains(running.Task->ObjectName())) {
            running.Task->Interrupt(TCountStop::csStopped);
        }
    }
}

void TCountGate::StopOverdue(qint64 ANowMs, qint64 ALimitMs)
{
    const std::lock_guard<std::mutex> lock(FLock);
    for (TRunning &running : FRunning) {
        // Time runs from the first pass that sees the count, so waiting in a queue is not charged.
        // With a limit of 5000, a count first seen at 12000 is interrupted by the first pass at
        // 17000 or later, and again by each later pass while it is still registered.
        if (running.StartedMs < 0) {
            running.StartedMs = ANowMs;
        } else if (ANowMs - running.StartedMs >= ALimitMs) {
            running.Task->Interrupt(TCountStop::csTimedOut);
        }
    }
}

// ---- TRecordCountTask ----------------------------------------------------------

TRecordCountTask::TRecordCountTask(const QString &AAliasName, const QString &AObjectName, const QString &ASQLObjectName,
                                   std::shared_ptr<TCountGate> AGate, const TNotifyEvent &AOnTerminate)
    : TQueryTask(ASQLObjectName, AOnTerminate), FAliasName(AAliasName), FObjectName(AObjectName),
      FGate(std::move(AGate))
{
    // Covers the task's whole life, queued time included, whereas FRunning holds a task just
    // between Enter and Leave. AGate has been moved from by now, so the member must be used; the
    // task's share keeps the gate alive after the counter has dropped it.
    FGate->FCounts.fetch_add(1, std::memory_order_acq_rel);
}

TRecordCountTask::~TRecordCountTask()
{
    FGate->FCounts.fetch_sub(1, std::memory_order_acq_rel);
}

QString TRecordCountTask::CountSQL(const QString &ASchema, const QString &AName)
{
    return QStringLiteral("select count(*) from ") + Identifiers::MakeRawObjectName(ASchema, AName);
}

void TRecordCountTask::Interrupt(TCountStop AReason)
{
    TCountStop none = TCountStop::csNone;
    // The first reason wins. A count that timed out and is then caught by a pause stays
    // csTimedOut, so TaskDone shows it as not known instead of starting it again.
    FStop.compare_exchange_strong(none, AReason, std::memory_order_acq_rel);
    // Sent even when a reason was already set, which is what makes the repeated calls in Pause
    // work. FDriver and FDB change under the gate's lock, so a call for a running task must come
    // from a holder of that lock.
    if (FDriver != nullptr && FDB != nullptr) {
        FDriver->sqlite3_interrupt(FDB);
    }
}

bool TRecordCountTask::Unwanted() const
{
    // The gate is asked as well because Pause and Stop mark running tasks alone; a queued one has
    // no reason of its own until it tries to enter.
    return Stopped() != TCountStop::csNone || FGate->Paused() || FGate->Stopped();
}

int TRecordCountTask::ProgressCallback(void *AContext)
{
    // An interrupt that came before the statement began is cleared by its start: the handler repeats it.
    const auto *task = static_cast<TRecordCountTask *>(AContext);
    const TQueryQueue *queue = task->WorkerQueue();
    // A result other than 0 makes SQLite abandon the statement. The queue is asked too, so that
    // terminating it also ends a count whose gate is still open.
    return task->Stopped() != TCountStop::csNone || task->FGate->Paused() || task->FGate->Stopped() ||
                   (queue != nullptr && queue->IsTerminating())
               ? 1
               : 0;
}

void TRecordCountTask::Run()
{
    const TSQLiteDB db = WorkerDB();
    TSQLite3Driver *driver = WorkerDriver();
    if (db == nullptr || driver == nullptr) {
        return;
    }
    // When the gate refuses, the reason is already recorded and the result stays null, which is
    // enough for TaskDone to decide. Once inside, the task must reach Leave, or Pause would wait
    // for it until its deadline.
    if (!FGate->Enter(this, driver, db)) {
        return;
    }
    // The counting step itself looks at the interrupt only; the handler covers the steps around it.
    driver->sqlite3_progress_handler(db, ProgressSteps, &ProgressCallback, this);
    TQueryTask::Run();
    // The handler's context is this task, while the connection goes on to serve others, so it is
    // removed before the task ends.
    driver->sqlite3_progress_handler(db, 0, nullptr, nullptr);
    FGate->Leave(this);
    // The progress handler can end a count because the gate is paused without the task having a
    // reason of its own. Without csPaused, TaskDone would take it for a failed count and not
    // repeat it. The pointers are cleared by now, so this call just records the reason.
    if (Result().isNull() && FGate->Paused()) {
        Interrupt(TCountStop::csPaused);
    }
}

// ---- TRecordCounter ------------------------------------------------------------

TRecordCounter::TRecordCounter(TKorrinRepeatScheduler *AScheduler, QObject *AParent)
    : QObject(AParent), FScheduler(AScheduler ? AScheduler : &TKorrinRepeatScheduler::Default())
{
    FReportTimer = new QTimer(this);
    FReportTimer->setSingleShot(true);
    connect(FReportTimer, &QTimer::timeout, this, [this] {
        try {
            FlushReports();
        } catch (...) {
            // The tree keeps what it shows; the next batch goes on.
        }
    });
    // FTick works on FAsync, so it is created after it and destroyed before it.
    FAsync = CreateAsync(FScheduler);
    FTick = std::make_unique<TRepeatWhileWork>(*FAsync, TThreadBoolMethod(this, &TRecordCounter::Tick), TickMs);
}

TRecordCounter::~TRecordCounter()
{
    // The tick is stopped first, so that it cannot create gates or hand out counts while the rest
    // is taken apart.
    FAsync->StopAllTasks();
    FTick.reset();
    FAsync.reset();
    // The connections' workers outlive the counter: nothing of it may keep them.
    StopGates();
    SetMetadataList(nullptr);
    FTasks.clear();
    // Every queue is told first, then each is waited for.
    for (TFileQueue &queue : FFileQueues) {
        queue.Queue->Terminate();
    }
    FFileQueues.clear();
}

void TRecordCounter::SetMetadataList(TMetadataList *AValue)
{
    // Returning here also keeps the observers from being added twice for the same list.
    if (FMetadataList == AValue) {
        return;
    }
    if (FMetadataList) {
        FMetadataList->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TRecordCounter::ListChanged));
        FMetadataList->AfterRefreshObservers.RemoveObject(this);
        FMetadataList->ChangeObservers.RemoveObject(this);
        FMetadataList->AfterExecuteObservers.RemoveObject(this);
    }
    FMetadataList = AValue;
    // Tasks and jobs point at metadata of the previous list, so they cannot outlast the change.
    FTasks.clear();
    FJobs.clear();
    if (FMetadataList) {
        FMetadataList->AddObserver(TKorrinCollectionNotifyEvent(this, &TRecordCounter::ListChanged));
        FMetadataList->AfterRefreshObservers.Add({this, &TRecordCounter::MetadataAfterRefresh});
        FMetadataList->ChangeObservers.Add({this, &TRecordCounter::MetadataChange});
        FMetadataList->AfterExecuteObservers.Add({this, &TRecordCounter::MetadataAfterExecute});
        MarkAllModified();
    }
}

void TRecordCounter::SetEnabled(bool AValue)
{
    if (FEnabled == AValue) {
        return;
    }
    FEnabled = AValue;
    if (FEnabled) {
        MarkAllModified();
    } else {
        // Switching off also discards counts that have arrived but were not shown yet. Results
        // still on their way are dropped by TaskDone, which finds their gate stopped; switching on
        // again gets new gates from GateOf.
        FTasks.clear();
        FJobs.clear();
        FReports.clear();
        FReportTimer->stop();
        StopGates();
    }
}

void TRecordCounter::MetadataAfterRefresh(QObject *ASender)
{
    auto *metadata = qobject_cast<TDLSQLiteMetadata *>(ASender);
    if (metadata != nullptr) {
        StopDroppedObjects(*metadata);
        // The objects being handed out may be gone: the refreshed ones are counted a quiet second later.
        DropJobs(metadata);
    }
    MarkModified(metadata);
}

void TRecordCounter::MetadataChange(QObject *ASender)
{
    MarkModified(qobject_cast<TDLSQLiteMetadata *>(ASender));
}

void TRecordCounter::MetadataAfterExecute(QObject *ASender, const QString &ASQL)
{
    auto *database = qobject_cast<TDLSQLiteDatabase *>(ASender);
    // These tests come before the parser, so that no statement is parsed while its answer would
    // not be used.
    if (!FEnabled || !FMetadataList || database == nullptr) {
        return;
    }
    // Schema changes come through the refresh that follows them.
    if (CountsTheDatabase(TSQLiteParser::GetParser(ASQL)->MainSQLCommand())) {
        MarkModified(FMetadataList->FindAlias(database->AliasName()));
    }
}

void TRecordCounter::DatabaseHoldBegan(TDLSQLiteDatabase *ADatabase)
{
    // A grid's page of rows is read while its dataset says it loads: a read
    // never waits for the workers' reads, and scrolling must not restart counts.
    if (ADatabase != nullptr && !ADatabase->AnyCursorReading()) {
        // GateOf creates the gate if there is none, so counts handed out later also find it
        // paused. Pause can hold up the caller for as long as PauseWaitMs.
        GateOf(ADatabase)->Pause();
        // The tick lets the counts go on once the hold is over.
        FTick->Wake();
    }
}

// The name under which an object is counted, reported and looked up again in StopDroppedObjects;
// all of them must use this method to match. A null object gives an empty name.
QString TRecordCounter::CountedName(const TMetadataBaseItem *AObject)
{
    return SchemaObjectNames::IsNamedObject(AObject) ? SchemaObjectNames::QualifiedName(AObject)
                                                     : (AObject != nullptr ? AObject->Name() : QString());
}

void TRecordCounter::MarkModified(TDLSQLiteMetadata *AMetadata)
{
    if (!FEnabled || AMetadata == nullptr || AMetadata->Database() == nullptr) {
        return;
    }
    // A database has one entry however often it changes, and each change moves its time forward:
    // changes at 0, 400 and 900 ms lead to one count, timed from 900. A reused entry also keeps
    // NotKnownShown, so the "not known" counts are not reported again.
    TMetadataTask *task = FindTask(AMetadata);
    if (task == nullptr) {
        FTasks.push_back(std::make_unique<TMetadataTask>());
        task = FTasks.back().get();
        task->Metadata = AMetadata;
    }
    task->LastModified = FScheduler->Clock().NowMs();
    FTick->Wake();
}

void TRecordCounter::MarkToCountAgain(TDLSQLiteMetadata *AMetadata)
{
    // Nothing changed: a change already waiting keeps its quiet second, so that a
    // database inside the user's transaction shows its counts as not known on time.
    if (AMetadata != nullptr && FindTask(AMetadata) == nullptr) {
        MarkModified(AMetadata);
    }
}

void TRecordCounter::MarkAllModified()
{
    if (!FMetadataList) {
        return;
    }
    for (TDLSQLiteMetadata *metadata : *FMetadataList) {
        MarkModified(metadata);
    }
}

TMetadataTask *TRecordCounter::FindTask(const TDLSQLiteMetadata *AMetadata)
{
    for (auto it = FTasks.rbegin(); it != FTasks.rend(); ++it) {
        if ((*it)->Metadata == AMetadata) {
            return it->get();
        }
    }
    return nullptr;
}

void TRecordCounter::RemoveTasks(const TDLSQLiteMetadata *AMetadata)
{
    std::erase_if(FTasks, [AMetadata](const auto &ATask) { return ATask->Metadata == AMetadata; });
}

void TRecordCounter::DropJobs(const TDLSQLiteMetadata *AMetadata)
{
    std::erase_if(FJobs, [AMetadata](const TCountJob &AJob) { return AJob.Metadata == AMetadata; });
}

int TRecordCounter::ObjectsToHandOut() const
{
    size_t objects = 0;
    for (const TCountJob &job : FJobs) {
        // Next is the index of the first object not handed out yet and stays within the size, so
        // the unsigned subtraction cannot wrap. A job of 200 objects with Next at 64 adds 136.
        objects += job.Objects.size() - job.Next;
    }
    return int(objects);
}

bool TRecordCounter::Tick()
{
    try {
        // Gates reopen before any counting starts; otherwise the counts handed out below could be
        // turned away by a pause that is already over.
        ResumeGates();
        const qint64 now = FScheduler->Clock().NowMs();
        // Walking backwards by index allows entries to be erased on the way. Counting may also
        // append entries through MarkToCountAgain; they land behind the current position and wait
        // for the next tick.
        for (size_t i = FTasks.size(); i-- > 0;) {
            TMetadataTask &task = *FTasks[i];
            TDLSQLiteMetadata *metadata = task.Metadata;
            if (metadata == nullptr || metadata->Database() == nullptr) {
                FTasks.erase(FTasks.begin() + qsizetype(i));
                continue;
            }
            // The quiet time has to be exceeded: with a QuietMs of 1000, a change at 5000 is still
            // skipped at 6000 and is due from 6001.
            if (now - task.LastModified <= QuietMs) {
                continue;
            }
            TDLSQLiteDatabase *database = metadata->Database();
            if (database->Connected() && (database->InTransaction() || database->HoldDepth() > 0)) {
                // A worker's read must not meet the user's COMMIT: counts wait for the transaction's end.
                GateOf(database)->Pause();
                // The first tick inside a transaction reports the counts as not known and later
                // ones skip that. The entry stays with its old time, so counting can start with
                // the first tick after the transaction.
                if (!std::exchange(task.NotKnownShown, true)) {
                    ShowNotKnown(*metadata);
                }
                continue;
            }
            // The entry goes before the counting starts, so that MarkToCountAgain finds none and
            // can add a new one. The reference task is invalid from here on; metadata was copied
            // for that reason.
            FTasks.erase(FTasks.begin() + qsizetype(i));
            CountDatabase(*metadata);
        }
        for (const std::shared_ptr<TCountGate> &gate : std::as_const(FGates)) {
            gate->StopOverdue(now, CountLimitMs);
        }
        PruneFileQueues();
    } catch (...) {
        // The next tick goes on.
    }
    // The result tells the repeater whether to call again. Once it is false, nothing happens until
    // some method calls Wake.
    if (!FTasks.empty()) {
        return true;
    }
    // Paused gates wait for the user's transaction to end; counts out may need stopping.
    return std::any_of(FGates.cbegin(), FGates.cend(),
                       [](const std::shared_ptr<TCountGate> &AGate) { return AGate->Paused() || AGate->HasCounts(); });
}

void TRecordCounter::CountDatabase(TDLSQLiteMetadata &AMetadata)
{
    TDLSQLiteDatabase *database = AMetadata.Database();
    if (!FEnabled || database == nullptr || !database->Connected()) {
        return;
    }
    // A job only partly handed out is replaced, so a database has at most one and starts again
    // from its first object.
    DropJobs(&AMetadata);
    TCountJob job;
    job.Metadata = &AMetadata;
    job.Objects.reserve(
        size_t(AMetadata.Tables().Count() + AMetadata.Views().Count() + AMetadata.VirtualTables().Count()));
    const auto each = [&job](TMetadataBaseItem *AObject) { job.Objects.emplace_back(AObject); };
    std::for_each(AMetadata.Tables().begin(), AMetadata.Tables().end(), each);
    std::for_each(AMetadata.Views().begin(), AMetadata.Views().end(), each);
    std::for_each(AMetadata.VirtualTables().begin(), AMetadata.VirtualTables().end(), each);
    FJobs.push_back(std::move(job));
    // Starts at once with the front job, which may belong to another database; what does not fit
    // in this slice is queued.
    HandOutSlice();
}

void TRecordCounter::HandOutSlice()
{
    // Objects handed out between two looks at the clock.
    constexpr size_t Step = 64;
    QElapsedTimer slice;
    slice.start();
    while (!FJobs.empty() && !slice.hasExpired(SliceMs)) {
        // This refers into FJobs, so each erase below leaves it invalid and the loop must fetch
        // the front job anew.
        TCountJob &job = FJobs.front();
        TDLSQLiteMetadata *metadata = job.Metadata;
        TDLSQLiteDatabase *database = metadata != nullptr ? metadata->Database() : nullptr;
        if (!FEnabled || database == nullptr || !database->Connected() || job.Next >= job.Objects.size()) {
            FJobs.erase(FJobs.begin());
            continue;
        }
        if (database->InTransaction() || database->HoldDepth() > 0) {
            // The tick decides what a database inside the user's transaction shows.
            FJobs.erase(FJobs.begin());
            MarkToCountAgain(metadata);
            continue;
        }
        try {
            // With 150 objects Next goes to 64, 128 and 150, and the following pass removes the
            // finished job. The clock is read between these steps, so a slice can run over SliceMs
            // by the time of one step.
            for (const size_t end = std::min(job.Objects.size(), job.Next + Step); job.Next < end;) {
                if (const TMetadataBaseItem *object = job.Objects[job.Next++]) {
                    CountObject(*metadata, *object);
                }
            }
        } catch (...) {
            // The rest of the database waits for its next change.
            FJobs.erase(FJobs.begin());
        }
    }
    if (!FJobs.empty()) {
        QueueSlice();
    }
}

void TRecordCounter::QueueSlice()
{
    // The flag keeps one timer pending at most, although CountDatabase and the timer itself both
    // lead here.
    if (!std::exchange(FSliceQueued, true)) {
        // A zero timer: the other timers and the input get their turn between two slices.
        QTimer::singleShot(0, this, [this] {
            // Cleared before the slice runs: if it were still set, the slice could not queue its
            // successor and the remaining objects would never be handed out.
            FSliceQueued = false;
            HandOutSlice();
        });
    }
}

void TRecordCounter::CountObject(TDLSQLiteMetadata &AMetadata, const TMetadataBaseItem &AObject)
{
    TDLSQLiteDatabase &database = *AMetadata.Database();
    QString schema;
    QString name;
    if (!SchemaObjectNames::SchemaAndName(&AObject, schema, name)) {
        return;
    }
    const TThreadTask::TNotifyEvent done(this, &TRecordCounter::TaskDone);
    const QString alias = AMetadata.AliasName();
    const QString counted = CountedName(&AObject);
    // An empty schema counts as main. Such objects go to the database's own worker, and a database
    // that is not a TDLSQLiteDatabaseExt gets no counts for them.
    if (schema.isEmpty() || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
        if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(&database)) {
            extended->RunAsyncTask(new TRecordCountTask(alias, counted, TRecordCountTask::CountSQL(QString(), name),
                                                        GateOf(&database), done));
            // The tick enforces the time limit, so it has to run while counts are out.
            FTick->Wake();
        }
        return;
    }
    // The temp schema lives in the user's connection alone: no worker sees it.
    const QString file = AttachedFile(database, schema);
    // An empty name means that the schema is not listed or has no file. Nothing is reported in
    // either case, so the tree keeps what it shows.
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        return;
    }
    // The worker opens the attached file as its main database.
    FileQueue(database, schema, file)
        ->AddTask(
            new TRecordCountTask(alias, counted, TRecordCountTask::CountSQL(QString(), name), GateOf(&database), done));
    FTick->Wake();
}

void TRecordCounter::ShowNotKnown(TDLSQLiteMetadata &AMetadata)
{
    const QString alias = AMetadata.AliasName();
    // The schema is not looked at here, so objects that CountObject passes over, such as those of
    // the temp schema, are reported as not known too.
    const auto each = [&](const TMetadataBaseItem *AObject) {
        Report(alias, CountedName(AObject), RecordCountNotKnown);
    };
    std::for_each(AMetadata.Tables().begin(), AMetadata.Tables().end(), each);
    std::for_each(AMetadata.Views().begin(), AMetadata.Views().end(), each);
    std::for_each(AMetadata.VirtualTables().begin(), AMetadata.VirtualTables().end(), each);
    // Made on the main thread in one go: shown in one batch.
    FlushReports();
}

TQueryQueue *TRecordCounter::FileQueue(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AFileName)
{
    // Databases that attach the same file share one worker, opened with the driver and keys of the
    // first that asked. Their gates stay separate because each task carries its own, so pausing
    // one database leaves the other's counts running.
    for (TFileQueue &queue : FFileQueues) {
        if (queue.FileName.compare(AFileName, Qt::CaseInsensitive) == 0) {
            return queue.Queue.get();
        }
    }
    auto queue =
        std::make_unique<TQueryQueue>(ADatabase.SQLite3Driver(), AFileName, ADatabase.GetEncryptionKeys(ASchema));
    queue->Start();
    FFileQueues.push_back({AFileName, std::move(queue)});
    // FFileQueues keeps ownership; the pointer is good until PruneFileQueues or the destructor
    // removes the queue.
    return FFileQueues.back().Queue.get();
}

// Drops the workers of files that no connected database lists any more, and the gates of databases
// that have left the list. Without a metadata list both sets stay empty and everything goes.
void TRecordCounter::PruneFileQueues()
{
    QStringList files;
    QSet<const TDLSQLiteDatabase *> databases;
    if (FMetadataList) {
        for (TDLSQLiteMetadata *metadata : *FMetadataList) {
            TDLSQLiteDatabase *database = metadata->Database();
            if (database == nullptr) {
                continue;
            }
            // Added before the connection is checked: a closed database keeps its gate, while its
            // files no longer keep a worker.
            databases.insert(database);
            if (!database->Connected()) {
                continue;
            }
            for (const QString &line : database->GetDatabases()) {
                // A line without an equals sign gives -1, and mid(0) then takes the whole line as
                // the file.
                const QString file = line.mid(line.indexOf(u'=') + 1);
                if (!file.isEmpty()) {
                    files.append(file);
                }
            }
        }
    }
    const auto gone = [&files](const TFileQueue &AQueue) {
        return !files.contains(AQueue.FileName, Qt::CaseInsensitive);
    };
    // All the queues concerned are told to end before the first is destroyed, so they wind down
    // side by side and the waits do not add up.
    for (TFileQueue &queue : FFileQueues) {
        if (gone(queue)) {
            queue.Queue->Terminate();
        }
    }
    std::erase_if(FFileQueues, gone);
    for (auto it = FGates.begin(); it != FGates.end();) {
        // The key is compared as an address and not followed, since its database may no longer
        // exist.
        if (databases.contains(it.key())) {
            ++it;
        } else {
            it.value()->Stop();
            it = FGates.erase(it);
        }
    }
}

void TRecordCounter::ResumeGates()
{
    if (!FMetadataList) {
        return;
    }
    for (TDLSQLiteMetadata *metadata : *FMetadataList) {
        TDLSQLiteDatabase *database = metadata->Database();
        // Looked up with value rather than GateOf, so that no gate is created for a database that
        // never needed one.
        const std::shared_ptr<TCountGate> gate = database ? FGates.value(database) : nullptr;
        // A hold and a transaction can each have caused the pause, so both must be over.
        if (gate && gate->Paused() && database->HoldDepth() == 0 &&
            !(database->Connected() && database->InTransaction())) {
            gate->Resume();
        }
    }
}

std::shared_ptr<TCountGate> TRecordCounter::GateOf(TDLSQLiteDatabase *ADatabase)
{
    // The lookup inserts an empty entry for a new database, which is filled at once. Stopped gates
    // are taken out of FGates where they are stopped, so the next call here gives an open one.
    std::shared_ptr<TCountGate> &gate = FGates[ADatabase];
    if (!gate) {
        gate = std::make_shared<TCountGate>();
    }
    return gate;
}

void TRecordCounter::StopGates()
{
    for (const std::shared_ptr<TCountGate> &gate : std::as_const(FGates)) {
        // The tasks share their gates, so the stopped state still reaches them after the map is
        // cleared.
        gate->Stop();
    }
    FGates.clear();
}

// Interrupts counts of objects that the refreshed metadata no longer lists. A renamed object
// counts as gone, because its old name is missing from the set.
void TRecordCounter::StopDroppedObjects(TDLSQLiteMetadata &AMetadata)
{
    const std::shared_ptr<TCountGate> gate = AMetadata.Database() ? FGates.value(AMetadata.Database()) : nullptr;
    if (!gate) {
        return;
    }
    QSet<QString> objects;
    const auto each = [&objects](const TMetadataBaseItem *AObject) { objects.insert(CountedName(AObject)); };
    std::for_each(AMetadata.Tables().begin(), AMetadata.Tables().end(), each);
    std::for_each(AMetadata.Views().begin(), AMetadata.Views().end(), each);
    std::for_each(AMetadata.VirtualTables().begin(), AMetadata.VirtualTables().end(), each);
    gate->StopObjectsNotIn(objects);
}

void TRecordCounter::TaskDone(QObject *ASender)
{
    auto *task = dynamic_cast<TRecordCountTask *>(ASender);
    // A stopped gate means that the counter was switched off or the database left it, so even a
    // finished count is dropped.
    if (task == nullptr || task->Gate()->Stopped()) {
        return;
    }
    switch (task->Stopped()) {
    case TCountStop::csStopped:
        return;
    case TCountStop::csPaused:
        // A null result means that the pause cut the count short. However many tasks of a database
        // end this way, they share one waiting entry, and the whole database is counted again.
        // With a result, the interrupt came too late and the count is used like any other.
        if (task->Result().isNull() && FMetadataList) {
            MarkToCountAgain(FMetadataList->FindAlias(task->AliasName()));
            return;
        }
        break;
    case TCountStop::csTimedOut:
        // Not marked to be counted again, because it would probably run into the same limit; the
        // object stays not known until the database is next counted.
        if (task->Result().isNull()) {
            Report(task->AliasName(), task->ObjectName(), RecordCountNotKnown);
            return;
        }
        break;
    case TCountStop::csNone:
        break;
    }
    // A failed count keeps what the tree shows.
    if (task->Result().isNull()) {
        return;
    }
    // Taken before the user's transaction began: inside it the count may be wrong, and
    // it would overwrite the "not known" the tree shows; it is taken again after it.
    TDLSQLiteMetadata *metadata = FMetadataList ? FMetadataList->FindAlias(task->AliasName()) : nullptr;
    TDLSQLiteDatabase *database = metadata ? metadata->Database() : nullptr;
    if (database && database->Connected() && (database->InTransaction() || database->HoldDepth() > 0)) {
        MarkToCountAgain(metadata);
        return;
    }
    Report(task->AliasName(), task->ObjectName(), task->Result().toLongLong());
}

void TRecordCounter::ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    if (AAction == TKorrinCollectionNotification::vnRemoved || AAction == TKorrinCollectionNotification::vnExtracted) {
        auto *metadata = qobject_cast<TDLSQLiteMetadata *>(AItem);
        RemoveTasks(metadata);
        DropJobs(metadata);
        if (metadata != nullptr && metadata->Database() != nullptr) {
            // Taking the gate out of the map as well as stopping it means that a database which
            // returns to the list starts with an open one.
            if (const std::shared_ptr<TCountGate> gate = FGates.take(metadata->Database())) {
                gate->Stop();
            }
        }
    }
}

void TRecordCounter::Report(const QString &AAliasName, const QString &AObjectName, qint64 ACount)
{
    FReports.push_back({AAliasName, AObjectName, ACount});
    ScheduleReports();
}

void TRecordCounter::ScheduleReports()
{
    // A running timer is left alone; restarting it for each report would let a steady stream of
    // counts put the batch off indefinitely.
    if (FReportTimer->isActive()) {
        return;
    }
    // The first count after a pause goes out with the others the same delivery brought.
    const qint64 since = FLastReport.isValid() ? FLastReport.elapsed() : qint64(ReportMs);
    // With a ReportMs of 100, a batch 30 ms ago gives a wait of 70, and one 250 ms ago gives -150,
    // clamped to 0. Before the first batch the wait is 0.
    FReportTimer->start(int(std::clamp<qint64>(ReportMs - since, 0, ReportMs)));
}

void TRecordCounter::FlushReports()
{
    // ShowNotKnown calls this directly, when the timer may still be running for the same reports.
    FReportTimer->stop();
    if (FReports.empty()) {
        return;
    }
    // A batch stops at BatchMs; the rest goes out with the next one.
    std::vector<TCountReport> reports = std::exchange(FReports, {});
    FLastReport.start();
    struct TBatch {
        const TRecordCountBatchEvent &Event;
        explicit TBatch(const TRecordCountBatchEvent &AEvent) : Event(AEvent)
        {
            if (Event) {
                Event(true);
            }
        }
        // Runs on an exception too, so a batch that was opened is also closed. Nothing may escape
        // from here, since an exception leaving a destructor ends the program.
        ~TBatch()
        {
            try {
                if (Event) {
                    Event(false);
                }
            } catch (...) {
                // What the batch showed stays shown.
            }
        }
    } batch(OnRecordCountBatch);
    QElapsedTimer spent;
    spent.start();
    size_t told = 0;
    struct TRest {
        TRecordCounter *Counter;
        std::vector<TCountReport> &Reports;
        size_t &Told;
        // Puts the untold reports back in front of those that arrived meanwhile, which keeps their
        // order, also when a handler throws. It is declared after batch and so runs before the
        // batch is closed.
        ~TRest()
        {
            if (Told < Reports.size()) {
                Counter->FReports.insert(Counter->FReports.begin(),
                                         std::make_move_iterator(Reports.begin() + qsizetype(Told)),
                                         std::make_move_iterator(Reports.end()));
                Counter->ScheduleReports();
            }
        }
    } rest{this, reports, told};
    // The clock is read at multiples of 32. If BatchMs runs out during the 40th of 100 reports,
    // the loop goes on to 64 and the other 36 wait for the next batch.
    for (; told < reports.size() && (told % 32 != 0 || !spent.hasExpired(BatchMs));) {
        // Counted as told before the handler runs, so a report whose handler throws is not tried
        // again and cannot block those behind it.
        const TCountReport &report = reports[told++];
        if (OnRecordCount) {
            OnRecordCount(this, report.AliasName, report.ObjectName, report.Count);
        }
    }
}
