// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.DbCommon.BaseMetadata.h"

#include "schema/SchemaTestSetup.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Checks how the schema model finds objects by name, splits and counts tables, reports property
// changes and orders objects by dependency. The fixture's tests work on FMetadata, which
// googletest builds anew for each of them; the helpers put named tables and views into its lists
// and hand back the raw pointers, so that results can be compared by identity. Lookups then run
// against those lists, also after renames, removals and insertions. The tests without the fixture
// build their own objects and, where these are fields, tables or views, call PrepareSchemaTests
// first.
class TBaseMetadataTest : public ::testing::Test {
protected:
    void SetUp() override { PrepareSchemaTests(); }

    // An empty ASchema stands for main: a table added that way is found both as "t" and as
    // "main.t". Callers keep the pointer for comparison and do not delete it.
    TSQLiteTableInfo *AddTable(const QString &ASchema, const QString &AName)
    {
        auto *table = new TSQLiteTableInfo();
        table->SetSchemaName(ASchema);
        table->SetTableName(AName);
        FMetadata.Tables().Add(table);
        return table;
    }

    // Views have their own list and name setter, so FindTable does not see a view named v, while
    // FindObject reaches both kinds.
    TSQLiteViewInfo *AddView(const QString &ASchema, const QString &AName)
    {
        auto *view = new TSQLiteViewInfo();
        view->SetSchemaName(ASchema);
        view->SetViewName(AName);
        FMetadata.Views().Add(view);
        return view;
    }

    TBaseMetadata FMetadata;
};

// Property-change log of one object.
class TChangeLog : public QObject {
public:
    // The sender is ignored and repeats are kept, so the length of Names tells how often a
    // notification came, not just for which property.
    void Changed(QObject *, const QString &AName) { Names << AName; }
    QStringList Names;
};

} // namespace

// Letter case is folded for ASCII letters alone. "ÄPFEL" therefore finds Äpfel and not äpfel: P,
// F, E and L fold, while Ä and ä stay different letters, and both tables can exist side by side.
TEST_F(TBaseMetadataTest, FindsObjectsByNameAsSQLiteDoes)
{
    TSQLiteTableInfo *plain = AddTable(QString(), QStringLiteral("t"));
    TSQLiteTableInfo *upperUmlaut = AddTable(QString(), QStringLiteral("\u00c4pfel"));
    TSQLiteTableInfo *lowerUmlaut = AddTable(QString(), QStringLiteral("\u00e4pfel"));
    TSQLiteTableInfo *aux = AddTable(QStringLiteral("aux"), QStringLiteral("t"));
    // Inside double quotes the bracket and the dot belong to the name, so "a]b.c" is one part, not
    // a schema followed by a table.
    TSQLiteTableInfo *odd = AddTable(QString(), QStringLiteral("a]b.c"));
    TSQLiteTableInfo *spaced = AddTable(QString(), QStringLiteral("My Table"));
    TSQLiteViewInfo *view = AddView(QStringLiteral("temp"), QStringLiteral("v"));

    struct TCase {
        const char *Text;
        // A null Table marks a name that must not be found; the expected return value is derived
        // from it.
        TBaseTableInfo *Table;
    };
    const TCase cases[] = {
        {"t", plain},
        {"T", plain},
        {"main.t", plain},
        {"MAIN.[T]", plain},
        {"\"main\".\"t\"", plain},
        {"`t`", plain},
        {"aux.t", aux},
        {"AUX.T", aux},
        {"[aux].t", aux},
        {"other.t", nullptr},
        {"\u00c4pfel", upperUmlaut},
        {"\u00e4pfel", lowerUmlaut},
        {"\u00c4PFEL", upperUmlaut},
        {"\u00e4PFEL", lowerUmlaut},
        {"\"a]b.c\"", odd},
        {"main.\"A]B.C\"", odd},
        {"[My Table]", spaced},
        {"\"my table\"", spaced},
        {"my table", spaced},
        {"v", nullptr},
        {"", nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Text);
        // Starting from an existing table shows that a failed search overwrites its out parameter:
        // after "other.t" found must be null, not still plain.
        TBaseTableInfo *found = plain;
        EXPECT_EQ(FMetadata.FindTable(QString::fromUtf8(c.Text), found), c.Table != nullptr);
        EXPECT_EQ(found, c.Table);
    }
    TBaseViewInfo *foundView = nullptr;
    EXPECT_TRUE(FMetadata.FindView(QStringLiteral("TEMP.V"), foundView));
    EXPECT_EQ(foundView, view);
    TMetadataBaseItem *object = nullptr;
    EXPECT_TRUE(FMetadata.FindObject(QStringLiteral("temp.v"), object));
    EXPECT_EQ(object, view);
    EXPECT_TRUE(FMetadata.FindObject(QStringLiteral("[aux].[t]"), object));
    EXPECT_EQ(object, aux);
}

