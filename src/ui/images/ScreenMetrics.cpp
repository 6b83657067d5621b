// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace {

// Reads the primary screen's figures once into a shared static record and derives scale
// percentages and toolbar image sizes from them. The accessors go through Metrics, which fills the
// record on first use, and the functions for this screen feed the horizontal figure into the pure
// calculations. An override replaces the pixels per inch in that same record, so it reaches all of
// the derived values.
struct TMetrics {
    bool Read = false;
    int Horz = 96;
    int Vert = 96;
    int Bits = 32;
    double Ratio = 1;
};

TMetrics &Metrics()
{
    static TMetrics metrics;
    if (!metrics.Read) {
        // Set before the screen is looked up: without a GUI application or a screen the defaults
        // stay, and later calls do not try again until an override of 0 resets the record.
        metrics.Read = true;
        QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
        if (screen != nullptr) {
            const qreal ratio = screen->devicePixelRatio();
            // Logical dots times the ratio gives physical ones: 96 at a ratio of 1.5 becomes 144.
            metrics.Horz = qRound(screen->logicalDotsPerInchX() * ratio);
            metrics.Vert = qRound(screen->logicalDotsPerInchY() * ratio);
            metrics.Bits = screen->depth();
            metrics.Ratio = ratio;
        }
    }
    return metrics;
}

} // namespace

namespace ScreenMetrics {

int HorzPixelsPerInch()
{
    return Metrics().Horz;
}

int VertPixelsPerInch()
{
    return Metrics().Vert;
}

int BitsPerPixel()
{
    return Metrics().Bits;
}

double DevicePixelRatio()
{
    return Metrics().Ratio;
}

void OverridePixelsPerInch(int APixelsPerInch)
{
    // Fetching the record first marks it as read, so a later first use cannot overwrite the
    // override. Colour depth and ratio keep their values.
    TMetrics &metrics = Metrics();
    if (APixelsPerInch <= 0) {
        // A fresh record has Read off, so the call below reads the screen again.
        metrics = TMetrics();
        Metrics();
        return;
    }
    metrics.Horz = APixelsPerInch;
    metrics.Vert = APixelsPerInch;
}

int ScalePercentFor(int APixelsPerInch)
{
    if (APixelsPerInch <= 96) {
        return 100;
    }
    // Adding 23 before dividing rounds up to whole steps: 97 and 120 both give one step and 125
    // percent, 121 gives two and 150. From 265 on there are eight steps, which is the cap of 300.
    const int steps = (APixelsPerInch - 96 + 23) / 24;
    return steps >= 8 ? 300 : 100 + 25 * steps;
}

int SmallImageSizeFor(int APixelsPerInch)
{
    return APixelsPerInch <= 96 ? 16 : APixelsPerInch <= 120 ? 24 : 32;
}

int LargeImageSizeFor(int APixelsPerInch)
{
    return APixelsPerInch <= 96 ? 24 : APixelsPerInch <= 120 ? 32 : 48;
}

int ScaleByPercent(int AValue, int APercent)
{
    // In the default rounding mode 10 at 125 percent is 12.5 and becomes 12, while 30 gives 37.5
    // and becomes 38.
    return int(std::nearbyint(double(AValue) * APercent / 100.0));
}

} // namespace ScreenMetrics

int ScreenScalePercent()
{
    return ScreenMetrics::ScalePercentFor(ScreenMetrics::HorzPixelsPerInch());
}

int ScaleByScreenPercent(int AValue)
{
    return ScreenMetrics::ScaleByPercent(AValue, ScreenScalePercent());
}

int SmallImageSize()
{
    return ScreenMetrics::SmallImageSizeFor(ScreenMetrics::HorzPixelsPerInch());
}

int LargeImageSize()
{
    return ScreenMetrics::LargeImageSizeFor(ScreenMetrics::HorzPixelsPerInch());
}
