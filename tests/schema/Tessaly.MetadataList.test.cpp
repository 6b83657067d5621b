// SPDX-License-Identifier: GPL-3.0-or-later
// The list of open databases over real files, once per library: one model per
// file however it is named, the profile's extensions before the schema, the
// selection across closes, sorting by alias and the layouts of closed databases.
#include "schema/Tessaly.MetadataList.h"

#include "schema/SchemaTestSetup.h"
#include "dataset/Korrin.Data.TypeMappings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Tessaly.ExtensionProfiles.h"
#include "support/SQLiteLibraryTest.h"
#include "support/SQLiteTestDatabase.h"
#include "support/TempFolder.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"
#include "system/Tessaly.BaseSettings.Intf.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

// Declared outside the unnamed namespace because the definition lives elsewhere; inside it, this
// would declare a different function local to this source.
QString SchemaTestAnswerExtension();

namespace {

// The settings the list reads, by property name as it reads the program's.
class TListSettings : public QObject, public ITessalyBaseSettings {
    Q_OBJECT
    Q_PROPERTY(bool SortDatabases MEMBER SortDatabases)
    Q_PROPERTY(bool AutoInstallGenericCollations MEMBER AutoInstallGenericCollations)
    Q_PROPERTY(TDLTypeMappingsExt *TypeMappings READ TypeMappings)
    Q_PROPERTY(TExtensionProfileList *ExtensionProfiles READ ExtensionProfiles)
public:
    // Hands out the address of a member, so the settings keep ownership and the pointer is good
    // only as long as the fixture that holds them.
    TDLTypeMappingsExt *TypeMappings() { return &FTypeMappings; }
    TExtensionProfileList *ExtensionProfiles() { return &FProfiles; }
    // Plain public members serve as the storage of the two MEMBER properties, so a test can assign
    // one directly and the list sees the new value when it reads the property by name.
    bool SortDatabases = false;
    bool AutoInstallGenericCollations = false;

private:
    TDLTypeMappingsExt FTypeMappings;
    TExtensionProfileList FProfiles;
};

// Offers the fixture's own settings object as the program's settings service, which lets a test
// change a setting while a list is using it.
class TListSettingsFactory : public TServiceFactory {
public:
    explicit TListSettingsFactory(TListSettings *ASettings) : FSettings(ASettings) {}
    // The reference must not own the object: FSettings is a member of the fixture, and deleting it
    // through the service would destroy it twice.
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<ITessalyBaseSettings>(FSettings); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TListSettings, ITessalyBaseSettings>(QStringLiteral("TListSettings"));
    }

private:
    TListSettings *FSettings;
};

// Joins the SQLite library under test, a temporary folder and the settings service. The service
// has to be registered before a test uses its list, since the list is never handed the settings
// itself.
class TMetadataListTest : public SQLiteLibraryTest {
protected:
    void SetUp() override
    {
        SQLiteLibraryTest::SetUp();
        PrepareSchemaTests();
        RegisterServiceFactory(std::make_unique<TListSettingsFactory>(&FSettings));
    }
    // The registered factory keeps a raw pointer to FSettings, which dies with the fixture, so it
    // must not stay registered for the next test.
    void TearDown() override { ClearServiceFactories(); }
    QString MakeDatabase(const QString &AName, const QString &ASQL = QStringLiteral("create table t(a);"))
    {
        const QString path = FFolder.FilePath(AName);
        // Names such as "data/a.db" lie in a folder that may not exist, and SQLite creates the
        // file but not its folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A local connection, so it is gone before the path is returned and the list opens the
        // file on its own.
        TTestDatabase database(Driver(), path);
        EXPECT_EQ(database.Exec(ASQL), QString());
        return path;
    }

    TempFolder FFolder;
    TListSettings FSettings;
};

