// SPDX-License-Identifier: GPL-3.0-or-later
// The hourglass of long work (schema reads, metadata updates): calls nest,
// the outermost begin shows the wait cursor over the whole application and
// the matching end restores what was shown before. Without a GUI
// application (headless tests, tools) the calls only count. Main thread;
// calls from other threads do nothing.
#pragma once

void BeginWaitCursor();
// Nothing when no begin is open.
void EndWaitCursor();

namespace WaitCursor {
// The number of open begins.
int Depth();
} // namespace WaitCursor

// A begin for the life of a scope, ended on every way out.
class TWaitCursorScope {
public:
    TWaitCursorScope() { BeginWaitCursor(); }
    ~TWaitCursorScope() { EndWaitCursor(); }
    TWaitCursorScope(const TWaitCursorScope &) = delete;
    TWaitCursorScope &operator=(const TWaitCursorScope &) = delete;
};
