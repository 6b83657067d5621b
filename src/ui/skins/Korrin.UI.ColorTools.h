// SPDX-License-Identifier: GPL-3.0-or-later
// Colour numbers and the colour rules that highlighter colour sets, editor
// themes, skins and the grid share: whether a colour is dark, blending two
// colours, and how far apart two colours stand for the eye.
// A colour number is a system colour (the top byte 0xFF and a palette index)
// or an RGB value stored as blue * 65536 + green * 256 + red.
#pragma once

#include "system/PropertyTypes.h"

#include <QColor>

#include <cstdint>

namespace ColorTools {

constexpr std::int32_t SystemColorFlag = std::int32_t(0xFF000000u);

constexpr TColor SystemColor(int AIndex)
{
    return TColor{SystemColorFlag | AIndex};
}

constexpr TColor RGBColor(int ARed, int AGreen, int ABlue)
{
    return TColor{std::int32_t((ABlue & 0xFF) << 16 | (AGreen & 0xFF) << 8 | (ARed & 0xFF))};
}

constexpr bool IsSystemColor(TColor AColor)
{
    return (AColor.Value & SystemColorFlag) == SystemColorFlag;
}

} // namespace ColorTools

// Named colours with their stored numbers.
constexpr TColor clBlack = ColorTools::RGBColor(0, 0, 0);
constexpr TColor clWhite = ColorTools::RGBColor(255, 255, 255);
constexpr TColor clSilver = ColorTools::RGBColor(192, 192, 192);
constexpr TColor clGray = ColorTools::RGBColor(128, 128, 128);
constexpr TColor clNavy = ColorTools::RGBColor(0, 0, 128);
constexpr TColor clGreen = ColorTools::RGBColor(0, 128, 0);
constexpr TColor clLime = ColorTools::RGBColor(0, 255, 0);
constexpr TColor clAqua = ColorTools::RGBColor(0, 255, 255);
constexpr TColor clPurple = ColorTools::RGBColor(128, 0, 128);
constexpr TColor clOlive = ColorTools::RGBColor(128, 128, 0);
constexpr TColor clRed = ColorTools::RGBColor(255, 0, 0);
constexpr TColor clYellow = ColorTools::RGBColor(255, 255, 0);
constexpr TColor clFuchsia = ColorTools::RGBColor(255, 0, 255);
// "No colour": the attribute leaves the editor's own colour in place.
constexpr TColor clNone = TColor{0x1FFFFFFF};
// System colours, resolved through the application's palette when used.
constexpr TColor clHighlight = ColorTools::SystemColor(13);
constexpr TColor clHighlightText = ColorTools::SystemColor(14);
constexpr TColor clWindow = ColorTools::SystemColor(5);
constexpr TColor clWindowFrame = ColorTools::SystemColor(6);
constexpr TColor clWindowText = ColorTools::SystemColor(8);
constexpr TColor clBtnFace = ColorTools::SystemColor(15);
constexpr TColor clBtnShadow = ColorTools::SystemColor(16);
constexpr TColor clGrayText = ColorTools::SystemColor(17);
constexpr TColor clBtnText = ColorTools::SystemColor(18);

namespace ColorTools {

// The RGB value of a colour: system colours through the application's palette
// (the default palette without an application), other numbers as stored.
TColor ColorToRGB(TColor AColor);
QColor ToQColor(TColor AColor);
TColor FromQColor(const QColor &AColor);

int Red(TColor AColor);
int Green(TColor AColor);
int Blue(TColor AColor);

// Relative luminance (0 black .. 1 white) of the sRGB colour.
double Luminance(const QColor &AColor);
// (L1 + 0.05) / (L2 + 0.05) of the lighter over the darker: 1 for equal
// colours, 21 for black on white. Text wants 4.5, a control's outline 3.
double ContrastRatio(const QColor &A, const QColor &B);
// AColor moved in even steps towards black or white, whichever stands further
// from ABackground, until it reaches ARatio against it (or the end of the way);
// a colour that reaches it already comes back unchanged.
QColor WithContrast(const QColor &AColor, const QColor &ABackground, double ARatio);
// Per channel A * APercent / 100 + B * (100 - APercent) / 100, rounded.
QColor Mix(const QColor &A, const QColor &B, int APercent);

} // namespace ColorTools

// R * 30 + G * 59 + B * 11 < 16500, after resolving the colour.
bool IsDarkColor(TColor AColor);
// Each channel round((1 - x) * B + x * A) with x = AAlpha / 255 in single
// precision: 255 gives A, 0 gives B.
TColor BlendColors(TColor A, TColor B, int AAlpha);
