// SPDX-License-Identifier: GPL-3.0-or-later
// Cursor pagers serve a query's rows in windows (the rows from row N on, at most
// W of them) so that the SQL dataset never steps a statement itself. The stepping
// pager keeps one statement and continues it only for the next window; the keyset
// pager reaches far windows by seeking on an integer key. Both borrow the
// connection's handle and its progress slot while a window loads.
#pragma once

#include "dataset/DataParams.h"

#include "system/Korrin.System.Exceptions.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDLSQLiteDatabase;
class TSQLite3Driver;
struct sqlite3;
struct sqlite3_stmt;

// ASQL trimmed, with its trailing semicolons gone, so it can be wrapped or extended.
QString SQLWithoutTrailingSemicolons(const QString &ASQL);

class ECursorPager : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "ECursorPager"; }
};

// How the last window was obtained.
enum class TPagerRoute {
    prNone,
    prCacheHit,
    prStepForward,
    prRewindAndScan,
    prKeysetSeek,
    prKeysetLast,
    prKeysetAnchor,
    prKeysetRowExact,
    prKeysetRowNear
};

// Counters since the last Open.
struct TPagerStats {
    int Windows = 0;
    qint64 EngineSteps = 0;
    qint64 RowsDiscarded = 0;
    int StatementsPrepared = 0;
    int Rewinds = 0;
    int CacheHits = 0;
    int KeysetSeeks = 0;
};

class TCursorPager;
// Progress of a window load; setting ACancel stops it.
using TCursorProgressEvent = std::function<void(TCursorPager *ASender, qint64 ARowsRead, bool &ACancel)>;
// Called for each row of the window while the statement is positioned on it.
using TCursorRowSink = std::function<void(TCursorPager *ASender, sqlite3_stmt *AStmt)>;

// The rows of the current window; owned by its pager.
class TCursorWindow {
public:
    qint64 Offset() const { return FOffset; }
    void SetOffset(qint64 AValue) { FOffset = AValue; }
    int Count() const { return int(FRows.size()) + FBumped; }
    int StoredCount() const { return int(FRows.size()); }
    qint64 FirstKey() const { return FFirstKey; }
    qint64 LastKey() const { return FLastKey; }
    bool HasKeys() const { return FHasKeys; }
    void SetKeys(qint64 AFirst, qint64 ALast);

    // Drops the rows and keys; the offset stays.
    void Clear();
    void Add(QStringList ARow) { FRows.append(std::move(ARow)); }
    void Bump() { ++FBumped; }
    // ERangeError outside the stored rows.
    const QStringList &GetRow(int AIndex) const;
    void Reverse();
    // "3|1|a .. |3|c": the stored row count, then the first and the last row.
    QString Signature() const;

private:
    qint64 FOffset = -1;
    QList<QStringList> FRows;
    int FBumped = 0;
    qint64 FFirstKey = 0;
    qint64 FLastKey = 0;
    bool FHasKeys = false;
};

// A key and the row (0-based) that holds it.
struct TKeyAnchor {
    qint64 Row = 0;
    qint64 Key = 0;
};

// The base of the strategies: preparing, stepping with cancellation and progress,
// the window and the statistics. Used by one thread, the one that owns the
// connection; it does not own the connection, which may go first.
//
// States: created (closed) --Open, or the first LoadWindow--> open --LoadWindow...
// --> open --Close--> closed; Invalidate keeps it open and forgets the position.
// EofRow becomes known when a scan reaches the end; Open and Invalidate forget it.
class TCursorPager {
public:
    TCursorPager(TDLSQLiteDatabase *ADatabase, const QString &ASQL, int AWindowSize);
    virtual ~TCursorPager();
    TCursorPager(const TCursorPager &) = delete;
    TCursorPager &operator=(const TCursorPager &) = delete;

    virtual QString DisplayName() const = 0;
    virtual QString StrategyDescription() const { return DisplayName(); }
    // The strategy's open statement, or null.
    virtual sqlite3_stmt *StatementHandle() const { return nullptr; }

