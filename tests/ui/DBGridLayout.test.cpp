// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/grid/DBGridLayout.h"

#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "GridTestData.h"
#include "Screenshots.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>

#include <vector>

namespace {

// Every character is 7 pixels wide (header texts 8), lines are 10 high and wrap at the width.
class TFakeMeasurer : public ITextMeasurer {
public:
    int TextWidth(const QString &AText) const override { return 7 * int(AText.size()); }
    int HeaderTextWidth(const QString &AText) const override { return 8 * int(AText.size()); }
    int LineHeight() const override { return 10; }
    int WrappedHeight(const QString &AText, int AWidth) const override
    {
        if (AText.isEmpty()) {
            return 0;
        }
        const int perLine = std::max(1, AWidth / 7);
        int lines = 0;
        for (const QString &line : AText.split(u'\n')) {
            lines += std::max<int>(1, int((line.size() + perLine - 1) / perLine));
        }
        return lines * 10;
    }
};

TEST(TColumnWidths, RemembersByNameIgnoringCaseAndOnlyGrows)
{
    TColumnWidths widths;
    widths.Updated = false;
    widths.UpdateWidth(QStringLiteral("Name"), 80);
    EXPECT_TRUE(widths.Updated);
    widths.Updated = false;
    widths.UpdateWidth(QStringLiteral("NAME"), 60);
    EXPECT_FALSE(widths.Updated);
    EXPECT_EQ(widths.GetWidthsByName(QStringLiteral("name")), 80);
    widths.SetWidthsByName(QStringLiteral("name"), 50);
    EXPECT_EQ(widths.Count(), 1);
    EXPECT_EQ(widths.GetWidths(0), 50);
    EXPECT_EQ(widths.GetWidthsByName(QStringLiteral("Other")), 0);
    // A width the user dragged is not widened by texts; another list starts without it.
    widths.SetWidthByHand(QStringLiteral("Name"), 40);
    widths.Updated = false;
    widths.UpdateWidth(QStringLiteral("name"), 90);
    EXPECT_FALSE(widths.Updated);
    EXPECT_EQ(widths.GetWidthsByName(QStringLiteral("name")), 40);
    widths.Updated = false;
    widths.Clear();
    EXPECT_EQ(widths.Count(), 0);
    EXPECT_TRUE(widths.Updated);
    widths.UpdateWidth(QStringLiteral("name"), 90);
    EXPECT_EQ(widths.GetWidthsByName(QStringLiteral("name")), 90);
}

TEST(TColumnSizer, MeasuresTextAndCaptionWithinLimits)
{
    TFakeMeasurer measurer;
    const TColumnSizer sizer(measurer, TGridOverheads{6, 8, 0});
    // W = 7; cell margin max(max(6, 8) + 4, 8) + 8 = 20; header margin 12 + 16 = 28.
    EXPECT_EQ(sizer.W(), 7);
    EXPECT_EQ(sizer.CellMargin(), 20);
    EXPECT_EQ(sizer.HeaderMargin(), 28);
    EXPECT_EQ(sizer.MaxColumnWidth(), 350);
    const QString caption = QStringLiteral("Caption");
    auto measure = [&](const QString &AText, int ACurrent, bool AStretch = false) {
        return sizer.MeasureText(AText, true, TFieldType::ftWideString, caption, ACurrent, AStretch);
    };
    // The caption is wider than the data.
    EXPECT_EQ(measure(QStringLiteral("ab"), 0), 7 * 8 + 28);
    // The longest line counts.
    EXPECT_EQ(measure(QStringLiteral("x\n") + QString(20, u'y') + QStringLiteral("\nz"), 0), 20 * 7 + 20);
    // At most 50 W.
    EXPECT_EQ(measure(QString(100, u'y'), 0), 350);
    // A wider column keeps its width; the quick path records it without measuring.
    EXPECT_EQ(measure(QString(30, u'y'), 300), 300);
    EXPECT_EQ(measure(QString(30, u'y'), 200), 230);
    EXPECT_EQ(measure(QString(30, u'y'), 300, true), std::nullopt);
    EXPECT_EQ(measure(QString(30, u'y'), 220, true), 230);
    // A BLOB that is not display text measures the empty text; a currency adds "$".
    EXPECT_EQ(sizer.MeasureText(QString(40, u'b'), false, TFieldType::ftBlob, QStringLiteral("B"), 0, false), 36);
    EXPECT_EQ(sizer.MeasureText(QStringLiteral("12.50"), false, TFieldType::ftCurrency, QStringLiteral("C"), 0, false),
              6 * 7 + 20);
    // The first width: a BLOB column at least 5 W.
    EXPECT_EQ(sizer.FirstWidth(QString(), TFieldType::ftBlob, QStringLiteral("B")), 36);
    EXPECT_EQ(sizer.FirstWidth(QString(), TFieldType::ftGraphic, QString()), 35);
}

struct TStretchCase {
    int Client;
    int Used;
    bool OtherUnset;
    int Natural;
    std::optional<int> Width;
};

TEST(GridLayout, StretchColumnTakesWhatIsLeft)
{
    const std::vector<TStretchCase> cases = {
        {900, 300, false, 400, 600}, // room: everything left
        {900, 800, false, 500, 300}, // little room: natural width, at most a third
        {900, 800, false, 50, 100},  // but never less than what is left
        {900, 300, true, 400, std::nullopt}, {0, 300, false, 400, std::nullopt}, {900, 950, false, 0, std::nullopt},
    };
    for (const TStretchCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Client << " " << c.Used << " " << c.Natural);
        EXPECT_EQ(GridLayout::StretchWidth(c.Client, c.Used, c.OtherUnset, c.Natural), c.Width);
    }
}

