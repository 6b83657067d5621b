// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.DX.h"

#include "BarTestObjects.h"
#include "ImageSamples.h"
#include "LookScope.h"
#include "Screenshots.h"
#include "UiTestObjects.h"
#include "support/PixelSamples.h"
#include "support/QtPrinters.h"
#include "ui/actions/Korrin.UI.Actions.h"
#include "ui/actions/Korrin.UI.Menus.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/binding/Reflection.h"
#include "ui/images/ImageResources.h"

#include <QMainWindow>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Tests the builder that turns the action, menu and toolbar models into real menus and toolbars of
// a main window. The fixture fills the models, a test calls BuildBarManager, and then looks up the
// built objects by names derived from the model's, such as bar_MainMenu_miFile. After that the
// tests change a model or the settings and expect the built items to follow without a rebuild, or
// trigger an item and expect the view model's handler to run. Images are checked by pixel, in the
// image lists and in screenshots of the shown bars.
TKorrinNotifyEvent Handler(TUiTestViewModel *AModel, const char *AName)
{
    return TKorrinNotifyEvent(AModel, Reflection::FindMethod(AModel->metaObject(), QString::fromLatin1(AName)));
}

// Remembers the files a recent-files list chose.
class TFileLog : public QObject {
public:
    void Open(const QString &AFileName) { Files.append(AFileName); }
    QStringList Files;
};

// Runs the call and returns the assertion's message. The fixed text at the end makes a missing
// assertion fail the comparison with a clear result, and an exception of another type passes
// through and fails the test.
QString AssertionText(const std::function<void()> &ACall)
{
    try {
        ACall();
    } catch (const EAssertionFailed &e) {
        return e.Message();
    }
    return QStringLiteral("no assertion");
}

// The main window of a small program: a File menu with a recent-files
// sub-menu, a Help menu, and one toolbar; one image without art.
class BarBuilderTest : public TBindingTest {
protected:
    // The base fixture is set up first; the images, actions and menus have to be complete before a
    // test calls BuildBarManager, which reads them.
    void SetUp() override
    {
        TBindingTest::SetUp();
        // The factory gets the address of the fixture's own settings, so a test can change
        // FSettings and see the bars react.
        RegisterServiceFactory(std::make_unique<TBarTestSettingsFactory>(&FSettings));
        // A solid red 16-pixel image with alpha, so derived forms are known exactly.
        ImageResources::Register(
            QStringLiteral("pngSolid_16"),
            ImageSamples::Saved(ImageSamples::Filled(16, 16, Qt::red, QImage::Format_ARGB32), "PNG"));
        // The same picture at the large size. Actions name it pngSolid, without the size suffix.
        ImageResources::Register(
            QStringLiteral("pngSolid_24"),
            ImageSamples::Saved(ImageSamples::Filled(24, 24, Qt::red, QImage::Format_ARGB32), "PNG"));

        FActions.Add(QStringLiteral("acFileNew"), QStringLiteral("New Database"), QStringLiteral("pngSolid"),
                     Handler(&FModel, "ButtonClick"), ShortCut::Make('N', ShortCut::scCtrl));
        // Has no shortcut, and its handler is a different one from that of acFileNew, so the calls
        // can be told apart.
        FActions.Add(QStringLiteral("acFileOpen"), QStringLiteral("Open Database"), QStringLiteral("pngFileOpen"),
                     Handler(&FModel, "OtherClick"));
        // Has neither handler nor shortcut, and its image name has no picture behind it, which
        // leads to the placeholder.
        FActions.Add(QStringLiteral("acFileExit"), QStringLiteral("Exit"), QStringLiteral("pngNoArtAnywhere"));

        FMainMenu.AddSubItem(QStringLiteral("miFile"), QString(), QStringLiteral("&File"));
        // The arguments are name, parent, action and caption. An empty caption means that the item
        // shows its action's caption.
        FMainMenu.Add(QStringLiteral("miFileNew"), QStringLiteral("miFile"), QStringLiteral("acFileNew"), QString());
        // This item has an action and a caption of its own; the own caption wins, even when the
        // action's changes later.
        FMainMenu.Add(QStringLiteral("miFileOpen"), QStringLiteral("miFile"), QStringLiteral("acFileOpen"),
                      QStringLiteral("Open..."));
        FMainMenu.AddSubItem(QStringLiteral("miFileRecent"), QStringLiteral("miFile"), QStringLiteral("Reopen"));
        // The separator ends up as the BeginGroup flag of the item that follows it, here
        // miFileExit.
        FMainMenu.AddSeparator(QStringLiteral("miFile"));
        FMainMenu.Add(QStringLiteral("miFileExit"), QStringLiteral("miFile"), QStringLiteral("acFileExit"), QString());
        FMainMenu.AddSubItem(QStringLiteral("miHelp"), QString(), QStringLiteral("&Help"));
        // Without an action, the item lives on its own caption alone and has no image.
        FMainMenu.Add(QStringLiteral("miAbout"), QStringLiteral("miHelp"), QString(), QStringLiteral("About"));

        // An entry without a parent is a toolbar; the ones below name it as their parent and
        // become its buttons.
        FToolbars.Add(QStringLiteral("tbStandard"), QString(), QString(), QStringLiteral("Standard"));
        FToolbars.Add(QStringLiteral("tbNew"), QStringLiteral("tbStandard"), QStringLiteral("acFileNew"), QString());
        FToolbars.Add(QStringLiteral("tbOpen"), QStringLiteral("tbStandard"), QStringLiteral("acFileOpen"), QString());
        // A button without an action, which brings its own caption and image name.
        FToolbars.Add(QStringLiteral("tbAbout"), QStringLiteral("tbStandard"), QString(), QStringLiteral("About"),
                      QStringLiteral("pngHelpAbout"));
    }
    // The registered images are shared by the process, so they are removed before the base fixture
    // is taken down.
    void TearDown() override
    {
        ImageResources::Clear();
        TBindingTest::TearDown();
    }

