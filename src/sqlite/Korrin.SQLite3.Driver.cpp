// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "sql/Korrin.SQLite3.Keywords.h"
#include "sqlite/LibraryConnections.h"
#include "sqlite/SQLiteStatement.h"
#include "system/Korrin.System.Logging.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <cfenv>
#include <dlfcn.h>

namespace {

// How many loaded drivers share each module. dlopen hands out one module per file,
// so two drivers of the same library (a symlink, a test beside the program's
// driver) share the library's global state: only the last one to let go may call
// sqlite3_shutdown, or it would pull SQLite out from under the other's connections.
struct ModuleUse {
    void *Handle;
    // At least 1 while the entry is listed; the release that would bring it to 0 removes the
    // entry.
    int Count;
};

// Libraries loaded by any driver of the process, so far.
std::atomic<std::uint64_t> LibraryLoads{0};

std::mutex &ModuleLock()
{
    static std::mutex lock;
    return lock;
}

std::vector<ModuleUse> &ModuleUses()
{
    // Created on first use. The driver list's constructor calls this early, so the register
    // outlives the list, whose driver still releases its module at exit.
    static std::vector<ModuleUse> uses;
    return uses;
}

// Registers one more user of the module and initializes the library under the
// register's lock, so that it cannot meet a last user's shutdown half-way.
void AcquireModule(void *AHandle, int (*AInitialize)())
{
    std::lock_guard guard(ModuleLock());
    // Runs for every user, not just the first: sqlite3_initialize does nothing when the library is
    // initialized already.
    AInitialize();
    auto &uses = ModuleUses();
    auto it = std::find_if(uses.begin(), uses.end(), [&](const ModuleUse &u) { return u.Handle == AHandle; });
    if (it == uses.end()) {
        uses.push_back({AHandle, 1});
    } else {
        ++it->Count;
    }
}

// Drops one user of the module; the last one shuts the library down, under the
// register's lock: a driver of a worker thread may let go while the main thread
// loads the same file again.
void ReleaseModule(void *AHandle, int (*AShutdown)())
{
    std::lock_guard guard(ModuleLock());
    auto &uses = ModuleUses();
    auto it = std::find_if(uses.begin(), uses.end(), [&](const ModuleUse &u) { return u.Handle == AHandle; });
    Q_ASSERT_X(it != uses.end(), "ReleaseModule", "a loaded driver's module was not registered");
    // With two drivers on one file the first release takes the count from 2 to 1 and returns; the
    // second takes it to 0, drops the entry and shuts the library down.
    if (it != uses.end() && --it->Count > 0) {
        return;
    }
    if (it != uses.end()) {
        uses.erase(it);
    }
    AShutdown();
}

QString EntryPointName(const char *AName)
{
    return QString::fromLatin1(AName);
}

// A path names a file; a bare name is searched for by the system loader.
bool SameLibrary(const QString &ALoaded, const QString &ACandidate)
{
    // Paths are compared as text after cleaning, so "/usr/lib/../lib/x.so" equals "/usr/lib/x.so",
    // but a symbolic link is not followed. A bare name does not match a path, even if the loader
    // would find that very file.
    if (ALoaded.contains(QLatin1Char('/')) && ACandidate.contains(QLatin1Char('/'))) {
        return QDir::cleanPath(QFileInfo(ALoaded).absoluteFilePath()) ==
               QDir::cleanPath(QFileInfo(ACandidate).absoluteFilePath());
    }
    return ALoaded == ACandidate;
}

bool IsLibraryCandidate(const QString &AFileName)
{
    // Accepts "libsqlite3.so" and "libsqlite3.so.0.8.6" but not "libsqlite3.so.bak". The test for
    // "sqlite" is case-sensitive.
    static const QRegularExpression soName(QStringLiteral("\\.so(\\.[0-9]+)*$"));
    return AFileName.contains(QLatin1String("sqlite")) && soName.match(AFileName).hasMatch();
}

std::unique_ptr<TSQLite3DriverList> &DriverListSlot()
{
    // Built inside the static's initializer, so that the statics the list touches
    // while it lives (keyword list, module register) are destroyed after it.
    static std::unique_ptr<TSQLite3DriverList> slot = std::make_unique<TSQLite3DriverList>();
    return slot;
}

constexpr const char *SystemLibrary = "libsqlite3.so.0";

// An in-memory database for one probe, closed however the probe ends.
struct ProbeDatabase {
    const TSQLite3Driver &Driver;
    sqlite3 *DB = nullptr;
    // Closing a null handle does nothing, so this also holds when the open failed without giving
    // one.
    ~ProbeDatabase() { Driver.sqlite3_close(DB); }
};

} // namespace

