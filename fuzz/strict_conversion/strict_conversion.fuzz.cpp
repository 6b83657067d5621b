// SPDX-License-Identifier: GPL-3.0-or-later
// The STRICT conversion over a damaged file: any bytes as the database, opened
// as the program opens a file, its schema read, and each of its first tables
// measured and, where the plan allows, converted as the STRICT wizard does. A
// conversion that applies keeps every row SQL read from the table (their
// values too, when the plan converts none); one that fails leaves the tables
// and the schema as they were.
#include "FuzzSupport.h"
#include "SalvageOracle.h"

#include "maintenance/Korrin.SQLite3.StrictConversion.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Exceptions.h"

namespace {

QStringList SchemaRows(TDLSQLiteDatabase &ADatabase)
{
    QStringList rows;
    ADatabase.QueryValueList(
        QStringLiteral("SELECT type || ' ' || name || ': ' || ifnull(sql, '') FROM main.sqlite_master ORDER BY 1"),
        rows);
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    FuzzSupport::LoadBundledSQLite();
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const QString fileName = FuzzSupport::WriteScratchFile(QStringLiteral("converted.db"), AData, ASize);
    TDLSQLiteDatabase database;
    database.SetFileName(fileName);
    TDLSQLiteMetadata model;
    try {
        database.SetConnected(true);
        model.SetDatabase(&database);
        model.Refresh();
    } catch (const ECustomException &) {
        model.SetDatabase(nullptr);
        return 0;
    }
    QStringList names;
    for (int i = 0; i < model.UserTables().Count() && names.size() < 3; ++i) {
        TBaseTableInfo *table = model.UserTables().Items(i);
        if (table->SchemaName().isEmpty() || table->SchemaName() == QLatin1String("main")) {
            names << table->TableName();
        }
    }
    for (const QString &name : std::as_const(names)) {
        std::unique_ptr<TStrictTablePlan> plan;
        QStringList schemaBefore;
        try {
            plan = StrictConversion::BuildStrictTablePlan(database, QStringLiteral("main"), name);
            schemaBefore = SchemaRows(database);
        } catch (const ECustomException &) {
            continue;
        }
        if (!plan->CanConvert()) {
            continue;
        }
        const Salvage::TTableRows before = Salvage::ReadRows(driver, fileName);
        bool converted = true;
        try {
            StrictConversion::Convert(model, *plan);
        } catch (const ECustomException &) {
            converted = false;
        }
        const Salvage::TTableRows after = Salvage::ReadRows(driver, fileName);
        const QString key = name.toLower();
        QString table;
        if (!converted) {
            FuzzSupport::Check(SchemaRows(database) == schemaBefore, "a failed conversion leaves the schema");
            FuzzSupport::Check(Salvage::MissingRows(before, after, table) == 0 &&
                                   Salvage::MissingRows(after, before, table) == 0,
                               "a failed conversion leaves the rows");
        } else {
            FuzzSupport::Check(after.Counts.value(key) == before.Counts.value(key),
                               "a conversion keeps every row SQL read from the table");
            if (plan->ConvertedRows() == 0 && plan->DamagedRows() == 0) {
                Salvage::TTableRows one;
                one.Rows.insert(key, before.Rows.value(key));
                FuzzSupport::Check(Salvage::MissingRows(one, after, table) == 0,
                                   "a conversion that converts no value keeps the values");
            }
        }
        try {
            model.Refresh();
        } catch (const ECustomException &) {
            break;
        }
    }
    model.SetDatabase(nullptr);
    return 0;
}
