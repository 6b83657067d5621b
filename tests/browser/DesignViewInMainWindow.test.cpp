// SPDX-License-Identifier: GPL-3.0-or-later
// The Design tab's view in the real main window: the tree's selection shows
// the table, view or virtual-table designer; a column renamed and an index
// added through the sheet make the change script, Apply runs it and the tree
// and the Data tab follow; Cancel restores the design; a view whose SELECT
// does not parse shows the error and cannot be applied.
#include "DesignWindowTest.h"

#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.LastChangeScript.h"
#include "browser/Tessaly.ObjectDesignView.h"

#include "dataset/DataSet.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.PageControl.h"
#include "ui/grid/Korrin.DBGrid.h"
#include "ui/objecteditor/Korrin.ObjectDataSet.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/skins/LookAndFeel.h"
#include "ui/skins/Tessaly.Skins.h"
#include "ui/ModalScript.h"
#include "support/CaughtErrors.h"
#include "support/TestPaths.h"
#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QDir>
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace {

using BrowserTests::Pump;
using BrowserTests::ScreenshotPath;

// The tests drive the design views through these helpers. Views, sheets and lists are looked up
// when needed, because applying, cancelling or selecting another object can give a view a new
// sheet or a new working copy. The helpers report a miss with EXPECT and return null or empty, so
// a test checks the result before it uses it.
class TDesignViewInMainWindowTest : public BrowserTests::TDesignWindowTest {
protected:
    // The designer view showing an object of that class, once it shows one.
    TTessalyObjectDesignView *ShownView(const QMetaObject &AClass)
    {
        // The class is compared by the address of its meta-object, so only the exact class
        // matches. A view also has to be visible and hold a Source; a table that is still being
        // created has none, so tests of new objects search by Target instead. On a timeout the
        // result is null.
        TTessalyObjectDesignView *shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            Pump();
            for (auto *view : FForm->findChildren<TTessalyObjectDesignView *>()) {
                if (view->SourceClass() == &AClass && view->isVisible() && view->Source() != nullptr) {
                    shown = view;
                }
            }
            return shown != nullptr;
        }));
        return shown;
    }
    void ShowDesignTab()
    {
        // The tab is picked through the model, not by a click, and the pump lets the widgets catch
        // up before the caller looks for a view.
        FModel->ViewModels()->SetSelected(DesignTab());
        Pump();
    }
    static TListPropertyHelper *ListOf(TTessalyObjectDesignView &AView, const char *AProperty)
    {
        // AProperty is the name of the list property on the edited class, such as "Fields" or
        // "Indexes". The result is null when the sheet has no such list. The search starts at the
        // sheet's helper, so another designer's list of the same name is not found.
        for (auto *list : AView.EditorHelper()->findChildren<TListPropertyHelper *>()) {
            if (list->PropertyName() == QLatin1String(AProperty)) {
                return list;
            }
        }
        return nullptr;
    }
    static void ShowPage(TTessalyObjectDesignView &AView, const QString &APage)
    {
        // The page is found by its caption, so its position may change without breaking callers. A
        // caption the sheet lacks gives -1 from indexOf, and that is passed on unchecked, so the
        // caption has to match exactly.
        AView.EditorHelper()->SetTabIndex(int(AView.EditorHelper()->Pages().indexOf(APage)));
        Pump();
    }
    // Drops the pick list down, as a click does, and picks AItem with the keys;
    // the items it offered.
    static QStringList Pick(QWidget &ADialog, const char *AName, const char *AItem)
    {
        auto *combo = ADialog.findChild<QComboBox *>(QString::fromLatin1(AName));
        EXPECT_NE(combo, nullptr) << AName;
        // ASSERT_NE cannot be used in a function that returns a value, so EXPECT_NE records the
        // failure and this check leaves before the null combo is used.
        if (combo == nullptr) {
            return {};
        }
        combo->setFocus();
        combo->showPopup();
        // The items are collected while the list is down, so they are what a user would be offered
        // at that moment.
        QStringList items;
        for (int i = 0; i < combo->count(); ++i) {
            items << combo->itemText(i);
        }
        // findText gives -1 for a missing item, which makes an invalid index; nothing is then
        // picked and the check of currentText below reports it. The Return key goes to the popup's
        // view, since that is what holds the highlighted row while the list is down.
        combo->view()->setCurrentIndex(combo->model()->index(combo->findText(QString::fromLatin1(AItem)), 0));
        QTest::keyClick(combo->view(), Qt::Key_Return);
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(AItem));
        return items;
    }
    static QString ValidatorText(TTessalyObjectDesignView &AView)
    {
        auto *validator = AView.EditorHelper()->findChild<TValidator *>();
        // The result is empty when there is no validator, when it has no memo and when the memo is
        // hidden. An empty text therefore means that no message is on screen, which is how the
        // tests use it.
        return validator && validator->Memo() && validator->Memo()->isVisible() ? validator->Memo()->Text() : QString();
    }
};

