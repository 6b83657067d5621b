// SPDX-License-Identifier: GPL-3.0-or-later
// How a connection notices that its database may have changed, by its own
// statements, by other connections of this process or by other processes, and
// tells its listeners through OnChange; and whether its open transaction holds
// changes not yet committed.
//
// Three signatures are compared with the values the last check saw: the schema
// versions (they move with every schema change, from anywhere), the data
// versions (they move when another connection commits, also in WAL mode, where
// such a commit leaves the main file alone) and the total-changes counter (it
// moves with this connection's own writes, which data_version does not count); and
// the rollbacks, which undo writes without moving any of the three.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/ConnectionChecks.h"

#include "sqlite/Korrin.SQLite3.DatabaseSupport.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.DebugSwitches.h"
#include "system/Korrin.System.Logging.h"

#include <QFileInfo>

namespace {

// The values of one pragma for every schema of the list, joined with ",".
QString PragmaSignature(TSQLitePragmaOption &APragma, const QStringList &ASchemas)
{
    QStringList values;
    for (const QString &schema : ASchemas) {
        values.append(APragma.GetValue(QuoteIdentifierAlways(schema)));
    }
    return values.join(u',');
}

} // namespace

qint64 TDLSQLiteDatabase::GetChanges() const
{
    return FDB ? FSQLite3Driver->sqlite3drv_changes(FDB) : 0;
}

qint64 TDLSQLiteDatabase::GetTotalChanges() const
{
    return FDB ? FSQLite3Driver->sqlite3drv_total_changes(FDB) : 0;
}

qint64 TDLSQLiteDatabase::GetLastInsertRowID() const
{
    return FDB ? FSQLite3Driver->sqlite3_last_insert_rowid(FDB) : 0;
}

QString TDLSQLiteDatabase::GetSchemaVersionSignature()
{
    // Under a structure scope's read, no one else can have moved them since it read them.
    if (FStructure.Hold && !FStructure.HeldSchemaVersions.isEmpty()) {
        return FStructure.HeldSchemaVersions;
    }
    // The program's own question, not the user's statement.
    const TQuietStatements quiet(*this);
    return PragmaSignature(*GetPragmaByName(QStringLiteral("schema_version")), FCatalog.DatabaseNames());
}

QString TDLSQLiteDatabase::GetDataVersion()
{
    // This connection's commits never move them; others' are seen only by a new read.
    const bool held = FStructure.Hold && !FStructure.HeldSchemaVersions.isEmpty();
    if (held && !FStructure.HeldDataVersion.isEmpty()) {
        return FStructure.HeldDataVersion;
    }
    const TQuietStatements quiet(*this);
    QString versions = PragmaSignature(*GetPragmaByName(QStringLiteral("data_version")), FCatalog.DatabaseNames());
    if (held) {
        FStructure.HeldDataVersion = versions;
    }
    return versions;
}

bool TDLSQLiteDatabase::HasPendingChanges() const
{
    if (!FDB) {
        return false;
    }
    // A counter of changes would stay set after ROLLBACK and count autocommitted
    // statements; the library knows whether the transaction has written.
    if (FSQLite3Driver->sqlite3_txn_state) {
        return FSQLite3Driver->sqlite3_txn_state(FDB, nullptr) == SQLITE_TXN_WRITE;
    }
    return FSQLite3Driver->sqlite3_get_autocommit(FDB) == 0;
}

TBusyWaitOff::TBusyWaitOff(TDLSQLiteDatabase &ADatabase)
{
    TSQLite3Driver *driver = ADatabase.SQLite3Driver();
    sqlite3 *db = ADatabase.Handle();
    if (driver == nullptr || db == nullptr) {
        return;
    }
    // The library has no call that reads the wait: its pragma does, quietly.
    const TQuietStatements quiet(ADatabase);
    TStatementGuard stmt(driver);
    static constexpr char Sql[] = "pragma busy_timeout";
    if (driver->sqlite3_prepare_v2(db, Sql, int(sizeof Sql), &stmt.Ref(), nullptr) != SQLITE_OK ||
        driver->sqlite3_step(stmt.Get()) != SQLITE_ROW) {
        return;
    }
    FSavedMs = driver->sqlite3_column_int(stmt.Get(), 0);
    FDriver = driver;
    FDB = db;
    driver->sqlite3_busy_timeout(db, 0);
}

TBusyWaitOff::~TBusyWaitOff()
{
    if (FDB != nullptr) {
        FDriver->sqlite3_busy_timeout(FDB, FSavedMs);
    }
}

void TDLSQLiteDatabase::DisableChangeNotifications()
{
    ++FChangeLockCount;
}

void TDLSQLiteDatabase::EnableChangeNotifications()
{
    Q_ASSERT_X(FChangeLockCount > 0, "EnableChangeNotifications", "enable without a matching disable");
    if (FChangeLockCount > 0 && --FChangeLockCount == 0) {
        CheckForChanges();
    }
}

TChangeNotificationsOff::TChangeNotificationsOff(TDLSQLiteDatabase &ADatabase) : FDatabase(ADatabase)
{
    FDatabase.DisableChangeNotifications();
}

TChangeNotificationsOff::~TChangeNotificationsOff()
{
    try {
        FDatabase.EnableChangeNotifications();
    } catch (const std::exception &e) {
        WriteDiagnosticsLine(QStringLiteral("change check after held-off notifications: ") +
                             QString::fromUtf8(e.what()));
    }
}

void TDLSQLiteDatabase::CheckForChanges()
{
    if (FOpening || FDestroying || FChangeLockCount > 0 || !FDB) {
        return;
    }
    const QString schemaVersion = GetSchemaVersionSignature();
    const QString dataVersion = GetDataVersion();
    const qint64 totalChanges = GetTotalChanges();
    if (schemaVersion != FSchemaVersion) {
        // Another connection may have changed what this one read from the schema.
        FCatalog.ForgetSchema();
        DropHeldAnswers();
    }
    if (schemaVersion == FSchemaVersion && dataVersion == FDataVersion && totalChanges == FTotalChanges &&
        FRollbacks == FRollbacksSeen) {
        return;
    }
    FSchemaVersion = schemaVersion;
    FDataVersion = dataVersion;
    FTotalChanges = totalChanges;
    FRollbacksSeen = FRollbacks;
    DoChange();
}

void TDLSQLiteDatabase::CheckForOwnWrites()
{
    if (FOpening || FDestroying || FChangeLockCount > 0 || !FDB) {
        return;
    }
    // The versions are left to the next full check: another connection's commit
    // is seen there, as it is when no statement of this one runs at all.
    const qint64 totalChanges = GetTotalChanges();
    if (totalChanges == FTotalChanges) {
        return;
    }
    FTotalChanges = totalChanges;
    DoChange();
}

void TDLSQLiteDatabase::CheckForChangesAfterStatement()
{
    try {
        CheckForChanges();
    } catch (const ESQLiteException &error) {
        // The next check compares against the old values and catches up.
        TLogging::Log(QStringLiteral("change check failed: ") + error.Message());
    }
}

void TDLSQLiteDatabase::DoChange()
{
    if (OnChange) {
        OnChange(this);
    }
}

void TDLSQLiteDatabase::CheckDisconnect()
{
    // Closing would roll the changes back without anyone having asked for it.
    if (!FDestroying && HasPendingChanges()) {
        throw CreateError(QStringLiteral("The database has uncommitted changes: commit or roll them back before "
                                         "closing it"),
                          false);
    }
}
