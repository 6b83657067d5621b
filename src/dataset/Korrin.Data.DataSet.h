// SPDX-License-Identifier: GPL-3.0-or-later
// TDLDataSet, the dataset under every grid, editor, exporter and tool: the
// dataset protocol over a row store whose rows and working buffers are
// TDLRecData objects, with local filtering that numbers the passing rows, field
// data moved between fields and buffers, search by key values, cursor
// restoration after a reload and copying rows from other datasets. The SQL
// datasets and the in-memory dataset descend from it and supply the store.
#pragma once

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Expr.h"
#include "dataset/Korrin.Data.RecData.h"
#include "dataset/Variant.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDLExpr;

class EBookmarkError : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
    const char *ClassName() const noexcept override { return "EBookmarkError"; }
};

// Key values, one per key field, in the order of the names.
using TVariantDynArray = QList<Variant>;
// Progress of CopyRecs: the rows copied so far; setting ACancel stops the copy.
using TCopyProgressEvent = std::function<void(QObject *ASender, bool &ACancel, std::int64_t ACount)>;

// The values of the ";"-separated fields of ADataSet's current record; a missing name raises.
TVariantDynArray GetKeyValues(TDataSet *ADataSet, const QString &AFieldNames);
// Null gives no items, an array its items, any other value one item.
TVariantDynArray VariantToArray(const Variant &AValue);

// The dataset over a row store. Owned by its creator; used on one thread.
//
// Position: FCurRec is a position among all stored rows (-1 before the first).
// Under a local filter the rows that pass are kept as a sorted list of their
// positions (FFilteredPositions), numbered from 1; RecordCount, RecNo, SetRecNo
// and Last translate through it, and post, insert and delete keep it current,
// so the numbering never needs a reopen.
//
// Which buffer the fields read (GetActiveRecData): the row under a filter test
// or a key probe while one runs; otherwise the buffer of the state (the active
// buffer in browse, edit and insert, the calculation buffer, the stored row for
// old values).
class TDLDataSet : public TDataSet, public IDLDataSetDataHost {
    Q_OBJECT
    Q_PROPERTY(int FilterOptions READ FilterOptions WRITE SetFilterOptions)
    Q_PROPERTY(QString FilterDateFormat READ FilterDateFormat WRITE SetFilterDateFormat)
    Q_PROPERTY(int MaxBlobSize READ MaxBlobSize WRITE SetMaxBlobSize)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)

