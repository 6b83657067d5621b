// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/Korrin.UI.ImageTools.h"

#include "ImageSamples.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"
#include "ui/images/ImageResources.h"

#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"
#include "dataset/DataSetFields.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace ImageSamples;

namespace {

// The cast is unchecked, so it holds only while ImageTools() hands out a TImageTools. A different
// implementation behind that function would make each test here undefined.
TImageTools &Tools()
{
    return static_cast<TImageTools &>(ImageTools());
}

struct TFormatCase {
    const char *Name;
    QByteArray Bytes;
    TImageFormat Format;
    // Kept apart from Format because recognising a picture and supporting it are two questions:
    // TIFF is recognised yet counts as unsupported.
    bool Supported;
};

// One picture of every format, made here: the writers' output, and a GIF by hand.
std::vector<TFormatCase> FormatCases()
{
    // A strong red on purpose. JPEG alters colours slightly, so the tests check for red above 180
    // and green below 60 instead of exact values.
    const QImage image = Filled(32, 24, QColor(200, 40, 40));
    return {
        {"JPEG", Saved(image, "JPEG"), TImageFormat::ifJPG, true},
        {"PNG", Saved(image, "PNG"), TImageFormat::ifPNG, true},
        {"GIF", Gif(), TImageFormat::ifGIF, true},
        {"TIFF", Saved(image, "TIFF"), TImageFormat::ifTIFF, false},
        {"BMP", Saved(image, "BMP"), TImageFormat::ifBMP, true},
        {"ICO", Saved(image, "ICO"), TImageFormat::ifICO, true},
    };
}

// Goes through the tools' own loader and not straight to QImage, so signature search and offset
// handling are exercised as well. Bytes that can't be read give a null image.
QImage Decoded(const QByteArray &ABytes)
{
    TPicture picture;
    Tools().LoadPictureFromBytes(picture, ABytes);
    return picture.Graphic();
}

} // namespace

TEST(TImageTools, RecognisesEveryFormatAtTheStartAndAfterAnEightBytePrefix)
{
    for (const TFormatCase &c : FormatCases()) {
        SCOPED_TRACE(c.Name);
        ASSERT_FALSE(c.Bytes.isEmpty()) << "the writer made nothing";
        QBuffer stream;
        stream.setData(c.Bytes);
        stream.open(QIODevice::ReadOnly);
        // Any position but 0 would do: it shows both that the search begins at the start of the
        // stream and that the position is put back.
        stream.seek(5);
        TImageFormat format;
        qint64 offset = -1;
        Tools().GetImageFormat(stream, format, offset);
        EXPECT_EQ(format, c.Format);
        EXPECT_EQ(offset, 0);
        EXPECT_EQ(stream.pos(), 5) << "detection leaves the position alone";
        EXPECT_EQ(Tools().IsSupportedImage(stream), c.Supported);

        // Eight bytes that match no signature. TIFF makes this a hard case, since the offsets
        // inside it count from its own start and decoding has to begin at byte 8.
        const QByteArray prefixed = QByteArray(8, '\x01') + c.Bytes;
        QBuffer prefixedStream;
        prefixedStream.setData(prefixed);
        prefixedStream.open(QIODevice::ReadOnly);
        Tools().GetImageFormat(prefixedStream, format, offset);
        EXPECT_EQ(format, c.Format);
        EXPECT_EQ(offset, 8);

        // Loading starts at the signature's offset.
        const QImage loaded = Decoded(prefixed);
        // Holds for TIFF too, so being unsupported doesn't stop the loader from decoding it.
        ASSERT_FALSE(loaded.isNull());
        EXPECT_EQ(loaded.size(), c.Format == TImageFormat::ifGIF ? QSize(1, 1) : QSize(32, 24));
        EXPECT_GT(qRed(loaded.pixel(0, 0)), 180);
        EXPECT_LT(qGreen(loaded.pixel(0, 0)), 60);
    }
}

