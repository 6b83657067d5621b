// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/Pictures.h"

#include "ImageSamples.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace ImageSamples;

TEST(Pictures, RefusesPicturesThatWouldExhaustMemory)
{
    // Regression: a blob whose header claimed a huge size was decoded
    // without a bound, so one crafted value could exhaust the memory.
    struct TCase {
        const char *Name;
        QByteArray Bytes;
        TImageFormat Format;
    } cases[] = {
        {"PNG of 60000 x 60000", PngClaiming(60000, 60000), TImageFormat::ifPNG},
        {"BMP of 50000 x 50000", BmpClaiming(50000, 50000), TImageFormat::ifBMP},
        {"PNG of 60000 x 60000, format not given", PngClaiming(60000, 60000), TImageFormat::ifUnknown},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(Pictures::Decode(c.Bytes, c.Format).isNull());
    }
    // Within the bound the same header decodes.
    EXPECT_EQ(Pictures::Decode(PngClaiming(4, 4), TImageFormat::ifPNG).size(), QSize(4, 4));
}

// The readers' own default limit hid a decoder that set no bound of its own:
// the pictures here are far below it.
TEST(Pictures, TheDecodersOwnBoundHolds)
{
    const QByteArray png = ImageSamples::Saved(ImageSamples::Filled(1500, 1500, Qt::blue), "PNG");
    const QByteArray bmp = ImageSamples::Saved(ImageSamples::Filled(1500, 1500, Qt::blue), "BMP");
    for (const auto &[name, bytes, format] :
         {std::tuple{"PNG", png, TImageFormat::ifPNG}, std::tuple{"BMP", bmp, TImageFormat::ifBMP},
          std::tuple{"format not given", png, TImageFormat::ifUnknown}}) {
        SCOPED_TRACE(name);
        // 1500 x 1500 pixels take about 9 megabytes.
        EXPECT_TRUE(Pictures::Decode(bytes, format, 4).isNull());
        EXPECT_EQ(Pictures::Decode(bytes, format, 16).size(), QSize(1500, 1500));
    }
}

TEST(Pictures, PicturesSaveInTheirOwnFormat)
{
    const QByteArray png = Saved(Filled(5, 5, Qt::red), "PNG");
    TPicture picture;
    picture.Assign(Pictures::Decode(png, TImageFormat::ifPNG), TImageFormat::ifPNG, png);
    EXPECT_EQ(picture.SaveToBytes(), png) << "the bytes it was read from";

    TPicture drawn(Filled(5, 5, Qt::red));
    EXPECT_TRUE(drawn.SaveToBytes().startsWith("BM")) << "an image without a format is a bitmap";
    TPicture gif(Filled(5, 5, Qt::red), TImageFormat::ifGIF);
    EXPECT_TRUE(gif.SaveToBytes().startsWith("BM")) << "GIF has no writer; kept as a bitmap";
    EXPECT_TRUE(TPicture().SaveToBytes().isEmpty());
}

TEST(Pictures, ImageListsKeepOneSize)
{
    TImageList list(16, 16);
    EXPECT_EQ(list.Add(Filled(16, 16, Qt::red)), 0);
    EXPECT_EQ(list.Add(Filled(32, 32, Qt::blue)), 1);
    EXPECT_EQ(list.Image(1).size(), QSize(16, 16));
    EXPECT_TRUE(list.Image(2).isNull());
    list.SetSize(16, 16);
    EXPECT_EQ(list.Count(), 2) << "the same size keeps the images";
    list.SetSize(24, 24);
    EXPECT_EQ(list.Count(), 0);
}
