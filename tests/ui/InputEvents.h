// SPDX-License-Identifier: GPL-3.0-or-later
// Keys and mouse clicks sent to a widget the way the platform delivers them,
// for widget tests that type, move and click.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWidget>

namespace InputEvents {

inline void KeyClick(QWidget *AWidget, int AKey, Qt::KeyboardModifiers AModifiers = Qt::NoModifier,
                     const QString &AText = QString())
{
    QKeyEvent press(QEvent::KeyPress, AKey, AModifiers, AText);
    QApplication::sendEvent(AWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, AKey, AModifiers, AText);
    QApplication::sendEvent(AWidget, &release);
}

// Each character as a key of its own with its text.
inline void KeyClicks(QWidget *AWidget, const QString &AText)
{
    for (const QChar c : AText) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode();
        KeyClick(AWidget, key, Qt::NoModifier, QString(c));
    }
}

inline void MouseClick(QWidget *AWidget, Qt::MouseButton AButton, const QPoint &AAt)
{
    const QPointF global = AWidget->mapToGlobal(QPointF(AAt));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(AAt), global, AButton, AButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(AAt), global, AButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(AWidget, &release);
}

} // namespace InputEvents
