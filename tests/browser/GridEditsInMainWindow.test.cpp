// SPDX-License-Identifier: GPL-3.0-or-later
// Editing in the Data tab's grid as a user does it, in the real main window:
// clicks and key presses through the window, menus chosen with the mouse,
// questions answered with keys, and the file read with SQL after each step.
// Insert draws its own row and keeps typing out of every other record; the
// first screen after a filter and after a table chosen with the tab in front
// shows the rows under it; a rollback leaves the screen; a failed post keeps
// what was typed; Clone Record copies values byte for byte; closing with a
// cell editor open asks first.
#include "browser/Tessaly.DataView.h"
#include "BrowserWindowTest.h"
#include "UserInput.h"

#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "dataset/Fields.h"
#include "sqlite/Korrin.SQLite3.DatabaseExt.h"
#include "editing/Tessaly.CellEditors.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridFilter.h"
#include "ui/grid/DBGridModel.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <map>

using BrowserTests::Pump;

namespace {

// The option dialog the window really shows, answered by keys, in place of a scripted answer.
class TRealOptionDialogFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TOptionDialogVcl>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TOptionDialogVcl, IOptionDialog>(QStringLiteral("TOptionDialogVcl"));
    }
};

class TGridEditsInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    void RegisterServices() override
    {
        TBrowserWindowTest::RegisterServices();
        RegisterServiceFactory(std::make_unique<TRealOptionDialogFactory>());
    }
    QWidget *Win() const { return qobject_cast<QWidget *>(FForm.data()); }
    TTessalyDataView *View() const { return FForm ? FForm->findChild<TTessalyDataView *>() : nullptr; }
    TSQLiteDBGrid *Grid() const { return View() ? View()->Grid() : nullptr; }
    TDLSQLiteDatabase *Database() const { return FModel->MetadataList()->CurrentMetadata()->Database(); }
    QString Sql(const QString &ASQL) { return Database()->QuerySingleValue(ASQL); }
    bool WaitFor(const std::function<bool()> &ACondition, int ATimeout = 30000)
    {
        return QTest::qWaitFor(
            [&] {
                Pump();
                return ACondition();
            },
            ATimeout);
    }
    // Clicks the tree's node at APath, as a user picks a table.
    void ClickNode(const QStringList &APath)
    {
        QTreeWidgetItem *item = Node(APath);
        ASSERT_NE(item, nullptr) << APath.join(u'/').toStdString();
        Tree()->scrollToItem(item);
        UserInput::Click(Tree()->viewport(), Tree()->visualItemRect(item).center());
        Pump();
    }
    // Opens AFile and clicks ATable in the tree; its rows shown in the grid.
    void ShowTable(const QString &AFile, const QString &AFolder, const QString &ATable)
    {
        OpenWindow(1100, 700);
        FDialogs.AnswerFile(AFile);
        Trigger("acFileOpen");
        ClickNode({AFolder, QStringLiteral("Tables"), ATable});
        ASSERT_TRUE(WaitFor([&] { return Grid() && DataTab()->DataSet()->Active() && Grid()->RowCount() > 0; }));
        ASSERT_TRUE(QTest::qWaitForWindowActive(Win()));
    }
    int Column(const QString &AName) const
    {
        QAbstractItemModel *model = Grid()->View()->model();
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == AName) {
                return i;
            }
        }
        ADD_FAILURE() << "no column " << AName.toStdString();
        return 0;
    }
    // What the grid shows at a row of its buffer.
    QString Shown(int ARow, const QString &AColumn) const
    {
        return Grid()->Model()->index(ARow, Column(AColumn)).data().toString();
    }
    QPoint CellPoint(int ARow, const QString &AColumn) const
    {
        return Grid()->View()->visualRect(Grid()->Model()->index(ARow, Column(AColumn))).center();
    }
    void ClickCell(int ARow, const QString &AColumn)
    {
        UserInput::Click(Grid()->View()->viewport(), CellPoint(ARow, AColumn));
        Pump();
    }
    // Opens the cell's editor with a double click, selects its text and types AText.
    QLineEdit *TypeIntoCell(int ARow, const QString &AColumn, const QString &AText)
    {
        UserInput::DoubleClick(Grid()->View()->viewport(), CellPoint(ARow, AColumn));
        Pump();
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (editor == nullptr) {
            ADD_FAILURE() << "no cell editor opened";
            return nullptr;
        }
        UserInput::Key(Win(), Qt::Key_A, Qt::ControlModifier);
        UserInput::Type(Win(), AText);
        return editor;
    }
    void ClickNavigator(TNavigatorButton AButton)
    {
        QToolButton *button = View()->Navigator()->Button(AButton);
        ASSERT_TRUE(button->isEnabled()) << int(AButton);
        UserInput::Click(button);
        Pump();
    }
    TDataSetState State() const { return DataTab()->DataSet()->State(); }
    QString RecordStatus() const { return FModel->RecordNumberStatus(); }
    // Each call a file of its own, named AName.
    QString MakeProducts(const QString &AName = QStringLiteral("shop"))
    {
        return MakeFile(AName + QStringLiteral(".db"),
                        QStringLiteral("create table product(id integer primary key, title text, price real);"
                                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < 200) "
                                       "insert into product select x, 'Product ' || x, x * 1.37 from c;"));
    }
};

} // namespace

