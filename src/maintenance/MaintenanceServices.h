// SPDX-License-Identifier: GPL-3.0-or-later
// What the maintenance library serves the shell through the service registry:
// the database check behind the Integrity Check command and the dialogs of
// the Database menu's file commands. Registered at start-up and by test
// fixtures. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

class TKorrinRepeatScheduler;

// Shows the "Check database" dialog over the database, modally.
class TDatabaseCheckService : public IDatabaseCheck {
public:
    void CheckDatabase(TDLSQLiteDatabase *ADatabase) override;
};

// Shows the backup, repair and recover dialogs over the database, modally.
class TDatabaseFileToolsService : public IDatabaseFileTools {
public:
    QString Backup(const TFileJob &AJob, const QString &AInitialDir, const QString &AFilter,
                   const QString &ADefaultExt) override;
    void Repair(const TFileJob &AJob) override;
    void Recover(const TFileJob &AJob) override;
};

// Runs the maintenance statements of the Database menu on the current database.
class TDatabaseCommandsService : public IDatabaseCommands {
public:
    bool CanRun(const QString &ACommand, const TContext &AContext) override;
    void Run(const QString &ACommand, const TContext &AContext) override;
};

namespace MaintenanceServices {

void RegisterServices();
// The scheduler of the dialogs' display ticks (the process's when nil; fixtures give theirs).
void SetScheduler(TKorrinRepeatScheduler *AScheduler);

} // namespace MaintenanceServices
