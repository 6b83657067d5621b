// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.DbCache.h"

#include "sqlite/Tessaly.ColumnsCache.h"
#include "sqlite/Tessaly.SecretStore.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"

#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// A store that refuses everything, as a locked keyring does.
class TRefusingStore : public ISecretStore {
public:
    // Refusal is reported through the return value, not an exception, so a caller handed this
    // store takes its "not stored" branch. An error thrown by a store is a separate path, which
    // the key forms test reaches with a damaged keys file.
    bool Store(const QString &, const QString &, const QByteArray &) override { return false; }
    std::optional<QByteArray> Load(const QString &) override { return std::nullopt; }
    void Remove(const QString &) override {}
    QString Description() const override { return {}; }
};

// Needed before a test turns its lists into JSON and back. Two tests call it, so in a run of the
// whole program the classes are registered more than once, and that must do no harm.
void RegisterAll()
{
    SQLiteExtensions::RegisterClasses();
    DbCache::RegisterClasses();
    ColumnsCache::RegisterClasses();
}

} // namespace

TEST(TDbCache, RoundTripsThroughTheSettingsWithoutTheKeys)
{
    RegisterAll();
    TempFolder folder;
    TFileSecretStore store(folder.FilePath(QStringLiteral("Settings/keys.json")));
    const QByteArray key("k3y that must not leak");

    TDbCache cache;
    auto item = std::make_unique<TDbCacheItem>();
    item->SetFileName(QStringLiteral("/data/main.db"));
    item->SetAliasName(QStringLiteral("main db"));
    // The secret goes to the store. The item keeps only what is needed to find it again, which is
    // why an item reloaded from the settings can recall the key further down.
    ASSERT_TRUE(item->RememberEncryptionKey(key, store));
    item->SetOpenReadOnly(true);
    item->SetLayout(QStringLiteral("layout"));
    auto attached = std::make_unique<TDbItem>();
    attached->SetFileName(QStringLiteral("/data/aux.db"));
    attached->SetAliasName(QStringLiteral("aux"));
    ASSERT_TRUE(attached->RememberEncryptionKey(QByteArray(), store));
    // release() hands the object over to the list, so nothing here deletes it. The same goes for
    // the extension and for the item itself.
    item->DbItems()->Add(attached.release());
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(QStringLiteral("/x/ext.so"));
    extension->SetEntryPoint(QStringLiteral("ext_init"));
    item->Extensions()->Add(extension.release());
    cache.Add(item.release());

    const QString text = ObjectToJSONString(&cache);
    EXPECT_FALSE(text.contains(QString::fromLatin1(key))) << text.toStdString();
    // The key could also leak as the hex digits of a blob literal. toHex() gives lower case while
    // such literals may use upper case, as x'6B6579' does below, so case is ignored.
    EXPECT_FALSE(text.contains(QString::fromLatin1(key.toHex()), Qt::CaseInsensitive)) << text.toStdString();

    TDbCache loaded;
    JSONStringToObject(text, &loaded);
    ASSERT_EQ(loaded.Count(), 1);
    const TDbCacheItem *back = loaded.Items(0);
    EXPECT_EQ(back->AliasName(), QStringLiteral("main db"));
    EXPECT_TRUE(back->OpenReadOnly());
    EXPECT_EQ(back->RecallEncryptionKey(store), std::optional<QByteArray>(key));
    ASSERT_EQ(back->DbItems()->Count(), 1);
    EXPECT_EQ(back->DbItems()->Items(0)->FileName(), QStringLiteral("/data/aux.db"));
    EXPECT_EQ(back->DbItems()->Items(0)->EncryptionKey(), QStringLiteral("''"));
    // An empty key counts as a remembered key: the result is an optional holding a zero-length
    // array, not nullopt, which means that no key is known.
    EXPECT_EQ(back->DbItems()->Items(0)->RecallEncryptionKey(store), std::optional<QByteArray>(QByteArray()));
    ASSERT_EQ(back->Extensions()->Count(), 1);
    EXPECT_EQ(back->Extensions()->Items(0)->EntryPoint(), QStringLiteral("ext_init"));

    QFile keys(store.Path());
    // Masks out the owner's bits and expects none of the group and other read or write bits to
    // remain.
    EXPECT_EQ(keys.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions())
        << "the key file is readable by others";

    // The key is forgotten through the reloaded item but looked up through the original one. Both
    // lead to the same store entry, so removing it once must be visible to both.
    loaded.Items(0)->ForgetEncryptionKey(store);
    EXPECT_EQ(cache.Items(0)->RecallEncryptionKey(store), std::nullopt) << "forgotten keys leave the store";
}

