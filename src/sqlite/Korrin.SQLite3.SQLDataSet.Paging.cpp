// SPDX-License-Identifier: GPL-3.0-or-later
// How the SQL dataset gets its rows: windows through a cursor pager, record
// numbers and the known end, counts (now or on a worker), progress and
// cancellation. See the state drawing above TDLSQLDataSet.
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.System.Async.h"
#include "system/MainThreadBusy.h"
#include "system/UnhandledErrors.h"

#include <QTimer>

#include <chrono>
#include <climits>

namespace {

std::uint32_t NowTick(IAsyncClock *AClock)
{
    const qint64 ms =
        AClock
            ? AClock->NowMs()
            : std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                  .count();
    // 0 means "no cancel"; a tick that happens to be 0 is taken as 1.
    return std::max<std::uint32_t>(std::uint32_t(ms), 1);
}

// Whether AClause orders by AKey alone ("order by key [asc|desc]").
bool OrdersByKey(const QString &AClause, const QString &AKey, bool &ADescending)
{
    const QString prefix = QStringLiteral("order by ");
    if (!AClause.startsWith(prefix, Qt::CaseInsensitive)) {
        return false;
    }
    QString rest = AClause.mid(prefix.size()).trimmed();
    if (rest.contains(u',')) {
        return false;
    }
    ADescending = false;
    if (rest.endsWith(QLatin1String(" desc"), Qt::CaseInsensitive)) {
        ADescending = true;
        rest.chop(5);
    } else if (rest.endsWith(QLatin1String(" asc"), Qt::CaseInsensitive)) {
        rest.chop(4);
    }
    return UnquoteIdentifier(rest.trimmed()).compare(AKey, Qt::CaseInsensitive) == 0;
}

} // namespace

// Nesting of loads: the outermost fires OnLoadBegin and OnLoadEnd and, when no
// load remains, frees the pagers doomed meanwhile.
class TDLSQLDataSet::TLoadScope : public TDataSetExitScope {
public:
    explicit TLoadScope(TDLSQLDataSet &ADataSet) : FDataSet(ADataSet)
    {
        if (FDataSet.FLoadDepth++ == 0) {
            FDataSet.FLoadCancelled = false;
            if (FDataSet.OnLoadBegin) {
                FDataSet.OnLoadBegin(&FDataSet);
            }
        }
    }
    ~TLoadScope() noexcept(false)
    {
        if (--FDataSet.FLoadDepth > 0) {
            return;
        }
        if (!FDataSet.FInLoad) {
            FDataSet.FDoomedPagers.clear();
        }
        Restore([this] {
            if (FDataSet.OnLoadEnd) {
                FDataSet.OnLoadEnd(&FDataSet);
            }
        });
    }

private:
    TDLSQLDataSet &FDataSet;
};

// The connection held by a read of the dataset (so a counting worker does not
// yield to it) while it lives; pagers doomed meanwhile are freed at its end.
class TDLSQLDataSet::TReadHold {
public:
    explicit TReadHold(TDLSQLDataSet &ADataSet) : FDataSet(ADataSet), FDatabase(ADataSet.FDatabase)
    {
        FDataSet.FInLoad = true;
        FDatabase->BeginHold();
    }
    ~TReadHold()
    {
        FDataSet.FInLoad = false;
        if (FDataSet.FLoadDepth == 0) {
            FDataSet.FDoomedPagers.clear();
        }
        if (FDatabase) {
            FDatabase->EndHold();
        }
    }
    TReadHold(const TReadHold &) = delete;
    TReadHold &operator=(const TReadHold &) = delete;

private:
    TDLSQLDataSet &FDataSet;
    QPointer<TDLSQLiteDatabase> FDatabase;
};

