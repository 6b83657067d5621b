// SPDX-License-Identifier: GPL-3.0-or-later
// The SQLite library, loaded at run time with dlopen and never linked: every
// connection, worker thread and tool calls it through the entry-point fields of the
// one process-wide TSQLite3Driver that SQLite3DriverList() hands out. The driver also
// tells what the library can do, describes it in one line, gives the tokenizer the
// library's keywords, registers automatic extensions and turns result codes into
// ESQLiteException. FindSQLiteLibraries lists the libraries a folder offers.
#pragma once

#include "sqlite/Korrin.SQLite3.Types.h"
#include "sqlite/SQLite3EntryPoints.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

#include "sqlite3.h"

// Entry points that sqlite3.h may lack (the codec's and the recover extension's);
// declared only so that decltype gives the driver's fields their signatures.
extern "C" {
typedef struct sqlite3_recover sqlite3_recover;
int sqlite3_key(sqlite3 *db, const void *pKey, int nKey);
int sqlite3_key_v2(sqlite3 *db, const char *zDbName, const void *pKey, int nKey);
int sqlite3_rekey(sqlite3 *db, const void *pKey, int nKey);
int sqlite3_rekey_v2(sqlite3 *db, const char *zDbName, const void *pKey, int nKey);
sqlite3_recover *sqlite3_recover_init(sqlite3 *db, const char *zDb, const char *zUri);
sqlite3_recover *sqlite3_recover_init_sql(sqlite3 *db, const char *zDb, int (*xSql)(void *, const char *), void *pCtx);
int sqlite3_recover_config(sqlite3_recover *p, int op, void *pArg);
int sqlite3_recover_step(sqlite3_recover *p);
int sqlite3_recover_run(sqlite3_recover *p);
const char *sqlite3_recover_errmsg(sqlite3_recover *p);
int sqlite3_recover_errcode(sqlite3_recover *p);
int sqlite3_recover_finish(sqlite3_recover *p);
}

class TSQLite3Driver;
// The "class" the driver list creates its driver of: a subclass passes its own.
using TSQLite3DriverClass = std::unique_ptr<TSQLite3Driver> (*)();

// One loaded (or not yet loaded) SQLite library. Loading and unloading happen on
// the main thread, except that a record-count worker's own driver (loaded on the
// main thread) is unloaded by that worker; while loaded, the entry-point fields
// are read-only and may be called from any thread, each thread with its own connection.
//
// States: Unloaded (after creation, unload or a failed load) and Loaded (after a
// successful sqlite3drv_load_library). Leaving Loaded always runs DoBeforeUnload and
// sqlite3_shutdown before the module is closed; LoadGeneration grows at both edges.
class TSQLite3Driver {
public:
    TSQLite3Driver();
    // Unloads through the base class's unload: a subclass that overrides the unload
    // path unloads in its own destructor.
    virtual ~TSQLite3Driver();
    TSQLite3Driver(const TSQLite3Driver &) = delete;
    TSQLite3Driver &operator=(const TSQLite3Driver &) = delete;

    static std::unique_ptr<TSQLite3Driver> Create();

    // Number and names of the entry points, in field order.
    static constexpr int EntryPointCount = 0
#define KORRIN_COUNT_ENTRY(name, kind) +1
        KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_COUNT_ENTRY)
