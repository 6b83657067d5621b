// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/Korrin.UI.ImageTools.h"

#include "ui/images/ImageResources.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"

#include "system/Korrin.System.Exceptions.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace {

// Recognises pictures by their leading bytes and moves them between streams, files, blob fields,
// byte arrays and image controls. Loads from those sources meet in LoadPictureFromBytes, which
// detects the format, drops what precedes the signature and decodes; the bitmap loaders then
// convert the picture, and the control loaders refresh the control. Saving goes through
// SaveImageToStream, except into a byte array. The rest scales pictures, places controls, grabs
// the screen and finds embedded images by name, preferring a ready-made variant to a derived one.
constexpr qint64 SecondOffset = 8;
// Must cover the longest test at the second offset: the BMP test there needs more than 8 + 18
// bytes, so at least 27.
constexpr qint64 PeekLength = 128;

// Low byte first: 2A 00 gives 42. The cast to quint8 keeps bytes above 7F from being
// sign-extended. There is no range check, so the caller must have made sure that AAt + 1 lies
// inside the data.
quint16 Word(const QByteArray &ABytes, qint64 AAt)
{
    return quint16(quint8(ABytes[AAt])) | quint16(quint8(ABytes[AAt + 1])) << 8;
}

// Low word first: 28 00 00 00 gives 40. Needs four bytes from AAt on.
quint32 DWord(const QByteArray &ABytes, qint64 AAt)
{
    return quint32(Word(ABytes, AAt)) | quint32(Word(ABytes, AAt + 2)) << 16;
}

// The explicit length lets a signature contain a zero byte, as the big-endian TIFF one does. mid()
// cuts at the end of the data, so short data compares unequal.
bool StartsWith(const QByteArray &ABytes, qint64 AAt, const char *ASignature, qint64 ALength)
{
    return ABytes.mid(AAt, ALength) == QByteArray::fromRawData(ASignature, ALength);
}

// Offset 0 wins over offset 8 when both match. Both results are set on every path, which lets
// callers pass uninitialised variables.
void DetectIn(const QByteArray &ABytes, TImageFormat &AImageFormat, qint64 &AOffset)
{
    for (qint64 offset : {qint64(0), SecondOffset}) {
        const TImageFormat format = ImageSignatures::FormatAt(ABytes, offset);
        if (format != TImageFormat::ifUnknown) {
            AImageFormat = format;
            AOffset = offset;
            return;
        }
    }
    AImageFormat = TImageFormat::ifUnknown;
    AOffset = 0;
}

// The first bytes of the stream from its start; the position is left alone.
QByteArray Peek(QIODevice &AStream)
{
    // A sequential device cannot seek back, so its bytes are peeked and stay available to the next
    // read.
    if (AStream.isSequential()) {
        return AStream.peek(PeekLength);
    }
    const qint64 position = AStream.pos();
    AStream.seek(0);
    QByteArray bytes = AStream.read(PeekLength);
    AStream.seek(position);
    return bytes;
}

QByteArray ReadAll(QIODevice &AStream)
{
    // A seekable stream is read whole from its start, wherever it stood, and is left at its end; a
    // sequential one gives what is still unread.
    if (!AStream.isSequential()) {
        AStream.seek(0);
    }
    return AStream.readAll();
}

// The field's blob stream; "Not a blob field" for any other field.
std::unique_ptr<QIODevice> BlobStream(TField *AField, TBlobStreamMode AMode)
{
    if (AField == nullptr || !AField->IsBlob() || AField->DataSet() == nullptr) {
        throw ECustomException(QStringLiteral("Not a blob field"));
    }
    std::unique_ptr<QIODevice> stream = AField->DataSet()->CreateBlobStream(AField, AMode);
    if (!stream) {
        throw ECustomException(QStringLiteral("Not a blob field"));
    }
    return stream;
}

// Rounds halves to the even neighbour (the current rounding mode).
int RoundEven(double AValue)
{
    // 2.5 becomes 2 and 3.5 becomes 4 in the default rounding mode.
    return int(std::nearbyint(AValue));
}

} // namespace

