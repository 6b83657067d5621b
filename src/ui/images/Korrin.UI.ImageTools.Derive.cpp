// SPDX-License-Identifier: GPL-3.0-or-later
// The pixel work of the image tools: disabled and hot forms, strips of
// images, overlays and finding an image in a list.
#include "ui/images/Korrin.UI.ImageTools.h"

#include "system/Korrin.System.Exceptions.h"

#include <QPainter>

#include <algorithm>

namespace {

// Derives disabled and hot pictures pixel by pixel, joins pictures into strips, lays one over
// another and searches an image list. Pictures with an alpha channel are treated by their alpha;
// in the others one colour counts as transparent, either fuchsia or the colour of the bottom left
// corner. The composite methods fill in missing forms from the normal picture and then join all
// three. Results are built in a local image and assigned last, and empty inputs are handled before
// any pixel is read.
constexpr QRgb Fuchsia = 0xFF00FF;

// ANumerator / ADenominator to the nearest integer, a half to the even one
// (both non-negative).
int RoundHalfEven(qint64 ANumerator, qint64 ADenominator)
{
    qint64 quotient = ANumerator / ADenominator;
    const qint64 twice = 2 * (ANumerator % ADenominator);
    // 5 / 2 leaves a tie on the even 2 and stays 2; 7 / 2 leaves a tie on the odd 3 and becomes 4.
    if (twice > ADenominator || (twice == ADenominator && (quotient & 1) != 0)) {
        ++quotient;
    }
    return int(quotient);
}

// Bitmaps of 8 and 24 bits are worked on as 32-bit pixels without alpha, so
// the two cases are: alpha (every pixel, alpha kept) or a transparent colour.
QImage PixelsOf(const QImage &ASource, bool &AHasAlpha)
{
    switch (ASource.format()) {
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        AHasAlpha = true;
        // A deep copy, because the callers change the pixels in place.
        return ASource.copy();
    case QImage::Format_RGB32:
        AHasAlpha = false;
        return ASource.copy();
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        AHasAlpha = false;
        return ASource.convertToFormat(QImage::Format_RGB32);
    default:
        // Other formats are refused, as ForEachPixel reads each pixel as a 32-bit QRgb.
        throw EAssertionFailed(
            QStringLiteral("Unsupported pixel format of the image (%1 bits per pixel)").arg(ASource.depth()));
    }
}

// Expects 32 bits per pixel. AChange gets the raw stored value, so for a premultiplied image it
// sees premultiplied channels.
template <class F> void ForEachPixel(QImage &AImage, F AChange)
{
    for (int y = 0; y < AImage.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(AImage.scanLine(y));
        for (int x = 0; x < AImage.width(); ++x) {
            line[x] = AChange(line[x]);
        }
    }
}

// Applies the pixel formulas of one form: A32 for bitmaps with alpha, A24
// for the others, whose transparent-coloured pixels stay as they are.
template <class F32, class F24> void Derive(const QImage &ASource, QImage &ADest, F32 A32, F24 A24)
{
    if (ASource.isNull()) {
        ADest = QImage();
        return;
    }
    bool hasAlpha = false;
    QImage pixels = PixelsOf(ASource, hasAlpha);
    if (hasAlpha) {
        ForEachPixel(pixels, A32);
    } else {
        // Taken before the loop, since the loop may rewrite the very corner pixels it is read
        // from.
        const QRgb transparent = TImageTools::TransparentColor(pixels);
        ForEachPixel(pixels, [&](QRgb APixel) {
            // The comparison ignores the top byte; changed pixels get it set to 255, whatever A24
            // returned.
            return (APixel & RGB_MASK) == transparent ? APixel : (A24(APixel) | 0xFF000000u);
        });
    }
    // Assigned after the last read of ASource, so both arguments may be the same image.
    ADest = pixels;
}

int Hot32(int AChannel)
{
    // The two branches meet near the middle: 128 gives 96 and 129 gives 98. At the top 255 stays
    // 255, so bright channels keep their brightness while darker ones lose a quarter.
    return AChannel > 128 ? RoundHalfEven(qint64(AChannel) * 159 - 64 * 127, 127) : RoundHalfEven(AChannel * 3, 4);
}

int Hot24(int AChannel)
{
    // 255 stays 255 and 200 becomes 182. Dark values would go below zero, such as 63 - 64, and are
    // held at 0.
    return std::max(0, AChannel - (255 - AChannel) / 3);
}

bool IsEmptyImage(const QImage &AImage)
{
    return AImage.isNull() || AImage.width() == 0 || AImage.height() == 0;
}

QImage::Format StripFormat(const QImage &A, const QImage &B)
{
    return A.hasAlphaChannel() || B.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

// The bitmap as an image list keeps it: 32 bits, fuchsia pixels transparent.
QImage Masked(const QImage &ABitmap)
{
    QImage image = ABitmap.convertToFormat(QImage::Format_ARGB32);
    if (!ABitmap.hasAlphaChannel()) {
        // Only fuchsia is masked here, not the bottom left colour that TransparentColor may
        // choose. Pictures with alpha keep their own transparency.
        ForEachPixel(image, [](QRgb APixel) { return (APixel & RGB_MASK) == Fuchsia ? QRgb(0) : APixel; });
    }
    return image;
}

int Similarity(const QImage &A, const QImage &B)
{
    // The null test also keeps the division at the end from dividing by zero.
    if (A.size() != B.size() || A.isNull()) {
        return 0;
    }
    qint64 equal = 0;
    for (int y = 0; y < A.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x) {
            // Transparent pixels are alike whatever colour they keep.
            if (a[x] == b[x] || (qAlpha(a[x]) == 0 && qAlpha(b[x]) == 0)) {
                ++equal;
            }
        }
    }
    // Rounded down, so 100 means that every pixel is alike: 255 of 256 equal pixels give 99.
    return int(equal * 100 / (qint64(A.width()) * A.height()));
}

} // namespace

