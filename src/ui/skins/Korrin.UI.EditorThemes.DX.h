// SPDX-License-Identifier: GPL-3.0-or-later
// The editor theme that follows the active skin: editor and gutter colours are
// derived from the skin's content, header, text and grid-line colours at every
// call, so a skin change shows at the next paint. The skins serve the colours
// through ISkinColors; a plain light and dark palette serves them until then.
#pragma once

#include "ui/skins/Korrin.UI.EditorThemes.h"

#include <memory>

// What the editor theme needs of the active skin.
class ISkinColors {
public:
    virtual ~ISkinColors() = default;
    virtual TColor ContentColor() const = 0;
    virtual TColor ContentTextColor() const = 0;
    virtual TColor HeaderColor() const = 0;
    virtual TColor GridLineColor() const = 0;
};

// Fixed colours of the program's plain light or dark look.
class TDefaultSkinColors : public ISkinColors {
public:
    explicit TDefaultSkinColors(bool ADark) : FDark(ADark) {}
    TColor ContentColor() const override;
    TColor ContentTextColor() const override;
    TColor HeaderColor() const override;
    TColor GridLineColor() const override;

private:
    bool FDark;
};

// The colours of the active skin; nil while the look draws without a skin.
// Main thread.
std::shared_ptr<const ISkinColors> ActiveSkinColors();
void SetActiveSkinColors(std::shared_ptr<const ISkinColors> AColors);

// With a skin: the background and gutter are the skin's content and header
// colours blended half-way towards black (dark skins) or white (light ones);
// text, border and margin colours are the skin's. Without one: the base
// theme's colours. The gutter is never a gradient.
class TEditorThemeDX : public TEditorTheme {
public:
    TColor GetColor() const override;
    TColor GetFontColor() const override;
    TColor GetGutterColor() const override;
    TColor GetGutterFontColor() const override;
    TColor GetGutterBorderColor() const override;
    TColor GetRightEdgeColor() const override;
    bool GetGutterGradient() const override;
};

// Makes a TEditorThemeDX the current editor theme; called once at start-up.
void InstallEditorThemeDX();
