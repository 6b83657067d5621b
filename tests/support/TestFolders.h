// SPDX-License-Identifier: GPL-3.0-or-later
// Every test process works in folders of its own: the user's data, settings and
// diagnostics folders are never read or written by a test, nor by the programs
// a test starts (they inherit the environment). The test entry points call
// IsolateUserFolders first.
#pragma once

#include <QString>

// Points the XDG data, config, state and cache homes (and with the data home the
// diagnostics folder) at a temporary folder removed when the process ends. A
// test process started by a test (TESSALY_TEST_FOLDERS set) keeps what it was given.
void IsolateUserFolders();
// The temporary folder IsolateUserFolders made; empty before.
QString IsolatedFolder();
