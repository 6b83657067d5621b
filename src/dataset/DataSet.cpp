// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/DataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/UnhandledErrors.h"

#include <QIODevice>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <utility>

// Runs the life cycle of a dataset over a cursor that a subclass supplies through GetRecord and
// the Internal methods. Rows are read into a scratch buffer, which is swapped with the active one
// on success. FHasRecord says whether the active buffer holds a row, FCursorSynced whether the
// cursor stands on it. Moves settle a pending edit through CheckBrowseMode first; Edit, Insert and
// Append leave dsBrowse, and Post or Cancel return to it and read the row again by Resync.
// DataEvent passes state and data changes to the attached data sources.
bool DataSetStates::IsEditMode(TDataSetState AState)
{
    return AState == TDataSetState::dsEdit || AState == TDataSetState::dsInsert || AState == TDataSetState::dsSetKey;
}

// Both paths throw, and callers count on that: FieldByName goes on to return its pointer without a
// further test. A dataset named Orders puts "Orders: " in front of the message.
void DataSetErrors::DatabaseError(const QString &AMessage, const TDataSet *ADataSet)
{
    if (ADataSet && !ADataSet->objectName().isEmpty()) {
        throw EDatabaseError(ADataSet->objectName() + QStringLiteral(": ") + AMessage);
    }
    throw EDatabaseError(AMessage);
}

// ---------------------------------------------------------------------------
// TDataSet

TDataSet::TDataSet(QObject *AOwner) : QObject(AOwner), FFields(std::make_unique<TFields>(this)) {}

TDataSet::~TDataSet()
{
    // A subclass closes itself in its own destructor: InternalClose is its code.
    const std::vector<TDataSource *> sources = FDataSources;
    // SetDataSet(nullptr) calls back into RemoveDataSource, which changes FDataSources, hence the
    // loop over a copy.
    for (TDataSource *source : sources) {
        source->SetDataSet(nullptr);
    }
    FFields->Clear();
}

TFieldDefs &TDataSet::FieldDefs() const
{
    // Made on first use, from const callers too.
    if (!FFieldDefs) {
        FFieldDefs = CreateFieldDefs();
    }
    return *FFieldDefs;
}

std::unique_ptr<TFieldDefs> TDataSet::CreateFieldDefs() const
{
    return std::make_unique<TFieldDefs>(const_cast<TDataSet *>(this));
}

void TDataSet::CheckActive() const
{
    if (!Active()) {
        DataSetErrors::DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"), this);
    }
}

void TDataSet::CheckInactive() const
{
    // While opening, the dataset creates its default fields.
    if (Active() && FState != TDataSetState::dsOpening) {
        DataSetErrors::DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"), this);
    }
}

void TDataSet::SetActive(bool AValue)
{
    if (AValue == Active()) {
        return;
    }
    if (AValue) {
        DoBeforeOpen();
        SetState(TDataSetState::dsOpening);
        try {
            // Data sources treat dsOpening as inactive, so a failure in here is not seen by the
            // links as an open followed by a close.
            OpenCursor();
        } catch (...) {
            CloseCursor();
            // Default fields made before the failure would pass for persistent ones next time.
            if (FDefaultFields) {
                DestroyFields();
            }
            SetState(TDataSetState::dsInactive);
            throw;
        }
        // Data links turn active here, when the fields exist but no row has been read. The
        // deDataSetChange below brings them the first row.
        SetState(TDataSetState::dsBrowse);
        InternalFirst();
        FHasRecord = FetchInto(TGetMode::gmNext);
        FBof = true;
        // An empty dataset stands at both ends at once; with one row or more only FBof is set.
        FEof = !FHasRecord;
        DataEvent(TDataEvent::deDataSetChange);
        DoAfterOpen();
        if (!IsEmpty()) {
            DoAfterScroll();
        }
    } else {
        // Nothing here posts a pending edit. A BeforeClose handler is the last place to do it.
        DoBeforeClose();
        CloseCursor();
        SetState(TDataSetState::dsInactive);
        DoAfterClose();
    }
}

// Skips only the BeforeClose and AfterClose handlers; data sources still learn of the close
// through SetState.
void TDataSet::CloseWithoutEvents()
{
    if (!Active()) {
        return;
    }
    CloseCursor();
    SetState(TDataSetState::dsInactive);
}