// The connection's progress handler replaced by the dataset's relay while a
// window loads or the rows are counted; the replaced one is called first.
class TDLSQLDataSet::TProgressSwap {
public:
    TProgressSwap(TDLSQLDataSet &ADataSet, bool ACountRelay) : FDatabase(ADataSet.FDatabase)
    {
        if (!FDatabase) {
            return;
        }
        FSaved = FDatabase->OnProgress();
        FDatabase->SetOnProgress(
            [dataSet = &ADataSet, saved = FSaved, ACountRelay](TDLSQLiteDatabase *ASender, bool &AContinue) {
                if (saved) {
                    saved(ASender, AContinue);
                    if (!AContinue) {
                        dataSet->FLoadCancelled = true;
                        return;
                    }
                }
                dataSet->WindowProgress(AContinue, ACountRelay);
            });
    }
    ~TProgressSwap()
    {
        if (FDatabase) {
            FDatabase->SetOnProgress(FSaved);
        }
    }
    TProgressSwap(const TProgressSwap &) = delete;
    TProgressSwap &operator=(const TProgressSwap &) = delete;

private:
    QPointer<TDLSQLiteDatabase> FDatabase;
    TDLSQLiteDatabase::TProgressEvent FSaved;
};

TDLBufferedData *TDLSQLDataSet::Window() const
{
    return static_cast<TDLBufferedData *>(RecordStore());
}

qint64 TDLSQLDataSet::LastRecNo() const
{
    const TDLBufferedData *window = Window();
    return window ? window->LastRecNo() : 0;
}

// Record numbers are 32-bit: a larger total is held as the largest number.
void TDLSQLDataSet::SetLastRecNo(qint64 AValue)
{
    if (TDLBufferedData *window = Window()) {
        window->SetLastRecNo(std::clamp<qint64>(AValue, 0, INT_MAX));
    }
}

int TDLSQLDataSet::UnfilteredCount()
{
    const qint64 known = LastRecNo();
    // An estimate past 2^30 rows saturates rather than overflowing.
    return int(std::min<qint64>(FEofReached ? known : 2 * known, INT_MAX));
}

TKeysetCursorPager *TDLSQLDataSet::KeysetPager() const
{
    return dynamic_cast<TKeysetCursorPager *>(FPager.get());
}

bool TDLSQLDataSet::KeysetWorks() const
{
    const TKeysetCursorPager *pager = KeysetPager();
    return pager && pager->KeysetAvailable();
}

bool TDLSQLDataSet::ResultKept() const
{
    const auto *pager = dynamic_cast<const TKeptCursorPager *>(FPager.get());
    return pager && pager->Ran();
}

void TDLSQLDataSet::ForgetFailedLoad()
{
    ResetInitialization();
    if (!ResultKept()) {
        DropPager();
    }
}

TDLScrollStrategy TDLSQLDataSet::ScrollStrategy() const
{
    if (!FPager) {
        return TDLScrollStrategy::ssUnknown;
    }
    return KeysetWorks() ? TDLScrollStrategy::ssKeyset : TDLScrollStrategy::ssSequential;
}

QString TDLSQLDataSet::ScrollStrategyDescription() const
{
    return FPager ? FPager->StrategyDescription() : QString();
}

bool TDLSQLDataSet::CanSeekToRow() const
{
    const TKeysetCursorPager *pager = KeysetPager();
    return pager && pager->RandomAccessReady();
}

sqlite3_stmt *TDLSQLDataSet::StatementHandle()
{
    return FPager ? FPager->StatementHandle() : nullptr;
}

void TDLSQLDataSet::ReleaseCursor()
{
    if (!IsLoading() && FPager) {
        FPager->Invalidate(true);
    }
}

void TDLSQLDataSet::DropPager()
{
    if (!FPager) {
        return;
    }
    if (FLoadDepth > 0 || FInLoad) {
        // One of its loads may be on the stack: freed when the loads end.
        FPager->Cancel();
        FDoomedPagers.push_back(std::move(FPager));
    } else {
        FPager.reset();
    }
}

// ---------------------------------------------------------------------------
// Windows

