// SPDX-License-Identifier: GPL-3.0-or-later
// The description of a property chosen from a list: enumerations by default
// (their value names in ordinal order), or any property given items. Its
// editor is a radio group unless EditorType asks for a drop-down. Main thread.
#pragma once

#include "ui/objecteditor/Korrin.ObjectEditor.BaseListProp.h"

class TPickListProperty : public TBaseListProperty {
    Q_OBJECT
    Q_PROPERTY(TPickListEditorType EditorType READ EditorType WRITE SetEditorType)
public:
    enum TPickListEditorType { plRadioGroup, plDropDown, plDropDownList };
    Q_ENUM(TPickListEditorType)

    Q_INVOKABLE explicit TPickListProperty(QObject *AParent = nullptr) : TBaseListProperty(AParent) {}

    // Enumeration properties (a Boolean is not one).
    static bool HandlesProperty(const QMetaProperty &AProperty);
    // Items := the enumeration's value names in ordinal order; DisplayValues a
    // copy. The enumeration must start at 0 (assertion).
    void Initialize(const QMetaProperty &AProperty) override;

    TPickListEditorType EditorType() const { return FEditorType; }
    void SetEditorType(TPickListEditorType AValue) { FEditorType = AValue; }

private:
    TPickListEditorType FEditorType = plRadioGroup;
};

namespace PickLists {

// Asserts that the property's enumeration runs 0, 1, ... with at most 32
// values and that AItems names one item per value.
void CheckEnumerationItems(const QMetaProperty &AProperty, const QStringList &AItems);

} // namespace PickLists