void TDataSet::OpenCursor()
{
    // Has to be read before InternalOpen, which may create the default fields. Afterwards they
    // could not be told from fields that were there before.
    FDefaultFields = FieldCount() == 0;
    InternalOpen();
    FActiveBuffer = AllocRecordBuffer();
    FScratchBuffer = AllocRecordBuffer();
    FHasRecord = false;
    FCursorSynced = false;
}

void TDataSet::CloseCursor()
{
    FActiveBuffer.reset();
    FScratchBuffer.reset();
    FHasRecord = false;
    FCursorSynced = false;
    FBof = true;
    FEof = true;
    // SetActive also calls this after a failed open, when the cursor may never have come up.
    if (IsCursorOpen()) {
        InternalClose();
    }
}

// Reads into the scratch buffer, so a failed read leaves the active row as it was; MoveBy relies
// on this to stay on the last row it reached.
bool TDataSet::FetchInto(TGetMode AMode)
{
    if (GetRecord(FScratchBuffer.get(), AMode, true) == TGetResult::grOK) {
        std::swap(FActiveBuffer, FScratchBuffer);
        FCursorSynced = true;
        return true;
    }
    // A failed read may have moved the cursor past rejected rows.
    FCursorSynced = false;
    return false;
}

// The buffers stay allocated; only the claim that they hold a row is withdrawn.
void TDataSet::ClearBuffers()
{
    FHasRecord = false;
    FCursorSynced = false;
}

bool TDataSet::IsEmpty() const
{
    // A new row that is not yet posted counts as content, so a dataset in dsInsert is not empty.
    return Active() && !FHasRecord && FState != TDataSetState::dsInsert;
}

// Puts the cursor back on the active row, but only when something has moved it away. Callers need
// this before any Internal method that works at the cursor position.
void TDataSet::UpdateCursorPos()
{
    if (FHasRecord && !FCursorSynced && FState != TDataSetState::dsInsert) {
        InternalSetToRecord(FActiveBuffer.get());
        FCursorSynced = true;
    }
}

