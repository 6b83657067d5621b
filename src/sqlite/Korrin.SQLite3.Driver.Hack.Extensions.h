// SPDX-License-Identifier: GPL-3.0-or-later
// The driver that keeps the application's automatic extensions (loaded into
// every new connection, workers' included): registers them, suspends and
// resumes them around work that must open connections without them, and keeps
// their libraries loaded until the SQLite library itself is unloaded, since
// the library may still call into them. Main thread.
#pragma once

#include "sqlite/Korrin.SQLite3.Driver.Hack.API.h"
#include "sql/Korrin.SQLite3.Extensions.h"

#include <memory>
#include <vector>

// States: not suspended (registrations active in the library) <-> suspended
// (FSuspendCount >= 1, registrations withdrawn, list kept). Reset and unload
// empty the list and end the suspended state.
class TSQLite3DriverHackExtensions : public TSQLite3DriverHack {
public:
    TSQLite3DriverHackExtensions();
    ~TSQLite3DriverHackExtensions() override;
    static std::unique_ptr<TSQLite3Driver> Create();

    void sqlite3drv_unload_library() override;
    // Throws ECustomException when the library or its entry point is missing; the list is then unchanged.
    void sqlite3drv_auto_load_extension(const QString &AFileName, const QString &AEntryPoint) override;
    void sqlite3drv_reset_auto_extension() override;
    void sqlite3drv_suspend_auto_extensions() override;
    void sqlite3drv_resume_auto_extensions() override;

    const TExtensionList &AutoExtensions() const { return *FAutoExtensions; }
    bool Suspended() const { return FSuspended; }
    // Libraries no longer registered but still loaded (for tests).
    int RetiredLibraryCount() const { return static_cast<int>(FRetiredHandles.size()); }

protected:
    void DoBeforeUnload() override;

private:
    void ClearAutoExtensions();
    void FreeRetiredLibraries();

    std::unique_ptr<TExtensionList> FAutoExtensions;
    bool FSuspended = false;
    int FSuspendCount = 0;
    std::vector<void *> FRetiredHandles;
};

namespace SQLiteDriverHackExtensions {

// Makes TSQLite3DriverHackExtensions the class of the process-wide driver; at
// start-up, before the driver is first used.
void Install();

} // namespace SQLiteDriverHackExtensions
