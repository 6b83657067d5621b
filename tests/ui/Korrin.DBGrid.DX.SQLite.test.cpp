// SPDX-License-Identifier: GPL-3.0-or-later
// The grid over real SQLite tables through the SQL dataset.
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridModel.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/Korrin.Data.DataSetData.h"

#include "InputEvents.h"
#include "Screenshots.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/TempFolder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int Rows = 100000;

class TGridOverSQLite : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        TDLSQLiteDatabase maker;
        maker.SetFileName(FFolder.FilePath(QStringLiteral("grid.db")));
        maker.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArray());
        maker.Execute(QStringLiteral("create table t(id integer primary key, name text, grp integer, data blob);"
                                     "with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                                     "insert into t select i, printf('N%06d', i), i % 3, null from n;")
                          .arg(Rows));
        maker.Execute(QStringLiteral("create table odd(id integer primary key, num integer, note text, data blob);"
                                     "insert into odd values (1, 10, 'plain', null), (2, null, null, x'0102'), "
                                     "(3, 'twelve', 'a long note ' || printf('%.400c', 'z'), null), "
                                     "(4, x'41', 'two' || char(10) || 'lines', zeroblob(20)), (5, 7.5, 'ok', null);"));
        FDatabase = std::make_unique<TDLSQLiteDatabase>();
        FDatabase->SetFileName(maker.FileName());
        FDatabase->SetConnected(true);
    }
    void TearDown() override
    {
        FSource.SetDataSet(nullptr);
        FDataSet.reset();
        FDatabase.reset();
        BackgroundRecordCount::StopAll();
        QApplication::processEvents();
    }

    TDLSQLDataSet &Open(const QString &ASQL)
    {
        FSource.SetDataSet(nullptr);
        FDataSet = std::make_unique<TDLSQLDataSet>();
        FDataSet->SetDatabase(FDatabase.get());
        FDataSet->SetKeysetPaging(true);
        FDataSet->SetSQLStr(ASQL);
        FDataSet->Open();
        FSource.SetDataSet(FDataSet.get());
        FGrid.SetDataSource(&FSource);
        FGrid.resize(600, 400);
        FGrid.show();
        QApplication::processEvents();
        return *FDataSet;
    }

    void WaitForCount()
    {
        QDeadlineTimer deadline(20000);
        while (!FDataSet->ValidRecordCount() && !deadline.hasExpired()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
    }

    TempFolder FFolder;
    std::unique_ptr<TDLSQLiteDatabase> FDatabase;
    std::unique_ptr<TDLSQLDataSet> FDataSet;
    TDataSource FSource;
    TKorrinDBGridDX FGrid;
};

TEST_P(TGridOverSQLite, ModelTesterOverAHundredThousandRows)
{
    QAbstractItemModelTester tester(FGrid.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TDLSQLDataSet &data = Open(QStringLiteral("select * from t"));
    WaitForCount();
    EXPECT_EQ(FGrid.RowCount(), Rows);
    EXPECT_EQ(FGrid.RowScrollBar()->maximum(), Rows - FGrid.VisibleRowCount());
    EXPECT_EQ(FGrid.Model()->rowCount(), TKorrinGridModel::BufferRows);
    EXPECT_EQ(FGrid.CellText(0, 1), QStringLiteral("N000001"));

    FGrid.SetTopRow(90000);
    FGrid.grab();
    EXPECT_EQ(FGrid.CellText(90000, 1), QStringLiteral("N090001"));
    // Reading rows by number left the dataset where it was.
    EXPECT_EQ(data.RecNo(), 1);

    // Editing a cell posts it to the table.
    FGrid.SetTopRow(0);
    ASSERT_TRUE(FGrid.Model()->setData(FGrid.Model()->index(2, 1), QStringLiteral("edited")));
    EXPECT_EQ(data.RecNo(), 3);
    EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select name from t where id = 3")), QStringLiteral("edited"));
    EXPECT_EQ(FGrid.CellText(2, 1), QStringLiteral("edited"));

    // The sort the grid builds re-queries the dataset.
    FGrid.SortByField(QStringLiteral("id"), true, false);
    data.SetOrderClause(FGrid.OrderClause());
    EXPECT_EQ(FGrid.CellText(0, 0), QString::number(Rows));
    data.Close();
    EXPECT_EQ(FGrid.Model()->rowCount(), 0);
}

// Regression: a paint read the rows its dataset had to load first, running
// SQL (and the loop with it) from inside the paint.
TEST_P(TGridOverSQLite, APaintLoadsNoRowsAndOneQueuedLoadBringsThem)
{
    TDLSQLDataSet &data = Open(QStringLiteral("select * from t"));
    WaitForCount();
    FGrid.SetTopRow(90000);
    ASSERT_FALSE(data.RowLoaded(90000));
    int changes = 0;
    QObject::connect(FGrid.Model(), &QAbstractItemModel::dataChanged, &FGrid, [&changes] { ++changes; });
    const QModelIndex top = FGrid.Model()->index(90000 - FGrid.Model()->Offset(), 1);
    const QRect cell = FGrid.View()->visualRect(top);
    const auto inked = [&](const QImage &AImage) {
        const QPoint origin = FGrid.View()->viewport()->mapTo(&FGrid, cell.topLeft());
        const QColor ground = AImage.pixelColor(origin * AImage.devicePixelRatio());
        for (int x = 3; x < cell.width() - 3; ++x) {
            if (AImage.pixelColor((origin + QPoint(x, cell.height() / 2)) * AImage.devicePixelRatio()) != ground) {
                return true;
            }
        }
        return false;
    };
    // The paint leaves the rows to a load after it: the cells are drawn empty meanwhile.
    EXPECT_FALSE(inked(FGrid.grab().toImage()));
    EXPECT_FALSE(data.RowLoaded(90000));
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes > 0; }, 20000));
    EXPECT_TRUE(data.RowLoaded(90000));
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(inked(Screenshots::Save(FGrid, QStringLiteral("DataGridSQLite_AfterQueuedLoad_") +
                                                   QString::fromUtf8(Library().Name))));
    EXPECT_EQ(FGrid.CellText(90000, 1), QStringLiteral("N090001"));
}