void TDLSQLDataSet::LoadRecords(qint64 AOffset, qint64 ALimit)
{
    if (FCancelledTick != 0 && std::uint32_t(NowTick(FClock.get()) - FCancelledTick) < CancelPauseMs) {
        FLoadCancelled = true;
        return;
    }
    if (FInLoad || !FDatabase || !Window()) {
        return;
    }
    FCancelledTick = 0;
    FAborted = false;
    LookForOutsideChanges();
    const int countBefore = UnfilteredCount();
    const TReadHold hold(*this);
    TLoadScope scope(*this);
    try {
        PreparePager();
        if (KeysetWorks() && !CanSeekToRow()) {
            const qint64 lastEnd = std::max<qint64>(FLastRecordLoaded, 0);
            if (std::abs(AOffset - lastEnd) > 4 * qint64(Window()->Limit())) {
                EnsureRandomAccess();
            }
        }
        TDLBufferedData *window = Window();
        // A window reached by a jump (or the first) is read up to a screen past the
        // row asked for; the pager steps the rest, so the row count learnt is the
        // same. Reading on from there reads whole windows.
        int deliver = -1;
        int deliverNow = -1;
        if (AOffset != FSliceEnd) {
            const qint64 wanted = std::max<qint64>(window->LoadingIndex(), AOffset);
            // Where every row is one keyed seek away, a jump back starts a screen
            // before the row asked for rather than at the window's start.
            if (CanSeekToRow() && wanted - AOffset > FirstSliceRows) {
                AOffset = wanted - FirstSliceRows;
            }
            deliver = int(std::min<qint64>(wanted - AOffset + FirstSliceRows, ALimit));
            deliverNow = deliver;
            // An open reads what its views show first; a jump's seek learns no more rows than it reads.
            if (const int shown = FOpeningWindow ? ShownRows() : 0; shown > 0 && FPager->ReadsOn()) {
                deliverNow = int(std::min<qint64>(deliver, wanted - AOffset + shown));
            }
        }
        window->SetOffset(int(std::min<qint64>(AOffset, INT_MAX)));
        window->Clear();
        FRowsThisWindow = 0;
        {
            TProgressSwap swap(*this, false);
            FPager->LoadWindow(AOffset, deliverNow);
            // A result that ends in this window is held whole, as before.
            if (FPager->DeliveredRows() < FPager->Rows().Count() && FPager->EofRow() >= 0 &&
                FPager->EofRow() <= AOffset + FPager->Rows().Count() && !FPager->Cancelled()) {
                window->Clear();
                FRowsThisWindow = 0;
                FPager->LoadWindow(AOffset);
            }
        }
        FSliceEnd = AOffset + FRowsThisWindow;
        const int rowsSeen = std::max(FRowsThisWindow, FPager->Rows().Count());
        // The rest of the slice, read on by the same scan: the window then holds what a whole slice would.
        if (const int pending = std::min(deliver, FPager->Rows().Count()) - FRowsThisWindow;
            deliverNow < deliver && pending > 0 && !FPager->Cancelled()) {
            window->SetPendingRows(pending);
            ReadOnSoon();
        }
        FLastRecordLoaded = AOffset + ALimit;
        FDatabase->NoteRead();
        if (FPager->EofRow() >= 0) {
            FEofReached = true;
            if (!FInBulkCopy) {
                SetLastRecNo(FPager->EofRow());
            }
        } else if (!FInBulkCopy && AOffset + rowsSeen > LastRecNo()) {
            SetLastRecNo(AOffset + rowsSeen);
        }
        FAborted = FPager->Cancelled();
        FLoadCancelled = FLoadCancelled || FPager->Cancelled();
        if (FLoadCancelled) {
            FCancelledTick = NowTick(FClock.get());
        }
    } catch (...) {
        ForgetFailedLoad();
        throw;
    }
    if (FLoadCancelled) {
        // A Stop ends all work on these rows: a count of them would go on reading
        // the file, holding its lock, long after.
        StopCount();
    } else if (!FEofReached) {
        if (FRecordCounting) {
            CalcRecordCount();
        } else if (FOpeningWindow || FCountQueued) {
            StartCountSoon();
        } else {
            StartCount();
        }
    }
    // The rows claimed grew (or the end was found) by reading: views by row number follow.
    if (UnfilteredCount() != countBefore) {
        emit RowCountChanged();
    }
}

