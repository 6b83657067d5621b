// SPDX-License-Identifier: GPL-3.0-or-later
// A hidden message receiver for any thread with an event loop: messages posted
// to it from any thread are delivered to its method on the thread that made it.
// A message posted after the receiver was released is dropped. Used by worker
// threads and file watchers that need a mailbox of their own.
#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <mutex>

// A message as the receiver's method sees it.
struct TMessage {
    quint32 Msg = 0;
    quintptr WParam = 0;
    qintptr LParam = 0;
    qintptr Result = 0;
};

using TWndMethod = std::function<void(TMessage &)>;

class TThreadWindow;

// Shared by the receiver and everyone who posts to it.
class TWindowHandle {
public:
    TWindowHandle();
    // A receiver not released by ThreadDeallocHWND goes with its thread's next loop turn.
    ~TWindowHandle();
    // Delivers AMessage on the receiver's thread; false when it is gone.
    bool Post(quint32 AMsg, quintptr AWParam = 0, qintptr ALParam = 0);
    bool Alive();

private:
    friend std::shared_ptr<TWindowHandle> ThreadAllocHWND(TWndMethod);
    friend void ThreadDeallocHWND(std::shared_ptr<TWindowHandle> &);
    std::mutex FLock;
    std::unique_ptr<TThreadWindow> FWindow;
};

using HWND = std::shared_ptr<TWindowHandle>;

// Creates a receiver on the calling thread whose messages go to AMethod.
HWND ThreadAllocHWND(TWndMethod AMethod);
// Destroys the receiver (on its own thread); later posts are dropped.
void ThreadDeallocHWND(HWND &AWindow);
