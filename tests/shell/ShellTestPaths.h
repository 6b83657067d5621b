// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell tests load besides the program's libraries; answered by a
// unit tests/shell/CMakeLists.txt generates.
#pragma once

#include <QString>

namespace ShellTestPaths {

// The probe extension: probe() returns 7; databases named "*refuse*" are
// refused; its entry point refusing_init refuses every connection.
QString ProbeExtension();

} // namespace ShellTestPaths
