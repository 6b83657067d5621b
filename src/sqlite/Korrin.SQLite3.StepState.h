// SPDX-License-Identifier: GPL-3.0-or-later
// What a connection knows of the statement stepping right now: how deep the
// steps and runs nest, when its event pump last ran, the busy state of the
// main thread and the error a callback carries past the library.
#pragma once

#include "system/MainThreadBusy.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <limits>
#include <optional>

struct TStatementFacts;
class TSQLiteSQLHandle;

namespace SQLiteDatabase {

struct TStepState {
    // Statements stepping right now (their callbacks may be running).
    int Depth = 0;
    // Open TStepRunScopes: while there is one, a step does not restart the pump's clock.
    int RunDepth = 0;
    // An exception a progress handler raised, carried past the library.
    std::exception_ptr CallbackError;
    // When the running step last let the events through (coarse monotonic ms), or
    // its first progress callback came; NoPumpStart before that. The progress
    // handler pumps the event loop every 30 ms of a step.
    static constexpr std::int64_t NoPumpStart = std::numeric_limits<std::int64_t>::min();
    std::int64_t PumpStart = NoPumpStart;
    // An Interrupt came during the run (between its statements the library forgets it).
    bool InterruptPending = false;
    // The main thread's busy state for the running step: entered by the first
    // callback of the library that may run code of ours (progress, profile), left
    // when the step ends. A row step that calls none of them does not pay for it.
    std::optional<TMainThreadBusy::TScope> Busy;
    // The facts of the statement ExecuteNext runs, for DoBeforeExecute/DoAfterExecute.
    const TStatementFacts *ExecutingFacts = nullptr;
    // The text of that statement, which its handle keeps while it runs.
    const QString *ExecutingSQL = nullptr;
    const TSQLiteSQLHandle *ExecutingHandle = nullptr;
};

} // namespace SQLiteDatabase
