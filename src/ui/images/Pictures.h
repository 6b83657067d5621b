// SPDX-License-Identifier: GPL-3.0-or-later
// The picture types the image tools work on: a picture (an image with the
// format it came in and the bytes it was read from, so it saves back
// unchanged), an image list of equally sized images, and the image control
// that shows a picture. Decoding is bounded: every reader refuses a picture
// whose pixels would need more than MaxDecodedMegabytes, so a crafted blob
// cannot exhaust memory. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QWidget>

class QIODevice;

namespace Pictures {

// The most memory one decoded picture may take.
constexpr int MaxDecodedMegabytes = 256;

// Decodes bytes of a known format (or, for ifUnknown, whatever the readers
// recognise); a null image when they do not decode or would need more than
// AMaxMegabytes.
QImage Decode(const QByteArray &ABytes, TImageFormat AFormat, int AMaxMegabytes = MaxDecodedMegabytes);
// Encodes in a format the writers know; empty for GIF, which has no writer.
QByteArray Encode(const QImage &AImage, TImageFormat AFormat);
// The format's name for the readers and writers ("PNG", "JPEG"...); empty for ifUnknown.
QByteArray FormatName(TImageFormat AFormat);

} // namespace Pictures

// A picture with its own format. A picture read from bytes keeps them and
// writes them back as they were; one assigned an image is written in its
// format (BMP when none is given).
class TPicture {
public:
    TPicture() = default;
    explicit TPicture(const QImage &AImage, TImageFormat AFormat = TImageFormat::ifBMP);

    bool IsEmpty() const { return FGraphic.isNull(); }
    int Width() const { return FGraphic.width(); }
    int Height() const { return FGraphic.height(); }
    const QImage &Graphic() const { return FGraphic; }
    TImageFormat Format() const { return FFormat; }
    const QByteArray &Data() const { return FData; }

    // A decoded picture with the bytes it came from.
    void Assign(const QImage &AGraphic, TImageFormat AFormat, const QByteArray &AData);
    void Assign(const QImage &AGraphic, TImageFormat AFormat = TImageFormat::ifBMP);
    void Clear();
    // The picture in its own format; empty for an empty picture.
    QByteArray SaveToBytes() const;
    // Writes SaveToBytes; false when the device refuses them.
    bool SaveToStream(QIODevice &AStream) const;

private:
    QImage FGraphic;
    TImageFormat FFormat = TImageFormat::ifUnknown;
    QByteArray FData;
};

// Images of one size, addressed by index; the bars keep several in parallel.
// A plain value owned by whoever holds it.
class TImageList {
public:
    TImageList() = default;
    TImageList(int AWidth, int AHeight) : FWidth(AWidth), FHeight(AHeight) {}

    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Changing the size empties the list.
    void SetSize(int AWidth, int AHeight);
    int Count() const { return int(FImages.size()); }
    // Appends the image, scaled to the list's size when it differs; answers its index.
    int Add(const QImage &AImage);
    // Appends an image made by ALoader when it is first asked for: a window's
    // hundreds of bar images are drawn only once they are shown.
    int AddDeferred(std::function<QImage()> ALoader);
    // A deferred image is made again once the icon theme changed since it was made.
    QImage Image(int AIndex) const;
    void Clear()
    {
        FImages.clear();
        FLoaders.clear();
        FMadeAt.clear();
    }

private:
    QImage Fit(const QImage &AImage) const;

    int FWidth = 16;
    int FHeight = 16;
    mutable QList<QImage> FImages;
    // Beside FImages: the loader of a deferred image (else empty), and the icon
    // theme's generation it was last made under (-1: not made yet).
    std::vector<std::function<QImage()>> FLoaders;
    mutable std::vector<int> FMadeAt;
};

// Shows a picture: at its own size from the top left, stretched to the
// control (keeping the aspect ratio when Proportional), centred, or filling
// its parent when AlignClient is on. Owned by its parent widget.
class TImageControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool Stretch READ Stretch WRITE SetStretch)
    Q_PROPERTY(bool Proportional READ Proportional WRITE SetProportional)
    Q_PROPERTY(bool Center READ Center WRITE SetCenter)
    Q_PROPERTY(bool AlignClient READ AlignClient WRITE SetAlignClient)
public:
    explicit TImageControl(QWidget *AParent = nullptr);

    TPicture &Picture() { return FPicture; }
    const TPicture &Picture() const { return FPicture; }
    void SetPicture(const TPicture &AValue);
    bool Stretch() const { return FStretch; }
    void SetStretch(bool AValue);
    bool Proportional() const { return FProportional; }
    void SetProportional(bool AValue);
    bool Center() const { return FCenter; }
    void SetCenter(bool AValue);
    // Fills the parent's client area and follows its size.
    bool AlignClient() const { return FAlignClient; }
    void SetAlignClient(bool AValue);
    // Repaints after the picture was changed in place.
    void Refresh() { update(); }
    // Where the picture is drawn inside the control.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void FollowParent();

    TPicture FPicture;
    bool FStretch = false;
    bool FProportional = false;
    bool FCenter = false;
    bool FAlignClient = false;
};
