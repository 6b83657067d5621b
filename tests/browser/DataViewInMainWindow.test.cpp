// SPDX-License-Identifier: GPL-3.0-or-later
// The Data tab's view in the real main window, offscreen: a table of a million
// rows scrolled to its end with the navigator, a cell edited in the grid, two
// selected rows deleted through the navigator's Delete after one question, a
// Refresh that keeps the focused row where it was on screen, the status label
// and the bar's layout, the settings reaching the view and the model by their
// bindings, and the tab in both skins.
#include "browser/Tessaly.DataView.h"
#include "BrowserWindowTest.h"

#include "browser/Korrin.OperationProgress.h"

#include "editing/Korrin.RichEdit.h"
#include "editing/Tessaly.CellEditors.h"

#include "dataset/Fields.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/ModalScript.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.DBNavigator.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/DBGridModel.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using BrowserTests::Pump;

namespace {

constexpr int MillionRows = 1000000;

class TDataViewInMainWindowTest : public BrowserTests::TBrowserWindowTest {
protected:
    void SetUp() override
    {
        TBrowserWindowTest::SetUp();
        CellEditors::RegisterServices();
    }
    QWidget *Window() const { return qobject_cast<QWidget *>(FForm.data()); }
    TTessalyDataView *View() const { return FForm->findChild<TTessalyDataView *>(); }
    TDLSQLiteDatabase *Database() const { return FModel->MetadataList()->CurrentMetadata()->Database(); }
    // Opens AFile and shows the rows of ATable in the Data tab.
    TTessalyDataView *ShowTable(const QString &AFile, const QString &ATable)
    {
        OpenWindow();
        Window()->resize(1100, 700);
        Pump();
        FDialogs.AnswerFile(AFile);
        Trigger("acFileOpen");
        Select(ATable);
        TTessalyDataView *view = View();
        if (view == nullptr) {
            ADD_FAILURE() << "no Data view";
            return nullptr;
        }
        const bool shown = QTest::qWaitFor(
            [&] {
                Pump();
                return DataTab()->DataSet()->Active() && view->Grid()->RowCount() > 0;
            },
            20000);
        EXPECT_TRUE(shown) << "the Data tab shows no rows of " << ATable.toStdString();
        view->Grid()->View()->setFocus();
        Pump();
        return view;
    }
    QString MakeBigFile()
    {
        return MakeFile(QStringLiteral("big.db"),
                        QStringLiteral("create table big(id integer primary key, label text, value real);"
                                       "with recursive c(x) as (select 1 union all select x + 1 from c where x < %1) "
                                       "insert into big select x, 'row ' || x, x * 5 from c;")
                            .arg(MillionRows));
    }
    // The view's column of the field named AName; -1 when none.
    static int Column(TSQLiteDBGrid *AGrid, const QString &AName)
    {
        for (int i = 0; i < AGrid->Model()->ColumnCount(); ++i) {
            if (AGrid->Model()->ColumnField(i) && AGrid->Model()->ColumnField(i)->FieldName() == AName) {
                return i;
            }
        }
        return -1;
    }
    // Clicks the cell of the dataset row ARow (0-based) in AColumn, with AModifiers.
    static void ClickRow(TSQLiteDBGrid *AGrid, int ARow, int AColumn, Qt::KeyboardModifiers AModifiers = {})
    {
        const QModelIndex index = AGrid->Model()->index(ARow - AGrid->Model()->Offset(), AColumn);
        ASSERT_TRUE(index.isValid()) << ARow;
        const QRect cell = AGrid->View()->visualRect(index);
        QTest::mouseClick(AGrid->View()->viewport(), Qt::LeftButton, AModifiers, cell.center());
        Pump();
    }
    bool WaitFor(const std::function<bool()> &ACondition, int ATimeout = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                Pump();
                return ACondition();
            },
            ATimeout);
    }
};

} // namespace

