// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.ThreadTimer.h"

#include "system/MainThreadBusy.h"
#include "system/ThreadIdentity.h"
#include "system/UnhandledErrors.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <QTimer>

// Wraps a repeating QTimer whose state follows the enabled flag and the interval: the setters
// store their value and call Rearm, which stops the timer and starts it again if it should run.
// Timeouts go through Tick, which either calls Timer under a guard or, on a busy main thread,
// hands one late tick to TMainThreadBusy. FAlive lets that late call find out whether this object
// still exists.
TThreadTimer::TThreadTimer() : FTimer(std::make_unique<QTimer>()), FAlive(std::make_shared<bool>(true))
{
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Tick(); });
}

TThreadTimer::~TThreadTimer()
{
    *FAlive = false;
    FEnabled = false;
    FTimer->stop();
}

void TThreadTimer::SetEnabled(bool AValue)
{
    if (AValue != FEnabled) {
        FEnabled = AValue;
        Rearm();
    }
}

void TThreadTimer::SetInterval(int AValue)
{
    if (AValue != FInterval) {
        FInterval = AValue;
        Rearm();
    }
}

void TThreadTimer::SetOnTimer(TNotifyEvent AValue)
{
    FOnTimer = std::move(AValue);
    // Setting a handler on a running timer also starts its interval anew.
    Rearm();
}

bool TThreadTimer::IsArmed() const
{
    return FTimer->isActive();
}

void TThreadTimer::Rearm()
{
    FTimer->stop();
    // An interval of 0 means off here, whereas a QTimer with 0 would fire on every turn of the
    // loop.
    if (FInterval == 0 || !FEnabled) {
        return;
    }
    // Without an event loop on this thread the timer would never fire.
    if (!QThread::currentThread()->eventDispatcher()) {
        throw EOutOfResources(QStringLiteral("Not enough timers available"));
    }
    FTimer->start(FInterval);
}

void TThreadTimer::Tick()
{
    if (ThreadIdentity::IsMainThread() && TMainThreadBusy::Instance().IsBusy()) {
        // One late tick after the statement, however many it missed.
        if (!FTickDeferred) {
            // With a 1000 ms interval and a statement of 5 seconds, the first tick sets this flag
            // and the later ones are dropped.
            FTickDeferred = true;
            std::weak_ptr<bool> alive = FAlive;
            TMainThreadBusy::Instance().Defer([this, alive] {
                // The timer may have been destroyed while the call waited; then the lock yields
                // null and no member is touched.
                auto flag = alive.lock();
                if (flag && *flag) {
                    FTickDeferred = false;
                    if (FEnabled) {
                        // Tick rather than Timer, so that the busy check is made again.
                        Tick();
                    }
                }
            });
        }
        return;
    }
    UnhandledErrors::RunGuarded("a timer", [this] { Timer(); });
}

void TThreadTimer::Timer()
{
    if (FOnTimer) {
        FOnTimer(this);
    }
}
