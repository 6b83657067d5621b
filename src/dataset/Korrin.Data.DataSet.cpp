// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.DataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSetData.h"
#include "dataset/Korrin.Data.Expr.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "system/UnhandledErrors.h"

#include <algorithm>
#include <climits>

namespace {

// The last stored position a record number (position + 1) can name.
constexpr int LastPosition = INT_MAX - 1;

// Only the two states that hold an unposted record count here. dsSetKey and dsCalcFields write
// working buffers too, but closing must not try to post those.
bool IsEditing(TDataSetState AState)
{
    return AState == TDataSetState::dsEdit || AState == TDataSetState::dsInsert;
}

} // namespace

// Values come out in the order of the names in the list. They are read through the fields, so they
// belong to whichever record the dataset exposes at that moment; take them before the cursor or
// the buffer changes.
TVariantDynArray GetKeyValues(TDataSet *ADataSet, const QString &AFieldNames)
{
    QStringList names;
    SplitIdentifierList(AFieldNames, names, QLatin1Char(';'));
    TVariantDynArray values;
    for (const QString &name : names) {
        values.append(ADataSet->FieldByName(name)->AsVariant());
    }
    return values;
}

// Lets single and compound keys share one shape: no value gives an empty array, an array is passed
// on as it is, and a scalar becomes an array of one element.
TVariantDynArray VariantToArray(const Variant &AValue)
{
    if (AValue.IsNoValue()) {
        return {};
    }
    if (AValue.Type() == TVarType::vtArray) {
        return AValue.AsArray();
    }
    return {AValue};
}

TDLRecData *GetActiveRecData(TDataSet *ADataSet)
{
    auto *dataSet = qobject_cast<TDLDataSet *>(ADataSet);
    return dataSet ? dataSet->GetActiveRecData() : nullptr;
}

// ---------------------------------------------------------------------------
// Construction and the buffer protocol

TDLDataSet::TDLDataSet(QObject *AOwner) : TDataSet(AOwner), FExpr(std::make_unique<TDLExpr>())
{
    FExpr->OnGetIdentifier = [this](const QString &AName, Variant &AValue) { AValue = GetFilterIdentifier(AName); };
    // A name is looked up once per filter text and opening (the fields stay while
    // the dataset is open), not for every row.
    FExpr->OnResolveIdentifier = [this](const QString &AName) { return ResolveFilterIdentifier(AName); };
    FExpr->OnGetResolvedIdentifier = [this](int AIndex, Variant &AValue) { AValue = ReadFilterField(AIndex); };
    FExpr->OnGetResolvedNumber = [this](int AIndex, std::int64_t &AInteger, double &AFloat) {
        return ReadFilterNumber(AIndex, AInteger, AFloat);
    };
    FExpr->SetCaseInsensitive(false);
    FExpr->SetDateFormat(QStringLiteral("yyyy-mm-dd"));
    FExpr->SetTimeFormat(QStringLiteral("hh:mm:ss.zzz"));
    FExpr->SetDecimalSeparator(QLatin1Char('.'));
}

TDLDataSet::~TDLDataSet()
{
    // The subclass's parts are gone by now, the callbacks of its row store among
    // them: nothing here may post or raise events through them. A class whose
    // edits must reach somewhere closes itself in its own destructor
    // (CloseInDestructor); an edit still pending here is reported as lost.
    if (!Active()) {
        return;
    }
    // Inside this destructor the object is already a plain TDLDataSet, so className() gives this
    // class and not the subclass. CloseInDestructor runs earlier and can still report the subclass
    // name.
    const QString where = QString::fromLatin1(metaObject()->className()) + QStringLiteral(" destructor");
    if (IsEditing(State())) {
        const QString name = objectName().isEmpty() ? QString() : objectName() + QStringLiteral(": ");
        HandleApplicationException(
            where, std::make_exception_ptr(EDatabaseError(
                       name + QStringLiteral("Dataset destroyed while editing: the changes were not posted"))));
    }
    try {
        // An exception leaving a destructor would end the program, so a failing close is reported
        // here and goes no further.
        CloseWithoutEvents();
    } catch (...) {
        HandleApplicationException(where);
    }
}