TEST(TImageTools, SignatureEdgeCases)
{
    // The lengths are spelled out because many samples contain zero bytes, at which a plain C
    // string would end. In the icon sample the count is the little-endian pair 0, 1, which makes
    // 256. In the BMP sample the header size follows 2 + 12 bytes, at offset 14.
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        TImageFormat Format;
    } cases[] = {
        // The data must be longer than what a test reads.
        {"three bytes of JPEG", QByteArray("\xFF\xD8\xFF", 3), TImageFormat::ifUnknown},
        {"four bytes of JPEG", QByteArray("\xFF\xD8\xFF\x00", 4), TImageFormat::ifJPG},
        {"GIF in lower case", Gif("gif89a"), TImageFormat::ifGIF},
        {"GIF 87a", Gif("GIF87a"), TImageFormat::ifGIF},
        {"big-endian TIFF", QByteArray("MM\x00\x2A\x00\x00\x00\x08\x00", 9), TImageFormat::ifTIFF},
        {"TIFF of another number", QByteArray("II\x2B\x00\x00\x00\x00\x08\x00", 9), TImageFormat::ifUnknown},
        {"BMP with a V5 header", QByteArray("BM").append(QByteArray(12, '\0')).append("\x7C\0\0\0", 4).append(8, '\0'),
         TImageFormat::ifUnknown},
        {"icon with 256 images", QByteArray("\0\0\1\0\0\1\0", 7), TImageFormat::ifUnknown},
        {"cursor", QByteArray("\0\0\2\0\1\0\0", 7), TImageFormat::ifUnknown},
        {"empty", QByteArray(), TImageFormat::ifUnknown},
        {"text", QByteArray("just some text, no picture"), TImageFormat::ifUnknown},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Tools().GetImageFormat(c.Bytes), c.Format);
    }
    // A byte array is judged by its first 128 bytes only.
    EXPECT_EQ(Tools().GetImageFormat(QByteArray(120, 'x') + Saved(Filled(2, 2, Qt::red), "PNG")),
              TImageFormat::ifUnknown);
}

TEST(TImageTools, UnreadablePicturesLoadEmptyWithoutAnError)
{
    // The picture starts out filled, so finding it empty proves that a failed load clears the old
    // content and doesn't just leave it alone. It is filled again before the missing file for the
    // same reason.
    TPicture picture(Filled(3, 3, Qt::red));
    // A PNG signature with nothing decodable behind it.
    Tools().LoadPictureFromBytes(picture, QByteArray("\x89PNG\r\n\x1A\n", 8) + QByteArray(40, 'z'));
    EXPECT_TRUE(picture.IsEmpty());
    picture.Assign(Filled(3, 3, Qt::red));
    Tools().LoadPictureFromFile(picture, QStringLiteral("/nonexistent/picture.png"));
    EXPECT_TRUE(picture.IsEmpty());
}

TEST(TImageTools, FilesRoundTripInTheirOwnFormat)
{
    TempFolder folder;
    const QByteArray jpeg = Saved(Filled(40, 30, Qt::darkGreen), "JPEG");
    const QString source = folder.FilePath(QStringLiteral("in.jpg"));
    const QString target = folder.FilePath(QStringLiteral("out.bin"));
    {
        // The block closes the file, which flushes the bytes to disk before the tools open it by
        // name.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    TImageControl image;
    Tools().LoadImageFromFile(image, source);
    EXPECT_EQ(Tools().GetImageFormat(image), TImageFormat::ifJPG);
    EXPECT_TRUE(Tools().IsSupportedImage(source));
    // The target's extension names no picture format, so nothing in the name can choose the
    // encoding. Equal bytes are possible only if the control keeps the data it was loaded from.
    Tools().SaveImageToFile(image, target);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), jpeg) << "a JPEG is written back as it was read, not encoded again";

    QByteArray bytes;
    Tools().SaveImageToBytes(image, bytes);
    EXPECT_EQ(bytes, jpeg);
    // Asserted, not expected, because the next line dereferences the result. A missing file gives
    // an empty optional and no exception.
    ASSERT_TRUE(Tools().LoadBitmap(target).has_value());
    EXPECT_EQ(Tools().LoadBitmap(target)->size(), QSize(40, 30));
    EXPECT_FALSE(Tools().LoadBitmap(folder.FilePath(QStringLiteral("missing.png"))).has_value());
}

