// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.Collections.h"

#include "system/Korrin.System.NotifyProperty.h"
#include "system/Korrin.System.Rtti.h"
#include "system/TextFormat.h"
#include "system/UpdateScope.h"

#include <algorithm>
#include <memory>

// Keeps an ordered list of QObject pointers and reports each kind of change through one gate,
// DoNotify, which hooks or unhooks item forwarding, delivers or holds the notice, and counts it
// while a batch is open. Calls that read or change the items first run a pending load, so the
// loader's content is in place before an index is judged. Removal notices go out while the item is
// still listed and alive, so the code after them looks again before it erases or frees. Sorting
// bypasses the gate.
TKorrinObjectListBase::TKorrinObjectListBase(QObject *AParent) : TKorrinObjectListBase(true, AParent) {}

TKorrinObjectListBase::TKorrinObjectListBase(bool AOwnsObjects, QObject *AParent)
    : QObject(AParent), FOwnsObjects(AOwnsObjects), FItemClass(&QObject::staticMetaObject)
{
}

TKorrinObjectListBase::~TKorrinObjectListBase()
{
    FObservers.Clear();
    if (FOwnsObjects) {
        // The member is emptied before the first item is freed, so a destructor that reaches back
        // into the list finds no half-deleted neighbours.
        const QList<QObject *> items = std::exchange(FItems, {});
        for (QObject *item : items) {
            FreeItem(item);
        }
    }
}

void TKorrinObjectListBase::SetOwnsObjects(bool AValue)
{
    if (FOwnsObjects && !AValue) {
        const TPropertyChangedEvent forward(this, &TKorrinObjectListBase::ItemPropertyChanged);
        for (QObject *item : std::as_const(FItems)) {
            auto *observable = qobject_cast<TNotifyPropertyChanged *>(item);
            if (observable == nullptr) {
                continue;
            }
            // The drop in the observer count shows whether this item was really forwarding to the
            // list; only then is the forwarding put back, this time through AddObserver.
            const int before = observable->ObserverCount();
            observable->RemoveObserver(forward);
            if (observable->ObserverCount() < before) {
                observable->AddObserver(forward);
            }
        }
    }
    FOwnsObjects = AValue;
}

void TKorrinObjectListBase::RunPendingLoad() const
{
    // Taken first: the loader fills this list through the ordinary calls.
    const std::function<void()> load = std::exchange(FPendingLoad, nullptr);
    // With the member already empty, Materialize calls made by the loader fall through instead of
    // recursing. The local copy also keeps the callable alive while it runs.
    load();
}

void TKorrinObjectListBase::SetItemClass(const QMetaObject *AValue)
{
    // Null is ignored, so FItemClass always points at a meta-object, QObject's own to begin with.
    if (AValue != nullptr) {
        FItemClass = AValue;
    }
}

QObject *TKorrinObjectListBase::Item(int AIndex) const
{
    Materialize();
    CheckIndex(AIndex);
    return FItems[AIndex];
}

void TKorrinObjectListBase::SetItem(int AIndex, QObject *AItem)
{
    Materialize();
    CheckIndex(AIndex);
    QObject *old = FItems[AIndex];
    if (old == AItem) {
        return;
    }
    // Observers learn of both sides before the old item can be freed.
    if (old != nullptr) {
        DoNotify(old, TKorrinCollectionNotification::vnRemoved);
    }
    FItems[AIndex] = AItem;
    // The same pointer may sit in another slot, so the old item is freed only when its last slot
    // has gone.
    if (FOwnsObjects && !FItems.contains(old)) {
        FreeItem(old);
    }
    DoNotify(AItem, TKorrinCollectionNotification::vnAdded);
}

int TKorrinObjectListBase::Add(QObject *AItem)
{
    Materialize();
    FItems.append(AItem);
    DoNotify(AItem, TKorrinCollectionNotification::vnAdded);
    return Count() - 1;
}

