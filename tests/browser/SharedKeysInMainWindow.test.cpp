// SPDX-License-Identifier: GPL-3.0-or-later
// The keys several commands carry (Ctrl+C, Ctrl+V, Del) in the real main
// window, pressed as a user presses them: each acts on what has the focus,
// the text of an editor, the records of a grid, the objects of the tree,
// whichever of those commands are enabled at the time.
#include "UserWindowTest.h"

#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "ui/controls/Korrin.ClipObjects.h"
#include "ui/controls/Korrin.SynMemo.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLayout>

namespace {

using namespace BrowserTests;
using UserInput::Click;

// Each test starts with shop.db open in the window and the rows of its product table shown. The
// helpers read the clipboard back as schema objects and run a query in a new SQL tab, so that the
// tests can move the focus between tree, grids and editor.
class TSharedKeysWindowTest : public TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        SQLViewModel::RegisterServices();
        SQLViews::RegisterServices();
        // With automatic saving off, a script typed by RunInSQLTab is still unsaved when the
        // window closes, which is the question TearDown answers.
        FSettings.SetAutoSaveFiles(false);
        // The ids follow the order of insertion, so counted from 0 row 1 is Ink and row 2 is Pad.
        // The note table is there to remain once product is dropped.
        FFile = MakeFile(QStringLiteral("shop.db"),
                         QStringLiteral("create table product(id integer primary key, title text);"
                                        "insert into product values (1, 'Pen'), (2, 'Ink'), (3, 'Pad');"
                                        "create table note(x);"));
        OpenWindow(790, 580);
        ShowTableData(FFile, {"shop", "Tables", "product"});
    }
    void TearDown() override
    {
        // The window asks about the unsaved script as it closes: not saved.
        UserInput::TAnswers answers;
        // Queued before the base TearDown, because the question comes up while that call runs.
        answers.Then([](QWidget &ADialog) { UserInput::ClickButton(ADialog, QStringLiteral("Discard")); });
        TUserWindowTest::TearDown();
    }
    // Gives an empty list when the clipboard holds no objects, so a copy of plain text compares as
    // empty.
    QStringList ClipboardObjects() const
    {
        const std::unique_ptr<TClipObjects> clip = TClipObjects::FromClipboard();
        return clip ? clip->Items() : QStringList();
    }
    // The SQL tab in front with AText typed into its editor and run with F5.
    TTessalySQLView *RunInSQLTab(const QString &AText)
    {
        Trigger("acNewSQLTab");
        auto *tab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
        auto *view = qobject_cast<QWidget *>(tab->ViewContainer())->findChild<TTessalySQLView *>();
        Click(view->SynMemo());
        UserInput::Type(view->SynMemo(), AText);
        Key(Qt::Key_F5);
        // A timeout after 20 seconds marks the test as failed but still returns the view: a fatal
        // ASSERT is possible only in a function returning void.
        EXPECT_TRUE(QTest::qWaitFor([&] { return tab->DataSet()->Active(); }, 20000))
            << tab->QueryStatus().toStdString();
        return view;
    }

    QString FFile;
};

} // namespace

