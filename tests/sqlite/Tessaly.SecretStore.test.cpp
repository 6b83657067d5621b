// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Tessaly.SecretStore.h"

#include "system/Korrin.System.Exceptions.h"

#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

// Fault pinned: a keys file that did not parse read as an empty list, and the next
// Store wrote that list back with the new key alone, dropping every other key.
TEST(TFileSecretStore, ADamagedFileIsKeptAsideAndTheUserToldNothingDropped)
{
    // A cut-off file, and one that parses but holds no list of keys.
    for (const QByteArray &content : {QByteArray("{\"a\":\"6b31\",\"b\":\"6b32\""), QByteArray("[\"6b31\"]")}) {
        SCOPED_TRACE(content.toStdString());
        TempFolder folder;
        const QString path = folder.FilePath(QStringLiteral("keys.json"));
        folder.WriteFile(QStringLiteral("keys.json"), content);
        TFileSecretStore store(path);
        EXPECT_EQ(store.Load(QStringLiteral("a")), std::nullopt);
        store.Remove(QStringLiteral("a"));
        try {
            store.Store(QStringLiteral("c"), QStringLiteral("Key of c.db"), "k3");
            FAIL() << "the damaged file was replaced without a word";
        } catch (const ECustomException &error) {
            EXPECT_TRUE(error.Message().contains(path + QStringLiteral(".damaged"))) << error.Message().toStdString();
        }
        QFile aside(path + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << "the damaged file is kept aside";
        EXPECT_EQ(aside.readAll(), content);
        EXPECT_FALSE(QFile::exists(path));
        // The next key starts a new file; a second damaged file does not overwrite the first.
        ASSERT_TRUE(store.Store(QStringLiteral("c"), QStringLiteral("Key of c.db"), "k3"));
        EXPECT_EQ(store.Load(QStringLiteral("c")), std::optional<QByteArray>("k3"));
        folder.WriteFile(QStringLiteral("keys.json"), "not json");
        EXPECT_THROW(store.Store(QStringLiteral("d"), QString(), "k4"), ECustomException);
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".damaged-2")));
        aside.close();
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), content);
    }
}

TEST(TFileSecretStore, AnEmptyFileIsNoDamage)
{
    TempFolder folder;
    const QString path = folder.WriteFile(QStringLiteral("keys.json"), "");
    TFileSecretStore store(path);
    ASSERT_TRUE(store.Store(QStringLiteral("a"), QString(), "k1"));
    EXPECT_EQ(store.Load(QStringLiteral("a")), std::optional<QByteArray>("k1"));
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".damaged")));
}