namespace ImageSignatures {

// The length check comes first in each condition, since Word and DWord index the bytes unchecked.
// Data of exactly the tested length fails: three bytes FF D8 FF are not yet a JPEG.
TImageFormat FormatAt(const QByteArray &ABytes, qint64 AOffset)
{
    const qint64 size = ABytes.size();
    // A test reads ALength bytes and needs the data to be strictly longer.
    const auto reads = [&](qint64 ALength) { return size > AOffset + ALength; };
    if (reads(3) && StartsWith(ABytes, AOffset, "\xFF\xD8\xFF", 3)) {
        return TImageFormat::ifJPG;
    }
    if (reads(8) && StartsWith(ABytes, AOffset, "\x89PNG\r\n\x1A\n", 8)) {
        return TImageFormat::ifPNG;
    }
    // Upper-casing makes the test accept the signature in either letter case.
    if (reads(6)) {
        const QByteArray gif = ABytes.mid(AOffset, 6).toUpper();
        if (gif == "GIF87A" || gif == "GIF89A") {
            return TImageFormat::ifGIF;
        }
    }
    // The first two letters give the byte order: after II the number 42 is stored low byte first,
    // after MM high byte first, hence the literal 00 2A.
    if (reads(8) && ((StartsWith(ABytes, AOffset, "II", 2) && Word(ABytes, AOffset + 2) == 42) ||
                     StartsWith(ABytes, AOffset, "MM\x00\x2A", 4))) {
        return TImageFormat::ifTIFF;
    }
    // Two letters alone would match too much, so the size of the info header at byte 14 must also
    // be 40 or 12. Reading it takes bytes 14 to 17, hence the 18.
    if (reads(18) && StartsWith(ABytes, AOffset, "BM", 2)) {
        const quint32 headerSize = DWord(ABytes, AOffset + 14);
        if (headerSize == 40 || headerSize == 12) {
            return TImageFormat::ifBMP;
        }
    }
    // Icons have no letters to match, so three words are tested: zero, a type of 0 or 1, and an
    // image count from 1 to 255. 00 00 01 00 03 00 passes with a count of 3, while a run of zeros
    // fails on the count.
    if (reads(6) && Word(ABytes, AOffset) == 0 && Word(ABytes, AOffset + 2) <= 1) {
        const quint16 count = Word(ABytes, AOffset + 4);
        if (count >= 1 && count <= 255) {
            return TImageFormat::ifICO;
        }
    }
    return TImageFormat::ifUnknown;
}

} // namespace ImageSignatures

// Built on the first call; the language makes that initialisation happen once, and the same object
// is returned from then on.
IImageTools &ImageTools()
{
    static TImageTools tools;
    return tools;
}

void TImageTools::GetImageFormat(QIODevice &AStream, TImageFormat &AImageFormat, qint64 &AOffset)
{
    DetectIn(Peek(AStream), AImageFormat, AOffset);
}

TImageFormat TImageTools::GetImageFormat(QIODevice &AStream)
{
    TImageFormat format;
    qint64 offset;
    GetImageFormat(AStream, format, offset);
    return format;
}

void TImageTools::GetImageFormat(TField *AField, TImageFormat &AImageFormat, qint64 &AOffset)
{
    std::unique_ptr<QIODevice> stream = BlobStream(AField, TBlobStreamMode::bmRead);
    GetImageFormat(*stream, AImageFormat, AOffset);
}

TImageFormat TImageTools::GetImageFormat(TField *AField)
{
    TImageFormat format;
    qint64 offset;
    GetImageFormat(AField, format, offset);
    return format;
}

// Detects from the bytes the picture would save, so the answer comes from the signature and not
// from a stored format.
TImageFormat TImageTools::GetImageFormat(const TImageControl &AImage)
{
    return GetImageFormat(AImage.Picture().SaveToBytes());
}

TImageFormat TImageTools::GetImageFormat(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return TImageFormat::ifUnknown;
    }
    return GetImageFormat(file);
}

// Cut to the same length that Peek reads, so bytes and streams are judged on equal data.
TImageFormat TImageTools::GetImageFormat(const QByteArray &ABytes)
{
    TImageFormat format;
    qint64 offset;
    DetectIn(ABytes.left(PeekLength), format, offset);
    return format;
}

// Lists each format without a default, so that a compiler can warn when a new one is not placed
// here.
bool TImageTools::IsSupportedFormat(TImageFormat AFormat)
{
    switch (AFormat) {
    case TImageFormat::ifJPG:
    case TImageFormat::ifPNG:
    case TImageFormat::ifGIF:
    case TImageFormat::ifBMP:
    case TImageFormat::ifICO:
        return true;
    case TImageFormat::ifTIFF:
    case TImageFormat::ifUnknown:
        break;
    }
    return false;
}

bool TImageTools::IsSupportedImage(TField *AField)
{
    return IsSupportedFormat(GetImageFormat(AField));
}

// A file that cannot be opened counts as unknown, so the answer is false and not an exception.
bool TImageTools::IsSupportedImage(const QString &AFileName)
{
    return IsSupportedFormat(GetImageFormat(AFileName));
}