// The navigator's + and the Insert key both draw a blank row where the record
// goes in; typing reaches that row only, and Cancel puts the status back.
TEST_F(TGridEditsInMainWindowTest, InsertDrawsItsOwnRowAndTypingReachesOnlyIt)
{
    struct TCase {
        const char *Name;
        bool ByKey;
    };
    for (const TCase &c : {TCase{"navigator", false}, TCase{"Insert key", true}}) {
        SCOPED_TRACE(c.Name);
        ShowTable(MakeProducts(QString::fromLatin1(c.Name).remove(u' ')), QString::fromLatin1(c.Name).remove(u' '),
                  QStringLiteral("product"));
        ClickCell(0, QStringLiteral("title"));
        if (c.ByKey) {
            UserInput::Key(Win(), Qt::Key_Insert);
            Pump();
        } else {
            ClickNavigator(TNavigatorButton::nbInsert);
        }
        ASSERT_EQ(State(), TDataSetState::dsInsert);
        EXPECT_EQ(Grid()->FocusedRow(), 0);
        // The new row holds no values: its cells read as nulls.
        EXPECT_EQ(Shown(0, QStringLiteral("title")), Shown(0, QStringLiteral("price")));
        EXPECT_NE(Shown(0, QStringLiteral("id")), QStringLiteral("1"));
        EXPECT_EQ(Shown(1, QStringLiteral("title")), QStringLiteral("Product 1")) << "row 1 moves down";
        EXPECT_EQ(Grid()->RowCount(), 201);
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from product")), QStringLiteral("200"));

        TypeIntoCell(0, QStringLiteral("title"), QStringLiteral("Gadget X"));
        UserInput::Key(Win(), Qt::Key_Return);
        Pump();
        EXPECT_EQ(Shown(0, QStringLiteral("title")), QStringLiteral("Gadget X"));
        EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 1")), QStringLiteral("Product 1"));

        ClickNavigator(TNavigatorButton::nbPost);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from product")), QStringLiteral("201"));
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from product where title = 'Gadget X'")), QStringLiteral("1"));
        EXPECT_EQ(Sql(QStringLiteral("select title || '|' || price from product where id = 1")),
                  QStringLiteral("Product 1|1.37"));

        // Insert then Cancel: nothing written, the status counts from the row the user is on.
        ClickCell(2, QStringLiteral("title"));
        ClickNavigator(TNavigatorButton::nbInsert);
        ASSERT_EQ(State(), TDataSetState::dsInsert);
        ClickNavigator(TNavigatorButton::nbCancel);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Grid()->RowCount(), 201);
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from product")), QStringLiteral("201"));
        EXPECT_TRUE(WaitFor([&] { return !RecordStatus().startsWith(QStringLiteral("Record 0 ")); }))
            << RecordStatus().toStdString();
        CloseWindow();
    }
}

