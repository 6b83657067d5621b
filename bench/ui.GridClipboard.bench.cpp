// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's clipboard rows on 100,000 rows of 10 columns, in one run (sides
// alternating round by round; min and median of the per-round ratios):
// - a copy in every format onto the clipboard, against the row-format exporters
//   writing the same formats to memory alone (goal <= 1.5 x);
// - a paste of the copied rows into an empty table, against a prepared INSERT
//   loop through the raw library in one transaction (goal <= 2 x).
// Rows: TESSALY_CLIPBOARD_BENCH_ROWS (100,000 by default); rounds:
// TESSALY_CLIPBOARD_BENCH_ROUNDS (7 by default).
#include "BenchPaths.h"
#include "ui/grid/Korrin.DBGrid.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.Data.ExportToCSV.h"
#include "sqlite/Korrin.Data.ExportToJSON.h"
#include "sqlite/Korrin.Data.ExportToTSV.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Korrin.Data.Fields.h"

#include "Rounds.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using namespace BenchRatio;

constexpr const char *Table = "(id integer primary key, a integer, b integer, c integer, x real, y real, "
                              "s text, u text, v text, z blob)";

// Row ARow's values, the same for the table, the copy and the bare loop.
std::string Word(qint64 ARow)
{
    return "word " + std::to_string(ARow % 977) + ", with \"quotes\"";
}

