// SPDX-License-Identifier: GPL-3.0-or-later
// The ends of a large result whose rows grow to two lines, reached with the
// keys in the real main window: Ctrl+End makes the last record current and
// draws it whole at the foot of the grid, Ctrl+Home the first at its head.
#include "UserWindowTest.h"

#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.SQLView.h"
#include "browser/Tessaly.SQLViewFactory.h"
#include "editing/Tessaly.SQLViewModel.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridModel.h"

#include <QScrollBar>

namespace {

using namespace BrowserTests;

class TResultGridEndsTest : public TUserWindowTest {
protected:
    void SetUp() override
    {
        TUserWindowTest::SetUp();
        SQLViewModel::RegisterServices();
        SQLViews::RegisterServices();
        FSettings.SetAutoSaveFiles(false);
    }
    void TearDown() override
    {
        // The window asks about the unsaved script as it closes: not saved.
        UserInput::TAnswers answers;
        answers.Then([](QWidget &ADialog) { UserInput::ClickButton(ADialog, QStringLiteral("Discard")); });
        TUserWindowTest::TearDown();
    }
};

// Where the row of the whole result ARow is drawn in the grid's viewport; empty when it is not in the buffer.
QRect DrawnRow(TKorrinDBGrid &AGrid, int ARow)
{
    auto *model = AGrid.Model();
    const int local = ARow - model->Offset();
    if (local < 0 || local >= model->rowCount()) {
        return {};
    }
    return AGrid.View()->visualRect(model->index(local, 0));
}

} // namespace

TEST_F(TResultGridEndsTest, CtrlEndShowsTheLastOfManyTwoLineRowsWhole)
{
    constexpr int Rows = 20000;
    const QString file = MakeFile(QStringLiteral("rows.db"), QStringLiteral("create table t(x);"));
    OpenWindow(900, 640);
    ShowTableData(file, {"rows", "Tables", "t"});
    ASSERT_FALSE(HasFatalFailure());
    Trigger("acNewSQLTab");
    auto *tab = dynamic_cast<TTessalySQLViewModel *>(FModel->SQLTabs().last());
    ASSERT_NE(tab, nullptr);
    auto *view = qobject_cast<QWidget *>(tab->ViewContainer())->findChild<TTessalySQLView *>();
    ASSERT_NE(view, nullptr);
    UserInput::Click(view->SynMemo());
    UserInput::Type(view->SynMemo(),
                    QStringLiteral("with recursive r(i) as (select 1 union all select i + 1 from r where i < %1) "
                                   "select i as id, 'row ' || i || char(10) || 'second line' as body from r")
                        .arg(Rows));
    Key(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab->DataSet()->Active(); }, 30000)) << tab->QueryStatus().toStdString();
    TSQLiteDBGrid *grid = view->Grid();
    ClickCell(*grid, 0, QStringLiteral("body"));
    const int twoLines = QFontMetrics(grid->font()).height() * 3 / 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->View()->rowHeight(0) > twoLines; }, 5000))
        << "the rows grow to their two lines";

    const int viewport = grid->View()->viewport()->height();
    const struct {
        Qt::Key Key;
        int Row;
    } ends[] = {{Qt::Key_End, Rows - 1}, {Qt::Key_Home, 0}, {Qt::Key_End, Rows - 1}};
    for (const auto &end : ends) {
        SCOPED_TRACE(end.Row);
        Key(end.Key, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return tab->DataSet()->RecNo() == end.Row + 1; }, 30000))
            << tab->DataSet()->RecNo();
        Settle();
        Pump();
        const QRect drawn = DrawnRow(*grid, end.Row);
        ASSERT_FALSE(drawn.isNull()) << "the row is in the grid's buffer";
        EXPECT_GE(drawn.top(), 0);
        EXPECT_LE(drawn.bottom(), viewport) << "drawn whole: " << drawn.top() << ".." << drawn.bottom();
        EXPECT_GT(drawn.height(), twoLines) << "at its two lines' height";
        EXPECT_EQ(grid->View()->currentIndex().row() + grid->Model()->Offset(), end.Row);
    }
    Screenshots::Save(*grid, QStringLiteral("result-grid-ctrl-end-two-line-rows"));
    EXPECT_EQ(FModel->RecordNumberStatus(), QStringLiteral("Record %1 of %1").arg(Rows));
}
