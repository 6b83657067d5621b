// SPDX-License-Identifier: GPL-3.0-or-later
// The data grid over a large table (offscreen), against the raw library in the
// same run (sides alternating round by round; min and median of the ratios):
// - open the table in the grid and paint the first screen, against the first
//   512 rows read into a bare QTableView of the grid's shape and painted
//   (goal <= 1.5 x), and the same screen painted again by each side;
// - jump to row 9,000,000 (and neighbours far apart) and paint, against a bare
//   keyed seek "where id >= ? order by id limit 512" shown as the user sees a
//   jump: its rows' texts in a bare QTableView's model of the same size, and
//   a scroll bar over every row beside the view moved to the row, painted
//   (goal <= 2 x); rounds: TESSALY_GRID_BENCH_JUMPS (42 by default); and the
//   same jump with the rows in view read through the grid, unpainted, against
//   the bare keyed seek alone: the grid's own share of a jump;
// - scroll end to end page by page, painting each page, against the bare view
//   paging the same way (each page's rows sought, shown and painted);
// - peak memory with the grid over 10,000,000 rows against 1,000,000 rows, each
//   measured in a process of its own: peak resident size and the largest heap
//   in use (goal <= 1.1 x).
// Rows: TESSALY_GRID_BENCH_ROWS (10,000,000 by default) and a tenth of it.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "Rounds.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QAbstractTableModel>
#include <QGridLayout>
#include <QProcess>
#include <QScrollBar>
#include <QTableView>
#include <QThread>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace BenchRatio;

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

std::unique_ptr<TDLSQLiteDatabase> OpenDatabase(const QString &AFileName)
{
    auto database = std::make_unique<TDLSQLiteDatabase>();
    database->SetFileName(AFileName);
    database->SetConnected(true);
    return database;
}

std::unique_ptr<TDLSQLDataSet> MakeDataSet(TDLSQLiteDatabase &ADatabase)
{
    auto dataSet = std::make_unique<TDLSQLDataSet>();
    dataSet->SetDatabase(&ADatabase);
    dataSet->SetKeysetPaging(true);
    dataSet->SetSQLStr(QStringLiteral("select * from t"));
    return dataSet;
}

void WaitForCount(TDLSQLDataSet &ADataSet)
{
    QDeadlineTimer deadline(600000);
    while (!ADataSet.ValidRecordCount() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
}

void Paint(TKorrinDBGridDX &AGrid)
{
    AGrid.View()->viewport()->repaint();
}

// The rows of a keyed seek as texts, for a bare QTableView: each seek reads the
// rows anew and tells the view that every cell and row number changed, as the
// grid's buffer does when it moves.
class TSeekModel : public QAbstractTableModel {
public:
    void Seek(TDLSQLiteDatabase &ADatabase, qint64 AFrom, int ALimit = 512)
    {
        TSQLite3Driver &driver = Driver();
        sqlite3_stmt *stmt = nullptr;
        driver.sqlite3_prepare_v2(ADatabase.Handle(), "select * from t where id >= ?1 order by id limit ?2", -1, &stmt,
                                  nullptr);
        driver.sqlite3_bind_int64(stmt, 1, AFrom);
        driver.sqlite3_bind_int(stmt, 2, ALimit);
        const int columns = driver.sqlite3_column_count(stmt);
        std::vector<QString> texts;
        texts.reserve(size_t(ALimit * columns));
        while (driver.sqlite3_step(stmt) == SQLITE_ROW) {
            for (int i = 0; i < columns; ++i) {
                texts.push_back(QString::fromUtf8(reinterpret_cast<const char *>(driver.sqlite3_column_text(stmt, i))));
            }
        }
        driver.sqlite3_finalize(stmt);
        const bool reshaped = columns != FColumns || texts.size() != FTexts.size();
        if (reshaped) {
            beginResetModel();
        }
        FColumns = columns;
        FTexts = std::move(texts);
        FFirst = AFrom;
        if (reshaped) {
            endResetModel();
        } else if (FColumns > 0 && !FTexts.empty()) {
            emit dataChanged(index(0, 0), index(rowCount({}) - 1, FColumns - 1));
            emit headerDataChanged(Qt::Vertical, 0, rowCount({}) - 1);
        }
    }
    int rowCount(const QModelIndex &) const override { return FColumns ? int(FTexts.size()) / FColumns : 0; }
    int columnCount(const QModelIndex &) const override { return FColumns; }
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        return ARole == Qt::DisplayRole ? QVariant(FTexts[size_t(AIndex.row() * FColumns + AIndex.column())])
                                        : QVariant();
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation == Qt::Vertical && ARole == Qt::DisplayRole) {
            return QVariant(FFirst + ASection);
        }
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    }

private:
    int FColumns = 0;
    qint64 FFirst = 0;
    std::vector<QString> FTexts;
};