public:
    explicit TDLDataSet(QObject *AOwner = nullptr);
    ~TDLDataSet() override;

    void CheckInitialized();
    bool Initialized() const { return FInitialized; }
    const QString &KeyFieldNames() const { return FKeyFieldNames; }
    // The table columns of the key fields, in the same order (";"-separated, quoted);
    // empty when the rows cannot be found again in a table.
    const QString &OriginKeyFieldNames() const { return FOriginKeyFieldNames; }
    int MaxBlobSize() const { return FMaxBlobSize; }
    void SetMaxBlobSize(int AValue) { FMaxBlobSize = AValue; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    const QString &FilterDateFormat() const;
    void SetFilterDateFormat(const QString &AValue);

    // Rows and buffers.
    TDLDataSetData *RecordStore() const { return FRecs.get(); }
    int CurRec() const { return FCurRec; }
    void SetCurRec(int AValue) { FCurRec = AValue; }
    // The buffer the fields read now; nullptr when there is none (see the class comment).
    TDLRecData *GetActiveRecData();
    std::unique_ptr<TDLRecData> NewRecData();
    // Appends ABuffer to the store, or inserts it at the current position.
    void AddRecData(std::unique_ptr<TDLRecData> ABuffer, bool AAppend);
    void RecordUpdated();
    // Bulk changes for a table one writer fills (the SQL log): one change notice
    // for the batch in place of an insert's or a delete's events per row. Both
    // post a pending edit first and resynchronise the cursor at the end.
    // Appends ACount rows; AWrite(i) sets row i's values through the fields, as
    // in an append. A failure keeps the rows written before it.
    void AppendRows(int ACount, const std::function<void(int)> &AWrite);
    // Deletes the first ACount stored rows (all of them when there are fewer).
    void DeleteFirstRows(int ACount);
    // Whether AppendRows is writing a row: field writes go to that row, unannounced.
    bool AppendingRows() const { return FAppendingRow != nullptr; }
    // The bookmark of record number ARecNo (1-based, among the rows the dataset shows).
    TBookmark GetBookmarkForRecNo(int ARecNo);
    bool GotoBookmarkIndex(const TBookmark &ABookmark);
    // Raises "Not editing" outside the edit states, "Can not edit" / "Can not insert" when read-only.
    void CheckEditState();
    // Remembers the key values of the current record, which LocatePostedKey finds after a post.
    void SavePostedKeyValues();

    // The number of stored rows; the position counted from 1, ignoring the filter.
    virtual int UnfilteredCount();
    virtual int UnfilteredRecNo();
    virtual bool PrepareForRecNo(int ARecNo);
    virtual bool ServerFilter() const { return false; }
    virtual bool Sortable() { return false; }
    // Orders the stored rows by the named fields (each pair: name, descending),
    // keeping the current row; false, changing nothing, for a dataset whose rows
    // are not all in memory, or under a filter.
    bool SortRows(const std::vector<std::pair<QString, bool>> &AColumns);
    // False while the dataset does not know how many rows it has.
    virtual bool ValidRecordCount() { return true; }
    int GetRecordCount() const override;
    int GetRecNo() const override;
    void SetRecNo(int AValue) override;

    // Row-indexed reads for views (the grid's model). ARow counts from 0 among the
    // rows the dataset shows (the filter applied); the row comes straight from the
    // row store and the cursor stays where it is. A buffer handed out lives until
    // the next call that may move the store's window. Datasets that hold their rows
    // another way override these; RowCountChanged tells of a count that moved
    // outside the data events (a background count arriving).
    virtual int RowCount();
    virtual TDLRecData *RowRecData(int ARow);
    // Whether RowRecData(ARow) answers without loading rows (or running SQL).
    bool RowLoaded(int ARow);
    virtual bool RowIsNull(int ARow, TField *AField);
    // Whether the stored value of the field does not match its declared type.
    virtual bool RowIsSuspiciousValue(int ARow, TField *AField);
    // The field's display text in row ARow (a suspicious value shows what is stored);
    // false when the row cannot be read.
    virtual bool RowDisplayValue(int ARow, TField *AField, QString &AText);
    // Runs AReader while the fields read row ARow; false (AReader not run) when the row cannot be read.
    bool ReadAtRow(int ARow, const std::function<void()> &AReader);
    // The row, counted as above, whose stored values an unposted edit changes; -1
    // outside the edit state (RecNo is 0 while an edit is pending).
    int EditedRow() const;
    // The row, counted as above, at which the row being inserted stands, the rows from
    // there on one further down: before the row that was current (Insert), after the
    // rows known (Append); -1 outside the insert state.
    int InsertedRow();

    // Bookmarks.
    bool BookmarkValid(const TBookmark &ABookmark) override;
    int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2) override;
    // Moves to ABookmark when its row is there; an unknown bookmark leaves the position as it is.
    void TryGotoBookmark(const TBookmark &ABookmark);

    // Field data.
    const QMetaObject *GetFieldClass(TFieldType AFieldType) const override;
    virtual TFieldType DataTypeToSupportedDataType(TFieldType AType) const;
    bool GetFieldData(TField *AField, TValueBuffer &ABuffer) override;
    void SetFieldData(TField *AField, const TValueBuffer *ABuffer) override;
    bool FieldIsNull(TField *AField) override;
    std::unique_ptr<QIODevice> CreateBlobStream(TField *AField, TBlobStreamMode AMode) override;
    bool ReadBlobBytes(TField *AField, QByteArray &ABytes) override;
    bool GetRawFieldData(TField *AField, QByteArray &ABytes);
    void SetRawFieldData(TField *AField, const QByteArray &ABytes, bool ANotNull);
    bool GetNativeFieldData(TField *AField, QByteArray &ABytes);
    void SetNativeFieldData(TField *AField, const QByteArray &ABytes, bool ANotNull);
    // Whether the active buffer holds the field's whole value; RequestFullData may fetch it.
    virtual bool HasFullData(TField *AField);
    virtual bool RequestFullData(TField *AField) { return HasFullData(AField); }
    // While one lives, a value left out of its row in part reads as its preview
    // (for a display that shows the start of a value and marks it as cut); at any
    // other time each read of such a value through its field completes it first.
    class TPreviewScope;
    // Completes AField's value in the row the fields read when it was left out in
    // part and no preview scope is open; raises when it cannot be completed.
    void ReadWholeValue(TField *AField);
    // Whether the fields read the current record's buffer rather than a row probed
    // or tested by a filter (GetActiveRecData).
    bool ReadsCurrentRecord() const { return !FProbeBuffer && !FFiltering && State() != TDataSetState::dsFilter; }
    virtual void DiscardData(TField *AField);
    void DiscardData(const QList<TFieldType> &ATypes);
    // Rebuilds the closed dataset's field definitions from AFields (the visible ones).
    void AssignFields(const QList<TField *> &AFields);

    // Filtering.
    bool HasLocalFilter() const;
    bool FilterRecord(TDLRecData *ARow);
    void BeginFilterTest();
    void EndFilterTest();
    Variant GetFilterIdentifier(const QString &AName);
    // The position of the field a filter identifier names, -1 when none.
    int ResolveFilterIdentifier(const QString &AName) const;
    // Why the dataset cannot apply its filter itself (a syntax error, a name no field
    // has: every row would be rejected without a word), or empty when it can.
    QString FilterProblem();
    void SetFilterText(const QString &AValue) override;
    void SetFiltered(bool AValue) override;
    void SetFilterOptions(TFilterOptions AValue) override;
    void SetOnFilterRecord(const TFilterRecordEvent &AValue) override;

    // Search. Text key fields of every text type honour loCaseInsensitive and loPartialKey.
    bool Locate(const QString &AKeyFields, const Variant &AKeyValues, TLocateOptions AOptions) override;
    bool LocateWithin(const QString &AKeyFields, const Variant &AKeyValues, int AMaxRows, TLocateOptions AOptions);
    // How far the search for a row just written (or a cursor restored) looks: a
    // bound, so a large table is not read whole to find it.
    static constexpr int PostedRowSearchRows = 5000;
    // The result fields of the first row with the key values; the position does not move.
    Variant Lookup(const QString &AKeyFields, const Variant &AKeyValues, const QString &AResultFields) override;
    virtual bool LocatePostedKey();
    void RestoreCursor(const QString &AKeyFields, const TVariantDynArray &AKeyValues, bool AUseRecNo, int ARecNo);

    // Copying.
    void CopyRecord(TDataSet *ASource);
    void CopyRecs(TDataSet *ASource, const TCopyProgressEvent &AOnProgress = {});

    // Value hooks of descendants that know how SQLite stores a value.
    virtual QString GetGUIDFieldAsString(TField *AField, bool AQuote);
    virtual bool SuspiciousValueAsText(TField *AField, QString &AText);
    virtual bool SuspiciousValueAsSQL(TField *AField, QString &ALiteral);
    virtual bool SuspiciousValueAsVariant(TField *AField, Variant &AValue);
    virtual bool SuspiciousValueAsBytes(TField *AField, QByteArray &ABytes);
    // Whether the four readings above give AField's value in the current row.
    virtual bool RenderFromStorageClass(TField *AField);
    // The value as the database holds it (an Int64, a Double, a String or Bytes),
    // when the dataset keeps that apart from the field's typed value; false here.
    virtual bool StoredValue(TField *AField, Variant &AValue);
    // The same for the row as it was before the edit in progress.
    virtual bool StoredOldValue(TField *AField, Variant &AValue);
    // Writes AValue (an Int64, a Double, a String or Bytes; Null clears) into the
    // field of the row being edited as the database will hold it, whatever the
    // field's type; false (nothing written) for a dataset without that notion.
    virtual bool SetStoredValue(TField *AField, const Variant &AValue);

    // IDLDataSetDataHost.
    int StoreRecordCount() override { return 0; }
    QString StoreKeyFieldNames() override { return FKeyFieldNames; }
    int StoreBufferCount() override { return 1; }

