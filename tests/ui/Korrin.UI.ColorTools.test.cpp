// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "support/QtPrinters.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

using ColorTools::RGBColor;

// Checks colour storage, the dark or light decision, blending, contrast and the lookup of system
// colours. Text turns a TColor into its three channels in decimal, so a failed comparison prints
// readable numbers instead of one packed integer. Most tests are tables of inputs and expected
// results with values on both sides of a limit; the last one swaps the application's palette for a
// while and puts it back.
std::string Text(TColor AColor)
{
    return QStringLiteral("%1,%2,%3")
        .arg(ColorTools::Red(AColor))
        .arg(ColorTools::Green(AColor))
        .arg(ColorTools::Blue(AColor))
        .toStdString();
}

TEST(ColorTools, StoresBlueGreenRed)
{
    // Red is the lowest byte, green the next and blue the third: navy is 128 x 65536 = 8388608,
    // and red is plain 255.
    EXPECT_EQ(clNavy.Value, 8388608);
    EXPECT_EQ(clGreen.Value, 32768);
    EXPECT_EQ(clGray.Value, 8421504);
    EXPECT_EQ(clSilver.Value, 12632256);
    EXPECT_EQ(clAqua.Value, 16776960);
    EXPECT_EQ(clLime.Value, 65280);
    EXPECT_EQ(clPurple.Value, 8388736);
    EXPECT_EQ(clOlive.Value, 32896);
    EXPECT_EQ(clRed.Value, 255);
    EXPECT_EQ(clYellow.Value, 65535);
    EXPECT_EQ(clFuchsia.Value, 16711935);
    EXPECT_EQ(clWhite.Value, 16777215);
    EXPECT_EQ(ColorTools::ToQColor(RGBColor(1, 2, 3)), QColor(1, 2, 3));
    EXPECT_EQ(ColorTools::FromQColor(QColor(1, 2, 3)), RGBColor(1, 2, 3));
}

TEST(ColorTools, DarknessFollowsTheWeightedSum)
{
    // The sum is 30 x red + 59 x green + 11 x blue. Grey 165 gives 16500 and is light, grey 164
    // gives 16400 and is dark; pure green reaches 59 x 255 = 15045 and stays dark, while red and
    // green together make 22695.
    const struct {
        TColor Color;
        bool Dark;
    } cases[] = {
        {clWhite, false},
        {RGBColor(165, 165, 165), false}, // 16500: the first light grey
        {RGBColor(164, 164, 164), true},
        {RGBColor(0, 255, 0), true}, // 15045
        {RGBColor(255, 0, 0), true}, // 7650
        {RGBColor(0, 0, 255), true},
        {RGBColor(255, 255, 0), false},
        {clBlack, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsDarkColor(c.Color), c.Dark) << Text(c.Color);
    }
}

TEST(ColorTools, BlendsTowardsTheFirstColour)
{
    // Alpha is the share of A out of 255, so 255 returns A and 0 returns B unchanged. Fractions
    // are cut: 30 x 128 / 255 = 15.06 gives 15.
    const struct {
        TColor A;
        TColor B;
        int Alpha;
        TColor Expected;
    } cases[] = {
        {clWhite, clBlack, 192, RGBColor(192, 192, 192)},
        {clBlack, clWhite, 192, RGBColor(63, 63, 63)},
        {RGBColor(30, 30, 30), clBlack, 128, RGBColor(15, 15, 15)},
        {RGBColor(10, 200, 77), RGBColor(90, 3, 250), 255, RGBColor(10, 200, 77)},
        {RGBColor(10, 200, 77), RGBColor(90, 3, 250), 0, RGBColor(90, 3, 250)},
        {clWhite, clBlack, 128, RGBColor(128, 128, 128)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Text(BlendColors(c.A, c.B, c.Alpha)), Text(c.Expected)) << Text(c.A) << " " << Text(c.B);
    }
}

// The pairs whose ratios the accessibility guidelines print.
TEST(ColorTools, ContrastRatiosFollowTheRelativeLuminance)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white and black give 1.05 / 0.05 = 21 in
    // either order and equal colours give 1. Greys 0x76 and 0x77 lie on the two sides of 4.5.
    const struct {
        QColor A;
        QColor B;
        double Ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x76, 0x76, 0x76), Qt::white, 4.54},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x59, 0x59, 0x59), Qt::white, 7.0},
        {QColor(0xFF, 0x00, 0x00), Qt::white, 4.0},
        {QColor(12, 34, 56), QColor(12, 34, 56), 1.0},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(ColorTools::ContrastRatio(c.A, c.B), c.Ratio, 0.01) << c.A.name().toStdString();
    }
}

TEST(ColorTools, WithContrastMovesAColourOnlyAsFarAsNeeded)
{
    // Covers both directions: a grey on a light ground has to get darker, one on a dark ground
    // lighter.
    const struct {
        QColor Color;
        QColor Background;
        double Ratio;
    } cases[] = {
        {QColor(0xA0, 0xA0, 0xA0), Qt::white, 4.5},
        {QColor(0xA0, 0xA0, 0xA0), QColor(0xF0, 0xF0, 0xF0), 4.5},
        {QColor(0x40, 0x40, 0x40), Qt::black, 4.5},
        {QColor(0x44, 0x44, 0x44), Qt::black, 3.0},
        {QColor(0x30, 0x60, 0xC0), QColor(0x20, 0x20, 0x20), 4.5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Color.name().toStdString() + " on " + c.Background.name().toStdString());
        const QColor moved = ColorTools::WithContrast(c.Color, c.Background, c.Ratio);
        EXPECT_GE(ColorTools::ContrastRatio(moved, c.Background), c.Ratio);
        // For a wanted ratio of 4.5 the result must stay below 6.75, so jumping straight to black
        // or white fails.
        EXPECT_LT(ColorTools::ContrastRatio(moved, c.Background), c.Ratio * 1.5) << "no further than needed";
    }
    EXPECT_EQ(ColorTools::WithContrast(Qt::black, Qt::white, 4.5), QColor(Qt::black)) << "already legible";
    // Mix takes a percentage, not an alpha up to 255: a quarter of 255 is 63.75, rounded to 64.
    EXPECT_EQ(ColorTools::Mix(Qt::white, Qt::black, 25), QColor(64, 64, 64));
}

TEST(ColorTools, SystemColoursComeFromThePalette)
{
    // The palette belongs to the whole application, so later tests would see the dark one if it
    // were not restored at the end.
    const QPalette saved = QGuiApplication::palette();
    QPalette dark = saved;
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(50, 50, 50));
    QGuiApplication::setPalette(dark);
    // clWindow is the palette's Base, the ground of content, and not its Window role.
    EXPECT_EQ(Text(ColorTools::ColorToRGB(clWindow)), "20,20,20");
    EXPECT_EQ(Text(ColorTools::ColorToRGB(clWindowText)), "230,230,230");
    EXPECT_EQ(Text(ColorTools::ColorToRGB(clBtnFace)), "50,50,50");
    // System colours have to be resolved before they are weighed or blended: 20,20,20 sums to
    // 2000, which is dark.
    EXPECT_TRUE(IsDarkColor(clWindow));
    EXPECT_FALSE(IsDarkColor(clWindowText));
    EXPECT_EQ(Text(BlendColors(clWindow, clWhite, 255)), "20,20,20");
    // Reached after a failure too, since the checks above are EXPECT ones, which do not leave the
    // test.
    QGuiApplication::setPalette(saved);
}

} // namespace