void TDLSQLDataSet::ReadOn(int ARows)
{
    TDLBufferedData *window = Window();
    if (FInLoad || FLoadDepth > 0 || !FPager || !FDatabase || !FDatabase->Connected() || !window ||
        window->Offset() + qint64(window->WindowCount()) != FSliceEnd) {
        return;
    }
    // A write seen since drops the scan (NoteRowWritten): the rows are then loaded as any others.
    LookForOutsideChanges();
    const TReadHold hold(*this);
    TLoadScope scope(*this);
    try {
        TProgressSwap swap(*this, false);
        FSliceEnd += FPager->ReadOn(ARows);
        if (FPager->Cancelled()) {
            FLoadCancelled = true;
            FCancelledTick = NowTick(FClock.get());
            StopCount();
        }
    } catch (...) {
        ForgetFailedLoad();
        throw;
    }
}

void TDLSQLDataSet::ReadOnSoon()
{
    // A timer, not a queued call: posted calls run before the paint that shows the rows read.
    if (!FReadOnTimer) {
        FReadOnTimer = new QTimer(this);
        FReadOnTimer->setSingleShot(true);
        FReadOnTimer->setInterval(0);
        connect(FReadOnTimer, &QTimer::timeout, this, [this] {
            TDLBufferedData *window = Active() ? Window() : nullptr;
            // Busy or painting: the rows are read when a row of them is asked for.
            if (window && window->PendingRows() > 0 && !TMainThreadBusy::Instance().IsBusy() &&
                !TMainThreadBusy::Instance().Painting()) {
                window->ReadPendingRows();
            }
        });
    }
    FReadOnTimer->start();
}

void TDLSQLDataSet::LoadRow(sqlite3_stmt *AStmt)
{
    // The fields of the columns are found at the first row of each window.
    if (FRowsThisWindow++ == 0) {
        FRowLayout = FDatabase->RecordLayout(this, AStmt);
    }
    FDatabase->LoadRecord(this, AStmt, false, FRowLayout);
}

QString TDLSQLDataSet::OrderedSQL() const
{
    if (!FOrderClause.isEmpty()) {
        const QString ordered = SQLWithoutTrailingSemicolons(FCurrentSQL) + u' ' + FOrderClause;
        if (FDatabase->IsPreparableSQL(ordered)) {
            return ordered;
        }
    }
    return FCurrentSQL;
}

bool TDLSQLDataSet::ReadRowsDirectly(const std::function<void()> &ARow)
{
    TDLDataSetData *store = RecordStore();
    if (!Active() || State() != TDataSetState::dsBrowse || HasLocalFilter() || FStatementWrites || FInLoad ||
        FLoadDepth > 0 || !FDatabase || !FDatabase->Connected() || !store || store->Sortable() ||
        !ReadsCurrentRecord()) {
        return false;
    }
    const QString sql = OrderedSQL();
    TStatementGuard statement(FDatabase->SQLite3Driver());
    if (FDatabase->PrepareStatement(sql, statement.Ref()) != SQLITE_OK || !statement.Get()) {
        return false;
    }
    sqlite3_stmt *stmt = statement.Get();
    if (const TParams *params = GetPagerParams(); params && params->Count() > 0) {
        FDatabase->BindParamsToStatement(stmt, *params, sql);
    }
    FDatabase->BeginHold();
    struct THoldEnd {
        QPointer<TDLSQLiteDatabase> Database;
        ~THoldEnd()
        {
            if (Database) {
                Database->EndHold();
            }
        }
    } holdEnd{FDatabase};
    const TDLSQLiteDatabase::TRecordLayout layout = FDatabase->RecordLayout(this, stmt);
    const std::unique_ptr<TDLRecData> buffer = NewRecData();
    auto &row = static_cast<TDLSQLiteRecData &>(*buffer);
    TProbeScope probe(*this, buffer.get());
    for (;;) {
        const int result = FDatabase->Step(stmt) & 0xff;
        // A stopped statement ends the rows as it ends a window's: whoever stopped it knows.
        if (result == SQLITE_DONE || result == SQLITE_INTERRUPT || result == SQLITE_ABORT) {
            break;
        }
        if (result != SQLITE_ROW) {
            FDatabase->RaiseError(result, sql, GetPagerParams());
            break;
        }
        row.Init();
        FDatabase->LoadRow(row, stmt, true, layout);
        ARow();
    }
    return true;
}

