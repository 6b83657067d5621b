// SPDX-License-Identifier: GPL-3.0-or-later
// The dataset protocol every dataset of the program implements: states, opening
// and closing, navigation, bookmarks, the edit cycle, events, and the Internal...
// operations a subclass overrides to hold its rows. Data sources and data links
// carry its data events to grids and to master-detail links. The dataset keeps
// one active record buffer (no ring of buffers): views read rows by index from
// the dataset's row store.
#pragma once

#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"
#include "system/Korrin.System.Exceptions.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class TDataLink;
class TDataSet;
class TDataSource;
class TField;
class TFieldDefs;
class TFields;
class QIODevice;

// A failure of a dataset operation the user should see.
class EDatabaseError : public ECustomException {
public:
    using ECustomException::ECustomException;
    const char *ClassName() const noexcept override { return "EDatabaseError"; }
};

// A silent failure: stops an operation without a message (an error event chose daAbort).
class EAbort : public ECustomException {
public:
    EAbort() : ECustomException(QStringLiteral("Operation aborted")) {}
    const char *ClassName() const noexcept override { return "EAbort"; }
};

namespace DataSetErrors {
// Raises EDatabaseError; with a component, its name prefixes the message ("Name: message").
[[noreturn]] void DatabaseError(const QString &AMessage, const TDataSet *ADataSet = nullptr);
} // namespace DataSetErrors

// Dataset states in the classic order; see the state diagram above TDataSet.
enum class TDataSetState {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

namespace DataSetStates {
// Whether a dataset in AState holds a row being changed (edit, insert, set key).
bool IsEditMode(TDataSetState AState);
} // namespace DataSetStates

enum class TDataEvent {
    deFieldChange,
    deRecordChange,
    deDataSetChange,
    deDataSetScroll,
    deLayoutChange,
    deUpdateRecord,
    deUpdateState,
    deCheckBrowseMode,
    dePropertyChange,
    deFieldListChange,
    deFocusControl,
    deParentScroll,
    deConnectChange,
    deReconcileError,
    deDisabledStateChange
};

enum class TGetMode { gmCurrent, gmNext, gmPrior };
enum class TGetResult { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum class TDataAction { daFail, daAbort, daRetry };

enum class TFilterOption { foCaseInsensitive = 1, foNoPartialCompare = 2 };
using TFilterOptions = int;
enum class TLocateOption { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = int;

// A bookmark is the row's bookmark bytes as the row store made them; empty means none.
using TBookmark = QByteArray;
// The value of one field in the dataset's field-buffer form (see TField::GetDataSize).
using TValueBuffer = QByteArray;

// Base of the record buffers a dataset allocates; the dataset owns them.
class TRecordBuffer {
public:
    virtual ~TRecordBuffer() = default;
};

using TDataSetNotifyEvent = std::function<void(TDataSet *)>;
using TDataSetErrorEvent = std::function<void(TDataSet *, const std::exception &, TDataAction &)>;
using TFilterRecordEvent = std::function<void(TDataSet *, bool &)>;

// States and the moves between them:
//
//   dsInactive --Open--> dsOpening --(InternalOpen, First)--> dsBrowse --Close--> dsInactive
//   dsBrowse --Edit--> dsEdit --Post/Cancel--> dsBrowse
//   dsBrowse --Insert/Append--> dsInsert --Post/Cancel--> dsBrowse
//   any open state --SetTempState--> dsCalcFields/dsFilter/dsOldValue/... --RestoreState--> back
//
// In dsBrowse the active buffer holds the current row (or nothing when the
// dataset is empty); in dsEdit the current row being changed; in dsInsert the
// new row, not yet in the store. The subclass's cursor (its own position in the
// rows) follows the active row lazily: FCursorSynced tells whether it still
// points at it, and UpdateCursorPos brings it back with InternalSetToRecord.
//
// Owned by its creator; used on one thread.
class TDataSet : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(QString Filter READ Filter WRITE SetFilterText)
    Q_PROPERTY(bool Filtered READ Filtered WRITE SetFiltered)

public:
    explicit TDataSet(QObject *AOwner = nullptr);
    ~TDataSet() override;

    // Opening and closing.
    bool Active() const { return FState != TDataSetState::dsInactive; }
    void SetActive(bool AValue);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }
    void CheckActive() const;
    void CheckInactive() const;

    // Navigation.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int ADistance);
    bool Eof() const { return FEof; }
    bool Bof() const { return FBof; }
    bool IsEmpty() const;
    virtual int GetRecNo() const { return -1; }
    virtual void SetRecNo(int AValue);
    int RecNo() const { return GetRecNo(); }
    virtual int GetRecordCount() const { return -1; }
    int RecordCount() const { return GetRecordCount(); }
    // The most rows any consumer of its data shows at once (0: none says); a dataset
    // that reads its rows in slices reads that many first.
    int ShownRows() const;
    // Reads the current row again into the active buffer; see Resync in the .cpp.
    void Resync();
    void UpdateCursorPos();
    void CursorPosChanged() { FCursorSynced = false; }

