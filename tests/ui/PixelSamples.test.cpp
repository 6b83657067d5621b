// SPDX-License-Identifier: GPL-3.0-or-later
// The sampling every widget test reads text through: text of one colour is
// found however the machine's fonts antialias it, and text of another colour
// is not taken for it.
#include "support/PixelSamples.h"

#include <QFont>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// One small glyph, unhinted and off the pixel grid: at these sizes no pixel
// of it need reach its colour exactly.
QImage Glyph(const QColor &AInk, const QColor &AGround, const QString &AFamily, int APixelSize, qreal AOffset)
{
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(AGround);
    QPainter painter(&image);
    QFont font(AFamily);
    font.setPixelSize(APixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(AInk);
    painter.drawText(QPointF(3 + AOffset, 25 + AOffset), QStringLiteral("a"));
    return image;
}

TEST(PixelSamples, FindsTextOfAColourAtEverySizeAndOffsetAndNoOtherColour)
{
    const struct {
        QColor Ink;
        QColor Ground;
        QColor Other;
    } looks[] = {
        {QColor(0, 0, 128), Qt::white, QColor(128, 128, 128)}, // navy is not grey half-way
        {QColor(128, 128, 128), Qt::white, QColor(0, 0, 128)},
        {QColor(163, 21, 21), Qt::white, QColor(9, 134, 88)},
        {QColor(0, 255, 255), Qt::black, QColor(192, 192, 192)},
    };
    for (const auto &look : looks) {
        for (const char *family : {"DejaVu Sans Mono", "DejaVu Serif"}) {
            for (int size = 6; size <= 14; size += 2) {
                for (const qreal offset : {0.0, 0.3, 0.5, 0.8}) {
                    SCOPED_TRACE(testing::Message()
                                 << look.Ink.name().toStdString() << " on " << look.Ground.name().toStdString() << ", "
                                 << family << " " << size << "px, offset " << offset);
                    const QImage image = Glyph(look.Ink, look.Ground, QString::fromLatin1(family), size, offset);
                    EXPECT_GT(PixelSamples::Inked(image, image.rect(), look.Ink, look.Ground), 0);
                    EXPECT_EQ(PixelSamples::Inked(image, image.rect(), look.Other, look.Ground), 0);
                }
            }
        }
    }
}

TEST(PixelSamples, ABlendCountsOnlyOnceItIsHalfTheColour)
{
    const QColor ink(0, 0, 128);
    const QColor ground(Qt::white);
    const auto blend = [&](double AShare) {
        return QColor::fromRgbF(float(ground.redF() + (ink.redF() - ground.redF()) * AShare),
                                float(ground.greenF() + (ink.greenF() - ground.greenF()) * AShare),
                                float(ground.blueF() + (ink.blueF() - ground.blueF()) * AShare));
    };
    EXPECT_TRUE(PixelSamples::Covers(ink, ink, ground));
    EXPECT_TRUE(PixelSamples::Covers(blend(0.6), ink, ground));
    EXPECT_FALSE(PixelSamples::Covers(blend(0.3), ink, ground));
    EXPECT_FALSE(PixelSamples::Covers(ground, ink, ground));
    EXPECT_FALSE(PixelSamples::Covers(QColor(128, 0, 0), ink, ground)) << "another colour as dark";
    EXPECT_FALSE(PixelSamples::Covers(ground, ground, ground)) << "a colour the ground hides";
}

} // namespace