// The flow of the issue on a million rows: to the end, an edit, a delete of two
// selected rows after one question, and a refresh that keeps the row on screen.
TEST_F(TDataViewInMainWindowTest, AMillionRowsScrolledToTheEndEditedDeletedAndRefreshed)
{
    TTessalyDataView *view = ShowTable(MakeBigFile(), QStringLiteral("big"));
    ASSERT_NE(view, nullptr);
    TSQLiteDBGrid *grid = view->Grid();
    TDLTable *table = DataTab()->DataSet();
    EXPECT_TRUE(view->StatusLabel()->text().contains(QStringLiteral("fast scrolling")))
        << view->StatusLabel()->text().toStdString();
    EXPECT_EQ(view->Navigator()->Button(TNavigatorButton::nbDelete)->toolTip(),
              QStringLiteral("Delete selected records"));

    // To the end with the navigator, as a user presses its Last button.
    QTest::mouseClick(view->Navigator()->Button(TNavigatorButton::nbLast), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return table->FieldByName(QStringLiteral("id"))->AsInteger() == MillionRows; }));
    ASSERT_TRUE(WaitFor([&] { return grid->RowCount() == MillionRows; }));
    EXPECT_EQ(grid->FocusedRow(), MillionRows - 1);
    EXPECT_TRUE(WaitFor([&] { return view->StatusLabel()->text().contains(QStringLiteral("1,000,000 rows")); }))
        << view->StatusLabel()->text().toStdString();

    // An edit typed into the last row's label cell, posted by Enter.
    const int label = Column(grid, QStringLiteral("label"));
    ASSERT_GE(label, 0);
    ClickRow(grid, MillionRows - 1, label);
    QTest::keyClick(grid->View(), Qt::Key_F2);
    Pump();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "no in-place editor";
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("edited at the end"));
    QTest::keyClick(editor, Qt::Key_Return);
    Pump();
    if (table->State() == TDataSetState::dsEdit) {
        QTest::mouseClick(view->Navigator()->Button(TNavigatorButton::nbPost), Qt::LeftButton);
        Pump();
    }
    EXPECT_EQ(Database()->QuerySingleValue(QStringLiteral("select label from big where id = %1").arg(MillionRows)),
              QStringLiteral("edited at the end"));

    // Two rows selected by click and Ctrl+click; the navigator's Delete asks once for both.
    // Regression: a plain click kept the rows selected before the grid's rows moved
    // (the first row, before the jump to the end), and Delete removed that row too.
    ClickRow(grid, MillionRows - 3, label);
    ClickRow(grid, MillionRows - 5, label, Qt::ControlModifier);
    ASSERT_EQ(grid->GetSelectedCount(), 2) << ::testing::PrintToString(grid->SelectedRows());
    QString question;
    TModalScript script;
    script.Then([&question](QWidget &AMessage) {
        question = AMessage.findChild<TKorrinLabel *>(QStringLiteral("Message"))->Caption();
        qobject_cast<TMessageForm *>(&AMessage)->SetModalResult(mrYes);
    });
    QTest::mouseClick(view->Navigator()->Button(TNavigatorButton::nbDelete), Qt::LeftButton);
    Pump();
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(question, QStringLiteral("Delete the 2 selected records?"));
    EXPECT_EQ(Database()->QuerySingleValue(QStringLiteral("select count(*) from big")),
              QString::number(MillionRows - 2));
    EXPECT_EQ(Database()->QuerySingleValue(
                  QStringLiteral("select group_concat(id) from big where id > %1").arg(MillionRows - 7)),
              QStringLiteral("999994,999995,999997,999999,1000000"));

    // A refresh keeps the focused row at its distance from the top of the grid.
    grid->SetTopRow(500000);
    grid->FocusRow(500006);
    Pump();
    const int distance = grid->FocusedRow() - grid->TopRow();
    ASSERT_EQ(distance, 6);
    QTest::mouseClick(view->RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !DataTab()->RefreshPending() && grid->TopRow() != 0; }));
    EXPECT_TRUE(WaitFor([&] { return grid->FocusedRow() == 500006 && grid->TopRow() == 500000; }))
        << grid->FocusedRow() << " " << grid->TopRow();
    EXPECT_EQ(table->FieldByName(QStringLiteral("id"))->AsInteger(), 500007);
    Screenshots::Save(*Window(), QStringLiteral("browser_data_view_million_rows"));
}

// The progress texts of a load: scanning before the first row, then the rows read.
TEST(TTessalyDataViewTexts, LoadProgressTexts)
{
    const struct {
        qint64 Rows;
        const char *Text;
    } cases[] = {{-1, "Scanning..."},
                 {0, "Reading rows... 0"},
                 {12345, "Reading rows... 12,345"},
                 {1234567, "Reading rows... 1,234,567"}};
    for (const auto &each : cases) {
        EXPECT_EQ(TTessalyDataView::LoadProgressText(each.Rows), QString::fromLatin1(each.Text)) << each.Rows;
    }
}

