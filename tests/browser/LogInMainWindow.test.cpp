// SPDX-License-Identifier: GPL-3.0-or-later
// The Log tab in the real main window: the statements of an opened database,
// a keyed ATTACH among them with its key masked, shown in the tab's grid, and
// the Clear button emptying it.
#include "BrowserWindowTest.h"

#include "browser/Tessaly.LogView.h"

#include "shell/Tessaly.LogViewModel.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QHeaderView>
#include <QTest>

namespace {

using BrowserTests::Pump;

class TLogInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    TTessalyLogViewModel *LogTab() const
    {
        for (int i = 0; i < FModel->ViewModels()->Count(); ++i) {
            if (auto *tab = qobject_cast<TTessalyLogViewModel *>(FModel->ViewModels()->Items(i))) {
                return tab;
            }
        }
        return nullptr;
    }
    // Every cell text of the grid's model, row by row.
    static QStringList GridTexts(TKorrinDBGrid *AGrid)
    {
        QStringList texts;
        QAbstractItemModel *model = AGrid->View()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < model->columnCount(); ++column) {
                cells.append(model->data(model->index(row, column)).toString());
            }
            texts.append(cells.join(QLatin1Char('|')));
        }
        return texts;
    }
};

TEST_F(TLogInMainWindowTest, ShowsTheStatementsWithTheKeysMaskedAndClearEmptiesIt)
{
    const QString file = FFolder.FilePath(QStringLiteral("log.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(file);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        database.Execute(QStringLiteral("CREATE TABLE t(a)"));
        TDLSQLiteDatabase keyed;
        keyed.SetFileName(FFolder.FilePath(QStringLiteral("keyed.db")));
        keyed.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), QByteArrayLiteral("Sesame4711"));
        keyed.Execute(QStringLiteral("CREATE TABLE k(a)"));
    }
    OpenWindow();
    TTessalyLogViewModel *log = LogTab();
    ASSERT_NE(log, nullptr);
    auto *view = FForm->findChild<TTessalyLogView *>();
    ASSERT_NE(view, nullptr);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    ASSERT_NE(metadata, nullptr);
    metadata->Database()->Execute(QStringLiteral("INSERT INTO t VALUES ('logged row')"));
    metadata->Database()->Execute(
        QStringLiteral("ATTACH '%1' AS keyed KEY 'Sesame4711'").arg(FFolder.FilePath(QStringLiteral("keyed.db"))));

    // The user brings the tab to the front by its tab.
    auto *tabs = FForm->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    int index = -1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QStringLiteral("Log")) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    tabs->setCurrentIndex(index);
    Pump();
    EXPECT_EQ(FModel->ViewModels()->Selected(), log);

    TKorrinDBGrid *grid = view->Grid();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return GridTexts(grid).join(QLatin1Char('\n')).contains(QStringLiteral("ATTACH"));
    }));
    const QStringList texts = GridTexts(grid);
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("logged row")));
    for (const QString &text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("Sesame4711"))) << text.toStdString();
    }
    EXPECT_TRUE(grid->ReadOnly());
    // A header click orders the rows by that column, a second turns the order round.
    const QString lastNumber = texts.constLast().section(QLatin1Char('|'), 0, 0);
    QHeaderView *header = grid->View()->horizontalHeader();
    for (int click = 0; click < 2; ++click) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
        Pump();
    }
    EXPECT_EQ(GridTexts(grid).constFirst().section(QLatin1Char('|'), 0, 0), lastNumber);
    EXPECT_EQ(GridTexts(grid).size(), texts.size());
    const QImage shot = Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_log_tab"));
    QTableView *table = grid->View();
    // The row at the top of the grid's view, wherever the current row scrolled it.
    const QRect cell = table->visualRect(table->model()->index(std::max(0, table->rowAt(2)), 1));
    ASSERT_TRUE(cell.isValid());
    const QRect firstRow(table->viewport()->mapTo(qobject_cast<QWidget *>(FForm.data()), cell.topLeft()), cell.size());

    QTest::mouseClick(view->ClearButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return grid->View()->model()->rowCount() == 0;
    }));
    const QImage cleared =
        Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_log_tab_cleared"));
    EXPECT_EQ(log->LastID(), 0);
    // The top row's date text is painted before the Clear and gone after it.
    int changed = 0;
    const qreal ratio = shot.devicePixelRatio();
    for (int y = firstRow.top(); y <= firstRow.bottom(); ++y) {
        for (int x = firstRow.left(); x <= firstRow.right(); ++x) {
            const QPoint p(qRound(x * ratio), qRound(y * ratio));
            changed += shot.pixel(p) != cleared.pixel(p) ? 1 : 0;
        }
    }
    EXPECT_GT(changed, firstRow.width());

    // Numbering starts again with the next statement.
    metadata->Database()->Execute(QStringLiteral("INSERT INTO t VALUES ('after clear')"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return GridTexts(grid).join(QLatin1Char('\n')).contains(QStringLiteral("after clear"));
    }));
    EXPECT_TRUE(GridTexts(grid).constFirst().startsWith(QStringLiteral("1|")));
}

} // namespace
