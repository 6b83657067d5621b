// SPDX-License-Identifier: GPL-3.0-or-later
// The property-changed notification as an interface: what bindings, views
// and lists observe on any model object without knowing its class.
#pragma once

#include "system/MethodEvent.h"

#include <QString>

class QObject;

// An observer of property changes: (Sender, PropertyName).
using TPropertyChangedEvent = TMethodEvent<QObject *, const QString &>;

class INotifyPropertyChanged {
public:
    virtual ~INotifyPropertyChanged() = default;
    virtual void NotifyPropertyChanged(QObject *ASender, const QString &APropertyName) = 0;
    virtual void AddObserver(const TPropertyChangedEvent &AObserver) = 0;
    virtual void RemoveObserver(const TPropertyChangedEvent &AObserver) = 0;
};
