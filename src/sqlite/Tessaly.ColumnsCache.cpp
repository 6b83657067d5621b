// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.ColumnsCache.h"

#include "system/ClassRegistry.h"

#include <memory>

// Keeps the chosen columns in a list searched from the front by exact alias and table name.
// SetColumns adds, replaces or removes an entry through this search, and the rename and clear
// methods keep entries in step with changed names. A null result means that nothing is stored for
// the pair.
TColumnsCacheItem *TColumnsCache::Find(const QString &AAliasName, const QString &ATableName) const
{
    for (TColumnsCacheItem *item : *this) {
        if (item->AliasName() == AAliasName && item->TableName() == ATableName) {
            return item;
        }
    }
    return nullptr;
}

void TColumnsCache::SetColumns(const QString &AAliasName, const QString &ATableName, const QStringList &AColumns)
{
    TColumnsCacheItem *item = Find(AAliasName, ATableName);
    if (AColumns.isEmpty()) {
        if (item != nullptr) {
            Remove(item);
        }
        return;
    }
    if (item == nullptr) {
        // The unique pointer owns the item while its names are set; Add takes it over.
        auto created = std::make_unique<TColumnsCacheItem>();
        created->SetAliasName(AAliasName);
        created->SetTableName(ATableName);
        item = created.get();
        Add(created.release());
    }
    item->SetColumns(AColumns);
}

void TColumnsCache::ClearAlias(const QString &AAliasName)
{
    // Runs downwards because a deletion moves later items forward: after deleting index 1, the old
    // item 2 sits at 1 and an upward loop would skip it.
    for (int i = Count() - 1; i >= 0; --i) {
        if (Items(i)->AliasName() == AAliasName) {
            Delete(i);
        }
    }
}

void TColumnsCache::RenameAlias(const QString &AOldAliasName, const QString &ANewAliasName)
{
    for (TColumnsCacheItem *item : *this) {
        if (item->AliasName() == AOldAliasName) {
            item->SetAliasName(ANewAliasName);
        }
    }
}

void TColumnsCache::RenameTable(const QString &AAliasName, const QString &AOldTableName, const QString &ANewTableName)
{
    if (TColumnsCacheItem *item = Find(AAliasName, AOldTableName)) {
        item->SetTableName(ANewTableName);
    }
}

namespace ColumnsCache {

void RegisterClasses()
{
    ClassRegistry::RegisterClass<TColumnsCacheItem>();
    ClassRegistry::RegisterClass<TColumnsCache>();
}

} // namespace ColumnsCache
