// SPDX-License-Identifier: GPL-3.0-or-later
// The About box, the splash and their card: sizes by resolution, the version text from
// the build, the clicks and keys that close it, and what it draws.
#include "shell/about/Tessaly.HelpAboutView.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/about/Tessaly.HelpAboutViewFactory.h"
#include "shell/about/Tessaly.HelpAboutViewModel.h"
#include "shell/about/Tessaly.SplashScreen.h"
#include "shell/TessalyVersion.h"
#include "support/QtPrinters.h"
#include "support/TestPaths.h"
#include "ui/ModalScript.h"
#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.ActionHandlers.Vcl.h"
#include "ui/binding/Korrin.Binding.Converters.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.FormPlacement.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/forms/WindowPlacement.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "system/Korrin.UI.FormPlacement.Intf.h"
#include "system/PropertyTypes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Tests the About card in both its uses, as a box and as the splash at start. A box comes from a
// view model handed to TViewFactory::CreateView, which answers with a form that holds the card's
// view; the splash goes through CreateSplash, ShowSplash and HideSplash, with SplashForm giving
// the current one. Bindings, converters, view factories and services are registered for the whole
// process, so the fixture sets them up before each test and takes them down after it. Stored
// placements and monitors are supplied by the last test, so that the splash position can be worked
// out by hand.
class THelpAboutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PropertyTypes::RegisterPropertyTypes();
        RegisterStandardPropertyConverters();
        InitPropertyBinding();
        InitActionBinding();
        // Needs the action binding that InitActionBinding has set up, so it has to come after it.
        RegisterVclEventHandlers(ActionBinding());
        RegisterUxGuideService();
        TViewFactory::InitViewFactories();
        RegisterHelpAboutViewFactory();
    }
    void TearDown() override
    {
        TViewFactory::DoneViewFactories();
        // The main form is kept by the factory class rather than by a test, so it is reset here
        // and the next test starts without one.
        TViewFactoryVcl::ResetMainForm();
        DoneActionBinding();
        DonePropertyBinding();
        ClearPropertyConverters();
        DoneUxGuideService();
        // Drops the factory of the splash test as well, which holds a bare pointer to a local of
        // that test's body; a later lookup through it would reach a dead object.
        ClearServiceFactories();
    }

    // Draws the widget into a picture below the build folder, replacing one of the same name, and
    // returns the path whether or not the saving worked.
    QString Screenshot(QWidget &AWidget, const QString &AName)
    {
        const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + AName + QStringLiteral(".png");
        AWidget.grab().toImage().save(path);
        return path;
    }
};

} // namespace

TEST_F(THelpAboutTest, TheCardGrowsWithTheScreenResolution)
{
    // The card grows with the resolution apart from two fixed pixels: at 96 it is 460 + 2 wide, at
    // 120 it is 460 * 1.25 + 2 = 577. At 288 the logo is drawn at 128 * 3 = 384 from the picture
    // of 256, so there the picture is stretched.
    struct {
        int PixelsPerInch;
        QSize Card;
        int Logo;
        int LogoDrawn;
        QString Header;
    } const cases[] = {
        {96, {462, 342}, 128, 128, QStringLiteral("pngHeader_420x100")},
        {120, {577, 427}, 160, 160, QStringLiteral("pngHeader_525x125")},
        {144, {692, 512}, 192, 192, QStringLiteral("pngHeader_630x150")},
        {288, {1382, 1022}, 256, 384, QStringLiteral("pngHeader_840x200")},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.PixelsPerInch);
        const HelpAbout::TCardScale scale = HelpAbout::ScaleOf(HelpAbout::StepOf(test.PixelsPerInch));
        EXPECT_EQ(scale.Logo, QStringLiteral("pngLogo_%1x%1").arg(test.Logo));
        EXPECT_EQ(scale.Header, test.Header);
        TTessalyHelpAboutView view(nullptr, test.PixelsPerInch);
        EXPECT_EQ(view.CardSize(), test.Card);
        EXPECT_EQ(view.LogoLabel()->width(), test.LogoDrawn);
    }
    // A step covers 24 pixels per inch above 96 and is rounded up: 97 is already step 1, 264 is
    // 168 / 24 = 7 exactly, and 265 begins step 8.
    EXPECT_EQ(HelpAbout::StepOf(97), 1);
    EXPECT_EQ(HelpAbout::StepOf(264), 7);
    EXPECT_EQ(HelpAbout::StepOf(265), 8);
}

