// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"

#include "system/PropertyTypes.h"

// Decides by the declared meta type TFileName; the property's name plays no part.
bool TFileNameProperty::HandlesProperty(const QMetaProperty &AProperty)
{
    return AProperty.metaType() == QMetaType::fromType<TFileName>();
}