// The table's load events reach the progress panel: "Scanning..." before the
// first row, the rows read with thousands separators, and the panel's Stop
// handed back to the load as its cancel flag; the end of the load hides the
// panel and puts the count on the status label.
TEST_F(TDataViewInMainWindowTest, TheLoadEventsReportToTheProgressPanelAndStopCancelsTheLoad)
{
    TTessalyDataView *view =
        ShowTable(MakeFile(QStringLiteral("load.db"), QStringLiteral("create table t(id integer primary key, a text);"
                                                                     "insert into t values (1, 'one'), (2, 'two');")),
                  QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    TKorrinOperationProgress *progress = view->Progress();
    quint32 tick = 1000;
    progress->SetTickCounter([&tick] { return tick; });
    TDLTable *table = DataTab()->DataSet();
    ASSERT_TRUE(table->OnLoadBegin && table->OnLoadProgress && table->OnLoadEnd);
    table->OnLoadBegin(table);
    bool cancel = false;
    tick += 300;
    table->OnLoadProgress(table, -1, cancel);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->Label()->text(), QStringLiteral("Scanning..."));
    EXPECT_FALSE(cancel);
    tick += 300;
    table->OnLoadProgress(table, 12345, cancel);
    EXPECT_EQ(progress->Label()->text(), QStringLiteral("Reading rows... 12,345"));
    EXPECT_FALSE(cancel);
    QTest::mouseClick(progress->StopButton(), Qt::LeftButton);
    tick += 300;
    table->OnLoadProgress(table, 12400, cancel);
    EXPECT_TRUE(cancel);
    view->StatusLabel()->clear();
    table->OnLoadEnd(table);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(view->StatusLabel()->text(), QStringLiteral("editable · fast scrolling · 2 rows"));
}

// A narrow window hides the status label rather than letting it run over the
// navigator; a wide one shows it.
TEST_F(TDataViewInMainWindowTest, ANarrowWindowHidesTheStatusLabel)
{
    TTessalyDataView *view =
        ShowTable(MakeFile(QStringLiteral("small.db"), QStringLiteral("create table t(id integer primary key, a text);"
                                                                      "insert into t values (1, 'one'), (2, 'two');")),
                  QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->StatusLabel()->isVisible(); }));
    EXPECT_EQ(view->StatusLabel()->text(), QStringLiteral("editable · fast scrolling · 2 rows"));
    // The label ends inside the bar, right of everything on its left.
    const QRect label = view->StatusLabel()->geometry();
    EXPECT_LE(label.right(), view->TopBar()->width());
    EXPECT_GT(label.left(), view->RefreshButton()->geometry().right());
    Window()->resize(640, 500);
    ASSERT_TRUE(WaitFor([&] { return !view->StatusLabel()->isVisible(); }));
    Window()->resize(1200, 700);
    EXPECT_TRUE(WaitFor([&] { return view->StatusLabel()->isVisible(); }));
}

