// SPDX-License-Identifier: GPL-3.0-or-later
// What the SQL log costs a script: 100,000 literal INSERTs run through Execute
// on a connection the log watches, the log's table written before the clock
// stops, against the same script on the same connection with the log off
// (goal: at most 1.2).
#include "BenchPaths.h"
#include "shell/tools/Tessaly.LogViewModel.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const int InsertRows = int(BenchRatio::EnvRows("TESSALY_BENCH_INSERT_ROWS", 100000));

using BenchRatio::Driver;

void BM_ScriptWithLog(benchmark::State &AState)
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.SetConnected(true);
    database.Execute(QStringLiteral("create table t(a integer, b text)"));
    QString script;
    for (int i = 0; i < InsertRows; ++i) {
        script += QStringLiteral("insert into t values (%1, 'row %1 of the script');\n").arg(i);
    }
    TTessalyLogViewModel log;
    const auto run = [&] {
        database.BeginTransaction();
        database.Execute(script);
        database.Commit();
    };
    const auto empty = [&] { database.Execute(QStringLiteral("delete from t")); };
    BenchRatio::TSide subject{[&] {
                                  empty();
                                  log.HookDatabase(&database);
                              },
                              [&] {
                                  run();
                                  log.Flush();
                              }};
    BenchRatio::TSide reference{[&] {
                                    log.UnhookDatabase(&database);
                                    empty();
                                },
                                run};
    BenchRatio::Measure(AState, subject, reference, 10);
    log.UnhookDatabase(&database);
}

} // namespace

BENCHMARK(BM_ScriptWithLog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
