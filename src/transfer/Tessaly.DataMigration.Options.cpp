// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/Tessaly.DataMigration.Options.h"

#include "system/Korrin.System.Rtti.h"

// Setting a different source object replaces the destination clone, while setting the same one
// again keeps the clone with its edits.
TObjectOption::TObjectOption(QObject *AParent) : QObject(AParent) {}

TObjectOption::~TObjectOption() = default;

void TObjectOption::SetSource(QObject *AValue)
{
    if (AValue == FSource) {
        return;
    }
    FSource = AValue;
    FDest = AValue ? CloneObject(AValue) : nullptr;
}
