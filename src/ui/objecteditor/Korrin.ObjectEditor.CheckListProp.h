// SPDX-License-Identifier: GPL-3.0-or-later
// The description of a set property: one item per element of the set, bit i
// of the set's value standing for item i. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.BaseListProp.h"

class TCheckListProperty : public TBaseListProperty {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TCheckListProperty(QObject *AParent = nullptr) : TBaseListProperty(AParent) {}

    // Set (flag) properties.
    static bool HandlesProperty(const QMetaProperty &AProperty);
    // Items := the element names in order; DisplayValues stay. Element i must
    // be bit i (assertion).
    void Initialize(const QMetaProperty &AProperty) override;
};

namespace CheckLists {

// Asserts that element i of the property's set is bit i, at most 32 of them,
// and that AItems names one item per element.
void CheckSetItems(const QMetaProperty &AProperty, const QStringList &AItems);

} // namespace CheckLists
