// SPDX-License-Identifier: GPL-3.0-or-later
// The schema tree's nodes over a real database under the six display
// options: groups, details, system and shadow tables, schemas, texts with
// counts and icons.
#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "BrowserTesting.h"

#include "browser/Tessaly.RecordCounter.h"
#include "support/QtPrinters.h"
#include "system/Korrin.System.Rtti.h"

using BrowserTests::Pump;

namespace {

// Fixture with one database that has plain tables, an index, a trigger, a view and a virtual
// table, and an adapter showing the list it was opened into. Tests switch the adapter's options
// and read the tree back through Node and Children, so expectations are written as the texts a
// user sees.
class TSchemaTreeTest : public BrowserTests::TBrowserTest {
protected:
    void SetUp() override
    {
        TBrowserTest::SetUp();
        // The expected nodes and counts come from this script. The fts5 table brings its own f_
        // shadow tables, analyze creates sqlite_stat1, and the space in [q t] makes a name that
        // needs quoting. The table q t gets one row and t gets two, so view v also has two.
        FMetadata =
            Open(QStringLiteral("db"), QStringLiteral("create table t(id integer primary key, name text);"
                                                      "create index t_name on t(name);"
                                                      "create trigger t_ins after insert on t begin select 1; end;"
                                                      "create view v as select id from t;"
                                                      "create virtual table f using fts5(b);"
                                                      "create table [q t](a); insert into [q t] values (1);"
                                                      "insert into t(name) values ('a'), ('b'); analyze;"));
        ASSERT_NE(FMetadata, nullptr);
        FAdapter = std::make_unique<TTreeViewAdapterSQLiteMetadata>(&FScheduler);
        FAdapter->SetMetadataList(FList.get());
    }
    void TearDown() override
    {
        // The adapter was given plain pointers to the base's scheduler and list, so it goes before
        // the base tears down.
        FAdapter.reset();
        TBrowserTest::TearDown();
    }
    // The node reached through the texts of APath from the top.
    QObject *Node(const QStringList &APath) const
    {
        // A null node stands for the top of the tree, so an empty path returns null without a
        // failure.
        QObject *node = nullptr;
        for (const QString &text : APath) {
            QObject *found = nullptr;
            for (int i = 0; i < FAdapter->GetItemCount(node) && found == nullptr; ++i) {
                QObject *child = FAdapter->GetItem(node, i);
                // Nodes match by displayed text, and the first match wins. With record counts on,
                // a path has to include the count, as in "q t (1)".
                if (FAdapter->GetText(child) == text) {
                    found = child;
                }
            }
            if (found == nullptr) {
                // The failure is recorded but the test goes on. Children would then list the top
                // nodes, because null also means the top.
                ADD_FAILURE() << "no node " << text.toStdString();
                return nullptr;
            }
            node = found;
        }
        return node;
    }
    // Texts of the direct children, in the adapter's order, so comparing the list checks the
    // sequence as well as the content.
    QStringList Children(const QStringList &APath) const
    {
        QStringList texts;
        QObject *node = Node(APath);
        for (int i = 0; i < FAdapter->GetItemCount(node); ++i) {
            texts.append(FAdapter->GetText(FAdapter->GetItem(node, i)));
        }
        return texts;
    }

    // Doubles as the tree node of the database: the tests pass it straight to GetIconName. The
    // fixture does not delete it.
    TDLSQLiteMetadata *FMetadata = nullptr;
    std::unique_ptr<TTreeViewAdapterSQLiteMetadata> FAdapter;
};

// Each option is its own bit, so a case can combine them: ByType | Details is 3, and System |
// Shadow is 24.
enum TOption { Details = 1, ByType = 2, ByAttached = 4, System = 8, Shadow = 16 };

} // namespace

