// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/SQLiteStatement.h"

#include <algorithm>

#include <time.h>

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/Utf8Bytes.h"

// Finalizes a prepared statement when its guard is destroyed, and gives the code around such
// statements a column reader, a word search and a cheap clock. The guard starts with a null handle
// that is filled through Ref(), so one whose statement was never prepared finalizes nothing. The
// helpers keep no state between calls.
TStatementGuard::~TStatementGuard()
{
    if (FStmt) {
        FDriver->sqlite3_finalize(FStmt);
    }
}

QString SQLiteStatement::ColumnText(TSQLite3Driver *ADriver, sqlite3_stmt *AStmt, int AColumn)
{
    const auto *text = reinterpret_cast<const char *>(ADriver->sqlite3_column_text(AStmt, AColumn));
    if (!text) {
        return QString();
    }
    // The byte count is asked for after sqlite3_column_text, since that call may convert the value
    // to UTF-8 and so change its length.
    return Utf8Bytes::Decode(text, ADriver->sqlite3_column_bytes(AStmt, AColumn));
}

bool SQLiteStatement::Mentions(QStringView AText, QLatin1StringView AWord)
{
    const qsizetype length = AWord.size();
    if (length == 0) {
        return true;
    }
    const auto fold = [](char16_t AChar) { return AChar >= u'A' && AChar <= u'Z' ? char16_t(AChar + 32) : AChar; };
    const char16_t first = AWord.front().unicode();
    bool plain = true;
    for (qsizetype i = 0; i + length <= AText.size(); ++i) {
        const char16_t c = AText[i].unicode();
        if (c >= 0x80) {
            plain = false;
        }
        if (fold(c) != first) {
            continue;
        }
        qsizetype k = 1;
        while (k < length && fold(AText[i + k].unicode()) == AWord[k].unicode()) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    // The loop above stops at the last possible start, so the final length - 1 characters are
    // checked here: for 10 characters and a word of 4, from index 7.
    for (qsizetype i = std::max<qsizetype>(0, AText.size() - length + 1); plain && i < AText.size(); ++i) {
        plain = AText[i].unicode() < 0x80;
    }
    // Case folding of other scripts may make an ASCII letter of another character.
    return !plain && AText.contains(AWord, Qt::CaseInsensitive);
}

std::int64_t SQLiteStatement::CoarseMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // 2 s and 500000000 ns give 2500.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
