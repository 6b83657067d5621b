// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"
#include "maintenance/MaintenanceJob.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace Repair;

int DenyOutsideTheFile(void *, int ACode, const char *, const char *AArg2, const char *, const char *)
{
    if (ACode == SQLITE_ATTACH || ACode == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    if (ACode == SQLITE_FUNCTION && AArg2 && qstricmp(AArg2, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// Whether only blanks, semicolons and comments follow a statement.
bool OnlyBlanksFollow(const char *ATail)
{
    const char *p = ATail;
    while (p && *p) {
        if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') {
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '*') {
            const char *end = std::strstr(p + 2, "*/");
            if (!end) {
                return true;
            }
            p = end + 2;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Schema statements from a damaged file

RebuildStatements::TGuard::TGuard(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
{
    if (!FDriver.sqlite3_set_authorizer) {
        throw ECustomException(QStringLiteral("This SQLite library cannot guard the statements it runs."));
    }
    FDriver.sqlite3_set_authorizer(FDB, &DenyOutsideTheFile, nullptr);
}

RebuildStatements::TGuard::~TGuard()
{
    FDriver.sqlite3_set_authorizer(FDB, nullptr, nullptr);
}

QString RebuildStatements::Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const QString &ASQL, int *ACode)
{
    return Run(ADriver, ADB, ASQL.toUtf8().constData(), ACode);
}

QString RebuildStatements::Run(const TSQLite3Driver &ADriver, sqlite3 *ADB, const char *ASQL, int *ACode)
{
    const auto failed = [&](const QString &AError, int ACodeOf) {
        if (ACode) {
            *ACode = ACodeOf;
        }
        return AError;
    };
    if (ACode) {
        *ACode = SQLITE_OK;
    }
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (ADriver.sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, &tail) != SQLITE_OK) {
        return failed(ErrorOf(ADriver, ADB), ADriver.sqlite3_extended_errcode(ADB));
    }
    if (!OnlyBlanksFollow(tail)) {
        ADriver.sqlite3_finalize(stmt);
        return failed(QStringLiteral("the statement is followed by more text, which is not run"), SQLITE_ERROR);
    }
    if (!stmt) {
        return {};
    }
    int step = SQLITE_ROW;
    while ((step = ADriver.sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    QString error;
    if (step != SQLITE_DONE) {
        error = failed(ErrorOf(ADriver, ADB), ADriver.sqlite3_extended_errcode(ADB));
    }
    ADriver.sqlite3_finalize(stmt);
    return error;
}

bool RebuildStatements::IsWriteFailure(int ACode)
{
    switch (ACode & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOLFS:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return true;
    default:
        return false;
    }
}

bool RebuiltFile::Remove(const QString &AFileName)
{
    bool removed = true;
    for (const QString &name : QStringList{AFileName} + FileIdentity::CompanionNames(AFileName)) {
        if (QFileInfo::exists(name) && !QFile::remove(name)) {
            removed = false;
        }
    }
    return removed;
}

bool RebuiltFile::SettleTarget(const TSQLite3Driver &ADriver, const QString &ATarget, QString &AError)
{
    const QString target = FileIdentity::ResolvedPath(ATarget);
    const QFileInfo wal(target + QStringLiteral("-wal"));
    if (!wal.exists() || wal.size() == 0) {
        return true;
    }
    sqlite3 *db = nullptr;
    QString error;
    if (ADriver.sqlite3_open_v2(QFile::encodeName(target).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) ==
        SQLITE_OK) {
        ADriver.sqlite3_busy_timeout(db, 1000);
        char *message = nullptr;
        if (ADriver.sqlite3_exec(db, "pragma main.wal_checkpoint(truncate)", nullptr, nullptr, &message) != SQLITE_OK) {
            error = message ? QString::fromUtf8(message) : ErrorOf(ADriver, db);
        }
        ADriver.sqlite3_free(message);
    } else {
        error = ErrorOf(ADriver, db);
    }
    ADriver.sqlite3_close(db);
    if (!QFileInfo::exists(wal.filePath()) || QFileInfo(wal.filePath()).size() == 0) {
        return true;
    }
    AError = TextFormat::Format(QStringLiteral("the WAL beside %s still holds changes of it (%s)"),
                                {ATarget, error.isEmpty() ? QStringLiteral("another program may hold it") : error});
    return false;
}

QString RebuiltFile::RemoveUnwritten(const QString &AFileName, bool AInPlace)
{
    if (Remove(AFileName)) {
        return AInPlace ? QStringLiteral("The partial copy has been removed, and the database has been left as it was.")
                        : QStringLiteral("The partial copy has been removed.");
    }
    return (AInPlace ? QStringLiteral("The database has been left as it was; the partial copy could not be removed: ")
                     : QStringLiteral("The partial copy could not be removed: ")) +
           AFileName;
}

void RebuiltFile::WriteBeside(const TSQLite3Driver &ADriver, const QString &ADest,
                              const std::function<void(const QString &APartial)> &ABuild,
                              const std::function<TEnding()> &AEnding, const QString &AWhat,
                              const std::function<void(const QString &)> &ALog)
{
    const QString partial = FileIdentity::PartialNameFor(ADest);
    const bool existed = QFileInfo::exists(ADest);
    try {
        ABuild(partial);
    } catch (...) {
        Remove(partial);
        throw;
    }
    Finish(ADriver, partial, ADest, existed, AEnding(), AWhat, ALog);
}

void RebuiltFile::Finish(const TSQLite3Driver &ADriver, const QString &APartial, const QString &ADest, bool AExisted,
                         TEnding AEnding, const QString &AWhat, const std::function<void(const QString &)> &ALog)
{
    const QString left =
        AExisted ? TextFormat::Format(QStringLiteral("%s has been left as it was."), {ADest}) : QString();
    if (AEnding == TEnding::eUnwritten || AEnding == TEnding::eEmpty) {
        ALog(Remove(APartial) ? QStringLiteral("The partial copy has been removed.")
                              : QStringLiteral("The partial copy could not be removed: ") + APartial);
        if (!left.isEmpty()) {
            ALog(left);
        }
        return;
    }
    // A stopped run keeps what it wrote: under the name given, unless that would replace a file.
    if (AEnding == TEnding::eStopped && AExisted) {
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + APartial);
        ALog(left);
        return;
    }
    QString error;
    if (!SettleTarget(ADriver, ADest, error) || !FileIdentity::ReplaceTarget(APartial, ADest, error)) {
        ALog(TextFormat::Format(QStringLiteral("The %s database could not take the place of %s: %s"),
                                {AWhat, ADest, error}));
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + APartial);
        return;
    }
    if (!error.isEmpty()) {
        ALog(error);
    }
}

// ---------------------------------------------------------------------------
// The engine

QString TSQLiteRepair::UniqueFileName(const QString &ABase, const QString &ASuffix)
{
    QString name = ABase + ASuffix;
    for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i) {
        name = ABase + ASuffix + QStringLiteral("_%1").arg(i);
    }
    return name;
}

void TSQLiteRepair::LogText(const QString &AText)
{
    bool goOn = true;
    if (Callback) {
        Callback(AText, goOn);
    }
    if (!goOn) {
        FAborted = true;
    }
}

void TSQLiteRepair::Progress(std::int64_t ARows)
{
    FProgressPosition += ARows;
    if (OnProgress) {
        OnProgress(FProgressPosition);
    }
}

void TSQLiteRepair::SetWriteError(const QString &AError)
{
    if (FWriteError.isEmpty()) {
        FWriteError = AError.isEmpty() ? QStringLiteral("unknown error") : AError;
        LogText(QStringLiteral("Could not write the new database: ") + FWriteError);
    }
}

bool TSQLiteRepair::IsShadow(const QString &AName) const
{
    for (const QString &prefix : FShadowPrefixes) {
        if (AName.startsWith(prefix, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void TSQLiteRepair::ResultLine()
{
    if (FAborted) {
        LogText(QStringLiteral("Repair aborted!"));
    } else if (!FWriteError.isEmpty()) {
        LogText(QStringLiteral("Repair failed: the new database could not be written."));
    } else if (FSkippedRecords > 0 || FFailedObjects > 0 || FUncountedLoss || DamagedValues() > 0 ||
               FPartialRecords > 0) {
        // A count the log cannot vouch for is given as a bound.
        QString skipped;
        if (!FUncountedLoss) {
            skipped = TextFormat::Format(QStringLiteral("%d record(s) skipped"), {qint64(FSkippedRecords)});
        } else if (FSkippedRecords > 0) {
            skipped = TextFormat::Format(
                QStringLiteral("at least %d record(s) skipped (a damaged table could not be counted)"),
                {qint64(FSkippedRecords)});
        } else {
            skipped = QStringLiteral("an unknown number of records skipped (a damaged table could not be counted)");
        }
        if (DamagedValues() > 0) {
            skipped += TextFormat::Format(
                QStringLiteral(", %d record(s) kept with values from damaged overflow pages (empty where they could "
                               "not be read)"),
                {qint64(DamagedValues())});
        }
        if (FPartialRecords > 0) {
            skipped += TextFormat::Format(
                QStringLiteral(", %d record(s) kept with values that could not be read (written empty or NULL)"),
                {qint64(FPartialRecords)});
        }
        LogText(TextFormat::Format(QStringLiteral("Repair finished with problems: %s, %d object(s) not copied."),
                                   {skipped, FFailedObjects}));
    } else {
        LogText(QStringLiteral("Repair successful!"));
    }
}

void TSQLiteRepair::SQLiteRepair(TSQLite3Driver *ASQLite3Driver, const QString &ASourceFileName,
                                 const QString &ADestFileName, const QByteArray &AEncryptionKey, bool AInPlace)
{
    FAborted = false;
    FSkippedRecords = 0;
    FRefusedRecords = 0;
    FUncountedLoss = false;
    FDamagedValues = 0;
    FUnplacedDamage = 0;
    FPartialRecords = 0;
    FDamaged.clear();
    FFailedObjects = 0;
    FProgressPosition = 0;
    FReported = 0;
    FWriteError.clear();
    FModeFrom.clear();
    FCopied.clear();
    FBackupFileName.clear();
    FDriver = ASQLite3Driver;
    if (!FDriver) {
        throw ECustomException(QStringLiteral("No SQLite library is loaded."));
    }
    if (!AInPlace) {
        // Never into a database the program has open, nor into the source.
        if (FileIdentity::IsFileOrCompanion(ADestFileName, ASourceFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral(
                    "Cannot repair into %s: it is the database being repaired, or one of its companion files."),
                {ADestFileName}));
        }
        if (IsOpenFile && IsOpenFile(ADestFileName)) {
            throw ECustomException(TextFormat::Format(
                QStringLiteral("Cannot repair into %s: the file is a database open in the program."), {ADestFileName}));
        }
        if (QFileInfo(ADestFileName).isDir()) {
            throw ECustomException(
                TextFormat::Format(QStringLiteral("Cannot repair into %s: it is a folder."), {ADestFileName}));
        }
        // A new file takes the source's owner and mode from its start, as a rebuild in place does.
        FModeFrom = FileIdentity::ResolvedPath(ASourceFileName);
        // Written beside the file named, which it replaces only when whole.
        RebuiltFile::WriteBeside(
            *FDriver, ADestFileName,
            [&](const QString &APartial) { BuildRepairedDatabase(ASourceFileName, APartial, AEncryptionKey); },
            [this] {
                return !FWriteError.isEmpty() ? RebuiltFile::TEnding::eUnwritten
                       : FAborted             ? RebuiltFile::TEnding::eStopped
                                              : RebuiltFile::TEnding::eWhole;
            },
            QStringLiteral("repaired"), [this](const QString &AText) { LogText(AText); });
        ResultLine();
        return;
    }
    // Through a link, the file it points to is the one repaired and replaced.
    const QString source = FileIdentity::ResolvedPath(ASourceFileName);
    const QString temporary = UniqueFileName(source, QStringLiteral(".repaired"));
    FModeFrom = source;
    BuildRepairedDatabase(source, temporary, AEncryptionKey);
    if (!FWriteError.isEmpty()) {
        LogText(RebuiltFile::RemoveUnwritten(temporary, true));
        ResultLine();
        return;
    }
    if (FAborted) {
        LogText(QStringLiteral("Repair was stopped, so the database has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    // Rows lost to damage are what a repair gives up; rows or objects the new
    // file could not take are still in the original.
    if (FFailedObjects > 0 || FRefusedRecords > 0) {
        LogText(QStringLiteral("Not everything the database holds could be copied, so it has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    // A copy whose loss cannot be told may hold fewer rows than SQL still reads from the original.
    if (FUncountedLoss) {
        LogText(QStringLiteral("How many records the damage cost could not be told, so the database has been left as "
                               "it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + temporary);
        ResultLine();
        return;
    }
    if (!SwapInPlace(source, temporary, AEncryptionKey)) {
        return;
    }
    ResultLine();
}

namespace {

// Whether a journal beside a database holds nothing to roll back: empty, or
// its first byte zero, which is how SQLite tells a journal that is not hot.
bool JournalHoldsNothing(const QString &AFileName)
{
    QFile journal(AFileName);
    if (!journal.open(QIODevice::ReadOnly)) {
        return false;
    }
    char first = 0;
    return journal.size() == 0 || (journal.read(&first, 1) == 1 && first == 0);
}

} // namespace

bool RebuiltFile::SwapIn(TSQLite3Driver &ADriver, const QString &ASource, const QString &ATemporary,
                         const QByteArray &AKey, const QString &AWhat, const std::function<void(const QString &)> &ALog,
                         QString &ABackup)
{
    // Whatever a WAL or a journal still holds goes into the file itself, and
    // the file is held exclusively while it is swapped. The connection reads
    // no schema: the source's may be what is damaged.
    struct TRaw {
        TSQLite3Driver &Driver;
        sqlite3 *DB = nullptr;
        ~TRaw() { Driver.sqlite3_close(DB); }
        // The statement's error text, empty when it ran; its code into ACode.
        QString Run(const char *ASQL, int *ACode = nullptr) const
        {
            char *error = nullptr;
            const int code = Driver.sqlite3_exec(DB, ASQL, nullptr, nullptr, &error);
            if (ACode) {
                *ACode = code;
            }
            QString text;
            if (code != SQLITE_OK) {
                text = error ? QString::fromUtf8(error) : ErrorOf(Driver, DB);
            }
            Driver.sqlite3_free(error);
            return text;
        }
    } source{ADriver};
    // The header says whether the file is in WAL mode (both version bytes 2).
    bool wal = false;
    {
        QFile file(ASource);
        const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
        wal = header.size() == 20 && header.startsWith(QByteArray("SQLite format 3", 16)) && header[18] == 2 &&
              header[19] == 2;
    }
    // An original that is not replaced stays as the user had it, in its own journal mode.
    const auto keepOriginal = [&] {
        if (!wal || !source.DB) {
            return;
        }
        if (!ADriver.sqlite3_get_autocommit(source.DB)) {
            source.Run("rollback");
        }
        if (const QString error = source.Run("pragma main.journal_mode = wal"); !error.isEmpty()) {
            ALog(QStringLiteral("The source database could not be put back in WAL mode: ") + error);
        }
    };
    const auto failed = [&](const QString &AWhy, bool AHeldElsewhere) {
        ALog(AWhy);
        if (AHeldElsewhere) {
            ALog(QStringLiteral("The source database might be open elsewhere."));
        }
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + ATemporary);
        keepOriginal();
        return false;
    };
    const auto heldElsewhere = [](int ACode) {
        return (ACode & 0xFF) == SQLITE_BUSY || (ACode & 0xFF) == SQLITE_LOCKED;
    };
    if (ADriver.sqlite3_open_v2(QFile::encodeName(ASource).constData(), &source.DB, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        return failed(QStringLiteral("Error opening the source database: ") + ErrorOf(ADriver, source.DB), false);
    }
    ADriver.sqlite3_busy_timeout(source.DB, 1000);
    if (!AKey.isEmpty() && ADriver.sqlite3_key) {
        ADriver.sqlite3_key(source.DB, AKey.constData(), int(AKey.size()));
    }
    if (wal) {
        int code = SQLITE_OK;
        if (const QString error = source.Run("pragma main.wal_checkpoint(truncate)", &code); !error.isEmpty()) {
            return failed(QStringLiteral("Error writing the source database's WAL into it: ") + error,
                          heldElsewhere(code));
        }
        char *error = nullptr;
        QString mode;
        ADriver.sqlite3_exec(
            source.DB, "pragma main.journal_mode = delete",
            [](void *AMode, int, char **AValues, char **) {
                *static_cast<QString *>(AMode) = QString::fromUtf8(AValues[0] ? AValues[0] : "");
                return 0;
            },
            &mode, &error);
        ADriver.sqlite3_free(error);
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0) {
            return failed(QStringLiteral("The source database stays in WAL mode."), true);
        }
    }
    int code = SQLITE_OK;
    if (const QString error = source.Run("begin exclusive", &code); !error.isEmpty()) {
        // A file whose first page SQLite cannot read is one no program can be
        // writing; with no journal beside it, it is replaced as it stands.
        if (heldElsewhere(code)) {
            return failed(QStringLiteral("Error locking the source database: ") + error, true);
        }
        ALog(QStringLiteral("The source database could not be locked (%1); it is replaced as it stands.").arg(error));
    }
    for (const QString &companion : FileIdentity::CompanionNames(ASource)) {
        if (!QFileInfo::exists(companion)) {
            continue;
        }
        // The empty journal a truncating or persistent journal mode leaves; under
        // the exclusive lock nothing else can be writing it.
        if (companion.endsWith(QLatin1String("-journal")) && JournalHoldsNothing(companion) &&
            QFile::remove(companion)) {
            continue;
        }
        return failed(
            TextFormat::Format(QStringLiteral("The companion file \"%s\" remains."), {QFileInfo(companion).fileName()}),
            true);
    }
    if (wal) {
        // The new file keeps the journal mode the original was in.
        try {
            TDLSQLiteDatabase rebuilt;
            rebuilt.SetSQLite3Driver(&ADriver);
            rebuilt.SetFileName(ATemporary);
            if (!AKey.isEmpty()) {
                rebuilt.SetEncryptionKeys(QStringLiteral("main"), AKey);
            }
            rebuilt.Open();
            const QStringList mode =
                FirstColumn(ADriver, rebuilt.Handle(), QStringLiteral("pragma main.journal_mode = wal"));
            if (mode.value(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
                throw ECustomException(QStringLiteral("the journal mode stays ") + mode.value(0));
            }
        } catch (const std::exception &error) {
            return failed(QStringLiteral("Error putting the %1 database in WAL mode: ").arg(AWhat) + MessageOf(error),
                          false);
        }
        if (QFileInfo::exists(ATemporary + QStringLiteral("-wal"))) {
            return failed(QStringLiteral("The %1 database's WAL remains.").arg(AWhat), false);
        }
    }
    const QString backup = TSQLiteRepair::UniqueFileName(ASource, QStringLiteral(".bak"));
    ALog(TextFormat::Format(QStringLiteral("Keeping source database \"%s\" as \"%s\""),
                            {QFileInfo(ASource).fileName(), QFileInfo(backup).fileName()}));
    ALog(TextFormat::Format(QStringLiteral("Renaming temporary database \"%s\" to \"%s\""),
                            {QFileInfo(ATemporary).fileName(), QFileInfo(ASource).fileName()}));
    QString error;
    const bool swapped = FileIdentity::ReplaceKeepingOriginal(ATemporary, ASource, backup, error);
    if (!swapped) {
        ALog(QStringLiteral("Error renaming %1 database: ").arg(AWhat) + error);
        ALog(QStringLiteral("The %1 database has been saved to ").arg(AWhat) + ATemporary);
        keepOriginal();
        return false;
    }
    if (!ADriver.sqlite3_get_autocommit(source.DB)) {
        // The lock goes with the connection either way.
        source.Run("rollback");
    }
    ADriver.sqlite3_close(source.DB);
    source.DB = nullptr;
    if (!error.isEmpty()) {
        ALog(error);
    }
    ABackup = backup;
    ALog(QStringLiteral("The original database has been kept as ") + backup);
    return true;
}

bool TSQLiteRepair::SwapInPlace(const QString &ASource, const QString &ATemporary, const QByteArray &AKey)
{
    LogText(QStringLiteral("Closing source database"));
    const bool closed = !BeforeRepair || BeforeRepair();
    struct TAfter {
        const TNotifyEvent &Event;
        ~TAfter()
        {
            if (Event) {
                Event();
            }
        }
    } after{AfterRepair};
    if (!closed) {
        LogText(QStringLiteral("The source database was not closed, so it has been left as it was."));
        LogText(QStringLiteral("The repaired database has been saved to ") + ATemporary);
        return false;
    }
    return RebuiltFile::SwapIn(
        *FDriver, ASource, ATemporary, AKey, QStringLiteral("repaired"),
        [this](const QString &AText) { LogText(AText); }, FBackupFileName);
}

void TSQLiteRepair::BuildRepairedDatabase(const QString &ASource, const QString &ADest, const QByteArray &AKey)
{
    TDLSQLiteDatabase source;
    TDLSQLiteDatabase dest;
    source.SetSQLite3Driver(FDriver);
    source.SetFileName(ASource);
    Traits.Prepare(source);
    if (!AKey.isEmpty()) {
        source.SetEncryptionKeys(QStringLiteral("main"), AKey);
    }
    try {
        source.Open();
        for (const QString &note : Traits.LoadExtensions(source)) {
            LogText(note);
        }
        // Opening reads the header only: the schema's first read tells whether SQL can reach anything.
        FirstColumn(*FDriver, source.Handle(), QStringLiteral("select count(*) from main.sqlite_master"));
    } catch (const std::exception &error) {
        throw ECustomException(TextFormat::Format(
            QStringLiteral("Cannot read the database %s: %s\nRecover reads the file page by page and may reach "
                           "what Repair cannot."),
            {ASource, MessageOf(error)}));
    }
    int autoVacuum = 0;
    int pageSize = 4096;
    QString encoding = QStringLiteral("UTF-8");
    try {
        autoVacuum = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.auto_vacuum")).value(0).toInt();
        pageSize = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.page_size")).value(0).toInt();
        encoding = FirstColumn(*FDriver, source.Handle(), QStringLiteral("pragma main.encoding")).value(0);
    } catch (const std::exception &) {
        // The defaults from the first value that could not be read.
    }
    dest.SetSQLite3Driver(FDriver);
    dest.SetFileName(ADest);
    Traits.Prepare(dest);
    LogText(QStringLiteral("Creating database ") + ADest);
    dest.CreateDatabase(autoVacuum, pageSize, encoding, AKey);
    if (!FModeFrom.isEmpty()) {
        // Before any row is written: a private file's rows never sit in a file others can read.
        QString error;
        if (!FileIdentity::CopyOwnerAndMode(FModeFrom, ADest, error)) {
            throw ECustomException(error);
        }
    }
    Traits.LoadExtensions(dest);
    FSourceFile = ASource;
    FindDamagedOverflow(source, ASource);
    if (FAborted) {
        return;
    }
    // The schema text and every expression in it come from the damaged file.
    const RebuildStatements::TGuard sourceGuard(*FDriver, source.Handle());
    const RebuildStatements::TGuard destGuard(*FDriver, dest.Handle());
    LogText(QStringLiteral("Opening transaction"));
    sqlite3 *to = dest.Handle();
    FirstColumn(*FDriver, to, QStringLiteral("pragma foreign_keys = off"));
    FirstColumn(*FDriver, to, QStringLiteral("begin"));
    struct TCommit {
        TSQLiteRepair &Repair;
        sqlite3 *DB;
        ~TCommit()
        {
            const TSQLite3Driver &driver = *Repair.FDriver;
            Repair.LogText(QStringLiteral("Closing transaction"));
            if (!Repair.FWriteError.isEmpty()) {
                // A failed write may have ended the transaction already.
                if (!driver.sqlite3_get_autocommit(DB)) {
                    driver.sqlite3_exec(DB, "rollback", nullptr, nullptr, nullptr);
                }
                return;
            }
            int code = SQLITE_OK;
            if (const QString error = RebuildStatements::Run(driver, DB, "commit", &code); !error.isEmpty()) {
                Repair.SetWriteError(error);
                if (!driver.sqlite3_get_autocommit(DB)) {
                    driver.sqlite3_exec(DB, "rollback", nullptr, nullptr, nullptr);
                }
                return;
            }
            if (!Repair.FAborted) {
                Repair.CheckCopiedCounts(DB);
            }
        }
    } commit{*this, to};
    CopyObjects(source.Handle(), to);
}

void TSQLiteRepair::CheckCopiedCounts(sqlite3 *ADest)
{
    for (auto copied = FCopied.cbegin(); copied != FCopied.cend() && FWriteError.isEmpty(); ++copied) {
        QString held;
        try {
            held = FirstColumn(*FDriver, ADest,
                               QStringLiteral("select count(*) from main.") + QuoteIdentifierAlways(copied->Table))
                       .value(0);
        } catch (const std::exception &error) {
            SetWriteError(MessageOf(error));
            break;
        }
        if (held.toLongLong() != copied->Rows) {
            SetWriteError(TextFormat::Format(QStringLiteral("the new database holds %s record(s) of %s, where %d were "
                                                            "copied"),
                                             {held, copied->Table, qint64(copied->Rows)}));
        }
    }
}

void TSQLiteRepair::TableNotCopied(const QString &ATable)
{
    const auto counted = FCounts.constFind(ATable.toLower());
    if (counted == FCounts.cend()) {
        FUncountedLoss = true;
        LogText(
            TextFormat::Format(QStringLiteral("The records of %s could not be counted; none were copied."), {ATable}));
        return;
    }
    FSkippedRecords += *counted;
    LogText(TextFormat::Format(QStringLiteral("%d record(s) of %s were skipped."), {qint64(*counted), ATable}));
}

void TSQLiteRepair::CopyObjects(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    struct TSchemaRow {
        QString Type, Name, TableName, SQL;
        std::int64_t Root = 0;
    };
    std::vector<TSchemaRow> rows;
    {
        TStmt stmt(driver, ASource);
        if (const QString error =
                stmt.Prepare(QStringLiteral("select type, name, tbl_name, sql, rootpage from main.sqlite_master"));
            !error.isEmpty()) {
            throw ECustomException(error);
        }
        int step = SQLITE_ROW;
        while ((step = stmt.Step()) == SQLITE_ROW) {
            rows.push_back({stmt.Text(0), stmt.Text(1), stmt.Text(2), stmt.Text(3), stmt.Int(4)});
        }
        if (step != SQLITE_DONE) {
            throw ECustomException(stmt.Error());
        }
    }
    FVirtualTables.clear();
    FVirtualModules.clear();
    FContentless.clear();
    FShadowPrefixes.clear();
    FSourceTables.clear();
    FRootPages.clear();
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) != 0) {
            continue;
        }
        FSourceTables << row.Name;
        FRootPages.insert(row.Name.toLower(), row.Root);
        if (row.SQL.trimmed().left(20).compare(QLatin1String("CREATE VIRTUAL TABLE"), Qt::CaseInsensitive) == 0) {
            FVirtualTables << row.Name;
            FVirtualModules.insert(row.Name.toLower(), VirtualModule(row.SQL));
            FShadowPrefixes << row.Name + u'_';
            if (IsContentlessFullText(row.SQL)) {
                FContentless << row.Name;
            }
        }
    }
    if (!FVirtualTables.isEmpty()) {
        LogText(QStringLiteral("Virtual tables: ") + FVirtualTables.join(QStringLiteral(",")));
    }
    try {
        FExistingObjects = FirstColumn(driver, ADest, QStringLiteral("select name from main.sqlite_master"));
    } catch (const std::exception &) {
        FExistingObjects.clear();
    }
    QStringList tables;
    for (const TSchemaRow &row : rows) {
        if (row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0 &&
            !row.Name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) && !IsShadow(row.Name)) {
            if (FContentless.contains(row.Name, Qt::CaseInsensitive)) {
                tables << ShadowTablesOf(row.Name);
            } else {
                tables << row.Name;
            }
        }
    }
    CountRecords(ASource, tables);
    const auto existing = [this](const QString &AName) {
        return FExistingObjects.contains(AName, Qt::CaseInsensitive);
    };
    // A statement of the schema run on the new file; raises when it failed.
    const auto create = [&](const QString &ASQL) {
        int code = SQLITE_OK;
        if (const QString error = RebuildStatements::Run(driver, ADest, ASQL, &code); !error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            }
            throw ECustomException(error);
        }
    };
    // Triggers last: one made before a later table's rows would fire on them.
    std::vector<const TSchemaRow *> triggers;
    for (const TSchemaRow &row : rows) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        if (row.TableName.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) || IsShadow(row.Name)) {
            continue;
        }
        if (row.Type.compare(QLatin1String("trigger"), Qt::CaseInsensitive) == 0) {
            triggers.push_back(&row);
            continue;
        }
        const bool table = row.Type.compare(QLatin1String("table"), Qt::CaseInsensitive) == 0;
        try {
            if (!row.SQL.isEmpty()) {
                if (existing(row.Name)) {
                    LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                               {row.Name}));
                } else {
                    create(row.SQL);
                }
            }
            if (table && FContentless.contains(row.TableName, Qt::CaseInsensitive)) {
                CopyContentlessIndex(ASource, ADest, row.TableName);
            } else if (table) {
                CopyTableRows(ASource, ADest, row.TableName);
            }
        } catch (const std::exception &error) {
            if (!FWriteError.isEmpty()) {
                return;
            }
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row.Name, MessageOf(error)}));
            if (table && !FAborted) {
                TableNotCopied(row.TableName);
            }
        }
    }
    for (const TSchemaRow *row : triggers) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        if (existing(row->Name)) {
            LogText(TextFormat::Format(QStringLiteral("%s is already in the new database and is left as it is"),
                                       {row->Name}));
            continue;
        }
        try {
            create(row->SQL);
        } catch (const std::exception &error) {
            if (!FWriteError.isEmpty()) {
                return;
            }
            ++FFailedObjects;
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {row->Name, MessageOf(error)}));
        }
    }
    CopySequences(ASource, ADest);
    CopyStatistics(ASource, ADest);
    RebuildFullTextIndexes(ADest);
    for (const char *pragma : {"user_version", "application_id"}) {
        if (!FWriteError.isEmpty()) {
            return;
        }
        QString value;
        try {
            value = FirstColumn(driver, ASource, QStringLiteral("pragma main.%1").arg(QLatin1String(pragma))).value(0);
        } catch (const std::exception &error) {
            LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"),
                                       {QString::fromLatin1(pragma), MessageOf(error)}));
            continue;
        }
        int code = SQLITE_OK;
        const QString error = RebuildStatements::Run(
            driver, ADest, QStringLiteral("pragma main.%1 = %2").arg(QLatin1String(pragma)).arg(value.toLongLong()),
            &code);
        if (!error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            } else {
                LogText(
                    TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {QString::fromLatin1(pragma), error}));
            }
        }
    }
}

