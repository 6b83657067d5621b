// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.Extensions.h"

#include "support/QtPrinters.h"
#include "system/ClassRegistry.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Adds a new extension; answers the list's answer and frees what was refused.
int AddExtension(TExtensionList &AList, const QString &AFile, const QString &AEntry, bool AAuto)
{
    // The extension stays in the unique_ptr while it is filled in and offered, so a refused one is
    // deleted when this function returns.
    auto extension = std::make_unique<TSQLiteExtension>();
    extension->SetFileName(AFile);
    extension->SetEntryPoint(AEntry);
    extension->SetAuto(AAuto);
    const int index = AList.Add(extension.get());
    // Ownership passes to the list only with an index of zero or more. Releasing before Add would
    // leak a refused extension, and not releasing here would leave the list holding a deleted
    // object.
    if (index >= 0) {
        extension.release();
    }
    return index;
}

} // namespace

TEST(TExtensionList, KeepsEachFileAndEntryPointOncePerAutoFlag)
{
    TExtensionList list;
    EXPECT_EQ(AddExtension(list, "/x/Ext.so", "init", false), 0);
    // Fault pinned: Add refused a file whose name differs only in letter case while
    // Find told the two apart, so one of two loaded files was never listed.
    EXPECT_EQ(AddExtension(list, "/x/ext.so", "init", false), 1);
    EXPECT_EQ(AddExtension(list, "/x/Ext.so", "INIT", false), -1) << "entry points ignore ASCII case";
    // File and entry point match item 0, but the auto flag differs, so this counts as a new entry.
    EXPECT_EQ(AddExtension(list, "/x/Ext.so", "init", true), 2);
    EXPECT_EQ(list.Count(), 3);

    EXPECT_EQ(list.Find("/x/Ext.so", "Init"), list.Items(0));
    EXPECT_EQ(list.Find("/x/ext.so", "init"), list.Items(1));
    EXPECT_EQ(list.Find("/x/EXT.so", "init"), nullptr);
    EXPECT_EQ(list.Find("/x/Ext.so", "other"), nullptr);

    // Only the address of this local matters: it is a unique non-null pointer to search for.
    int marker = 0;
    list.Items(2)->EntryPointAddr = &marker;
    EXPECT_EQ(list.FindByEntryPointAddr(&marker), list.Items(2));
    // Items 0 and 1 have no address set, so a search for null finds the first of them instead of
    // nothing.
    EXPECT_EQ(list.FindByEntryPointAddr(nullptr), list.Items(0));
}

TEST(TExtensionList, AssignCopiesNamesAndFlagsOnly)
{
    TExtensionList source;
    AddExtension(source, "a.so", "", false);
    AddExtension(source, "b.so", "b_init", true);
    AddExtension(source, "c.so", "", true);
    source.Items(0)->ExtensionHandle = 42;
    TExtensionList target;
    AddExtension(target, "old.so", "", false);
    // Assign replaces the content: "old.so" is gone, so the count is 3 and not 4.
    target.Assign(source);
    ASSERT_EQ(target.Count(), 3);
    for (int i = 0; i < 3; ++i) {
        // Different pointers show that the items were copied, so the lists do not share them.
        EXPECT_NE(target.Items(i), source.Items(i));
        EXPECT_EQ(target.Items(i)->FileName(), source.Items(i)->FileName());
        EXPECT_EQ(target.Items(i)->EntryPoint(), source.Items(i)->EntryPoint());
        EXPECT_EQ(target.Items(i)->Auto(), source.Items(i)->Auto());
        EXPECT_EQ(target.Items(i)->ExtensionHandle, 0u);
    }
}

TEST(TExtensionList, IsCreatedByClassNameAfterRegistration)
{
    SQLiteExtensions::RegisterClasses();
    // The class is found by its name in lower case.
    const QMetaObject *itemClass = ClassRegistry::FindClass("tsqliteextension");
    ASSERT_NE(itemClass, nullptr);
    std::unique_ptr<QObject> item = ClassRegistry::FindCreator(itemClass)();
    ASSERT_NE(qobject_cast<TSQLiteExtension *>(item.get()), nullptr);
    TExtensionList list;
    IObjectList &asList = list;
    // The list takes over the released object, here through the interface that knows only QObject
    // items.
    EXPECT_EQ(asList.Add(item.release()), 0);
    EXPECT_EQ(asList.ItemClass(), &TSQLiteExtension::staticMetaObject);
}
