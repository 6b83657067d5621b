// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"

#include "sqlite/ConnectionTraits.h"
#include "sqlite/Korrin.SQLite3.BusyAnswer.h"
#include "sqlite/Korrin.SQLite3.DatabaseSupport.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteFileNames.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Logging.h"

namespace {

// FileChanged waits this long before a check, so a burst of notifications ends in one. It is also
// the retry interval while the database answers busy: a lock held for one second costs about four
// checks.
constexpr quint32 ChangeCheckDelayMs = 250;

// Only these words can make a statement one that changes the database list.
bool MayAttach(const QString &ASQL)
{
    return ASQL.contains(QLatin1String("attach"), Qt::CaseInsensitive) ||
           ASQL.contains(QLatin1String("detach"), Qt::CaseInsensitive);
}

} // namespace

TDLSQLiteDatabaseExt::TDLSQLiteDatabaseExt(QObject *AOwner)
    : TDLSQLiteDatabase(AOwner), FExtensions(std::make_unique<TExtensionList>()), FAsync(CreateAsync())
{
}

// Tasks stop first, so no delayed change check is left to run against an object being torn down.
// An exception leaving a destructor would end the program, hence the catch.
TDLSQLiteDatabaseExt::~TDLSQLiteDatabaseExt()
{
    FAsync->StopAllTasks();
    // The base destructor would disconnect through its own part only.
    try {
        SetConnected(false);
    } catch (const std::exception &error) {
        TLogging::Log(QStringLiteral("disconnect failed: ") + QString::fromUtf8(error.what()));
    }
    // DoDisconnect does both steps too, but a disconnect that threw may not have reached them.
    // Repeating them is harmless: the list is then empty and the pool null.
    StopWatching();
    FinalizeQueryQueue();
}

void TDLSQLiteDatabaseExt::InitializeQueryQueue()
{
    if (!Connected()) {
        return;
    }
    FinalizeQueryQueue();
    FThreadPool = std::make_unique<TThreadPool>();
    // The pool stays in place without workers when the database has no file on disk. RunAsyncTask
    // then sees a thread count of zero and hands its tasks back unrun.
    if (!SQLiteFileNames::FileExists(FileName())) {
        return;
    }
    for (int i = 0; i < WorkerCount; ++i) {
        // A worker gets the path and the key of "main" once, when it is built, so a later key
        // reaches it only through a rebuilt pool.
        auto queue = std::make_unique<TQueryQueue>(SQLite3Driver(), SQLiteFileNames::OpenPath(FileName()),
                                                   GetEncryptionKeys(QStringLiteral("main")));
        queue->Start();
        FThreadPool->AddQueue(std::move(queue));
    }
}

void TDLSQLiteDatabaseExt::FinalizeQueryQueue()
{
    // The member is emptied before Close runs, so code reached meanwhile finds no pool instead of
    // one that is closing.
    std::unique_ptr<TThreadPool> pool = std::move(FThreadPool);
    if (pool) {
        TThreadQueue::DeliverLater(pool->Close());
    }
}

// Takes ownership of ATask on entry, whichever way the call ends. The pool is built here if a
// connected database has none yet.
void TDLSQLiteDatabaseExt::RunAsyncTask(TBaseQueryTask *ATask, bool AHighPriority)
{
    std::unique_ptr<TBaseQueryTask> task(ATask);
    if (Connected() && !FThreadPool) {
        InitializeQueryQueue();
    }
    if (!FThreadPool || FThreadPool->ThreadCount() == 0) {
        std::vector<std::unique_ptr<TThreadTask>> unrun;
        unrun.push_back(std::move(task));
        TThreadQueue::DeliverLater(std::move(unrun));
        return;
    }
    FThreadPool->AddTask(task.release(), AHighPriority);
}

// A pair of file and entry point loads once per connection. It is recorded only after the library
// accepted it, so a failed load throws and can be tried again.
void TDLSQLiteDatabaseExt::LoadExtension(const QString &AFileName, const QString &AEntryPoint)
{
    if (FExtensions->Find(AFileName, AEntryPoint) != nullptr) {
        return;
    }
    CheckConnected();
    const QString error = TConnectionTraits::LoadExtension(*SQLite3Driver(), FDB, AFileName, AEntryPoint);
    if (!error.isEmpty()) {
        throw ECustomException(error);
    }
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(AFileName);
    extension->SetEntryPoint(AEntryPoint);
    FExtensions->Add(extension.release());
    DoLoadExtension();
}

void TDLSQLiteDatabaseExt::GetRememberableExtensions(TExtensionList &AList) const
{
    AList.BeginUpdate();
    AList.Clear();
    for (const TSQLiteExtension *item : *FExtensions) {
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(item->FileName());
        extension->SetEntryPoint(item->EntryPoint());
        extension->SetAuto(item->Auto());
        // A negative index means the list refused the copy; the unique_ptr then still owns it and
        // frees it.
        if (AList.Add(extension.get()) >= 0) {
            extension.release();
        }
    }
    AList.EndUpdate();
}

