// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Bytes.h"

#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.System.Rtti.h"
#include "system/UnhandledErrors.h"

// The dataset changes the list itself while one lives: its own notices are not news.
class TDLObjectDataSet::TLock {
public:
    // The previous state is remembered and put back, also when an exception leaves the scope, so
    // an inner lock does not end an outer one.
    explicit TLock(TDLObjectDataSet &ADataSet) : FDataSet(ADataSet), FPrevious(ADataSet.FLocked)
    {
        FDataSet.FLocked = true;
    }
    ~TLock() { FDataSet.FLocked = FPrevious; }
    TLock(const TLock &) = delete;
    TLock &operator=(const TLock &) = delete;

private:
    TDLObjectDataSet &FDataSet;
    bool FPrevious;
};

TDLObjectDataSet::TDLObjectDataSet(QObject *AOwner) : TBaseObjectDataSet(AOwner) {}

// The dataset has to be closed first, because SetList refuses to work on an open one. Clearing the
// list then removes the observer that points at this object.
TDLObjectDataSet::~TDLObjectDataSet()
{
    CloseInDestructor();
    SetList(nullptr);
}

// Throws both when no list was assigned and when the assigned one has since been destroyed,
// because FItems turns null by itself.
TKorrinObjectListBase &TDLObjectDataSet::CheckItems() const
{
    if (FItems.isNull()) {
        throw EDatabaseError(QStringLiteral("Unassigned Items property of TDLObjectDataSet"));
    }
    return *FItems;
}

void TDLObjectDataSet::SetList(TKorrinObjectListBase *AValue)
{
    if (FItems.data() == AValue) {
        return;
    }
    CheckInactive();
    // Once the observer is gone, the old list's end-of-batch notice can no longer arrive, so
    // controls it disabled are enabled here.
    UnwindUpdates();
    if (FItems) {
        FItems->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TDLObjectDataSet::ListChanged));
        QObject::disconnect(FDestroyedConnection);
    }
    FItems = AValue;
    if (AValue != nullptr) {
        AValue->AddObserver(TKorrinCollectionNotifyEvent(this, &TDLObjectDataSet::ListChanged));
        FDestroyedConnection = connect(AValue, &QObject::destroyed, this, &TDLObjectDataSet::ListDestroyed);
    }
}