// Meant to be called from a subclass destructor, while its row store and callbacks still exist,
// because Close posts a pending edit through DoBeforeClose. A failed post leaves the dataset open,
// which is why the handler closes it again without events.
void TDLDataSet::CloseInDestructor()
{
    try {
        Close();
    } catch (...) {
        // The post failed: it is reported, and the edit goes with the dataset.
        HandleApplicationException(QString::fromLatin1(metaObject()->className()) + QStringLiteral(" destructor"));
        try {
            CloseWithoutEvents();
        } catch (...) {
        }
    }
}

void TDLDataSet::Initialize()
{
    FInitialized = true;
    FKeyFieldNames.clear();
    FOriginKeyFieldNames.clear();
}

void TDLDataSet::CheckInitialized()
{
    if (!FInitialized) {
        Initialize();
    }
}

const QString &TDLDataSet::FilterDateFormat() const
{
    return FExpr->DateFormat();
}

void TDLDataSet::SetFilterDateFormat(const QString &AValue)
{
    FExpr->SetDateFormat(AValue);
}

// The store creates the buffers, so this works only after InternalOpen has set FRecs.
// AllocRecordBuffer, InternalPost and AppendRows depend on the same order.
std::unique_ptr<TDLRecData> TDLDataSet::NewRecData()
{
    if (!FRecs) {
        throw ECustomException(QStringLiteral("Internal error: record buffer requested without a row store"));
    }
    return FRecs->CreateRecData(GetRecDataClass());
}

// Takes ownership of the row and puts it in the store, keeping the filter numbering in step. It
// does not call RecordUpdated, so the caller has to do that once its rows are in, as AppendRows
// does.
void TDLDataSet::AddRecData(std::unique_ptr<TDLRecData> ABuffer, bool AAppend)
{
    if (AAppend) {
        FRecs->Append(std::move(ABuffer));
        if (TracksFilteredRows()) {
            FilteredRowInserted(UnfilteredCount() - 1);
        }
    } else {
        // FCurRec is -1 before the first row; the new row then goes to position 0.
        const int position = std::max(FCurRec, 0);
        FRecs->Insert(position, std::move(ABuffer));
        FilteredRowInserted(position);
    }
}

// Adds rows without entering insert state: field access is redirected to a fresh row, AWrite fills
// it, and the row then goes to the end of the store. The store update and Resync run once after
// the loop and not per row. If AWrite throws for i = 2, rows 0 and 1 stay, the third is dropped
// and the exception goes on to the caller.
void TDLDataSet::AppendRows(int ACount, const std::function<void(int)> &AWrite)
{
    CheckBrowseMode();
    if (!GetCanModify()) {
        throw ECustomException(QStringLiteral("Can not insert"));
    }
    try {
        for (int i = 0; i < ACount; ++i) {
            std::unique_ptr<TDLRecData> row = NewRecData();
            {
                // The inner block ends the probe before the row is moved into the store, so field
                // access does not stay redirected to a buffer that has changed hands.
                TProbeScope probe(*this, row.get());
                FAppendingRow = row.get();
                AWrite(i);
                FAppendingRow = nullptr;
            }
            AddRecData(std::move(row), true);
        }
    } catch (...) {
        // The rows written before the failure stay, and the views see them.
        FAppendingRow = nullptr;
        FRecs->RecordUpdated();
        Resync();
        throw;
    }
    FRecs->RecordUpdated();
    Resync();
}

void TDLDataSet::DeleteFirstRows(int ACount)
{
    CheckBrowseMode();
    if (!GetCanModify()) {
        throw ECustomException(QStringLiteral("Can not delete"));
    }
    ACount = std::clamp(ACount, 0, UnfilteredCount());
    if (ACount == 0) {
        return;
    }
    FRecs->DeleteRange(0, ACount);
    FRecs->RecordUpdated();
    if (TracksFilteredRows()) {
        // FFilteredPositions is kept in ascending order, which the binary searches in this class
        // rely on. With positions 1, 4, 6 and ACount 3, the entry 1 is dropped and the rest shift
        // down to 1 and 3.
        const auto kept = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), ACount);
        FFilteredPositions.erase(FFilteredPositions.begin(), kept);
        for (int &position : FFilteredPositions) {
            position -= ACount;
        }
    }
    // The cursor follows its row: after deleting 3 rows, position 5 becomes 2. A cursor among the
    // deleted rows lands on the new first row, and an emptied store gives -1.
    FCurRec = UnfilteredCount() == 0 ? -1 : std::max(FCurRec - ACount, 0);
    Resync();
}

