// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.ViewModel.h"

#include <utility>

namespace {

// Keeps the Selected flags of a list's view models in step with the list's own FSelected. Changes
// come in three ways: SetSelected on the list, an item's own "Selected" notice through
// ItemPropertyChanged, and list changes through DoNotify and Reconcile. They meet in SetSelected,
// which stores the pointer, has ApplyFlags rewrite the flags and then tells observers.
// FApplyingFlags keeps the notices caused by that rewriting from starting another round.
const QString SelectedName = QStringLiteral("Selected");

// Raises a flag for the life of a scope.
class TFlagScope {
public:
    // Remembers the former value instead of assuming false: when a listener causes a nested
    // ApplyFlags, the inner scope ends with the flag still raised for the outer one.
    explicit TFlagScope(bool &AFlag) : FFlag(AFlag), FOld(std::exchange(AFlag, true)) {}
    ~TFlagScope() { FFlag = FOld; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &FFlag;
    bool FOld;
};

} // namespace

TViewModel::TViewModel(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

void TViewModel::SetTitle(const QString &AValue)
{
    if (FTitle != AValue) {
        FTitle = AValue;
        NotifyPropertyChanged(QStringLiteral("Title"));
    }
}

void TViewModel::SetSelected(bool AValue)
{
    if (FSelected != AValue) {
        FSelected = AValue;
        NotifyPropertyChanged(SelectedName);
    }
}

TViewModelList::TViewModelList(QObject *AParent)
    : TKorrinObjectList<TViewModel>(true, AParent), FNotifier(std::make_unique<TNotifyPropertyChanged>())
{
}

TViewModelList::~TViewModelList()
{
    FNotifier.reset();
}

void TViewModelList::SetSelected(TViewModel *AValue)
{
    if (AValue == FSelected) {
        return;
    }
    // Stored before ApplyFlags, which compares each item with it; observers are told last, when
    // the flags already agree.
    FSelected = AValue;
    ApplyFlags();
    FNotifier->NotifyPropertyChanged(this, SelectedName);
}

TViewModel *TViewModelList::FindSelected() const
{
    return FindSelected(nullptr);
}

TViewModel *TViewModelList::FindSelected(const QObject *AExcept) const
{
    for (TViewModel *item : *this) {
        if (item != nullptr && item != AExcept && item->Selected()) {
            return item;
        }
    }
    return nullptr;
}

void TViewModelList::ApplyFlags()
{
    // The items' own "Selected" notices come back here while the flags are
    // being set; they must not change what is being applied.
    const TFlagScope applying(FApplyingFlags);
    // Works on a copy because listeners of an item's notice may change the list; Contains then
    // skips items removed meanwhile. FSelected is read afresh for each item, so a selection
    // changed by a listener also governs the rest of the loop.
    const QList<QObject *> items = RawItems();
    for (QObject *object : items) {
        if (auto *item = static_cast<TViewModel *>(object); item != nullptr && Contains(item)) {
            item->SetSelected(item == FSelected);
        }
    }
}

void TViewModelList::Reconcile(const QObject *AExcept, bool AAdded)
{
    if (FApplyingFlags) {
        return;
    }
    // AExcept is an item on its way out, whose flag may still be set. With A selected and leaving
    // and no other item flagged, this finds nil and the selection is cleared.
    TViewModel *selected = FindSelected(AExcept);
    if (selected != FSelected) {
        SetSelected(selected);
        return;
    }
    // A view model that arrives selected while another one is stays out of it.
    // (A flag raised by an item itself is its own notice's business.)
    if (!AAdded) {
        return;
    }
    // Example: A is selected and C is appended with its flag set. FindSelected still returns A, so
    // only this loop notices C, and ApplyFlags clears its flag.
    for (TViewModel *item : *this) {
        if (item != nullptr && item != AExcept && item->Selected() != (item == FSelected)) {
            ApplyFlags();
            return;
        }
    }
}

void TViewModelList::DoNotify(QObject *AItem, TKorrinCollectionNotification AAction)
{
    TKorrinObjectListBase::DoNotify(AItem, AAction);
    const bool leaving =
        AAction == TKorrinCollectionNotification::vnRemoved || AAction == TKorrinCollectionNotification::vnExtracted;
    Reconcile(leaving ? AItem : nullptr, AAction == TKorrinCollectionNotification::vnAdded);
}

void TViewModelList::ItemPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    TKorrinObjectListBase::ItemPropertyChanged(ASender, APropertyName);
    if (FApplyingFlags || APropertyName.compare(SelectedName, Qt::CaseInsensitive) != 0) {
        return;
    }
    auto *item = qobject_cast<TViewModel *>(ASender);
    // Only a raised flag is handled here; after a lowered one, Reconcile finds the successor when
    // DoNotify runs.
    if (item != nullptr && item->Selected() && Contains(item)) {
        SetSelected(item);
    }
}

void TViewModelList::NotifyPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    FNotifier->NotifyPropertyChanged(ASender, APropertyName);
}

void TViewModelList::AddObserver(const TPropertyChangedEvent &AObserver)
{
    FNotifier->AddObserver(AObserver);
}

void TViewModelList::RemoveObserver(const TPropertyChangedEvent &AObserver)
{
    FNotifier->RemoveObserver(AObserver);
}
