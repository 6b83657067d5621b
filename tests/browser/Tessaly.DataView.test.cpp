// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's grid in the real main window: tables of 2,000 and 300,000
// rows, a view that is slow to step and a table with a damaged page, scrolled
// as a user scrolls them (PageDown, the wheel, dragging the scroll bar) with
// the tree's busy marks and the connection's idle release going on meanwhile.
#include "browser/Tessaly.DataView.h"
#include "BrowserTesting.h"

#include "browser/Tessaly.DataViewModel.h"
#include "browser/Tessaly.SchemaBrowser.h"
#include "shell/MainWindowFixture.h"
#include "support/CaughtErrors.h"
#include "support/DamagedFiles.h"
#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/grid/DBGridModel.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QWheelEvent>

using BrowserTests::Pump;

namespace {

// Counts what the event loop delivers while the grid's cells paint: a paint
// that pumps the loop, or that paints the window again under itself, lets
// timers, queued calls or other paints through.
class TPaintReentryWatch : public QObject {
public:
    explicit TPaintReentryWatch(QWidget *AViewport) : FViewport(AViewport) { qApp->installEventFilter(this); }
    ~TPaintReentryWatch() override { qApp->removeEventFilter(this); }

    int Reentries = 0;

protected:
    bool eventFilter(QObject *AObject, QEvent *AEvent) override
    {
        if (!FViewport || !FViewport->paintingActive()) {
            return false;
        }
        const QEvent::Type type = AEvent->type();
        if (type == QEvent::Timer || type == QEvent::MetaCall || type == QEvent::UpdateRequest ||
            (type == QEvent::Paint && AObject != FViewport)) {
            ++Reentries;
        }
        return false;
    }

private:
    QPointer<QWidget> FViewport;
};

class TDataTabScrollingTest : public TMainWindowFixture {
protected:
    void SetUp() override
    {
        TMainWindowFixture::SetUp();
        FSettings.SetShowRecordCounts(true);
        FSettings.SetGroupObjectsByType(true);
        // The columns the tables declare, at the indexes the tests name.
        FSettings.SetShowRowid(false);
    }
    void RegisterServices() override
    {
        SchemaBrowser::SetScheduler(&FScheduler);
        SchemaBrowser::RegisterServices();
    }
    void DoneServices() override { SchemaBrowser::SetScheduler(nullptr); }

