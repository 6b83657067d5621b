// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include "ui/skins/Korrin.UI.ColorTools.h"

namespace {

// Holds the current editor theme in a slot that is created with a TEditorTheme on first use. The
// base theme mostly answers system colour numbers rather than RGB values, so they follow the
// palette at the moment they are resolved. EditorTheme hands out a shared reference, so a theme in
// use outlives its replacement.
std::shared_ptr<IEditorTheme> &ThemeSlot()
{
    static std::shared_ptr<IEditorTheme> slot = std::make_shared<TEditorTheme>();
    return slot;
}

} // namespace

TColor TEditorTheme::GetColor() const
{
    return clWindow;
}

TColor TEditorTheme::GetFontColor() const
{
    return clWindowText;
}

TColor TEditorTheme::GetGutterColor() const
{
    return clBtnFace;
}

TColor TEditorTheme::GetGutterFontColor() const
{
    return clWindowText;
}

TColor TEditorTheme::GetGutterBorderColor() const
{
    return clSilver;
}

TColor TEditorTheme::GetRightEdgeColor() const
{
    return clSilver;
}

bool TEditorTheme::GetGutterGradient() const
{
    return true;
}

TColor TEditorTheme::GetGutterGradientEndColor() const
{
    return clBtnFace;
}

TColor TEditorTheme::GetGutterGradientStartColor() const
{
    return clWindow;
}

std::shared_ptr<IEditorTheme> EditorTheme()
{
    return ThemeSlot();
}

void SetEditorTheme(std::shared_ptr<IEditorTheme> ATheme)
{
    // Replacing null here keeps the slot filled, so callers of EditorTheme need no null check.
    ThemeSlot() = ATheme ? std::move(ATheme) : std::make_shared<TEditorTheme>();
}