// The steps build on each other: the index is made on b, a name that exists only after the rename,
// the Apply runs both changes as one script, and the Cancel at the end starts from the applied
// table. Moving or removing a step changes what the later ones find.
TEST_F(TDesignViewInMainWindowTest, ATableIsRenamedIndexedAppliedAndCancelledThroughItsSheet)
{
    const QString file =
        MakeFile(QStringLiteral("design.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                                             "INSERT INTO t VALUES (1, 'one'), (2, 'two');"
                                                             "CREATE VIEW v AS SELECT a FROM t;"));
    OpenWindow();
    // The Design tab's commands are offered once the tab has a view.
    TBarAction *newTable =
        BarBuilder::ActionListOf(qobject_cast<QWidget *>(FForm.data()))->FindAction(QStringLiteral("acNewTable"));
    ASSERT_NE(newTable, nullptr);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TTessalyDesignViewModel *tab = DesignTab();
    ASSERT_NE(tab, nullptr);
    ASSERT_NE(tab->ViewContainer(), nullptr);
    // The action states are refreshed explicitly, so that isEnabled below reads the state that
    // belongs to the opened file.
    FModel->UpdateActions();
    EXPECT_TRUE(newTable->isEnabled());

    Select(QStringLiteral("t"));
    ShowDesignTab();
    TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(tab->Modified());
    EXPECT_FALSE(view->EditorHelper()->ApplyButton()->isEnabled());
    EXPECT_EQ(view->ApplyHint(), QStringLiteral("There are no changes to apply."));

    // Rename a through the Columns grid, in place.
    ShowPage(*view, QStringLiteral("Columns"));
    // The list is named after the property, Fields, while the page that holds it is captioned
    // Columns.
    TListPropertyHelper *columns = ListOf(*view, "Fields");
    ASSERT_NE(columns, nullptr);
    TDLObjectDataSet *rows = columns->DataSet();
    // Locate moves the dataset to the row of column a, and the edit that follows applies to that
    // current row. Without the ASSERT a failed search would rename whichever column happened to be
    // current.
    ASSERT_TRUE(rows->Locate(QStringLiteral("FieldName"), Variant(QStringLiteral("a")), 0));
    rows->Edit();
    rows->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("b"));
    // Post ends the row's edit. Modified is waited for afterwards instead of read at once, because
    // the tab learns of the change while events are processed.
    rows->Post();
    Pump();
    EXPECT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->Modified();
    })) << "renamed";

    // Add an index through the Indexes list; its sheet is answered as a user would fill it.
    ShowPage(*view, QStringLiteral("Indexes"));
    TListPropertyHelper *indexes = ListOf(*view, "Indexes");
    ASSERT_NE(indexes, nullptr);
    // This handler stands in for the index's modal sheet, and returning true counts as its OK. The
    // index uses b, the new name of the column, which the design knows but the database does not
    // yet.
    indexes->OnEditObject = [](QObject *AItem, const TObjectEditorContextRef &AContext) {
        auto *index = qobject_cast<TSQLiteIndexInfo *>(AItem);
        EXPECT_NE(AContext, nullptr) << "the list's sheets get the table's context";
        index->SetIndexName(QStringLiteral("tb"));
        index->AddIndexField(QStringLiteral("b"));
        return true;
    };
    indexes->Add();
    Pump();
    // The rename has already set Modified, so the part that is really waited for is the Apply
    // button, which is enabled once the design with its new index passes the checks. If it stays
    // disabled, the message shows the hint and the validator's text.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->Modified() && view->EditorHelper()->ApplyButton()->isEnabled();
    })) << view->ApplyHint().toStdString()
        << " | " << ValidatorText(*view).toStdString();
    EXPECT_TRUE(FModel->DesignModified());

    // The generated script, on its page.
    auto *buffer = qobject_cast<TSQLiteTableInfo *>(view->Target());
    ASSERT_NE(buffer, nullptr);
    const QString script = buffer->ChangeScript();
    EXPECT_TRUE(script.contains(QStringLiteral("RENAME COLUMN"), Qt::CaseInsensitive)) << script.toStdString();
    EXPECT_TRUE(script.contains(QStringLiteral("CREATE INDEX"), Qt::CaseInsensitive)) << script.toStdString();
    ShowPage(*view, QStringLiteral("Change Script"));
    // The page is taken after ShowPage, so it is the script's page, and the check below proves
    // that it came to the front.
    QWidget *page = view->EditorHelper()->PageControl()->currentWidget();
    view->window()->grab().save(ScreenshotPath(QStringLiteral("design_table_change_script")));
    EXPECT_TRUE(page->isVisible());

    // Apply: the database, the tree and the Data tab follow.
    view->EditorHelper()->ApplyButton()->click();
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    // This query fails unless the column is now called b, and its result shows that the two rows
    // kept their values: a rename must not be carried out as a drop and an add.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(b) FROM t")), QStringLiteral("one,two"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'tb'")),
              QStringLiteral("1"));
    EXPECT_TRUE(FindLastChangeScript(QStringLiteral("design"), QStringLiteral("t"))
                    .endsWith(QString::fromLatin1(LastChangeScripts::NoErrorsComment)));
    // The tree follows the database with a delay, so each round pumps the events and advances the
    // time before it looks again.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        Advance(200);
        // Two paths are accepted, with and without an Indexes folder under the table, so the test
        // does not depend on how the tree groups the indexes.
        return Node({QStringLiteral("design"), QStringLiteral("Tables"), QStringLiteral("t"), QStringLiteral("Indexes"),
                     QStringLiteral("tb")}) != nullptr ||
               Node({QStringLiteral("design"), QStringLiteral("Tables"), QStringLiteral("t"), QStringLiteral("tb")}) !=
                   nullptr;
    })) << "the tree shows the new index";
    EXPECT_FALSE(tab->Modified());
    FModel->ViewModels()->SetSelected(DataTab());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        Advance(200);
        // The grid is searched for again in each round, and a missing grid or model only means
        // that the Data tab is not ready yet. The headers are compared by caption because the
        // position of b does not matter here.
        auto *grid = FForm->findChild<TKorrinDBGrid *>(QStringLiteral("DataGrid"));
        if (grid == nullptr || grid->View()->model() == nullptr) {
            return false;
        }
        for (int i = 0; i < grid->View()->model()->columnCount(); ++i) {
            if (grid->View()->model()->headerData(i, Qt::Horizontal).toString() == QLatin1String("b")) {
                return true;
            }
        }
        return false;
    })) << "the Data tab shows the renamed column";

    // Cancel restores the design.
    ShowDesignTab();
    // The view is fetched again after the Apply and the change of tab, and so is the list's
    // dataset below, instead of using the pointers from before the Apply.
    view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    ShowPage(*view, QStringLiteral("Columns"));
    rows = ListOf(*view, "Fields")->DataSet();
    // Finding b here also shows that the sheet now edits the table as it was applied.
    ASSERT_TRUE(rows->Locate(QStringLiteral("FieldName"), Variant(QStringLiteral("b")), 0));
    rows->Edit();
    rows->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("c"));
    rows->Post();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->Modified();
    }));
    view->EditorHelper()->CancelButton()->click();
    Pump();
    // The working copy is read from the view again, since Cancel may have put another object in
    // its place. It must have b back and know nothing of c, and the query at the end shows that
    // the database never saw the edit.
    auto *restored = qobject_cast<TSQLiteTableInfo *>(view->Target());
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored->FieldByName(QStringLiteral("b")), nullptr);
    EXPECT_EQ(restored->FieldByName(QStringLiteral("c")), nullptr);
    EXPECT_FALSE(tab->Modified());
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(b) FROM t")), QStringLiteral("one,two"));
}

