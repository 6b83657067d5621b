// SPDX-License-Identifier: GPL-3.0-or-later
// The schema browser in the real main window, offscreen: a database opened
// from the File menu shows its tables with counts, a schema change keeps the
// tree's expansion and selection, and the Data tab holds the selected table's rows.
#include "browser/Tessaly.SchemaBrowser.h"
#include "BrowserWindowTest.h"

#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/ObjectEditorFixture.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/ModalScript.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/ApplicationErrors.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/objecteditor/ObjectEditorStartup.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

using BrowserTests::Pump;

namespace {

using BrowserTests::ScreenshotPath;

class TSchemaBrowserWindowTest : public BrowserTests::TBrowserWindowTest {};

} // namespace

TEST_F(TSchemaBrowserWindowTest, AnOpenedDatabaseShowsItsTablesWithCountsAndTheDataTabItsRows)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(a);"
                                          "insert into t values (1), (2), (3);"
                                          "create table orders(id integer primary key, item text);"
                                          "insert into orders(item) values ('tea'), ('cake');"
                                          "create view cheap as select item from orders where id > 1;"));
    OpenWindow();
    // The object tabs serve the Data and DDL tabs; no view shows the designers, so their commands stay off.
    const auto enabled = [this](const char *AName) {
        TBarAction *action =
            BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
        return action != nullptr && action->isEnabled();
    };
    EXPECT_FALSE(FModel->UnavailableActions().contains(QStringLiteral("acViewDataTab")));
    EXPECT_FALSE(enabled("acViewDataTab")) << "in front already";
    EXPECT_TRUE(enabled("acViewDDLTab"));
    EXPECT_FALSE(enabled("acNewTable"));
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    ASSERT_NE(Node({"shop", "Tables", "orders"}), nullptr);
    Advance(1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node({"shop", "Tables", "orders (2)"}) != nullptr; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Node({"shop", "Tables", "t (3)"}) != nullptr; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Node({"shop", "Views", "cheap (1)"}) != nullptr; }, 20000));

    // Expanded and selected nodes stay through a schema change.
    QTreeWidgetItem *orders = Node({"shop", "Tables", "orders"});
    orders->setExpanded(true);
    Node({"shop", "Tables", "orders", "Columns"})->setExpanded(true);
    Tree()->setCurrentItem(orders);
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([this] { return DataTab() != nullptr && DataTab()->DataSet()->Active(); }, 60000));
    TTessalyDataViewModel *tab = DataTab();
    EXPECT_EQ(tab->DataSet()->FieldByName(QStringLiteral("item"))->AsString(), QStringLiteral("tea"));

    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    ASSERT_NE(metadata, nullptr);
    metadata->Database()->Execute(QStringLiteral("create table a_first(x)"));
    metadata->Refresh();
    Pump();
    orders = Node({"shop", "Tables", "orders"});
    ASSERT_NE(orders, nullptr);
    EXPECT_TRUE(orders->isExpanded());
    EXPECT_TRUE(Node({"shop", "Tables", "orders", "Columns"})->isExpanded());
    EXPECT_FALSE(Node({"shop", "Tables", "a_first"})->isExpanded());
    EXPECT_EQ(Tree()->currentItem(), orders);
    Advance(1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node({"shop", "Tables", "a_first (0)"}) != nullptr; }, 20000));
    EXPECT_EQ(tab->DataSet()->FieldByName(QStringLiteral("item"))->AsString(), QStringLiteral("tea"));

    // The picture of the tree with its counts; a few pixels tell that the rows are drawn.
    Tree()->collapseItem(Node({"shop", "Tables", "orders", "Columns"}));
    Pump();
    qobject_cast<QWidget *>(FForm.data())->grab().save(ScreenshotPath(QStringLiteral("browser_main_window_with_data")));
    const QImage image = Tree()->grab().toImage();
    image.save(ScreenshotPath(QStringLiteral("browser_tree_with_counts")));
    const QRect row = Tree()->visualItemRect(Node({"shop", "Tables", "orders"}));
    const QPoint offset = Tree()->viewport()->mapTo(Tree(), QPoint(0, 0));
    const qreal ratio = image.devicePixelRatio();
    const QColor ground =
        image.pixelColor((offset + QPoint(Tree()->viewport()->width() - 4, row.center().y())) * ratio);
    int inked = 0;
    for (int x = row.left(); x < row.left() + 160 && x < Tree()->viewport()->width(); ++x) {
        const QColor pixel = image.pixelColor((offset + QPoint(x, row.center().y())) * ratio);
        inked += pixel != ground ? 1 : 0;
    }
    EXPECT_GT(inked, 10) << "the icon and the text with the count";
}