    // Searches the fixture's window and its descendants. The result is null when the name is
    // missing or belongs to an object of another type.
    template <class T> T *Find(const char *AName) const { return FWindow.findChild<T *>(QString::fromLatin1(AName)); }

    TBarTestSettings FSettings;
    TUiTestViewModel FModel;
    TKorrinActionList FActions;
    TKorrinMenu FMainMenu;
    TKorrinMenu FToolbars;
    // Declared last and so destroyed first, while the models and settings that its bars were built
    // from still exist.
    QMainWindow FWindow;
};

} // namespace

TEST_F(BarBuilderTest, BuildsTheMenuBarAndToolbarsFromTheModels)
{
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);

    auto *menuBar = Find<QMenuBar>("bar_MainMenu");
    ASSERT_NE(menuBar, nullptr);
    EXPECT_EQ(FWindow.menuBar(), menuBar);
    EXPECT_EQ(menuBar->windowTitle(), QStringLiteral("Main Menu"));
    auto *file = Find<TBarSubItem>("bar_MainMenu_miFile");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Caption(), QStringLiteral("&File"));
    auto *fileNew = Find<TBarItem>("bar_MainMenu_miFileNew");
    ASSERT_NE(fileNew, nullptr);
    // The model item has an empty caption, so this text and the shortcut below come from the
    // action.
    EXPECT_EQ(fileNew->Caption(), QStringLiteral("New Database"));
    EXPECT_EQ(fileNew->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    EXPECT_EQ(Find<TBarItem>("bar_MainMenu_miFileOpen")->Caption(), QStringLiteral("Open..."))
        << "the item's own caption";
    EXPECT_NE(Find<TBarSubItem>("bar_MainMenu_miFileRecent"), nullptr);
    // The flag comes from the separator that the model has in front of Exit.
    EXPECT_TRUE(Find<TBarItem>("bar_MainMenu_miFileExit")->BeginGroup());
    EXPECT_EQ(Find<TBarItem>("bar_MainMenu_miAbout")->Caption(), QStringLiteral("About"));
    // The menu holds the separator as an entry of its own, so four items make five actions.
    EXPECT_EQ(file->actions().size(), 5) << "new, open, reopen, a separator, exit";

    auto *bar = Find<TBar>("bar_tbStandard");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(FWindow.toolBarArea(bar), Qt::TopToolBarArea);
    EXPECT_EQ(bar->Caption(), QStringLiteral("Standard"));
    auto *tbNew = Find<TBarItem>("tbitem_tbNew");
    ASSERT_NE(tbNew, nullptr);
    // The action has no hint, so its caption serves as one; the About button has no action and
    // uses its own caption.
    EXPECT_EQ(tbNew->Hint(), QStringLiteral("New Database"));
    EXPECT_EQ(Find<TBarItem>("tbitem_tbAbout")->Hint(), QStringLiteral("About"));
    EXPECT_EQ(bar->actions().size(), 3);

    // The actions hold the shortcuts, for the whole window.
    auto *actions = FWindow.findChild<TBarActionList *>(QStringLiteral("MainActions"));
    ASSERT_NE(actions, nullptr);
    // One window action for each of the three actions in the model list, however many items show
    // it.
    ASSERT_EQ(actions->Actions().size(), 3);
    // The window's list ignores case, while the model's GetItemByName does not.
    EXPECT_EQ(actions->FindAction(QStringLiteral("ACFILENEW"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    // A shortcut works across the window only if the action is attached to the window itself and
    // not just to a menu.
    EXPECT_TRUE(FWindow.actions().contains(actions->FindAction(QStringLiteral("acFileNew"))));
}

TEST_F(BarBuilderTest, ItemsFollowTheModelAndRunItsHandlers)
{
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);
    auto *fileNew = Find<TBarItem>("bar_MainMenu_miFileNew");
    auto *fileOpen = Find<TBarItem>("bar_MainMenu_miFileOpen");
    auto *tbNew = Find<TBarItem>("tbitem_tbNew");
    TKorrinAction *modelNew = FActions.GetItemByName(QStringLiteral("acFileNew"));

    // One change in the model has to reach both the menu item and the toolbar button of that
    // action.
    modelNew->SetEnabled(false);
    EXPECT_FALSE(fileNew->isEnabled());
    EXPECT_FALSE(tbNew->isEnabled());
    modelNew->SetEnabled(true);
    EXPECT_TRUE(tbNew->isEnabled());
    modelNew->SetCaption(QStringLiteral("New File"));
    EXPECT_EQ(fileNew->Caption(), QStringLiteral("New File"));
    modelNew->SetHint(QStringLiteral("Creates a database"));
    EXPECT_EQ(tbNew->Hint(), QStringLiteral("Creates a database"));
    modelNew->SetVisible(false);
    EXPECT_FALSE(fileNew->isVisible());
    // Shown and enabled again before the triggers below, because a disabled or hidden QAction
    // ignores trigger().
    modelNew->SetVisible(true);
    modelNew->SetShortcut(ShortCut::Make('M', ShortCut::scCtrl));
    EXPECT_EQ(fileNew->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));

    FActions.GetItemByName(QStringLiteral("acFileOpen"))->SetCaption(QStringLiteral("Open File"));
    EXPECT_EQ(fileOpen->Caption(), QStringLiteral("Open...")) << "an item with a caption of its own keeps it";
    FMainMenu.GetItemByName(QStringLiteral("miAbout"))->SetCaption(QStringLiteral("About Tessaly"));
    EXPECT_EQ(Find<TBarItem>("bar_MainMenu_miAbout")->Caption(), QStringLiteral("About Tessaly"))
        << "an item without an action follows the model's caption";
    // Sub-menus follow their model item as well, not just plain entries.
    FMainMenu.GetItemByName(QStringLiteral("miFile"))->SetCaption(QStringLiteral("&Database"));
    EXPECT_EQ(Find<TBarSubItem>("bar_MainMenu_miFile")->Caption(), QStringLiteral("&Database"));

    // The menu item and the toolbar button each run the same handler once, so ButtonClick is
    // expected twice.
    fileNew->trigger();
    tbNew->trigger();
    fileOpen->trigger();
    EXPECT_EQ(FModel.Calls, (QStringList{QStringLiteral("ButtonClick"), QStringLiteral("ButtonClick"),
                                         QStringLiteral("OtherClick")}));
    // The sender is neither the clicked item nor the model's action. The later OtherClick does not
    // record a sender, so the value from the toolbar button is still there.
    EXPECT_EQ(FModel.LastSender, FWindow.findChild<TBarAction *>(QStringLiteral("acFileNew")))
        << "the handler hears of the window's action";

    // The toolbar reacts to the setting at once, without another build.
    FSettings.SetShowToolbar(false);
    EXPECT_FALSE(Find<TBar>("bar_tbStandard")->Visible());
    FSettings.SetShowToolbar(true);
    EXPECT_TRUE(Find<TBar>("bar_tbStandard")->Visible());
}

TEST_F(BarBuilderTest, ImagesInEveryFormAndSize)
{
    // Set before the build, so that the manager starts with large icons.
    FSettings.SetLargeToolbarIcons(true);
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);
    auto *manager = FWindow.findChild<TBarManager *>(QStringLiteral("BarManager"));
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->LargeIcons());
    // Both sizes are kept side by side; the setting decides which one the toolbar uses.
    EXPECT_EQ(manager->Images().Width(), 16);
    EXPECT_EQ(manager->LargeImages().Width(), 24);
    EXPECT_EQ(Find<TBar>("bar_tbStandard")->iconSize(), QSize(24, 24));
    // Switching later must resize the icons of toolbars that already exist.
    manager->SetLargeIcons(false);
    EXPECT_EQ(Find<TBar>("bar_tbStandard")->iconSize(), QSize(16, 16));

    // One entry per item with an image in each of the five lists.
    const int count = manager->Images().Count();
    // Entries belong to items, not to image names: pngSolid is stored once for the menu and once
    // for the toolbar.
    EXPECT_EQ(count, 6) << "new, open and exit in the menu; new, open and about on the toolbar";
    for (TImageList *list : {&manager->DisabledImages(), &manager->HotImages(), &manager->LargeImages(),
                             &manager->DisabledLargeImages()}) {
        // Equal lengths matter because one ImageIndex is used in every one of these lists.
        EXPECT_EQ(list->Count(), count);
    }
    const int solid = Find<TBarItem>("tbitem_tbNew")->ImageIndex();
    EXPECT_EQ(manager->Images().Image(solid).pixel(8, 8), qRgb(255, 0, 0));
    // 255 x (255 + 765) / 1530 = 170 for an opaque red pixel.
    EXPECT_EQ(manager->DisabledImages().Image(solid).pixel(8, 8), qRgb(170, 170, 170));
    // The hot form leaves an opaque red pixel as it is.
    EXPECT_EQ(manager->HotImages().Image(solid).pixel(8, 8), qRgb(255, 0, 0));
    // The middle of a 24-pixel image; the large disabled form follows the same formula as the
    // small one.
    EXPECT_EQ(manager->DisabledLargeImages().Image(solid).pixel(12, 12), qRgb(170, 170, 170));

    // The theme's art, and a placeholder where there is none.
    const int themed = Find<TBarItem>("tbitem_tbOpen")->ImageIndex();
    EXPECT_EQ(manager->Images().Image(themed).size(), QSize(16, 16));
    const int missing = Find<TBarItem>("bar_MainMenu_miFileExit")->ImageIndex();
    // The placeholder depends on the name and the size, so it can be built again here and
    // compared.
    EXPECT_EQ(manager->Images().Image(missing), ImageResources::Placeholder(QStringLiteral("pngNoArtAnywhere"), 16));
    EXPECT_EQ(Find<TBarSubItem>("bar_MainMenu_miFileRecent")->ImageIndex(), -1) << "no image name, no image";
}

