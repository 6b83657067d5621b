// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/MaintenanceServices.h"

#include "maintenance/Tessaly.DatabaseCheck.h"
#include "maintenance/Tessaly.StrictWizard.h"

#include "system/Korrin.System.Services.h"

#include <memory>

namespace {

TKorrinRepeatScheduler *GScheduler = nullptr;

class TDatabaseCheckServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDatabaseCheckService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDatabaseCheckService, IDatabaseCheck>(QStringLiteral("TDatabaseCheckService"));
    }
};

} // namespace

void TDatabaseCheckService::CheckDatabase(TDLSQLiteDatabase *ADatabase)
{
    TfrmDatabaseCheck::CheckDatabase(ADatabase, GScheduler);
}

namespace {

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

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TDatabaseCheckServiceFactory>());
    RegisterServiceFactory(std::make_unique<TStrictWizardFactory>());
}

void SetScheduler(TKorrinRepeatScheduler *AScheduler)
{
    GScheduler = AScheduler;
}

} // namespace MaintenanceServices
