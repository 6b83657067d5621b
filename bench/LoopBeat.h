// SPDX-License-Identifier: GPL-3.0-or-later
// How long work held the main thread's loop: a 10 ms timer beats on it, and the
// longest gap between two beats is the longest time nothing else could run
// there (no repaint, no click on Stop). The benchmarks of work that must keep a
// window alive measure it against the same beat with nothing running.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>

namespace LoopBeat {

// A 10 ms timer beating on this thread from its construction, keeping the longest
// gap between its beats.
class TBeat {
public:
    TBeat()
    {
        FBeat.setInterval(10);
        QObject::connect(&FBeat, &QTimer::timeout, [this] {
            const qint64 now = FClock.elapsed();
            FLongest = std::max(FLongest, now - FLast);
            FLast = now;
        });
        FClock.start();
        FBeat.start();
    }
    qint64 Elapsed() const { return FClock.elapsed(); }
    // The longest gap so far, the one still open counted.
    qint64 Longest() const { return std::max(FLongest, FClock.elapsed() - FLast); }

private:
    QElapsedTimer FClock;
    QTimer FBeat;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

// The longest gap while AUntil is false, for at most AMaxMs.
inline qint64 LongestGap(const std::function<bool()> &AUntil, qint64 AMaxMs = std::numeric_limits<qint64>::max())
{
    const TBeat beat;
    while (!AUntil() && beat.Elapsed() < AMaxMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return beat.Longest();
}

// The longest gap while ARun runs, from its call to its return.
inline qint64 LongestGapDuring(const std::function<void()> &ARun)
{
    const TBeat beat;
    ARun();
    return beat.Longest();
}

} // namespace LoopBeat