// Fault pinned: a new table could not be designed. Its unapplied design
// locked every tab of the window but the one in front, the designer's own
// pages with them, and the sheet showed a syntax error before any column.
TEST_F(TDesignViewInMainWindowTest, ANewTableIsDesignedPageByPageAndApplied)
{
    // The painter manager belongs to the whole process, so a test that ran earlier may have
    // created it already. The skins have to be registered before shoot can choose them by name.
    if (!LookAndFeel::PainterManagerExists()) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    const QString file = MakeFile(QStringLiteral("new.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY);"));
    OpenWindow(1100, 700);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    Select(QStringLiteral("t"));
    TTessalyDesignViewModel *tab = DesignTab();
    ASSERT_NE(tab, nullptr);
    // The actions are brought up to date first, so that the command about to be triggered has the
    // state of the open file.
    FModel->UpdateActions();
    Trigger("acNewTable");
    TTessalyObjectDesignView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        // ShownView cannot find this view, as it asks for a Source. A table that does not exist in
        // the database yet has only a Target, the design being filled in, and that is what the
        // search looks for.
        for (auto *candidate : FForm->findChildren<TTessalyObjectDesignView *>()) {
            if (candidate->SourceClass() == &TSQLiteTableInfo::staticMetaObject && candidate->isVisible() &&
                candidate->Source() == nullptr && candidate->Target() != nullptr) {
                view = candidate;
            }
        }
        return view != nullptr;
    }));
    // Nothing here selected the Design tab: the command itself has to bring it to the front.
    EXPECT_EQ(FModel->ViewModels()->Selected(), tab);
    TVclHelper *sheet = view->EditorHelper();
    QTabWidget *pages = sheet->PageControl();
    auto *name = sheet->Root()->findChild<QLineEdit *>(QStringLiteral("edTableName"));
    ASSERT_NE(name, nullptr);
    // The tab selected, its view is too: the name takes the keys.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return QApplication::focusWidget() == name;
    })) << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    EXPECT_TRUE(view->Selected());
    EXPECT_TRUE(tab->TableDesignViewModel()->Selected());
    // Two tab bars are in play from here on: windowTabs holds the tabs of the main window, and
    // pages holds the designer's own. The lock for an unapplied design concerns the first only.
    QTabBar *windowTabs = Panel()->PageControl()->tabBar();
    // Saves the window in both skins and checks one pixel of the sheet in each. Every call ends in
    // the light skin, so the steps between the shots run under the same conditions.
    const auto shoot = [&](const QString &AName) {
        for (const auto &[skin, shade, dark] :
             {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
            SCOPED_TRACE(skin);
            Panel()->SetLookAndFeel(QString::fromLatin1(skin));
            Pump();
            const QImage image = Window()->grab().toImage();
            image.save(ScreenshotPath(QStringLiteral("new_table_%1_%2").arg(AName, QString::fromLatin1(shade))));
            QWidget *page = pages->currentWidget();
            // The sample lies 6 pixels inside the page's lower right corner. The position is in
            // logical pixels and the image in device pixels, hence the factor: at a ratio of 2 the
            // point (500, 400) is read at (1000, 800). A lightness below 128 counts as dark.
            const QPoint corner = page->mapTo(Window(), QPoint(page->width() - 6, page->height() - 6));
            EXPECT_EQ(image.pixelColor(corner * image.devicePixelRatio()).lightness() < 128, dark);
        }
        Panel()->SetLookAndFeel(QStringLiteral("DeepWhite"));
        Pump();
    };

    // Nothing designed yet: a hint, no pending change, every tab reachable.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return ValidatorText(*view).contains(QStringLiteral("No declared columns."));
    }));
    EXPECT_FALSE(ValidatorText(*view).contains(QStringLiteral("syntax error"))) << ValidatorText(*view).toStdString();
    // An empty design must not count as a change, because a change is what locks the other tabs of
    // the window.
    EXPECT_FALSE(tab->Modified());
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    shoot(QStringLiteral("empty"));

    // The name, typed: a pending change. The window's other tabs wait for it,
    // the design's own pages do not.
    QTest::keyClicks(name, QStringLiteral("fresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return tab->Modified() && FModel->DesignModified();
    }));
    int locked = 0;
    for (int i = 0; i < windowTabs->count(); ++i) {
        // A tab stays reachable when it is the current one or when its page carries a Tag of 1.
        // Any other tab has to be disabled while the design is pending.
        const bool reachable =
            i == windowTabs->currentIndex() || Panel()->PageControl()->widget(i)->property("Tag").toInt() == 1;
        EXPECT_EQ(windowTabs->isTabEnabled(i), reachable) << i;
        locked += reachable ? 0 : 1;
    }
    // If each tab were exempt, the loop above would pass without having tested the lock at all.
    // This makes sure that at least one tab was expected to be disabled.
    EXPECT_GT(locked, 0) << "the Data tab waits";
    for (int i = 0; i < pages->count(); ++i) {
        SCOPED_TRACE(pages->tabText(i).toStdString());
        EXPECT_TRUE(pages->isTabEnabled(i));
        // The click goes to the middle of the tab itself. A disabled tab ignores it and the
        // current index stays behind, so this notices a locked page even if the enabled flag said
        // otherwise.
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(i).center());
        Pump();
        EXPECT_EQ(pages->currentIndex(), i);
    }
    // Starting from the first page, Ctrl+Tab has to lead to the second, Columns. This also leaves
    // the sheet on the page whose Add button is clicked next.
    pages->setCurrentIndex(0);
    Pump();
    QTest::keyClick(pages->currentWidget(), Qt::Key_Tab, Qt::ControlModifier);
    Pump();
    ASSERT_EQ(pages->tabText(pages->currentIndex()), QStringLiteral("Columns")) << "Ctrl+Tab";

    // Two columns through the Columns page's Add and the column's own sheet.
    TModalScript script;
    // Makes a script step that fills in one column's sheet. The names are captured as pointers,
    // which is fine for the literals passed here, as they outlive the step. The inner lambda
    // returns nothing, so ASSERT_NE may be used in it.
    const auto column = [](const char *AName, const char *AType) {
        return [AName, AType](QWidget &ADialog) {
            auto *field = ADialog.findChild<QLineEdit *>(QStringLiteral("edFieldName"));
            auto *type = ADialog.findChild<QComboBox *>(QStringLiteral("cbSQLType"));
            ASSERT_NE(field, nullptr);
            ASSERT_NE(type, nullptr);
            field->setFocus();
            QTest::keyClicks(field, QString::fromLatin1(AName));
            // Moving the focus to the type takes it away from the name, as it would when a user
            // goes from one field to the next. The type is typed into the combo's line edit, not
            // picked from its list.
            type->setFocus();
            QTest::keyClicks(type->lineEdit(), QString::fromLatin1(AType));
            ADialog.findChild<TVclHelper *>()->OkButton()->click();
        };
    };
    // The answers are queued before any sheet is open, because a modal sheet keeps control inside
    // the click that opened it. The steps are used in order, so id becomes the first column and
    // label the second.
    script.Then(column("id", "INTEGER")).Then(column("label", "TEXT"));
    const auto add = [&](const char *AList) {
        // The panel's name is built from the list's property: "Fields" gives pnlFieldsButtons.
        // Searching inside that panel matters because each list has a button called btnAdd. The
        // button's page has to be in front for the mouse click to reach it.
        auto *buttons = sheet->Root()->findChild<QWidget *>(QStringLiteral("pnl%1Buttons").arg(QLatin1String(AList)));
        ASSERT_NE(buttons, nullptr) << AList;
        auto *button = buttons->findChild<QAbstractButton *>(QStringLiteral("btnAdd"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        Pump();
    };
    add("Fields");
    add("Fields");
    // No steps left means that both clicks really opened a sheet; the count of the design's fields
    // then shows that both sheets were accepted.
    EXPECT_EQ(script.StepsLeft(), 0);
    auto *design = qobject_cast<TSQLiteTableInfo *>(view->Target());
    ASSERT_NE(design, nullptr);
    ASSERT_EQ(design->Fields().Count(), 2);
    shoot(QStringLiteral("columns"));

    // The primary key: its column picked from the design's columns.
    ShowPage(*view, QStringLiteral("Primary Key"));
    script.Then([](QWidget &ADialog) {
        // The offered items are compared in full and in order. The table does not exist in the
        // database yet, so id and label can only have come from the unapplied design.
        EXPECT_EQ(Pick(ADialog, "cbFieldName", "id"), (QStringList{"id", "label"}));
        ADialog.findChild<TVclHelper *>()->OkButton()->click();
    });
    add("PrimaryKeyColumns");
    // The count is asserted first because the next line uses the first element.
    ASSERT_EQ(design->PrimaryKeyColumns().Count(), 1);
    EXPECT_EQ(design->PrimaryKeyColumns().First()->FieldName(), QStringLiteral("id"));

    // An index: its sheet, and in it the sheet of its column.
    ShowPage(*view, QStringLiteral("Indexes"));
    script.Then([](QWidget &ADialog) {
        auto *index = ADialog.findChild<QLineEdit *>(QStringLiteral("edIndexName"));
        ASSERT_NE(index, nullptr);
        index->setFocus();
        QTest::keyClicks(index, QStringLiteral("fresh_label"));
        // The column's sheet opens from this one: a script of its own answers it.
        TModalScript inner;
        // The inner script is filled before the click on btnAdd, and it lives until the column's
        // sheet is closed again. Its count of steps left is checked while the index's sheet is
        // still open, before OK closes that one as well.
        inner.Then([](QWidget &AColumn) {
            Pick(AColumn, "cbFieldName", "label");
            AColumn.findChild<TVclHelper *>()->OkButton()->click();
        });
        auto *columns = ADialog.findChild<QWidget *>(QStringLiteral("pnlIndexFieldsButtons"));
        ASSERT_NE(columns, nullptr);
        QTest::mouseClick(columns->findChild<QAbstractButton *>(QStringLiteral("btnAdd")), Qt::LeftButton);
        EXPECT_EQ(inner.StepsLeft(), 0);
        ADialog.findChild<TVclHelper *>()->OkButton()->click();
    });
    add("Indexes");
    ASSERT_EQ(design->Indexes().Count(), 1);
    shoot(QStringLiteral("indexes"));

    // The button is enabled only once the checks accept the whole design, so the wait covers the
    // name, the columns, the key and the index together.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return sheet->ApplyButton()->isEnabled();
    })) << view->ApplyHint().toStdString()
        << " | " << ValidatorText(*view).toStdString();
    QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(name || ' ' || type || ' ' || pk, ', ') "
                                                        "FROM pragma_table_info('fresh')")),
              QStringLiteral("id INTEGER 1, label TEXT 0"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(name) FROM pragma_index_info("
                                                        "'fresh_label')")),
              QStringLiteral("label"));
    // After the Apply the table exists, so the view gains a Source, which it lacked while the
    // table was new, and nothing is pending any more. With that the lock on the window's tabs has
    // to be gone, which the loop below checks.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return !FModel->DesignModified() && view->Source() != nullptr;
    }));
    for (int i = 0; i < windowTabs->count(); ++i) {
        EXPECT_TRUE(windowTabs->isTabEnabled(i)) << i;
    }
    shoot(QStringLiteral("applied"));
    // The focus in the sheet and out of it again: the view models hear it.
    Window()->activateWindow();
    // The application has a focus widget only while one of its windows is active, so the test
    // waits for activation before it moves the focus about.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window()));
    ShowPage(*view, QStringLiteral("General"));
    view->EditorHelper()->Root()->findChild<QLineEdit *>(QStringLiteral("edTableName"))->setFocus();
    Pump();
    EXPECT_TRUE(tab->TableDesignViewModel()->Selected());
    EXPECT_TRUE(tab->Selected());
    Tree()->setFocus();
    Pump();
    // Leaving the sheet has to clear the selection on both levels, the designer and the tab around
    // it, just as entering it set both.
    EXPECT_FALSE(tab->TableDesignViewModel()->Selected());
    EXPECT_FALSE(tab->Selected());
}

