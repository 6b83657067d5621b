// SPDX-License-Identifier: GPL-3.0-or-later
// Colours sampled from a grab, for tests of what a user can read: the ground
// of an area (its most frequent colour), its ink (the pixel that stands out
// most from the ground) and the contrast ratio between two colours by the
// accessibility guidelines' formula.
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

namespace PixelSamples {

// AArea of AWidget, in the pixels of the grab of AOuter (an ancestor or AWidget itself).
inline QRect InImage(const QImage &AImage, const QWidget &AWidget, const QWidget &AOuter, const QRect &AArea)
{
    const qreal ratio = AImage.devicePixelRatio();
    const QRect area(AWidget.mapTo(&AOuter, AArea.topLeft()), AArea.size());
    return QRect(int(area.x() * ratio), int(area.y() * ratio), int(area.width() * ratio), int(area.height() * ratio))
        .intersected(AImage.rect());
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
