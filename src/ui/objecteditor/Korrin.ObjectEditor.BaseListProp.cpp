// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.BaseListProp.h"

// Falls back index by index, so DisplayValues may be shorter than Items; beyond both it returns an
// empty string.
QString TBaseListProperty::GetDisplayValue(int AIndex) const
{
    if (AIndex >= 0 && AIndex < FDisplayValues.size()) {
        return FDisplayValues[AIndex];
    }
    return FItems.value(AIndex);
}
