// SPDX-License-Identifier: GPL-3.0-or-later
// The cell editors in the real main window, offscreen: a text cell and a
// number cell of the Data tab's grid open in their editors from the Edit
// commands, are edited there as a user would, and the table then holds the
// values, the text's line endings kept.
#include "editing/Tessaly.CalcView.h"
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.MemoView.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/InputEvents.h"
#include "ui/ModalScript.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QTest>

using BrowserTests::Pump;

namespace {

// Edits one text cell and one number cell of the Data tab in their editor dialogs, then checks
// what SQLite stored. The editors' services are added in SetUp after those of the browser window,
// and the window opens only in the test itself. Both edits take the same path: focus the cell,
// wait for its command to become enabled, queue a dialog step, trigger the command, post the row.
// The last query reads both values through the window's own database object.
class TCellEditorsWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
};

} // namespace

TEST_F(TCellEditorsWindowTest, TextAndNumberCellsOpenInTheirEditorsFromTheGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("notes.db"));
    {
        // The block ends this database object before the window opens the same file.
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("create table notes(id integer primary key, body text, amount real)"));
        database.Execute(QStringLiteral("insert into notes values (1, ?, 2.5)"),
                         {Variant(QStringLiteral("line one\r\nline two"))});
    }
    OpenWindow();
    EXPECT_EQ(FModel->UnavailableActions().contains(QStringLiteral("acTextEditor")), false);
    EXPECT_EQ(FModel->UnavailableActions().contains(QStringLiteral("acJsonEditor")), false);
    ShowTableData(fileName, {"notes", "Tables", "notes"});
    // A failed ASSERT inside ShowTableData returns only from that helper, so the test has to stop
    // itself here before it uses the tab and the grid.
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);

    FocusCell(*grid, 0, QStringLiteral("body"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acTextEditor")->isEnabled(); }, 5000));
    EXPECT_FALSE(Action("acNumericEditor")->isEnabled()) << "a text cell";
    TModalScript script;
    // Queued before the trigger, since the dialog is answered while the command is still running.
    // StepsLeft() being 0 afterwards proves that the dialog did appear.
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmMemoView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Text Editor: body"));
        // The caret goes to the end first, so that the new line follows "line two".
        form->Memo()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        InputEvents::KeyClick(form->Memo(), Qt::Key_Return);
        InputEvents::KeyClicks(form->Memo(), QStringLiteral("three"));
        form->Button(QStringLiteral("btnOK"))->click();
    });
    Trigger("acTextEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    // Writes the edited row to the table, where the query at the end looks for it.
    tab->DataSet()->Post();

    FocusCell(*grid, 0, QStringLiteral("amount"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acNumericEditor")->isEnabled(); }, 5000));
    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmCalcView *>(&ADialog);
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->Edit()->DroppedDown(); }, 5000));
        // The keys go to the popup, hence the wait for it to drop down. The cell holds 2.5, so
        // "*3" makes 7.5.
        InputEvents::KeyClicks(form->Edit()->Popup(), QStringLiteral("*3"));
        InputEvents::KeyClick(form->Edit()->Popup(), Qt::Key_Return);
        form->OKButton()->click();
    });
    Trigger("acNumericEditor");
    EXPECT_EQ(script.StepsLeft(), 0);
    tab->DataSet()->Post();

    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    // hex() shows each line ending as 0D0A, so a lone LF would fail the comparison. SQLite writes
    // hex in capitals, which is why the expected text is converted to upper case.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select hex(body) || ' ' || amount from notes")),
              QString::fromLatin1(QByteArray("line one\r\nline two\r\nthree").toHex().toUpper()) +
                  QStringLiteral(" 7.5"));
}
