// SPDX-License-Identifier: GPL-3.0-or-later
// The schema browser in the real main window, offscreen: a database opened
// from the File menu shows its tables with counts, a schema change keeps the
// tree's expansion and selection, and the Data tab holds the selected table's rows.
#include "browser/Tessaly.SchemaBrowser.h"
#include "BrowserWindowTest.h"

#include "browser/Tessaly.TreeViewAdapter.SQLiteMetadata.h"
#include "dataset/Fields.h"
#include "support/QtPrinters.h"

#include <QImage>

using BrowserTests::Pump;

namespace {

using BrowserTests::ScreenshotPath;

class TSchemaBrowserWindowTest : public BrowserTests::TBrowserWindowTest {};

} // namespace

TEST_F(TSchemaBrowserWindowTest, AnOpenedDatabaseShowsItsTablesWithCountsAndTheDataTabItsRows)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    MainViewModelTests::CreateDatabase(fileName);
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.Open();
        database.Execute(QStringLiteral("insert into t values (1), (2), (3);"
                                        "create table orders(id integer primary key, item text);"
                                        "insert into orders(item) values ('tea'), ('cake');"
                                        "create view cheap as select item from orders where id > 1;"));
    }
    OpenWindow();
    // The object tabs serve the Data tab alone: the commands of the others stay off.
    const auto enabled = [this](const char *AName) {
        TBarAction *action =
            BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
        return action != nullptr && action->isEnabled();
    };
    EXPECT_TRUE(enabled("acViewDataTab"));
    EXPECT_FALSE(enabled("acViewDDLTab"));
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
    TTessalyDataViewModel *tab = DataTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->DataSet()->Active());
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
