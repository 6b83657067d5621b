// SPDX-License-Identifier: GPL-3.0-or-later
// Schema object commands of the main window.
#include "shell/Tessaly.MainViewModel.h"

TKorrinNotifyEvent TTessalyMainViewModel::ObjectCommandFor(const QString &AName)
{
    Q_UNUSED(AName);
    return {};
}