// What the grid draws after a filter, and after a table is chosen with the
// Data tab in front, are the records under it; an edit reaches the record drawn.
TEST_F(TGridEditsInMainWindowTest, TheFirstScreenShowsTheRecordsUnderIt)
{
    const QString file = MakeFile(
        QStringLiteral("crm.db"),
        QStringLiteral("create table a(id integer primary key, t text); insert into a values (1, 'x');"
                       "create table customer(id integer primary key, name text, city text);"
                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < 100000) "
                       "insert into customer select x, 'name' || x, case when x % 5 = 0 then 'Oslo' else 'Bergen' "
                       "end from c;"));
    FSettings.SetShowFilter(true);
    ShowTable(file, QStringLiteral("crm"), QStringLiteral("a"));
    // The tab is in front: the next table is chosen in the tree while the grid shows.
    ClickNode({QStringLiteral("crm"), QStringLiteral("Tables"), QStringLiteral("customer")});
    ASSERT_TRUE(WaitFor([&] { return Grid()->RowCount() == 100000 && !Shown(0, QStringLiteral("name")).isEmpty(); }));
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(Shown(row, QStringLiteral("name")), QStringLiteral("name%1").arg(row + 1)) << row;
    }

    QLineEdit *cityFilter = Grid()->FilterRow()->Cell(Column(QStringLiteral("city")));
    UserInput::Click(cityFilter);
    UserInput::Type(Win(), QStringLiteral("Oslo"));
    UserInput::Key(Win(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Grid()->RowCount() == 20000; })) << Grid()->RowCount();
    ASSERT_TRUE(WaitFor([&] { return !Shown(0, QStringLiteral("name")).isEmpty(); }));
    for (int row = 0; row < 40; ++row) {
        EXPECT_EQ(Shown(row, QStringLiteral("name")), QStringLiteral("name%1").arg(5 * (row + 1))) << row;
    }
    // Every row on screen is painted again after the edit, not only the edited one.
    std::map<int, QString> painted;
    Grid()->CellDelegate()->OnCellPainted = [&](const QModelIndex &AIndex, const QString &AText) {
        if (AIndex.column() == Column(QStringLiteral("name"))) {
            painted[AIndex.row()] = AText;
        }
    };
    TypeIntoCell(0, QStringLiteral("name"), QStringLiteral("First"));
    UserInput::Key(Win(), Qt::Key_Return);
    Pump();
    painted.clear();
    Grid()->View()->viewport()->repaint();
    for (int row = 1; row < 10; ++row) {
        EXPECT_EQ(painted[row], QStringLiteral("name%1").arg(5 * (row + 1))) << row;
    }
    Grid()->CellDelegate()->OnCellPainted = nullptr;
    EXPECT_EQ(Sql(QStringLiteral("select name from customer where id = 5")), QStringLiteral("First"));
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from customer where name = 'First'")), QStringLiteral("1"));
    EXPECT_EQ(Shown(0, QStringLiteral("name")), QStringLiteral("First"));
    EXPECT_EQ(Shown(1, QStringLiteral("name")), QStringLiteral("name10"));
}

