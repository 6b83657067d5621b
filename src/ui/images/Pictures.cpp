// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/Pictures.h"

#include "ui/images/IconTheme.h"

#include <QBuffer>
#include <QEvent>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace Pictures {

// Turns image bytes into pictures and back, keeps lists of equally sized images, and paints a
// picture in a widget. Decode and Encode share one mapping from format to codec name, where an
// empty name makes the reader detect the format and makes Encode give up. A picture prefers the
// bytes it was read from and encodes only when it has none. The image list keeps three parallel
// containers in step and runs a deferred loader on request, again after the icon theme's
// generation changes. The control computes one rectangle from its flags and draws into it.
QByteArray FormatName(TImageFormat AFormat)
{
    switch (AFormat) {
    case TImageFormat::ifJPG:
        return QByteArrayLiteral("JPEG");
    case TImageFormat::ifPNG:
        return QByteArrayLiteral("PNG");
    case TImageFormat::ifGIF:
        return QByteArrayLiteral("GIF");
    case TImageFormat::ifTIFF:
        return QByteArrayLiteral("TIFF");
    case TImageFormat::ifBMP:
        return QByteArrayLiteral("BMP");
    case TImageFormat::ifICO:
        return QByteArrayLiteral("ICO");
    case TImageFormat::ifUnknown:
        break;
    }
    return {};
}

QImage Decode(const QByteArray &ABytes, TImageFormat AFormat, int AMaxMegabytes)
{
    QBuffer buffer;
    buffer.setData(ABytes);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer, FormatName(AFormat));
    // This is a static setting in Qt: the value holds for image readers across the process until
    // it is set again.
    reader.setAllocationLimit(AMaxMegabytes);
    // The limit is also checked here against the declared size, for readers
    // that allocate before they consult it.
    const QSize declared = reader.size();
    // Four bytes are counted per pixel, in 64 bits so the product cannot overflow an int. With a
    // limit of 256, 8192 x 8192 needs exactly 256 MB and passes, while 8193 x 8192 is refused. A
    // reader that cannot tell the size beforehand gives an invalid one and skips this test.
    if (declared.isValid() && qint64(declared.width()) * declared.height() * 4 > qint64(AMaxMegabytes) * 1024 * 1024) {
        return {};
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

QByteArray Encode(const QImage &AImage, TImageFormat AFormat)
{
    const QByteArray name = FormatName(AFormat);
    // Qt lists its writers in lower case, hence toLower; a missing writer ends here with an empty
    // result, which SaveToBytes takes as its cue for BMP.
    if (AImage.isNull() || name.isEmpty() || !QImageWriter::supportedImageFormats().contains(name.toLower())) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, name);
    if (!writer.write(AImage)) {
        return {};
    }
    return bytes;
}

} // namespace Pictures

TPicture::TPicture(const QImage &AImage, TImageFormat AFormat)
{
    Assign(AImage, AFormat);
}

// A null image also resets the format and drops the bytes, so an empty picture never carries
// leftovers of an earlier one.
void TPicture::Assign(const QImage &AGraphic, TImageFormat AFormat, const QByteArray &AData)
{
    FGraphic = AGraphic;
    FFormat = AGraphic.isNull() ? TImageFormat::ifUnknown : AFormat;
    FData = AGraphic.isNull() ? QByteArray() : AData;
}

// Passing empty bytes discards those of the previous picture; otherwise SaveToBytes would write
// the old image.
void TPicture::Assign(const QImage &AGraphic, TImageFormat AFormat)
{
    Assign(AGraphic, AFormat, QByteArray());
}

void TPicture::Clear()
{
    Assign(QImage(), TImageFormat::ifUnknown);
}

QByteArray TPicture::SaveToBytes() const
{
    if (IsEmpty()) {
        return {};
    }
    if (!FData.isEmpty()) {
        return FData;
    }
    const QByteArray bytes = Pictures::Encode(FGraphic, FFormat);
    // A format without a writer of its own is kept as a bitmap.
    return bytes.isEmpty() ? Pictures::Encode(FGraphic, TImageFormat::ifBMP) : bytes;
}