    // Bookmarks.
    virtual TBookmark GetBookmark();
    TBookmark Bookmark() { return GetBookmark(); }
    void GotoBookmark(const TBookmark &ABookmark);
    void SetBookmark(const TBookmark &ABookmark) { GotoBookmark(ABookmark); }
    virtual bool BookmarkValid(const TBookmark &ABookmark);
    virtual int CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2);
    bool BookmarkAvailable() const;

    // The edit cycle.
    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void CheckBrowseMode();
    bool Modified() const { return FModified; }
    void SetModified(bool AValue) { FModified = AValue; }
    virtual bool GetCanModify() const { return true; }
    bool CanModify() const { return GetCanModify(); }
    // Lets the data links write their pending edits into the fields.
    void UpdateRecord();
    void ClearFields();

    // Controls.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Fields.
    TFields &Fields() const { return *FFields; }
    // Created on first use by CreateFieldDefs, so a subclass chooses the item class.
    TFieldDefs &FieldDefs() const;
    TField *FindField(const QString &AFieldName) const;
    TField *FieldByName(const QString &AFieldName) const;
    int FieldCount() const;
    QStringList GetFieldNames() const;
    // Appends the fields named in a ";"-separated list (names may be quoted); a
    // missing name raises the field-not-found error.
    void GetFieldList(std::vector<TField *> &AList, const QString &AFieldNames) const;
    // Builds the field definitions from the persistent data fields.
    void InitFieldDefsFromFields();
    // Brings the field definitions up to date (InternalInitFieldDefs).
    void InitFieldDefs() { InternalInitFieldDefs(); }
    // The master data source of a detail dataset; nullptr for others.
    virtual TDataSource *GetDataSource() const { return nullptr; }
    // Whether ADataSource leads back to this dataset through master links.
    bool IsLinkedTo(TDataSource *ADataSource) const;
    bool DefaultFields() const { return FDefaultFields; }
    // The class a default field of that type gets; nullptr when the dataset does not support the type.
    virtual const QMetaObject *GetFieldClass(TFieldType AFieldType) const;
    // Field data in the field-buffer form; false when the field is null.
    virtual bool GetFieldData(TField *AField, TValueBuffer &ABuffer);
    // ABuffer nullptr makes the field null.
    virtual void SetFieldData(TField *AField, const TValueBuffer *ABuffer);
    virtual std::unique_ptr<QIODevice> CreateBlobStream(TField *AField, TBlobStreamMode AMode);
    // The bytes a read stream of blob field AField would give, read without one;
    // false where blobs are read through streams only (the base).
    virtual bool ReadBlobBytes(TField *AField, QByteArray &ABytes);
    // Whether the field is null in the active record; subclasses answer without copying the value.
    virtual bool FieldIsNull(TField *AField);

    // Search; the base finds nothing.
    virtual bool Locate(const QString &AKeyFields, const Variant &AKeyValues, TLocateOptions AOptions);
    virtual Variant Lookup(const QString &AKeyFields, const Variant &AKeyValues, const QString &AResultFields);

    // Filtering.
    const QString &Filter() const { return FFilterText; }
    virtual void SetFilterText(const QString &AValue);
    bool Filtered() const { return FFiltered; }
    virtual void SetFiltered(bool AValue);
    TFilterOptions FilterOptions() const { return FFilterOptions; }
    virtual void SetFilterOptions(TFilterOptions AValue);
    const TFilterRecordEvent &OnFilterRecord() const { return FOnFilterRecord; }
    virtual void SetOnFilterRecord(const TFilterRecordEvent &AValue);

    // Temporary states: fields read the buffer of that state while it lasts.
    TDataSetState SetTempState(TDataSetState AValue);
    void RestoreState(TDataSetState AValue);

    // Sends AEvent to every data source; AField is set for field events, AInfo
    // carries the distance of a scroll.
    void DataEvent(TDataEvent AEvent, TField *AField = nullptr, int AInfo = 0);

    // Events.
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose, BeforeInsert, AfterInsert, BeforeEdit,
        AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll,
        AfterScroll, BeforeRefresh, AfterRefresh, OnCalcFields, OnNewRecord;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;

protected:
    // Opening and closing; InternalOpen creates the fields (CreateFields) when there are none.
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual bool IsCursorOpen() const = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalHandleException();

