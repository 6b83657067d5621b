// SPDX-License-Identifier: GPL-3.0-or-later
// Finds out what an extension registers without running its code in this
// process: the program's helper (tessaly-extension-probe, beside the program)
// loads the SQLite library and the extension in a process of its own, runs
// the entry point on a fresh in-memory connection and prints the functions,
// collations and modules it registered. A crashing extension crashes only the
// helper. Answers are cached by file (path, device, inode, size, modification
// time), entry point and SQLite library. Main thread.
#pragma once

#include <QByteArray>
#include <QString>

class TSQLiteExtensionInfo;

namespace ExtensionIntrospection {

// Fills AInfo's functions, collations and modules (cleared first) and its
// DescribeError, with ASQLiteLibrary (a path or a bare name for dlopen) as the
// library. Never throws: a file that cannot be loaded, a missing entry point, a
// failing or crashing entry point leave what was recorded and say why.
void UpdateExtensionInfo(TSQLiteExtensionInfo &AInfo, const QString &ASQLiteLibrary);
// The helper's answer (what it prints) read into AInfo as UpdateExtensionInfo
// reads it; false, with DescribeError saying so, when it is no answer.
bool ReadAnswer(const QByteArray &AAnswer, TSQLiteExtensionInfo &AInfo);

// The helper beside the program; tests may point elsewhere (empty: the default).
QString HelperPath();
void SetHelperPath(const QString &AValue);
// How often the helper was started (for tests of the cache), and the cache emptied.
int HelperRuns();
void ClearCache();

} // namespace ExtensionIntrospection
