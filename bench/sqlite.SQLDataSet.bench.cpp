// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL dataset on a large table, against the raw library in the same run
// (sides alternating round by round; min and median of the per-round ratios):
// - open with keyset paging and show the first window, against a bare
//   "select * from t limit 512" read column by column (goal <= 1.5 x);
// - a far jump (record 9,000,000 and neighbours far apart), against a bare keyed
//   seek "where id >= ? order by id limit 512" (goal <= 2 x);
// - a scroll from the first row to the last by Next, against a bare scan (once);
// - that the main thread never waits for the count: the count is unknown when
//   the first window shows, and arrives later from the worker.
// Rows: TESSALY_DATASET_BENCH_ROWS (10,000,000 by default); rounds of the open:
// TESSALY_DATASET_BENCH_OPENS (21 by default).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Fields.h"

#include "Rounds.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace BenchRatio;

void ReadFields(TDataSet &ADataSet)
{
    for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
        benchmark::DoNotOptimize(ADataSet.Fields().Field(i)->AsString());
    }
}

std::unique_ptr<TDLSQLDataSet> OpenDataSet(TDLSQLiteDatabase &ADatabase)
{
    auto dataSet = std::make_unique<TDLSQLDataSet>();
    dataSet->SetDatabase(&ADatabase);
    dataSet->SetKeysetPaging(true);
    dataSet->SetSQLStr(QStringLiteral("select * from t"));
    dataSet->Open();
    return dataSet;
}

void WaitForCount(TDLSQLDataSet &ADataSet)
{
    QDeadlineTimer deadline(600000);
    while (!ADataSet.ValidRecordCount() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (BenchRatio::ListOnly(
            argc, argv,
            {"open, first window", "field information parts", "background count", "far jump", "scroll end to end"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    const qint64 rows = EnvRows("TESSALY_DATASET_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(folder.FilePath(QStringLiteral("dataset.db")));
    database->CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    QElapsedTimer made;
    made.start();
    database->Execute(QStringLiteral("pragma journal_mode = off; pragma synchronous = off"));
    database->BeginTransaction();
    database->Execute(QStringLiteral("create table t(id integer primary key, name text, grp integer)"));
    database->Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "insert into t select i, printf('N%09d', i), i % 10 from n")
                          .arg(rows));
    database->Commit();
    std::printf("table t: %lld rows, made in %lld ms\n", static_cast<long long>(rows),
                static_cast<long long>(made.elapsed()));

    // Open and show the first window. The dataset of the previous round goes
    // before the round starts, so its count's interruption is not timed.
    std::unique_ptr<TDLSQLDataSet> dataSet;
    int unknownAtOpen = 0;
    const TRounds open = CompareRounds(
        int(EnvRows("TESSALY_DATASET_BENCH_OPENS", 21)),
        [&](int) {
            dataSet.reset();
            BackgroundRecordCount::WaitIdle(60000);
            QCoreApplication::processEvents();
        },
        [&](int) {
            dataSet = OpenDataSet(*database);
            ReadFields(*dataSet);
            unknownAtOpen += dataSet->ValidRecordCount() ? 0 : 1;
        },
        [&](int) { BareRows(*database, "select * from t limit 512"); });
    dataSet.reset();
    PrintRounds("open, first window", "dataset", open, 1.5);
    std::printf("count unknown when the first window showed: %d of %zu opens\n", unknownAtOpen, open.Ratios.size());

    // Where the time of an open goes: its parts, each on its own (medians of 21).
    auto part = [](const char *AName, const std::function<void()> &AAction) {
        std::vector<double> times;
        for (int i = 0; i < 21; ++i) {
            times.push_back(BenchRatio::Seconds(AAction));
        }
        std::printf("  part: %-44s %8.3f ms\n", AName, BenchRatio::Median(times) * 1000);
    };
    const QString query = QStringLiteral("select * from t");
    part("field and key information", [&] {
        TFieldInfoRecs fields;
        TTableInfoRecs tables;
        database->GetFieldInfoFromSQL(query, fields, tables, nullptr);
    });
    part("field and key information, asked again", [&] {
        const TDLSQLiteDatabase::TStructureScope structure(database.get());
        TFieldInfoRecs fields;
        TTableInfoRecs tables;
        database->GetFieldInfoFromSQL(query, fields, tables, nullptr);
    });
    part("keyset pager open (key detection)", [&] { TKeysetCursorPager(database.get(), query, 512).Open(); });
    part("keyset window 0, rows read bare", [&] {
        TKeysetCursorPager pager(database.get(), query, 512);
        pager.OnRow = [](TCursorPager *, sqlite3_stmt *AStmt) {
            for (int i = 0; i < Driver().sqlite3_column_count(AStmt); ++i) {
                benchmark::DoNotOptimize(Driver().sqlite3_column_text(AStmt, i));
            }
        };
        pager.LoadWindow(0);
    });
    part("open, no background count", [&] {
        auto dataSet = std::make_unique<TDLSQLDataSet>();
        dataSet->SetDatabase(database.get());
        dataSet->SetKeysetPaging(true);
        dataSet->SetBackgroundRecordCounting(false);
        dataSet->SetSQLStr(query);
        dataSet->Open();
    });
    part("a count worker started and stopped", [&] {
        struct TNobody : IRecordCountReceiver {
            void RecordCountArrived(const QString &, qint64) override {}
        } nobody;
        TBackgroundRecordCount count(&nobody);
        count.Start(database.get(), query);
        count.Stop();
    });
    BackgroundRecordCount::WaitIdle(60000);
    QCoreApplication::processEvents();

    // The count arrives from the worker while the main thread is free.
    QElapsedTimer counting;
    counting.start();
    dataSet = OpenDataSet(*database);
    const qint64 openedMs = counting.elapsed();
    WaitForCount(*dataSet);
    std::printf("background count: first window after %lld ms, total %lld known after %lld ms\n",
                static_cast<long long>(openedMs), static_cast<long long>(dataSet->LastRecNo()),
                static_cast<long long>(counting.elapsed()));

    // Far jumps: the first learns the key range; then each is a keyed seek.
    const qint64 far = std::min<qint64>(9000000, rows - 1000);
    QElapsedTimer firstJump;
    firstJump.start();
    dataSet->SetRecNo(int(far));
    std::printf("first far jump to %lld: %lld ms (strategy %s)\n", static_cast<long long>(far),
                static_cast<long long>(firstJump.elapsed()), qPrintable(dataSet->ScrollStrategyDescription()));
    const TRounds jump = CompareRounds(
        41, nullptr,
        [&](int ARound) {
            dataSet->SetRecNo(int(ARound % 2 ? far : far / 2) + ARound * 997);
            ReadFields(*dataSet);
        },
        [&](int ARound) {
            BareRows(*database, "select * from t where id >= ?1 order by id limit 512",
                     (ARound % 2 ? far : far / 2) + ARound * 997 - 256);
        });
    PrintRounds("far jump", "dataset", jump, 2.0);

    // Scroll end to end, each round from the first row (untimed).
    const TRounds scroll = CompareRounds(
        1, [&](int) { dataSet->First(); },
        [&](int) {
            while (!dataSet->Eof()) {
                ReadFields(*dataSet);
                dataSet->Next();
            }
        },
        [&](int) { BareRows(*database, "select * from t"); });
    PrintRounds("scroll end to end", "dataset", scroll, 0);
    std::printf("background counts started in this run: %llu\n",
                static_cast<unsigned long long>(BackgroundRecordCount::StartedCount()));
    dataSet.reset();
    BackgroundRecordCount::StopAll();
    return 0;
}