void TDLSQLDataSet::PreparePager()
{
    const QString sql = OrderedSQL();
    bool orderByKey = false;
    bool descending = false;
    QString keyField;
    if (FKeysetPaging && !FOrderClause.isEmpty()) {
        QStringList keys;
        SplitIdentifierList(KeyFieldNames(), keys, u';');
        if (keys.size() == 1) {
            keyField = UnquoteIdentifier(keys.first());
            orderByKey = OrdersByKey(FOrderClause, keyField, descending);
        }
    }
    const QString pagerSQL = orderByKey ? FCurrentSQL : sql;
    if (FPager && FPager->Statement() != pagerSQL) {
        DropPager();
    }
    if (FPager) {
        return;
    }
    auto make = [this](const QString &ASQL, bool AKeyset) {
        std::unique_ptr<TCursorPager> pager;
        if (FStatementWrites) {
            pager = std::make_unique<TKeptCursorPager>(FDatabase, ASQL, WindowRows);
        } else if (AKeyset) {
            pager = std::make_unique<TKeysetCursorPager>(FDatabase, ASQL, WindowRows);
        } else {
            pager = std::make_unique<TSteppingCursorPager>(FDatabase, ASQL, WindowRows);
        }
        pager->OnRow = [this](TCursorPager *ASender, sqlite3_stmt *AStmt) {
            if (ASender == FPager.get()) {
                LoadRow(AStmt);
            }
        };
        pager->OnProgress = [this](TCursorPager *, qint64 ARowsRead, bool &ACancel) {
            if (OnLoadProgress) {
                OnLoadProgress(this, ARowsRead, ACancel);
                if (ACancel) {
                    FLoadCancelled = true;
                    FCancelledTick = NowTick(FClock.get());
                }
            }
        };
        pager->SetParams(GetPagerParams());
        return pager;
    };
    FPager = make(pagerSQL, FKeysetPaging);
    if (orderByKey) {
        KeysetPager()->SetKeyColumn(keyField, descending);
        FPager->Open();
        if (!KeysetPager()->KeysetAvailable()) {
            FPager = make(sql, true);
            FPager->Open();
        }
    } else {
        FPager->Open();
    }
}

void TDLSQLDataSet::WindowProgress(bool &AContinue, bool ACountRelay)
{
    if (!OnLoadProgress || (!ACountRelay && FRowsThisWindow > 0)) {
        return;
    }
    bool cancel = false;
    OnLoadProgress(this, -1, cancel);
    if (cancel) {
        FLoadCancelled = true;
        AContinue = false;
    }
}

// ---------------------------------------------------------------------------
// Record numbers

