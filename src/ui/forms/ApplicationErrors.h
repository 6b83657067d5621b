// SPDX-License-Identifier: GPL-3.0-or-later
// The program's handler of errors that reach no caller: a command of a menu,
// bar or button that failed, a control's event, a window's close, a queued
// call. UnhandledErrors writes each to the run log and hands it here; the
// user sees it in the message dialog. main installs it at start.
#pragma once

#include <QString>

#include <exception>

namespace ApplicationErrors {

// What the dialog says of an error: its message, or "Unknown error".
QString ErrorText(const std::exception_ptr &AError);
// Shows AError in an error dialog on the main thread (queued there from other
// threads). One dialog at a time: errors meanwhile follow once it is closed.
// Without a widget application the text goes to the warning output.
void ShowError(const std::exception_ptr &AError);
// Makes ShowError the application's handler; RemoveHandler puts back the one before.
void InstallHandler();
void RemoveHandler();

} // namespace ApplicationErrors
