// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.RadioButton.h"

#include "ui/controls/ControlEvents.h"

// Sets up a radio button that leaves its background unfilled and passes clicks on to OnClick
// through a guarded call.
TKorrinRadioButton::TKorrinRadioButton(QWidget *AParent) : QRadioButton(AParent)
{
    setAutoFillBackground(false);
    connect(this, &QRadioButton::clicked, this,
            [this] { ControlEvents::Guarded(this, "OnClick", [this] { FOnClick(this); }); });
}
