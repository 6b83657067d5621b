// SPDX-License-Identifier: GPL-3.0-or-later
// The query builder tab in the real main window: opened from its command, fed
// with the current database's schema, composed by mouse (tables from the tree,
// ticked columns, a link drawn between two columns, the grid's combo editors),
// and built into a new SQL tab that runs it.
#include "editing/Tessaly.QueryBuilderView.h"

#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"

#include "browser/Tessaly.DBGrid.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/grid/DBGridModel.h"
#include "system/Korrin.System.Encoding.Chsdet.h"
#include "system/Tessaly.Folders.h"

#include "editing/Korrin.QueryBuilder.h"
#include "editing/Korrin.SQLiteMetaProvider.h"
#include "editing/Tessaly.QueryBuilderViewFactory.h"
#include "editing/Tessaly.QueryBuilderViewModel.h"
#include "editing/Tessaly.SQLViewModel.h"

#include "shell/MainViewModelTestTools.h"
#include "shell/MainWindowFixture.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"
#include "schema/Korrin.SQLite3.Metadata.h"
#include "schema/Tessaly.MetadataList.h"
#include "sql/Korrin.SQLite3.Parser.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.Query.h"
#include "sqlite/Tessaly.DbCache.h"
#include "dataset/Fields.h"
#include "support/TempFolder.h"
#include "support/TestPaths.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Services.h"
#include "system/MainThreadBusy.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGraphicsView>
#include <QLabel>
#include <QMenu>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using MainWindowTesting::Pump;

