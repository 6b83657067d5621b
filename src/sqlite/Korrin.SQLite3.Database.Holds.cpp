// SPDX-License-Identifier: GPL-3.0-or-later
// Cursor holders, holds and the idle cursor release: how the connection lets go of
// the read locks its datasets keep, so that other connections can write.
#include "sqlite/Korrin.SQLite3.Database.h"

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/ThreadIdentity.h"

#include <QThread>

namespace {

constexpr qint64 IdleReleaseAfterMs = 1000;

} // namespace

void TDLSQLiteDatabase::RegisterCursorHolder(IDLCursorHolder *AHolder)
{
    if (!AHolder || !FCursorHolders || FCursorHolders->contains(AHolder)) {
        return;
    }
    FCursorHolders->append(AHolder);
}

void TDLSQLiteDatabase::UnregisterCursorHolder(IDLCursorHolder *AHolder)
{
    if (!AHolder || !FCursorHolders) {
        return;
    }
    FCursorHolders->removeAll(AHolder);
}

void TDLSQLiteDatabase::ReleaseCursors()
{
    // The read a structure scope holds goes too.
    ReleaseStructureHold();
    if (!FCursorHolders) {
        return;
    }
    // A holder may unregister itself, or another, while it lets go.
    const QList<IDLCursorHolder *> holders = *FCursorHolders;
    for (qsizetype i = holders.size() - 1; i >= 0; --i) {
        if (FCursorHolders && FCursorHolders->contains(holders.at(i))) {
            holders.at(i)->ReleaseCursor();
        }
    }
}

bool TDLSQLiteDatabase::AnyCursorReading() const
{
    if (!FCursorHolders) {
        return false;
    }
    for (IDLCursorHolder *holder : std::as_const(*FCursorHolders)) {
        if (holder->IsLoading()) {
            return true;
        }
    }
    return false;
}

void TDLSQLiteDatabase::NoteRead()
{
    // The wall clock (a local time conversion) is read only when asked for: a
    // read of every window notes itself here.
    FLastLockClock.start();
    if (FIdleRelease) {
        FIdleRelease->Wake();
    }
}

TDateTime TDLSQLiteDatabase::GetLastLockTime() const
{
    return FLastLockClock.isValid() ? DateTime::Now() - double(FLastLockClock.elapsed()) / DateTime::MSecsPerDay : 0;
}

void TDLSQLiteDatabase::ResetHandles(const TSQLiteSQLHandle *AExcept)
{
    // A lone statement run by Execute has nothing to reset but itself.
    if (FSQLHandles.size() != 1 || FSQLHandles.first() != AExcept) {
        const QList<TSQLiteSQLHandle *> handles = FSQLHandles;
        for (TSQLiteSQLHandle *handle : handles) {
            if (handle != AExcept) {
                handle->Reset();
            }
        }
    }
    ReleaseCursors();
    FLastLockClock.invalidate();
}

bool TDLSQLiteDatabase::IdleReleaseTick()
{
    if (FDestroying || !FDB || !FOwnerIsMain || !FLastLockClock.isValid()) {
        return false;
    }
    if (FStep.Depth > 0 || !FLastLockClock.hasExpired(IdleReleaseAfterMs) || AnyCursorReading()) {
        return true;
    }
    try {
        ResetHandles();
    } catch (const std::exception &error) {
        TLogging::Log(QStringLiteral("idle cursor release failed: ") + QString::fromUtf8(error.what()));
    }
    return FLastLockClock.isValid();
}

void TDLSQLiteDatabase::BeginHold()
{
    const int previous = FHoldDepth.fetch_add(1);
    if (previous != 0) {
        return;
    }
    // On the thread that opened the connection the answer is known since then.
    const bool main = FDB && FOwnerThread == QThread::currentThreadId() ? FOwnerIsMain : ThreadIdentity::IsMainThread();
    if (!main) {
        return;
    }
    // The statement to come may be a COMMIT: a count's read lock must not keep it waiting.
    BackgroundRecordCount::HoldBegan(this);
    if (!DatabaseHoldHook::Assigned()) {
        return;
    }
    try {
        DatabaseHoldHook::Call(this);
    } catch (...) {
        // The busy mark of the schema tree is cosmetic; the statement goes on.
    }
}

void TDLSQLiteDatabase::EndHold()
{
    int depth = FHoldDepth.load();
    while (depth > 0 && !FHoldDepth.compare_exchange_weak(depth, depth - 1)) {
    }
}

bool TDLSQLiteDatabase::Busy() const
{
    if (FHoldDepth.load() > 0) {
        return true;
    }
    if (!FDB) {
        return false;
    }
    if (FSQLite3Driver->sqlite3_txn_state) {
        return FSQLite3Driver->sqlite3_txn_state(FDB, nullptr) != SQLITE_TXN_NONE;
    }
    if (InTransaction()) {
        return true;
    }
    if (!FSQLite3Driver->sqlite3_next_stmt) {
        return false;
    }
    for (sqlite3_stmt *stmt = FSQLite3Driver->sqlite3_next_stmt(FDB, nullptr); stmt;
         stmt = FSQLite3Driver->sqlite3_next_stmt(FDB, stmt)) {
        if (StatementIsBusy(stmt)) {
            return true;
        }
    }
    return false;
}

bool TDLSQLiteDatabase::StatementIsBusy(sqlite3_stmt *AStatement) const
{
    return AStatement && FSQLite3Driver->sqlite3_stmt_busy && FSQLite3Driver->sqlite3_stmt_busy(AStatement) != 0;
}

int TDLSQLiteDatabase::OpenStatementCount() const
{
    return int(GetOpenStatements().size());
}

QList<QPair<QString, sqlite3_stmt *>> TDLSQLiteDatabase::GetOpenStatements() const
{
    QList<QPair<QString, sqlite3_stmt *>> statements;
    if (!FDB || !FSQLite3Driver->sqlite3_next_stmt) {
        return statements;
    }
    for (sqlite3_stmt *stmt = FSQLite3Driver->sqlite3_next_stmt(FDB, nullptr); stmt;
         stmt = FSQLite3Driver->sqlite3_next_stmt(FDB, stmt)) {
        // Lists of open statements end up in diagnostics: keys stay masked.
        const QString text = FSQLite3Driver->sqlite3_sql
                                 ? SQLiteStatementFacts::ShownSQL(QString::fromUtf8(FSQLite3Driver->sqlite3_sql(stmt)))
                                 : QString();
        statements.append({text, stmt});
    }
    return statements;
}

bool TDLSQLiteDatabase::IsOwnStatement(sqlite3_stmt *AStatement) const
{
    if (!AStatement) {
        return false;
    }
    for (const TSQLiteSQLHandle *handle : FSQLHandles) {
        if (handle->Handle() == AStatement) {
            return true;
        }
    }
    if (FCursorHolders) {
        for (IDLCursorHolder *holder : std::as_const(*FCursorHolders)) {
            if (holder->StatementHandle() == AStatement) {
                return true;
            }
        }
    }
    return false;
}

int TDLSQLiteDatabase::PageCount()
{
    try {
        return FDB ? GetRecordSet(QStringLiteral("pragma [main].page_count"))->GetValue(0, 0).toInt() : 0;
    } catch (const std::exception &) {
        return 0;
    }
}

int TDLSQLiteDatabase::PageSize()
{
    try {
        return FDB ? GetRecordSet(QStringLiteral("pragma [main].page_size"))->GetValue(0, 0).toInt() : 0;
    } catch (const std::exception &) {
        return 0;
    }
}
