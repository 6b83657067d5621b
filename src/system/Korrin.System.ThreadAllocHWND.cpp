// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.ThreadAllocHWND.h"

#include "system/UnhandledErrors.h"

#include <QObject>

#include <deque>

// Lives on the thread that made it. Messages wait in its own queue; the queued
// call only wakes it, so Qt drops the wake-up with the receiver.
class TThreadWindow : public QObject {
    Q_OBJECT
public:
    // Gives a thread a mailbox made of a shared handle and a hidden QObject that lives on the
    // receiving thread. Post checks under the handle's lock that the receiver still exists, then
    // Enqueue stores the message and queues one Deliver call. Deliver takes one message and passes
    // it to the method, so calls and messages match in number and messages keep their order.
    explicit TThreadWindow(TWndMethod AMethod) : FMethod(std::move(AMethod)) {}

    void Enqueue(const TMessage &AMessage)
    {
        {
            std::lock_guard<std::mutex> guard(FLock);
            FMessages.push_back(AMessage);
        }
        QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
    }

    Q_INVOKABLE void Deliver()
    {
        TMessage message;
        {
            std::lock_guard<std::mutex> guard(FLock);
            if (FMessages.empty()) {
                return;
            }
            message = FMessages.front();
            FMessages.pop_front();
        }
        // The window's lock is free by now, so the method may post to its own window. It gets a
        // local copy, and what it writes to Result goes no further.
        if (FMethod) {
            UnhandledErrors::RunGuarded("a thread window's message", [&] { FMethod(message); });
        }
    }

private:
    TWndMethod FMethod;
    std::mutex FLock;
    std::deque<TMessage> FMessages;
};

TWindowHandle::TWindowHandle() = default;

TWindowHandle::~TWindowHandle()
{
    if (FWindow) {
        // The last handle may be dropped on another thread, so deletion is left to the receiver's
        // own event loop.
        FWindow.release()->deleteLater();
    }
}

bool TWindowHandle::Post(quint32 AMsg, quintptr AWParam, qintptr ALParam)
{
    std::lock_guard<std::mutex> guard(FLock);
    if (!FWindow) {
        return false;
    }
    TMessage message;
    message.Msg = AMsg;
    message.WParam = AWParam;
    message.LParam = ALParam;
    // FLock stays held through Enqueue, so ThreadDeallocHWND cannot take the window away between
    // the check and the call.
    FWindow->Enqueue(message);
    return true;
}

bool TWindowHandle::Alive()
{
    std::lock_guard<std::mutex> guard(FLock);
    return FWindow != nullptr;
}

HWND ThreadAllocHWND(TWndMethod AMethod)
{
    auto handle = std::make_shared<TWindowHandle>();
    handle->FWindow = std::make_unique<TThreadWindow>(std::move(AMethod));
    return handle;
}

void ThreadDeallocHWND(HWND &AWindow)
{
    if (!AWindow) {
        return;
    }
    std::unique_ptr<TThreadWindow> window;
    {
        std::lock_guard<std::mutex> guard(AWindow->FLock);
        window = std::move(AWindow->FWindow);
    }
    // The receiver is deleted right here, so call this on the thread that made it. Only the
    // caller's handle is cleared; other holders keep theirs and see Post return false.
    window.reset();
    AWindow.reset();
}

#include "Korrin.System.ThreadAllocHWND.moc"