// --- TSQLite3Driver ---------------------------------------------------------------

TSQLite3Driver::TSQLite3Driver() = default;

TSQLite3Driver::~TSQLite3Driver()
{
    // Calls the non-virtual method: at this point the derived parts are gone, and the hooks that
    // run are this class's own. A subclass with hooks of its own has to unload in its own
    // destructor.
    UnloadLibrary();
}

std::unique_ptr<TSQLite3Driver> TSQLite3Driver::Create()
{
    return std::make_unique<TSQLite3Driver>();
}

QStringList TSQLite3Driver::EntryPointNames()
{
    QStringList names;
// The entry point table calls the given macro once for each (name, kind) pair, so the names here
// stay in step with the function pointers that ResolveEntryPoints fills.
#define KORRIN_NAME_ENTRY(name, kind) names.append(EntryPointName(#name));
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_NAME_ENTRY)
#undef KORRIN_NAME_ENTRY
    return names;
}

QStringList TSQLite3Driver::RequiredEntryPointNames()
{
    QStringList names;
#define KORRIN_REQUIRED_P(name) names.append(EntryPointName(#name));
#define KORRIN_REQUIRED_R(name) names.append(EntryPointName(#name));
// Kinds E and L expand to nothing, which leaves the names of kinds P and R: the ones a library
// cannot be loaded without.
#define KORRIN_REQUIRED_E(name)
#define KORRIN_REQUIRED_L(name)
#define KORRIN_REQUIRED_ENTRY(name, kind) KORRIN_REQUIRED_##kind(name)
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_REQUIRED_ENTRY)
    return names;
}