QRgb TImageTools::TransparentColor(const QImage &ABitmap)
{
    // Without this, an empty bitmap would be read at row -1 below.
    if (IsEmptyImage(ABitmap)) {
        return Fuchsia;
    }
    const QRgb topLeft = ABitmap.pixel(0, 0) & RGB_MASK;
    const QRgb bottomLeft = ABitmap.pixel(0, ABitmap.height() - 1) & RGB_MASK;
    // Fuchsia in either left corner wins. Any other colour in the top left corner is ignored and
    // the bottom left one decides.
    return topLeft == Fuchsia || bottomLeft == Fuchsia ? Fuchsia : bottomLeft;
}

void TImageTools::MakeDisabled(const QImage &ASource, QImage &ADest)
{
    Derive(
        ASource, ADest,
        [](QRgb APixel) {
            const int a = qAlpha(APixel);
            // The mean of the pixel's grey and white, scaled by alpha: opaque black gives 127.5,
            // rounded to 128, and opaque white 255. The result never exceeds alpha.
            const int g = RoundHalfEven(qint64(a) * (qRed(APixel) + qGreen(APixel) + qBlue(APixel) + 765), 1530);
            return qRgba(g, g, g, a);
        },
        [](QRgb APixel) {
            // White is weighed as a fourth channel, so black becomes 64 and white stays 255.
            const int g = RoundHalfEven(qRed(APixel) + qGreen(APixel) + qBlue(APixel) + 255, 4);
            return qRgb(g, g, g);
        });
}

void TImageTools::MakeHot(const QImage &ASource, QImage &ADest)
{
    Derive(
        ASource, ADest,
        [](QRgb APixel) {
            // Alpha passes through unchanged, so the outline of the picture stays the same.
            return qRgba(Hot32(qRed(APixel)), Hot32(qGreen(APixel)), Hot32(qBlue(APixel)), qAlpha(APixel));
        },
        [](QRgb APixel) { return qRgb(Hot24(qRed(APixel)), Hot24(qGreen(APixel)), Hot24(qBlue(APixel))); });
}

void TImageTools::CombineImages(const QImage &ASource1, const QImage &ASource2, QImage &ADest)
{
    if (IsEmptyImage(ASource1) && IsEmptyImage(ASource2)) {
        ADest = QImage();
        return;
    }
    // With one side empty the other is copied as it is, in its own format and without a height
    // check.
    if (IsEmptyImage(ASource1) || IsEmptyImage(ASource2)) {
        ADest = IsEmptyImage(ASource1) ? ASource2.copy() : ASource1.copy();
        return;
    }
    if (ASource1.height() != ASource2.height()) {
        throw ECustomException(QStringLiteral("Image heights differ"));
    }
    QImage strip(ASource1.width() + ASource2.width(), ASource1.height(), StripFormat(ASource1, ASource2));
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    // Source mode copies pixels with their alpha instead of blending them into the strip.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, ASource1);
    painter.drawImage(ASource1.width(), 0, ASource2);
    // Painting has to end before the strip is handed on, as an image should not be shared while a
    // painter is active on it.
    painter.end();
    ADest = strip;
}

