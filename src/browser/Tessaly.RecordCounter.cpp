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

namespace {

// How many virtual-machine steps pass between two looks at the gate.
constexpr int ProgressSteps = 1000;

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
        const qsizetype separator = line.indexOf(u'=');
        if (separator > 0 && line.left(separator).compare(ASchema, Qt::CaseInsensitive) == 0) {
            return line.mid(separator + 1);
        }
    }
    return {};
}

} // namespace

// ---- TCountGate --------------------------------------------------------------

bool TCountGate::Enter(TSQLite3Driver *ADriver, TSQLiteDB ADB)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (FPaused.load()) {
        return false;
    }
    FRunning.emplace_back(ADriver, ADB);
    return true;
}

void TCountGate::Leave(TSQLiteDB ADB)
{
    const std::lock_guard<std::mutex> lock(FLock);
    const auto found =
        std::find_if(FRunning.begin(), FRunning.end(), [ADB](const auto &AEntry) { return AEntry.second == ADB; });
    if (found != FRunning.end()) {
        FRunning.erase(found);
    }
}

void TCountGate::Pause()
{
    const std::lock_guard<std::mutex> lock(FLock);
    FPaused.store(true, std::memory_order_release);
    // A connection stays open while its count is registered here (Leave comes first).
    for (const auto &[driver, db] : FRunning) {
        driver->sqlite3_interrupt(db);
    }
}

void TCountGate::Resume()
{
    FPaused.store(false, std::memory_order_release);
}

// ---- TRecordCountTask ----------------------------------------------------------

TRecordCountTask::TRecordCountTask(const QString &AAliasName, const QString &AObjectName, const QString &ASQLObjectName,
                                   std::shared_ptr<TCountGate> AGate, const TNotifyEvent &AOnTerminate)
    : TQueryTask(ASQLObjectName, AOnTerminate), FAliasName(AAliasName), FObjectName(AObjectName),
      FGate(std::move(AGate))
{
}

QString TRecordCountTask::CountSQL(const QString &ASchema, const QString &AName)
{
    return QStringLiteral("select count(*) from ") + Identifiers::MakeRawObjectName(ASchema, AName);
}

int TRecordCountTask::ProgressCallback(void *AContext)
{
    return static_cast<TRecordCountTask *>(AContext)->FGate->Paused() ? 1 : 0;
}

void TRecordCountTask::Run()
{
    const TSQLiteDB db = WorkerDB();
    TSQLite3Driver *driver = WorkerDriver();
    if (db == nullptr || driver == nullptr) {
        return;
    }
    if (!FGate->Enter(driver, db)) {
        FInterrupted = true;
        return;
    }
    // The counting step itself looks at the interrupt only; the handler covers the steps around it.
    driver->sqlite3_progress_handler(db, ProgressSteps, &ProgressCallback, this);
    TQueryTask::Run();
    driver->sqlite3_progress_handler(db, 0, nullptr, nullptr);
    FGate->Leave(db);
    if (Result().isNull() && FGate->Paused()) {
        FInterrupted = true;
    }
}

// ---- TRecordCounter ------------------------------------------------------------

TRecordCounter::TRecordCounter(TKorrinRepeatScheduler *AScheduler, QObject *AParent)
    : QObject(AParent), FScheduler(AScheduler ? AScheduler : &TKorrinRepeatScheduler::Default())
{
    FAsync = CreateAsync(FScheduler);
    FAsync->DoEvery(TThreadBoolMethod(this, &TRecordCounter::Tick), TickMs);
}

TRecordCounter::~TRecordCounter()
{
    FAsync->StopAllTasks();
    FAsync.reset();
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
    FTasks.clear();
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
        FTasks.clear();
    }
}

void TRecordCounter::MetadataAfterRefresh(QObject *ASender)
{
    MarkModified(qobject_cast<TDLSQLiteMetadata *>(ASender));
}

void TRecordCounter::MetadataChange(QObject *ASender)
{
    MarkModified(qobject_cast<TDLSQLiteMetadata *>(ASender));
}

void TRecordCounter::MetadataAfterExecute(QObject *ASender, const QString &ASQL)
{
    auto *database = qobject_cast<TDLSQLiteDatabase *>(ASender);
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
        GateOf(ADatabase)->Pause();
    }
}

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
    TMetadataTask *task = FindTask(AMetadata);
    if (task == nullptr) {
        FTasks.push_back(std::make_unique<TMetadataTask>());
        task = FTasks.back().get();
        task->Metadata = AMetadata;
    }
    task->LastModified = FScheduler->Clock().NowMs();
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

bool TRecordCounter::Tick()
{
    try {
        ResumeGates();
        const qint64 now = FScheduler->Clock().NowMs();
        for (size_t i = FTasks.size(); i-- > 0;) {
            TMetadataTask &task = *FTasks[i];
            TDLSQLiteMetadata *metadata = task.Metadata;
            if (metadata == nullptr || metadata->Database() == nullptr) {
                FTasks.erase(FTasks.begin() + qsizetype(i));
                continue;
            }
            if (now - task.LastModified <= QuietMs) {
                continue;
            }
            TDLSQLiteDatabase *database = metadata->Database();
            if (database->Connected() && (database->InTransaction() || database->HoldDepth() > 0)) {
                // A worker's read must not meet the user's COMMIT: counts wait for the transaction's end.
                GateOf(database)->Pause();
                if (!std::exchange(task.NotKnownShown, true)) {
                    ShowNotKnown(*metadata);
                }
                continue;
            }
            FTasks.erase(FTasks.begin() + qsizetype(i));
            CountDatabase(*metadata);
        }
        PruneFileQueues();
    } catch (...) {
        // The next tick goes on.
    }
    return true;
}

