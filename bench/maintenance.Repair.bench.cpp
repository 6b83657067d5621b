// SPDX-License-Identifier: GPL-3.0-or-later
// The repair engine on a database of 1M rows (TESSALY_BENCH_REPAIR_ROWS) with
// 50 leaf pages of its table zeroed, chosen from a fixed seed, into a new
// file, against a keyset copy loop written directly on the library: one
// statement reads the table in rowid order, one prepared insert writes each
// row, and a failed read resumes at the next rowid that reads. "ratio_median"
// is the engine's time over the loop's; "rows_share" the engine's rows over
// the loop's (goal: at least 0.94), "rows_lost" what neither could read.
// The recover engine on the same file, into a new file, against the sqlite3
// shell's .recover piped into a second shell on a new file, as a user runs it:
// "ratio_median" (goal: at most 1.5) and "rows_share" of the engine's rows over
// the shell's (goal: at least 1). A second figure holds the engine against the
// library's recover extension writing the new file on its own, with no text
// between (the floor: no statement guard, no counting).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "maintenance/Korrin.SQLite3.Recover.h"
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

namespace {

constexpr int DamagedPages = 50;

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

sqlite3 *OpenRaw(const QString &AFileName)
{
    sqlite3 *db = nullptr;
    Driver().sqlite3_open(AFileName.toUtf8().constData(), &db);
    return db;
}

void RawExec(sqlite3 *ADB, const QString &ASQL)
{
    if (Driver().sqlite3_exec(ADB, ASQL.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", Driver().sqlite3_errmsg(ADB));
        std::abort();
    }
}

std::int64_t Count(const QString &AFileName)
{
    sqlite3 *db = OpenRaw(AFileName);
    sqlite3_stmt *stmt = nullptr;
    Driver().sqlite3_prepare_v2(db, "select count(*) from t", -1, &stmt, nullptr);
    const std::int64_t count = Driver().sqlite3_step(stmt) == SQLITE_ROW ? Driver().sqlite3_column_int64(stmt, 0) : -1;
    Driver().sqlite3_finalize(stmt);
    Driver().sqlite3_close(db);
    return count;
}

void MakeFixture(const QString &AFileName, std::int64_t ARows)
{
    sqlite3 *db = OpenRaw(AFileName);
    RawExec(db,
            QStringLiteral("pragma page_size = 4096; pragma journal_mode = off; begin;"
                           "create table t(id integer primary key, a integer, b real, c text);"
                           "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                           "where i < %1) select i, (i * 7919) % 100003, i / 7.0, substr('%2', 1, 20 + i % 60) from n;"
                           "commit;")
                .arg(ARows)
                .arg(QString(80, u'x')));
    std::vector<int> leaves;
    sqlite3_stmt *stmt = nullptr;
    Driver().sqlite3_prepare_v2(db, "select pageno from dbstat where name = 't' and pagetype = 'leaf'", -1, &stmt,
                                nullptr);
    while (Driver().sqlite3_step(stmt) == SQLITE_ROW) {
        leaves.push_back(Driver().sqlite3_column_int(stmt, 0));
    }
    Driver().sqlite3_finalize(stmt);
    Driver().sqlite3_close(db);
    std::mt19937 random(50);
    std::shuffle(leaves.begin(), leaves.end(), random);
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadWrite)) {
        std::abort();
    }
    for (int i = 0; i < DamagedPages && i < int(leaves.size()); ++i) {
        file.seek(qint64(leaves[std::size_t(i)] - 1) * 4096);
        file.write(QByteArray(4096, '\0'));
    }
}

