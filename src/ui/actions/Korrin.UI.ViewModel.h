// SPDX-License-Identifier: GPL-3.0-or-later
// View models hold the state and commands of one window or document tab and
// know nothing of controls; views are bound to them by name and made for
// them by the view-factory registry. TViewModelList is the owning list of
// the open tabs' view models, of which at most one is the selected one.
// Main thread only.
#pragma once

#include "system/Korrin.System.Collections.h"
#include "system/Korrin.System.NotifyProperty.h"

#include <QPointer>
#include <QString>

#include <memory>

// Base of every view model. Owned by the code that opened it until it joins
// a TViewModelList.
class TViewModel : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(bool Selected READ Selected WRITE SetSelected)
public:
    Q_INVOKABLE explicit TViewModel(QObject *AParent = nullptr);

    QString Title() const { return FTitle; }
    // Notifies "Title" only for a different text (letter case counts).
    void SetTitle(const QString &AValue);
    bool Selected() const { return FSelected; }
    // Notifies "Selected" only on a change; descendants react to activation here.
    virtual void SetSelected(bool AValue);

    virtual bool IsSplashScreen() const { return false; }
    virtual bool IsMainViewModel() const { return false; }

    // The form or panel hosting the view, set by the view-factory registry; nil once it is gone.
    QObject *ViewContainer() const { return FViewContainer.data(); }
    void SetViewContainer(QObject *AValue) { FViewContainer = AValue; }

private:
    QString FTitle;
    bool FSelected = false;
    QPointer<QObject> FViewContainer;
};

// The class of a view model, by which view factories are found.
using TViewModelClass = const QMetaObject *;

// The open view models, owning them, with at most one selected:
//   after every completed operation Selected is nil or an item of the list,
//   and each item's Selected flag is true exactly for that item.
// A view model that selects itself becomes the list's Selected (the others
// are deselected); one that deselects itself hands over to the first other
// selected item, or nil; one that leaves the list stops being Selected before
// it has gone. Observers of the list as INotifyPropertyChanged hear only the
// list's own "Selected".
class TViewModelList : public TKorrinObjectList<TViewModel>, public INotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(TViewModel *Selected READ Selected WRITE SetSelected)
public:
    Q_INVOKABLE explicit TViewModelList(QObject *AParent = nullptr);
    ~TViewModelList() override;

    TViewModel *Selected() const { return FSelected.data(); }
    void SetSelected(TViewModel *AValue);
    // The first item whose Selected flag is set, else nil.
    TViewModel *FindSelected() const;

    void NotifyPropertyChanged(QObject *ASender, const QString &APropertyName) override;
    void AddObserver(const TPropertyChangedEvent &AObserver) override;
    void RemoveObserver(const TPropertyChangedEvent &AObserver) override;
    using TKorrinObjectListBase::AddObserver;
    using TKorrinObjectListBase::RemoveObserver;

protected:
    void DoNotify(QObject *AItem, TKorrinCollectionNotification AAction) override;
    void ItemPropertyChanged(QObject *ASender, const QString &APropertyName) override;

private:
    TViewModel *FindSelected(const QObject *AExcept) const;
    // Selects the first flagged item (leaving AExcept out); after an
    // addition, also lines the flags up with Selected.
    void Reconcile(const QObject *AExcept, bool AAdded);
    void ApplyFlags();

    std::unique_ptr<TNotifyPropertyChanged> FNotifier;
    QPointer<TViewModel> FSelected;
    bool FApplyingFlags = false;
};
