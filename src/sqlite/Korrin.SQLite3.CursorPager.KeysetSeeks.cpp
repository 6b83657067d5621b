// SPDX-License-Identifier: GPL-3.0-or-later
// The keyset pager's keyed statements (seek, skip, key before and after, last)
// and the facts that turn a row number into one of them: the key range, the
// count, the ladder, estimates between anchors, the row of a key, and the
// notices of rows written.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Driver.h"

#include <algorithm>
#include <cmath>

namespace {

// AMax - AMin + 1 when it fits in 64 bits.
bool KeySpan(qint64 AMin, qint64 AMax, qint64 &ASpan)
{
    // Keys -5 to 4 span 10. A range from the lowest 64-bit number to 0 overflows and gives false,
    // and ASpan must not be used then.
    qint64 difference = 0;
    return !__builtin_sub_overflow(AMax, AMin, &difference) && !__builtin_add_overflow(difference, 1, &ASpan);
}

constexpr qint64 WideKeyRange = 1000000;

} // namespace

// Lends a statement kept between uses: prepared on first use, reset (so it holds
// no lock) when the use ends.
class TKeysetCursorPager::TKeptStatement {
public:
    TKeptStatement(TKeysetCursorPager &APager, sqlite3_stmt *&ASlot, const QString &ASQL) : FPager(APager), FSlot(ASlot)
    {
        // FSlot refers to the pager's own field, so the statement outlives this object and the
        // next use finds it prepared.
        if (!FSlot) {
            FSlot = APager.PrepareQuery(ASQL);
        }
    }
    ~TKeptStatement()
    {
        if (FSlot) {
            // A reset rewinds the statement, so two uses of one slot must not overlap.
            FPager.Driver().sqlite3_reset(FSlot);
        }
    }
    TKeptStatement(const TKeptStatement &) = delete;
    TKeptStatement &operator=(const TKeptStatement &) = delete;
    sqlite3_stmt *Get() const { return FSlot; }

private:
    TKeysetCursorPager &FPager;
    sqlite3_stmt *&FSlot;
};

// ---------------------------------------------------------------------------
// Key statements

void TKeysetCursorPager::BindTail(sqlite3_stmt *AStmt, const std::vector<qint64> &ATail)
{
    // The query inside may have parameters of its own, numbered first. With 2 of those and a tail
    // of key and limit, the count is 4 and the tail goes to 3 and 4.
    const int count = Driver().sqlite3_bind_parameter_count(AStmt);
    const int first = count - int(ATail.size()) + 1;
    for (size_t i = 0; i < ATail.size(); ++i) {
        Driver().sqlite3_bind_int64(AStmt, first + int(i), ATail[i]);
    }
}

bool TKeysetCursorPager::QueryInt64(const QString &ASQL, const std::vector<qint64> &ATail, qint64 &AValue)
{
    const TPreparedStatement prepared(*this, ASQL);
    sqlite3_stmt *stmt = prepared.Get();
    BindTail(stmt, ATail);
    // NULL counts as no answer, as from min() over an empty result. AValue is then left untouched.
    if (!StepRow(stmt, false) || Driver().sqlite3_column_type(stmt, 0) == SQLITE_NULL) {
        return false;
    }
    AValue = Driver().sqlite3_column_int64(stmt, 0);
    return true;
}

qint64 TKeysetCursorPager::ReadKey(sqlite3_stmt *AStmt) const
{
    return FKeyIndex >= 0 ? Driver().sqlite3_column_int64(AStmt, FKeyIndex) : 0;
}

