// SPDX-License-Identifier: GPL-3.0-or-later
// Lifecycle of the connection: construction, connect and open, create, disconnect,
// keys, the library callbacks (progress, profile, collation-needed) and errors.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/ConnectionChecks.h"
#include "sqlite/Korrin.SQLite3.Database.Private.h"

#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.StatementCache.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteErrorDecoration.h"
#include "sqlite/SQLiteFieldDefs.h"
#include "sqlite/SQLiteFileNames.h"

#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "sql/Korrin.SQLite3.SQLClasses.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/MainThreadBusy.h"
#include "system/NumberFormat.h"
#include "system/TextFormat.h"
#include "system/ThreadIdentity.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>

namespace {

constexpr int DefensiveConfig = 1010;     // SQLITE_DBCONFIG_DEFENSIVE
constexpr int LoadExtensionConfig = 1005; // SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION
constexpr int BusyTimeoutMs = 3000;
constexpr int ProgressSteps = 100;
constexpr int IdleReleasePeriodMs = 100;

using SQLiteFileNames::FileExists;
using SQLiteFileNames::IsMemoryName;
using SQLiteFileNames::OpenPath;

QString ExceptionMessage(const std::exception &AError)
{
    if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
        return custom->Message();
    }
    return QString::fromUtf8(AError.what());
}

// Substitute collations for names the database uses but the library lacks. Each
// is a total order that does not depend on the locale, so an index built under it
// stays valid from run to run.
enum class TGenericCollation { gcNumericString, gcUnicode, gcNoCase };
const TGenericCollation NumericStringCollation = TGenericCollation::gcNumericString;
const TGenericCollation UnicodeCollation = TGenericCollation::gcUnicode;
const TGenericCollation NoCaseCollation = TGenericCollation::gcNoCase;

int Sign(int AValue)
{
    return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0);
}

bool TryNumber(const QString &AText, double &AValue)
{
    return NumberFormat::TryStrToFloat(AText, AValue) && !std::isnan(AValue);
}

int CompareGeneric(void *AContext, int ALength1, const void *AText1, int ALength2, const void *AText2)
{
    const QString left = Utf16Text(static_cast<const char16_t *>(AText1), ALength1 / 2);
    const QString right = Utf16Text(static_cast<const char16_t *>(AText2), ALength2 / 2);
    switch (*static_cast<const TGenericCollation *>(AContext)) {
    case TGenericCollation::gcNumericString: {
        double a = 0;
        double b = 0;
        const bool leftIsNumber = TryNumber(left, a);
        const bool rightIsNumber = TryNumber(right, b);
        if (leftIsNumber && rightIsNumber) {
            return a < b ? -1 : (a > b ? 1 : 0);
        }
        // Numbers sort before texts, so that mixed columns still have one order.
        if (leftIsNumber != rightIsNumber) {
            return leftIsNumber ? -1 : 1;
        }
        return Sign(left.compare(right, Qt::CaseInsensitive));
    }
    case TGenericCollation::gcUnicode:
        return Sign(left.compare(right, Qt::CaseSensitive));
    case TGenericCollation::gcNoCase:
        break;
    }
    return Sign(left.compare(right, Qt::CaseInsensitive));
}

// Registers the generic collation for AName on ADB: the kind its name asks
// for, else the case-blind one.
void CreateGenericCollation(const TSQLite3Driver &ADriver, sqlite3 *ADB, const char *AName)
{
    const QString name = QString::fromUtf8(AName);
    const TGenericCollation *kind = &NoCaseCollation;
    if (name.compare(QLatin1String("NUMERICSTRING"), Qt::CaseInsensitive) == 0) {
        kind = &NumericStringCollation;
    } else if (name.compare(QLatin1String("IUNICODE"), Qt::CaseInsensitive) == 0) {
        kind = &UnicodeCollation;
    }
    ADriver.sqlite3_create_collation(ADB, AName, SQLITE_UTF16_ALIGNED, const_cast<TGenericCollation *>(kind),
                                     &CompareGeneric);
}

void GenericCollationNeeded(void *AContext, sqlite3 *ADB, int, const char *AName)
{
    CreateGenericCollation(*static_cast<const TSQLite3Driver *>(AContext), ADB, AName);
}

