// SPDX-License-Identifier: GPL-3.0-or-later
// How the program names database files to the library: ":memory:" in any
// letter case is the in-memory database, anything else a path made absolute so
// that no name is read as a URI. Shared by the connection and its workers.
#pragma once

#include <QString>

namespace SQLiteFileNames {

bool IsMemoryName(const QString &AFileName);
// The name the library opens. The library knows only the lower-case ":memory:".
QString OpenPath(const QString &AFileName);
// A file database whose file is on disk.
bool FileExists(const QString &AFileName);
// What a failure to open AFileName says to the user: the library's words and
// the file, then, where the file itself tells, why (a file that cannot be
// read, a WAL database in a folder that cannot be written).
QString OpenFailureText(const QString &ALibraryText, const QString &AFileName, int AErrorCode);
// Whether a file's header says it is in WAL mode.
bool IsWalFile(const QString &AFileName);

} // namespace SQLiteFileNames
