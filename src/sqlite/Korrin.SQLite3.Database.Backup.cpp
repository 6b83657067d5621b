// SPDX-License-Identifier: GPL-3.0-or-later
// Attaching and detaching databases, with keys bound rather than written into
// the statement, and the copies of main into a new file: the online backup and
// VACUUM INTO. Neither copy may write into a file the connection has open.
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Database.Private.h"

#include "sqlite/SQLiteFileNames.h"
#include "sqlite/SQLiteStatement.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include "system/FileIdentity.h"
#include "system/NumberFormat.h"
#include "system/TextFormat.h"

#include <QFileInfo>
#include <QThread>

namespace {

static_assert(TDLSQLiteDatabase::BackupCancelled == SQLITE_INTERRUPT);

constexpr int BackupPagesPerStep = 256;
// Under the copy's own read transaction: as much as it takes without keeping
// the writer waiting long, still letting a Cancel through.
constexpr int HeldPagesPerStep = 16 * BackupPagesPerStep;
constexpr int BusyRetryMs = 50;

} // namespace

// ---------------------------------------------------------------------------
// Attach and detach

void TDLSQLiteDatabase::Attach(const QString &AFileName, const QString &AAlias, const QByteArray &AEncryptionKey)
{
    const QString attach = QStringLiteral("attach ") + Literals::QuoteTextLiteral(AFileName) + QStringLiteral(" as ") +
                           QuoteIdentifier(AAlias);
    if (!AEncryptionKey.isEmpty()) {
        // A library without a codec takes KEY and ignores it: the file would be
        // attached, or created, unencrypted.
        if (!FSQLite3Driver->sqlite3drv_supports_encryption() && !FSQLite3Driver->sqlite3drv_supports_encryption_v2()) {
            throw CreateError(QStringLiteral("SQLite library does not support encryption."), true);
        }
        TParams params;
        params.Add(QString(), TFieldType::ftBlob, Variant(AEncryptionKey));
        Execute(attach + QStringLiteral(" key ?"), &params);
        return;
    }
    try {
        Execute(attach);
    } catch (const std::exception &) {
        // Without KEY the library tries main's key; an unencrypted file needs the
        // empty key. Written as '' since no bytes bound would bind NULL, which is
        // "main's key" again.
        Execute(attach + QStringLiteral(" key ''"));
    }
}

void TDLSQLiteDatabase::Detach(const QString &AAlias)
{
    Execute(QStringLiteral("detach ") + QuoteIdentifier(AAlias));
}

int SQLiteDatabase::ParamIndex(TSQLite3Driver &ADriver, sqlite3_stmt *AStmt, const TParam &AParam, int APosition)
{
    const QString &name = AParam.Name();
    if (name.isEmpty()) {
        return APosition + 1;
    }
    if (name.front() == u'$' || name.front() == u':' || name.front() == u'@') {
        return ADriver.sqlite3_bind_parameter_index(AStmt, name.toUtf8().constData());
    }
    if (name.front() == u'?') {
        if (name.size() == 1) {
            return APosition + 1;
        }
        int index = 0;
        if (!NumberFormat::TryStrToInt(name.mid(1), index)) {
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(name.mid(1)));
        }
        return index;
    }
    return 0;
}

void TDLSQLiteDatabase::NoteBoundAttachKey(const TSQLiteSQLHandle &AHandle, const TParams *AParams)
{
    FBoundAttachKey.clear();
    if (!AParams || !AHandle.Prepared()) {
        return;
    }
    const TStatementFacts *known = AHandle.CurrentFacts();
    if (known && known->Command != TInspectedCommand::icAttach) {
        return;
    }
    const QString sql = AHandle.CurrentStatement();
    if (!known && !SQLiteStatement::Mentions(sql, QLatin1StringView("attach"))) {
        return;
    }
    const TStatementFacts facts = known ? *known : SQLiteStatementFacts::Inspect(sql);
    if (facts.Command != TInspectedCommand::icAttach || facts.KeyParameter.isEmpty()) {
        return;
    }
    sqlite3_stmt *stmt = AHandle.Handle();
    const QString &key = facts.KeyParameter;
    int keyIndex = 0;
    if (key == QLatin1String("?")) {
        // KEY ends the statement: a nameless ? there has the highest number.
        keyIndex = FSQLite3Driver->sqlite3_bind_parameter_count(stmt);
    } else if (key.startsWith(u'?')) {
        keyIndex = key.mid(1).toInt();
    } else {
        keyIndex = FSQLite3Driver->sqlite3_bind_parameter_index(stmt, key.toUtf8().constData());
    }
    // The last parameter bound at that index is the one the statement holds.
    for (int i = 0; i < AParams->Count(); ++i) {
        const TParam &param = AParams->Items(i);
        if (keyIndex < 1 || SQLiteDatabase::ParamIndex(*FSQLite3Driver, stmt, param, i) != keyIndex) {
            continue;
        }
        if (param.IsNull()) {
            FBoundAttachKey.clear();
        } else if (SQLiteDatabase::BindKindOf(param.DataType()) == SQLiteDatabase::TBindKind::bkBytes) {
            FBoundAttachKey = param.Value().AsBytes();
        } else {
            FBoundAttachKey = param.Value().AsString().toUtf8();
        }
        // Known before the statement runs, so that its own errors mask it.
        FKnownKeys.Add(FBoundAttachKey);
    }
}

// ---------------------------------------------------------------------------
// Copies