void TDataSet::First()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    // The row is fetched with gmNext, so InternalFirst has to leave the cursor ahead of the first
    // row. Last mirrors this with InternalLast and gmPrior.
    InternalFirst();
    FHasRecord = FetchInto(TGetMode::gmNext);
    FBof = true;
    FEof = !FHasRecord;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Last()
{
    CheckBrowseMode();
    DoBeforeScroll();
    ClearBuffers();
    InternalLast();
    FHasRecord = FetchInto(TGetMode::gmPrior);
    FEof = true;
    FBof = !FHasRecord;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

void TDataSet::Next()
{
    MoveBy(1);
}

void TDataSet::Prior()
{
    MoveBy(-1);
}

// Moves row by row and returns the signed number of rows passed. At row 8 of 10, MoveBy(5) reads
// rows 9 and 10, fails on the third fetch, sets FEof and returns 2 with row 10 still active. From
// row 3, MoveBy(-5) returns -2 and sets FBof.
int TDataSet::MoveBy(int ADistance)
{
    CheckBrowseMode();
    int moved = 0;
    // Tested after CheckBrowseMode, since posting or cancelling there reads the row again and may
    // change these flags.
    if (!FHasRecord || (ADistance > 0 && FEof) || (ADistance < 0 && FBof) || ADistance == 0) {
        return 0;
    }
    DoBeforeScroll();
    FBof = false;
    FEof = false;
    UpdateCursorPos();
    while (ADistance > 0) {
        if (!FetchInto(TGetMode::gmNext)) {
            FEof = true;
            break;
        }
        ++moved;
        --ADistance;
    }
    while (ADistance < 0) {
        if (!FetchInto(TGetMode::gmPrior)) {
            FBof = true;
            break;
        }
        --moved;
        ++ADistance;
    }
    // Carries the distance really moved, not the one asked for. It is sent for 0 too, when the
    // first fetch already failed.
    DataEvent(TDataEvent::deDataSetScroll, nullptr, moved);
    DoAfterScroll();
    return moved;
}

void TDataSet::SetRecNo(int AValue)
{
    (void)AValue;
}

// The cursor is where the last operation left it (a post leaves it on the posted
// row, a delete on the row after the deleted one): read that row, or the next,
// or the previous, or nothing when the dataset became empty.
void TDataSet::Resync()
{
    CheckActive();
    FHasRecord = false;
    for (TGetMode mode : {TGetMode::gmCurrent, TGetMode::gmNext, TGetMode::gmPrior}) {
        if (GetRecord(FScratchBuffer.get(), mode, false) == TGetResult::grOK) {
            std::swap(FActiveBuffer, FScratchBuffer);
            FHasRecord = true;
            break;
        }
    }
    FCursorSynced = FHasRecord;
    // FBof and FEof change only when all three reads fail, as after deleting the only row.
    // Otherwise they keep what the caller had set.
    if (!FHasRecord) {
        FBof = true;
        FEof = true;
    }
    DataEvent(TDataEvent::deDataSetChange);
}

// A failed read changes nothing: the old row stays active and the flags stay as they are.
void TDataSet::ReadActive()
{
    if (GetRecord(FScratchBuffer.get(), TGetMode::gmCurrent, true) == TGetResult::grOK) {
        std::swap(FActiveBuffer, FScratchBuffer);
        FHasRecord = true;
        FCursorSynced = true;
    }
}

bool TDataSet::BookmarkAvailable() const
{
    const bool editing =
        FState == TDataSetState::dsBrowse || FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert;
    // A row being inserted is flagged bfInserted or bfEOF, so it has no bookmark until it is
    // posted and read again.
    return editing && FHasRecord &&
           const_cast<TDataSet *>(this)->GetBookmarkFlag(FActiveBuffer.get()) == TBookmarkFlag::bfCurrent;
}

TBookmark TDataSet::GetBookmark()
{
    return BookmarkAvailable() ? GetBookmarkData(FActiveBuffer.get()) : TBookmark();
}

void TDataSet::GotoBookmark(const TBookmark &ABookmark)
{
    // An empty bookmark, as GetBookmark returns when none is available, is ignored before a
    // pending edit is touched.
    if (ABookmark.isEmpty()) {
        return;
    }
    CheckBrowseMode();
    DoBeforeScroll();
    // Whether or not the move succeeds, the cursor may no longer be on the active row.
    FCursorSynced = false;
    InternalGotoBookmark(ABookmark);
    ReadActive();
    FBof = false;
    FEof = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark &ABookmark)
{
    (void)ABookmark;
    return false;
}

int TDataSet::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    (void)ABookmark1;
    (void)ABookmark2;
    return 0;
}

// Runs the operation until it succeeds or the error handler gives up. The action starts as daFail,
// so a handler that leaves it alone lets the error through; daAbort replaces the error with
// EAbort, and any other action runs the operation again. The operation must therefore be
// repeatable after a failure.
void TDataSet::CheckOperation(const std::function<void()> &AOperation, const TDataSetErrorEvent &AErrorEvent)
{
    while (true) {
        try {
            AOperation();
            // EAbort is caught ahead of std::exception, so a deliberate abort goes straight to the
            // caller and the error handler is not asked.
            return;
        } catch (const EAbort &) {
            throw;
        } catch (const std::exception &e) {
            if (!AErrorEvent) {
                throw;
            }
            TDataAction action = TDataAction::daFail;
            AErrorEvent(this, e, action);
            if (action == TDataAction::daFail) {
                throw;
            }
            if (action == TDataAction::daAbort) {
                throw EAbort();
            }
        }
    }
}

void TDataSet::Edit()
{
    // Must come before CheckBrowseMode, which would post or cancel the edit already running.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        return;
    }
    // An empty dataset starts a new row instead. A closed one also gets here, and the CheckActive
    // behind Insert throws.
    if (!FHasRecord) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!CanModify()) {
        DataSetErrors::DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
    }
    DoBeforeEdit();
    UpdateCursorPos();
    // The state changes only after InternalEdit has succeeded, so a failure leaves the dataset
    // browsing.
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    SetState(TDataSetState::dsEdit);
    DataEvent(TDataEvent::deRecordChange);
    DoAfterEdit();
}

void TDataSet::BeginInsertAppend()
{
    CheckBrowseMode();
    if (!CanModify()) {
        DataSetErrors::DatabaseError(QStringLiteral("Cannot modify a read-only dataset"), this);
    }
    DoBeforeInsert();
    DoBeforeScroll();
}

