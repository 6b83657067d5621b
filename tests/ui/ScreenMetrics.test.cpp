// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/ScreenMetrics.h"

#include <gtest/gtest.h>

// Checks the arithmetic that turns a pixel density into a scale percentage and image sizes, first
// through functions given the density, then through those that use the current screen. The second
// test replaces the screen's density by an override, which is shared state and has to be taken
// back.
TEST(ScreenMetrics, SizesAndScaleFollowPixelsPerInch)
{
    // The scale is the density over 96, rounded up to the next 25 percent and kept within 100 to
    // 300: 97 / 96 is 101.04 percent and gives 125, while 480 / 96 is 500 and gives 300.
    const struct {
        int PixelsPerInch;
        int Percent;
        int Small;
        int Large;
    } cases[] = {
        {72, 100, 16, 24},  {96, 100, 16, 24},  {97, 125, 24, 32},  {120, 125, 24, 32}, {121, 150, 32, 48},
        {144, 150, 32, 48}, {168, 175, 32, 48}, {192, 200, 32, 48}, {216, 225, 32, 48}, {240, 250, 32, 48},
        {264, 275, 32, 48}, {265, 300, 32, 48}, {480, 300, 32, 48},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.PixelsPerInch);
        EXPECT_EQ(ScreenMetrics::ScalePercentFor(c.PixelsPerInch), c.Percent);
        EXPECT_EQ(ScreenMetrics::SmallImageSizeFor(c.PixelsPerInch), c.Small);
        EXPECT_EQ(ScreenMetrics::LargeImageSizeFor(c.PixelsPerInch), c.Large);
    }
    EXPECT_EQ(ScreenMetrics::ScaleByPercent(10, 150), 15);
    EXPECT_EQ(ScreenMetrics::ScaleByPercent(5, 150), 8) << "7.5 goes to the even 8";
    EXPECT_EQ(ScreenMetrics::ScaleByPercent(3, 150), 4) << "4.5 goes to the even 4";
}

TEST(ScreenMetrics, TheScreenIsReadOnceAndCanBeOverridden)
{
    ScreenMetrics::OverridePixelsPerInch(144);
    EXPECT_EQ(ScreenScalePercent(), 150);
    EXPECT_EQ(ScaleByScreenPercent(10), 15);
    EXPECT_EQ(SmallImageSize(), 32);
    EXPECT_EQ(LargeImageSize(), 48);
    // Zero lifts the override, so the checks below see the real screen again.
    ScreenMetrics::OverridePixelsPerInch(0);
    // The offscreen screen: 96 logical dots per inch, a pixel ratio of 1.
    EXPECT_EQ(ScreenMetrics::HorzPixelsPerInch(), 96);
    EXPECT_EQ(SmallImageSize(), 16);
    EXPECT_EQ(LargeImageSize(), 24);
}