TEST(TImageTools, BlobFieldsReadAndWritePictures)
{
    TDLMemDataSet data;
    auto *id = AddField<TLargeintField>(data, QStringLiteral("ID"));
    auto *blob = AddField<TDLBlobField>(data, QStringLiteral("Picture"));
    data.Open();
    // The dataset takes field values only between Append or Edit and Post, so each write in this
    // test is enclosed by such a pair.
    data.Append();
    id->SetAsLargeInt(1);
    // A picture behind an 8-byte header, as some programs store them.
    const QByteArray png = Saved(Filled(10, 10, Qt::blue), "PNG");
    blob->SetAsBytes(QByteArray("OLEHEAD!", 8) + png);
    data.Post();

    TImageFormat format;
    qint64 offset;
    Tools().GetImageFormat(blob, format, offset);
    EXPECT_EQ(format, TImageFormat::ifPNG);
    EXPECT_EQ(offset, 8);
    EXPECT_TRUE(Tools().IsSupportedImage(blob));
    TPicture picture;
    Tools().LoadPictureFromBlobField(picture, blob);
    EXPECT_EQ(picture.Graphic().size(), QSize(10, 10));

    TImageControl image;
    Tools().LoadImageFromBytes(image, Saved(Filled(6, 5, Qt::yellow), "BMP"));
    data.Edit();
    // Replaces the field's whole value, the 8-byte header included, and writes the control's BMP
    // as it is: afterwards the field is recognised as BMP, no longer as PNG.
    Tools().SaveImageToBlobField(image, blob);
    data.Post();
    EXPECT_EQ(Tools().GetImageFormat(blob), TImageFormat::ifBMP);
    Tools().LoadImageFromBlobField(image, blob);
    EXPECT_EQ(image.Picture().Graphic().size(), QSize(6, 5));

    // The integer field is passed to a reader, a loader and a writer in turn, and each has to
    // refuse it with the same message. Catching the exception by hand, where EXPECT_THROW would do
    // for the type, allows the text to be compared.
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { Tools().GetImageFormat(id); },
             [&] { Tools().LoadPictureFromBlobField(picture, id); },
             [&] { Tools().SaveImageToBlobField(image, id); },
         }) {
        try {
            call();
            ADD_FAILURE() << "no error for a field that holds no blob";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Not a blob field"));
        }
    }
}

TEST(TImageTools, ThumbnailsOnlyWhenBothSidesExceedTheSize)
{
    // Marks the output, so a refusal can be shown to leave it unchanged. At 1000 by 150 the width
    // is over the 200 limit but the height is not.
    QByteArray thumbnail("untouched");
    EXPECT_FALSE(Tools().MakeThumbnail(Saved(Filled(1000, 150, Qt::red), "PNG"), thumbnail));
    EXPECT_EQ(thumbnail, QByteArray("untouched"));
    // Both sides are well over the limit here, so the format alone is the reason for the refusal.
    EXPECT_FALSE(Tools().MakeThumbnail(Saved(Filled(1000, 400, Qt::red), "TIFF"), thumbnail))
        << "a TIFF is recognised but gets no thumbnail";

    ASSERT_TRUE(Tools().MakeThumbnail(Saved(Filled(1000, 400, QColor(0, 128, 255)), "PNG"), thumbnail));
    // The thumbnail is a BMP whatever the source was. That also makes it lossless, so the colour
    // below can be compared exactly.
    EXPECT_EQ(Tools().GetImageFormat(thumbnail), TImageFormat::ifBMP);
    const QImage small = Decoded(thumbnail);
    // The longer side becomes 200 and the other follows: 400 x 200 / 1000 = 80.
    EXPECT_EQ(small.size(), QSize(200, 80));
    EXPECT_EQ(small.pixel(100, 40) & RGB_MASK, 0x0080FFu);

    ASSERT_TRUE(Tools().MakeThumbnail(Saved(Filled(300, 1000, Qt::red), "JPEG"), thumbnail));
    EXPECT_EQ(Decoded(thumbnail).size(), QSize(60, 200)) << "the shorter side by integer division";
}