TEST_F(TSchemaTreeTest, NodesFollowTheDisplayOptions)
{
    const QStringList shadows = {QStringLiteral("f_config"), QStringLiteral("f_content"), QStringLiteral("f_data"),
                                 QStringLiteral("f_docsize"), QStringLiteral("f_idx")};
    const QStringList groups = {QStringLiteral("Tables"), QStringLiteral("Virtual Tables"), QStringLiteral("Views")};
    const struct {
        int Options;
        QStringList Path;
        // In tree order: q t comes before t although it was created later, then the virtual table,
        // the view, the system tables and the shadow tables. An empty list means a node without
        // children, such as t without Details, or the Indexes group of q t, which has no index.
        QStringList Children;
    } cases[] = {
        {0, {"db"}, {"q t", "t", "f", "v"}},
        {System, {"db"}, {"q t", "t", "f", "v", "sqlite_master", "sqlite_stat1"}},
        {System | Shadow, {"db"}, QStringList{"q t", "t", "f", "v", "sqlite_master", "sqlite_stat1"} + shadows},
        {ByType, {"db"}, groups},
        {ByType | Shadow, {"db"}, groups + QStringList{"Shadow Tables"}},
        {ByType | System | Shadow, {"db"}, groups + QStringList{"System Tables", "Shadow Tables"}},
        {ByType | System, {"db", "System Tables"}, {"sqlite_master", "sqlite_stat1"}},
        {ByType | Shadow, {"db", "Shadow Tables"}, shadows},
        {ByType, {"db", "Views"}, {"v"}},
        {ByType, {"db", "Tables", "t"}, {}},
        {ByType | Details, {"db", "Tables", "t"}, {"Columns", "Indexes", "Triggers"}},
        {ByType | Details, {"db", "Tables", "t", "Columns"}, {"[id]: integer", "[name]: text"}},
        {ByType | Details, {"db", "Tables", "t", "Indexes"}, {"t_name"}},
        {ByType | Details, {"db", "Tables", "t", "Triggers"}, {"t_ins"}},
        {ByType | Details, {"db", "Tables", "q t", "Indexes"}, {}},
        {ByType | Details, {"db", "Views", "v"}, {"Columns", "Triggers"}},
        {ByType | Details, {"db", "Virtual Tables", "f"}, {}},
        {ByAttached, {"db"}, {"main"}},
        {ByAttached | ByType, {"db", "main"}, groups},
        {ByAttached, {"db", "main"}, {"q t", "t", "f", "v"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.join(u'/').toStdString() + " options " + std::to_string(c.Options));
        // The cases share one adapter, so all five options are set for each of them, those that
        // are off included. Otherwise a case would inherit options from the one before it. The
        // mask yields the bit's value, not 1: Shadow gives 16, which counts as true.
        FAdapter->SetShowObjectDetails(c.Options & Details);
        FAdapter->SetGroupObjectsByType(c.Options & ByType);
        FAdapter->SetGroupObjectsByAttached(c.Options & ByAttached);
        FAdapter->SetShowSystemTables(c.Options & System);
        FAdapter->SetShowShadowTables(c.Options & Shadow);
        EXPECT_EQ(Children(c.Path), c.Children);
    }
}

TEST_F(TSchemaTreeTest, IconsNamesAndCounts)
{
    // With these three on, a path runs through database, attached name, type group, object, detail
    // group and detail, as in db/main/Tables/t/Indexes/t_name.
    FAdapter->SetShowObjectDetails(true);
    FAdapter->SetGroupObjectsByType(true);
    FAdapter->SetGroupObjectsByAttached(true);
    const struct {
        QStringList Path;
        const char *Icon;
    } icons[] = {
        {{"db"}, "pngDatabaseConnected"},
        {{"db", "main"}, "pngFileAttach"},
        {{"db", "main", "Tables"}, "pngTables"},
        {{"db", "main", "Views"}, "pngViews"},
        {{"db", "main", "Virtual Tables"}, "pngVirtualTables"},
        {{"db", "main", "Tables", "t"}, "pngTable"},
        {{"db", "main", "Views", "v"}, "pngView"},
        {{"db", "main", "Virtual Tables", "f"}, "pngVirtualTable"},
        {{"db", "main", "Tables", "t", "Columns"}, "pngColumns"},
        {{"db", "main", "Tables", "t", "Indexes", "t_name"}, "pngIndexes"},
        {{"db", "main", "Tables", "t", "Triggers", "t_ins"}, "pngTrigger"},
    };
    for (const auto &c : icons) {
        SCOPED_TRACE(c.Path.join(u'/').toStdString());
        EXPECT_EQ(FAdapter->GetIconName(Node(c.Path)), QString::fromLatin1(c.Icon));
    }
    // GetName gives the name quoted for SQL, while the path finds the same node by its unquoted
    // text.
    EXPECT_EQ(FAdapter->GetName(Node({"db", "main", "Tables", "q t"})), QStringLiteral("[q t]"));
    EXPECT_EQ(FAdapter->GetRoot(), FList.get());
    // The root has to be the metadata list. A single database is refused with an exception, even
    // one that is in the list.
    EXPECT_THROW(FAdapter->SetRoot(FMetadata), EInvalidCast);

    // Counts join the text once they arrive and leave it when switched off.
    FAdapter->SetGroupObjectsByAttached(false);
    FAdapter->SetShowRecordCounts(true);
    Advance(1200);
    // Looks for one entry instead of comparing the whole list, because t is in the same group and
    // its count may arrive at another time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Children({"db", "Tables"}).contains(QStringLiteral("q t (1)")); }, 20000));
    // The view selects from t, which has two rows. It is the only view, so the whole list can be
    // compared.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Children({"db", "Views"}) == QStringList{"v (2)"}; }, 20000));
    FAdapter->SetShowRecordCounts(false);
    // Read without waiting: the text has to lose its count as soon as the option is off.
    EXPECT_EQ(Children({"db", "Views"}), QStringList{"v"});

    // Busy while the user's transaction is open.
    FMetadata->Database()->Execute(QStringLiteral("begin"));
    EXPECT_EQ(FAdapter->GetIconName(FMetadata), QStringLiteral("pngDatabaseBusy"));
    FMetadata->Database()->Execute(QStringLiteral("commit"));
    EXPECT_EQ(FAdapter->GetIconName(FMetadata), QStringLiteral("pngDatabaseConnected"));

    // A closed connection shows the access error.
    FMetadata->Database()->Close();
    EXPECT_EQ(FAdapter->GetIconName(FMetadata), QStringLiteral("pngDatabaseAccessError"));
}