// Fault pinned: File > Exit and closing the window dropped an unapplied
// design without a word.
TEST_F(TDesignViewInMainWindowTest, ClosingWithAnUnappliedDesignAsksToApplyIt)
{
    const QString file =
        MakeFile(QStringLiteral("close.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                                            "INSERT INTO t VALUES (1, NULL);"));
    TDLSQLiteDatabase *database = nullptr;
    // Opens a window on the same file and leaves it with a pending design that the checks accept.
    // With AFailing the design breaks only when it runs. The test calls this twice, the second
    // time after CloseWindow.
    const auto design = [&](bool AFailing) -> TTessalyObjectDesignView * {
        OpenWindow();
        FDialogs.AnswerFile(file);
        Trigger("acFileOpen");
        // This pointer belongs to the window just opened. The columns helper reads it by
        // reference, so that helper may be used only while this window is alive.
        database = FModel->MetadataList()->CurrentMetadata()->Database();
        Select(QStringLiteral("t"));
        ShowDesignTab();
        TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
        // The lambda returns a pointer, so the failure is recorded here and null is returned; the
        // caller's ASSERT then ends the test.
        EXPECT_NE(view, nullptr);
        if (view == nullptr) {
            return nullptr;
        }
        auto *copy = qobject_cast<TSQLiteTableInfo *>(view->Target());
        // A column b; NOT NULL on a, which row 1 breaks, fails only when applied.
        copy->AddSQLiteField(QStringLiteral("b"), QStringLiteral("TEXT"));
        if (AFailing) {
            copy->FieldByName(QStringLiteral("a"))->SetNotNull(true);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] {
            Pump();
            return FModel->DesignModified() && view->EditorHelper()->ApplyButton()->isEnabled();
        })) << view->ApplyHint().toStdString();
        return view;
    };
    const auto columns = [&] {
        return database->QuerySingleValue(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('t')"));
    };

    // Cancel keeps the window and the design; Apply of a design that its
    // checks refuse, or that fails, tells why and keeps them too.
    TTessalyObjectDesignView *view = design(true);
    ASSERT_NE(view, nullptr);
    auto *copy = qobject_cast<TSQLiteTableInfo *>(view->Target());
    // SQLite compares column names without regard to case, so B collides with the b that the
    // helper added. The checks notice this before anything runs, unlike the NOT NULL on a.
    copy->AddSQLiteField(QStringLiteral("B"), QStringLiteral("TEXT"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return !view->EditorHelper()->ApplyButton()->isEnabled();
    }));
    {
        // The collector lives only in this block, so the count of one message belongs to this
        // attempt alone. The answer is queued before the exit is triggered, because the question
        // is asked during that call. Option 0 is Apply and option 1 is closing without it.
        TCaughtErrors reported;
        FDialogs.AnswerOption(0);
        Trigger("acFileExit");
        ASSERT_TRUE(Window()->isVisible());
        ASSERT_EQ(reported.Messages.size(), 1);
        EXPECT_EQ(reported.Messages.first(), QStringLiteral("Cannot apply: Duplicate column names: b"));
    }
    // Removes the last column, the B added above. What remains passes the checks again but still
    // holds the NOT NULL that the NULL in row 1 breaks.
    copy->Fields().Delete(copy->Fields().Count() - 1);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->EditorHelper()->ApplyButton()->isEnabled();
    }));
    FDialogs.Cancel(TScriptedDialogs::TKind::dkOption);
    Trigger("acFileExit");
    ASSERT_TRUE(Window()->isVisible());
    ASSERT_FALSE(FDialogs.Questions().isEmpty());
    // The list of questions keeps the earlier ones too, so the last entry is the one that belongs
    // to this exit.
    EXPECT_EQ(FDialogs.Questions().last().Prompt, QStringLiteral("Apply pending changes?"));
    EXPECT_TRUE(FModel->DesignModified());
    {
        TCaughtErrors reported;
        FDialogs.AnswerOption(0);
        // This attempt closes the window itself instead of using the menu, so both ways out are
        // shown to ask and to stay open on a failure.
        Window()->close();
        Pump();
        ASSERT_TRUE(Window()->isVisible()) << "the design failed";
        ASSERT_EQ(reported.Messages.size(), 1);
        EXPECT_TRUE(reported.Messages.first().contains(QStringLiteral("NOT NULL")))
            << reported.Messages.first().toStdString();
    }
    EXPECT_TRUE(FModel->DesignModified());
    // The design also held the new column b. Its absence shows that the failed script left nothing
    // behind: the changes are applied all together or not at all.
    EXPECT_EQ(columns(), QStringLiteral("id,a"));
    // Do not apply: the window closes, the database as it was.
    FDialogs.AnswerOption(1);
    Trigger("acFileExit");
    // Objects released with deleteLater go away only when their deferred delete event is handled.
    // Sending those events here makes the deletion happen now, so that the guarded pointer to the
    // model can be checked for null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FModel.isNull());
    CloseWindow();

    // Apply: the design is applied, then the window closes.
    view = design(false);
    ASSERT_NE(view, nullptr);
    FDialogs.AnswerOption(0);
    Window()->close();
    Pump();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FModel.isNull());
    CloseWindow();
    // The window's connection went away with its model, so the file is opened again on a
    // connection of its own. What this one reads has really been written to the file.
    TDLSQLiteDatabase check;
    check.SetFileName(file);
    check.SetConnected(true);
    EXPECT_EQ(check.QuerySingleValue(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info('t')")),
              QStringLiteral("id,a,b"));
}

