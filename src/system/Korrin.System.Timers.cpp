// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Timers.h"

#include <ctime>

namespace {

// Measures time in laps: Resume notes the start from the counter, Pause adds the finished lap to
// FTotal, and Total adds the running lap if there is one.
qint64 MonotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

THiresTimer::THiresTimer(TCounter ACounter) : FCounter(ACounter ? ACounter : MonotonicNanoseconds) {}

void THiresTimer::Start()
{
    FTotal = 0;
    Resume();
}

void THiresTimer::Resume()
{
    // Pause first when a lap is running, or its time is not counted.
    FStart = FCounter();
    FRunning = true;
}

qint64 THiresTimer::Elapsed()
{
    FStop = FCounter();
    // Fractions are cut off per lap: two laps of 1.6 ms total 2 ms.
    return (FStop - FStart) / 1000000;
}

void THiresTimer::Pause()
{
    if (FRunning) {
        FTotal += Elapsed();
        FRunning = false;
    }
}

qint64 THiresTimer::Total()
{
    // While paused the last lap is already in FTotal.
    return FRunning ? FTotal + Elapsed() : FTotal;
}

QString MillisecondsToStr(qint64 AMs)
{
    return QStringLiteral("%1 ms").arg(AMs);
}
