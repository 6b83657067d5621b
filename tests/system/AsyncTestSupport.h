// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting helpers for tests of queued calls: pump the main thread's events
// until a condition holds, with a generous limit instead of fixed sleeps.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

inline bool PumpUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!ACondition()) {
        if (waited.elapsed() > ATimeoutMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::yieldCurrentThread();
    }
    return true;
}

// Runs every call already queued to the main thread.
inline void RunQueuedCalls()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
