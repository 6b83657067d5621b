// SPDX-License-Identifier: GPL-3.0-or-later
// The database check of a 1 GB file (TESSALY_BENCH_CHECK_MB) as the "Check
// database" dialog runs it, all four checks on its worker while the dialog
// shows what comes, against what SQLite does alone on a bare connection:
// PRAGMA integrity_check followed by PRAGMA foreign_key_check, every row read.
// "ratio_median" is the dialog's run over that (goal: at most 1.5);
// "ratio_same_cache" takes for the reference the page cache the check gives its
// own connection (TfrmDatabaseCheck::CacheKiB). A 10 ms
// timer beats on the main thread meanwhile: "longest_gap_ms" is the longest gap
// between two beats during the dialog's runs (goal: at most 50), "idle_gap_ms"
// the same over as long a time with nothing running. The file is
// made once, in a temporary folder, from fixed values: tables of 800,000 rows
// (an integer key, an indexed parent key, an indexed quantity and a
// 200-character note) under one parent table, with a view and a trigger on each.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "LoopBeat.h"
#include "maintenance/Tessaly.DatabaseCheck.h"

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "dataset/DataSet.h"
#include "system/Korrin.System.Services.h"
#include "system/PropertyTypes.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr qint64 RowsPerTable = 800000;
// What one row of a child table takes with its two index entries, roughly.
constexpr qint64 BytesPerRow = 240;

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

void RawExec(sqlite3 *ADB, const QString &ASQL)
{
    if (Driver().sqlite3_exec(ADB, ASQL.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", Driver().sqlite3_errmsg(ADB));
        std::abort();
    }
}

// Steps every row of ASQL on ADB, reading its text.
void ReadAll(sqlite3 *ADB, const char *ASQL)
{
    sqlite3_stmt *stmt = nullptr;
    Driver().sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, nullptr);
    while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
        benchmark::DoNotOptimize(Driver().sqlite3_column_text(stmt, 0));
    }
    Driver().sqlite3_finalize(stmt);
}

void MakeFixture(const QString &AFileName, qint64 AMegabytes)
{
    const qint64 tables = std::max<qint64>(1, (AMegabytes * 1024 * 1024) / (RowsPerTable * BytesPerRow));
    sqlite3 *db = nullptr;
    Driver().sqlite3_open(AFileName.toUtf8().constData(), &db);
    RawExec(db, QStringLiteral("pragma journal_mode = off; pragma synchronous = off; begin;"
                               "create table parents(id integer primary key, name text);"
                               "insert into parents with recursive n(i) as (select 1 union all select i + 1 from n "
                               "where i < 100000) select i, 'parent ' || i from n;"));
    // Built by replacing words: the note's printf format must not meet QString::arg.
    const QString table = QStringLiteral(
        "create table itemsT(id integer primary key, parent_id integer references parents(id), qty integer, "
        "note text);"
        "insert into itemsT with recursive n(i) as (select 1 union all select i + 1 from n where i < ROWS) "
        "select i, 1 + (i * 7919) % 100000, (i * 31) % 1000, printf('%08d', i) || replace(hex(zeroblob(96)), "
        "'0', 'n') from n;"
        "create index itemsT_parent on itemsT(parent_id);"
        "create index itemsT_qty on itemsT(qty);"
        "create view itemsT_big as select id, qty from itemsT where qty > 900;"
        "create trigger itemsT_touch after update of qty on itemsT begin "
        "update parents set name = name where id = new.parent_id; end;");
    for (qint64 t = 0; t < tables; ++t) {
        RawExec(db, QString(table)
                        .replace(QStringLiteral("itemsT"), QStringLiteral("items") + QString::number(t))
                        .replace(QStringLiteral("ROWS"), QString::number(RowsPerTable)));
    }
    RawExec(db, QStringLiteral("commit;"));
    Driver().sqlite3_close(db);
}

using LoopBeat::LongestGap;

