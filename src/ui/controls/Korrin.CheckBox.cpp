// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.CheckBox.h"

#include "ui/controls/ControlEvents.h"

// Connects Qt's clicked signal to OnClick; setChecked does not emit clicked, so a change made by
// code stays silent.
TKorrinCheckBox::TKorrinCheckBox(QWidget *AParent) : QCheckBox(AParent)
{
    setAutoFillBackground(false);
    connect(this, &QCheckBox::clicked, this,
            [this] { ControlEvents::Guarded(this, "OnClick", [this] { FOnClick(this); }); });
}
