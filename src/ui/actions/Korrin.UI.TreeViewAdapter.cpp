// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.TreeViewAdapter.h"

#include "system/Korrin.System.Exceptions.h"

#include <algorithm>

// Keeps a tree's selected objects and its observers, and passes on changes of either. The adapter
// observes its own selection list: changes arrive in SelectionChanged and leave as the property
// notice "Selection". Structural notices go from NotifyObservers straight to the registered
// observers, while DoTextChange and DoPaintNow fire single-handler events that do nothing when
// unassigned.
TTreeViewAdapter::TTreeViewAdapter(QObject *AParent)
    : TNotifyPropertyChanged(AParent), FSelection(std::make_unique<TKorrinObjectList<QObject>>(false))
{
    FSelection->AddObserver(TKorrinCollectionNotifyEvent(this, &TTreeViewAdapter::SelectionChanged));
}

TTreeViewAdapter::~TTreeViewAdapter()
{
    // Unhooked before the member list is destroyed, so that nothing it reports on its way out
    // reaches a half-destroyed adapter.
    FSelection->RemoveObserver(TKorrinCollectionNotifyEvent(this, &TTreeViewAdapter::SelectionChanged));
}

void TTreeViewAdapter::AddObserver(const TKorrinCollectionNotifyEvent &AEvent)
{
    // Observers must be QObjects: the adapter drops them when they go.
    Assertions::Assert(AEvent.ObjectAsQObject() != nullptr, QStringLiteral("Tree observer without a QObject"));
    FObservers.push_back(std::make_shared<TObserver>(TObserver{AEvent, AEvent.ObjectAsQObject()}));
}

void TTreeViewAdapter::RemoveObserver(const TKorrinCollectionNotifyEvent &AEvent)
{
    const auto it = std::find_if(FObservers.begin(), FObservers.end(),
                                 [&AEvent](const auto &AObserver) { return AObserver->Event == AEvent; });
    // A running NotifyObservers shares this record through its snapshot, so the mark stops a
    // pending call that erasing alone would not.
    if (it != FObservers.end()) {
        (*it)->Removed = true;
        FObservers.erase(it);
    }
}

void TTreeViewAdapter::NotifyObservers(QObject *AItem, TKorrinCollectionNotification AAction)
{
    std::erase_if(FObservers, [](const auto &AObserver) { return AObserver->Guard.isNull(); });
    // Observers may add or remove observers while they are told: one removed
    // meanwhile is not called, one added waits for the next notice.
    const std::vector<std::shared_ptr<TObserver>> snapshot = FObservers;
    for (const auto &observer : snapshot) {
        // Guard is tested again here because an observer called earlier in the loop may have
        // destroyed this one's object.
        if (!observer->Removed && !observer->Guard.isNull()) {
            observer->Event(this, AItem, AAction);
        }
    }
}

void TTreeViewAdapter::DoTextChange(QObject *AItem)
{
    FOnTextChange(this, AItem);
}

void TTreeViewAdapter::DoPaintNow(QObject *AItem)
{
    FOnPaintNow(this, AItem);
}

void TTreeViewAdapter::SelectionChanged(QObject *, QObject *, TKorrinCollectionNotification AAction)
{
    using enum TKorrinCollectionNotification;
    if (AAction == vnBeginUpdate || AAction == vnEndUpdate) {
        return;
    }
    NotifyPropertyChanged(QStringLiteral("Selection"));
}