// Returns as soon as ACondition holds and gives up after ten seconds. Each round handles events
// for at most about 20 milliseconds, so the condition is asked again soon. It is asked once more
// at the end, so a change from the last round still counts; it is therefore called repeatedly and
// should have no side effects.
bool WaitFor(const std::function<bool()> &ACondition)
{
    QDeadlineTimer deadline(10000);
    while (!ACondition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ACondition();
}

// The tests work on three plain pointers into the open window: the builder's view, its tab model
// and the builder control. OpenBuilder fills them, or the test itself where the tab comes from an
// SQL tab. They are null before that, and TreeItem, Tick, MenuCommand, SourceIndex and InDiagram
// use FBuilder unchecked, so they need an open builder. Mouse input goes to the points the builder
// reports for its own parts, so it follows the boxes wherever they are laid out.
class TQueryBuilderWindowTest : public TMainWindowFixture {
protected:
    static void SetUpTestSuite()
    {
        TMainWindowFixture::SetUpTestSuite();
        // Registered once for the suite. This static method hides the base class's method of the
        // same name, so it has to call that one itself.
        RegisterEncodingDetectorChsdet();
    }
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetAutoSaveFiles(false);
    }
    // The services of the SQL views are not among these: OpenShop registers them, because one test
    // needs a window without them.
    void RegisterServices() override
    {
        InstallHelperParser();
        SQLViewModel::RegisterServices();
        QueryBuilderViews::RegisterServices();
        MetadataLists::RegisterLayoutCacheService();
    }
    // The window with the shop database open and current.
    void OpenShop(bool AWithSQLTabs = true)
    {
        // This has to happen before OpenWindow, so that the window finds the services, or their
        // absence, from the start.
        if (AWithSQLTabs) {
            SQLViews::RegisterServices();
        }
        const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
        // The rows are chosen for the joins: Ann has the orders 50 and 150, Bob has 7.5, Cid has
        // none, and order 4 names a customer 9 that does not exist. The table gone is there to be
        // dropped by a test, and the fts5 table brings shadow tables that the tree must leave out.
        MakeDatabase(
            fileName,
            QStringLiteral("CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, city TEXT);"
                           "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer_id INTEGER, amount REAL);"
                           "CREATE TABLE gone(x);"
                           "CREATE VIEW big AS SELECT * FROM orders WHERE amount > 100;"
                           "CREATE VIRTUAL TABLE notes USING fts5(body);"
                           "INSERT INTO customers VALUES (1, 'Ann', 'Berlin'), (2, 'Bob', 'Paris'), (3, 'Cid', 'Rome');"
                           "INSERT INTO orders VALUES (1, 1, 50), (2, 1, 150), (3, 2, 7.5), (4, 9, 1);"));
        OpenWindow(1100, 760);
        FDialogs.AnswerFile(fileName);
        Action("acFileOpen")->trigger();
        Pump();
        ASSERT_NE(FModel->CurrentMetadata(), nullptr);
    }
    // The window with the shop database open and a builder tab showing its schema.
    void OpenBuilder(bool AWithSQLTabs = true)
    {
        OpenShop(AWithSQLTabs);
        // A failed ASSERT in OpenShop leaves just OpenShop, so the failure has to be asked for
        // here before the window is used.
        if (HasFatalFailure()) {
            return;
        }
        // Brings the enabled states up to date with the opened database before one of them is
        // asserted.
        FModel->UpdateActions();
        ASSERT_NE(Action("acQueryBuilder"), nullptr);
        ASSERT_TRUE(Action("acQueryBuilder")->isEnabled());
        Action("acQueryBuilder")->trigger();
        Pump();
        FView = Window()->findChild<TTessalyQueryBuilderView *>();
        ASSERT_NE(FView, nullptr);
        // A new tab first restores its layout, and a restore clears the builder. Tables added
        // before that was over would be lost.
        ASSERT_TRUE(WaitFor([this] { return FView->LayoutRestored(); }));
        // The new tab is expected in front, so the selected view model is the builder's.
        FTab = qobject_cast<TTessalyQueryBuilderViewModel *>(FModel->ViewModels()->Selected());
        ASSERT_NE(FTab, nullptr);
        FBuilder = FView->QueryBuilder();
    }
    QTreeWidgetItem *TreeItem(const QString &AText) const
    {
        // The search goes through all levels of the tree and compares the whole text, so "orders"
        // does not find "main.orders". When several items match, the first one is returned.
        const QList<QTreeWidgetItem *> found =
            FBuilder->MetadataTree()->findItems(AText, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    void DoubleClickTree(const QString &AText)
    {
        QTreeWidgetItem *item = TreeItem(AText);
        ASSERT_NE(item, nullptr) << AText.toStdString();
        QTreeWidget *tree = FBuilder->MetadataTree();
        // An item outside the visible part of the tree has no rectangle to click, so it is
        // scrolled into view before its position is asked for.
        tree->scrollToItem(item);
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
        Pump();
    }
    // Runs an item of the diagram's context menu as a click would.
    void MenuCommand(const QString &ACaption)
    {
        // The menu is built but not shown, so no popup loop has to be ended. The caption must
        // match entirely, dots included. The menu lives until the return after Pump(), so its
        // action is still there while the command runs.
        std::unique_ptr<QMenu> menu = FBuilder->CreatePopupMenu(QPointF(-500, -500));
        for (QAction *action : menu->actions()) {
            if (action->text() == ACaption) {
                action->trigger();
                Pump();
                return;
            }
        }
        ADD_FAILURE() << "no menu item " << ACaption.toStdString();
    }
    // The builder gives its anchors in scene coordinates, while mouse events sent to the viewport
    // need viewport coordinates.
    QPoint InDiagram(const QPointF &AScenePos) const { return FBuilder->Diagram()->mapFromScene(AScenePos); }
    // Compares the table's name and not its alias. If the table is in the diagram twice, the first
    // source is found; -1 means it is not there.
    int SourceIndex(const QString &ATable) const
    {
        for (int i = 0; i < int(FBuilder->Model().Sources.size()); ++i) {
            if (FBuilder->Model().Sources[size_t(i)].Table == ATable) {
                return i;
            }
        }
        return -1;
    }
    void Tick(const QString &ATable, const QString &AColumn)
    {
        // The table must already be in the diagram, otherwise the index handed to CheckBoxAnchor
        // is -1.
        QTest::mouseClick(FBuilder->Diagram()->viewport(), Qt::LeftButton, {},
                          InDiagram(FBuilder->CheckBoxAnchor(SourceIndex(ATable), AColumn)));
        Pump();
    }

    TTessalyQueryBuilderView *FView = nullptr;
    TTessalyQueryBuilderViewModel *FTab = nullptr;
    TKorrinQueryBuilder *FBuilder = nullptr;
};

} // namespace

TEST_F(TQueryBuilderWindowTest, ComposesAJoinByMouseAndRunsItInANewSQLTab)
{
    OpenBuilder();
    EXPECT_EQ(FModel->ViewModels()->Selected()->Title(), QStringLiteral("SQL builder"));
    ASSERT_NE(TreeItem(QStringLiteral("customers")), nullptr);
    ASSERT_NE(TreeItem(QStringLiteral("big")), nullptr) << "views are offered";
    EXPECT_EQ(TreeItem(QStringLiteral("big"))->parent()->text(0), QStringLiteral("Views"));

    DoubleClickTree(QStringLiteral("customers"));
    DoubleClickTree(QStringLiteral("orders"));
    ASSERT_EQ(FBuilder->Model().Sources.size(), 2u);
    Tick(QStringLiteral("customers"), QStringLiteral("name"));
    Tick(QStringLiteral("orders"), QStringLiteral("amount"));
    EXPECT_TRUE(FBuilder->Model().IsColumnChecked(SourceIndex(QStringLiteral("customers")), QStringLiteral("name")));

    // A link drawn from customers.id to orders.customer_id.
    QWidget *viewport = FBuilder->Diagram()->viewport();
    const QPoint from =
        InDiagram(FBuilder->ColumnAnchor(SourceIndex(QStringLiteral("customers")), QStringLiteral("id")));
    const QPoint to =
        InDiagram(FBuilder->ColumnAnchor(SourceIndex(QStringLiteral("orders")), QStringLiteral("customer_id")));
    // The pointer goes by way of the halfway point, so the builder sees a movement and not just a
    // jump to the target. The column where the drag began becomes the link's left side, the one
    // where it ended the right side.
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    Pump();
    ASSERT_EQ(FBuilder->Model().Links.size(), 1u);
    EXPECT_EQ(FBuilder->Model().Links[0].LeftColumn, QStringLiteral("id"));
    EXPECT_EQ(FBuilder->Model().Links[0].RightColumn, QStringLiteral("customer_id"));

    // Criteria typed into the grid, the sort chosen in its combo editor.
    QTableWidget *grid = FBuilder->Grid();
    // Each ticked column has a row in the order of ticking: customers.name is row 0, orders.amount
    // row 1, and row 2 is blank. The criterion below therefore applies to amount and the sort to
    // name.
    ASSERT_EQ(grid->rowCount(), 3) << "two rows and the blank one";
    grid->item(1, TKorrinQueryBuilder::gcCriteria)->setText(QStringLiteral("> 10"));
    Pump();
    grid->setCurrentCell(0, TKorrinQueryBuilder::gcSortType);
    // The combo box is an editor and exists while its cell is being edited, so the cell is opened
    // before the combo is looked for.
    grid->editItem(grid->item(0, TKorrinQueryBuilder::gcSortType));
    auto *combo = grid->findChild<QComboBox *>(QStringLiteral("GridCombo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 3);
    combo->setCurrentIndex(2);
    // A QComboBox emits activated() when a user picks an entry, not on setCurrentIndex(), so the
    // signal is emitted by hand. Index 2 is the last of the three entries, Descending.
    emit combo->activated(2);
    Pump();
    EXPECT_EQ(FBuilder->Model().Columns[0].SortType, TQueryColumn::TSortType::stDescending);
    // The model has the new sort at once, but the cell's text may follow later, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return grid->item(0, TKorrinQueryBuilder::gcSortType)->text() == u"Descending"; }));

    // The tab model follows: its SQL and its layout.
    EXPECT_TRUE(FTab->SQL().contains(QLatin1String("INNER JOIN [orders] ON [customers].[id] = [orders].[customer_id]")))
        << FTab->SQL().toStdString();
    EXPECT_TRUE(FTab->Layout().contains(QLatin1String("table=\"orders\""))) << FTab->Layout().toStdString();
    EXPECT_FALSE(FTab->Saved());

    // The context menu offers the view's commands, bound to the window's actions.
    std::unique_ptr<QMenu> menu = FBuilder->CreatePopupMenu(QPointF(-500, -500));
    QStringList captions;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator()) {
            captions << action->text();
            EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
        }
    }
    // The captions are compared as a list, so their order counts too; separators were left out
    // above.
    EXPECT_EQ(captions, QStringList({QStringLiteral("Build SQL"), QStringLiteral("Build and Execute SQL"),
                                     QStringLiteral("Rearrange layout"), QStringLiteral("Load layout..."),
                                     QStringLiteral("Save layout...")}));

    // The window may have SQL tabs already, so the new ones are counted from here.
    const int before = int(FModel->SQLTabs().size());
    FModel->UpdateActions();
    ASSERT_TRUE(Action("acBuildAndExecuteSQL")->isEnabled());
    Action("acBuildAndExecuteSQL")->trigger();
    Pump();
    ASSERT_EQ(FModel->SQLTabs().size(), before + 1);
    auto *sqlTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
    ASSERT_NE(sqlTab, nullptr);
    EXPECT_EQ(sqlTab->SQL(), FTab->SQL());
    TDLQuery *result = sqlTab->DataSet();
    ASSERT_TRUE(result != nullptr && result->Active()) << sqlTab->QueryStatus().toStdString();
    QStringList rows;
    for (result->First(); !result->Eof(); result->Next()) {
        rows << result->Fields().Field(0)->AsString() + u'|' + result->Fields().Field(1)->AsString();
    }
    // Of the four orders, the link drops order 4, whose customer 9 does not exist, and the
    // criterion "> 10" drops Bob's 7.5. Ann's 50 and 150 remain.
    EXPECT_EQ(rows, QStringList({QStringLiteral("Ann|50"), QStringLiteral("Ann|150")}));
    // The tab is on screen: its editor holds the SQL, its grid the rows.
    auto *sqlView = qobject_cast<QWidget *>(sqlTab->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(sqlView, nullptr);
    EXPECT_TRUE(sqlView->isVisible());
    EXPECT_EQ(sqlView->SynMemo()->text(), FTab->SQL());
    // The grid is checked besides the dataset, so a result that did not reach the screen is
    // noticed.
    EXPECT_EQ(sqlView->Grid()->Model()->rowCount(), 2);

    // Build SQL alone puts the SQL into another new tab without running it.
    FModel->ViewModels()->SetSelected(FTab);
    Action("acBuildSQL")->trigger();
    Pump();
    // Still counted from before the first build: one tab from the run and one from this command.
    ASSERT_EQ(FModel->SQLTabs().size(), before + 2);
    EXPECT_EQ(FModel->SQLTabs().last()->SQL(), FTab->SQL());
    // A tab whose query has not run may have no dataset at all, so null passes here as well as an
    // inactive one.
    TDLQuery *notRun = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last())->DataSet();
    EXPECT_FALSE(notRun && notRun->Active());
    // The window asks about the two unsaved scripts as it closes: discard them.
    FDialogs.AnswerOption(1);
}

TEST_F(TQueryBuilderWindowTest, RestoresLayoutsAndFollowsTheSchema)
{
    OpenBuilder();
    // A virtual table is offered, with the columns its module knows; its shadow tables are not.
    ASSERT_NE(TreeItem(QStringLiteral("notes")), nullptr);
    EXPECT_EQ(TreeItem(QStringLiteral("notes"))->parent()->text(0), QStringLiteral("Tables"));
    // SQLite keeps an fts5 table's content in real tables named after it, notes_data among them.
    // They are in the schema, so the builder has to filter them out.
    EXPECT_EQ(TreeItem(QStringLiteral("notes_data")), nullptr);
    DoubleClickTree(QStringLiteral("notes"));
    ASSERT_EQ(FBuilder->Model().Sources.size(), 1u);
    EXPECT_EQ(FBuilder->Model().Sources[0].Columns, QStringList{QStringLiteral("body")});
    FBuilder->Clear();

    int restores = 0;
    // A restore clears the builder: the diagram's source count drops to none and comes back.
    QObject::connect(FBuilder, &TKorrinQueryBuilder::Changed, FBuilder, [&] {
        // Counted from here on, so the Clear() above is not included.
        if (FBuilder->Model().Sources.empty()) {
            ++restores;
        }
    });
    QString error;
    ASSERT_TRUE(FBuilder->SetSQL(QStringLiteral("SELECT c.name FROM customers c, gone g"), error))
        << error.toStdString();
    // The tab model learns of the builder's change with a delay, so the layout is read once it
    // mentions the second table.
    ASSERT_TRUE(WaitFor([this] { return FTab->Layout().contains(QLatin1String("gone")); }));
    const QString layout = FTab->Layout();

    // The layout the builder shows already: told on, nothing restored.
    FView->SetLayout(QString());
    FView->SetLayout(layout);
    Pump();
    EXPECT_EQ(restores, 1) << "the empty layout was restored once";
    restores = 0;
    // The blank at the end makes this a different text for the same diagram, so it is restored.
    // The second call brings the text the tab already has and must not restore again.
    FTab->SetLayout(layout + QStringLiteral(" "));
    FTab->SetLayout(layout + QStringLiteral(" "));
    Pump();
    EXPECT_EQ(restores, 1) << "the same text twice restores once";

    // The schema changes under the tab: the dropped table leaves the diagram.
    FModel->CurrentMetadata()->Database()->Execute(QStringLiteral("DROP TABLE gone"));
    Pump();
    ASSERT_TRUE(WaitFor([this] { return !FTab->Layout().contains(QLatin1String("gone")); }));
    // The SELECT above put customers and gone into the diagram, so after the drop customers is
    // left.
    EXPECT_EQ(FBuilder->Model().Sources.size(), 1u);
    EXPECT_EQ(TreeItem(QStringLiteral("gone")), nullptr);

    // SQL outside the builder's subset is refused and kept as text.
    const QString before = FTab->Layout();
    FView->LoadIntoSQLBuilder(nullptr, QStringLiteral("SELECT * FROM customers LIMIT 2"));
    EXPECT_FALSE(FView->ImportError().isEmpty());
    // After a refusal the tab's SQL and its diagram differ: the SQL is the refused text, while the
    // layout checked below is still the one from before.
    EXPECT_EQ(FTab->SQL(), QStringLiteral("SELECT * FROM customers LIMIT 2"));
    // isVisibleTo() asks whether the label itself is hidden within the view, whether or not the
    // window is on screen at the moment.
    EXPECT_TRUE(FView->findChild<QLabel *>(QStringLiteral("QueryBuilderMessage"))->isVisibleTo(FView));
    EXPECT_EQ(FTab->Layout(), before);
    // An import that works clears the earlier error. The back-quoted names come out in brackets
    // and the alias is kept, so `o`.`amount` becomes [o].[amount].
    FView->LoadIntoSQLBuilder(nullptr, QStringLiteral("SELECT `o`.`amount` FROM `orders` AS `o`"));
    EXPECT_TRUE(FView->ImportError().isEmpty()) << FView->ImportError().toStdString();
    EXPECT_TRUE(FTab->SQL().contains(QLatin1String("[o].[amount]"))) << FTab->SQL().toStdString();

    // The context menu saves the layout into a file and loads it back.
    const QString file = FFolder.FilePath(QStringLiteral("layouts/orders.xml"));
    FDialogs.AnswerFile(file);
    MenuCommand(QStringLiteral("Save layout..."));
    EXPECT_TRUE(FTab->Saved());
    QFile written(file);
    // The file lies in a subfolder this test does not create itself, so opening it shows that the
    // save did.
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file starts with the three bytes of the UTF-8 byte order mark, directly followed by the
    // XML declaration.
    EXPECT_TRUE(written.readAll().startsWith("\xEF\xBB\xBF<?xml"));
    FBuilder->Clear();
    // The builder is emptied first, so that the source found after loading can have come from the
    // file alone.
    ASSERT_TRUE(WaitFor([this] { return FTab->Layout().isEmpty(); }));
    EXPECT_FALSE(FTab->Saved());
    FDialogs.AnswerFile(file);
    MenuCommand(QStringLiteral("Load layout..."));
    ASSERT_TRUE(WaitFor([this] { return FBuilder->Model().Sources.size() == 1; }));
    // The alias shows that the file keeps more than the table's name.
    EXPECT_EQ(FBuilder->Model().Sources[0].Alias, QStringLiteral("o"));
    EXPECT_TRUE(FTab->Saved());

    // A file that cannot be written is told above the builder; the diagram stays.
    const QString blocker = FFolder.WriteFile(QStringLiteral("blocker"), "a file");
    // The path leads through blocker, which is a file, so no folder can be created beneath it and
    // the save has to fail.
    FDialogs.AnswerFile(blocker + QStringLiteral("/sub/layout.xml"));
    // The blank changes the layout's text but not the diagram it describes, so one source is still
    // expected after the failed save.
    FTab->SetLayout(FTab->Layout() + u' ');
    MenuCommand(QStringLiteral("Save layout..."));
    auto *message = FView->findChild<QLabel *>(QStringLiteral("QueryBuilderMessage"));
    EXPECT_TRUE(message->isVisibleTo(FView));
    EXPECT_TRUE(message->text().startsWith(QLatin1String("Failed to create folder: ")))
        << message->text().toStdString();
    EXPECT_EQ(FBuilder->Model().Sources.size(), 1u);
}

// While a statement of the connection runs, the restore waits for its end.
TEST_F(TQueryBuilderWindowTest, TheSQLTabsStatementOpensInANewBuilderTab)
{
    OpenShop();
    auto *sqlTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().first());
    ASSERT_NE(sqlTab, nullptr);
    FModel->ViewModels()->SetSelected(sqlTab);
    Pump();
    auto *sqlView = qobject_cast<QWidget *>(sqlTab->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(sqlView, nullptr);
    TKorrinSynMemo *editor = sqlView->SynMemo();
    editor->setFocus();
    // Types at the caret and returns the editor's whole text, not just what was typed. The second
    // use further down therefore adds to the first script.
    const auto type = [&](const QString &AText) {
        QTest::keyClicks(editor, AText);
        Pump();
        return editor->text();
    };
    // Two statements, the caret left in the second.
    const QString statement = QStringLiteral("SELECT c.name, o.amount FROM customers c LEFT JOIN orders o "
                                             "ON o.customer_id = c.id ORDER BY c.name DESC");
    const QString script = type(QStringLiteral("SELECT 1; ") + statement);
    // Makes sure that the editor put in nothing of its own while typing; the rest of the test
    // relies on this exact text.
    ASSERT_EQ(script, QStringLiteral("SELECT 1; ") + statement);
    FModel->UpdateActions();
    ASSERT_TRUE(Action("acLoadIntoSQLBuilder")->isEnabled());
    const int tabs = FModel->ViewModels()->Count();
    Action("acLoadIntoSQLBuilder")->trigger();
    Pump();

    ASSERT_EQ(FModel->ViewModels()->Count(), tabs + 1);
    FTab = qobject_cast<TTessalyQueryBuilderViewModel *>(FModel->ViewModels()->Selected());
    ASSERT_NE(FTab, nullptr) << "the new builder tab is in front";
    // The view is looked up through the new tab's own container, which leads to this tab's view
    // even if the window has others.
    FView = qobject_cast<QWidget *>(FTab->ViewContainer())->findChild<TTessalyQueryBuilderView *>();
    ASSERT_NE(FView, nullptr);
    ASSERT_TRUE(FView->isVisible());
    FBuilder = FView->QueryBuilder();
    // Two sources and one link can come from the second statement alone; SELECT 1, which the caret
    // had left, has neither.
    ASSERT_EQ(FBuilder->Model().Sources.size(), 2u);
    ASSERT_EQ(FBuilder->Model().Links.size(), 1u);
    EXPECT_EQ(FBuilder->Model().Links[0].Kind, TQueryLink::TJoinKind::jkLeft);
    EXPECT_TRUE(FTab->SQL().contains(QLatin1String("LEFT JOIN"))) << FTab->SQL().toStdString();
    EXPECT_TRUE(FTab->SQL().contains(QLatin1String("DESC"))) << FTab->SQL().toStdString();
    // Gives the new tab's first restore time to run. It would clear the diagram if the tab still
    // held an empty layout.
    Pump();
    EXPECT_FALSE(FTab->Layout().isEmpty()) << "the loaded diagram survives the tab's first restore";
    EXPECT_EQ(FBuilder->Model().Sources.size(), 2u);
    EXPECT_EQ(sqlTab->SQL(), script) << "the SQL tab is left as it was";
    Window()->activateWindow();
    const QImage image = Screenshots::Save(*Window(), QStringLiteral("QueryBuilder_loaded_from_SQL_tab"));
    QGraphicsView *diagram = FBuilder->Diagram();
    // The anchor goes from scene to viewport to window coordinates, and the pixel ratio then turns
    // it into a pixel of the image.
    const QPoint title = diagram->viewport()->mapTo(Window(), diagram->mapFromScene(FBuilder->TitleAnchor(0)));
    EXPECT_EQ(image.pixelColor(title * image.devicePixelRatio()), QApplication::palette().color(QPalette::Highlight));

    // SQL the builder cannot show is told; no builder tab stays and the SQL tab is untouched.
    FModel->ViewModels()->SetSelected(sqlTab);
    Pump();
    editor->setFocus();
    // This appends a third statement to the script, and the caret ends up in it, so the UNION is
    // what gets loaded.
    const QString refusedScript = type(QStringLiteral("; SELECT name FROM customers UNION SELECT city FROM customers"));
    QString told;
    // The answer is queued before the command is triggered. The step reads the message while the
    // box is still open and then ends it with mrOk.
    TModalScript answer;
    answer.Then([&told](QWidget &AMessage) {
        told = AMessage.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&AMessage)->SetModalResult(mrOk);
    });
    FModel->UpdateActions();
    Action("acLoadIntoSQLBuilder")->trigger();
    Pump();
    EXPECT_EQ(answer.StepsLeft(), 0);
    EXPECT_TRUE(told.startsWith(QLatin1String("The SQL cannot be shown in the query builder:"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1String("Compound SELECT"))) << told.toStdString();
    // The one tab above the starting count is the builder tab from the first load; the refused
    // statement added none.
    EXPECT_EQ(FModel->ViewModels()->Count(), tabs + 1);
    EXPECT_EQ(FModel->ViewModels()->Selected(), sqlTab);
    EXPECT_EQ(sqlTab->SQL(), refusedScript);
    // Answers in advance what the window asks about the unsaved script when it closes: discard it.
    FDialogs.AnswerOption(1);
}

// The settings' quote characters and keyword case reshape the builder's SQL at
// once; an unaliased expression keeps its text, so the result keeps its headings.
TEST_F(TQueryBuilderWindowTest, TheSettingsShapeTheBuiltSQLAndHeadingsStay)
{
    OpenBuilder();
    QString error;
    ASSERT_TRUE(FView->LoadSQL(QStringLiteral("SELECT c.city, COUNT(*), max(o.amount)+1 FROM customers c LEFT JOIN "
                                              "orders o ON o.customer_id = c.id GROUP BY c.city ORDER BY c.city"),
                               error))
        << error.toStdString();
    Pump();
    const QString brackets = FTab->SQL();
    EXPECT_TRUE(brackets.contains(QLatin1String("FROM   [customers] AS [c]"))) << brackets.toStdString();

    // The destructor puts the settings back even when an ASSERT leaves the test early, so the
    // changed quoting and case do not outlast the test.
    struct TRestore {
        TTessalySettings &Settings;
        ~TRestore()
        {
            Settings.SetQuoteChars(TTessalyBaseSettings::TQuoteChars::qcBrackets);
            Settings.SetCapitalization(TTessalyBaseSettings::TCapitalization::cpUpperCase);
        }
    } restore{FSettings};
    FSettings.SetQuoteChars(TTessalyBaseSettings::TQuoteChars::qcDoubleQuotes);
    FSettings.SetCapitalization(TTessalyBaseSettings::TCapitalization::cpLowerCase);
    Pump();
    const QString sql = FTab->SQL();
    SCOPED_TRACE(sql.toStdString());
    // The blanks are part of what is expected: keywords are padded, so "from" with three blanks is
    // seven characters long, as "select " is. The grouped column gets the new quotes, while
    // COUNT(*) and max(o.amount)+1 keep the case and spelling in which they were loaded.
    for (const char *part : {"select ", "from   \"customers\" as \"c\"", "left join \"orders\"", "group  by",
                             "\"c\".\"city\"", "COUNT(*)", "max(o.amount)+1"}) {
        EXPECT_TRUE(sql.contains(QLatin1String(part))) << part;
    }
    EXPECT_FALSE(sql.contains(u'[')) << "no name keeps the brackets";

    FModel->UpdateActions();
    ASSERT_TRUE(Action("acBuildAndExecuteSQL")->isEnabled());
    Action("acBuildAndExecuteSQL")->trigger();
    Pump();
    auto *sqlTab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
    ASSERT_NE(sqlTab, nullptr);
    EXPECT_EQ(sqlTab->SQL(), sql);
    TDLQuery *result = sqlTab->DataSet();
    ASSERT_TRUE(result != nullptr && result->Active()) << sqlTab->QueryStatus().toStdString();
    auto *sqlView = qobject_cast<QWidget *>(sqlTab->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(sqlView, nullptr);
    QStringList headings;
    const QAbstractItemModel *grid = sqlView->Grid()->Model();
    for (int i = 0; i < grid->columnCount(); ++i) {
        headings << grid->headerData(i, Qt::Horizontal).toString();
    }
    // SQLite heads a result column that has no alias with the expression's own text. Had the
    // builder rewritten max(o.amount)+1 with quotes, its heading would have changed too.
    for (const QString &heading :
         {QStringLiteral("city"), QStringLiteral("COUNT(*)"), QStringLiteral("max(o.amount)+1")}) {
        EXPECT_TRUE(headings.contains(heading)) << heading.toStdString() << " in " << headings.join(u',').toStdString();
    }
    Screenshots::Save(*Window(), QStringLiteral("QueryBuilder_lower_case_double_quotes_run"));
    result->First();
    // The rows are ordered by city, so Berlin comes before Paris and Rome. Ann's orders of 50 and
    // 150 give a count of 2 and a maximum of 150, to which the expression adds 1.
    EXPECT_EQ(result->Fields().Field(1)->AsString(), QStringLiteral("2")) << "Berlin: Ann's two orders";
    EXPECT_EQ(result->Fields().Field(2)->AsString(), QStringLiteral("151"));
    FDialogs.AnswerOption(1);
}

TEST_F(TQueryBuilderWindowTest, ALayoutRestoreWaitsForTheRunningStatement)
{
    OpenBuilder();
    QString error;
    ASSERT_TRUE(FBuilder->SetSQL(QStringLiteral("SELECT name FROM customers"), error)) << error.toStdString();
    ASSERT_TRUE(WaitFor([this] { return FTab->Layout().contains(QLatin1String("customers")); }));
    const QString layout = FTab->Layout();
    {
        // Marks the connection as busy until the end of the block, standing in for a running
        // statement.
        TMainThreadBusy::TScope busy(FModel->CurrentMetadata()->Database());
        FTab->SetLayout(QString());
        // Several rounds of events give a restore that does not wait the chance to run and be
        // noticed.
        for (int i = 0; i < 5; ++i) {
            TMainThreadBusy::Instance().PumpEvents();
        }
        EXPECT_TRUE(FView->LayoutPending());
        EXPECT_EQ(FBuilder->Model().Sources.size(), 1u) << "the diagram is not touched during the run";
    }
    // The scope has ended, so the pending restore can go through. It is the empty layout, which
    // clears the diagram.
    ASSERT_TRUE(WaitFor([this] { return !FView->LayoutPending(); }));
    EXPECT_TRUE(FBuilder->Model().Sources.empty());
    // With nothing running, the same call restores the diagram with no block in between.
    FTab->SetLayout(layout);
    ASSERT_TRUE(WaitFor([this] { return FBuilder->Model().Sources.size() == 1; }));
}

// Until the window can show SQL tabs, the builder's Build commands have nowhere to put the SQL.
TEST_F(TQueryBuilderWindowTest, WithoutSQLTabsTheBuildCommandsAreOff)
{
    // With false the SQL views' services stay unregistered, so the window has no way to make an
    // SQL tab.
    OpenBuilder(false);
    DoubleClickTree(QStringLiteral("customers"));
    Tick(QStringLiteral("customers"), QStringLiteral("name"));
    EXPECT_TRUE(FTab->SQL().contains(QLatin1String("[customers].[name]")));
    std::unique_ptr<QMenu> menu = FBuilder->CreatePopupMenu(QPointF(-500, -500));
    // This covers Build SQL and Build and Execute SQL. The layout commands need no SQL tab and are
    // not checked here.
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(QLatin1String("Build"))) {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
    // Triggering a disabled QAction does nothing, so the list of SQL tabs has to stay empty.
    Action("acBuildAndExecuteSQL")->trigger();
    Pump();
    EXPECT_TRUE(FModel->SQLTabs().isEmpty());

    // The prefix switch names the default database's objects as main.name.
    auto *prefix = FBuilder->findChild<QCheckBox *>(QStringLiteral("DatabasePrefixSwitch"));
    ASSERT_NE(prefix, nullptr);
    EXPECT_EQ(prefix->text(), QStringLiteral("Show \"main.\" prefix"));
    // The click goes to the left end, where the box itself is; the middle of a wide check box may
    // lie beyond its text, where a click has no effect.
    QTest::mouseClick(prefix, Qt::LeftButton, {}, QPoint(8, prefix->height() / 2));
    Pump();
    EXPECT_TRUE(FBuilder->ShowDatabasePrefix());
    EXPECT_NE(TreeItem(QStringLiteral("main.orders")), nullptr);
    // The prefix has to reach the SQL of a column that was ticked before the switch, not just the
    // names in the tree.
    ASSERT_TRUE(WaitFor([this] { return FTab->SQL().contains(QLatin1String("[main].[customers].[name]")); }))
        << FTab->SQL().toStdString();
    prefix->click();
    Pump();
    // With the prefix still on, the text would go on with [main] after FROM, so this match shows
    // that it is gone.
    ASSERT_TRUE(WaitFor([this] { return FTab->SQL().contains(QLatin1String("FROM   [customers]")); }))
        << FTab->SQL().toStdString();
}

TEST(QueryBuilderView, BracketsBackQuotedNames)
{
    // Without a back quote the text comes back untouched, as in the first case. Otherwise it is
    // put together again token by token with a blank after each, so `a b`.`c` becomes "[a b] . [c]
    // " and the text ends in a blank. A back quote inside a string literal is content and stays.
    const struct {
        const char *In;
        const char *Out;
    } Cases[] = {
        {"SELECT [a] FROM t", "SELECT [a] FROM t"},
        {"SELECT `a b`.`c` FROM `t`", "SELECT [a b] . [c] FROM [t] "},
        {"SELECT 'it`s' FROM `t`", "SELECT 'it`s' FROM [t] "},
    };
    for (const auto &test : Cases) {
        EXPECT_EQ(TTessalyQueryBuilderView::ConvertBacktickQuotes(QString::fromUtf8(test.In)),
                  QString::fromUtf8(test.Out))
            << test.In;
    }
}

TEST_F(TQueryBuilderWindowTest, ScreenshotsInBothSkins)
{
    // The painter manager is shared by the program. If it exists already, the test neither creates
    // it here nor takes it down at the end.
    const bool skins = LookAndFeel::PainterManagerExists();
    if (!skins) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    OpenBuilder();
    QString error;
    ASSERT_TRUE(FBuilder->SetSQL(QStringLiteral("SELECT c.name, SUM(o.amount) AS total FROM customers c "
                                                "LEFT JOIN orders o ON o.customer_id = c.id "
                                                "WHERE c.city <> 'Rome' GROUP BY c.name ORDER BY total DESC"),
                                 error))
        << error.toStdString();
    auto *panel = Window()->findChild<TTessalyMainViewPanel *>();
    for (const auto &[skin, name, dark] :
         {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
        SCOPED_TRACE(skin);
        panel->SetLookAndFeel(QString::fromLatin1(skin));
        Pump();
        // Lays the boxes out anew, so that the points read below are measured in the new skin.
        FBuilder->Rearrange();
        Pump();
        const QImage image =
            Screenshots::Save(*Window(), QStringLiteral("QueryBuilder_%1").arg(QString::fromLatin1(name)));
        const qreal ratio = image.devicePixelRatio();
        QGraphicsView *diagram = FBuilder->Diagram();
        // The diagram's ground, right of the boxes, follows the skin.
        const QPoint ground = diagram->viewport()->mapTo(
            Window(), QPoint(diagram->viewport()->width() - 8, diagram->viewport()->height() - 8));
        // Lightness runs from 0 to 255, so below 128 counts as dark. The point lies 8 pixels
        // inside the viewport's lower right corner, away from the boxes.
        EXPECT_EQ(image.pixelColor(ground * ratio).lightness() < 128, dark);
        // A box's title bar is drawn in the selection colour, its rows on the content ground.
        const QPointF anchor = FBuilder->ColumnAnchor(0, QStringLiteral("name"));
        const QPoint title = diagram->viewport()->mapTo(Window(), diagram->mapFromScene(FBuilder->TitleAnchor(0)));
        EXPECT_EQ(image.pixelColor(title * ratio), QApplication::palette().color(QPalette::Highlight));
        // The point is 85 scene units to the right of the name row's anchor at the same height, so
        // that the row's ground is read and not its text.
        const QPoint row = diagram->viewport()->mapTo(Window(), diagram->mapFromScene(anchor + QPointF(85, 0)));
        EXPECT_EQ(image.pixelColor(row * ratio).lightness() < 128, dark);
    }
    // The window is closed before the skins are taken down, because it is drawn with them.
    Window()->close();
    Pump();
    if (!skins) {
        // The order matters: the standard painter takes over first, then the skins are
        // unregistered, and the manager they were registered with goes last.
        LookAndFeel::ApplyPainter(LookAndFeel::StandardPainter());
        Skins::UnregisterSkins();
        LookAndFeel::FreePainterManager();
    }
}

TEST(QueryBuilderView, AProviderWithoutConnectionSaysSo)
{
    TKorrinSQLiteMetadataProvider provider;
    // Connect and Disconnect must fail in the same way. ADD_FAILURE is reached when a call returns
    // without throwing, and the loop then still tries the other one.
    for (const auto &call :
         {std::function<void()>([&] { provider.Connect(); }), std::function<void()>([&] { provider.Disconnect(); })}) {
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const ECustomException &AError) {
            EXPECT_EQ(AError.Message(),
                      QStringLiteral("Connection object is not specified (property Connection is not assigned)"));
        }
    }
    // Asking for the state or the objects is no error without a connection: the answers are false
    // and an empty list.
    EXPECT_FALSE(provider.Connected());
    EXPECT_TRUE(provider.LoadMetadataObjects(QString()).isEmpty());
}
