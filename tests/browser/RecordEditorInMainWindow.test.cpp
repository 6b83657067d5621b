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

// Edits one record through the modal form and checks the result both in the database and in the
// tab's dataset. The fixture registers the cell editor services after the base setup and before
// any window opens. The test makes a row current, waits for the action to become enabled, queues
// the dialog step and only then triggers the action, since the step runs during that call.
class TRecordEditorWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
};

} // namespace

TEST_F(TRecordEditorWindowTest, TheCurrentRowIsEditedAsAForm)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("books.db"));
    MakeDatabase(fileName,
                 QStringLiteral("create table books(id integer primary key, title varchar(40), pages integer);"
                                "insert into books values (1, 'Old title', 100)"));
    OpenWindow();
    ShowTableData(fileName, {"books", "Tables", "books"});
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    grid->View()->setFocus();
    // The action works on the current row, so row 0, the only record, is made current first.
    grid->View()->setCurrentIndex(grid->View()->model()->index(0, 1));
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acRecordEditor")->isEnabled(); }, 5000));

    QString caption;
    TModalScript script;
    script.Then([&caption](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmRecordEditor *>(&ADialog);
        ASSERT_NE(form, nullptr);
        // The title is copied out so that it can be compared after the dialog has closed.
        caption = form->windowTitle();
        auto *title = qobject_cast<QLineEdit *>(form->EditorOf(QStringLiteral("title")));
        ASSERT_NE(title, nullptr);
        title->setFocus();
        // Selecting the old text makes the typed keys replace it; otherwise they would be added to
        // 'Old title'.
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("New title"));
        form->OKButton()->click();
    });
    Trigger("acRecordEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(caption, QStringLiteral("Record Editor"));
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    // The query shows that the value was stored, while the dataset check after it shows that the
    // tab holds it too.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select title from books where id = 1")),
              QStringLiteral("New title"));
    EXPECT_EQ(tab->DataSet()->FieldByName(QStringLiteral("title"))->AsString(), QStringLiteral("New title"));
}
