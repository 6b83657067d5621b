// SPDX-License-Identifier: GPL-3.0-or-later
// The copy of a table between two open database files, as the paste of copied
// objects runs it (TSQLiteToSQLiteDb: one savepoint, row ids kept, the source
// file attached to the destination and the rows moved by one INSERT ... SELECT
// when the source's ids run 1..count), against what SQLite itself does fastest
// for the same move: INSERT INTO t SELECT * FROM src.t over the source ATTACHed
// to the destination, on the raw driver in one transaction (goal: at most 1.5;
// about 1.1 here, the rest is the schema reads, counts and checks around it).
// 1,000,000 rows of an integer, a text, a real and a small blob, bundled
// library. The second figure compares the copy with a bare row loop on the raw
// driver (one prepared SELECT, one prepared INSERT): what leaving the row-by-row
// path saves (about 0.2 here).
//
// The SQL script export of the same rows (TSQLiteToSQLiteScript, row ids kept,
// in one transaction) against the sqlite3 shell's ".dump" of the table, both on
// the bundled library (goal: at most 1.5); Arg 2 the same for a table whose
// row id is its INTEGER PRIMARY KEY, which each INSERT names once. And the
// script runner (TSQLiteScriptToSQLite, in one savepoint) on that script
// against the shell's ".read" of it into an empty file (goal: at most 1.3).
//
// The script runner on one INSERT whose text literal holds 200,000 semicolons
// against the same script with letters in their place (goal: about 1; the
// statement ends are found in one pass, not by asking from the statement's
// start at every semicolon, which took minutes here).
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "system/Korrin.System.Encoding.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

const qint64 Rows = BenchRatio::EnvRows("TESSALY_BENCH_COPY_ROWS", 1000000);

TSQLite3Driver &Driver()
{
    return *SQLite3DriverList().SQLite3Driver();
}

void RawExec(TDLSQLiteDatabase &ADatabase, const QByteArray &ASQL)
{
    if (Driver().sqlite3_exec(ADatabase.Handle(), ASQL.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::abort();
    }
}

void Open(TDLSQLiteDatabase &ADatabase, const QString &AFileName)
{
    ADatabase.SetFileName(AFileName);
    ADatabase.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    ADatabase.Execute(QStringLiteral("pragma journal_mode = wal; pragma synchronous = off"));
}

void BM_CopyTable(benchmark::State &AState)
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    TBenchFolder folder;
    TDLSQLiteDatabase source;
    TDLSQLiteDatabase dest;
    Open(source, folder.FilePath(QStringLiteral("source.db")));
    Open(dest, folder.FilePath(QStringLiteral("dest.db")));
    source.Execute(QStringLiteral("create table t(a integer, b text, c real, d blob);"
                                  "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                                  "where i < %1) select i, 'row number ' || i, i / 7.0, randomblob(16) from n")
                       .arg(Rows));
    TDLSQLiteMetadata model;
    model.SetDatabase(&source);
    model.Refresh();
    const QByteArray attach = "attach '" + source.FileName().toUtf8() + "' as src";
    const auto dropTable = [&] { RawExec(dest, "drop table if exists t"); };
    BenchRatio::TSide subject{
        dropTable, [&] {
            TSQLiteToSQLiteDb service;
            service.InitGlobalOptions();
            service.Options().SetIncludeDBProperties(false);
            service.SetDestDatabase(&dest);
            service.SetSourceMetadata(&model);
            service.Options().AddObjectOption(model.FindTable(QStringLiteral("main"), QStringLiteral("t")));
            std::int64_t copied = 0;
            service.OnTableProgress = [&](TDataMigrationService *, const QString &, std::int64_t ARecords,
                                          std::int64_t) { copied = ARecords; };
            service.Execute();
            if (copied != Rows) {
                std::abort();
            }
        }};
    BenchRatio::TSide reference{dropTable, [&] {
                                    RawExec(dest, attach);
                                    RawExec(dest, "begin; create table t(a integer, b text, c real, d blob);"
                                                  "insert into t select * from src.t; commit");
                                    RawExec(dest, "detach src");
                                }};
    if (AState.range(0) == 0) {
        BenchRatio::Measure(AState, subject, reference, 3);
        return;
    }
    // The same rows through the library's own row calls, one prepared SELECT and
    // one prepared INSERT on two connections: the floor of any row-by-row copy.
    BenchRatio::TSide rowLoop{
        dropTable, [&] {
            TSQLite3Driver &driver = Driver();
            RawExec(dest, "begin; create table t(a integer, b text, c real, d blob)");
            sqlite3_stmt *select = nullptr;
            sqlite3_stmt *insert = nullptr;
            driver.sqlite3_prepare_v2(source.Handle(), "select rowid, a, b, c, d from t", -1, &select, nullptr);
            driver.sqlite3_prepare_v2(dest.Handle(), "insert into t(rowid, a, b, c, d) values(?, ?, ?, ?, ?)", -1,
                                      &insert, nullptr);
            while (driver.sqlite3_step(select) == SQLITE_ROW) {
                driver.sqlite3_bind_int64(insert, 1, driver.sqlite3_column_int64(select, 0));
                driver.sqlite3_bind_int64(insert, 2, driver.sqlite3_column_int64(select, 1));
                driver.sqlite3_bind_text(insert, 3,
                                         reinterpret_cast<const char *>(driver.sqlite3_column_text(select, 2)),
                                         driver.sqlite3_column_bytes(select, 2), SQLITE_STATIC);
                driver.sqlite3_bind_double(insert, 4, driver.sqlite3_column_double(select, 3));
                driver.sqlite3_bind_blob(insert, 5, driver.sqlite3_column_blob(select, 4),
                                         driver.sqlite3_column_bytes(select, 4), SQLITE_STATIC);
                if (driver.sqlite3_step(insert) != SQLITE_DONE) {
                    std::abort();
                }
                driver.sqlite3_reset(insert);
            }
            driver.sqlite3_finalize(select);
            driver.sqlite3_finalize(insert);
            RawExec(dest, "commit");
        }};
    BenchRatio::Measure(AState, subject, rowLoop, 3);
}

