// SPDX-License-Identifier: GPL-3.0-or-later
// The record editor in the real main window, offscreen: the Edit command opens
// the Data tab's current row as a form, a field typed into there and OK stores
// it, and the grid shows the new value.
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.RecordEditor.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QLineEdit>
#include <QTest>

using BrowserTests::Pump;

namespace {

class TRecordEditorWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    TBarAction *Action(const char *AName) const
    {
        return BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QString::fromLatin1(AName));
    }
};

} // namespace

TEST_F(TRecordEditorWindowTest, TheCurrentRowIsEditedAsAForm)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("books.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(
            QStringLiteral("create table books(id integer primary key, title varchar(40), pages integer)"));
        database.Execute(QStringLiteral("insert into books values (1, 'Old title', 100)"));
    }
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *books = Node({"books", "Tables", "books"});
    ASSERT_NE(books, nullptr);
    Tree()->setCurrentItem(books);
    Pump();
    TTessalyDataViewModel *tab = DataTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->DataSet()->Active());
    auto *window = qobject_cast<QWidget *>(FForm.data());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (TKorrinDBGrid *grid : window->findChildren<TKorrinDBGrid *>()) {
        if (grid->DataSource() != nullptr && grid->DataSource()->DataSet() == tab->DataSet()) {
            grid->View()->setFocus();
            grid->View()->setCurrentIndex(grid->View()->model()->index(0, 1));
        }
    }
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acRecordEditor")->isEnabled(); }, 5000));

    QString caption;
    TModalScript script;
    script.Then([&caption](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmRecordEditor *>(&ADialog);
        ASSERT_NE(form, nullptr);
        caption = form->windowTitle();
        auto *title = qobject_cast<QLineEdit *>(form->EditorOf(QStringLiteral("title")));
        ASSERT_NE(title, nullptr);
        title->setFocus();
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("New title"));
        form->OKButton()->click();
    });
    Trigger("acRecordEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Record Editor"));
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select title from books where id = 1")),
              QStringLiteral("New title"));
    EXPECT_EQ(tab->DataSet()->FieldByName(QStringLiteral("title"))->AsString(), QStringLiteral("New title"));
}
