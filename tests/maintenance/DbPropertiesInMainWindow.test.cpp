// SPDX-License-Identifier: GPL-3.0-or-later
// The Database tab in the real main window: its five pages over the open
// database, pragma edits applied and cancelled from the grid and the buttons,
// the two pragmas that are shown but never edited, and the button rows.
#include "maintenance/MaintenanceWindowTesting.h"
#include "maintenance/Tessaly.DbPropertiesView.h"
#include "maintenance/Tessaly.DbPropertiesViewModel.h"
#include "maintenance/Tessaly.Recover.h"
#include "maintenance/Tessaly.Repair.h"

#include "shell/window/Tessaly.MainView.h"
#include "dataset/Fields.h"
#include "support/PixelSamples.h"
#include "ui/Screenshots.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/controls/Korrin.Panel.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QStyleOptionGroupBox>
#include <QMenu>
#include <QSet>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class TDbPropertiesWindowTest : public TMaintenanceWindowTest {
protected:
    // The window with shop.db open and the Database tab in front.
    void OpenShop(const QString &ASQL = QStringLiteral("create table a(x); create index ia on a(x)"))
    {
        FFileName = FFolder.FilePath(QStringLiteral("shop.db"));
        MakeDatabase(FFileName, ASQL);
        OpenWindow();
        OpenFromFileMenu(FFileName);
        // Triggered only with the database open, so the tab has something to show.
        Action("acViewDatabaseTab")->trigger();
        PumpWindow();
        PumpWindow();
    }
    // Null when the form holds no such view, which the tests assert before they use it.
    TTessalyDbPropertiesView *View() const { return FForm->findChild<TTessalyDbPropertiesView *>(); }
    // Takes the first view model of this type from the main model's list, or null when there is
    // none.
    TTessalyDbPropertiesViewModel *Model() const
    {
        TViewModelList &list = *FModel->ViewModels();
        for (int i = 0; i < list.Count(); ++i) {
            if (auto *model = qobject_cast<TTessalyDbPropertiesViewModel *>(list.Items(i))) {
                return model;
            }
        }
        return nullptr;
    }
    // Looked up at each call, so that no reference is carried across a repair that closes and
    // reopens the database. It needs an open one.
    TDLSQLiteDatabase &Connection() const { return *FModel->MetadataList()->CurrentMetadata()->Database(); }
    // Makes the row of that pragma current in the database property grid.
    void GoToPragma(const QString &AName)
    {
        TDataSet &grid = *Model()->DbPropertiesDataSet();
        for (grid.First(); !grid.Eof(); grid.Next()) {
            if (grid.FieldByName(QStringLiteral("Name"))->AsString() == AName) {
                return;
            }
        }
        // Fatal for this helper only: the failure is recorded, but the calling test runs on.
        FAIL() << "no pragma row " << AName.toStdString();
    }
    // Acts on the current row, so GoToPragma goes first. Whatever dialog the key opens runs inside
    // this call, so its answer or modal step must already be queued.
    void PressEnterInDbProperties()
    {
        QTest::keyClick(View()->DbPropertiesGrid()->View(), Qt::Key_Return);
        PumpWindow();
    }
    // How many different colours a strip of the image holds (text drawn there gives several).
    static int Colours(const QImage &AImage, const QRect &AStrip)
    {
        QSet<QRgb> colours;
        const qreal ratio = AImage.devicePixelRatio();
        // Takes each column but only every second line, which is enough to meet the strokes of a
        // text.
        for (int x = AStrip.left(); x <= AStrip.right(); x += 1) {
            for (int y = AStrip.top(); y <= AStrip.bottom(); y += 2) {
                // The strip is in widget coordinates; the ratio turns them into image pixels. The
                // strip must lie within the image.
                colours.insert(AImage.pixel(QPoint(x, y) * ratio));
            }
        }
        return int(colours.size());
    }

    // Set by OpenShop; the repair tests derive the name of the .bak file from it.
    QString FFileName;
};