void RunShell(const QString &AScript)
{
    QProcess shell;
    shell.start(QString::fromUtf8(BenchPaths::SQLiteShell()), {QStringLiteral("-batch")});
    shell.write(AScript.toUtf8());
    shell.closeWriteChannel();
    if (!shell.waitForFinished(-1) || shell.exitCode() != 0) {
        std::abort();
    }
}

void BM_Script(benchmark::State &AState)
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    TBenchFolder folder;
    TDLSQLiteDatabase source;
    Open(source, folder.FilePath(QStringLiteral("source.db")));
    source.Execute(QStringLiteral("create table t(a integer, b text, c real, d blob);"
                                  "insert into t with recursive n(i) as (select 1 union all select i + 1 from n "
                                  "where i < %1) select i, 'row number ' || i, i / 7.0, randomblob(16) from n")
                       .arg(Rows));
    // Arg 2: the same rows in a table whose row id is its INTEGER PRIMARY KEY.
    const QString table = AState.range(0) == 2 ? QStringLiteral("k") : QStringLiteral("t");
    if (AState.range(0) == 2) {
        source.Execute(QStringLiteral("create table k(id integer primary key, a integer, b text, c real, d blob);"
                                      "insert into k select rowid, * from t"));
    }
    TDLSQLiteMetadata model;
    model.SetDatabase(&source);
    model.Refresh();
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QString script = folder.FilePath(QStringLiteral("t.sql"));
    const auto exportScript = [&] {
        TSQLiteToSQLiteScript service;
        service.InitGlobalOptions();
        service.Options().SetIncludeDBProperties(false);
        service.Options().SetEncoding(utf8.get());
        service.SetSourceMetadata(&model);
        service.Options().AddObjectOption(model.FindTable(QStringLiteral("main"), table));
        if (!service.ExportToFile(script)) {
            std::abort();
        }
    };
    if (AState.range(0) != 1) {
        BenchRatio::TSide subject{nullptr, exportScript};
        BenchRatio::TSide reference{
            nullptr, [&] {
                RunShell(QStringLiteral(".open %1\n.output %2\n.dump %3\n")
                             .arg(source.FileName(), folder.FilePath(QStringLiteral("dump.sql")), table));
            }};
        BenchRatio::Measure(AState, subject, reference, 3);
        return;
    }
    exportScript();
    const QString target = folder.FilePath(QStringLiteral("target.db"));
    const auto fresh = [&] {
        for (const char *suffix : {"", "-journal", "-wal"}) {
            QFile::remove(target + QLatin1String(suffix));
        }
    };
    BenchRatio::TSide subject{fresh, [&] {
                                  TDLSQLiteDatabase dest;
                                  dest.SetFileName(target);
                                  dest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
                                  QFile file(script);
                                  file.open(QIODevice::ReadOnly);
                                  TSQLiteScriptToSQLite runner;
                                  runner.InitGlobalOptions();
                                  runner.Options().SetEncoding(utf8.get());
                                  runner.SetSourceStream(&file);
                                  runner.SetDestDatabase(&dest);
                                  runner.Execute();
                                  if (dest.QuerySingleValue(QStringLiteral("select count(*) from t")).toLongLong() !=
                                      Rows) {
                                      std::abort();
                                  }
                              }};
    BenchRatio::TSide reference{fresh, [&] { RunShell(QStringLiteral(".open %1\n.read %2\n").arg(target, script)); }};
    BenchRatio::Measure(AState, subject, reference, 3);
}

void BM_SemicolonsInOneStatement(benchmark::State &AState)
{
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    const qint64 semicolons = BenchRatio::EnvRows("TESSALY_BENCH_SEMICOLONS", 200000);
    const auto run = [](const QByteArray &AFill) {
        return [AFill] {
            QByteArray script = "create table t(v);\ninsert into t values('";
            script += AFill;
            script += "');\n";
            QBuffer buffer(&script);
            buffer.open(QIODevice::ReadOnly);
            TDLSQLiteDatabase dest;
            dest.SetFileName(QStringLiteral(":memory:"));
            dest.SetConnected(true);
            TSQLiteScriptToSQLite runner;
            runner.InitGlobalOptions();
            runner.SetSourceStream(&buffer);
            runner.SetDestDatabase(&dest);
            runner.Execute();
            if (dest.QuerySingleValue(QStringLiteral("select length(v) from t")).toLongLong() != AFill.size()) {
                std::abort();
            }
        };
    };
    BenchRatio::TSide subject{nullptr, run(QByteArray(semicolons, ';'))};
    BenchRatio::TSide reference{nullptr, run(QByteArray(semicolons, 'x'))};
    BenchRatio::Measure(AState, subject, reference, 5);
}

} // namespace

BENCHMARK(BM_SemicolonsInOneStatement)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Script)->Arg(0)->Arg(2)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTable)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
