// SPDX-License-Identifier: GPL-3.0-or-later
// Where the build put the extension libraries of the extension tests.
#pragma once

#include <QString>

namespace MaintenanceTestPaths {

// libtestext.so: entry point sqlite3_testext_init.
QString SampleExtension();
// libdefaultext.so: the same registrations under sqlite3_extension_init.
QString DefaultEntryExtension();
// libcrashext.so: sqlite3_crashext_init registers one function, then aborts.
QString CrashingExtension();
// The sqlite3 shell built on the bundled library; empty where its source is missing.
QString SQLiteShell();

} // namespace MaintenanceTestPaths
