// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"

#include "system/Korrin.System.Exceptions.h"

#include <QMetaEnum>

namespace {

// Initialize and CheckSetItems both run this check first, because an item's index doubles as its
// bit number in the set's value.
void CheckElements(const QMetaProperty &AProperty)
{
    const QMetaEnum set = AProperty.enumerator();
    const QString name = QString::fromLatin1(AProperty.name());
    Assertions::Assert(set.keyCount() <= 32, QStringLiteral("More than 32 elements in ") + name);
    for (int i = 0; i < set.keyCount(); ++i) {
        // Keys 0, 1 and 2 must have the values 1, 2 and 4; a zero key or a combination such as 3
        // fails. The limit of 32 keys keeps the shift inside 32 bits.
        Assertions::Assert(quint32(set.value(i)) == (1u << i),
                           QStringLiteral("Elements of ") + name + QStringLiteral(" are not bits from 0"));
    }
}

} // namespace

bool TCheckListProperty::HandlesProperty(const QMetaProperty &AProperty)
{
    return AProperty.isFlagType();
}

void TCheckListProperty::Initialize(const QMetaProperty &AProperty)
{
    TBaseListProperty::Initialize(AProperty);
    CheckElements(AProperty);
    const QMetaEnum set = AProperty.enumerator();
    QStringList items;
    for (int i = 0; i < set.keyCount(); ++i) {
        items.append(QString::fromLatin1(set.key(i)));
    }
    // Where no display text is set, GetDisplayValue falls back to these names.
    SetItems(items);
}

namespace CheckLists {

void CheckSetItems(const QMetaProperty &AProperty, const QStringList &AItems)
{
    CheckElements(AProperty);
    Assertions::Assert(AItems.size() == AProperty.enumerator().keyCount(),
                       QStringLiteral("Items do not match the set of ") + QString::fromLatin1(AProperty.name()));
}

} // namespace CheckLists
