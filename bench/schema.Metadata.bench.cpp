// SPDX-License-Identifier: GPL-3.0-or-later
// Building the schema model of a large database against SQLite's own time to
// read the same schema (every schema row plus table_xinfo of every table),
// measured in the same run. The schema: N tables of 12 columns with an index,
// a CHECK and a foreign key to the previous table (the first refers to the
// last: one cycle through all), N/5 views and N/5 triggers. The model build
// reads the same rows plus foreign_key_list, makes every object, links the
// references, sorts by dependency and finds every object by name, in rounds:
// "ratio_min" and "ratio_median" are model build time over SQLite's reading
// time with the heap warm, "cold_ratio_min" and "cold_ratio_median" the same
// for a build that touches fresh pages; all should stay flat as N grows.
// "heap_per_table_kb" is the heap a built model holds per table.
// The second benchmark reads the same database through the schema model of an
// open connection (every CREATE statement parsed) and then refreshes it after
// one CREATE TABLE, in rounds: "first_ratio" is the first read over SQLite's
// reading time, "refresh_share" the refresh over the first read (min and
// median of the rounds), "model_heap_mb" the heap the model holds,
// "heap_per_table_kb" the same per table, "refreshed_heap_per_table_kb" the
// same once the refresh is done, and "opened_heap_per_table_kb" the heap per
// table once every table's columns, keys and indexes were made.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "schema/Korrin.SQLite3.Metadata.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

class TBenchDatabase {
public:
    TBenchDatabase(TSQLite3Driver &ADriver, const QString &APath) : FDriver(ADriver)
    {
        FDriver.sqlite3_open(APath.toUtf8().constData(), &FDB);
    }
    ~TBenchDatabase() { FDriver.sqlite3_close(FDB); }

    void Exec(const QString &ASQL) { FDriver.sqlite3_exec(FDB, ASQL.toUtf8().constData(), nullptr, nullptr, nullptr); }

    // Calls ARow with the statement for every row.
    void Query(const QByteArray &ASQL, const std::function<void(sqlite3_stmt *)> &ARow)
    {
        sqlite3_stmt *stmt = nullptr;
        FDriver.sqlite3_prepare_v2(FDB, ASQL.constData(), -1, &stmt, nullptr);
        while (FDriver.sqlite3_step(stmt) == SQLITE_ROW) {
            ARow(stmt);
        }
        FDriver.sqlite3_finalize(stmt);
    }

    QString Text(sqlite3_stmt *AStmt, int AColumn)
    {
        return QString::fromUtf8(reinterpret_cast<const char *>(FDriver.sqlite3_column_text(AStmt, AColumn)));
    }
    int Int(sqlite3_stmt *AStmt, int AColumn) { return FDriver.sqlite3_column_int(AStmt, AColumn); }

private:
    TSQLite3Driver &FDriver;
    sqlite3 *FDB = nullptr;
};

QString MakeSchema(int ATables)
{
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 0; i < ATables; ++i) {
        const int parent = (i + ATables - 1) % ATables;
        sql += QStringLiteral("CREATE TABLE t%1 (id INTEGER PRIMARY KEY, p INTEGER REFERENCES t%2 (id), "
                              "c1 TEXT NOT NULL, c2 REAL DEFAULT 0, c3 BLOB, c4 TEXT COLLATE NOCASE, c5 INT, "
                              "c6 NUMERIC(10, 2), c7 TEXT, c8 INT, c9 TEXT, c10 INT, CHECK (c2 >= 0));"
                              "CREATE INDEX t%1_c1 ON t%1 (c1, c5 DESC);")
                   .arg(i)
                   .arg(parent);
    }
    for (int i = 0; i < ATables / 5; ++i) {
        sql += QStringLiteral("CREATE VIEW v%1 AS SELECT id, c1 FROM t%1;"
                              "CREATE TRIGGER r%1 AFTER UPDATE OF c1 ON t%1 BEGIN SELECT 1; END;")
                   .arg(i);
    }
    return sql + QStringLiteral("COMMIT;");
}

