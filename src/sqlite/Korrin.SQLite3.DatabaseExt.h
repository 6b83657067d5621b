// SPDX-License-Identifier: GPL-3.0-or-later
// The connection the application opens for each database in its list: four
// background workers with their own read-only connections (record counts and
// other first-value queries), the list of extensions loaded into it, and a
// watch on every attached file (and its write-ahead log) whose changes lead to
// the connection's change check. Main thread.
#pragma once

#include "sqlite/Korrin.FileNotification.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.QueryQueue.h"
#include "sql/Korrin.SQLite3.Extensions.h"

#include <memory>
#include <vector>

class IAsync;

// Disconnected: no workers, no watches, no extensions listed. Connected: four
// running workers when the file exists (none for a database in memory), one
// watch per attached file, Extensions holds the automatic extensions and what
// was loaded since. The workers restart on connect, on a key change and when a
// task comes after they were stopped.
class TDLSQLiteDatabaseExt : public TDLSQLiteDatabase {
    Q_OBJECT
    Q_PROPERTY(TExtensionList *Extensions READ Extensions)
public:
    static constexpr int WorkerCount = 4;

    Q_INVOKABLE explicit TDLSQLiteDatabaseExt(QObject *AOwner = nullptr);
    ~TDLSQLiteDatabaseExt() override;

    void InitializeQueryQueue();
    // Stops the workers (interrupting their statements); the tasks they had not
    // delivered still complete, those that never ran with no result.
    void FinalizeQueryQueue();
    // Takes ATask over. Without workers (disconnected, or a database in memory)
    // the task completes at a later turn with no result.
    void RunAsyncTask(TBaseQueryTask *ATask, bool AHighPriority = false);
    // Raises with the library's message; an extension listed already is not loaded again.
    void LoadExtension(const QString &AFileName, const QString &AEntryPoint);
    TExtensionList *Extensions() const { return FExtensions.get(); }
    // What the remembered databases keep for the next start: the extensions
    // loaded through LoadExtension and the automatic ones.
    void GetRememberableExtensions(TExtensionList &AList) const;

    void SetEncryptionKeys(const QString &ADatabaseName, const QByteArray &AValue) override;

    // For tests: running workers and watched files.
    int RunningWorkers() const;
    QStringList WatchedFiles() const;
    // For tests: checks for outside changes answered busy, each tried again later.
    int BusyChangeChecks() const { return FBusyChangeChecks; }
    // Whether the database's files are watched for other programs' writes, and
    // how many times the watch saw them change.
    bool WatchesFiles() const { return !FFileNotifications.empty(); }
    quint64 FileChanges() const { return FFileChanges; }

protected:
    void DoConnect() override;
    void DoDisconnect() override;
    void OpenDatabase(bool ACreate) override;
    void DoAfterExecute(const QString &ASQL) override;

private:
    void RecordAutoExtensions();
    void WatchDatabaseFiles();
    void StopWatching();
    void FileChanged();
    void CheckForChangesLater();

    std::vector<std::unique_ptr<TKorrinFileNotification>> FFileNotifications;
    std::unique_ptr<TThreadPool> FThreadPool;
    std::unique_ptr<TExtensionList> FExtensions;
    std::shared_ptr<IAsync> FAsync;
    int FBusyChangeChecks = 0;
    quint64 FFileChanges = 0;
};