TEST_F(BarBuilderTest, AWindowShowsItsBars)
{
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);
    FWindow.setCentralWidget(new QWidget(&FWindow));
    FWindow.resize(420, 160);
    // The window is shown so that the toolbar is laid out and its button has a real size to
    // sample.
    FWindow.show();
    auto *bar = Find<TBar>("bar_tbStandard");
    // The toolbar creates the button for the action itself, so it has to be asked for the widget.
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(Find<TBarItem>("tbitem_tbNew")));
    ASSERT_NE(button, nullptr);
    Screenshots::Save(FWindow, QStringLiteral("bars_main_window"));
    const QImage enabled = Screenshots::Save(*button, QStringLiteral("bars_button_enabled"));
    const QPoint centre(enabled.width() / 2, enabled.height() / 2);
    // The mask drops the alpha byte, which leaves pure red as 0xFF0000.
    EXPECT_EQ(enabled.pixel(centre) & RGB_MASK, 0xFF0000u) << "the red image in the button";

    // Disabling goes through the model, so this covers the way from the action to the painted
    // button. 0xAA is 170, the grey computed for the disabled list.
    FActions.GetItemByName(QStringLiteral("acFileNew"))->SetEnabled(false);
    const QImage disabled = Screenshots::Save(*button, QStringLiteral("bars_button_disabled"));
    EXPECT_EQ(disabled.pixel(centre) & RGB_MASK, 0xAAAAAAu) << "the derived disabled image";

    auto *file = Find<TBarSubItem>("bar_MainMenu_miFile");
    // The menu is never popped up, so it has to be given its size before it is drawn.
    file->adjustSize();
    const QImage menu = Screenshots::Save(*file, QStringLiteral("bars_file_menu"));
    // Four rows at least as tall as a 16-pixel icon make 64 pixels; the separator must add to
    // that.
    EXPECT_GT(menu.height(), 4 * 16) << "four entries and a separator";
}

