// SPDX-License-Identifier: GPL-3.0-or-later
// A timer that fires on the thread that made it, for threads with an event
// loop: the file-change watcher merges bursts with it and views delay their
// refreshes. On the main thread a tick that comes while a statement runs
// waits until the statement ends.
#pragma once

#include "system/Korrin.System.Exceptions.h"

#include <functional>
#include <memory>

class QTimer;

// Raised when a timer cannot be armed, as on a thread without an event loop.
class EOutOfResources : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EOutOfResources"; }
};

class TThreadTimer {
public:
    using TNotifyEvent = std::function<void(TThreadTimer *)>;

    TThreadTimer();
    virtual ~TThreadTimer();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    int Interval() const { return FInterval; }
    void SetInterval(int AValue);
    const TNotifyEvent &OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent AValue);
    // True while the underlying timer runs.
    bool IsArmed() const;

protected:
    virtual void Timer();

private:
    void Rearm();
    void Tick();

    bool FEnabled = false;
    int FInterval = 1000;
    TNotifyEvent FOnTimer;
    bool FTickDeferred = false;
    std::unique_ptr<QTimer> FTimer;
    std::shared_ptr<bool> FAlive;
};