signals:
    void RowCountChanged();

protected:
    // While it lives, the fields read the given row instead of the active buffer.
    class TProbeScope;

    // For the destructor of every class below TDLDataSet whose parts a post needs:
    // closes while they live, so a pending edit posts; a failed post is reported
    // through the program's error handler, not raised.
    void CloseInDestructor();
    // The filter language's LIKE; a descendant that answers true to HasCustomLike gives its own.
    virtual bool HasCustomLike() const { return false; }
    virtual void CustomLike(const Variant &AValue, const Variant &APattern, bool &AResult);
    virtual void Initialize();
    virtual void ResetInitialization() { FInitialized = false; }
    virtual std::unique_ptr<TDLDataSetData> CreateRecordStore() { return nullptr; }
    virtual TDLRecDataClass GetRecDataClass() const { return &TDLRecData::Create; }
    virtual void AfterInternalOpen() {}
    virtual void BeginBulkCopy() {}
    virtual void EndBulkCopy() {}
    virtual void CalcRecordCount() {}
    // Where the cursor stands after an appended row was posted: the last row, or
    // past every row while the count is unknown. A descendant that knows only some
    // of its rows puts it where its appended row will be found.
    virtual int AppendedRecordPosition();
    void SetKeyFieldNames(const QString &AValue) { FKeyFieldNames = AValue; }
    void SetOriginKeyFieldNames(const QString &AValue) { FOriginKeyFieldNames = AValue; }
    void SetCanModify(bool AValue) { FCanModify = AValue; }

    // The dataset protocol.
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override { return FRecs != nullptr; }
    void InternalInitFieldDefs() override;
    std::unique_ptr<TRecordBuffer> AllocRecordBuffer() override;
    void InternalInitRecord(TRecordBuffer *ABuffer) override;
    TGetResult GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck) override;
    void InternalFirst() override { FCurRec = -1; }
    void InternalLast() override;
    void InternalSetToRecord(TRecordBuffer *ABuffer) override;
    TBookmarkFlag GetBookmarkFlag(TRecordBuffer *ABuffer) override;
    void SetBookmarkFlag(TRecordBuffer *ABuffer, TBookmarkFlag AValue) override;
    TBookmark GetBookmarkData(TRecordBuffer *ABuffer) override;
    void SetBookmarkData(TRecordBuffer *ABuffer, const TBookmark &AData) override;
    void InternalGotoBookmark(const TBookmark &ABookmark) override;
    void InternalEdit() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalRefresh() override;
    bool GetCanModify() const override { return FCanModify && !FReadOnly; }
    void DoAfterOpen() override;
    void DoAfterPost() override;
    void DoBeforeClose() override;

    // Searches rows by key values from the current row, then from the first; a
    // positive AMaxRows limits the rows tested from the first. The position of the
    // matching row, or -1.
    int LocateRecord(const QString &AKeyFields, const TVariantDynArray &AKeyValues, TLocateOptions AOptions,
                     int AMaxRows);
    int LocateFields(const std::vector<TField *> &AFields, const TVariantDynArray &AKeyValues, TLocateOptions AOptions,
                     int AMaxRows);