TEST_P(TMetadataListTest, TwoNamesOfOneFileAreOneOpenDatabase)
{
    // Needs a file system that tells a.db from A.db. On one that ignores case the second call
    // would meet the first file and fail on the existing table t.
    const QString path = MakeDatabase(QStringLiteral("data/a.db"));
    MakeDatabase(QStringLiteral("data/A.db"));
    ASSERT_TRUE(QFile::link(path, FFolder.FilePath(QStringLiteral("link.db"))));
    TMetadataList list;
    TDLSQLiteMetadata *model = list.OpenDatabase(path, QStringLiteral("a"), false, {});
    // The first name reaches the file through a link, the second through a folder sub that is
    // never created, so that one has to be resolved by tidying the path text.
    for (const QString &other :
         {FFolder.FilePath(QStringLiteral("link.db")), FFolder.FilePath(QStringLiteral("data/./sub/../a.db"))}) {
        SCOPED_TRACE(other.toStdString());
        // The alias and the flag differ from the first call, but a file already open gives back
        // its model and adds no entry.
        EXPECT_EQ(list.OpenDatabase(other, QStringLiteral("other"), true, {}), model);
        EXPECT_EQ(list.Count(), 1);
    }
    list.OpenDatabase(FFolder.FilePath(QStringLiteral("data/A.db")), QStringLiteral("b"), false, {});
    EXPECT_EQ(list.Count(), 2) << "a name in other letters is another file";
    EXPECT_EQ(list.GetMetadata(FFolder.FilePath(QStringLiteral("link.db"))), model);
    // Aliases are matched without regard to case, unlike file names. The match also shows that the
    // model kept the alias "a" when it was opened again as "other".
    EXPECT_EQ(list.FindAlias(QStringLiteral("A")), model);
}

// The view calls answer(), which is not built into SQLite. Creating the view works all the same,
// because SQLite looks the function up only when the view is used; reading its columns is what
// needs the extension.
TEST_P(TMetadataListTest, TheProfilesExtensionsAreLoadedBeforeTheSchemaIsRead)
{
    const QString path =
        MakeDatabase(QStringLiteral("ext.db"), QStringLiteral("create table t(a); create view v as select answer() "
                                                              "as x from t;"));
    {
        // Without the extension the view's columns cannot be read.
        TMetadataList list;
        // The open may throw or not. Either way the database has to stay in the list, because one
        // unreadable view does not make the file unusable.
        try {
            list.OpenDatabase(path, QStringLiteral("plain"), false, {});
        } catch (const ECustomException &) {
        }
        ASSERT_EQ(list.Count(), 1);
        const auto &views = list.Items(0)->Views();
        // A view that is missing and a view without fields are both accepted; what matters is that
        // no columns were read.
        EXPECT_TRUE(views.IsEmpty() || views.Items(0)->Fields().IsEmpty());
    }
    // The profile is stored under the canonical path, with the extension and its entry point. The
    // first list is already destroyed, so the next one reads the schema from scratch.
    FSettings.ExtensionProfiles()->Remember(QFileInfo(path).canonicalFilePath(), SchemaTestAnswerExtension(),
                                            QStringLiteral("answer_init"));
    TMetadataList list;
    QStringList failures;
    // Extension errors are collected in the last argument. An empty list, together with the view's
    // one field, shows that the extension was there before the schema was read.
    TDLSQLiteMetadata *model = list.OpenDatabase(path, QStringLiteral("ext"), false, {}, &failures);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(u'\n').toStdString();
    ASSERT_EQ(model->Views().Count(), 1);
    EXPECT_EQ(model->Views().Items(0)->Fields().Count(), 1);
    EXPECT_EQ(list.CurrentMetadata(), model);
}

