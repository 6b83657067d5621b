// SPDX-License-Identifier: GPL-3.0-or-later
// The keyset pager's life (its statements, invalidation, the facts it keeps) and
// how it serves a window: the routes tried in turn, and the next, previous and
// last windows by key. Finding the key is in .KeysetDetection.cpp; the keyed
// statements and the facts that turn a row number into a seek in .KeysetSeeks.cpp.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>

// Serves windows of a query's rows by trying cheap routes before dear ones: the known end, a
// cached window, the open scan stepped on, a seek by key, and last a rescan from the top. FStmt is
// that open scan and FSteppedRow the number of the row it reads next, which must stay in step. An
// exact window with a known row number leaves anchors (row and key pairs) that later seeks start
// from. A window reached by key alone has offset -1, and next and previous then go by its keys
// instead of row numbers.
TKeysetCursorPager::TKeysetCursorPager(TDLSQLiteDatabase *ADatabase, const QString &ASQL, int AWindowSize)
    : TCursorPager(ADatabase, ASQL, AWindowSize), FInnerSQL(SQLWithoutTrailingSemicolons(ASQL)),
      FMaxWalk(8 * qint64(AWindowSize))
{
}

TKeysetCursorPager::~TKeysetCursorPager()
{
    FinalizeStatement(FStmt);
    DropKeptStatements();
}

void TKeysetCursorPager::DropKeptStatements()
{
    FinalizeStatement(FSeekStmt);
    FinalizeStatement(FSkipStmt);
    FinalizeStatement(FKeyBeforeStmt);
}

QString TKeysetCursorPager::DisplayName() const
{
    return QStringLiteral("keyset + cache (proposed)");
}

QString TKeysetCursorPager::StrategyDescription() const
{
    if (!FKeysetAvailable) {
        return QStringLiteral("%1 -- NO KEYSET (%2); cache %3 windows + forward reuse only")
            .arg(DisplayName(), FKeysetReason)
            .arg(FCacheDepth);
    }
    QString note;
    if (FKeyDense) {
        note = QStringLiteral(", no gaps so row jumps are exact");
    } else if (FLadderBuilt) {
        note = QStringLiteral(", %1 ladder rungs so row jumps are exact").arg(FLadder.size());
    } else if (FTotalRows >= 0) {
        note = QStringLiteral(", row jumps land near");
    }
    return QStringLiteral("%1 -- key [%2]%3, cache %4 windows, walk limit %5 rows")
        .arg(DisplayName(), FKeyColumn, note)
        .arg(FCacheDepth)
        .arg(FMaxWalk);
}

// An empty name goes back to the automatic key. The key is checked and its SQL built in DoOpen, so
// set it before opening.
void TKeysetCursorPager::SetKeyColumn(const QString &AColumnName, bool ADescending)
{
    FKeyColumn = AColumnName;
    FKeyDescending = ADescending;
    FExplicitKey = !AColumnName.isEmpty();
}

bool TKeysetCursorPager::RandomAccessReady() const
{
    // EstimateKey gives an exact answer from a gapless key or from the ladder, and gives none at
    // all without the total.
    return FKeysetAvailable && FTotalRows >= 0 && (FLadderBuilt || FKeyDense);
}

// Statements and cached windows go in either case, since both show rows as they were. AKeepFacts
// spares the counts, key range, ladder and anchors, which NoteRowWritten then adjusts by itself.
void TKeysetCursorPager::Invalidate(bool AKeepFacts)
{
    TCursorPager::Invalidate(AKeepFacts);
    FinalizeStatement(FStmt);
    FStmtDone = false;
    FSteppedRow = 0;
    DropKeptStatements();
    if (!AKeepFacts) {
        DropFacts();
    }
    FCache.clear();
}

void TKeysetCursorPager::DropFacts()
{
    // -1 means unknown; 0 would claim an empty result.
    FTotalRows = -1;
    FEofRow = -1;
    FRangeKnown = false;
    FKeyDense = false;
    FLastWindowExact = true;
    FLadder.clear();
    FLadderBuilt = false;
    FAnchors.clear();
}

// ---------------------------------------------------------------------------
// Serving a window: the routes, in the order they are tried

void TKeysetCursorPager::DoLoadWindow(qint64 AOffset)
{
    // With the end known at row 250, a window asked for at 300 is empty without a call to the
    // engine.
    if (FEofRow >= 0 && AOffset >= FEofRow) {
        FWindow.Clear();
        FWindow.SetOffset(AOffset);
        FLastRoute = TPagerRoute::prCacheHit;
        return;
    }
    // With OnRow set, rows are handed over as they are read, which copying a cached window would
    // not do.
    if (!OnRow) {
        for (const std::unique_ptr<TCursorWindow> &cached : FCache) {
            if (cached->Offset() == AOffset) {
                FWindow = *cached;
                ++FStats.CacheHits;
                FLastRoute = TPagerRoute::prCacheHit;
                return;
            }
        }
    }
    // Keys without gaps name the row's key outright: one seek, where a seek from an anchor walks to it.
    if (TryStepForward(AOffset) || (FKeysetAvailable && FKeyDense && TryRowJump(AOffset)) ||
        (FKeysetAvailable && TrySeekFromAnchor(AOffset))) {
        RememberWindow();
        return;
    }
    if (FKeysetAvailable && TryRowJump(AOffset)) {
        // An estimated window carries the row number asked for, not a counted one. Remembering it
        // would plant a false anchor and a false cache entry that later exact routes build on.
        if (FLastWindowExact) {
            RememberWindow();
        }
        return;
    }
    // The last resort needs neither a key nor a fact, so it also serves queries without a keyset.
    RewindAndScan(AOffset);
    RememberWindow();
}