// Fills the pointers of one group, each from the symbol of the same name. In the Required group
// the first missing symbol makes the result false and the rest are skipped. In the other groups a
// missing symbol leaves a null pointer, which callers test before use, and the result stays true.
bool TSQLite3Driver::ResolveEntryPoints(TResolve AGroup)
{
    bool complete = true;
#define KORRIN_GROUP_P TResolve::Required
#define KORRIN_GROUP_R TResolve::Required
#define KORRIN_GROUP_E TResolve::Early
#define KORRIN_GROUP_L TResolve::Late
#define KORRIN_RESOLVE_ENTRY(name, kind)                                                                               \
    if (complete && AGroup == KORRIN_GROUP_##kind) {                                                                   \
        name = reinterpret_cast<decltype(name)>(dlsym(DLLHandle, #name));                                              \
        complete = name != nullptr || AGroup != TResolve::Required;                                                    \
    }
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_RESOLVE_ENTRY)
#undef KORRIN_RESOLVE_ENTRY
    return complete;
}

void TSQLite3Driver::ClearEntryPoints()
{
// After dlclose the old addresses point into unmapped memory. Null pointers make the capability
// checks answer false instead.
#define KORRIN_CLEAR_ENTRY(name, kind) name = nullptr;
    KORRIN_SQLITE3_ENTRY_POINTS(KORRIN_CLEAR_ENTRY)
#undef KORRIN_CLEAR_ENTRY
}

std::uint64_t TSQLite3Driver::LibraryLoadCount()
{
    return LibraryLoads.load();
}

bool TSQLite3Driver::sqlite3drv_load_library(const QString &ALibraryName)
{
    // File names are case-sensitive here: another spelling is another file.
    if (FDriverLoaded && ALibraryName == FDLLFileName) {
        return true;
    }
    // The old library goes before the new one is tried, so a failed load leaves the driver empty
    // rather than on its former library. An empty name therefore works as an unload.
    sqlite3drv_unload_library();
    if (ALibraryName.isEmpty()) {
        return false; // dlopen would hand out the program itself
    }
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from being used to link other libraries.
    DLLHandle = dlopen(QFile::encodeName(ALibraryName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!DLLHandle) {
        return false;
    }
    const bool complete = ResolveEntryPoints(TResolve::Required);
    ResolveEntryPoints(TResolve::Early);
    if (!complete) {
        // FDriverLoaded is still false here, so this closes the handle and clears the pointers
        // without running the unload hooks or a shutdown for a module that was not registered.
        sqlite3drv_unload_library();
        return false;
    }
    ResolveEntryPoints(TResolve::Late);
    FDLLFileName = ALibraryName;
    ++LibraryLoads;
    AcquireModule(DLLHandle, sqlite3_initialize);
    // Has to be set before DoAfterLoad: checks such as sqlite3drv_can_execute answer false without
    // it, and a hook that unloads after a failure needs it to have the module released.
    FDriverLoaded = true;
    // Unloading steps this counter as well, so replacing one library by another moves it by two,
    // for instance from 1 to 3.
    ++FLoadGeneration;
    DoAfterLoad();
    return true;
}

void TSQLite3Driver::sqlite3drv_unload_library()
{
    UnloadLibrary();
}

// Works from any state: nothing loaded, a handle open but not accepted, or fully loaded. The
// hooks, the release and the generation step belong to the last case.
void TSQLite3Driver::UnloadLibrary()
{
    const bool wasLoaded = FDriverLoaded;
    if (wasLoaded) {
        // The hooks run first, while the function pointers still work and the library is still
        // initialized.
        DoBeforeUnload();
        // Must come before dlclose: sqlite3_shutdown lies inside the module, and the handle is the
        // key of the register's entry.
        ReleaseModule(DLLHandle, sqlite3_shutdown);
    }
    if (DLLHandle) {
        dlclose(DLLHandle);
        DLLHandle = nullptr;
    }
    ClearEntryPoints();
    FDLLFileName.clear();
    if (wasLoaded) {
        ++FLoadGeneration;
    }
    FDriverLoaded = false;
}

namespace {

// The grammar forms the library takes, asked of the library itself: a form it
// refuses as a syntax error (or as a rule of trigger bodies) is one it lacks. A library that cannot open a
// database leaves the dialect of no library.
TSQLiteDialect ProbeDialect(TSQLite3Driver &ADriver)
{
    TSQLiteDialect dialect;
    sqlite3 *db = nullptr;
    if (ADriver.sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
        ADriver.sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // SQLite may hand out a handle even when opening fails, and it has to be closed all the
        // same.
        if (db) {
            ADriver.sqlite3_close(db);
        }
        return TSQLiteDialect();
    }
    // Prepares the statement without running it, so the probes leave table t as it is and do not
    // affect each other.
    auto takes = [&ADriver, db](const char *ASQL) {
        sqlite3_stmt *stmt = nullptr;
        const int rc = ADriver.sqlite3_prepare_v2(db, ASQL, -1, &stmt, nullptr);
        // After a failed prepare the statement is null and finalizing it does nothing, so the
        // error text read below is still that of the prepare.
        ADriver.sqlite3_finalize(stmt);
        if (rc == SQLITE_OK) {
            return true;
        }
        const QByteArray message = ADriver.sqlite3_errmsg(db);
        // Any other complaint means the parser took the form. A library without digit separators
        // refuses 1_0 as an unrecognized token, which gives false; an unknown function or a
        // missing object gives true. The third text covers SQLite's ban on qualified table names
        // inside trigger bodies.
        return !message.contains("syntax error") && !message.contains("unrecognized token") &&
               !message.contains("within triggers");
    };
    dialect.DigitSeparators = takes("SELECT 1_0");
    dialect.AggregateOrderBy = takes("SELECT group_concat(a ORDER BY a) FROM t");
    dialect.RaiseExpression = takes("SELECT RAISE(ABORT, 'a' || 'b')");
    dialect.TriggerAliases = takes("CREATE TRIGGER r AFTER INSERT ON t BEGIN DELETE FROM t AS x; END");
    dialect.TempTriggerSchemas = takes("CREATE TEMP TRIGGER r AFTER INSERT ON t BEGIN DELETE FROM main.t; END");
    // Table t has no constraint c, but a complaint about that still counts as taking the form.
    dialect.AlterConstraints = takes("ALTER TABLE t DROP CONSTRAINT c");
    // No function called left has to exist: "no such function" shows that the word was read as a
    // function name, while a syntax error shows that it was not.
    dialect.JoinWordFunctions = takes("SELECT left(1)");
    dialect.UpdateDeleteLimit = takes("DELETE FROM t LIMIT 1");
    ADriver.sqlite3_close(db);
    return dialect;
}

} // namespace

void TSQLite3Driver::DoAfterLoad()
{
    // Keywords and dialect are shared by the whole process, so a driver that merely probes a
    // library, as in FindSQLiteLibraries, must not change them.
    if (!FIsProcessDriver) {
        return;
    }
    QStringList keywords;
    if (GetKeywords(keywords)) {
        SetSQLiteKeywords(keywords);
    } else {
        // A library that cannot list its keywords must not leave those of an earlier library in
        // force.
        ResetSQLiteKeywords();
    }
    SetSQLiteDialect(ProbeDialect(*this));
}

void TSQLite3Driver::DoBeforeUnload()
{
    if (FIsProcessDriver) {
        ResetSQLiteKeywords();
        ResetSQLiteDialect();
    }
}

QString TSQLite3Driver::sqlite3drv_libversion() const
{
    if (!sqlite3_libversion) {
        return {};
    }
    return QString::fromUtf8(sqlite3_libversion());
}

bool TSQLite3Driver::sqlite3drv_driver_present() const
{
    return !sqlite3drv_libversion().isEmpty();
}

bool TSQLite3Driver::GetKeywords(QStringList &AKeywords) const
{
    // On false the caller's list keeps its content; it is cleared only once the library is known
    // to answer.
    if (!sqlite3drv_supports_keywords()) {
        return false;
    }
    AKeywords.clear();
    const int count = sqlite3_keyword_count();
    for (int i = 0; i < count; ++i) {
        const char *name = nullptr;
        int length = 0;
        if (sqlite3_keyword_name(i, &name, &length) == SQLITE_OK && name && length > 0) {
            // The library does not end the name with a zero, so the length has to be passed along.
            AKeywords.append(QString::fromUtf8(name, length));
        }
    }
    return true;
}

bool TSQLite3Driver::GetFunctionNames(QStringList &AFunctions) const
{
    if (!FDriverLoaded) {
        return false;
    }
    // Declared before the statement guard on purpose: locals are destroyed in reverse order, so
    // the statement is finalized first. sqlite3_close refuses to close a connection that still has
    // statements.
    ProbeDatabase probe{*this};
    if (sqlite3_open(":memory:", &probe.DB) != SQLITE_OK) {
        return false;
    }
    TStatementGuard statement(this);
    // A library without the function list fails to prepare this, which gives false. DISTINCT is
    // needed because a function is listed once for each of its variants, for instance by number of
    // arguments.
    if (sqlite3_prepare_v2(probe.DB, "SELECT DISTINCT name FROM pragma_function_list ORDER BY name", -1,
                           &statement.Ref(), nullptr) != SQLITE_OK) {
        return false;
    }
    QStringList names;
    int rc;
    while ((rc = sqlite3_step(statement.Get())) == SQLITE_ROW) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(statement.Get(), 0));
        if (name != nullptr) {
            names.append(QString::fromUtf8(name));
        }
    }
    // A loop that ended in an error has read part of the names; AFunctions is replaced only by a
    // complete list.
    if (rc != SQLITE_DONE) {
        return false;
    }
    AFunctions = names;
    return true;
}

