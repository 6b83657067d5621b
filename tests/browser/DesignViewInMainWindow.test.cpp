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
#include "support/TestPaths.h"
#include "system/Korrin.KeyValueSettings.Intf.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>

namespace {

using BrowserTests::Pump;
using BrowserTests::ScreenshotPath;

class TDesignViewInMainWindowTest : public BrowserTests::TDesignWindowTest {
protected:
    // The designer view showing an object of that class, once it shows one.
    TTessalyObjectDesignView *ShownView(const QMetaObject &AClass)
    {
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
        FModel->ViewModels()->SetSelected(DesignTab());
        Pump();
    }
    static TListPropertyHelper *ListOf(TTessalyObjectDesignView &AView, const char *AProperty)
    {
        for (auto *list : AView.EditorHelper()->findChildren<TListPropertyHelper *>()) {
            if (list->PropertyName() == QLatin1String(AProperty)) {
                return list;
            }
        }
        return nullptr;
    }
    static void ShowPage(TTessalyObjectDesignView &AView, const QString &APage)
    {
        AView.EditorHelper()->SetTabIndex(int(AView.EditorHelper()->Pages().indexOf(APage)));
        Pump();
    }
    static QString ValidatorText(TTessalyObjectDesignView &AView)
    {
        auto *validator = AView.EditorHelper()->findChild<TValidator *>();
        return validator && validator->Memo() && validator->Memo()->isVisible() ? validator->Memo()->Text() : QString();
    }
};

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
    TListPropertyHelper *columns = ListOf(*view, "Fields");
    ASSERT_NE(columns, nullptr);
    TDLObjectDataSet *rows = columns->DataSet();
    ASSERT_TRUE(rows->Locate(QStringLiteral("FieldName"), Variant(QStringLiteral("a")), 0));
    rows->Edit();
    rows->FieldByName(QStringLiteral("FieldName"))->SetAsString(QStringLiteral("b"));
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
    indexes->OnEditObject = [](QObject *AItem, const TObjectEditorContextRef &AContext) {
        auto *index = qobject_cast<TSQLiteIndexInfo *>(AItem);
        EXPECT_NE(AContext, nullptr) << "the list's sheets get the table's context";
        index->SetIndexName(QStringLiteral("tb"));
        index->AddIndexField(QStringLiteral("b"));
        return true;
    };
    indexes->Add();
    Pump();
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
    QWidget *page = view->EditorHelper()->PageControl()->currentWidget();
    view->window()->grab().save(ScreenshotPath(QStringLiteral("design_table_change_script")));
    EXPECT_TRUE(page->isVisible());

    // Apply: the database, the tree and the Data tab follow.
    view->EditorHelper()->ApplyButton()->click();
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(b) FROM t")), QStringLiteral("one,two"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'tb'")),
              QStringLiteral("1"));
    EXPECT_TRUE(FindLastChangeScript(QStringLiteral("design"), QStringLiteral("t"))
                    .endsWith(QString::fromLatin1(LastChangeScripts::NoErrorsComment)));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        Advance(200);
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
    view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    ShowPage(*view, QStringLiteral("Columns"));
    rows = ListOf(*view, "Fields")->DataSet();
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
    auto *restored = qobject_cast<TSQLiteTableInfo *>(view->Target());
    ASSERT_NE(restored, nullptr);
    EXPECT_NE(restored->FieldByName(QStringLiteral("b")), nullptr);
    EXPECT_EQ(restored->FieldByName(QStringLiteral("c")), nullptr);
    EXPECT_FALSE(tab->Modified());
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT group_concat(b) FROM t")), QStringLiteral("one,two"));
}

