// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.SpinEdit.h"

#include "ui/controls/ControlEvents.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

// Starts a spin box at 0 to 100 and passes value changes on to OnChange. The starting colour is
// only recorded; SetColor both records a colour and has it applied.
TKorrinSpinEdit::TKorrinSpinEdit(QWidget *AParent) : QSpinBox(AParent), FColor(clWindow)
{
    setRange(0, 100);
    connect(this, &QSpinBox::valueChanged, this,
            [this] { ControlEvents::Guarded(this, "OnChange", [this] { FOnChange(this); }); });
}

void TKorrinSpinEdit::SetColor(TColor AValue)
{
    FColor = AValue;
    KorrinEdits::ApplyContentColor(*this, AValue);
}
