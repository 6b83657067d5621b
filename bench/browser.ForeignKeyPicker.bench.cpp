// SPDX-License-Identifier: GPL-3.0-or-later
// The "Select foreign key" dialog opening at a value of a parent table of
// 10,000,000 rows (TESSALY_PICKER_BENCH_ROWS), offscreen, against the least
// that showing the same rows takes, in the same run (sides alternating round
// by round; min and median of the ratios):
// - "picker at value": the dialog made, its rows opened at the value and its
//   grid painted, against one indexed "select * from p where id = ? limit 1"
//   plus a bare grid window over the same rows, made, opened and painted
//   (goal <= 2 x);
// - "picker vs bare reads": the same dialog against the bare library reading
//   the one row and the window's first 512 rows (no goal; what the widgets cost).
// The values lie far apart across the whole table, so no round reads a page
// the previous one warmed.
#include "BenchFolder.h"
#include "BenchPaths.h"
#include "browser/Tessaly.TableValueSelector.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"

#include "Rounds.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

using namespace BenchRatio;

void MakeParent(const QString &AFileName, qint64 ARows)
{
    TDLSQLiteDatabase database;
    database.SetFileName(AFileName);
    database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
    database.Execute(QStringLiteral("pragma journal_mode = off; pragma synchronous = off"));
    database.BeginTransaction();
    database.Execute(QStringLiteral("create table p(id integer primary key, name text, grp integer)"));
    database.Execute(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                    "insert into p select i, printf('Parent %09d', i), i % 10 from n")
                         .arg(ARows));
    database.Execute(QStringLiteral("create table c(id integer primary key, p_id integer references p(id))"));
    database.Commit();
}

qint64 ValueOf(int ARound, qint64 ARows)
{
    // Spread over the table: each round's value lies about a ninth of the table from the last.
    return 1 + (qint64(ARound) * (ARows / 9 + 7919)) % ARows;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    if (BenchRatio::ListOnly(argc, argv, {"picker at value", "picker vs bare reads"})) {
        return 0;
    }
    if (!Driver().sqlite3drv_load_library(QString::fromUtf8(BenchPaths::BundledSQLite()))) {
        return 1;
    }
    RegisterUxGuideService();
    const qint64 rows = EnvRows("TESSALY_PICKER_BENCH_ROWS", 10000000);
    TBenchFolder folder;
    const QString fileName = folder.FilePath(QStringLiteral("parent.db"));
    QElapsedTimer made;
    made.start();
    MakeParent(fileName, rows);
    std::printf("parent of %lld rows made in %lld ms\n", static_cast<long long>(rows),
                static_cast<long long>(made.elapsed()));
    TDLSQLiteDatabase database;
    database.SetFileName(fileName);
    database.SetConnected(true);

    const auto picker = [&](int ARound) {
        TfrmTableValueSelector form(nullptr);
        form.Open(&database, QStringLiteral("main"), QStringLiteral("p"), QStringLiteral("id"),
                  Variant(ValueOf(ARound, rows)));
        form.show();
        form.Grid()->View()->viewport()->repaint();
    };
    const auto bareWindow = [&](int ARound) {
        const qint64 value = ValueOf(ARound, rows);
        BareRows(database, "select * from p where id = ?1 limit 1", value);
        TDLSQLDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetSQLStr(QStringLiteral("select * from p where id >= %1 order by id")
                              .arg(std::max<qint64>(1, value - TfrmTableValueSelector::RowsBefore)));
        TDataSource source;
        TKorrinDBGrid grid;
        grid.resize(600, 500);
        dataSet.Open();
        source.SetDataSet(&dataSet);
        grid.SetDataSource(&source);
        grid.show();
        grid.View()->viewport()->repaint();
        grid.SetDataSource(nullptr);
    };
    QElapsedTimer first;
    first.start();
    picker(0);
    std::printf("first opening at %lld: %lld ms\n", static_cast<long long>(ValueOf(0, rows)),
                static_cast<long long>(first.elapsed()));
    PrintRounds("picker at value", "picker", CompareRounds(21, nullptr, picker, bareWindow), 2.0);
    PrintRounds("picker vs bare reads", "picker",
                CompareRounds(21, nullptr, picker,
                              [&](int ARound) {
                                  const qint64 value = ValueOf(ARound, rows);
                                  BareRows(database, "select * from p where id = ?1 limit 1", value);
                                  BareRows(database, "select * from p where id >= ?1 order by id limit 512",
                                           std::max<qint64>(1, value - TfrmTableValueSelector::RowsBefore));
                              }),
                0);
    BackgroundRecordCount::StopAll();
    DoneUxGuideService();
    return 0;
}
