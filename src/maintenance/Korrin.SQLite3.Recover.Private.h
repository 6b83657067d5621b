// SPDX-License-Identifier: GPL-3.0-or-later
// What the recover engine's own .cpp files share and its callers never see:
// the first value of a query, the blanks at the start of a statement.
// Included only by src/maintenance/Korrin.SQLite3.Recover*.cpp.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QString>

namespace Recover {

inline QString FirstValue(TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL, bool &AOk)
{
    sqlite3_stmt *stmt = nullptr;
    AOk = false;
    QString value;
    if (ADriver.sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, nullptr) == SQLITE_OK &&
        ADriver.sqlite3_step(stmt) == SQLITE_ROW) {
        const auto *text = reinterpret_cast<const char *>(ADriver.sqlite3_column_text(stmt, 0));
        value = text ? QString::fromUtf8(text) : QString();
        AOk = true;
    }
    ADriver.sqlite3_finalize(stmt);
    return value;
}

inline const char *SkipBlanks(const char *AText)
{
    while (*AText == ' ' || *AText == '\t' || *AText == '\r' || *AText == '\n') {
        ++AText;
    }
    return AText;
}

} // namespace Recover