TEST_F(TDesignViewInMainWindowTest, NewTableDesignsATableThatApplyCreates)
{
    const QString file = MakeFile(QStringLiteral("new.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    Select(QStringLiteral("t"));
    TTessalyDesignViewModel *tab = DesignTab();
    ASSERT_NE(tab, nullptr);
    FModel->UpdateActions();
    Trigger("acNewTable");
    TTessalyObjectDesignView *view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        for (auto *candidate : FForm->findChildren<TTessalyObjectDesignView *>()) {
            if (candidate->SourceClass() == &TSQLiteTableInfo::staticMetaObject && candidate->isVisible() &&
                candidate->Source() == nullptr && candidate->Target() != nullptr) {
                view = candidate;
            }
        }
        return view != nullptr;
    }));
    EXPECT_EQ(FModel->ViewModels()->Selected(), tab);
    // A new table without columns cannot be applied, and Apply says why.
    auto *design = qobject_cast<TSQLiteTableInfo *>(view->Target());
    design->SetTableName(QStringLiteral("fresh"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->ApplyHint() == QStringLiteral("Cannot apply: No declared columns.");
    })) << view->ApplyHint().toStdString();
    EXPECT_FALSE(view->EditorHelper()->ApplyButton()->isEnabled());
    design->AddSQLiteField(QStringLiteral("name"), QStringLiteral("TEXT"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->EditorHelper()->ApplyButton()->isEnabled() && tab->Modified();
    })) << view->ApplyHint().toStdString();
    view->EditorHelper()->ApplyButton()->click();
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM pragma_table_info('fresh')")),
              QStringLiteral("1"));
}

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
    buffer->SetAsClause(QStringLiteral("SELECT a FROM t WHERE"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return ValidatorText(*view).contains(QStringLiteral("syntax error"));
    })) << ValidatorText(*view).toStdString();
    EXPECT_FALSE(view->EditorHelper()->ApplyButton()->isEnabled());
    EXPECT_TRUE(view->ApplyHint().startsWith(QStringLiteral("Cannot apply: "))) << view->ApplyHint().toStdString();
    EXPECT_TRUE(view->EditorHelper()->ApplyButton()->toolTip().contains(QStringLiteral("syntax error")));
    // Apply by its key or a caller is refused as well: the database keeps its view.
    view->EditorHelper()->Apply(nullptr);
    Pump();
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT sql FROM sqlite_schema WHERE name = 'v'")),
              QStringLiteral("CREATE VIEW v AS SELECT a FROM t"));

    buffer->SetAsClause(QStringLiteral("SELECT id, a FROM t"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return view->EditorHelper()->ApplyButton()->isEnabled();
    }));
    EXPECT_TRUE(ValidatorText(*view).isEmpty());
    view->EditorHelper()->ApplyButton()->click();
    Pump();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM pragma_table_info('v')")),
              QStringLiteral("2"));

    // A virtual table from New Virtual Table: its names are required, then Apply creates it.
    Trigger("acNewVirtualTable");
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
    virtualTable->SetModuleArguments(QStringLiteral("id\nx0\nx1"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return virtualView->EditorHelper()->ApplyButton()->isEnabled();
    })) << virtualView->ApplyHint().toStdString();
    virtualView->EditorHelper()->ApplyButton()->click();
    Pump();
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'r'")),
              QStringLiteral("1"));
}

// The page last shown is shown again for the next table and in the next
// window, per designer; restoring it leaves the focus and the tab in front
// where they were (it once brought the Design tab to the front).
TEST_F(TDesignViewInMainWindowTest, EachDesignerRemembersItsPageWithoutTakingTheFocus)
{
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
    Tree()->setFocus();
    Select(QStringLiteral("t"));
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
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 3);
    EXPECT_EQ(table->EditorHelper()->PageControl()->currentIndex(), 3);
    // Built again while the Design tab is in front, the sheet leaves the focus in the tree.
    Tree()->setFocus();
    FSettings.SetShowConstraintNames(!FSettings.ShowConstraintNames());
    for (int i = 0; i < 5; ++i) {
        Pump();
    }
    EXPECT_EQ(QApplication::focusWidget(), Tree());
    table = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 3);

    table->EditorHelper()->SetTabIndex(1);
    Select(QStringLiteral("u"));
    table = ShownView(TSQLiteTableInfo::staticMetaObject);
    EXPECT_EQ(table->EditorHelper()->TabIndex(), 1);
    Select(QStringLiteral("v"));
    TTessalyObjectDesignView *view = ShownView(TSQLiteViewInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->EditorHelper()->TabIndex(), 1);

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
    EXPECT_EQ(view->EditorHelper()->Source(), view->Source());
    EXPECT_EQ(sheets(), 1) << "the shown designer's only";
    auto *window = qobject_cast<QWidget *>(FForm.data());
    const QImage shot = window->grab().toImage();
    const QString folder = QString::fromUtf8(TestPaths::BinaryDir()) + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    shot.save(folder + QStringLiteral("/DesignerSheetAtFirstShow.png"));
    // The table's name field of the sheet, painted in its ground.
    QLineEdit *name = nullptr;
    for (auto *edit : view->findChildren<QLineEdit *>()) {
        name = edit->isVisible() && edit->text() == QLatin1String("t") ? edit : name;
    }
    ASSERT_NE(name, nullptr);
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
    design->AddSQLiteField(QStringLiteral("n"), QStringLiteral("TEXT"));
    const QPointer<TVclHelper> sheet = view->EditorHelper();
    FSettings.SetShowConstraintNames(!FSettings.ShowConstraintNames());
    Pump();
    EXPECT_EQ(view->EditorHelper(), sheet.data());
    EXPECT_EQ(view->Target(), design);
    EXPECT_NE(design->FieldByName(QStringLiteral("n")), nullptr);
    EXPECT_TRUE(view->NeedRecreateEditor());

    Select(QStringLiteral("u"));
    view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->NeedRecreateEditor());
    EXPECT_TRUE(sheet.isNull()) << "the sheet was built again for the next table";
}