TEST(GridLayout, RowHeightIsCappedAtTheLineLimit)
{
    // Lines of 10, one-line rows of 16: ten lines propose 16 + 9 * 10.
    EXPECT_EQ(GridLayout::CappedRowHeight(106, 10, 16, 3), 36);
    EXPECT_EQ(GridLayout::CappedRowHeight(106, 10, 16, 0), 106);
    EXPECT_EQ(GridLayout::CappedRowHeight(106, 10, 16, 16), 106);
    EXPECT_EQ(GridLayout::CappedRowHeight(16, 10, 16, 1), 16);
}

TEST(GridLayout, HintTextWrapsAtTheLastBlankBeforeEightyCharacters)
{
    const QString letters(200, u'a');
    EXPECT_EQ(GridLayout::WrapHintText(letters), letters);

    const QString word(9, u'w');
    QString words;
    for (int i = 0; i < 20; ++i) {
        words += (i ? QStringLiteral(" ") : QString()) + word;
    }
    const QStringList lines = GridLayout::WrapHintText(words).split(QStringLiteral("\r\n"));
    // Eight words of nine letters are 72 counted characters; the ninth would pass 80.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringList(8, word).join(u' '));
    EXPECT_EQ(lines[1], QStringList(8, word).join(u' '));
    EXPECT_EQ(lines[2], QStringList(4, word).join(u' '));
    // A line break of the text starts the count again.
    const QString broken = QString(70, u'a') + QStringLiteral("\n") + QString(30, u'b') + QStringLiteral(" c");
    EXPECT_EQ(GridLayout::WrapHintText(broken), broken);
    // The 80th counted character itself breaks the line: eight words of ten letters
    // reach it with the last letter of the eighth, 79 counted characters do not.
    const QString ten(10, u't');
    EXPECT_EQ(GridLayout::WrapHintText(QStringList(8, ten).join(u' ')),
              QStringList(7, ten).join(u' ') + QStringLiteral("\r\n") + ten);
    const QString seventyNine = QStringList(7, ten).join(u' ') + QLatin1Char(' ') + QString(9, u'n');
    EXPECT_EQ(GridLayout::WrapHintText(seventyNine), seventyNine);
}

