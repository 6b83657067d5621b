// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridFormatRules.h"
#include "ui/grid/DBGridModel.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "GridTestData.h"
#include "InputEvents.h"
#include "LookScope.h"
#include "Screenshots.h"
#include "support/PaintCounter.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScreen>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

// An owner counting the notices of one grid event.
struct TNotifyCounter : QObject {
    int Count = 0;
    // The sender is ignored, so a counter tells notices apart only by being bound to a single
    // event. Tests read Count directly and expect exact totals, so a notice raised twice for one
    // change fails them.
    void Notified(QObject *) { ++Count; }
};

// A grid over a dataset, shown at a size that holds about twenty rows.
class TGridFixture : public ::testing::Test {
protected:
    // Connects the dataset through FSource, sizes and shows the grid, then lets events run so that
    // a test starts from a laid-out, painted grid. The dataset is usually a local of the test
    // body, so it is destroyed before FSource and FGrid, which are members of the fixture.
    void Show(TDataSet &ADataSet, int AHeight = 0)
    {
        FSource.SetDataSet(&ADataSet);
        FGrid.SetDataSource(&FSource);
        // The height is built from the row height and the header's hint instead of a fixed number,
        // so about the same number of rows fits with another font or style. With rows of 20 pixels
        // and a header of 24 it is 20 * 20 + 24 + 30 = 454.
        const int rowHeight = FGrid.View()->verticalHeader()->defaultSectionSize();
        FGrid.resize(500, AHeight > 0 ? AHeight
                                      : 20 * rowHeight + FGrid.View()->horizontalHeader()->sizeHint().height() + 30);
        FGrid.show();
        // Under a real X server the first expose comes when the server sends it;
        // a paint it brings later would count as one the test's change caused.
        if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&FGrid));
        }
        // Layout and pending paints are dealt with here; otherwise visible row counts, paint
        // counts and read ranges taken by a test would still include the work of the first
        // display.
        QApplication::processEvents();
    }

    TKorrinGridModel &Model() { return *FGrid.Model(); }

    // Declared before FGrid so that it is destroyed after it: the grid holds a pointer to this
    // source until its own destructor has run.
    TDataSource FSource;
    TKorrinDBGridDX FGrid;
};

// ---------------------------------------------------------------------------
// The model