TEST_F(THelpAboutTest, TheVersionComesFromTheBuildAndAgreesWithTheTitle)
{
    const QString version = QString::fromLatin1(TessalyVersion::Text);
    const QString architecture = QStringLiteral("(%1)").arg(QString::fromLatin1(TessalyVersion::Architecture));
    const TVersion &program = ProgramVersionInfo();
    EXPECT_EQ(program.FileVersion(), version);
    EXPECT_EQ(program.ProductName(), QStringLiteral("Tessaly Solo"));

    TTessalyHelpAboutViewModel model;
    EXPECT_EQ(model.Version(), QStringLiteral("Version: ") + version + QLatin1Char(' ') + architecture);
    const QStringList parts = version.split(QLatin1Char('.'));
    // The title takes just the first two parts of the version, while the line in the box shows it
    // in full.
    EXPECT_EQ(HelpAbout::WindowTitle(program.FileVersion()), QStringLiteral("Tessaly Solo ") + parts[0] +
                                                                 QLatin1Char('.') + parts[1] + QLatin1Char(' ') +
                                                                 architecture);
    EXPECT_EQ(HelpAbout::WindowTitle(QStringLiteral("6.1.4.0")), QStringLiteral("Tessaly Solo 6.1 ") + architecture);
    // A version of one part is shown as it is, without a dot. An empty one falls back to a fixed
    // text, and the title and the version line have different ones.
    EXPECT_EQ(HelpAbout::WindowTitle(QStringLiteral("7")), QStringLiteral("Tessaly Solo 7 ") + architecture);
    EXPECT_EQ(HelpAbout::WindowTitle(QString()), QStringLiteral("Tessaly Solo 6.0 ") + architecture);
    EXPECT_EQ(HelpAbout::VersionLine(QString()), QStringLiteral("Version: 5.3 (debug) ") + architecture);

    // A file without version information answers empty fields, read once per name.
    const QString other = QDir::temp().filePath(QStringLiteral("Other.Program"));
    // Taken before the first lookup, so that the three lookups below must add exactly one read.
    const int reads = TVersion::ReadCount();
    EXPECT_TRUE(FileVersionInfo(other).FileVersion().isEmpty());
    // Compares addresses: the name in capitals has to find the very same record, so the store does
    // not regard letter case.
    EXPECT_EQ(&FileVersionInfo(other.toUpper()), &FileVersionInfo(other));
    EXPECT_EQ(TVersion::ReadCount(), reads + 1);
    EXPECT_EQ(HelpAbout::Slogans().size(), 40);
}