void TDataSet::EndInsertAppend()
{
    SetState(TDataSetState::dsInsert);
    try {
        // Runs in dsInsert so that the OnNewRecord handler can fill in starting values. If it
        // throws, the new row is cancelled before the error goes on.
        DoOnNewRecord();
    } catch (...) {
        UpdateCursorPos();
        Cancel();
        throw;
    }
    // Starting values do not count as edits. A new row that nobody touched is then cancelled by
    // CheckBrowseMode and not posted.
    FModified = false;
    DataEvent(TDataEvent::deDataSetChange);
    DoAfterInsert();
    DoAfterScroll();
}

void TDataSet::Insert()
{
    BeginInsertAppend();
    // The cursor is placed while the active buffer still holds the old row; InternalInitRecord
    // below overwrites it.
    UpdateCursorPos();
    InternalInsert();
    InternalInitRecord(FActiveBuffer.get());
    SetBookmarkFlag(FActiveBuffer.get(), TBookmarkFlag::bfInserted);
    FHasRecord = true;
    FBof = false;
    FEof = false;
    EndInsertAppend();
}

void TDataSet::Append()
{
    BeginInsertAppend();
    InternalLast();
    // InternalLast has moved the cursor away from the row in the active buffer.
    FCursorSynced = false;
    InternalInsert();
    InternalInitRecord(FActiveBuffer.get());
    // The bfEOF flag marks a row added at the end, where Insert sets bfInserted for one at the
    // current position.
    SetBookmarkFlag(FActiveBuffer.get(), TBookmarkFlag::bfEOF);
    FHasRecord = true;
    FBof = false;
    FEof = true;
    EndInsertAppend();
}

void TDataSet::Post()
{
    CheckActive();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert) {
        return;
    }
    // The links write their edits into the fields first, so that the BeforePost handler and
    // InternalPost see the final values.
    UpdateRecord();
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforePost();
    // When this throws, the dataset stays in dsEdit or dsInsert with its buffer, and the values
    // can be corrected and posted again.
    CheckOperation([this] { InternalPost(); }, OnPostError);
    SetState(TDataSetState::dsBrowse);
    Resync();
    DoAfterPost();
}

void TDataSet::Cancel()
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert && FState != TDataSetState::dsSetKey) {
        return;
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeCancel();
    // Nothing is asked of the links for their edits here. Resync then replaces the buffer with the
    // stored row, or with a neighbour if there is none at the cursor.
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync();
    DoAfterCancel();
}

void TDataSet::Delete()
{
    CheckActive();
    // The new row was never stored, so deleting it means cancelling it; the delete handlers do not
    // run.
    if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
        Cancel();
        return;
    }
    if (!FHasRecord) {
        DataSetErrors::DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"), this);
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    DoBeforeDelete();
    DoBeforeScroll();
    // InternalDelete is given no row, so the cursor has to stand on the active one.
    UpdateCursorPos();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    // Matters when the delete came from dsEdit: the edit ends with its row and is not posted.
    SetState(TDataSetState::dsBrowse);
    Resync();
    DoAfterDelete();
    DoAfterScroll();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    DoBeforeRefresh();
    UpdateCursorPos();
    InternalRefresh();
    // InternalRefresh may have left the dataset closed, and Resync would throw then.
    if (Active()) {
        Resync();
    }
    DoAfterRefresh();
}

// Ends a pending edit before the dataset moves or changes mode. A modified row is posted, an
// untouched one cancelled. A post that fails throws from here, and the caller's move does not take
// place.
void TDataSet::CheckBrowseMode()
{
    CheckActive();
    DataEvent(TDataEvent::deCheckBrowseMode);
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert) {
        // Comes before the FModified test: a value typed into a control but not yet written to its
        // field sets the flag only through this call.
        UpdateRecord();
        if (FModified) {
            Post();
        } else {
            Cancel();
        }
    } else if (FState == TDataSetState::dsSetKey) {
        Post();
    }
}

void TDataSet::UpdateRecord()
{
    if (!DataSetStates::IsEditMode(FState)) {
        DataSetErrors::DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), this);
    }
    DataEvent(TDataEvent::deUpdateRecord);
}