TEST(GridLayout, HintStaysATenthOfASecondACharacterWithinThePauseLimits)
{
    EXPECT_EQ(GridLayout::HintDisplayTime(QString(5, u'x'), 2500), 2500);
    EXPECT_EQ(GridLayout::HintDisplayTime(QString(100, u'x'), 2500), 10000);
    EXPECT_EQ(GridLayout::HintDisplayTime(QString(1000, u'x'), 2500), 25000);
}

TEST(TCellHints, ACellDoesNotHintAgainUntilTheMouseMovedOn)
{
    TCellHints hints;
    const TCellHints::TCell a{1, 2};
    const TCellHints::TCell b{3, 2};
    const auto first = hints.Request(a, QString(100, u'x'), 2500);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->DisplayTime, 10000);
    // Until its time runs out the cell may be asked again (the tip follows the mouse).
    EXPECT_TRUE(hints.Request(a, QString(100, u'x'), 2500).has_value());
    hints.Expired();
    EXPECT_EQ(hints.LastHinted(), a);
    hints.MouseAt(a);
    EXPECT_FALSE(hints.Request(a, QString(100, u'x'), 2500).has_value());
    hints.MouseAt(b);
    EXPECT_TRUE(hints.Request(a, QString(100, u'x'), 2500).has_value());
}

} // namespace

// ---------------------------------------------------------------------------
// Through the grid

namespace {

class TGridLayoutFixture : public ::testing::Test {
protected:
    void Show(TDataSet &ADataSet, int AWidth = 600, int AHeight = 300)
    {
        FGrid.SetTextMeasurer(std::make_unique<TFakeMeasurer>());
        FSource.SetDataSet(&ADataSet);
        FGrid.SetDataSource(&FSource);
        FGrid.resize(AWidth, AHeight);
        FGrid.show();
        QApplication::processEvents();
    }
    int Width(int AColumn) const { return FGrid.View()->columnWidth(AColumn); }
    TColumnSizer Sizer() const { return TColumnSizer(FMeasurer, FGrid.Overheads()); }

