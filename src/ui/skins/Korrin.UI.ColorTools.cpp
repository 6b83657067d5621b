// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <QGuiApplication>
#include <QPalette>

#include <cmath>

namespace {

// The palette role that stands for each system colour index we use; other
// indexes resolve to the window colour.
QColor PaletteColor(int AIndex)
{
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

int BlendChannel(int A, int B, float AX)
{
    return int(std::lrintf((1.0f - AX) * float(B) + AX * float(A)));
}

} // namespace

namespace ColorTools {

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

} // namespace ColorTools

bool IsDarkColor(TColor AColor)
{
    const TColor rgb = ColorTools::ColorToRGB(AColor);
    return ColorTools::Red(rgb) * 30 + ColorTools::Green(rgb) * 59 + ColorTools::Blue(rgb) * 11 < 16500;
}

TColor BlendColors(TColor A, TColor B, int AAlpha)
{
    const TColor a = ColorTools::ColorToRGB(A);
    const TColor b = ColorTools::ColorToRGB(B);
    const float x = float(AAlpha) / 255.0f;
    return ColorTools::RGBColor(BlendChannel(ColorTools::Red(a), ColorTools::Red(b), x),
                                BlendChannel(ColorTools::Green(a), ColorTools::Green(b), x),
                                BlendChannel(ColorTools::Blue(a), ColorTools::Blue(b), x));
}
