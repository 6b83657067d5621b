// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Edit.h"

#include "ui/controls/ControlEvents.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

// Gives edit widgets a content colour through their palette and reports text changes. TKorrinEdit
// keeps the colour number in FColor, because the palette alone could not return it.
void KorrinEdits::ApplyContentColor(QWidget &AWidget, TColor AColor)
{
    if (AColor == clWindow) {
        // A palette that sets nothing inherits everything again.
        AWidget.setPalette(QPalette());
        return;
    }
    // Works on a copy with just the Base role replaced, so the other colours stay as they are.
    QPalette palette = AWidget.palette();
    palette.setColor(QPalette::Base, ColorTools::ToQColor(AColor));
    AWidget.setPalette(palette);
}

TKorrinEdit::TKorrinEdit(QWidget *AParent) : QLineEdit(AParent), FColor(clWindow)
{
    connect(this, &QLineEdit::textChanged, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
}

void TKorrinEdit::SetColor(TColor AValue)
{
    FColor = AValue;
    KorrinEdits::ApplyContentColor(*this, AValue);
}
