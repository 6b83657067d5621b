// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/ThreadIdentity.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

#include <sys/syscall.h>
#include <unistd.h>

namespace ThreadIdentity {

int CurrentThreadId()
{
    // A thread keeps its id: asked once, not a system call per log entry.
    thread_local const int id = static_cast<int>(::syscall(SYS_gettid));
    return id;
}

bool IsMainThread()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        return QThread::currentThread() == app->thread();
    }
    static std::atomic<int> firstAsker{0};
    // Asked on every progress callback of a statement: the kernel is asked once per thread.
    static thread_local int self = 0;
    if (self == 0) {
        self = CurrentThreadId();
    }
    int expected = 0;
    firstAsker.compare_exchange_strong(expected, self);
    return firstAsker.load() == self;
}

} // namespace ThreadIdentity