// A short write counts as failure, just as an error does.
bool TPicture::SaveToStream(QIODevice &AStream) const
{
    const QByteArray bytes = SaveToBytes();
    return AStream.write(bytes) == bytes.size();
}

// Stored images were fitted to the old size, so a real change drops them and makes earlier indexes
// invalid; setting the same size keeps both.
void TImageList::SetSize(int AWidth, int AHeight)
{
    if (AWidth != FWidth || AHeight != FHeight) {
        FWidth = AWidth;
        FHeight = AHeight;
        Clear();
    }
}

// The aspect ratio is not kept: a 32 x 16 image in a 16 x 16 list is squeezed to half its width. A
// null image passes through as null.
QImage TImageList::Fit(const QImage &AImage) const
{
    if (AImage.isNull() || AImage.size() == QSize(FWidth, FHeight)) {
        return AImage;
    }
    return AImage.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Images, loaders and generations must grow together, since one index addresses all three.
int TImageList::Add(const QImage &AImage)
{
    FImages.append(Fit(AImage));
    FLoaders.emplace_back();
    FMadeAt.push_back(-1);
    return int(FImages.size()) - 1;
}

// The null image holds the place, so the index is valid before the loader has run. Whatever the
// loader captures must live as long as the list may call it.
int TImageList::AddDeferred(std::function<QImage()> ALoader)
{
    FImages.append(QImage());
    FLoaders.push_back(std::move(ALoader));
    FMadeAt.push_back(-1);
    return int(FImages.size()) - 1;
}

// Const for callers, though it fills the mutable cache. An index out of range answers a null
// image.
QImage TImageList::Image(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FImages.size()) {
        return QImage();
    }
    const size_t index = size_t(AIndex);
    if (FLoaders[index] && FMadeAt[index] != IconTheme::Generation()) {
        // Marked first: a loader that fails is not tried at every paint.
        FMadeAt[index] = IconTheme::Generation();
        FImages[AIndex] = Fit(FLoaders[index]());
    }
    return FImages.at(AIndex);
}

TImageControl::TImageControl(QWidget *AParent) : QWidget(AParent) {}

void TImageControl::SetPicture(const TPicture &AValue)
{
    FPicture = AValue;
    update();
}

void TImageControl::SetStretch(bool AValue)
{
    FStretch = AValue;
    update();
}

void TImageControl::SetProportional(bool AValue)
{
    FProportional = AValue;
    update();
}

void TImageControl::SetCenter(bool AValue)
{
    FCenter = AValue;
    update();
}

// The early return keeps the event filter from being installed twice. Switching on fills the
// parent at once rather than at its next resize; switching off leaves the control where it is.
void TImageControl::SetAlignClient(bool AValue)
{
    if (FAlignClient == AValue) {
        return;
    }
    FAlignClient = AValue;
    if (parentWidget() != nullptr) {
        if (FAlignClient) {
            parentWidget()->installEventFilter(this);
            FollowParent();
        } else {
            parentWidget()->removeEventFilter(this);
        }
    }
}

// A 100 x 50 picture in a 200 x 200 control, stretched, proportional and centred, becomes 200 x
// 100 at (0, 50). Unstretched and centred, a picture 300 wide gets x = -50, so both sides are cut
// equally.
QRect TImageControl::PictureRect() const
{
    if (FPicture.IsEmpty()) {
        return {};
    }
    QSize size = FPicture.Graphic().size();
    if (FStretch) {
        size = FProportional ? size.scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    }
    QPoint origin(0, 0);
    if (FCenter) {
        origin = QPoint((width() - size.width()) / 2, (height() - size.height()) / 2);
    }
    return QRect(origin, size);
}

void TImageControl::paintEvent(QPaintEvent *)
{
    if (FPicture.IsEmpty()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), FPicture.Graphic());
}

// Qt sends the resize event after the parent has its new size, so its rect is already current. The
// base result is returned so that the parent still handles the event.
bool TImageControl::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    if (FAlignClient && AWatched == parentWidget() && AEvent->type() == QEvent::Resize) {
        FollowParent();
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TImageControl::FollowParent()
{
    if (parentWidget() != nullptr) {
        setGeometry(parentWidget()->rect());
    }
}