qint64 ProcStatusKb(const char *AKey)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(AKey)) {
            return line.mid(qstrlen(AKey)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// One size in a process of its own: the grid opened, painted, jumped far and to
// the end, a few pages scrolled. Prints the peak resident size and the largest
// heap in use, in kB.
int MeasureMemory(const QString &AFileName)
{
    auto database = OpenDatabase(AFileName);
    std::size_t heapPeak = 0;
    auto sample = [&] { heapPeak = std::max(heapPeak, mallinfo2().uordblks + mallinfo2().hblkhd); };
    TDataSource source;
    TKorrinDBGridDX grid;
    grid.resize(900, 700);
    grid.show();
    auto dataSet = MakeDataSet(*database);
    dataSet->Open();
    source.SetDataSet(dataSet.get());
    grid.SetDataSource(&source);
    Paint(grid);
    sample();
    WaitForCount(*dataSet);
    sample();
    const int rows = grid.RowCount();
    for (int top : {rows / 2, rows * 9 / 10, rows - 1, 0}) {
        grid.SetTopRow(top);
        Paint(grid);
        sample();
    }
    for (int page = 0; page < 200; ++page) {
        grid.SetTopRow(rows * 9 / 10 + page * grid.VisibleRowCount());
        Paint(grid);
    }
    sample();
    std::printf("%lld %lld %d\n", static_cast<long long>(ProcStatusKb("VmHWM:")),
                static_cast<long long>(heapPeak / 1024), rows);
    grid.SetDataSource(nullptr);
    dataSet.reset();
    BackgroundRecordCount::StopAll();
    return 0;
}

struct TMemory {
    double PeakRssKb = 0;
    double HeapKb = 0;
    int Rows = 0;
};

TMemory MemoryOf(const QString &AFileName)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory"), AFileName});
    child.waitForFinished(600000);
    const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
    TMemory result;
    if (values.size() == 3) {
        result.PeakRssKb = values[0].toDouble();
        result.HeapKb = values[1].toDouble();
        result.Rows = values[2].toInt();
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv,
                             {"open, paint first screen", "paint alone (same screen)", "jump far, paint",
                              "jump far, rows in view read", "scroll end to end by pages", "peak memory 10x rows"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    if (argc == 3 && qstrcmp(argv[1], "--memory") == 0) {
        return MeasureMemory(QString::fromLocal8Bit(argv[2]));
    }
    const qint64 rows = EnvRows("TESSALY_GRID_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    const QString large = folder.FilePath(QStringLiteral("large.db"));
    const QString small = folder.FilePath(QStringLiteral("small.db"));
    QElapsedTimer made;
    made.start();
    MakeTable(large, rows);
    MakeTable(small, rows / 10);
    std::printf("tables of %lld and %lld rows made in %lld ms\n", static_cast<long long>(rows),
                static_cast<long long>(rows / 10), static_cast<long long>(made.elapsed()));

    auto database = OpenDatabase(large);
    TDataSource source;
    TKorrinDBGridDX grid;
    grid.resize(900, 700);
    grid.show();
    QApplication::processEvents();

    // The bare side has the grid's shape: a view, and beside it a scroll bar over every row, which a
    // jump moves and so repaints, as the grid's own does. Each side paints what the user sees.
    QWidget bare;
    auto *bareLayout = new QGridLayout(&bare);
    bareLayout->setContentsMargins(0, 0, 0, 0);
    bareLayout->setSpacing(0);
    auto *bareView = new QTableView(&bare);
    bareView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *bareScrollBar = new QScrollBar(Qt::Vertical, &bare);
    bareLayout->addWidget(bareView, 0, 0);
    bareLayout->addWidget(bareScrollBar, 0, 1);
    TSeekModel seekModel;
    seekModel.Seek(*database, 1);
    bareView->setModel(&seekModel);
    bareScrollBar->setRange(0, int(std::min<qint64>(rows, INT_MAX)));
    bare.resize(grid.size());
    bare.show();
    QApplication::processEvents();

    // Open and paint the first screen, against the first 512 rows read into the bare view and painted. The
    // dataset of the previous round goes before the round starts, so its count's interruption is not timed.
    std::unique_ptr<TDLSQLDataSet> dataSet;
    const TRounds open = CompareRounds(
        21,
        [&](int) {
            source.SetDataSet(nullptr);
            dataSet = MakeDataSet(*database);
        },
        [&](int) {
            dataSet->Open();
            source.SetDataSet(dataSet.get());
            grid.SetDataSource(&source);
            Paint(grid);
        },
        [&](int) {
            seekModel.Seek(*database, 1);
            bareScrollBar->setValue(0);
            bareView->viewport()->repaint();
        });
    PrintRounds("open, paint first screen", "grid", open, 1.5);
    const TRounds paintOnly = CompareRounds(
        21, nullptr, [&](int) { Paint(grid); }, [&](int) { bareView->viewport()->repaint(); });
    PrintRounds("paint alone (same screen)", "grid", paintOnly, 0);

    WaitForCount(*dataSet);
    std::printf("rows in the grid once counted: %d, scroll range %d\n", grid.RowCount(),
                grid.RowScrollBar()->maximum());
    const qint64 far = std::min<qint64>(9000000, rows - 1000);
    QElapsedTimer firstJump;
    firstJump.start();
    grid.SetTopRow(int(far));
    Paint(grid);
    std::printf("first far jump to %lld: %lld ms\n", static_cast<long long>(far),
                static_cast<long long>(firstJump.elapsed()));
    bareScrollBar->setRange(0, grid.RowScrollBar()->maximum());
    bareScrollBar->setPageStep(grid.VisibleRowCount());
    QApplication::processEvents();
    const TRounds jump = CompareRounds(
        int(EnvRows("TESSALY_GRID_BENCH_JUMPS", 42)), nullptr,
        [&](int ARound) {
            grid.SetTopRow(int(ARound % 2 ? far : far / 2) + ARound * 997);
            Paint(grid);
        },
        [&](int ARound) {
            const qint64 top = (ARound % 2 ? far : far / 2) + ARound * 997;
            seekModel.Seek(*database, top);
            bareScrollBar->setValue(int(top));
            bareView->viewport()->repaint();
        });
    PrintRounds("jump far, paint", "grid", jump, 2.0);
    const TRounds jumpRows = CompareRounds(
        int(EnvRows("TESSALY_GRID_BENCH_JUMPS", 42)), nullptr,
        [&](int ARound) {
            const int top = int(ARound % 2 ? far : far / 2) + ARound * 997;
            grid.SetTopRow(top);
            for (int row = top; row < top + grid.VisibleRowCount(); ++row) {
                for (int column = 0; column < grid.Model()->ColumnCount(); ++column) {
                    benchmark::DoNotOptimize(grid.CellText(row, column));
                }
            }
        },
        [&](int ARound) {
            BareRows(*database, "select * from t where id >= ?1 order by id limit 512",
                     (ARound % 2 ? far : far / 2) + ARound * 997);
        });
    PrintRounds("jump far, rows in view read", "grid", jumpRows, 2.0);

    // End to end page by page, once, on the smaller table (a page is the rows in view).
    auto smallDatabase = OpenDatabase(small);
    source.SetDataSet(nullptr);
    dataSet = MakeDataSet(*smallDatabase);
    dataSet->Open();
    source.SetDataSet(dataSet.get());
    grid.SetDataSource(&source);
    WaitForCount(*dataSet);
    const int page = grid.VisibleRowCount();
    const int total = grid.RowCount();
    const TRounds scroll = CompareRounds(
        1, nullptr,
        [&](int) {
            for (int top = 0; top < total; top += page) {
                grid.SetTopRow(top);
                Paint(grid);
            }
        },
        // The bare view pages as the grid does: each page's rows sought, shown and painted.
        [&](int) {
            bareScrollBar->setRange(0, total);
            bareScrollBar->setPageStep(page);
            for (int top = 0; top < total; top += page) {
                seekModel.Seek(*smallDatabase, top + 1, page);
                bareScrollBar->setValue(top);
                bareView->viewport()->repaint();
            }
        });
    std::printf("scrolled %d rows in pages of %d, loaded %lld rows into the model\n", total, page,
                static_cast<long long>(grid.Model()->RowsRead()));
    PrintRounds("scroll end to end by pages", "grid", scroll, 0);
    bareView->setModel(nullptr);
    bare.hide();
    source.SetDataSet(nullptr);
    dataSet.reset();
    BackgroundRecordCount::StopAll();

    // Memory, each size in its own process, alternating.
    std::vector<double> rss;
    std::vector<double> heap;
    for (int round = 0; round < 2; ++round) {
        const bool largeFirst = round % 2;
        const TMemory first = MemoryOf(largeFirst ? large : small);
        const TMemory second = MemoryOf(largeFirst ? small : large);
        const TMemory &l = largeFirst ? first : second;
        const TMemory &s = largeFirst ? second : first;
        std::printf("memory: %d rows peak rss %.0f kB heap %.0f kB; %d rows peak rss %.0f kB heap %.0f kB\n", s.Rows,
                    s.PeakRssKb, s.HeapKb, l.Rows, l.PeakRssKb, l.HeapKb);
        if (s.PeakRssKb > 0 && s.HeapKb > 0) {
            rss.push_back(l.PeakRssKb / s.PeakRssKb);
            heap.push_back(l.HeapKb / s.HeapKb);
        }
    }
    if (!rss.empty()) {
        std::printf("peak memory 10x rows: rss ratio min %.3f median %.3f, heap ratio min %.3f median %.3f "
                    "(goal <= 1.1)\n",
                    *std::min_element(rss.begin(), rss.end()), BenchRatio::Median(rss),
                    *std::min_element(heap.begin(), heap.end()), BenchRatio::Median(heap));
    }
    return 0;
}