    void Open();
    void Close();
    void Cancel() { FCancelled = true; }
    // Forgets the position; AKeepFacts tells the keyset pager to keep what it
    // learnt of counts and keys.
    virtual void Invalidate(bool AKeepFacts);

    // Fills the window that starts at AOffset; the rows in it. With ADeliverRows
    // >= 0 only that many reach OnRow: the rest are stepped, so that the window
    // still knows its rows, keys and the end, but not read.
    int LoadWindow(qint64 AOffset, int ADeliverRows = -1);
    // Whether a load that hands over fewer rows than its window knows leaves its scan
    // right after them, so that ReadOn can hand over the others later.
    virtual bool ReadsOn() const { return false; }
    // Hands OnRow up to ARows more rows of the last load, after those it handed over,
    // by continuing its scan; what the window knows (rows, keys, the end) stays. The
    // rows handed over: 0 when the scan has moved or gone since.
    virtual int ReadOn(int ARows)
    {
        (void)ARows;
        return 0;
    }
    int LoadFirstWindow() { return LoadWindow(0); }
    virtual int LoadNextWindow();
    virtual int LoadPrevWindow();
    virtual int LoadLastWindow();

    QString RouteDescription() const { return RouteText(FLastRoute); }
    // The display text of a route.
    static QString RouteText(TPagerRoute ARoute);
    TPagerRoute LastRoute() const { return FLastRoute; }

    const TParams *Params() const { return FParams; }
    void SetParams(const TParams *AValue) { FParams = AValue; }
    const QString &Statement() const { return FSQL; }
    int WindowSize() const { return FWindowSize; }
    int ProgressInterval() const { return FProgressInterval; }
    void SetProgressInterval(int AValue) { FProgressInterval = AValue; }
    TCursorProgressEvent OnProgress;
    TCursorRowSink OnRow;
    const TPagerStats &Stats() const { return FStats; }
    const TCursorWindow &Rows() const { return FWindow; }
    // Rows handed to OnRow by the last load.
    int DeliveredRows() const { return FDelivered; }
    bool Cancelled() const { return FCancelled; }
    qint64 EofRow() const { return FEofRow; }
    void SetEofRow(qint64 AValue) { FEofRow = AValue; }
    bool IsOpen() const { return FOpen; }

protected:
    // Puts the pager's relay in the connection's progress slot for the outermost
    // window load, and the previous handler back on every way out.
    class TEngineProgressScope {
    public:
        explicit TEngineProgressScope(TCursorPager &APager);
        ~TEngineProgressScope();
        TEngineProgressScope(const TEngineProgressScope &) = delete;
        TEngineProgressScope &operator=(const TEngineProgressScope &) = delete;

    private:
        TCursorPager &FPager;
    };

    // A statement of this pager, prepared with Params bound and finalized at scope exit.
    class TPreparedStatement {
    public:
        TPreparedStatement(TCursorPager &APager, const QString &ASQL) : FPager(APager), FStmt(APager.PrepareQuery(ASQL))
        {
        }
        ~TPreparedStatement() { FPager.FinalizeStatement(FStmt); }
        TPreparedStatement(const TPreparedStatement &) = delete;
        TPreparedStatement &operator=(const TPreparedStatement &) = delete;
        sqlite3_stmt *Get() const { return FStmt; }

    private:
        TCursorPager &FPager;
        sqlite3_stmt *FStmt;
    };

    virtual void DoOpen() {}
    virtual void DoClose() {}
    virtual void DoLoadWindow(qint64 AOffset) = 0;

