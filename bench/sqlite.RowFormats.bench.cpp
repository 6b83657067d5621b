// SPDX-License-Identifier: GPL-3.0-or-later
// The row formats against the sqlite3 shell on the same library, in one run:
// 1 M rows of a table exported as TSV, CSV and the JSON rows document through
// the program's SQL dataset over the table, each against the shell's output of
// the same table in the matching mode (".mode tabs", ".mode csv", ".mode
// json") to a file (goal: at most 1.5 in wall and CPU time), once against the shell built on the bundled library and
// once against Debian's sqlite3 package on the system's library; a 1 M-row CSV file parsed into rows in
// memory (field detection and loading, no table) against the shell's ".import"
// into a table in memory. Each round times both sides; the ratios (min and
// median) are the figures, not the times.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "Ratio.h"

#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.Data.TextImport.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int RowCount = 1000000;
constexpr char DebianShell[] = "/usr/bin/sqlite3";

TBenchFolder &Folder()
{
    static TBenchFolder folder;
    return folder;
}

QString FilePath(const char *AName)
{
    return Folder().FilePath(QString::fromLatin1(AName));
}

// The rows: an integer key, a word, a float and a sentence with a comma.
QString RowText(int ARow)
{
    return QStringLiteral("%1,name %2,%3,\"note %4, the longer part of the row\"")
        .arg(ARow)
        .arg(ARow % 977)
        .arg(ARow * 0.25)
        .arg(ARow % 1013);
}

// The CSV file both importers read, and the database the shell exports from.
void PrepareFiles()
{
    static bool prepared = false;
    if (prepared) {
        return;
    }
    prepared = true;
    QFile csv(FilePath("rows.csv"));
    csv.open(QIODevice::WriteOnly);
    csv.write("id,name,value,note\r\n");
    QByteArray chunk;
    for (int row = 1; row <= RowCount; ++row) {
        chunk += RowText(row).toUtf8();
        chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            csv.write(chunk);
            chunk.clear();
        }
    }
    csv.write(chunk);
    csv.close();
    QFile::remove(FilePath("rows.db"));
    QProcess shell;
    shell.start(QString::fromUtf8(BenchPaths::SQLiteShell()), {FilePath("rows.db")});
    shell.write(QStringLiteral(".import --csv %1 t\n").arg(FilePath("rows.csv")).toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
}

// The shell the exports are held against: the one built on the bundled library, or Debian's (the system's library).
QString &ExportShell()
{
    static QString shell = QString::fromUtf8(BenchPaths::SQLiteShell());
    return shell;
}

void RunShell(const QString &AScript, const QString &AShell = QString::fromUtf8(BenchPaths::SQLiteShell()))
{
    QProcess shell;
    shell.start(AShell, {QStringLiteral("-batch")});
    shell.write(AScript.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
}

// The shell's export of the same table in AMode, from its database file.
BenchRatio::TSide ShellExport(const QString &AMode)
{
    return {nullptr, [AMode] {
                RunShell(QStringLiteral(".open %1\n.headers on\n.mode %2\n.output %3\nselect * from t;\n")
                             .arg(FilePath("rows.db"), AMode, FilePath("shell.out")),
                         ExportShell());
            }};
}

template <class TExporter> const char *ShellMode()
{
    if constexpr (std::is_same_v<TExporter, TTSVExporter>) {
        return "tabs";
    } else if constexpr (std::is_same_v<TExporter, TCSVExporter>) {
        return "csv";
    } else {
        return "json";
    }
}

// Arg 0: against the shell on the bundled library; 1: against Debian's sqlite3 on the system's library.
template <class TExporter> void BM_Export(benchmark::State &AState)
{
    PrepareFiles();
    ExportShell() =
        AState.range(0) == 0 ? QString::fromUtf8(BenchPaths::SQLiteShell()) : QString::fromLatin1(DebianShell);
    if (!QFileInfo(ExportShell()).isExecutable()) {
        AState.SkipWithError(
            ("no sqlite3 shell at " + ExportShell().toStdString() + " (apt-get install sqlite3)").c_str());
        return;
    }
    TDLSQLiteDatabase database;
    database.SetFileName(FilePath("rows.db"));
    database.SetConnected(true);
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QString file = FilePath("export.out");
    qint64 rows = 0;
    BenchRatio::TSide subject{nullptr, [&] {
                                  TDLSQLDataSet data;
                                  data.SetDatabase(&database);
                                  data.SetSQLStr(QStringLiteral("select * from t"));
                                  data.Open();
                                  TExporter exporter;
                                  exporter.SetDataSet(&data);
                                  // The dataset's own count: a whole-result export does not walk it.
                                  exporter.OnProgress = [&](QObject *, std::int64_t ACount) { rows = ACount; };
                                  if constexpr (std::is_base_of_v<TTextExporter, TExporter>) {
                                      exporter.SetEncoding(utf8.get());
                                      if constexpr (std::is_same_v<TExporter, TCSVExporter>) {
                                          exporter.SetDelimiter(QLatin1Char(','));
                                      }
                                  } else {
                                      exporter.SetIndented(false);
                                  }
                                  exporter.Export(file);
                              }};
    BenchRatio::Measure(AState, subject, ShellExport(QString::fromLatin1(ShellMode<TExporter>())), 10);
    AState.counters["rows"] = double(rows);
    AState.counters["bytes"] = double(QFileInfo(file).size());
    AState.counters["shell_bytes"] = double(QFileInfo(FilePath("shell.out")).size());
}

// Parsing only: the rows land in a memory dataset, not in a table.
void BM_ParseCsvIntoMemory(benchmark::State &AState)
{
    PrepareFiles();
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    qint64 rows = 0;
    BenchRatio::TSide subject{nullptr, [&] {
                                  TDLMemDataSet data;
                                  QFile csv(FilePath("rows.csv"));
                                  csv.open(QIODevice::ReadOnly);
                                  TTextImporter::LoadTextIntoMemDataSet(&data, csv, utf8.get(), QLatin1Char('.'),
                                                                        QLatin1Char(','));
                                  rows = data.RecordCount();
                              }};
    BenchRatio::TSide reference{
        nullptr, [] { RunShell(QStringLiteral(".open :memory:\n.import --csv %1 t\n").arg(FilePath("rows.csv"))); }};
    BenchRatio::Measure(AState, subject, reference, 10);
    AState.counters["rows"] = double(rows);
    AState.counters["bytes"] = double(QFileInfo(FilePath("rows.csv")).size());
}

} // namespace

BENCHMARK_TEMPLATE(BM_Export, TTSVExporter)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TCSVExporter)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TJSONExporter)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCsvIntoMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!SQLite3DriverList().SQLite3Driver()->sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
