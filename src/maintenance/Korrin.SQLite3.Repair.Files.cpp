// SPDX-License-Identifier: GPL-3.0-or-later
// The files of repair and recovery: the schema text of a damaged file run
// one statement at a time under a guard, the new file put beside the file
// the user named or swapped in for the source, and one that could not be
// written removed.
#include "maintenance/Korrin.SQLite3.Repair.h"

#include "maintenance/Korrin.SQLite3.Repair.Private.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/FileIdentity.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/TextFormat.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

using namespace Repair;

// Runs schema statements under an authorizer that refuses ATTACH, DETACH and `load_extension`, and
// moves a finished database into place. `Run` does not set the authorizer; a `TGuard` must be
// alive on the same connection for the refusals to apply. For a separate destination,
// `WriteBeside` builds under a partial name and `Finish` removes, keeps or moves the result,
// calling `SettleTarget` before a move. For a repair in place, `SwapIn` empties the source's WAL,
// locks the source, then exchanges the files and keeps the original as a backup.
int DenyOutsideTheFile(void *, int ACode, const char *, const char *AArg2, const char *, const char *)
{
    if (ACode == SQLITE_ATTACH || ACode == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    // For SQLITE_FUNCTION, SQLite passes the function's name as the second text argument and null
    // as the first.
    if (ACode == SQLITE_FUNCTION && AArg2 && qstricmp(AArg2, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// Whether only blanks, semicolons and comments follow a statement.
bool OnlyBlanksFollow(const char *ATail)
{
    const char *p = ATail;
    // A null tail counts as nothing following. For "; -- end" the loop reaches the terminator and
    // the answer is true; for "; drop" it stops at the d with false.
    while (p && *p) {
        if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f' || *p == '\v') {
            ++p;
        } else if (p[0] == '-' && p[1] == '-') {
            while (*p && *p != '\n') {
                ++p;
            }
        } else if (p[0] == '/' && p[1] == '*') {
            const char *end = std::strstr(p + 2, "*/");
            // SQLite lets an unclosed block comment run to the end of the text, so nothing that
            // could run is left.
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
    // The driver holds its functions as pointers, and this one can be null. Throwing from the
    // constructor keeps a caller from going on without a working guard.
    if (!FDriver.sqlite3_set_authorizer) {
        throw ECustomException(QStringLiteral("This SQLite library cannot guard the statements it runs."));
    }
    FDriver.sqlite3_set_authorizer(FDB, &DenyOutsideTheFile, nullptr);
}

// A connection has one authorizer, so clearing it leaves none: of two guards nested on one
// connection, the inner one ends the protection of both.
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
    // Compiles the first statement alone and points `tail` at what follows it. On failure SQLite
    // leaves `stmt` null, so there is nothing to finalize.
    if (ADriver.sqlite3_prepare_v2(ADB, ASQL, -1, &stmt, &tail) != SQLITE_OK) {
        return failed(ErrorOf(ADriver, ADB), ADriver.sqlite3_extended_errcode(ADB));
    }
    // Checked before the first step, so "create table t(a); drop table u" is refused whole, with
    // neither part run.
    if (!OnlyBlanksFollow(tail)) {
        ADriver.sqlite3_finalize(stmt);
        return failed(QStringLiteral("the statement is followed by more text, which is not run"), SQLITE_ERROR);
    }
    // Blank or comment-only text compiles to no statement, which counts as success.
    if (!stmt) {
        return {};
    }
    int step = SQLITE_ROW;
    while ((step = ADriver.sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    QString error;
    // The message and code are read before `sqlite3_finalize`, while the connection still
    // describes the failed step.
    if (step != SQLITE_DONE) {
        error = failed(ErrorOf(ADriver, ADB), ADriver.sqlite3_extended_errcode(ADB));
    }
    ADriver.sqlite3_finalize(stmt);
    return error;
}

bool RebuildStatements::IsWriteFailure(int ACode)
{
    // Extended codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xFF is 10, SQLITE_IOERR.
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

// A name that does not exist counts as removed. A failure does not stop the loop, so the remaining
// names are still tried.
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

// True when no WAL with content remains beside the target. SQLite could take one left there for
// the new file's own after the replacement. AError is set only on false.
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
    // SQLite usually hands out a handle even when opening fails, so both paths close it. Closing
    // the last connection can itself empty the WAL, so the check comes afterwards.
    ADriver.sqlite3_close(db);
    // `wal` may hold file details cached before the checkpoint, hence the fresh QFileInfo objects.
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
    // `AEnding` is asked only once the build has returned, so it can answer from how the build
    // went.
    Finish(ADriver, partial, ADest, existed, AEnding(), AWhat, ALog);
}

// The partial file is removed when the run ended unwritten or empty, kept under its own name when
// a stopped run would replace an existing file, and otherwise moved to ADest. If the move fails,
// it is kept too.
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
    // The order matters: the short circuit keeps ADest from being replaced while its old WAL still
    // holds changes.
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

namespace {

// Whether a journal beside a database holds nothing to roll back: empty, or
// its first byte zero, which is how SQLite tells a journal that is not hot.
bool JournalHoldsNothing(const QString &AFileName)
{
    QFile journal(AFileName);
    // A journal that cannot be opened counts as holding something, which makes `SwapIn` stop.
    if (!journal.open(QIODevice::ReadOnly)) {
        return false;
    }
    char first = 0;
    return journal.size() == 0 || (journal.read(&first, 1) == 1 && first == 0);
}

} // namespace

// True means that ASource now names the new file and ABackup the original. On false ABackup is
// left untouched, and the log names ATemporary as the place of the new database.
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
        // The block closes this file before the connection is opened: on POSIX systems, closing
        // any descriptor of a file drops the process's locks on it.
        QFile file(ASource);
        const QByteArray header = file.open(QIODevice::ReadOnly) ? file.read(20) : QByteArray();
        // The length 16 takes in the terminating zero of the header text. A short or unreadable
        // header leaves `wal` false, and the WAL steps below are skipped.
        wal = header.size() == 20 && header.startsWith(QByteArray("SQLite format 3", 16)) && header[18] == 2 &&
              header[19] == 2;
    }
    // An original that is not replaced stays as the user had it, in its own journal mode.
    const auto keepOriginal = [&] {
        if (!wal || !source.DB) {
            return;
        }
        // SQLite cannot change into WAL mode inside a transaction, so the one opened by "begin
        // exclusive" has to end first.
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
    // The key has to be set before the first statement reads the file.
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
        // A WAL or journal left here could be applied to the new file once that bears the source's
        // name.
        return failed(
            TextFormat::Format(QStringLiteral("The companion file \"%s\" remains."), {QFileInfo(companion).fileName()}),
            true);
    }
    if (wal) {
        // The new file keeps the journal mode the original was in.
        try {
            // Declared inside the try block so that it is destroyed before the check for a
            // leftover WAL below.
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
        // The exchange is given the database file alone, so changes still in this WAL would be
        // left behind.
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
    // The source connection stays open across the exchange, so a lock it obtained is still held
    // while the names change.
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
    // Cleared so that the destructor of `source` does not close the handle a second time.
    source.DB = nullptr;
    if (!error.isEmpty()) {
        ALog(error);
    }
    ABackup = backup;
    ALog(QStringLiteral("The original database has been kept as ") + backup);
    return true;
}