    // Record buffers.
    virtual std::unique_ptr<TRecordBuffer> AllocRecordBuffer() = 0;
    virtual void InternalInitRecord(TRecordBuffer *ABuffer) = 0;
    virtual TGetResult GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck) = 0;
    TRecordBuffer *ActiveBuffer() const { return FActiveBuffer.get(); }
    // The buffer of the calc-fields state while fields are calculated; nullptr otherwise.
    TRecordBuffer *CalcBuffer() const { return FCalcBuffer; }
    // Whether the active buffer holds a row (false on an empty dataset in browse state).
    bool HasActiveRecord() const { return FHasRecord; }

    // Cursor.
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual void InternalSetToRecord(TRecordBuffer *ABuffer) = 0;

    // Bookmarks of buffers.
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer *ABuffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer *ABuffer, TBookmarkFlag AValue) = 0;
    virtual TBookmark GetBookmarkData(TRecordBuffer *ABuffer) = 0;
    virtual void SetBookmarkData(TRecordBuffer *ABuffer, const TBookmark &AData) = 0;
    virtual void InternalGotoBookmark(const TBookmark &ABookmark) = 0;

    // Editing.
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalCancel() {}
    virtual void InternalPost() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalRefresh() {}

    // Computes the calculated fields of ABuffer (OnCalcFields in the calc-fields state).
    virtual void GetCalcFields(TRecordBuffer *ABuffer);

    // Fields.
    virtual std::unique_ptr<TFieldDefs> CreateFieldDefs() const;
    void CreateFields();
    void DestroyFields();
    void BindFields(bool ABinding);

    // Event hooks, each raising the event of the same name.
    virtual void DoBeforeOpen();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoAfterClose();
    virtual void DoBeforeInsert();
    virtual void DoAfterInsert();
    virtual void DoBeforeEdit();
    virtual void DoAfterEdit();
    virtual void DoBeforePost();
    virtual void DoAfterPost();
    virtual void DoBeforeCancel();
    virtual void DoAfterCancel();
    virtual void DoBeforeDelete();
    virtual void DoAfterDelete();
    virtual void DoBeforeScroll();
    virtual void DoAfterScroll();
    virtual void DoBeforeRefresh();
    virtual void DoAfterRefresh();
    virtual void DoOnNewRecord();

    void SetState(TDataSetState AValue);
    // Closes without the close events and without posting, for a base destructor:
    // by then the parts of the subclass are gone. A pending edit is dropped.
    void CloseWithoutEvents();
    // Re-reads the active row; with ACheck a missing row raises "Record not found".
    void ReadActive();

private:
    friend class TDataSource;
    friend class TField;

    void OpenCursor();
    void CloseCursor();
    void BeginInsertAppend();
    void EndInsertAppend();
    // Runs AOperation; its error event may ask to retry or to abort silently.
    void CheckOperation(const std::function<void()> &AOperation, const TDataSetErrorEvent &AErrorEvent);
    // Moves one row forward or back into the active buffer; false at the end.
    bool FetchInto(TGetMode AMode);
    void ClearBuffers();
    void AddDataSource(TDataSource *ASource);
    void RemoveDataSource(TDataSource *ASource);

    TDataSetState FState = TDataSetState::dsInactive;
    bool FBof = true;
    bool FEof = true;
    bool FHasRecord = false;
    bool FCursorSynced = false;
    bool FModified = false;
    bool FDefaultFields = false;
    bool FFiltered = false;
    int FTempStateCount = 0;
    int FDisableCount = 0;
    TDataSetState FDisableState = TDataSetState::dsInactive;
    // The fields may have been made anew while the controls were disabled (a close,
    // a layout change): enabling them tells of a layout change.
    bool FLayoutChangedWhileDisabled = false;
    bool FEventsPending = false;
    QString FFilterText;
    TFilterOptions FFilterOptions = 0;
    TFilterRecordEvent FOnFilterRecord;
    std::unique_ptr<TFields> FFields;
    mutable std::unique_ptr<TFieldDefs> FFieldDefs;
    std::unique_ptr<TRecordBuffer> FActiveBuffer;
    std::unique_ptr<TRecordBuffer> FScratchBuffer;
    TRecordBuffer *FCalcBuffer = nullptr;
    std::vector<TDataSource *> FDataSources;
};

// Scopes for dataset state that must come back on every way out of a block. A
// restore that can fail (enabling controls sends data events) reports its error
// on a normal exit; while another error is already leaving the block, that one
// is what the caller needs and the restore's own is dropped.
class TDataSetExitScope {
public:
    TDataSetExitScope(const TDataSetExitScope &) = delete;
    TDataSetExitScope &operator=(const TDataSetExitScope &) = delete;

protected:
    TDataSetExitScope() = default;
    ~TDataSetExitScope() = default;
    template <class F> void Restore(F &&ARestore) const
    {
        if (std::uncaught_exceptions() > FUncaught) {
            try {
                ARestore();
            } catch (...) {
            }
        } else {
            ARestore();
        }
    }

private:
    int FUncaught = std::uncaught_exceptions();
};

