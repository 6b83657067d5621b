// SPDX-License-Identifier: GPL-3.0-or-later
// The registrations of the libraries above the shell: the SQL tabs, the schema
// browser with its Data tab, the export options and the data transfer. The
// program's start-up runs them through its setup; the tests of the whole
// window run the same ones. Main thread.
#pragma once

namespace ProgramViews {

void Register();
void Unregister();

} // namespace ProgramViews