// ARows rows through a prepared INSERT in one transaction, keys from AFirstKey on:
// how the source table is filled, and what a paste is held against.
void InsertRows(TDLSQLiteDatabase &ADatabase, const char *ATable, qint64 ARows, qint64 AFirstKey)
{
    TSQLite3Driver &driver = Driver();
    driver.sqlite3_exec(ADatabase.Handle(), "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const std::string insert = std::string("insert into ") + ATable + " values (?,?,?,?,?,?,?,?,?,?)";
    driver.sqlite3_prepare_v2(ADatabase.Handle(), insert.c_str(), -1, &stmt, nullptr);
    for (qint64 row = 1; row <= ARows; ++row) {
        const std::string word = Word(row);
        const std::string note = "note " + std::to_string(row * 7);
        const unsigned char blob[4] = {static_cast<unsigned char>(row), 0, 0xFF, 0x10};
        driver.sqlite3_bind_int64(stmt, 1, AFirstKey + row - 1);
        driver.sqlite3_bind_int64(stmt, 2, row * 3);
        driver.sqlite3_bind_int64(stmt, 3, row % 100);
        driver.sqlite3_bind_int64(stmt, 4, -row);
        driver.sqlite3_bind_double(stmt, 5, double(row) * 0.25);
        driver.sqlite3_bind_double(stmt, 6, 1.0 / double(row));
        driver.sqlite3_bind_text(stmt, 7, word.c_str(), int(word.size()), SQLITE_TRANSIENT);
        driver.sqlite3_bind_text(stmt, 8, note.c_str(), int(note.size()), SQLITE_TRANSIENT);
        driver.sqlite3_bind_text(stmt, 9, "plain", 5, SQLITE_STATIC);
        driver.sqlite3_bind_blob(stmt, 10, blob, 4, SQLITE_TRANSIENT);
        driver.sqlite3_step(stmt);
        driver.sqlite3_reset(stmt);
    }
    driver.sqlite3_finalize(stmt);
    driver.sqlite3_exec(ADatabase.Handle(), "commit", nullptr, nullptr, nullptr);
}

void MakeTables(TDLSQLiteDatabase &ADatabase, qint64 ARows)
{
    ADatabase.Execute(QStringLiteral("create table src%1; create table dst%1; create table bare%1;").arg(Table));
    InsertRows(ADatabase, "src", ARows, 1);
}

std::unique_ptr<TDLSQLDataSet> OpenTable(TDLSQLiteDatabase &ADatabase, const QString &ATable)
{
    auto dataSet = std::make_unique<TDLSQLDataSet>();
    dataSet->SetDatabase(&ADatabase);
    dataSet->SetKeysetPaging(true);
    dataSet->SetBackgroundRecordCounting(false);
    dataSet->SetSQLStr(QStringLiteral("select * from ") + ATable);
    dataSet->Open();
    return dataSet;
}

// The formats a copy writes, by the exporters into memory and nowhere else.
qint64 ExportAll(TDataSet &ADataSet)
{
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    const std::unique_ptr<TEncoding> utf16 = TEncoding::Unicode();
    qint64 bytes = 0;
    QByteArray out;
    {
        TTSVExporter exporter;
        exporter.SetDataSet(&ADataSet);
        exporter.SetDelimiter(QLatin1Char('\t'));
        exporter.SetEncoding(utf8.get());
        exporter.SetIncludeBlobs(false);
        exporter.Export(out);
        bytes += out.size();
    }
    for (int form = 0; form < 3; ++form) {
        TCSVExporter exporter;
        exporter.SetDataSet(&ADataSet);
        exporter.SetDelimiter(QLatin1Char(','));
        exporter.SetEncoding(utf16.get());
        exporter.SetWriteEncodingPreamble(true);
        exporter.SetIncludeBlobs(form > 0);
        exporter.SetAlwaysQuoteTextValues(form == 2);
        exporter.Export(out);
        bytes += out.size();
    }
    TJSONExporter exporter;
    exporter.SetDataSet(&ADataSet);
    exporter.SetIndented(false);
    exporter.SetJsonValues(TKorrinJsonValueFormat::jvfSource);
    exporter.Export(out);
    return bytes + out.size();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    DLFieldClasses::RegisterDLFieldClasses();
    ClipTools::RegisterClipboardFormats();
    const qint64 rows = EnvRows("TESSALY_CLIPBOARD_BENCH_ROWS", 100000);
    const int rounds = int(EnvRows("TESSALY_CLIPBOARD_BENCH_ROUNDS", 7));
    QTemporaryDir folder;
    TDLSQLiteDatabase database;
    database.SetFileName(folder.filePath(QStringLiteral("clipboard.db")));
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.SetConnected(true);
    QElapsedTimer made;
    made.start();
    MakeTables(database, rows);
    std::printf("table of %lld rows x 10 columns made in %lld ms\n", static_cast<long long>(rows),
                static_cast<long long>(made.elapsed()));

    std::unique_ptr<TDLSQLDataSet> source = OpenTable(database, QStringLiteral("src"));
    source->EnsureRandomAccess();
    qint64 exported = 0;
    const TRounds copy = CompareRounds(
        rounds, nullptr, [&](int) { CopyDataSetToClipboard(source.get(), {}, {}, 0); },
        [&](int) { exported = ExportAll(*source); });
    PrintRounds("copy, every format", "copy", copy, 1.5);
    qint64 onClipboard = 0;
    for (const QString &format : QGuiApplication::clipboard()->mimeData()->formats()) {
        onClipboard += QGuiApplication::clipboard()->mimeData()->data(format).size();
    }
    std::printf("  %lld bytes on the clipboard, %lld written by the exporters\n", static_cast<long long>(onClipboard),
                static_cast<long long>(exported));

    TDataSource target;
    TKorrinDBGrid grid;
    std::unique_ptr<TDLSQLDataSet> dst;
    const TRounds paste = CompareRounds(
        rounds,
        [&](int) {
            target.SetDataSet(nullptr);
            dst.reset();
            database.Execute(QStringLiteral("delete from dst; delete from bare"));
            dst = OpenTable(database, QStringLiteral("dst"));
            target.SetDataSet(dst.get());
            grid.SetDataSource(&target);
        },
        [&](int) {
            grid.PasteData();
        }, // The keys move on by a table's worth each round: a round may find the last one's rows.
        [&](int ARound) { InsertRows(database, "bare", rows, 1 + ARound * rows); });
    PrintRounds("paste into an empty table", "paste", paste, 2.0);
    std::printf("  %s rows pasted\n",
                qPrintable(database.QuerySingleValue(QStringLiteral("select count(*) from dst"))));
    target.SetDataSet(nullptr);
    dst.reset();
    source.reset();
    BackgroundRecordCount::StopAll();
    return 0;
}