// Every setting the factory binds reaches the view or the model while the tab
// is open; the Refresh button, the grid's double click and the type mappings
// reach their methods.
TEST_F(TDataViewInMainWindowTest, TheSettingsAndEventsReachTheViewAndTheModelByTheirBindings)
{
    TTessalyDataView *view =
        ShowTable(MakeFile(QStringLiteral("bound.db"), QStringLiteral("create table t(id integer primary key, a text);"
                                                                      "insert into t values (1, 'one'), (2, 'two');")),
                  QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    TTessalyDataViewModel *model = DataTab();
    const char *viewFlags[] = {"ShowFilter",      "CellSelect",     "CellAutoHeight",  "ImmediateEditor",
                               "ShowCellHints",   "ShowImages",     "ShowJsonbAsText", "FormatJsonbText",
                               "ShowEditButtons", "ShowNullValues", "ShowHyperlinks",  "HighlightSuspiciousValues"};
    for (const char *name : viewFlags) {
        SCOPED_TRACE(name);
        for (const bool value : {false, true}) {
            FSettings.setProperty(name, value);
            Pump();
            EXPECT_EQ(view->property(name).toBool(), value);
        }
    }
    FSettings.SetHorzAlignment(TTessalySettings::THorzAlignment::taCenter);
    FSettings.SetVertAlignment(TTessalySettings::TVertAlignment::taBottomJustify);
    EXPECT_EQ(view->Grid()->HorzAlignment(), TSQLiteDBGrid::TKorrinHorzAlignment::taCenter);
    EXPECT_EQ(view->Grid()->VertAlignment(), TSQLiteDBGrid::TKorrinVertAlignment::taBottomJustify);
    FSettings.SetMaxTextSize(7);
    EXPECT_EQ(view->MaxTextSize(), 7);
    QFont font(QStringLiteral("DejaVu Sans Mono"), 13);
    FSettings.SetEditorFont(font);
    EXPECT_EQ(view->EditorFont().pointSize(), 13);
    FSettings.SetShowResults(TTessalySettings::TShowResults::srTextRecords);
    Pump();
    EXPECT_TRUE(view->TextResults()->isVisible());
    EXPECT_FALSE(view->Grid()->isVisible());
    EXPECT_FALSE(view->Navigator()->isVisible());
    EXPECT_TRUE(WaitFor([&] { return view->TextResults()->Text().contains(QStringLiteral("two")); }));
    FSettings.SetShowResults(TTessalySettings::TShowResults::srGrid);
    Pump();
    EXPECT_TRUE(view->Grid()->isVisible());
    EXPECT_FALSE(view->TextResults()->isVisible());

    FSettings.SetMaxBlobSize(4321);
    EXPECT_EQ(model->MaxBlobSize(), 4321);
    FSettings.SetShowRecordNumbers(true);
    EXPECT_TRUE(model->ShowRecordNumbers());
    FSettings.SetNumTimeType(StorageSettings::TNumTimeType::ntUnixTimeSec);
    EXPECT_EQ(model->NumTimeType(), StorageSettings::TNumTimeType::ntUnixTimeSec);
    EXPECT_EQ(Window()->findChild<TKorrinPageControl *>(QStringLiteral("PageControl"))->tabText(0), model->Title());
    ASSERT_TRUE(WaitFor([&] { return !model->RefreshPending(); }));

    // Rows added behind the tab's back show after a click on Refresh.
    FSettings.SetAutoRefreshData(false);
    Database()->Execute(QStringLiteral("insert into t values (3, 'three')"));
    QTest::mouseClick(view->RefreshButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return view->Grid()->RowCount() == 3; }));

    // The main view model's type-mapping change asks the tab for a reload.
    FModel->OnTypeMappingsChanged()(FModel);
    EXPECT_TRUE(model->RefreshPending());
    ASSERT_TRUE(WaitFor([&] { return !model->RefreshPending(); }));

    // A double click in the grid off the cells (a cell itself opens its in-place
    // editor) opens the record editor when the setting asks for it.
    FSettings.SetDblClickOpensRecordEditor(true);
    ClickRow(view->Grid(), 0, Column(view->Grid(), QStringLiteral("a")));
    TModalScript script;
    QString opened;
    script.Then([&opened](QWidget &ADialog) {
        opened = QString::fromLatin1(ADialog.metaObject()->className());
        ADialog.close();
    });
    QWidget *viewport = view->Grid()->View()->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 5));
    EXPECT_TRUE(WaitFor([&] { return script.StepsLeft() == 0; }, 5000));
    EXPECT_EQ(opened, QStringLiteral("TfrmRecordEditor"));
}

// Regression: the option 'Show "rowid" on Data tab' never reached the tab's table.
// It shows the row id of a table without an alias of its own, and a change reads
// the open tab again with the current row kept.
TEST_F(TDataViewInMainWindowTest, TheRowIdFollowsItsSettingInAnOpenTab)
{
    TTessalyDataView *view = ShowTable(
        MakeFile(QStringLiteral("rowid.db"),
                 QStringLiteral("create table t(a text, b integer);"
                                "with recursive c(x) as (select 1 union all select x + 1 from c where x < 40) "
                                "insert into t select 'row ' || x, x * 10 from c;")),
        QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    TSQLiteDBGrid *grid = view->Grid();
    TDLTable *table = DataTab()->DataSet();
    ASSERT_TRUE(FSettings.ShowRowid());
    EXPECT_EQ(Column(grid, QStringLiteral("rowid")), 0);
    EXPECT_EQ(grid->CellText(29, 0), QStringLiteral("30"));
    ClickRow(grid, 29, Column(grid, QStringLiteral("a")));
    ASSERT_EQ(table->FieldByName(QStringLiteral("a"))->AsString(), QStringLiteral("row 30"));
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        FSettings.SetShowRowid(shown);
        EXPECT_TRUE(DataTab()->RefreshPending());
        ASSERT_TRUE(WaitFor([&] { return !DataTab()->RefreshPending() && table->Active(); }));
        EXPECT_EQ(Column(grid, QStringLiteral("rowid")), shown ? 0 : -1);
        EXPECT_EQ(Column(grid, QStringLiteral("a")), shown ? 1 : 0);
        EXPECT_EQ(table->FieldByName(QStringLiteral("a"))->AsString(), QStringLiteral("row 30"));
    }
}