    // Opens the pager; one opened on a connection that has since been closed or
    // reopened finalizes its statements of the old handle first.
    void EnsureOpen();
    // Prepares ASQL with Params bound; raises "Could not prepare".
    sqlite3_stmt *PrepareQuery(const QString &ASQL);
    // Finalizes a statement of this pager and forgets it.
    void FinalizeStatement(sqlite3_stmt *&AStmt);
    // One row of AStmt; false at the end, on cancellation, or with no statement.
    bool StepRow(sqlite3_stmt *AStmt, bool ADiscard);
    // Hands the row AStmt is on to the sink, or stores it as text.
    void DeliverRow(sqlite3_stmt *AStmt);
    // The rows of the current row as text.
    QStringList ReadRow(sqlite3_stmt *AStmt) const;
    // The load has handed OnRow all the rows it asked for.
    bool DeliveryDone() const { return OnRow && FDeliverLimit >= 0 && FDelivered >= FDeliverLimit; }
    // Steps AStmt and hands its row to OnRow as one more of the last load's; false at
    // the end, on cancellation, or without a sink.
    bool DeliverNextRow(sqlite3_stmt *AStmt);
    TSQLite3Driver &Driver() const { return *FDriver; }

    QPointer<TDLSQLiteDatabase> FDatabase;
    const TParams *FParams = nullptr;
    QString FSQL;
    int FWindowSize;
    int FProgressInterval = 100;
    TPagerStats FStats;
    TCursorWindow FWindow;
    TPagerRoute FLastRoute = TPagerRoute::prNone;
    bool FCancelled = false;
    qint64 FEofRow = -1;
    bool FOpen = false;
    TSQLite3Driver *FDriver = nullptr;
    sqlite3 *FHandle = nullptr;
    int FColumnCount = 0;

private:
    void EngineProgress(TDLSQLiteDatabase *ASender, bool &AContinue);

    int FDeliverLimit = -1;
    int FDelivered = 0;
    std::function<void(TDLSQLiteDatabase *, bool &)> FSavedEngineProgress;
    int FEngineProgressDepth = 0;
    qint64 FRowsSinceProgress = 0;
};

// One statement, continued only when a request starts where the last window
// ended; any other request runs the query again and steps to the wanted row.
class TSteppingCursorPager : public TCursorPager {
public:
    using TCursorPager::TCursorPager;
    ~TSteppingCursorPager() override;

    QString DisplayName() const override;
    QString StrategyDescription() const override;
    sqlite3_stmt *StatementHandle() const override { return FStmt; }
    void Invalidate(bool AKeepFacts) override;

protected:
    void DoOpen() override;
    void DoClose() override;
    void DoLoadWindow(qint64 AOffset) override;

private:
    sqlite3_stmt *FStmt = nullptr;
    qint64 FSteppedRow = 0;
    qint64 FLastRecordLoaded = -1;
    bool FStmtDone = false;
};

// Runs a statement that writes (INSERT, UPDATE or DELETE ... RETURNING) exactly
// once and keeps its rows in memory: every window, rewind and jump after that is
// served from them, and nothing runs the statement again (Invalidate and a new
// handle keep the rows). Once the statement has written, only an interrupt stops
// it, and the library then rolls the whole statement back, so a run that did not
// reach the end kept nothing and the next load runs it again.
class TKeptCursorPager : public TCursorPager {
public:
    using TCursorPager::TCursorPager;
    ~TKeptCursorPager() override;

    QString DisplayName() const override;
    QString StrategyDescription() const override;
    void Invalidate(bool AKeepFacts) override;
    int LoadLastWindow() override;
    // The statement ran to its end: its rows are kept.
    bool Ran() const { return FRan; }
    qint64 KeptRows() const { return FRowCount; }

protected:
    void DoOpen() override;
    void DoClose() override;
    void DoLoadWindow(qint64 AOffset) override;

private:
    // One value as the statement returned it.
    struct TValue {
        int Type = 0;
        qint64 Integer = 0;
        double Float = 0;
        // UTF-8 text or blob bytes.
        QByteArray Bytes;
    };

    void Run();
    // Positions the replay statement ("select ?1, ..., ?n") on kept row ARow; false
    // when an interrupt stopped it.
    bool Replay(qint64 ARow);