// First an existing view is broken, refused and mended, then a virtual table is created from
// nothing. Both use the same window and connection, so the database pointer taken in the first
// half serves the second.
TEST_F(TDesignViewInMainWindowTest, AViewOrVirtualTableWithErrorsShowsThemAndAppliesOnceValid)
{
    const QString file =
        MakeFile(QStringLiteral("views.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                                            "CREATE VIEW v AS SELECT a FROM t;"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    Select(QStringLiteral("v"));
    ShowDesignTab();
    TTessalyObjectDesignView *view = ShownView(TSQLiteViewInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    auto *buffer = qobject_cast<TSQLiteViewInfo *>(view->Target());
    ASSERT_NE(buffer, nullptr);
    // The clause ends in a bare WHERE, which cannot be parsed. It is set on the working copy, and
    // the sheet has to notice the change and check it again by itself.
    buffer->SetAsClause(QStringLiteral("SELECT a FROM t WHERE"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return ValidatorText(*view).contains(QStringLiteral("syntax error"));
    })) << ValidatorText(*view).toStdString();
    EXPECT_FALSE(view->EditorHelper()->ApplyButton()->isEnabled());
    // The reason has to be found in three places: the memo, the view's hint and the button's
    // tooltip. A user who sees only the disabled button can still learn why.
    EXPECT_TRUE(view->ApplyHint().startsWith(QStringLiteral("Cannot apply: "))) << view->ApplyHint().toStdString();
    EXPECT_TRUE(view->EditorHelper()->ApplyButton()->toolTip().contains(QStringLiteral("syntax error")));
    // Apply by its key or a caller is refused as well: the database keeps its view.
    view->EditorHelper()->Apply(nullptr);
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'v'")),
              QStringLiteral("CREATE VIEW v AS SELECT a FROM t"));

    // The same working copy is corrected, with no reload in between: a refused apply must leave
    // the design open for editing.
    buffer->SetAsClause(QStringLiteral("SELECT id, a FROM t"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->EditorHelper()->ApplyButton()->isEnabled();
    }));
    EXPECT_TRUE(ValidatorText(*view).isEmpty());
    view->EditorHelper()->ApplyButton()->click();
    Pump();
    // The old view had one column and the new one has two, id and a, so a count of 2 shows that
    // the definition was replaced.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM pragma_table_info('v')")),
              QStringLiteral("2"));

    // A virtual table from New Virtual Table: its names are required, then Apply creates it.
    Trigger("acNewVirtualTable");
    // As with a new table, the view is found by its Target. ShownView would demand a Source, which
    // an object not yet created cannot offer.
    TTessalyObjectDesignView *virtualView = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        for (auto *candidate : FForm->findChildren<TTessalyObjectDesignView *>()) {
            if (candidate->SourceClass() == &TSQLiteVirtualTableInfo::staticMetaObject && candidate->isVisible() &&
                candidate->Target() != nullptr) {
                virtualView = candidate;
            }
        }
        return virtualView != nullptr;
    }));
    auto *virtualTable = qobject_cast<TSQLiteVirtualTableInfo *>(virtualView->Target());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return ValidatorText(*virtualView).contains(QStringLiteral("A virtual table name is required."));
    }));
    virtualTable->SetTableName(QStringLiteral("r"));
    virtualTable->SetModuleName(QStringLiteral("rtree"));
    // The module's arguments are given one to a line. For rtree these are the id and one pair of
    // bounds, x0 and x1, which is the smallest set that the module accepts.
    virtualTable->SetModuleArguments(QStringLiteral("id\nx0\nx1"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return virtualView->EditorHelper()->ApplyButton()->isEnabled();
    })) << virtualView->ApplyHint().toStdString();
    virtualView->EditorHelper()->ApplyButton()->click();
    Pump();
    // An rtree also creates shadow tables, whose names begin with r_. The comparison is with the
    // exact name, so they are not counted.
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'r'")),
              QStringLiteral("1"));
}

