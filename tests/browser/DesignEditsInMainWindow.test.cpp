// SPDX-License-Identifier: GPL-3.0-or-later
// Table designs edited as a user edits them, in the real main window: clicks
// at a control's point and keys through the window, modal sheets answered the
// same way, and the database read with SQL after each step. A column that a
// CHECK, a partial index and an expression index name is renamed in its cell
// and applied; a content table retyped in its cell keeps its full-text index
// in step; the CHECK sheet takes only a whole expression; a new table
// declares a foreign key to itself and is renamed.
#include "DesignWindowTest.h"

#include "browser/DesignEditorContext.h"
#include "browser/Tessaly.DesignViewModel.h"
#include "browser/Tessaly.ObjectDesignView.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "system/Korrin.System.Services.h"
#include "ui/ModalScript.h"
#include "ui/dialogs/Korrin.ObjectEditor.Vcl.SelectFields.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/grid/DBGridModel.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ObjectListProp.Generic.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "dataset/Fields.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTest>

#include <algorithm>

namespace {

using BrowserTests::Pump;
using BrowserTests::ScreenshotPath;

// Input where a user's arrives: a click at a control's point through its
// window, keys to the window, which hands them to its focus.
void ClickAt(QWidget *AWidget, const QPoint &APos, bool ADouble = false)
{
    ASSERT_NE(AWidget, nullptr);
    QWidget *window = AWidget->window();
    const QPoint at = AWidget->mapTo(window, APos);
    if (ADouble) {
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    } else {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    }
}

void Click(QWidget *AWidget)
{
    ASSERT_NE(AWidget, nullptr);
    ClickAt(AWidget, AWidget->rect().center());
}

void Key(QWidget *AInWindow, Qt::Key AKey, Qt::KeyboardModifiers AModifiers = {})
{
    QTest::keyClick(AInWindow->window()->windowHandle(), AKey, AModifiers);
}

void Type(QWidget *AInWindow, const char *AText)
{
    for (const char *at = AText; *at != '\0'; ++at) {
        QTest::keyClick(AInWindow->window()->windowHandle(), *at);
    }
}

// Drops the list down with a click and picks AItem with the keys; the items it offered.
QStringList PickWithKeys(QWidget &ADialog, const char *ACombo, const char *AItem)
{
    auto *combo = ADialog.findChild<QComboBox *>(QString::fromLatin1(ACombo));
    EXPECT_NE(combo, nullptr) << ACombo;
    if (combo == nullptr) {
        return {};
    }
    Click(combo);
    EXPECT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    const int wanted = combo->findText(QString::fromLatin1(AItem));
    EXPECT_GE(wanted, 0) << AItem;
    for (int i = std::max(0, combo->view()->currentIndex().row()); i < wanted; ++i) {
        Key(&ADialog, Qt::Key_Down);
    }
    Key(&ADialog, Qt::Key_Return);
    Pump();
    EXPECT_EQ(combo->currentText(), QString::fromLatin1(AItem));
    return items;
}

// A tab scrolled out of sight is brought in by the bar's arrow, as a user does.
void ClickTab(QTabBar *ABar, const QString &AText)
{
    ASSERT_NE(ABar, nullptr);
    for (int i = 0; i < ABar->count(); ++i) {
        if (ABar->tabText(i).remove(u'&') == AText) {
            QToolButton *right = nullptr;
            int arrows = ABar->width();
            for (QToolButton *button : ABar->findChildren<QToolButton *>()) {
                if (button->isVisible()) {
                    arrows = std::min(arrows, button->x());
                    right = button->arrowType() == Qt::RightArrow ? button : right;
                }
            }
            for (int tries = 0;
                 right != nullptr && right->isEnabled() && ABar->tabRect(i).right() > arrows && tries < 20; ++tries) {
                Click(right);
                Pump();
            }
            ClickAt(ABar, ABar->tabRect(i).center());
            Pump();
            return;
        }
    }
    FAIL() << "no tab " << AText.toStdString();
}

// The columns of a key are chosen in the program's own dialog, answered by input too.
class TSelectFieldsFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TSelectFieldsDialog>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TSelectFieldsDialog, ISelectFieldsDialog>(QStringLiteral("TSelectFieldsDialog"));
    }
};

