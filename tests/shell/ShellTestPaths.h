// SPDX-License-Identifier: GPL-3.0-or-later
// Where this build put the libraries the shell tests load besides SQLite. One
// generated file answers, so that a second checkout compiles the tests from
// the cache.
#pragma once

#include <QString>

namespace ShellTestPaths {

// An extension whose entry point refusing_init fails on every connection.
QString RefusingExtension();

} // namespace ShellTestPaths