TEST_F(BarBuilderTest, BarsAndMenusReadInBothSkins)
{
    TLookScope look;
    for (const char *skin : {"DeepWhite", "DeepBlack"}) {
        SCOPED_TRACE(skin);
        // Applied before the window is built, so that its icons and bars are made for this skin.
        Skins::ApplyLookAndFeel(GetSkinPainter(QString::fromLatin1(skin)));
        // A new window for each skin instead of FWindow, which is why the lookups below do not use
        // Find.
        QMainWindow window;
        BuildBarManager(&FActions, &FMainMenu, &FToolbars, &window);
        window.setCentralWidget(new QWidget(&window));
        window.resize(420, 160);
        window.show();
        const QImage shot = Screenshots::Save(window, QStringLiteral("bars_main_window_") + QString::fromLatin1(skin));
        // A theme icon stands out from the bar (breeze's dark glyphs were lost on black).
        auto *bar = window.findChild<TBar *>(QStringLiteral("bar_tbStandard"));
        QWidget *open = bar->widgetForAction(window.findChild<TBarItem *>(QStringLiteral("tbitem_tbOpen")));
        ASSERT_NE(open, nullptr);
        // Widget coordinates are turned into those of the window's screenshot before sampling.
        const QRect icon = PixelSamples::InImage(shot, *open, window, open->rect());
        const QColor barGround = PixelSamples::Ground(shot, icon);
        // Compares the icon's drawing with the bar around it. The menu text further down is held
        // to a stricter 4.5.
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(shot, icon, barGround), barGround), 3.0);
        auto *file = window.findChild<TBarSubItem *>(QStringLiteral("bar_MainMenu_miFile"));
        ASSERT_NE(file, nullptr);
        const QList<QAction *> entries = file->actions();
        // Stops here if there are too few entries, since the code below reads the first two by
        // index.
        ASSERT_GE(entries.size(), 2);
        file->adjustSize();
        // Makes the second entry the selected one, while the first stays plain for comparison.
        file->setActiveAction(entries[1]);
        const QImage menu = Screenshots::Save(*file, QStringLiteral("bars_file_menu_") + QString::fromLatin1(skin));
        // The text beside the icon, of a plain entry and of the selected one.
        const auto text = [&](QAction *AEntry) {
            // Skips the icon at the left, taken to be as wide as the entry is high, plus 8 pixels:
            // an entry 24 pixels high is sampled from 32 pixels in. The trimmed edges keep the
            // frame of the selection out.
            const QRect entry = file->actionGeometry(AEntry);
            return PixelSamples::InImage(menu, *file, *file, entry.adjusted(entry.height() + 8, 2, -8, -2));
        };
        const QColor menuGround = PixelSamples::Ground(menu, text(entries[0]));
        // The selected entry has a ground of its own, so its text is measured against that and not
        // against the menu's.
        const QColor selection = PixelSamples::Ground(menu, text(entries[1]));
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(menu, text(entries[0]), menuGround), menuGround), 4.5);
        EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(menu, text(entries[1]), selection), selection), 4.5);
        EXPECT_NE(selection, menuGround) << "the selected entry stands out";
    }
}