class TDesignEditsInMainWindowTest : public BrowserTests::TDesignWindowTest {
protected:
    void RegisterServices() override
    {
        TDesignWindowTest::RegisterServices();
        RegisterServiceFactory(std::make_unique<TSelectFieldsFactory>());
        // As the program does at start: sheets copy their lists' items through their documents.
        SQLiteMetadata::RegisterSQLiteMetadataClasses();
    }
    TTessalyObjectDesignView *ShownTableDesign(bool ANew)
    {
        TTessalyObjectDesignView *shown = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            Pump();
            for (auto *view : FForm->findChildren<TTessalyObjectDesignView *>()) {
                if (view->SourceClass() == &TSQLiteTableInfo::staticMetaObject && view->isVisible() &&
                    (ANew ? view->Target() != nullptr : view->Source() != nullptr)) {
                    shown = view;
                }
            }
            return shown != nullptr;
        }));
        return shown;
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
    static QString ValidatorText(TTessalyObjectDesignView &AView)
    {
        auto *validator = AView.EditorHelper()->findChild<TValidator *>();
        return validator && validator->Memo() && validator->Memo()->isVisible() ? validator->Memo()->Text() : QString();
    }
    // The sheet once its pending questions to the library are answered.
    static void Settle(TTessalyObjectDesignView &AView)
    {
        auto *context = dynamic_cast<TDesignEditorContext *>(AView.Context().get());
        ASSERT_NE(context, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            Pump();
            return !context->Checker().Pending();
        }));
        Pump();
    }
    static void ClickListButton(TTessalyObjectDesignView &AView, const char *AList, const char *AButton)
    {
        auto *panel = AView.EditorHelper()->Root()->findChild<QWidget *>(
            QStringLiteral("pnl%1Buttons").arg(QLatin1String(AList)));
        ASSERT_NE(panel, nullptr) << AList;
        Click(panel->findChild<QAbstractButton *>(QString::fromLatin1(AButton)));
    }
    // Retypes a cell of a column's row in the Columns grid (AProperty: the
    // grid's column): a click on the cell, F2, the new text, Enter.
    static void EditCell(TTessalyObjectDesignView &AView, const QString &AColumn, const char *AProperty,
                         const char *AText)
    {
        TListPropertyHelper *columns = ListOf(AView, "Fields");
        ASSERT_NE(columns, nullptr);
        TKorrinListGrid *grid = columns->Grid();
        QAbstractItemModel *model = grid->View()->model();
        const auto columnOf = [&](const char *AName) {
            for (int i = 0; i < model->columnCount(); ++i) {
                TField *field = grid->Model()->ColumnField(i);
                if (field != nullptr && field->FieldName() == QLatin1String(AName)) {
                    return i;
                }
            }
            return -1;
        };
        const int names = columnOf("FieldName");
        const int column = columnOf(AProperty);
        ASSERT_GE(names, 0);
        ASSERT_GE(column, 0) << AProperty;
        int row = -1;
        for (int i = 0; i < model->rowCount(); ++i) {
            if (model->index(i, names).data().toString() == AColumn) {
                row = i;
            }
        }
        ASSERT_GE(row, 0) << AColumn.toStdString();
        const QModelIndex cell = model->index(row, column);
        ClickAt(grid->View()->viewport(), grid->View()->visualRect(cell).center());
        Pump();
        Key(grid, Qt::Key_F2);
        Key(grid, Qt::Key_A, Qt::ControlModifier);
        Type(grid, AText);
        Key(grid, Qt::Key_Return);
        Pump();
    }
    static void RenameInCell(TTessalyObjectDesignView &AView, const QString &AFrom, const char *ATo)
    {
        EditCell(AView, AFrom, "FieldName", ATo);
    }
    // The design of a table, as a user opens it: its node in the tree clicked
    // (each node on the way opened with the Right key), the Design tab, then
    // the sheet's Columns page.
    TTessalyObjectDesignView *OpenDesign(const QStringList &APath)
    {
        QTreeWidgetItem *node = Node(APath);
        EXPECT_NE(node, nullptr);
        if (node == nullptr) {
            return nullptr;
        }
        QList<QTreeWidgetItem *> path;
        for (QTreeWidgetItem *at = node; at != nullptr; at = at->parent()) {
            path.prepend(at);
        }
        for (QTreeWidgetItem *at : path) {
            EXPECT_FALSE(Tree()->visualItemRect(at).isEmpty()) << at->text(0).toStdString();
            ClickAt(Tree()->viewport(), Tree()->visualItemRect(at).center());
            Pump();
            if (at != node && !at->isExpanded()) {
                Key(Tree(), Qt::Key_Right);
                Pump();
            }
        }
        EXPECT_EQ(Tree()->currentItem(), node);
        ClickTab(Panel()->PageControl()->tabBar(), QStringLiteral("Design"));
        TTessalyObjectDesignView *view = ShownTableDesign(false);
        if (view != nullptr) {
            ClickTab(view->EditorHelper()->PageControl()->tabBar(), QStringLiteral("Columns"));
        }
        return view;
    }
    void ApplyDesign(TTessalyObjectDesignView &AView)
    {
        ASSERT_TRUE(AView.EditorHelper()->ApplyButton()->isEnabled()) << AView.ApplyHint().toStdString();
        Click(AView.EditorHelper()->ApplyButton());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            Pump();
            return !FModel->DesignModified();
        }));
    }
};

