// SPDX-License-Identifier: GPL-3.0-or-later
// The keyset pager: finding the key a query can be sought on, the routes that
// serve a window, and the facts (anchors, ladder, counts, key range) that make
// far windows a keyed seek plus a short walk.
#include "sqlite/Korrin.SQLite3.CursorPager.h"

#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/SQLiteStatement.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.SQLClasses.Queries.h"

#include "dataset/Korrin.Data.Bytes.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace {

// SQLite reads no escape inside brackets, so names are always double-quoted.
QString QuotedName(const QString &AName)
{
    return u'"' + QString(AName).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString Text16(const void *AText)
{
    return Utf16Text(static_cast<const char16_t *>(AText));
}

// AMax - AMin + 1 when it fits in 64 bits.
bool KeySpan(qint64 AMin, qint64 AMax, qint64 &ASpan)
{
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
        if (!FSlot) {
            FSlot = APager.PrepareQuery(ASQL);
        }
    }
    ~TKeptStatement()
    {
        if (FSlot) {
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

void TKeysetCursorPager::SetKeyColumn(const QString &AColumnName, bool ADescending)
{
    FKeyColumn = AColumnName;
    FKeyDescending = ADescending;
    FExplicitKey = !AColumnName.isEmpty();
}

bool TKeysetCursorPager::RandomAccessReady() const
{
    return FKeysetAvailable && FTotalRows >= 0 && (FLadderBuilt || FKeyDense);
}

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
// Detecting the keyset

void TKeysetCursorPager::DoOpen()
{
    FStmt = nullptr;
    DropKeptStatements();
    FSteppedRow = 0;
    FStmtDone = false;
    FCache.clear();
    FAnchors.clear();
    FKeyIndex = -1;
    if (!FExplicitKey) {
        FKeyColumn.clear();
    }
    FKeysetAvailable = false;
    FKeysetAvailable = DetectKeyset();
}

void TKeysetCursorPager::DoClose()
{
    FinalizeStatement(FStmt);
    DropKeptStatements();
    FCache.clear();
    FAnchors.clear();
}

bool TKeysetCursorPager::DetectKeyset()
{
    // A key told from outside is checked against the rows; an automatic key
    // depends on the schema alone, and is found once for it.
    if (FExplicitKey || (FParams && FParams->Count() > 0)) {
        return ReadKeyset();
    }
    struct TAnswer {
        bool Available = false;
        QString KeyColumn;
        int KeyIndex = -1;
        QString Reason;
    };
    const TAnswer answer = FDatabase->StructureAnswer<TAnswer>(
        (FKeyDescending ? QStringLiteral("keyset desc|") : QStringLiteral("keyset|")) + FSQL, [&] {
            const bool available = ReadKeyset();
            return TAnswer{available, FKeyColumn, FKeyIndex, FKeysetReason};
        });
    FKeyColumn = answer.KeyColumn;
    FKeyIndex = answer.KeyIndex;
    FKeysetReason = answer.Reason;
    if (answer.Available) {
        MakeKeyStatements();
    }
    return answer.Available;
}

void TKeysetCursorPager::MakeKeyStatements()
{
    FKeySQL = QuotedName(FKeyColumn);
    const QString order = FKeyDescending ? QStringLiteral("desc") : QStringLiteral("asc");
    const QString reverse = FKeyDescending ? QStringLiteral("asc") : QStringLiteral("desc");
    FSeekSQL = QStringLiteral("select * from (%1) where %2 %3 ? order by %2 %4 limit ?")
                   .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral("<=") : QStringLiteral(">="), order);
    FKeyBeforeSQL = QStringLiteral("select %1 from (%2) where %1 %3 ? order by %1 %4 limit ?")
                        .arg(FKeySQL, FInnerSQL, FKeyDescending ? QStringLiteral(">") : QStringLiteral("<"), reverse);
    FKeyLastSQL = QStringLiteral("select %1 from (%2) order by %1 %3 limit ?").arg(FKeySQL, FInnerSQL, reverse);
    FSkipSQL = QStringLiteral("select %1 from (%2) where %1 %3 ? order by %1 %4 limit 1 offset ?")
                   .arg(FKeySQL, FInnerSQL, FKeyDescending ? QStringLiteral("<=") : QStringLiteral(">="), order);
}

bool TKeysetCursorPager::ReadKeyset()
{
    FKeysetReason = CheckQueryShape();
    if (!FKeysetReason.isEmpty()) {
        return false;
    }
    {
        const TPreparedStatement prepared(*this, FSQL);
        sqlite3_stmt *stmt = prepared.Get();
        if (!FExplicitKey && !FindAutomaticKey(stmt, FKeysetReason)) {
            return false;
        }
        if (!FindKeyIndex(stmt, FKeysetReason)) {
            return false;
        }
    }
    MakeKeyStatements();
    QString plan;
    if (!PlanSeeks(plan)) {
        FKeysetReason = plan.isEmpty() ? QStringLiteral("the key predicate will not attach to this statement")
                                       : QStringLiteral("the planner will not seek on the key (") + plan + u')';
        return false;
    }
    // A key told from outside is only trusted once every row shows a distinct integer:
    // seeks compare keys, and a text or repeated key would make windows overlap or skip.
    if (FExplicitKey && !KeyIsUniqueInteger()) {
        FKeysetReason = QStringLiteral("[%1] is not a unique integer in every row").arg(FKeyColumn);
        return false;
    }
    FKeysetReason = QStringLiteral("plan: ") + plan;
    return true;
}

QString TKeysetCursorPager::CheckQueryShape() const
{
    const TSQLiteParserRef parser = TSQLiteParser::GetParser(FInnerSQL);
    if (!parser->Successful()) {
        return QStringLiteral("the statement is not one the parser recognises");
    }
    if (!parser->IsSimpleSelect()) {
        return QStringLiteral("not a simple select (compound, DISTINCT, GROUP BY, subselect or computed column)");
    }
    const auto *select = dynamic_cast<const TSelectStmt *>(parser->MainStmt());
    if (!select) {
        return QStringLiteral("not a select");
    }
    if (!select->CompoundSelectCores().empty()) {
        return QStringLiteral("the statement is a compound select");
    }
    if (select->SelectCore() && select->SelectCore()->JoinSource() &&
        !select->SelectCore()->JoinSource()->Joins().empty()) {
        return QStringLiteral("the statement joins more than one table");
    }
    if (!select->Limit().trimmed().isEmpty()) {
        return QStringLiteral("the statement carries its own LIMIT");
    }
    if (!select->OrderingTerms().empty() && !FExplicitKey) {
        return QStringLiteral("the statement has an ORDER BY the pager was not told about");
    }
    return QString();
}

bool TKeysetCursorPager::FindAutomaticKey(sqlite3_stmt *AStmt, QString &AReason)
{
    TSQLite3Driver &driver = Driver();
    if (!driver.sqlite3drv_supports_column_metadata()) {
        AReason = QStringLiteral("the library exports no column metadata");
        return false;
    }
    const int count = driver.sqlite3_column_count(AStmt);
    if (count == 0) {
        AReason = QStringLiteral("the statement returns no columns");
        return false;
    }
    QString table;
    QString schema;
    for (int i = 0; i < count; ++i) {
        const QString name = Text16(driver.sqlite3_column_table_name16(AStmt, i));
        if (name.isEmpty()) {
            continue;
        }
        if (table.isEmpty()) {
            table = name;
            if (driver.sqlite3_column_database_name16) {
                schema = Text16(driver.sqlite3_column_database_name16(AStmt, i));
            }
        } else if (name.compare(table, Qt::CaseInsensitive) != 0) {
            AReason = QStringLiteral("the statement draws on more than one table");
            return false;
        }
    }
    if (table.isEmpty()) {
        AReason = QStringLiteral("no column traces back to a table");
        return false;
    }
    int key = -1;
    for (int i = 0; i < count && key < 0; ++i) {
        const QString origin = Text16(driver.sqlite3_column_origin_name16(AStmt, i));
        for (const char *alias : {"rowid", "_rowid_", "oid"}) {
            if (origin.compare(QLatin1String(alias), Qt::CaseInsensitive) == 0) {
                key = i;
                break;
            }
        }
    }
    if (key < 0) {
        const QString primaryKey = FDatabase->IntegerPrimaryKeyColumn(schema, table);
        for (int i = 0; i < count && key < 0 && !primaryKey.isEmpty(); ++i) {
            if (Text16(driver.sqlite3_column_origin_name16(AStmt, i)).compare(primaryKey, Qt::CaseInsensitive) == 0) {
                key = i;
            }
        }
    }
    if (key < 0) {
        AReason = QStringLiteral("no rowid or INTEGER PRIMARY KEY column in the result");
        return false;
    }
    FKeyColumn = Text16(driver.sqlite3_column_name16(AStmt, key));
    if (FKeyColumn.isEmpty()) {
        AReason = QStringLiteral("the key column has no name to refer to it by");
        return false;
    }
    return true;
}

bool TKeysetCursorPager::FindKeyIndex(sqlite3_stmt *AStmt, QString &AReason)
{
    TSQLite3Driver &driver = Driver();
    const bool metadata = driver.sqlite3drv_supports_column_metadata();
    const int count = driver.sqlite3_column_count(AStmt);
    auto origin = [&](int AColumn) {
        return Text16(driver.sqlite3_column_table_name16(AStmt, AColumn)).toLower() + u'.' +
               Text16(driver.sqlite3_column_origin_name16(AStmt, AColumn)).toLower();
    };
    FKeyIndex = -1;
    for (int i = 0; i < count; ++i) {
        if (Text16(driver.sqlite3_column_name16(AStmt, i)).compare(FKeyColumn, Qt::CaseInsensitive) != 0) {
            continue;
        }
        if (FKeyIndex < 0) {
            FKeyIndex = i;
        } else if (metadata && origin(i) != origin(FKeyIndex)) {
            FKeyIndex = -1;
            AReason = QStringLiteral("the name [%1] appears more than once in the result and refers to different "
                                     "columns")
                          .arg(FKeyColumn);
            return false;
        }
    }
    if (FKeyIndex < 0) {
        AReason = QStringLiteral("[%1] is not one of the result columns").arg(FKeyColumn);
        return false;
    }
    return true;
}

bool TKeysetCursorPager::PlanSeeks(QString &APlan)
{
    APlan.clear();
    std::optional<TPreparedStatement> prepared;
    try {
        prepared.emplace(*this, QStringLiteral("explain query plan ") + FSeekSQL);
    } catch (const ECursorPager &) {
        return false;
    }
    sqlite3_stmt *stmt = prepared->Get();
    bool search = false;
    while ((FDatabase->Step(stmt) & 0xff) == SQLITE_ROW) {
        const QString detail = SQLiteStatement::ColumnText(FDriver, stmt, 3);
        APlan += (APlan.isEmpty() ? QString() : QStringLiteral(" | ")) + detail;
        const QString upper = detail.toUpper();
        for (const char *word : {"SCAN ", "CO-ROUTINE", "TEMP B-TREE", "MATERIALIZE"}) {
            if (upper.contains(QLatin1String(word))) {
                return false;
            }
        }
        search = search || upper.contains(QLatin1String("SEARCH"));
    }
    return search;
}

bool TKeysetCursorPager::KeyIsUniqueInteger()
{
    qint64 verdict = 0;
    return QueryInt64(QStringLiteral("select count(*) = count(distinct %1) and total(typeof(%1) <> 'integer') = 0 "
                                     "from (%2)")
                          .arg(FKeySQL, FInnerSQL),
                      {}, verdict) &&
           verdict == 1;
}

QString TKeysetCursorPager::OrderedScanSQL() const
{
    // Seeks order by the key, so the scan must too: rows then carry the same numbers
    // whichever route reached them.
    if (!FKeysetAvailable) {
        return FSQL;
    }
    return QStringLiteral("select * from (%1) order by %2 %3")
        .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral("desc") : QStringLiteral("asc"));
}

QString TKeysetCursorPager::RowCountSQL() const
{
    qint64 span = 0;
    if (FRangeKnown && (!KeySpan(FMinKey, FMaxKey, span) || span > WideKeyRange)) {
        return QStringLiteral("select count(*) from (%1) where %2 is not null").arg(FInnerSQL, FKeySQL);
    }
    return QStringLiteral("select count(*) from (%1)").arg(FInnerSQL);
}

// ---------------------------------------------------------------------------
// Key statements

void TKeysetCursorPager::BindTail(sqlite3_stmt *AStmt, const std::vector<qint64> &ATail)
{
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
    if (ACountStepped && rows < FWindowSize && !FCancelled) {
        RecordEnd(FSteppedRow);
    }
}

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
    return AFound > 0 && !FCancelled;
}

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
// Serving a window: the routes, in the order they are tried