    TFakeMeasurer FMeasurer;
    TDataSource FSource;
    TKorrinDBGridDX FGrid;
};

TEST_F(TGridLayoutFixture, ColumnsAreSizedFromTheFirstFortyNineRowsOnly)
{
    TGridMemDataSet data;
    data.Open();
    for (int i = 0; i < 100; ++i) {
        // Row 49 (record 49) is measured, row 50 and row 60 are not.
        const int length = i == 48 ? 30 : i == 49 ? 40 : i == 59 ? 45 : 4;
        data.AppendRow(i + 1, QString(length, u'm'));
    }
    data.First();
    Show(data);
    const TColumnSizer sizer = Sizer();
    EXPECT_EQ(Width(1), 30 * 7 + sizer.CellMargin());
    // The wider of data and caption; a BLOB column by its caption, at least 5 W.
    EXPECT_EQ(Width(0), std::max(2 * 7 + sizer.CellMargin(), 2 * 8 + sizer.HeaderMargin()));
    EXPECT_EQ(Width(2), std::max(4 * 8 + sizer.HeaderMargin(), 5 * 7));

    // A wide value painted later widens its column only with AdjustColumnByText, half a second on.
    FGrid.SetAdjustColumnByText(true);
    FGrid.SetTopRow(55);
    FGrid.grab();
    EXPECT_EQ(Width(1), 30 * 7 + sizer.CellMargin());
    FGrid.ApplyColumnWidths();
    EXPECT_EQ(Width(1), 45 * 7 + sizer.CellMargin());
}

TEST_F(TGridLayoutFixture, TheFirstScreenSizesItsColumnsBeforeItsPaintAndTheOtherFirstRowsAfter)
{
    // The row of the one long name; whether its column fits it as the grid takes the rows, and once the loop
    // is past the paint. About a dozen rows fill the screen; rows past the 49th are never measured.
    const struct {
        int Row;
        bool AtOnce;
        bool AfterThePaint;
    } cases[] = {{2, true, true}, {30, false, true}, {48, false, true}, {60, false, false}};
    // Cells that show a cut text still size their column by the whole value.
    for (const auto &[c, limit] : {std::pair(cases[0], -1), std::pair(cases[1], -1), std::pair(cases[2], -1),
                                   std::pair(cases[3], -1), std::pair(cases[0], 10), std::pair(cases[1], 10)}) {
        SCOPED_TRACE(c.Row);
        SCOPED_TRACE(limit);
        TGridMemDataSet data;
        data.Open();
        for (int i = 0; i < 100; ++i) {
            data.AppendRow(i + 1, QString(i == c.Row ? 40 : 4, u'm'));
        }
        data.First();
        TKorrinDBGridDX grid;
        grid.SetMaxDisplayTextLength(limit);
        grid.SetTextMeasurer(std::make_unique<TFakeMeasurer>());
        grid.resize(600, 300);
        grid.show();
        QApplication::processEvents();
        TDataSource source;
        source.SetDataSet(&data);
        grid.SetDataSource(&source);
        const int fits = 40 * 7 + Sizer().CellMargin();
        EXPECT_EQ(grid.View()->columnWidth(1) == fits, c.AtOnce);
        QApplication::processEvents();
        EXPECT_EQ(grid.View()->columnWidth(1) == fits, c.AfterThePaint);
        grid.SetDataSource(nullptr);
    }
}

TEST_F(TGridLayoutFixture, ABlobColumnFitsTheLabelItsCellsShow)
{
    TGridMemDataSet data;
    data.Open();
    for (int i = 0; i < 3; ++i) {
        data.AppendRow(i + 1, QStringLiteral("n"));
        data.Edit();
        data.Data->SetAsBytes(QByteArray(64, 'x'));
        data.Post();
    }
    data.First();
    Show(data);
    const TColumnSizer sizer = Sizer();
    // Its bytes read as text would make it 64 characters wide.
    EXPECT_EQ(Width(2), std::max({6 * 7 + sizer.CellMargin(), 4 * 8 + sizer.HeaderMargin(), 5 * 7}));
}

TEST_F(TGridLayoutFixture, UserWidthsSurviveARefreshAndOtherFieldsStartAfresh)
{
    TGridMemDataSet data;
    data.Fill(10);
    Show(data);
    const int measured = Width(1);
    FGrid.View()->setColumnWidth(1, measured + 150);
    data.Close();
    data.Open();
    QApplication::processEvents();
    EXPECT_EQ(Width(1), measured + 150);
    data.SetFilterText(QStringLiteral("Id < 5"));
    data.SetFiltered(true);
    QApplication::processEvents();
    EXPECT_EQ(Width(1), measured + 150);

    TWindowedDataSet other(20);
    other.Open();
    TDataSource otherSource;
    otherSource.SetDataSet(&other);
    FGrid.SetDataSource(&otherSource);
    QApplication::processEvents();
    EXPECT_EQ(FGrid.ColumnWidths().GetWidthsByName(QStringLiteral("Data")), 0);
    EXPECT_EQ(Width(1), std::max<int>(QStringLiteral("row 10").size() * 7 + Sizer().CellMargin(),
                                      4 * 8 + Sizer().HeaderMargin()));
    FGrid.SetDataSource(nullptr);
}

TEST_F(TGridLayoutFixture, StretchColumnTakesTheRestOfTheClientArea)
{
    TGridMemDataSet data;
    data.Fill(5);
    Show(data, 900);
    FGrid.SetStretchColumn(1);
    auto expected = [&] {
        const int indicator = FGrid.View()->verticalHeader()->width();
        return FGrid.View()->viewport()->width() + indicator - (indicator + Width(0) + Width(2));
    };
    EXPECT_EQ(Width(1), expected());
    FGrid.resize(1200, 300);
    QApplication::processEvents();
    EXPECT_EQ(Width(1), expected());
    EXPECT_GT(Width(1), 700);
}

TEST_F(TGridLayoutFixture, RowsInViewGrowWithTheirLinesUpToTheCap)
{
    TGridMemDataSet data;
    data.Open();
    QStringList lines;
    for (int i = 1; i <= 10; ++i) {
        lines.append(QStringLiteral("line %1").arg(i));
    }
    for (int i = 0; i < 100; ++i) {
        data.AppendRow(i + 1, lines.join(u'\n'));
    }
    data.First();
    Show(data, 600, 240);
    QHeaderView *rows = FGrid.View()->verticalHeader();
    const int oneLine = rows->defaultSectionSize();
    EXPECT_EQ(rows->sectionSize(0), oneLine);

    FGrid.SetMaxCellLines(3);
    FGrid.SetCellAutoHeight(true);
    QApplication::processEvents();
    EXPECT_EQ(rows->sectionSize(0), oneLine + 2 * 10);
    EXPECT_EQ(rows->sectionSize(3), oneLine + 2 * 10);
    // Rows out of view are not measured.
    EXPECT_EQ(rows->sectionSize(80), oneLine);
    // A page is the rows that fit at their grown height.
    const int viewport = FGrid.View()->viewport()->height();
    EXPECT_EQ(FGrid.VisibleRowCount(), std::max(1, viewport / (oneLine + 2 * 10)));

    FGrid.SetMaxCellLines(0);
    QApplication::processEvents();
    EXPECT_EQ(rows->sectionSize(0), std::max(oneLine - 10, 2) + 10 * 10);
    EXPECT_EQ(rows->sectionSize(80), oneLine);
    const QImage image = Screenshots::Save(FGrid, QStringLiteral("DataGridRowHeights"));
    // The last line shown is whole: below it, down to the grid line, nothing is drawn.
    const QRect cell = FGrid.View()->visualRect(FGrid.Model()->index(1, 1));
    const int pitch = FGrid.View()->fontMetrics().lineSpacing();
    const int wholeLines = (cell.height() - 2) / pitch;
    ASSERT_GE(wholeLines, 2);
    const QRect below = PixelSamples::InImage(image, *FGrid.View()->viewport(), FGrid,
                                              QRect(cell.left() + 3, cell.top() + 2 + wholeLines * pitch,
                                                    cell.width() - 6, cell.height() - 3 - wholeLines * pitch));
    ASSERT_FALSE(below.isEmpty()) << "a row that ends at a whole line tests nothing";
    const QColor ground = PixelSamples::Ground(image, below);
    EXPECT_LT(PixelSamples::Contrast(PixelSamples::Ink(image, below, ground), ground), 1.5);

    FGrid.SetCellAutoHeight(false);
    EXPECT_EQ(rows->sectionSize(0), oneLine);
    EXPECT_EQ(FGrid.VisibleRowCount(), viewport / oneLine);
}

} // namespace

