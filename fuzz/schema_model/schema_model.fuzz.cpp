// SPDX-License-Identifier: GPL-3.0-or-later
// The schema model: a schema script run in a new database, then every table,
// view, virtual table, index and trigger read from its CREATE text into the
// model, their references worked out and the DDL written from the model again;
// that DDL, run in a fresh database, gives back the same schema rows.
#include "SchemaScript.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <cstdio>

namespace {

// The schema rows of main and temp, SQLite's own objects left out.
QStringList SchemaRows(TDLSQLiteDatabase &ADatabase)
{
    QStringList rows;
    ADatabase.QueryValueList(QStringLiteral("SELECT schema || ' ' || type || ' ' || name || ' ' || tbl_name || ': ' || "
                                            "ifnull(sql, '') FROM (SELECT 'main' AS schema, * FROM main.sqlite_master "
                                            "UNION ALL SELECT 'temp', * FROM temp.sqlite_master) WHERE name NOT LIKE "
                                            "'sqlite_%' ORDER BY 1"),
                             rows);
    return rows;
}

// Runs the model's DDL in a fresh database; false when a statement of it fails.
bool RunDDL(const QString &ADDL, TDLSQLiteDatabase &AFresh)
{
    TSQLite3Driver &driver = *AFresh.SQLite3Driver();
    QStringList statements;
    SplitSQLStatements(ADDL, statements);
    for (const QString &statement : std::as_const(statements)) {
        const QByteArray sql = statement.toUtf8();
        sqlite3_stmt *prepared = nullptr;
        const int result =
            driver.sqlite3_prepare_v2(AFresh.Handle(), sql.constData(), int(sql.size()), &prepared, nullptr);
        const int stepped = result == SQLITE_OK && prepared ? driver.sqlite3_step(prepared) : SQLITE_DONE;
        driver.sqlite3_finalize(prepared);
        if (result != SQLITE_OK || (stepped != SQLITE_DONE && stepped != SQLITE_ROW)) {
            std::fprintf(stderr, "fuzz: %s\n  in: %s\n", driver.sqlite3_errmsg(AFresh.Handle()), sql.constData());
            return false;
        }
    }
    return true;
}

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
    QString ddl;
    try {
        Describe(script.Model);
        ddl = script.Model.DDL();
    } catch (const ECustomException &) {
        return 0;
    }
    TDLSQLiteDatabase fresh;
    fresh.SetFileName(QStringLiteral(":memory:"));
    fresh.SetConnected(true);
    FuzzSupport::Check(RunDDL(ddl, fresh), "the model's DDL runs in a fresh database");
    const QStringList made = SchemaRows(fresh);
    const QStringList wanted = SchemaRows(script.Database);
    if (made != wanted) {
        std::fprintf(stderr, "fuzz: DDL:\n%s\nfuzz: gave:\n%s\nfuzz: wanted:\n%s\n", qPrintable(ddl),
                     qPrintable(made.join(u'\n')), qPrintable(wanted.join(u'\n')));
    }
    FuzzSupport::Check(made == wanted, "the model's DDL gives back the same schema rows");
    return 0;
}
