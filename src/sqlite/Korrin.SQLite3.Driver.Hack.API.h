// SPDX-License-Identifier: GPL-3.0-or-later
// The driver the process uses instead of the plain one: after each load it
// captures the routine table SQLite hands to loadable extensions, which the
// extension inspection redirects for a moment to see what an extension
// registers. One process-wide lock serialises everything that replaces the
// library's list of automatic extensions meanwhile.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Types.h"

class TSQLite3DriverHack : public TSQLite3Driver {
public:
    ~TSQLite3DriverHack() override;
    static std::unique_ptr<TSQLite3Driver> Create();

    // Null while nothing is loaded.
    Psqlite3_api_routines sqlite3_api_routines = nullptr;

    // Held by whoever replaces the library's automatic-extension list for a moment.
    static void Lock();
    static void Unlock();

protected:
    void DoAfterLoad() override;
    void DoBeforeUnload() override;
    // Throws EAssertionFailed when the table cannot be captured, failing the load.
    virtual void CaptureApiRoutines();
};

namespace SQLiteDriverHack {

// Makes TSQLite3DriverHack the class of the process-wide driver; at start-up,
// before the driver is first used.
void Install();

} // namespace SQLiteDriverHack
