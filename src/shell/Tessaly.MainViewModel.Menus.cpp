// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu bar, toolbars and popup menus.
#include "shell/Tessaly.MainViewModel.h"

void TTessalyMainViewModel::BuildMenus()
{
}