void TKeysetCursorPager::DoLoadWindow(qint64 AOffset)
{
    if (FEofRow >= 0 && AOffset >= FEofRow) {
        FWindow.Clear();
        FWindow.SetOffset(AOffset);
        FLastRoute = TPagerRoute::prCacheHit;
        return;
    }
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
    if (TryStepForward(AOffset) || (FKeysetAvailable && TrySeekFromAnchor(AOffset))) {
        RememberWindow();
        return;
    }
    if (FKeysetAvailable && TryRowJump(AOffset)) {
        if (FLastWindowExact) {
            RememberWindow();
        }
        return;
    }
    RewindAndScan(AOffset);
    RememberWindow();
}

bool TKeysetCursorPager::TryStepForward(qint64 ARow)
{
    if (!FStmt || FStmtDone || ARow < FSteppedRow || ARow - FSteppedRow > FMaxWalk) {
        return false;
    }
    FLastRoute = TPagerRoute::prStepForward;
    WalkAndFill(ARow);
    return true;
}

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
            if (!FCancelled) {
                RecordEnd(FSteppedRow);
            }
            return;
        }
    }
    FillWindow(FStmt, ARow, true);
}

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
    while (int(FCache.size()) > FCacheDepth) {
        FCache.erase(FCache.begin());
    }
}

