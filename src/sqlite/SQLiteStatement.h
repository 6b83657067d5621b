// SPDX-License-Identifier: GPL-3.0-or-later
// Small pieces the connection's .cpp files share around one prepared statement:
// a guard that finalizes it at scope exit and the reading of a column as text.
// Only code that already prepared the statement through the connection uses them.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>

class TSQLite3Driver;
struct sqlite3_stmt;

// Finalizes a prepared statement when it goes out of scope.
class TStatementGuard {
public:
    explicit TStatementGuard(const TSQLite3Driver *ADriver) : FDriver(ADriver) {}
    ~TStatementGuard();
    TStatementGuard(const TStatementGuard &) = delete;
    TStatementGuard &operator=(const TStatementGuard &) = delete;
    sqlite3_stmt *&Ref() { return FStmt; }
    sqlite3_stmt *Get() const { return FStmt; }

private:
    const TSQLite3Driver *FDriver;
    sqlite3_stmt *FStmt = nullptr;
};

namespace SQLiteStatement {
// The column of the current row as text; NULL reads as "".
QString ColumnText(TSQLite3Driver *ADriver, sqlite3_stmt *AStmt, int AColumn);
// Whether AText contains AWord (ASCII, lower case), ignoring case: what
// QString::contains(AWord, Qt::CaseInsensitive) answers, without its set-up for
// every call on the short texts each statement is asked about.
bool Mentions(QStringView AText, QLatin1StringView AWord);
// Monotonic milliseconds, a few ms coarse and far cheaper to read than the precise
// clock: what a step reads to know when to pump the event loop.
std::int64_t CoarseMilliseconds();
} // namespace SQLiteStatement