// Every node of a large schema shows its count in the window, the tree painting
// again after each batch of them.
TEST_F(TSchemaBrowserWindowTest, EveryTableOfALargeSchemaShowsItsCount)
{
    constexpr int Tables = 800;
    const QString fileName = FFolder.FilePath(QStringLiteral("many.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        QString script = QStringLiteral("begin;");
        for (int i = 0; i < Tables; ++i) {
            script += QStringLiteral("create table t%1(a);").arg(i, 4, 10, QLatin1Char('0'));
            if (i % 2 != 0) {
                script += QStringLiteral("insert into t%1 values (1);").arg(i, 4, 10, QLatin1Char('0'));
            }
        }
        database.Execute(script + QStringLiteral("commit;"));
    }
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *group = Node({"many", "Tables"});
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->childCount(), Tables);
    group->setExpanded(true);
    Advance(1200);
    const auto everyCount = [&] {
        for (int i = 0; i < Tables; ++i) {
            if (group->child(i)->text(0) != QStringLiteral("t%1 (%2)").arg(i, 4, 10, QLatin1Char('0')).arg(i % 2)) {
                return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor(everyCount, 60000));
    EXPECT_TRUE(Tree()->updatesEnabled()) << "the tree paints again after the last batch";
    EXPECT_EQ(Node({"many", "Tables", "t0001 (1)"})->icon(0).isNull(), false) << "a count keeps the node's icon";
}

// The Data tab showed a table that was dropped: the reload read freed schema
// objects and the program crashed. Each way of dropping it leaves the tab on the
// next selection or on nothing.
TEST_F(TSchemaBrowserWindowTest, TheDataTabLetsGoOfATableDroppedEachWay)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MakeDatabase(fileName, QStringLiteral("create table t(a);"
                                          "create table orders(id integer primary key, item text);"
                                          "insert into orders(item) values ('tea');"
                                          "create table parts(id integer primary key, name text);"
                                          "create table stock(id integer primary key, amount int);"));
    OpenWindow();
    ApplicationErrors::InstallHandler();
    QStringList shown;
    TModalScript errors;
    for (int i = 0; i < 6; ++i) {
        errors.Then([&shown](QWidget &ADialog) {
            shown.append(ADialog.windowTitle());
            ADialog.close();
        });
    }
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    ASSERT_NE(Node({"shop", "Tables", "orders"}), nullptr);
    auto *window = qobject_cast<QWidget *>(FForm.data());
    const auto show = [&](const char *ATable) {
        Tree()->setFocus();
        Tree()->setCurrentItem(Node({"shop", "Tables", ATable}));
        Pump();
        TTessalyDataViewModel *tab = DataTab();
        return tab != nullptr &&
               QTest::qWaitFor([tab] { return tab->DataSet()->Active() && !tab->RefreshPending(); }, 5000);
    };
    const struct {
        const char *Table;
        const char *Way;
    } cases[] = {{"orders", "the Object menu"}, {"parts", "the Del key"}, {"stock", "another program"}};
    for (const auto &drop : cases) {
        SCOPED_TRACE(drop.Way);
        ASSERT_TRUE(show(drop.Table));
        TTessalyDataViewModel *tab = DataTab();
        if (QLatin1String(drop.Way) == QLatin1String("the Object menu")) {
            FDialogs.AnswerOption(0);
            Trigger("acDeleteItem_Menu");
        } else if (QLatin1String(drop.Way) == QLatin1String("the Del key")) {
            window->activateWindow();
            Tree()->setFocus();
            FModel->UpdateActions();
            FDialogs.AnswerOption(0);
            QTest::keyClick(Tree(), Qt::Key_Delete);
            Pump();
        } else {
            TDLSQLiteDatabase other;
            other.SetFileName(fileName);
            other.Open();
            other.Execute(QStringLiteral("drop table stock"));
        }
        EXPECT_EQ(FDialogs.PendingAnswers(), 0) << "the question was asked";
        const QString dropped = QString::fromLatin1(drop.Table);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
                if (metadata != nullptr && metadata->Database() != nullptr) {
                    metadata->Database()->CheckForChanges();
                }
                Advance(200);
                return Node({"shop", "Tables", drop.Table}) == nullptr;
            },
            10000));
        // The tab shows what the tree selects now, or nothing; never the dropped table.
        Advance(500);
        ASSERT_EQ(DataTab(), tab);
        EXPECT_TRUE(tab->DataSet()->TableName() != dropped || !tab->DataSet()->Active());
        if (tab->DataSet()->Active()) {
            EXPECT_NE(tab->CurrentObject(), nullptr);
        }
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_EQ(Node({"shop", "Tables"})->childCount(), 1) << "t alone is left";
    EXPECT_TRUE(shown.isEmpty()) << shown.join(u',').toStdString();
    ApplicationErrors::RemoveHandler();
}

