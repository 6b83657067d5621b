// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's pixels per inch and what follows from them: the scale
// percentage, scaling by it, and the pixel sizes of small and large toolbar
// images. Pixels per inch are the primary screen's logical dots per inch
// times its device pixel ratio, read at the first call and then kept. The
// bars and the layout metrics use them; main thread.
#pragma once

namespace ScreenMetrics {

// The figures read at first use (96 and 32 without a screen).
int HorzPixelsPerInch();
int VertPixelsPerInch();
int BitsPerPixel();
// The primary screen's device pixel ratio (1 without a screen): images of
// SmallImageSize pixels show at SmallImageSize / ratio logical pixels.
double DevicePixelRatio();
// Replaces the figures read from the screen (tests); 0 reads them again.
void OverridePixelsPerInch(int APixelsPerInch);

// 100 up to 96 pixels per inch, then 25 more per 24 pixels per inch, at most 300.
int ScalePercentFor(int APixelsPerInch);
// 16 up to 96 pixels per inch, 24 up to 120, else 32.
int SmallImageSizeFor(int APixelsPerInch);
// 24 up to 96 pixels per inch, 32 up to 120, else 48.
int LargeImageSizeFor(int APixelsPerInch);
// AValue x APercent / 100, rounded to the nearest integer (a half to the even one).
int ScaleByPercent(int AValue, int APercent);

} // namespace ScreenMetrics

// The same for this screen.
int ScreenScalePercent();
int ScaleByScreenPercent(int AValue);
int SmallImageSize();
int LargeImageSize();
