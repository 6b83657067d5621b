// SPDX-License-Identifier: GPL-3.0-or-later
// The base of tree adapters: it keeps the selection (telling "Selection" on
// every change of it), the observers of structural changes and the two
// repaint events; a descendant supplies the tree itself. Created and owned by
// the view model that shows the tree; main thread.
#pragma once

#include "ui/actions/Korrin.UI.TreeViewAdapter.Intf.h"

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QPointer>

#include <memory>
#include <vector>

class TTreeViewAdapter : public TNotifyPropertyChanged, public ITreeViewAdapter {
    Q_OBJECT
    Q_PROPERTY(TTextChangeEvent OnTextChange READ GetOnTextChange WRITE SetOnTextChange)
    Q_PROPERTY(TTextChangeEvent OnPaintNow READ GetOnPaintNow WRITE SetOnPaintNow)
public:
    explicit TTreeViewAdapter(QObject *AParent = nullptr);
    ~TTreeViewAdapter() override;

    // Non-owning; any change of its content notifies "Selection".
    TKorrinObjectList<QObject> *Selection() const { return FSelection.get(); }
    TKorrinObjectListBase *GetSelection() const override { return FSelection.get(); }

    using TNotifyPropertyChanged::AddObserver;
    using TNotifyPropertyChanged::RemoveObserver;
    // Appends the observer, also when it is registered already; an observer
    // whose object is destroyed is dropped.
    void AddObserver(const TKorrinCollectionNotifyEvent &AEvent) override;
    // Removes the first registration of that method of that object.
    void RemoveObserver(const TKorrinCollectionNotifyEvent &AEvent) override;
    // Calls every observer, in registration order, with (adapter, AItem, AAction).
    void NotifyObservers(QObject *AItem, TKorrinCollectionNotification AAction);
    int StructureObserverCount() const { return int(FObservers.size()); }

    TTextChangeEvent GetOnTextChange() const override { return FOnTextChange; }
    void SetOnTextChange(const TTextChangeEvent &AValue) override { FOnTextChange = AValue; }
    TTextChangeEvent GetOnPaintNow() const override { return FOnPaintNow; }
    void SetOnPaintNow(const TTextChangeEvent &AValue) override { FOnPaintNow = AValue; }

protected:
    // Fire OnTextChange and OnPaintNow with the adapter as Sender.
    virtual void DoTextChange(QObject *AItem);
    virtual void DoPaintNow(QObject *AItem);

private:
    struct TObserver {
        TKorrinCollectionNotifyEvent Event;
        QPointer<QObject> Guard;
        bool Removed = false;
    };

    void SelectionChanged(QObject *ASender, QObject *AItem, TKorrinCollectionNotification AAction);

    std::unique_ptr<TKorrinObjectList<QObject>> FSelection;
    std::vector<std::shared_ptr<TObserver>> FObservers;
    TTextChangeEvent FOnTextChange;
    TTextChangeEvent FOnPaintNow;
};
