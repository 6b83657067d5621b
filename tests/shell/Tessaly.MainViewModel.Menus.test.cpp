// SPDX-License-Identifier: GPL-3.0-or-later
// The main view model's ten menus: their shape, the commands they name, and
// the menu bar and toolbars the bars code builds from them.
#include "shell/window/Tessaly.MainViewModel.h"

#include "MainViewModelTesting.h"
#include "support/TestPaths.h"
#include "ui/actions/Korrin.UI.DX.h"

#include <QCoreApplication>
#include <QDir>
#include <QMainWindow>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace {

// Renders the widget off its own painting rather than off the screen, keeps a PNG under the
// build's screenshots folder for a person to look at, and hands back the same image in memory. The
// pixel checks read that image and never reload the file.
QImage Screenshot(QWidget &AWidget, const QString &AName)
{
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // The grabbed image is in device pixels and carries its devicePixelRatio, which callers need
    // to turn widget coordinates into image ones.
    const QImage image = AWidget.grab().toImage();
    image.save(folder + QLatin1Char('/') + AName + QStringLiteral(".png"));
    return image;
}

// Pixels in ARect that stand out from its first pixel: text and icons.
int Ink(const QImage &AImage, const QRect &ARect)
{
    // Clipping to the image keeps every pixelColor call in range when a scaled rectangle reaches
    // past the edge.
    const QRect area = ARect.intersected(AImage.rect());
    // The top left pixel stands for the background, so the area must begin on bare background: if
    // it began on a glyph, the background itself would be counted.
    const QColor ground = AImage.pixelColor(area.topLeft());
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = AImage.pixelColor(x, y);
            // Sums the differences of the three channels, from 0 to 765. Black on white gives 765
            // and counts; a grey of 200 on one of 240 gives 3 * 40 = 120 and does not, so faint
            // borders and shading stay out of the total.
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                    std::abs(c.blue() - ground.blue()) >
                150) {
                ++count;
            }
        }
    }
    return count;
}

class TMainViewModelMenusTest : public TMainViewModelWindowFixture {
protected:
    // The order matters to the reader of a failure: the child count test prints a menu's index in
    // this list, from 0 for MainMenu to 9 for ExtensionPopupMenu.
    QList<TKorrinMenu *> Menus() const
    {
        TTessalyMainViewModel &m = *FModel;
        return {m.MainMenu(),      m.ToolbarMenu(),       m.TreePopupMenu(),   m.MainDataPopupMenu(),
                m.DataPopupMenu(), m.SQLPopupMenu(),      m.SQLTabPopupMenu(), m.LogTabPopupMenu(),
                m.TextPopupMenu(), m.ExtensionPopupMenu()};
    }
};

} // namespace