// Fault pinned: renaming a column that a partial index's WHERE, an expression
// index or a CHECK names was refused ("no such column") before Apply, though
// the apply renames it there too; and the Enter that ended the rename in the
// cell opened the column's sheet on its old name.
TEST_F(TDesignEditsInMainWindowTest, AColumnThatExpressionsNameIsRenamedInItsCellAndApplied)
{
    const QString file =
        MakeFile(QStringLiteral("rename.db"),
                 QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, a TEXT, b INTEGER CHECK (b > 0));"
                                "CREATE UNIQUE INDEX t_b ON t(b) WHERE b > 5;"
                                "CREATE INDEX t_la ON t(lower(a));"
                                "INSERT INTO t VALUES (1, 'One', 7), (2, 'two', 3);"));
    OpenWindow(1100, 700);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    const auto sql = [&](const char *AQuery) { return database->QuerySingleValue(QString::fromLatin1(AQuery)); };

    // Design > Columns: the table picked in the tree, the tab and the page clicked.
    TTessalyObjectDesignView *view =
        OpenDesign({QStringLiteral("rename"), QStringLiteral("Tables"), QStringLiteral("t")});
    ASSERT_NE(view, nullptr);

    const struct {
        const char *From;
        const char *To;
        const char *Columns;
        // What the stored index reads afterwards, and what it must find.
        const char *Index;
        const char *IndexText;
        const char *Found;
    } renames[] = {
        {"b", "h", "id,a,h", "t_b", "\"h\" > 5", "SELECT group_concat(id) FROM t INDEXED BY t_b WHERE h > 5"},
        {"a", "x", "id,x,h", "t_la", "lower(\"x\")", "SELECT group_concat(id) FROM t WHERE lower(x) = 'one'"},
    };
    for (const auto &rename : renames) {
        SCOPED_TRACE(rename.From);
        // Nothing opens over the cell: a sheet that came up would be closed by Escape and counted.
        int sheets = 0;
        TModalScript opened;
        opened.Then([&sheets](QWidget &ADialog) {
            ++sheets;
            Key(&ADialog, Qt::Key_Escape);
        });
        RenameInCell(*view, QString::fromLatin1(rename.From), rename.To);
        Settle(*view);
        EXPECT_EQ(sheets, 0) << "the Enter ended the cell's edit";
        auto *design = qobject_cast<TSQLiteTableInfo *>(view->Target());
        ASSERT_NE(design, nullptr);
        EXPECT_NE(design->FieldByName(QString::fromLatin1(rename.To)), nullptr);
        EXPECT_EQ(ValidatorText(*view), QString());
        ASSERT_TRUE(view->EditorHelper()->ApplyButton()->isEnabled()) << view->ApplyHint().toStdString();
        // Nothing is changed before Apply.
        EXPECT_NE(sql("SELECT group_concat(name) FROM pragma_table_info('t')"), QString::fromLatin1(rename.Columns));

        Click(view->EditorHelper()->ApplyButton());
        ASSERT_TRUE(QTest::qWaitFor([&] {
            Pump();
            return !FModel->DesignModified();
        }));
        EXPECT_EQ(sql("SELECT group_concat(name) FROM pragma_table_info('t')"), QString::fromLatin1(rename.Columns));
        EXPECT_TRUE(sql(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = '%1'")
                            .arg(QLatin1String(rename.Index))
                            .toLatin1()
                            .constData())
                        .contains(QString::fromLatin1(rename.IndexText)))
            << sql("SELECT group_concat(sql, ' | ') FROM sqlite_master").toStdString();
        EXPECT_EQ(sql(rename.Found), QStringLiteral("1"));
        EXPECT_EQ(sql("SELECT group_concat(id, ',') FROM t"), QStringLiteral("1,2"));
        EXPECT_EQ(sql("PRAGMA integrity_check"), QStringLiteral("ok"));
        view = ShownTableDesign(false);
        ASSERT_NE(view, nullptr);
    }
    // The CHECK names the column by its new name: it still refuses what it refused.
    EXPECT_ANY_THROW(database->Execute(QStringLiteral("INSERT INTO t(x, h) VALUES ('z', 0)")));
    EXPECT_EQ(sql("SELECT count(*) FROM t"), QStringLiteral("2"));
    Window()->grab().save(ScreenshotPath(QStringLiteral("design_renamed_in_cell")));
}