TEST_F(TDbPropertiesWindowTest, TheDatabaseTabIsTheFirstTabAndShowsItsFivePages)
{
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    // The sheet that holds the view has to be the first tab of its page control.
    auto *sheet = qobject_cast<TKorrinTabSheet *>(view->parentWidget());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->Caption(), QStringLiteral("Database"));
    EXPECT_EQ(sheet->PageControl()->indexOf(sheet), 0);
    ASSERT_TRUE(view->isVisible());

    TKorrinPageControl &pages = *view->PageControl();
    QStringList captions;
    for (int i = 0; i < pages.count(); ++i) {
        captions << pages.tabText(i);
    }
    EXPECT_EQ(captions, (QStringList{"Databases", "Connection", "Functions", "Collations", "Modules"}));
    EXPECT_EQ(Model()->DbDataSet()->FieldByName(QStringLiteral("Database"))->AsString(), QStringLiteral("main"));
    // The index ia is not counted, only the table a.
    EXPECT_EQ(Model()->DbDataSet()->FieldByName(QStringLiteral("Tables"))->AsInteger(), 1);
    EXPECT_EQ(Model()->DbPropertiesDataSet()->RecordCount(), 15);
    EXPECT_FALSE(Model()->FunctionsDataSet()->Active()) << "the routine lists wait for their page";
    // So do the grids of the pages behind: each is built as its page first comes in front, below.
    for (int page = TTessalyDbPropertiesView::pgConnection; page < pages.count(); ++page) {
        // Page numbers are used both as tab indexes and as TPage values, so the order of the enum
        // and of the tabs must agree.
        EXPECT_FALSE(view->PageBuilt(TTessalyDbPropertiesView::TPage(page))) << page;
        EXPECT_EQ(pages.widget(page)->findChild<TKorrinDBGrid *>(), nullptr) << page;
    }

    auto *window = qobject_cast<QWidget *>(FForm.data());
    const char *names[] = {"databases", "connection", "functions", "collations", "modules"};
    for (int page = 0; page < pages.count(); ++page) {
        SCOPED_TRACE(names[page]);
        // Brings the page in front, which is what builds its grid; only after the events have run
        // can the grid be looked up.
        pages.SetTabIndex(page);
        PumpWindow();
        PumpWindow();
        auto *grid = pages.currentWidget()->findChild<TKorrinDBGrid *>();
        ASSERT_NE(grid, nullptr);
        ASSERT_TRUE(grid->isVisible());
        EXPECT_GT(grid->View()->model()->rowCount(), 0);
        const QImage image = Screenshots::Save(*window, QStringLiteral("database_tab_") + QLatin1String(names[page]));
        // The first row's text is drawn: its strip holds more than the ground and a line.
        const int column = qMin(1, grid->View()->model()->columnCount() - 1);
        const QRect row = grid->View()->visualRect(grid->View()->model()->index(0, column));
        // visualRect is relative to the grid's viewport, while the image shows the whole window,
        // so the strip is mapped before it is cut to the window.
        const QRect strip(grid->View()->viewport()->mapTo(window, row.topLeft()), row.size());
        EXPECT_GT(Colours(image, strip.intersected(window->rect())), 3);
    }
    // It was inactive at the start of the test, so showing the Functions page has opened it.
    EXPECT_TRUE(Model()->FunctionsDataSet()->Active());
    // A loose lower bound, since the number of built-in functions depends on how the library was
    // built.
    EXPECT_GT(Model()->FunctionsDataSet()->RecordCount(), 50);
}