// Null is a valid way to detach the list; an object of another class throws before the current
// list is touched.
void TDLObjectDataSet::SetItems(QObject *AValue)
{
    auto *list = qobject_cast<TKorrinObjectListBase *>(AValue);
    if (AValue != nullptr && list == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    SetList(list);
}

// The list is already inside its QObject destructor, so none of its members may be called. With
// FItems cleared, GetItemCount answers 0 while the dataset closes.
void TDLObjectDataSet::ListDestroyed()
{
    UnwindUpdates();
    FItems.clear();
    if (Active()) {
        // Rows of a list that is gone would point at freed items.
        try {
            Cancel();
            Close();
        } catch (...) {
            // This runs within the list's destructor, where an escaping exception would end the
            // program.
            HandleApplicationException(QStringLiteral("closing the rows of a freed list"));
        }
    }
}

// Each counted begin disabled the controls once, so a depth of 2 needs two EnableControls calls.
void TDLObjectDataSet::UnwindUpdates()
{
    while (FUpdateDepth > 0) {
        --FUpdateDepth;
        EnableControls();
    }
}

QObject *TDLObjectDataSet::Current()
{
    if (FItems.isNull() || !Active()) {
        return nullptr;
    }
    // RecNo counts from 1 and the list from 0; a RecNo of 0 gives -1 and so no current object.
    const int position = RecNo() - 1;
    return position >= 0 && position < FItems->Count() ? FItems->Item(position) : nullptr;
}

const QMetaObject *TDLObjectDataSet::ItemClass() const
{
    return FItems.isNull() ? nullptr : FItems->ItemClass();
}

// A list that does not own its items leaves the new ones to the list's own lifetime.
void TDLObjectDataSet::AddItem(QObject *AItem)
{
    // Posting a new row calls this while the dataset is inserting. Without the lock the list's
    // notice would set FRefreshPending, and every row would be converted again after the post.
    TLock lock(*this);
    TKorrinObjectListBase &list = CheckItems();
    if (!list.OwnsObjects()) {
        AItem->setParent(&list);
    }
    list.Add(AItem);
}

void TDLObjectDataSet::InsertItem(int AIndex, QObject *AItem)
{
    TLock lock(*this);
    TKorrinObjectListBase &list = CheckItems();
    if (!list.OwnsObjects()) {
        AItem->setParent(&list);
    }
    list.Insert(AIndex, AItem);
}

void TDLObjectDataSet::DeleteItem(int AIndex)
{
    TLock lock(*this);
    CheckItems().Delete(AIndex);
}

QObject *TDLObjectDataSet::GetItem(int AIndex)
{
    return CheckItems().Item(AIndex);
}

int TDLObjectDataSet::GetItemCount()
{
    return FItems.isNull() ? 0 : FItems->Count();
}

// Asks the list directly instead of scanning by index as the base does, and answers false without
// a list.
bool TDLObjectDataSet::ContainsItem(QObject *AItem)
{
    return !FItems.isNull() && FItems->Contains(AItem);
}

void TDLObjectDataSet::InternalOpen()
{
    // Checked before the base opens, so a missing list fails before any row is loaded.
    CheckItems();
    // The rows are about to be read afresh, which settles any refresh still waiting.
    FRefreshPending = false;
    TBaseObjectDataSet::InternalOpen();
    if (!FItems->OwnsObjects()) {
        for (int i = 0; i < FItems->Count(); ++i) {
            ObserveItem(FItems->Item(i), true);
        }
    }
}

// An owning list forwards its items' changes itself (vnModified); only the
// items of a list that does not own them are observed here.
void TDLObjectDataSet::ObserveItem(QObject *AItem, bool AObserve)
{
    if (FItems.isNull() || FItems->OwnsObjects()) {
        return;
    }
    // Items that do not announce property changes are skipped, so changes to them do not refresh
    // their rows by themselves.
    if (auto *observable = qobject_cast<TNotifyPropertyChanged *>(AItem)) {
        const TPropertyChangedEvent observer(this, &TDLObjectDataSet::ItemPropertyChanged);
        if (AObserve) {
            observable->AddObserver(observer);
        } else {
            observable->RemoveObserver(observer);
        }
    }
}

// A post writes the item's properties while the state is still dsEdit, so the notices it causes do
// not rewrite the row halfway.
void TDLObjectDataSet::ItemPropertyChanged(QObject *ASender, const QString &)
{
    if (!FLocked && Active() && State() == TDataSetState::dsBrowse) {
        RefreshObject(ASender);
    }
}

void TDLObjectDataSet::ListChanged(QObject *, QObject *AItem, TKorrinCollectionNotification AAction)
{
    using enum TKorrinCollectionNotification;
    // Observers and batch depth are kept up to date before the lock and the open state are looked
    // at. A batch begun while the dataset is closed or locked is therefore still counted, and its
    // end stays balanced.
    switch (AAction) {
    case vnAdded:
        ObserveItem(AItem, true);
        break;
    case vnRemoved:
    case vnExtracted:
        ObserveItem(AItem, false);
        break;
    case vnBeginUpdate:
        ++FUpdateDepth;
        DisableControls();
        return;
    case vnEndUpdate:
        // An end whose begin was not counted, as when the list was assigned in mid-batch or the
        // depth was unwound, must not enable controls a second time.
        if (FUpdateDepth > 0) {
            --FUpdateDepth;
            EnableControls();
        }
        return;
    default:
        break;
    }
    if (FLocked || !Active()) {
        return;
    }
    // Inside a batch the list announces the whole change once at its end (vnListModified).
    if (FUpdateDepth > 0 && (AAction == vnAdded || AAction == vnRemoved || AAction == vnExtracted)) {
        return;
    }
    if (State() != TDataSetState::dsBrowse) {
        // However many notices arrive during one edit, they leave a single refresh to
        // BrowsingAgain.
        FRefreshPending = true;
        return;
    }
    if (AAction == vnModified && AItem != nullptr) {
        RefreshObject(AItem);
    } else {
        RefreshAll();
    }
}

// The flag is cleared before refreshing, so one wait leads to one refresh. The base calls this
// after a post and after a cancel.
void TDLObjectDataSet::BrowsingAgain()
{
    if (FRefreshPending && Active() && State() == TDataSetState::dsBrowse) {
        FRefreshPending = false;
        RefreshAll();
    }
}

// Positions count from 0. The contents are exchanged through a third record, and the modified
// flags are cleared because moving a row is not an edit of it.
void TDLObjectDataSet::SwapStoredRows(int APosition1, int APosition2)
{
    TDLDataSetData *store = RecordStore();
    TDLRecData *a = store->GetItems(APosition1);
    TDLRecData *b = store->GetItems(APosition2);
    const std::unique_ptr<TDLRecData> held = NewRecData();
    held->Assign(a);
    a->Assign(b);
    b->Assign(held.get());
    a->ClearModifiedFlag();
    b->ClearModifiedFlag();
    if (TField *recNo = ShowRecNo() ? FindField(QStringLiteral("RecNo")) : nullptr) {
        // The row number travelled with the contents, so it is written again from the position:
        // positions 2 and 3 hold 3 and 4.
        a->SetRawData(recNo, Int32ToBytes(APosition1 + 1));
        b->SetRawData(recNo, Int32ToBytes(APosition2 + 1));
    }
}

// Record numbers count from 1, so Exchange(2, 3) swaps items 1 and 2. The list and the stored rows
// are swapped alike, which keeps position and item matched without converting a row.
void TDLObjectDataSet::Exchange(int ARecNo1, int ARecNo2)
{
    TKorrinObjectListBase &list = CheckItems();
    CheckBrowseMode();
    {
        TLock lock(*this);
        list.Exchange(ARecNo1 - 1, ARecNo2 - 1);
    }
    if (Active()) {
        SwapStoredRows(ARecNo1 - 1, ARecNo2 - 1);
        Resync();
    }
}

void TDLObjectDataSet::MoveRows(const std::vector<int> &ARows, bool AUp)
{
    TKorrinObjectListBase &list = CheckItems();
    CheckBrowseMode();
    const int count = list.Count();
    // A block moves whole or not at all.
    if (ARows.empty() || (AUp && ARows.front() <= 0) || (!AUp && ARows.back() >= count - 1)) {
        return;
    }
    {
        TDisabledControlsScope controls(*this);
        TLock lock(*this);
        const auto move = [&](int ARow) {
            const int other = AUp ? ARow - 1 : ARow + 1;
            list.Exchange(ARow, other);
            if (Active()) {
                SwapStoredRows(ARow, other);
            }
        };
        // The row nearest the target goes first. Moving rows 1 and 2 of A B C D up swaps 1 with 0,
        // then 2 with 1, and gives B C A D; the opposite order would give C A B D and break the
        // block. Moving down therefore starts from the last row.
        if (AUp) {
            for (auto it = ARows.begin(); it != ARows.end(); ++it) {
                move(*it);
            }
        } else {
            for (auto it = ARows.rbegin(); it != ARows.rend(); ++it) {
                move(*it);
            }
        }
        if (Active()) {
            Resync();
        }
    }
}