TEST(TImageTools, CreateThumbnailFitsAndCentresOnTheFillColour)
{
    TPicture thumbnail;
    // Each case has one bad dimension and one good one, so the message shows which check fired.
    // Zero and negative values are both refused.
    for (auto [width, height, message] : {std::tuple{0, 10, "Cannot create thumbnail: invalid width"},
                                          std::tuple{10, -1, "Cannot create thumbnail: invalid height"}}) {
        try {
            Tools().CreateThumbnail(Filled(4, 4, Qt::red), thumbnail, width, height, Qt::white);
            ADD_FAILURE() << message;
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(message));
        }
    }
    // A picture that fits is centred unscaled.
    Tools().CreateThumbnail(Filled(4, 2, Qt::red), thumbnail, 10, 10, Qt::white);
    const QImage fits = thumbnail.Graphic();
    EXPECT_EQ(fits.size(), QSize(10, 10));
    EXPECT_EQ(fits.pixel(3, 4) & RGB_MASK, 0xFF0000u);
    EXPECT_EQ(fits.pixel(6, 5) & RGB_MASK, 0xFF0000u);
    EXPECT_EQ(fits.pixel(2, 4) & RGB_MASK, 0xFFFFFFu);
    EXPECT_EQ(fits.pixel(3, 6) & RGB_MASK, 0xFFFFFFu);
    // A wide one fills the width, 100 / 3 = 33.3 rows high, vertically centred.
    Tools().CreateThumbnail(Filled(300, 100, Qt::blue), thumbnail, 100, 100, Qt::white);
    const QImage wide = thumbnail.Graphic();
    EXPECT_EQ(wide.pixel(0, 33) & RGB_MASK, 0x0000FFu);
    EXPECT_EQ(wide.pixel(99, 65) & RGB_MASK, 0x0000FFu);
    EXPECT_EQ(wide.pixel(50, 32) & RGB_MASK, 0xFFFFFFu);
    EXPECT_EQ(wide.pixel(50, 66) & RGB_MASK, 0xFFFFFFu);
}

TEST(TImageTools, DisabledAndHotPixelsOfBitmapsWithoutAlpha)
{
    // Bottom-left pixel green: the transparent colour, kept as it is.
    QImage bitmap = Filled(8, 2, Qt::green);
    // The grey is the sum of the three channels plus 255, divided by 4: 10 + 20 + 30 + 255 = 315
    // gives 78.75, so 79. The hot values agree with v x 4 / 3 - 85, held at 0 from below: 90 gives
    // 35, 200 gives 181.7 and so 182, and 30 would be negative.
    const struct {
        QRgb Source;
        QRgb Disabled;
        QRgb Hot;
    } pixels[] = {
        {qRgb(10, 20, 30), qRgb(79, 79, 79), qRgb(0, 0, 0)},
        // (3 + 255) / 4 = 64.5 and (7 + 255) / 4 = 65.5 go to the even neighbours.
        {qRgb(3, 0, 0), qRgb(64, 64, 64), qRgb(0, 0, 0)},
        {qRgb(7, 0, 0), qRgb(66, 66, 66), qRgb(0, 0, 0)},
        {qRgb(90, 200, 255), qRgb(200, 200, 200), qRgb(35, 182, 255)},
        {qRgb(255, 255, 255), qRgb(255, 255, 255), qRgb(255, 255, 255)},
    };
    // Fills only the first five pixels of the top row. The rest stay green, among them the
    // bottom-left one that sets the transparent colour.
    for (int x = 0; x < int(std::size(pixels)); ++x) {
        bitmap.setPixel(x, 0, pixels[x].Source);
    }
    QImage disabled;
    QImage hot;
    Tools().MakeDisabled(bitmap, disabled);
    Tools().MakeHot(bitmap, hot);
    for (int x = 0; x < int(std::size(pixels)); ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(disabled.pixel(x, 0), pixels[x].Disabled);
        EXPECT_EQ(hot.pixel(x, 0), pixels[x].Hot);
    }
    EXPECT_EQ(disabled.pixel(7, 1), qRgb(0, 255, 0)) << "the transparent colour stays";
    // Pixels of the transparent colour are skipped wherever they are, not just in the corner that
    // defines it.
    EXPECT_EQ(hot.pixel(7, 0), qRgb(0, 255, 0));

    // Fuchsia in the top-left corner makes fuchsia transparent instead.
    QImage fuchsia = Filled(2, 2, Qt::green);
    fuchsia.setPixel(0, 0, qRgb(255, 0, 255));
    EXPECT_EQ(TImageTools::TransparentColor(fuchsia), 0xFF00FFu);
    Tools().MakeDisabled(fuchsia, fuchsia);
    EXPECT_EQ(fuchsia.pixel(0, 0), qRgb(255, 0, 255)) << "source and destination may be one bitmap";
    EXPECT_EQ(fuchsia.pixel(1, 1), qRgb(128, 128, 128)) << "(0 + 255 + 0 + 255) / 4 = 127.5, to even 128";
}

