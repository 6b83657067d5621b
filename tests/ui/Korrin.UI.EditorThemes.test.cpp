// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using ColorTools::RGBColor;

// A skin with chosen colours.
class TTestSkin : public ISkinColors {
public:
    TTestSkin(TColor AContent, TColor AText, TColor AHeader, TColor AGridLine)
        : FContent(AContent), FText(AText), FHeader(AHeader), FGridLine(AGridLine)
    {
    }
    TColor ContentColor() const override { return FContent; }
    TColor ContentTextColor() const override { return FText; }
    TColor HeaderColor() const override { return FHeader; }
    TColor GridLineColor() const override { return FGridLine; }

private:
    TColor FContent, FText, FHeader, FGridLine;
};

// The active skin and the installed theme are global state. Both are reset after each test, so the
// tests can run in any order and start without a skin.
class TEditorThemeTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetActiveSkinColors(nullptr);
        SetEditorTheme(nullptr);
    }
};

TEST_F(TEditorThemeTest, TheBaseThemeAnswersSystemColours)
{
    const TEditorTheme theme;
    EXPECT_EQ(theme.GetColor(), clWindow);
    EXPECT_EQ(theme.GetFontColor(), clWindowText);
    EXPECT_EQ(theme.GetGutterColor(), clBtnFace);
    EXPECT_EQ(theme.GetGutterFontColor(), clWindowText);
    EXPECT_EQ(theme.GetGutterBorderColor(), clSilver);
    EXPECT_EQ(theme.GetRightEdgeColor(), clSilver);
    EXPECT_TRUE(theme.GetGutterGradient());
    EXPECT_EQ(theme.GetGutterGradientEndColor(), clBtnFace);
    EXPECT_EQ(theme.GetGutterGradientStartColor(), clWindow);
    // With no theme installed, EditorTheme() still hands out an object, so callers get a usable
    // theme without setting one.
    EXPECT_NE(dynamic_cast<TEditorTheme *>(EditorTheme().get()), nullptr);
}

TEST_F(TEditorThemeTest, TheSkinThemeFollowsADarkSkin)
{
    InstallEditorThemeDX();
    // Fetched before the skin is set on purpose: a theme already held must pick up the colours of
    // a skin that arrives later.
    const std::shared_ptr<IEditorTheme> theme = EditorTheme();
    ASSERT_NE(dynamic_cast<TEditorThemeDX *>(theme.get()), nullptr);
    SetActiveSkinColors(std::make_shared<TTestSkin>(RGBColor(30, 30, 30), RGBColor(220, 220, 220), RGBColor(60, 60, 60),
                                                    RGBColor(80, 81, 82)));
    // Against a dark skin the expected background is half the content colour, 30 to 15, and the
    // gutter half the header colour, 60 to 30.
    EXPECT_EQ(theme->GetColor(), RGBColor(15, 15, 15));
    EXPECT_EQ(theme->GetFontColor(), RGBColor(220, 220, 220));
    EXPECT_EQ(theme->GetGutterColor(), RGBColor(30, 30, 30));
    EXPECT_EQ(theme->GetGutterFontColor(), RGBColor(192, 192, 192));
    // The grid line colour passes through unchanged; its three channels differ, so a swap of red
    // and blue would show.
    EXPECT_EQ(theme->GetGutterBorderColor(), RGBColor(80, 81, 82));
    EXPECT_EQ(theme->GetRightEdgeColor(), RGBColor(80, 81, 82));
    EXPECT_FALSE(theme->GetGutterGradient());
    EXPECT_EQ(theme->GetGutterGradientEndColor(), clBtnFace);
    EXPECT_EQ(theme->GetGutterGradientStartColor(), clWindow);
}

TEST_F(TEditorThemeTest, TheSkinThemeFollowsALightSkinAndSkinChanges)
{
    const TEditorThemeDX theme;
    SetActiveSkinColors(
        std::make_shared<TTestSkin>(RGBColor(250, 250, 250), RGBColor(10, 10, 10), RGBColor(200, 200, 200), clSilver));
    // Against a light skin the colours move halfway to white, rounded down: content 250 + 5 / 2
    // gives 252, header 200 + 55 / 2 gives 227.
    EXPECT_EQ(theme.GetColor(), RGBColor(252, 252, 252));
    EXPECT_EQ(theme.GetGutterColor(), RGBColor(227, 227, 227));
    EXPECT_EQ(theme.GetGutterFontColor(), RGBColor(63, 63, 63));
    // Nothing is cached: the next call sees the next skin.
    SetActiveSkinColors(std::make_shared<TDefaultSkinColors>(true));
    // The same theme object turns dark with the new skin. Just the darkness is checked, so the
    // exact default colours stay free to change.
    EXPECT_TRUE(IsDarkColor(theme.GetColor()));
    EXPECT_EQ(theme.GetGutterFontColor(), RGBColor(192, 192, 192));
}

TEST_F(TEditorThemeTest, WithoutASkinTheSkinThemeAnswersTheBaseColours)
{
    const TEditorThemeDX theme;
    EXPECT_EQ(theme.GetColor(), clWindow);
    EXPECT_EQ(theme.GetFontColor(), clWindowText);
    EXPECT_EQ(theme.GetGutterColor(), clBtnFace);
    EXPECT_EQ(theme.GetGutterFontColor(), clWindowText);
    EXPECT_EQ(theme.GetGutterBorderColor(), clSilver);
    EXPECT_EQ(theme.GetRightEdgeColor(), clSilver);
    // The one difference from the base theme, which answers true here: the gradient stays off even
    // without a skin.
    EXPECT_FALSE(theme.GetGutterGradient());
}

TEST_F(TEditorThemeTest, TheDefaultLooksAreOneLightAndOneDark)
{
    const TDefaultSkinColors light(false);
    const TDefaultSkinColors dark(true);
    // Background and text are checked as a pair, since a look is readable only when one is dark
    // and the other is not.
    EXPECT_FALSE(IsDarkColor(light.ContentColor()));
    EXPECT_TRUE(IsDarkColor(light.ContentTextColor()));
    EXPECT_TRUE(IsDarkColor(dark.ContentColor()));
    EXPECT_FALSE(IsDarkColor(dark.ContentTextColor()));
}

} // namespace
