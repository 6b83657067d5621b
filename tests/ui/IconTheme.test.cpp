// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/images/IconTheme.h"

#include "support/QtPrinters.h"

#include <QIcon>

#include <gtest/gtest.h>

namespace {

// Pixels that are not fully transparent.
int Painted(const QImage &AImage)
{
    // A null image has no rows and gives 0. A format without an alpha channel reads as opaque, so
    // there the whole area counts.
    int count = 0;
    for (int y = 0; y < AImage.height(); ++y) {
        for (int x = 0; x < AImage.width(); ++x) {
            count += qAlpha(AImage.pixel(x, y)) > 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(IconTheme, TheProgramSelectsItsOwnTheme)
{
    // Expects the light theme, so no earlier test in the process may leave the dark one selected.
    IconTheme::EnsureSelected();
    EXPECT_EQ(QIcon::themeName(), QStringLiteral("breeze"));
    IconTheme::Select(true);
    EXPECT_EQ(IconTheme::SelectedTheme(), QStringLiteral("breeze-dark"));
    IconTheme::EnsureSelected();
    EXPECT_EQ(IconTheme::SelectedTheme(), QStringLiteral("breeze-dark")) << "a selection stays";
    // The selection is global and outlives the test, so the light theme is put back.
    IconTheme::Select(false);
}

TEST(IconTheme, EveryMappedImageHasArtInTheInstalledTheme)
{
    IconTheme::Select(false);
    const QStringList names = IconTheme::MappedImageNames();
    // Guards the loop below, which would pass without checking anything if the list were empty.
    ASSERT_GT(names.size(), 80);
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        for (int size : {16, 24, 32, 48}) {
            const QImage image = IconTheme::Render(name, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            // Requires more than a stray dot: at 16 pixels, over 16 of the 256 must be painted.
            EXPECT_GT(Painted(image), size) << "at " << size << " pixels";
        }
    }
}

TEST(IconTheme, NamesMapIgnoringCase)
{
    EXPECT_EQ(IconTheme::IconNamesFor(QStringLiteral("pngFileNew")), QStringList{QStringLiteral("document-new")});
    EXPECT_EQ(IconTheme::IconNamesFor(QStringLiteral("PNGFILENEW")), QStringList{QStringLiteral("document-new")});
    EXPECT_TRUE(IconTheme::IconNamesFor(QStringLiteral("FileNew")).isEmpty()) << "image names begin with png";
    EXPECT_TRUE(IconTheme::IconNamesFor(QStringLiteral("pngNoSuchImage")).isEmpty());
    // An unmapped name gives an empty list and a null image, not a substitute picture.
    EXPECT_TRUE(IconTheme::Render(QStringLiteral("pngNoSuchImage"), 16).isNull());
}
