// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/MaintenanceServices.h"

#include "maintenance/Tessaly.Backup.h"
#include "maintenance/Tessaly.DatabaseCheck.h"
#include "maintenance/Tessaly.DbMaintenanceCommands.h"
#include "maintenance/Tessaly.ExtensionCatalogView.h"
#include "maintenance/Tessaly.ExtensionOptions.h"
#include "maintenance/Tessaly.DbPropertiesView.h"
#include "maintenance/Tessaly.ExtensionsView.h"
#include "maintenance/Tessaly.Recover.h"
#include "maintenance/Tessaly.Repair.h"
#include "maintenance/Tessaly.SQLite3.Extension.ViewModels.h"
#include "maintenance/Tessaly.StrictWizard.h"

#include "system/Korrin.System.Services.h"

#include <memory>

namespace {

// Handed to the backup, repair, recover and check dialogs and to the command object below. It is
// read anew at each call, so a change reaches only what is opened afterwards. The pointer is not
// owned here: whoever sets it must keep it alive while a dialog still uses it.
TKorrinRepeatScheduler *GScheduler = nullptr;

// CreateService makes a new object at each call, and ClassType ties the implementing class to the
// interface it serves. The other factories here follow the same pattern, so a new service needs
// such a class and a line in RegisterServices.
class TDatabaseCheckServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDatabaseCheckService>(); }
    TServiceClass ClassType() const override
    {
        // The name is a literal written by hand, so renaming the class does not change it; the two
        // have to be kept in step.
        return TServiceClass::Of<TDatabaseCheckService, IDatabaseCheck>(QStringLiteral("TDatabaseCheckService"));
    }
};

class TExtensionOptionsDialogFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TExtensionOptionsDialogService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TExtensionOptionsDialogService, IExtensionOptionsDialog>(
            QStringLiteral("TExtensionOptionsDialogService"));
    }
};

class TExtensionCatalogFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TExtensionCatalogService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TExtensionCatalogService, IExtensionCatalog>(
            QStringLiteral("TExtensionCatalogService"));
    }
};

class TDatabaseFileToolsServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDatabaseFileToolsService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDatabaseFileToolsService, IDatabaseFileTools>(
            QStringLiteral("TDatabaseFileToolsService"));
    }
};

class TDatabaseCommandsServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDatabaseCommandsService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDatabaseCommandsService, IDatabaseCommands>(
            QStringLiteral("TDatabaseCommandsService"));
    }
};

// CanRun and Run both fill their command object here, so a command is judged and executed with the
// same inputs. A new field of TContext has to be passed on here to reach either of them.
void SetUpCommands(TDbMaintenanceCommands &ACommands, const IDatabaseCommands::TContext &AContext)
{
    ACommands.SetMetadata(AContext.Metadata);
    ACommands.SetSelectedDatabase(AContext.Schema);
    ACommands.SetDatabaseFileFilter(AContext.DatabaseFileFilter);
    ACommands.SetSettings(AContext.Settings);
    ACommands.SetIsOpenFile(AContext.IsOpenFile);
    ACommands.SetSettle(AContext.Settle);
    // The one setting that does not come from the caller's context.
    ACommands.SetScheduler(GScheduler);
}

} // namespace

// Works on a command object that lives for this call only, so no state passes from one query to
// the next or on to Run.
bool TDatabaseCommandsService::CanRun(const QString &ACommand, const TContext &AContext)
{
    TDbMaintenanceCommands commands;
    SetUpCommands(commands, AContext);
    return commands.CanExecute(ACommand);
}

// Goes straight to Execute without asking CanRun first.
void TDatabaseCommandsService::Run(const QString &ACommand, const TContext &AContext)
{
    TDbMaintenanceCommands commands;
    SetUpCommands(commands, AContext);
    commands.Execute(ACommand);
}

// The result is the name left in the form when it closes, also when no copy was started or the
// copy was cancelled. A name that is not empty is therefore no proof that a backup exists.
QString TDatabaseFileToolsService::Backup(const TFileJob &AJob, const QString &AInitialDir, const QString &AFilter,
                                          const QString &ADefaultExt)
{
    return TfrmBackupDatabase::BackupDatabase(AJob.Database, AInitialDir, AFilter, ADefaultExt, AJob.IsOpenFile,
                                              AJob.Settle, GScheduler);
}

void TDatabaseFileToolsService::Repair(const TFileJob &AJob)
{
    // The braced values are matched by position, so their order has to follow the parameter type's
    // declaration. The same holds for Recover.
    TfrmRepair::RepairDatabase(
        {AJob.Database, AJob.FileName, AJob.IsOpenFile, AJob.Settle, AJob.BeforeSwap, AJob.AfterSwap}, GScheduler);
}

void TDatabaseFileToolsService::Recover(const TFileJob &AJob)
{
    TfrmRecover::RecoverDatabase(
        {AJob.Database, AJob.FileName, AJob.IsOpenFile, AJob.Settle, AJob.BeforeSwap, AJob.AfterSwap}, GScheduler);
}

void TDatabaseCheckService::CheckDatabase(TDLSQLiteDatabase *ADatabase)
{
    TfrmDatabaseCheck::CheckDatabase(ADatabase, GScheduler);
}

namespace {

// The wizard class implements its interface itself, with no service class in between, and it is
// not given GScheduler.
class TStrictWizardFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TStrictWizard>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TStrictWizard, IStrictWizard>(QStringLiteral("TStrictWizard"));
    }
};

} // namespace

namespace MaintenanceServices {

// Each factory is moved into the registry, which owns it from then on. The view models and views
// are registered by their own namespaces.
void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TDatabaseCheckServiceFactory>());
    RegisterServiceFactory(std::make_unique<TStrictWizardFactory>());
    RegisterServiceFactory(std::make_unique<TExtensionOptionsDialogFactory>());
    RegisterServiceFactory(std::make_unique<TExtensionCatalogFactory>());
    ExtensionOptions::RegisterViewModels();
    ExtensionViewModels::RegisterViewModels();
    ExtensionsView::RegisterViewFactory();
    DbPropertiesView::RegisterViewFactory();
    RegisterServiceFactory(std::make_unique<TDatabaseFileToolsServiceFactory>());
    RegisterServiceFactory(std::make_unique<TDatabaseCommandsServiceFactory>());
}

// May be called before or after RegisterServices, because the factories do not capture the
// pointer.
void SetScheduler(TKorrinRepeatScheduler *AScheduler)
{
    GScheduler = AScheduler;
}

} // namespace MaintenanceServices
