// SPDX-License-Identifier: GPL-3.0-or-later
// Who is calling: the kernel's id of the current thread, as logs and crash
// reports print it, and whether the caller is the main (event loop) thread.
// Used by logging, the scheduler of delayed calls and the busy state.
#pragma once

namespace ThreadIdentity {

// The kernel's thread id (gettid); async-signal-safe.
int CurrentThreadId();
// True on the thread of the QCoreApplication; before one exists, on the thread
// that first asked.
bool IsMainThread();

} // namespace ThreadIdentity