// Reads a window from the statement's present position. ACountStepped marks the open scan, whose
// position FSteppedRow must follow; a seek leaves that count alone.
void TKeysetCursorPager::FillWindow(sqlite3_stmt *AStmt, qint64 AOffset, bool ACountStepped)
{
    FWindow.Clear();
    FWindow.SetOffset(AOffset);
    qint64 firstKey = 0;
    qint64 lastKey = 0;
    int rows = 0;
    // A seek stops with the rows asked for; the open scan learns where the whole
    // window ends: by one keyed skip past the rows not asked for when the key
    // allows it (the scan stays where delivery stopped), else by stepping them.
    // A skip that ran past the end is not tried again for every row stepped.
    bool skipTried = false;
    while (rows < FWindowSize && (ACountStepped || !DeliveryDone()) && StepRow(AStmt, false)) {
        lastKey = ReadKey(AStmt);
        if (rows == 0) {
            firstKey = lastKey;
        }
        DeliverRow(AStmt);
        ++rows;
        if (ACountStepped) {
            ++FSteppedRow;
        }
        // Say delivery stops after 30 of 100 rows: the key 70 rows on is that of the window's last
        // row. The 70 are counted into the window unread, and FSteppedRow stays at the offset plus
        // 30, where ReadOn goes on.
        if (ACountStepped && !skipTried && rows < FWindowSize && DeliveryDone() && FKeysetAvailable && FKeyIndex >= 0) {
            skipTried = true;
            qint64 endKey = 0;
            if (KeyAfter(lastKey, FWindowSize - rows, endKey)) {
                for (; rows < FWindowSize; ++rows) {
                    FWindow.Bump();
                }
                lastKey = endKey;
            }
        }
    }
    if (rows > 0 && FKeyIndex >= 0) {
        FWindow.SetKeys(firstKey, lastKey);
    }
    // A short window from the scan marks the end of the result. A short window from a seek records
    // nothing, since FSteppedRow says nothing about where the seek stood.
    if (ACountStepped && rows < FWindowSize && !FCancelled) {
        RecordEnd(FSteppedRow);
    }
}

// Finds the key ASkip rows on in scan order. With keys 10, 20 and 30, a skip of 2 from 10 gives
// 30, and a skip of 3 gives false. A start key that does not exist counts from the next one that
// does.
bool TKeysetCursorPager::KeyAfter(qint64 AKey, qint64 ASkip, qint64 &AResult)
{
    // The rows between are passed over inside the engine on the key alone, not
    // stepped out one by one: a walk then costs a fraction of a seek.
    const TKeptStatement skip(*this, FSkipStmt, FSkipSQL);
    BindTail(skip.Get(), {AKey, ASkip});
    ++FStats.KeysetSeeks;
    FStats.RowsDiscarded += ASkip;
    if (!StepRow(skip.Get(), false)) {
        return false;
    }
    AResult = Driver().sqlite3_column_int64(skip.Get(), 0);
    return true;
}

// Skips on the key alone first, then reads full rows from the key found. A skip past the end, or
// one that was stopped, leaves an empty window at AOffset, and the result is still true.
bool TKeysetCursorPager::SeekWindow(qint64 AKey, qint64 ASkip, qint64 AOffset)
{
    if (ASkip > 0 && !KeyAfter(AKey, ASkip, AKey)) {
        FWindow.Clear();
        FWindow.SetOffset(AOffset);
        return true;
    }
    const TKeptStatement prepared(*this, FSeekStmt, FSeekSQL);
    sqlite3_stmt *stmt = prepared.Get();
    BindTail(stmt, {AKey, FWindowSize});
    ++FStats.KeysetSeeks;
    FillWindow(stmt, AOffset, false);
    return true;
}

// Reads backwards, so the last key stepped is the farthest. With keys 10, 20, 30 and 40, two
// before 40 give 20. Five before 40 give 10 with AFound at 3, which is how callers notice a
// shortfall.
bool TKeysetCursorPager::KeyBefore(qint64 AKey, qint64 ACount, qint64 &AResult, qint64 &AFound)
{
    const TKeptStatement prepared(*this, FKeyBeforeStmt, FKeyBeforeSQL);
    sqlite3_stmt *stmt = prepared.Get();
    BindTail(stmt, {AKey, ACount});
    ++FStats.KeysetSeeks;
    AFound = 0;
    while (StepRow(stmt, true)) {
        AResult = Driver().sqlite3_column_int64(stmt, 0);
        ++AFound;
    }
    // A cancelled walk stopped at some nearer key, so its result is not used.
    return AFound > 0 && !FCancelled;
}