    // The file opened from the File menu in a new main window.
    void OpenWindowOn(const QString &AFileName)
    {
        OpenWindow(1000, 700);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Window()));
        Pump();
        FDialogs.AnswerFile(AFileName);
        Action("acFileOpen")->trigger();
        Pump();
    }
    QString MakeFile(const QString &AName, const QString &AScript)
    {
        const QString fileName = FFolder.FilePath(AName);
        MakeDatabase(fileName, AScript);
        return fileName;
    }
    QTreeWidget *Tree() const { return FForm->findChild<TTessalyMainViewPanel *>()->TreeView(); }
    // Clicks the object in the tree and waits for its rows in the Data tab.
    TKorrinDBGridDX *ShowObject(const QString &AName)
    {
        QTreeWidgetItem *node = nullptr;
        for (QTreeWidgetItem *item : Tree()->findItems(AName, Qt::MatchStartsWith | Qt::MatchRecursive)) {
            if (item->text(0) == AName || item->text(0).startsWith(AName + QStringLiteral(" ("))) {
                node = item;
            }
        }
        if (node == nullptr) {
            ADD_FAILURE() << "no node " << AName.toStdString();
            return nullptr;
        }
        Tree()->setCurrentItem(node);
        Pump();
        TKorrinDBGridDX *grid = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                Pump();
                for (TKorrinDBGridDX *candidate : FForm->findChildren<TKorrinDBGridDX *>()) {
                    if (candidate->isVisible() && candidate->Model()->GridDataSet() &&
                        candidate->Model()->GridDataSet()->Active()) {
                        grid = candidate;
                    }
                }
                return grid != nullptr;
            },
            20000);
        if (!shown) {
            ADD_FAILURE() << "the Data tab shows no rows of " << AName.toStdString();
            return nullptr;
        }
        grid->View()->setFocus();
        Pump();
        return grid;
    }
    // What a second without a read brings: the connection lets its cursors go,
    // and the tree's busy poll takes the busy mark off, so the next read puts it on again.
    void Idle()
    {
        if (TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata()) {
            metadata->Database()->ReleaseCursors();
        }
        BrowserTests::Advance(*FClock, FScheduler, 600);
    }
    void PageDown(TKorrinDBGridDX *AGrid, int ATimes)
    {
        for (int i = 0; i < ATimes; ++i) {
            QTest::keyClick(AGrid->View(), Qt::Key_PageDown);
            Pump();
            Idle();
        }
    }
    void Wheel(TKorrinDBGridDX *AGrid, int ANotches)
    {
        QWidget *viewport = AGrid->View()->viewport();
        const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0);
        for (int i = 0; i < ANotches; ++i) {
            QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewport, &wheel);
            Pump();
            Idle();
        }
    }
    // Presses the mouse on the handle of the grid's row scroll bar, drags it to
    // AFraction of the bar's length in a few moves and lets go.
    void DragScrollBar(TKorrinDBGridDX *AGrid, double AFraction)
    {
        QScrollBar *bar = AGrid->RowScrollBar();
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.subControls = QStyle::SC_All;
        option.orientation = Qt::Vertical;
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        const QRect handle =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
        const QRect groove =
            bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
        const QPoint from = handle.center();
        const int target = groove.top() + int(AFraction * (groove.height() - handle.height())) + handle.height() / 2;
        auto send = [bar](QEvent::Type AType, const QPoint &AAt, Qt::MouseButtons AButtons) {
            QMouseEvent event(AType, QPointF(AAt), bar->mapToGlobal(QPointF(AAt)), Qt::LeftButton, AButtons,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(bar, &event);
            Pump();
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step) {
            send(QEvent::MouseMove, QPoint(from.x(), from.y() + (target - from.y()) * step / 4), Qt::LeftButton);
            Idle();
        }
        send(QEvent::MouseButtonRelease, QPoint(from.x(), target), Qt::NoButton);
        Idle();
    }
    // The rows in view are painted with their texts once the queued loads have run.
    bool Settled(TKorrinDBGridDX *AGrid, int AColumn, const QString &ATopText)
    {
        return QTest::qWaitFor(
            [&] {
                Pump();
                const int top = AGrid->TopRow();
                return AGrid->CellText(top, AColumn) == ATopText.arg(top + 1) &&
                       InkInCell(AGrid, top - AGrid->Model()->Offset(), AColumn);
            },
            20000);
    }
    // Whether the cell shows text: pixels of the text colour in a grab of the grid.
    static bool InkInCell(TKorrinDBGridDX *AGrid, int ARow, int AColumn)
    {
        const QImage image = AGrid->grab().toImage();
        const QRect cell = AGrid->View()->visualRect(AGrid->Model()->index(ARow, AColumn));
        const QRect area =
            PixelSamples::InImage(image, *AGrid->View()->viewport(), *AGrid, cell.adjusted(2, 2, -2, -2));
        const QColor text = AGrid->palette().color(QPalette::Text);
        return PixelSamples::Inked(image, area, text, PixelSamples::Ground(image, area)) > 0;
    }

    // Whether every text in view fits its column (the cell's text area is 3 pixels in from either side).
    static bool TextsFit(TKorrinDBGridDX *AGrid, QString &AFirstCut)
    {
        const QFontMetrics metrics = AGrid->View()->fontMetrics();
        const int top = AGrid->TopRow();
        for (int row = top; row < std::min(top + AGrid->VisibleRowCount(), AGrid->RowCount()); ++row) {
            for (int column = 0; column < AGrid->Model()->ColumnCount(); ++column) {
                const QString text = AGrid->CellText(row, column);
                if (metrics.horizontalAdvance(text) > AGrid->View()->columnWidth(column) - 7) {
                    AFirstCut = text;
                    return false;
                }
            }
        }
        return true;
    }
};

const QString Rows = QStringLiteral("with recursive c(x) as (select 1 union all select x + 1 from c where x < %2) "
                                    "insert into %1 select x, 'row ' || x, x * 5 from c;");

} // namespace

