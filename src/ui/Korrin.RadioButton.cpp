// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Korrin.RadioButton.h"

#include "ui/ControlEvents.h"

// Passes each click of a Qt radio button to FOnClick through ControlEvents::Guarded, with the
// button itself as the argument.
TKorrinRadioButton::TKorrinRadioButton(QWidget *AParent) : QRadioButton(AParent)
{
    setAutoFillBackground(false);
    connect(this, &QRadioButton::clicked, this,
            [this] { ControlEvents::Guarded(this, "OnClick", [this] { FOnClick(this); }); });
}