// Quotes are stripped before comparing, but the number of parts counts. "[a.b]" is one part and
// "a.b" is two, so they differ, and "main.t" differs from "t" because no default schema is filled
// in here, unlike in FindTable.
TEST(SameObjectName, ComparesQualifiedNamesPartByPart)
{
    struct TCase {
        const char *A;
        const char *B;
        bool CaseSensitive;
        bool Same;
    };
    const TCase cases[] = {
        {"t", "t", true, true},
        {"t", "T", false, true},
        {"t", "T", true, false},
        {"[t]", "\"t\"", true, true},
        {"main.t", "[main].[t]", true, true},
        {"main.t", "t", false, false},
        {"\u00c4pfel", "\u00e4pfel", false, false},
        {"[a.b]", "\"a.b\"", true, true},
        {"[a.b]", "a.b", true, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(std::string(c.A) + " / " + c.B);
        EXPECT_EQ(SameObjectName(QString::fromUtf8(c.A), QString::fromUtf8(c.B), c.CaseSensitive), c.Same);
    }
}

// Lookups must follow changes made to items after they entered the list, since the setters are
// called on the items themselves and not through FMetadata.
TEST_F(TBaseMetadataTest, NameIndexFollowsRenamesRemovalsAndDuplicates)
{
    TSQLiteTableInfo *first = AddTable(QString(), QStringLiteral("t"));
    TSQLiteTableInfo *second = AddTable(QString(), QStringLiteral("T"));
    EXPECT_EQ(FMetadata.FindTable(QString(), QStringLiteral("t")), first) << "the first of a name wins";
    // The rename must uncover the second table: "t" and "T" are one name to the lookup, and the
    // later holder was hidden behind the first.
    first->SetTableName(QStringLiteral("renamed"));
    EXPECT_EQ(FMetadata.FindTable(QString(), QStringLiteral("t")), second);
    EXPECT_EQ(FMetadata.FindTable(QString(), QStringLiteral("RENAMED")), first);
    // Changing the schema alone also moves the entry, so the old unqualified name stops matching
    // although the table name is unchanged.
    first->SetSchemaName(QStringLiteral("aux"));
    EXPECT_EQ(FMetadata.FindTable(QString(), QStringLiteral("renamed")), nullptr);
    EXPECT_EQ(FMetadata.FindTable(QStringLiteral("aux"), QStringLiteral("renamed")), first);
    FMetadata.RemoveTable(second);
    EXPECT_EQ(FMetadata.FindTable(QString(), QStringLiteral("t")), nullptr);
    auto *inserted = new TSQLiteTableInfo();
    inserted->SetTableName(QStringLiteral("renamed"));
    inserted->SetSchemaName(QStringLiteral("aux"));
    // List position decides between equal names, not the time of adding: at index 0 the new table
    // stands before first, which has the same schema and name.
    FMetadata.Tables().Insert(0, inserted);
    EXPECT_EQ(FMetadata.FindTable(QStringLiteral("aux"), QStringLiteral("renamed")), inserted)
        << "an insertion before the first of a name takes over";
    FMetadata.Clear();
    EXPECT_EQ(FMetadata.FindTable(QStringLiteral("aux"), QStringLiteral("renamed")), nullptr);
}

// SplitTables fills UserTables and SystemTables from Tables by the system flag. The counts span
// both groups: one index on each table gives 2, and the single trigger gives 1.
TEST_F(TBaseMetadataTest, SplitsTablesAndCountsIndexesAndTriggers)
{
    TSQLiteTableInfo *user = AddTable(QString(), QStringLiteral("t"));
    TSQLiteTableInfo *system = AddTable(QString(), QStringLiteral("sqlite_stat1"));
    system->SetIsSystemTable(true);
    user->Indexes().Add(new TSQLiteIndexInfo());
    user->Triggers().Add(new TSQLiteTriggerInfo());
    system->Indexes().Add(new TSQLiteIndexInfo());
    FMetadata.SplitTables();
    ASSERT_EQ(FMetadata.UserTables().Count(), 1);
    EXPECT_EQ(FMetadata.UserTables().First(), user);
    ASSERT_EQ(FMetadata.SystemTables().Count(), 1);
    EXPECT_EQ(FMetadata.SystemTables().First(), system);
    EXPECT_EQ(FMetadata.IndexCount(), 2);
    EXPECT_EQ(FMetadata.TriggerCount(), 1);
    EXPECT_EQ(user->Owner(), &FMetadata);
    EXPECT_NO_THROW(FMetadata.RefreshSchema());
    // Both options are moved away from the values expected after Clear, so the last two checks
    // prove that Clear resets the options as well as the lists.
    FMetadata.SetIgnoreRefreshErrors(false);
    FMetadata.SetIncludeSystemTables(true);
    FMetadata.Clear();
    EXPECT_EQ(FMetadata.Tables().Count(), 0);
    EXPECT_EQ(FMetadata.UserTables().Count(), 0);
    EXPECT_TRUE(FMetadata.IgnoreRefreshErrors());
    EXPECT_FALSE(FMetadata.IncludeSystemTables());
}

// The type text is built from Size and Scale: "10" and "2" give NUMERIC(10, 2). Precision is set
// to "7" and must not show up in it.
TEST(TBaseFieldInfo, FullTypeAndRenames)
{
    PrepareSchemaTests();
    TSQLiteFieldInfo field;
    field.SetSQLType(QStringLiteral("NUMERIC"));
    EXPECT_EQ(field.FullSQLType(), QStringLiteral("NUMERIC"));
    field.SetSize(QStringLiteral("10"));
    EXPECT_EQ(field.FullSQLType(), QStringLiteral("NUMERIC(10)"));
    field.SetScale(QStringLiteral("2"));
    field.SetPrecision(QStringLiteral("7"));
    EXPECT_EQ(field.FullSQLType(), QStringLiteral("NUMERIC(10, 2)"));

    TChangeLog log;
    field.AddObserver(TPropertyChangedEvent(&log, &TChangeLog::Changed));
    field.SetFieldName(QStringLiteral("a"));
    // Setting the same value again must stay silent. Of the three name changes the first and the
    // third are logged, and SetPKDisplay adds nothing.
    field.SetFieldName(QStringLiteral("a"));
    field.SetFieldName(QStringLiteral("A"));
    field.SetPKDisplay(true);
    EXPECT_EQ(log.Names, QStringList({"FieldName", "FieldName"})) << "a change of letter case is a change";

    TSQLiteFieldInfo other;
    other.SetFieldName(QStringLiteral("a"));
    // The comparer registered for TIdentString is case sensitive, so "A" and "a" count as
    // different, although name lookups treat them as equal.
    const TPropertyComparer &comparer = TPropertyComparer::GetComparer(QMetaType::fromType<TIdentString>());
    EXPECT_FALSE(comparer.SameProperty(&field, &other, QStringLiteral("FieldName")));
    other.SetFieldName(QStringLiteral("A"));
    EXPECT_TRUE(comparer.SameProperty(&field, &other, QStringLiteral("FieldName")));
}

// Deleting column a empties the index on "A" alone, which then leaves the list, while the index on
// a and b shrinks to b. The index field is matched to the column without regard to case.
TEST(TBaseTableInfo, ColumnRemovalDropsEmptiedIndexes)
{
    PrepareSchemaTests();
    TSQLiteTableInfo table;
    table.AddField(QStringLiteral("a"));
    table.AddField(QStringLiteral("b"));
    // CreateIndexInfo returns the base type; the cast relies on a SQLite table creating SQLite
    // indexes. Each index is then added to the list explicitly.
    auto *single = static_cast<TSQLiteIndexInfo *>(table.CreateIndexInfo());
    single->AddIndexField(QStringLiteral("A"));
    table.Indexes().Add(single);
    auto *pair = static_cast<TSQLiteIndexInfo *>(table.CreateIndexInfo());
    pair->AddIndexField(QStringLiteral("a"));
    pair->AddIndexField(QStringLiteral("b"));
    table.Indexes().Add(pair);

    QStringList deleted;
    struct TDeleteLog : QObject {
        QStringList *Names;
        void Deleted(QObject *, const QString &AName) { *Names << AName; }
    } deleteLog;
    deleteLog.Names = &deleted;
    table.OnFieldDelete = TDeleteEvent(&deleteLog, &TDeleteLog::Deleted);
    table.Fields().Delete(0);
    EXPECT_EQ(deleted, QStringList{"a"});
    ASSERT_EQ(table.Indexes().Count(), 1) << "the one-column index went with its column";
    EXPECT_EQ(table.Indexes().First(), pair);
    EXPECT_EQ(pair->IndexFieldsDisplay(), QStringLiteral("b"));
    EXPECT_EQ(table.FieldByName(QStringLiteral("B")), table.Fields().First());
    EXPECT_EQ(table.FieldByName(QStringLiteral("a")), nullptr);
}

TEST(SortMetadataItems, OrdersUsersAfterWhatTheyUse)
{
    PrepareSchemaTests();
    std::vector<std::unique_ptr<TMetadataBaseItem>> owned;
    // Tables and views have different name setters, so the item is probed for its kind. The item
    // is stored in owned, which frees it at the end; the sorted list holds plain pointers.
    auto make = [&owned](TMetadataBaseItem *AItem, const QString &AName) {
        if (auto *table = qobject_cast<TSQLiteTableInfo *>(AItem)) {
            table->SetTableName(AName);
        } else if (auto *view = qobject_cast<TSQLiteViewInfo *>(AItem)) {
            view->SetViewName(AName);
        }
        owned.emplace_back(AItem);
        return AItem;
    };
    TMetadataBaseItem *child = make(new TSQLiteTableInfo(), QStringLiteral("a_child"));
    TMetadataBaseItem *parent = make(new TSQLiteTableInfo(), QStringLiteral("Z_parent"));
    TMetadataBaseItem *view = make(new TSQLiteViewInfo(), QStringLiteral("a_view"));
    TMetadataBaseItem *other = make(new TSQLiteTableInfo(), QStringLiteral("m"));
    child->References().Add(parent);
    child->References().Add(child);
    view->References().Add(child);

    // Ignoring case, the tables by name are a_child, m, Z_parent. The child must wait for its
    // parent, so m and Z_parent come first, then a_child, and a_view last.
    QList<QObject *> list{view, other, parent, child};
    EXPECT_TRUE(BaseMetadata::SortMetadataItems(list));
    EXPECT_EQ(list, (QList<QObject *>{other, parent, child, view}))
        << "tables by name, a parent before its child, views after tables; a self-reference is no cycle";

    // A cycle is broken at its first item by name; the rest keep their order.
    parent->References().Add(view);
    // Now parent needs view, view needs child and child needs parent. Only m is free and goes
    // first; a_child is then taken although its parent is still waiting, which frees a_view and
    // after it Z_parent. The false result reports the cycle, yet the list still holds all four
    // items.
    list = {view, other, parent, child};
    EXPECT_FALSE(BaseMetadata::SortMetadataItems(list));
    EXPECT_EQ(list, (QList<QObject *>{other, child, view, parent}));

    QList<QObject *> empty;
    EXPECT_TRUE(BaseMetadata::SortMetadataItems(empty));
    EXPECT_TRUE(empty.isEmpty());
}

// A class that does not derive from the list's item type is ignored and the previous class stays;
// a derived class is accepted.
TEST(TKorrinObjectList, ItemClassKeepsToItsBase)
{
    TKorrinObjectList<TBaseTableInfo> tables;
    tables.SetItemClass(&TBaseFieldInfo::staticMetaObject);
    EXPECT_EQ(tables.ItemClass(), &TBaseTableInfo::staticMetaObject);
    tables.SetItemClass(&TSQLiteTableInfo::staticMetaObject);
    EXPECT_EQ(tables.ItemClass(), &TSQLiteTableInfo::staticMetaObject);
}
