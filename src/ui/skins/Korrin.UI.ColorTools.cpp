// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QGuiApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// The palette role that stands for each system colour index we use; other
// indexes resolve to the window colour.
QColor PaletteColor(int AIndex)
{
    // Fetched at every call, so a changed application palette takes effect the next time a system
    // colour is resolved.
    const QPalette palette = QGuiApplication::palette();
    switch (AIndex) {
    case 6:
        return palette.color(QPalette::Shadow);
    case 8:
        return palette.color(QPalette::Text);
    case 13:
        return palette.color(QPalette::Highlight);
    case 14:
        return palette.color(QPalette::HighlightedText);
    case 15:
        return palette.color(QPalette::Button);
    case 16:
        return palette.color(QPalette::Mid);
    case 17:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case 18:
        return palette.color(QPalette::ButtonText);
    default:
        return palette.color(QPalette::Base);
    }
}

// AX is the share of A. lrintf rounds to the nearest integer where a plain cast would cut the
// fraction off: A = 45, B = 0 and AX = 128 / 255 make 22.59, which gives 23.
int BlendChannel(int A, int B, float AX)
{
    return int(std::lrintf((1.0f - AX) * float(B) + AX * float(A)));
}

} // namespace

namespace ColorTools {

// Only a top byte of 0xFF marks a system colour, whose low byte is then the palette index. Other
// numbers just lose their top byte, so clNone (0x1FFFFFFF) comes out as 0xFFFFFF, white; a caller
// that gives clNone a meaning must test for it first.
TColor ColorToRGB(TColor AColor)
{
    if (IsSystemColor(AColor)) {
        return FromQColor(PaletteColor(AColor.Value & 0xFF));
    }
    return TColor{AColor.Value & 0xFFFFFF};
}

QColor ToQColor(TColor AColor)
{
    const TColor rgb = ColorToRGB(AColor);
    return QColor(Red(rgb), Green(rgb), Blue(rgb));
}

TColor FromQColor(const QColor &AColor)
{
    const QColor rgb = AColor.toRgb();
    return RGBColor(rgb.red(), rgb.green(), rgb.blue());
}

// Reads the stored number as it is. For an unresolved system colour the low byte is the palette
// index, so pass the colour through ColorToRGB first, as the callers here do.
int Red(TColor AColor)
{
    return AColor.Value & 0xFF;
}

int Green(TColor AColor)
{
    return (AColor.Value >> 8) & 0xFF;
}

int Blue(TColor AColor)
{
    return (AColor.Value >> 16) & 0xFF;
}

double Luminance(const QColor &AColor)
{
    const QColor rgb = AColor.toRgb();
    const auto linear = [](int AChannel) {
        const double c = AChannel / 255.0;
        // Undoes the sRGB curve: channels up to 10 (10 / 255 = 0.0392) take the straight part,
        // those from 11 up the power.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.red()) + 0.7152 * linear(rgb.green()) + 0.0722 * linear(rgb.blue());
}

double ContrastRatio(const QColor &A, const QColor &B)
{
    const double a = Luminance(A);
    const double b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor WithContrast(const QColor &AColor, const QColor &ABackground, double ARatio)
{
    if (ContrastRatio(AColor, ABackground) >= ARatio) {
        return AColor;
    }
    const QColor end = ContrastRatio(Qt::black, ABackground) >= ContrastRatio(Qt::white, ABackground)
                           ? QColor(Qt::black)
                           : QColor(Qt::white);
    QColor color = AColor;
    for (int percent = 5; percent <= 100 && ContrastRatio(color, ABackground) < ARatio; percent += 5) {
        // Each step mixes from the original AColor, not from the previous step, which keeps the
        // steps even and makes 100 percent exactly black or white. Grey 128 on white with ARatio
        // 4.5 starts at about 3.95, gets 122 (4.29) at 5 percent and stops with 115 (4.74) at 10.
        color = Mix(end, AColor, percent);
    }
    return color;
}

QColor Mix(const QColor &A, const QColor &B, int APercent)
{
    const QColor a = A.toRgb();
    const QColor b = B.toRgb();
    const auto channel = [APercent](int AValue, int BValue) {
        // Both products are summed as integers before the one division, so rounding happens once.
        return int(std::lround((AValue * APercent + BValue * (100 - APercent)) / 100.0));
    };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

} // namespace ColorTools

// The weights add up to 100, so the limit corresponds to grey 165: grey 164 gives 16400 and is
// dark, 165 gives 16500 and is not.
bool IsDarkColor(TColor AColor)
{
    const TColor rgb = ColorTools::ColorToRGB(AColor);
    return ColorTools::Red(rgb) * 30 + ColorTools::Green(rgb) * 59 + ColorTools::Blue(rgb) * 11 < 16500;
}

// AAlpha belongs in 0..255. It is not clamped here, and RGBColor keeps just the low byte of a
// channel, so a result outside that range would wrap round.
TColor BlendColors(TColor A, TColor B, int AAlpha)
{
    const TColor a = ColorTools::ColorToRGB(A);
    const TColor b = ColorTools::ColorToRGB(B);
    const float x = float(AAlpha) / 255.0f;
    return ColorTools::RGBColor(BlendChannel(ColorTools::Red(a), ColorTools::Red(b), x),
                                BlendChannel(ColorTools::Green(a), ColorTools::Green(b), x),
                                BlendChannel(ColorTools::Blue(a), ColorTools::Blue(b), x));
}