bool TImageTools::IsSupportedImage(QIODevice &AStream)
{
    return IsSupportedFormat(GetImageFormat(AStream));
}

// Only an unknown format is turned away here; a recognised TIFF still goes to the decoder, as
// IsSupportedFormat is not asked.
void TImageTools::LoadPictureFromBytes(TPicture &APicture, const QByteArray &ABytes)
{
    TImageFormat format;
    qint64 offset;
    DetectIn(ABytes.left(PeekLength), format, offset);
    if (format == TImageFormat::ifUnknown) {
        APicture.Clear();
        return;
    }
    // With a signature at offset 8 the first eight bytes are dropped, so both the decoder and the
    // data handed to the picture start at the signature.
    const QByteArray data = ABytes.mid(offset);
    APicture.Assign(Pictures::Decode(data, format), format, data);
}

void TImageTools::LoadPictureFromStream(TPicture &APicture, QIODevice &AStream)
{
    LoadPictureFromBytes(APicture, ReadAll(AStream));
}

void TImageTools::LoadPictureFromFile(TPicture &APicture, const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        APicture.Clear();
        return;
    }
    LoadPictureFromStream(APicture, file);
}

// An unreadable picture only empties APicture, but a field that is not a blob still throws.
void TImageTools::LoadPictureFromBlobField(TPicture &APicture, TField *AField)
{
    std::unique_ptr<QIODevice> stream = BlobStream(AField, TBlobStreamMode::bmRead);
    LoadPictureFromStream(APicture, *stream);
}

// Brings any picture to 32 bits per pixel, keeping transparency in premultiplied form where the
// source has an alpha channel.
QImage TImageTools::PictureToBitmap(const TPicture &APicture)
{
    if (APicture.IsEmpty()) {
        return {};
    }
    const QImage &graphic = APicture.Graphic();
    return graphic.convertToFormat(graphic.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
}

void TImageTools::LoadBitmapFromStream(QImage &ABitmap, QIODevice &AStream)
{
    TPicture picture;
    LoadPictureFromStream(picture, AStream);
    ABitmap = PictureToBitmap(picture);
}

void TImageTools::LoadBitmapFromFile(QImage &ABitmap, const QString &AFileName)
{
    TPicture picture;
    LoadPictureFromFile(picture, AFileName);
    ABitmap = PictureToBitmap(picture);
}

// Two kinds of failure stay apart: no value for a missing file, a null image for one that exists
// but cannot be read as a picture.
std::optional<QImage> TImageTools::LoadBitmap(const QString &AFileName)
{
    if (!QFile::exists(AFileName)) {
        return std::nullopt;
    }
    QImage bitmap;
    LoadBitmapFromFile(bitmap, AFileName);
    return bitmap;
}

bool TImageTools::IsEmpty(const QImage *ABitmap)
{
    return ABitmap == nullptr || ABitmap->isNull() || ABitmap->width() == 0 || ABitmap->height() == 0;
}

// The picture is changed in place through the control's reference, so Refresh has to follow the
// load.
void TImageTools::LoadImageFromStream(TImageControl &AImage, QIODevice &AStream)
{
    LoadPictureFromStream(AImage.Picture(), AStream);
    AImage.Refresh();
}

void TImageTools::LoadImageFromBlobField(TImageControl &AImage, TField *AField)
{
    std::unique_ptr<QIODevice> stream = BlobStream(AField, TBlobStreamMode::bmRead);
    LoadImageFromStream(AImage, *stream);
}

void TImageTools::LoadImageFromFile(TImageControl &AImage, const QString &AFileName)
{
    LoadPictureFromFile(AImage.Picture(), AFileName);
    AImage.Refresh();
}

void TImageTools::LoadImageFromBytes(TImageControl &AImage, const QByteArray &ABytes)
{
    LoadPictureFromBytes(AImage.Picture(), ABytes);
    AImage.Refresh();
}

void TImageTools::SaveImageToStream(const TImageControl &AImage, QIODevice &AStream)
{
    // Leaves the stream untouched. Through SaveImageToFile an empty picture therefore ends as a
    // file of zero length.
    if (AImage.Picture().IsEmpty()) {
        return;
    }
    if (!AStream.isSequential()) {
        AStream.seek(0);
    }
    if (!AImage.Picture().SaveToStream(AStream)) {
        throw EInOutError(AStream.errorString());
    }
}

void TImageTools::SaveImageToFile(const TImageControl &AImage, const QString &AFileName)
{
    // Written beside the file named and put in its place only when whole.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        throw EInOutError(file.errorString());
    }
    // An exception here skips the commit; QSaveFile then discards its temporary file and an
    // existing target keeps its old content.
    SaveImageToStream(AImage, file);
    if (!file.commit()) {
        throw EInOutError(file.errorString());
    }
}