TEST_F(TDbPropertiesWindowTest, TheTabFollowsTheSkin)
{
    // The painter manager is shared by the whole process and may already be there; this test sets
    // one up only if it is not.
    const bool skins = LookAndFeel::PainterManagerExists();
    if (!skins) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    // The window goes before the painters it draws with.
    struct TSkinsScope {
        // True when this test made the manager. Only then is it taken down, so one that was there
        // before stays for its users.
        bool Made;
        // A reference to the fixture's own pointer, because the window is opened only after this
        // object is made. It also turns null when the window is destroyed.
        QPointer<QObject> &Form;
        ~TSkinsScope()
        {
            if (Form) {
                // Close, pending events and deferred deletes come first. If they already destroyed
                // the window, the pointer is null and the reset below does nothing.
                qobject_cast<QWidget *>(Form.data())->close();
                PumpWindow();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                std::unique_ptr<QObject>(Form.data()).reset();
            }
            if (Made) {
                // Drawing goes back to the standard painter before the skins are unregistered, and
                // the manager that knew them goes last: the reverse of the setup.
                LookAndFeel::ApplyPainter(LookAndFeel::StandardPainter());
                Skins::UnregisterSkins();
                LookAndFeel::FreePainterManager();
            }
        }
    } scope{!skins, FForm};
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    view->PageControl()->SetTabIndex(TTessalyDbPropertiesView::pgConnection);
    auto *window = qobject_cast<QWidget *>(FForm.data());
    auto *panel = FForm->findChild<TTessalyMainViewPanel *>();
    // For each skin the word used in the image's name and whether its ground must be dark.
    for (const auto &[skin, shade, dark] :
         {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
        SCOPED_TRACE(skin);
        panel->SetLookAndFeel(QString::fromLatin1(skin));
        PumpWindow();
        const QImage image =
            Screenshots::Save(*window, QStringLiteral("database_tab_connection_") + QLatin1String(shade));
        const QWidget *bottom = view->BottomPanel();
        // A point in the middle of the bottom panel, two pixels under its top edge.
        const QPoint ground = bottom->mapTo(window, QPoint(bottom->width() / 2, 2));
        const QColor colour = image.pixelColor(ground * image.devicePixelRatio());
        // Lightness runs from 0 to 255, so 128 splits it in half: DeepWhite has to land at 128 or
        // above, DeepBlack below.
        EXPECT_EQ(colour.lightness() < 128, dark) << colour.name().toStdString();
    }
    // The caption over the property grid was light blue-grey on light grey
    // while that grid was current: it reads as text does, current or not.
    view->PageControl()->SetTabIndex(TTessalyDbPropertiesView::pgDatabases);
    auto *box = view->findChild<QGroupBox *>(QStringLiteral("gbDbProperties"));
    ASSERT_NE(box, nullptr);
    // Without an active window the focus set below would not make a grid the current one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    for (const auto &[skin, shade] : {std::pair{"DeepWhite", "light"}, std::pair{"DeepBlack", "dark"}}) {
        // Focus on the property grid gives the caption its current state; focus on the databases
        // grid takes it away again.
        for (const auto &[grid, state] :
             {std::pair{view->DbPropertiesGrid(), "current"},
              std::pair{view->findChild<TKorrinDBGrid *>(QStringLiteral("grdDatabases")), "not_current"}}) {
            SCOPED_TRACE(std::string(skin) + " " + state);
            ASSERT_NE(grid, nullptr);
            panel->SetLookAndFeel(QString::fromLatin1(skin));
            grid->View()->setFocus();
            PumpWindow();
            const QImage image = Screenshots::Save(
                *window,
                QStringLiteral("database_tab_databases_%1_%2").arg(QLatin1String(shade), QLatin1String(state)));
            // Built by hand because QGroupBox keeps its own option setup protected. Title and
            // alignment must match the box, or the rectangle would miss the place where the
            // caption is drawn.
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.textAlignment = box->alignment();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect label =
                box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            const QRect area = PixelSamples::InImage(image, *box, *window, label);
            // An empty area has no pixels to take ground and ink from.
            ASSERT_FALSE(area.isEmpty());
            const QColor ground = PixelSamples::Ground(image, area);
            const QColor ink = PixelSamples::Ink(image, area, ground);
            EXPECT_GE(PixelSamples::Contrast(ink, ground), 4.5)
                << ink.name().toStdString() << " on " << ground.name().toStdString();
        }
    }
}

