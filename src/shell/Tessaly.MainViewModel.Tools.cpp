// SPDX-License-Identifier: GPL-3.0-or-later
// View, tools, help and extension commands.
#include "shell/Tessaly.MainViewModel.h"

TKorrinNotifyEvent TTessalyMainViewModel::ToolsCommandFor(const QString &AName)
{
    Q_UNUSED(AName);
    return {};
}