void TImageTools::CombineImages(const QImage &ASource1, const QImage &ASource2, const QImage &ASource3, QImage &ADest)
{
    QImage firstTwo;
    // Empty parts drop out, so the strip is as wide as the parts that are left.
    CombineImages(ASource1, ASource2, firstTwo);
    CombineImages(firstTwo, ASource3, ADest);
}

void TImageTools::MakeCompositeImage(const QImage &ANormal, const QImage &ADisabled, const QImage &AHot, QImage &ADest)
{
    if (IsEmptyImage(ANormal)) {
        ADest = QImage();
        return;
    }
    QImage disabled = ADisabled;
    // A missing form is derived from the normal picture, so a 16 pixel wide normal picture alone
    // gives a strip 48 pixels wide.
    if (IsEmptyImage(disabled)) {
        MakeDisabled(ANormal, disabled);
    }
    QImage hot = AHot;
    if (IsEmptyImage(hot)) {
        MakeHot(ANormal, hot);
    }
    CombineImages(ANormal, disabled, hot, ADest);
}

void TImageTools::MakeCompositeImage(const QString &ANormal, const QString &ADisabled, const QString &AHot,
                                     QImage &ADest)
{
    // A file that yields no bitmap becomes an empty image: for the normal picture this empties the
    // result, for the other two it means the form is derived.
    const auto load = [this](const QString &AFileName) { return LoadBitmap(AFileName).value_or(QImage()); };
    MakeCompositeImage(load(ANormal), load(ADisabled), load(AHot), ADest);
}

void TImageTools::SimpleToCompositeImage(const QImage &ASource, QImage &ADest)
{
    MakeCompositeImage(ASource, QImage(), QImage(), ADest);
}

void TImageTools::OverlayImages(const QImage &ASource, const QImage &AOverlay, QImage &ADest)
{
    if (IsEmptyImage(AOverlay)) {
        ADest = ASource.copy();
        return;
    }
    if (IsEmptyImage(ASource)) {
        ADest = AOverlay.copy();
        return;
    }
    if (ASource.size() != AOverlay.size()) {
        throw ECustomException(QStringLiteral("Image sizes differ"));
    }
    // Both possible formats have 32 bits per pixel, which the QRgb access below requires.
    QImage result = ASource.convertToFormat(StripFormat(ASource, AOverlay));
    if (AOverlay.hasAlphaChannel()) {
        QPainter painter(&result);
        // The painter's default mode blends the overlay by its alpha, unlike the plain copying in
        // CombineImages.
        painter.drawImage(0, 0, AOverlay);
    } else {
        const QImage overlay = AOverlay.convertToFormat(QImage::Format_RGB32);
        const QRgb transparent = TransparentColor(overlay);
        for (int y = 0; y < result.height(); ++y) {
            auto *target = reinterpret_cast<QRgb *>(result.scanLine(y));
            const auto *source = reinterpret_cast<const QRgb *>(overlay.constScanLine(y));
            for (int x = 0; x < result.width(); ++x) {
                if ((source[x] & RGB_MASK) != transparent) {
                    // Written fully opaque, which has the same value in the premultiplied and the
                    // RGB32 format, so no conversion is needed.
                    target[x] = source[x] | 0xFF000000u;
                }
            }
        }
    }
    ADest = result;
}

int TImageTools::FindImageIndex(const TImageList *AImageList, const QImage &ABitmap)
{
    if (AImageList == nullptr || IsEmptyImage(ABitmap)) {
        return -1;
    }
    // Masked once outside the loop; list images get the same masking, so fuchsia and transparent
    // pixels compare as alike.
    const QImage wanted = Masked(ABitmap);
    int best = -1;
    int bestSimilarity = -1;
    for (int i = 0; i < AImageList->Count(); ++i) {
        const int similarity = Similarity(Masked(AImageList->Image(i)), wanted);
        if (similarity == 100) {
            return i;
        }
        // The strict comparison keeps the earliest image among equally good ones.
        if (similarity > bestSimilarity) {
            best = i;
            bestSimilarity = similarity;
        }
    }
    // Tolerates tiny differences: in a 16 by 16 image two differing pixels still give 99, three
    // give 98 and no match. Images under 100 pixels must match exactly.
    return bestSimilarity >= 99 ? best : -1;
}
