// SPDX-License-Identifier: GPL-3.0-or-later
// What the connection adds to the SQLite calls under it, each path against the
// same work done through the library's own entry points on the same connection
// (the bundled library, one in-memory database):
// - 100,000 parameterised INSERTs in one transaction through Execute, against
//   prepare, bind, step and finalize per row (goal: at most 1.3);
// - a script of 100,000 distinct literal INSERTs through Execute, against
//   sqlite3_exec of the same text (goal: at most 1.5);
// - stepping 1,000,000 rows through PrepareChecked and Step, against a bare
//   step loop (goal: at most 1.2).
#include "BenchPaths.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/DataParams.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Fewer rows for a quick run or a run under a profiler.
const int InsertRows = int(BenchRatio::EnvRows("TESSALY_BENCH_INSERT_ROWS", 100000));
// Set during static initialisation, before main runs, so the variable has to be in the environment
// when the program starts.
const int StepRows = int(BenchRatio::EnvRows("TESSALY_BENCH_STEP_ROWS", 1000000));

using BenchRatio::Driver;

// Each call gives a separate in-memory database that vanishes with the returned object, so the
// benchmarks share no tables.
std::unique_ptr<TDLSQLiteDatabase> OpenMemory()
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(QStringLiteral(":memory:"));
    database->SetConnected(true);
    return database;
}

// Goes to the library on the connection's own handle, past Execute. A failure aborts, since a
// statement that did no work would otherwise pass for a fast one.
void RawExec(TDLSQLiteDatabase &ADatabase, const QByteArray &ASQL)
{
    if (Driver().sqlite3_exec(ADatabase.Handle(), ASQL.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::abort();
    }
}

void BM_ParameterisedInserts(benchmark::State &AState)
{
    const auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a integer, b text)"));
    const QString sql = QStringLiteral("insert into t values (?, ?)");
    // The reference gets its UTF-8 text ready-made, outside the timing, while Execute starts from
    // QString; the conversion thus counts as part of what the connection adds.
    const QByteArray rawSQL = sql.toUtf8();
    const QString text = QStringLiteral("a short text value");
    const QByteArray rawText = text.toUtf8();
    // Both sides have to start from an empty table, or the later run would insert into a tree
    // already grown by the earlier one.
    const auto empty = [&] { RawExec(*database, "delete from t"); };
    BenchRatio::TSide subject{empty, [&] {
                                  // One transaction around all rows, matched by begin and commit
                                  // in the reference, so neither side pays for a commit per row.
                                  database->BeginTransaction();
                                  for (int i = 0; i < InsertRows; ++i) {
                                      // The SQL is passed anew for each row, so whatever Execute
                                      // does per call is counted 100,000 times; the reference
                                      // prepares per row to match.
                                      database->Execute(sql, {Variant(i), Variant(text)});
                                  }
                                  database->Commit();
                              }};
    BenchRatio::TSide reference{
        empty, [&] {
            TSQLite3Driver &driver = Driver();
            RawExec(*database, "begin");
            for (int i = 0; i < InsertRows; ++i) {
                sqlite3_stmt *stmt = nullptr;
                driver.sqlite3_prepare_v2(database->Handle(), rawSQL.constData(), int(rawSQL.size()), &stmt, nullptr);
                driver.sqlite3_bind_int64(stmt, 1, i);
                // Parameters count from 1. SQLITE_TRANSIENT makes SQLite copy the text during the
                // call, so that copy is part of the reference's cost.
                driver.sqlite3_bind_text(stmt, 2, rawText.constData(), int(rawText.size()), SQLITE_TRANSIENT);
                // An INSERT without RETURNING yields no rows, so SQLITE_DONE is its one successful
                // result.
                if (driver.sqlite3_step(stmt) != SQLITE_DONE) {
                    std::abort();
                }
                driver.sqlite3_finalize(stmt);
            }
            RawExec(*database, "commit");
        }};
    BenchRatio::Measure(AState, subject, reference, 5);
}

void BM_LiteralScript(benchmark::State &AState)
{
    const auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a integer, b text)"));
    QString script;
    for (int i = 0; i < InsertRows; ++i) {
        // One arg call replaces both %1 markers: i = 7 gives (7, 'row 7 of the script'). As the
        // number differs, no two statements have the same text.
        script += QStringLiteral("insert into t values (%1, 'row %1 of the script');\n").arg(i);
    }
    const QByteArray rawScript = script.toUtf8();
    const auto empty = [&] { RawExec(*database, "delete from t"); };
    BenchRatio::TSide subject{empty, [&] {
                                  database->BeginTransaction();
                                  // The whole script goes in as one string, so finding the end of
                                  // each statement is part of the measured work.
                                  database->Execute(script);
                                  database->Commit();
                              }};
    BenchRatio::TSide reference{empty, [&] {
                                    RawExec(*database, "begin");
                                    // sqlite3_exec runs the statements of the text one after
                                    // another, preparing each, which makes it the counterpart of
                                    // the single Execute above.
                                    RawExec(*database, rawScript);
                                    RawExec(*database, "commit");
                                }};
    BenchRatio::Measure(AState, subject, reference, 3);
}

void BM_StepRows(benchmark::State &AState)
{
    const auto database = OpenMemory();
    database->Execute(QStringLiteral("create table t(a integer, b text)"));
    // Fills a with 1 to StepRows, so both sides step over the same rows and can add up the same
    // column.
    database->Execute(QStringLiteral("insert into t with recursive c(x) as (select 1 union all select x + 1 from c "
                                     "where x < %1) select x, 'row' from c")
                          .arg(StepRows));
    const QString sql = QStringLiteral("select a, b from t");
    const QByteArray rawSQL = sql.toUtf8();
    // 64 bits are needed: 1 to 1,000,000 adds up to 500,000,500,000 per pass, and both sides keep
    // adding to it.
    int64_t sum = 0;
    // No preparation is given for either side, since reading leaves the table as it was.
    BenchRatio::TSide subject{nullptr, [&] {
                                  TSQLite3Driver &driver = Driver();
                                  sqlite3_stmt *stmt = nullptr;
                                  database->PrepareChecked(sql, stmt);
                                  // This loop differs from the reference's in the Step call alone,
                                  // so over many rows the ratio shows the cost of that wrapper;
                                  // the single prepare hardly counts.
                                  while (database->Step(stmt) == SQLITE_ROW) {
                                      sum += driver.sqlite3_column_int64(stmt, 0);
                                  }
                                  driver.sqlite3_finalize(stmt);
                              }};
    BenchRatio::TSide reference{nullptr, [&] {
                                    TSQLite3Driver &driver = Driver();
                                    sqlite3_stmt *stmt = nullptr;
                                    driver.sqlite3_prepare_v2(database->Handle(), rawSQL.constData(),
                                                              int(rawSQL.size()), &stmt, nullptr);
                                    while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
                                        sum += driver.sqlite3_column_int64(stmt, 0);
                                    }
                                    driver.sqlite3_finalize(stmt);
                                }};
    BenchRatio::Measure(AState, subject, reference, 7);
    // Uses the sum after the last pass, so the compiler cannot discard the reads that produced it.
    benchmark::DoNotOptimize(sum);
}

} // namespace

// Manual time makes the library report the time handed to it instead of its own clock around the
// loop. One iteration is enough because the rounds are repeated inside Measure.
BENCHMARK(BM_ParameterisedInserts)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiteralScript)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepRows)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    // Must come before the run, as it reads the library's options, such as the filter, and removes
    // them from argv.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