// A rollback chosen from the menu takes the undone value off the screen.
TEST_F(TGridEditsInMainWindowTest, ARollbackShowsWhatTheFileHolds)
{
    FSettings.SetAutoRefreshData(false);
    ShowTable(MakeProducts(), QStringLiteral("shop"), QStringLiteral("product"));
    ASSERT_TRUE(UserInput::ChooseMenu(Win(), QStringLiteral("Transaction"), QStringLiteral("Begin Transaction")));
    ASSERT_TRUE(WaitFor([&] { return Database()->InTransaction(); }));
    TypeIntoCell(1, QStringLiteral("title"), QStringLiteral("Changed"));
    UserInput::Key(Win(), Qt::Key_Return);
    Pump();
    EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 2")), QStringLiteral("Changed"));
    EXPECT_EQ(Shown(1, QStringLiteral("title")), QStringLiteral("Changed"));

    ASSERT_TRUE(UserInput::ChooseMenu(Win(), QStringLiteral("Transaction"), QStringLiteral("Rollback")));
    ASSERT_TRUE(WaitFor([&] { return !Database()->InTransaction(); }));
    EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 2")), QStringLiteral("Product 2"));
    EXPECT_TRUE(WaitFor([&] { return Shown(1, QStringLiteral("title")) == QStringLiteral("Product 2"); }))
        << Shown(1, QStringLiteral("title")).toStdString();
}

// A post the file refuses keeps the row in edit state with the typed value:
// posting again once the file is free writes it, Cancel drops it.
TEST_F(TGridEditsInMainWindowTest, AFailedPostKeepsTheTypedValue)
{
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "retry" : "cancel");
        const QString name = retry ? QStringLiteral("retry") : QStringLiteral("cancel");
        ShowTable(MakeProducts(name), name, QStringLiteral("product"));
        Database()->Execute(QStringLiteral("pragma busy_timeout = 0"));
        TDLSQLiteDatabase other;
        other.SetFileName(Database()->FileName());
        other.SetConnected(true);
        other.Execute(QStringLiteral("begin immediate"));
        const QString typed = QStringLiteral("typed while the file is locked");
        TypeIntoCell(2, QStringLiteral("title"), typed);
        UserInput::Key(Win(), Qt::Key_Return);
        Pump();
        EXPECT_FALSE(Grid()->LastEditError().isEmpty());
        EXPECT_EQ(State(), TDataSetState::dsEdit);
        EXPECT_EQ(Shown(2, QStringLiteral("title")), typed);
        EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 3")), QStringLiteral("Product 3"));
        other.Execute(QStringLiteral("rollback"));
        other.SetConnected(false);

        ClickNavigator(retry ? TNavigatorButton::nbPost : TNavigatorButton::nbCancel);
        EXPECT_EQ(State(), TDataSetState::dsBrowse);
        EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 3")),
                  retry ? typed : QStringLiteral("Product 3"));
        EXPECT_EQ(Shown(2, QStringLiteral("title")), retry ? typed : QStringLiteral("Product 3"));
        EXPECT_EQ(Sql(QStringLiteral("select count(*) from product")), QStringLiteral("200"));
        CloseWindow();
    }
}

// Another program commits a row and then holds the file: the window's checks
// for outside changes answer busy quietly (no error box, no wait on the lock)
// and the grid shows the new row once the file is free.
TEST_F(TGridEditsInMainWindowTest, AnOutsideCommitUnderAHeldLockShowsOnceTheFileIsFree)
{
    ShowTable(MakeProducts(), QStringLiteral("shop"), QStringLiteral("product"));
    auto *database = dynamic_cast<TDLSQLiteDatabaseExt *>(Database());
    ASSERT_NE(database, nullptr);
    TDLSQLiteDatabase other;
    other.SetFileName(Database()->FileName());
    other.SetConnected(true);
    other.Execute(QStringLiteral("insert into product values (201, 'From outside', 1.0)"));
    other.Execute(QStringLiteral("begin exclusive"));
    const auto noErrorBox = [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr)
            << QApplication::activeModalWidget()->windowTitle().toStdString();
    };
    ASSERT_TRUE(WaitFor([&] {
        Advance(1000);
        return database->BusyChangeChecks() >= 2;
    })) << "the change check waited for the lock";
    noErrorBox();
    EXPECT_EQ(Grid()->RowCount(), 200);
    other.Execute(QStringLiteral("commit"));
    other.SetConnected(false);
    EXPECT_TRUE(WaitFor([&] {
        Advance(1000);
        return Grid()->RowCount() == 201;
    })) << Grid()->RowCount();
    noErrorBox();
    EXPECT_EQ(Sql(QStringLiteral("select title from product where id = 201")), QStringLiteral("From outside"));
}

