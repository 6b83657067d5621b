// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.ThreadAllocHWND.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

const QEvent::Type MessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TMessageEvent : public QEvent {
public:
    explicit TMessageEvent(const TMessage &AMessage) : QEvent(MessageEvent), Message(AMessage) {}
    TMessage Message;
};

} // namespace

// Lives on the thread that made it; Qt discards events posted to it once it is deleted.
class TThreadWindow : public QObject {
public:
    explicit TThreadWindow(TWndMethod AMethod) : FMethod(std::move(AMethod)) {}

protected:
    bool event(QEvent *AEvent) override
    {
        if (AEvent->type() != MessageEvent) {
            return QObject::event(AEvent);
        }
        if (FMethod) {
            FMethod(static_cast<TMessageEvent *>(AEvent)->Message);
        }
        return true;
    }

private:
    TWndMethod FMethod;
};

TWindowHandle::TWindowHandle() = default;

TWindowHandle::~TWindowHandle()
{
    if (FWindow) {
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
    QCoreApplication::postEvent(FWindow.get(), new TMessageEvent(message));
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
    window.reset();
    AWindow.reset();
}
