// SPDX-License-Identifier: GPL-3.0-or-later
// The import of a 1,000,000-row PostgreSQL table through the ODBC data source
// (TADOToSQLiteDb over the PostgreSQL Unicode ODBC driver, into a fresh
// database file on the bundled library) against the fastest plain road
// between the two: psql's "COPY ... TO STDOUT" as CSV piped into the sqlite3
// shell's ".import" of a table created beforehand (goal: at most 1.5). With
// the rows read on a thread of their own while the inserts run, about 1.85
// at 1,000,000 rows where the machine has cores to spare (2.4 with reading
// and inserting in turn); on a saturated machine the overlap gains nothing.
// The rest is the driver, on the one thread that can fetch: it parses each
// number, which alone takes longer than the reference does. Timestamps come as
// the server's own text (a cast in the SELECT), which the driver passes on
// unparsed: the figures stay where binding them as structures had them (1.9-2.4
// against 1.7-2.9 on a loaded machine, paired runs), and infinities, years past
// 9999 and offsets arrive as the server prints them.
// The rows come through a server cursor, 8,192 a fetch: about 40 MB at the
// peak where the driver's default of receiving the whole result first held
// 310 MB, for some 5-15 % more time (the server prepares each fetch while the
// fetching thread waits; 2,048 rows a fetch cost more, 32,768 no less). The cluster is the benchmark's
// own, on a private port. Rows: a bigint key, a text, a double, a
// numeric(12,2) and a timestamp with microseconds. subject_peak_mb is this
// process's peak, the subject's: the reference runs in processes of its own.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "transfer/Korrin.ADO.Database.h"
#include "transfer/Korrin.ADO.Metadata.h"
#include "transfer/Tessaly.DataMigration.ADOToSQLiteDb.h"

#include "OdbcTestSources.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "Ratio.h"
#include "Rounds.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

const qint64 Rows = BenchRatio::EnvRows("TESSALY_BENCH_ODBC_ROWS", 1000000);

void BM_ImportPostgresTable(benchmark::State &AState)
{
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        std::abort();
    }
    SQLiteMetadata::RegisterSQLiteMetadataClasses();
    InstallHelperParser();
    TPostgresCluster cluster;
    QString why;
    if (!cluster.Start(why)) {
        AState.SkipWithError(("no PostgreSQL cluster: " + why).toStdString().c_str());
        return;
    }
    const QString fixture =
        cluster.Run(QStringLiteral("create table t(id bigint primary key, name text, x double precision, "
                                   "amount numeric(12,2), at timestamp);"
                                   "insert into t select i, 'row number ' || i, i / 7.0, (i % 100000) / 100.0, "
                                   "timestamp '2024-01-01' + i * interval '1.000001 second' "
                                   "from generate_series(1, %1) i;")
                        .arg(Rows));
    if (!fixture.isEmpty()) {
        AState.SkipWithError(fixture.toStdString().c_str());
        return;
    }
    TBenchFolder folder;
    const QString target = folder.FilePath(QStringLiteral("target.db"));
    const auto fresh = [&] {
        for (const char *suffix : {"", "-journal", "-wal"}) {
            QFile::remove(target + QLatin1String(suffix));
        }
    };
    // The import names a table of another schema "schema.name".
    const auto count = [&](const char *ATable) {
        return [&, ATable] {
            TDLSQLiteDatabase check;
            check.SetFileName(target);
            check.Open();
            if (check.QuerySingleValue(QStringLiteral("select count(*) from \"%1\"").arg(QLatin1String(ATable)))
                    .toLongLong() != Rows) {
                std::fprintf(stderr, "%s does not hold the rows\n", ATable);
                std::abort();
            }
        };
    };
    BenchRatio::TSide subject{fresh,
                              [&] {
                                  TDLSQLiteDatabase dest;
                                  dest.SetFileName(target);
                                  dest.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
                                  TADODatabase source;
                                  source.Connection().SetConnectionString(cluster.ConnectionString());
                                  source.SetConnected(true);
                                  TADOMetadata metadata;
                                  metadata.SetDatabase(&source);
                                  metadata.SetTypeMappings(&dest.TypeMappings());
                                  metadata.Refresh();
                                  TADOToSQLiteDb service;
                                  service.InitGlobalOptions();
                                  service.SetSourceMetadata(&metadata);
                                  service.SetDestDatabase(&dest);
                                  service.Options().SetIncludeConstraints(true);
                                  service.Options().AddObjectOption(
                                      metadata.FindSourceTable(QStringLiteral("public"), QStringLiteral("t")));
                                  service.Execute();
                              },
                              count("public.t")};
    const QString psql = cluster.BinFolder() + QStringLiteral("/psql");
    const QString shell = QString::fromUtf8(BenchPaths::SQLiteShell());
    BenchRatio::TSide reference{
        fresh,
        [&] {
            QProcess create;
            create.start(shell, {QStringLiteral("-batch"), target});
            create.write("create table t(id integer primary key, name text, x float, amount float, at datetime);\n");
            create.closeWriteChannel();
            create.waitForFinished(-1);
            QProcess copy;
            QProcess import;
            copy.setStandardOutputProcess(&import);
            copy.start(psql, {QStringLiteral("-X"), QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                              QStringLiteral("-p"), QString::number(cluster.Port()), QStringLiteral("-U"),
                              QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("postgres"),
                              QStringLiteral("-c"), QStringLiteral("copy t to stdout (format csv)")});
            import.start(shell, {QStringLiteral("-batch"), target, QStringLiteral(".import --csv /dev/stdin t")});
            copy.waitForFinished(-1);
            import.waitForFinished(-1);
            if (copy.exitCode() != 0 || import.exitCode() != 0) {
                std::fprintf(stderr, "copy %d %s, import %d %s: %s%s\n", copy.exitCode(),
                             qPrintable(copy.errorString()), import.exitCode(), qPrintable(import.errorString()),
                             copy.readAllStandardError().constData(), import.readAllStandardError().constData());
                std::abort();
            }
        },
        count("t")};
    BenchRatio::Measure(AState, subject, reference, 3);
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:")) {
                AState.counters["subject_peak_mb"] = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            }
        }
    }
}

} // namespace

BENCHMARK(BM_ImportPostgresTable)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // The program's connections live on its main thread, with an application.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
