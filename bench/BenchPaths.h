// SPDX-License-Identifier: GPL-3.0-or-later
// The programs and library a benchmark runs against, where this build put them.
// One generated file answers, so benchmarks compile from the cache in any checkout.
#pragma once

namespace BenchPaths {

const char *BundledSQLite();
const char *Program();
const char *BareQtProgram();
const char *BareQtLinkedProgram();
// Shows one empty main window and quits at its first paint.
const char *BareQtWindowProgram();
// The same window, linked to every shared library the program links.
const char *BareQtLinkedWindowProgram();
// The sqlite3 shell built on the bundled library, else the one on the PATH.
const char *SQLiteShell();

} // namespace BenchPaths
