// SPDX-License-Identifier: GPL-3.0-or-later
// The pager base (preparing, stepping, cancellation, progress, the window), the
// stepping and the kept strategies. The keyset strategy is in .Keyset.cpp,
// .KeysetDetection.cpp and .KeysetSeeks.cpp.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"
#include "sqlite/SQLiteStatementFacts.h"

#include <deque>

// Serves a query's rows one window at a time. LoadWindow opens the pager if needed, puts a
// progress relay on the connection and calls the strategy's DoLoadWindow, which steps a statement
// and hands rows to a sink or stores them as text. StepRow returns false both at the end and on
// cancellation, so FCancelled must be checked before the end of the result is recorded. The
// stepping strategy carries its statement from one load to the next; the kept strategy stores
// typed values and replays them through a second statement, so a sink reads both in the same way.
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
    // FFirstKey and FLastKey keep their old values; this flag alone says whether they apply.
    FHasKeys = false;
}

// Only stored rows can be read. After a load with a sink the rows are merely counted, so Count()
// may be 5 while GetRow(0) raises.
const QStringList &TCursorWindow::GetRow(int AIndex) const
{
    if (AIndex < 0 || AIndex >= FRows.size()) {
        throw ERangeError(QStringLiteral("Row index out of range (%1)").arg(AIndex));
    }
    return FRows.at(AIndex);
}

// Turns the stored rows only; the offset and the first and last key stay as they were set.
void TCursorWindow::Reverse()
{
    std::reverse(FRows.begin(), FRows.end());
}

// A single row appears as both first and last, as in "1|7|a .. |7|a". Rows that were only counted
// are left out, so a window filled through a sink gives "0".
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
    // Only the outermost scope installs the relay. A nested one would save the relay itself as the
    // previous handler, and EngineProgress would then call itself without end.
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
    // The counterpart of the constructor's test: inner scopes only count down. When the connection
    // went during the load, FDatabase is null and there is no slot to restore.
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
    // Remembered so that EnsureOpen can tell a reopened connection, which has another handle, from
    // the one the statements were prepared on.
    FHandle = FDatabase->Handle();
    FStats = TPagerStats();
    FCancelled = false;
    FEofRow = -1;
    DoOpen();
    // Set last: when DoOpen raises, the pager still counts as closed and the next Open starts
    // over.
    FOpen = true;
}

// The window loses its rows but not its offset, so after a reopen the base LoadNextWindow still
// asks for the rows behind the last window.
void TCursorPager::Close()
{
    if (!FOpen) {
        return;
    }
    DoClose();
    FWindow.Clear();
    FOpen = false;
}

// The base has no facts to keep and ignores the argument. Offset -1 means no position, which makes
// LoadNextWindow start at row 0.
void TCursorPager::Invalidate(bool)
{
    FWindow.Clear();
    FWindow.SetOffset(-1);
    FEofRow = -1;
    FCancelled = false;
    FLastRoute = TPagerRoute::prNone;
}

// Close comes first, while FDriver is still the one the old statements were prepared with. If the
// connection is down, Open then raises and the pager stays closed.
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
    // Each load starts uncancelled, so a Cancel made between two loads has no effect on the
    // second.
    FCancelled = false;
    FLastRoute = TPagerRoute::prNone;
    {
        // The limit holds for this load only.
        FDeliverLimit = ADeliverRows;
        // Resets the limit to -1, meaning no limit, also when DoLoadWindow raises.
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
    // Advances by the window size, not by the rows found: with size 50, offset 100 leads to 150
    // even if the window at 100 held 20 rows.
    return LoadWindow(FWindow.Offset() < 0 ? 0 : FWindow.Offset() + FWindowSize);
}

int TCursorPager::LoadPrevWindow()
{
    // Clamped at the start: with size 50, offset 30 leads to 0, so that window overlaps the
    // current one.
    return LoadWindow(std::max<qint64>(FWindow.Offset() - FWindowSize, 0));
}

