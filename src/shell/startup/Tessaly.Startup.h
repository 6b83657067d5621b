// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start and end as one routine: logging, the application
// object, the registries, the settings, the single-instance hand-over, the
// language and the theme, the splash, the main view model with its window,
// the event loop, and the shutdown in reverse. main calls it with the
// registrations of the libraries above the shell (the main window's factory
// among them); tests call it with their own. Main thread.
#pragma once

#include "shell/settings/Tessaly.Settings.h"
#include "system/Korrin.System.DebugSwitches.h"

#include <functional>

// What the caller adds to the routine.
struct TProgramSetup {
    // Runs after the shell's own registrations, before the settings load;
    // Unregister runs before the shell's are undone.
    std::function<void()> Register;
    std::function<void()> Unregister;
    TDiagnosticsSetup Diagnostics;
};

// Loads the language files and makes the language of the settings (English
// when none is set) the current and the selected one.
void InitializeLanguage();

namespace Startup {

// The settings load's questions, asked through the option-dialog service.
Settings::TLoadPrompts DialogPrompts();

// The whole run; the exit code: 0 after a normal end or a hand-over to the
// running program, 1 when start-up failed (the failure is reported). Uses
// the application object when one exists (tests), else makes its own.
int RunProgram(int &AArgc, char **AArgv, const TProgramSetup &ASetup);

} // namespace Startup
