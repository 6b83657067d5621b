// SPDX-License-Identifier: GPL-3.0-or-later
// The check for a newer version: fetches the version text from the maker's
// site (an asynchronous download on the main thread, at most one at a time)
// and tells the user what it found. The main view model starts it silently
// when enough days have passed since LastUpdateCheck, and the Help command
// explicitly. Main thread.
#pragma once

#include "shell/update/Korrin.WebUpdate.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace VersionCheck {

// The maker's site, the one place its address is configured.
constexpr const char *DefaultUpdateSite = "https://www.tessaly-solo.org";

// The site the update information points at (HTTPS).
QString UpdateSite();
// False, leaving the site as it was, unless AValue is an HTTPS address with a host.
bool SetUpdateSite(const QString &AValue);
// The program's update information on the configured site.
TUpdateInfo DefaultUpdateInfo();
// The installer's file name on the site.
QString InstallerFileName();

// True while a check runs (from its start until its report is done).
bool Running();
// True when a debugger traces this process; tests replace the probe (empty restores it).
bool DebuggerPresent();
void SetDebuggerProbe(std::function<bool()> AProbe);

} // namespace VersionCheck

// The end of the last successful check (invalid before the first); the main
// view model stores it between runs. A check that fails leaves it.
QDateTime LastUpdateCheck();
void SetLastUpdateCheck(const QDateTime &AValue);

// Checks against the running program's version. True when a check started.
bool CheckForUpdate(bool ASilent, const TUpdateInfo &AInfo);
// Does nothing (false) when a check runs already, or when ASilent and a
// debugger is attached; else starts the check. Its report: a newer version
// shows the update dialog (silent or not); otherwise, unless silent, a
// message says this is the most recent version, or that the site could not
// be reached.
bool StartVersionCheck(const QString &AOldVersion, const TUpdateInfo &AInfo, bool ASilent);

// Registers the update check with the service registry, so the main view
// model's due-check and the Help command reach CheckForUpdate on the
// program's own update information.
void RegisterUpdateCheckService();