void TKorrinObjectListBase::Insert(int AIndex, QObject *AItem)
{
    Materialize();
    // An index equal to Count() is valid and appends: a list of 3 takes 0 to 3.
    if (AIndex < 0 || AIndex > Count()) {
        throw EListError(TextFormat::Format(QStringLiteral("List index out of bounds (%d)"), {AIndex}));
    }
    FItems.insert(AIndex, AItem);
    DoNotify(AItem, TKorrinCollectionNotification::vnAdded);
}

QObject *TKorrinObjectListBase::Extract(QObject *AItem)
{
    Materialize();
    if (!FItems.contains(AItem)) {
        return nullptr;
    }
    DoNotify(AItem, TKorrinCollectionNotification::vnExtracted);
    // An observer may have taken it out already.
    FItems.removeOne(AItem);
    return AItem;
}

int TKorrinObjectListBase::Remove(QObject *AItem)
{
    Materialize();
    const int index = IndexOf(AItem);
    if (index < 0) {
        return -1;
    }
    DoNotify(AItem, TKorrinCollectionNotification::vnRemoved);
    // If an observer already took the item out during the notice, removeOne fails and nothing is
    // freed here, which avoids a second delete.
    if (FItems.removeOne(AItem) && FOwnsObjects) {
        FreeItem(AItem);
    }
    return index;
}

