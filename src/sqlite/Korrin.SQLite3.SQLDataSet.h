// SPDX-License-Identifier: GPL-3.0-or-later
// TDLSQLDataSet, the dataset whose rows are the result of an SQL text run on a
// connection: the dataset behind every data grid, the SQL editor's result, the
// exporters and most tools. It opens the statement with hidden row-id columns
// where the result draws on one table, decides whether rows can be edited,
// serves its rows in windows of 512 through a cursor pager, counts large results
// on a worker, writes edited rows back, and reads values as SQLite stores them.
#pragma once

#include "sqlite/BackgroundRecordCount.h"
#include "sqlite/DataSetFieldRebuild.h"
#include "sqlite/Korrin.SQLite3.CursorPager.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Json.h"

#include "sql/Korrin.SQLite3.InfoRecs.h"

#include "dataset/Korrin.Data.DataSet.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class IAsyncClock;
class QTimer;
class TDLSQLiteRecData;

// How far record numbers are reached: no pager yet, by stepping, by keyed seeks.
enum class TDLScrollStrategy { ssUnknown, ssSequential, ssKeyset };

// Progress of a window load or a count; ARowsRead is -1 before the first row.
using TDataSetLoadProgressEvent = std::function<void(TDataSet *ASender, qint64 ARowsRead, bool &ACancel)>;