// Clone Record copies each value with its storage class and bytes.
TEST_F(TGridEditsInMainWindowTest, CloneRecordKeepsValuesAndStorageClasses)
{
    const QString file =
        MakeFile(QStringLiteral("n.db"), QStringLiteral("create table t(id integer primary key, n numeric, i integer, "
                                                        "b blob, s text);"
                                                        "insert into t values (1, 9007199254740993, 2.5, x'00ff10', "
                                                        "'0012');"));
    ShowTable(file, QStringLiteral("n"), QStringLiteral("t"));
    ClickCell(0, QStringLiteral("n"));
    ASSERT_TRUE(UserInput::ChooseContextMenu(Grid()->View()->viewport(), CellPoint(0, QStringLiteral("n")),
                                             QStringLiteral("Clone Record")));
    Pump();
    ASSERT_EQ(State(), TDataSetState::dsInsert);
    ClickNavigator(TNavigatorButton::nbPost);
    EXPECT_EQ(State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Sql(QStringLiteral("select count(*) from t")), QStringLiteral("2"));
    EXPECT_EQ(Sql(QStringLiteral("select group_concat(typeof(n) || ':' || n || '/' || typeof(i) || ':' || i || '/' || "
                                 "hex(b) || '/' || typeof(s) || ':' || s, ' ') from t where id <> 1")),
              QStringLiteral("integer:9007199254740993/real:2.5/00FF10/text:0012"));
}

// Closing the window with a cell editor open asks about the typed text:
// Apply writes it, Do not apply drops it, Cancel keeps the window and the row.
TEST_F(TGridEditsInMainWindowTest, ClosingWithACellEditorOpenAsksFirst)
{
    struct TCase {
        const char *Name;
        QList<Qt::Key> Keys;
        bool Closes;
        const char *Stored;
    };
    const TCase cases[] = {
        {"apply", {Qt::Key_Return}, true, "Typed"},
        {"do not apply", {Qt::Key_Tab, Qt::Key_Space}, true, "Product 1"},
        {"cancel", {Qt::Key_Escape}, false, "Product 1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString name = QString::fromLatin1(c.Name).remove(u' ');
        const QString file = MakeProducts(name);
        ShowTable(file, name, QStringLiteral("product"));
        TypeIntoCell(0, QStringLiteral("title"), QStringLiteral("Typed"));
        UserInput::AnswerModal<TfrmOptionDialog>(c.Keys);
        Win()->windowHandle()->close();
        Pump();
        EXPECT_EQ(Win() != nullptr && Win()->isVisible(), !c.Closes);
        TDLSQLiteDatabase reader;
        reader.SetFileName(file);
        reader.SetConnected(true);
        EXPECT_EQ(reader.QuerySingleValue(QStringLiteral("select title from product where id = 1")),
                  QString::fromLatin1(c.Stored));
        reader.SetConnected(false);
        if (!c.Closes) {
            EXPECT_EQ(State(), TDataSetState::dsEdit);
            EXPECT_EQ(Shown(0, QStringLiteral("title")), QStringLiteral("Typed"));
            UserInput::AnswerModal<TfrmOptionDialog>({Qt::Key_Tab, Qt::Key_Space});
        }
        CloseWindow();
    }
}

// The filter typed for one table does not stay with the next one, and the
// columns of a table without rows are as wide as their headers.
TEST_F(TGridEditsInMainWindowTest, EachTableShowsItsOwnFilterAndWholeHeaders)
{
    const QString file = MakeFile(
        QStringLiteral("crm.db"),
        QStringLiteral("create table customer(id integer primary key, name text, city text);"
                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < 50) "
                       "insert into customer select x, 'name' || x, case when x % 5 = 0 then 'Oslo' else 'Bergen' "
                       "end from c;"
                       "create table empty(description_of_the_item text, quantity_on_hand integer);"));
    FSettings.SetShowFilter(true);
    ShowTable(file, QStringLiteral("crm"), QStringLiteral("customer"));
    UserInput::Click(Grid()->FilterRow()->Cell(Column(QStringLiteral("city"))));
    UserInput::Type(Win(), QStringLiteral("Oslo"));
    UserInput::Key(Win(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return Grid()->RowCount() == 10; })) << Grid()->RowCount();
    EXPECT_FALSE(Grid()->FilterText().isEmpty());

    ClickNode({QStringLiteral("crm"), QStringLiteral("Tables"), QStringLiteral("empty")});
    ASSERT_TRUE(WaitFor([&] {
        return DataTab()->DataSet()->Active() && DataTab()->DataSet()->FindField(QStringLiteral("quantity_on_hand"));
    }));
    Pump();
    EXPECT_EQ(Grid()->FilterText(), QString());
    for (int i = 0; i < Grid()->FilterRow()->CellCount(); ++i) {
        EXPECT_EQ(Grid()->FilterRow()->Text(i), QString()) << i;
    }
    QHeaderView *header = Grid()->View()->horizontalHeader();
    for (const QString &name : {QStringLiteral("description_of_the_item"), QStringLiteral("quantity_on_hand")}) {
        ASSERT_TRUE(WaitFor([&] {
            return header->sectionSize(Column(name)) >= header->fontMetrics().horizontalAdvance(name);
        })) << name.toStdString()
            << " is " << header->sectionSize(Column(name)) << " wide";
    }
}

