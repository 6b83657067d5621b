// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, attaching, closing and remembering databases.
#include "shell/Tessaly.MainViewModel.h"

TKorrinNotifyEvent TTessalyMainViewModel::OpenCommandFor(const QString &AName)
{
    Q_UNUSED(AName);
    return {};
}
