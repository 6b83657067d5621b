// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.SQLite3.Extensions.h"

#include "maintenance/ExtensionIntrospection.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.Driver.Hack.Extensions.h"
#include "system/Korrin.System.Rtti.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The identity test that FindExtension and MergeExtensions share: file name and entry point must
// both match, ignoring case. The flags take no part, so a change of Auto or Loaded does not make
// another item.
bool Same(const TSQLiteExtensionInfo &AItem, const QString &AFileName, const QString &AEntryPoint)
{
    return AItem.FileName().compare(AFileName, Qt::CaseInsensitive) == 0 &&
           AItem.EntryPoint().compare(AEntryPoint, Qt::CaseInsensitive) == 0;
}

} // namespace

// Walks the list and returns the first match, or null. The item stays the list's own, so the
// pointer is good until a merge deletes that item.
TSQLiteExtensionInfo *TExtensionInfoList::FindExtension(const QString &AFileName, const QString &AEntryPoint) const
{
    for (TSQLiteExtensionInfo *item : *this) {
        if (Same(*item, AFileName, AEntryPoint)) {
            return item;
        }
    }
    return nullptr;
}

bool TExtensionInfoList::Update(TDLSQLiteDatabaseExt *ADatabase)
{
    TSQLite3Driver *driver = ADatabase && ADatabase->SQLite3Driver() ? ADatabase->SQLite3Driver() : nullptr;
    // A dynamic_cast of null gives null, so a missing database and a driver without this interface
    // both take the fallback to the process driver below.
    auto *extensions = dynamic_cast<TSQLite3DriverHackExtensions *>(driver);
    const bool withDatabase = extensions != nullptr;
    if (!extensions) {
        extensions = dynamic_cast<TSQLite3DriverHackExtensions *>(SQLite3DriverList().SQLite3Driver());
        if (!extensions) {
            throw EInvalidCast(QStringLiteral("Invalid class typecast"));
        }
    }
    std::vector<std::unique_ptr<TSQLiteExtensionInfo>> wanted;
    for (const TSQLiteExtension *extension : extensions->AutoExtensions()) {
        wanted.push_back(
            std::make_unique<TSQLiteExtensionInfo>(extension->FileName(), extension->EntryPoint(), true, false));
    }
    if (withDatabase) {
        // These come after the automatic ones on purpose of the merge: for an extension in both
        // lists the later entry sets the flags that remain, here Loaded as true.
        for (const TSQLiteExtension *extension : *ADatabase->Extensions()) {
            wanted.push_back(std::make_unique<TSQLiteExtensionInfo>(extension->FileName(), extension->EntryPoint(),
                                                                    extension->Auto(), true));
        }
    }
    // Borrowed pointers; wanted keeps ownership and outlives the merge, which makes its own
    // copies.
    QList<TSQLiteExtensionInfo *> items;
    for (const auto &item : wanted) {
        items.append(item.get());
    }
    return MergeExtensions(items, extensions->DLLFileName());
}

bool TExtensionInfoList::MergeExtensions(const QList<TSQLiteExtensionInfo *> &AWanted, const QString &ALibrary)
{
    bool changed = false;
    // Runs backwards because Delete moves the later items down: deleting index 1 of 3 leaves index
    // 0 still to visit, unmoved.
    for (int i = Count() - 1; i >= 0; --i) {
        const TSQLiteExtensionInfo *item = Items(i);
        const bool keep = std::any_of(AWanted.cbegin(), AWanted.cend(), [item](const TSQLiteExtensionInfo *AWant) {
            return Same(*item, AWant->FileName(), AWant->EntryPoint());
        });
        if (!keep) {
            Delete(i);
            changed = true;
        }
    }
    for (const TSQLiteExtensionInfo *want : AWanted) {
        // An item already listed keeps its object, its description and LoadWithDatabase; the two
        // flags are brought up to date.
        if (TSQLiteExtensionInfo *item = FindExtension(want->FileName(), want->EntryPoint())) {
            if (item->Auto() != want->Auto()) {
                item->SetAuto(want->Auto());
                changed = true;
            }
            if (item->Loaded() != want->Loaded()) {
                item->SetLoaded(want->Loaded());
                changed = true;
            }
            continue;
        }
        auto made =
            std::make_unique<TSQLiteExtensionInfo>(want->FileName(), want->EntryPoint(), want->Auto(), want->Loaded());
        // Described while the unique_ptr still holds it, so an exception here frees the object and
        // leaves the list without a half-made item.
        ExtensionIntrospection::UpdateExtensionInfo(*made, ALibrary);
        Add(made.release());
        changed = true;
    }
    return changed;
}
