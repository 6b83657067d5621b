// SPDX-License-Identifier: GPL-3.0-or-later
// The base of descriptions that offer a list of values: Items are the values
// written to the property, DisplayValues the texts the user reads. Created
// only as a base or explicitly. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

// procedure (Sender: the description): the list is asked to refill its items.
class TRefreshItemsEvent : public TEvent<QObject *> {
public:
    using TEvent::TEvent;
    static constexpr const char *TypeName = "TRefreshItemsEvent";
};

Q_DECLARE_METATYPE(TRefreshItemsEvent)

class TBaseListProperty : public TProperty {
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE SetItems)
    Q_PROPERTY(QStringList DisplayValues READ DisplayValues WRITE SetDisplayValues)
    Q_PROPERTY(TRefreshItemsEvent OnRefreshItems READ OnRefreshItems WRITE SetOnRefreshItems)
public:
    Q_INVOKABLE explicit TBaseListProperty(QObject *AParent = nullptr) : TProperty(AParent) {}

    static bool HandlesProperty(const QMetaProperty &) { return false; }

    QStringList Items() const { return FItems; }
    void SetItems(const QStringList &AValue) { FItems = AValue; }
    QStringList DisplayValues() const { return FDisplayValues; }
    void SetDisplayValues(const QStringList &AValue) { FDisplayValues = AValue; }
    // The display value at AIndex while there is one, else the item.
    QString GetDisplayValue(int AIndex) const;

    TRefreshItemsEvent OnRefreshItems() const { return FOnRefreshItems; }
    void SetOnRefreshItems(const TRefreshItemsEvent &AValue) { FOnRefreshItems = AValue; }

private:
    QStringList FItems;
    QStringList FDisplayValues;
    TRefreshItemsEvent FOnRefreshItems;
};