void TDLDataSet::RecordUpdated()
{
    if (FRecs) {
        FRecs->RecordUpdated();
    }
}

// Chooses the buffer that field reads and writes work on. A probe wins over everything, then the
// row under filter test, and only then the dataset state decides. This order lets ReadAtRow and
// the other row-indexed reads look at a row without moving the cursor. Null means there is no
// record to read.
TDLRecData *TDLDataSet::GetActiveRecData()
{
    if (FProbeBuffer) {
        return FProbeBuffer;
    }
    if (FFiltering) {
        return FFilterBuffer;
    }
    switch (State()) {
    case TDataSetState::dsBrowse:
        return HasActiveRecord() ? static_cast<TDLRecData *>(ActiveBuffer()) : nullptr;
    case TDataSetState::dsCalcFields:
        return static_cast<TDLRecData *>(CalcBuffer());
    case TDataSetState::dsFilter:
        return FFilterBuffer;
    case TDataSetState::dsOldValue: {
        // Old values are the stored row, whatever the edit did to the active buffer.
        if (!FRecs || !FOldBuffer || FCurRec < 0 || FCurRec >= UnfilteredCount()) {
            return nullptr;
        }
        TDLRecData *row = FRecs->GetItems(FCurRec);
        if (!row) {
            return nullptr;
        }
        // The row is copied into one shared buffer, so the returned pointer shows different
        // content after the next old-value read. Writing to it does not touch the stored row.
        FOldBuffer->Assign(row);
        return FOldBuffer.get();
    }
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsCurValue:
        return static_cast<TDLRecData *>(ActiveBuffer());
    default:
        return nullptr;
    }
}

// The order matters: field definitions come first, then the default fields made from them, then
// binding, then the row store. The old-value buffer comes last because NewRecData needs the store.
// FCurRec starts at -1, so the first gmNext step lands on position 0.
void TDLDataSet::InternalOpen()
{
    InternalInitFieldDefs();
    if (DefaultFields()) {
        CreateFields();
    }
    AfterInternalOpen();
    if (FieldDefs().Count() > 0) {
        BindFields(true);
    }
    FRecs = CreateRecordStore();
    FCurRec = -1;
    FExpr->ResetIdentifiers();
    // A new store or new fields may sit where the old ones were.
    FFilterReaders.clear();
    FFilterNumbered = false;
    FFilteredPositions.clear();
    FOldBuffer = FRecs ? NewRecData() : nullptr;
}

// The old-value buffer was created by the store and is released before it. Resolved filter names
// and readers refer to the fields being unbound here, so they are dropped as well and the next
// opening looks them up again.
void TDLDataSet::InternalClose()
{
    FOldBuffer.reset();
    FRecs.reset();
    BindFields(false);
    if (DefaultFields()) {
        DestroyFields();
    }
    FExpr->ResetIdentifiers();
    FFilterReaders.clear();
    FCurRec = -1;
    FFilterNumbered = false;
    FFilteredPositions.clear();
}

void TDLDataSet::InternalInitFieldDefs()
{
    InitFieldDefsFromFields();
}

std::unique_ptr<TRecordBuffer> TDLDataSet::AllocRecordBuffer()
{
    return NewRecData();
}

void TDLDataSet::InternalInitRecord(TRecordBuffer *ABuffer)
{
    static_cast<TDLRecData *>(ABuffer)->Init();
}

// Steps and reads until a row passes the filter or the rows end. A rejected current row turns the
// search backwards, so the nearest passing row before it is taken, or grBOF is returned when there
// is none.
TGetResult TDLDataSet::GetRecord(TRecordBuffer *ABuffer, TGetMode AGetMode, bool ADoCheck)
{
    auto *buffer = static_cast<TDLRecData *>(ABuffer);
    TGetMode mode = AGetMode;
    while (true) {
        SkipRejectedRows(mode);
        const TGetResult result = ReadRow(buffer, mode, ADoCheck);
        if (result != TGetResult::grOK || FilterRecord(buffer)) {
            return result;
        }
        if (mode == TGetMode::gmCurrent) {
            mode = TGetMode::gmPrior;
        }
    }
}

