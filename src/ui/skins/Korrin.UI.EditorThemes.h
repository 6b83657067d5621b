// SPDX-License-Identifier: GPL-3.0-or-later
// The colours of the text editors that do not come from the highlighter:
// background, text, gutter and right margin. The current editor theme is one
// process-wide reference; the base theme answers the system palette's colours,
// and start-up replaces it with the theme that follows the active skin.
#pragma once

#include "system/PropertyTypes.h"

#include <memory>

class IEditorTheme {
public:
    virtual ~IEditorTheme() = default;
    // The editor's background.
    virtual TColor GetColor() const = 0;
    // The editor's text.
    virtual TColor GetFontColor() const = 0;
    virtual TColor GetGutterColor() const = 0;
    virtual TColor GetGutterFontColor() const = 0;
    virtual TColor GetGutterBorderColor() const = 0;
    // The right-margin line.
    virtual TColor GetRightEdgeColor() const = 0;
    virtual bool GetGutterGradient() const = 0;
    virtual TColor GetGutterGradientEndColor() const = 0;
    virtual TColor GetGutterGradientStartColor() const = 0;
};

// The system palette's window, text and button-face colours with a silver
// border and margin; the gutter drawn as a gradient.
class TEditorTheme : public IEditorTheme {
public:
    TColor GetColor() const override;
    TColor GetFontColor() const override;
    TColor GetGutterColor() const override;
    TColor GetGutterFontColor() const override;
    TColor GetGutterBorderColor() const override;
    TColor GetRightEdgeColor() const override;
    bool GetGutterGradient() const override;
    TColor GetGutterGradientEndColor() const override;
    TColor GetGutterGradientStartColor() const override;
};

// The current editor theme: a TEditorTheme until SetEditorTheme replaces it.
// Shared, because editors may hold the theme they were painted with. Main thread.
std::shared_ptr<IEditorTheme> EditorTheme();
// Nil puts a TEditorTheme back.
void SetEditorTheme(std::shared_ptr<IEditorTheme> ATheme);
