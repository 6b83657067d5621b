// SPDX-License-Identifier: GPL-3.0-or-later
// What goes with the connection outside its class: the scope that holds its
// change notifications off, and the settings every connection of the process shares.
#pragma once

class TDLSQLiteDatabase;
class TSQLite3Driver;
struct sqlite3;

// Change notifications of a connection held off for a scope: its listeners hear
// of the scope's work once, at its end. A failure of that last check is logged,
// never raised over the scope's own outcome (the next statement's check catches up).
class TChangeNotificationsOff {
public:
    explicit TChangeNotificationsOff(TDLSQLiteDatabase &ADatabase);
    ~TChangeNotificationsOff();
    TChangeNotificationsOff(const TChangeNotificationsOff &) = delete;
    TChangeNotificationsOff &operator=(const TChangeNotificationsOff &) = delete;

private:
    TDLSQLiteDatabase &FDatabase;
};

// A connection that answers "busy" at once for a scope instead of waiting for
// another connection's lock: for checks that run on their own and come back
// later, so a long write elsewhere never stalls the window. The wait the
// connection had (the program's or one the user set) is put back at the end.
class TBusyWaitOff {
public:
    explicit TBusyWaitOff(TDLSQLiteDatabase &ADatabase);
    ~TBusyWaitOff();
    TBusyWaitOff(const TBusyWaitOff &) = delete;
    TBusyWaitOff &operator=(const TBusyWaitOff &) = delete;

private:
    const TSQLite3Driver *FDriver = nullptr;
    sqlite3 *FDB = nullptr;
    int FSavedMs = -1;
};

namespace SQLiteDatabase {

// Makes TDLSQLiteDatabase creatable by class name (start-up and test fixtures).
void RegisterClasses();

// The process-wide maximum blob size in bytes (initially 100000): a loaded value of
// at least 256 bytes and above it may be left out of a row buffer until needed.
// The application's settings write it on the main thread; any thread reads it.
inline constexpr int DefaultMaxBlobSize = 100000;
int MaxBlobSize();
void SetMaxBlobSize(int AValue);

// Gives ADB, a handle the library opened for code of its own, the program's
// generic collations for every name it does not know, as a connection with
// AutoInstallGenericCollations has them. ADriver outlives the handle.
void InstallGenericCollations(const TSQLite3Driver &ADriver, sqlite3 *ADB);

} // namespace SQLiteDatabase