// An attached database's tables showed in the main database's list, unmarked,
// and the header named the main file for them; after an alias was renamed the
// header said "No database". Its objects sit under its own node, the header
// names the file of what is selected, and no database once it is closed.
TEST_F(TSchemaBrowserWindowTest, AnAttachedDatabaseHasItsOwnNodeAndTheHeaderNamesItsFile)
{
    const QString shop = FFolder.FilePath(QStringLiteral("shop.db"));
    const QString extra = FFolder.FilePath(QStringLiteral("extra.db"));
    MainViewModelTests::CreateDatabase(shop);
    MakeDatabase(extra, QStringLiteral("create table stock(item text)"));
    OpenWindow();
    FDialogs.AnswerFile(shop);
    Trigger("acFileOpen");
    FDialogs.AnswerFile(extra);
    Trigger("acFileAttach");
    Pump();
    ASSERT_NE(Node({"shop", "Tables", "t"}), nullptr);
    EXPECT_EQ(Node({"shop", "Tables", "stock"}), nullptr) << "not among the main database's tables";
    ASSERT_NE(Node({"shop", "extra", "Tables", "stock"}), nullptr);
    QLabel *database = qobject_cast<QWidget *>(FForm.data())->findChild<QLabel *>(QStringLiteral("DatabaseLabel"));
    ASSERT_NE(database, nullptr);
    const auto header = [&] {
        Advance(200);
        return FModel->DatabaseDescription() + QStringLiteral(" | ") + FModel->FileDescription();
    };

    Tree()->setCurrentItem(Node({"shop", "extra", "Tables", "stock"}));
    EXPECT_EQ(header(), QStringLiteral("Database: extra (attached to shop) | File: ") + extra);
    EXPECT_EQ(database->text(), FModel->DatabaseDescription());
    Tree()->setCurrentItem(Node({"shop", "Tables", "t"}));
    EXPECT_EQ(header(), QStringLiteral("Database: shop | File: ") + shop);

    // A new alias: the header follows it.
    TModalScript alias;
    alias.Then([](QWidget &ADialog) {
        auto *edit = ADialog.findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("store"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    Trigger("acFileRenameAlias");
    EXPECT_EQ(alias.StepsLeft(), 0);
    ASSERT_NE(Node({"store"}), nullptr);
    EXPECT_EQ(header(), QStringLiteral("Database: store | File: ") + shop);

    Trigger("acFileClose");
    EXPECT_EQ(Tree()->topLevelItemCount(), 0);
    EXPECT_EQ(header(), QStringLiteral("No database | "));
    EXPECT_EQ(database->text(), QStringLiteral("No database"));
}

// An idle window woke its main thread about 32 times a second: the tree's busy
// poll, the record counter's tick and the Data tab's tick repeated with nothing
// to do. They run while they have work and then sleep; a hold wakes the poll again.
TEST_F(TSchemaBrowserWindowTest, AnIdleWindowHasNoRepeatingWorkLeft)
{
    const QString fileName = MakeFile(QStringLiteral("idle.db"), QStringLiteral("create table t(a);"
                                                                                "insert into t values (1), (2), (3);"));
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    Advance(1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node({"idle", "Tables", "t (3)"}) != nullptr; }, 20000));
    // What is left repeating on the window's scheduler: the main view model's automatic save alone.
    const auto settled = [&] {
        for (int pass = 0; pass < 40 && FScheduler.PendingCount() > 1; ++pass) {
            Advance(250);
        }
        return FScheduler.PendingCount() == 1;
    };
    EXPECT_TRUE(settled()) << FScheduler.PendingCount() << " entries";

    // The user's transaction marks the database busy; the poll, woken, takes the mark away after the commit.
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    const QString idleText = Node({"idle"})->text(0);
    database->Execute(QStringLiteral("begin; insert into t values (4);"));
    Pump();
    EXPECT_GT(FScheduler.PendingCount(), 1);
    database->Execute(QStringLiteral("commit"));
    Advance(1200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Node({"idle", "Tables", "t (4)"}) != nullptr; }, 20000));
    EXPECT_EQ(Node({"idle"})->text(0), idleText);
    EXPECT_TRUE(settled()) << FScheduler.PendingCount() << " entries";
}
