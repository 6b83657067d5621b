// SPDX-License-Identifier: GPL-3.0-or-later
// Colours sampled from a grab, for tests of what a user can read: the ground
// of an area (its most frequent colour), its ink (the pixel that stands out
// most from the ground), the contrast ratio between two colours by the
// accessibility guidelines' formula, and the pixels that text of one colour
// covers. Every widget test samples through here: text is antialiased, and how
// its edges blend into the ground depends on the machine's fonts and
// rasteriser, so nothing here asks a glyph for an exact colour.
#pragma once

#include "ui/skins/Korrin.UI.ColorTools.h"

#include "support/PaintCounter.h"

#include <QColor>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace PixelSamples {

// AArea of AWidget, in the pixels of the grab of AOuter (an ancestor or AWidget itself).
inline QRect InImage(const QImage &AImage, const QWidget &AWidget, const QWidget &AOuter, const QRect &AArea)
{
    const qreal ratio = AImage.devicePixelRatio();
    const QRect area(AWidget.mapTo(&AOuter, AArea.topLeft()), AArea.size());
    return QRect(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio), int(area.height() * ratio))
        .intersected(AImage.rect());
}

// The pixel of AOuter's grab at APoint of AWidget (AOuter or a widget inside it).
inline QColor At(const QImage &AImage, const QWidget &AWidget, const QWidget &AOuter, const QPoint &APoint)
{
    const qreal ratio = AImage.devicePixelRatio();
    const QPoint at = AWidget.mapTo(&AOuter, APoint);
    return AImage.pixelColor(QPoint(int(at.x() * ratio), int(at.y() * ratio)));
}

inline QColor Ground(const QImage &AImage, const QRect &AArea)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y) {
        for (int x = AArea.left(); x <= AArea.right(); ++x) {
            const QRgb rgb = AImage.pixel(x, y) | 0xFF000000u;
            const int count = ++counts[rgb];
            if (count > most) {
                most = count;
                best = rgb;
            }
        }
    }
    return QColor::fromRgb(best);
}

inline QColor Ink(const QImage &AImage, const QRect &AArea, const QColor &AGround)
{
    QColor ink = AGround;
    double furthest = 1.0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y) {
        for (int x = AArea.left(); x <= AArea.right(); ++x) {
            const QColor color = QColor::fromRgb(AImage.pixel(x, y) | 0xFF000000u);
            const double ratio = ColorTools::ContrastRatio(color, AGround);
            if (ratio > furthest) {
                furthest = ratio;
                ink = color;
            }
        }
    }
    return ink;
}

inline double Contrast(const QColor &A, const QColor &B)
{
    return ColorTools::ContrastRatio(A, B);
}

// How well an icon reads against its bar: the contrast ratio (1 to 21) of the
// inked pixels of AButton (in widget pixels) to the ground at its corner, taken
// at the 90th percentile so that a few edge pixels decide nothing.
inline double IconContrast(const QImage &AImage, const QRect &AButton, qreal ARatio)
{
    const QRect pixels(AButton.topLeft() * ARatio, AButton.size() * ARatio);
    const QColor ground = AImage.pixelColor(pixels.topLeft() + QPoint(1, 1));
    QList<double> contrasts;
    for (int y = pixels.top() + 2; y < pixels.bottom() - 1; ++y) {
        for (int x = pixels.left() + 2; x < pixels.right() - 1; ++x) {
            const double contrast = Contrast(AImage.pixelColor(x, y), ground);
            if (contrast > 1.05) {
                contrasts.append(contrast);
            }
        }
    }
    if (contrasts.isEmpty()) {
        return 1.0;
    }
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts.at(qsizetype(contrasts.size() * 9 / 10));
}

// Whether APixel is AColor laid over AGround covering at least half of the
// pixel, as the body of a glyph drawn in AColor is. An antialiased pixel is a
// blend of the two: every channel moves from the ground towards the colour,
// each by about the same share (gamma-corrected or subpixel rendering spreads
// the shares a little, hence the tolerance), and only a pixel that went at
// least half the way counts. A glyph of another colour blends along another
// path and is not taken for this one.
inline bool Covers(const QColor &APixel, const QColor &AColor, const QColor &AGround)
{
    constexpr int Slack = 24;       // channel noise: dithering, rounding, a light tint
    constexpr double Spread = 0.25; // the shares of the channels may differ by this much
    const int pixel[] = {APixel.red(), APixel.green(), APixel.blue()};
    const int color[] = {AColor.red(), AColor.green(), AColor.blue()};
    const int ground[] = {AGround.red(), AGround.green(), AGround.blue()};
    double least = 1.0;
    double most = 0.0;
    double sum = 0.0;
    int moving = 0;
    for (int c = 0; c < 3; ++c) {
        const int span = color[c] - ground[c];
        if (std::abs(span) <= 2 * Slack) {
            // A channel the colour hardly moves says only that the pixel is no other colour.
            if (pixel[c] < std::min(color[c], ground[c]) - Slack || pixel[c] > std::max(color[c], ground[c]) + Slack) {
                return false;
            }
            continue;
        }
        const double share = double(pixel[c] - ground[c]) / span;
        if (share < -0.1 || share > 1.1) {
            return false;
        }
        least = std::min(least, share);
        most = std::max(most, share);
        sum += share;
        ++moving;
    }
    if (moving == 0) {
        return false; // the colour cannot be told from the ground
    }
    return most - least <= Spread && sum / moving >= 0.5;
}

// The pixels of AArea that text in AColor covers on AGround (see Covers).
inline int Inked(const QImage &AImage, const QRect &AArea, const QColor &AColor, const QColor &AGround)
{
    const QRect area = AArea.intersected(AImage.rect());
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            count += Covers(AImage.pixelColor(x, y), AColor, AGround) ? 1 : 0;
        }
    }
    return count;
}

// What the screen shows where AWidget stands once it has painted again. An X
// server exposes a new window later than show() returns and takes the paint
// only when it comes, so this waits for both rather than reading the screen
// at once; an empty image when either never comes.
inline QImage OnScreen(QWidget &AWidget)
{
    if (!QTest::qWaitForWindowExposed(AWidget.window())) {
        return {};
    }
    TPaintCounter paints(&AWidget);
    AWidget.update();
    if (!QTest::qWaitFor([&] { return paints.Paints > 0; })) {
        return {};
    }
    const QPoint at = AWidget.mapTo(AWidget.window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(AWidget.window()->winId(), at.x(), at.y(), AWidget.width(), AWidget.height())
        .toImage();
}

} // namespace PixelSamples