TEST(TImageTools, DisabledAndHotPixelsOfBitmapsWithAlpha)
{
    // The width has to match the number of rows in the table: each pixel is set from it, and a new
    // image starts with undefined contents.
    QImage bitmap(6, 1, QImage::Format_ARGB32);
    // The grey is alpha x (r + g + b + 765) / 1530: 100 x 945 / 1530 = 61.8 gives 62, and an alpha
    // of 0 gives 0. Hot channels up to 128 are multiplied by 3 / 4, higher ones follow the second
    // formula below. No colour is transparent here, so even fuchsia turns grey.
    const struct {
        QRgb Source;
        QRgb Disabled;
        QRgb Hot;
    } pixels[] = {
        // 255 x 765 / 1530 = 127.5, to even 128; every pixel is processed, alpha kept.
        {qRgba(0, 0, 0, 255), qRgba(128, 128, 128, 255), qRgba(0, 0, 0, 255)},
        {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255)},
        {qRgba(30, 60, 90, 100), qRgba(62, 62, 62, 100), qRgba(22, 45, 68, 100)},
        // 130 x 159 / 127 - 64 = 98.75; 200 gives 186.4; 2 x 3 / 4 = 1.5 to even 2; 6 gives 4.5, to 4.
        {qRgba(130, 200, 2, 255), qRgba(183, 183, 183, 255), qRgba(99, 186, 2, 255)},
        {qRgba(6, 128, 129, 0), qRgba(0, 0, 0, 0), qRgba(4, 96, 98, 0)},
        // 255 x 1275 / 1530 = 212.5, to even 212.
        {qRgba(255, 0, 255, 255), qRgba(212, 212, 212, 255), qRgba(255, 0, 255, 255)},
    };
    for (int x = 0; x < int(std::size(pixels)); ++x) {
        bitmap.setPixel(x, 0, pixels[x].Source);
    }
    QImage disabled;
    QImage hot;
    Tools().MakeDisabled(bitmap, disabled);
    Tools().MakeHot(bitmap, hot);
    for (int x = 0; x < int(std::size(pixels)); ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(disabled.pixel(x, 0), pixels[x].Disabled);
        EXPECT_EQ(hot.pixel(x, 0), pixels[x].Hot);
    }

    // One bit per pixel is a format neither conversion accepts, and it is refused by an assertion.
    // A null image is no error and gives a null result.
    QImage mono(8, 8, QImage::Format_Mono);
    QImage result;
    EXPECT_THROW(Tools().MakeDisabled(mono, result), EAssertionFailed);
    EXPECT_THROW(Tools().MakeHot(mono, result), EAssertionFailed);
    Tools().MakeHot(QImage(), result);
    EXPECT_TRUE(result.isNull());
}

