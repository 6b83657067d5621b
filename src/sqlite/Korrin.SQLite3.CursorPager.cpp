// SPDX-License-Identifier: GPL-3.0-or-later
// The pager base (preparing, stepping, cancellation, progress, the window) and
// the stepping strategy. The keyset strategy is in .Keyset.cpp.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"

#include <deque>

QString TCursorPager::RouteText(TPagerRoute ARoute)
{
    switch (ARoute) {
    case TPagerRoute::prNone:
        return QStringLiteral("-");
    case TPagerRoute::prCacheHit:
        return QStringLiteral("cache");
    case TPagerRoute::prStepForward:
        return QStringLiteral("step-forward");
    case TPagerRoute::prRewindAndScan:
        return QStringLiteral("REWIND+SCAN");
    case TPagerRoute::prKeysetSeek:
        return QStringLiteral("keyset-seek");
    case TPagerRoute::prKeysetLast:
        return QStringLiteral("keyset-last");
    case TPagerRoute::prKeysetAnchor:
        return QStringLiteral("keyset-anchor");
    case TPagerRoute::prKeysetRowExact:
        return QStringLiteral("keyset-row");
    case TPagerRoute::prKeysetRowNear:
        return QStringLiteral("keyset-row (approx)");
    }
    return QString();
}

// ---------------------------------------------------------------------------
// The window

void TCursorWindow::SetKeys(qint64 AFirst, qint64 ALast)
{
    FFirstKey = AFirst;
    FLastKey = ALast;
    FHasKeys = true;
}

void TCursorWindow::Clear()
{
    FRows.clear();
    FBumped = 0;
    FHasKeys = false;
}

const QStringList &TCursorWindow::GetRow(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FRows.size()) {
        throw ERangeError(QStringLiteral("Row index out of range (%1)").arg(AIndex));
    }
    return FRows.at(AIndex);
}

void TCursorWindow::Reverse()
{
    std::reverse(FRows.begin(), FRows.end());
}

