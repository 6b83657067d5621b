// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Driver.Hack.API.h"

#include "system/Korrin.System.Exceptions.h"

#include <atomic>
#include <mutex>

namespace {

// Gets hold of SQLite's extension routine table right after each load. CaptureApiRoutines
// registers CaptureEntryPoint as an automatic extension and opens a throwaway in-memory
// connection; opening it runs the entry point, which leaves the table's address in GCaptured.
// DoAfterLoad does this under GHackLock, which is recursive, so a thread already inside Lock can
// still load a library.
std::recursive_mutex GHackLock;
std::atomic<Psqlite3_api_routines> GCaptured{nullptr};

// Runs as an automatic extension of the capture's connection.
extern "C" int CaptureEntryPoint(sqlite3 *, char **, const sqlite3_api_routines *AApi)
{
    GCaptured = AApi;
    return SQLITE_OK;
}

} // namespace

TSQLite3DriverHack::~TSQLite3DriverHack()
{
    // The base destructor's unload would no longer reach this class's hooks.
    sqlite3drv_unload_library();
}

std::unique_ptr<TSQLite3Driver> TSQLite3DriverHack::Create()
{
    return std::make_unique<TSQLite3DriverHack>();
}

void TSQLite3DriverHack::Lock()
{
    GHackLock.lock();
}

void TSQLite3DriverHack::Unlock()
{
    GHackLock.unlock();
}

void TSQLite3DriverHack::DoAfterLoad()
{
    TSQLite3Driver::DoAfterLoad();
    try {
        std::lock_guard<std::recursive_mutex> guard(GHackLock);
        CaptureApiRoutines();
    } catch (...) {
        // A failed capture fails the load: nothing stays loaded half-prepared.
        sqlite3drv_unload_library();
        throw;
    }
}

void TSQLite3DriverHack::DoBeforeUnload()
{
    // Dropped while the library is still mapped: the table lies inside it and is gone once the
    // base has let the module go.
    sqlite3_api_routines = nullptr;
    TSQLite3Driver::DoBeforeUnload();
}

void TSQLite3DriverHack::CaptureApiRoutines()
{
    // Both are cleared first, so a capture that fails cannot pass off the previous library's table
    // as its own.
    sqlite3_api_routines = nullptr;
    GCaptured = nullptr;
    if (sqlite3_auto_extension) {
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&CaptureEntryPoint));
        TSQLiteDB db = nullptr;
        const int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_api_routines = GCaptured.load();
        }
        if (db != nullptr) {
            sqlite3_close(db);
        }
    }
    // Without this reset every later connection would run CaptureEntryPoint too. It empties the
    // library's whole list, not just this entry.
    if (sqlite3_reset_auto_extension) {
        sqlite3_reset_auto_extension();
    }
    if (sqlite3_api_routines == nullptr) {
        throw EAssertionFailed(
            QStringLiteral("The library's extension routines could not be captured (Korrin.SQLite3.Driver.Hack.API)"));
    }
}

namespace SQLiteDriverHack {

void Install()
{
    SQLite3DriverList().SetDriverClass(&TSQLite3DriverHack::Create);
}

} // namespace SQLiteDriverHack