struct THoldHook {
    const void *Owner = nullptr;
    DatabaseHoldHook::THandler Handler;
};

THoldHook &HoldHook()
{
    static THoldHook hook;
    return hook;
}

} // namespace

// ---------------------------------------------------------------------------
// The hold hook

namespace DatabaseHoldHook {

void Set(const void *AOwner, THandler AHandler)
{
    HoldHook() = THoldHook{AOwner, std::move(AHandler)};
}

void Clear(const void *AOwner)
{
    if (HoldHook().Owner == AOwner) {
        HoldHook() = THoldHook{};
    }
}

bool Assigned()
{
    return static_cast<bool>(HoldHook().Handler);
}

void Call(TDLSQLiteDatabase *ADatabase)
{
    // A copy: the handler may clear the hook while it runs.
    const THandler handler = HoldHook().Handler;
    if (handler) {
        handler(ADatabase);
    }
}

} // namespace DatabaseHoldHook

// ---------------------------------------------------------------------------
// Construction and destruction

TDLSQLiteDatabase::TDLSQLiteDatabase(QObject *AOwner)
    : TBaseDatabase(AOwner), FDatabaseParams(std::make_unique<TSQLiteDatabaseParams>(this)),
      FPragmas(std::make_unique<TSQLitePragmaOptions>(this)),
      FCursorHolders(std::make_unique<QList<IDLCursorHolder *>>()),
      FTextMemo(std::make_unique<SQLiteDatabase::TTextMemo>()),
      FStatementCache(std::make_unique<TSQLiteStatementCache>())
{
    FTypeMappings = DefaultTypeMappings();
    FSQLite3Driver = SQLite3DriverList().SQLite3Driver();
    // The idle cursor release runs on the main thread's scheduler; connections of
    // worker threads read only when their thread asks them to.
    if (ThreadIdentity::IsMainThread()) {
        FAsync = CreateAsync();
        FIdleRelease = std::make_unique<TRepeatWhileWork>(
            *FAsync, TThreadBoolFunction([this] { return IdleReleaseTick(); }), IdleReleasePeriodMs);
    }
}

TDLSQLiteDatabase::~TDLSQLiteDatabase()
{
    FDestroying = true;
    if (FAsync) {
        FAsync->StopAllTasks();
        FIdleRelease.reset();
        FAsync.reset();
    }
    try {
        SetConnected(false);
    } catch (const std::exception &error) {
        TLogging::Log(QStringLiteral("disconnect failed: ") + ExceptionMessage(error));
    }
    FStructure.Describing.reset();
    for (TSQLiteSQLHandle *handle : std::as_const(FSQLHandles)) {
        handle->FDatabase = nullptr;
    }
    FSQLHandles.clear();
    // Holders that unregister from now on find no list.
    FCursorHolders.reset();
}

void TDLSQLiteDatabase::SetSQLite3Driver(TSQLite3Driver *ADriver)
{
    Assertions::Assert(!Connected() || ADriver == FSQLite3Driver,
                       QStringLiteral("TDLSQLiteDatabase: cannot change the driver while connected"));
    FSQLite3Driver = ADriver;
}

void TDLSQLiteDatabase::SetFileName(const QString &AValue)
{
    if (Connected()) {
        throw CreateError(QStringLiteral("Cannot change FileName while connected"), false);
    }
    FFileName = AValue;
}

void TDLSQLiteDatabase::SetOpenReadOnly(bool AValue)
{
    if (Connected()) {
        throw ECustomException(QStringLiteral("Cannot set ReadOnly while connected"));
    }
    FOpenReadOnly = AValue;
}

void TDLSQLiteDatabase::SetLoadExtensionEnabled(bool AValue)
{
    if (!FDB || AValue == FLoadExtensionEnabled) {
        return;
    }
    // The C interface only: SQL's load_extension() stays shut, so no statement
    // (a view, a trigger, a script from a file) can load native code.
    int enabled = 0;
    CheckResult(FSQLite3Driver->sqlite3_db_config(FDB, LoadExtensionConfig, AValue ? 1 : 0, &enabled), QString());
    FLoadExtensionEnabled = enabled != 0;
}