void TKeysetCursorPager::AddAnchor(qint64 ARow, qint64 AKey)
{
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
// Counts, key range and the ladder

bool TKeysetCursorPager::LearnKeyRange()
{
    if (FRangeKnown) {
        return true;
    }
    qint64 low = 0;
    qint64 high = 0;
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

void TKeysetCursorPager::UpdateDenseness()
{
    qint64 span = 0;
    FKeyDense = FRangeKnown && FTotalRows >= 0 && KeySpan(FMinKey, FMaxKey, span) && span == FTotalRows;
}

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
        FLadder.clear();
        return false;
    }
    if (FTotalRows < 0) {
        FTotalRows = rows;
        FEofRow = rows;
    }
    if (rows > 0) {
        FMinKey = FKeyDescending ? last : first;
        FMaxKey = FKeyDescending ? first : last;
        FRangeKnown = true;
        qint64 span = 0;
        FKeyDense = KeySpan(FMinKey, FMaxKey, span) && span == rows;
    }
    FLadderBuilt = true;
    return true;
}

bool TKeysetCursorPager::EstimateKey(qint64 ARow, qint64 &AKey, qint64 &ASkip, bool &AExact) const
{
    if (!FRangeKnown || FTotalRows < 0 || ARow < 0 || ARow >= FTotalRows) {
        return false;
    }
    ASkip = 0;
    if (FKeyDense) {
        AKey = FKeyDescending ? FMaxKey - ARow : FMinKey + ARow;
        AExact = true;
        return true;
    }
    if (FLadderBuilt && !FLadder.empty()) {
        auto rung =
            std::upper_bound(FLadder.begin(), FLadder.end(), ARow,
                             [](qint64 ARowValue, const TKeyAnchor &AAnchor) { return ARowValue < AAnchor.Row; });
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
    for (const TKeyAnchor &anchor : FAnchors) {
        if (anchor.Row <= ARow && anchor.Row >= low.Row) {
            low = anchor;
        }
        if (anchor.Row >= ARow && anchor.Row <= high.Row) {
            high = anchor;
        }
    }
    double key = double(low.Key);
    if (high.Row != low.Row) {
        key += double(ARow - low.Row) / double(high.Row - low.Row) * (double(high.Key) - double(low.Key));
    }
    // Clamped before the conversion, which is undefined outside the 64-bit range.
    key = std::clamp(std::nearbyint(key), double(FMinKey), double(FMaxKey));
    AKey = key >= double(FMaxKey) ? FMaxKey : key <= double(FMinKey) ? FMinKey : qint64(key);
    AExact = false;
    return true;
}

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
        if (QueryInt64(QStringLiteral("select count(*) from (%1) where %2 %3 ?")
                           .arg(FInnerSQL, FKeySQL, FKeyDescending ? QStringLiteral(">") : QStringLiteral("<")),
                       {AKey}, before) &&
            before < FTotalRows) {
            ARow = before;
            found = true;
        }
    }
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
        AddAnchor(std::max<qint64>(ATotal - FWindowSize, 0), key);
    }
}

void TKeysetCursorPager::NoteRowWritten(qint64 AKey, bool AKeyKnown, int ADelta)
{
    Invalidate(true);
    if (!AKeyKnown || ADelta == 0) {
        DropFacts();
        return;
    }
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
            FRangeKnown = false;
        }
    }
    UpdateDenseness();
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
        FWindow.SetOffset(FEofRow - FWindow.Count());
        RememberWindow();
    }
    ++FStats.Windows;
    return FWindow.Count();
}

QString SQLWithoutTrailingSemicolons(const QString &ASQL)
{
    QString text = ASQL.trimmed();
    while (text.endsWith(u';')) {
        text.chop(1);
        text = text.trimmed();
    }
    return text;
}