// Regression: a row posted under a filter it does not pass was counted as one
// of the filter's rows: the tab said one row more than the filter selects, after
// Refresh too, and the last row was numbered one too high.
TEST_F(TGridEditsInMainWindowTest, ARowPostedOutsideTheFilterIsNotCounted)
{
    const QString file = MakeFile(
        QStringLiteral("crm.db"),
        QStringLiteral("create table customer(id integer primary key, name text, city text);"
                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < 5000) "
                       "insert into customer select x, 'name' || x, case when x % 5 = 0 then 'Oslo' else 'Bergen' "
                       "end from c;"));
    FSettings.SetShowFilter(true);
    ShowTable(file, QStringLiteral("crm"), QStringLiteral("customer"));
    // Read on a connection of its own.
    const auto Value = [&file](const QString &ASQL) {
        TDLSQLiteDatabase reader;
        reader.SetFileName(file);
        reader.SetConnected(true);
        return reader.QuerySingleValue(ASQL);
    };
    UserInput::Click(Grid()->FilterRow()->Cell(Column(QStringLiteral("city"))));
    UserInput::Type(Win(), QStringLiteral("Oslo"));
    UserInput::Key(Win(), Qt::Key_Return);
    ClickCell(0, QStringLiteral("name"));
    ASSERT_TRUE(WaitFor([&] { return RecordStatus() == QStringLiteral("Record 1 of 1000"); }))
        << RecordStatus().toStdString();

    ClickNavigator(TNavigatorButton::nbInsert);
    ASSERT_EQ(State(), TDataSetState::dsInsert);
    TypeIntoCell(0, QStringLiteral("name"), QStringLiteral("NewOslo"));
    UserInput::Key(Win(), Qt::Key_Return);
    ClickNavigator(TNavigatorButton::nbPost);
    ASSERT_EQ(State(), TDataSetState::dsBrowse);
    ASSERT_EQ(Value(QStringLiteral("select count(*) from customer where name = 'NewOslo' and city is null")),
              QStringLiteral("1"));
    const QString selected = Value(QStringLiteral("select count(*) from customer where city = 'Oslo'"));
    ASSERT_EQ(selected, QStringLiteral("1000"));

    const QString last = QStringLiteral("Record %1 of %1").arg(selected);
    ClickCell(0, QStringLiteral("name"));
    EXPECT_TRUE(WaitFor([&] { return RecordStatus() == QStringLiteral("Record 1 of ") + selected; }))
        << RecordStatus().toStdString();
    UserInput::Key(Win(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return RecordStatus() == last; })) << RecordStatus().toStdString();
    ClickNavigator(TNavigatorButton::nbRefresh);
    UserInput::Key(Win(), Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return RecordStatus() == last; })) << RecordStatus().toStdString();
}