TEST_F(BarBuilderTest, GroupsSkippedItemsAndModelErrors)
{
    TKorrinMenu menu;
    menu.AddSubItem(QStringLiteral("miTop"), QString(), QStringLiteral("Top"));
    // A separator in front of the first item still sets its BeginGroup, but no line is drawn above
    // it.
    menu.AddSeparator(QStringLiteral("miTop"));
    menu.Add(QStringLiteral("miA"), QStringLiteral("miTop"), QString(), QStringLiteral("A"));
    menu.AddSeparator(QStringLiteral("miTop"));
    // Two separators in a row count as one.
    menu.AddSeparator(QStringLiteral("miTop"));
    menu.Add(QStringLiteral("miB"), QStringLiteral("miTop"), QString(), QStringLiteral("B"));
    menu.Add(QStringLiteral("miC"), QStringLiteral("miTop"), QString(), QStringLiteral("C"));
    // An item whose parent is not in the bars has nowhere to go.
    menu.AddSubItem(QStringLiteral("miGone"), QString(), QStringLiteral("Gone"));
    menu.Add(QStringLiteral("miUnder"), QStringLiteral("miGone"), QString(), QStringLiteral("Under"));
    // Renamed after miUnder was added, so miUnder still asks for a parent called miGone, which the
    // built bars do not have.
    menu.GetItemByName(QStringLiteral("miGone"))->SetName(QStringLiteral("miRenamed"));
    TKorrinMenu noToolbars;
    BuildBarManager(&FActions, &menu, &noToolbars, &FWindow);
    EXPECT_TRUE(Find<TBarItem>("bar_MainMenu_miA")->BeginGroup());
    EXPECT_TRUE(Find<TBarItem>("bar_MainMenu_miB")->BeginGroup());
    EXPECT_FALSE(Find<TBarItem>("bar_MainMenu_miC")->BeginGroup());
    EXPECT_EQ(Find<TBarSubItem>("bar_MainMenu_miTop")->actions().size(), 4) << "A, one separator, B, C";
    // Looked up as a plain QObject, so an object of any type under this name would be found. The
    // item is left out without an assertion.
    EXPECT_EQ(Find<QObject>("bar_MainMenu_miUnder"), nullptr);

    TKorrinMenu missingAction;
    // An item that names an unknown action is an error, unlike one with an unknown parent.
    missingAction.Add(QStringLiteral("miX"), QString(), QStringLiteral("acMissing"), QString());
    EXPECT_EQ(AssertionText([&] { BuildBarManager(&FActions, &missingAction, &noToolbars, &FWindow); }),
              QStringLiteral("Action not found: acMissing"));
    TKorrinMenu strayButton;
    strayButton.Add(QStringLiteral("tbX"), QString(), QString(), QStringLiteral("Bar"));
    // The entry is added as a toolbar and then given a parent that names no bar, which turns it
    // into a button without a place.
    strayButton.GetItemByName(QStringLiteral("tbX"))->SetParentName(QStringLiteral("tbNowhere"));
    EXPECT_EQ(AssertionText([&] { BuildBarManager(&FActions, &menu, &strayButton, &FWindow); }),
              QStringLiteral("Bar not found: tbNowhere"));
}

