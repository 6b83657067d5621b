// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.TreeList.h"

#include "Screenshots.h"
#include "support/PixelSamples.h"

#include <gtest/gtest.h>

namespace {

// Tests the tree list's flat item index, its rounded window region and the painting of its
// selected cell. The fixture builds one small expanded tree whose depth-first order is main 0,
// planets 1, moons 2, temp 3, and the tests address nodes by these numbers. The corner radius
// comes from a provider shared by the whole class, so a test that sets one relies on the teardown
// to remove it again.
class TKorrinTreeListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *parent = new QTreeWidgetItem(QStringList{QStringLiteral("main")});
        parent->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("planets")}));
        parent->addChild(new QTreeWidgetItem(QStringList{QStringLiteral("moons")}));
        Tree.addTopLevelItem(parent);
        Tree.addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("temp")}));
        Tree.expandAll();
    }
    void TearDown() override { TKorrinTreeList::SetCornerRadiusProvider(nullptr); }

    TKorrinTreeList Tree;
};

} // namespace

TEST_F(TKorrinTreeListTest, ItemIndexCountsEveryNodeDepthFirst)
{
    EXPECT_EQ(Tree.NodeCount(), 4);
    EXPECT_EQ(Tree.ItemIndex(), -1);
    Tree.SetItemIndex(2);
    EXPECT_EQ(Tree.currentItem()->text(0), QStringLiteral("moons"));
    EXPECT_EQ(Tree.ItemIndex(), 2);
    for (const int outside : {-1, 4, 99}) {
        // Item 1 is made current first, so that there is a focus for the outside index to remove.
        Tree.SetItemIndex(1);
        Tree.SetItemIndex(outside);
        EXPECT_EQ(Tree.ItemIndex(), -1) << outside << " removes the focus";
    }
}

TEST_F(TKorrinTreeListTest, TheRegionIsRoundedOnlyWhenTheControlIsLargerThanItsCorners)
{
    // Two corners of radius 4 need 8 pixels of height. An empty region set as a mask leaves a
    // widget unclipped.
    EXPECT_TRUE(TKorrinTreeList::RoundedRegion(QSize(100, 6), 4).isEmpty()) << "6 pixels high with radius 4";
    EXPECT_TRUE(TKorrinTreeList::RoundedRegion(QSize(100, 50), 0).isEmpty());
    const QRegion rounded = TKorrinTreeList::RoundedRegion(QSize(100, 50), 4);
    EXPECT_FALSE(rounded.contains(QPoint(0, 0))) << "the corner is cut";
    EXPECT_TRUE(rounded.contains(QPoint(50, 25)));
    // Column 99 is the last of 100, so the region must reach the right edge.
    EXPECT_TRUE(rounded.contains(QPoint(99, 25)));

    Tree.resize(200, 120);
    Tree.show();
    EXPECT_TRUE(Tree.mask().isEmpty()) << "no provider, no radius";
    TKorrinTreeList::SetCornerRadiusProvider([] { return 4; });
    // The width has to differ from 200, since resizing to the same size sends no resize event and
    // the new provider would go unasked.
    Tree.resize(201, 120);
    EXPECT_FALSE(Tree.mask().isEmpty()) << "a resize recomputes the region";
    EXPECT_FALSE(Tree.mask().contains(QPoint(0, 0)));
}

TEST_F(TKorrinTreeListTest, SelectedCellsAreRoundedBlocksOnTheContentColour)
{
    TKorrinTreeList::SetCornerRadiusProvider([] { return 4; });
    Tree.setHeaderHidden(true);
    Tree.resize(220, 140);
    Tree.SetItemIndex(3);
    Tree.setFocus();
    Tree.show();
    const QImage image = Screenshots::Save(Tree, QStringLiteral("tree_list_rounded"));
    const QRect cell = Tree.visualRect(Tree.currentIndex());
    const QPoint corner = Tree.viewport()->mapTo(&Tree, cell.topLeft());
    const QPoint inside = Tree.viewport()->mapTo(&Tree, QPoint(cell.left() + 3, cell.center().y()));
    // The test window may not get activation on every platform, and the palette can differ between
    // the two groups.
    const QPalette::ColorGroup group = Tree.isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    EXPECT_EQ(image.pixelColor(corner), Tree.palette().color(group, QPalette::Base)) << "the corner shows the content";
    EXPECT_EQ(image.pixelColor(inside), Tree.palette().color(group, QPalette::Highlight));

    // The selected item's text stands where it stands unselected (it sat 3 pixels to the left).
    const auto textLeft = [&](const QImage &AImage) {
        const QRect area = PixelSamples::InImage(AImage, *Tree.viewport(), Tree, cell.adjusted(0, 2, 0, -2));
        const QColor ground = PixelSamples::Ground(AImage, area);
        // Columns are the outer loop, so the first contrasting pixel found is the leftmost one in
        // the cell.
        for (int x = area.left(); x <= area.right(); ++x) {
            for (int y = area.top(); y <= area.bottom(); ++y) {
                if (PixelSamples::Contrast(AImage.pixelColor(x, y), ground) > 2.0) {
                    return x;
                }
            }
        }
        return -1;
    };
    const int selected = textLeft(image);
    // Selecting another row leaves temp unselected, while cell still names its rectangle, so both
    // measurements cover the same place.
    Tree.SetItemIndex(0);
    const int plain = textLeft(Tree.grab().toImage());
    // Without this check, two failed searches would both give -1 and pass as equal.
    EXPECT_GE(selected, 0);
    EXPECT_EQ(selected, plain);
}