// Fault pinned: a content table redesigned in the window (a column's type
// changed in its cell) left the full-text index built from it as it was, no
// longer matching its rows ("checksum mismatch"), and a rename of the column
// the index reads was applied without a word.
TEST_F(TDesignEditsInMainWindowTest, AContentTableKeepsItsFullTextIndexInStep)
{
    const QString file =
        MakeFile(QStringLiteral("docs.db"),
                 QStringLiteral("CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT, note TEXT);"
                                "CREATE VIRTUAL TABLE fx USING fts5(body, content='docs', content_rowid='id');"
                                "INSERT INTO docs VALUES (1, '007', 'n'), (5, 'word', NULL);"
                                "INSERT INTO fx(fx) VALUES ('rebuild');"));
    OpenWindow(1100, 700);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    const auto sql = [&](const char *AQuery) { return database->QuerySingleValue(QString::fromLatin1(AQuery)); };
    const QStringList path{QStringLiteral("docs"), QStringLiteral("Tables"), QStringLiteral("docs")};
    TTessalyObjectDesignView *view = OpenDesign(path);
    ASSERT_NE(view, nullptr);

    EditCell(*view, QStringLiteral("body"), "SQLType", "INTEGER");
    Settle(*view);
    EXPECT_EQ(ValidatorText(*view), QString());
    ApplyDesign(*view);
    EXPECT_EQ(sql("SELECT type FROM pragma_table_info('docs') WHERE name = 'body'"), QStringLiteral("INTEGER"));
    // The library's own checks: the file, and the index against its content.
    EXPECT_EQ(sql("PRAGMA integrity_check"), QStringLiteral("ok"));
    EXPECT_NO_THROW(database->Execute(QStringLiteral("INSERT INTO fx(fx, rank) VALUES ('integrity-check', 1)")));
    EXPECT_EQ(sql("SELECT group_concat(rowid) FROM fx WHERE fx MATCH '7'"), QStringLiteral("1"));
    EXPECT_EQ(sql("SELECT count(*) FROM fx WHERE fx MATCH '007'"), QStringLiteral("0"));

    // A rename of the column the index reads is said before Apply, naming both.
    view = ShownTableDesign(false);
    ASSERT_NE(view, nullptr);
    RenameInCell(*view, QStringLiteral("body"), "text");
    Settle(*view);
    EXPECT_TRUE(ValidatorText(*view).contains(
        QStringLiteral("Column body is read by full-text table fx, which will no longer find it.")))
        << ValidatorText(*view).toStdString();
    Window()->grab().save(ScreenshotPath(QStringLiteral("design_content_column_renamed")));
}

