// SPDX-License-Identifier: GPL-3.0-or-later
// The image tools behind IImageTools, with the operations only code that
// knows the class uses: format detection on files and byte arrays, stream
// loading, thumbnails, fitting an image control, combining, overlaying and
// finding images, and the embedded images by type. Bitmaps are QImages; an
// empty bitmap is a null image. The .Derive.cpp file holds the pixel work
// (disabled, hot, combine, overlay, find). Main thread.
#pragma once

#include "ui/images/Korrin.UI.ImageTools.Intf.h"
#include "ui/images/Pictures.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <memory>
#include <optional>

// Signatures are tested at these offsets, in this order.
namespace ImageSignatures {
// The format whose signature ABytes hold at AOffset (the bytes must be
// longer than the offset plus what the test reads).
TImageFormat FormatAt(const QByteArray &ABytes, qint64 AOffset);
} // namespace ImageSignatures

class TImageTools : public IImageTools {
public:
    void MakeDisabled(const QImage &ASource, QImage &ADest) override;
    void MakeHot(const QImage &ASource, QImage &ADest) override;
    void GetImageFormat(QIODevice &AStream, TImageFormat &AImageFormat, qint64 &AOffset) override;
    TImageFormat GetImageFormat(QIODevice &AStream) override;
    void GetImageFormat(TField *AField, TImageFormat &AImageFormat, qint64 &AOffset) override;
    TImageFormat GetImageFormat(TField *AField) override;
    TImageFormat GetImageFormat(const TImageControl &AImage) override;
    bool IsSupportedImage(TField *AField) override;
    bool IsSupportedImage(const QString &AFileName) override;
    void LoadImageFromBlobField(TImageControl &AImage, TField *AField) override;
    void SaveImageToBlobField(const TImageControl &AImage, TField *AField) override;
    void LoadImageFromFile(TImageControl &AImage, const QString &AFileName) override;
    void SaveImageToFile(const TImageControl &AImage, const QString &AFileName) override;
    void LoadImageFromBytes(TImageControl &AImage, const QByteArray &ABytes) override;
    void SaveImageToBytes(const TImageControl &AImage, QByteArray &ABytes) override;
    void LoadPictureFromBlobField(TPicture &APicture, TField *AField) override;
    bool MakeThumbnail(const QByteArray &ASource, QByteArray &ADest) override;
    bool LoadBitmapFromRCData(QImage &ABitmap, const QString &AResourceName) override;
    int AddImageToImageList(TImageList &AImages, const QString &AImageName, TImageType AImageType) override;

    // The format of a file's first bytes; ifUnknown when it cannot be read.
    TImageFormat GetImageFormat(const QString &AFileName);
    // The format of the first 128 bytes of a byte array.
    TImageFormat GetImageFormat(const QByteArray &ABytes);
    bool IsSupportedImage(QIODevice &AStream);
    static bool IsSupportedFormat(TImageFormat AFormat);

    // Detects, then decodes from the signature's offset; an unknown or
    // unreadable picture empties APicture.
    void LoadPictureFromStream(TPicture &APicture, QIODevice &AStream);
    void LoadPictureFromFile(TPicture &APicture, const QString &AFileName);
    void LoadPictureFromBytes(TPicture &APicture, const QByteArray &ABytes);
    // The picture drawn onto a bitmap of its size (null for an empty picture).
    void LoadBitmapFromStream(QImage &ABitmap, QIODevice &AStream);
    void LoadBitmapFromFile(QImage &ABitmap, const QString &AFileName);
    void LoadImageFromStream(TImageControl &AImage, QIODevice &AStream);
    // Writes the control's picture in its own format (nothing without one).
    void SaveImageToStream(const TImageControl &AImage, QIODevice &AStream);
    static QImage PictureToBitmap(const TPicture &APicture);
    // Nothing when the file does not exist; else the bitmap read from it.
    std::optional<QImage> LoadBitmap(const QString &AFileName);
    static bool IsEmpty(const QImage *ABitmap);

    // Only when both sides exceed AMaxSize: ADest is the picture stretched to
    // AMaxSize on its longer side. Answers whether it scaled.
    bool ScaleTo(const TPicture &ASource, QImage &ADest, int AMaxSize);
    // A Width x Height bitmap in AFillColor with the picture fitted and centred.
    void CreateThumbnail(const QImage &ASource, TPicture &ADest, int AWidth, int AHeight, const QColor &AFillColor);
    // Places the control inside AR as the fit mode says.
    void ResizeImage(TImageControl &AImage, const QRect &AR, TImageFitMode AFitMode);
    // The active window, or the whole screen, as a bitmap.
    void ScreenShot(bool AActiveWindow, QImage &ADest);

    // The colour that stands for transparent in a bitmap without alpha.
    static QRgb TransparentColor(const QImage &ABitmap);
    // The index of the list image equal to the bitmap (at least 99 % of its
    // pixels alike when none is equal); -1 when none is.
    int FindImageIndex(const TImageList *AImageList, const QImage &ABitmap);
    void OverlayImages(const QImage &ASource, const QImage &AOverlay, QImage &ADest);
    void CombineImages(const QImage &ASource1, const QImage &ASource2, QImage &ADest);
    void CombineImages(const QImage &ASource1, const QImage &ASource2, const QImage &ASource3, QImage &ADest);
    // The strip Normal, Disabled, Hot; an empty Disabled or Hot is derived.
    void MakeCompositeImage(const QImage &ANormal, const QImage &ADisabled, const QImage &AHot, QImage &ADest);
    void MakeCompositeImage(const QString &ANormal, const QString &ADisabled, const QString &AHot, QImage &ADest);
    void SimpleToCompositeImage(const QImage &ASource, QImage &ADest);
    // ImageName plus "_d" or "_h" when that exists, else ImageName made
    // disabled or hot; answers whether anything was loaded.
    bool LoadBitmapFromRCData(QImage &ABitmap, const QString &AImageName, TImageType AImageType);
};
