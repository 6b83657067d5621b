// SPDX-License-Identifier: GPL-3.0-or-later
// The wrapper that every procedure queued from a background thread to the main
// thread passes through. Closures here own their captures, so no queued call
// can lose a reference that it needs: the wrapper hands the procedure back as
// it is, and stays the one place to hook a check should one be needed.
#pragma once

#include <functional>

std::function<void()> GuardQueuedProc(std::function<void()> AInner);