bool TDLSQLDataSet::EnsureRandomAccess()
{
    if (FInRandomAccess) {
        return CanSeekToRow();
    }
    FInRandomAccess = true;
    struct TLeave {
        bool &Flag;
        ~TLeave() { Flag = false; }
    } leave{FInRandomAccess};
    TLoadScope scope(*this);
    if (KeysetWorks()) {
        TKeysetCursorPager *pager = KeysetPager();
        if (FEofReached && !FInBulkCopy && pager->TotalRows() < 0) {
            pager->NoteTotalRows(LastRecNo());
        }
        qint64 total = -1;
        {
            TProgressSwap swap(*this, true);
            pager->PrepareRandomAccess(total);
        }
        if (pager->Cancelled()) {
            FLoadCancelled = true;
        }
        if (total >= 0) {
            FEofReached = true;
            if (!FInBulkCopy) {
                SetLastRecNo(total);
            }
            return true;
        }
        return false;
    }
    CalcRecordCount();
    return ValidRecordCount();
}

bool TDLSQLDataSet::PrepareForRecNo(int ARecNo)
{
    return ARecNo > 0 && (CanSeekToRow() || EnsureRandomAccess()) && GetRecordCount() >= ARecNo;
}

void TDLSQLDataSet::SetRecNo(int AValue)
{
    if (AValue > 0 && Active() && AValue > LastRecNo() && !FEofReached && !FInLoad && !FInBulkCopy && KeysetWorks()) {
        FInLoad = true;
        struct TLeave {
            bool &Flag;
            ~TLeave() { Flag = false; }
        } leave{FInLoad};
        EnsureRandomAccess();
    }
    TDLDataSet::SetRecNo(AValue);
}

void TDLSQLDataSet::InternalLast()
{
    if (FEofReached) {
        TDLDataSet::InternalLast();
        return;
    }
    // Resolved by the read that follows (Last), or by an append (InternalInsert),
    // which must not count the rows first.
    FLastPending = true;
    TDLDataSet::InternalLast();
}

void TDLSQLDataSet::InternalInsert()
{
    if (FLastPending) {
        FLastPending = false;
        SetCurRec(int(std::min<qint64>(LastRecNo(), INT_MAX - 1)));
    }
}

TGetResult TDLSQLDataSet::GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck)
{
    if (FLastPending) {
        FLastPending = false;
        TLoadScope scope(*this);
        if (KeysetWorks() && !CanSeekToRow() && !FInBulkCopy) {
            EnsureRandomAccess();
        }
        // A stepping pager would step the whole result to find the last window
        // anyway; counting first tells where it is.
        if (!FEofReached && !FLoadCancelled) {
            CalcRecordCount();
        }
        if (FEofReached) {
            SetCurRec(UnfilteredCount());
        } else if (LastRecNo() > 0) {
            SetCurRec(int(LastRecNo()));
        }
    }
    return TDLDataSet::GetRecord(ABuffer, AGetMode, ADoCheck);
}

int TDLSQLDataSet::AppendedRecordPosition()
{
    // Unknown count: the last known row; LocatePostedKey then finds the new one.
    return FEofReached ? UnfilteredCount() - 1 : int(std::clamp<qint64>(LastRecNo() - 1, 0, INT_MAX - 1));
}

bool TDLSQLDataSet::Sortable()
{
    if (RecordStore() && RecordStore()->Sortable()) {
        return true;
    }
    if (!Active() || !FDatabase || FCurrentSQL.isEmpty() || FDatabase->HasOrderBy(FCurrentSQL) ||
        Fields().Count() == 0) {
        return false;
    }
    return FDatabase->IsPreparableSQL(SQLWithoutTrailingSemicolons(FCurrentSQL) + QStringLiteral(" order by 1"));
}

void TDLSQLDataSet::SetOrderClause(const QString &AValue)
{
    FOrderClause = AValue;
    // The kept rows of a statement that wrote keep the order it returned them in.
    if (!Active() || !FDatabase || FCurrentSQL.isEmpty() || FStatementWrites) {
        return;
    }
    const QString ordered = SQLWithoutTrailingSemicolons(FCurrentSQL) + u' ' + AValue;
    if (!AValue.trimmed().isEmpty() && !FDatabase->IsPreparableSQL(ordered)) {
        return;
    }
    CheckBrowseMode();
    DropPager();
    StopCount();
    FLastRecordLoaded = -1;
    FCancelledTick = 0;
    LoadRecords(0, WindowRows);
    First();
}

