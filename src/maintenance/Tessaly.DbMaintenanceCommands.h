// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that work on the current database file as a whole: the
// integrity check, VACUUM, VACUUM INTO, REINDEX, ANALYZE, optimize, the
// incremental vacuum, the four checkpoints, and the backup, repair and recover
// dialogs. The database-properties view model forwards its published commands
// here and the shell's Database menu reaches them through IDatabaseCommands.
#pragma once

#include "maintenance/Tessaly.DatabaseTask.h"
#include "maintenance/Tessaly.Repair.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IKeyValueSettings;
class TDLSQLiteDatabase;
class TDLSQLiteMetadata;
class TKorrinRepeatScheduler;

// Works on the connection of the metadata it is given; every command does
// nothing without a metadata or without a connected connection. Messages go
// through the option dialog service with the single button OK. Owned by its
// caller (a view model, or the service for one command); main thread.
class TDbMaintenanceCommands : public QObject {
    Q_OBJECT
public:
    // Whether a file is a database open in the program, or a companion of one.
    using TIsOpenFile = std::function<bool(const QString &AFileName)>;
    // Repair and recover in place: closes every connection to the file (false
    // when the user keeps them), and opens them again after the swap.
    using TBeforeSwap = std::function<bool()>;
    using TAfterSwap = std::function<void()>;
    // The bytes free beside a file; -1 when unknown.
    using TFreeSpace = std::function<qint64(const QString &AFileName)>;

    explicit TDbMaintenanceCommands(QObject *AOwner = nullptr);
    ~TDbMaintenanceCommands() override;

    TDLSQLiteMetadata *Metadata() const { return FMetadata.data(); }
    void SetMetadata(TDLSQLiteMetadata *AValue) { FMetadata = AValue; }
    // The schema that ANALYZE and the pragma commands name ("main" when empty);
    // VACUUM, VACUUM INTO and REINDEX always work on main.
    QString SelectedDatabase() const;
    void SetSelectedDatabase(const QString &AValue) { FSelectedDatabase = AValue; }
    // "pragma " + the selected schema quoted + "." + APragma.
    QString PragmaStatement(const QString &APragma) const;
    // Asked before a file is written or deleted, besides the connection's own files.
    void SetIsOpenFile(TIsOpenFile AValue) { FIsOpenFile = std::move(AValue); }
    void SetBeforeRepair(TBeforeSwap AValue) { FBeforeRepair = std::move(AValue); }
    // Settles the user's pending work on the database before a copy of its file is read; false when cancelled.
    void SetSettle(std::function<bool()> AValue) { FSettle = std::move(AValue); }
    void SetAfterRepair(TAfterSwap AValue) { FAfterRepair = std::move(AValue); }
    // The file dialogs' filter (the program's database files); when empty, the
    // associated extensions' filter.
    void SetDatabaseFileFilter(const QString &AValue) { FDatabaseFileFilter = AValue; }
    QString DatabaseFileFilter() const;
    // Where "LastDatabaseFolder" is kept; the registered service when nil.
    void SetSettings(IKeyValueSettings *AValue) { FSettings = AValue; }
    // The dialogs' display ticks (the process's scheduler when nil).
    void SetScheduler(TKorrinRepeatScheduler *AValue) { FScheduler = AValue; }
    // How VACUUM learns the free space beside the file (the file system's by default).
    void SetFreeSpace(TFreeSpace AValue) { FFreeSpace = std::move(AValue); }
    // Called at each progress call of a task's statement, on its thread.
    void SetOnTaskProgress(TfrmDatabaseTask::TStatementProgress AValue) { FOnTaskProgress = std::move(AValue); }

    // The connection the commands work on: the metadata's, when connected.
    TDLSQLiteDatabase *Database() const;

    // "Enabled by": a connected database for each command; the incremental
    // vacuum also needs auto_vacuum "incremental" and the checkpoints
    // journal_mode "wal" in the selected schema.
    bool CanIntegrityCheck() const { return Database() != nullptr; }
    bool CanVacuum() const { return Database() != nullptr; }
    bool CanVacuumInto() const { return Database() != nullptr; }
    bool CanReindex() const { return Database() != nullptr; }
    bool CanAnalyze() const { return Database() != nullptr; }
    bool CanOptimize() const { return Database() != nullptr; }
    bool CanIncrementalVacuum() const;
    bool CanCheckpoint() const;
    bool CanBackup() const { return Database() != nullptr; }
    bool CanRepair() const;
    bool CanRecover() const { return CanRepair(); }

    // The commands, by the names the actions bind. Errors of Analyze,
    // Optimize, IncrementalVacuum and the checkpoints reach the caller after
    // the schema model was reloaded; the task runner shows its own.
    Q_INVOKABLE void IntegrityCheck(QObject *Sender = nullptr);
    Q_INVOKABLE void Vacuum(QObject *Sender = nullptr);
    Q_INVOKABLE void VacuumInto(QObject *Sender = nullptr);
    Q_INVOKABLE void Reindex(QObject *Sender = nullptr);
    Q_INVOKABLE void Analyze(QObject *Sender = nullptr);
    Q_INVOKABLE void Optimize(QObject *Sender = nullptr);
    Q_INVOKABLE void IncrementalVacuum(QObject *Sender = nullptr);
    Q_INVOKABLE void CheckpointPassive(QObject *Sender = nullptr);
    Q_INVOKABLE void CheckpointFull(QObject *Sender = nullptr);
    Q_INVOKABLE void CheckpointRestart(QObject *Sender = nullptr);
    Q_INVOKABLE void CheckpointTruncate(QObject *Sender = nullptr);
    Q_INVOKABLE void Backup(QObject *Sender = nullptr);
    Q_INVOKABLE void Repair(QObject *Sender = nullptr);
    Q_INVOKABLE void Recover(QObject *Sender = nullptr);

    // A command and its "can" by method name ("Vacuum"...); false for a name
    // that is no command.
    bool Execute(const QString &ACommand);
    bool CanExecute(const QString &ACommand) const;
    static QStringList CommandNames();

private:
    class TReloadScope;

    // Runs a statement behind the task dialog, on the database's connection.
    TTaskResult RunTask(const QString &ACaption, const QString &AStatus, const QString &ADone,
                        const QString &AOperation, const QString &ASQL,
                        const TfrmDatabaseTask::TFailure &AOnFailure = {});
    void Checkpoint(const QString &AMode);
    TfrmRepair::TSource RescueSource() const;
    // The text of a pragma of the selected schema; empty when it cannot be read.
    QString PragmaText(const QString &APragma) const;
    bool IsOpenFile(const QString &AFileName) const;
    void Reload();
    IKeyValueSettings *Settings() const;

    QPointer<TDLSQLiteMetadata> FMetadata;
    QString FSelectedDatabase;
    TIsOpenFile FIsOpenFile;
    TBeforeSwap FBeforeRepair;
    TAfterSwap FAfterRepair;
    std::function<bool()> FSettle;
    QString FDatabaseFileFilter;
    IKeyValueSettings *FSettings = nullptr;
    // The registered service, held while a command uses it.
    mutable std::shared_ptr<IKeyValueSettings> FRegisteredSettings;
    TKorrinRepeatScheduler *FScheduler = nullptr;
    TFreeSpace FFreeSpace;
    TfrmDatabaseTask::TStatementProgress FOnTaskProgress;
};