// A system table shows in a sheet that only shows; a user table after it is editable again.
TEST_F(TDesignViewInMainWindowTest, ASystemTableGetsAReadOnlySheet)
{
    const QString file =
        MakeFile(QStringLiteral("system.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY);"));
    OpenWindow();
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TTessalyDesignViewModel *tab = DesignTab();
    TDLSQLiteMetadata *metadata = FModel->MetadataList()->CurrentMetadata();
    TBaseTableInfo *system = metadata->FindTable(QString(), QStringLiteral("sqlite_master"));
    ASSERT_NE(system, nullptr);
    ShowDesignTab();
    const auto nameEditor = [](TTessalyObjectDesignView &AView, const QString &AText) -> QLineEdit * {
        for (auto *edit : AView.EditorHelper()->Root()->findChildren<QLineEdit *>()) {
            if (edit->text() == AText) {
                return edit;
            }
        }
        return nullptr;
    };
    tab->SetSourceObject(system);
    TTessalyObjectDesignView *view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->ReadOnly());
    QLineEdit *name = nameEditor(*view, QStringLiteral("sqlite_master"));
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->isReadOnly() || !name->isEnabled());
    EXPECT_EQ(view->ApplyHint(), QStringLiteral("The object is read-only."));

    Select(QStringLiteral("t"));
    view = ShownView(TSQLiteTableInfo::staticMetaObject);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return !view->ReadOnly() && nameEditor(*view, QStringLiteral("t")) != nullptr;
    }));
    name = nameEditor(*view, QStringLiteral("t"));
    EXPECT_FALSE(name->isReadOnly());
    EXPECT_TRUE(name->isEnabled());
    EXPECT_EQ(view->ApplyHint(), QStringLiteral("There are no changes to apply."));
}

// The three designers in the light and dark skins.
TEST_F(TDesignViewInMainWindowTest, ScreenshotsOfTheDesignersInBothSkins)
{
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
            Panel()->SetLookAndFeel(QString::fromLatin1(skin));
            Pump();
            const QImage image = qobject_cast<QWidget *>(FForm.data())->grab().toImage();
            image.save(ScreenshotPath(
                QStringLiteral("design_%1_%2").arg(QString::fromLatin1(designer.Name), QString::fromLatin1(shade))));
            // The sheet's ground follows the skin, and the Apply button is on screen.
            QWidget *page = view->EditorHelper()->PageControl()->currentWidget();
            const QPoint corner =
                page->mapTo(qobject_cast<QWidget *>(FForm.data()), QPoint(page->width() - 6, page->height() - 6));
            const QColor ground = image.pixelColor(corner * image.devicePixelRatio());
            EXPECT_EQ(ground.lightness() < 128, dark) << ground.name().toStdString();
            EXPECT_TRUE(view->EditorHelper()->ApplyButton()->isVisible());
        }
    }
}

} // namespace