TEST_F(TDbPropertiesWindowTest, APragmaEditIsAppliedOrCancelledFromTheButtons)
{
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    // Nothing has been edited yet, so there is nothing to apply or cancel.
    EXPECT_FALSE(view->ApplyButton()->isEnabled());
    EXPECT_FALSE(view->CancelButton()->isEnabled());

    GoToPragma(QStringLiteral("user_version"));
    // Queued first, because the editor asks for its text while the key press is handled.
    FDialogs.AnswerText(QStringLiteral("42"));
    PressEnterInDbProperties();
    // The answer is used up, so the editor did open.
    ASSERT_EQ(FDialogs.PendingAnswers(), 0);
    EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Modify user_version"));
    EXPECT_TRUE(view->ApplyButton()->isEnabled());
    // The edit waits in the model; the database keeps 0 until Apply is clicked.
    EXPECT_EQ(Connection().QuerySingleValue(QStringLiteral("pragma user_version")), QStringLiteral("0"));
    view->ApplyButton()->click();
    PumpWindow();
    EXPECT_EQ(Connection().QuerySingleValue(QStringLiteral("pragma user_version")), QStringLiteral("42"));
    EXPECT_FALSE(view->ApplyButton()->isEnabled());

    // The row is made current again, so the test does not depend on where Apply left the cursor.
    GoToPragma(QStringLiteral("user_version"));
    FDialogs.AnswerText(QStringLiteral("7"));
    PressEnterInDbProperties();
    EXPECT_TRUE(view->CancelButton()->isEnabled());
    view->CancelButton()->click();
    PumpWindow();
    // Neither 7 nor 0: Cancel drops the pending edit and leaves the value applied before it.
    EXPECT_EQ(Connection().QuerySingleValue(QStringLiteral("pragma user_version")), QStringLiteral("42"));
    EXPECT_FALSE(Model()->Modified());
    EXPECT_FALSE(view->CancelButton()->isEnabled());
}

TEST_F(TDbPropertiesWindowTest, SchemaVersionAndWritableSchemaOpenTheViewerNeverTheEditor)
{
    OpenShop();
    // Kept to show at the end that opening the viewer changed nothing.
    const QString version = Connection().QuerySingleValue(QStringLiteral("pragma schema_version"));
    // The number of questions so far. The editor would add one through FDialogs, so an unchanged
    // number means it never opened.
    const int asked = int(FDialogs.Questions().size());
    QStringList captions;
    TModalScript script;
    for (int i = 0; i < 2; ++i) {
        script.Then([&](QWidget &ADialog) {
            captions << ADialog.windowTitle();
            ADialog.close();
        });
    }
    for (const QString &name : {QStringLiteral("schema_version"), QStringLiteral("writable_schema")}) {
        GoToPragma(name);
        PressEnterInDbProperties();
    }
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(captions, (QStringList{"schema_version", "writable_schema"}));
    EXPECT_EQ(int(FDialogs.Questions().size()), asked);
    EXPECT_FALSE(Model()->Modified());
    EXPECT_EQ(Connection().QuerySingleValue(QStringLiteral("pragma schema_version")), version);
}

TEST_F(TDbPropertiesWindowTest, TheCommandsThatNeedADatabaseOrAModeWaitForIt)
{
    const QString fileName = FFolder.FilePath(QStringLiteral("wal.db"));
    // WAL mode is set but auto_vacuum is not, so the checkpoint becomes available on opening and
    // the incremental vacuum does not.
    MakeDatabase(fileName, QStringLiteral("pragma journal_mode = wal; create table a(x)"));
    OpenWindow();
    for (const char *name : {"acAnalyze", "acOptimize", "acIncrementalVacuum", "acCheckpointFull"}) {
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
    }
    OpenFromFileMenu(fileName);
    PumpWindow();
    for (const char *name : {"acAnalyze", "acOptimize", "acCheckpointFull"}) {
        EXPECT_TRUE(Action(name)->isEnabled()) << name;
    }
    // An open database alone is not enough for this one; it needs the incremental mode.
    EXPECT_FALSE(Action("acIncrementalVacuum")->isEnabled());

    // A checkpoint from the menu runs on the shown database and says what it did.
    FDialogs.AnswerOption(0);
    Action("acCheckpointFull")->trigger();
    PumpWindow();
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    EXPECT_TRUE(FDialogs.Questions().last().Prompt.startsWith(QStringLiteral("Checkpoint completed OK.")));
}