TEST_P(TMetadataListTest, ClosingSelectsTheNeighbourAndForgetsTheLayouts)
{
    TMetadataList list;
    TDLSQLiteMetadata *first = list.OpenDatabase(MakeDatabase(QStringLiteral("1.db")), QStringLiteral("c1"), false, {});
    list.OpenDatabase(MakeDatabase(QStringLiteral("2.db")), QStringLiteral("c2"), false, {});
    TDLSQLiteMetadata *third = list.OpenDatabase(MakeDatabase(QStringLiteral("3.db")), QStringLiteral("c3"), false, {});
    // Layouts are filed under the alias, and the diagram of the same database under a key derived
    // from it. Closing c1 has to drop both, while the entry of c3 shows that others are left
    // alone.
    list.SetLayout(QStringLiteral("c1"), QStringLiteral("layout"));
    list.SetLayout(GetDiagramLayoutKey(QStringLiteral("c1")), QStringLiteral("diagram"));
    list.SetLayout(QStringLiteral("c3"), QStringLiteral("kept"));

    list.SelectItem(QStringLiteral("c1"), QStringLiteral("t"));
    ASSERT_NE(list.CurrentObject(), nullptr);
    EXPECT_EQ(list.CurrentMetadata(), first);
    QString alias;
    QString item;
    list.GetCurrentItemName(alias, item);
    EXPECT_EQ(alias + u'.' + item, QStringLiteral("c1.t"));
    // An object name that is not found still leaves its database selected.
    list.SelectItem(QStringLiteral("c1"), QStringLiteral("nothing"));
    EXPECT_EQ(list.CurrentMetadata(), first);

    // The service is not given the list, yet it answers with a layout set on it.
    MetadataLists::RegisterLayoutCacheService();
    EXPECT_EQ(GetLayoutCache()->GetLayout(QStringLiteral("c3")), QStringLiteral("kept"));
    // c1 is the first entry and has no predecessor, so the selection goes to the database that
    // moves up to index 0. c3 shifts from index 2 to 1.
    list.CloseCurrentDatabase();
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.CurrentItem(), list.Items(0));
    EXPECT_EQ(list.GetLayout(QStringLiteral("c1")), QString());
    EXPECT_EQ(list.GetLayout(GetDiagramLayoutKey(QStringLiteral("c1"))), QString());
    EXPECT_EQ(list.GetLayout(QStringLiteral("c3")), QStringLiteral("kept"));
    EXPECT_EQ(list.Items(1), third);

    list.CloseAllDatabases();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.CurrentItem(), nullptr);
    EXPECT_EQ(list.CurrentMetadata(), nullptr);
}

// Complements the case where the first entry is closed: from index 1 of three, the selection steps
// back to index 0 and not on to the one that follows.
TEST_P(TMetadataListTest, ClosingTheMiddleOfThreeSelectsTheOneBeforeAndKeepsTheOthersOpen)
{
    TMetadataList list;
    TDLSQLiteMetadata *first = list.OpenDatabase(MakeDatabase(QStringLiteral("1.db")), QStringLiteral("m1"), false, {});
    TDLSQLiteMetadata *middle =
        list.OpenDatabase(MakeDatabase(QStringLiteral("2.db")), QStringLiteral("m2"), false, {});
    TDLSQLiteMetadata *last = list.OpenDatabase(MakeDatabase(QStringLiteral("3.db")), QStringLiteral("m3"), false, {});
    list.SelectItem(QStringLiteral("m2"), QStringLiteral("t"));
    ASSERT_EQ(list.CurrentMetadata(), middle);

    list.CloseCurrentDatabase();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0), first);
    EXPECT_EQ(list.Items(1), last);
    EXPECT_EQ(list.CurrentMetadata(), first);
    EXPECT_EQ(list.CurrentItem(), first);
    EXPECT_EQ(list.FindAlias(QStringLiteral("m2")), nullptr);
    // The right pointers in the list do not prove that the right connection was closed, so each
    // remaining database also has to accept an insert.
    for (TDLSQLiteMetadata *open : {first, last}) {
        SCOPED_TRACE(open->AliasName().toStdString());
        ASSERT_NE(open->Database(), nullptr);
        EXPECT_TRUE(open->Database()->Connected());
        EXPECT_NO_THROW(open->Database()->Execute(QStringLiteral("insert into t values (1)")));
    }
}