// The page last shown is shown again for the next table and in the next
// window, per designer; restoring it leaves the focus and the tab in front
// where they were (it once brought the Design tab to the front).
TEST_F(TDesignViewInMainWindowTest, EachDesignerRemembersItsPageWithoutTakingTheFocus)
{
    // The settings have to be in place before the window opens, as the designers take their page
    // from them. No value is stored for the virtual-table designer, which the last check relies
    // on.
    ServeSettingsAsKeyValues();
    FSettings.SetValues(QStringLiteral("TableDesign_TabIndex"), QStringLiteral("3"));
    FSettings.SetValues(QStringLiteral("ViewDesign_TabIndex"), QStringLiteral("1"));
    const QString file =
        MakeFile(QStringLiteral("pages.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"
                                                            "CREATE TABLE u(x);"
                                                            "CREATE VIEW v AS SELECT a FROM t;"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    // The focus is put in the tree to have a known place from which it must not move.
    Tree()->setFocus();
    Select(QStringLiteral("t"));
    // That something does not happen cannot be waited for with a condition, so several rounds of
    // events are run to give a late change of tab or focus the time to show itself.
    for (int i = 0; i < 5; ++i) {
        Pump();
    }
    EXPECT_EQ(FModel->ViewModels()->Selected(), DataTab());
    EXPECT_EQ(QApplication::focusWidget(), Tree());
    // Nothing edited: the sheet is built again at once for the constraint-name rows.
    FSettings.SetShowConstraintNames(!FSettings.ShowConstraintNames());
    for (int i = 0; i < 5; ++i) {
        Pump();
    }
    EXPECT_EQ(FModel->ViewModels()->Selected(), DataTab());
    EXPECT_EQ(QApplication::focusWidget(), Tree());
    ShowDesignTab();
    TTessalyObjectDesignView *table = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(table, nullptr);
    // The index is read both from the sheet's helper and from the page control, so a remembered
    // number that was never put on screen would be noticed. Page 3 is Indexes, counted from 0.
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 3);
    EXPECT_EQ(table->EditorHelper()->PageControl()->currentIndex(), 3);
    // Built again while the Design tab is in front, the sheet leaves the focus in the tree.
    Tree()->setFocus();
    FSettings.SetShowConstraintNames(!FSettings.ShowConstraintNames());
    for (int i = 0; i < 5; ++i) {
        Pump();
    }
    EXPECT_EQ(QApplication::focusWidget(), Tree());
    // The view is fetched again, and the page has to have survived the new sheet as well.
    table = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 3);

    // The new page is chosen while t is shown and expected when u is: the page belongs to the
    // designer, not to the single table.
    table->EditorHelper()->SetTabIndex(1);
    Select(QStringLiteral("u"));
    table = ShownView(TSQLiteTableInfo::staticMetaObject);
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 1);
    Select(QStringLiteral("v"));
    TTessalyObjectDesignView *view = ShownView(TSQLiteViewInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->EditorHelper()->TabIndex(), 1);

    // The window is closed first, then the model and the form are deleted by hand. The settings
    // are read only after that, so whatever is stored on the way out has been stored by then.
    qobject_cast<QWidget *>(FForm.data())->close();
    Pump();
    std::unique_ptr<QObject>(FModel.data()).reset();
    std::unique_ptr<QObject>(FForm.data()).reset();
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("TableDesign_TabIndex")), QStringLiteral("1"));
    EXPECT_EQ(FSettings.GetValues(QStringLiteral("ViewDesign_TabIndex")), QStringLiteral("1"));
    EXPECT_TRUE(FSettings.GetValues(QStringLiteral("VirtualTableDesign_TabIndex")).isEmpty())
        << "never shown: nothing to remember";
}