TEST(TDbCache, KeyFormsOfTheSettings)
{
    TempFolder folder;
    TFileSecretStore store(folder.FilePath(QStringLiteral("keys.json")));
    TDbItem item;
    item.SetFileName(QStringLiteral("/data/a.db"));
    EXPECT_EQ(item.RecallEncryptionKey(store), std::nullopt) << "nothing remembered";
    // The hex digits decode to the bytes 6B 65 79, "key". The store has no entry for this item, so
    // the value must come from the literal itself.
    item.SetEncryptionKey(QStringLiteral("x'6B6579'"));
    EXPECT_EQ(item.RecallEncryptionKey(store), std::optional<QByteArray>("key")) << "older settings' literal";
    TRefusingStore refusing;
    // The literal set above is still in the item at this point, so the empty result that follows
    // shows that a refused call also clears the previous value.
    EXPECT_FALSE(item.RememberEncryptionKey("key", refusing));
    EXPECT_TRUE(item.EncryptionKey().isEmpty()) << "a key the store refused is not half remembered";
    // Sets the literal again, as otherwise the final check would pass on the value the refused
    // call had already emptied.
    item.SetEncryptionKey(QStringLiteral("x'6B6579'"));
    folder.WriteFile(QStringLiteral("keys.json"), "{");
    EXPECT_THROW(item.RememberEncryptionKey("key", store), ECustomException);
    EXPECT_TRUE(item.EncryptionKey().isEmpty()) << "nor one the store raised an error for";
}

TEST(TColumnsCache, KeepsOneColumnListPerAliasAndTable)
{
    TColumnsCache cache;
    cache.SetColumns(QStringLiteral("db"), QStringLiteral("t"), {});
    EXPECT_EQ(cache.Count(), 0) << "an empty list for an uncached pair adds nothing";
    // The columns are given out of alphabetical order on purpose: the lookup below must return "b"
    // before "a", so the list may not be sorted.
    cache.SetColumns(QStringLiteral("db"), QStringLiteral("t"), {QStringLiteral("b"), QStringLiteral("a")});
    cache.SetColumns(QStringLiteral("db"), QStringLiteral("u"), {QStringLiteral("x")});
    cache.SetColumns(QStringLiteral("other"), QStringLiteral("t"), {QStringLiteral("y")});
    EXPECT_EQ(cache.Find(QStringLiteral("db"), QStringLiteral("T")), nullptr) << "names compare exactly";
    ASSERT_NE(cache.Find(QStringLiteral("db"), QStringLiteral("t")), nullptr);
    EXPECT_EQ(cache.Find(QStringLiteral("db"), QStringLiteral("t"))->Columns(),
              (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    // Both tables cached under "db" must move to the new alias, not just the first match.
    cache.RenameAlias(QStringLiteral("db"), QStringLiteral("renamed"));
    EXPECT_NE(cache.Find(QStringLiteral("renamed"), QStringLiteral("t")), nullptr);
    EXPECT_NE(cache.Find(QStringLiteral("renamed"), QStringLiteral("u")), nullptr);
    cache.RenameTable(QStringLiteral("renamed"), QStringLiteral("u"), QStringLiteral("v"));
    EXPECT_NE(cache.Find(QStringLiteral("renamed"), QStringLiteral("v")), nullptr);
    cache.SetColumns(QStringLiteral("renamed"), QStringLiteral("v"), {});
    EXPECT_EQ(cache.Find(QStringLiteral("renamed"), QStringLiteral("v")), nullptr) << "an empty choice forgets";
    cache.ClearAlias(QStringLiteral("renamed"));
    // Of the three pairs cached, "v" went with its empty list and "t" with its alias, which leaves
    // only the one under "other".
    ASSERT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.Items(0)->AliasName(), QStringLiteral("other"));

    RegisterAll();
    TColumnsCache loaded;
    JSONStringToObject(ObjectToJSONString(&cache), &loaded);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Items(0)->Columns(), QStringList{QStringLiteral("y")});
}