TEST(TImageTools, StripsOverlaysAndComposites)
{
    QImage strip;
    // The images are joined from left to right, 2 + 4 = 6 columns, so column 2 is the first blue
    // one.
    Tools().CombineImages(Filled(2, 3, Qt::red), Filled(4, 3, Qt::blue), strip);
    EXPECT_EQ(strip.size(), QSize(6, 3));
    EXPECT_EQ(strip.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(strip.pixel(2, 1), qRgb(0, 0, 255));
    // A null image adds no columns and its height isn't compared, so the other one passes through
    // alone.
    Tools().CombineImages(QImage(), Filled(4, 3, Qt::blue), strip);
    EXPECT_EQ(strip.size(), QSize(4, 3));
    Tools().CombineImages(QImage(), QImage(), strip);
    EXPECT_TRUE(strip.isNull());
    try {
        Tools().CombineImages(Filled(2, 3, Qt::red), Filled(2, 4, Qt::red), strip);
        ADD_FAILURE() << "heights differ";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Image heights differ"));
    }

    // Normal, disabled and hot side by side; the missing forms derived.
    QImage normal = Filled(3, 2, QColor(90, 200, 255));
    // Green in the bottom-left corner becomes the transparent colour. Without it that corner would
    // hold the picture's own blue, which would then count as transparent and stay unchanged in the
    // derived images.
    normal.setPixel(0, 1, qRgb(0, 255, 0));
    Tools().SimpleToCompositeImage(normal, strip);
    EXPECT_EQ(strip.size(), QSize(9, 2));
    // Each part is 3 columns wide, so columns 1, 4 and 7 are the middles of the normal, disabled
    // and hot parts. The colours are those of the matching row in the test for bitmaps without
    // alpha.
    EXPECT_EQ(strip.pixel(1, 0), qRgb(90, 200, 255));
    EXPECT_EQ(strip.pixel(4, 0), qRgb(200, 200, 200));
    EXPECT_EQ(strip.pixel(7, 0), qRgb(35, 182, 255));
    Tools().MakeCompositeImage(QImage(), Filled(3, 2, Qt::red), QImage(), strip);
    EXPECT_TRUE(strip.isNull()) << "no normal image, no strip";

    QImage overlay = Filled(2, 2, Qt::green);
    // Only this pixel differs from the overlay's green. The bottom-left corner makes green
    // transparent, so the yellow one alone covers the source.
    overlay.setPixel(1, 0, qRgb(255, 255, 0));
    QImage overlaid;
    Tools().OverlayImages(Filled(2, 2, Qt::red), overlay, overlaid);
    EXPECT_EQ(overlaid.pixel(1, 0), qRgb(255, 255, 0));
    EXPECT_EQ(overlaid.pixel(0, 0), qRgb(255, 0, 0)) << "the overlay's transparent colour shows the source";
    EXPECT_THROW(Tools().OverlayImages(Filled(2, 2, Qt::red), Filled(3, 2, Qt::red), overlaid), ECustomException);
    // With no source there is nothing to lay the image over, and the overlay is the result.
    Tools().OverlayImages(QImage(), overlay, overlaid);
    EXPECT_EQ(overlaid.pixel(1, 0), qRgb(255, 255, 0));
}

TEST(TImageTools, FindsAnImageInAList)
{
    TImageList list(10, 10);
    list.Add(Filled(10, 10, Qt::red));
    QImage nearly = Filled(10, 10, Qt::blue);
    list.Add(nearly);
    QImage wanted = Filled(10, 10, Qt::blue);
    wanted.setPixel(5, 5, qRgb(1, 2, 3));
    // The tolerance is narrow: one differing pixel out of 100 still matches, two do not. A search
    // that can't succeed, through another size, no list or a null image, answers -1 without an
    // exception.
    EXPECT_EQ(Tools().FindImageIndex(&list, Filled(10, 10, Qt::red)), 0);
    EXPECT_EQ(Tools().FindImageIndex(&list, wanted), 1) << "99 of 100 pixels alike is close enough";
    wanted.setPixel(6, 5, qRgb(1, 2, 3));
    EXPECT_EQ(Tools().FindImageIndex(&list, wanted), -1) << "98 of 100 is not";
    EXPECT_EQ(Tools().FindImageIndex(&list, Filled(8, 8, Qt::red)), -1);
    EXPECT_EQ(Tools().FindImageIndex(nullptr, wanted), -1);
    EXPECT_EQ(Tools().FindImageIndex(&list, QImage()), -1);
}

TEST(TImageTools, ResizeImageFitsTheControl)
{
    QWidget parent;
    parent.resize(300, 200);
    auto *image = new TImageControl(&parent);
    Tools().ResizeImage(*image, parent.rect(), TImageFitMode::imFitWindow);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 0, 0)) << "no picture";

    image->SetPicture(TPicture(Filled(100, 100, Qt::red)));
    Tools().ResizeImage(*image, parent.rect(), TImageFitMode::imNormal);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 100, 100));
    Tools().ResizeImage(*image, parent.rect(), TImageFitMode::imFitWindow);
    // The smaller of the two ratios decides: 200 / 100 = 2 against 300 / 100 = 3. The 200 by 200
    // picture is then centred, (300 - 200) / 2 = 50 from the left.
    EXPECT_EQ(image->geometry(), QRect(50, 0, 200, 200));
    Tools().ResizeImage(*image, parent.rect(), TImageFitMode::imFitWidth);
    // Here the width alone decides, so the height becomes 300 in a parent of 200 and centring
    // gives (200 - 300) / 2 = -50.
    EXPECT_EQ(image->geometry(), QRect(0, -50, 300, 300)) << "the top may be negative";
    Tools().ResizeImage(*image, parent.rect(), TImageFitMode::imStretch);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 300, 200));
    // Qt holds back resize events while a widget is hidden, so the parent has to be visible for
    // the image to follow the new size at once.
    parent.show();
    parent.resize(320, 240);
    EXPECT_EQ(image->geometry(), QRect(0, 0, 320, 240)) << "stretched over the parent, following it";
}