// The window built the sheets of the table, view and virtual-table designers
// before its first paint, though none was shown: a third of the program's start.
TEST_F(TDesignViewInMainWindowTest, ADesignersSheetIsBuiltWhenTheDesignerIsFirstShown)
{
    const QString file =
        MakeFile(QStringLiteral("sheets.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT);"));
    OpenWindow();
    // The sheets are counted anew at each call, at any depth below the form. A sheet is a child of
    // its view, as is checked further down, so one built for a hidden designer would be counted
    // too.
    const auto sheets = [this] { return FForm->findChildren<TVclHelper *>().size(); };
    EXPECT_EQ(sheets(), 0) << "no designer shown yet";
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    Select(QStringLiteral("t"));
    ShowDesignTab();
    TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->EditorHelper(), nullptr);
    EXPECT_EQ(view->EditorHelper()->parent(), view);
    // A sheet built this late has to be given the object that the view already holds; otherwise it
    // would come up empty.
    EXPECT_EQ(view->EditorHelper()->Source(), view->Source());
    EXPECT_EQ(sheets(), 1) << "the shown designer's only";
    auto *window = qobject_cast<QWidget *>(FForm.data());
    const QImage shot = window->grab().toImage();
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    shot.save(folder + QStringLiteral("/DesignerSheetAtFirstShow.png"));
    // The table's name field of the sheet, painted in its ground.
    QLineEdit *name = nullptr;
    // The name field is recognised by its text, the table's name, and by being visible. An edit
    // that does not match leaves the earlier find in place.
    for (auto *edit : view->findChildren<QLineEdit *>()) {
        name = edit->isVisible() && edit->text() == QLatin1String("t") ? edit : name;
    }
    ASSERT_NE(name, nullptr);
    // The point lies 12 pixels in from the right edge at half height, well clear of the single
    // letter at the left, so the colour read is that of the ground and not of the text.
    const QPoint inField = name->mapTo(window, QPoint(name->width() - 12, name->height() / 2));
    EXPECT_EQ(shot.pixelColor(inField * shot.devicePixelRatio()), name->palette().color(QPalette::Base));
}