bool TKeysetCursorPager::TryStepForward(qint64 ARow)
{
    // The scan cannot go back, and a long walk is left to the other routes. With windows of 100
    // the limit is 800: a scan standing at row 300 serves rows 300 to 1100, but not 299 or 1101.
    if (!FStmt || FStmtDone || ARow < FSteppedRow || ARow - FSteppedRow > FMaxWalk) {
        return false;
    }
    FLastRoute = TPagerRoute::prStepForward;
    WalkAndFill(ARow);
    return true;
}

// Seeks from the nearest known row. With an anchor at row 500, row 520 is a seek that skips 20
// rows, and row 480 is found by reading the 20 keys before the anchor and seeking from the last of
// them.
bool TKeysetCursorPager::TrySeekFromAnchor(qint64 ARow)
{
    const TKeyAnchor *nearest = nullptr;
    qint64 distance = 0;
    for (const TKeyAnchor &anchor : FAnchors) {
        const qint64 d = std::abs(anchor.Row - ARow);
        if (d <= FMaxWalk && (!nearest || d < distance)) {
            nearest = &anchor;
            distance = d;
        }
    }
    if (!nearest) {
        return false;
    }
    // A copy, because a pointer into FAnchors would dangle if the vector changed during the seek.
    const TKeyAnchor anchor = *nearest;
    if (ARow >= anchor.Row) {
        SeekWindow(anchor.Key, ARow - anchor.Row, ARow);
        FLastRoute = TPagerRoute::prKeysetSeek;
        return true;
    }
    qint64 key = 0;
    qint64 found = 0;
    // Fewer keys than asked for mean the anchor is stale: the row is not where it says.
    if (!KeyBefore(anchor.Key, anchor.Row - ARow, key, found) || found != anchor.Row - ARow) {
        return false;
    }
    SeekWindow(key, 0, ARow);
    FLastRoute = TPagerRoute::prKeysetAnchor;
    return true;
}

bool TKeysetCursorPager::TryRowJump(qint64 ARow)
{
    // The ladder costs a walk over the keys of the whole result, so it waits for the first jump
    // that needs it. If it cannot be built, EstimateKey falls back to an inexact guess, taken only
    // when FAllowEstimatedJumps permits.
    if (!FKeyDense && !FLadderBuilt && FTotalRows >= 0) {
        BuildLadder();
    }
    qint64 key = 0;
    qint64 skip = 0;
    bool exact = false;
    if (!EstimateKey(ARow, key, skip, exact) || (!exact && !FAllowEstimatedJumps)) {
        return false;
    }
    SeekWindow(key, skip, ARow);
    FLastWindowExact = exact;
    FLastRoute = exact ? TPagerRoute::prKeysetRowExact : TPagerRoute::prKeysetRowNear;
    return true;
}

void TKeysetCursorPager::RewindAndScan(qint64 ARow)
{
    FinalizeStatement(FStmt);
    FStmtDone = false;
    ++FStats.Rewinds;
    FStmt = PrepareQuery(OrderedScanSQL());
    FColumnCount = Driver().sqlite3_column_count(FStmt);
    FSteppedRow = 0;
    FLastWindowExact = true;
    FLastRoute = TPagerRoute::prRewindAndScan;
    WalkAndFill(ARow);
}

void TKeysetCursorPager::WalkAndFill(qint64 ARow)
{
    for (; FSteppedRow < ARow; ++FSteppedRow) {
        if (!StepRow(FStmt, true)) {
            FWindow.Clear();
            FWindow.SetOffset(ARow);
            // A cancelled step also returns false, and taking it for the end would cut the result
            // short from then on. A real end counts: asked for row 300 of 250, the loop stops with
            // FSteppedRow at 250.
            if (!FCancelled) {
                RecordEnd(FSteppedRow);
            }
            return;
        }
    }
    FillWindow(FStmt, ARow, true);
}

