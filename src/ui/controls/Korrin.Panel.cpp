// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Panel.h"

TKorrinPanel::TKorrinPanel(QWidget *AParent) : QWidget(AParent)
{
    // Never erasing its own background is what makes it transparent.
    setAutoFillBackground(false);
}
