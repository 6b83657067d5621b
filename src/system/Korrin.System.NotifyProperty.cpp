// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/Korrin.System.NotifyProperty.h"

#include "system/Trackable.h"

TNotifyPropertyChanged::TNotifyPropertyChanged(QObject *AParent) : TValidObject(AParent) {}

TNotifyPropertyChanged::~TNotifyPropertyChanged()
{
    // Observers still registered are alive (the dead ones dropped themselves):
    // take our hooks off them.
    for (int i = 0; i < FOnPropertyChanged.Count(); ++i) {
        UnwatchObserver(FOnPropertyChanged.At(i));
    }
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
    if (FOnPropertyChanged.Add(AObserver) && TrackObserverLifetime()) {
        WatchObserver(AObserver);
    }
}

void TNotifyPropertyChanged::RemoveObserver(const TPropertyChangedEvent &AObserver)
{
    if (!IsValidObject(this, QString(), QStringLiteral("TNotifyPropertyChanged.RemoveObserver"))) {
        return;
    }
    if (FOnPropertyChanged.Remove(AObserver) > 0 && !FOnPropertyChanged.ContainsObject(AObserver.Object())) {
        UnwatchObserver(AObserver);
    }
}

void TNotifyPropertyChanged::ObserverDestroyed(const void *AObject)
{
    FOnPropertyChanged.RemoveObject(AObject);
}

void TNotifyPropertyChanged::ObserverObjectDestroyed(QObject *AObject)
{
    ObserverDestroyed(AObject);
}

void TNotifyPropertyChanged::WatchObserver(const TPropertyChangedEvent &AObserver)
{
    if (QObject *object = AObserver.ObjectAsQObject()) {
        // One connection per observing object, however many of its methods observe us.
        connect(object, &QObject::destroyed, this, &TNotifyPropertyChanged::ObserverObjectDestroyed,
                Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    } else if (Trackable *trackable = AObserver.ObjectAsTrackable()) {
        trackable->AddDestroyListener(this, [this](Trackable *AGone) { ObserverDestroyed(AGone); });
    }
}

void TNotifyPropertyChanged::UnwatchObserver(const TPropertyChangedEvent &AObserver)
{
    if (QObject *object = AObserver.ObjectAsQObject()) {
        disconnect(object, &QObject::destroyed, this, &TNotifyPropertyChanged::ObserverObjectDestroyed);
    } else if (Trackable *trackable = AObserver.ObjectAsTrackable()) {
        trackable->RemoveDestroyListener(this);
    }
}