// Regression: the grid's paint read rows its dataset had to load first; the
// load put the tree's busy mark on, which repainted the tree at once inside the
// grid's paint and ended the window's painting under it (a crash after a dozen
// PageDown presses), and a load that took long pumped the loop inside the paint.
TEST_F(TDataTabScrollingTest, ScrollingTablesOfAnySizeNeverPaintsInsideAPaint)
{
    OpenWindowOn(MakeFile(QStringLiteral("sizes.db"),
                          QStringLiteral("create table small(id integer primary key, label text, value real);"
                                         "create table large(id integer primary key, label text, value real);") +
                              Rows.arg(QStringLiteral("small"), QStringLiteral("2000")) +
                              Rows.arg(QStringLiteral("large"), QStringLiteral("300000"))));
    for (const char *table : {"small", "large"}) {
        SCOPED_TRACE(table);
        TKorrinDBGridDX *grid = ShowObject(QString::fromLatin1(table));
        ASSERT_NE(grid, nullptr);
        // The scroll bar spans every row once the count is in.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                Pump();
                return grid->RowCount() == (qstrcmp(table, "small") == 0 ? 2000 : 300000);
            },
            60000));
        TPaintReentryWatch watch(grid->View()->viewport());
        PageDown(grid, 20);
        EXPECT_GT(grid->TopRow(), 300);
        Wheel(grid, 10);
        DragScrollBar(grid, 0.5);
        DragScrollBar(grid, 0.95);
        EXPECT_GT(grid->TopRow(), 1000);
        EXPECT_TRUE(Settled(grid, 1, QStringLiteral("row %1")));
        PageDown(grid, 5);
        EXPECT_TRUE(Settled(grid, 1, QStringLiteral("row %1")));
        EXPECT_EQ(watch.Reentries, 0);
        Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()),
                          QStringLiteral("browser_data_tab_scrolled_") + QLatin1String(table));
    }
}

// A view that steps every row before the ones in view: a far window takes long
// enough for the connection to let the loop through, and none of it inside a paint.
TEST_F(TDataTabScrollingTest, ASlowViewScrollsWithoutPumpingInsideAPaint)
{
    OpenWindowOn(MakeFile(QStringLiteral("view.db"),
                          QStringLiteral("create table base(id integer primary key, label text, value real);") +
                              Rows.arg(QStringLiteral("base"), QStringLiteral("300000")) +
                              QStringLiteral("create view slow as select id, label, "
                                             "(select count(*) from base b where b.id <= base.id % 7) as near "
                                             "from base;")));
    TKorrinDBGridDX *grid = ShowObject(QStringLiteral("slow"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return grid->RowCount() == 300000;
        },
        60000));
    TPaintReentryWatch watch(grid->View()->viewport());
    // A heartbeat: anything the loop lets through inside a paint shows as a timer delivered there.
    QTimer heartbeat;
    heartbeat.start(1);
    DragScrollBar(grid, 0.5);
    PageDown(grid, 10);
    Wheel(grid, 5);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            const int top = grid->TopRow();
            return !grid->CellText(top, 1).isEmpty() && InkInCell(grid, top - grid->Model()->Offset(), 1);
        },
        60000));
    EXPECT_EQ(watch.Reentries, 0);
}

