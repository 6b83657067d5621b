// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/ImageResources.h"

#include "ImageSamples.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Checks the order in which a picture name is resolved: registered bytes first, then the icon
// theme. Theme names need the png prefix and one of the accepted sizes, while a registration may
// also supply a variant, and case does not matter in either. Exists and Load must agree for each
// name.
TEST(ImageResources, NamesAreServedByRegistrationThenByTheTheme)
{
    // Registrations are shared by the whole process, so leftovers could answer for the theme.
    ImageResources::Clear();
    struct TCase {
        const char *Name;
        bool Exists;
    } cases[] = {
        {"pngFileNew_16", true},    {"PNGFILENEW_24", true}, {"pngFileNew_48", true},      {"pngFileNew_64", true},
        {"pngFileNew_20", false},   // sizes of the program's images only
        {"pngFileNew_16_d", false}, // the theme has no disabled art: it is derived
        {"pngFileNew_16_H", false}, {"pngFileNew", false},   {"pngNoSuchImage_16", false}, {"FileNew_16", false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ImageResources::Exists(QString::fromLatin1(c.Name)), c.Exists);
        EXPECT_EQ(!ImageResources::Load(QString::fromLatin1(c.Name)).isNull(), c.Exists);
    }
    EXPECT_EQ(ImageResources::Load(QStringLiteral("pngFileNew_24")).size(), QSize(24, 24));

    // A registration comes first, and serves variants too.
    ImageResources::Register(QStringLiteral("pngFileNew_16_d"),
                             ImageSamples::Saved(ImageSamples::Filled(16, 16, Qt::gray), "PNG"));
    EXPECT_TRUE(ImageResources::Exists(QStringLiteral("PNGFILENEW_16_D")));
    // The mask drops the alpha byte; the rest is the value of Qt::gray.
    EXPECT_EQ(ImageResources::Load(QStringLiteral("pngFileNew_16_d")).pixel(8, 8) & RGB_MASK, 0xA0A0A4u);
    ImageResources::Unregister(QStringLiteral("pngFileNew_16_D"));
    EXPECT_FALSE(ImageResources::Exists(QStringLiteral("pngFileNew_16_d")));
}

TEST(ImageResources, PlaceholdersAreStablePerName)
{
    const QImage first = ImageResources::Placeholder(QStringLiteral("pngNoArt"), 24);
    // Differs only in case, so it must give the same picture.
    const QImage again = ImageResources::Placeholder(QStringLiteral("PNGNOART"), 24);
    const QImage other = ImageResources::Placeholder(QStringLiteral("pngOtherName"), 24);
    ASSERT_EQ(first.size(), QSize(24, 24));
    EXPECT_EQ(first, again) << "the same name, the same picture";
    // Sampled near the left edge at half height, where the backgrounds are expected to differ.
    EXPECT_NE(first.pixel(3, 12), other.pixel(3, 12)) << "another name, another colour";
    EXPECT_EQ(qAlpha(first.pixel(3, 12)), 255);
    EXPECT_TRUE(ImageResources::Placeholder(QStringLiteral("pngNoArt"), 0).isNull());
}
