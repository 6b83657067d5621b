// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.EditorThemes.DX.h"

#include "ui/skins/Korrin.UI.ColorTools.h"

namespace {

// Derives the text editor's colours from the active skin, which lives in one process-wide slot
// that starts out empty. The colour getters of TEditorThemeDX take their own reference from the
// slot, so the skin stays alive during the call even if it is replaced, and they fall back to
// TEditorTheme when the slot is empty. Nothing is cached in the theme, so it can be installed
// before or after a skin is set.
std::shared_ptr<const ISkinColors> &SkinSlot()
{
    static std::shared_ptr<const ISkinColors> slot;
    return slot;
}

// Black for a dark skin, white for a light one: what the skin's colours are
// blended towards.
TColor BlendTarget(const ISkinColors &ASkin)
{
    return IsDarkColor(ASkin.ContentColor()) ? clBlack : clWhite;
}

} // namespace

TColor TDefaultSkinColors::ContentColor() const
{
    return FDark ? ColorTools::RGBColor(30, 30, 30) : clWhite;
}

TColor TDefaultSkinColors::ContentTextColor() const
{
    return FDark ? ColorTools::RGBColor(220, 220, 220) : ColorTools::RGBColor(14, 14, 14);
}

TColor TDefaultSkinColors::HeaderColor() const
{
    return FDark ? ColorTools::RGBColor(45, 45, 45) : ColorTools::RGBColor(240, 240, 240);
}

TColor TDefaultSkinColors::GridLineColor() const
{
    return FDark ? ColorTools::RGBColor(70, 70, 70) : ColorTools::RGBColor(212, 212, 212);
}

std::shared_ptr<const ISkinColors> ActiveSkinColors()
{
    return SkinSlot();
}

void SetActiveSkinColors(std::shared_ptr<const ISkinColors> AColors)
{
    SkinSlot() = std::move(AColors);
}

TColor TEditorThemeDX::GetColor() const
{
    const auto skin = ActiveSkinColors();
    // With the default dark skin, content 30 blended with black at 128 / 255 gives 15; the light
    // skin's white stays white.
    return skin ? BlendColors(skin->ContentColor(), BlendTarget(*skin), 128) : TEditorTheme::GetColor();
}

TColor TEditorThemeDX::GetFontColor() const
{
    const auto skin = ActiveSkinColors();
    return skin ? skin->ContentTextColor() : TEditorTheme::GetFontColor();
}

TColor TEditorThemeDX::GetGutterColor() const
{
    const auto skin = ActiveSkinColors();
    // BlendTarget judges the content colour, not the header, so gutter and background move in the
    // same direction. The default dark header 45 becomes 23, the light 240 becomes 247.
    return skin ? BlendColors(skin->HeaderColor(), BlendTarget(*skin), 128) : TEditorTheme::GetGutterColor();
}

TColor TEditorThemeDX::GetGutterFontColor() const
{
    const auto skin = ActiveSkinColors();
    if (!skin) {
        return TEditorTheme::GetGutterFontColor();
    }
    // A fixed grey that depends only on whether the skin is dark, not on its text colour: 192 on
    // dark skins, 63 on light ones.
    return IsDarkColor(skin->ContentColor()) ? BlendColors(clWhite, clBlack, 192) : BlendColors(clBlack, clWhite, 192);
}

TColor TEditorThemeDX::GetGutterBorderColor() const
{
    const auto skin = ActiveSkinColors();
    return skin ? skin->GridLineColor() : TEditorTheme::GetGutterBorderColor();
}

TColor TEditorThemeDX::GetRightEdgeColor() const
{
    const auto skin = ActiveSkinColors();
    return skin ? skin->GridLineColor() : TEditorTheme::GetRightEdgeColor();
}

bool TEditorThemeDX::GetGutterGradient() const
{
    // Holds without a skin too, so the base gutter colour is then drawn flat.
    return false;
}

void InstallEditorThemeDX()
{
    SetEditorTheme(std::make_shared<TEditorThemeDX>());
}
