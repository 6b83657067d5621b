// SPDX-License-Identifier: GPL-3.0-or-later
// The program's skins and the choice of skin: theme modes with an injected
// system probe, the darkness rule, painter lookup, colour corrections applied
// once, and the skins' colours sampled from grabbed controls.
#include "ui/skins/Tessaly.Skins.h"

#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/controls/Korrin.TreeList.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include "support/QtPrinters.h"

#include "LookScope.h"
#include "Screenshots.h"

#include <QStyleFactory>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Checks skin choice and painting against names, colours and painter identities written out in the
// tests. The fixture swaps the system theme probe for a lambda that counts its calls, and its
// teardown takes the probe out and drops the cached answer, so one test's pretended system mode
// does not reach the next. Tests that need painters open a TLookScope first, and the rendering
// tests then pass a painter to ApplyLookAndFeel before they build or sample anything, because the
// style and palette they read belong to the whole application.
class TSkinsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The probe captures this fixture, so it must be gone before the fixture is destroyed. The
        // cache goes after it, since an answer once read is used again.
        ToolsVcl::SetSystemThemeProbe(nullptr);
        ResetSystemThemeCache();
    }
    // A probe that answers AMode and counts its calls.
    void AnswerSystemMode(int AMode)
    {
        ToolsVcl::SetSystemThemeProbe([this, AMode] {
            ++ProbeCalls;
            return AMode;
        });
    }
    // AnswerSystemMode does not reset this, so a test that checks the count sets it to zero first.
    int ProbeCalls = 0;
};

} // namespace

TEST_F(TSkinsTest, ThemeModesChooseTheSkinWithTheSystemAskedOnce)
{
    EXPECT_EQ(ThemeModeName(2), QStringLiteral("System"));
    // The second argument is the fallback: "dark" is recognised in lower case and gives 1, while
    // "Sepia" is no mode and gives back the 2 passed in.
    EXPECT_EQ(ThemeModeFromName(QStringLiteral("dark"), 0), 1);
    EXPECT_EQ(ThemeModeFromName(QStringLiteral("Sepia"), 2), 2);
    // A name with a successor is replaced by it; a name without one, like Fusion below, comes back
    // unchanged.
    EXPECT_EQ(UpgradeSkinName(QStringLiteral("quillonblack")), QStringLiteral("DeepBlack"));
    EXPECT_EQ(UpgradeSkinName(QStringLiteral("Fusion")), QStringLiteral("Fusion"));

    const struct {
        // The two numbers use different scales. The system answers 0 for unknown, 1 for light and
        // 2 for dark, while a mode is 0 for Light, 1 for Dark and 2 for System. Dark is therefore
        // 2 in this column and 1 in the next.
        int SystemAnswer;
        int Mode;
        const char *Skin;
    } cases[] = {
        {2, 2, "DeepBlack"}, // the system is dark
        {1, 2, "DeepWhite"}, // light
        {0, 2, "DeepWhite"}, // it cannot tell
        {2, 0, "DeepWhite"}, // Light whatever the system
        {1, 1, "DeepBlack"}, // Dark whatever the system
    };
    for (const auto &c : cases) {
        // The first three rows need a fresh answer each time, yet the loop does not call
        // ResetSystemThemeCache: it relies on a new probe discarding the cached mode.
        AnswerSystemMode(c.SystemAnswer);
        // With both skin names empty the defaults apply, DeepWhite for light and DeepBlack for
        // dark.
        EXPECT_EQ(SkinForThemeMode(c.Mode, QString(), QString()), QString::fromLatin1(c.Skin))
            << "system " << c.SystemAnswer << ", mode " << c.Mode;
    }
    AnswerSystemMode(2);
    // The loop above has already asked the probe, so the count starts again here.
    ProbeCalls = 0;
    // The names are the light skin, then the dark one; the system answers dark, so the second is
    // chosen. This call fills the cache that the next one reads.
    EXPECT_EQ(SkinForThemeMode(2, QStringLiteral("Fusion"), QStringLiteral("Windows")), QStringLiteral("Windows"));
    EXPECT_EQ(EffectiveThemeMode(2), 1);
    EXPECT_EQ(ProbeCalls, 1) << "the system's mode is cached";
    ResetSystemThemeCache();
    EXPECT_EQ(EffectiveThemeMode(2), 1);
    EXPECT_EQ(ProbeCalls, 2);
    // The exception must stay inside ReadSystemThemeMode, which turns it into 0, the "cannot tell"
    // answer that the table above treats as light.
    ToolsVcl::SetSystemThemeProbe([]() -> int { throw std::runtime_error("no desktop"); });
    EXPECT_EQ(ReadSystemThemeMode(), 0) << "a failing probe tells nothing";
}