// The record status is the status of the grid in front: the SQL tab without a
// result shows none, the Data tab its own again.
TEST_F(TGridEditsInMainWindowTest, TheRecordStatusFollowsTheTabInFront)
{
    SQLViewModel::RegisterServices();
    SQLViews::RegisterServices();
    ShowTable(MakeProducts(), QStringLiteral("shop"), QStringLiteral("product"));
    ClickCell(0, QStringLiteral("title"));
    ASSERT_TRUE(WaitFor([&] { return RecordStatus() == QStringLiteral("Record 1 of 200"); }))
        << RecordStatus().toStdString();
    auto clickTab = [&](const QString &ACaption) {
        for (TKorrinPageControl *pages : Win()->findChildren<TKorrinPageControl *>()) {
            for (int i = 0; i < pages->count(); ++i) {
                if (pages->isVisible() && QString(pages->tabText(i)).remove(u'&') == ACaption) {
                    UserInput::Click(pages->tabBar(), pages->tabBar()->tabRect(i).center());
                    Pump();
                    return true;
                }
            }
        }
        return false;
    };
    ASSERT_TRUE(clickTab(QStringLiteral("SQL")));
    EXPECT_TRUE(WaitFor([&] { return RecordStatus().isEmpty(); })) << RecordStatus().toStdString();
    ASSERT_TRUE(clickTab(QStringLiteral("Data")));
    EXPECT_TRUE(WaitFor([&] { return RecordStatus() == QStringLiteral("Record 1 of 200"); }))
        << RecordStatus().toStdString();
}

// A column the user narrows by its header's edge keeps that width while rows
// with longer texts are drawn in it; the columns of another table start afresh.
TEST_F(TGridEditsInMainWindowTest, AColumnTheUserSizedKeepsItsWidth)
{
    const QString file = MakeFile(
        QStringLiteral("notes.db"),
        QStringLiteral("create table note(id integer primary key, body text);"
                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < 300) "
                       "insert into note select x, x || ' ' || replace(hex(zeroblob(5 + x / 20)), '0', 'w') from c;"));
    ShowTable(file, QStringLiteral("notes"), QStringLiteral("note"));
    QHeaderView *header = Grid()->View()->horizontalHeader();
    const int body = Column(QStringLiteral("body"));
    ASSERT_TRUE(WaitFor([&] { return !Grid()->WidthsPending(); }));
    const int measured = header->sectionSize(body);
    ASSERT_GT(measured, 120);
    const int edge = header->sectionViewportPosition(body) + measured - 1;
    UserInput::Drag(header, QPoint(edge, header->height() / 2), QPoint(edge - 80, header->height() / 2));
    Pump();
    const int narrowed = header->sectionSize(body);
    ASSERT_LT(narrowed, measured - 60) << "the drag did not reach the header's edge";

    // Rows further down have longer texts: each is drawn and measured.
    for (int page = 0; page < 4; ++page) {
        UserInput::Key(Win(), Qt::Key_PageDown);
        Pump();
        Grid()->View()->viewport()->grab();
    }
    ASSERT_TRUE(WaitFor([&] { return !Grid()->WidthsPending(); }));
    EXPECT_EQ(header->sectionSize(body), narrowed);
    UserInput::Key(Win(), Qt::Key_End, Qt::ControlModifier);
    Pump();
    Grid()->View()->viewport()->grab();
    ASSERT_TRUE(WaitFor([&] { return !Grid()->WidthsPending(); }));
    EXPECT_EQ(header->sectionSize(body), narrowed);
}