TDatabaseStatus TDLSQLiteDatabase::Status() const
{
    if (Connected()) {
        return TDatabaseStatus::dsConnected;
    }
    if (!FileExists(FFileName)) {
        return TDatabaseStatus::dsUnavailable;
    }
    return FCorruptedFile ? TDatabaseStatus::dsAccessError : TDatabaseStatus::dsDisconnected;
}

bool TDLSQLiteDatabase::Exists() const
{
    return IsMemoryName(FFileName) || FileExists(FFileName);
}

QStringConverter::Encoding TDLSQLiteDatabase::Encoding()
{
    if (!FDB) {
        return QStringConverter::Utf8;
    }
    if (!FEncoding) {
        const QString text = QuerySingleValue(QStringLiteral("pragma encoding"));
        if (text == QLatin1String("UTF-16be")) {
            FEncoding = QStringConverter::Utf16BE;
        } else if (text == QLatin1String("UTF-16") || text == QLatin1String("UTF-16le")) {
            FEncoding = QStringConverter::Utf16LE;
        } else {
            FEncoding = QStringConverter::Utf8;
        }
    }
    return *FEncoding;
}

bool TDLSQLiteDatabase::GetDatabaseReadOnly(const QString &ADatabase) const
{
    return FDB && FSQLite3Driver->sqlite3_db_readonly(FDB, ADatabase.toUtf8().constData()) == 1;
}

void TDLSQLiteDatabase::CheckConnected()
{
    if (!FDB) {
        throw CreateError(QStringLiteral("Database not connected."), false);
    }
    if (!IsOwnerThread()) {
        throw CreateError(QStringLiteral("The connection belongs to another thread."), false);
    }
    if (FStep.Depth > 0) {
        // Code of ours re-entered its own running statement: a fault, loud in debug builds.
        Q_ASSERT_X(false, "TDLSQLiteDatabase", "a statement started from inside the running one's callbacks");
        throw EConnectionBusy(QStringLiteral("A statement is still running on this connection: it cannot start "
                                             "another one from inside its own callbacks"));
    }
}

bool TDLSQLiteDatabase::IsOwnerThread() const
{
    return !FOwnerThread || FOwnerThread == QThread::currentThreadId();
}

void TDLSQLiteDatabase::Interrupt()
{
    if (FDB) {
        FStep.InterruptPending = FStep.RunDepth > 0;
        FSQLite3Driver->sqlite3_interrupt(FDB);
    }
}

void TDLSQLiteDatabase::DoOnProgress(bool &AContinue)
{
    if (FOnProgress) {
        FOnProgress(this, AContinue);
    }
}

void TDLSQLiteDatabase::DoLoadExtension()
{
    if (OnLoadExtension) {
        OnLoadExtension(this);
    }
}

int TDLSQLiteDatabase::SQLiteFileVersion(const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray header = file.read(50);
    if (header.startsWith("SQLite format 3")) {
        return 3;
    }
    return header.contains("SQLite 2") ? 2 : 0;
}

// ---------------------------------------------------------------------------
// Connecting

void TDLSQLiteDatabase::DoConnect()
{
    if (FDB) {
        return;
    }
    TLogging::Log(QStringLiteral("connect ") + QFileInfo(FFileName).fileName() +
                  (FOpenReadOnly ? QStringLiteral(" (read-only)") : QString()));
    FCorruptedFile = false;
    FSavepoints.Clear();
    try {
        if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_driver_present()) {
            throw CreateError(QStringLiteral("SQLite Library not loaded"), true);
        }
        if (!IsMemoryName(FFileName) && !FileExists(FFileName)) {
            throw CreateError(TextFormat::Format(QStringLiteral("File %s does not exist"), {FFileName}), true);
        }
        OpenDatabase(false);
    } catch (const std::exception &error) {
        FCorruptedFile = true;
        TLogging::Log(QStringLiteral("connect failed: ") + ExceptionMessage(error));
        if (FDB) {
            DoDisconnect();
        }
        throw;
    }
    if (FDB) {
        RefreshDatabaseList();
        CheckForChanges();
    }
}

