// SPDX-License-Identifier: GPL-3.0-or-later
// The program's handler for errors that reach no caller: a destructor that could
// not finish its work (a blob edit handed back, a dataset's pending edit), a
// callback of the event loop (a queued call, a slot, a timer: RunGuarded and
// Guarded stand at those edges). The program installs a handler that shows the
// error; every such error is also written to the run log.
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <utility>

using TApplicationExceptionHandler = std::function<void(const std::exception_ptr &)>;

namespace UnhandledErrors {

// Installs AHandler (an empty one removes it); returns the handler it replaces. Any thread.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler AHandler);

} // namespace UnhandledErrors

// Writes AError to the run log as unhandled in AWhere and hands it to the
// installed handler (without one, to the warning output, through the run log's
// redactor); never throws. Any thread.
void HandleApplicationException(const QString &AWhere, std::exception_ptr AError = std::current_exception());

namespace UnhandledErrors {

// Runs AProc where no exception may leave, at the edge of a queued call, a slot
// or a timer (one that unwinds into the event loop ends the process): an error it
// raises goes to HandleApplicationException(AWhere) instead.
template <class F> void RunGuarded(const char *AWhere, F &&AProc) noexcept
{
    try {
        std::forward<F>(AProc)();
    } catch (...) {
        HandleApplicationException(QString::fromUtf8(AWhere));
    }
}

// AProc as a call for such an edge (queued, connected or timed), run by RunGuarded.
template <class F> auto Guarded(const char *AWhere, F AProc)
{
    return [AWhere, proc = std::move(AProc)]() mutable noexcept { RunGuarded(AWhere, proc); };
}

} // namespace UnhandledErrors