TEST(TImageTools, EmbeddedImagesByTypeAndSize)
{
    // The registry is shared by the whole process. Clearing it here and at the end keeps other
    // tests' images out of this one and these samples out of theirs.
    ImageResources::Clear();
    QImage sample = Filled(24, 24, QColor(90, 200, 255));
    // Puts fuchsia in the bottom-left corner as the transparent colour, so the rest of the sample
    // is really converted when the disabled form is derived.
    sample.setPixel(0, 23, qRgb(255, 0, 255));
    ImageResources::Register(QStringLiteral("pngSample_24"), Saved(sample, "PNG"));
    ImageResources::Register(QStringLiteral("pngSample_24_h"), Saved(Filled(24, 24, Qt::yellow), "PNG"));
    ImageResources::Register(QStringLiteral("pngPlain"), Saved(Filled(16, 16, Qt::red), "PNG"));

    TImageList list(24, 24);
    EXPECT_EQ(Tools().AddImageToImageList(list, QStringLiteral("pngSample"), TImageType::itNormal), 0);
    EXPECT_EQ(list.Image(0).pixel(3, 3) & RGB_MASK, 0x5AC8FFu) << "the _24 resource for a list 24 wide";
    // The name matches despite its different case. The derived grey is (90 + 200 + 255 + 255) / 4
    // = 200, or C8 in hexadecimal.
    EXPECT_EQ(Tools().AddImageToImageList(list, QStringLiteral("PNGSAMPLE"), TImageType::itDisabled), 1);
    EXPECT_EQ(list.Image(1).pixel(3, 3) & RGB_MASK, 0xC8C8C8u) << "no _d resource: derived";
    EXPECT_EQ(Tools().AddImageToImageList(list, QStringLiteral("pngSample"), TImageType::itHot), 2);
    EXPECT_EQ(list.Image(2).pixel(3, 3) & RGB_MASK, 0xFFFF00u) << "the _h resource";
    EXPECT_EQ(Tools().AddImageToImageList(list, QStringLiteral("pngPlain"), TImageType::itNormal), 3)
        << "only the unsized name exists";
    // The picture is 16 by 16, but an entry always has the size of its list.
    EXPECT_EQ(list.Image(3).size(), QSize(24, 24));
    // An empty name means no image and yields -1, while a name that isn't registered is an error.
    EXPECT_EQ(Tools().AddImageToImageList(list, QString(), TImageType::itNormal), -1);
    try {
        Tools().AddImageToImageList(list, QStringLiteral("pngNoSuchImage"), TImageType::itNormal);
        ADD_FAILURE() << "a missing image";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Image not found: pngNoSuchImage"));
    }
    QImage bitmap;
    // Loading a single bitmap reports a missing resource through its return value, where adding to
    // a list throws.
    EXPECT_FALSE(Tools().LoadBitmapFromRCData(bitmap, QStringLiteral("pngNoSuchImage_16"), TImageType::itHot));
    ImageResources::Clear();
}

// The window's half asserted either outcome, whether or not the window was active.
TEST(TImageTools, ScreenShotsOfTheScreenAndTheActiveWindow)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // Screenshots are measured in physical pixels and geometry() in device-independent ones, hence
    // the factor.
    const QSize screenSize = screen->geometry().size() * screen->devicePixelRatio();
    QImage shot;
    Tools().ScreenShot(false, shot);
    EXPECT_EQ(shot.size(), screenSize);
    QWidget window;
    // Together with the palette this paints the client area in one colour that can be recognised
    // in the shot.
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    window.setPalette(palette);
    window.setGeometry(100, 100, 200, 120);
    window.show();
    window.activateWindow();
    // ScreenShot(true) takes whichever window is active, so going on before activation could
    // capture something else.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::activeWindow(), &window);
    Tools().ScreenShot(true, shot);
    EXPECT_EQ(shot.size(), window.frameGeometry().size() * screen->devicePixelRatio());
    // Guards against the whole screen being returned in place of the window.
    EXPECT_NE(shot.size(), screenSize);
    // What it holds is the window.
    const QPoint inside = window.rect().center() + (window.geometry().topLeft() - window.frameGeometry().topLeft());
    EXPECT_EQ(shot.pixelColor(inside * screen->devicePixelRatio()), QColor(Qt::magenta));
}
