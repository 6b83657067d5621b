// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.ExtensionProfiles.h"

#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "sqlite/Korrin.SQLite3.ExtensionsExt.h"
#include "sqlite/SQLiteFileNames.h"
#include "system/ClassRegistry.h"
#include "system/TextFormat.h"

// Remembers for each database file which extensions to load, and loads them again on request.
// Remember creates a profile when the file has none and adds the extension to it, Forget takes it
// out and drops a profile left empty, and Apply loads what the profile of the given database
// lists. Profiles are found by exact file name, and names that are empty or stand for an in-memory
// database get none.
TExtensionProfile::TExtensionProfile(QObject *AParent)
    : QObject(AParent), FExtensions(std::make_unique<TExtensionList>())
{
}

void TExtensionProfile::SetExtensions(TExtensionList *AValue)
{
    // Null empties the list instead of replacing the pointer, so the callers of Extensions() in
    // this unit can use the result unchecked.
    if (AValue != nullptr) {
        FExtensions->Assign(*AValue);
    } else {
        FExtensions->Clear();
    }
}

TExtensionProfile *TExtensionProfileList::Find(const QString &ADatabaseFileName) const
{
    for (TExtensionProfile *profile : *this) {
        if (profile->DatabaseFileName() == ADatabaseFileName) {
            return profile;
        }
    }
    return nullptr;
}

bool TExtensionProfileList::Contains(const QString &ADatabaseFileName, const QString &AFileName,
                                     const QString &AEntryPoint) const
{
    const TExtensionProfile *profile = Find(ADatabaseFileName);
    return profile != nullptr && profile->Extensions()->Find(AFileName, AEntryPoint) != nullptr;
}

void TExtensionProfileList::Remember(const QString &ADatabaseFileName, const QString &AFileName,
                                     const QString &AEntryPoint)
{
    if (!ExtensionProfiles::IsFileDatabaseName(ADatabaseFileName) || AFileName.isEmpty()) {
        return;
    }
    TExtensionProfile *profile = Find(ADatabaseFileName);
    if (profile == nullptr) {
        auto created = std::make_unique<TExtensionProfile>();
        created->SetDatabaseFileName(ADatabaseFileName);
        profile = created.get();
        Add(created.release());
    }
    // File name and entry point together identify an extension. A pair already present returns
    // before the notification below.
    if (profile->Extensions()->Find(AFileName, AEntryPoint) != nullptr) {
        return;
    }
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(AFileName);
    extension->SetEntryPoint(AEntryPoint);
    // Ownership passes only when Add answers with an index; after a negative result the unique
    // pointer still deletes the extension.
    if (profile->Extensions()->Add(extension.get()) >= 0) {
        extension.release();
    }
    // The extension went into the profile's own list, so this outer list announces the change
    // itself, naming no single item.
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TExtensionProfileList::Forget(const QString &ADatabaseFileName, const QString &AFileName,
                                   const QString &AEntryPoint)
{
    TExtensionProfile *profile = Find(ADatabaseFileName);
    TSQLiteExtension *extension = profile != nullptr ? profile->Extensions()->Find(AFileName, AEntryPoint) : nullptr;
    if (extension == nullptr) {
        return;
    }
    profile->Extensions()->Remove(extension);
    // With its last extension gone the profile goes too, and Find answers null for this file until
    // Remember creates a new one.
    if (profile->Extensions()->Count() == 0) {
        Remove(profile);
    }
    DoNotify(nullptr, TKorrinCollectionNotification::vnListModified);
}

void TExtensionProfileList::Apply(TDLSQLiteDatabaseExt *ADatabase, QStringList *AFailures) const
{
    if (ADatabase == nullptr || !ExtensionProfiles::IsFileDatabaseName(ADatabase->FileName())) {
        return;
    }
    const TExtensionProfile *profile = Find(ADatabase->FileName());
    if (profile == nullptr) {
        return;
    }
    for (const TSQLiteExtension *extension : *profile->Extensions()) {
        // Caught for each extension, so that one failing to load does not keep the later ones from
        // being tried.
        try {
            ADatabase->LoadExtension(extension->FileName(), extension->EntryPoint());
        } catch (const std::exception &error) {
            // A caller that passes no list gets no word of the failure.
            if (AFailures != nullptr) {
                AFailures->append(TextFormat::Format(QStringLiteral("%s could not be loaded for this database: %s"),
                                                     {extension->FileName(), QString::fromUtf8(error.what())}));
            }
        }
    }
}

namespace ExtensionProfiles {

bool IsFileDatabaseName(const QString &AName)
{
    // The empty name is excluded separately: SQLite opens a private temporary database for it,
    // which has no file name to remember.
    return !AName.isEmpty() && !SQLiteFileNames::IsMemoryName(AName);
}

void RegisterClasses()
{
    ClassRegistry::RegisterClass<TExtensionProfile>();
    ClassRegistry::RegisterClass<TExtensionProfileList>();
    ClassRegistry::RegisterClass<TExtensionListExt>();
}

} // namespace ExtensionProfiles
