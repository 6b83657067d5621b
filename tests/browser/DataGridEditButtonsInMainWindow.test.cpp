// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's edit buttons in the real main window, offscreen: the button
// of the current row's cell is clicked as a user clicks it, each column opens
// the editor of its kind, and a foreign-key cell picks its value from the
// parent table in the "Select foreign key" dialog, which the table then holds;
// with the results shown as text, the tab shows its rows as a table or record
// by record instead of the grid.
#include "browser/Tessaly.DBGrid.h"
#include "browser/Tessaly.TableValueSelector.h"
#include "BrowserWindowTest.h"

#include "editing/Korrin.RichEdit.h"

#include "dataset/Fields.h"
#include "support/PixelSamples.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridDelegates.h"

#include <QAbstractButton>
#include <QTest>

using BrowserTests::Pump;

namespace {

// Drives the grid through its view as a user would: a column is found by its caption and its
// button is hit with a real mouse click.
class TDataGridEditButtonsTest : public BrowserTests::TBrowserWindowTest {
protected:
    int Column(TSQLiteDBGrid &AGrid, const QString &AName)
    {
        QAbstractItemModel *model = AGrid.View()->model();
        for (int i = 0; i < model->columnCount(); ++i) {
            if (model->headerData(i, Qt::Horizontal).toString() == AName) {
                return i;
            }
        }
        // No column has this caption; ClickEditButton turns the -1 into a failure.
        return -1;
    }
    // Makes the first row's cell of AName current and clicks its edit button.
    void ClickEditButton(TSQLiteDBGrid &AGrid, const QString &AName)
    {
        // The ASSERT below leaves only this method, so the caller goes on and notices the missing
        // click by the script step that is left over.
        const int column = Column(AGrid, AName);
        ASSERT_GE(column, 0) << AName.toStdString();
        const QModelIndex index = AGrid.View()->model()->index(0, column);
        AGrid.View()->setFocus();
        AGrid.View()->setCurrentIndex(index);
        // The button's place is worked out from the cell's visible rectangle, so the cell must be
        // scrolled into view, and the events handled, before it is measured.
        AGrid.View()->scrollTo(index);
        Pump();
        const QRect button =
            TKorrinCellDelegate::EditButtonRect(AGrid.View()->visualRect(index), AGrid.View()->fontMetrics());
        // Item views take their mouse events on the viewport, and visualRect is in its coordinates
        // too.
        QTest::mouseClick(AGrid.View()->viewport(), Qt::LeftButton, {}, button.center());
        Pump();
    }
};

} // namespace

TEST_F(TDataGridEditButtonsTest, EditButtonsOpenTheCellEditorsAndTheForeignKeyPicker)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("shop.db"));
    {
        // The block ends this connection before the window opens the same file.
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // The one item has a value for each kind of editor, and its parent_id of 2 has a neighbour
        // on either side in parent for the picker to move to.
        database.Execute(
            QStringLiteral("create table parent(id integer primary key, name text);"
                           "insert into parent values (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four');"
                           "create table item(id integer primary key, note text, doc text, amount real, raw blob,"
                           " parent_id integer references parent(id));"
                           "insert into item values (1, 'a note', '{\"k\": 1}', 2.5, x'00ff10', 2);"));
    }
    // Set before the window is made, so the grid has its buttons from the start.
    FSettings.SetShowEditButtons(true);
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *item = Node({"shop", "Tables", "item"});
    ASSERT_NE(item, nullptr);
    Tree()->setCurrentItem(item);
    Pump();
    // The table is opened some time after its node is selected, so the test waits for an active
    // data set before it looks for the grid.
    ASSERT_TRUE(QTest::qWaitFor([this] { return DataTab() != nullptr && DataTab()->DataSet()->Active(); }, 60000));
    TTessalyDataViewModel *tab = DataTab();
    auto *window = qobject_cast<QWidget *>(FForm.data());
    // Widgets get the keyboard focus only in an active window, and the picker below is worked by
    // key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TSQLiteDBGrid *grid = nullptr;
    for (TSQLiteDBGrid *candidate : window->findChildren<TSQLiteDBGrid *>()) {
        // The window may hold other grids of this class; the right one is known by showing the
        // tab's own data set.
        if (candidate->DataSource() != nullptr && candidate->DataSource()->DataSet() == tab->DataSet()) {
            grid = candidate;
        }
    }
    ASSERT_NE(grid, nullptr) << "the Data tab shows the program's data grid";
    ASSERT_TRUE(grid->ShowEditButtons());
    // The foreign keys are read once the layout settles.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !grid->ForeignKeys().empty(); }, 5000));

    // note and doc are both declared as text, so their different editors cannot come from the
    // declared type alone.
    const struct {
        const char *Column;
        const char *Editor;
    } cases[] = {
        {"note", "TfrmMemoView"},
        {"doc", "TfrmJsonView"},
        {"amount", "TfrmCalcView"},
        {"raw", "TfrmBlobView"},
    };
    TModalScript script;
    for (const auto &each : cases) {
        QString opened;
        // The step is queued before the click, because a modal dialog runs its own event loop and
        // the click does not get past it until the dialog closes. No step left afterwards proves
        // that a dialog did open.
        script.Then([&opened](QWidget &ADialog) {
            opened = QString::fromLatin1(ADialog.metaObject()->className());
            ADialog.close();
        });
        ClickEditButton(*grid, QString::fromLatin1(each.Column));
        EXPECT_EQ(script.StepsLeft(), 0) << each.Column;
        EXPECT_EQ(opened, QString::fromLatin1(each.Editor)) << each.Column;
    }
    Screenshots::Save(*grid, QStringLiteral("data-tab-edit-buttons"));

    script.Then([](QWidget &ADialog) {
        auto *form = qobject_cast<TfrmTableValueSelector *>(&ADialog);
        ASSERT_NE(form, nullptr) << ADialog.metaObject()->className();
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Select foreign key main.parent.id"));
        // The Down key goes to the grid, so the grid must have the focus first. The picker starts
        // on the cell's present value, 2; one row down is 3, which OK takes over.
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->Grid()->View()->hasFocus(); }, 5000));
        EXPECT_EQ(form->SelectedValue(), Variant(qint64(2)));
        Screenshots::Save(*form, QStringLiteral("data-tab-foreign-key-picker"));
        QTest::keyClick(form->Grid()->View(), Qt::Key_Down);
        Pump();
        form->OKButton()->click();
    });
    ClickEditButton(*grid, QStringLiteral("parent_id"));
    EXPECT_EQ(script.StepsLeft(), 0);
    // The pick only puts the row into edit mode; the table gets the value with the Post below, and
    // the query after it reads the value back from the database.
    ASSERT_EQ(tab->DataSet()->State(), TDataSetState::dsEdit);
    QAbstractItemModel *cells = grid->View()->model();
    EXPECT_EQ(cells->index(0, Column(*grid, QStringLiteral("parent_id"))).data().toString(), QStringLiteral("3"))
        << "the picked value shows before the row is posted";
    tab->DataSet()->Post();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("select parent_id from item")), QStringLiteral("3"));
}