// The reference: the plainest keyset copy on the bare library.
void KeysetCopy(const QString &ASource, const QString &ADest)
{
    sqlite3 *from = OpenRaw(ASource);
    sqlite3 *to = OpenRaw(ADest);
    RawExec(to, QStringLiteral("pragma page_size = 4096; begin;"
                               "create table t(id integer primary key, a integer, b real, c text);"));
    sqlite3_stmt *insert = nullptr;
    Driver().sqlite3_prepare_v2(to, "insert into t values (?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_stmt *read = nullptr;
    Driver().sqlite3_prepare_v2(from, "select id, a, b, c from t where id >= ? order by id", -1, &read, nullptr);
    std::int64_t next = std::numeric_limits<std::int64_t>::min();
    std::int64_t misses = 0;
    // Past this many unreadable keys in a row, the table's end is taken as reached.
    constexpr std::int64_t GiveUp = 100000;
    while (misses < GiveUp) {
        Driver().sqlite3_reset(read);
        Driver().sqlite3_bind_int64(read, 1, next);
        int step = SQLITE_ROW;
        while ((step = Driver().sqlite3_step(read)) == SQLITE_ROW) {
            misses = 0;
            const std::int64_t id = Driver().sqlite3_column_int64(read, 0);
            Driver().sqlite3_bind_int64(insert, 1, id);
            Driver().sqlite3_bind_int64(insert, 2, Driver().sqlite3_column_int64(read, 1));
            Driver().sqlite3_bind_double(insert, 3, Driver().sqlite3_column_double(read, 2));
            Driver().sqlite3_bind_text(insert, 4, reinterpret_cast<const char *>(Driver().sqlite3_column_text(read, 3)),
                                       Driver().sqlite3_column_bytes(read, 3), reinterpret_cast<void (*)(void *)>(-1));
            Driver().sqlite3_step(insert);
            Driver().sqlite3_reset(insert);
            next = id + 1;
        }
        if (step == SQLITE_DONE) {
            break;
        }
        next = next == std::numeric_limits<std::int64_t>::min() ? 1 : next + 1;
        ++misses;
    }
    Driver().sqlite3_finalize(read);
    Driver().sqlite3_finalize(insert);
    RawExec(to, QStringLiteral("commit;"));
    Driver().sqlite3_close(to);
    Driver().sqlite3_close(from);
}

void MeasureRepair(benchmark::State &AState)
{
    const std::int64_t rows = BenchRatio::EnvRows("TESSALY_BENCH_REPAIR_ROWS", 1000000);
    TBenchFolder folder;
    const QString source = folder.FilePath(QStringLiteral("damaged.db"));
    MakeFixture(source, rows);
    const QString repaired = folder.FilePath(QStringLiteral("repaired.db"));
    const QString copied = folder.FilePath(QStringLiteral("copied.db"));
    const BenchRatio::TSide subject{[&] { QFile::remove(repaired); },
                                    [&] {
                                        TSQLiteRepair repair;
                                        repair.PreserveRowID = true;
                                        repair.SQLiteRepair(&Driver(), source, repaired, {}, false);
                                    }};
    const BenchRatio::TSide reference{[&] { QFile::remove(copied); }, [&] { KeysetCopy(source, copied); }};
    BenchRatio::Measure(AState, subject, reference, 3);
    const double subjectRows = double(Count(repaired));
    const double referenceRows = double(Count(copied));
    AState.counters["rows_share"] = subjectRows / referenceRows;
    AState.counters["rows_subject"] = subjectRows;
    AState.counters["rows_reference"] = referenceRows;
    AState.counters["rows_lost"] = double(rows) - subjectRows;
}

// The reference: the recover extension into a new file, nothing in between.
void LibraryRecover(const QString &ASource, const QString &ADest)
{
    sqlite3 *from = OpenRaw(ASource);
    sqlite3_recover *recover =
        Driver().sqlite3_recover_init(from, "main", QFileInfo(ADest).absoluteFilePath().toUtf8().constData());
    int rowids = 1;
    Driver().sqlite3_recover_config(recover, 3, &rowids);
    Driver().sqlite3_recover_run(recover);
    Driver().sqlite3_recover_finish(recover);
    Driver().sqlite3_close(from);
}

// sqlite3 damaged.db .recover | sqlite3 new.db
void ShellRecover(const QString &ASource, const QString &ADest)
{
    QProcess reader;
    QProcess writer;
    reader.setStandardOutputProcess(&writer);
    reader.start(QString::fromUtf8(BenchPaths::SQLiteShell()), {ASource, QStringLiteral(".recover")});
    writer.start(QString::fromUtf8(BenchPaths::SQLiteShell()), {ADest});
    if (!reader.waitForFinished(-1) || !writer.waitForFinished(-1) || writer.exitCode() != 0) {
        std::fprintf(stderr, "the shell's .recover failed: %s\n", writer.readAllStandardError().constData());
        std::exit(1);
    }
}

void MeasureRecoverAgainst(benchmark::State &AState, void (*AReference)(const QString &, const QString &))
{
    const std::int64_t rows = BenchRatio::EnvRows("TESSALY_BENCH_REPAIR_ROWS", 1000000);
    TBenchFolder folder;
    const QString source = folder.FilePath(QStringLiteral("damaged.db"));
    MakeFixture(source, rows);
    const QString recovered = folder.FilePath(QStringLiteral("recovered.db"));
    const QString reference = folder.FilePath(QStringLiteral("reference.db"));
    const BenchRatio::TSide subject{[&] { QFile::remove(recovered); },
                                    [&] {
                                        TSQLiteRecover recover;
                                        recover.SQLiteRecover(&Driver(), source, recovered, {}, false);
                                    }};
    const BenchRatio::TSide other{[&] { QFile::remove(reference); }, [&] { AReference(source, reference); }};
    BenchRatio::Measure(AState, subject, other, 3);
    const double subjectRows = double(Count(recovered));
    const double referenceRows = double(Count(reference));
    AState.counters["rows_share"] = subjectRows / referenceRows;
    AState.counters["rows_subject"] = subjectRows;
    AState.counters["rows_reference"] = referenceRows;
    AState.counters["rows_lost"] = double(rows) - subjectRows;
}

void MeasureRecover(benchmark::State &AState)
{
    MeasureRecoverAgainst(AState, ShellRecover);
}

void MeasureRecoverFloor(benchmark::State &AState)
{
    MeasureRecoverAgainst(AState, LibraryRecover);
}

} // namespace

BENCHMARK(MeasureRecover)
    ->Name("recover of a damaged file")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(MeasureRecoverFloor)
    ->Name("recover of a damaged file, against the extension alone")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(MeasureRepair)
    ->Name("repair of a damaged file")
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv,
                             {"repair of a damaged file", "recover of a damaged file",
                              "recover of a damaged file, against the extension alone"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