TEST_F(TDbPropertiesWindowTest, RefreshReadsTheDatabaseAgain)
{
    OpenShop();
    // Added past the view, which has counted only table a so far; Refresh must bring it to 2.
    Connection().Execute(QStringLiteral("create table b(y)"));
    View()->RefreshButton()->click();
    PumpWindow();
    EXPECT_EQ(Model()->DbDataSet()->FieldByName(QStringLiteral("Tables"))->AsInteger(), 2);
}

TEST_F(TDbPropertiesWindowTest, TheButtonsShareOneRowWhenWideAndWrapWhenNarrow)
{
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->IntegrityCheckButton()->text(), QStringLiteral("Check"));
    EXPECT_EQ(view->ReindexButton()->text(), QStringLiteral("Reindex"));
    // These two stay hidden, which leaves four buttons to flow beside Apply and Cancel.
    EXPECT_FALSE(view->RepairButton()->isVisible());
    EXPECT_FALSE(view->BackupButton()->isVisible());

    view->resize(900, view->height());
    // Called directly, so the positions checked below do not hang on when the resize event
    // arrives.
    view->LayoutButtons();
    const int top = view->ApplyButton()->y();
    for (TKorrinButton *button :
         {view->RefreshButton(), view->IntegrityCheckButton(), view->VacuumButton(), view->ReindexButton()}) {
        EXPECT_EQ(button->y(), top);
        EXPECT_GT(button->x(), view->CancelButton()->x());
    }
    // Right-aligned: the last flowing button ends near the right edge.
    EXPECT_GT(view->ReindexButton()->geometry().right(), 900 - 20);

    // Room for two buttons and 30 pixels of spacing, which is too little for a third.
    const int narrow = view->RefreshButton()->width() + view->IntegrityCheckButton()->width() + 30;
    view->resize(narrow, view->height());
    view->LayoutButtons();
    // Apply and Cancel get a row of their own; the four flow two by two.
    EXPECT_LT(view->ApplyButton()->y(), view->RefreshButton()->y());
    EXPECT_EQ(view->RefreshButton()->y(), view->IntegrityCheckButton()->y());
    EXPECT_EQ(view->VacuumButton()->y(), view->ReindexButton()->y());
    EXPECT_LT(view->RefreshButton()->y(), view->VacuumButton()->y());
}

TEST_F(TDbPropertiesWindowTest, TheDropDownMenusFollowTheMenuFont)
{
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    QFont font = FSettings.MenuFont();
    // Nine points more is far enough from the old size that a menu which kept its font fails the
    // test.
    font.setPointSize(font.pointSize() + 9);
    FSettings.SetMenuFont(font);
    PumpWindow();
    for (QMenu *menu : {view->VacuumMenu(), view->RepairMenu()}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        EXPECT_EQ(menu->font().pointSize(), font.pointSize());
        for (QAction *item : menu->actions()) {
            EXPECT_TRUE(item->icon().isNull()) << "caption only";
        }
    }

    // Opened from the Vacuum button's arrow, the menu draws its item in that font.
    QWidget *button = view->VacuumButton();
    // Three pixels inside the right edge is the arrow part, which opens the menu; a click further
    // left would land on the button itself.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() - 3, button->height() / 2));
    PumpWindow();
    QMenu &menu = *view->VacuumMenu();
    ASSERT_TRUE(menu.isVisible());
    const QImage image = Screenshots::Save(menu, QStringLiteral("database_tab_vacuum_menu"));
    const QRect item = menu.actionGeometry(view->VacuumIntoItem());
    // The item has to grow with the font, or its text would be cut off.
    EXPECT_GE(item.height(), QFontMetrics(font).height());
    // Two pixels are trimmed on each side, so that the item's edge does not count as text.
    EXPECT_GT(Colours(image, item.adjusted(2, 2, -2, -2)), 2) << "the caption is drawn";
    // A popup stays up until it is closed, so the test must not leave it behind.
    menu.close();
}

