// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own checks on a connection, kept out of the user's way: their
// statements stay out of the SQL log, and a view's repeated check for other
// programs' writes reads the file only when it may have changed. The connection,
// the Data tab and the SQL tab use them; main thread (a quiet scope belongs to
// the thread of its connection).
#pragma once

#include <QtGlobal>

class TDLSQLiteDatabase;

// Statements of ADatabase run while it lives are the program's own: neither
// OnProfile nor AfterPrepare hears of them. Nests.
class TQuietStatements {
public:
    explicit TQuietStatements(TDLSQLiteDatabase &ADatabase);
    ~TQuietStatements();
    TQuietStatements(const TQuietStatements &) = delete;
    TQuietStatements &operator=(const TQuietStatements &) = delete;

private:
    const TDLSQLiteDatabase &FDatabase;
};

// When a view's repeated check for other connections' writes must read the
// file's versions: on a connection that watches its files, only after the watch
// saw a change, and now and then in case it missed one; elsewhere at every
// check. A window left alone then reads the file seldom.
class TFileChangeGate {
public:
    // Counts one check.
    bool Due(const TDLSQLiteDatabase &ADatabase);
    // The versions were read: what the watch had seen is taken in.
    void Read(const TDLSQLiteDatabase &ADatabase);

    // Checks between two reads the watch did not ask for.
    static constexpr int FallbackChecks = 20;

private:
    const TDLSQLiteDatabase *FDatabase = nullptr;
    quint64 FSeen = 0;
    int FChecks = 0;
};

namespace ConnectionChecks {

// Whether a quiet scope of ADatabase is open on this thread.
bool Quiet(const TDLSQLiteDatabase *ADatabase);

} // namespace ConnectionChecks
