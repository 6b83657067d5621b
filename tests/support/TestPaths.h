// SPDX-License-Identifier: GPL-3.0-or-later
// Where this build keeps what the tests use: the bundled SQLite library, the
// build folder and the source tree. They are answered by one generated file,
// so that a second checkout compiles the tests themselves from the cache.
#pragma once

namespace TestPaths {

const char *BundledSQLite();
const char *BinaryDir();
const char *SourceDir();

} // namespace TestPaths