TEST_F(TDbPropertiesWindowTest, AChangeOfTheLayoutMetricsLaysTheButtonsAndMarginsOutAgain)
{
    OpenShop();
    TTessalyDbPropertiesView *view = View();
    ASSERT_NE(view, nullptr);
    const auto guide = GetUxGuide();
    const int h = guide->GetSpacingSmallestSpaceBetweenControlsHorz();
    // The proper geometry, taken before it is spoiled, is what the new layout has to bring back.
    const QRect refresh = view->RefreshButton()->geometry();
    // Sizes that no layout gives; the view's font stays as it is.
    view->RefreshButton()->setGeometry(0, 0, 3, 3);
    auto *splitter = qobject_cast<QSplitter *>(view->DbGrid()->parentWidget());
    ASSERT_NE(splitter, nullptr);
    splitter->setHandleWidth(1);
    SetControlMargins(splitter->handle(1), 0, 0, 0, 0);

    // The guide's values have not changed, only the notice is sent. If the view lays itself out on
    // that notice, all the spoiled sizes return to what they were.
    guide->NotifyPropertyChanged(nullptr, QStringLiteral("BaseUnits"));
    PumpWindow();
    EXPECT_EQ(view->RefreshButton()->geometry(), refresh);
    EXPECT_EQ(view->RefreshButton()->height(), guide->GetCommandButtonHeight());
    EXPECT_EQ(splitter->handleWidth(), guide->GetDefaultSplitterHeight());
    // Four horizontal spacings at the left and right of the handle, none above or below.
    EXPECT_EQ(UxGuide::ControlMargins(splitter->handle(1)), QMargins(4 * h, 0, 4 * h, 0));
    // The grid sits the horizontal spacing inside its page.
    EXPECT_EQ(splitter->x(), h);
    auto *window = qobject_cast<QWidget *>(FForm.data());
    const QImage image = Screenshots::Save(*window, QStringLiteral("database_tab_metrics"));
    // Two pixels inside the button on each side: moved by 2 and made 4 smaller, so its border does
    // not count.
    const QRect drawn(view->RefreshButton()->mapTo(window, QPoint(2, 2)), view->RefreshButton()->size() - QSize(4, 4));
    EXPECT_GT(Colours(image, drawn), 2) << "the button is drawn where it was laid out";
}