// Gives the key that begins the last ACount rows: with keys 10 to 50 in tens and a count of 2, it
// is 40. With fewer rows it is the first key.
bool TKeysetCursorPager::KeyLast(qint64 ACount, qint64 &AResult)
{
    const TPreparedStatement prepared(*this, FKeyLastSQL);
    sqlite3_stmt *stmt = prepared.Get();
    BindTail(stmt, {ACount});
    ++FStats.KeysetSeeks;
    bool found = false;
    while (StepRow(stmt, true)) {
        AResult = Driver().sqlite3_column_int64(stmt, 0);
        found = true;
    }
    return found && !FCancelled;
}

// ---------------------------------------------------------------------------
// Counts, key range and the ladder

QString TKeysetCursorPager::RowCountSQL() const
{
    qint64 span = 0;
    // The added condition does not change the count, because a key that passed detection is not
    // NULL in any row.
    if (FRangeKnown && (!KeySpan(FMinKey, FMaxKey, span) || span > WideKeyRange)) {
        return QStringLiteral("select count(*) from (%1) where %2 is not null").arg(FInnerSQL, FKeySQL);
    }
    return QStringLiteral("select count(*) from (%1)").arg(FInnerSQL);
}

bool TKeysetCursorPager::LearnKeyRange()
{
    if (FRangeKnown) {
        return true;
    }
    qint64 low = 0;
    qint64 high = 0;
    // Two statements, because SQLite can answer a lone min or max from one end of an index, but
    // not both together. An empty result gives NULL here, so its range stays unknown.
    if (!QueryInt64(QStringLiteral("select min(%1) from (%2)").arg(FKeySQL, FInnerSQL), {}, low) ||
        !QueryInt64(QStringLiteral("select max(%1) from (%2)").arg(FKeySQL, FInnerSQL), {}, high)) {
        return false;
    }
    FMinKey = low;
    FMaxKey = high;
    FRangeKnown = true;
    UpdateDenseness();
    return true;
}

// The keys are distinct integers, so a span equal to the row count leaves no room for gaps: 1 to
// 250 with 250 rows is dense, with 249 it is not. Call this after a change to the range or the
// total.
void TKeysetCursorPager::UpdateDenseness()
{
    qint64 span = 0;
    FKeyDense = FRangeKnown && FTotalRows >= 0 && KeySpan(FMinKey, FMaxKey, span) && span == FTotalRows;
}

// Learns the key range and the row count, which row jumps need. A total already known is returned
// at once, without looking at the keyset.
bool TKeysetCursorPager::PrepareRandomAccess(qint64 &ATotal)
{
    ATotal = FTotalRows;
    if (FTotalRows >= 0) {
        return true;
    }
    EnsureOpen();
    if (!FKeysetAvailable || !LearnKeyRange()) {
        return false;
    }
    FCancelled = false;
    TEngineProgressScope hook(*this);
    qint64 count = 0;
    // A count that failed or was cancelled leaves both total and end unknown.
    if (!QueryInt64(RowCountSQL(), {}, count) || FCancelled) {
        FTotalRows = -1;
        FEofRow = -1;
        return false;
    }
    FTotalRows = count;
    FEofRow = count;
    UpdateDenseness();
    ATotal = count;
    return true;
}

// Walks the keys in scan order and notes the key of rows at a fixed spacing. With a spacing of
// 1000, 2500 rows give rungs at 0, 1000 and 2000.
bool TKeysetCursorPager::BuildLadder()
{
    FLadder.clear();
    FLadderBuilt = false;
    if (FLadderSpacing < 1) {
        return false;
    }
    const TPreparedStatement prepared(
        *this, QStringLiteral("select %1 from (%2) order by %1 %3")
                   .arg(FKeySQL, FInnerSQL, FKeyDescending ? QStringLiteral("desc") : QStringLiteral("asc")));
    sqlite3_stmt *stmt = prepared.Get();
    qint64 rows = 0;
    qint64 first = 0;
    qint64 last = 0;
    while (StepRow(stmt, true)) {
        last = Driver().sqlite3_column_int64(stmt, 0);
        if (rows == 0) {
            first = last;
        }
        if (rows % FLadderSpacing == 0) {
            FLadder.push_back({rows, last});
        }
        ++rows;
    }
    if (FCancelled) {
        // A partial ladder would send far rows to its last rung and make them skip a long way, so
        // it is dropped.
        FLadder.clear();
        return false;
    }
    if (FTotalRows < 0) {
        FTotalRows = rows;
        FEofRow = rows;
    }
    if (rows > 0) {
        // The rows came in key order, so the first and last keys are the range, swapped when
        // descending.
        FMinKey = FKeyDescending ? last : first;
        FMaxKey = FKeyDescending ? first : last;
        FRangeKnown = true;
        qint64 span = 0;
        FKeyDense = KeySpan(FMinKey, FMaxKey, span) && span == rows;
    }
    FLadderBuilt = true;
    return true;
}