TEST_F(TDataGridEditButtonsTest, TheRowsShowAsTextInPlaceOfTheGrid)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("notes.db"));
    {
        TDLSQLiteDatabase database;
        database.SetFileName(fileName);
        database.CreateDatabase(0, 4096, QStringLiteral("UTF-8"), {});
        // The second row's null and the first row's blob have no plain text of their own; the
        // expected lines below show what stands in for them.
        database.Execute(QStringLiteral("create table notes(id integer primary key, body text, pic blob);"
                                        "insert into notes values (1, 'first', x'255044462d'), (2, 'second', null);"));
    }
    FSettings.SetShowResults(TTessalySettings::TShowResults::srText);
    OpenWindow();
    FDialogs.AnswerFile(fileName);
    Trigger("acFileOpen");
    QTreeWidgetItem *notes = Node({"notes", "Tables", "notes"});
    ASSERT_NE(notes, nullptr);
    Tree()->setCurrentItem(notes);
    Pump();
    ASSERT_TRUE(QTest::qWaitFor([this] { return DataTab() != nullptr && DataTab()->DataSet()->Active(); }, 60000));
    auto *window = qobject_cast<QWidget *>(FForm.data());
    TKorrinRichEdit *text = window->findChild<TKorrinRichEdit *>(QStringLiteral("TextResults"));
    ASSERT_NE(text, nullptr);
    // Waits for a word of the last row, so that the text is complete before it is compared.
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->Text().contains(QStringLiteral("second")); }, 5000));
    EXPECT_TRUE(text->isVisible());
    // Both controls exist in the window all the time; the setting decides which one is visible, so
    // the test checks isVisible and not whether they are found.
    EXPECT_FALSE(window->findChild<TSQLiteDBGrid *>(QStringLiteral("DataGrid"))->isVisible());
    // The row id first, as the settings show it by default.
    EXPECT_EQ(text->Text().split(QStringLiteral("\r\n")),
              (QStringList{QStringLiteral("rowid id body   pic            "),
                           QStringLiteral("----- -- ------ -------------- "),
                           QStringLiteral("    1  1 first  (PDF, 5 bytes) "),
                           QStringLiteral("    2  2 second (null)         ")}));
    const QImage shot = Screenshots::Save(*text, QStringLiteral("data-tab-as-text"));
    // Text in the top lines, an empty page below them.
    const int right = std::min(shot.width() - 8, 200);
    const QRect lines(QPoint(8, 2), QPoint(right, 39));
    const QRect page(QPoint(8, shot.height() / 2), QPoint(right, shot.height() - 5));
    // The ground colour is taken from the empty lower half and serves both checks: the text must
    // stand out from it, and the blank part must show next to nothing.
    const QColor ground = PixelSamples::Ground(shot, page);
    EXPECT_GE(PixelSamples::Contrast(PixelSamples::Ink(shot, lines, ground), ground), 4.5);
    EXPECT_LT(PixelSamples::Contrast(PixelSamples::Ink(shot, page, ground), ground), 1.5);

    // From here the setting changes while the table is open, and the same control must take the
    // new form without the table being selected again.
    FSettings.SetShowResults(TTessalySettings::TShowResults::srTextRecords);
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->Text().startsWith(QStringLiteral("-[ 1 ]")); }, 5000));
    EXPECT_TRUE(text->Text().contains(QStringLiteral("\r\nbody   second\r\n"))) << text->Text().toStdString();

    // Going back to the grid must undo both changes of visibility.
    FSettings.SetShowResults(TTessalySettings::TShowResults::srGrid);
    Pump();
    EXPECT_FALSE(text->isVisible());
    EXPECT_TRUE(window->findChild<TSQLiteDBGrid *>(QStringLiteral("DataGrid"))->isVisible());
}