TEST_F(TDbPropertiesWindowTest, RepairAndRecoverInPlaceCloseTheWindowsConnectionsAndOpenThemAgain)
{
    struct TCase {
        const char *Name;
        // The command is called on the model directly, without going through a button or menu.
        void (TTessalyDbPropertiesViewModel::*Command)(QObject *);
        const char *Success;
    };
    const TCase cases[] = {{"repair", &TTessalyDbPropertiesViewModel::Repair, "Repair successful!"},
                           {"recover", &TTessalyDbPropertiesViewModel::Recover, "Recovery successful!"}};
    // Fault pinned: in place, a key after generated columns came back renumbered (Recover) and a full-text table
    // without content came back without its index (Repair), each under its success line.
    OpenShop(QStringLiteral(
        "create table items(a); insert into items values (1), (2), (3); pragma journal_mode = wal;"
        "create table g(a int, b as (a * 2) stored, c as (a + 1), id integer primary key);"
        "insert into g(a, id) values (1, 10), (2, 20), (3, 30);"
        "create virtual table words using fts5(body, content='');"
        "insert into words(rowid, body) with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
        "select i, 'w' || i from n;"));
    // The cases share one file, so each has to put it back as it found it for the next.
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        // A .bak from the case before would let the check for a new one pass without any swap.
        QFile::remove(FFileName + QStringLiteral(".bak"));
        // The window's connection keeps the file in WAL mode until the swap closes it.
        Connection().Execute(QStringLiteral("insert into items values (4)"));
        QStringList log;
        TModalScript script;
        script.Then([&](QWidget &ADialog) {
            // The recover dialog is reached through TfrmRepair as well, so one step serves both
            // commands.
            auto *form = qobject_cast<TfrmRepair *>(&ADialog);
            ASSERT_NE(form, nullptr);
            form->findChild<TKorrinRadioButton *>(QStringLiteral("rbSameDatabase"))->SetChecked(true);
            form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
            log = form->LogLines();
            form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
        });
        (Model()->*test.Command)(nullptr);
        PumpWindow();
        EXPECT_EQ(script.StepsLeft(), 0);
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log[log.size() - 2], QString::fromLatin1(test.Success)) << log.join(u'\n').toStdString();
        EXPECT_TRUE(QFileInfo::exists(FFileName + QStringLiteral(".bak")));
        TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
        ASSERT_NE(metadata, nullptr);
        EXPECT_EQ(metadata->Database()->FileName(), FFileName);
        // Three rows from the start and the one just inserted through the window's connection.
        EXPECT_EQ(metadata->Database()->QuerySingleValue(QStringLiteral("select count(*) from items")),
                  QStringLiteral("4"));
        // The key stands behind a stored and a virtual generated column. Keys given out anew would
        // read 1,2,3.
        EXPECT_EQ(metadata->Database()->QuerySingleValue(QStringLiteral("select group_concat(id) from g")),
                  QStringLiteral("10,20,30"));
        // The text of words is not stored, so only its index can answer. w150 is in one row; w1*
        // finds w1, w10 to w19 and w100 to w199, which is 1 + 10 + 100 = 111.
        EXPECT_EQ(metadata->Database()->QuerySingleValue(
                      QStringLiteral("select (select count(*) from words where words match 'w150') || ',' || (select "
                                     "count(*) from words where words match 'w1*')")),
                  QStringLiteral("1,111"));
        // Back to three rows, so that the insert of the next case makes four again.
        Connection().Execute(QStringLiteral("delete from items where a = 4"));
    }
}