void TDataSet::ClearFields()
{
    if (!DataSetStates::IsEditMode(FState)) {
        DataSetErrors::DatabaseError(QStringLiteral("Dataset not in edit or insert mode"), this);
    }
    DataEvent(TDataEvent::deCheckBrowseMode);
    // Resets the whole active record. The deRecordChange that follows names no field, so the links
    // reload all of theirs.
    InternalInitRecord(FActiveBuffer.get());
    DataEvent(TDataEvent::deRecordChange);
}

void TDataSet::DisableControls()
{
    // Only the outermost call notes the state; nested calls just count.
    if (FDisableCount == 0) {
        FDisableState = FState;
    }
    ++FDisableCount;
}

// Only the call that brings the count to 0 sends events: after two disables the first enable sends
// nothing. A surplus call is ignored.
void TDataSet::EnableControls()
{
    if (FDisableCount == 0) {
        return;
    }
    if (--FDisableCount == 0) {
        const bool layoutChanged = std::exchange(FLayoutChangedWhileDisabled, false);
        // The links missed the changes in between, so they get one event for the net difference. A
        // close and reopen leaves dsBrowse on both sides and sends none; the layout flag, set by
        // the close, then makes them drop the old fields.
        if (FDisableState != FState) {
            DataEvent(TDataEvent::deUpdateState);
        }
        // When one of the two states is dsInactive, the state event alone already tells the links
        // what they need.
        if (FDisableState != TDataSetState::dsInactive && FState != TDataSetState::dsInactive) {
            if (layoutChanged) {
                DataEvent(TDataEvent::deLayoutChange);
            }
            DataEvent(TDataEvent::deDataSetChange);
        }
    }
}

TField *TDataSet::FindField(const QString &AFieldName) const
{
    return FFields->FindField(AFieldName);
}

TField *TDataSet::FieldByName(const QString &AFieldName) const
{
    TField *field = FindField(AFieldName);
    if (!field) {
        DataSetErrors::DatabaseError(QStringLiteral("Field '%1' not found").arg(AFieldName), this);
    }
    return field;
}

int TDataSet::FieldCount() const
{
    return FFields->Count();
}

QStringList TDataSet::GetFieldNames() const
{
    QStringList names;
    for (int i = 0; i < FFields->Count(); ++i) {
        names.append(FFields->Field(i)->FieldName());
    }
    return names;
}

// Appends to AList without clearing it. Blank parts are skipped, so "A; ;B" gives two fields; an
// unknown name throws and leaves the fields found before it in the list.
void TDataSet::GetFieldList(std::vector<TField *> &AList, const QString &AFieldNames) const
{
    QStringList names;
    SplitIdentifierList(AFieldNames, names, QLatin1Char(';'));
    for (const QString &name : names) {
        if (!name.trimmed().isEmpty()) {
            AList.push_back(FieldByName(name.trimmed()));
        }
    }
}

void TDataSet::InitFieldDefsFromFields()
{
    TFieldDefs &defs = FieldDefs();
    defs.Clear();
    for (int i = 0; i < FFields->Count(); ++i) {
        const TField *field = FFields->Field(i);
        // Calculated and other fields that hold no stored data get no definition.
        if (field->FieldKind() == TFieldKind::fkData) {
            defs.Add(field->FieldName(), field->DataType(), field->Size(), field->Required());
        }
    }
}

// Climbs from the given source through the master of each dataset. If the source shows B and B's
// own master is this dataset, step 0 finds B and step 1 returns true. Linking this dataset to such
// a source would close a circle.
bool TDataSet::IsLinkedTo(TDataSource *ADataSource) const
{
    // A chain of masters is short; the step bound only guards against a cycle elsewhere.
    for (int step = 0; ADataSource && step < 1000; ++step) {
        TDataSet *master = ADataSource->DataSet();
        if (!master) {
            return false;
        }
        if (master == this) {
            return true;
        }
        ADataSource = master->GetDataSource();
    }
    return false;
}

const QMetaObject *TDataSet::GetFieldClass(TFieldType AFieldType) const
{
    return DefaultFieldClass(AFieldType);
}

bool TDataSet::GetFieldData(TField *AField, TValueBuffer &ABuffer)
{
    (void)AField;
    (void)ABuffer;
    return false;
}

void TDataSet::SetFieldData(TField *AField, const TValueBuffer *ABuffer)
{
    (void)AField;
    (void)ABuffer;
}