#undef KORRIN_COUNT_ENTRY
        ;
    static QStringList EntryPointNames();
    static QStringList RequiredEntryPointNames();

    bool DriverLoaded() const
    {
        return FDriverLoaded;
    }
    uint32_t LoadGeneration() const
    {
        return FLoadGeneration;
    }
    // Successful loads by every driver of the process so far.
    static std::uint64_t LibraryLoadCount();
    const QString &DLLFileName() const
    {
        return FDLLFileName;
    }

    // Loads ALibraryName (a bare name or a path, passed to dlopen unchanged). The
    // name of the loaded library again returns true without reloading; anything else
    // unloads first. A missing file or required entry point returns false.
    virtual bool sqlite3drv_load_library(const QString &ALibraryName);
    virtual void sqlite3drv_unload_library();
    QString sqlite3drv_filename() const
    {
        return FDLLFileName;
    }
    QString sqlite3drv_libversion() const;
    bool sqlite3drv_driver_present() const;
    // Fills AKeywords with the library's keywords; false (list untouched) when the
    // library cannot list them.
    bool GetKeywords(QStringList &AKeywords) const;
    // Fills AFunctions with the names of the SQL functions a fresh connection
    // offers (automatic extensions included), each once, sorted; false (list
    // untouched) when the library cannot list them.
    bool GetFunctionNames(QStringList &AFunctions) const;

    bool sqlite3drv_supports_backup() const;
    bool sqlite3drv_supports_recover() const;
    // Runs AHook, an extension entry point, on every connection the library
    // opens from now on, connections it opens for itself (the recover
    // extension's) included; the same hook is registered once. False when the
    // library cannot take it.
    bool sqlite3drv_add_connection_hook(void (*AHook)()) const;
    bool sqlite3drv_supports_column_metadata() const;
    bool sqlite3drv_supports_encryption() const;
    bool sqlite3drv_supports_encryption_v2() const;
    bool sqlite3drv_supports_profile() const;
    bool sqlite3drv_supports_keywords() const;
    bool sqlite3drv_supports_fts3() const;
    bool sqlite3drv_supports_fts4() const;
    bool sqlite3drv_supports_fts5() const;
    bool sqlite3drv_supports_rtree() const;
    bool sqlite3drv_supports_icu() const;
    bool sqlite3drv_supports_table_list() const;
    // Runs ASQL on a fresh in-memory database; true when opening and running succeed.
    bool sqlite3drv_can_execute(const QString &ASQL) const;

    qint64 sqlite3drv_changes(TSQLiteDB ADB) const;
    qint64 sqlite3drv_total_changes(TSQLiteDB ADB) const;

    void GetCapabilities(QString &AVersion, bool &AFTS3, bool &AFTS4, bool &AFTS5, bool &ARTree, bool &AICU,
                         bool &AEncryption, bool &AEncryptionV2, int &AThreadSafe) const;
    // "<file name> <version> [<features>]"; runs the feature probes afresh.
    QString GetDescription() const;

    // Loads an extension library for the life of the process and registers its
    // entry point with sqlite3_auto_extension. Throws ECustomException on failure.
    virtual void sqlite3drv_auto_load_extension(const QString &AFileName, const QString &AEntryPoint);
    virtual void sqlite3drv_reset_auto_extension();
    virtual void sqlite3drv_suspend_auto_extensions() {}
    virtual void sqlite3drv_resume_auto_extensions() {}
    using TNotifyEvent = std::function<void(TSQLite3Driver *ASender)>;
    const TNotifyEvent &OnAutoExtensionsChanged() const
    {
        return FOnAutoExtensionsChanged;
    }
    void SetOnAutoExtensionsChanged(TNotifyEvent AHandler)
    {
        FOnAutoExtensionsChanged = std::move(AHandler);
    }

    // The text for a result code: the connection's message when it has one (with
    // the program's text appended when the message ends with ":"), else the
    // program's text of the extended code. Empty for 100 and 101.
    QString sqlite3drv_get_error_msg(TSQLiteDB ADB, int AErrorCode) const;
    int sqlite3drv_get_extended_error_code(TSQLiteDB ADB, int AErrorCode) const;
    // The UTF-8 byte offset of the last error in the statement; -1 when unknown.
    int sqlite3drv_get_error_byte_offset(TSQLiteDB ADB) const;
    // Throws ESQLiteException for every code but 0, 100 and 101. AErrorMessage, when
    // given, is the library's UTF-8 text and is released with sqlite3_free here.
    void sqlite3drv_check_error_msg(TSQLiteDB ADB, int AErrorCode, char *AErrorMessage) const;

    // One field per entry point, named like the function; null when the library lacks
    // it or nothing is loaded.
#define KORRIN_ENTRY_FIELD(name) decltype(&::name) name = nullptr;
#define KORRIN_PUBLIC_P(name)
#define KORRIN_PUBLIC_R(name) KORRIN_ENTRY_FIELD(name)
#define KORRIN_PUBLIC_E(name) KORRIN_ENTRY_FIELD(name)
#define KORRIN_PUBLIC_L(name) KORRIN_ENTRY_FIELD(name)
#define KORRIN_PUBLIC_ENTRY(name, kind) KORRIN_PUBLIC_##kind(name)
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_PUBLIC_ENTRY)

