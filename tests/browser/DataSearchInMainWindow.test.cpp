// SPDX-License-Identifier: GPL-3.0-or-later
// The search of a grid's rows in the real main window, offscreen: Find on the
// Data tab's grid asks in its dialog and moves to the first match, Find Next
// and Find Previous walk on from there, and a search past the last match says
// so and leaves the cursor where it was.
#include "editing/Korrin.DataSearch.h"
#include "editing/Korrin.DataSearchDialog.h"
#include "BrowserWindowTest.h"

#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QTest>

using BrowserTests::Pump;

namespace {

// Each test starts with the base window fixture set up first and the data search services
// registered after it, before any window is opened.
class TDataSearchWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        DataSearch::RegisterServices();
    }
};

} // namespace

TEST_F(TDataSearchWindowTest, FindAndFindNextMoveThroughTheDataTabsGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("fruit.db"));
    // Searching for "apple" has two hits: 'Apple' in row 2, which differs in case, and
    // 'apple-like' in row 3, which is only a partial match in another column.
    MakeDatabase(fileName, QStringLiteral("create table fruit(id integer primary key, name text, note text);"
                                          "insert into fruit values (1, 'pear', 'green'), (2, 'Apple', 'red'),"
                                          " (3, 'plum', 'apple-like'), (4, 'fig', 'sweet')"));
    OpenWindow();
    ShowTableData(fileName, {"fruit", "Tables", "fruit"});
    // A fatal assertion inside a helper leaves only that helper, so the test must stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    grid->View()->setFocus();
    grid->View()->setCurrentIndex(grid->View()->model()->index(0, 1));
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acFind")->isEnabled(); }, 5000));
    EXPECT_FALSE(Action("acFindNext")->isEnabled()) << "nothing to search for yet";

    TDataSet *data = tab->DataSet();
    // Gives the cursor as id:field, such as "2:name"; the id comes from the dataset and the field
    // from the grid, so both must have moved.
    const auto at = [&] {
        return QStringLiteral("%1:%2").arg(data->FieldByName(QStringLiteral("id"))->AsString(),
                                           grid->SelectedField() ? grid->SelectedField()->FieldName() : QString());
    };
    TModalScript script;
    // Queued before the trigger, because the modal dialog has to be answered while the action is
    // still running.
    script.Then([](QWidget &ADialog) {
        auto *dialog = qobject_cast<TfrmDataSearchDialog *>(&ADialog);
        ASSERT_NE(dialog, nullptr);
        dialog->SetSearchText(QStringLiteral("apple"));
        dialog->FOkButton->click();
    });
    Trigger("acFind");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(at(), QStringLiteral("2:name"));
    EXPECT_EQ(grid->View()->currentIndex().row(), 1) << "the grid shows the matching row";

    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acFindNext")->isEnabled(); }, 5000));
    // From 2:name the walk passes 'red' and 'plum' before it reaches 'apple-like', hence 3:note.
    Trigger("acFindNext");
    EXPECT_EQ(at(), QStringLiteral("3:note"));
    Trigger("acFindPrev");
    EXPECT_EQ(at(), QStringLiteral("2:name"));

    QString message;
    script.Then([&message](QWidget &ADialog) {
        message = ADialog.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&ADialog)->SetModalResult(mrOk);
    });
    // Nothing before 2:name matches, and a search that wrapped round would land on 3:note instead
    // of showing the message.
    Trigger("acFindPrev");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(message, QStringLiteral("Text not found"));
    EXPECT_EQ(at(), QStringLiteral("2:name"));
}