void TDLSQLiteDatabase::OpenDatabase(bool ACreate)
{
    struct TOpening {
        bool &Flag;
        explicit TOpening(bool &AFlag) : Flag(AFlag) { Flag = true; }
        ~TOpening() { Flag = false; }
    } opening(FOpening);

    int flags = ACreate ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                        : (FOpenReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    flags |= SQLITE_OPEN_FULLMUTEX;
    FOwnerThread = QThread::currentThreadId();
    FOwnerIsMain = ThreadIdentity::IsMainThread();
    const int opened = FSQLite3Driver->sqlite3_open_v2(OpenPath(FFileName).toUtf8().constData(), &FDB, flags, nullptr);
    if (opened != SQLITE_OK) {
        // The library's words name neither the file nor why.
        try {
            CheckResult(opened, QString());
        } catch (ESQLiteException &error) {
            error.SetMessage(SQLiteFileNames::OpenFailureText(QString::fromUtf8(FSQLite3Driver->sqlite3_errmsg(FDB)),
                                                              FFileName, opened));
            throw;
        }
    }
    // A database being made gets them too: its schema is written here.
    FSQLite3Driver->sqlite3_collation_needed(FDB, this, &TDLSQLiteDatabase::CollationNeededCallback);
    // Before the first read: a file another connection is writing answers busy for a moment.
    FSQLite3Driver->sqlite3_busy_timeout(FDB, BusyTimeoutMs);

    SetDefensive(true);
    FDefensiveSuspended = false;

    const QByteArray key = GetEncryptionKeys(QStringLiteral("main"));
    if (!key.isEmpty()) {
        int result = 0;
        if (FSQLite3Driver->sqlite3_key) {
            result = FSQLite3Driver->sqlite3_key(FDB, key.constData(), int(key.size()));
        } else if (FSQLite3Driver->sqlite3_key_v2) {
            result = FSQLite3Driver->sqlite3_key_v2(FDB, "main", key.constData(), int(key.size()));
        } else {
            throw CreateError(QStringLiteral("SQLite library does not support encryption."), true);
        }
        CheckResult(result, QString());
    }

    try {
        Execute(QStringLiteral("select name from sqlite_master limit 0, 0"));
    } catch (ESQLiteException &error) {
        // The first read of the file: its failure says which file and why, never the query that read it.
        QString text = QString::fromUtf8(FSQLite3Driver->sqlite3_errmsg(FDB));
        const int code = FSQLite3Driver->sqlite3_extended_errcode(FDB);
        if (error.GetParam(QStringLiteral("ErrorCode")) == QLatin1String("26")) {
            error.SetIsFatal(true);
            if (!key.isEmpty()) {
                text = QStringLiteral("File is encrypted or not a SQLite3 database or encryption key does not match");
            } else if (SQLiteFileVersion(OpenPath(FFileName)) == 2) {
                text = QStringLiteral("Database version is not supported");
            }
        }
        error.SetMessage(SQLiteFileNames::OpenFailureText(text, FFileName, code));
        error.SetParam(QStringLiteral("SQL"), QString());
        throw;
    }

    FSQLite3Driver->sqlite3_progress_handler(FDB, ProgressSteps, &TDLSQLiteDatabase::ProgressCallback, this);
    FProfileHooked = false;
    SyncProfileHook();
    Execute(QStringLiteral("pragma full_column_names = 0"));
    Execute(QStringLiteral("pragma foreign_keys = ON"));
    FLoadExtensionEnabled = false;
    SetLoadExtensionEnabled(true);

    if (FDB) {
        try {
            Execute(QStringLiteral("savepoint test"));
            Execute(QStringLiteral("rollback"));
        } catch (const std::exception &) {
            throw CreateError(QStringLiteral("SQLite versions prior to 3.6.8 are not supported"), true);
        }
        if (FSQLite3Driver->sqlite3_rollback_hook) {
            FSQLite3Driver->sqlite3_rollback_hook(FDB, &TDLSQLiteDatabase::RollbackCallback, this);
        }
    }
    FCatalog.Opened();
}

void TDLSQLiteDatabase::CreateDatabase(int AAutoVacuum, int APageSize, const QString &AEncoding,
                                       const QByteArray &AEncryptionKey)
{
    // Refused before the key is stored: while connected, storing it would rekey
    // the open database.
    if (Connected()) {
        throw CreateError(QStringLiteral("Already connected"), true);
    }
    SetEncryptionKeys(QStringLiteral("main"), AEncryptionKey);
    bool createdFile = false;
    try {
        if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_driver_present()) {
            throw CreateError(QStringLiteral("SQLite Library not loaded"), true);
        }
        if (!IsMemoryName(FFileName) && FileExists(FFileName)) {
            throw CreateError(TextFormat::Format(QStringLiteral("File %s already exists"), {FFileName}), true);
        }
        createdFile = !IsMemoryName(FFileName);
        OpenDatabase(true);
        // Auto-vacuum last: once it is set the page size of the new file is fixed.
        FDatabaseParams->SetPageSize(APageSize);
        FDatabaseParams->SetEncoding(AEncoding);
        FDatabaseParams->SetAutoVacuum(AAutoVacuum);
    } catch (...) {
        DoDisconnect();
        // A leftover file would make the next attempt fail with "already exists".
        if (createdFile) {
            QFile::remove(OpenPath(FFileName));
        }
        throw;
    }
}

