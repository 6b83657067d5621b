// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view opening a table of 10,000,000 rows (TESSALY_DATA_VIEW_BENCH_ROWS; rounds:
// TESSALY_DATA_VIEW_BENCH_ROUNDS, 22 by default)
// until its first screen is painted, offscreen, against a bare QTableView over a
// minimal model of the same first window read by the bare library, in the same
// run (sides alternating round by round; min and median of the ratios of wall
// and of main-thread CPU time; goal <= 1.5 x). The view is the whole tab
// (navigator, Refresh button, progress panel, status label and the program's
// grid over the table dataset), made once as the window makes it; each round
// opens the table in it and paints. The bare view too is made once, of the same
// size; each round reads its model anew, sets it and paints.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "browser/Tessaly.DataView.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Table.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"

#include "Rounds.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace BenchRatio;

// Rows of the first window, as many as a screen of either side shows and more.
constexpr int FirstWindow = 64;

void MakeTable(const QString &AFileName, qint64 ARows)
{
    TDLSQLiteDatabase database;
    database.SetFileName(AFileName);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.Execute(QStringLiteral("pragma journal_mode = off; pragma synchronous = off"));
    database.BeginTransaction();
    database.Execute(QStringLiteral("create table t(id integer primary key, name text, grp integer, note text)"));
    database.Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into t select i, printf('N%09d', i), i % 10, "
                                    "case when i % 7 = 0 then null else 'note ' || i end from n")
                         .arg(ARows));
    database.Commit();
}

// The least a table view needs: the first window's texts, read column by column.
class TMinimalModel : public QAbstractTableModel {
public:
    explicit TMinimalModel(TDLSQLiteDatabase &ADatabase)
    {
        TSQLite3Driver &driver = Driver();
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = QByteArrayLiteral("select * from t limit ") + QByteArray::number(FirstWindow);
        driver.sqlite3_prepare_v2(ADatabase.Handle(), sql.constData(), -1, &stmt, nullptr);
        FColumns = driver.sqlite3_column_count(stmt);
        while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < FColumns; ++i) {
                FTexts.push_back(
                    QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, i))));
            }
        }
        driver.sqlite3_finalize(stmt);
    }
    int rowCount(const QModelIndex &) const override { return FColumns ? int(FTexts.size()) / FColumns : 0; }
    int columnCount(const QModelIndex &) const override { return FColumns; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        return ARole == Qt::DisplayRole ? QVariant(FTexts[size_t(AIndex.row() * FColumns + AIndex.column())])
                                        : QVariant();
    }

private:
    int FColumns = 0;
    std::vector<QString> FTexts;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv, {"data view first screen"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    RegisterUxGuideService();
    InitPropertyBinding();
    InitActionBinding();
    const qint64 rows = EnvRows("TESSALY_DATA_VIEW_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("table.db"));
    QElapsedTimer made;
    made.start();
    MakeTable(fileName, rows);
    std::printf("table of %lld rows made in %lld ms\n", static_cast<long long>(rows),
                static_cast<long long>(made.elapsed()));
    TDLSQLiteDatabase database;
    database.SetFileName(fileName);
    database.SetConnected(true);

    // The tab's view lives as long as the window; opening a table is what the user waits for.
    auto owned = std::make_unique<TTessalyDataView>();
    TTessalyDataView &view = *owned;
    view.resize(1000, 700);
    view.show();
    const auto dataView = [&](int) {
        TDLTable table;
        table.SetKeysetPaging(true);
        table.SetDatabase(&database);
        table.SetTableName(QStringLiteral("t"));
        view.DataSource()->SetDataSet(&table);
        view.ShowProgressFor(&table);
        table.Open();
        view.Grid()->View()->viewport()->repaint();
        view.ShowProgressFor(nullptr);
        view.DataSource()->SetDataSet(nullptr);
    };
    QTableView bare;
    bare.resize(1000, 700);
    bare.show();
    std::unique_ptr<TMinimalModel> bareModel;
    const auto bareView = [&](int) {
        auto model = std::make_unique<TMinimalModel>(database);
        bare.setModel(model.get());
        bare.viewport()->repaint();
        bareModel = std::move(model);
    };
    QElapsedTimer first;
    first.start();
    dataView(0);
    std::printf("first opening: %lld ms\n", static_cast<long long>(first.elapsed()));
    bareView(0);
    PrintRounds("data view first screen", "data view",
                CompareRounds(int(EnvRows("TESSALY_DATA_VIEW_BENCH_ROUNDS", 22)), nullptr, dataView, bareView,
                              TCpuClock::Thread),
                1.5);
    bare.setModel(nullptr);
    owned.reset();
    BackgroundRecordCount::StopAll();
    DoneActionBinding();
    DonePropertyBinding();
    DoneUxGuideService();
    return 0;
}
