// SPDX-License-Identifier: GPL-3.0-or-later
// The row formats against the sqlite3 shell on the same library, in one run:
// 1 M rows exported as TSV, CSV and the JSON rows document, against the shell's
// ".mode csv" output of the same rows; a 1 M-row CSV file imported (field
// detection and loading) against the shell's ".import". Each round times both
// sides; the ratios (min and median) are the figures, not the times.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "Ratio.h"

#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.Data.TextImport.h"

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

TDLMemDataSet &Rows()
{
    static TDLMemDataSet *data = [] {
        DLFieldClasses::RegisterDLFieldClasses();
        auto *set = new TDLMemDataSet();
        QFile csv(FilePath("rows.csv"));
        csv.open(QIODevice::ReadOnly);
        std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
        TTextImporter::LoadTextIntoMemDataSet(set, csv, utf8.get(), QLatin1Char('.'), QLatin1Char(','));
        return set;
    }();
    return *data;
}

void RunShell(const QString &AScript)
{
    QProcess shell;
    shell.start(QString::fromUtf8(BenchPaths::SQLiteShell()), {QStringLiteral("-batch")});
    shell.write(AScript.toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
}

// The shell's ".mode csv" export of the same rows, from its database file.
BenchRatio::TSide ShellExport()
{
    return {nullptr, [] {
                RunShell(QStringLiteral(".open %1\n.headers on\n.mode csv\n.output %2\nselect * from t;\n")
                             .arg(FilePath("rows.db"), FilePath("shell.csv")));
            }};
}

template <class TExporter> void BM_Export(benchmark::State &AState)
{
    PrepareFiles();
    TDLMemDataSet &data = Rows();
    std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const QString file = FilePath("export.out");
    BenchRatio::TSide subject{nullptr, [&] {
                                  TExporter exporter;
                                  exporter.SetDataSet(&data);
                                  if constexpr (std::is_base_of_v<TTextExporter, TExporter>) {
                                      exporter.SetEncoding(utf8.get());
                                      exporter.SetDelimiter(QLatin1Char(','));
                                  } else {
                                      exporter.SetIndented(false);
                                  }
                                  exporter.Export(file);
                              }};
    BenchRatio::Measure(AState, subject, ShellExport(), 5);
    AState.counters["bytes"] = double(QFileInfo(file).size());
    AState.counters["shell_bytes"] = double(QFileInfo(FilePath("shell.csv")).size());
}

void BM_ImportCsv(benchmark::State &AState)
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
    BenchRatio::Measure(AState, subject, reference, 5);
    AState.counters["rows"] = double(rows);
    AState.counters["bytes"] = double(QFileInfo(FilePath("rows.csv")).size());
}

} // namespace

BENCHMARK_TEMPLATE(BM_Export, TTSVExporter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TCSVExporter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Export, TJSONExporter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportCsv)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