private:
    class TBulkCopyScope;
    class TFilterScope;

    // How a filter reads one field of the row under test: straight from the
    // row's bytes where that is what the field would do, else through the field.
    struct TFilterReader {
        enum class TKind { Field, Int32, Int64, Double, Text };
        // What Kind and Slot were worked out for.
        const TDLDataSetData *Store = nullptr;
        const TField *Field = nullptr;
        TKind Kind = TKind::Field;
        int Slot = -1;
        // Reused by every text value: once unshared again, a row costs no allocation.
        QString Text;
    };

    // The value of field AIndex for a filter test.
    Variant ReadFilterField(int AIndex);
    // The same as a number, where the field keeps one in the row as it stands.
    TResolvedNumber ReadFilterNumber(int AIndex, std::int64_t &AInteger, double &AFloat);
    // The reader of field AIndex for ARow's store, worked out again when either changed.
    TFilterReader &FilterReader(int AIndex, TDLRecData &ARow);
    TGetResult ReadRow(TDLRecData *ABuffer, TGetMode AMode, bool ADoCheck);
    // With the accepted rows numbered, moves the cursor so that a step in AMode
    // lands on the next accepted row instead of testing every row on the way.
    void SkipRejectedRows(TGetMode AMode);
    // Moves the dataset to stored row APosition, reading it and raising the scroll events.
    void MoveToPosition(int APosition);
    // The stored position of shown row ARow; -1 when there is no row to read there.
    int RowPosition(int ARow);
    TBookmark RowBookmark(int APosition);
    // The rows that pass the filter, kept in step with the store.
    void NumberFilteredRows();
    void FilteredRowChanged(int APosition);
    void FilteredRowInserted(int APosition);
    void FilteredRowDeleted(int APosition);
    int FilteredIndexOf(int APosition) const;
    bool TracksFilteredRows() const { return FFilterNumbered && HasLocalFilter(); }
    void ReopenForFilter();

    int FCurRec = -1;
    std::unique_ptr<TDLDataSetData> FRecs;
    bool FInitialized = false;
    QString FKeyFieldNames;
    QString FOriginKeyFieldNames;
    bool FReadOnly = false;
    bool FCanModify = true;
    std::unique_ptr<TDLRecData> FOldBuffer;
    TDLRecData *FFilterBuffer = nullptr;
    bool FFiltering = false;
    int FFilteringCount = 0;
    TDLRecData *FProbeBuffer = nullptr;
    TDLRecData *FAppendingRow = nullptr;
    int FPreviewReads = 0;
    std::unique_ptr<TDLExpr> FExpr;
    bool FFilterNumbered = false;
    std::vector<int> FFilteredPositions;
    std::vector<TFilterReader> FFilterReaders;
    TVariantDynArray FPostedKeyValues;
    int FMaxBlobSize = 0;
};