// Owned by its creator; main thread only (the background count is its one worker).
//
// Rows: the row store holds one window of the result; LastRecNo is the number of
// rows known to exist, and FEofReached tells that it is the total. Until then the
// dataset claims twice the known rows, so the grid's scroll range grows as the
// user scrolls, and a background count delivers the total (RecordCountArrived).
//
//   closed --InternalOpen--> open, end unknown --(window reaches the end | count
//   arrives | EnsureRandomAccess)--> open, end known --InternalClose--> closed
//
// The pager is made at the first load after open (or after KeysetPaging,
// OrderClause or the SQL changed) and never freed during one of its own loads:
// it is then cancelled and doomed, and freed when the load ends. A statement that
// writes gets a pager that runs it once and keeps its rows; only a close (not a
// refresh) or a new text lets go of them.
class TDLSQLDataSet : public TDLDataSet,
                      public IDLCursorHolder,
                      public ISQLiteRowDataSet,
                      public IRecordCountReceiver,
                      public ISQLiteDataSetConnection,
                      public ISQLiteDisplayValues {
    Q_OBJECT
    Q_PROPERTY(QString OrderClause READ OrderClause WRITE SetOrderClause)
    Q_PROPERTY(bool SmartBuffering READ SmartBuffering WRITE SetSmartBuffering)
    Q_PROPERTY(bool RefreshAfterPost READ RefreshAfterPost WRITE SetRefreshAfterPost)
    Q_PROPERTY(bool AllowPreprocess READ AllowPreprocess WRITE SetAllowPreprocess)
    Q_PROPERTY(bool RecordCounting READ RecordCounting WRITE SetRecordCounting)
    Q_PROPERTY(bool BackgroundRecordCounting READ BackgroundRecordCounting WRITE SetBackgroundRecordCounting)
    Q_PROPERTY(bool InsertNulls READ InsertNulls WRITE SetInsertNulls)
    Q_PROPERTY(bool KeepOrderClause READ KeepOrderClause WRITE SetKeepOrderClause)
    Q_PROPERTY(bool KeysetPaging READ KeysetPaging WRITE SetKeysetPaging)

public:
    // The window the store holds and the pager serves.
    static constexpr int WindowRows = 512;
    // Rows read past the row asked for when a window is reached by a jump: a screen.
    // Where views say how many rows they show, an open reads those at once and the
    // rest of its slice once the loop is free (or when a row of it is asked for).
    static constexpr int FirstSliceRows = 64;
    // Loads refused for this long after the user cancelled one.
    static constexpr std::uint32_t CancelPauseMs = 500;

    Q_INVOKABLE explicit TDLSQLDataSet(QObject *AOwner = nullptr);
    ~TDLSQLDataSet() override;

    // --- opening, fields and editability (.cpp)
    TDLSQLiteDatabase *Database() const { return FDatabase; }
    void SetDatabase(TDLSQLiteDatabase *AValue);
    const QString &SQLStr() const { return FSQLStr; }
    virtual void SetSQLStr(const QString &AValue);
    // The statement actually run (after the row-id rewrite).
    const QString &CurrentSQL() const { return FCurrentSQL; }
    const QString &InternalTableName() const { return FInternalTableName; }
    const QString &CannotModifyReason() const { return FCannotModifyReason; }
    const TFieldInfoRecs &FieldInfoRecs() const override { return FFieldInfoRecs; }
    const TTableInfoRecs &TableInfoRecs() const override { return FTableInfoRecs; }
    // Raises "Database not assigned." without a connection, then connects it.
    void CheckDatabase();
    // Runs every statement of SQLStr for its effect.
    void ExecuteAll();
    bool Aborted() const { return FAborted; }
    bool LoadCancelled() const { return FLoadCancelled; }
    bool Reading() const { return FInLoad; }
    TCursorPager *Pager() const { return FPager.get(); }

    const QString &OrderClause() const { return FOrderClause; }
    void SetOrderClause(const QString &AValue);
    bool SmartBuffering() const { return FSmartBuffering; }
    void SetSmartBuffering(bool AValue);
    bool RefreshAfterPost() const { return FRefreshAfterPost; }
    void SetRefreshAfterPost(bool AValue) { FRefreshAfterPost = AValue; }
    bool AllowPreprocess() const { return FAllowPreprocess; }
    void SetAllowPreprocess(bool AValue) { FAllowPreprocess = AValue; }
    bool RecordCounting() const { return FRecordCounting; }
    void SetRecordCounting(bool AValue) { FRecordCounting = AValue; }
    bool BackgroundRecordCounting() const { return FBackgroundRecordCounting; }
    void SetBackgroundRecordCounting(bool AValue) { FBackgroundRecordCounting = AValue; }
    bool InsertNulls() const override { return FInsertNulls; }
    void SetInsertNulls(bool AValue) { FInsertNulls = AValue; }
    bool KeepOrderClause() const { return FKeepOrderClause; }
    void SetKeepOrderClause(bool AValue) { FKeepOrderClause = AValue; }
    bool KeysetPaging() const { return FKeysetPaging; }
    void SetKeysetPaging(bool AValue);
    // The clock the pause after a cancel is measured by; tests give a manual one.
    void SetClock(std::shared_ptr<IAsyncClock> AClock) { FClock = std::move(AClock); }

    // --- windows, record numbers and counts (.Paging.cpp)
    // Loads the window at AOffset into the row store; also the store's row request.
    void LoadRecords(qint64 AOffset, qint64 ALimit);
    TDLScrollStrategy ScrollStrategy() const;
    QString ScrollStrategyDescription() const;
    bool CanSeekToRow() const;
    // Learns the total so that far record numbers can be reached.
    bool EnsureRandomAccess();
    bool PrepareForRecNo(int ARecNo) override;
    void SetRecNo(int AValue) override;
    bool ValidRecordCount() override { return FEofReached; }
    // LastRecNo when the end is known, else twice that (at most INT_MAX).
    int UnfilteredCount() override;
    bool Sortable() override;
    void RowsMayHaveMoved() { FRowsMayHaveMoved = true; }
    bool RefreshCurrentRow();
    qint64 LastRecNo() const;
    void SetLastRecNo(qint64 AValue);
    bool LocatePostedKey() override;
    void SetFiltered(bool AValue) override;
    // The main thread's end of the background count.
    void RecordCountArrived(const QString &ASQL, qint64 ACount) override;
    // Reads every row of the result in the dataset's order from a statement of its
    // own instead of through the store's windows (a whole-result writer's walk):
    // each row is loaded whole into one buffer that the fields read while ARow runs;
    // the dataset does not move. False, reading nothing, where the rows shown are
    // not simply the statement's: not browsing, a local filter, every row held in
    // memory (where they may have been sorted), a statement that writes, a load running.
    bool ReadRowsDirectly(const std::function<void()> &ARow);
    int StoreRecordCount() override { return UnfilteredCount(); }
    bool StoreCanLoad() override { return !IsLoading(); }

    // The row count became known (after a count that came late, too).
    TDataSetNotifyEvent OnRecordCountChanged;
    TDataSetLoadProgressEvent OnLoadProgress;
    TDataSetNotifyEvent OnLoadBegin;
    TDataSetNotifyEvent OnLoadEnd;

    // --- stored values and suspicious values (.Values.cpp)
    Variant GetActualValue(TField *AField);
    Variant GetActualOldValue(TField *AField);
    QString GetActualDisplayValue(TField *AField) override;
    // The stored value of a non-BLOB field as text (a REAL as its shortest round-trip text).
    bool TryGetFieldAsStoredText(TField *AField, QString &AText);
    // The stored value as bytes, whole, with its storage class: TEXT as UTF-8 (a
    // byte of no valid sequence kept as it is), BLOB as it is, INTEGER as its
    // digits, REAL as its shortest round-trip text, nothing for NULL. A value left
    // out of the row is read from the table without being put into the row. False
    // without a row.
    bool TryGetFieldStoredBytes(TField *AField, QByteArray &ABytes, int &AStorageClass);
    // The storage class of AField's value in the active row (SQLiteStorageClass), read without the value.
    int FieldStorageClass(TField *AField);
    void SetFieldAsStoredText(TField *AField, const QString &AValue);
    QString GetDeclaredType(TField *AField) const;
    bool IsSuspiciousValue(TField *AField);
    bool HasWholeValue(TField *AField);
    bool RenderFromStorageClass(TField *AField) override;
    bool SuspiciousValueAsText(TField *AField, QString &AText) override;
    bool SuspiciousValueAsSQL(TField *AField, QString &ALiteral) override;
    bool SuspiciousValueAsVariant(TField *AField, Variant &AValue) override;
    bool SuspiciousValueAsBytes(TField *AField, QByteArray &ABytes) override;
    bool StoredValue(TField *AField, Variant &AValue) override;
    bool StoredOldValue(TField *AField, Variant &AValue) override;
    bool SetStoredValue(TField *AField, const Variant &AValue) override;
    QString GetGUIDFieldAsString(TField *AField, bool AQuote) override;
    bool RequestFullData(TField *AField) override;
    // Whether the current row's AField can be read again from its table by the row's stored key.
    bool ReadsStoredRow(TField *AField);
    TFieldType DataTypeToSupportedDataType(TFieldType AType) const override;
    bool GetFieldData(TField *AField, TValueBuffer &ABuffer) override;
    void SetFieldData(TField *AField, const TValueBuffer *ABuffer) override;
    TDLSQLiteDatabase *SQLiteConnection() const override { return FDatabase; }

    // IDLCursorHolder.
    void ReleaseCursor() override;
    bool IsLoading() override { return FLoadDepth > 0 || FInLoad; }
    sqlite3_stmt *StatementHandle() override;
    // ISQLiteRowDataSet.
    void NoteEndReached() override {}
    void NoteAborted() override { FAborted = true; }

protected:
    // Hooks of the query dataset.
    virtual void BindStatementParams(TSQLiteSQLHandle &AHandle) { (void)AHandle; }
    virtual const TParams *GetPagerParams() const { return nullptr; }
    // Hook of the table dataset, which builds its text while it opens: replaces
    // the SQL text without closing or resetting the initialisation.
    void AssignBuiltSQL(const QString &AValue) { FSQLStr = AValue; }

    std::unique_ptr<TFieldDefs> CreateFieldDefs() const override;
    TDLRecDataClass GetRecDataClass() const override { return TDLSQLiteDatabase::RecDataClass(); }
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInitFieldDefs() override;
    void AfterInternalOpen() override;
    void InternalRefresh() override;
    void InternalLast() override;
    void InternalInsert() override;
    void InternalPost() override;
    void InternalDelete() override;
    TGetResult GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck) override;
    void BeginBulkCopy() override;
    void EndBulkCopy() override;
    void CalcRecordCount() override;
    int AppendedRecordPosition() override;
    bool HasCustomLike() const override { return true; }
    void CustomLike(const Variant &AValue, const Variant &APattern, bool &AResult) override;