// A JSONB value shows as its JSON text, laid out when asked, and as the grid's own
// BLOB text once the setting is off; bytes that are no JSONB keep their BLOB text.
TEST_F(TDataViewInMainWindowTest, JsonbCellsShowTheirJsonTextAsTheSettingsSay)
{
    FSettings.SetShowJsonbAsText(true);
    FSettings.SetFormatJsonbText(false);
    TTessalyDataView *view = ShowTable(
        MakeFile(QStringLiteral("jsonb.db"),
                 QStringLiteral("create table t(id integer primary key, doc blob, raw blob);"
                                "insert into t values (1, jsonb('{\"a\":[1,2],\"b\":\"text\"}'), x'00ff10');")),
        QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    TSQLiteDBGrid *grid = view->Grid();
    const int doc = Column(grid, QStringLiteral("doc"));
    const int raw = Column(grid, QStringLiteral("raw"));
    ASSERT_GE(doc, 0);
    ASSERT_GE(raw, 0);
    const QString blobText = grid->CellText(0, raw);
    EXPECT_FALSE(blobText.contains(QStringLiteral("\"a\""))) << blobText.toStdString();
    EXPECT_EQ(grid->CellText(0, doc), QStringLiteral("{\"a\":[1,2],\"b\":\"text\"}"));
    Screenshots::Save(*grid, QStringLiteral("data-tab-jsonb-as-text"));

    FSettings.SetFormatJsonbText(true);
    EXPECT_TRUE(WaitFor([&] { return grid->CellText(0, doc).contains(u'\n'); }))
        << grid->CellText(0, doc).toStdString();
    const QString formatted = grid->CellText(0, doc);
    EXPECT_TRUE(formatted.contains(QStringLiteral("\"b\": \"text\""))) << formatted.toStdString();

    FSettings.SetShowJsonbAsText(false);
    EXPECT_TRUE(WaitFor([&] { return !grid->CellText(0, doc).contains(QStringLiteral("\"a\"")); }))
        << grid->CellText(0, doc).toStdString();
    EXPECT_EQ(grid->CellText(0, raw), blobText);
}

// The Data tab in the light and the dark skin: the bar and the grid follow the skin.
TEST_F(TDataViewInMainWindowTest, ScreenshotsInBothSkins)
{
    if (!LookAndFeel::PainterManagerExists()) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    TTessalyDataView *view = ShowTable(
        MakeFile(QStringLiteral("skins.db"),
                 QStringLiteral("create table t(id integer primary key, label text, value real);"
                                "with recursive c(x) as (select 1 union all select x + 1 from c where x < 500) "
                                "insert into t select x, 'row ' || x, x * 5 from c;")),
        QStringLiteral("t"));
    ASSERT_NE(view, nullptr);
    for (const auto &[skin, shade, dark] :
         {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
        SCOPED_TRACE(skin);
        Panel()->SetLookAndFeel(QString::fromLatin1(skin));
        Pump();
        const QImage image =
            Screenshots::Save(*Window(), QStringLiteral("browser_data_view_%1").arg(QString::fromLatin1(shade)));
        const qreal ratio = image.devicePixelRatio();
        // The bar's ground, right of the Refresh button, and an empty grid cell's ground follow the skin.
        const QPoint bar = view->TopBar()->mapTo(
            Window(), QPoint(view->RefreshButton()->geometry().right() + 20, view->TopBar()->height() / 2));
        EXPECT_EQ(image.pixelColor(bar * ratio).lightness() < 128, dark);
        const QRect cell = view->Grid()->View()->visualRect(view->Grid()->Model()->index(1, 1));
        const QPoint ground = view->Grid()->View()->viewport()->mapTo(Window(), cell.topRight() + QPoint(-2, 2));
        EXPECT_EQ(image.pixelColor(ground * ratio).lightness() < 128, dark);
        EXPECT_TRUE(view->Navigator()->isVisible());
        EXPECT_TRUE(view->RefreshButton()->isVisible());
    }
}
