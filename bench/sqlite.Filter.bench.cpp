// SPDX-License-Identifier: GPL-3.0-or-later
// A dataset's filter expression over 1,000,000 rows (switching the filter on
// numbers the rows it accepts) against SQLite evaluating the same WHERE over
// the same rows in an in-memory table (goal: at most 2): numeric conditions
// only, and one with a LIKE (which slows SQLite's side more than ours).
#include "BenchPaths.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "Ratio.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

constexpr int Rows = 1000000;

void BM_FilterExpression(benchmark::State &AState, const QString &ACondition)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (!driver.sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.SetConnected(true);
    database.Execute(QStringLiteral("create table t(id integer, name text, x real)"));
    // x: a fraction that varies from row to row without a pattern the filter could use.
    database.Execute(QStringLiteral("insert into t with recursive c(n) as (select 1 union all select n + 1 from c "
                                    "where n < %1) select n, 'row ' || n, ((n * 7919) % 1000) / 1000.0 from c")
                         .arg(Rows));

    TDLMemDataSet data;
    auto *id = data.Fields().Add(std::make_unique<TLargeintField>());
    id->SetFieldName(QStringLiteral("id"));
    auto *name = data.Fields().Add(std::make_unique<TDLWideStringField>());
    name->SetFieldName(QStringLiteral("name"));
    name->SetSize(20);
    auto *x = data.Fields().Add(std::make_unique<TFloatField>());
    x->SetFieldName(QStringLiteral("x"));
    data.Open();
    for (int i = 1; i <= Rows; ++i) {
        data.Append();
        id->SetAsLargeInt(i);
        name->SetAsString(QStringLiteral("row %1").arg(i));
        x->SetAsFloat(double((qint64(i) * 7919) % 1000) / 1000.0);
        data.Post();
    }
    data.SetFilterText(ACondition);

    int accepted = 0;
    int counted = 0;
    const QByteArray count = (QStringLiteral("select count(*) from t where ") + ACondition).toUtf8();
    BenchRatio::TSide subject{[&] { data.SetFiltered(false); },
                              [&] {
                                  data.SetFiltered(true);
                                  accepted = data.RecordCount();
                              }};
    BenchRatio::TSide reference{nullptr, [&] {
                                    sqlite3_stmt *stmt = nullptr;
                                    driver.sqlite3_prepare_v2(database.Handle(), count.constData(), int(count.size()),
                                                              &stmt, nullptr);
                                    if (driver.sqlite3_step(stmt) != SQLITE_ROW) {
                                        std::abort();
                                    }
                                    counted = driver.sqlite3_column_int(stmt, 0);
                                    driver.sqlite3_finalize(stmt);
                                }};
    BenchRatio::Measure(AState, subject, reference, 5);
    if (accepted != counted) {
        static std::string message;
        message = QStringLiteral("the filter accepted %1 rows, SQLite %2").arg(accepted).arg(counted).toStdString();
        AState.SkipWithError(message.c_str());
    }
    AState.counters["accepted"] = accepted;
    data.Close();
}

} // namespace

// In the filter language AND binds like the comparisons, left to right: the
// comparisons need their parentheses there, and SQLite reads them the same.
BENCHMARK_CAPTURE(BM_FilterExpression, Numeric, QStringLiteral("(id > 500000) AND (x < 0.5)"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FilterExpression, WithLike, QStringLiteral("(id > 100000) AND (name LIKE 'row 5%')"))
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