// Turns a row number into a key to seek and a number of rows to skip from there. Gapless keys and
// the ladder give the exact row; otherwise the key is a guess between known rows.
bool TKeysetCursorPager::EstimateKey(qint64 ARow, qint64 &AKey, qint64 &ASkip, bool &AExact) const
{
    if (!FRangeKnown || FTotalRows < 0 || ARow < 0 || ARow >= FTotalRows) {
        return false;
    }
    ASkip = 0;
    if (FKeyDense) {
        // With the lowest key 1, row 41 has key 42. Descending from 250, row 10 has key 240.
        AKey = FKeyDescending ? FMaxKey - ARow : FMinKey + ARow;
        AExact = true;
        return true;
    }
    if (FLadderBuilt && !FLadder.empty()) {
        // Finds the first rung beyond the row; the one before it is the start. For row 2300 with
        // rungs each 1000 rows, that is rung 2000 and a skip of 300.
        auto rung =
            std::upper_bound(FLadder.begin(), FLadder.end(), ARow,
                             [](qint64 ARowValue, const TKeyAnchor &AAnchor) { return ARowValue < AAnchor.Row; });
        // No rung may lie at or before the row: an insert ahead of the first rung shifts that rung
        // to row 1, and row 0 then falls through to the guess.
        if (rung != FLadder.begin()) {
            --rung;
            AKey = rung->Key;
            ASkip = ARow - rung->Row;
            AExact = true;
            return true;
        }
    }
    TKeyAnchor low{0, FKeyDescending ? FMaxKey : FMinKey};
    TKeyAnchor high{FTotalRows - 1, FKeyDescending ? FMinKey : FMaxKey};
    // Anchors narrow the bracket around the row, which starts as the whole result, so uneven gaps
    // elsewhere distort the guess less.
    for (const TKeyAnchor &anchor : FAnchors) {
        if (anchor.Row <= ARow && anchor.Row >= low.Row) {
            low = anchor;
        }
        if (anchor.Row >= ARow && anchor.Row <= high.Row) {
            high = anchor;
        }
    }
    double key = double(low.Key);
    // The two rows meet when an anchor sits on the row itself or the result has one row; dividing
    // would then be by zero.
    if (high.Row != low.Row) {
        // Between row 0 with key 0 and row 100 with key 1000, row 25 is guessed at key 250.
        key += double(ARow - low.Row) / double(high.Row - low.Row) * (double(high.Key) - double(low.Key));
    }
    // Clamped before the conversion, which is undefined outside the 64-bit range.
    key = std::clamp(std::nearbyint(key), double(FMinKey), double(FMaxKey));
    // At the bounds the integers themselves are used, because a double cannot hold every 64-bit
    // number: the highest one rounds up to a value that no longer fits.
    AKey = key >= double(FMaxKey) ? FMaxKey : key <= double(FMinKey) ? FMinKey : qint64(key);
    AExact = false;
    return true;
}

