// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.ProgressBar.h"

#include <gtest/gtest.h>

#include <limits>

// Checks how a progress bar turns its bounds and position into the percentage text and the integer
// value it reports. Each table row drives a new bar through the setters and compares the result,
// so no row depends on another. One table covers rounding and the cases that show no text, the
// other covers bounds and positions at the limits of their types. The last test takes a single bar
// into marquee mode and back out.
TEST(TKorrinProgressBar, PercentTextIsRoundedHalfToEvenAndEmptyWhereItMeansNothing)
{
    // Several rows are exact halves, which separate half-to-even from plain rounding: in 0..200,
    // position 1 is 0.5% and gives 0, 3 is 1.5% and gives 2, 5 is 2.5% and gives 2. In 0..8, 12.5%
    // gives 12 and 37.5% gives 38. An empty range has no percentage, so its text is empty.
    const struct {
        int Min;
        int Max;
        double Position;
        bool Marquee;
        bool PercentText;
        const char *Text;
    } cases[] = {
        {0, 200, 50, false, true, "25%"}, {0, 200, 1, false, true, "0%"},     {0, 200, 3, false, true, "2%"},
        {0, 200, 5, false, true, "2%"},   {0, 200, 200, false, true, "100%"}, {10, 20, 15, false, true, "50%"},
        {0, 0, 0, false, true, ""},       {5, 5, 5, false, true, ""},         {0, 100, 40, true, true, ""},
        {0, 100, 40, false, false, ""},   {0, 8, 1, false, true, "12%"},      {0, 8, 3, false, true, "38%"},
    };
    for (const auto &c : cases) {
        TKorrinProgressBar bar;
        bar.SetMin(c.Min);
        bar.SetMax(c.Max);
        bar.SetPosition(c.Position);
        bar.SetMarquee(c.Marquee);
        bar.SetPercentText(c.PercentText);
        EXPECT_EQ(bar.text(), QString::fromLatin1(c.Text)) << c.Min << ".." << c.Max << " at " << c.Position;
        // Visibility follows the PercentText setting alone: the 0..0 row has empty text and still
        // reports visible.
        EXPECT_EQ(bar.isTextVisible(), c.PercentText);
    }
}

// Regression: the full integer range overflowed Max - Min, and a position far
// beyond the range made a percentage no int holds.
TEST(TKorrinProgressBar, ExtremeBoundsAndPositionsStayWithinTheBar)
{
    constexpr int Low = std::numeric_limits<int>::min();
    constexpr int High = std::numeric_limits<int>::max();
    const struct {
        int Min;
        int Max;
        double Position;
        const char *Text;
        // The bar's value runs from 0 to 10000 whatever the bounds, so position 0 in the full int
        // range is half way, 5000.
        int Value;
    } cases[] = {
        {Low, High, 0, "50%", 5000},
        {Low, High, High, "100%", 10000},
        {Low, High, Low, "0%", 0},
        {0, 100, 1e300, "100%", 10000},
        {0, 100, -1e300, "0%", 0},
        {0, 100, 250, "100%", 10000},
        {0, 100, std::numeric_limits<double>::quiet_NaN(), "0%", 0},
        {0, 100, std::numeric_limits<double>::infinity(), "100%", 10000},
    };
    for (const auto &c : cases) {
        TKorrinProgressBar bar;
        bar.SetPercentText(true);
        bar.SetMin(c.Min);
        bar.SetMax(c.Max);
        bar.SetPosition(c.Position);
        EXPECT_EQ(bar.text(), QString::fromLatin1(c.Text)) << c.Min << ".." << c.Max << " at " << c.Position;
        EXPECT_EQ(bar.value(), c.Value) << c.Min << ".." << c.Max << " at " << c.Position;
    }
}

TEST(TKorrinProgressBar, MarqueeRunsWithoutARange)
{
    TKorrinProgressBar bar;
    bar.SetMax(10);
    bar.SetPosition(5);
    EXPECT_EQ(bar.maximum() - bar.minimum() > 0, true);
    bar.SetMarquee(true);
    // QProgressBar shows its busy animation when minimum and maximum are both 0.
    EXPECT_EQ(bar.minimum(), 0);
    EXPECT_EQ(bar.maximum(), 0);
    bar.SetMarquee(false);
    // Position 5 of 10 must outlast the marquee: half of the restored maximum proves that both
    // range and position came back.
    EXPECT_EQ(bar.value(), bar.maximum() / 2);
}
