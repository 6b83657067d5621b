// SPDX-License-Identifier: GPL-3.0-or-later
// A dataset's filter expression over 1,000,000 rows (switching the filter on
// numbers the rows it accepts) against SQLite evaluating the same WHERE over
// the same rows in an in-memory table (goal: at most 2).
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
// In the filter language AND binds like the comparisons, left to right: the
// comparisons need their parentheses there, and SQLite reads them the same.
const QString Condition = QStringLiteral("(id > 100000) AND (name LIKE 'row 5%')");

void BM_FilterExpression(benchmark::State &AState)
{
    TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    if (!driver.sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    TDLSQLiteDatabase database;
    database.SetFileName(QStringLiteral(":memory:"));
    database.SetConnected(true);
    database.Execute(QStringLiteral("create table t(id integer, name text)"));
    database.Execute(QStringLiteral("insert into t with recursive c(x) as (select 1 union all select x + 1 from c "
                                    "where x < %1) select x, 'row ' || x from c")
                         .arg(Rows));

    TDLMemDataSet data;
    auto *id = data.Fields().Add(std::make_unique<TLargeintField>());
    id->SetFieldName(QStringLiteral("id"));
    auto *name = data.Fields().Add(std::make_unique<TDLWideStringField>());
    name->SetFieldName(QStringLiteral("name"));
    name->SetSize(20);
    data.Open();
    for (int i = 1; i <= Rows; ++i) {
        data.Append();
        id->SetAsLargeInt(i);
        name->SetAsString(QStringLiteral("row %1").arg(i));
        data.Post();
    }
    data.SetFilterText(Condition);

    int accepted = 0;
    int counted = 0;
    const QByteArray count = (QStringLiteral("select count(*) from t where ") + Condition).toUtf8();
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

BENCHMARK(BM_FilterExpression)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
