// SPDX-License-Identifier: GPL-3.0-or-later
// The Log tab in the real main window: the statements of an opened database,
// a keyed ATTACH among them with its key masked, shown in the tab's grid, and
// the Clear button emptying it.
#include "BrowserWindowTest.h"

#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.LogView.h"

#include "editing/Tessaly.MemoView.h"

#include "shell/tools/Tessaly.LogViewModel.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/DBGridDelegates.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.h"

#include <QAbstractItemModel>
#include <QTableView>
#include <QHeaderView>
#include <QTest>

namespace {

using BrowserTests::Pump;

// Both tests bring the Log tab to the front before they open a database, so that its view exists
// when the statements run. They run them on the window's own connection and read them back through
// the grid's Qt model, waiting for the rows to arrive.
class TLogInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    TTessalyLogViewModel *LogTab() const { return FindViewModel<TTessalyLogViewModel>(); }
    // Every cell text of the grid's model, row by row.
    static QStringList GridTexts(TKorrinDBGrid *AGrid)
    {
        // A bar joins the cells, so a caller can cut out one column with section() or test the
        // first with startsWith("1|"). A bar inside a cell's text would shift the columns after
        // it, which makes column 0 the dependable one to cut out.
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
        // The two connections live in a block of their own and are gone before the window opens
        // the same files.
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
    // The tab's view is built when the tab first comes in front.
    FModel->ViewModels()->SetSelected(log);
    auto *view = FForm->findChild<TTessalyLogView *>();
    ASSERT_NE(view, nullptr);
    // The answer has to be queued before the action runs, because the file dialog asks for it
    // during the trigger.
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    ASSERT_NE(metadata, nullptr);
    metadata->Database()->Execute(QStringLiteral("INSERT INTO t VALUES ('logged row')"));
    // The key stands in the statement's text here, which gives the log something to mask.
    metadata->Database()->Execute(
        QStringLiteral("ATTACH '%1' AS keyed KEY 'Sesame4711'").arg(FFolder.FilePath(QStringLiteral("keyed.db"))));

    // The user brings the tab to the front by its tab.
    auto *tabs = FForm->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    // The tab is found by its caption, as its position depends on the other tabs. If none matches,
    // -1 is left and the assertion below stops the test.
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
    // The wait looks for the ATTACH because it is the later statement; once it is shown, the
    // INSERT before it is expected in the grid too.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return GridTexts(grid).join(QLatin1Char('\n')).contains(QStringLiteral("ATTACH"));
    }));
    const QStringList texts = GridTexts(grid);
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("logged row")));
    // Every row is checked, not just the ATTACH, so the key may not turn up in another statement's
    // row either.
    for (const QString &text : texts) {
        EXPECT_FALSE(text.contains(QStringLiteral("Sesame4711"))) << text.toStdString();
    }
    EXPECT_TRUE(grid->ReadOnly());
    // A header click orders the rows by that column, a second turns the order round.
    const QString lastNumber = texts.constLast().section(QLatin1Char('|'), 0, 0);
    QHeaderView *header = grid->View()->horizontalHeader();
    for (int click = 0; click < 2; ++click) {
        // The middle of the section is clicked, because a header takes a press near a section's
        // edge as the start of a column resize.
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(0) + header->sectionSize(0) / 2, header->height() / 2));
        Pump();
    }
    // With numbers 1 to n in the first column, the first click leaves them ascending and the
    // second gives n to 1, so the number that stood last now stands first. The row count shows
    // that sorting lost none.
    EXPECT_EQ(GridTexts(grid).constFirst().section(QLatin1Char('|'), 0, 0), lastNumber);
    EXPECT_EQ(GridTexts(grid).size(), texts.size());
    const QImage shot = Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_log_tab"));
    QTableView *table = grid->View();
    // The row at the top of the grid's view, wherever the current row scrolled it.
    const QRect cell = table->visualRect(table->model()->index(std::max(0, table->rowAt(2)), 1));
    ASSERT_TRUE(cell.isValid());
    // visualRect() is in viewport coordinates, while the screenshots show the whole form. The
    // rectangle is taken before the Clear, since afterwards there is no row left to measure.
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
    // The images are in device pixels: at a ratio of 2, the form's point (10, 5) is pixel (20,
    // 10).
    const qreal ratio = shot.devicePixelRatio();
    // QRect's bottom() and right() still belong to the rectangle, hence <= in both loops.
    for (int y = firstRow.top(); y <= firstRow.bottom(); ++y) {
        for (int x = firstRow.left(); x <= firstRow.right(); ++x) {
            const QPoint p(qRound(x * ratio), qRound(y * ratio));
            changed += shot.pixel(p) != cleared.pixel(p) ? 1 : 0;
        }
    }
    // A grid line vanishing across the cell changes at most one pixel per column, 120 in a cell
    // 120 wide. More than that means the text went too.
    EXPECT_GT(changed, firstRow.width());

    // Numbering starts again with the next statement.
    metadata->Database()->Execute(QStringLiteral("INSERT INTO t VALUES ('after clear')"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return GridTexts(grid).join(QLatin1Char('\n')).contains(QStringLiteral("after clear"));
    }));
    // The bar belongs to the match, so that 10 or 12 does not pass for 1.
    EXPECT_TRUE(GridTexts(grid).constFirst().startsWith(QStringLiteral("1|")));
}

