// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every observable model object (view models, settings, schema
// items, actions): a property setter calls NotifyPropertyChanged with the
// property's name and every observer hears of it, in registration order.
// Observers whose object is destroyed are dropped by themselves.
#pragma once

#include "system/Korrin.System.NotifyProperty.Intf.h"
#include "system/Korrin.System.ValidObject.h"

// Observable object; owned by whoever created it; main thread only.
class TNotifyPropertyChanged : public TValidObject, public INotifyPropertyChanged {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNotifyPropertyChanged(QObject *AParent = nullptr);
    ~TNotifyPropertyChanged() override;

    // Whether observers are dropped when their object is destroyed. Short-lived
    // copies may answer false to save the bookkeeping; such an object's
    // observers must then outlive it or remove themselves.
    virtual bool TrackObserverLifetime() const { return true; }

    // Announces a change of one of the object's own properties; does nothing
    // (and calls no override of the two-argument form) without observers.
    virtual void NotifyPropertyChanged(const QString &APropertyName);
    // Calls every observer with (ASender, APropertyName).
    void NotifyPropertyChanged(QObject *ASender, const QString &APropertyName) override;

    // Registers the observer once; the same method of the same object again is ignored.
    void AddObserver(const TPropertyChangedEvent &AObserver) override;
    // The same for an observer that takes itself off before it goes, as an
    // owning list does: its life is not watched, which saves a connection.
    void AddObserverUnwatched(const TPropertyChangedEvent &AObserver);
    // Removes every registration of that method of that object.
    void RemoveObserver(const TPropertyChangedEvent &AObserver) override;

    int ObserverCount() const { return FOnPropertyChanged.Count(); }

private:
    TMethodEventList<QObject *, const QString &> FOnPropertyChanged;
};