// The dataset's controls stay still while the block moves it (DisableControls,
// EnableControls).
class TDisabledControlsScope : public TDataSetExitScope {
public:
    explicit TDisabledControlsScope(TDataSet &ADataSet) : FDataSet(ADataSet) { FDataSet.DisableControls(); }
    ~TDisabledControlsScope() noexcept(false)
    {
        Restore([this] { FDataSet.EnableControls(); });
    }

private:
    TDataSet &FDataSet;
};

// Fields read the buffer of a temporary state while the block runs (SetTempState,
// RestoreState).
class TTempStateScope {
public:
    TTempStateScope(TDataSet &ADataSet, TDataSetState AState)
        : FDataSet(ADataSet), FPrevious(ADataSet.SetTempState(AState))
    {
    }
    ~TTempStateScope() { FDataSet.RestoreState(FPrevious); }
    TTempStateScope(const TTempStateScope &) = delete;
    TTempStateScope &operator=(const TTempStateScope &) = delete;

private:
    TDataSet &FDataSet;
    TDataSetState FPrevious;
};

// Connects a dataset to any number of data links and relays its data events.
// Owned by its creator (usually a view); main thread.
class TDataSource : public QObject {
    Q_OBJECT

public:
    explicit TDataSource(QObject *AOwner = nullptr);
    ~TDataSource() override;

    TDataSet *DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet *AValue);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    TDataSetState State() const { return FState; }

    std::function<void(TDataSource *)> OnStateChange;
    std::function<void(TDataSource *, TField *)> OnDataChange;
    std::function<void(TDataSource *)> OnUpdateData;

private:
    friend class TDataLink;
    friend class TDataSet;

    void DataEvent(TDataEvent AEvent, TField *AField, int AInfo);
    void AddDataLink(TDataLink *ALink);
    void RemoveDataLink(TDataLink *ALink);
    void UpdateState();

    QPointer<TDataSet> FDataSet;
    bool FEnabled = true;
    TDataSetState FState = TDataSetState::dsInactive;
    std::vector<TDataLink *> FDataLinks;
};

// One consumer of a data source's events (a grid, a detail dataset). Override
// the notifications it needs. Owned by that consumer, which may die before the
// data source: the link unregisters itself when destroyed.
class TDataLink {
public:
    TDataLink() = default;
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;
    virtual ~TDataLink();

    TDataSource *DataSource() const { return FDataSource; }
    void SetDataSource(TDataSource *AValue);
    TDataSet *DataSet() const;
    bool Active() const { return FActive; }
    bool Editing() const { return FEditing; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool AValue) { FReadOnly = AValue; }
    // Asks the dataset to store what the consumer still holds as edits.
    void UpdateRecord();
    bool Edit();
    // The rows the consumer shows at once (a grid's screen); 0 when it does not say.
    virtual int ShownRows() const { return 0; }

protected:
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int ADistance);
    virtual void EditingChanged() {}
    virtual void FocusControl(TField *AField) { (void)AField; }
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField *AField) { (void)AField; }
    virtual void UpdateData() {}
    virtual void StateChanged() {}

private:
    friend class TDataSource;
    class TLinkUpdateScope;

    void DataEvent(TDataEvent AEvent, TField *AField, int AInfo);
    void UpdateState();

    QPointer<TDataSource> FDataSource;
    bool FActive = false;
    bool FEditing = false;
    bool FReadOnly = false;
    bool FUpdating = false;
};

// A link whose consumer is a dataset (a detail of a master); GetDetailDataSet names it.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet *GetDetailDataSet() const { return nullptr; }
};

// The link of a detail dataset to its master: the master's fields named by
// FieldNames, and a notice whenever one of them (or the master's row) changes.
// Owned by the detail dataset.
class TMasterDataLink : public TDetailDataLink {
public:
    explicit TMasterDataLink(TDataSet *ADataSet) : FDataSet(ADataSet) {}

    TDataSet *GetDetailDataSet() const override { return FDataSet; }
    // ";"-separated names of master fields.
    const QString &FieldNames() const { return FFieldNames; }
    void SetFieldNames(const QString &AValue);
    // The master's fields, resolved while the link is active.
    const std::vector<TField *> &Fields() const { return FFields; }

    // The master moved to another row or changed a linked field.
    std::function<void()> OnMasterChange;
    // The master closed, or no linked field remains.
    std::function<void()> OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override { ActiveChanged(); }
    void RecordChanged(TField *AField) override;

private:
    TDataSet *FDataSet;
    QString FFieldNames;
    std::vector<TField *> FFields;
};