// Places the cursor next to the nearest passing row so that the single step in ReadRow lands on
// it. With passing positions 2, 5, 9 and the cursor at 2, gmNext sets it to 4 and ReadRow moves to
// 5. From 9, gmPrior sets it to 6 and ReadRow moves to 5. Past the last passing row it stops at
// the last stored row, so the step reports grEOF.
void TDLDataSet::SkipRejectedRows(TGetMode AMode)
{
    if (!TracksFilteredRows() || !ValidRecordCount()) {
        return;
    }
    // The step still reads and tests the row it lands on; it only passes over the
    // rows the numbering rejected, ending where stepping through them would.
    if (AMode == TGetMode::gmNext) {
        const auto it = std::upper_bound(FFilteredPositions.begin(), FFilteredPositions.end(), FCurRec);
        const int target = it == FFilteredPositions.end() ? UnfilteredCount() - 1 : *it - 1;
        FCurRec = std::max(FCurRec, target);
    } else if (AMode == TGetMode::gmPrior && FCurRec > 0) {
        const auto it = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), FCurRec);
        const int target = it == FFilteredPositions.begin() ? 0 : *std::prev(it) + 1;
        FCurRec = std::min(FCurRec, target);
    }
}

// Moves FCurRec by at most one row and fills the buffer from the row there, without testing the
// filter. Hitting either end leaves FCurRec where it was. An empty store gives grEOF in every
// mode, and ADoCheck turns only grError into an exception.
TGetResult TDLDataSet::ReadRow(TDLRecData *ABuffer, TGetMode AMode, bool ADoCheck)
{
    if (!FRecs) {
        return TGetResult::grError;
    }
    FRecs->UpdateBufferCount();
    if (FRecs->GetCount() == 0) {
        return TGetResult::grEOF;
    }
    TGetResult result = TGetResult::grOK;
    switch (AMode) {
    case TGetMode::gmNext:
        // The second test also stops the cursor when the count is unknown. One step past
        // LastPosition would be INT_MAX, and the record number, position + 1, would overflow.
        if ((ValidRecordCount() && FCurRec >= UnfilteredCount() - 1) || FCurRec >= LastPosition) {
            result = TGetResult::grEOF;
        } else {
            ++FCurRec;
        }
        break;
    case TGetMode::gmPrior:
        if (FCurRec > 0) {
            --FCurRec;
        } else {
            result = TGetResult::grBOF;
        }
        break;
    case TGetMode::gmCurrent:
        if (FCurRec < 0 || (ValidRecordCount() && FCurRec >= UnfilteredCount())) {
            result = TGetResult::grError;
        }
        break;
    }
    if (result == TGetResult::grError && ADoCheck) {
        DataSetErrors::DatabaseError(QStringLiteral("Record not found"), this);
    }
    if (result != TGetResult::grOK) {
        return result;
    }
    TDLRecData *row = FRecs->GetItems(FCurRec);
    if (!row) {
        // A window that could not be loaded: the rows end here.
        FCurRec = UnfilteredCount();
        return TGetResult::grEOF;
    }
    ABuffer->Assign(row);
    ABuffer->SetBookmarkFlag(TBookmarkFlag::bfCurrent);
    ABuffer->UpdateBookmark(FCurRec);
    // The index is the record number the user sees, counted from 1. With passing positions 2, 5,
    // 9, the row at position 5 gets 2; a row missing from the numbering gets -1.
    const int filtered = TracksFilteredRows() ? FilteredIndexOf(FCurRec) : FCurRec;
    ABuffer->SetIndex(filtered < 0 ? -1 : filtered + 1);
    // Calculated fields come last, since they are computed from the values just copied into the
    // buffer.
    GetCalcFields(ABuffer);
    return TGetResult::grOK;
}

// With a known count of 10 the cursor becomes 10, one past the last row, and the following gmPrior
// step reads position 9.
void TDLDataSet::InternalLast()
{
    // A position among the stored rows, also under a filter: reading backwards
    // from there finds the last row that passes. Without a count, the last
    // position a record number can name: one more is still a number.
    FCurRec = ValidRecordCount() ? UnfilteredCount() : LastPosition;
}

void TDLDataSet::InternalSetToRecord(TRecordBuffer *ABuffer)
{
    if (ABuffer) {
        InternalGotoBookmark(GetBookmarkData(ABuffer));
    }
}

TBookmarkFlag TDLDataSet::GetBookmarkFlag(TRecordBuffer *ABuffer)
{
    return static_cast<TDLRecData *>(ABuffer)->BookmarkFlag();
}