// The grid tells its dataset how many rows its screen shows: an open reads those before
// the paint and the rest of its first slice once the loop is free.
TEST_P(TGridOverSQLite, AnOpenReadsTheScreenFirstAndTheRestOfItsSliceAfterThePaint)
{
    FDataSet = std::make_unique<TDLSQLDataSet>();
    FDataSet->SetDatabase(FDatabase.get());
    FDataSet->SetKeysetPaging(true);
    FDataSet->SetSQLStr(QStringLiteral("select * from t"));
    FSource.SetDataSet(FDataSet.get());
    FGrid.SetDataSource(&FSource);
    FGrid.resize(600, 400);
    FGrid.show();
    QApplication::processEvents();
    const int screen = FGrid.View()->viewport()->height() / FGrid.View()->verticalHeader()->defaultSectionSize() + 1;
    EXPECT_EQ(FDataSet->ShownRows(), screen);
    FDataSet->Open();
    auto *store = static_cast<TDLBufferedData *>(FDataSet->RecordStore());
    EXPECT_EQ(store->WindowCount(), screen);
    FGrid.grab();
    for (int row = 0; row < FGrid.VisibleRowCount(); ++row) {
        EXPECT_TRUE(FDataSet->RowLoaded(row)) << row;
    }
    EXPECT_EQ(FGrid.CellText(screen - 1, 1), QStringLiteral("N%1").arg(screen, 6, 10, QLatin1Char('0')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->PendingRows() == 0; }, 20000));
    EXPECT_EQ(store->WindowCount(), TDLSQLDataSet::FirstSliceRows);
    EXPECT_EQ(FGrid.CellText(TDLSQLDataSet::FirstSliceRows - 1, 1), QStringLiteral("N000064"));
    // A hidden grid says nothing, and its dataset reads its whole slice at once.
    FGrid.hide();
    EXPECT_EQ(FDataSet->ShownRows(), 0);
}

