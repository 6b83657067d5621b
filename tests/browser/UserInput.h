// SPDX-License-Identifier: GPL-3.0-or-later
// Input sent where a user's arrives: mouse clicks and key presses through the
// window's QWindow, at the point of the control, so that shortcuts, focus,
// the busy filter and modal dialogs take part as they do on a desktop.
#pragma once

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPoint>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace UserInput {

inline QWindow *WindowOf(QWidget *AWidget)
{
    return AWidget->window()->windowHandle();
}

// The point AAt of AWidget (its centre by default) in its window's coordinates.
inline QPoint InWindow(QWidget *AWidget, QPoint AAt = QPoint(-1, -1))
{
    if (AAt == QPoint(-1, -1)) {
        AAt = AWidget->rect().center();
    }
    return AWidget->mapTo(AWidget->window(), AAt);
}

inline void Click(QWidget *AWidget, QPoint AAt = QPoint(-1, -1), Qt::KeyboardModifiers AModifiers = {})
{
    QTest::mouseClick(WindowOf(AWidget), Qt::LeftButton, AModifiers, InWindow(AWidget, AAt));
}

// Presses the left button at AFrom of AWidget, moves to ATo in steps and lets go there.
inline void Drag(QWidget *AWidget, QPoint AFrom, QPoint ATo)
{
    QWindow *window = WindowOf(AWidget);
    const QPoint from = InWindow(AWidget, AFrom);
    const QPoint to = InWindow(AWidget, ATo);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    constexpr int Steps = 8;
    for (int i = 1; i <= Steps; ++i) {
        QTest::mouseMove(window, from + (to - from) * i / Steps);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

inline void DoubleClick(QWidget *AWidget, QPoint AAt = QPoint(-1, -1))
{
    const QPoint at = InWindow(AWidget, AAt);
    QWindow *window = WindowOf(AWidget);
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QTest::mouseDClick(window, Qt::LeftButton, {}, at);
}

// The window that has the keyboard: a modal dialog while one is open.
inline QWindow *KeyWindow(QWidget *AFallback)
{
    if (QWidget *modal = QApplication::activeModalWidget()) {
        return modal->windowHandle();
    }
    QWindow *focus = QGuiApplication::focusWindow();
    return focus ? focus : AFallback->window()->windowHandle();
}

inline void Key(QWidget *AWindow, Qt::Key AKey, Qt::KeyboardModifiers AModifiers = {})
{
    QTest::keyClick(KeyWindow(AWindow), AKey, AModifiers);
}

// Types AText key by key, each character with the key that makes it.
inline void Type(QWidget *AWindow, const QString &AText)
{
    for (const QChar ch : AText) {
        const char latin = ch.toLatin1();
        QTest::keyClick(KeyWindow(AWindow), latin, ch.isUpper() ? Qt::ShiftModifier : Qt::KeyboardModifiers());
    }
}

// Chooses AItem of the menu bar's menu ATitle with two clicks, as a user does
// ("&" marks left out of both); false when either is not there.
inline bool ChooseMenu(QWidget *AWindow, const QString &ATitle, const QString &AItem)
{
    auto plain = [](QString AText) { return AText.remove(QLatin1Char('&')); };
    QMenuBar *bar = AWindow->findChild<QMenuBar *>();
    if (bar == nullptr) {
        return false;
    }
    for (QAction *title : bar->actions()) {
        if (plain(title->text()) != ATitle || title->menu() == nullptr) {
            continue;
        }
        Click(bar, bar->actionGeometry(title).center());
        QMenu *menu = title->menu();
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) {
            return false;
        }
        for (QAction *item : menu->actions()) {
            if (plain(item->text()) == AItem && item->isEnabled()) {
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
                return true;
            }
        }
        menu->hide();
        return false;
    }
    return false;
}

// Right-clicks AWidget at AAt and clicks AItem of the popup menu that comes up;
// false when no such item showed.
inline bool ChooseContextMenu(QWidget *AWidget, QPoint AAt, const QString &AItem)
{
    bool chosen = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        timer.stop();
        for (QAction *item : menu->actions()) {
            if (QString(item->text()).remove(QLatin1Char('&')) == AItem && item->isEnabled()) {
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(item).center());
                chosen = true;
                return;
            }
        }
        menu->close();
    });
    timer.start();
    QTest::mouseClick(WindowOf(AWidget), Qt::RightButton, {}, InWindow(AWidget, AAt));
    const bool shown = QTest::qWaitFor([&] { return !timer.isActive(); }, 5000);
    const bool closed = QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 5000);
    return shown && closed && chosen;
}

// Once a modal dialog of class T shows, AKeys pressed in it one by one, as a user answers it.
template <class T> void AnswerModal(const QList<Qt::Key> &AKeys)
{
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, AKeys] {
        auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        for (const Qt::Key key : AKeys) {
            QTest::keyClick(dialog->windowHandle(), key);
        }
    });
    timer->start();
}

} // namespace UserInput
