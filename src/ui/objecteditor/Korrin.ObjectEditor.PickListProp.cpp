// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include "system/Korrin.System.Exceptions.h"

#include <QMetaEnum>

// Qt reports flag properties as enum types too, so they are excluded here; TCheckListProperty
// accepts those.
bool TPickListProperty::HandlesProperty(const QMetaProperty &AProperty)
{
    return AProperty.isEnumType() && !AProperty.isFlagType();
}

void TPickListProperty::Initialize(const QMetaProperty &AProperty)
{
    TBaseListProperty::Initialize(AProperty);
    const QMetaEnum enumeration = AProperty.enumerator();
    // Only the first value is tested, and an enumeration without keys passes. Values 0, 2, 5 are
    // accepted here but fail CheckEnumerationItems.
    Assertions::Assert(enumeration.keyCount() == 0 || enumeration.value(0) == 0,
                       QStringLiteral("Enumeration of ") + Name() + QStringLiteral(" does not start at 0"));
    QStringList items;
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        items.append(QString::fromLatin1(enumeration.key(i)));
    }
    SetItems(items);
    // A later SetItems leaves this copy alone and GetDisplayValue prefers it, so replaced items
    // need their display values replaced too.
    SetDisplayValues(items);
}

namespace PickLists {

// Stricter than Initialize: each item's index must equal its enumeration value. Values 0, 1, 2
// with three items pass; 0, 2 fails at the second key.
void CheckEnumerationItems(const QMetaProperty &AProperty, const QStringList &AItems)
{
    const QMetaEnum enumeration = AProperty.enumerator();
    const QString name = QString::fromLatin1(AProperty.name());
    Assertions::Assert(enumeration.keyCount() <= 32, QStringLiteral("More than 32 values in ") + name);
    for (int i = 0; i < enumeration.keyCount(); ++i) {
        Assertions::Assert(enumeration.value(i) == i,
                           QStringLiteral("Enumeration of ") + name + QStringLiteral(" is not numbered from 0"));
    }
    Assertions::Assert(AItems.size() == enumeration.keyCount(),
                       QStringLiteral("Items do not match the enumeration of ") + name);
}

} // namespace PickLists