protected:
    virtual void DoAfterLoad();
    virtual void DoBeforeUnload();
    void DoAutoExtensionsChanged();

#define KORRIN_PROTECTED_P(name) KORRIN_ENTRY_FIELD(name)
#define KORRIN_PROTECTED_R(name)
#define KORRIN_PROTECTED_E(name)
#define KORRIN_PROTECTED_L(name)
#define KORRIN_PROTECTED_ENTRY(name, kind) KORRIN_PROTECTED_##kind(name)
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_PROTECTED_ENTRY)

private:
    friend class TSQLite3DriverList;
    enum class TResolve { Required, Early, Late };
    // Resolves the entry points of one group; false when a required one is missing.
    bool ResolveEntryPoints(TResolve AGroup);
    void ClearEntryPoints();
    void UnloadLibrary();

    TNotifyEvent FOnAutoExtensionsChanged;
    bool FDriverLoaded = false;
    uint32_t FLoadGeneration = 0;
    QString FDLLFileName;
    void *DLLHandle = nullptr;
    // Set for the process-wide driver only: it alone feeds the keyword list.
    bool FIsProcessDriver = false;
};
#undef KORRIN_ENTRY_FIELD
#undef KORRIN_PUBLIC_P
#undef KORRIN_PUBLIC_R
#undef KORRIN_PUBLIC_E
#undef KORRIN_PUBLIC_L
#undef KORRIN_PUBLIC_ENTRY
#undef KORRIN_PROTECTED_P
#undef KORRIN_PROTECTED_R
#undef KORRIN_PROTECTED_E
#undef KORRIN_PROTECTED_L
#undef KORRIN_PROTECTED_ENTRY

// Hands out the process-wide driver, created on first use with DriverClass.
class TSQLite3DriverList {
public:
    TSQLite3DriverList();
    ~TSQLite3DriverList();
    TSQLite3DriverList(const TSQLite3DriverList &) = delete;
    TSQLite3DriverList &operator=(const TSQLite3DriverList &) = delete;

    TSQLite3DriverClass DriverClass() const { return FDriverClass; }
    // Throws EAssertionFailed once the driver exists.
    void SetDriverClass(TSQLite3DriverClass AClass);
    TSQLite3Driver *SQLite3Driver();
    // The driver if it was created, without creating it.
    TSQLite3Driver *ExistingDriver() const { return FInstance.get(); }

private:
    TSQLite3DriverClass FDriverClass;
    std::unique_ptr<TSQLite3Driver> FInstance;
};

// The process-wide driver list, created on first use (which also masks the
// floating-point exceptions for this thread and the threads it starts later).
TSQLite3DriverList &SQLite3DriverList();
// Frees the list and with it the driver, which unloads the library. Called at the
// end of main; a later SQLite3DriverList() creates a new list.
void FreeSQLite3DriverList();

// Lists the SQLite libraries of AFolder (the program's folder when empty): files
// whose names contain "sqlite" and end in ".so" or ".so.<digits>", as absolute
// paths, then the system's "libsqlite3.so.0". Only files that load as a SQLite
// library are listed; the library the process-wide driver has loaded is listed under
// the name it was loaded with and not loaded again. ADescriptions, when given, gets
// each library's GetDescription at the same index.
void FindSQLiteLibraries(const QString &AFolder, QStringList &ANames, QStringList *ADescriptions);

namespace SQLiteDrivers {
// The files of AFolder (the program's folder when empty) whose names pass the
// filter of FindSQLiteLibraries, as absolute paths, then "libsqlite3.so.0"; none is opened.
QStringList SQLiteLibraryCandidates(const QString &AFolder);
// Loads the first of SQLiteLibraryCandidates that loads as a SQLite library into
// ADriver, each tried once; false when none does.
bool LoadFirstSQLiteLibrary(TSQLite3Driver &ADriver, const QString &AFolder);

// The folder of the running program, with a trailing "/".
QString ProgramFolder();
} // namespace SQLiteDrivers