TEST_F(TDbPropertiesWindowTest, RepairAndRecoverInPlaceSettleTheUsersTransactionBeforeTheCopyIsRead)
{
    // The answer to "Active transaction" at Start decides what the copy holds:
    // a commit made at the swap would land in the original the copy replaces.
    struct TCase {
        const char *Name;
        void (TTessalyDbPropertiesViewModel::*Command)(QObject *);
        // The option chosen in the question: 0 commits, 1 rolls back, 2 cancels.
        int Answer;
        // Whether the command goes on after that answer and swaps the file.
        bool Ran;
    };
    const TCase cases[] = {{"repair, commit", &TTessalyDbPropertiesViewModel::Repair, 0, true},
                           {"recover, commit", &TTessalyDbPropertiesViewModel::Recover, 0, true},
                           {"repair, rollback", &TTessalyDbPropertiesViewModel::Repair, 1, true},
                           {"recover, cancel", &TTessalyDbPropertiesViewModel::Recover, 2, false}};
    OpenShop(QStringLiteral("create table items(a); insert into items values (1);"));
    for (const TCase &test : cases) {
        SCOPED_TRACE(test.Name);
        QFile::remove(FFileName + QStringLiteral(".bak"));
        // Leaves the transaction open with the row in it, which is what makes Start ask.
        Connection().Execute(QStringLiteral("begin; insert into items values (2)"));
        QStringList log;
        TModalScript script;
        script.Then([&](QWidget &ADialog) {
            auto *form = qobject_cast<TfrmRepair *>(&ADialog);
            ASSERT_NE(form, nullptr);
            form->findChild<TKorrinRadioButton *>(QStringLiteral("rbSameDatabase"))->SetChecked(true);
            // Must be queued before Start, which asks before it reads anything for the copy.
            FDialogs.AnswerOption(test.Answer);
            form->findChild<TKorrinButton *>(QStringLiteral("btnStart"))->click();
            log = form->LogLines();
            form->findChild<TKorrinButton *>(QStringLiteral("btnClose"))->click();
        });
        (Model()->*test.Command)(nullptr);
        PumpWindow();
        EXPECT_EQ(script.StepsLeft(), 0);
        ASSERT_FALSE(FDialogs.Questions().isEmpty());
        EXPECT_EQ(FDialogs.Questions().last().Caption, QStringLiteral("Active transaction"));
        // The .bak file appears only with a swap, so it tells whether the command went through.
        EXPECT_EQ(QFileInfo::exists(FFileName + QStringLiteral(".bak")), test.Ran) << log.join(u'\n').toStdString();
        ASSERT_NE(FModel->MetadataList()->CurrentMetadata(), nullptr);
        if (!test.Ran) {
            EXPECT_TRUE(log.filter(QStringLiteral("successful")).isEmpty()) << log.join(u'\n').toStdString();
            // Cancelling must not decide for the user: the transaction stays as it was, and the
            // test itself rolls it back.
            EXPECT_TRUE(Connection().InTransaction()) << "the user's transaction is still open";
            Connection().Execute(QStringLiteral("rollback"));
            continue;
        }
        EXPECT_FALSE(Connection().InTransaction());
        // The swapped-in file holds what the user chose: the committed row is there, a rolled back one is not.
        EXPECT_EQ(Connection().QuerySingleValue(QStringLiteral("select count(*) from items where a = 2")),
                  test.Answer == 0 ? QStringLiteral("1") : QStringLiteral("0"));
        // Removes the committed row so that the next case starts from the single row 1; after a
        // rollback there is nothing to remove.
        Connection().Execute(QStringLiteral("delete from items where a = 2"));
    }
}

TEST(DbPropertiesViewPacking, RowsAreFilledInOrderWithinTheLimitAndTheWidth)
{
    // Button widths by index; the rows that come back hold these indexes. The other arguments are
    // the most buttons in a row, the width available and the gap between two buttons.
    const QList<int> widths{60, 50, 70, 40};
    using TRows = std::vector<std::vector<int>>;
    // 60 + 50 + 70 + 40 and three gaps of 5 make 235, far below 1000, so one row takes all four.
    EXPECT_EQ(DbPropertiesView::PackButtonRows(widths, 4, 1000, 5), (TRows{{0, 1, 2, 3}}));
    // Here the limit of two breaks the row, not the width.
    EXPECT_EQ(DbPropertiesView::PackButtonRows(widths, 2, 1000, 5), (TRows{{0, 1}, {2, 3}}));
    // Here the width does: 60 + 5 + 50 = 115 fits into 120, a further 5 + 70 does not, and 70 + 5
    // + 40 is again 115.
    EXPECT_EQ(DbPropertiesView::PackButtonRows(widths, 4, 120, 5), (TRows{{0, 1}, {2, 3}}));
    // A button wider than the space still gets a row of its own and is not dropped.
    EXPECT_EQ(DbPropertiesView::PackButtonRows(widths, 4, 10, 5), (TRows{{0}, {1}, {2}, {3}}));
    // No buttons give no rows, even with a limit of zero.
    EXPECT_TRUE(DbPropertiesView::PackButtonRows({}, 0, 100, 5).empty());
    // One button a row would take twelve rows for twelve buttons, but the result stops at eight.
    EXPECT_EQ(DbPropertiesView::PackButtonRows(QList<int>(12, 50), 1, 1000, 5).size(), 8u);
}

} // namespace