std::unique_ptr<QIODevice> TDataSet::CreateBlobStream(TField *AField, TBlobStreamMode AMode)
{
    (void)AField;
    (void)AMode;
    return nullptr;
}

bool TDataSet::ReadBlobBytes(TField *AField, QByteArray &ABytes)
{
    (void)AField;
    (void)ABytes;
    return false;
}

bool TDataSet::FieldIsNull(TField *AField)
{
    TValueBuffer buffer(AField->GetDataSize(), '\0');
    // GetFieldData returns false for a null value; the bytes read are thrown away.
    return !GetFieldData(AField, buffer);
}

bool TDataSet::Locate(const QString &AKeyFields, const Variant &AKeyValues, TLocateOptions AOptions)
{
    (void)AKeyFields;
    (void)AKeyValues;
    (void)AOptions;
    return false;
}

Variant TDataSet::Lookup(const QString &AKeyFields, const Variant &AKeyValues, const QString &AResultFields)
{
    (void)AKeyFields;
    (void)AKeyValues;
    (void)AResultFields;
    return Variant::Null();
}

void TDataSet::SetFilterText(const QString &AValue)
{
    // The text matters to the rows only while the filter is on, so otherwise a running edit is
    // left alone. SetFiltered settles the edit in any open dataset. Both only store the value here
    // and read no rows.
    if (Active() && FFiltered) {
        CheckBrowseMode();
    }
    FFilterText = AValue;
}

void TDataSet::SetFiltered(bool AValue)
{
    if (Active()) {
        CheckBrowseMode();
    }
    FFiltered = AValue;
}

void TDataSet::SetFilterOptions(TFilterOptions AValue)
{
    FFilterOptions = AValue;
}

void TDataSet::SetOnFilterRecord(const TFilterRecordEvent &AValue)
{
    FOnFilterRecord = AValue;
}

TDataSetState TDataSet::SetTempState(TDataSetState AValue)
{
    // Sets FState directly, without an event and without clearing FModified as SetState would.
    // Each call needs its RestoreState with the returned value, because DataEvent stays silent
    // while the count is above 0.
    const TDataSetState old = FState;
    FState = AValue;
    ++FTempStateCount;
    return old;
}

void TDataSet::RestoreState(TDataSetState AValue)
{
    FState = AValue;
    --FTempStateCount;
}

void TDataSet::SetState(TDataSetState AValue)
{
    if (FState != AValue) {
        FState = AValue;
        // Cleared before the event goes out, so each new state starts unmodified.
        FModified = false;
        DataEvent(TDataEvent::deUpdateState);
    }
}

void TDataSet::DataEvent(TDataEvent AEvent, TField *AField, int AInfo)
{
    // Noted before the checks below, so edits made with controls disabled still count as
    // modifications and get posted.
    if (AEvent == TDataEvent::deFieldChange && AField &&
        (AField->FieldKind() == TFieldKind::fkData || AField->FieldKind() == TFieldKind::fkInternalCalc)) {
        FModified = true;
    }
    if (AEvent == TDataEvent::deFieldChange && AField && FTempStateCount == 0) {
        AField->Change();
    }
    // Reading values in a temporary state (old values, calculated fields) is not a change anyone sees.
    if (FDisableCount > 0 || FTempStateCount > 0) {
        // A close is remembered like a layout change, since the fields may be others after a
        // reopen. EnableControls reads the flag.
        if (FDisableCount > 0 && (AEvent == TDataEvent::deLayoutChange ||
                                  (AEvent == TDataEvent::deUpdateState && FState == TDataSetState::dsInactive))) {
            FLayoutChangedWhileDisabled = true;
        }
        return;
    }
    const std::vector<TDataSource *> sources = FDataSources;
    for (TDataSource *source : sources) {
        // A handler may detach a source during the loop; one no longer in the live list is
        // skipped.
        if (std::find(FDataSources.begin(), FDataSources.end(), source) != FDataSources.end()) {
            source->DataEvent(AEvent, AField, AInfo);
        }
    }
}

// The largest count that a link reports, not the sum, as all links look at the same rows. Without
// links it is 0.
int TDataSet::ShownRows() const
{
    int rows = 0;
    for (const TDataSource *source : FDataSources) {
        for (const TDataLink *link : source->FDataLinks) {
            rows = std::max(rows, link->ShownRows());
        }
    }
    return rows;
}