void TDLSQLiteDatabase::AfterTransaction(std::function<void()> AAction)
{
    FAfterTransaction.push_back(std::move(AAction));
    if (!InTransaction()) {
        RunAfterTransaction();
    }
}

void TDLSQLiteDatabase::RunAfterTransaction() noexcept
{
    // Taken first: an action's own statements find none waiting.
    std::vector<std::function<void()>> actions = std::exchange(FAfterTransaction, {});
    for (const std::function<void()> &action : actions) {
        try {
            action();
        } catch (const std::exception &error) {
            TLogging::Log(QStringLiteral("an action waiting for the end of a transaction failed: ") +
                          ExceptionMessage(error));
        } catch (...) {
            TLogging::Log(QStringLiteral("an action waiting for the end of a transaction failed"));
        }
    }
}

void TDLSQLiteDatabase::DoDisconnect()
{
    // Closing under a stepping statement would finalize it inside sqlite3_step.
    if (FStep.Depth > 0) {
        throw EConnectionBusy(QStringLiteral("A statement is still running on this connection: it cannot be "
                                             "closed from inside its own callbacks"));
    }
    TLogging::Log(QStringLiteral("disconnect ") + QFileInfo(FFileName).fileName());
    FAfterTransaction.clear();
    if (HasPendingChanges()) {
        // Only the destructor and a failed open get here with changes (CheckDisconnect refuses otherwise).
        TLogging::Log(QStringLiteral("disconnect rolls back uncommitted changes of ") +
                      QFileInfo(FFileName).fileName());
    }
    if (InTransaction()) {
        try {
            Rollback();
        } catch (const std::exception &error) {
            // Closing the handle rolls back as well.
            TLogging::Log(QStringLiteral("rollback on disconnect failed: ") + ExceptionMessage(error));
        }
    }
    if (FDB) {
        if (FSQLite3Driver->sqlite3_profile) {
            FSQLite3Driver->sqlite3_profile(FDB, nullptr, nullptr);
        }
        FProfileHooked = false;
        FSQLite3Driver->sqlite3_progress_handler(FDB, ProgressSteps, nullptr, nullptr);
        if (FSQLite3Driver->sqlite3_rollback_hook) {
            FSQLite3Driver->sqlite3_rollback_hook(FDB, nullptr, nullptr);
        }
        ReleaseStructureHold();
        for (TSQLiteSQLHandle *handle : std::as_const(FSQLHandles)) {
            handle->Finalize();
        }
        FStatementCache->Clear();
        if (FSQLite3Driver->sqlite3_close_v2) {
            FSQLite3Driver->sqlite3_close_v2(FDB);
        } else {
            FSQLite3Driver->sqlite3_close(FDB);
        }
        FDB = nullptr;
    }
    FSavepoints.Clear();
    FEncoding.reset();
    FOwnerThread = nullptr;
    RefreshDatabaseList();
}