QStringList TSQLiteRepair::ShadowTablesOf(const QString &AVirtual) const
{
    QStringList shadows;
    for (const char *suffix : {"_content", "_data", "_idx", "_config", "_docsize", "_segments", "_segdir", "_stat"}) {
        const QString name = AVirtual + QLatin1String(suffix);
        const auto at = std::find_if(FSourceTables.cbegin(), FSourceTables.cend(), [&](const QString &ATable) {
            return ATable.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (at != FSourceTables.cend()) {
            shadows << *at;
        }
    }
    return shadows;
}

void TSQLiteRepair::CopyContentlessIndex(sqlite3 *ASource, sqlite3 *ADest, const QString &ATable)
{
    // Its index is its only copy of the words: made again it would be empty.
    LogText(TextFormat::Format(QStringLiteral("%s keeps no content: its index is copied as it is"), {ATable}));
    int defensive = 1;
    int ignored = 0;
    FDriver->sqlite3_db_config(ADest, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive);
    FDriver->sqlite3_db_config(ADest, SQLITE_DBCONFIG_DEFENSIVE, 0, &ignored);
    struct TRestore {
        const TSQLite3Driver &Driver;
        sqlite3 *DB;
        int Defensive;
        ~TRestore()
        {
            int ignored = 0;
            Driver.sqlite3_db_config(DB, SQLITE_DBCONFIG_DEFENSIVE, Defensive, &ignored);
        }
    } restore{*FDriver, ADest, defensive};
    for (const QString &shadow : ShadowTablesOf(ATable)) {
        if (Stopped()) {
            return;
        }
        // What the module wrote into its new tables goes: the source's rows take its place.
        int code = SQLITE_OK;
        if (const QString error = RebuildStatements::Run(
                *FDriver, ADest, QStringLiteral("delete from main.") + QuoteIdentifierAlways(shadow), &code);
            !error.isEmpty()) {
            if (RebuildStatements::IsWriteFailure(code)) {
                SetWriteError(error);
            }
            throw ECustomException(error);
        }
        CopyTableRows(ASource, ADest, shadow);
    }
}

void TSQLiteRepair::CountRecords(sqlite3 *ASource, const QStringList &ATables)
{
    FCounts.clear();
    LogText(QStringLiteral("Counting records"));
    LogText(QStringLiteral(" "));
    std::int64_t total = 0;
    for (const QString &table : ATables) {
        if (FAborted) {
            return;
        }
        // By the table's own b-tree: an index may be stale. Only where that
        // fails, by whichever the library picks, an index that still reads.
        const QString quoted = QStringLiteral("main.") + QuoteIdentifierAlways(table);
        QStringList counts{quoted};
        if (!FVirtualTables.contains(table, Qt::CaseInsensitive)) {
            counts.prepend(quoted + QStringLiteral(" not indexed"));
        } else {
            // A virtual table that cannot be read to its end still has a row of each of its rows in a table of its own.
            for (const char *shadow : {"_rowid", "_docsize", "_content"}) {
                if (FSourceTables.contains(table + QLatin1String(shadow), Qt::CaseInsensitive)) {
                    counts << QStringLiteral("main.") + QuoteIdentifierAlways(table + QLatin1String(shadow)) +
                                  QStringLiteral(" not indexed");
                }
            }
        }
        for (const QString &from : counts) {
            try {
                const std::int64_t count =
                    FirstColumn(*FDriver, ASource, QStringLiteral("select count(*) from ") + from)
                        .value(0)
                        .toLongLong();
                FCounts.insert(table.toLower(), count);
                total += count;
                break;
            } catch (const std::exception &) {
                // A table whose count fails adds nothing.
            }
        }
        LogText(QString(QChar(Backspace)) + QStringLiteral("Counting records: ") + QString::number(total));
    }
    if (OnTotal) {
        OnTotal(total);
    }
}

void TSQLiteRepair::CopySequences(sqlite3 *ASource, sqlite3 *ADest)
{
    const TSQLite3Driver &driver = *FDriver;
    TStmt read(driver, ASource);
    if (!read.Prepare(QStringLiteral("select name, seq from main.sqlite_sequence")).isEmpty()) {
        return;
    }
    TStmt write(driver, ADest);
    if (!write.Prepare(QStringLiteral("update main.sqlite_sequence set seq = max(seq, ?2) where name = ?1"))
             .isEmpty()) {
        return;
    }
    TStmt add(driver, ADest);
    add.Prepare(QStringLiteral("insert into main.sqlite_sequence(name, seq) select ?1, ?2 where not exists "
                               "(select 1 from main.sqlite_sequence where name = ?1)"));
    while (FWriteError.isEmpty() && read.Step() == SQLITE_ROW) {
        for (TStmt *stmt : {&write, &add}) {
            if (!stmt->Handle()) {
                continue;
            }
            BindColumn(driver, read.Handle(), 0, stmt->Handle(), 1);
            BindColumn(driver, read.Handle(), 1, stmt->Handle(), 2);
            if (stmt->Step() != SQLITE_DONE && RebuildStatements::IsWriteFailure(stmt->ErrorCode())) {
                SetWriteError(stmt->Error());
            }
            driver.sqlite3_reset(stmt->Handle());
        }
    }
}

void TSQLiteRepair::FindDamagedOverflow(TDLSQLiteDatabase &ASource, const QString &AFileName)
{
    LogText(QStringLiteral("Checking the database's overflow pages"));
    DamagedOverflow::TFindings findings;
    {
        // A whole pass over the file: the window lives on, and Stop ends it.
        const TChainedProgressHook pump(ASource, [this](bool &AContinue) {
            LogText(QString());
            AContinue = !FAborted;
        });
        findings = DamagedOverflow::Find(*FDriver, ASource.Handle(), AFileName);
    }
    if (FAborted) {
        return;
    }
    FDamaged = std::move(findings.Rows);
    if (!findings.Complete) {
        LogText(QStringLiteral("The check of the overflow pages did not finish: ") + findings.Error);
    }
    if (!FDamaged.empty()) {
        LogText(TextFormat::Format(QStringLiteral("%d record(s) run through damaged overflow pages."),
                                   {qint64(FDamaged.size())}));
    }
    // Rows whose tree the check could not name are counted as they are.
    for (const DamagedOverflow::TRow &row : FDamaged) {
        if (row.Root == 0) {
            ++FUnplacedDamage;
        }
    }
}

namespace {

// The schema made writable for one table the library reserves a name for and
// does not make itself: defensive mode off and writable_schema on, both as
// they were afterwards.
class TWritableSchema {
public:
    TWritableSchema(const TSQLite3Driver &ADriver, sqlite3 *ADB) : FDriver(ADriver), FDB(ADB)
    {
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, -1, &FDefensive);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, -1, &FWritable);
        int ignored = 0;
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, 0, &ignored);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, &ignored);
    }
    ~TWritableSchema()
    {
        int ignored = 0;
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_WRITABLE_SCHEMA, FWritable, &ignored);
        FDriver.sqlite3_db_config(FDB, SQLITE_DBCONFIG_DEFENSIVE, FDefensive, &ignored);
    }
    TWritableSchema(const TWritableSchema &) = delete;
    TWritableSchema &operator=(const TWritableSchema &) = delete;