// Checks chosen items field by field, then the number of children under chosen parents. The counts
// catch an item added or dropped that no row names, so a deliberate change to a menu needs its
// count changed here too.
TEST_F(TMainViewModelMenusTest, EachMenuHasItsItemsInPlace)
{
    TTessalyMainViewModel &m = *FModel;
    const struct {
        TKorrinMenu *Menu;
        // An empty Parent means the top level and an empty Action means the item runs no command.
        // An empty Caption means the item has none of its own. Names are unique only within a
        // menu: miDeleteItem names acDeleteItem_Menu in the main menu and acDeleteItem in the
        // tree's.
        const char *Item, *Parent, *Action, *Caption, *Image;
        // Not the same as having children: miFile and miCheckpointWAL are false here although the
        // counts below give them 13 and 4, while miEdit, with 5, is true.
        bool SubItem;
    } items[] = {
        {m.MainMenu(), "miFile", "", "", "File", "", false},
        {m.MainMenu(), "miFileReopen", "miFile", "", "Open Recent Database", "pngFileOpen", true},
        {m.MainMenu(), "miFileDetach", "miFile", "acFileDetach", "Detach Database", "", false},
        {m.MainMenu(), "miViewSQLResults", "miView", "acViewSQLResults", "SQL tab results", "", false},
        {m.MainMenu(), "miCheckpointTruncate", "miCheckpointWAL", "acCheckpointTruncate", "", "", false},
        {m.MainMenu(), "miCheckpointWAL", "miDatabase", "", "Checkpoint WAL", "", false},
        {m.MainMenu(), "miBackupDatabase", "miDatabase", "acBackupDatabase", "", "", false},
        // The menu's delete needs no tree focus; the tree's keeps Del.
        {m.MainMenu(), "miDeleteItem", "miObject", "acDeleteItem_Menu", "", "", false},
        {m.MainMenu(), "miCloseSQLTab", "miSQL", "acCloseSQLTab", "", "", false},
        {m.MainMenu(), "miOpenRecentSQLScript", "miSQL", "", "Open Recent SQL Script", "pngLoadSQLScript", true},
        {m.MainMenu(), "miHelpAbout", "miHelp", "acHelpAbout", "", "", false},
        {m.ToolbarMenu(), "miFileLoadExtension", "miFile", "acLoadExtension", "", "", false},
        {m.ToolbarMenu(), "miNewView", "miTable", "acNewView", "", "", false},
        {m.ToolbarMenu(), "miReindexAllTables", "miDatabase", "acReindexAllTables", "", "", false},
        {m.TreePopupMenu(), "miFileReopen", "", "", "Open Recent Database", "pngDatabaseReopen", true},
        {m.TreePopupMenu(), "miExtensions", "", "", "Extensions", "pngFileLoadExtension", true},
        {m.TreePopupMenu(), "miFileUnloadExtension", "miExtensions", "acUnloadExtension", "Unload Extension", "",
         false},
        {m.TreePopupMenu(), "miDeleteItem", "", "acDeleteItem", "", "", false},
        {m.TreePopupMenu(), "miPasteItem", "", "acPasteItem", "", "", false},
        {m.TreePopupMenu(), "miRunSQLScript", "", "acRunSQLScript", "", "", false},
        {m.TreePopupMenu(), "miImportODBC", "", "acImportODBC", "", "", false},
        {m.TreePopupMenu(), "miDataTransferWizard", "", "acDataTransferWizard", "", "", false},
        {m.MainMenu(), "miDataTransferWizard", "miTools", "acDataTransferWizard", "", "", false},
        {m.MainDataPopupMenu(), "miHexEditor", "", "acHexEditor", "", "", false},
        {m.MainDataPopupMenu(), "miFindPrev", "", "acFindPrev", "", "", false},
        {m.DataPopupMenu(), "miCopyRecords", "", "acCopyRecords", "", "", false},
        {m.SQLPopupMenu(), "miEdit", "", "", "Edit", "", true},
        {m.SQLPopupMenu(), "miDeleteText", "miEdit", "acDeleteText", "", "", false},
        {m.SQLPopupMenu(), "miCloseSQLTab", "", "acCloseSQLTab", "", "", false},
        {m.SQLPopupMenu(), "miLoadIntoSQLBuilder", "", "acLoadIntoSQLBuilder", "", "", false},
        {m.MainMenu(), "miLoadIntoSQLBuilder", "miSQL", "acLoadIntoSQLBuilder", "", "", false},
        // The tab header closes the tab under the mouse.
        {m.SQLTabPopupMenu(), "miCloseSQLTab", "", "acCloseSQLTabFromTab", "", "", false},
        {m.SQLTabPopupMenu(), "miCloseOtherSQLTabs", "", "acCloseOtherSQLTabsFromTab", "", "", false},
        {m.TextPopupMenu(), "miReplace", "", "acReplace", "", "", false},
        {m.ExtensionPopupMenu(), "miExtensionForDatabase", "", "acExtensionForDatabase", "", "", false},
    };
    for (const auto &test : items) {
        SCOPED_TRACE(test.Item);
        const TKorrinMenuItem *item = test.Menu->GetItemByName(QString::fromLatin1(test.Item));
        // Fatal because the lines below dereference item; a missing item therefore also ends the
        // test before the remaining rows and the counts.
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->ParentName(), QString::fromLatin1(test.Parent));
        EXPECT_EQ(item->ActionName(), QString::fromLatin1(test.Action));
        EXPECT_EQ(item->DefaultCaption(), QString::fromLatin1(test.Caption));
        EXPECT_EQ(item->ImageName(), QString::fromLatin1(test.Image));
        EXPECT_EQ(item->IsSubItem(), test.SubItem);
    }

    // Children, separators included, under each parent.
    const struct {
        TKorrinMenu *Menu;
        const char *Parent;
        // Direct children only: miCheckpointWAL is one of miDatabase's 12, and its own 4 have a
        // row of their own.
        int Count;
    } counts[] = {
        {m.MainMenu(), "", 8},
        {m.MainMenu(), "miFile", 13},
        {m.MainMenu(), "miView", 7},
        {m.MainMenu(), "miDatabase", 12},
        {m.MainMenu(), "miCheckpointWAL", 4},
        {m.MainMenu(), "miObject", 8},
        {m.MainMenu(), "miSQL", 16},
        {m.MainMenu(), "miTransaction", 6},
        {m.MainMenu(), "miTools", 5},
        {m.MainMenu(), "miHelp", 8},
        {m.ToolbarMenu(), "", 7},
        {m.ToolbarMenu(), "miFile", 9},
        {m.ToolbarMenu(), "miDatabase", 8},
        {m.TreePopupMenu(), "", 32},
        {m.MainDataPopupMenu(), "", 26},
        {m.DataPopupMenu(), "", 5},
        {m.SQLPopupMenu(), "", 25},
        {m.SQLPopupMenu(), "miEdit", 5},
        {m.SQLTabPopupMenu(), "", 5},
        {m.LogTabPopupMenu(), "", 0},
        {m.TextPopupMenu(), "", 7},
        {m.ExtensionPopupMenu(), "", 4},
    };
    for (const auto &test : counts) {
        // A failure under miEdit of SQLPopupMenu reads "miEdit of menu 5"; for the top level the
        // part before " of menu" is empty.
        SCOPED_TRACE(std::string(test.Parent) + " of menu " + std::to_string(Menus().indexOf(test.Menu)));
        EXPECT_EQ(test.Menu->ChildCount(QString::fromLatin1(test.Parent)), test.Count);
    }
    // Items() runs over the whole menu whatever the parent, so Count() - 2 is the last entry but
    // one of the flat list. This fixes the position of a separator, which the table above doesn't
    // cover.
    const TKorrinMenuItem *helpSeparator = m.MainMenu()->Items(m.MainMenu()->Count() - 2);
    EXPECT_TRUE(helpSeparator->IsSeparator());
    EXPECT_EQ(helpSeparator->ParentName(), QStringLiteral("miHelp"));
}