// A page of the table cannot be read: its rows show marked as unreadable, the
// error is told once for the load however often the rows are passed, and the
// rows after it are still reached.
TEST_F(TDataTabScrollingTest, RowsOfADamagedPageShowAsUnreadableAndTheErrorComesOnce)
{
    const QString fileName =
        MakeFile(QStringLiteral("damaged.db"),
                 QStringLiteral("create table hurt(id integer primary key, label text, filler text);"
                                "with recursive c(x) as (select 1 union all select x + 1 from c where x < 2000) "
                                "insert into hurt select x, 'row ' || x, printf('%.150c', 'f') from c;"));
    const TSQLite3Driver &driver = *SQLite3DriverList().SQLite3Driver();
    const std::vector<DamagedFiles::TPage> leaves = DamagedFiles::LeafPages(driver, fileName, QStringLiteral("hurt"));
    ASSERT_GT(leaves.size(), 20u);
    const DamagedFiles::TPage damaged = leaves[leaves.size() / 3];
    ASSERT_TRUE(DamagedFiles::OverwritePage(fileName, DamagedFiles::PageSize(driver, fileName), damaged.Number, 0,
                                            DamagedFiles::BrokenPageHeader()));
    TCaughtErrors errors;
    OpenWindowOn(fileName);
    TKorrinDBGridDX *grid = ShowObject(QStringLiteral("hurt"));
    ASSERT_NE(grid, nullptr);
    TPaintReentryWatch watch(grid->View()->viewport());
    // Down past the damaged page, and back over it.
    PageDown(grid, int(damaged.FirstRow / std::max(1, grid->VisibleRowCount())) + 4);
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(grid->View(), Qt::Key_PageUp);
        Pump();
        Idle();
    }
    DragScrollBar(grid, 0.9);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return grid->CellText(int(damaged.FirstRow), 1) == QStringLiteral("(unreadable)");
        },
        20000));
    // The rows read before the damaged page are shown although their window's load failed.
    // Regression: a row asked for while the load let the loop through (a slow machine) came
    // back empty from the loading dataset and stayed blank.
    const QString before = QStringLiteral("row %1").arg(damaged.FirstRow);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return grid->CellText(int(damaged.FirstRow) - 1, 1) == before;
        },
        20000))
        << grid->CellText(int(damaged.FirstRow) - 1, 1).toStdString();
    EXPECT_TRUE(errors.Messages.size() == 1) << errors.Messages.join(u'\n').toStdString();
    EXPECT_TRUE(errors.Messages.value(0).contains(QStringLiteral("malformed")))
        << errors.Messages.value(0).toStdString();
    EXPECT_EQ(watch.Reentries, 0);
    grid->SetTopRow(int(damaged.FirstRow) - 5);
    EXPECT_TRUE(Settled(grid, 1, QStringLiteral("row %1")));
    // The unreadable row stands on the mark suspicious values stand on, apart from the rows around it.
    const QImage image = Screenshots::Save(*grid, QStringLiteral("browser_data_tab_damaged_page_grid"));
    Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_data_tab_damaged_page"));
    const auto ground = [&](int ARow) {
        const QModelIndex index = grid->Model()->index(ARow - grid->Model()->Offset(), 2);
        const QRect cell = grid->View()->visualRect(index);
        const QPoint at = grid->View()->viewport()->mapTo(grid, QPoint(cell.left() + 2, cell.top() + 1));
        return image.pixelColor(at * image.devicePixelRatio());
    };
    const QColor mark = grid->Model()
                            ->index(int(damaged.FirstRow) - grid->Model()->Offset(), 2)
                            .data(Qt::BackgroundRole)
                            .value<QColor>();
    EXPECT_EQ(ground(int(damaged.FirstRow)), mark);
    EXPECT_NE(ground(int(damaged.FirstRow) - 1), mark);
}

// Regression: the Data tab's grid sized its columns from the first rows only,
// so the rows scrolled to later showed every value cut ("28...", "row 28...").
TEST_F(TDataTabScrollingTest, ColumnsWidenToTheTextsOfTheRowsScrolledTo)
{
    OpenWindowOn(MakeFile(QStringLiteral("wide.db"),
                          QStringLiteral("create table wide(id integer primary key, label text, value real);") +
                              Rows.arg(QStringLiteral("wide"), QStringLiteral("300000"))));
    TKorrinDBGridDX *grid = ShowObject(QStringLiteral("wide"));
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return grid->RowCount() == 300000;
        },
        60000));
    QString cut;
    EXPECT_TRUE(TextsFit(grid, cut)) << cut.toStdString();
    DragScrollBar(grid, 0.95);
    ASSERT_TRUE(Settled(grid, 1, QStringLiteral("row %1")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Pump();
            return TextsFit(grid, cut);
        },
        20000))
        << cut.toStdString();
    Screenshots::Save(*qobject_cast<QWidget *>(FForm.data()), QStringLiteral("browser_data_tab_columns_widened"));
}
