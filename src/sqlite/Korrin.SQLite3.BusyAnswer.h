// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a failed call was answered "busy" or "locked": another connection
// holds the file, and the same call may well succeed a moment later.
#pragma once

#include "sqlite/Korrin.SQLite3.Types.h"

inline bool IsBusyAnswer(const ESQLiteException &AError)
{
    // The primary code, SQLITE_BUSY (5) or SQLITE_LOCKED (6), of a plain or extended code.
    const int code = AError.GetParam(QStringLiteral("ErrorCode")).toInt() & 0xFF;
    return code == 5 || code == 6;
}
