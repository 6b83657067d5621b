// SPDX-License-Identifier: GPL-3.0-or-later
// Where this build put the libraries and programs the SQLite tests run besides
// real SQLite (the driver stubs, a small extension, a second writing process,
// the program) and the outside oracles setup unpacked. One generated file
// answers, so that a second checkout compiles the tests from the cache.
#pragma once

#include <QString>

namespace SQLiteTestPaths {

QString StubComplete();
QString StubLacking();
QString AnswerExtension();
QString DatabaseWriter();
QString Program();
QString OraclesDir();

} // namespace SQLiteTestPaths