void TDLSQLiteDatabase::SetDefensive(bool AOn)
{
    int ignored = 0;
    FSQLite3Driver->sqlite3_db_config(FDB, DefensiveConfig, AOn ? 1 : 0, &ignored);
}

void TDLSQLiteDatabase::WithShadowTablesWritable(const std::function<void()> &AWork)
{
    CheckConnected();
    if (FDefensiveSuspended) {
        AWork();
        return;
    }
    struct TRestore {
        TDLSQLiteDatabase &Database;
        ~TRestore()
        {
            // A statement prepared meanwhile may write a shadow table: none is kept.
            Database.FStatementCache->Clear();
            Database.SetDefensive(true);
        }
    } restore{*this};
    SetDefensive(false);
    AWork();
}

// ---------------------------------------------------------------------------
// Keys

void TDLSQLiteDatabase::SetEncryptionKeys(const QString &ADatabaseName, const QByteArray &AValue)
{
    const QString name = SQLiteDatabase::KeyName(ADatabaseName);
    StoreKey(name, AValue);
    if (!FDB) {
        return;
    }
    const void *bytes = AValue.isEmpty() ? nullptr : AValue.constData();
    int result = 0;
    if (FSQLite3Driver->sqlite3_rekey_v2) {
        result = FSQLite3Driver->sqlite3_rekey_v2(FDB, name.toUtf8().constData(), bytes, int(AValue.size()));
    } else if (FSQLite3Driver->sqlite3_rekey) {
        if (name != QLatin1String("main")) {
            throw CreateError(QStringLiteral("Encryption v2 is not supported by the SQLite library."), true);
        }
        result = FSQLite3Driver->sqlite3_rekey(FDB, bytes, int(AValue.size()));
    } else {
        throw CreateError(QStringLiteral("Encryption is not supported by the SQLite library."), true);
    }
    CheckResult(result, QString());
}

void TDLSQLiteDatabase::StoreKey(const QString &AName, const QByteArray &AValue)
{
    FEncryptionKeys.insert(AName, AValue);
    FKnownKeys.Add(AValue);
}

QString SQLiteDatabase::KeyName(const QString &ADatabaseName)
{
    const QString name = UnquoteIdentifier(ADatabaseName).toLower();
    return name.isEmpty() ? QStringLiteral("main") : name;
}

QByteArray TDLSQLiteDatabase::GetEncryptionKeys(const QString &ADatabaseName) const
{
    return FEncryptionKeys.value(SQLiteDatabase::KeyName(ADatabaseName));
}

void TDLSQLiteDatabase::TrackKeyPragma(const TStatementFacts &AFacts)
{
    const QString name = AFacts.PragmaName.toLower();
    if (AFacts.PragmaValue.isEmpty() || !SqlSecrets::IsKeyPragma(name)) {
        return;
    }
    // Masked from now on whatever the library made of it.
    FKnownKeys.Add(SQLiteStatementFacts::KeyLiteralToBytes(AFacts.PragmaValue));
    if (!FSQLite3Driver->sqlite3drv_supports_encryption() && !FSQLite3Driver->sqlite3drv_supports_encryption_v2()) {
        return;
    }
    // "pragma aux.rekey" changes the key of aux, not that of main.
    const QString schema = SQLiteDatabase::KeyName(AFacts.DatabaseName);
    if (name == QLatin1String("key") || name == QLatin1String("rekey")) {
        StoreKey(schema, SQLiteStatementFacts::KeyLiteralToBytes(AFacts.PragmaValue));
    } else if (name == QLatin1String("hexkey") || name == QLatin1String("hexrekey")) {
        const QString hex = SQLiteStatementFacts::UnquoteValue(AFacts.PragmaValue);
        StoreKey(schema, SQLiteStatementFacts::KeyLiteralToBytes(QStringLiteral("x'") + hex + u'\''));
    }
}

// ---------------------------------------------------------------------------
// Library callbacks

void TDLSQLiteDatabase::RollbackCallback(void *AContext)
{
    // Inside the library's rollback: only noted, the change check after the statement tells.
    ++static_cast<TDLSQLiteDatabase *>(AContext)->FRollbacks;
}

