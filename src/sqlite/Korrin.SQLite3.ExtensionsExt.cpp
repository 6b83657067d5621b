// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"

#include <memory>

// Rebuilds the list from scratch: the old items go first, then each source item becomes a new
// object handed over to Add, inside one update bracket.
void TExtensionListExt::Assign(const TExtensionList &ASource)
{
    BeginUpdate();
    Clear();
    for (const TSQLiteExtension *source : ASource) {
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(source->FileName());
        extension->SetEntryPoint(source->EntryPoint());
        extension->SetAuto(source->Auto());
        Add(extension.release());
    }
    EndUpdate();
}