void TDLDataSet::SetBookmarkFlag(TRecordBuffer *ABuffer, TBookmarkFlag AValue)
{
    static_cast<TDLRecData *>(ABuffer)->SetBookmarkFlag(AValue);
}

TBookmark TDLDataSet::GetBookmarkData(TRecordBuffer *ABuffer)
{
    return static_cast<TDLRecData *>(ABuffer)->BookmarkData()->GetBookmark();
}

void TDLDataSet::SetBookmarkData(TRecordBuffer *ABuffer, const TBookmark &AData)
{
    static_cast<TDLRecData *>(ABuffer)->BookmarkData()->SetBookmark(AData);
}

void TDLDataSet::InternalGotoBookmark(const TBookmark &ABookmark)
{
    if (!GotoBookmarkIndex(ABookmark)) {
        throw EBookmarkError(QStringLiteral("Bookmark not found"));
    }
}

// FCurRec changes only on success. A missing or filtered-out row returns false and leaves the
// cursor alone; InternalGotoBookmark turns that into EBookmarkError, which GetRecNo and
// UnfilteredRecNo catch.
bool TDLDataSet::GotoBookmarkIndex(const TBookmark &ABookmark)
{
    if (!FRecs) {
        throw ECustomException(QStringLiteral("Internal error: bookmark search without a row store"));
    }
    const int index = FRecs->GetBookmarkIndex(ABookmark);
    // A bookmark of a row the result no longer holds (a reload gave fewer rows) finds nothing.
    TDLRecData *row = index >= 0 ? FRecs->GetItems(index) : nullptr;
    if (!row || !FilterRecord(row)) {
        return false;
    }
    FCurRec = index;
    return true;
}

bool TDLDataSet::BookmarkValid(const TBookmark &ABookmark)
{
    if (!FRecs || !FRecs->BookmarkValid(ABookmark)) {
        return false;
    }
    const int index = FRecs->GetBookmarkIndex(ABookmark);
    if (index < 0) {
        return false;
    }
    TDLRecData *row = FRecs->GetItems(index);
    return row && FilterRecord(row);
}

int TDLDataSet::CompareBookmarks(const TBookmark &ABookmark1, const TBookmark &ABookmark2)
{
    return FRecs ? FRecs->CompareBookmarks(ABookmark1, ABookmark2) : 0;
}

TBookmark TDLDataSet::RowBookmark(int APosition)
{
    TDLRecData *row = FRecs && APosition >= 0 ? FRecs->GetItems(APosition) : nullptr;
    return row ? row->BookmarkData()->GetBookmark() : TBookmark();
}

// Record numbers count the passing rows when a filter is numbered. With passing positions 2, 5, 9,
// number 2 names position 5; without a filter it names position 1. A number outside the rows gives
// an empty bookmark.
TBookmark TDLDataSet::GetBookmarkForRecNo(int ARecNo)
{
    if (TracksFilteredRows()) {
        if (ARecNo < 1 || ARecNo > int(FFilteredPositions.size())) {
            return {};
        }
        return RowBookmark(FFilteredPositions[std::size_t(ARecNo - 1)]);
    }
    return RowBookmark(ARecNo - 1);
}

// A row that cannot be fetched has no bookmark. The cursor is then set directly, and the scroll
// events are raised here around the Resync.
void TDLDataSet::MoveToPosition(int APosition)
{
    const TBookmark bookmark = RowBookmark(APosition);
    if (!bookmark.isEmpty()) {
        GotoBookmark(bookmark);
        return;
    }
    DoBeforeScroll();
    FCurRec = APosition;
    Resync();
    DoAfterScroll();
}

void TDLDataSet::TryGotoBookmark(const TBookmark &ABookmark)
{
    if (ABookmark.isEmpty()) {
        return;
    }
    // Leaving edit state may post, which can change the rows and which of them pass, so this comes
    // before the lookup.
    CheckBrowseMode();
    const int index = FRecs ? FRecs->GetBookmarkIndex(ABookmark) : -1;
    TDLRecData *row = index >= 0 ? FRecs->GetItems(index) : nullptr;
    if (row && FilterRecord(row)) {
        GotoBookmark(ABookmark);
    }
}

// ---------------------------------------------------------------------------
// Editing

