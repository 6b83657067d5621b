// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.NotifyProperty.h"

// Keeps an object's observers and passes property changes on to them. The one-argument
// NotifyPropertyChanged names this object as the sender and goes through the virtual two-argument
// form, so an override there sees these changes too.
TNotifyPropertyChanged::TNotifyPropertyChanged(QObject *AParent) : TValidObject(AParent) {}

TNotifyPropertyChanged::~TNotifyPropertyChanged()
{
    // Takes the lifetime hooks off the observers before QObject's own teardown.
    FOnPropertyChanged.Clear();
}

void TNotifyPropertyChanged::NotifyPropertyChanged(const QString &APropertyName)
{
    if (!FOnPropertyChanged.IsEmpty()) {
        NotifyPropertyChanged(this, APropertyName);
    }
}

void TNotifyPropertyChanged::NotifyPropertyChanged(QObject *ASender, const QString &APropertyName)
{
    FOnPropertyChanged.Notify(ASender, APropertyName);
}

void TNotifyPropertyChanged::AddObserver(const TPropertyChangedEvent &AObserver)
{
    // TrackObserverLifetime is asked at each registration, so a changed answer affects only
    // observers added later.
    FOnPropertyChanged.Add(AObserver, TrackObserverLifetime());
}

void TNotifyPropertyChanged::AddObserverUnwatched(const TPropertyChangedEvent &AObserver)
{
    FOnPropertyChanged.Add(AObserver, false);
}

void TNotifyPropertyChanged::RemoveObserver(const TPropertyChangedEvent &AObserver)
{
    // The list is left untouched when IsValidObject rejects this object.
    if (!IsValidObject(this, QString(), QStringLiteral("TNotifyPropertyChanged.RemoveObserver"))) {
        return;
    }
    FOnPropertyChanged.Remove(AObserver);
}