TEST_F(TGridFixture, ModelPassesTheModelTesterThroughEditsFiltersAndBufferMoves)
{
    TGridMemDataSet data;
    // The tester is attached while the model is still empty, so it also watches the change from no
    // dataset to 600 rows. In Fatal mode the first broken rule of the model interface ends the
    // run, so the steps below are checked even where no expectation follows them.
    QAbstractItemModelTester tester(&Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    data.Fill(600);
    Show(data);
    // The model holds a window of the result while the grid counts the whole of it: 600 rows are
    // more than the buffer, so the model reports BufferRows and the grid 600.
    EXPECT_EQ(Model().rowCount(), TKorrinGridModel::BufferRows);
    EXPECT_EQ(Model().columnCount(), 3);
    EXPECT_EQ(FGrid.RowCount(), 600);

    FGrid.SetTopRow(450);
    EXPECT_EQ(FGrid.TopRow(), 450);
    // Grid rows count from 0 over the whole result and the generated names from 1, so row 450
    // shows name 451.
    EXPECT_EQ(FGrid.CellText(450, 1), QStringLiteral("name 451"));

    data.Last();
    data.Edit();
    data.Name->SetAsString(QStringLiteral("last"));
    data.Post();
    EXPECT_EQ(FGrid.CellText(599, 1), QStringLiteral("last"));

    data.First();
    data.Delete();
    EXPECT_EQ(FGrid.RowCount(), 599);
    data.SetFilterText(QStringLiteral("Id < 11"));
    data.SetFiltered(true);
    // The first record, Id 1, was deleted above, so Id < 11 leaves Ids 2 to 10, which is nine
    // rows. They fit in the buffer, so model and grid now report the same count.
    EXPECT_EQ(FGrid.RowCount(), 9);
    EXPECT_EQ(Model().rowCount(), 9);
    data.SetFiltered(false);
    data.Close();
    // Closing must empty the model in both directions: with the fields gone, a column left behind
    // would have nothing to read from.
    EXPECT_EQ(Model().rowCount(), 0);
    EXPECT_EQ(Model().columnCount(), 0);
}

TEST_F(TGridFixture, CellsShowNullBlobLongTextAndSuspiciousValues)
{
    TGridMemDataSet data;
    data.Open();
    // The last argument makes the name null instead of an empty string, which is what lets the
    // cell show its null placeholder.
    data.AppendRow(1, QString(), true);
    data.AppendRow(2, QString(2000, u'x'));
    data.AppendRow(3, QStringLiteral("~12"));
    data.AppendRow(4, QStringLiteral("two\nlines"));
    data.First();
    data.Edit();
    // The blob is written to the first row alone, so row 0 shows the blob placeholder in column 2
    // while row 1 still shows the null one.
    data.Data->SetAsBytes(QByteArray("\x01\x02", 2));
    data.Post();
    Show(data);

    EXPECT_EQ(FGrid.CellText(0, 1), QStringLiteral("(null)"));
    EXPECT_EQ(FGrid.CellText(0, 2), QStringLiteral("(blob)"));
    EXPECT_EQ(FGrid.CellText(1, 2), QStringLiteral("(null)"));
    // Long text without a break is cut to the display limit and marked.
    EXPECT_EQ(FGrid.CellText(1, 1), QString(1024, u'x') + QStringLiteral("(...)"));
    // The leading tilde in this test data flags the value as suspicious: the cell shows the text
    // without it, and the flag comes out through the background role instead.
    EXPECT_EQ(FGrid.CellText(2, 1), QStringLiteral("12"));
    EXPECT_EQ(FGrid.CellText(3, 1), QStringLiteral("two\nlines"));
    const QModelIndex suspicious = Model().index(2, 1);
    // The flagged row returns a brush for its ground; the ordinary row returns an invalid value,
    // which leaves the ground to the view.
    EXPECT_TRUE(suspicious.data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(Model().index(3, 1).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(Model().index(0, 0).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight, Qt::AlignRight);

    FGrid.SetShowNullValues(false);
    // With null placeholders off a null reads as an empty string, so the text alone no longer
    // tells it from an empty value.
    EXPECT_EQ(FGrid.CellText(0, 1), QString());
    FGrid.SetHighlightSuspiciousValues(false);
    EXPECT_FALSE(suspicious.data(Qt::BackgroundRole).isValid());

    // The owner may name a blob cell itself.
    struct TOwner : QObject {
        void BlobText(QObject *, TField *, const Variant &, bool, QString &AText, bool &AHandled)
        {
            AText = QStringLiteral("2 bytes");
            // Setting AHandled makes the grid take AText in place of its own blob placeholder.
            AHandled = true;
        }
    } owner;
    FGrid.SetOnGetBlobDisplayText(TKorrinGetBlobDisplayTextEvent(&owner, &TOwner::BlobText));
    EXPECT_EQ(FGrid.CellText(0, 2), QStringLiteral("2 bytes"));
}

TEST_F(TGridFixture, DisplayLimitsFollowTheProgramDefaultUnlessTheGridHasItsOwn)
{
    TGridMemDataSet data;
    data.Open();
    data.AppendRow(1, QString(100, u'y'));
    Show(data);
    TKorrinDBGridDX own;
    TDataSource ownSource;
    ownSource.SetDataSet(&data);
    own.SetDataSource(&ownSource);
    own.SetMaxDisplayTextLength(50);
    own.show();

    // The default is changed after both grids are on screen. FGrid has no limit of its own and
    // must follow at once, cutting 100 characters to 20, while the other grid stays at its own 50.
    SetDefaultMaxDisplayTextLength(20);
    EXPECT_EQ(FGrid.CellText(0, 1), QString(20, u'y') + QStringLiteral("(...)"));
    EXPECT_EQ(own.CellText(0, 1), QString(50, u'y') + QStringLiteral("(...)"));
    // The default belongs to the whole program, so it is put back for the tests that run later;
    // the cell test above counts on 1024. Under that limit the 100 characters are shown whole,
    // without the cut mark.
    SetDefaultMaxDisplayTextLength(1024);
    EXPECT_EQ(FGrid.CellText(0, 1).size(), 100);
}

// The column titles are measured once for as long as they, the font and the
// sorting stay, however often the model is reset; the hint is what a header
// measuring them anew gives.
TEST_F(TGridFixture, ColumnTitlesAreMeasuredOnlyWhenTheyChange)
{
    TGridMemDataSet data;
    data.Fill(30);
    Show(data);
    // The cast relies on the grid installing its own header class on the view; it is needed to
    // reach Measures(), the count of real measurements.
    auto &header = static_cast<TKorrinColumnHeader &>(*FGrid.View()->horizontalHeader());
    // Gives the size hint a header without any stored measurement would return. The font, the
    // highlighting of sections and the sort indicator are copied because they affect the hint;
    // leaving one out would make the two headers differ for a reason that has nothing to do with
    // storing.
    auto fresh = [&] {
        QHeaderView plain(Qt::Horizontal);
        plain.setModel(&Model());
        plain.setFont(header.font());
        plain.setHighlightSections(header.highlightSections());
        plain.setSortIndicatorShown(header.isSortIndicatorShown());
        return plain.sizeHint();
    };
    // Read after Show, so the measuring done for the first display is not counted against the
    // resets that follow.
    const int measures = header.Measures();
    for (int i = 0; i < 3; ++i) {
        Model().Reset();
        EXPECT_EQ(header.sizeHint(), fresh());
    }
    EXPECT_EQ(header.Measures(), measures);

    const struct {
        const char *Name;
        std::function<void()> Change;
    } changes[] = {
        {"a title", [&] { data.Name->SetDisplayLabel(QStringLiteral("Two\nlines")); }},
        {"the font", [&] { header.setFont(QFont(header.font().family(), header.font().pointSize() + 6)); }},
        {"the sort indicator", [&] { FGrid.SetSorting(true); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.Name);
        // The change, the reset and the request for the hint may together cost exactly one
        // measurement. No increase would mean a stale hint was kept, and two would mean it was
        // measured again without need. The plain header in fresh() does not touch this counter.
        const int before = header.Measures();
        change.Change();
        Model().Reset();
        EXPECT_EQ(header.sizeHint(), fresh());
        EXPECT_EQ(header.Measures(), before + 1);
    }
}

TEST_F(TGridFixture, ModelReadsOnlyTheRowsOfItsBuffer)
{
    TGridMemDataSet data;
    data.Fill(20000);
    // Filling the dataset may read its rows, so the range is cleared before the grid is connected
    // and then covers just what the display causes.
    data.ResetReadRange();
    Show(data);
    QApplication::processEvents();
    // grab() forces a paint, so the reads made by painting cells have happened before the range is
    // checked.
    FGrid.grab();
    // The first screen reads rows of the first buffer only.
    EXPECT_GE(data.MinRowRead, 0);
    EXPECT_LT(data.MaxRowRead, TKorrinGridModel::BufferRows);

    data.ResetReadRange();
    FGrid.SetTopRow(15000);
    FGrid.grab();
    // After the jump the reads must lie from Offset() up to, but not including, Offset() +
    // BufferRows. A read below that range would show that rows on the way to 15000 were visited.
    EXPECT_GE(data.MinRowRead, Model().Offset());
    EXPECT_LT(data.MaxRowRead, Model().Offset() + TKorrinGridModel::BufferRows);
    EXPECT_LE(Model().Offset(), 15000);

    // Page by page to the end: every row is read about once.
    const std::int64_t before = Model().RowsRead();
    // With 20 visible rows the loop makes 1000 stops, and the bound below allows 40000 reads, or
    // 40 a stop. That leaves room for buffers that overlap, but reading a buffer of more than 40
    // rows again at each stop would break it.
    const int page = FGrid.VisibleRowCount();
    for (int top = 0; top < 20000; top += page) {
        FGrid.SetTopRow(top);
        FGrid.grab();
    }
    EXPECT_LE(Model().RowsRead() - before, 2 * 20000);
}

TEST_F(TGridFixture, WindowedStoreIsNeverLoadedWhole)
{
    TWindowedDataSet data(1000000);
    data.Open();
    Show(data);
    FGrid.grab();
    EXPECT_EQ(FGrid.RowCount(), 1000000);
    // The scroll bar counts rows of the whole result. Its maximum is the last possible top row, so
    // at the end the final page is full and not trailed by blank space.
    EXPECT_EQ(FGrid.RowScrollBar()->maximum(), 1000000 - FGrid.VisibleRowCount());
    // Opening and painting may cost up to two windows of rows; a load that grew with the million
    // rows of the store would go far past this.
    EXPECT_LE(data.RowsLoaded, 2 * DefaultBufferedLimit());

    // Cleared so that the distant jump is measured alone. LargestLoad is not cleared, so its check
    // below covers the opening as well.
    data.RowsLoaded = 0;
    FGrid.SetTopRow(900000);
    FGrid.grab();
    EXPECT_EQ(FGrid.RowScrollBar()->value(), 900000);
    EXPECT_EQ(FGrid.CellText(900000, 0), QStringLiteral("900001"));
    EXPECT_EQ(FGrid.CellText(900000, 1), QStringLiteral("row 900001"));
    EXPECT_LE(data.RowsLoaded, 2 * DefaultBufferedLimit());
    EXPECT_LE(data.LargestLoad, DefaultBufferedLimit());
    // Scrolling did not move the dataset.
    EXPECT_EQ(data.RecNo(), 1);
}

// ---------------------------------------------------------------------------
// Sorting

TEST_F(TGridFixture, OrderClauseListsTheSortedColumnsAlwaysQuoted)
{
    TGridMemDataSet data;
    data.Fill(3);
    Show(data);
    TNotifyCounter changes;
    FGrid.SetOnSortingChanged(TKorrinNotifyEvent(&changes, &TNotifyCounter::Notified));
    EXPECT_EQ(FGrid.OrderClause(), QString());
    // The second argument asks for descending order, and the third keeps the columns already
    // sorted and adds this one behind them. Name replaces whatever was there and Id is appended,
    // which gives [Name] DESC, [Id]; the later call for A passes false and drops both.
    FGrid.SortByField(QStringLiteral("Name"), true, false);
    FGrid.SortByField(QStringLiteral("Id"), false, true);
    EXPECT_EQ(FGrid.OrderClause(), QStringLiteral("order by [Name] DESC, [Id]"));
    FGrid.SortByField(QStringLiteral("A"), false, false);
    FGrid.SortByField(QStringLiteral("B"), true, true);
    EXPECT_EQ(FGrid.OrderClause(), QStringLiteral("order by [A], [B] DESC"));
    // One notice for each of the four calls, whether it replaced the sorting or added to it.
    EXPECT_EQ(changes.Count, 4);

    // Header clicks sort only with Sorting on; a second click turns the order round.
    FGrid.ClearSorting();
    QHeaderView *header = FGrid.View()->horizontalHeader();
    // Five pixels in from the left border and at half height, the click lands on the title of
    // column 1 and clear of the border, where a header takes a press as the start of a resize.
    const QPoint name(header->sectionViewportPosition(1) + 5, header->height() / 2);
    InputEvents::MouseClick(header->viewport(), Qt::LeftButton, name);
    EXPECT_EQ(FGrid.OrderClause(), QString());
    FGrid.SetSorting(true);
    InputEvents::MouseClick(header->viewport(), Qt::LeftButton, name);
    EXPECT_EQ(FGrid.OrderClause(), QStringLiteral("order by [Name]"));
    InputEvents::MouseClick(header->viewport(), Qt::LeftButton, name);
    EXPECT_EQ(FGrid.OrderClause(), QStringLiteral("order by [Name] DESC"));
}

// Parameterised so that the test runs with the drivers the instantiation below supplies. The
// clause is judged by executing it in SQLite, not by comparing its text.
class TGridOrderClauseOracle : public SQLiteLibraryTest {};

// Regression: names written as "[" + name + "]" broke the re-query for a name
// holding "]" and let a crafted name append SQL of its own.
TEST_P(TGridOrderClauseOracle, AwkwardNamesSortThroughSQLite)
{
    // Declared before the database so that it is destroyed after it: the file has to be closed
    // before its folder can be removed.
    TempFolder folder;
    TTestDatabase db(Driver(), folder.FilePath(QStringLiteral("order.db")));
    // The names carry what breaks careless quoting: a closing bracket, a keyword, a double quote,
    // a space, an opening bracket, and a bracket followed by further statements.
    const QStringList names = {QStringLiteral("a]b"),  QStringLiteral("order"),
                               QStringLiteral("x\"y"), QStringLiteral("sp ace"),
                               QStringLiteral("[br"),  QStringLiteral("k] desc; drop table t; --")};
    QStringList columns;
    for (const QString &name : names) {
        columns << QuoteIdentifierAlways(name);
    }
    // Exec returns the error text, so an empty string means success. The test stops here on
    // failure, since the later queries need this table.
    ASSERT_EQ(db.Exec(QStringLiteral("create table t (%1);").arg(columns.join(QStringLiteral(", ")))), QString());
    for (int i = 0; i < 3; ++i) {
        QStringList values;
        for (int c = 0; c < names.size(); ++c) {
            // Shifting by the column number gives each column the values 0, 1 and 2 in a rotated
            // order: 0,1,2, then 1,2,0, then 2,0,1. None of these is 2,1,0, so a clause that
            // sorted nothing cannot pass the descending check by luck of insertion order.
            values << QString::number((i + c) % 3);
        }
        ASSERT_EQ(db.Exec(QStringLiteral("insert into t values (%1);").arg(values.join(u','))), QString());
    }

    // This dataset has the fields but no rows; it is there to give the grid columns, while the
    // rows being sorted live in the SQLite table.
    TDLMemDataSet data;
    for (const QString &name : names) {
        AddField<TLargeintField>(data, name);
    }
    data.Open();
    TDataSource source;
    source.SetDataSet(&data);
    TKorrinDBGridDX grid;
    grid.SetDataSource(&source);
    for (const QString &name : names) {
        grid.SortByField(name, true, false);
        const QString sql = QStringLiteral("select %1 from t ").arg(QuoteIdentifierAlways(name)) + grid.OrderClause();
        EXPECT_EQ(db.Rows(sql), QStringList({QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}))
            << sql.toStdString();
    }
    grid.SortByField(names[0], false, false);
    grid.SortByField(names[5], true, true);
    // Uses the first and last names together, so that the separator between two awkward names is
    // parsed too. A count of 3 shows that the statement ran and the rows are still there.
    EXPECT_EQ(db.Rows(QStringLiteral("select count(*) from t ") + grid.OrderClause()).value(0), QStringLiteral("3"));
    // The table list must still hold t and nothing else, which proves that the statement text
    // inside the last name was read as part of a name.
    EXPECT_EQ(db.Rows(QStringLiteral("select name from sqlite_master")), QStringList{QStringLiteral("t")});
}

INSTANTIATE_SQLITE_LIBRARY_TEST(TGridOrderClauseOracle);

// ---------------------------------------------------------------------------
// Filter row

struct TFilterCase {
    // The plain field name, before quoting. A simple name goes into the condition as it is, a
    // keyword or a name with a space gets brackets, and a name that holds a closing bracket gets
    // double quotes with its inner quotes doubled.
    const char *Field;
    // Decides how an entry without an operator is read: text is matched as a prefix, a number by
    // equality.
    TFieldType Type;
    const char *Typed;
    // Empty where the entry gives no condition at all, as for blanks.
    const char *Expected;
};

TEST(GridFilter, TypedValuesBecomeLiterals)
{
    // Text without an operator becomes a LIKE with a trailing percent sign, unless it already
    // holds one: abc gives 'abc%', a%c stays 'a%c'. A leading operator is taken off and its value
    // compared exactly, and null turns into IS NULL or IS NOT NULL. In a numeric column a number
    // is written in normal form, .5 as 0.5 and -3.5 in parentheses; anything else, such as 1 or
    // 1=1, becomes a quoted string and so stays a value.
    const TFilterCase cases[] = {
        {"Name", TFieldType::ftWideString, "", ""},
        {"Name", TFieldType::ftWideString, "  ", ""},
        {"Name", TFieldType::ftWideString, "abc", "Name LIKE 'abc%'"},
        {"Name", TFieldType::ftWideString, "O'Brien", "Name LIKE 'O''Brien%'"},
        {"Name", TFieldType::ftWideString, "a%c", "Name LIKE 'a%c'"},
        {"Name", TFieldType::ftWideString, "=x') OR (1=1", "Name = 'x'') OR (1=1'"},
        {"Name", TFieldType::ftWideString, "<> b", "Name <> 'b'"},
        {"Name", TFieldType::ftWideString, "null", "Name IS NULL"},
        {"Name", TFieldType::ftWideString, "<>NULL", "Name IS NOT NULL"},
        {"Id", TFieldType::ftLargeint, "42", "Id = 42"},
        {"Id", TFieldType::ftLargeint, ">= -3.5", "Id >= (-3.5)"},
        {"Id", TFieldType::ftFloat, "1e5", "Id = 1E5"},
        {"Id", TFieldType::ftFloat, ".5", "Id = 0.5"},
        {"Id", TFieldType::ftLargeint, "abc", "Id = 'abc'"},
        {"Id", TFieldType::ftLargeint, "1 or 1=1", "Id = '1 or 1=1'"},
        {"order", TFieldType::ftWideString, "x", "[order] LIKE 'x%'"},
        {"my col", TFieldType::ftWideString, "x", "[my col] LIKE 'x%'"},
        {"q\"r", TFieldType::ftWideString, "x", "[q\"r] LIKE 'x%'"},
        {"a]\"b", TFieldType::ftWideString, "x", "\"a]\"\"b\" LIKE 'x%'"},
    };
    for (const TFilterCase &c : cases) {
        SCOPED_TRACE(c.Typed);
        EXPECT_EQ(GridFilter::ConditionText(QString::fromUtf8(c.Field), c.Type, QString::fromUtf8(c.Typed)),
                  QString::fromUtf8(c.Expected));
    }
    // Empty conditions are dropped and the others wrapped in parentheses, so the AND joining them
    // cannot regroup what stands inside one.
    EXPECT_EQ(GridFilter::JoinConditions({QStringLiteral("a = 1"), QString(), QStringLiteral("b = 2")}),
              QStringLiteral("(a = 1) AND (b = 2)"));
    // A carriage return is refused with an exception instead of being written into the literal;
    // the filter row passes this error on to its caller.
    EXPECT_THROW(GridFilter::TextLiteral(QStringLiteral("a\rb")), ECustomException);
}

TEST_F(TGridFixture, FilterRowFiltersTheDatasetAndTheBoxSwitchesIt)
{
    TGridMemDataSet data;
    data.Open();
    data.AppendRow(1, QStringLiteral("apple"));
    data.AppendRow(2, QStringLiteral("banana"));
    data.AppendRow(3, QStringLiteral("x') OR (1=1"));
    data.AppendRow(4, QStringLiteral("apricot"));
    data.First();
    Show(data);
    FGrid.SetShowFilter(true);
    ASSERT_EQ(FGrid.FilterRow()->CellCount(), 3);

    // Setting the text does not filter yet; ApplyFilterRow turns the cells into one condition and
    // hands it to the dataset. The prefix ap matches apple and apricot, hence two rows.
    FGrid.SetFilterRowText(1, QStringLiteral("ap"));
    FGrid.ApplyFilterRow();
    EXPECT_EQ(data.Filter(), QStringLiteral("(Name LIKE 'ap%')"));
    EXPECT_TRUE(data.Filtered());
    EXPECT_EQ(FGrid.RowCount(), 2);
    EXPECT_EQ(FGrid.FilterBox()->ShownText(), data.Filter());

    // A typed quote stays inside the literal: only the row with that very text passes.
    FGrid.SetFilterRowText(1, QStringLiteral("=x') OR (1=1"));
    FGrid.ApplyFilterRow();
    EXPECT_EQ(FGrid.RowCount(), 1);
    EXPECT_EQ(FGrid.CellText(0, 0), QStringLiteral("3"));

    // The name cell is emptied first because the conditions of the cells are joined by AND; with
    // the old text left in it, Id > 2 would narrow the single row found before.
    FGrid.SetFilterRowText(1, QString());
    FGrid.SetFilterRowText(0, QStringLiteral(">2"));
    FGrid.ApplyFilterRow();
    EXPECT_EQ(FGrid.RowCount(), 2);
    // Switching the filter off keeps its text, so switching it on again brings back Ids 3 and 4
    // without anything being typed anew.
    FGrid.SetFilterActive(false);
    EXPECT_FALSE(data.Filtered());
    EXPECT_EQ(FGrid.RowCount(), 4);
    FGrid.SetFilterActive(true);
    EXPECT_EQ(FGrid.RowCount(), 2);

    // The filter box's clear button empties the row and shows every row.
    QList<QToolButton *> buttons = FGrid.FilterBox()->findChildren<QToolButton *>();
    // Exactly one button is required, since the next line clicks the first one it finds; a second
    // button in the box would make that choice unclear.
    ASSERT_EQ(buttons.size(), 1);
    buttons[0]->click();
    EXPECT_EQ(FGrid.FilterRow()->Text(0), QString());
    EXPECT_FALSE(data.Filtered());
    EXPECT_EQ(FGrid.RowCount(), 4);
}

TEST_F(TGridFixture, KeysOfTheFilterRowAreNotTheGridsKeys)
{
    TGridMemDataSet data;
    data.Fill(5);
    Show(data);
    FGrid.SetShowFilter(true);
    int downs = 0;
    int presses = 0;
    // A local class cannot use the local variables of the test, so it reaches the counters through
    // pointers, which are set before the events are connected.
    struct TOwner : QObject {
        int *Downs;
        int *Presses;
        void KeyDown(QObject *, int &, int) { ++*Downs; }
        void KeyPress(QObject *, QChar &) { ++*Presses; }
    } owner;
    owner.Downs = &downs;
    owner.Presses = &presses;
    FGrid.SetOnKeyDown(TKeyEvent(&owner, &TOwner::KeyDown));
    FGrid.SetOnKeyPress(TKeyPressEvent(&owner, &TOwner::KeyPress));
    // Read-only keeps the letter from opening a cell editor, which would then receive keys in
    // place of the grid.
    FGrid.SetReadOnly(true);
    InputEvents::KeyClick(FGrid.View(), Qt::Key_Down);
    InputEvents::KeyClick(FGrid.View(), Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    // Both keys raise the key-down event, but the arrow carries no character, so just the letter
    // raises the key-press event.
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(presses, 1);
    EXPECT_FALSE(FGrid.IsFilterRowFocused());

    QLineEdit *cell = FGrid.FilterRow()->Cell(1);
    // The key is sent to the filter cell, a child of the grid. The counters must stay at 2 and 1,
    // which shows that the grid does not report keys typed into its children as its own.
    cell->setFocus();
    InputEvents::KeyClick(cell, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(downs, 2);
    EXPECT_EQ(presses, 1);
}

// A letter typed into a read-only grid jumped to a row whose text began with it.
TEST_F(TGridFixture, TypingIntoAReadOnlyGridSearchesNothing)
{
    TGridMemDataSet data;
    data.Fill(30);
    Show(data);
    FGrid.SetReadOnly(true);
    // Column 1 is made current because its texts all begin with name. A search by typing name 2
    // would leave record 1 for the row of that text.
    FGrid.View()->setCurrentIndex(Model().index(0, 1));
    for (const char *typed : {"n", "name 2", "2"}) {
        InputEvents::KeyClicks(FGrid.View(), QString::fromLatin1(typed));
        EXPECT_EQ(data.RecNo(), 1) << typed;
    }
}

TEST_F(TGridFixture, ValueThatCannotBeFilteredIsReportedAndKeepsEveryRow)
{
    TGridMemDataSet data;
    data.Fill(4);
    Show(data);
    FGrid.SetShowFilter(true);
    FGrid.SetFilterRowText(1, QStringLiteral("a\rb"));
    EXPECT_THROW(FGrid.ApplyFilterRow(), ECustomException);
    // The exception leaves ApplyFilterRow before the dataset is changed, so no half-built filter
    // is active and the four rows stay visible.
    EXPECT_FALSE(data.Filtered());
    EXPECT_EQ(FGrid.RowCount(), 4);
}

// ---------------------------------------------------------------------------
// Selection, keys, scrolling and editing

TEST_F(TGridFixture, FocusFollowsTheDatasetAndTheDatasetFollowsTheFocus)
{
    TGridMemDataSet data;
    data.Fill(1000);
    Show(data);
    EXPECT_EQ(FGrid.FocusedRow(), 0);
    EXPECT_EQ(FGrid.View()->currentIndex().row(), 0);

    // Record numbers count from 1 and grid rows from 0, so record 700 is row 699. The two
    // expectations on the top row then check that it lies inside the page on view.
    data.SetRecNo(700);
    EXPECT_EQ(FGrid.FocusedRow(), 699);
    EXPECT_LE(FGrid.TopRow(), 699);
    EXPECT_GT(FGrid.TopRow() + FGrid.VisibleRowCount(), 699);
    // The view's current index is a row of the buffer; adding the model's offset gives the row in
    // the whole result.
    EXPECT_EQ(Model().Offset() + FGrid.View()->currentIndex().row(), 699);

    // Keys move the dataset; Ctrl+End reaches the last row of the whole result.
    FGrid.SetReadOnly(true);
    InputEvents::KeyClick(FGrid.View(), Qt::Key_Down);
    EXPECT_EQ(data.RecNo(), 701);
    InputEvents::KeyClick(FGrid.View(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(data.RecNo(), 1000);
    EXPECT_EQ(FGrid.TopRow(), 1000 - FGrid.VisibleRowCount());
    InputEvents::KeyClick(FGrid.View(), Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(data.RecNo(), 1);
    EXPECT_EQ(FGrid.TopRow(), 0);

    // A click below the rows selects the last row in view.
    FGrid.SetTopRow(10);
    // Scrolling leaves the dataset where it was, so the record is still the first one and the
    // click has to change it.
    const int before = data.RecNo();
    InputEvents::MouseClick(FGrid.View()->viewport(), Qt::LeftButton,
                            QPoint(FGrid.View()->viewport()->width() - 2, FGrid.View()->viewport()->height() - 1));
    EXPECT_NE(data.RecNo(), before);
    // With 20 visible rows and row 10 on top, the last one in view is row 29, which is record 30.
    EXPECT_EQ(data.RecNo() - 1, FGrid.TopRow() + FGrid.VisibleRowCount() - 1);
}

TEST_F(TGridFixture, SelectionSurvivesBufferMovesAndDeletes)
{
    TGridMemDataSet data;
    data.Fill(1000);
    Show(data);
    QItemSelectionModel *selection = FGrid.View()->selectionModel();
    // The model takes buffer rows, which equal grid rows here because the buffer still starts at
    // the first row. Rows 2 and 4 are the records with Ids 3 and 5.
    selection->select(Model().index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(Model().index(4, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(FGrid.GetSelectedCount(), 2);
    FGrid.SetTopRow(900);
    // The selected rows are known by their number in the whole result, so they are still reported
    // while the buffer holds other rows and the view cannot mark them.
    EXPECT_EQ(FGrid.SelectedRows(), (std::vector<int>{2, 4}));
    FGrid.SetTopRow(0);
    EXPECT_TRUE(selection->isRowSelected(2, QModelIndex()));
    EXPECT_TRUE(selection->isRowSelected(4, QModelIndex()));

    // False skips the question to the owner. Without Ids 3 and 5 the result begins 1, 2, 4, 6, so
    // row 2 shows 4 and row 3 shows 6. Both rows must go in one call even though the first
    // deletion moves the second one up.
    FGrid.DeleteSelected(false);
    EXPECT_EQ(data.RecordCount(), 998);
    EXPECT_EQ(FGrid.CellText(2, 0), QStringLiteral("4"));
    EXPECT_EQ(FGrid.CellText(3, 0), QStringLiteral("6"));
    EXPECT_EQ(FGrid.GetSelectedCount(), 0);

    // With confirmation the owner is asked first.
    selection->select(Model().index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    int asked = 0;
    // The callback receives the number of rows about to go, and its false stops the deletion, so
    // the count stays at 998.
    FGrid.OnConfirmDelete = [&](int ACount) {
        asked = ACount;
        return false;
    };
    FGrid.DeleteSelected(true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(data.RecordCount(), 998);
}

TEST_F(TGridFixture, ScrollPositionIsSavedAndRestored)
{
    TGridMemDataSet empty;
    empty.Open();
    Show(empty);
    // -1 stands for no position: an empty result has no focused row to measure from.
    EXPECT_EQ(FGrid.SaveScrollPosition(), -1);

    TGridMemDataSet data;
    data.Fill(1000);
    FSource.SetDataSet(&data);
    QApplication::processEvents();
    data.SetRecNo(4);
    // The saved number is the distance of the focused row from the top. Record 4 is row 3, and 3 -
    // 5 would put the top at -2, so it is held at 0.
    FGrid.RestoreScrollPosition(5);
    EXPECT_EQ(FGrid.TopRow(), 0);

    data.SetRecNo(501);
    FGrid.SetTopRow(495);
    const int saved = FGrid.SaveScrollPosition();
    // Record 501 is row 500, five rows below the top row 495.
    EXPECT_EQ(saved, 5);
    FGrid.SetTopRow(0);
    // With row 0 on top the focused row 500 lies below the page, so there is again no position to
    // save.
    EXPECT_EQ(FGrid.SaveScrollPosition(), -1);
    FGrid.RestoreScrollPosition(saved);
    // Restoring reckons back from the focused row: 500 - 5 = 495.
    EXPECT_EQ(FGrid.TopRow(), 495);
    FGrid.RestoreScrollPosition(-1);
    EXPECT_EQ(FGrid.TopRow(), 495);

    // A focused row at the top is 0 rows from it; one above the top has no position,
    // so nothing is restored for it.
    for (const int recNo : {496, 495, 491}) {
        SCOPED_TRACE(recNo);
        data.SetRecNo(recNo);
        // The top row is set after the record because moving the dataset scrolls its row into view
        // and would undo it.
        FGrid.SetTopRow(495);
        ASSERT_EQ(FGrid.TopRow(), 495);
        ASSERT_TRUE(FGrid.View()->currentIndex().isValid()) << "the focused row is in the model's buffer";
        // Record 496 is row 495, right at the top, and gives 0. Records 495 and 491 are rows 494
        // and 490, above the top; both give -1 and not a negative distance. The assertion before
        // makes sure this comes from their place and not from a missing current index.
        EXPECT_EQ(FGrid.SaveScrollPosition(), recNo >= 496 ? recNo - 496 : -1);
    }
}

TEST_F(TGridFixture, EditingACellPostsItAndABadValueIsReported)
{
    TGridMemDataSet data;
    data.Fill(50);
    Show(data);
    ASSERT_TRUE(Model().flags(Model().index(3, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(Model().flags(Model().index(3, 2)) & Qt::ItemIsEditable);
    // One setData call moves the dataset to the row, edits the field and posts, so the dataset is
    // back in browse state on record 4 with nothing left pending.
    EXPECT_TRUE(Model().setData(Model().index(3, 1), QStringLiteral("renamed")));
    EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(data.RecNo(), 4);
    EXPECT_EQ(data.Name->AsString(), QStringLiteral("renamed"));
    EXPECT_EQ(FGrid.CellText(3, 1), QStringLiteral("renamed"));

    // Text that is no number is refused by the integer column. The call returns false, keeps the
    // message for LastEditError and gives up the edit, so the row still shows 6 and the dataset is
    // not stuck in edit state.
    EXPECT_FALSE(Model().setData(Model().index(5, 0), QStringLiteral("not a number")));
    EXPECT_FALSE(FGrid.LastEditError().isEmpty());
    EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(FGrid.CellText(5, 0), QStringLiteral("6"));

    FGrid.SetReadOnly(true);
    EXPECT_FALSE(Model().flags(Model().index(3, 1)) & Qt::ItemIsEditable);
}

// An edit left unposted (a cell editor's, the foreign-key picker's) shows in its row at once, also
// past the first buffer and under a filter; the in-place editor starts from it, Cancel brings the
// stored value back.
TEST_F(TGridFixture, AnUnpostedEditShowsInItsRowUntilCancelled)
{
    TGridMemDataSet data;
    data.Fill(600);
    Show(data);
    const struct {
        const char *Filter;
        int RecNo;
        const char *Stored;
    } cases[] = {
        {"", 4, "name 4"},
        {"", 460, "name 460"},
        {"Id > 100", 5, "name 105"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.Filter) + " row " + std::to_string(c.RecNo));
        data.SetFilterText(QString::fromUtf8(c.Filter));
        // An empty filter text stands for no filter. In the last case Id > 100 hides the first
        // hundred rows, so record 5 of the filtered result is name 105, which shows whether the
        // row was found by position or by key.
        data.SetFiltered(*c.Filter != 0);
        data.SetRecNo(c.RecNo);
        const int row = c.RecNo - 1;
        ASSERT_EQ(FGrid.CellText(row, 1), QString::fromUtf8(c.Stored));
        data.Edit();
        data.Name->SetAsString(QStringLiteral("pending"));
        EXPECT_EQ(FGrid.CellText(row, 1), QStringLiteral("pending"));
        // The edit role is what an in-place editor starts from. The index is relative to the
        // buffer, hence the offset taken from the grid row.
        EXPECT_EQ(Model().index(row - Model().Offset(), 1).data(Qt::EditRole).toString(), QStringLiteral("pending"));
        // The pending value belongs to the current record alone; the row after it must still read
        // its stored value.
        EXPECT_NE(FGrid.CellText(row + 1, 1), QStringLiteral("pending"));
        data.Cancel();
        EXPECT_EQ(FGrid.CellText(row, 1), QString::fromUtf8(c.Stored));
    }
}

TEST_F(TGridFixture, PageDownInAnOpenEditorMovesTheDatasetAPage)
{
    TGridMemDataSet data;
    data.Fill(100);
    Show(data);
    const int page = FGrid.VisibleRowCount();
    ASSERT_GE(page, 10);
    // The open editor, whether or not the window has the keyboard's focus.
    const auto openEditor = [this]() -> QWidget * {
        for (auto *editor : FGrid.View()->viewport()->findChildren<QLineEdit *>()) {
            if (editor->isVisible()) {
                return editor;
            }
        }
        return nullptr;
    };
    FGrid.View()->setCurrentIndex(Model().index(0, 1));
    FGrid.View()->edit(Model().index(0, 1));
    QWidget *editor = openEditor();
    ASSERT_NE(editor, nullptr);
    InputEvents::KeyClick(editor, Qt::Key_PageDown);
    // The key, sent to the editor, must act on the grid: from record 1 a page of 20 leads to
    // record 21.
    EXPECT_EQ(data.RecNo(), 1 + page);
    // From record 95 a page of at least 10, as required above, would pass the end, so the move has
    // to stop at the last record, 100.
    data.SetRecNo(95);
    FGrid.View()->edit(FGrid.View()->currentIndex());
    editor = openEditor();
    ASSERT_NE(editor, nullptr);
    InputEvents::KeyClick(editor, Qt::Key_PageDown);
    EXPECT_EQ(data.RecNo(), 100);
}

// The row indicator showed no mark on the current row.
// Whether the row indicator's section of ARow shows a mark, in the pixels its viewport shows.
bool RowMarked(QHeaderView &AIndicator, int ARow)
{
    const QImage image = AIndicator.viewport()->grab().toImage();
    const int top = AIndicator.sectionViewportPosition(ARow);
    // The middle of the section, clear of its borders.
    const QRect middle =
        PixelSamples::InImage(image, *AIndicator.viewport(), *AIndicator.viewport(),
                              QRect(3, top + 3, AIndicator.width() - 6, AIndicator.sectionSize(ARow) - 6));
    const QColor ground = PixelSamples::Ground(image, middle);
    // In a blank section the ink hardly differs from the ground, so its ratio stays near 1; a
    // visible mark has to reach 3.
    return PixelSamples::Contrast(PixelSamples::Ink(image, middle, ground), ground) >= 3.0;
}

// Whether the window's pixels where AWidget stands match, at sampled points, what AWidget paints now.
bool ShowsItsPaint(QWidget &AWidget)
{
    // One image is what the window holds, the other a fresh paint of the widget. They differ where
    // a needed repaint was skipped.
    const QImage shown = PixelSamples::OnScreen(AWidget);
    const QImage painted = AWidget.grab().toImage();
    if (shown.size() != painted.size()) {
        return false;
    }
    for (int y = 0; y < shown.height(); y += 2) {
        for (int x = y % 3; x < shown.width(); x += 3) {
            if (shown.pixel(x, y) != painted.pixel(x, y)) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(TGridFixture, TheRowIndicatorMarksTheCurrentRow)
{
    TGridMemDataSet data;
    data.Fill(10);
    data.SetRecNo(4);
    Show(data);
    QHeaderView &indicator = *FGrid.View()->verticalHeader();
    const auto marked = [&](int ARow) { return RowMarked(indicator, ARow); };
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(2));
    EXPECT_FALSE(marked(6));
    data.SetRecNo(7);
    // The mark has to appear on the new row and leave the old one; checking just the new row would
    // miss a mark left behind.
    EXPECT_TRUE(marked(6));
    EXPECT_FALSE(marked(3));
}

// Every new result reset the model, and the headers painted all their sections
// again though the same columns and current row came back.
TEST_F(TGridFixture, HeadersRepaintOnlyWhenWhatTheyShowChanges)
{
    TGridMemDataSet data;
    data.Fill(30);
    data.SetRecNo(3);
    Show(data);
    QHeaderView &columns = *FGrid.View()->horizontalHeader();
    QHeaderView &indicator = *FGrid.View()->verticalHeader();
    // The counters are put in place after Show, so the paints of the first display are not among
    // those they see.
    TPaintCounter columnPaints(columns.viewport());
    TPaintCounter indicatorPaints(indicator.viewport());
    // Runs events before the counters are cleared, so that paints still owed to earlier steps are
    // not blamed on the change, and again afterwards, because Qt delivers a requested repaint
    // through the event loop.
    const auto paintsAfter = [&](const std::function<void()> &AChange) {
        QApplication::processEvents();
        columnPaints.Paints = indicatorPaints.Paints = 0;
        AChange();
        QApplication::processEvents();
        return std::pair(columnPaints.Paints, indicatorPaints.Paints);
    };
    // A reset that brings back the same columns and current row must cost no paint. The two checks
    // after it make sure that the saving did not leave a stale picture in the window.
    EXPECT_EQ(paintsAfter([&] { Model().Reset(); }), std::pair(0, 0));
    EXPECT_TRUE(ShowsItsPaint(*columns.viewport()));
    EXPECT_TRUE(ShowsItsPaint(*indicator.viewport()));

    const struct {
        const char *Name;
        std::function<void()> Change;
        // Columns and Indicator say which of the two headers must repaint for the change; the
        // other one must not paint at all.
        bool Columns;
        bool Indicator;
    } changes[] = {
        {"a caption", [&] { data.Name->SetDisplayLabel(QStringLiteral("Label")); }, true, false},
        {"a hidden column", [&] { data.Data->SetVisible(false); }, true, false},
        {"the current row", [&] { data.SetRecNo(7); }, false, true},
        {"the selected rows", [&] { FGrid.SelectAll(); }, false, true},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.Name);
        const auto [columnCount, indicatorCount] = paintsAfter([&] {
            {
                // The scope ends before the reset, so the dataset's controls are enabled again
                // when the model reads the new state. The change itself is made while they are
                // disabled, as when a new result is loaded.
                TDisabledControlsScope controls(data);
                change.Change();
            }
            Model().Reset();
        });
        // Asks whether a header was painted, not how often, since Qt may merge or split repaints.
        EXPECT_EQ(columnCount > 0, change.Columns);
        EXPECT_EQ(indicatorCount > 0, change.Indicator);
    }
    // What the window shows of each header is what the header paints now.
    Screenshots::Save(FGrid, QStringLiteral("DataGridHeadersAfterResets"));
    EXPECT_TRUE(ShowsItsPaint(*columns.viewport()));
    EXPECT_TRUE(ShowsItsPaint(*indicator.viewport()));
    // The changes add up over the loop: the dataset went from record 3 to record 7, so the mark
    // stands at row 6 and is gone from row 2.
    EXPECT_TRUE(RowMarked(indicator, 6));
    EXPECT_FALSE(RowMarked(indicator, 2));
}

TEST_F(TGridFixture, SelectedFieldFocusesItsColumnAndAlwaysNotifies)
{
    TGridMemDataSet data;
    data.Fill(5);
    Show(data);
    TNotifyCounter changes;
    FGrid.SetOnSelectedFieldChange(TKorrinNotifyEvent(&changes, &TNotifyCounter::Notified));
    FGrid.SetSelectedField(data.Name);
    EXPECT_EQ(FGrid.View()->currentIndex().column(), 1);
    EXPECT_EQ(changes.Count, 1);
    data.Data->SetVisible(false);
    // Tells the grid about the new layout, so that the hidden field's column is gone before the
    // field is selected.
    data.DataEvent(TDataEvent::deLayoutChange);
    FGrid.SetSelectedField(data.Data);
    EXPECT_EQ(FGrid.View()->currentIndex().column(), 1);
    // A field without a visible column can still be selected: the focus stays in column 1, yet the
    // field is reported as selected and the owner is told.
    EXPECT_EQ(FGrid.SelectedField(), data.Data);
    EXPECT_EQ(changes.Count, 2);
}

TEST_F(TGridFixture, DoubleClickCallsTheOwnerOrTheRecordEditor)
{
    TGridMemDataSet data;
    data.Fill(5);
    Show(data);
    FGrid.SetReadOnly(true);
    TNotifyCounter clicks;
    FGrid.SetOnDblClick(TKorrinNotifyEvent(&clicks, &TNotifyCounter::Notified));
    const QRect cell = FGrid.View()->visualRect(Model().index(1, 1));
    QMouseEvent event(QEvent::MouseButtonDblClick, QPointF(cell.center()),
                      FGrid.View()->viewport()->mapToGlobal(QPointF(cell.center())), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(FGrid.View()->viewport(), &event);
    EXPECT_EQ(clicks.Count, 1);
    FGrid.SetRecordEditorOnDblClick(true);
    QApplication::sendEvent(FGrid.View()->viewport(), &event);
    // With the record editor switched on, the same double click goes there and no longer to the
    // owner's handler, so the count stays at 1.
    EXPECT_EQ(clicks.Count, 1);
}

// ---------------------------------------------------------------------------
// Conditional formatting

TEST(GridFormatRules, FirstMatchingRuleColoursTheCell)
{
    TKorrinFormatRules rules;
    QAbstractItemModelTester tester(&rules, QAbstractItemModelTester::FailureReportingMode::Fatal);
    rules.AddRule({QStringLiteral("Id"), TFormatOperator::foGreater, QStringLiteral("10"), QColor(Qt::red), {}});
    rules.AddRule({QStringLiteral("Id"), TFormatOperator::foIsNull, QString(), QColor(Qt::gray), {}});
    rules.AddRule({QStringLiteral("Name"), TFormatOperator::foContains, QStringLiteral("AN"), QColor(Qt::green), {}});
    // 9 is not greater than 10 as a number, though it would be as text. No rule matches, which is
    // reported as a null pointer, so callers have to test the result before reading a colour.
    EXPECT_EQ(rules.Match(QStringLiteral("Id"), false, QStringLiteral("9")), nullptr);
    // Numbers compare as numbers, not as text.
    ASSERT_NE(rules.Match(QStringLiteral("Id"), false, QStringLiteral("100")), nullptr);
    EXPECT_EQ(rules.Match(QStringLiteral("Id"), false, QStringLiteral("100"))->Background, QColor(Qt::red));
    // A null is matched by the rule for nulls, although the rule before it names the same field:
    // its comparison does not apply to nulls.
    EXPECT_EQ(rules.Match(QStringLiteral("Id"), true, QString())->Background, QColor(Qt::gray));
    // The rule holds AN in capitals, so finding it in banana shows that the search ignores case.
    EXPECT_NE(rules.Match(QStringLiteral("Name"), false, QStringLiteral("banana")), nullptr);
    // Text that names no colour is refused, and the rule keeps the colour it had.
    EXPECT_FALSE(rules.setData(rules.index(0, TKorrinFormatRules::rcBackground), QStringLiteral("no colour")));
    EXPECT_TRUE(rules.setData(rules.index(0, TKorrinFormatRules::rcOperator), QStringLiteral("<")));
    // The edit turned the first rule into Id < 10, so 9, which matched nothing before, matches
    // now.
    EXPECT_NE(rules.Match(QStringLiteral("Id"), false, QStringLiteral("9")), nullptr);
    rules.RemoveRule(0);
    EXPECT_EQ(rules.Rules().size(), 2u);
}

// ---------------------------------------------------------------------------
// What it looks like

// The grid's filled lines and copied row indicator sections must give exactly
// the pixels of the table view's stroked lines and the style's sections,
// wherever the view stands and whatever part of it is repainted.
TEST_F(TGridFixture, CheapGridLinesAndIndicatorsMatchWhatQtDraws)
{
    TGridMemDataSet data;
    data.Fill(600);
    data.SetRecNo(3);
    Show(data);
    TKorrinGridDBTableView &view = *FGrid.View();
    auto &indicator = static_cast<TKorrinRowIndicatorHeader &>(*view.verticalHeader());
    // Paints the widget into an image with both shortcuts on or off. The magenta ground shows
    // through wherever nothing is painted, so a missed line or one drawn outside the region makes
    // the images differ too.
    auto render = [&](QWidget &AWidget, bool ACheap, const QRegion &ARegion) {
        view.SetFilledGridLines(ACheap);
        indicator.SetCachedSections(ACheap);
        QImage image(AWidget.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::magenta);
        AWidget.render(&image, QPoint(), ARegion, QWidget::DrawChildren);
        return image;
    };
    QWidget &viewport = *view.viewport();
    const QRect whole = viewport.rect();
    const struct {
        const char *Name;
        int Top;
        int ScrollX;
        Qt::LayoutDirection Direction;
        QRegion Region;
    } cases[] = {
        {"whole view", 0, 0, Qt::LeftToRight, whole},
        {"scrolled down and right", 450, 40, Qt::LeftToRight, whole},
        {"two strips", 100, 0, Qt::LeftToRight, QRegion(0, 5, whole.width(), 23) + QRegion(30, 60, 70, 90)},
        {"a rectangle inside cells", 0, 0, Qt::LeftToRight, QRegion(17, 13, 90, 41)},
        {"right to left", 10, 0, Qt::RightToLeft, whole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FGrid.setLayoutDirection(c.Direction);
        FGrid.SetTopRow(c.Top);
        view.horizontalScrollBar()->setValue(c.ScrollX);
        QApplication::processEvents();
        EXPECT_TRUE(render(viewport, false, c.Region) == render(viewport, true, c.Region));
        // The current row's section, the others, and a section drawn again from its copy.
        const QRegion rows = indicator.viewport()->rect();
        // The reference is drawn once without copies and compared with two cached renders, so both
        // the making of a copy and its reuse are covered.
        const QImage drawn = render(*indicator.viewport(), false, rows);
        EXPECT_TRUE(drawn == render(*indicator.viewport(), true, rows));
        EXPECT_TRUE(drawn == render(*indicator.viewport(), true, rows));
    }
    FGrid.setLayoutDirection(Qt::LeftToRight);
}

TEST_F(TGridFixture, KeptLinesOfTextMatchWhatThePainterDraws)
{
    TGridMemDataSet data;
    data.Open();
    // Covers text whose layout is easy to get wrong when it is kept: double, leading and trailing
    // spaces, letter pairs a font may join, a flagged value, and a long line of wide letters.
    const QString texts[] = {
        QStringLiteral("name"),     QStringLiteral("Wide WWW text"),
        QStringLiteral("a  b"),     QStringLiteral(" lead"),
        QStringLiteral("trail "),   QStringLiteral("~stored"),
        QStringLiteral("x"),        QStringLiteral("0.25"),
        QStringLiteral("fi fl ff"), QStringLiteral("mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm")};
    int id = 1;
    for (const QString &text : texts) {
        // Each of the ten texts is followed by a row with a null name, which gives twenty rows,
        // about what the window holds. Multiplying by 37 varies the digits and the width of the
        // number column.
        data.AppendRow(id * 37, text);
        data.AppendRow(id, QString(), true);
        ++id;
    }
    data.First();
    data.SetRecNo(3);
    Show(data);
    TKorrinGridDBTableView &view = *FGrid.View();
    TKorrinCellDelegate &cells = *FGrid.CellDelegate();
    // What the window shows: a painter on the screen lays lines out in the widget's direction.
    auto render = [&](bool AKept) {
        cells.SetKeptLines(AKept);
        return PixelSamples::OnScreen(*view.viewport());
    };
    const struct {
        const char *Name;
        // Zero in Points or RowHeight leaves that setting as it is.
        double Points;
        int RowHeight;
        Qt::LayoutDirection Direction;
    } cases[] = {
        {"the view's font", 0, 0, Qt::LeftToRight},      {"a larger font", 14, 0, Qt::LeftToRight},
        {"a fractional size", 10.5, 0, Qt::LeftToRight}, {"rows lower than a line", 0, 9, Qt::LeftToRight},
        {"right to left", 0, 0, Qt::RightToLeft},
    };
    const QFont original = view.font();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Starts from the saved font in each case, so that a size set by one case does not carry
        // over to the next.
        QFont font = original;
        if (c.Points > 0) {
            font.setPointSizeF(c.Points);
        }
        view.setFont(font);
        FGrid.setLayoutDirection(c.Direction);
        if (c.RowHeight > 0) {
            view.verticalHeader()->setMinimumSectionSize(1);
            view.verticalHeader()->setDefaultSectionSize(c.RowHeight);
        }
        QApplication::processEvents();
        const QImage drawn = render(false);
        // Two null images would compare equal, so an empty capture has to fail here and not pass
        // as a match.
        ASSERT_FALSE(drawn.isNull());
        const QImage kept = render(true);
        EXPECT_TRUE(drawn == kept);
    }
    view.setFont(original);
    FGrid.setLayoutDirection(Qt::LeftToRight);
}

// A grid whose every cell offers an edit button.
class TButtonGrid : public TKorrinDBGridDX {
protected:
    bool HasEditButton(int) override { return true; }
};

TEST(GridLook, KeptEditButtonsMatchWhatTheStyleDraws)
{
    TLookScope look;
    // The empty name keeps the look the program started with. It has to come first, because
    // nothing in the loop takes a skin off again once one is applied.
    for (const char *skin : {"", "DeepWhite", "DeepBlack"}) {
        SCOPED_TRACE(skin);
        if (*skin != 0) {
            Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin)));
        }
        TGridMemDataSet data;
        data.Fill(8);
        data.SetRecNo(2);
        TDataSource source;
        source.SetDataSet(&data);
        TButtonGrid grid;
        grid.SetDataSource(&source);
        grid.resize(400, 200);
        grid.show();
        QApplication::processEvents();
        QWidget &viewport = *grid.View()->viewport();
        TKorrinCellDelegate &cells = *grid.CellDelegate();
        // What the window shows.
        const auto shown = [&](bool AKept) {
            cells.SetKeptButton(AKept);
            return PixelSamples::OnScreen(viewport);
        };
        for (const int points : {0, 15}) {
            SCOPED_TRACE(points);
            if (points > 0) {
                QFont font = grid.View()->font();
                font.setPointSize(points);
                grid.View()->setFont(font);
            }
            const QImage drawn = shown(false);
            ASSERT_FALSE(drawn.isNull());
            // The kept button is compared twice, so that a picture stored by the first paint is
            // also checked when a later one uses it again.
            EXPECT_TRUE(drawn == shown(true));
            EXPECT_TRUE(drawn == shown(true));
        }
        grid.SetDataSource(nullptr);
    }
}

// Placeholders and suspicious values were grey on grey (1.6:1), the mark of a
// suspicious value on an odd row took the alternate-row colour, and a real
// value flagged as suspicious looked like a placeholder.
TEST(GridLook, CellsReadAgainstTheirGroundInEverySkin)
{
    TLookScope look;
    for (const char *skin : {"", "DeepWhite", "DeepBlack"}) {
        SCOPED_TRACE(skin);
        if (*skin != 0) {
            Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin)));
        }
        TGridMemDataSet data;
        data.Open();
        data.AppendRow(1, QStringLiteral("plain text"));
        data.AppendRow(2, QString(), true);
        data.AppendRow(3, QStringLiteral("~42"));
        data.AppendRow(4, QStringLiteral("~43"));
        data.AppendRow(5, QStringLiteral("a long text ") + QString(300, u'z'));
        data.AppendRow(6, QStringLiteral("first line\nsecond line"));
        data.First();
        data.Edit();
        data.Data->SetAsBytes(QByteArray(64, '\x7f'));
        data.Post();
        // Moves the current row to the last one, away from rows 0 to 4, whose colours are sampled
        // below and must not be those of a focused row.
        data.Last();
        TDataSource source;
        source.SetDataSet(&data);
        TKorrinDBGridDX grid;
        grid.SetShowFilter(true);
        grid.SetAlternateRowColor(true);
        grid.FormatRules()->AddRule(
            {QStringLiteral("Id"), TFormatOperator::foEqual, QStringLiteral("5"), QColor(255, 220, 120), {}});
        grid.SetDataSource(&source);
        grid.resize(500, 260);
        grid.show();
        QApplication::processEvents();
        grid.View()->setColumnWidth(1, 220);
        const QImage image =
            Screenshots::Save(grid, QStringLiteral("DataGrid") + (*skin != 0 ? QStringLiteral("_") : QString()) +
                                        QString::fromLatin1(skin));
        QWidget &viewport = *grid.View()->viewport();
        // Finds a cell in the saved image of the whole grid. The rectangle is drawn in by a pixel
        // or two on each side, so that grid lines and borders are not taken for text or ground.
        const auto area = [&](int ARow, int AColumn) {
            const QRect cell = grid.View()->visualRect(grid.Model()->index(ARow, AColumn));
            return PixelSamples::InImage(image, viewport, grid, cell.adjusted(2, 1, -2, -2));
        };
        const auto ground = [&](int ARow, int AColumn) { return PixelSamples::Ground(image, area(ARow, AColumn)); };
        const auto ink = [&](int ARow, int AColumn) {
            return PixelSamples::Ink(image, area(ARow, AColumn), ground(ARow, AColumn));
        };
        const struct {
            const char *Name;
            int Row;
            int Column;
        } cells[] = {{"a value", 0, 1},
                     {"a number on an odd row", 1, 0},
                     {"(blob)", 0, 2},
                     {"(null) on an odd row", 1, 1},
                     {"(null) on an even row", 2, 2},
                     {"suspicious, even row", 2, 1},
                     {"suspicious, odd row", 3, 1}};
        for (const auto &c : cells) {
            SCOPED_TRACE(c.Name);
            // 4.5 to 1 is the usual minimum for text of normal size; placeholders and flagged
            // values have to reach it as plain values do.
            EXPECT_GE(PixelSamples::Contrast(ink(c.Row, c.Column), ground(c.Row, c.Column)), 4.5);
        }
        // The mark stands apart from the row colour beneath it, on odd rows and even.
        EXPECT_GE(PixelSamples::Contrast(ground(3, 1), ground(3, 0)), 1.1);
        EXPECT_GE(PixelSamples::Contrast(ground(2, 1), ground(2, 0)), 1.1);
        // A suspicious value is written as any value; a placeholder is not.
        EXPECT_LT(PixelSamples::Contrast(ink(2, 1), ink(0, 1)), 1.1);
        // The placeholder's ink must differ visibly from that of a plain value, so that a null is
        // not mistaken for text a user stored.
        EXPECT_GE(PixelSamples::Contrast(ink(1, 1), ink(0, 1)), 1.5);
        EXPECT_EQ(ground(4, 0), QColor(255, 220, 120)) << "a format rule's colour";

        // Every column fits: no horizontal bar, also before the view's next layout pass.
        EXPECT_FALSE(grid.View()->horizontalScrollBar()->isVisible());
        // 900 pixels are wider than the 500 of the grid, so the bar must come, and it must go
        // again at 220. No events run in between, so the bar's state has to follow the column
        // width directly.
        grid.View()->setColumnWidth(1, 900);
        EXPECT_TRUE(grid.View()->horizontalScrollBar()->isVisible());
        grid.View()->setColumnWidth(1, 220);
        EXPECT_FALSE(grid.View()->horizontalScrollBar()->isVisible());

        // The narrow first column's filter cell shows its prompt whole.
        QLineEdit *first = grid.FilterRow()->Cell(0);
        const QImage cell = first->grab().toImage();
        // Leaves out the frame of the line edit, which would otherwise count as ink and make the
        // prompt look as wide as its cell.
        const QRect inside = cell.rect().adjusted(3, 4, -3, -4);
        const QColor cellGround = PixelSamples::Ground(cell, inside);
        // Starts with the edges crossed, so the first inked pixel sets both. If there is none, the
        // width comes out as -1 - width + 1, a negative number, and the check below fails.
        int left = cell.width();
        int right = -1;
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (PixelSamples::Contrast(cell.pixelColor(x, y), cellGround) > 1.5) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // Image pixels are turned into logical ones before the comparison: 60 pixels at a ratio of
        // 2 are 30. A tenth is allowed because the ink of a text is a little narrower than its
        // advance width, while a prompt cut short loses more.
        EXPECT_GE((right - left + 1) / cell.devicePixelRatio(),
                  0.9 * first->fontMetrics().horizontalAdvance(first->placeholderText()))
            << "\"" << first->placeholderText().toStdString() << "\" elided";
    }
}

} // namespace