void TDLDataSet::CheckEditState()
{
    // AppendRows fills its rows while the dataset is still browsing; without this exit its field
    // writes would fail with "Not editing".
    if (FAppendingRow) {
        return;
    }
    switch (State()) {
    case TDataSetState::dsEdit:
        if (!GetCanModify()) {
            throw ECustomException(QStringLiteral("Can not edit"));
        }
        return;
    case TDataSetState::dsInsert:
        if (!GetCanModify()) {
            throw ECustomException(QStringLiteral("Can not insert"));
        }
        return;
    // These write working buffers only (calculated values, keys), which a read-only dataset has too.
    case TDataSetState::dsSetKey:
    case TDataSetState::dsCalcFields:
    case TDataSetState::dsFilter:
    case TDataSetState::dsNewValue:
    case TDataSetState::dsInternalCalc:
        return;
    default:
        throw ECustomException(QStringLiteral("Not editing"));
    }
}

void TDLDataSet::InternalEdit()
{
    // Only fields changed during this edit count as modified.
    static_cast<TDLRecData *>(ActiveBuffer())->ClearModifiedFlag();
}

void TDLDataSet::SavePostedKeyValues()
{
    FPostedKeyValues.clear();
    if (HasActiveRecord() && !FKeyFieldNames.isEmpty()) {
        FPostedKeyValues = GetKeyValues(this, FKeyFieldNames);
    }
}

void TDLDataSet::InternalPost()
{
    if (!Active() || !FRecs || !ActiveBuffer()) {
        throw ECustomException(QStringLiteral("Internal error: post without an open row store"));
    }
    // The key is read while the active buffer still holds the posted values and before the store
    // changes. LocatePostedKey needs it later, in DoAfterPost.
    SavePostedKeyValues();
    auto *active = static_cast<TDLRecData *>(ActiveBuffer());
    if (State() == TDataSetState::dsEdit) {
        // The stored row keeps its identity (and with it its bookmark); only its values change.
        TDLRecData *row = FCurRec >= 0 ? FRecs->GetItems(FCurRec) : nullptr;
        if (!row) {
            // A windowed result that no longer reaches the edited row.
            DataSetErrors::DatabaseError(QStringLiteral("Record not found"), this);
        }
        row->Assign(active);
        FilteredRowChanged(FCurRec);
    } else {
        std::unique_ptr<TDLRecData> row = NewRecData();
        row->Assign(active);
        // The bfEOF flag on the active buffer marks an append. Other inserts go in front of the
        // current row, or to position 0 when there is none.
        if (active->BookmarkFlag() == TBookmarkFlag::bfEOF) {
            FRecs->Append(std::move(row));
            FCurRec = AppendedRecordPosition();
        } else {
            FCurRec = std::max(FCurRec, 0);
            FRecs->Insert(FCurRec, std::move(row));
        }
        FilteredRowInserted(FCurRec);
    }
    FRecs->RecordUpdated();
}

// Expects the row to be in the store already: with 5 rows including the new one the result is 4.
// Without a known count, LastPosition stands for the end.
int TDLDataSet::AppendedRecordPosition()
{
    return ValidRecordCount() ? UnfilteredCount() - 1 : LastPosition;
}

// After deleting position 2 of 5 the cursor stays at 2, which is now the following row. After
// deleting position 4 it steps back to 3. When the last remaining row goes, the cursor becomes -1
// and the active buffer is reset so that it does not show the deleted values.
void TDLDataSet::InternalDelete()
{
    const int position = FCurRec;
    FRecs->Delete(position);
    FRecs->RecordUpdated();
    FilteredRowDeleted(position);
    if (ValidRecordCount() && FCurRec >= UnfilteredCount()) {
        --FCurRec;
    }
    if (UnfilteredCount() == 0) {
        InternalInitRecord(ActiveBuffer());
    }
}

// Reloads by closing and opening, so the key values and the record number are taken first; both
// are lost with the close. Unreadable key values are left empty, and the record number serves only
// when the count is known.
void TDLDataSet::InternalRefresh()
{
    CheckActive();
    TVariantDynArray keyValues;
    if (HasActiveRecord() && !FKeyFieldNames.isEmpty()) {
        try {
            keyValues = GetKeyValues(this, FKeyFieldNames);
        } catch (const EDatabaseError &) {
            keyValues.clear();
        }
    }
    const int recNo = GetRecNo();
    const bool useRecNo = ValidRecordCount();
    const QString keyFields = FKeyFieldNames;
    TDisabledControlsScope controls(*this);
    Close();
    Open();
    RestoreCursor(keyFields, keyValues, useRecNo, recNo);
}

