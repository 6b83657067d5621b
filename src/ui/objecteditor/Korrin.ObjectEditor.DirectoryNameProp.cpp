// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.DirectoryNameProp.h"

#include "system/PropertyTypes.h"

// Compares the property's meta type, not its name, so only properties declared as TDirectoryName
// match.
bool TDirectoryNameProperty::HandlesProperty(const QMetaProperty &AProperty)
{
    return AProperty.metaType() == QMetaType::fromType<TDirectoryName>();
}