void TRecordCounter::CountDatabase(TDLSQLiteMetadata &AMetadata)
{
    TDLSQLiteDatabase *database = AMetadata.Database();
    if (!FEnabled || database == nullptr || !database->Connected()) {
        return;
    }
    for (TBaseTableInfo *table : AMetadata.Tables()) {
        CountObject(AMetadata, *table);
    }
    for (TBaseViewInfo *view : AMetadata.Views()) {
        CountObject(AMetadata, *view);
    }
    for (TSQLiteVirtualTableInfo *table : AMetadata.VirtualTables()) {
        CountObject(AMetadata, *table);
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
    if (schema.isEmpty() || schema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0) {
        if (auto *extended = qobject_cast<TDLSQLiteDatabaseExt *>(&database)) {
            extended->RunAsyncTask(new TRecordCountTask(alias, counted, TRecordCountTask::CountSQL(QString(), name),
                                                        GateOf(&database), done));
        }
        return;
    }
    // The temp schema lives in the user's connection alone: no worker sees it.
    const QString file = AttachedFile(database, schema);
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        return;
    }
    // The worker opens the attached file as its main database.
    FileQueue(database, schema, file)
        ->AddTask(
            new TRecordCountTask(alias, counted, TRecordCountTask::CountSQL(QString(), name), GateOf(&database), done));
}

void TRecordCounter::ShowNotKnown(TDLSQLiteMetadata &AMetadata)
{
    const QString alias = AMetadata.AliasName();
    const auto each = [&](const TMetadataBaseItem *AObject) {
        Report(alias, CountedName(AObject), RecordCountNotKnown);
    };
    std::for_each(AMetadata.Tables().begin(), AMetadata.Tables().end(), each);
    std::for_each(AMetadata.Views().begin(), AMetadata.Views().end(), each);
    std::for_each(AMetadata.VirtualTables().begin(), AMetadata.VirtualTables().end(), each);
}

TQueryQueue *TRecordCounter::FileQueue(TDLSQLiteDatabase &ADatabase, const QString &ASchema, const QString &AFileName)
{
    for (TFileQueue &queue : FFileQueues) {
        if (queue.FileName.compare(AFileName, Qt::CaseInsensitive) == 0) {
            return queue.Queue.get();
        }
    }
    auto queue =
        std::make_unique<TQueryQueue>(ADatabase.SQLite3Driver(), AFileName, ADatabase.GetEncryptionKeys(ASchema));
    queue->Start();
    FFileQueues.push_back({AFileName, std::move(queue)});
    return FFileQueues.back().Queue.get();
}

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
            databases.insert(database);
            if (!database->Connected()) {
                continue;
            }
            for (const QString &line : database->GetDatabases()) {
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
    for (TFileQueue &queue : FFileQueues) {
        if (gone(queue)) {
            queue.Queue->Terminate();
        }
    }
    std::erase_if(FFileQueues, gone);
    for (auto it = FGates.begin(); it != FGates.end();) {
        it = databases.contains(it.key()) ? std::next(it) : FGates.erase(it);
    }
}

void TRecordCounter::ResumeGates()
{
    if (!FMetadataList) {
        return;
    }
    for (TDLSQLiteMetadata *metadata : *FMetadataList) {
        TDLSQLiteDatabase *database = metadata->Database();
        const std::shared_ptr<TCountGate> gate = database ? FGates.value(database) : nullptr;
        if (gate && gate->Paused() && database->HoldDepth() == 0 &&
            !(database->Connected() && database->InTransaction())) {
            gate->Resume();
        }
    }
}

std::shared_ptr<TCountGate> TRecordCounter::GateOf(TDLSQLiteDatabase *ADatabase)
{
    std::shared_ptr<TCountGate> &gate = FGates[ADatabase];
    if (!gate) {
        gate = std::make_shared<TCountGate>();
    }
    return gate;
}

void TRecordCounter::TaskDone(QObject *ASender)
{
    auto *task = dynamic_cast<TRecordCountTask *>(ASender);
    if (task == nullptr) {
        return;
    }
    if (task->Interrupted()) {
        if (FMetadataList) {
            MarkModified(FMetadataList->FindAlias(task->AliasName()));
        }
        return;
    }
    // A failed count keeps what the tree shows.
    if (!task->Result().isNull()) {
        Report(task->AliasName(), task->ObjectName(), task->Result().toLongLong());
    }
}

void TRecordCounter::ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    if (AAction == TKorrinCollectionNotification::vnRemoved || AAction == TKorrinCollectionNotification::vnExtracted) {
        RemoveTasks(qobject_cast<TDLSQLiteMetadata *>(AItem));
    }
}

void TRecordCounter::Report(const QString &AAliasName, const QString &AObjectName, qint64 ACount)
{
    if (OnRecordCount) {
        OnRecordCount(this, AAliasName, AObjectName, ACount);
    }
}