void TImageTools::SaveImageToBytes(const TImageControl &AImage, QByteArray &ABytes)
{
    ABytes = AImage.Picture().SaveToBytes();
}

void TImageTools::SaveImageToBlobField(const TImageControl &AImage, TField *AField)
{
    std::unique_ptr<QIODevice> stream = BlobStream(AField, TBlobStreamMode::bmWrite);
    SaveImageToStream(AImage, *stream);
}

// One side within the limit is enough to refuse: with a limit of 200, a 1000 x 150 picture is not
// scaled. ADest is untouched then.
bool TImageTools::ScaleTo(const TPicture &ASource, QImage &ADest, int AMaxSize)
{
    const int width = ASource.Width();
    const int height = ASource.Height();
    if (ASource.IsEmpty() || width <= AMaxSize || height <= AMaxSize) {
        return false;
    }
    // With a limit of 200, 800 x 600 becomes 200 x 150 and 600 x 800 becomes 150 x 200. The
    // division drops fractions.
    const QSize size =
        width >= height ? QSize(AMaxSize, AMaxSize * height / width) : QSize(AMaxSize * width / height, AMaxSize);
    // The size already carries the proportions, so scaled() need not work them out again.
    ADest = PictureToBitmap(ASource).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return true;
}

bool TImageTools::MakeThumbnail(const QByteArray &ASource, QByteArray &ADest)
{
    // Checked ahead of decoding, which keeps a TIFF out even if it could be decoded.
    if (!IsSupportedFormat(GetImageFormat(ASource))) {
        return false;
    }
    TPicture picture;
    LoadPictureFromBytes(picture, ASource);
    QImage scaled;
    // Also ends the work for a picture that could not be decoded, since that one is empty.
    if (!ScaleTo(picture, scaled, 200)) {
        return false;
    }
    // Conversion to RGB32 removes the alpha channel before encoding. The result goes to ADest only
    // once it is known not to be empty.
    const QByteArray bytes = Pictures::Encode(scaled.convertToFormat(QImage::Format_RGB32), TImageFormat::ifBMP);
    if (bytes.isEmpty()) {
        return false;
    }
    ADest = bytes;
    return true;
}

// Throws for a width or height below 1. A null source is no error: the result is then a plain area
// in the fill colour.
void TImageTools::CreateThumbnail(const QImage &ASource, TPicture &ADest, int AWidth, int AHeight,
                                  const QColor &AFillColor)
{
    if (AWidth <= 0) {
        throw ECustomException(QStringLiteral("Cannot create thumbnail: invalid width"));
    }
    if (AHeight <= 0) {
        throw ECustomException(QStringLiteral("Cannot create thumbnail: invalid height"));
    }
    QImage bitmap(AWidth, AHeight, QImage::Format_RGB32);
    bitmap.fill(AFillColor);
    if (!ASource.isNull() && ASource.width() > 0 && ASource.height() > 0) {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int w = ASource.width();
        const int h = ASource.height();
        // A picture that fits is centred at its own size, never enlarged: 50 x 30 in 100 x 100 is
        // drawn at 25, 35.
        if (w <= AWidth && h <= AHeight) {
            painter.drawImage((AWidth - w) / 2, (AHeight - h) / 2, ASource);
        } else {
            // A picture wider than high takes the full width, any other the full height. 400 x 200
            // into 100 x 100 has ratio 2, so it is drawn 50 high from y = 25.
            const double ratio = double(w) / double(h);
            if (ratio > 1) {
                const int height = RoundEven(AWidth / ratio);
                painter.drawImage(QRect(0, (AHeight - height) / 2, AWidth, height), ASource);
            } else {
                const int width = RoundEven(ratio * AHeight);
                painter.drawImage(QRect((AWidth - width) / 2, 0, width, AHeight), ASource);
            }
        }
    }
    ADest.Assign(bitmap, TImageFormat::ifBMP);
}