void TDLDataSet::DoAfterOpen()
{
    // Numbering comes before the inherited call, so AfterOpen handlers already see filtered counts
    // and record numbers.
    NumberFilteredRows();
    // The first row was read before the rows were numbered: it takes its number now.
    if (TracksFilteredRows() && HasActiveRecord()) {
        const int index = FilteredIndexOf(FCurRec);
        static_cast<TDLRecData *>(ActiveBuffer())->SetIndex(index < 0 ? -1 : index + 1);
    }
    TDataSet::DoAfterOpen();
}

void TDLDataSet::DoAfterPost()
{
    LocatePostedKey();
    FPostedKeyValues.clear();
    TDataSet::DoAfterPost();
}

void TDLDataSet::DoBeforeClose()
{
    TDataSet::DoBeforeClose();
    // A pending edit is posted; when that fails the error reaches the caller and
    // the dataset stays open with the edit, so nothing is lost silently.
    if (IsEditing(State())) {
        Post();
    }
}

// ---------------------------------------------------------------------------
// Record counts and numbers

int TDLDataSet::UnfilteredCount()
{
    return FRecs ? FRecs->GetCount() : 0;
}

// Gives 0 while editing or without rows, and 1 when the cursor stands before the first row or its
// bookmark is gone.
int TDLDataSet::UnfilteredRecNo()
{
    if (IsEditing(State()) || GetRecordCount() <= 0) {
        return 0;
    }
    // ReadRow computes calculated fields with FCurRec already on the row being read. Synchronizing
    // the cursor then would move it back to the active record.
    if (State() != TDataSetState::dsCalcFields) {
        try {
            UpdateCursorPos();
        } catch (const EBookmarkError &) {
            return 1;
        }
    }
    return FCurRec == -1 ? 1 : FCurRec + 1;
}

bool TDLDataSet::PrepareForRecNo(int ARecNo)
{
    return ARecNo >= 1 && ARecNo <= GetRecordCount();
}

int TDLDataSet::GetRecordCount() const
{
    auto *self = const_cast<TDLDataSet *>(this);
    if (Active() && HasLocalFilter()) {
        return int(FFilteredPositions.size());
    }
    return self->UnfilteredCount();
}

// Under a local filter the result is the place among the passing rows: with positions 2, 5, 9 and
// the cursor at 5 it is 2. It is 0 while editing and -1 when the cursor is on no passing row.
int TDLDataSet::GetRecNo() const
{
    auto *self = const_cast<TDLDataSet *>(this);
    if (!Active() || !HasLocalFilter()) {
        return self->UnfilteredRecNo();
    }
    if (IsEditing(State())) {
        return 0;
    }
    if (HasActiveRecord()) {
        try {
            self->UpdateCursorPos();
        } catch (const EBookmarkError &) {
            return -1;
        }
    }
    if (FCurRec < 0 || FCurRec >= self->UnfilteredCount()) {
        return -1;
    }
    const int index = FilteredIndexOf(FCurRec);
    return index < 0 ? -1 : index + 1;
}

void TDLDataSet::SetRecNo(int AValue)
{
    if (AValue <= 0 || (ValidRecordCount() && GetRecordCount() < AValue) || AValue == GetRecNo()) {
        return;
    }
    CheckBrowseMode();
    if (TracksFilteredRows()) {
        // Every passing row is numbered (the post above may have changed which), so a
        // number past them names no row, even while the dataset does not know its count.
        if (AValue > int(FFilteredPositions.size())) {
            return;
        }
        MoveToPosition(FFilteredPositions[std::size_t(AValue - 1)]);
    } else {
        MoveToPosition(AValue - 1);
    }
}

// ---------------------------------------------------------------------------
// Row-indexed reads

int TDLDataSet::RowCount()
{
    return Active() ? std::max(GetRecordCount(), 0) : 0;
}

// Translates a shown row, counted from 0, to a stored position: with passing positions 2, 5, 9,
// row 1 is position 5. It returns -1 for a row that does not exist. With an unknown count a
// position past the end can still come through, so callers of RowRecData must check for null.
int TDLDataSet::RowPosition(int ARow)
{
    if (!FRecs || ARow < 0) {
        return -1;
    }
    int position = ARow;
    if (HasLocalFilter()) {
        // Only numbered rows can be found by their number.
        if (!TracksFilteredRows() || ARow >= int(FFilteredPositions.size())) {
            return -1;
        }
        position = FFilteredPositions[std::size_t(ARow)];
    }
    if (ValidRecordCount() && position >= UnfilteredCount()) {
        return -1;
    }
    return position;
}