private:
    class TLoadScope;
    class TProgressSwap;

    // Declared types asked per value (every export and display of a value asks):
    // found by field once, until the field definitions change.
    struct TDeclaredType {
        const TField *Field;
        QString Name;
        QString Type;
    };
    mutable std::vector<TDeclaredType> FDeclaredTypes;

    // Opening (.cpp).
    // APrepared, when given, holds AStatement prepared already: it serves as the
    // statement that describes the fields unless the text had to change.
    void OpenStatement(const QString &AStatement, std::unique_ptr<TSQLiteSQLHandle> APrepared = nullptr);
    void AddRowIDAliases(QString &ASQL);
    void DetermineKey();
    void DetermineEditability();
    // Whether the key of a view finds exactly one row for the current record.
    void CheckKeyUnique();
    void ConnectionDestroyed();

    // Paging (.Paging.cpp).
    TKeysetCursorPager *KeysetPager() const;
    // The statement the rows come from: the current SQL with the order clause where it prepares.
    QString OrderedSQL() const;
    bool KeysetWorks() const;
    // The pager holds the rows of a statement that wrote: dropping it would run the statement again.
    bool ResultKept() const;
    // After a read failed midway: the fields are described again and the pager goes, unless it holds a kept result.
    void ForgetFailedLoad();
    void PreparePager();
    void DropPager();
    void StartCount();
    // The first window of an open does not share the CPU and the file with a
    // counting worker: its count starts once the event loop runs.
    void StartCountSoon();
    void StopCount();
    // AWithOtherConnections: also commits of other connections (data_version), at a refresh.
    void LookForOutsideChanges(bool AWithOtherConnections = false);
    void NoteWrite(int ADelta, bool AKeyFieldChanged);
    bool CurrentKeyValue(qint64 &AKey);
    void WindowProgress(bool &AContinue, bool ACountRelay);
    void LoadRow(sqlite3_stmt *AStmt);
    // Appends up to ARows rows that the last load left to read on, continuing its scan.
    void ReadOn(int ARows);
    // Reads the pending rows once the loop is past the paint of what was read.
    void ReadOnSoon();
    TDLBufferedData *Window() const;
    void RememberChanges();
    void AnnounceRecordCount();

    // Values (.Values.cpp).
    TDLSQLiteRecData *ActiveSQLiteRow();
    void FinalizeLikeStatement();

    QPointer<TDLSQLiteDatabase> FDatabase;
    QMetaObject::Connection FDatabaseDestroyed;
    std::unique_ptr<TSQLiteSQLHandle> FSQLHandle;
    QString FSQLStr;
    QString FCurrentSQL;
    // The text whose statements before the last ran at the open, and that last
    // statement as it stood before the row-id rewrite: what a refresh opens again.
    QString FOpenedText;
    QString FOpenedStatement;
    QString FInternalTableName;
    TTableInfoRecs FTableInfoRecs;
    TFieldInfoRecs FFieldInfoRecs;
    QString FCannotModifyReason;
    // The key is every column of a view: it may match several rows.
    bool FKeyIsWholeRow = false;
    bool FAborted = false;
    QString FOrderClause;
    bool FKeepOrderClause = false;
    bool FSmartBuffering = true;
    bool FRefreshAfterPost = true;
    bool FAllowPreprocess = true;
    bool FRecordCounting = false;
    bool FBackgroundRecordCounting = true;
    bool FInsertNulls = false;
    bool FKeysetPaging = false;
    // The opened statement writes (INSERT ... RETURNING): it runs once, through a
    // TKeptCursorPager that keeps its rows, and is never counted apart.
    bool FStatementWrites = false;
    TBackgroundRecordCount FCount;
    bool FOpeningWindow = false;
    // A count waits for FCountTimer; a close stops the timer and drops it.
    bool FCountQueued = false;
    QTimer *FCountTimer = nullptr;
    sqlite3_stmt *FLikeStmt = nullptr;
    TSQLiteDB FLikeStmtDB = nullptr;
    TSQLite3Driver *FLikeStmtDriver = nullptr;
    std::unique_ptr<TCursorPager> FPager;
    bool FPagerDoomed = false;
    // Pagers doomed during a load, freed when no load remains.
    std::vector<std::unique_ptr<TCursorPager>> FDoomedPagers;
    class TReadHold;
    bool FInLoad = false;
    int FLoadDepth = 0;
    bool FLoadCancelled = false;
    std::uint32_t FCancelledTick = 0;
    // Null: the steady clock.
    std::shared_ptr<IAsyncClock> FClock;
    int FRowsThisWindow = 0;
    // Where the rows read last end: a load from there reads a whole window.
    qint64 FSliceEnd = -1;
    QTimer *FReadOnTimer = nullptr;
    TDLSQLiteDatabase::TRecordLayout FRowLayout;
    bool FInRandomAccess = false;
    bool FEofReached = false;
    qint64 FLastRecordLoaded = -1;
    // Last() with the total unknown: resolved at the next read, or by an append.
    bool FLastPending = false;
    bool FRefreshingInPlace = false;
    bool FRefreshEof = false;
    qint64 FRefreshLastRecNo = 0;
    bool FRowsMayHaveMoved = false;
    qint64 FWrittenRowKey = 0;
    bool FWrittenRowKeyKnown = false;
    qint64 FChangesSeen = 0;
    qint64 FRollbacksSeen = 0;
    QString FDataVersionSeen;
    bool FInBulkCopy = false;
    bool FKeysetPagingBeforeBulk = false;
    bool FRefreshAfterPostBeforeBulk = true;
    bool FDestroying = false;
};