TEST_F(BarBuilderTest, PopupsOfOneModelGetDistinctNames)
{
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);
    TKorrinMenu model;
    model.Add(QStringLiteral("miNew"), QString(), QStringLiteral("acFileNew"), QString());
    model.Add(QStringLiteral("miOpen"), QString(), QStringLiteral("acFileOpen"), QString());
    auto *first = new QMenu(&FWindow);
    first->setObjectName(QStringLiteral("popupTree"));
    auto *second = new QMenu(&FWindow);
    // Both menus have the same object name on purpose, so their items can be told apart by the
    // counter alone.
    second->setObjectName(QStringLiteral("popupTree"));
    // The counter goes on through the process, so the expected names are built from its present
    // value: after 5, the popups use 6 and 7.
    const int counter = BarBuilder::PopupCounter();
    BuildPopupMenu(&FActions, &model, first, &FWindow);
    BuildPopupMenu(&FActions, &model, second, &FWindow);
    const QString firstName = QStringLiteral("popupTree_%1_miNew").arg(counter + 1);
    const QString secondName = QStringLiteral("popupTree_%1_miNew").arg(counter + 2);
    ASSERT_NE(BarBuilder::FindLink(first, firstName), nullptr);
    ASSERT_NE(BarBuilder::FindLink(second, secondName), nullptr);
    EXPECT_EQ(BarBuilder::FindLink(second, firstName), nullptr);
    FActions.GetItemByName(QStringLiteral("acFileNew"))->SetEnabled(false);
    // The second popup must stay linked to the action too, and not just the one built first.
    EXPECT_FALSE(qobject_cast<TBarItem *>(BarBuilder::FindLink(second, secondName))->isEnabled());
    first->adjustSize();
    Screenshots::Save(*first, QStringLiteral("bars_popup"));
}