bool TDLSQLiteDatabase::IsDatabaseFile(const QString &AFileName)
{
    if (AFileName.isEmpty()) {
        return false;
    }
    QStringList files;
    files.append(FFileName);
    if (FDB) {
        // Asked of the library, not of the list: the list may lag behind a statement.
        try {
            QueryValueList(QStringLiteral("pragma database_list"), files, 2);
        } catch (const std::exception &) {
            // A connection that cannot answer now still knows what it last listed.
            for (const QString &line : GetDatabases()) {
                files.append(line.section(u'=', 1));
            }
        }
    }
    for (const QString &file : std::as_const(files)) {
        if (!SQLiteFileNames::IsMemoryName(file) && FileIdentity::IsFileOrCompanion(AFileName, file)) {
            return true;
        }
    }
    return false;
}

void TDLSQLiteDatabase::CheckCopyTarget(const QString &AFileName)
{
    if (IsDatabaseFile(AFileName)) {
        throw ECustomException(TextFormat::Format(
            QStringLiteral("Cannot copy the database into %s: the file is open on this connection"), {AFileName}));
    }
}

int TDLSQLiteDatabase::Backup(const QString &AFileName, const TProgressProc &AProgress)
{
    if (!GetEncryptionKeys(QStringLiteral("main")).isEmpty()) {
        throw ECustomException(QStringLiteral("Cannot backup encrypted database"));
    }
    if (!FSQLite3Driver || !FSQLite3Driver->sqlite3drv_supports_backup()) {
        throw ECustomException(QStringLiteral("SQLite library does not support the online backup API"));
    }
    CheckConnected();
    // Into its own file the copy would wait for itself for ever, or overwrite
    // an attached database under the connection's feet.
    CheckCopyTarget(AFileName);
    TSQLite3Driver &driver = *FSQLite3Driver;
    struct TTarget {
        TSQLite3Driver &Driver;
        sqlite3 *Handle = nullptr;
        ~TTarget() { Driver.sqlite3_close(Handle); }
    } target{driver};
    const int opened =
        driver.sqlite3_open_v2(QFileInfo(AFileName).absoluteFilePath().toUtf8().constData(), &target.Handle,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        return opened;
    }
    // Finishing before the copy is done rolls the target back to what it was.
    struct TBackup {
        TSQLite3Driver &Driver;
        sqlite3_backup *Handle;
        void Finish() { Driver.sqlite3_backup_finish(std::exchange(Handle, nullptr)); }
        ~TBackup()
        {
            if (Handle) {
                Finish();
            }
        }
    } backup{driver, driver.sqlite3_backup_init(target.Handle, "main", FDB, "main")};
    // A write by another connection makes the library start the copy again; once
    // that happened MaxBackupRestarts times the copy holds a read transaction of
    // its own, under which no writer can commit (a WAL writer can, but the copy
    // then reads the snapshot it began with), so it ends.
    struct TReadHold {
        TSQLite3Driver &Driver;
        sqlite3 *DB;
        bool Held = false;
        ~TReadHold()
        {
            if (Held) {
                Driver.sqlite3_exec(DB, "COMMIT", nullptr, nullptr, nullptr);
            }
        }
    } hold{driver, FDB};
    bool cancelled = false;
    bool held = false;
    int restarts = 0;
    int lastRemaining = -1;
    if (backup.Handle) {
        int step = SQLITE_OK;
        do {
            step = driver.sqlite3_backup_step(backup.Handle, held ? HeldPagesPerStep : BackupPagesPerStep);
            const int remaining = driver.sqlite3_backup_remaining(backup.Handle);
            // A step that copied and yet left no less to copy began again.
            if (step == SQLITE_OK && lastRemaining >= 0 && remaining >= lastRemaining) {
                ++restarts;
            }
            if (step == SQLITE_OK || step == SQLITE_DONE) {
                lastRemaining = remaining;
            }
            bool cancel = false;
            if (AProgress) {
                AProgress(remaining, driver.sqlite3_backup_pagecount(backup.Handle), cancel);
            }
            if (cancel) {
                // A copy that finished with this step stays finished.
                cancelled = step != SQLITE_DONE;
                break;
            }
            if (step == SQLITE_OK && restarts >= MaxBackupRestarts && !held) {
                // The one already open (a transaction of the caller's own) holds as well.
                if (driver.sqlite3_get_autocommit(FDB) != 0) {
                    hold.Held = driver.sqlite3_exec(FDB, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
                    if (!hold.Held || driver.sqlite3_exec(FDB, "SELECT count(*) FROM main.sqlite_master", nullptr,
                                                          nullptr, nullptr) != SQLITE_OK) {
                        throw ECustomException(QStringLiteral(
                            "The database kept changing while it was copied, and its writers left no moment to "
                            "finish the copy. The backup was stopped; try again when the database is written "
                            "less often."));
                    }
                }
                held = true;
            }
            if (step == SQLITE_BUSY || step == SQLITE_LOCKED) {
                QThread::msleep(BusyRetryMs);
            }
        } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
        backup.Finish();
    }
    return cancelled ? BackupCancelled : driver.sqlite3_errcode(target.Handle);
}

void TDLSQLiteDatabase::VacuumInto(const QString &AFileName)
{
    CheckConnected();
    CheckCopyTarget(AFileName);
    Execute(QStringLiteral("vacuum into ") + Literals::QuoteTextLiteral(AFileName));
}
