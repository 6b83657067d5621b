// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/WaitCursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace {

// Counts nested begins and ends, and touches the override cursor only when the count leaves or
// returns to zero. GCursorShown carries the outermost begin's choice to its matching end, so a
// cursor that was not set is not taken back.
int GDepth = 0;
// Whether the outermost begin set an override cursor (and the end must take it back).
bool GCursorShown = false;

bool OnMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool HasGuiApplication()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

void BeginWaitCursor()
{
    if (!OnMainThread()) {
        return;
    }
    // Qt stacks override cursors, so setting one for each nested begin would need as many
    // restores.
    if (GDepth == 0 && HasGuiApplication()) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        GCursorShown = true;
    }
    ++GDepth;
}

void EndWaitCursor()
{
    if (!OnMainThread() || GDepth < 1) {
        return;
    }
    if (--GDepth == 0 && GCursorShown) {
        GCursorShown = false;
        if (HasGuiApplication()) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
}

namespace WaitCursor {

int Depth()
{
    return GDepth;
}

} // namespace WaitCursor