bool TSQLite3Driver::sqlite3drv_supports_backup() const
{
    // A library may export just some of these functions, and a backup calls them together, so a
    // single null pointer means no support.
    return sqlite3_backup_init && sqlite3_backup_step && sqlite3_backup_finish && sqlite3_backup_remaining &&
           sqlite3_backup_pagecount;
}

bool TSQLite3Driver::sqlite3drv_supports_recover() const
{
    return sqlite3_recover_init && sqlite3_recover_init_sql && sqlite3_recover_config && sqlite3_recover_step &&
           sqlite3_recover_run && sqlite3_recover_errmsg && sqlite3_recover_errcode && sqlite3_recover_finish;
}

bool TSQLite3Driver::sqlite3drv_add_connection_hook(void (*AHook)()) const
{
    // The hook goes into the same list inside SQLite as the automatic extensions, so resetting
    // that list withdraws the hook too.
    return sqlite3_auto_extension && sqlite3_auto_extension(AHook) == SQLITE_OK;
}

bool TSQLite3Driver::sqlite3drv_supports_column_metadata() const
{
    return sqlite3_column_table_name16 && sqlite3_column_origin_name16;
}

bool TSQLite3Driver::sqlite3drv_supports_encryption() const
{
    return sqlite3_key && sqlite3_rekey;
}

