// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/ObjectCopyService.h"

#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.DbCommon.BaseMetadata.h"
#include "schema/Korrin.SQLite3.Metadata.h"

namespace {

// Copies schema objects from one SQLite database to another by setting up a single migration run
// per call. CopyObjects hands the caller's options, the target and the source to a fresh migration
// service, adds the objects to it and moves their destinations into the target's main schema where
// needed; Execute then does the work. Nothing is kept between calls, and the factory makes a new
// service object whenever it is asked for one.
bool IsMainOrTemp(const QString &ASchema)
{
    return ASchema.isEmpty() || ASchema.compare(QLatin1String("main"), Qt::CaseInsensitive) == 0 ||
           ASchema.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0;
}

// An object of an attached database of the source lands in the target's main
// database: the target has no schema of that name.
void PlaceInTargetMain(QObject *ADest)
{
    if (auto *table = qobject_cast<TBaseTableInfo *>(ADest)) {
        if (!IsMainOrTemp(table->SchemaName())) {
            table->SetSchemaName(QString());
        }
    } else if (auto *view = qobject_cast<TBaseViewInfo *>(ADest)) {
        if (!IsMainOrTemp(view->SchemaName())) {
            view->SetSchemaName(QString());
        }
    } else if (auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(ADest)) {
        if (!IsMainOrTemp(virtualTable->SchemaName())) {
            virtualTable->SetSchemaName(QString());
        }
    }
}

class TObjectCopyServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TObjectCopyService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TObjectCopyService, IObjectCopyService>(QStringLiteral("TObjectCopyService"));
    }
};

} // namespace

void TObjectCopyService::CopyObjects(TDLSQLiteDatabase *ATarget, TDLSQLiteMetadata *ASource,
                                     const QList<TMetadataBaseItem *> &AObjects, const TOptions &AOptions)
{
    TSQLiteToSQLiteDb service;
    service.InitGlobalOptions();
    TSQLiteToSQLiteOptions &options = service.Options();
    options.SetEmptyDestination(AOptions.EmptyDestination);
    options.SetDropDestination(AOptions.DropDestination);
    options.SetIncludeDBProperties(AOptions.IncludeDBProperties);
    options.SetUseTransaction(AOptions.UseTransaction);
    options.SetPreserveRowID(AOptions.PreserveRowID);
    service.SetDestDatabase(ATarget);
    service.SetSourceMetadata(ASource);
    for (TMetadataBaseItem *object : AObjects) {
        // The destination side of the entry is changed, not the source object, and this has to
        // happen before Execute. A table from an attached schema such as aux1 gets an empty schema
        // name, while one from main, Temp or no named schema keeps its own.
        PlaceInTargetMain(options.AddObjectOption(object)->Dest());
    }
    service.Execute();
}

namespace ObjectCopyService {

void Register()
{
    RegisterServiceFactory(std::make_unique<TObjectCopyServiceFactory>());
}

} // namespace ObjectCopyService
