// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Extensions.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/ClassRegistry.h"

#include <memory>

namespace {

// File names are compared as this file system does: letter case counts, so two
// files whose names differ only in case are two extensions. Entry points, as
// before, ignore ASCII case.
bool SameExtension(const TSQLiteExtension &AItem, const QString &AFileName, const QString &AEntryPoint)
{
    return AItem.FileName() == AFileName && Identifiers::SameText(AItem.EntryPoint(), AEntryPoint);
}

} // namespace

// Auto counts here but not in Find, so one file and entry point can be listed twice, once per
// flag, and Find then answers the earlier item.
int TExtensionList::Add(TSQLiteExtension *AExtension)
{
    for (TSQLiteExtension *item : *this) {
        if (SameExtension(*item, AExtension->FileName(), AExtension->EntryPoint()) &&
            item->Auto() == AExtension->Auto()) {
            return -1;
        }
    }
    // The qualified call is needed: a plain Add(AExtension) would pick this same overload again
    // and recurse without end.
    return TKorrinObjectListBase::Add(AExtension);
}

// Sends additions made through the base class into the typed overload, so they meet the same
// duplicate check.
int TExtensionList::Add(QObject *AItem)
{
    auto *extension = qobject_cast<TSQLiteExtension *>(AItem);
    // The cast also yields null for a null AItem, so the typed overload, which dereferences its
    // argument unchecked, is not reached with one.
    if (!extension) {
        throw EListError(QStringLiteral("Only extensions can be added to an extension list"));
    }
    return Add(extension);
}

TSQLiteExtension *TExtensionList::Find(const QString &AFileName, const QString &AEntryPoint) const
{
    for (TSQLiteExtension *item : *this) {
        if (SameExtension(*item, AFileName, AEntryPoint)) {
            return item;
        }
    }
    return nullptr;
}

TSQLiteExtension *TExtensionList::FindByEntryPointAddr(const void *AAddress) const
{
    for (TSQLiteExtension *item : *this) {
        // A null AAddress matches the first item whose entry point is unresolved.
        if (item->EntryPointAddr == AAddress) {
            return item;
        }
    }
    return nullptr;
}

void TExtensionList::Assign(const TExtensionList &ASource)
{
    // Clear would otherwise empty the source before it is copied.
    if (&ASource == this) {
        return;
    }
    BeginUpdate();
    Clear();
    for (TSQLiteExtension *source : ASource) {
        auto extension = std::make_unique<TSQLiteExtension>();
        extension->SetFileName(source->FileName());
        extension->SetEntryPoint(source->EntryPoint());
        extension->SetAuto(source->Auto());
        // Ownership passes only on acceptance; after -1 the unique_ptr still holds the duplicate
        // and deletes it.
        if (Add(extension.get()) >= 0) {
            extension.release();
        }
    }
    EndUpdate();
}

void SQLiteExtensions::RegisterClasses()
{
    ClassRegistry::RegisterClass<TSQLiteExtension>();
    ClassRegistry::RegisterClass<TExtensionList>();
}