// Finds a key's row by the cheapest means at hand: subtraction for gapless keys, the ends of the
// range, then counting the rows before it. A key that does not exist can get the row of a
// neighbour.
bool TKeysetCursorPager::RowOfKey(qint64 AKey, qint64 &ARow)
{
    EnsureOpen();
    if (!FKeysetAvailable) {
        return false;
    }
    LearnKeyRange();
    bool found = false;
    bool anchored = true;
    if (FKeyDense && FTotalRows >= 0) {
        qint64 row = 0;
        const bool fits = FKeyDescending ? !__builtin_sub_overflow(FMaxKey, AKey, &row)
                                         : !__builtin_sub_overflow(AKey, FMinKey, &row);
        // A key outside the range falls through to the checks for the two ends.
        if (fits && row >= 0 && row < FTotalRows) {
            ARow = row;
            return true;
        }
    }
    if (FRangeKnown) {
        if (FKeyDescending ? AKey >= FMaxKey : AKey <= FMinKey) {
            ARow = 0;
            found = true;
        } else if (FTotalRows > 0 && (FKeyDescending ? AKey <= FMinKey : AKey >= FMaxKey)) {
            ARow = FTotalRows - 1;
            found = true;
            // A seek from a key past the last finds nothing: only the last key itself anchors.
            anchored = AKey == (FKeyDescending ? FMinKey : FMaxKey);
        }
    }
    if (!found && FTotalRows >= 0) {
        qint64 before = 0;
        // The number of rows before a key is its row number: with keys 10, 20 and 30, key 30 is
        // row 2. A missing 25 also gives 2, the row that follows it.
        if (QueryInt64(QStringLiteral("select count(*) from (%1) where %2 %3 ?")
                           .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral(">") : QStringLiteral("<")),
                       {AKey}, before) &&
            before < FTotalRows) {
            ARow = before;
            found = true;
        }
    }
    // Gapless keys need no anchors, as their rows are computed.
    if (found && anchored && !FKeyDense) {
        AddAnchor(ARow, AKey);
    }
    return found;
}

void TKeysetCursorPager::NoteTotalRows(qint64 ATotal)
{
    if (ATotal < 0) {
        return;
    }
    // The keys are read first: a read that fails (a damaged page) leaves the total unknown.
    qint64 key = 0;
    bool anchored = false;
    if (FKeysetAvailable && ATotal > 0) {
        LearnKeyRange();
        anchored = KeyLast(FWindowSize, key);
    }
    FEofRow = ATotal;
    FTotalRows = ATotal;
    UpdateDenseness();
    if (anchored) {
        // With 250 rows and windows of 100 the key found is that of row 150. With 40 rows it is
        // the first key, hence the lower limit of 0.
        AddAnchor(std::max<qint64>(ATotal - FWindowSize, 0), key);
    }
}

// Keeps the learned facts across an insert or delete instead of counting again. Statements and
// cached windows are dropped in either case.
void TKeysetCursorPager::NoteRowWritten(qint64 AKey, bool AKeyKnown, int ADelta)
{
    Invalidate(true);
    // Without the key there is no telling which rows moved, so the facts are learned anew.
    if (!AKeyKnown || ADelta == 0) {
        DropFacts();
        return;
    }
    // Moves the rows at or after the key. Inserting 25 among 10, 20 and 30 takes key 30 from row 2
    // to row 3. The anchor of a deleted key goes first, since its row is now another key's.
    auto shift = [&](std::vector<TKeyAnchor> &AList) {
        if (ADelta < 0) {
            std::erase_if(AList, [&](const TKeyAnchor &AAnchor) { return AAnchor.Key == AKey; });
        }
        for (TKeyAnchor &anchor : AList) {
            if (AtOrAfter(anchor.Key, AKey)) {
                anchor.Row += ADelta;
            }
        }
        std::erase_if(AList, [](const TKeyAnchor &AAnchor) { return AAnchor.Row < 0; });
    };
    shift(FAnchors);
    shift(FLadder);
    if (FLadder.empty()) {
        // Lets the next row jump build the ladder again.
        FLadderBuilt = false;
    }
    if (FTotalRows >= 0) {
        FTotalRows = std::max<qint64>(FTotalRows + ADelta, 0);
        FEofRow = FTotalRows;
    }
    if (FRangeKnown) {
        if (ADelta > 0) {
            FMinKey = std::min(FMinKey, AKey);
            FMaxKey = std::max(FMaxKey, AKey);
        } else if (AKey == FMinKey || AKey == FMaxKey) {
            // Deleting an end key leaves the new end unknown until LearnKeyRange reads it.
            FRangeKnown = false;
        }
    }
    // From dense keys 1 to 250, inserting 251 stays dense; inserting 260 gives a span of 260 for
    // 251 rows and does not.
    UpdateDenseness();
}
