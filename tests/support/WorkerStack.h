// SPDX-License-Identifier: GPL-3.0-or-later
// The stack given to worker threads in tests that prove deep input is refused or
// printed without exhausting a small stack. A sanitizer build pads every frame
// with redzones and bookkeeping, so the same depth needs several times the room
// there; the depth guards under test stay the same in every build.
#pragma once

namespace WorkerStack {

constexpr unsigned SanitizerScale = TESSALY_SANITIZED ? 4 : 1;

// A quarter of the usual 8 MiB main-thread stack.
constexpr unsigned Small = 2u * 1024u * 1024u * SanitizerScale;

} // namespace WorkerStack