namespace {

TEST_F(TGridLayoutFixture, LongCellsHintTheirWrappedTextOncePerVisit)
{
    TGridMemDataSet data;
    data.Open();
    QString words;
    for (int i = 0; i < 30; ++i) {
        words += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    }
    data.AppendRow(1, words.trimmed());
    data.AppendRow(2, QStringLiteral("short"));
    data.First();
    FGrid.SetShowCellHints(true);
    Show(data);
    FGrid.View()->setColumnWidth(1, 120);
    QWidget *viewport = FGrid.View()->viewport();
    auto hover = [&](int ARow) {
        const QPoint at = FGrid.View()->visualRect(FGrid.Model()->index(ARow, 1)).center();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
    };
    // The tip hides on a timer of its own: wait for it rather than for a
    // fixed time, which a loaded machine overruns.
    auto hidden = [] {
        QToolTip::hideText();
        return QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000);
    };

    hover(0);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), GridLayout::WrapHintText(words.trimmed()));
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral("\r\n")));
    // Its time ran out: the same cell stays quiet until the mouse was elsewhere.
    FGrid.CellHints().Expired();
    ASSERT_TRUE(hidden());
    hover(0);
    EXPECT_FALSE(QToolTip::isVisible());
    // A text the cell shows whole gives no hint.
    hover(1);
    EXPECT_FALSE(QToolTip::isVisible());
    hover(0);
    EXPECT_TRUE(QToolTip::isVisible());
    ASSERT_TRUE(hidden());
}

} // namespace