TEST_F(TSkinsTest, DarknessIsTheLumaOfTheContentColour)
{
    // A grey has the same luma as its channels whatever the weights, as long as they add up to
    // one, so these two colours pin the limit between 127 and 128.
    EXPECT_TRUE(Skins::IsDarkContent(QColor(127, 127, 127)));
    EXPECT_FALSE(Skins::IsDarkContent(QColor(128, 128, 128)));
    TLookScope look;
    EXPECT_TRUE(IsDarkSkin(QStringLiteral("DeepBlack")));
    EXPECT_FALSE(IsDarkSkin(QStringLiteral("deepwhite")));
    EXPECT_FALSE(IsDarkSkin(QStringLiteral("Fusion"))) << "only skins are dark";
    EXPECT_FALSE(IsDarkSkin(QStringLiteral("Nothing")));

    QStringList kinds;
    ListLookAndFeelKinds(kinds);
    // The five built-in kinds keep this fixed order at the front; only the names from index 5 on
    // are sorted, ignoring case.
    EXPECT_EQ(kinds.mid(0, 5),
              (QStringList{QStringLiteral("Flat"), QStringLiteral("Standard"), QStringLiteral("Ultra Flat"),
                           QStringLiteral("Office"), QStringLiteral("Native")}));
    EXPECT_TRUE(kinds.contains(QStringLiteral("DeepBlack")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("Fusion"))) << "Qt's styles are looks too";
    EXPECT_FALSE(kinds.contains(QStringLiteral("Office11"))) << "internal painters are not listed";
    QStringList sorted = kinds.mid(5);
    sorted.sort(Qt::CaseInsensitive);
    EXPECT_EQ(kinds.mid(5), sorted);

    // Mode 2 follows the system, so the list for it depends on this dark answer; mode 0 further
    // down is light without regard to it.
    AnswerSystemMode(2);
    QStringList dark;
    ListSkinsForThemeMode(2, dark);
    EXPECT_EQ(dark, QStringList{QStringLiteral("DeepBlack")});
    QStringList light;
    ListSkinsForThemeMode(0, light);
    EXPECT_TRUE(light.contains(QStringLiteral("DeepWhite")));
    // Looks that are not skins can count as light: Native is offered here, but was not among the
    // dark ones.
    EXPECT_TRUE(light.contains(QStringLiteral("Native")));
    EXPECT_FALSE(light.contains(QStringLiteral("DeepBlack")));
}

