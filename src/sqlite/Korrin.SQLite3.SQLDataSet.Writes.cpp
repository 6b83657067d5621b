// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL dataset's writes: posts and deletes through the connection, the
// notices that keep the keyset pager right when rows are written, the row count
// a post under a filter leaves, changes made behind the dataset's back, and
// bulk copies. See the state drawing above TDLSQLDataSet.
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "sqlite/Korrin.SQLite3.DataSetData.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Expr.h"

#include <climits>

namespace {

bool IsIntegerKeyType(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

// An edit of ARow changes a value the filter of ADataSet reads (or one it cannot tell).
bool ModifiesFilteredField(const TDataSet &ADataSet, TDLRecData &ARow)
{
    TDLExpr filter;
    filter.SetExpression(ADataSet.Filter());
    for (QString name : filter.Identifiers()) {
        if (name.size() >= 2 &&
            ((name.startsWith(u'[') && name.endsWith(u']')) || (name.startsWith(u'"') && name.endsWith(u'"')))) {
            name = name.mid(1, name.size() - 2);
        }
        TField *field = ADataSet.FindField(name);
        if (!field || ARow.GetModified(field)) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Writes and outside changes

void TDLSQLDataSet::RememberChanges()
{
    if (FDatabase && FDatabase->Connected()) {
        FChangesSeen = FDatabase->GetTotalChanges();
        FRollbacksSeen = FDatabase->RollbackCount();
    }
}

// Writes of this connection (other tools) show in its change counter, and its
// rollbacks, which undo writes, in its rollback count; commits of other
// connections only in the data versions, read at a refresh, since a row count
// learnt before would otherwise hide their rows.
void TDLSQLDataSet::LookForOutsideChanges(bool AWithOtherConnections)
{
    if (!FDatabase || !FDatabase->Connected() || IsLoading()) {
        return;
    }
    const qint64 changes = FDatabase->GetTotalChanges();
    const qint64 rollbacks = FDatabase->RollbackCount();
    bool moved = changes != FChangesSeen || rollbacks != FRollbacksSeen;
    if (AWithOtherConnections) {
        const QString version = FDatabase->GetDataVersion();
        moved = moved || version != FDataVersionSeen;
        FDataVersionSeen = version;
    }
    if (!moved) {
        return;
    }
    FChangesSeen = changes;
    FRollbacksSeen = rollbacks;
    FRowsMayHaveMoved = true;
    if (KeysetWorks()) {
        KeysetPager()->NoteRowWritten(0, false, 0);
    }
}

bool TDLSQLDataSet::CurrentKeyValue(qint64 &AKey)
{
    if (!KeysetWorks() || (Filtered() && !Filter().isEmpty())) {
        return false;
    }
    TField *field = FindField(KeysetPager()->KeyColumn());
    if (!field || field->IsNull() || !IsIntegerKeyType(field->DataType())) {
        return false;
    }
    AKey = field->AsVariant().AsInt64();
    return true;
}

void TDLSQLDataSet::NoteWrite(int ADelta, bool AKeyFieldChanged)
{
    if (FInLoad || FLoadDepth > 0) {
        FRowsMayHaveMoved = true;
        return;
    }
    if (ADelta == 0 && !AKeyFieldChanged) {
        return;
    }
    qint64 key = 0;
    bool known = CurrentKeyValue(key);
    if (ADelta > 0 && !known && !(Filtered() && !Filter().isEmpty()) && FDatabase &&
        !FDatabase->GetRowIDFieldName(FInternalTableName).isEmpty()) {
        key = FDatabase->GetLastInsertRowID();
        known = true;
    }
    if (ADelta > 0) {
        FWrittenRowKey = key;
        FWrittenRowKeyKnown = known;
    }
    if (KeysetWorks()) {
        KeysetPager()->NoteRowWritten(key, known, ADelta);
    } else if (FPager && ADelta != 0) {
        // A stepping pager's statement no longer matches the row numbers.
        FPager->Invalidate(false);
    }
}

void TDLSQLDataSet::InternalPost()
{
    // Under a filter in the statement, whether a row written is one the filter
    // selects is the statement's to say: the total is learnt again, not moved by one.
    const bool filteredInSQL = Filtered() && !Filter().isEmpty() && ServerFilter();
    const auto recount = [this] {
        const bool known = FEofReached;
        StopCount();
        FEofReached = false;
        if (known) {
            CalcRecordCount();
        }
        if (!FEofReached) {
            StartCount();
        }
        emit RowCountChanged();
    };
    FWrittenRowKeyKnown = false;
    CheckEditState();
    SavePostedKeyValues();
    if (!FDatabase) {
        throw ECustomException(QStringLiteral("Database not assigned."));
    }
    if (State() == TDataSetState::dsEdit) {
        const TKeysetCursorPager *pager = KeysetPager();
        TField *keyField = pager ? FindField(pager->KeyColumn()) : nullptr;
        TDLRecData *row = GetActiveRecData();
        const bool keyChanged = !keyField || !row || row->GetModified(keyField);
        const bool filterValueChanged = filteredInSQL && row && ModifiesFilteredField(*this, *row);
        CheckKeyUnique();
        FDatabase->PerformUpdate(this, FInternalTableName);
        if (FRefreshAfterPost) {
            FDatabase->RefreshCurrentRecord(this, FInternalTableName);
        }
        TDLDataSet::InternalPost();
        NoteWrite(0, keyChanged);
        RememberChanges();
        if (filterValueChanged && !FInBulkCopy) {
            recount();
        }
    } else {
        const bool append = GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::bfEOF;
        FDatabase->PerformInsert(this, FInternalTableName);
        if (FRefreshAfterPost) {
            FDatabase->RefreshCurrentRecord(this, FInternalTableName);
        }
        if (!FInBulkCopy && !filteredInSQL) {
            SetLastRecNo(LastRecNo() + 1);
        }
        NoteWrite(+1, true);
        RememberChanges();
        if (!FInBulkCopy && filteredInSQL) {
            recount();
        }
        // The new row reaches the store with its window, which is loaded again.
        Window()->Clear();
        if (append) {
            SetCurRec(AppendedRecordPosition());
        }
    }
    RecordUpdated();
}

void TDLSQLDataSet::InternalDelete()
{
    CheckBrowseMode();
    if (!FDatabase) {
        throw ECustomException(QStringLiteral("Database not assigned."));
    }
    CheckKeyUnique();
    FDatabase->PerformDelete(this, FInternalTableName);
    NoteWrite(-1, true);
    RememberChanges();
    TDLDataSet::InternalDelete();
    SetLastRecNo(LastRecNo() - 1);
}

bool TDLSQLDataSet::LocatePostedKey()
{
    if (!FInBulkCopy && FWrittenRowKeyKnown && KeysetWorks()) {
        qint64 row = -1;
        if (KeysetPager()->RowOfKey(FWrittenRowKey, row) && row >= 0 && row < INT_MAX) {
            SetRecNo(int(row + 1));
            qint64 key = 0;
            if (CurrentKeyValue(key) && key == FWrittenRowKey) {
                return true;
            }
        }
    }
    return TDLDataSet::LocatePostedKey();
}

bool TDLSQLDataSet::RefreshCurrentRow()
{
    if (!Active() || State() != TDataSetState::dsBrowse || !HasActiveRecord() || FInternalTableName.isEmpty() ||
        !FDatabase) {
        return false;
    }
    const bool found = FDatabase->RefreshCurrentRecord(this, FInternalTableName);
    if (found) {
        if (TDLRecData *stored = CurRec() >= 0 ? RecordStore()->GetItems(CurRec()) : nullptr) {
            stored->Assign(static_cast<TDLRecData *>(ActiveBuffer()));
        }
        RecordUpdated();
        Resync();
    }
    return found;
}

// ---------------------------------------------------------------------------
// Bulk copy

void TDLSQLDataSet::BeginBulkCopy()
{
    FInBulkCopy = true;
    FKeysetPagingBeforeBulk = FKeysetPaging;
    FRefreshAfterPostBeforeBulk = FRefreshAfterPost;
    FKeysetPaging = true;
    FRefreshAfterPost = false;
}

void TDLSQLDataSet::EndBulkCopy()
{
    FInBulkCopy = false;
    FKeysetPaging = FKeysetPagingBeforeBulk;
    FRefreshAfterPost = FRefreshAfterPostBeforeBulk;
}