void TDLSQLiteDatabaseExt::SetEncryptionKeys(const QString &ADatabaseName, const QByteArray &AValue)
{
    // Compared before the base call, which may replace the value read here. An unchanged key
    // leaves the running workers alone.
    const bool changed = GetEncryptionKeys(ADatabaseName) != AValue;
    TDLSQLiteDatabase::SetEncryptionKeys(ADatabaseName, AValue);
    if (changed && Connected()) {
        InitializeQueryQueue();
    }
}

int TDLSQLiteDatabaseExt::RunningWorkers() const
{
    return FThreadPool ? FThreadPool->ThreadCount() : 0;
}

// Lists each database file together with its log, so a.db gives a.db and a.db-wal.
QStringList TDLSQLiteDatabaseExt::WatchedFiles() const
{
    QStringList files;
    for (const auto &notification : FFileNotifications) {
        files.append(notification->FileName());
    }
    return files;
}

void TDLSQLiteDatabaseExt::DoConnect()
{
    // Without this return, a second connect would clear the extension list of a live connection.
    if (Connected()) {
        return;
    }
    FExtensions->Clear();
    TDLSQLiteDatabase::DoConnect();
    RecordAutoExtensions();
    WatchDatabaseFiles();
}

void TDLSQLiteDatabaseExt::DoDisconnect()
{
    StopWatching();
    FinalizeQueryQueue();
    FExtensions->Clear();
    TDLSQLiteDatabase::DoDisconnect();
}

void TDLSQLiteDatabaseExt::OpenDatabase(bool ACreate)
{
    // The base call comes first because the queue needs an open connection and an existing file,
    // which ACreate may only now produce.
    TDLSQLiteDatabase::OpenDatabase(ACreate);
    InitializeQueryQueue();
}

void TDLSQLiteDatabaseExt::DoAfterExecute(const QString &ASQL)
{
    TDLSQLiteDatabase::DoAfterExecute(ASQL);
    // A cheap text test spares most statements the parser. A column named "attachment" passes it
    // and is turned away by the command check below.
    if (!MayAttach(ASQL)) {
        return;
    }
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(ASQL);
    const TSQLCommand command = parser->MainSQLCommand();
    if (command == TSQLCommand::scAttach || command == TSQLCommand::scDetach) {
        WatchDatabaseFiles();
    }
}

void TDLSQLiteDatabaseExt::RecordAutoExtensions()
{
    const auto *driver = dynamic_cast<const TSQLite3DriverHackExtensions *>(SQLite3Driver());
    if (driver == nullptr) {
        return;
    }
    for (const TSQLiteExtension *item : driver->AutoExtensions()) {
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(item->FileName());
        extension->SetEntryPoint(item->EntryPoint());
        extension->SetAuto(true);
        FExtensions->Add(extension.release());
        DoLoadExtension();
    }
}

void TDLSQLiteDatabaseExt::WatchDatabaseFiles()
{
    StopWatching();
    RefreshDatabaseList();
    for (const QString &line : GetDatabases()) {
        // Splits at the first equals sign only: "main=/tmp/a=b.db" gives "/tmp/a=b.db".
        const QString file = line.mid(line.indexOf(QLatin1Char('=')) + 1);
        if (file.isEmpty() || !SQLiteFileNames::FileExists(file)) {
            continue;
        }
        // Another process's commit in WAL mode writes only the log.
        for (const QString &watched : {file, file + QStringLiteral("-wal")}) {
            auto notification = std::make_unique<TKorrinFileNotification>();
            notification->SetFileName(watched);
            notification->SetOnChanged([this](TKorrinFileNotification *) {
                ++FFileChanges;
                FileChanged();
            });
            // Enabled last, once the name and the handler are set.
            notification->SetEnabled(true);
            FFileNotifications.push_back(std::move(notification));
        }
    }
}

void TDLSQLiteDatabaseExt::StopWatching()
{
    FFileNotifications.clear();
}

void TDLSQLiteDatabaseExt::FileChanged()
{
    // With toIfNotQueued, a notification that arrives while a check is pending adds no second one.
    FAsync->DoAfter(TThreadProcedure(this, &TDLSQLiteDatabaseExt::CheckForChangesLater), ChangeCheckDelayMs,
                    TTaskOption::toIfNotQueued);
}

void TDLSQLiteDatabaseExt::CheckForChangesLater()
{
    // The connection may have closed during the delay.
    if (!Connected()) {
        return;
    }
    try {
        const TBusyWaitOff noWait(*this);
        CheckForChanges();
    } catch (const ESQLiteException &error) {
        // Another program holds the file: its change is read once it lets go.
        if (IsBusyAnswer(error)) {
            ++FBusyChangeChecks;
            FileChanged();
            return;
        }
        TLogging::Log(QStringLiteral("change check failed: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        TLogging::Log(QStringLiteral("change check failed: ") + QString::fromUtf8(error.what()));
    }
}