void TDataSet::AddDataSource(TDataSource *ASource)
{
    FDataSources.push_back(ASource);
}

void TDataSet::RemoveDataSource(TDataSource *ASource)
{
    FDataSources.erase(std::remove(FDataSources.begin(), FDataSources.end(), ASource), FDataSources.end());
}

void TDataSet::InternalHandleException()
{
    // Only of use inside a catch block, where an exception is in flight; elsewhere it does
    // nothing.
    if (std::current_exception()) {
        HandleApplicationException(QString::fromLatin1(metaObject()->className()));
    }
}

void TDataSet::GetCalcFields(TRecordBuffer *ABuffer)
{
    if (!OnCalcFields) {
        return;
    }
    // The temporary state keeps the values the handler assigns from being announced to the links
    // as changes.
    TTempStateScope calcState(*this, TDataSetState::dsCalcFields);
    FCalcBuffer = ABuffer;
    // Also runs when the handler throws, so no pointer to the caller's buffer is left behind.
    const auto clearCalcBuffer = qScopeGuard([this] { FCalcBuffer = nullptr; });
    OnCalcFields(this);
}

void TDataSet::CreateFields()
{
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        FieldDefs().Item(i)->CreateField(this);
    }
}

void TDataSet::DestroyFields()
{
    FFields->Clear();
}

// Gives each field its number: 0 when unbinding, -1 for a field that holds no stored data, else
// the number of the definition with the same name. A data field without a definition throws, which
// makes the open fail when a persistent field no longer matches the data.
void TDataSet::BindFields(bool ABinding)
{
    for (int i = 0; i < FFields->Count(); ++i) {
        TField *field = FFields->Field(i);
        if (!ABinding) {
            field->SetFieldNo(0);
            continue;
        }
        if (field->FieldKind() != TFieldKind::fkData) {
            field->SetFieldNo(-1);
            continue;
        }
        const TFieldDef *def = FieldDefs().Find(field->FieldName());
        if (!def) {
            DataSetErrors::DatabaseError(QStringLiteral("Field '%1' not found").arg(field->DisplayName()), this);
        }
        field->SetFieldNo(def->FieldNo());
    }
}

// Expands to a method that calls its event only if a handler is set. An exception from the handler
// passes through, so one thrown in BeforePost stops the post before InternalPost runs.
#define TESSALY_EVENT_HOOK(Name, Event)                                                                                \
    void TDataSet::Name()                                                                                              \
    {                                                                                                                  \
        if (Event) {                                                                                                   \
            Event(this);                                                                                               \
        }                                                                                                              \
    }
TESSALY_EVENT_HOOK(DoBeforeOpen, BeforeOpen)
TESSALY_EVENT_HOOK(DoAfterOpen, AfterOpen)
TESSALY_EVENT_HOOK(DoBeforeClose, BeforeClose)
TESSALY_EVENT_HOOK(DoAfterClose, AfterClose)
TESSALY_EVENT_HOOK(DoBeforeInsert, BeforeInsert)
TESSALY_EVENT_HOOK(DoAfterInsert, AfterInsert)
TESSALY_EVENT_HOOK(DoBeforeEdit, BeforeEdit)
TESSALY_EVENT_HOOK(DoAfterEdit, AfterEdit)
TESSALY_EVENT_HOOK(DoBeforePost, BeforePost)
TESSALY_EVENT_HOOK(DoAfterPost, AfterPost)
TESSALY_EVENT_HOOK(DoBeforeCancel, BeforeCancel)
TESSALY_EVENT_HOOK(DoAfterCancel, AfterCancel)
TESSALY_EVENT_HOOK(DoBeforeDelete, BeforeDelete)
TESSALY_EVENT_HOOK(DoAfterDelete, AfterDelete)
TESSALY_EVENT_HOOK(DoBeforeScroll, BeforeScroll)
TESSALY_EVENT_HOOK(DoAfterScroll, AfterScroll)
TESSALY_EVENT_HOOK(DoBeforeRefresh, BeforeRefresh)
TESSALY_EVENT_HOOK(DoAfterRefresh, AfterRefresh)
TESSALY_EVENT_HOOK(DoOnNewRecord, OnNewRecord)
#undef TESSALY_EVENT_HOOK
