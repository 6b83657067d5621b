// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model: a schema script run in a new database, then every table,
// view, virtual table, index and trigger read from its CREATE text into the
// model, their references worked out and the DDL written from the model again.
#include "SchemaScript.h"

namespace {

void Describe(TDLSQLiteMetadata &AModel)
{
    AModel.DDL();
    QStringList names;
    AModel.GetAllTableNames(names, true);
    AModel.GetAllViewNames(names);
    for (int i = 0; i < AModel.Tables().Count(); ++i) {
        TBaseTableInfo *table = AModel.Tables().Items(i);
        table->DDL();
        AModel.GetTableDDL(table->FullTableName());
        QStringList children;
        QList<TSQLiteForeignKeyInfo *> keys;
        AModel.GetReferences(table, QString(), children, keys);
        for (int f = 0; f < table->Fields().Count(); ++f) {
            AModel.GetReferenceCount(table->FullTableName(), table->Fields().Items(f)->FieldName());
        }
        for (int x = 0; x < table->Indexes().Count(); ++x) {
            table->Indexes().Items(x)->DDL();
        }
        for (int t = 0; t < table->Triggers().Count(); ++t) {
            table->Triggers().Items(t)->DDL();
        }
    }
    for (int i = 0; i < AModel.Views().Count(); ++i) {
        AModel.Views().Items(i)->DDL();
    }
    for (int i = 0; i < AModel.VirtualTables().Count(); ++i) {
        AModel.VirtualTables().Items(i)->DDL();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSchema::Prepare();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    FuzzSchema::TScriptDatabase script(FuzzSupport::Utf8Text(AData, ASize));
    if (!script.Read()) {
        return 0;
    }
    try {
        Describe(script.Model);
    } catch (const ECustomException &) {
    }
    return 0;
}
