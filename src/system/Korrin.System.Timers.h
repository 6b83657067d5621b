// SPDX-License-Identifier: GPL-3.0-or-later
// A stopwatch on the monotonic clock, for showing how long a statement took.
// A plain value; reading Total while paused counts each lap once.
#pragma once

#include <QString>

struct THiresTimer {
    // Nanoseconds of a monotonic clock; tests hand in their own.
    using TCounter = qint64 (*)();

    explicit THiresTimer(TCounter ACounter = nullptr);
    void Start();
    void Resume();
    // Milliseconds since the last Start or Resume.
    qint64 Elapsed();
    void Pause();
    qint64 Total();

    qint64 FTotal = 0;
    qint64 FStart = 0;
    qint64 FStop = 0;
    bool FRunning = false;
    TCounter FCounter;
};

QString MillisecondsToStr(qint64 AMs);
