// SPDX-License-Identifier: GPL-3.0-or-later
// The splitter of code-built forms: the side it sizes from (Align) sets its
// direction, ResizeStyle rsUpdate resizes live and anything else on release.
// Owned by its parent widget; main thread.
#pragma once

#include "ui/controls/ControlTypes.h"

#include <QSplitter>

class TKorrinSplitter : public QSplitter {
    Q_OBJECT
    Q_PROPERTY(ControlTypes::TAlign Align READ Align WRITE SetAlign)
    Q_PROPERTY(ControlTypes::TResizeStyle ResizeStyle READ ResizeStyle WRITE SetResizeStyle)
public:
    explicit TKorrinSplitter(QWidget *AParent = nullptr);

    TAlign Align() const { return FAlign; }
    // alTop, alBottom, alLeft and alRight; other values are ignored.
    void SetAlign(TAlign AValue);
    // rsUpdate or rsNone.
    TResizeStyle ResizeStyle() const { return opaqueResize() ? TResizeStyle::rsUpdate : TResizeStyle::rsNone; }
    void SetResizeStyle(TResizeStyle AValue) { setOpaqueResize(AValue == TResizeStyle::rsUpdate); }

private:
    TAlign FAlign = TAlign::alLeft;
};