// Walks every item of all ten menus, so a mistyped or removed action name is caught even where the
// sample table has no row for it.
TEST_F(TMainViewModelMenusTest, EveryCommandItemNamesAnActionOfTheTable)
{
    for (TKorrinMenu *menu : Menus()) {
        for (int i = 0; i < menu->Count(); ++i) {
            const QString action = menu->Items(i)->ActionName();
            // Items without a command, such as miFile, pass on the empty name before any lookup.
            // The check isn't fatal, so one run lists every broken link as item -> action.
            EXPECT_TRUE(action.isEmpty() || FModel->Actions()->GetItemByName(action))
                << menu->Items(i)->Name().toStdString() << " -> " << action.toStdString();
        }
    }
}

// Builds real bars from the model in a bare window, then checks them twice: as objects found by
// name, and as pixels, since a bar can exist and still draw nothing.
TEST_F(TMainViewModelMenusTest, TheWindowShowsTheMenuBarAndToolbars)
{
    QMainWindow window;
    BuildBarManager(FModel->Actions(), FModel->MainMenu(), FModel->ToolbarMenu(), &window);
    window.setCentralWidget(new QWidget(&window));
    window.resize(980, 220);
    window.show();
    // Lets the pending show, layout and paint events run, so that the sizes and positions read
    // below are those of the laid out window.
    QCoreApplication::processEvents();

    // Bars are found by object name: "bar_" plus the menu's name, then "_" and the item's name for
    // its entries. Toolbars are "bar_" plus the name of a top level item of ToolbarMenu.
    auto *menuBar = window.findChild<QMenuBar *>(QStringLiteral("bar_MainMenu"));
    ASSERT_NE(menuBar, nullptr);
    // One action for each top level item, matching the 8 counted for the main menu's empty parent.
    EXPECT_EQ(menuBar->actions().size(), 8);
    auto *detach = window.findChild<TBarItem *>(QStringLiteral("bar_MainMenu_miFileDetach"));
    ASSERT_NE(detach, nullptr);
    // An item with its own caption keeps it while its action's changes.
    FModel->Actions()->GetItemByName(QStringLiteral("acFileDetach"))->SetCaption(QStringLiteral("Detach main"));
    EXPECT_EQ(detach->Caption(), QStringLiteral("Detach Database"));
    auto *fileNew = window.findChild<TBarItem *>(QStringLiteral("bar_MainMenu_miFileNew"));
    ASSERT_NE(fileNew, nullptr);
    // The opposite case: this item shows its action's caption. Comparing the two, not a literal,
    // lets the action be reworded without touching this test.
    EXPECT_EQ(fileNew->Caption(), FModel->Actions()->GetItemByName(QStringLiteral("acFileNew"))->Caption());
    for (const char *bar : {"bar_miFile", "bar_miDatabase", "bar_miTable", "bar_miSQL", "bar_miTransaction",
                            "bar_miTools", "bar_miHelp"}) {
        EXPECT_NE(window.findChild<TBar *>(QString::fromLatin1(bar)), nullptr) << bar;
    }

    const QImage shot = Screenshot(window, QStringLiteral("shell_main_menu_and_toolbars"));
    // Widget sizes are in logical pixels and the image in device pixels. At a ratio of 2 the 980
    // by 220 window gives 1960 by 440, and an unscaled rectangle would cover only a quarter of the
    // bar.
    const qreal ratio = shot.devicePixelRatio();
    const QRect barArea(0, 0, int(menuBar->width() * ratio), int(menuBar->height() * ratio));
    EXPECT_GT(Ink(shot, barArea), 50) << "the menu captions";
    auto *fileBar = window.findChild<TBar *>(QStringLiteral("bar_miFile"));
    // The toolbar's origin is mapped to the window first, because the grab starts at the window's
    // own top left corner.
    const QRect toolArea(fileBar->mapTo(&window, QPoint(0, 0)) * ratio, fileBar->size() * ratio);
    EXPECT_GT(Ink(shot, toolArea), 50) << "the toolbar's images";

    auto *file = window.findChild<TBarSubItem *>(QStringLiteral("bar_MainMenu_miFile"));
    ASSERT_NE(file, nullptr);
    // Opens the menu just under the menu bar and returns with it still open, which lets the lines
    // below grab it.
    file->popup(window.mapToGlobal(QPoint(0, menuBar->height())));
    QCoreApplication::processEvents();
    const QImage menu = Screenshot(*file, QStringLiteral("shell_main_menu_file"));
    // Allows at least 16 logical pixels for each entry and nothing for the separators: 11 * 16 =
    // 176 at a ratio of 1, 352 at 2. A menu that lost its entries would be shorter.
    EXPECT_GT(menu.height(), int(11 * 16 * menu.devicePixelRatio())) << "eleven entries and two separators";
    // The width and height come from the image itself, so no ratio is applied here.
    EXPECT_GT(Ink(menu, QRect(0, 0, menu.width(), menu.height() / 4)), 50) << "the first entries' text";
    file->close();
}