TEST_P(TGridOverSQLite, ScreenshotOfNullsBlobsLongTextAndSuspiciousValues)
{
    Open(QStringLiteral("select * from odd"));
    EXPECT_EQ(FGrid.CellText(1, 1), QStringLiteral("(null)"));
    EXPECT_EQ(FGrid.CellText(1, 3), QStringLiteral("(blob)"));
    EXPECT_TRUE(FGrid.CellText(2, 2).startsWith(QStringLiteral("a long note zzz")));
    // A text stored in an integer column shows what is stored, marked as suspicious.
    EXPECT_EQ(FGrid.CellText(2, 1), QStringLiteral("twelve"));
    EXPECT_TRUE(FGrid.Model()->index(2, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(FGrid.Model()->index(0, 1).data(Qt::BackgroundRole).isValid());
    FGrid.View()->setColumnWidth(2, 220);
    const QImage image =
        Screenshots::Save(FGrid, QStringLiteral("DataGridSQLite_") + QString::fromUtf8(Library().Name));
    const QRect cell = FGrid.View()->visualRect(FGrid.Model()->index(2, 1));
    const QPoint at = FGrid.View()->viewport()->mapTo(&FGrid, QPoint(cell.left() + 2, cell.top() + 2));
    EXPECT_EQ(image.pixelColor(at * image.devicePixelRatio()),
              FGrid.Model()->index(2, 1).data(Qt::BackgroundRole).value<QColor>());
}

// Regression: text that is no valid UTF-8 showed U+FFFD unmarked, as if the bytes were that character.
TEST_P(TGridOverSQLite, TextThatIsNoValidUtf8ShowsMarked)
{
    FDatabase->Execute(QStringLiteral("create table w(id integer primary key, v text);"
                                      "insert into w values (1, 'fine'), (2, cast(x'41ff42' as text))"));
    Open(QStringLiteral("select * from w"));
    EXPECT_EQ(FGrid.CellText(0, 1), QStringLiteral("fine"));
    EXPECT_EQ(FGrid.CellText(1, 1), QStringLiteral("A\uFFFDB"));
    EXPECT_FALSE(FGrid.Model()->index(0, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(FGrid.Model()->index(1, 1).data(Qt::BackgroundRole).isValid());
}

// Regression: names were quoted in forms the filter language cannot read ("a]b",
// [x'y]), and the SQL dataset silently showed no row.
TEST_P(TGridOverSQLite, FilterRowFiltersColumnsOfAnyName)
{
    FDatabase->Execute(QStringLiteral("create table names(\"a]b\" text, \"x'y\" text, \"q\"\"r\" text, "
                                      "\"two\nlines\" text, \"[s]\" text, \"order\" text);"
                                      "insert into names values ('r1', 'r1', 'r1', 'r1', 'r1', 'r1'), "
                                      "('r2', 'r2', 'r2', 'r2', 'r2', 'r2'), ('r3', 'r3', 'r3', 'r3', 'r3', 'r3')"));
    Open(QStringLiteral("select * from names"));
    FGrid.SetShowFilter(true);
    ASSERT_EQ(FGrid.FilterRow()->CellCount(), 6);
    for (int column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        FGrid.FilterRow()->Clear();
        FGrid.SetFilterRowText(column, QStringLiteral("r2"));
        FGrid.ApplyFilterRow();
        EXPECT_TRUE(FDataSet->Filtered());
        EXPECT_EQ(FGrid.RowCount(), 1) << FDataSet->Filter().toStdString();
        EXPECT_EQ(FGrid.CellText(0, column), QStringLiteral("r2"));
        EXPECT_EQ(FGrid.FilterBox()->ShownText(), FDataSet->Filter());
    }
    // A filter that cannot be applied says so in the box and keeps every row.
    FGrid.FilterRow()->Clear();
    FGrid.SetFilterRowText(0, QStringLiteral("a\rb"));
    InputEvents::KeyClick(FGrid.FilterRow()->Cell(0), Qt::Key_Return);
    EXPECT_EQ(FGrid.FilterBox()->ShownText(), QStringLiteral("A filter value cannot contain a line break"));
    EXPECT_FALSE(FDataSet->Filtered());
    EXPECT_EQ(FGrid.RowCount(), 3);
}

// Regression: the editor of a cell holding a long value got the 512-byte preview
// the row keeps, which showed without the cut mark: typing one character into a
// cell of 300,000 characters and pressing Enter stored 513.
TEST_P(TGridOverSQLite, ALongValueIsEditedWholeAndShownMarkedAsCut)
{
    constexpr int Length = 300000;
    FDatabase->Execute(QStringLiteral("create table big(id integer primary key, t text);"
                                      "insert into big values (1, 'short'), (2, replace(hex(zeroblob(%1)), '0', 'x'))")
                           .arg(Length / 2));
    QAbstractItemModelTester tester(FGrid.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TDLSQLDataSet &data = Open(QStringLiteral("select * from big"));
    QAbstractItemModel &model = *FGrid.Model();
    const QModelIndex cell = model.index(1, 1);
    EXPECT_EQ(model.data(cell).toString(), QString(512, u'x') + QStringLiteral("(...)"));
    // Once from another row, once from the cell's own.
    for (int typed = 1; typed <= 2; ++typed) {
        SCOPED_TRACE(typed);
        const QString whole = model.data(cell, Qt::EditRole).toString();
        EXPECT_EQ(whole.size(), Length + typed - 1);
        ASSERT_TRUE(model.setData(cell, whole + u'y'));
        EXPECT_EQ(FDatabase->QuerySingleValue(QStringLiteral("select length(t) from big where id = 2")),
                  QString::number(Length + typed));
        EXPECT_EQ(data.RecNo(), 2);
    }
    // An editor closed unchanged writes nothing.
    const qint64 changes = FDatabase->GetTotalChanges();
    EXPECT_TRUE(model.setData(cell, model.data(cell, Qt::EditRole)));
    EXPECT_EQ(FDatabase->GetTotalChanges(), changes);
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGridOverSQLite);

} // namespace