// Hands over more rows of the window already loaded, from the same scan. With the window at 200
// and 30 rows delivered, the scan must stand at row 230. A changed connection handle means the
// statement belongs to a connection that is gone.
int TKeysetCursorPager::ReadOn(int ARows)
{
    // Only a scan that stopped handing over rows inside the window it knows stands right after them.
    if (!FStmt || FStmtDone || !OnRow || FWindow.Offset() < 0 || FSteppedRow != FWindow.Offset() + DeliveredRows() ||
        !FDatabase || !FDatabase->Connected() || FDatabase->Handle() != FHandle) {
        return 0;
    }
    // Stops at the end of the known window: 100 rows with 30 delivered leave 70 at most.
    const int rows = std::min(ARows, FWindow.Count() - DeliveredRows());
    FCancelled = false;
    TEngineProgressScope hook(*this);
    int read = 0;
    // A scan that failed or was stopped part way is not continued.
    const auto scanEnd = qScopeGuard([&] { FStmtDone = FStmtDone || read != rows; });
    while (read < rows && DeliverNextRow(FStmt)) {
        ++FSteppedRow;
        ++read;
    }
    return read;
}

// Sets the end but not FTotalRows, so row estimates stay off until a count is known.
void TKeysetCursorPager::RecordEnd(qint64 ARows)
{
    FStmtDone = true;
    FEofRow = ARows;
}

void TKeysetCursorPager::RememberWindow()
{
    const qint64 offset = FWindow.Offset();
    if (offset < 0) {
        return;
    }
    if (FKeysetAvailable && FWindow.HasKeys() && FWindow.Count() > 0) {
        // A window of 100 rows at offset 200 anchors rows 200 and 299. This comes before the OnRow
        // return, so windows that are not cached still leave anchors.
        AddAnchor(offset, FWindow.FirstKey());
        AddAnchor(offset + FWindow.Count() - 1, FWindow.LastKey());
    }
    if (OnRow || FCacheDepth <= 0) {
        return;
    }
    for (const std::unique_ptr<TCursorWindow> &cached : FCache) {
        if (cached->Offset() == offset) {
            return;
        }
    }
    FCache.push_back(std::make_unique<TCursorWindow>(FWindow));
    // The oldest entry goes first; a cache hit does not renew its place.
    while (int(FCache.size()) > FCacheDepth) {
        FCache.erase(FCache.begin());
    }
}

void TKeysetCursorPager::AddAnchor(qint64 ARow, qint64 AKey)
{
    // The first key noted for a row stands, so an outdated anchor must be dropped or shifted, not
    // added again.
    for (const TKeyAnchor &anchor : FAnchors) {
        if (anchor.Row == ARow) {
            return;
        }
    }
    FAnchors.push_back({ARow, AKey});
    while (int(FAnchors.size()) > FMaxAnchors) {
        FAnchors.erase(FAnchors.begin());
    }
}

// ---------------------------------------------------------------------------
// Next, previous and last window by key

int TKeysetCursorPager::LoadNextWindow()
{
    if (!FKeysetAvailable || FWindow.Offset() >= 0 || !FWindow.HasKeys()) {
        return TCursorPager::LoadNextWindow();
    }
    FCancelled = false;
    TEngineProgressScope hook(*this);
    // The seek includes its start key, so skipping 1 leaves out the last row already shown.
    SeekWindow(FWindow.LastKey(), 1, -1);
    FLastRoute = TPagerRoute::prKeysetSeek;
    ++FStats.Windows;
    return FWindow.Count();
}

int TKeysetCursorPager::LoadPrevWindow()
{
    if (!FKeysetAvailable || FWindow.Offset() >= 0 || !FWindow.HasKeys()) {
        return TCursorPager::LoadPrevWindow();
    }
    FCancelled = false;
    TEngineProgressScope hook(*this);
    qint64 key = 0;
    qint64 found = 0;
    // Near the start fewer keys come back and the window begins at the first row. With 30 rows
    // above and windows of 100, it overlaps the old one by 70. With none above, the window stays
    // as it is.
    if (!KeyBefore(FWindow.FirstKey(), FWindowSize, key, found)) {
        return FWindow.Count();
    }
    SeekWindow(key, 0, -1);
    FLastRoute = TPagerRoute::prKeysetSeek;
    ++FStats.Windows;
    return FWindow.Count();
}

int TKeysetCursorPager::LoadLastWindow()
{
    EnsureOpen();
    if (!FKeysetAvailable) {
        return TCursorPager::LoadLastWindow();
    }
    FCancelled = false;
    TEngineProgressScope hook(*this);
    FLastRoute = TPagerRoute::prKeysetLast;
    qint64 key = 0;
    if (!KeyLast(FWindowSize, key)) {
        // Finding no key proves an empty result only if the read was not cancelled, so the end is
        // set to 0 after this check.
        if (FCancelled) {
            return 0;
        }
        FWindow.Clear();
        FWindow.SetOffset(0);
        FEofRow = 0;
        ++FStats.Windows;
        return 0;
    }
    SeekWindow(key, 0, -1);
    if (FEofRow >= 0) {
        // 250 rows and a last window of 100 give offset 150. Without a known end the offset stays
        // -1.
        FWindow.SetOffset(FEofRow - FWindow.Count());
        RememberWindow();
    }
    ++FStats.Windows;
    return FWindow.Count();
}