// Fault pinned: the Check Constraint sheet took a half-typed expression
// ("h >"), after which the design's messages spoke of a ")" the user never
// typed.
TEST_F(TDesignEditsInMainWindowTest, TheCheckSheetTakesOnlyAWholeExpression)
{
    const QString file =
        MakeFile(QStringLiteral("checks.db"), QStringLiteral("CREATE TABLE t(id INTEGER PRIMARY KEY, h INTEGER);"));
    OpenWindow(1100, 700);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    TTessalyObjectDesignView *view =
        OpenDesign({QStringLiteral("checks"), QStringLiteral("Tables"), QStringLiteral("t")});
    ASSERT_NE(view, nullptr);
    ClickTab(view->EditorHelper()->PageControl()->tabBar(), QStringLiteral("Check Constraints"));

    bool takenHalfTyped = true;
    QString told;
    bool takenWhole = false;
    TModalScript script;
    script.Then([&](QWidget &ADialog) {
        QWidget *expression = ADialog.findChild<QWidget *>(QStringLiteral("mmExpression"));
        if (expression == nullptr) {
            expression = ADialog.findChild<QWidget *>(QStringLiteral("edExpression"));
        }
        ASSERT_NE(expression, nullptr);
        Click(expression);
        Type(&ADialog, "h >");
        Settle(*view);
        auto *helper = ADialog.findChild<TVclHelper *>();
        ASSERT_NE(helper, nullptr);
        takenHalfTyped = helper->OkButton()->isEnabled();
        ADialog.grab().save(ScreenshotPath(QStringLiteral("design_check_half_typed")));
        auto *context = dynamic_cast<TDesignEditorContext *>(view->Context().get());
        ASSERT_NE(context, nullptr);
        told = context->Errors(helper->Buffer()).join(u'\n');
        Type(&ADialog, " 0");
        Settle(*view);
        takenWhole = helper->OkButton()->isEnabled();
        Click(helper->OkButton());
    });
    ClickListButton(*view, "CheckConstraints", "btnAdd");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_FALSE(takenHalfTyped);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Expression: "))) << told.toStdString();
    EXPECT_FALSE(told.contains(u')')) << told.toStdString();
    EXPECT_TRUE(takenWhole);
    Settle(*view);
    EXPECT_EQ(ValidatorText(*view), QString());
    ApplyDesign(*view);
    EXPECT_ANY_THROW(database->Execute(QStringLiteral("INSERT INTO t(h) VALUES (-1)")));
    database->Execute(QStringLiteral("INSERT INTO t(h) VALUES (1)"));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM t")), QStringLiteral("1"));
}