private:
    const TSQLite3Driver &FDriver;
    sqlite3 *FDB;
    int FDefensive = 1;
    int FWritable = 0;
};

} // namespace

void TSQLiteRepair::CopyStatistics(sqlite3 *ASource, sqlite3 *ADest)
{
    // The planner's statistics, of every kind the source holds (a library
    // built otherwise may have written kinds this one neither makes nor
    // reads): the library makes the tables it knows, the others get the
    // source's columns; the rows are the source's.
    const TSQLite3Driver &driver = *FDriver;
    static const QStringList Plain{QStringLiteral("tbl"),      QStringLiteral("idx"),    QStringLiteral("stat"),
                                   QStringLiteral("sampleno"), QStringLiteral("sample"), QStringLiteral("neq"),
                                   QStringLiteral("nlt"),      QStringLiteral("ndlt")};
    bool analyzed = false;
    for (const char *kind : {"sqlite_stat1", "sqlite_stat2", "sqlite_stat3", "sqlite_stat4"}) {
        const QString table = QLatin1String(kind);
        if (!FWriteError.isEmpty()) {
            return;
        }
        if (!FSourceTables.contains(table, Qt::CaseInsensitive)) {
            continue;
        }
        QString error;
        int code = SQLITE_OK;
        QStringList columns;
        TStmt info(driver, ASource);
        error = info.Prepare(QStringLiteral("pragma main.table_info(%1)").arg(table));
        QStringList declared;
        while (error.isEmpty() && info.Step() == SQLITE_ROW) {
            const QString name = info.Text(1);
            columns << QuoteIdentifierAlways(name);
            // The library's own names stay bare, so the new schema reads as the library writes it.
            declared << (Plain.contains(name) ? name : columns.last());
        }
        if (error.isEmpty() && columns.isEmpty()) {
            error = QStringLiteral("its columns could not be read");
        }
        if (error.isEmpty() && !analyzed) {
            error = RebuildStatements::Run(driver, ADest, "analyze main.sqlite_schema", &code);
            analyzed = true;
        }
        if (error.isEmpty()) {
            TStmt exists(driver, ADest);
            error = exists.Prepare(
                QStringLiteral("select 1 from main.sqlite_master where type = 'table' and name = '%1'").arg(table));
            if (error.isEmpty() && exists.Step() != SQLITE_ROW) {
                exists.Finalize();
                const TWritableSchema writable(driver, ADest);
                error = RebuildStatements::Run(
                    driver, ADest, QStringLiteral("create table main.%1(%2)").arg(table, declared.join(u',')), &code);
            }
        }
        TStmt read(driver, ASource);
        TStmt write(driver, ADest);
        if (error.isEmpty()) {
            error = read.Prepare(QStringLiteral("select %1 from main.%2").arg(columns.join(u','), table));
        }
        if (error.isEmpty()) {
            QStringList params;
            for (int i = 1; i <= columns.size(); ++i) {
                params << QStringLiteral("?%1").arg(i);
            }
            error = write.Prepare(QStringLiteral("insert into main.%1(%2) values (%3)")
                                      .arg(table, columns.join(u','), params.join(u',')));
        }
        int step = SQLITE_ROW;
        while (error.isEmpty() && (step = read.Step()) == SQLITE_ROW) {
            for (int i = 0; i < columns.size(); ++i) {
                BindColumn(driver, read.Handle(), i, write.Handle(), i + 1);
            }
            if (write.Step() != SQLITE_DONE) {
                error = write.Error();
                code = write.ErrorCode();
            }
            driver.sqlite3_reset(write.Handle());
        }
        if (error.isEmpty() && step != SQLITE_DONE) {
            error = read.Error();
        }
        if (error.isEmpty()) {
            continue;
        }
        if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
            return;
        }
        ++FFailedObjects;
        LogText(TextFormat::Format(QStringLiteral("Could not copy %s: %s"), {table, error}));
    }
}

void TSQLiteRepair::RebuildFullTextIndexes(sqlite3 *ADest)
{
    for (const QString &table : FVirtualTables) {
        if (!FWriteError.isEmpty() || FAborted) {
            return;
        }
        if (!IsFullText(FVirtualModules.value(table.toLower())) || FContentless.contains(table, Qt::CaseInsensitive)) {
            continue;
        }
        // Made again from the content copied; a table without content of its own has none to make it from.
        const QString quoted = QuoteIdentifierAlways(table);
        int code = SQLITE_OK;
        const QString error = RebuildStatements::Run(
            *FDriver, ADest, QStringLiteral("insert into main.%1(%1) values ('rebuild')").arg(quoted), &code);
        if (error.isEmpty()) {
            LogText(QStringLiteral("Rebuilt the full-text index of ") + table);
        } else if (RebuildStatements::IsWriteFailure(code)) {
            SetWriteError(error);
        } else {
            LogText(
                TextFormat::Format(QStringLiteral("The full-text index of %s was not rebuilt: %s"), {table, error}));
        }
    }
}