TEST_P(TMetadataListTest, TheSelectionFollowsADesignersRenameAndStaysThroughAnEmptyRefresh)
{
    TMetadataList list;
    TDLSQLiteMetadata *model =
        list.OpenDatabase(MakeDatabase(QStringLiteral("r.db"), QStringLiteral("create table t(a); create table u(b);")),
                          QStringLiteral("r"), false, {});
    list.SelectItem(QStringLiteral("r"), QStringLiteral("t"));
    QObject *selected = list.CurrentObject();
    ASSERT_NE(selected, nullptr);

    int updates = 0;
    // Hooked up only after the selection above, so the counter starts at zero and counts just what
    // the refresh and the rename cause.
    list.OnBeginUIUpdate = [&](QObject *) { ++updates; };
    // The selected object must be the very same one afterwards, so an unchanged schema may not be
    // rebuilt with new objects.
    model->Refresh();
    EXPECT_EQ(list.CurrentObject(), selected);
    EXPECT_EQ(updates, 0) << "a refresh without changes selects nothing anew";

    // The two Editor calls bracket a change, and ApplyingChanges is true only between them. The
    // rename goes straight to the database, so the selected t no longer exists by that name when
    // the second call comes.
    list.EditorBeforeApplyChanges();
    EXPECT_TRUE(list.ApplyingChanges());
    model->Database()->Execute(QStringLiteral("alter table t rename to renamed"));
    // Carries nothing but the new name, which is enough for the list to find the table and select
    // it again with a single update.
    TSQLiteTableInfo edited;
    edited.SetTableNameIdent({QStringLiteral("renamed")});
    list.EditorAfterApplyChanges(&edited);
    EXPECT_FALSE(list.ApplyingChanges());
    QString alias;
    QString item;
    list.GetCurrentItemName(alias, item);
    EXPECT_EQ(item, QStringLiteral("renamed"));
    EXPECT_EQ(updates, 1);
}

TEST_P(TMetadataListTest, AFailingOpenLeavesNothingAndSortingFollowsTheSetting)
{
    TMetadataList list;
    // The bytes are no SQLite header. Unlike the database with one unreadable view, this file
    // cannot be read at all, so no entry may remain.
    const QString garbage = FFolder.WriteFile(QStringLiteral("bad.db"), QByteArray(4096, 'x'));
    EXPECT_ANY_THROW(list.OpenDatabase(garbage, QStringLiteral("bad"), false, {}));
    EXPECT_TRUE(list.IsEmpty());

    list.OpenDatabase(MakeDatabase(QStringLiteral("z.db")), QStringLiteral("zeta"), false, {});
    list.OpenDatabase(MakeDatabase(QStringLiteral("a.db")), QStringLiteral("Alpha"), false, {});
    EXPECT_EQ(list.Items(0)->AliasName(), QStringLiteral("zeta")) << "in the order of opening";
    // The setting alone does not reorder the list; AlphaSort applies it, and "Alpha" moves before
    // "zeta" although it was opened later.
    FSettings.SortDatabases = true;
    list.AlphaSort();
    EXPECT_EQ(list.Items(0)->AliasName(), QStringLiteral("Alpha"));

    QStringList executed;
    // Set on the list after both databases were opened, and it still hears a statement run
    // directly on one of them.
    list.AfterExecute = [&](QObject *, const QString &ASQL) { executed << ASQL; };
    list.Items(0)->Database()->Execute(QStringLiteral("insert into t values (1)"));
    EXPECT_FALSE(executed.isEmpty());
}

// Runs each TEST_P above once per SQLite library; without it they would have no parameter to run
// with.
INSTANTIATE_SQLITE_LIBRARY_TEST(TMetadataListTest);

} // namespace

#include "Tessaly.MetadataList.test.moc"
