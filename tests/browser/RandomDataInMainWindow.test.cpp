// SPDX-License-Identifier: GPL-3.0-or-later
// Random data in the real main window, offscreen: the Grid command opens the
// form on the Data tab's table with the last count, Start fills the table, and
// on Close the tab shows the new rows and the count is remembered.
#include "editing/Tessaly.GenerateRandomData.h"
#include "BrowserWindowTest.h"

#include "support/QtPrinters.h"
#include "ui/ModalScript.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QLabel>
#include <QTest>

using BrowserTests::Pump;

namespace {

// Drives the random data form twice through the window's own action and compares what it did in
// the form, the database file and the tab's dataset. The fixture adds the form's services to the
// base window setup, before the test opens the window. Each TModalScript step is queued before
// Trigger, because the dialog is handled while Trigger runs; values read in it leave through the
// captured shownCount.
class TRandomDataWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        GenerateRandomData::RegisterServices();
    }
};

} // namespace

TEST_F(TRandomDataWindowTest, TheGridCommandFillsTheDataTabsTable)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("people.db"));
    // The apostrophe in the table name makes every statement built for it depend on correct
    // quoting, and the not null and check clauses restrict which generated rows the table accepts.
    MakeDatabase(fileName, QStringLiteral("create table \"people's\"(id integer primary key, name text not null, "
                                          "born date, score real check (score >= 0))"));
    OpenWindow();
    ShowTableData(fileName, {"people", "Tables", "people's"});
    // A fatal assertion inside a helper returns only from that helper, so the test has to stop
    // itself here.
    ASSERT_FALSE(HasFatalFailure());
    TTessalyDataViewModel *tab = DataTab();
    TKorrinDBGrid *grid = DataGrid();
    ASSERT_NE(grid, nullptr);
    grid->View()->setFocus();
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Action("acGenerateRandomData")->isEnabled(); }, 5000));

    QString shownCount;
    TModalScript script;
    script.Then([&shownCount](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmGenerateRandomData *>(&ADialog);
        ASSERT_NE(form, nullptr);
        shownCount = form->CountEdit()->Text();
        form->CountEdit()->SetText(QStringLiteral("120"));
        form->StartButton()->click();
        EXPECT_TRUE(form->DataModified()) << form->ProgressLabel()->text().toStdString();
        form->CloseButton()->click();
    });
    Trigger("acGenerateRandomData");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(shownCount, QStringLiteral("100")) << "the count used before, 100 at first";
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select count(*) from \"people's\"")), QStringLiteral("120"));
    // The table starts empty, so 120 generated rows are also the total.
    EXPECT_EQ(tab->DataSet()->RecordCount(), 120) << "the tab was refreshed";

    // This second opening generates nothing; it only reads the count, which goes from 100 to the
    // 120 typed before.
    script.Then([&shownCount](QWidget &ADialog) {
        shownCount = qobject_cast<TfrmGenerateRandomData *>(&ADialog)->CountEdit()->Text();
        qobject_cast<TfrmGenerateRandomData *>(&ADialog)->CloseButton()->click();
    });
    Trigger("acGenerateRandomData");
    EXPECT_EQ(shownCount, QStringLiteral("120"));
}