TEST_F(TSkinsTest, PaintersAreFoundByNameAndAdjustedOnce)
{
    // This has to stay above the TLookScope, which makes the painters available for the rest of
    // the test.
    EXPECT_EQ(GetSkinPainter(QStringLiteral("DeepBlack")), nullptr) << "no painter manager";
    TLookScope look;
    // An empty name gives nullptr even with painters present, whereas an unknown name falls back
    // to the standard painter below.
    EXPECT_EQ(GetSkinPainter(QString()), nullptr);
    // The kind listed as "Office" is served by the painter named Office11, the name that the list
    // of kinds leaves out.
    EXPECT_EQ(GetSkinPainter(QStringLiteral("Office"))->LookAndFeelName(), QStringLiteral("Office11"));
    EXPECT_EQ(GetSkinPainter(QStringLiteral("native")), LookAndFeel::NativePainter());
    EXPECT_EQ(GetSkinPainter(QStringLiteral("Nothing Like It")), LookAndFeel::StandardPainter());

    auto *black = dynamic_cast<TOurSkinPainter *>(GetSkinPainter(QStringLiteral("deepblack")));
    ASSERT_NE(black, nullptr);
    // The lookup itself applies the corrections, and the whole batch counts as one change.
    EXPECT_EQ(black->SkinData().Changes(), 1);
    EXPECT_EQ(black->DefaultContentColor(), QColor(0, 0, 0)) << "the content colour is corrected";
    EXPECT_EQ(black->SkinData().Color(QStringLiteral("ContentEvenColor")), QColor(0x20, 0x20, 0x20));
    // A missing group or element would give a default element here instead of failing, so the
    // colour check below is what shows that the right one was found.
    const TSkinElement scroll =
        black->SkinData().Groups.value(QStringLiteral("Common")).Elements.value(QStringLiteral("ScrollContentVert"));
    EXPECT_FALSE(scroll.HasImage);
    EXPECT_EQ(scroll.Color, QColor(0x1A, 0x1A, 0x1A));
    // Called for its side effect only: a second lookup must not correct the same skin data again.
    GetSkinPainter(QStringLiteral("DeepBlack"));
    EXPECT_EQ(black->SkinData().Changes(), 1) << "asking twice adjusts once";

    auto *white = dynamic_cast<TOurSkinPainter *>(GetSkinPainter(QStringLiteral("DeepWhite")));
    ASSERT_NE(white, nullptr);
    // DeepWhite has its text colour corrected while its content colour stays plain white, so
    // corrections are chosen per skin.
    EXPECT_EQ(white->SkinData().Color(QStringLiteral("ContentTextColor")), QColor(0x0E, 0x0E, 0x0E));
    EXPECT_EQ(white->DefaultContentColor(), QColor(0xFF, 0xFF, 0xFF)) << "the content flag is not set for it";
    // The Office, native and standard painters were looked up too, but only the two corrected
    // skins are recorded.
    EXPECT_EQ(Skins::AdjustedSkins(), (QStringList{QStringLiteral("DeepBlack"), QStringLiteral("DeepWhite")}));
    EXPECT_FALSE(Skins::ApplySkinColorOverrides(nullptr, {}));
    EXPECT_FALSE(Skins::ApplySkinColorOverrides(LookAndFeel::FindPainter(QStringLiteral("Fusion")), {}))
        << "no skin data";
    EXPECT_TRUE(white->RoundCheckBoxes() == false && black->RoundCheckBoxes());
}

TEST_F(TSkinsTest, TheProgramsPaintersDriveTheHooksAndTheEditorColours)
{
    TLookScope look;
    EXPECT_EQ(TKorrinRoundedTabPainter::CornerRadius(), 4);
    // Fusion comes first so that the hooks are seen off before DeepBlack turns them on: the tree
    // list's radius goes from 0 to 4 and the skin colours from nullptr to an object.
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("Fusion")));
    EXPECT_FALSE(Skins::IsProgramPainterActive());
    EXPECT_EQ(TKorrinTreeList::CornerRadius(), 0);
    EXPECT_EQ(ActiveSkinColors(), nullptr);
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepBlack")));
    EXPECT_TRUE(Skins::IsProgramPainterActive());
    EXPECT_EQ(TKorrinTreeList::CornerRadius(), 4);
    ASSERT_NE(ActiveSkinColors(), nullptr);
    EXPECT_EQ(ActiveSkinColors()->ContentColor(), ColorTools::FromQColor(QColor(0, 0, 0)));
    // Applying the painter also sets the application's palette, whose Base takes the skin's
    // corrected content colour.
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), QColor(0, 0, 0));
}

TEST(TKorrinRoundedTabPainter, OnlyTheCornersAwayFromThePageAreRound)
{
    const QRect tab(10, 0, 60, 24);
    const QPainterPath north = TKorrinRoundedTabPainter::ClipPath(tab, QTabWidget::North, 4, 1.0);
    // R is 4 at scale 1, so the height grows by 8, from 24 to 32. That moves the rounding on the
    // page side to y 28 and below, past the tab's own edge, which leaves the near corners square.
    EXPECT_EQ(north.boundingRect(), QRectF(10, 0, 60, 32)) << "grown by 2R towards the page";
    // The arc's centre is (14, 4). This point is about 5.4 away from it, more than the radius of
    // 4, so it is clipped off.
    EXPECT_FALSE(north.contains(QPointF(10.2, 0.2))) << "a far corner is round";
    EXPECT_TRUE(north.contains(QPointF(10.2, 23.5))) << "a near corner is square";
    // For a tab west of the page the growth goes to the right: R is 2 times 2, so the width
    // becomes 60 + 8 = 68.
    const QPainterPath west = TKorrinRoundedTabPainter::ClipPath(tab, QTabWidget::West, 2, 2.0);
    EXPECT_EQ(west.boundingRect(), QRectF(10, 0, 68, 24)) << "R = 2 scaled by 2";
    EXPECT_EQ(TKorrinRoundedTabPainter::ClipPath(tab, QTabWidget::South, 0, 1.0).boundingRect(), QRectF(tab));
    // A null rectangle must stay empty; grown like the others, it would clip to a strip beside the
    // page.
    EXPECT_TRUE(TKorrinRoundedTabPainter::ClipPath(QRect(), QTabWidget::North, 4, 1.0).boundingRect().isEmpty());
}