TEST_F(BarBuilderTest, RecentFilesListsFollowTheirSource)
{
    BuildBarManager(&FActions, &FMainMenu, &FToolbars, &FWindow);
    auto *manager = FWindow.findChild<TBarManager *>(QStringLiteral("BarManager"));
    TFileLog log;
    // The second name is empty and the third contains an ampersand, which menus would take for a
    // mnemonic.
    FModel.SetLines({QStringLiteral("/data/one.db"), QString(), QStringLiteral("/data/a&b.db")});
    // The text "recent" is found within the item name miFileRecent regardless of case, and Lines
    // is the property that supplies the file names.
    AddRecentFilesLists(manager, QStringLiteral("recent"), &FModel, QStringLiteral("Lines"),
                        TFileNameProc(&log, &TFileLog::Open));
    auto *reopen = Find<TBarSubItem>("bar_MainMenu_miFileRecent");
    auto *list = reopen->findChild<TBarListItem *>();
    ASSERT_NE(list, nullptr);
    // The empty name keeps its place, so positions in the list match those in the source.
    ASSERT_EQ(list->Entries().size(), 3);
    // The first ampersand marks the number as the mnemonic, and the doubled one shows as a single
    // character.
    EXPECT_EQ(list->Entries()[2]->text(), QStringLiteral("&3 /data/a&&b.db"));
    list->Entries()[2]->trigger();
    list->Click(1);
    list->Click(0);
    // The handler receives the name as the source holds it, with one ampersand and without the
    // number.
    EXPECT_EQ(log.Files, (QStringList{QStringLiteral("/data/a&b.db"), QStringLiteral("/data/one.db")}))
        << "an empty entry calls nothing";

    QStringList many;
    for (int i = 0; i < 12; ++i) {
        many.append(QStringLiteral("/data/%1.db").arg(i));
    }
    // Changing the property is enough for the list to follow. Twelve names exceed the limit, so
    // the rest must be dropped.
    FModel.SetLines(many);
    EXPECT_EQ(list->Entries().size(), TBarListItem::MaxItems);
    // The sub-menu holds the list's entries and no leftovers from the three earlier ones.
    EXPECT_EQ(reopen->actions().size(), TBarListItem::MaxItems);

    EXPECT_EQ(AssertionText([&] {
                  // FileNew matches a plain menu item, which cannot hold a list.
                  AddRecentFilesLists(manager, QStringLiteral("FileNew"), &FModel, QStringLiteral("Lines"),
                                      TFileNameProc(&log, &TFileLog::Open));
              }),
              QStringLiteral("A recent files list needs a sub-menu: bar_MainMenu_miFileNew"));
}
