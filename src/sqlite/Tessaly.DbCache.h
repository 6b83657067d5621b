// SPDX-License-Identifier: GPL-3.0-or-later
// The databases open when the program last closed, each with its alias,
// attached databases, loaded extensions and layouts, reopened at the next
// start. The settings object writes the list with the object serialization.
// A remembered key is kept in the secret store; the settings file holds only
// a reference to it.
#pragma once

#include "sql/Korrin.SQLite3.Extensions.h"
#include "system/Korrin.System.Collections.h"

#include <QObject>

#include <memory>
#include <optional>

class ISecretStore;

// A database (or an attached one). Owned by its list; main thread.
class TDbItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE SetFileName)
    Q_PROPERTY(QString AliasName READ AliasName WRITE SetAliasName)
    Q_PROPERTY(QString EncryptionKey READ EncryptionKey WRITE SetEncryptionKey)
public:
    Q_INVOKABLE explicit TDbItem(QObject *AParent = nullptr) : QObject(AParent) {}

    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &AValue) { FFileName = AValue; }
    const QString &AliasName() const { return FAliasName; }
    void SetAliasName(const QString &AValue) { FAliasName = AValue; }
    // As stored: empty (not remembered), "''" (no key), or a reference into the
    // secret store; a key literal x'..' of older settings is still read.
    const QString &EncryptionKey() const { return FEncryptionKey; }
    void SetEncryptionKey(const QString &AValue) { FEncryptionKey = AValue; }

    // Keeps AKey (empty: the database has none) in AStore and a reference here;
    // false, and nothing remembered, when the store refuses it. The store's error
    // (ISecretStore::Store) reaches the caller, with nothing remembered either.
    bool RememberEncryptionKey(const QByteArray &AKey, ISecretStore &AStore);
    // The remembered key (empty for a database without one); nothing when none
    // was remembered or the store lost it.
    std::optional<QByteArray> RecallEncryptionKey(ISecretStore &AStore) const;
    void ForgetEncryptionKey(ISecretStore &AStore);

private:
    QString FFileName;
    QString FAliasName;
    QString FEncryptionKey;
};

class TDbItemList : public TKorrinObjectList<TDbItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbItemList(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

class TDbCacheItem : public TDbItem {
    Q_OBJECT
    Q_PROPERTY(bool OpenReadOnly READ OpenReadOnly WRITE SetOpenReadOnly)
    Q_PROPERTY(TDbItemList *DbItems READ DbItems WRITE SetDbItems)
    Q_PROPERTY(TExtensionList *Extensions READ Extensions WRITE SetExtensions)
    Q_PROPERTY(QString Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(QString DiagramLayout READ DiagramLayout WRITE SetDiagramLayout)
public:
    Q_INVOKABLE explicit TDbCacheItem(QObject *AParent = nullptr);

    bool OpenReadOnly() const { return FOpenReadOnly; }
    void SetOpenReadOnly(bool AValue) { FOpenReadOnly = AValue; }
    TDbItemList *DbItems() const { return FDbItems.get(); }
    // Copies AValue's items (clones).
    void SetDbItems(TDbItemList *AValue);
    TExtensionList *Extensions() const { return FExtensions.get(); }
    void SetExtensions(TExtensionList *AValue);
    const QString &Layout() const { return FLayout; }
    void SetLayout(const QString &AValue) { FLayout = AValue; }
    const QString &DiagramLayout() const { return FDiagramLayout; }
    void SetDiagramLayout(const QString &AValue) { FDiagramLayout = AValue; }

private:
    bool FOpenReadOnly = false;
    std::unique_ptr<TDbItemList> FDbItems;
    std::unique_ptr<TExtensionList> FExtensions;
    QString FLayout;
    QString FDiagramLayout;
};

// The remembered databases in the order they were open.
class TDbCache : public TKorrinObjectList<TDbCacheItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TDbCache(QObject *AParent = nullptr) : TKorrinObjectList(AParent) {}
};

namespace DbCache {

// Makes the cache classes creatable by class name; at start-up.
void RegisterClasses();

} // namespace DbCache
