// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.DbCache.h"

#include "sqlite/Tessaly.SecretStore.h"
#include "system/ClassRegistry.h"

#include <QFileInfo>

namespace {

// Turns a database key into the text kept in the settings, and back. RememberEncryptionKey leaves
// the no-key marker, a prefixed reference into the secret store, or nothing; RecallEncryptionKey
// tells these apart by their text, and ForgetEncryptionKey also removes the stored secret. The
// cache item owns its two lists, and their setters copy into them.
const QString NoKey = QStringLiteral("''");
const QString SecretPrefix = QStringLiteral("secret:");

} // namespace

bool TDbItem::RememberEncryptionKey(const QByteArray &AKey, ISecretStore &AStore)
{
    if (AKey.isEmpty()) {
        FEncryptionKey = NoKey;
        return true;
    }
    const QString id = SecretStores::DatabaseKeyId(FFileName);
    // Cleared first: a store that refuses, or raises, leaves nothing half remembered.
    FEncryptionKey.clear();
    if (!AStore.Store(id, QStringLiteral("Key of ") + QFileInfo(FFileName).fileName(), AKey)) {
        return false;
    }
    // The id is kept with the reference, so recalling the key does not depend on the file name
    // staying the same.
    FEncryptionKey = SecretPrefix + id;
    return true;
}

std::optional<QByteArray> TDbItem::RecallEncryptionKey(ISecretStore &AStore) const
{
    if (FEncryptionKey.isEmpty()) {
        return std::nullopt;
    }
    if (FEncryptionKey == NoKey) {
        // An empty key, unlike nullopt, says that the database is known to have none.
        return QByteArray();
    }
    if (FEncryptionKey.startsWith(SecretPrefix)) {
        return AStore.Load(FEncryptionKey.mid(SecretPrefix.size()));
    }
    // x'...' as older settings wrote it.
    if (FEncryptionKey.size() >= 3 && FEncryptionKey.front().toLower() == u'x' && FEncryptionKey.at(1) == u'\'' &&
        FEncryptionKey.back() == u'\'') {
        // For x'0A1B', 7 characters long, mid(2, 4) takes 0A1B, which gives two bytes.
        return QByteArray::fromHex(FEncryptionKey.mid(2, FEncryptionKey.size() - 3).toLatin1());
    }
    return std::nullopt;
}

void TDbItem::ForgetEncryptionKey(ISecretStore &AStore)
{
    if (FEncryptionKey.startsWith(SecretPrefix)) {
        AStore.Remove(FEncryptionKey.mid(SecretPrefix.size()));
    }
    FEncryptionKey.clear();
}

TDbCacheItem::TDbCacheItem(QObject *AParent)
    : TDbItem(AParent), FDbItems(std::make_unique<TDbItemList>()), FExtensions(std::make_unique<TExtensionList>())
{
}

void TDbCacheItem::SetDbItems(TDbItemList *AValue)
{
    if (AValue == nullptr) {
        FDbItems->Clear();
    } else if (AValue != FDbItems.get()) {
        // The owned list object stays and only its items change, so pointers from DbItems() remain
        // valid. Passing that same list does nothing.
        FDbItems->CopyFrom(*AValue);
    }
}

void TDbCacheItem::SetExtensions(TExtensionList *AValue)
{
    if (AValue == nullptr) {
        FExtensions->Clear();
    } else {
        FExtensions->Assign(*AValue);
    }
}

namespace DbCache {

void RegisterClasses()
{
    ClassRegistry::RegisterClass<TDbItem>();
    ClassRegistry::RegisterClass<TDbItemList>();
    ClassRegistry::RegisterClass<TDbCacheItem>();
    ClassRegistry::RegisterClass<TDbCache>();
}

} // namespace DbCache