QString TCursorWindow::Signature() const
{
    QString text = QString::number(FRows.size());
    if (!FRows.isEmpty()) {
        for (const QString &value : FRows.first()) {
            text += u'|' + value;
        }
        text += QStringLiteral(" .. ");
        for (const QString &value : FRows.last()) {
            text += u'|' + value;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------
// The base

TCursorPager::TEngineProgressScope::TEngineProgressScope(TCursorPager &APager) : FPager(APager)
{
    if (FPager.FEngineProgressDepth++ == 0 && FPager.FDatabase) {
        // A load steps many rows: they are one run for the event pump.
        FPager.FDatabase->BeginStepRun();
        FPager.FSavedEngineProgress = FPager.FDatabase->OnProgress();
        FPager.FRowsSinceProgress = 0;
        FPager.FDatabase->SetOnProgress([pager = &FPager](TDLSQLiteDatabase *ASender, bool &AContinue) {
            pager->EngineProgress(ASender, AContinue);
        });
    }
}

TCursorPager::TEngineProgressScope::~TEngineProgressScope()
{
    if (--FPager.FEngineProgressDepth == 0 && FPager.FDatabase) {
        FPager.FDatabase->SetOnProgress(std::exchange(FPager.FSavedEngineProgress, nullptr));
        FPager.FDatabase->EndStepRun();
    }
}

TCursorPager::TCursorPager(TDLSQLiteDatabase *ADatabase, const QString &ASQL, int AWindowSize)
    : FDatabase(ADatabase), FSQL(ASQL), FWindowSize(AWindowSize)
{
    if (!ADatabase) {
        throw ECursorPager(QStringLiteral("A pager needs a database"));
    }
}

TCursorPager::~TCursorPager()
{
    // Destroyed from inside one of its own loads: the connection must not keep calling it.
    if (FEngineProgressDepth > 0 && FDatabase) {
        FDatabase->SetOnProgress(std::exchange(FSavedEngineProgress, nullptr));
        FDatabase->EndStepRun();
    }
}

void TCursorPager::Open()
{
    if (FOpen) {
        return;
    }
    if (!FDatabase || !FDatabase->Connected()) {
        throw ECursorPager(QStringLiteral("The database is not connected"));
    }
    FDriver = FDatabase->SQLite3Driver();
    FHandle = FDatabase->Handle();
    FStats = TPagerStats();
    FCancelled = false;
    FEofRow = -1;
    DoOpen();
    FOpen = true;
}

void TCursorPager::Close()
{
    if (!FOpen) {
        return;
    }
    DoClose();
    FWindow.Clear();
    FOpen = false;
}

void TCursorPager::Invalidate(bool)
{
    FWindow.Clear();
    FWindow.SetOffset(-1);
    FEofRow = -1;
    FCancelled = false;
    FLastRoute = TPagerRoute::prNone;
}

void TCursorPager::EnsureOpen()
{
    if (FOpen && (!FDatabase || !FDatabase->Connected() || FDatabase->Handle() != FHandle)) {
        Close();
    }
    Open();
}

int TCursorPager::LoadWindow(qint64 AOffset, int ADeliverRows)
{
    EnsureOpen();
    if (AOffset < 0) {
        throw ECursorPager(QStringLiteral("Negative offset"));
    }
    FDelivered = 0;
    FCancelled = false;
    FLastRoute = TPagerRoute::prNone;
    {
        // The limit holds for this load only.
        FDeliverLimit = ADeliverRows;
        struct TLimit {
            int &Limit;
            ~TLimit() { Limit = -1; }
        } limit{FDeliverLimit};
        TEngineProgressScope hook(*this);
        DoLoadWindow(AOffset);
    }
    ++FStats.Windows;
    return FWindow.Count();
}

int TCursorPager::LoadNextWindow()
{
    return LoadWindow(FWindow.Offset() < 0 ? 0 : FWindow.Offset() + FWindowSize);
}

int TCursorPager::LoadPrevWindow()
{
    return LoadWindow(std::max<qint64>(FWindow.Offset() - FWindowSize, 0));
}

int TCursorPager::LoadLastWindow()
{
    EnsureOpen();
    FCancelled = false;
    FLastRoute = TPagerRoute::prRewindAndScan;
    TEngineProgressScope hook(*this);
    const TPreparedStatement prepared(*this, FSQL);
    sqlite3_stmt *stmt = prepared.Get();
    std::deque<QStringList> kept;
    qint64 stepped = 0;
    while (StepRow(stmt, false)) {
        ++stepped;
        kept.push_back(ReadRow(stmt));
        if (int(kept.size()) > FWindowSize) {
            kept.pop_front();
        }
    }
    if (FCancelled) {
        return 0;
    }
    FEofRow = stepped;
    FWindow.Clear();
    for (QStringList &row : kept) {
        FWindow.Add(std::move(row));
    }
    FWindow.SetOffset(stepped - qint64(kept.size()));
    ++FStats.Windows;
    ++FStats.Rewinds;
    return FWindow.Count();
}

sqlite3_stmt *TCursorPager::PrepareQuery(const QString &ASQL)
{
    sqlite3_stmt *stmt = nullptr;
    const int result = FDatabase->PrepareStatement(ASQL, stmt);
    if (result != SQLITE_OK || !stmt) {
        const QString message =
            result != SQLITE_OK
                ? QString::fromUtf16(static_cast<const char16_t *>(Driver().sqlite3_errmsg16(FDatabase->Handle())))
                : QStringLiteral("no statement");
        FinalizeStatement(stmt);
        // Both may hold a key: they are shown as the connection shows its own errors.
        throw ECursorPager(
            QStringLiteral("Could not prepare: %1\r\n%2")
                .arg(SQLiteStatementFacts::ShownText(message, ASQL), SQLiteStatementFacts::ShownSQL(ASQL)));
    }
    if (FParams && FParams->Count() > 0) {
        try {
            FDatabase->BindParamsToStatement(stmt, *FParams, ASQL);
        } catch (...) {
            FinalizeStatement(stmt);
            throw;
        }
    }
    ++FStats.StatementsPrepared;
    return stmt;
}

void TCursorPager::FinalizeStatement(sqlite3_stmt *&AStmt)
{
    // Also after the connection closed: the library keeps a closed handle alive
    // (a zombie) until its last statement is finalized.
    if (AStmt && FDriver) {
        FDriver->sqlite3_finalize(AStmt);
    }
    AStmt = nullptr;
}

bool TCursorPager::StepRow(sqlite3_stmt *AStmt, bool ADiscard)
{
    if (!AStmt || FCancelled) {
        return false;
    }
    const int result = FDatabase->Step(AStmt) & 0xff;
    if (result == SQLITE_ROW) {
        ++FStats.EngineSteps;
        if (ADiscard) {
            ++FStats.RowsDiscarded;
        }
        if (OnProgress && FProgressInterval >= 1 && FStats.EngineSteps % FProgressInterval == 0) {
            bool cancel = false;
            OnProgress(this, FStats.EngineSteps, cancel);
            if (cancel) {
                FCancelled = true;
                return false;
            }
        }
        return true;
    }
    if (result == SQLITE_DONE) {
        return false;
    }
    if (result == SQLITE_ABORT || result == SQLITE_INTERRUPT) {
        FCancelled = true;
        return false;
    }
    // The library's message may quote a value of the statement, a key among them.
    const QString message =
        QString::fromUtf16(static_cast<const char16_t *>(Driver().sqlite3_errmsg16(FDatabase->Handle())));
    throw ECursorPager(
        QStringLiteral("Step failed: %1")
            .arg(SQLiteStatementFacts::ShownText(message, QString::fromUtf8(Driver().sqlite3_sql(AStmt)))));
}

void TCursorPager::DeliverRow(sqlite3_stmt *AStmt)
{
    if (OnRow) {
        if (FDeliverLimit < 0 || FDelivered < FDeliverLimit) {
            ++FDelivered;
            OnRow(this, AStmt);
        }
        FWindow.Bump();
        ++FRowsSinceProgress;
    } else {
        FWindow.Add(ReadRow(AStmt));
    }
}

QStringList TCursorPager::ReadRow(sqlite3_stmt *AStmt) const
{
    const int count = Driver().sqlite3_column_count(AStmt);
    QStringList row;
    row.reserve(count);
    for (int i = 0; i < count; ++i) {
        row.append(SQLiteStatement::ColumnText(FDriver, AStmt, i));
    }
    return row;
}

void TCursorPager::EngineProgress(TDLSQLiteDatabase *ASender, bool &AContinue)
{
    AContinue = true;
    if (FSavedEngineProgress) {
        FSavedEngineProgress(ASender, AContinue);
        if (!AContinue) {
            FCancelled = true;
            return;
        }
    }
    if (OnProgress) {
        bool cancel = false;
        OnProgress(this, FRowsSinceProgress > 0 ? FRowsSinceProgress : -1, cancel);
        if (cancel) {
            FCancelled = true;
            AContinue = false;
        }
    }
}

// ---------------------------------------------------------------------------
// The stepping strategy

TSteppingCursorPager::~TSteppingCursorPager()
{
    FinalizeStatement(FStmt);
}

QString TSteppingCursorPager::DisplayName() const
{
    return QStringLiteral("stepping (6.0.1 behaviour)");
}

QString TSteppingCursorPager::StrategyDescription() const
{
    return DisplayName() +
           QStringLiteral(" -- one statement, kept only when the request continues where the last stopped");
}

void TSteppingCursorPager::Invalidate(bool AKeepFacts)
{
    TCursorPager::Invalidate(AKeepFacts);
    FinalizeStatement(FStmt);
    FStmtDone = false;
    FSteppedRow = 0;
    FLastRecordLoaded = -1;
}

void TSteppingCursorPager::DoOpen()
{
    FStmt = nullptr;
    FSteppedRow = 0;
    FLastRecordLoaded = -1;
    FStmtDone = false;
}

void TSteppingCursorPager::DoClose()
{
    FinalizeStatement(FStmt);
}

void TSteppingCursorPager::DoLoadWindow(qint64 AOffset)
{
    if (AOffset != FLastRecordLoaded) {
        FinalizeStatement(FStmt);
        FStmtDone = false;
        ++FStats.Rewinds;
    }
    if (!FStmt) {
        FStmt = PrepareQuery(FSQL);
        FColumnCount = Driver().sqlite3_column_count(FStmt);
        FSteppedRow = 0;
    }
    FWindow.Clear();
    FWindow.SetOffset(AOffset);
    const qint64 end = AOffset + FWindowSize;
    while (!FStmtDone) {
        if (!StepRow(FStmt, FSteppedRow < AOffset)) {
            if (!FCancelled) {
                FStmtDone = true;
                FEofRow = FSteppedRow;
            }
            break;
        }
        if (FSteppedRow >= AOffset) {
            DeliverRow(FStmt);
        }
        if (++FSteppedRow >= end) {
            break;
        }
    }
    // A cancelled load has passed the row it stopped on: the next request starts again.
    FLastRecordLoaded = FCancelled ? -1 : end;
    FLastRoute = TPagerRoute::prRewindAndScan;
}