int TDLSQLiteDatabase::ProgressCallback(void *AContext)
{
    auto *database = static_cast<TDLSQLiteDatabase *>(AContext);
    bool continueRun = true;
    try {
        // The busy state is entered only where code of ours or the event loop runs:
        // a callback that finds neither handler nor pump due costs no more than the clock.
        if (database->FOnProgress) {
            database->EnterStepBusy();
            database->DoOnProgress(continueRun);
        }
        // Keep the window alive, at most every 30 ms; only the Stop action gets through.
        if (continueRun && database->FStep.Depth > 0 && database->FOwnerIsMain) {
            continueRun = database->PumpIfDue();
        }
    } catch (...) {
        // Nothing may unwind through the library: stop the statement and raise
        // the handler's error once the step is back.
        database->FStep.CallbackError = std::current_exception();
        continueRun = false;
    }
    return continueRun ? 0 : 1;
}

bool TDLSQLiteDatabase::PumpIfDue()
{
    const std::int64_t now = SQLiteStatement::CoarseMilliseconds();
    if (FStep.PumpStart == SQLiteDatabase::TStepState::NoPumpStart) {
        FStep.PumpStart = now;
    } else if (now - FStep.PumpStart >= 30 && EnterStepBusy()) {
        FStep.PumpStart = now;
        TMainThreadBusy::Instance().PumpEvents();
        // Stop on the progress form of the operation this statement belongs to.
        return !TMainThreadBusy::Instance().StopRequested();
    }
    return true;
}

bool TDLSQLiteDatabase::EnterStepBusy()
{
    if (FStep.Depth == 0 || !FOwnerIsMain) {
        return false;
    }
    if (!FStep.Busy) {
        if (!ThreadIdentity::IsMainThread()) {
            return false;
        }
        FStep.Busy.emplace(this);
    }
    return true;
}

void TDLSQLiteDatabase::SyncProfileHook()
{
    // The library times every statement while a profile hook is set: only while
    // someone listens.
    const bool wanted = bool(OnProfile) || bool(OnProfileText);
    if (wanted == FProfileHooked || !FDB || !FSQLite3Driver->sqlite3drv_supports_profile()) {
        return;
    }
    FSQLite3Driver->sqlite3_profile(FDB, wanted ? &TDLSQLiteDatabase::ProfileCallback : nullptr,
                                    wanted ? this : nullptr);
    FProfileHooked = wanted;
}

void TDLSQLiteDatabase::ProfileCallback(void *AContext, const char *ASQL, quint64 ATime)
{
    auto *database = static_cast<TDLSQLiteDatabase *>(AContext);
    if ((!database->OnProfile && !database->OnProfileText) || ConnectionChecks::Quiet(database)) {
        return;
    }
    // Fires on the thread that runs the statement: a worker's statements are
    // logged too, so the handler must be safe on any thread.
    try {
        // The text handler keeps a copy and neither runs events nor starts
        // statements: nothing can see the busy state, which would cost every
        // statement of a script an event filter put up and taken down.
        if (database->OnProfileText) {
            database->OnProfileText(database, ASQL, ATime);
            return;
        }
        if (ThreadIdentity::IsMainThread()) {
            database->EnterStepBusy();
        }
        database->OnProfile(database, SQLiteStatementFacts::ShownSQL(QString::fromUtf8(ASQL)), ATime);
    } catch (const std::exception &error) {
        TLogging::Log(QStringLiteral("profile handler failed: ") + ExceptionMessage(error));
    } catch (...) {
        TLogging::Log(QStringLiteral("profile handler failed"));
    }
}

void TDLSQLiteDatabase::CollationNeededCallback(void *AContext, sqlite3 *ADB, int, const char *AName)
{
    auto *database = static_cast<TDLSQLiteDatabase *>(AContext);
    if (database->FAutoInstallGenericCollations) {
        CreateGenericCollation(*database->FSQLite3Driver, ADB, AName);
    }
}

void SQLiteDatabase::InstallGenericCollations(const TSQLite3Driver &ADriver, sqlite3 *ADB)
{
    ADriver.sqlite3_collation_needed(ADB, const_cast<TSQLite3Driver *>(&ADriver), &GenericCollationNeeded);
}

// ---------------------------------------------------------------------------
// Errors