// Scopes of the rows the fields read instead of the active buffer.
// Marks the row under a filter test; fields read it while the scope lasts.
class TDLDataSet::TFilterScope {
public:
    TFilterScope(TDLDataSet &ADataSet, TDLRecData *ARow)
        : FDataSet(ADataSet), FPrevious(ADataSet.FFilterBuffer), FCounted(false)
    {
        FDataSet.FFilterBuffer = ARow;
        if (FDataSet.Filtered() && (FDataSet.OnFilterRecord() || !FDataSet.Filter().isEmpty())) {
            FCounted = true;
            if (FDataSet.FFilteringCount++ == 0) {
                FDataSet.FFiltering = true;
            }
        }
    }
    ~TFilterScope()
    {
        if (FCounted && --FDataSet.FFilteringCount == 0) {
            FDataSet.FFiltering = false;
        }
        FDataSet.FFilterBuffer = FPrevious;
    }
    TFilterScope(const TFilterScope &) = delete;
    TFilterScope &operator=(const TFilterScope &) = delete;

private:
    TDLDataSet &FDataSet;
    TDLRecData *FPrevious;
    bool FCounted;
};

// Lets the fields read a stored row without moving the dataset (key searches).
class TDLDataSet::TProbeScope {
public:
    TProbeScope(TDLDataSet &ADataSet, TDLRecData *ARow) : FDataSet(ADataSet), FPrevious(ADataSet.FProbeBuffer)
    {
        FDataSet.FProbeBuffer = ARow;
    }
    ~TProbeScope() { FDataSet.FProbeBuffer = FPrevious; }
    TProbeScope(const TProbeScope &) = delete;
    TProbeScope &operator=(const TProbeScope &) = delete;

private:
    TDLDataSet &FDataSet;
    TDLRecData *FPrevious;
};

class TDLDataSet::TPreviewScope {
public:
    explicit TPreviewScope(TDLDataSet &ADataSet) : FDataSet(ADataSet) { ++FDataSet.FPreviewReads; }
    ~TPreviewScope() { --FDataSet.FPreviewReads; }
    TPreviewScope(const TPreviewScope &) = delete;
    TPreviewScope &operator=(const TPreviewScope &) = delete;

private:
    TDLDataSet &FDataSet;
};

// A bulk copy into the dataset lasts while it lives (BeginBulkCopy, EndBulkCopy).
class TDLDataSet::TBulkCopyScope : public TDataSetExitScope {
public:
    explicit TBulkCopyScope(TDLDataSet &ADataSet) : FDataSet(ADataSet) { FDataSet.BeginBulkCopy(); }
    ~TBulkCopyScope() noexcept(false)
    {
        Restore([this] { FDataSet.EndBulkCopy(); });
    }

private:
    TDLDataSet &FDataSet;
};

// The working buffer ADataSet's fields read now; nullptr for other datasets.
TDLRecData *GetActiveRecData(TDataSet *ADataSet);