void TImageTools::ResizeImage(TImageControl &AImage, const QRect &AR, TImageFitMode AFitMode)
{
    const int pw = AImage.Picture().Width();
    const int ph = AImage.Picture().Height();
    // Handled before the picture's size is looked at, because stretching needs no proportions and
    // applies to an empty picture too.
    if (AFitMode == TImageFitMode::imStretch) {
        AImage.SetCenter(false);
        AImage.SetProportional(false);
        AImage.SetStretch(true);
        AImage.SetAlignClient(true);
        return;
    }
    // The other modes set the geometry themselves, so alignment to the client area is switched off
    // first.
    AImage.SetAlignClient(false);
    // Hides the control behind a zero size and keeps the divisions by pw and ph below from meeting
    // zero.
    if (pw <= 0 || ph <= 0) {
        AImage.setGeometry(0, 0, 0, 0);
        return;
    }
    switch (AFitMode) {
    case TImageFitMode::imNormal:
        AImage.SetStretch(false);
        AImage.SetCenter(false);
        AImage.setGeometry(0, 0, pw, ph);
        break;
    case TImageFitMode::imFitWindow: {
        AImage.SetStretch(true);
        AImage.SetProportional(true);
        int width;
        int height;
        // Compares the proportions by cross-multiplying, in 64 bits against overflow. For 400 x
        // 300 in 200 x 200, 80000 >= 60000 makes the width the limit: 200 x 150, placed at 0, 25.
        if (qint64(pw) * AR.height() >= qint64(ph) * AR.width()) {
            width = AR.width();
            height = RoundEven(double(AR.width()) * ph / pw);
        } else {
            height = AR.height();
            width = RoundEven(double(AR.height()) * pw / ph);
        }
        AImage.setGeometry((AR.width() - width) / 2, (AR.height() - height) / 2, width, height);
        break;
    }
    case TImageFitMode::imFitWidth: {
        AImage.SetStretch(true);
        AImage.SetProportional(true);
        // The height is not limited: 100 x 400 in a 200 x 300 area becomes 800 high with its top
        // at -250, so it sticks out equally above and below.
        const int height = RoundEven(double(AR.width()) * ph / pw);
        AImage.setGeometry(0, (AR.height() - height) / 2, AR.width(), height);
        break;
    }
    // Already dealt with above; the case only completes the switch.
    case TImageFitMode::imStretch:
        break;
    }
}

// Falls back to the whole primary screen when the application has no active window, and gives a
// null image when there is no screen.
void TImageTools::ScreenShot(bool AActiveWindow, QImage &ADest)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        ADest = QImage();
        return;
    }
    QWidget *window = AActiveWindow ? QApplication::activeWindow() : nullptr;
    if (window != nullptr) {
        // frameGeometry includes the title bar and borders, which geometry() would leave out.
        const QRect frame = window->frameGeometry();
        ADest = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    } else {
        ADest = screen->grabWindow(0).toImage();
    }
}

// Loads into a local image first, so ABitmap keeps its content when the name is not found.
bool TImageTools::LoadBitmapFromRCData(QImage &ABitmap, const QString &AResourceName)
{
    const QImage image = ImageResources::Load(AResourceName);
    if (image.isNull()) {
        return false;
    }
    ABitmap = image;
    return true;
}

// A drawn variant is preferred: for "open", disabled looks for "open_d" and hot for "open_h".
// Without one the normal image is loaded and altered in place, which MakeDisabled and MakeHot
// allow.
bool TImageTools::LoadBitmapFromRCData(QImage &ABitmap, const QString &AImageName, TImageType AImageType)
{
    if (AImageType == TImageType::itNormal) {
        return LoadBitmapFromRCData(ABitmap, AImageName);
    }
    const QString variant =
        AImageName + (AImageType == TImageType::itDisabled ? QStringLiteral("_d") : QStringLiteral("_h"));
    if (ImageResources::Exists(variant)) {
        return LoadBitmapFromRCData(ABitmap, variant);
    }
    if (!LoadBitmapFromRCData(ABitmap, AImageName)) {
        return false;
    }
    if (AImageType == TImageType::itDisabled) {
        MakeDisabled(ABitmap, ABitmap);
    } else {
        MakeHot(ABitmap, ABitmap);
    }
    return true;
}

int TImageTools::AddImageToImageList(TImageList &AImages, const QString &AImageName, TImageType AImageType)
{
    if (AImageName.isEmpty()) {
        return -1;
    }
    // For "open" in a list 16 wide, "open_16" is tried first, then "open". The form's suffix is
    // added afterwards, so a disabled image is looked up as "open_16_d"; if only "open_16" exists,
    // it is greyed out and "open_d" is not considered.
    QString name = AImageName + QLatin1Char('_') + QString::number(AImages.Width());
    if (!ImageResources::Exists(name)) {
        name = AImageName;
    }
    QImage bitmap;
    // The normal image has to exist even when only its disabled or hot variant would be loaded.
    if (!ImageResources::Exists(name) || !LoadBitmapFromRCData(bitmap, name, AImageType)) {
        throw ECustomException(QStringLiteral("Image not found: ") + AImageName);
    }
    return AImages.Add(bitmap);
}