bool TSQLite3Driver::sqlite3drv_supports_encryption_v2() const
{
    return sqlite3_key_v2 && sqlite3_rekey_v2;
}

bool TSQLite3Driver::sqlite3drv_supports_profile() const
{
    return sqlite3_profile != nullptr;
}

bool TSQLite3Driver::sqlite3drv_supports_keywords() const
{
    return sqlite3_keyword_count && sqlite3_keyword_name && sqlite3_keyword_check;
}

bool TSQLite3Driver::sqlite3drv_supports_fts3() const
{
    // Tried out rather than read from a version, since the module depends on how the library was
    // built. Each probe has its own in-memory database, so the name "test" cannot clash with
    // another probe's.
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts3(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_fts4() const
{
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts4(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_fts5() const
{
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using fts5(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_rtree() const
{
    return sqlite3drv_can_execute(QStringLiteral("create virtual table test using rtree(a, b, c)"));
}

bool TSQLite3Driver::sqlite3drv_supports_icu() const
{
    // Needs both the function and a locale it accepts; a failure of either answers false.
    return sqlite3drv_can_execute(QStringLiteral("SELECT icu_load_collation('pl_PL', 'POLISH')"));
}

bool TSQLite3Driver::sqlite3drv_supports_table_list() const
{
    return sqlite3drv_can_execute(QStringLiteral("select 1 from pragma_table_list limit 1"));
}

// Runs ASQL in a fresh in-memory database that is dropped afterwards. The answer is true only for
// complete success, so a statement that needs existing tables answers false whatever the library
// supports.
bool TSQLite3Driver::sqlite3drv_can_execute(const QString &ASQL) const
{
    if (!FDriverLoaded) {
        return false;
    }
    ProbeDatabase probe{*this};
    if (sqlite3_open(":memory:", &probe.DB) != SQLITE_OK) {
        return false;
    }
    char *error = nullptr;
    const int rc = sqlite3_exec(probe.DB, ASQL.toUtf8().constData(), nullptr, nullptr, &error);
    // The text was allocated by SQLite and must go back through its own sqlite3_free.
    if (error) {
        sqlite3_free(error);
    }
    return rc == SQLITE_OK;
}

qint64 TSQLite3Driver::sqlite3drv_changes(TSQLiteDB ADB) const
{
    if (!ADB || !FDriverLoaded) {
        return 0;
    }
    // The older function returns an int, which cannot hold counts above 2147483647; it serves when
    // the library lacks the 64-bit one.
    return sqlite3_changes64 ? sqlite3_changes64(ADB) : sqlite3_changes(ADB);
}

qint64 TSQLite3Driver::sqlite3drv_total_changes(TSQLiteDB ADB) const
{
    if (!ADB || !FDriverLoaded) {
        return 0;
    }
    return sqlite3_total_changes64 ? sqlite3_total_changes64(ADB) : sqlite3_total_changes(ADB);
}

// With nothing loaded this gives an empty version, false throughout and 0. Otherwise five of the
// checks open a database each, so it is not meant for frequent calls.
void TSQLite3Driver::GetCapabilities(QString &AVersion, bool &AFTS3, bool &AFTS4, bool &AFTS5, bool &ARTree, bool &AICU,
                                     bool &AEncryption, bool &AEncryptionV2, int &AThreadSafe) const
{
    AVersion = sqlite3drv_libversion();
    AFTS3 = sqlite3drv_supports_fts3();
    AFTS4 = sqlite3drv_supports_fts4();
    AFTS5 = sqlite3drv_supports_fts5();
    ARTree = sqlite3drv_supports_rtree();
    AICU = sqlite3drv_supports_icu();
    AEncryption = sqlite3drv_supports_encryption();
    AEncryptionV2 = sqlite3drv_supports_encryption_v2();
    AThreadSafe = sqlite3_threadsafe ? sqlite3_threadsafe() : 0;
}

QString TSQLite3Driver::GetDescription() const
{
    QString features;
    if (sqlite3drv_supports_fts3()) {
        features += QStringLiteral(" FTS3");
    }
    if (sqlite3drv_supports_fts4()) {
        features += QStringLiteral(" FTS4");
    }
    if (sqlite3drv_supports_fts5()) {
        features += QStringLiteral(" FTS5");
    }
    if (sqlite3drv_supports_rtree()) {
        features += QStringLiteral(" RTREE");
    }
    if (sqlite3drv_supports_icu()) {
        features += QStringLiteral(" ICU");
    }
    // The newer encryption interface hides the older one: a library with both shows ENC2 alone.
    if (sqlite3drv_supports_encryption_v2()) {
        features += QStringLiteral(" ENC2");
    } else if (sqlite3drv_supports_encryption()) {
        features += QStringLiteral(" ENC");
    }
    // Each feature brings a leading space, and trimming removes the first: " FTS5 RTREE" becomes
    // "[FTS5 RTREE]". With no features the brackets stay empty.
    return QFileInfo(FDLLFileName).fileName() + QLatin1Char(' ') + sqlite3drv_libversion() + QStringLiteral(" [") +
           features.trimmed() + QLatin1Char(']');
}

void TSQLite3Driver::sqlite3drv_auto_load_extension(const QString &AFileName, const QString &AEntryPoint)
{
    // Stays loaded for the life of the process: SQLite keeps calling into it.
    void *library = dlopen(QFile::encodeName(AFileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = dlerror();
        throw ECustomException(QStringLiteral("Could not load library: ") + AFileName + QStringLiteral("\r\n") +
                               QString::fromLocal8Bit(reason ? reason : ""));
    }
    void *entry = dlsym(library, AEntryPoint.toUtf8().constData());
    // Closing here undoes the dlopen above, so a wrong entry point name does not leave the library
    // loaded.
    if (!entry) {
        dlclose(library);
        throw ECustomException(QStringLiteral("Entry point ") + AEntryPoint +
                               QStringLiteral(" not found in library: ") + AFileName);
    }
    sqlite3_auto_extension(LibraryConnections::Forwarding(reinterpret_cast<void (*)()>(entry)));
    DoAutoExtensionsChanged();
}

void TSQLite3Driver::sqlite3drv_reset_auto_extension()
{
    if (sqlite3_reset_auto_extension) {
        sqlite3_reset_auto_extension();
    }
    DoAutoExtensionsChanged();
}

void TSQLite3Driver::DoAutoExtensionsChanged()
{
    if (FOnAutoExtensionsChanged) {
        FOnAutoExtensionsChanged(this);
    }
}

// --- errors -------------------------------------------------------------------------

QString TSQLite3Driver::sqlite3drv_get_error_msg(TSQLiteDB ADB, int AErrorCode) const
{
    if (AErrorCode == SQLITE_ROW || AErrorCode == SQLITE_DONE) {
        return {};
    }
    QString message;
    if (ADB && sqlite3_errmsg16) {
        message = QString::fromUtf16(static_cast<const char16_t *>(sqlite3_errmsg16(ADB)));
        // SQLite gives this text when the handle's last call succeeded, so the code came from
        // elsewhere and the text of the code is used instead.
        if (message.compare(QLatin1String("not an error"), Qt::CaseInsensitive) == 0) {
            message.clear();
        }
        qsizetype end = message.size();
        // Cuts trailing blanks and control characters, so that line ends do not hide a final colon
        // from the test below.
        while (end > 0 && message.at(end - 1).unicode() <= u' ') {
            --end;
        }
        message.truncate(end);
    }
    if (message.isEmpty()) {
        return SQLiteResultCodeText(sqlite3drv_get_extended_error_code(ADB, AErrorCode));
    }
    // A message that breaks off after a colon gets its reason from the code's own text.
    if (message.endsWith(QLatin1Char(':'))) {
        return message + QLatin1Char(' ') + SQLiteResultCodeText(sqlite3drv_get_extended_error_code(ADB, AErrorCode));
    }
    return message;
}

int TSQLite3Driver::sqlite3drv_get_extended_error_code(TSQLiteDB ADB, int AErrorCode) const
{
    if (ADB && sqlite3_extended_errcode) {
        const int extended = sqlite3_extended_errcode(ADB);
        // The low byte of an extended code is its primary code. If the handle reports 2067 and
        // AErrorCode is 19, then 2067 & 0xFF is 19 and 2067 is returned; if the handle's last
        // error is of another kind, AErrorCode stands.
        if (extended != AErrorCode && (extended & 0xFF) == AErrorCode) {
            return extended;
        }
    }
    return AErrorCode;
}

int TSQLite3Driver::sqlite3drv_get_error_byte_offset(TSQLiteDB ADB) const
{
    if (ADB && sqlite3_error_offset) {
        return sqlite3_error_offset(ADB);
    }
    // SQLite itself answers -1 when the error has no position, so callers need just one test.
    return -1;
}

void TSQLite3Driver::sqlite3drv_check_error_msg(TSQLiteDB ADB, int AErrorCode, char *AErrorMessage) const
{
    // The library's text is ours to free whatever the code says.
    QString message;
    if (AErrorMessage) {
        message = QString::fromUtf8(AErrorMessage);
        if (sqlite3_free) {
            sqlite3_free(AErrorMessage);
        }
    }
    if (AErrorCode == SQLITE_OK || AErrorCode == SQLITE_ROW || AErrorCode == SQLITE_DONE) {
        return;
    }
    // An empty text from the library must not turn a failure into success.
    if (message.isEmpty()) {
        message = sqlite3drv_get_error_msg(ADB, AErrorCode);
    }
    if (message.isEmpty()) {
        return; // a success variant such as SQLITE_OK_LOAD_PERMANENTLY
    }
    ESQLiteException error(message);
    error.SetParam(QStringLiteral("ErrorCode"), QString::number(AErrorCode));
    const int extended = sqlite3drv_get_extended_error_code(ADB, AErrorCode);
    // The parameter is there only when the handle knows a more exact code than the caller passed.
    if (extended != AErrorCode) {
        error.SetParam(QStringLiteral("ExtendedErrorCode"), QString::number(extended));
    }
    throw error;
}

// --- TSQLite3DriverList -------------------------------------------------------------

TSQLite3DriverList::TSQLite3DriverList() : FDriverClass(&TSQLite3Driver::Create)
{
    // Library code and extensions must not trap on floating-point faults; threads
    // started later inherit this environment from the thread that starts them.
    fedisableexcept(FE_ALL_EXCEPT);
    // Made before the list, the keyword and dialect snapshots outlive it: the
    // driver resets both when it unloads at exit.
    SQLiteKeywords();
    SQLiteDialect();
    ModuleUses();
}

TSQLite3DriverList::~TSQLite3DriverList() = default;

void TSQLite3DriverList::SetDriverClass(TSQLite3DriverClass AClass)
{
    // What counts is that the driver object exists, not that a library is loaded: a single call of
    // SQLite3Driver() fixes the class.
    Assertions::Assert(!FInstance, QStringLiteral("Cannot change driver class: at least one driver is already loaded"));
    FDriverClass = AClass;
}

TSQLite3Driver *TSQLite3DriverList::SQLite3Driver()
{
    if (!FInstance) {
        FInstance = FDriverClass();
        // Set before the caller can load anything, since DoAfterLoad relies on it to publish the
        // keywords and the dialect.
        FInstance->FIsProcessDriver = true;
    }
    return FInstance.get();
}

TSQLite3DriverList &SQLite3DriverList()
{
    auto &slot = DriverListSlot();
    // Reached after FreeSQLite3DriverList. The new list starts with the plain driver class again,
    // so a class set earlier has to be set anew.
    if (!slot) {
        slot = std::make_unique<TSQLite3DriverList>();
    }
    return *slot;
}

void FreeSQLite3DriverList()
{
    // Destroys the process-wide driver along with the list, which unloads its library; driver
    // pointers obtained before are invalid afterwards.
    DriverListSlot().reset();
}

// --- library listing ----------------------------------------------------------------

QString SQLiteDrivers::ProgramFolder()
{
    // On Linux this link leads to the running executable, whatever the current folder or the way
    // it was started.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return QFileInfo(program).absolutePath() + QLatin1Char('/');
}

QStringList SQLiteDrivers::SQLiteLibraryCandidates(const QString &AFolder)
{
    const QString folder = AFolder.isEmpty() ? SQLiteDrivers::ProgramFolder() : AFolder;
    // Only files whose names pass the filter are ever opened: loading a library
    // runs its code. The system's library comes last.
    QStringList candidates;
    // Subfolders are not searched, and the files come in the order the file system gives them, not
    // sorted.
    QDirIterator files(folder, QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        files.next();
        if (IsLibraryCandidate(files.fileName())) {
            candidates.append(QDir::cleanPath(files.fileInfo().absoluteFilePath()));
        }
    }
    candidates.append(QString::fromLatin1(SystemLibrary));
    return candidates;
}

bool SQLiteDrivers::LoadFirstSQLiteLibrary(TSQLite3Driver &ADriver, const QString &AFolder)
{
    const QStringList candidates = SQLiteDrivers::SQLiteLibraryCandidates(AFolder);
    for (const QString &candidate : candidates) {
        // A driver subclass may refuse a library after loading it: then the next one is tried.
        try {
            if (ADriver.sqlite3drv_load_library(candidate)) {
                return true;
            }
        } catch (const std::exception &error) {
            TLogging::Log(QStringLiteral("cannot use ") + candidate + QStringLiteral(": ") +
                          QString::fromUtf8(error.what()));
        }
    }
    return false;
}

void FindSQLiteLibraries(const QString &AFolder, QStringList &ANames, QStringList *ADescriptions)
{
    ANames.clear();
    if (ADescriptions) {
        ADescriptions->clear();
    }
    const QStringList candidates = SQLiteDrivers::SQLiteLibraryCandidates(AFolder);
    TSQLite3Driver *current = SQLite3DriverList().SQLite3Driver();
    for (const QString &candidate : std::as_const(candidates)) {
        // The library in use is described by the driver that holds it and listed under the name it
        // was loaded by, which may be spelled differently from the candidate.
        if (current->DriverLoaded() && SameLibrary(current->DLLFileName(), candidate)) {
            ANames.append(current->DLLFileName());
            if (ADescriptions) {
                ADescriptions->append(current->GetDescription());
            }
            continue;
        }
        // A plain driver for one candidate, unloaded at the end of each turn. If it shares a
        // module with the driver in use, the module register keeps that unload from shutting
        // SQLite down.
        TSQLite3Driver probe;
        if (probe.sqlite3drv_load_library(candidate)) {
            // Names and descriptions are added together, so the same index in both lists means the
            // same library; a candidate that does not load appears in neither.
            ANames.append(candidate);
            if (ADescriptions) {
                ADescriptions->append(probe.GetDescription());
            }
        }
    }
}
