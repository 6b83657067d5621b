// SPDX-License-Identifier: GPL-3.0-or-later
// Editing, grid, SQL-tab and transaction commands.
#include "shell/Tessaly.MainViewModel.h"

TKorrinNotifyEvent TTessalyMainViewModel::EditCommandFor(const QString &AName)
{
    Q_UNUSED(AName);
    return {};
}