static_assert(SQLITE_OK == 0 && SQLITE_ROW == 100 && SQLITE_DONE == 101, "CheckResult's codes");

int TDLSQLiteDatabase::RaiseError(int AErrorCode, const QString &ASQL, const TParams *AParams)
{
    try {
        FSQLite3Driver->sqlite3drv_check_error_msg(FDB, AErrorCode, nullptr);
    } catch (std::exception &error) {
        DecorateError(error, ASQL, AParams);
        throw;
    }
    return AErrorCode;
}

ESQLiteException TDLSQLiteDatabase::CreateError(const QString &AMsg, bool AIsFatal)
{
    ESQLiteException error(AMsg);
    error.SetIsFatal(AIsFatal);
    DecorateError(error, QString(), nullptr);
    return error;
}

void TDLSQLiteDatabase::DecorateError(std::exception &AError, const QString &ASQL, const TParams *AParams)
{
    QList<SQLiteErrorDecoration::TParam> params;
    // ATTACH ... KEY ? binds its key: no value of such a statement is shown.
    const bool secretValues = AParams && ASQL.contains(QLatin1String("key"), Qt::CaseInsensitive) &&
                              SQLiteStatementFacts::Inspect(ASQL).Command == TInspectedCommand::icAttach;
    if (AParams) {
        for (const TParam &param : *AParams) {
            SQLiteErrorDecoration::TParam described;
            switch (SQLiteDatabase::BindKindOf(param.DataType())) {
            case SQLiteDatabase::TBindKind::bkText:
                described.Kind = SQLiteErrorDecoration::TParamKind::pkText;
                break;
            case SQLiteDatabase::TBindKind::bkInteger:
                described.Kind = param.DataType() == TFieldType::ftLargeint
                                     ? SQLiteErrorDecoration::TParamKind::pkInt64
                                     : SQLiteErrorDecoration::TParamKind::pkInteger;
                break;
            case SQLiteDatabase::TBindKind::bkBoolean:
                described.Kind = SQLiteErrorDecoration::TParamKind::pkBoolean;
                break;
            case SQLiteDatabase::TBindKind::bkFloat:
                described.Kind = SQLiteErrorDecoration::TParamKind::pkFloat;
                break;
            default:
                break;
            }
            if (!param.IsNull()) {
                described.Value = param.Value().ToQVariant();
                if (secretValues && described.Kind != SQLiteErrorDecoration::TParamKind::pkOther) {
                    described.Kind = SQLiteErrorDecoration::TParamKind::pkText;
                    described.Value = QStringLiteral("***");
                }
            }
            params.append(described);
        }
    }
    // The statement is shown with its keys masked; the error position is moved
    // to where it lies in the masked text.
    const QString shown = SQLiteStatementFacts::ShownSQL(ASQL);
    int offset = FLastErrorByteOffset;
    if (shown != ASQL && offset >= 0) {
        const int pos = SQLiteErrorCharPos(ASQL, offset);
        offset = pos > 0 ? int(SQLiteStatementFacts::ShownSQL(ASQL.left(pos - 1)).toUtf8().size()) : -1;
    }
    SQLiteErrorDecoration::DecorateError(AError, AliasName(), FFileName, shown, offset, params);
    FLastErrorByteOffset = -1;
    auto *error = dynamic_cast<ECustomException *>(&AError);
    if (!error) {
        return;
    }
    // The library's own message may quote the token near the error, and our own
    // messages name the file, whose name may hold a key parameter.
    error->SetMessage(SQLiteStatementFacts::ShownText(error->Message(), ASQL));
    const QStringList names = error->Names();
    for (const QString &name : names) {
        // The result codes are ours and callers read them: a key such as '26'
        // must not turn "ErrorCode" into "***".
        if (name.compare(QLatin1String("ErrorCode"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("ExtendedErrorCode"), Qt::CaseInsensitive) == 0) {
            continue;
        }
        error->SetParam(name, SQLiteStatementFacts::ShownText(error->GetParam(name), ASQL));
    }
}

void SQLiteDatabase::RegisterClasses()
{
    ClassRegistry::RegisterClass<TDLSQLiteDatabase>();
}