// SQLite's own reading: the schema rows, then table_xinfo of every table.
void ReadWithSQLite(TBenchDatabase &ADb)
{
    QStringList tables;
    ADb.Query("SELECT * FROM sqlite_schema", [&](sqlite3_stmt *AStmt) {
        if (ADb.Text(AStmt, 0) == QLatin1String("table")) {
            tables << ADb.Text(AStmt, 1);
        }
    });
    for (const QString &table : tables) {
        ADb.Query("PRAGMA table_xinfo(\"" + table.toUtf8() + "\")", [&](sqlite3_stmt *AStmt) {
            benchmark::DoNotOptimize(ADb.Text(AStmt, 1));
            benchmark::DoNotOptimize(ADb.Text(AStmt, 2));
        });
    }
}

void BuildModel(TBenchDatabase &ADb, TBaseMetadata &AMetadata)
{
    struct TRow {
        QString Type, Name, Table, SQL;
    };
    QList<TRow> rows;
    ADb.Query("SELECT type, name, tbl_name, sql FROM sqlite_schema", [&](sqlite3_stmt *AStmt) {
        rows.append({ADb.Text(AStmt, 0), ADb.Text(AStmt, 1), ADb.Text(AStmt, 2), ADb.Text(AStmt, 3)});
    });
    QHash<QString, TSQLiteTableInfo *> tables;
    for (const TRow &row : rows) {
        if (row.Type != QLatin1String("table")) {
            continue;
        }
        auto *table = new TSQLiteTableInfo();
        table->SetTableName(row.Name);
        table->SetOriginalName(row.Name);
        table->SetSQL(row.SQL);
        ADb.Query("PRAGMA table_xinfo(\"" + row.Name.toUtf8() + "\")", [&](sqlite3_stmt *AStmt) {
            TSQLiteFieldInfo *field = table->AddSQLiteField(ADb.Text(AStmt, 1), ADb.Text(AStmt, 2));
            field->SetNotNull(ADb.Int(AStmt, 3) != 0);
            field->SetDefaultValue(ADb.Text(AStmt, 4));
            if (ADb.Int(AStmt, 5) > 0) {
                table->AddPrimaryKeyColumn(field->FieldName());
            }
        });
        ADb.Query("PRAGMA foreign_key_list(\"" + row.Name.toUtf8() + "\")", [&](sqlite3_stmt *AStmt) {
            auto *key = new TSQLiteForeignKeyInfo();
            key->SetParentTableName(ADb.Text(AStmt, 2));
            key->SetChildKey({ADb.Text(AStmt, 3)});
            key->SetParentKey({ADb.Text(AStmt, 4)});
            table->ForeignKeys().Add(key);
        });
        AMetadata.Tables().Add(table);
        tables.insert(row.Name, table);
    }
    for (const TRow &row : rows) {
        if (row.Type == QLatin1String("index")) {
            auto *index = new TSQLiteIndexInfo();
            index->SetIndexName(row.Name);
            index->SetSQL(row.SQL);
            tables.value(row.Table)->Indexes().Add(index);
        } else if (row.Type == QLatin1String("trigger")) {
            auto *trigger = new TSQLiteTriggerInfo();
            trigger->SetTriggerName(row.Name);
            trigger->SetSQL(row.SQL);
            tables.value(row.Table)->Triggers().Add(trigger);
        } else if (row.Type == QLatin1String("view")) {
            auto *view = new TSQLiteViewInfo();
            view->SetViewName(row.Name);
            view->SetSQL(row.SQL);
            view->References().Add(tables.value(QStringLiteral("t") + row.Name.mid(1)));
            AMetadata.Views().Add(view);
        }
    }
    for (TBaseTableInfo *table : AMetadata.Tables()) {
        for (const TSQLiteForeignKeyInfo *key : static_cast<TSQLiteTableInfo *>(table)->ForeignKeys()) {
            TBaseTableInfo *parent = AMetadata.FindTable(QString(), key->ParentTableName());
            table->References().Add(parent);
        }
    }
    QList<QObject *> ordered;
    for (TBaseTableInfo *table : AMetadata.Tables()) {
        ordered << table;
    }
    for (TBaseViewInfo *view : AMetadata.Views()) {
        ordered << view;
    }
    benchmark::DoNotOptimize(BaseMetadata::SortMetadataItems(ordered));
    AMetadata.SplitTables();
    for (const TRow &row : rows) {
        TMetadataBaseItem *found = nullptr;
        benchmark::DoNotOptimize(AMetadata.FindObject(row.Name, found));
    }
}

