// SPDX-License-Identifier: GPL-3.0-or-later
// Pasting rows through the main window's paste command (the view model's
// acPasteRecords on a grid that is the window's current one), against a prepared
// INSERT loop through the raw library writing the same values in one transaction
// (goal <= 1.5 x). The rows are copied once from a table of 10 columns; each
// round pastes them into an empty table. Then the same rows from the copy's
// plain text alone, against the same loop, with the growth of the process's
// peak resident size during the paste: a text is read and written by blocks.
// Rows: TESSALY_PASTE_BENCH_ROWS (20,000 by default); rounds:
// TESSALY_PASTE_BENCH_ROUNDS (10 by default).
#include "BenchFolder.h"
#include "shell/window/Tessaly.MainViewModel.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "shell/settings/Tessaly.Settings.h"
#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "sqlite/Tessaly.DbCache.h"
#include "dataset/Korrin.Data.Fields.h"
#include "system/Korrin.ClipTools.h"
#include "system/Korrin.System.Async.h"
#include "system/Tessaly.Folders.h"
#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/grid/Korrin.DBGrid.h"

#include "BenchPaths.h"
#include "Rounds.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace BenchRatio;

constexpr const char *Table = "(id integer primary key, a integer, b integer, c integer, x real, y real, "
                              "s text, u text, v text, z blob)";

// ARows rows through a prepared INSERT in one transaction, keys from AFirstKey on:
// how the source table is filled, and what the paste is held against.
void InsertRows(TDLSQLiteDatabase &ADatabase, const char *ATable, qint64 ARows, qint64 AFirstKey)
{
    TSQLite3Driver &driver = Driver();
    driver.sqlite3_exec(ADatabase.Handle(), "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt *stmt = nullptr;
    const std::string insert = std::string("insert into ") + ATable + " values (?,?,?,?,?,?,?,?,?,?)";
    driver.sqlite3_prepare_v2(ADatabase.Handle(), insert.c_str(), -1, &stmt, nullptr);
    for (qint64 row = 1; row <= ARows; ++row) {
        const std::string word = "word " + std::to_string(row % 977) + ", with \"quotes\"";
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

// A size line of /proc/self/status in MiB.
double StatusMiB(const char *AKey)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(AKey)) {
                return line.mid(int(std::strlen(AKey))).trimmed().split(' ').value(0).toDouble() / 1024;
            }
        }
    }
    return 0;
}

void Pump()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (ListOnly(argc, argv, {"paste through the main window", "paste of text through the main window"})) {
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The settings and folders the view model touches stay in the benchmark's folder.
    TBenchFolder home;
    qputenv("HOME", home.Path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.FilePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.FilePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    InitTessalyFolders();
    Settings::RegisterClasses();
    DbCache::RegisterClasses();
    DLFieldClasses::RegisterDLFieldClasses();
    ClipTools::RegisterClipboardFormats();
    const qint64 rows = EnvRows("TESSALY_PASTE_BENCH_ROWS", 20000);
    const int rounds = int(EnvRows("TESSALY_PASTE_BENCH_ROUNDS", 10));

    const QString fileName = home.FilePath(QStringLiteral("paste.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        database.Execute(QStringLiteral("create table src%1; create table dst%1; create table bare%1;").arg(Table));
        InsertRows(database, "src", rows, 1);
    }
    TTessalySettings settings;
    settings.SetSQLiteLibrary(QString::fromUtf8(BenchPaths::BundledSQLite()));
    settings.SetCheckUpdateDays(0);
    settings.SetRememberOpenDatabases(false);
    TKorrinRepeatScheduler scheduler;
    auto model = std::make_unique<TTessalyMainViewModel>(&settings, nullptr, &scheduler);
    Pump();
    TDLSQLiteMetadata *metadata = model->OpenDatabaseFile(fileName, QStringLiteral("paste"), {}, false);
    model->SetCurrentMetadata(metadata);
    Pump();
    TDLSQLiteDatabase &database = *metadata->Database();
    {
        std::unique_ptr<TDLSQLDataSet> source = OpenTable(database, QStringLiteral("src"));
        CopyDataSetToClipboard(source.get(), {}, {}, 0);
    }

    TDataSource target;
    TKorrinDBGrid grid;
    grid.resize(600, 300);
    grid.show();
    std::unique_ptr<TDLSQLDataSet> dst;
    TKorrinAction *paste = nullptr;
    const auto setup = [&](int) {
        model->SetCurrentDataSet(nullptr);
        target.SetDataSet(nullptr);
        dst.reset();
        database.Execute(QStringLiteral("delete from dst; delete from bare"));
        dst = OpenTable(database, QStringLiteral("dst"));
        target.SetDataSet(dst.get());
        grid.SetDataSource(&target);
        model->SetCurrentGrid(&grid);
        model->SetCurrentDataSet(dst.get());
        model->SetActiveControl(grid.View());
        Pump();
        model->UpdateActions();
        paste = model->Actions()->GetItemByName(QStringLiteral("acPasteRecords"));
    };
    double residentBefore = 0;
    const TRounds result = CompareRounds(
        rounds, setup, [&](int) { paste->Execute(); },
        // The keys move on by a table's worth each round: a round may find the last one's rows.
        [&](int ARound) { InsertRows(database, "bare", rows, 1 + ARound * rows); });
    PrintRounds("paste through the main window", "paste", result, 1.5);
    std::printf("  %s rows pasted, %s by the bare loop\n",
                qPrintable(database.QuerySingleValue(QStringLiteral("select count(*) from dst"))),
                qPrintable(database.QuerySingleValue(QStringLiteral("select count(*) from bare"))));

    // The same rows as the copy's plain text alone, as another program would offer them.
    const QString textType = ClipTools::ClipboardMimeType(ClipTools::CF_UNICODETEXT);
    const QByteArray text = QGuiApplication::clipboard()->mimeData()->data(textType);
    auto plain = std::make_unique<QMimeData>();
    plain->setData(textType, text);
    QGuiApplication::clipboard()->setMimeData(plain.release());
    std::vector<double> peakGrowth;
    const TRounds textResult = CompareRounds(
        rounds,
        [&](int ARound) {
            setup(ARound);
            // The peak of the process from here on: what the paste adds to the resident size.
            QFile clear(QStringLiteral("/proc/self/clear_refs"));
            if (clear.open(QIODevice::WriteOnly)) {
                clear.write("5");
            }
            residentBefore = StatusMiB("VmRSS:");
        },
        [&](int) {
            paste->Execute();
            peakGrowth.push_back(StatusMiB("VmHWM:") - residentBefore);
        },
        [&](int ARound) { InsertRows(database, "bare", rows, 1 + ARound * rows); });
    PrintRounds("paste of text through the main window", "paste", textResult, 0);
    std::printf("  %s rows pasted from %.1f MiB of text; peak growth median %.1f MiB\n",
                qPrintable(database.QuerySingleValue(QStringLiteral("select count(*) from dst"))),
                double(text.size()) / 1048576, Median(peakGrowth));
    model->SetCurrentDataSet(nullptr);
    model->SetCurrentGrid(nullptr);
    target.SetDataSet(nullptr);
    dst.reset();
    model.reset();
    BackgroundRecordCount::StopAll();
    return 0;
}