void TDLSQLDataSet::SetFiltered(bool AValue)
{
    FCancelledTick = 0;
    TDLDataSet::SetFiltered(AValue);
}

// ---------------------------------------------------------------------------
// Counts

void TDLSQLDataSet::CalcRecordCount()
{
    // A statement that writes is counted by its one run, never by running it again.
    if (FEofReached || !FDatabase || FCurrentSQL.isEmpty() || FStatementWrites) {
        return;
    }
    qint64 count = -1;
    try {
        TProgressSwap swap(*this, true);
        FLoadCancelled = false;
        count = FDatabase->GetRecordCount(FPager ? FPager->Statement() : FCurrentSQL, GetPagerParams());
    } catch (const ESQLiteException &) {
        // Stopped by the user: the count stays unknown.
        if (!FLoadCancelled) {
            throw;
        }
    }
    if (!FLoadCancelled && count >= 0) {
        FEofReached = true;
        SetLastRecNo(count);
    }
}

void TDLSQLDataSet::StartCount()
{
    if (!FBackgroundRecordCounting || !FPager || FStatementWrites) {
        return;
    }
    // The worker cannot bind parameters: such a count waits for CalcRecordCount.
    if (const TParams *params = GetPagerParams(); params && !params->IsEmpty()) {
        return;
    }
    // The pager's statement is what the rows are: with the order clause, or without it.
    switch (FCount.Start(FDatabase, FPager->Statement())) {
    case TBackgroundRecordCount::TStartResult::srCountYourself:
        CalcRecordCount();
        break;
    default:
        break;
    }
}

void TDLSQLDataSet::StartCountSoon()
{
    if (FCountQueued || !FBackgroundRecordCounting) {
        return;
    }
    if (!FDatabase || !TBackgroundRecordCount::WorkerCanCount(FDatabase)) {
        // Counted on this connection anyway: nothing to keep apart.
        StartCount();
        return;
    }
    FCountQueued = true;
    // A timer, not a queued call: posted calls run before the paint that shows the
    // first window, and the worker's start would share the CPU with that paint.
    if (!FCountTimer) {
        FCountTimer = new QTimer(this);
        FCountTimer->setSingleShot(true);
        FCountTimer->setInterval(0);
        connect(FCountTimer, &QTimer::timeout, this, [this] {
            UnhandledErrors::RunGuarded("the start of a record count", [this] {
                if (!FCountQueued) {
                    return;
                }
                FCountQueued = false;
                if (Active() && !FEofReached) {
                    StartCount();
                }
            });
        });
    }
    FCountTimer->start();
}

void TDLSQLDataSet::StopCount()
{
    FCountQueued = false;
    if (FCountTimer) {
        FCountTimer->stop();
    }
    FCount.Stop();
}

void TDLSQLDataSet::RecordCountArrived(const QString &ASQL, qint64 ACount)
{
    if (!Active() || FEofReached || !FPager || ASQL != FCount.CountingSQL() || ASQL != FPager->Statement()) {
        return;
    }
    // A failed count leaves the total unknown: the estimate stays.
    if (ACount < 0 || ACount < LastRecNo()) {
        return;
    }
    // The pager first: should its reads fail (a damaged page), the count stays unknown
    // and the error goes to the caller's edge.
    if (TKeysetCursorPager *pager = KeysetPager(); pager && pager->TotalRows() < 0) {
        pager->NoteTotalRows(ACount);
    }
    FEofReached = true;
    SetLastRecNo(ACount);
    AnnounceRecordCount();
}

void TDLSQLDataSet::AnnounceRecordCount()
{
    if (FDestroying) {
        return;
    }
    DataEvent(TDataEvent::deDataSetChange);
    if (OnRecordCountChanged) {
        OnRecordCountChanged(this);
    }
}
