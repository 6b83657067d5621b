// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include "system/PropertyTypes.h"

// Tells whether a property's type is exactly QString or TIdentString, comparing metatypes rather
// than type names.
bool TStringProperty::HandlesProperty(const QMetaProperty &AProperty)
{
    const QMetaType type = AProperty.metaType();
    return type == QMetaType::fromType<QString>() || type == QMetaType::fromType<TIdentString>();
}
