// SPDX-License-Identifier: GPL-3.0-or-later
// The value inspector in the real main window, offscreen: a REAL cell of the
// Data tab's grid opens from the Edit command, shows its exact value, is
// rewritten as an INTEGER after the confirmation, and the table holds it.
#include "editing/Tessaly.CellEditors.h"
#include "editing/Tessaly.ValueInspector.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "editing/Korrin.RichEdit.h"
#include "support/QtPrinters.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QPlainTextEdit>
#include <QTest>

using BrowserTests::Pump;

namespace {

// Takes one cell from the grid to the stored row and back: the fixture adds the cell editor
// services to the main window's set-up, and the test focuses a computed REAL, triggers the
// inspector action and reads the result from both the database and the grid's dataset. The dialogs
// are answered by script steps, which have to be queued before the action is triggered.
class TValueInspectorWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
};

} // namespace

TEST_F(TValueInspectorWindowTest, ACellIsInspectedAndRewrittenFromTheEditCommand)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("prices.db"));
    // The column has no declared type, so SQLite keeps the class of each value: 0.1 + 0.2 stays a
    // REAL, and the later 3 stays an INTEGER where REAL affinity would turn it into 3.0.
    MakeDatabase(fileName, QStringLiteral("create table prices(id integer primary key, amount);"
                                          "insert into prices values (1, 0.1 + 0.2)"));
    OpenWindow();
    ShowTableData(fileName, {"prices", "Tables", "prices"});
    // An ASSERT inside a helper leaves only that helper, so its failure is checked here before
    // going on.
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    FocusCell(*grid, 0, QStringLiteral("amount"));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acValueInspector")->isEnabled(); }, 5000));

    QString report;
    QString confirmation;
    TModalScript script;
    script.Then([&report](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmValueInspector *>(&ADialog);
        ASSERT_NE(form, nullptr);
        report = form->Report()->toPlainText();
        form->ValueMemo()->SetText(QStringLiteral("3"));
        form->StorageCombo()->setCurrentIndex(form->StorageCombo()->findText(QStringLiteral("INTEGER")));
        // Queued, so the click runs after this step has returned and the confirmation it raises
        // falls to the second step.
        QMetaObject::invokeMethod(form->ApplyButton(), "click", Qt::QueuedConnection);
    });
    script.Then([&confirmation](QWidget &AMessage) {
        confirmation = AMessage.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&AMessage)->SetModalResult(mrYes);
    });
    Trigger("acValueInspector");
    // Zero means that both the inspector and its confirmation came up.
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(report.contains(QStringLiteral("Exact value        0.30000000000000004"))) << report.toStdString();
    EXPECT_TRUE(confirmation.startsWith(QStringLiteral("Store this value as INTEGER?")));
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    // typeof tells the integer 3 from a text "3", which would read the same by value alone.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select typeof(amount) || ':' || amount from prices")),
              QStringLiteral("integer:3"));
    EXPECT_EQ(tab->DataSet()->FieldByName(QStringLiteral("amount"))->AsString(), QStringLiteral("3"));
}
