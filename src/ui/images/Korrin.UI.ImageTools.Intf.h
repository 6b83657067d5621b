// SPDX-License-Identifier: GPL-3.0-or-later
// The one place for pictures: recognising picture formats by their leading
// bytes, loading and saving pictures between image controls, blob fields,
// byte arrays and files, thumbnails, the disabled and hot forms of toolbar
// images, and image lists filled from the program's embedded images. The data
// grid, the bars, the image editor and the value inspector reach it through
// ImageTools(). Main thread (pictures are QImages; the embedded images need a
// QGuiApplication).
#pragma once

#include "system/Korrin.System.Services.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QIODevice;
class QImage;
class TField;
class TImageControl;
class TImageList;
class TPicture;

namespace ImageToolsTypes {
Q_NAMESPACE

enum class TImageFormat { ifUnknown, ifJPG, ifPNG, ifGIF, ifTIFF, ifBMP, ifICO };
Q_ENUM_NS(TImageFormat)

// Which form of an embedded image: as drawn, greyed out, or under the mouse.
enum class TImageType { itNormal, itDisabled, itHot };
Q_ENUM_NS(TImageType)

// How an image control fits its picture into a rectangle.
enum class TImageFitMode { imNormal, imFitWindow, imFitWidth, imStretch };
Q_ENUM_NS(TImageFitMode)

} // namespace ImageToolsTypes

using ImageToolsTypes::TImageFitMode;
using ImageToolsTypes::TImageFormat;
using ImageToolsTypes::TImageType;

class IImageTools : public virtual IInterface {
public:
    static constexpr const char *IID = "{5E7B9C21-6A3F-4D08-8B1E-C4F2A6D93E57}";

    // The greyed-out and the highlighted form of a toolbar image; Source and
    // Dest may be the same image. Pixel formats other than 8, 24 and 32 bits
    // raise EAssertionFailed.
    virtual void MakeDisabled(const QImage &ASource, QImage &ADest) = 0;
    virtual void MakeHot(const QImage &ASource, QImage &ADest) = 0;
    // The format whose signature the stream holds at offset 0, else at offset
    // 8 (with that offset), else ifUnknown at 0. The stream's position is left
    // where it was.
    virtual void GetImageFormat(QIODevice &AStream, TImageFormat &AImageFormat, qint64 &AOffset) = 0;
    virtual TImageFormat GetImageFormat(QIODevice &AStream) = 0;
    // The same over a blob field's value; "Not a blob field" for another field.
    virtual void GetImageFormat(TField *AField, TImageFormat &AImageFormat, qint64 &AOffset) = 0;
    virtual TImageFormat GetImageFormat(TField *AField) = 0;
    // The format of the control's picture as it would be saved.
    virtual TImageFormat GetImageFormat(const TImageControl &AImage) = 0;
    // JPEG, PNG, GIF, BMP and icons; a TIFF is recognised but not supported.
    virtual bool IsSupportedImage(TField *AField) = 0;
    virtual bool IsSupportedImage(const QString &AFileName) = 0;
    // Loading never raises for an unreadable picture: the picture is emptied.
    virtual void LoadImageFromBlobField(TImageControl &AImage, TField *AField) = 0;
    virtual void SaveImageToBlobField(const TImageControl &AImage, TField *AField) = 0;
    virtual void LoadImageFromFile(TImageControl &AImage, const QString &AFileName) = 0;
    virtual void SaveImageToFile(const TImageControl &AImage, const QString &AFileName) = 0;
    virtual void LoadImageFromBytes(TImageControl &AImage, const QByteArray &ABytes) = 0;
    virtual void SaveImageToBytes(const TImageControl &AImage, QByteArray &ABytes) = 0;
    virtual void LoadPictureFromBlobField(TPicture &APicture, TField *AField) = 0;
    // A supported picture larger than 200 pixels both ways, scaled down to
    // 200 on its longer side, as a BMP file; false (Dest untouched) otherwise.
    virtual bool MakeThumbnail(const QByteArray &ASource, QByteArray &ADest) = 0;
    // Loads an embedded image by its resource name; false when there is none.
    virtual bool LoadBitmapFromRCData(QImage &ABitmap, const QString &AResourceName) = 0;
    // Adds the embedded image ImageName_<list width> (or, without it,
    // ImageName) in the form asked for; -1 for an empty name, "Image not
    // found: " + the name when neither exists.
    virtual int AddImageToImageList(TImageList &AImages, const QString &AImageName, TImageType AImageType) = 0;
};

// The process-wide image tools.
IImageTools &ImageTools();