    // Row after row, FKeptColumns values each.
    std::vector<TValue> FValues;
    int FKeptColumns = 0;
    qint64 FRowCount = 0;
    bool FRan = false;
    sqlite3_stmt *FReplay = nullptr;
};

// Serves windows by seeking on a 64-bit integer key that orders the result (the
// rowid, an INTEGER PRIMARY KEY, or a unique integer column it is told about).
// Open finds out whether the query qualifies; when it does not, KeysetReason
// says why and the pager steps with forward reuse only.
//
// What it knows grows as it works; each fact is dropped by the move named:
//   FStmt/FSteppedRow   the open ordered scan   -- Invalidate (any), Close
//   FCache              windows by offset        -- Invalidate (any), Close
//   FAnchors            row <-> key pairs        -- Invalidate(false), Close, NoteRowWritten (unknown key)
//   FLadder             every LadderSpacing-th key -- Invalidate(false), NoteRowWritten (unknown key)
//   FTotalRows, range   counts and min/max keys  -- Invalidate(false), NoteRowWritten (unknown key)
// A window is found by the first route that applies (DoLoadWindow): beyond the
// end, cache, step forward, seek from an anchor, row jump, rewind and scan.
class TKeysetCursorPager : public TCursorPager {
public:
    TKeysetCursorPager(TDLSQLiteDatabase *ADatabase, const QString &ASQL, int AWindowSize);
    ~TKeysetCursorPager() override;

    QString DisplayName() const override;
    QString StrategyDescription() const override;
    sqlite3_stmt *StatementHandle() const override { return FStmt; }
    void Invalidate(bool AKeepFacts) override;
    int LoadNextWindow() override;
    int LoadPrevWindow() override;
    int LoadLastWindow() override;
    bool ReadsOn() const override { return FKeysetAvailable && FKeyIndex >= 0; }
    int ReadOn(int ARows) override;

    // Before Open: the key column and its order; a name makes the key explicit.
    void SetKeyColumn(const QString &AColumnName, bool ADescending);
    const QString &KeyColumn() const { return FKeyColumn; }
    bool KeysetAvailable() const { return FKeysetAvailable; }
    const QString &KeysetReason() const { return FKeysetReason; }
    bool RandomAccessReady() const;
    // Learns the row count and the key range; false when the total stays unknown.
    bool PrepareRandomAccess(qint64 &ATotal);
    bool RowOfKey(qint64 AKey, qint64 &ARow);
    void NoteTotalRows(qint64 ATotal);
    // A row was inserted (+1), deleted (-1) or changed in place (0).
    void NoteRowWritten(qint64 AKey, bool AKeyKnown, int ADelta);

    int CacheDepth() const { return FCacheDepth; }
    void SetCacheDepth(int AValue) { FCacheDepth = AValue; }
    qint64 MaxWalk() const { return FMaxWalk; }
    void SetMaxWalk(qint64 AValue) { FMaxWalk = AValue; }
    qint64 TotalRows() const { return FTotalRows; }
    bool KeyDense() const { return FKeyDense; }
    bool AllowEstimatedJumps() const { return FAllowEstimatedJumps; }
    void SetAllowEstimatedJumps(bool AValue) { FAllowEstimatedJumps = AValue; }
    bool LastWindowExact() const { return FLastWindowExact; }
    int LadderSpacing() const { return FLadderSpacing; }
    void SetLadderSpacing(int AValue) { FLadderSpacing = AValue; }
    bool LadderBuilt() const { return FLadderBuilt; }
    int LadderRungs() const { return int(FLadder.size()); }
    const std::vector<TKeyAnchor> &Anchors() const { return FAnchors; }

protected:
    void DoOpen() override;
    void DoClose() override;
    void DoLoadWindow(qint64 AOffset) override;

private:
    class TKeptStatement;