// Enough rounds for a stable median at every size, about the same time each.
int Rounds(int ATables)
{
    return std::max(5, 20000 / ATables);
}

void BM_ModelBuildAgainstSQLiteRead(benchmark::State &AState)
{
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (!driver.sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        AState.SkipWithError("cannot load the bundled SQLite library");
        return;
    }
    const int count = int(AState.range(0));
    TBenchFolder folder;
    TBenchDatabase db(driver, folder.FilePath(QStringLiteral("schema.db")));
    db.Exec(MakeSchema(count));
    // Each round builds twice against one SQLite reading, the three in an order
    // that turns from round to round. Warm: the last model is freed untimed
    // and its memory reused, as when a refresh reads everything anew. Cold:
    // freed memory goes back to the system first, so the build pays for every
    // page it touches, as the first database a program opens does.
    std::unique_ptr<TBaseMetadata> metadata;
    const auto build = [&](bool ACold) {
        metadata.reset();
        if (ACold) {
            malloc_trim(0);
        }
        metadata = std::make_unique<TBaseMetadata>();
        return BenchRatio::Seconds([&] { BuildModel(db, *metadata); });
    };
    std::vector<double> sqliteTimes, warmTimes, coldTimes, warmRatios, coldRatios;
    for (auto _ : AState) {
        double iteration = 0;
        for (int round = 0; round < Rounds(count); ++round) {
            double sqliteTime = 0, warmTime = 0, coldTime = 0;
            switch (round % 3) {
            case 0:
                sqliteTime = BenchRatio::Seconds([&] { ReadWithSQLite(db); });
                warmTime = build(false);
                coldTime = build(true);
                break;
            case 1:
                coldTime = build(true);
                sqliteTime = BenchRatio::Seconds([&] { ReadWithSQLite(db); });
                warmTime = build(false);
                break;
            default:
                warmTime = build(false);
                coldTime = build(true);
                sqliteTime = BenchRatio::Seconds([&] { ReadWithSQLite(db); });
                break;
            }
            sqliteTimes.push_back(sqliteTime);
            warmTimes.push_back(warmTime);
            coldTimes.push_back(coldTime);
            warmRatios.push_back(warmTime / sqliteTime);
            coldRatios.push_back(coldTime / sqliteTime);
            iteration += warmTime;
        }
        AState.SetIterationTime(iteration);
    }
    AState.counters["sqlite_ms"] = BenchRatio::Median(sqliteTimes) * 1000;
    AState.counters["warm_ms"] = BenchRatio::Median(warmTimes) * 1000;
    AState.counters["cold_ms"] = BenchRatio::Median(coldTimes) * 1000;
    AState.counters["ratio_min"] = *std::min_element(warmRatios.begin(), warmRatios.end());
    AState.counters["ratio_median"] = BenchRatio::Median(warmRatios);
    AState.counters["cold_ratio_min"] = *std::min_element(coldRatios.begin(), coldRatios.end());
    AState.counters["cold_ratio_median"] = BenchRatio::Median(coldRatios);
    // What one more build holds: the pages a cold build has to touch.
    metadata.reset();
    malloc_trim(0);
    const double heapBefore = double(mallinfo2().uordblks);
    metadata = std::make_unique<TBaseMetadata>();
    BuildModel(db, *metadata);
    AState.counters["heap_per_table_kb"] = (double(mallinfo2().uordblks) - heapBefore) / 1e3 / count;
}