TEST_F(THelpAboutTest, TheBoxShowsTheCardAndClosesOnAClickOrEscape)
{
    auto *model = new TTessalyHelpAboutViewModel();
    // Watches the model without owning it. The test does not delete it; that it goes away after
    // the closing is checked further down.
    QPointer<TTessalyHelpAboutViewModel> alive(model);
    std::unique_ptr<QObject> container = TViewFactory::CreateView(model);
    auto *form = qobject_cast<TViewForm *>(container.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(TViewFactoryVcl::MainForm(), nullptr) << "the box never becomes the main form";
    auto *view = form->findChild<TTessalyHelpAboutView *>();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->Version(), model->Version());
    EXPECT_EQ(view->Title(), model->Title());
    form->show();
    EXPECT_EQ(form->size(), view->CardSize());

    const QImage shot = form->grab().toImage();
    Screenshot(*form, QStringLiteral("shell_about_box"));
    // The picture is measured in device pixels, the widgets in logical ones. With a ratio of 2,
    // the point (100, 50) of the form is read at (200, 100).
    const qreal ratio = shot.devicePixelRatio();
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::black)) << "the frame";
    // A point close to the right edge of the slogan, where the white ground is more likely to be
    // found than a letter.
    const QPoint inside = view->SloganLabel()->mapTo(form, QPoint(view->SloganLabel()->width() - 2, 1));
    EXPECT_EQ(QColor(shot.pixel(int(inside.x() * ratio), int(inside.y() * ratio))), QColor(Qt::white));
    // The header art fills the top of the card.
    EXPECT_NE(QColor(shot.pixel(int(shot.width() / 2), int(10 * ratio))), QColor(Qt::white));

    // Three clicks on the slogan pick others; the fourth closes.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(view->SloganLabel(), Qt::LeftButton);
        EXPECT_TRUE(form->isVisible());
    }
    QTest::mouseClick(view->SloganLabel(), Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // The deletion happens in the event loop and not within the click, so the test waits for it
    // with the loop turning.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000)) << "closing frees the view model";

    // The box had no close button, only a click anywhere: it has one, on the card.
    auto *again = new TTessalyHelpAboutViewModel();
    std::unique_ptr<QObject> box = TViewFactory::CreateView(again);
    auto *boxForm = qobject_cast<TViewForm *>(box.get());
    boxForm->show();
    QAbstractButton *close = boxForm->findChild<TTessalyHelpAboutView *>()->CloseButton();
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isVisible());
    // The button's rectangle is brought into the form's coordinates first, as its own position
    // counts from its parent.
    EXPECT_TRUE(boxForm->rect().contains(QRect(close->mapTo(boxForm, QPoint(0, 0)), close->size()))) << "on the card";
    Screenshot(*boxForm, QStringLiteral("shell_about_box_with_close"));
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(boxForm->isVisible());

    // As the splash: Escape closes it at once.
    auto *splash = new TTessalyHelpAboutViewModel();
    std::unique_ptr<QObject> splashForm = TViewFactory::CreateView(splash);
    auto *window = qobject_cast<TViewForm *>(splashForm.get());
    window->show();
    Screenshot(*window, QStringLiteral("shell_splash"));
    // Sent straight to the window, so the test does not depend on the window having the keyboard
    // focus.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    EXPECT_FALSE(window->isVisible());
}

namespace {

// Keeps the placement lines in memory; the test changes Lines directly and the code under test
// sees them through the interface.
class TPlacements : public IPlacementSettings {
public:
    QStringList Placements() const override { return Lines; }
    void SetPlacements(const QStringList &AValue) override { Lines = AValue; }
    QStringList Lines;
};

// Hands out the store as a service without owning it. The store has to outlive every use of the
// service, and the interface must be named in ClassType beside the class itself.
class TPlacementsFactory : public TServiceFactory {
public:
    explicit TPlacementsFactory(TPlacements *AStore) : FStore(AStore) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef(FStore); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TPlacements, IPlacementSettings>(QStringLiteral("TPlacements"));
    }

private:
    TPlacements *FStore;
};

} // namespace