TEST_F(TSharedKeysWindowTest, CtrlCCopiesWhatHasTheFocus)
{
    ASSERT_FALSE(HasFatalFailure());
    const UserInput::TWarnings warnings;
    TTessalySQLView *sql = RunInSQLTab(QStringLiteral("select title from product order by id"));
    // A fatal assertion inside a helper leaves only that helper, so the test has to stop here
    // itself.
    ASSERT_FALSE(HasFatalFailure());
    TKorrinSynMemo *editor = sql->SynMemo();

    struct TCase {
        const char *Focus;
        std::function<void()> Focusing;
        std::function<void()> Check;
    };
    // The order matters: the first case brings the Data tab to the front, and the second clicks
    // into its grid without doing so again.
    const TCase cases[] = {
        {"the schema tree with a table selected whose rows the Data tab shows",
         [&] {
             Trigger("acViewDataTab");
             ClickNode({"shop", "Tables", "product"});
         },
         [&] { EXPECT_EQ(ClipboardObjects(), QStringList{QStringLiteral("product")}); }},
        {"a row of the Data tab's grid", [&] { ClickCell(*DataGrid(), 1, QStringLiteral("title")); },
         [&] {
             EXPECT_TRUE(ClipboardObjects().isEmpty());
             EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Ink")))
                 << QGuiApplication::clipboard()->text().toStdString();
         }},
        {"a row of the SQL tab's result grid",
         [&] {
             // The Data tab is still in front from the cases before, so the SQL tab is selected
             // again before its grid is clicked.
             FModel->ViewModels()->SetSelected(dynamic_cast<TViewModel *>(FModel->SQLTabs().last()));
             Pump();
             ClickCell(*sql->Grid(), 2, QStringLiteral("title"));
         },
         [&] {
             EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Pad")))
                 << QGuiApplication::clipboard()->text().toStdString();
         }},
        {"text selected in the SQL editor",
         [&] {
             // The query ends in "order by id": End puts the caret after it, and Ctrl+Shift+Left
             // selects back over the one word "id".
             Click(editor);
             Key(Qt::Key_End);
             Key(Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
         },
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("id")); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Focus);
        // Cleared so that what an earlier case copied cannot satisfy this one's check.
        QGuiApplication::clipboard()->clear();
        c.Focusing();
        Settle();
        Key(Qt::Key_C, Qt::ControlModifier);
        c.Check();
        // Copying must leave the records as they were, wherever the focus is.
        EXPECT_EQ(Rows(FFile, QStringLiteral("select group_concat(title, ',') from product")),
                  QStringList{QStringLiteral("Pen,Ink,Pad")});
    }
    // Qt logs an ambiguous shortcut when several enabled actions claim the same key.
    EXPECT_EQ(warnings.Containing(QStringLiteral("Ambiguous")), QStringList());
}

TEST_F(TSharedKeysWindowTest, DelDeletesTheRecordsOfTheGridOrTheObjectOfTheTree)
{
    ASSERT_FALSE(HasFatalFailure());
    const UserInput::TWarnings warnings;
    struct TCase {
        const char *Focus;
        std::function<void()> Focusing;
        const char *Question;
        QStringList Tables;
        QStringList Titles;
    };
    // The cases build on each other: the first removes Ink and leaves both tables, the second
    // drops product itself, so they cannot be swapped.
    const TCase cases[] = {
        {"a row of the Data tab's grid",
         [&] { ClickCell(*DataGrid(), 1, QStringLiteral("title")); },
         "Delete record?",
         {QStringLiteral("note"), QStringLiteral("product")},
         {QStringLiteral("Pen"), QStringLiteral("Pad")}},
        {"the schema tree with the table selected whose rows the Data tab shows",
         [&] {
             ClickNode({"shop", "Tables", "product"});
         },
         "Delete Table product?",
         {QStringLiteral("note")},
         {QStringLiteral("prepare failed: select title from product order by id")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Focus);
        c.Focusing();
        Settle();
        UserInput::TAnswers answers;
        // Return accepts the question; it is queued first because the question appears in response
        // to Del.
        answers.Press(Qt::Key_Return);
        Key(Qt::Key_Delete);
        // No step left means that the Return was used up, so a question did appear.
        EXPECT_EQ(answers.StepsLeft(), 0) << "Del asked nothing";
        EXPECT_TRUE(answers.Texts().value(0).contains(QLatin1String(c.Question), Qt::CaseInsensitive))
            << answers.Texts().join(u'|').toStdString();
        EXPECT_EQ(Rows(FFile, QStringLiteral("select name from sqlite_master where type = 'table' order by name")),
                  c.Tables);
        // Once product is dropped the query no longer prepares, and Rows hands back the error text
        // as its single entry, which the second case expects.
        EXPECT_EQ(Rows(FFile, QStringLiteral("select title from product order by id")), c.Titles);
    }
    EXPECT_EQ(warnings.Containing(QStringLiteral("Ambiguous")), QStringList());
}