void BM_ReadAndRefreshAgainstSQLiteRead(benchmark::State &AState)
{
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (!driver.sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        AState.SkipWithError("cannot load the bundled SQLite library");
        return;
    }
    const int count = int(AState.range(0));
    TBenchFolder folder;
    const QString path = folder.FilePath(QStringLiteral("schema.db"));
    TBenchDatabase db(driver, path);
    db.Exec(MakeSchema(count));
    TDLSQLiteDatabase connection;
    connection.SetFileName(path);
    connection.SetConnected(true);
    // Per round: SQLite's reading and the first read alternate in order, so
    // neither always runs warm; the refresh follows the first read.
    constexpr int Rounds = 5;
    std::vector<double> firstRatios;
    std::vector<double> refreshShares;
    std::vector<double> sqliteTimes;
    std::vector<double> firstTimes;
    std::vector<double> refreshTimes;
    std::vector<double> heap;
    std::vector<double> refreshedHeap;
    for (auto _ : AState) {
        double iteration = 0;
        for (int round = 0; round < Rounds; ++round) {
            TDLSQLiteMetadata metadata;
            metadata.SetDatabase(&connection);
            // The other connection's CREATE and DROP made SQLite drop its parsed schema: it
            // is parsed again here, untimed, as the subject's connection already has it.
            db.Exec(QStringLiteral("SELECT count(*) FROM sqlite_schema"));
            // Freed memory goes back to the system, as in a program that opens its
            // first database: the model's first read pays for the pages it touches.
            malloc_trim(0);
            const double heapBefore = double(mallinfo2().uordblks);
            double sqliteTime = 0;
            double firstTime = 0;
            if (round % 2 == 0) {
                sqliteTime = BenchRatio::Seconds([&] { ReadWithSQLite(db); });
                firstTime = BenchRatio::Seconds([&] { metadata.Refresh(); });
            } else {
                firstTime = BenchRatio::Seconds([&] { metadata.Refresh(); });
                sqliteTime = BenchRatio::Seconds([&] { ReadWithSQLite(db); });
            }
            heap.push_back(double(mallinfo2().uordblks) - heapBefore);
            metadata.BeginUpdate();
            connection.Execute(QStringLiteral("CREATE TABLE added_one (id INTEGER PRIMARY KEY, name TEXT)"));
            const double refreshTime = BenchRatio::Seconds([&] { metadata.EndUpdate(); });
            refreshedHeap.push_back(double(mallinfo2().uordblks) - heapBefore);
            connection.Execute(QStringLiteral("DROP TABLE added_one"));
            metadata.SetDatabase(nullptr);
            sqliteTimes.push_back(sqliteTime);
            firstTimes.push_back(firstTime);
            refreshTimes.push_back(refreshTime);
            firstRatios.push_back(firstTime / sqliteTime);
            refreshShares.push_back(refreshTime / firstTime);
            iteration += firstTime + refreshTime;
        }
        AState.SetIterationTime(iteration);
    }
    // Untimed: what a model holds once every table was opened (the completion
    // or an export that reads them all).
    double openedHeap = 0;
    {
        TDLSQLiteMetadata metadata;
        metadata.SetDatabase(&connection);
        malloc_trim(0);
        const double heapBefore = double(mallinfo2().uordblks);
        metadata.Refresh();
        for (TBaseTableInfo *table : metadata.Tables()) {
            auto *sqliteTable = static_cast<TSQLiteTableInfo *>(table);
            benchmark::DoNotOptimize(sqliteTable->Fields().Count() + sqliteTable->Indexes().Count() +
                                     sqliteTable->ForeignKeys().Count());
        }
        openedHeap = double(mallinfo2().uordblks) - heapBefore;
        metadata.SetDatabase(nullptr);
    }
    AState.counters["sqlite_ms"] = BenchRatio::Median(sqliteTimes) * 1000;
    AState.counters["first_ms"] = BenchRatio::Median(firstTimes) * 1000;
    AState.counters["refresh_ms"] = BenchRatio::Median(refreshTimes) * 1000;
    AState.counters["model_heap_mb"] = BenchRatio::Median(heap) / 1e6;
    AState.counters["heap_per_table_kb"] = BenchRatio::Median(heap) / 1e3 / count;
    AState.counters["refreshed_heap_per_table_kb"] = BenchRatio::Median(refreshedHeap) / 1e3 / count;
    AState.counters["opened_heap_per_table_kb"] = openedHeap / 1e3 / count;
    AState.counters["first_ratio_min"] = *std::min_element(firstRatios.begin(), firstRatios.end());
    AState.counters["first_ratio_median"] = BenchRatio::Median(firstRatios);
    AState.counters["refresh_share_min"] = *std::min_element(refreshShares.begin(), refreshShares.end());
    AState.counters["refresh_share_median"] = BenchRatio::Median(refreshShares);
}

} // namespace

BENCHMARK(BM_ReadAndRefreshAgainstSQLiteRead)
    ->Arg(1250)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelBuildAgainstSQLiteRead)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
