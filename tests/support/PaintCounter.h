// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QEvent>
#include <QObject>

// Counts the paint events one object receives; owned by the test, not the object.
class TPaintCounter : public QObject {
public:
    explicit TPaintCounter(QObject *AWatched) { AWatched->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *AEvent) override
    {
        Paints += AEvent->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};
