// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic-extension list the settings keep: the extensions registered
// with the library at every start. Written to and read from the settings file
// by the object serialization, as a list of extension items.
#pragma once

#include "sql/Korrin.SQLite3.Extensions.h"
#include "system/Korrin.System.Collections.h"

// Owned by the settings object; main thread.
class TExtensionListExt : public TKorrinObjectList<TSQLiteExtension> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TExtensionListExt(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}

    // Copies names and flags of every source item in order, duplicates included
    // (handles and entry addresses are not copied).
    void Assign(const TExtensionList &ASource);
};