void MeasureCheck(benchmark::State &AState)
{
    const qint64 megabytes = BenchRatio::EnvRows("TESSALY_BENCH_CHECK_MB", 1024);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("large.db"));
    MakeFixture(fileName, megabytes);

    PropertyTypes::RegisterPropertyTypes();
    RegisterStandardPropertyConverters();
    InitPropertyBinding();
    InitActionBinding();
    RegisterVclEventHandlers(ActionBinding());
    RegisterUxGuideService();
    auto mainForm = std::make_unique<QWidget>();
    GetUxGuide()->SetMainForm(mainForm.get());
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.Open();
        sqlite3 *bare = nullptr;
        Driver().sqlite3_open_v2(fileName.toUtf8().constData(), &bare, SQLITE_OPEN_READONLY, nullptr);
        sqlite3 *cached = nullptr;
        Driver().sqlite3_open_v2(fileName.toUtf8().constData(), &cached, SQLITE_OPEN_READONLY, nullptr);
        RawExec(cached, QStringLiteral("pragma cache_size = %1").arg(-TfrmDatabaseCheck::CacheKiB));
        qint64 longest = 0;
        int problems = -1;
        std::vector<double> subject;
        std::vector<double> reference;
        std::vector<double> ratios;
        std::vector<double> sameCache;
        for (auto _ : AState) {
            for (int round = 0; round < 3; ++round) {
                const auto check = [&] {
                    TfrmDatabaseCheck form;
                    form.SetDatabase(&database);
                    form.resize(900, 560);
                    form.show();
                    QCoreApplication::processEvents();
                    QElapsedTimer clock;
                    clock.start();
                    form.btnStartClick(nullptr);
                    longest = std::max(longest, LongestGap([&form] { return !form.Processing(); }));
                    problems = form.Results()->RecordCount();
                    return double(clock.elapsed()) / 1000;
                };
                const auto bareCheck = [&](sqlite3 *ADB) {
                    return BenchRatio::Seconds([&] {
                        ReadAll(ADB, "pragma integrity_check");
                        ReadAll(ADB, "pragma foreign_key_check");
                    });
                };
                double s = 0;
                double r = 0;
                if (round % 2 == 0) {
                    s = check();
                    r = bareCheck(bare);
                } else {
                    r = bareCheck(bare);
                    s = check();
                }
                const double c = bareCheck(cached);
                subject.push_back(s);
                reference.push_back(r);
                ratios.push_back(s / r);
                sameCache.push_back(s / c);
            }
            AState.SetIterationTime(BenchRatio::Median(subject));
        }
        Driver().sqlite3_close(bare);
        Driver().sqlite3_close(cached);
        // The same beat with nothing to do, as long as a run: what the machine itself costs it.
        QElapsedTimer idle;
        idle.start();
        const qint64 quiet = LongestGap([&] { return idle.elapsed() >= qint64(BenchRatio::Median(subject) * 1000); });
        AState.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
        AState.counters["ratio_median"] = BenchRatio::Median(ratios);
        AState.counters["ratio_same_cache"] = BenchRatio::Median(sameCache);
        AState.counters["subject_ms"] = BenchRatio::Median(subject) * 1000;
        AState.counters["reference_ms"] = BenchRatio::Median(reference) * 1000;
        AState.counters["longest_gap_ms"] = double(longest);
        AState.counters["idle_gap_ms"] = double(quiet);
        AState.counters["file_mb"] = double(QFileInfo(fileName).size()) / (1024 * 1024);
        AState.counters["problems"] = problems;
    }
    GetUxGuide()->SetMainForm(nullptr);
    mainForm.reset();
    DoneUxGuideService();
    DoneActionBinding();
    DonePropertyBinding();
    ClearPropertyConverters();
    ClearServiceFactories();
}

} // namespace

BENCHMARK(MeasureCheck)
    ->Name("database check of a large file")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv, {"database check of a large file"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    InstallHelperParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