// Faults pinned: the Foreign Key Editor of a new table offered no parent (the
// table being designed was not among them), while its sheet was open for a
// new key the design's messages spoke of the key not yet filled in, and a key
// to itself kept the table's first name when the table was renamed before
// Apply, so that every INSERT failed.
TEST_F(TDesignEditsInMainWindowTest, ANewTableDeclaresAForeignKeyToItself)
{
    const QString file = MakeFile(QStringLiteral("empty.db"), QString());
    OpenWindow(1100, 700);
    FDialogs.AnswerFile(file);
    Trigger("acFileOpen");
    TDLSQLiteDatabase *database = FModel->MetadataList()->CurrentMetadata()->Database();
    FModel->UpdateActions();
    Trigger("acNewTable");
    TTessalyObjectDesignView *view = ShownTableDesign(true);
    ASSERT_NE(view, nullptr);
    TVclHelper *sheet = view->EditorHelper();
    auto *name = sheet->Root()->findChild<QLineEdit *>(QStringLiteral("edTableName"));
    Click(name);
    Type(name, "category");

    // Two columns, each through its sheet, typed in and confirmed with OK.
    ClickTab(sheet->PageControl()->tabBar(), QStringLiteral("Columns"));
    TModalScript script;
    const auto column = [](const char *AName, const char *AType) {
        return [AName, AType](QWidget &ADialog) {
            Click(ADialog.findChild<QLineEdit *>(QStringLiteral("edFieldName")));
            Type(&ADialog, AName);
            auto *type = ADialog.findChild<QComboBox *>(QStringLiteral("cbSQLType"));
            ASSERT_NE(type, nullptr);
            Click(type->lineEdit());
            Type(&ADialog, AType);
            Click(ADialog.findChild<TVclHelper *>()->OkButton());
        };
    };
    script.Then(column("id", "INTEGER")).Then(column("parent_id", "INTEGER"));
    ClickListButton(*view, "Fields", "btnAdd");
    ClickListButton(*view, "Fields", "btnAdd");
    EXPECT_EQ(script.StepsLeft(), 0);
    auto *design = qobject_cast<TSQLiteTableInfo *>(view->Target());
    ASSERT_NE(design, nullptr);
    ASSERT_EQ(design->Fields().Count(), 2);
    Settle(*view);
    EXPECT_EQ(ValidatorText(*view), QString());
    ClickTab(sheet->PageControl()->tabBar(), QStringLiteral("Primary Key"));
    script.Then([](QWidget &ADialog) {
        PickWithKeys(ADialog, "cbFieldName", "id");
        Click(ADialog.findChild<TVclHelper *>()->OkButton());
    });
    ClickListButton(*view, "PrimaryKeyColumns", "btnAdd");
    ASSERT_EQ(design->PrimaryKeyColumns().Count(), 1);

    // The key: the parent is the table being designed, its columns the design's.
    ClickTab(sheet->PageControl()->tabBar(), QStringLiteral("Foreign Keys"));
    QStringList parents;
    QString whileOpen;
    const auto pickColumn = [](const char *AColumn) {
        return [AColumn](QWidget &ASelect) {
            auto *available = ASelect.findChild<QListWidget *>(QStringLiteral("lbAvailableFields"));
            ASSERT_NE(available, nullptr);
            const QList<QListWidgetItem *> items = available->findItems(QString::fromLatin1(AColumn), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1) << AColumn;
            ClickAt(available->viewport(), available->visualItemRect(items.first()).center(), true);
            Click(ASelect.findChild<QAbstractButton *>(QStringLiteral("btnOK")));
        };
    };
    script.Then([&](QWidget &ADialog) {
        // The key is not filled in yet: the design's messages do not speak of it.
        Settle(*view);
        whileOpen = ValidatorText(*view);
        parents = PickWithKeys(ADialog, "cbParentTableName", "category");
        TModalScript columns;
        columns.Then(pickColumn("parent_id"));
        Click(ADialog.findChild<QAbstractButton *>(QStringLiteral("btnChildKey")));
        columns.Then(pickColumn("id"));
        Click(ADialog.findChild<QAbstractButton *>(QStringLiteral("btnParentKey")));
        EXPECT_EQ(columns.StepsLeft(), 0);
        Click(ADialog.findChild<TVclHelper *>()->OkButton());
    });
    ClickListButton(*view, "ForeignKeys", "btnAdd");
    EXPECT_EQ(script.StepsLeft(), 0);
    EXPECT_EQ(parents, QStringList{QStringLiteral("category")});
    EXPECT_EQ(whileOpen, QString());
    ASSERT_EQ(design->ForeignKeys().Count(), 1);
    EXPECT_EQ(design->ForeignKeys().First()->ParentTableName(), QStringLiteral("category"));
    Settle(*view);
    EXPECT_EQ(ValidatorText(*view), QString());
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM sqlite_master")), QStringLiteral("0"));

    // Renamed before Apply: the key to itself follows the new name.
    ClickTab(sheet->PageControl()->tabBar(), QStringLiteral("General"));
    Click(name);
    Key(name, Qt::Key_A, Qt::ControlModifier);
    Type(name, "categories");
    Settle(*view);
    EXPECT_EQ(design->TableName(), QStringLiteral("categories"));
    EXPECT_EQ(ValidatorText(*view), QString());
    Window()->grab().save(ScreenshotPath(QStringLiteral("design_new_table_renamed")));

    ASSERT_TRUE(sheet->ApplyButton()->isEnabled()) << view->ApplyHint().toStdString();
    Click(sheet->ApplyButton());
    ASSERT_TRUE(QTest::qWaitFor([&] {
        Pump();
        return !FModel->DesignModified();
    }));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT \"table\" || ':' || \"from\" || ':' || \"to\" FROM "
                                                        "pragma_foreign_key_list('categories')")),
              QStringLiteral("categories:parent_id:id"));
    database->Execute(QStringLiteral("PRAGMA foreign_keys = ON; INSERT INTO categories VALUES (1, NULL), (2, 1)"));
    EXPECT_ANY_THROW(database->Execute(QStringLiteral("INSERT INTO categories VALUES (3, 9)")));
    EXPECT_EQ(database->QuerySingleValue(QStringLiteral("SELECT count(*) FROM categories")), QStringLiteral("2"));
}

} // namespace
