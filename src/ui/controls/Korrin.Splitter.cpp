// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/controls/Korrin.Splitter.h"

// Starts a side-by-side splitter that resizes live. SetAlign derives the direction from the side,
// and for an unsupported value changes neither the direction nor the stored side.
TKorrinSplitter::TKorrinSplitter(QWidget *AParent) : QSplitter(Qt::Horizontal, AParent)
{
    setOpaqueResize(true);
    setChildrenCollapsible(false);
}

void TKorrinSplitter::SetAlign(TAlign AValue)
{
    switch (AValue) {
    case TAlign::alTop:
    case TAlign::alBottom:
        setOrientation(Qt::Vertical);
        break;
    case TAlign::alLeft:
    case TAlign::alRight:
        setOrientation(Qt::Horizontal);
        break;
    default:
        return;
    }
    FAlign = AValue;
}