void TKorrinObjectListBase::Delete(int AIndex)
{
    Materialize();
    CheckIndex(AIndex);
    QObject *item = FItems[AIndex];
    DoNotify(item, TKorrinCollectionNotification::vnRemoved);
    // An observer may have moved things; delete what the notice was about.
    const qsizetype at = FItems.value(AIndex) == item ? AIndex : FItems.indexOf(item);
    if (at >= 0) {
        FItems.removeAt(at);
        if (FOwnsObjects) {
            FreeItem(item);
        }
    }
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TKorrinObjectListBase::Clear()
{
    Materialize();
    TUpdateScope batch(*this);
    // Emptiness is tested afresh each round, so items that observers add or remove meanwhile are
    // covered. An empty list counts nothing and gets no vnListModified.
    while (!FItems.isEmpty()) {
        Delete(Count() - 1);
    }
}

void TKorrinObjectListBase::Exchange(int AIndex1, int AIndex2)
{
    Materialize();
    CheckIndex(AIndex1);
    CheckIndex(AIndex2);
    FItems.swapItemsAt(AIndex1, AIndex2);
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TKorrinObjectListBase::Sort(const std::function<bool(const QObject *, const QObject *)> &ALess)
{
    Materialize();
    std::stable_sort(FItems.begin(), FItems.end(), ALess);
}

void TKorrinObjectListBase::PlaceLast(int ACount, const std::function<bool(const QObject *, const QObject *)> &ALess)
{
    Materialize();
    // A negative count becomes 0 and one beyond the size means the whole list.
    const qsizetype count = std::clamp<qsizetype>(ACount, 0, FItems.size());
    const auto first = FItems.begin();
    const auto last = FItems.end();
    const auto placed = last - count;
    // A few items find their places by halving; many are sorted and merged in.
    if (count > 16) {
        // Both steps are stable and the merge puts earlier items before equal later ones, giving
        // the same order as the loop below.
        std::stable_sort(placed, last, ALess);
        std::inplace_merge(first, placed, last, ALess);
        return;
    }
    for (auto item = placed; item != last; ++item) {
        // For 1, 4, 7, 2 with ACount 1, upper_bound stops at 4 and the rotation moves 2 there,
        // giving 1, 2, 4, 7.
        std::rotate(std::upper_bound(first, item, *item, ALess), item, item + 1);
    }
}

void TKorrinObjectListBase::BeginUpdate()
{
    if (FUpdateLock == 0) {
        FUpdateCount = 0;
        // Sent before the lock rises, so DoNotify delivers it without counting it; EndUpdate
        // lowers the lock first for the same reason.
        DoNotify(nullptr, TKorrinCollectionNotification::vnBeginUpdate);
    }
    ++FUpdateLock;
}

void TKorrinObjectListBase::EndUpdate()
{
    if (FUpdateLock == 0) {
        return;
    }
    if (--FUpdateLock > 0) {
        return;
    }
    if (FUpdateCount > 0) {
        DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
        FUpdateCount = 0;
    }
    DoNotify(nullptr, TKorrinCollectionNotification::vnEndUpdate);
}

void TKorrinObjectListBase::AddObserver(const TKorrinCollectionNotifyEvent &AEvent)
{
    // A parent observer cannot die before its child list: the destroyed() signal
    // is sent before the children go, and nothing notifies in between. Watching it
    // would cost a connection per list, and a model holds tens of thousands.
    const bool parent = AEvent.ObjectAsQObject() != nullptr && AEvent.ObjectAsQObject() == QObject::parent();
    FObservers.Add(AEvent, !parent);
}

void TKorrinObjectListBase::RemoveObserver(const TKorrinCollectionNotifyEvent &AEvent)
{
    FObservers.Remove(AEvent);
}

void TKorrinObjectListBase::CopyFrom(const TKorrinObjectListBase &ASource)
{
    if (&ASource == this) {
        return;
    }
    ASource.Materialize();
    Materialize();
    TUpdateScope batch(*this);
    // Must come before the ownership flag changes, so the old items are unhooked and freed, or
    // spared, under the old flag.
    Clear();
    FOwnsObjects = ASource.FOwnsObjects;
    for (QObject *item : ASource.FItems) {
        // Nulls are added as they are, so positions match the source.
        if (FOwnsObjects && item != nullptr) {
            Add(CloneObject(item).release());
        } else {
            Add(item);
        }
    }
}

void TKorrinObjectListBase::CopyProperties(const QObject *ASource)
{
    const auto *source = qobject_cast<const TKorrinObjectListBase *>(ASource);
    if (source == nullptr) {
        throw EInvalidCast(QStringLiteral("Invalid class typecast"));
    }
    CopyFrom(*source);
}

void TKorrinObjectListBase::DoNotify(QObject *AItem, TKorrinCollectionNotification AAction)
{
    using enum TKorrinCollectionNotification;
    if (FOwnsObjects) {
        if (auto *observable = qobject_cast<TNotifyPropertyChanged *>(AItem)) {
            const TPropertyChangedEvent forward(this, &TKorrinObjectListBase::ItemPropertyChanged);
            if (AAction == vnAdded) {
                // Unwatched: the list takes itself off an item it lets go and frees
                // the rest before it goes itself.
                observable->AddObserverUnwatched(forward);
            } else if (AAction == vnRemoved || AAction == vnExtracted) {
                observable->RemoveObserver(forward);
            }
        }
    }
    if (FUpdateLock == 0 || AAction == vnAdded || AAction == vnRemoved || AAction == vnExtracted) {
        FObservers.Notify(this, AItem, AAction);
    }
    // Delivered notices count too: two Adds in a batch send two vnAdded and then a single
    // vnListModified at the end.
    if (FUpdateLock > 0) {
        ++FUpdateCount;
    }
}

void TKorrinObjectListBase::ItemPropertyChanged(QObject *ASender, const QString &)
{
    DoNotify(ASender, TKorrinCollectionNotification::vnModified);
}

void TKorrinObjectListBase::CheckIndex(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count()) {
        throw EListError(TextFormat::Format(QStringLiteral("List index out of bounds (%d)"), {AIndex}));
    }
}

void TKorrinObjectListBase::FreeItem(QObject *AItem)
{
    // Deletes at once on return, so AItem must not be used afterwards; null does nothing.
    std::unique_ptr<QObject> doomed(AItem);
}