TEST_F(TSkinsTest, ProgressBarsAndTabsAreRoundedInTheSkin)
{
    TLookScope look;
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepWhite")));
    QWidget form;
    auto *layout = new QVBoxLayout(&form);
    auto *bar = new TKorrinProgressBar(&form);
    bar->SetMax(100);
    bar->SetPosition(50);
    bar->setFixedHeight(24);
    layout->addWidget(bar);
    auto *pages = new TKorrinPageControl(&form);
    pages->AddTab(QStringLiteral("Columns"));
    pages->AddTab(QStringLiteral("Indexes"));
    layout->addWidget(pages);
    form.resize(300, 200);
    form.show();
    // Lets the layout and the first paint run, so that the grab and the mapped points below use
    // final sizes.
    QCoreApplication::processEvents();
    const QImage image = Screenshots::Save(form, QStringLiteral("skin_progress_and_tabs_DeepWhite"));
    // Half of the bar is filled, so a quarter of its width at mid height lies well inside the
    // fill. The form's coordinates are used directly as image pixels, which needs a device pixel
    // ratio of 1.
    const QPoint chunk = bar->mapTo(&form, QPoint(bar->width() / 4, bar->height() / 2));
    EXPECT_EQ(image.pixelColor(chunk), QApplication::palette().color(QPalette::Highlight));
    const QPoint corner = bar->mapTo(&form, QPoint(0, 0));
    EXPECT_NE(image.pixelColor(corner), QApplication::palette().color(QPalette::Highlight)) << "rounded";
}

// A skin draws a toolbar's overflow button itself, pointing the way the hidden commands lie.
TEST_F(TSkinsTest, TheOverflowButtonPointsWhereTheHiddenCommandsLie)
{
    TLookScope look;
    Skins::ApplyLookAndFeel(GetSkinPainter(QStringLiteral("DeepWhite")));
    struct TCase {
        QStyle::StandardPixmap Icon;
        Qt::LayoutDirection Direction;
        // Positions in a 16 by 16 icon: Tip must lie on a chevron and Away must be clear. Right to
        // left mirrors x, so 12 becomes 15 - 12 = 3, and the vertical button swaps x and y.
        QPoint Tip;
        QPoint Away;
    };
    const TCase cases[] = {
        {QStyle::SP_ToolBarHorizontalExtensionButton, Qt::LeftToRight, {12, 8}, {3, 8}},
        {QStyle::SP_ToolBarHorizontalExtensionButton, Qt::RightToLeft, {3, 8}, {12, 8}},
        {QStyle::SP_ToolBarVerticalExtensionButton, Qt::LeftToRight, {8, 12}, {8, 3}},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(testing::Message() << item.Icon << " " << item.Direction);
        QWidget bar;
        bar.setLayoutDirection(item.Direction);
        // The style learns the layout direction from the widget passed in; the bar is never shown
        // and exists only for that.
        const QImage image = QApplication::style()->standardIcon(item.Icon, nullptr, &bar).pixmap(16).toImage();
        // QColor::rgb() leaves the alpha out, so a half-transparent edge pixel still compares
        // equal by colour. The opacity is checked on its own in the next line.
        EXPECT_EQ(image.pixelColor(item.Tip).rgb(), QColor(128, 128, 128).rgb());
        EXPECT_GT(image.pixelColor(item.Tip).alpha(), 100);
        EXPECT_EQ(image.pixelColor(item.Away).alpha(), 0) << "the side the chevrons point away from";
    }
}