// The constraint-name rows wait for the next object while the design holds an
// unapplied edit, which the change of setting keeps.
TEST_F(TDesignViewInMainWindowTest, ShowingConstraintNamesKeepsUnappliedEdits)
{
    const QString file = MakeFile(QStringLiteral("names.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY);"
                                                                             "CREATE TABLE u(x);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    Select(QStringLiteral("t"));
    ShowDesignTab();
    TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    auto *design = qobject_cast<TSQLiteTableInfo *>(view->Target());
    // The column is added straight to the working copy. It is the unapplied edit that has to
    // outlive the change of setting.
    design->AddSQLiteField(QStringLiteral("n"), QStringLiteral("TEXT"));
    // The guarded pointer becomes null when the sheet is destroyed. A plain pointer could not tell
    // this for certain, since a new sheet might be placed at the same address.
    const QPointer<TVclHelper> sheet = view->EditorHelper();
    FSettings.SetShowConstraintNames(!FSettings.ShowConstraintNames());
    Pump();
    // The same sheet, the same working copy and the added column must still be there. The flag
    // below records that the new sheet is still owed.
    EXPECT_EQ(view->EditorHelper(), sheet.data());
    EXPECT_EQ(view->Target(), design);
    EXPECT_NE(design->FieldByName(QStringLiteral("n")), nullptr);
    EXPECT_TRUE(view->NeedRecreateEditor());

    // Moving to another table is the moment when the owed sheet is built, which clears the flag.
    Select(QStringLiteral("u"));
    view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->NeedRecreateEditor());
    EXPECT_TRUE(sheet.isNull()) << "the sheet was built again for the next table";
}

// A system table and a shadow table show in a sheet that only shows; a user
// table after each is editable again.
TEST_F(TDesignViewInMainWindowTest, SystemAndShadowTablesGetAReadOnlySheet)
{
    const QString file =
        MakeFile(QStringLiteral("system.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY);"
                                                             "CREATE VIRTUAL TABLE ft USING fts5(a);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TTessalyDesignViewModel *tab = DesignTab();
    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    ShowDesignTab();
    // Finds the edit that shows the table's name by its text and not by its object name, so
    // finding it also proves that the sheet has been filled with the right table.
    const auto nameEditor = [](TTessalyObjectDesignView &AView, const QString &AText) -> QLineEdit * {
        for (auto *edit : AView.EditorHelper()->Root()->findChildren<QLineEdit *>()) {
            if (edit->text() == AText) {
                return edit;
            }
        }
        return nullptr;
    };
    // The first name is SQLite's own schema table; the second is one of the shadow tables that
    // fts5 creates for ft. Each round ends on t, so the way back to an editable sheet is tested
    // after both kinds.
    for (const char *name : {"sqlite_master", "ft_data"}) {
        SCOPED_TRACE(name);
        TBaseTableInfo *table = metadata->FindTable(QString(), QString::fromLatin1(name));
        ASSERT_NE(table, nullptr);
        // The table is handed to the tab directly, so the test does not depend on whether the tree
        // lists such tables.
        tab->SetSourceObject(table);
        TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->ReadOnly());
        QLineEdit *edit = nameEditor(*view, QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr);
        // Either state keeps the user from typing, so the test accepts a read-only edit as well as
        // a disabled one.
        EXPECT_TRUE(edit->isReadOnly() || !edit->isEnabled());
        EXPECT_EQ(view->ApplyHint(), QStringLiteral("The object is read-only."));
        EXPECT_FALSE(view->EditorHelper()->ApplyButton()->isEnabled());

        // The tree's selection moves on, to t.
        Select(QStringLiteral("ft"));
        Select(QStringLiteral("t"));
        view = ShownView(TSQLiteTableInfo::staticMetaObject);
        ASSERT_NE(view, nullptr);
        // The table designer may still be showing the previous table when ShownView returns, so
        // the wait covers both the end of the read-only state and the arrival of t. The edit is
        // then looked up again, since the earlier pointer belongs to the read-only sheet.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            Pump();
            return !view->ReadOnly() && nameEditor(*view, QStringLiteral("t")) != nullptr;
        }));
        edit = nameEditor(*view, QStringLiteral("t"));
        EXPECT_FALSE(edit->isReadOnly());
        EXPECT_TRUE(edit->isEnabled());
        EXPECT_EQ(view->ApplyHint(), QStringLiteral("There are no changes to apply."));
    }
}

// The three designers in the light and dark skins.
TEST_F(TDesignViewInMainWindowTest, ScreenshotsOfTheDesignersInBothSkins)
{
    // The manager is shared by the whole process and is created only if no earlier test has done
    // so; the skins chosen below have to be registered with it.
    if (!LookAndFeel::PainterManagerExists()) {
        LookAndFeel::CreatePainterManager();
        Skins::RegisterSkins();
    }
    const QString file = MakeFile(QStringLiteral("shots.db"),
                                  QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT NOT NULL, b REAL);"
                                                 "CREATE INDEX ta ON t(a);"
                                                 "CREATE VIEW v AS SELECT a FROM t;"
                                                 "CREATE VIRTUAL TABLE r USING rtree(id, x0, x1);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    ShowDesignTab();
    // One row for each designer: the object to select in the tree, the class by which its view is
    // found, and the part of the file name that keeps the images apart, as in design_view_dark.
    const struct {
        const char *Object;
        const QMetaObject *Class;
        const char *Name;
    } designers[] = {{"t", &TSQLiteTableInfo::staticMetaObject, "table"},
                     {"v", &TSQLiteViewInfo::staticMetaObject, "view"},
                     {"r", &TSQLiteVirtualTableInfo::staticMetaObject, "virtual_table"}};
    for (const auto &designer : designers) {
        SCOPED_TRACE(designer.Name);
        Select(QString::fromLatin1(designer.Object));
        TTessalyObjectDesignView *view = ShownView(*designer.Class);
        ASSERT_NE(view, nullptr);
        for (const auto &[skin, shade, dark] :
             {std::tuple{"DeepWhite", "light", false}, std::tuple{"DeepBlack", "dark", true}}) {
            SCOPED_TRACE(skin);
            // The skin is set at the start of each round, so it does not matter that the designer
            // before this one was left in the dark skin.
            Panel()->SetLookAndFeel(QString::fromLatin1(skin));
            Pump();
            const QImage image = qobject_cast<QWidget *>(FForm.data())->grab().toImage();
            image.save(ScreenshotPath(
                QStringLiteral("design_%1_%2").arg(QString::fromLatin1(designer.Name), QString::fromLatin1(shade))));
            // The sheet's ground follows the skin, and the Apply button is on screen.
            QWidget *page = view->EditorHelper()->PageControl()->currentWidget();
            const QPoint corner =
                page->mapTo(qobject_cast<QWidget *>(FForm.data()), QPoint(page->width() - 6, page->height() - 6));
            // The point was mapped in logical pixels, while the image has device pixels, so it is
            // scaled by the image's ratio before the colour is read.
            const QColor ground = image.pixelColor(corner * image.devicePixelRatio());
            EXPECT_EQ(ground.lightness() < 128, dark) << ground.name().toStdString();
            EXPECT_TRUE(view->EditorHelper()->ApplyButton()->isVisible());
        }
    }
}

} // namespace