// Scans the whole result with a statement of its own and keeps the newest FWindowSize rows in a
// queue. With 10 rows and size 3 it ends with rows 7 to 9, offset 7 and FEofRow 10. The rows are
// stored as text and do not pass through OnRow.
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
    // The window is replaced only after a complete scan, so a cancelled one leaves the former
    // rows, offset and FEofRow in place.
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
    // SQLite reports success with a null statement for text that holds only blanks or comments, so
    // both are tested.
    if (result != SQLITE_OK || !stmt) {
        // Read before the statement is finalized, because a later library call may replace the
        // connection's error text.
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
            // The caller has not received the statement yet, so nobody else could finalize it.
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
    // Clearing the caller's variable makes a repeated call harmless, such as Invalidate followed
    // by the destructor.
    AStmt = nullptr;
}

bool TCursorPager::StepRow(sqlite3_stmt *AStmt, bool ADiscard)
{
    if (!AStmt || FCancelled) {
        return false;
    }
    // The low byte is the primary result code: the extended code 516 (SQLITE_ABORT_ROLLBACK)
    // becomes 4, SQLITE_ABORT, and is handled as a cancellation below.
    const int result = FDatabase->Step(AStmt) & 0xff;
    if (result == SQLITE_ROW) {
        ++FStats.EngineSteps;
        if (ADiscard) {
            ++FStats.RowsDiscarded;
        }
        // EngineSteps counts from Open, not from the start of the load: at interval 100 the event
        // comes at steps 100, 200 and so on, whichever load they fall in. An interval below 1
        // turns it off. A cancel here gives up a row that was already stepped to.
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
    // An interrupt ends the load quietly through FCancelled; other failures raise.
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

// With a sink the window counts the row without storing it. For a window of 50 and a limit of 10,
// OnRow gets the first 10 rows and Count() still reaches 50.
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

// Leaves the window's count alone, since the load already counted this row when it stepped past
// it. The delivery limit is not consulted either.
bool TCursorPager::DeliverNextRow(sqlite3_stmt *AStmt)
{
    if (!OnRow || !StepRow(AStmt, false)) {
        return false;
    }
    ++FDelivered;
    OnRow(this, AStmt);
    return true;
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

// Runs inside the engine while a statement steps. The handler that held the slot before is asked
// first, and its refusal ends the load without asking OnProgress.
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
        // Counts the rows passed to DeliverRow with a sink since the outermost scope began; -1
        // says there are none yet, as during a long sort or skip.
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
    // Must happen here: FStmt no longer exists when the base destructor runs.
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
    // No valid offset equals -1, so the next load prepares the query afresh.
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

// Continues the statement when AOffset is where the last load ended, otherwise starts again and
// discards rows. With size 50, loading 0 and then 50 uses one statement; a request for 200 after
// that prepares anew and steps over rows 0 to 199.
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
    // A finished statement must not be stepped again: SQLite would restart it and deliver the
    // first rows once more.
    while (!FStmtDone) {
        if (!StepRow(FStmt, FSteppedRow < AOffset)) {
            if (!FCancelled) {
                FStmtDone = true;
                // Rows are numbered from 0, so the count of rows stepped is also the first row
                // past the end. It holds as well when AOffset lies beyond the result and the
                // window stays empty.
                FEofRow = FSteppedRow;
            }
            break;
        }
        if (FSteppedRow >= AOffset) {
            DeliverRow(FStmt);
        }
        // Stops on the window's last row without looking further. With 100 rows and size 50, the
        // load at 50 does not find the end; a load at 100 does, with one more step.
        if (++FSteppedRow >= end) {
            break;
        }
    }
    // A cancelled load has passed the row it stopped on: the next request starts again.
    FLastRecordLoaded = FCancelled ? -1 : end;
    FLastRoute = TPagerRoute::prRewindAndScan;
}

// ---------------------------------------------------------------------------
// The kept result of a statement that writes

TKeptCursorPager::~TKeptCursorPager()
{
    FinalizeStatement(FReplay);
}

QString TKeptCursorPager::DisplayName() const
{
    return QStringLiteral("kept result");
}

QString TKeptCursorPager::StrategyDescription() const
{
    return DisplayName() + QStringLiteral(" -- a statement that writes runs once; its rows are served from memory");
}

void TKeptCursorPager::Invalidate(bool AKeepFacts)
{
    TCursorPager::Invalidate(AKeepFacts);
    if (FRan) {
        // The base has just forgotten the end, but the kept rows survive, so their count still
        // gives it.
        FEofRow = FRowCount;
    }
}

// The first load goes through LoadWindow, which opens the pager and sets up progress before the
// statement runs. With 120 kept rows and size 50, the last window starts at 70.
int TKeptCursorPager::LoadLastWindow()
{
    if (!FRan) {
        LoadWindow(0);
        if (!FRan) {
            return 0;
        }
    }
    return LoadWindow(std::max<qint64>(FRowCount - FWindowSize, 0));
}

void TKeptCursorPager::DoOpen()
{
    // Open resets FEofRow just before this call; rows kept from an earlier handle supply it again.
    if (FRan) {
        FEofRow = FRowCount;
    }
}

void TKeptCursorPager::DoClose()
{
    // The replay statement belongs to the handle; the rows stay.
    FinalizeStatement(FReplay);
}

void TKeptCursorPager::DoLoadWindow(qint64 AOffset)
{
    // Stands when the rows are already in memory; Run overwrites it on the load that executes the
    // statement.
    FLastRoute = TPagerRoute::prCacheHit;
    if (!FRan) {
        Run();
        if (!FRan) {
            return;
        }
    }
    FWindow.Clear();
    FWindow.SetOffset(AOffset);
    // Clipped to the kept rows; an offset at or past their count makes the loop empty.
    const qint64 end = std::min(FRowCount, AOffset + FWindowSize);
    for (qint64 row = AOffset; row < end; ++row) {
        // Rows past the ones asked for are only counted.
        if (DeliveryDone()) {
            // Null is acceptable because DeliveryDone has established that a sink is set and its
            // limit used up, so DeliverRow only counts.
            DeliverRow(nullptr);
            continue;
        }
        if (!Replay(row)) {
            break;
        }
        DeliverRow(FReplay);
        // SQLite refuses to bind to a statement that stands on a row, so it is reset before the
        // next Replay.
        Driver().sqlite3_reset(FReplay);
    }
    FEofRow = FRowCount;
}

void TKeptCursorPager::Run()
{
    FLastRoute = TPagerRoute::prRewindAndScan;
    ++FStats.Rewinds;
    const TPreparedStatement prepared(*this, FSQL);
    sqlite3_stmt *stmt = prepared.Get();
    const int columns = Driver().sqlite3_column_count(stmt);
    // Once the statement has written, stopping it between rows would keep the write
    // and lose rows: only the engine's interrupt, which rolls it back, may stop it.
    struct TNoRowProgress {
        int &Interval;
        int Saved;
        ~TNoRowProgress() { Interval = Saved; }
    } noRowProgress{FProgressInterval, std::exchange(FProgressInterval, 0)};
    // Collected locally and moved into the members only after the last row, so a cancelled or
    // failing run leaves FRan false and no partial rows.
    std::vector<TValue> values;
    qint64 rows = 0;
    while (StepRow(stmt, false)) {
        for (int i = 0; i < columns; ++i) {
            TValue value;
            // Read before the value, because fetching a column as another type may convert it and
            // leave its reported type undefined.
            value.Type = Driver().sqlite3_column_type(stmt, i);
            switch (value.Type) {
            case SQLITE_INTEGER:
                value.Integer = Driver().sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                value.Float = Driver().sqlite3_column_double(stmt, i);
                break;
            case SQLITE_TEXT: {
                // The text is fetched before its length: this call may convert to UTF-8, and
                // sqlite3_column_bytes then measures the converted form. The explicit length also
                // preserves embedded zero bytes.
                const auto *text = reinterpret_cast<const char *>(Driver().sqlite3_column_text(stmt, i));
                value.Bytes = QByteArray(text ? text : "", Driver().sqlite3_column_bytes(stmt, i));
                break;
            }
            case SQLITE_BLOB: {
                // SQLite returns a null pointer for a zero-length blob; value.Type keeps it
                // distinct from SQL NULL.
                const auto *data = static_cast<const char *>(Driver().sqlite3_column_blob(stmt, i));
                value.Bytes = QByteArray(data ? data : "", Driver().sqlite3_column_bytes(stmt, i));
                break;
            }
            default:
                break;
            }
            values.push_back(std::move(value));
        }
        ++rows;
    }
    if (FCancelled) {
        return;
    }
    FValues = std::move(values);
    FKeptColumns = columns;
    FRowCount = rows;
    FRan = true;
    FEofRow = rows;
}

bool TKeptCursorPager::Replay(qint64 ARow)
{
    TSQLite3Driver &driver = Driver();
    // Prepared on first use and again after DoClose dropped it. Three columns give "select ?1, ?2,
    // ?3"; a bare parameter returns the type and value bound to it, so the sink sees the original
    // types.
    if (!FReplay) {
        QStringList marks;
        for (int i = 1; i <= FKeptColumns; ++i) {
            marks.append(u'?' + QString::number(i));
        }
        // Prepared without the pager's parameters: its own are the kept values.
        if (FDatabase->PrepareStatement(QStringLiteral("select ") + marks.join(QStringLiteral(", ")), FReplay) !=
                SQLITE_OK ||
            !FReplay) {
            FinalizeStatement(FReplay);
            throw ECursorPager(QStringLiteral("Could not prepare the kept rows: %1")
                                   .arg(QString::fromUtf16(
                                       static_cast<const char16_t *>(driver.sqlite3_errmsg16(FDatabase->Handle())))));
        }
        ++FStats.StatementsPrepared;
    }
    // Values lie row after row: with 3 columns, row 2 starts at index 6 and takes 6 to 8.
    const TValue *value = FValues.data() + ARow * FKeptColumns;
    for (int i = 1; i <= FKeptColumns; ++i, ++value) {
        // The kept bytes outlive the binding: the library need not copy them.
        switch (value->Type) {
        case SQLITE_INTEGER:
            driver.sqlite3_bind_int64(FReplay, i, value->Integer);
            break;
        case SQLITE_FLOAT:
            driver.sqlite3_bind_double(FReplay, i, value->Float);
            break;
        case SQLITE_TEXT:
            driver.sqlite3_bind_text(FReplay, i, value->Bytes.constData(), int(value->Bytes.size()), SQLITE_STATIC);
            break;
        case SQLITE_BLOB:
            driver.sqlite3_bind_blob(FReplay, i, value->Bytes.constData(), int(value->Bytes.size()), SQLITE_STATIC);
            break;
        default:
            driver.sqlite3_bind_null(FReplay, i);
            break;
        }
    }
    // A select without a table yields exactly one row, so one step positions the statement. On
    // success the caller reads the row and then resets.
    const int result = FDatabase->Step(FReplay) & 0xff;
    if (result == SQLITE_ROW) {
        return true;
    }
    // Reset on both failing paths, so that a later Replay can bind again.
    driver.sqlite3_reset(FReplay);
    if (result == SQLITE_ABORT || result == SQLITE_INTERRUPT) {
        FCancelled = true;
        return false;
    }
    throw ECursorPager(QStringLiteral("Could not read the kept rows: %1").arg(SQLiteResultCodeText(result)));
}

// Trimming inside the loop also removes semicolons separated by blanks: "select 1; ; " becomes
// "select 1". A semicolon followed by a comment stays, since the text does not end with it.
QString SQLWithoutTrailingSemicolons(const QString &ASQL)
{
    QString text = ASQL.trimmed();
    while (text.endsWith(u';')) {
        text.chop(1);
        text = text.trimmed();
    }
    return text;
}