    // Runs the detection (an automatic key as the connection knows it for the
    // schema); FKeysetReason holds the first failure.
    bool DetectKeyset();
    bool ReadKeyset();
    // The key statements' texts for FKeyColumn.
    void MakeKeyStatements();
    QString CheckQueryShape() const;
    bool FindAutomaticKey(sqlite3_stmt *AStmt, QString &AReason);
    bool FindKeyIndex(sqlite3_stmt *AStmt, QString &AReason);
    bool KeyIsUniqueInteger();
    bool PlanSeeks(QString &APlan);
    QString OrderedScanSQL() const;
    QString RowCountSQL() const;

    // Fills the window at AOffset from the statement's current position.
    void FillWindow(sqlite3_stmt *AStmt, qint64 AOffset, bool ACountStepped);
    qint64 ReadKey(sqlite3_stmt *AStmt) const;
    bool SeekWindow(qint64 AKey, qint64 ASkip, qint64 AOffset);
    // The key ASkip rows after AKey in the key order; false past the end.
    bool KeyAfter(qint64 AKey, qint64 ASkip, qint64 &AResult);
    // The key ACount rows before AKey in the key order; AFound counts the keys read.
    bool KeyBefore(qint64 AKey, qint64 ACount, qint64 &AResult, qint64 &AFound);
    bool KeyLast(qint64 ACount, qint64 &AResult);
    bool TryStepForward(qint64 ARow);
    bool TrySeekFromAnchor(qint64 ARow);
    bool TryRowJump(qint64 ARow);
    void RewindAndScan(qint64 ARow);
    // Steps FStmt over the rows up to ARow, then fills the window there.
    void WalkAndFill(qint64 ARow);
    void RecordEnd(qint64 ARows);
    void RememberWindow();
    void AddAnchor(qint64 ARow, qint64 AKey);
    bool LearnKeyRange();
    void UpdateDenseness();
    bool BuildLadder();
    bool EstimateKey(qint64 ARow, qint64 &AKey, qint64 &ASkip, bool &AExact) const;
    // The single-integer answer of a key statement with its own parameters bound last.
    bool QueryInt64(const QString &ASQL, const std::vector<qint64> &ATail, qint64 &AValue);
    void BindTail(sqlite3_stmt *AStmt, const std::vector<qint64> &ATail);
    void DropFacts();
    void DropKeptStatements();
    // Whether A comes at or after B in the result's key order.
    bool AtOrAfter(qint64 A, qint64 B) const { return FKeyDescending ? A <= B : A >= B; }

    sqlite3_stmt *FStmt = nullptr;
    qint64 FSteppedRow = 0;
    bool FStmtDone = false;
    std::vector<std::unique_ptr<TCursorWindow>> FCache;
    int FCacheDepth = 4;
    std::vector<TKeyAnchor> FAnchors;
    int FMaxAnchors = 512;
    QString FKeyColumn;
    // The key as SQL writes it, and the pager's SQL as a sub-query.
    QString FKeySQL;
    QString FInnerSQL;
    int FKeyIndex = -1;
    bool FKeyDescending = false;
    bool FExplicitKey = false;
    bool FKeysetAvailable = false;
    QString FKeysetReason;
    qint64 FMaxWalk;
    QString FSeekSQL;
    QString FKeyBeforeSQL;
    QString FKeyLastSQL;
    // The key of the row a number of rows after a key, found without stepping the rows between.
    QString FSkipSQL;
    // The seek, skip and key-before statements, prepared once and reset after each use.
    sqlite3_stmt *FSeekStmt = nullptr;
    sqlite3_stmt *FSkipStmt = nullptr;
    sqlite3_stmt *FKeyBeforeStmt = nullptr;
    qint64 FTotalRows = -1;
    qint64 FMinKey = 0;
    qint64 FMaxKey = 0;
    bool FRangeKnown = false;
    bool FKeyDense = false;
    bool FAllowEstimatedJumps = true;
    bool FLastWindowExact = true;
    std::vector<TKeyAnchor> FLadder;
    int FLadderSpacing = 4096;
    bool FLadderBuilt = false;
};