TEST_F(THelpAboutTest, TheSplashComesOnTheMainWindowsMonitorAndGoesAtTheFirstModalWindow)
{
    // The switch is given in capitals, so this also shows that letter case does not matter.
    CreateSplash({QStringLiteral("tessaly"), QStringLiteral("a.db"), QStringLiteral("-NS")});
    EXPECT_EQ(SplashForm(), nullptr) << "-ns: no splash";

    // The main window was last on the second of two monitors.
    TPlacements placements;
    RegisterServiceFactory(std::make_unique<TPlacementsFactory>(&placements));
    // The second monitor spans 1000 to 2600 across, so the main window's rectangle from 1200 to
    // 2000 lies wholly on it. The first has a work area lower than its full height.
    const QList<WindowPlacement::TMonitor> monitors{{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 760)},
                                                    {QRect(1000, 0, 1600, 1000), QRect(1000, 0, 1600, 1000)}};
    FormPlacement::SetMonitorSource([monitors] { return monitors; });
    WindowPlacement::TWindowPlacement main;
    main.SetNormalRect(QRect(1200, 100, 800, 600));
    placements.Lines = {QStringLiteral("TTessalyMainViewModel=") + WindowPlacement::PlacementToText(main)};
    // Centred on the second monitor: 1000 + 1138 / 2 = 1569 across and 658 / 2 = 329 down.
    EXPECT_EQ(SplashScreen::MainMonitorPosition(QSize(462, 342)), QPoint(1000 + (1600 - 462) / 2, (1000 - 342) / 2));
    placements.Lines = {QStringLiteral("TTessalyMainViewModel=00FF")};
    EXPECT_EQ(SplashScreen::MainMonitorPosition(QSize(462, 342)), std::nullopt) << "undecodable: left alone";

    CreateSplash({QStringLiteral("tessaly")});
    // Turns null by itself once the splash is destroyed, which the waits further down rely on.
    QPointer<QWidget> splash = SplashForm();
    ASSERT_NE(splash, nullptr);
    EXPECT_FALSE(splash->isVisible()) << "shown only once the process goes on";
    // A splash window: the window manager gives it no frame and keeps it on top.
    EXPECT_EQ(splash->windowType(), Qt::SplashScreen);
    EXPECT_TRUE(splash->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(splash->windowFlags() & Qt::WindowStaysOnTopHint);
    // The splash was the whole About view, with its layout, its fonts and a hidden
    // button sized to its caption: work the main window's start paid for nothing.
    EXPECT_EQ(splash->layout(), nullptr);
    EXPECT_TRUE(splash->findChildren<QWidget *>().isEmpty()) << "the picture only";
    // Takes the made-up monitors away before the splash is shown, and keeps them from later tests.
    FormPlacement::SetMonitorSource(nullptr);
    ShowSplash();
    EXPECT_TRUE(splash->isVisible());
    // The card's picture: black frame, the header's art, the logo's, the white ground.
    Screenshot(*splash, QStringLiteral("SplashScreen"));
    const QImage card = splash->grab().toImage();
    const qreal ratio = card.devicePixelRatio();
    // Takes logical coordinates and reads the matching device pixel, so the checks below hold on a
    // scaled screen too.
    const auto at = [&card, ratio](int AX, int AY) { return card.pixelColor(QPoint(AX, AY) * ratio); };
    const QSize size = splash->size();
    EXPECT_EQ(at(0, 0), QColor(Qt::black));
    EXPECT_EQ(at(size.width() - 1, size.height() - 1), QColor(Qt::black));
    EXPECT_EQ(at(size.width() - 10, size.height() - 10), QColor(Qt::white));
    EXPECT_LT(at(size.width() / 2, 20).lightness(), 200) << "the header's art";
    EXPECT_NE(at(40, 180), QColor(Qt::white)) << "the logo";
    // The card is on the screen, not a black window (a real X server shows what it holds).
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Reads what is on the screen, whereas grab() would have the widget draw itself anew and
        // could not reveal a black window.
        const QImage shown =
            splash->screen()->grabWindow(0, splash->x(), splash->y(), splash->width(), splash->height()).toImage();
        int white = 0;
        // Samples the middle row every ten pixels. A width of 462 gives 45 samples, of which more
        // than 462 / 20 = 23 have to be nearly white, so the art may cover some of them.
        for (int x = 10; x < shown.width() - 10; x += 10) {
            white += shown.pixelColor(x, shown.height() / 2).lightness() > 230 ? 1 : 0;
        }
        EXPECT_GT(white, shown.width() / 20) << "the card's white ground";
    }

    // The splash left at a modal window stayed on top of it while that window's
    // own loop kept the deferred deletion waiting: it is off the screen at once.
    TModalScript script;
    // Starts as true so that a script that did not run counts as a failure.
    bool splashShownUnderDialog = true;
    script.Then([&](QWidget &ADialog) {
        splashShownUnderDialog = splash && splash->isVisible();
        ADialog.close();
    });
    TViewForm dialog;
    dialog.ShowModal();
    EXPECT_FALSE(splashShownUnderDialog);
    // The splash is given up at once, while the object itself goes later in the event loop, as the
    // wait below shows.
    EXPECT_EQ(SplashForm(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 5000));

    // The key prompt at start hides the splash itself before it asks: gone before the prompt's loop runs.
    CreateSplash({QStringLiteral("tessaly")});
    splash = SplashForm();
    ShowSplash();
    HideSplash(QStringLiteral("key prompt"));
    // Hiding works at once but the deletion is put off, so the pointer can still be used here,
    // before the loop turns again.
    EXPECT_FALSE(splash->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return splash.isNull(); }, 5000));
}