TDLRecData *TDLDataSet::RowRecData(int ARow)
{
    const int position = RowPosition(ARow);
    return position < 0 ? nullptr : FRecs->GetItems(position);
}

// A row that does not exist counts as loaded, so a caller does not wait for it.
bool TDLDataSet::RowLoaded(int ARow)
{
    const int position = RowPosition(ARow);
    return position < 0 || FRecs->IsLoaded(position);
}

bool TDLDataSet::RowIsNull(int ARow, TField *AField)
{
    TDLRecData *row = RowRecData(ARow);
    if (!row) {
        return true;
    }
    TProbeScope probe(*this, row);
    return AField->IsNull();
}

bool TDLDataSet::RowIsSuspiciousValue(int ARow, TField *AField)
{
    TDLRecData *row = RowRecData(ARow);
    if (!row) {
        return false;
    }
    TProbeScope probe(*this, row);
    QString text;
    return SuspiciousValueAsText(AField, text);
}

// The text for a suspicious value takes the place of the field's display text. False with an empty
// text means there was no row, which differs from a row whose text is empty.
bool TDLDataSet::RowDisplayValue(int ARow, TField *AField, QString &AText)
{
    AText.clear();
    TDLRecData *row = RowRecData(ARow);
    if (!row) {
        return false;
    }
    TProbeScope probe(*this, row);
    if (!SuspiciousValueAsText(AField, AText)) {
        AText = AField->DisplayText();
    }
    return true;
}

bool TDLDataSet::ReadAtRow(int ARow, const std::function<void()> &AReader)
{
    TDLRecData *row = RowRecData(ARow);
    if (!row) {
        return false;
    }
    TProbeScope probe(*this, row);
    AReader();
    return true;
}

int TDLDataSet::EditedRow() const
{
    if (State() != TDataSetState::dsEdit || FCurRec < 0) {
        return -1;
    }
    if (!HasLocalFilter()) {
        return FCurRec;
    }
    return TracksFilteredRows() ? FilteredIndexOf(FCurRec) : -1;
}

// Gives the place among the shown rows where the new row belongs. With passing positions 2, 5, 9
// and the cursor at 5 it is 1, in front of the row stored at 5.
int TDLDataSet::InsertedRow()
{
    if (State() != TDataSetState::dsInsert) {
        return -1;
    }
    const int rows = RowCount();
    const int position = std::max(FCurRec, 0);
    if (!HasLocalFilter()) {
        return std::min(position, rows);
    }
    // The shown rows stored before it; a filter not numbered yet shows it first.
    if (!TracksFilteredRows()) {
        return 0;
    }
    const auto it = std::lower_bound(FFilteredPositions.begin(), FFilteredPositions.end(), position);
    return std::min(int(it - FFilteredPositions.begin()), rows);
}

// Works only on a TDLListData store and without a filter, since sorting moves rows and the
// numbered filter positions would no longer match. Unknown column names are skipped; false means
// nothing was sorted.
bool TDLDataSet::SortRows(const std::vector<std::pair<QString, bool>> &AColumns)
{
    auto *rows = dynamic_cast<TDLListData *>(RecordStore());
    if (!Active() || !Sortable() || rows == nullptr || Filtered()) {
        return false;
    }
    std::vector<std::pair<const TField *, bool>> keys;
    for (const auto &[name, descending] : AColumns) {
        if (const TField *field = FindField(name)) {
            // The caller passes "descending" while the store's Sort takes "ascending", hence the
            // negation.
            keys.emplace_back(field, !descending);
        }
    }
    if (keys.empty()) {
        return false;
    }
    CheckBrowseMode();
    // The bookmark stays with the row and not with its position, so the cursor finds the same
    // record after the sort. It is taken after CheckBrowseMode, which may post and change the
    // rows.
    const TBookmark current = GetBookmark();
    // Stable sorts from the last key to the first order the rows by all of them.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        rows->Sort(key->first, key->second);
    }
    if (current.isEmpty()) {
        First();
    } else {
        GotoBookmark(current);
    }
    return true;
}
