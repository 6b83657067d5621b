// SPDX-License-Identifier: GPL-3.0-or-later
// The stack given to worker threads in tests that prove deep input is refused or
// printed without exhausting a small stack. A sanitizer build pads every frame
// with redzones and bookkeeping, so the same depth needs several times the room
// there; the depth guards under test stay the same in every build.
#pragma once

#include <functional>

#include <pthread.h>

namespace WorkerStack {

constexpr unsigned SanitizerScale = TESSALY_SANITIZED ? 4 : 1;

// A quarter of the usual 8 MiB main-thread stack.
constexpr unsigned Small = 2u * 1024u * 1024u * SanitizerScale;

// Runs ABody on a new thread with AStackSize bytes of stack and waits for it.
// A pthread join, unlike QThread::wait, is a hand-over the thread checker sees,
// so the caller may read what ABody wrote. False when no thread could start.
inline bool Run(unsigned AStackSize, const std::function<void()> &ABody)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, AStackSize);
    pthread_t thread;
    const auto entry = [](void *ABodyPointer) -> void * {
        (*static_cast<const std::function<void()> *>(ABodyPointer))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()> *>(&ABody)) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        pthread_join(thread, nullptr);
    }
    return started;
}

} // namespace WorkerStack