// The edit button of a statement's text opens it in the text editor, read-only
// although the log's rows could be changed; typing there changes nothing.
TEST_F(TLogInMainWindowTest, AStatementsEditButtonShowsItsTextReadOnly)
{
    const QString file = FFolder.FilePath(QStringLiteral("shown.db"));
    MakeDatabase(file, QStringLiteral("CREATE TABLE t(a)"));
    OpenWindow();
    TTessalyLogViewModel *log = LogTab();
    ASSERT_NE(log, nullptr);
    // The tab's view is built when the tab first comes in front.
    FModel->ViewModels()->SetSelected(log);
    auto *view = FForm->findChild<TTessalyLogView *>();
    ASSERT_NE(view, nullptr);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    const QString statement = QStringLiteral("INSERT INTO t VALUES ('shown in the editor')");
    FModel->MetadataList()->CurrentMetadata()->Database()->Execute(statement);
    auto *tabs = FForm->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"));
    ASSERT_NE(tabs, nullptr);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == QStringLiteral("Log")) {
            tabs->setCurrentIndex(i);
        }
    }
    Pump();
    TSQLiteDBGrid *grid = view->Grid();
    // Without this the test would prove little: an editor over rows that cannot be changed would
    // be read-only anyway.
    ASSERT_TRUE(log->DataSet()->CanModify()) << "the log's own rows can be changed";
    int row = -1;
    int column = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        // The column is looked up by its field name, so the test does not depend on the column
        // order. A column without a field is passed over.
        for (int c = 0; c < grid->Model()->ColumnCount(); ++c) {
            if (grid->Model()->ColumnField(c) && grid->Model()->ColumnField(c)->FieldName() == QStringLiteral("SQL")) {
                column = c;
            }
        }
        // While the column is still unknown the loop does not start, row stays -1 and the wait
        // goes round again.
        for (int r = 0; column >= 0 && r < grid->View()->model()->rowCount(); ++r) {
            if (grid->View()->model()->index(r, column).data().toString() == statement) {
                row = r;
            }
        }
        return row >= 0;
    }));
    const QModelIndex index = grid->View()->model()->index(row, column);
    grid->View()->setFocus();
    grid->View()->setCurrentIndex(index);
    // The cell must be in view, because visualRect() gives an empty rectangle for one that is
    // scrolled away, and the click below needs its button.
    grid->View()->scrollTo(index);
    Pump();
    EXPECT_TRUE(index.data(GridCells::crEditButton).toBool()) << "the text cell offers its button";

    TModalScript script;
    bool readOnly = false;
    QString shown;
    QString afterTyping;
    // The step is queued before the click that opens the editor, and closes the editor itself at
    // its end. A failed ASSERT in here leaves just the lambda; readOnly then stays false and the
    // checks after the click fail as well.
    script.Then([&](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmMemoView *>(&ADialog);
        ASSERT_NE(form, nullptr) << ADialog.metaObject()->className();
        readOnly = form->ReadOnly();
        shown = form->Memo()->Text();
        form->Memo()->setFocus();
        // Both an insertion and a deletion are tried, as an editor could refuse one and take the
        // other.
        QTest::keyClicks(form->Memo(), QStringLiteral("typed"));
        QTest::keyClick(form->Memo(), Qt::Key_Delete);
        afterTyping = form->Memo()->Text();
        form->close();
    });
    const QRect button =
        TKorrinCellDelegate::EditButtonRect(grid->View()->visualRect(index), grid->View()->fontMetrics());
    QTest::mouseClick(grid->View()->viewport(), Qt::LeftButton, {}, button.center());
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_TRUE(readOnly);
    EXPECT_EQ(shown, statement);
    EXPECT_EQ(afterTyping, statement);
    // The dataset must not have gone into editing on the way, even though its rows can be changed.
    EXPECT_EQ(log->DataSet()->State(), TDataSetState::dsBrowse);
    EXPECT_EQ(grid->View()->model()->index(row, column).data().toString(), statement);
}

} // namespace
